#include "contacts/import_rizerods.h"

#include "contacts/rizerod_store.h"
#include "core/program_log.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/win/message.h"
#include "server/proc_manager.h"

#include <map>
#include <memory>
#include <set>

namespace vexlo {

namespace {

// "Rizerod already exists as %1."
constexpr std::uint32_t kAlreadyExistsTextId = 35198;
// "Listed more than once in this import: the contact is added once, as %1."
constexpr std::uint32_t kChosenTwiceTextId = 61484;
// "The contact was not added: the server could not be reached. ..."
constexpr std::uint32_t kNotSentTextId = 61518;
// "The server has not answered yet: ..."
constexpr std::uint32_t kNoAnswerTextId = 61827;
// "The connection to the server ended before it answered: ..."
constexpr std::uint32_t kLinkLostTextId = 61871;
// How often a waiting import looks at its clock.
constexpr unsigned kAnswerCheckMs = 5000;

ImportWindowOpener& Opener()
{
    static ImportWindowOpener opener;
    return opener;
}

ImportRizerodsWindow*& OpenWindow()
{
    static ImportRizerodsWindow* window = nullptr;
    return window;
}

ImportClock& Clock()
{
    static ImportClock clock;
    return clock;
}

std::chrono::steady_clock::time_point Now()
{
    return Clock() ? Clock()() : std::chrono::steady_clock::now();
}

struct PendingImport;

// The imports that wait for answers, and the timer that looks at them meanwhile.
std::vector<std::shared_ptr<PendingImport>>& WaitingImports()
{
    static std::vector<std::shared_ptr<PendingImport>> imports;
    return imports;
}

platform::UINT_PTR g_answerTimer = 0;

void AnswerTimerProc(platform::HWND, platform::UINT, platform::UINT_PTR, platform::DWORD)
{
    EndOverdueImports();
}

void StopWaiting(const PendingImport* import)
{
    std::erase_if(WaitingImports(),
                  [import](const auto& waiting) { return waiting.get() == import; });
    if (WaitingImports().empty() && g_answerTimer != 0) {
        platform::KillTimer(nullptr, g_answerTimer);
        g_answerTimer = 0;
    }
}

// The lines of one import while its creations are under way.
struct PendingImport
{
    std::vector<ReportItem> items;
    // The lines whose creation has not ended.
    std::set<std::size_t> waiting;
    std::function<void(std::vector<ReportItem>)> done;
    // The import holds the lists' batch until it reports.
    bool batchOpen = false;
    bool reported = false;
    std::chrono::steady_clock::time_point lastAnswer;
    // The operator whose session started the import: the report is theirs alone.
    std::string operatorId;

    void EndOne(std::size_t line)
    {
        waiting.erase(line);
        if (waiting.empty())
            Report();
    }

    // The lines go to done once, as they are: a creation still waiting says so. Its answer
    // may come later; the contact store then takes it on its own.
    void Report()
    {
        if (reported)
            return;
        reported = true;
        for (const std::size_t line : waiting) {
            items[line].waiting = true;
            items[line].message = LoadResString(kNoAnswerTextId);
        }
        if (!waiting.empty())
            Log("Contact import: %zu contact creations had no answer; the report shows them as "
                "waiting",
                waiting.size());
        waiting.clear();
        ReleaseLists();
        auto report = std::move(done);
        done = nullptr;
        // Another operator signed in meanwhile (the link dropped as they did): the lines
        // are not theirs to read.
        if (GetCurrentOperatorId() != operatorId) {
            Log("Contact import: the session that started it has ended; no report is shown");
            return;
        }
        if (report)
            report(std::move(items));
    }

    // The session that started the import ended: nothing is reported, and answers that
    // still come are taken by the contact store on its own.
    void Abandon()
    {
        if (reported)
            return;
        reported = true;
        if (!waiting.empty())
            Log("Contact import: its session ended with %zu contact creations unanswered; no "
                "report is shown",
                waiting.size());
        waiting.clear();
        done = nullptr;
        ReleaseLists();
    }

    void ReleaseLists()
    {
        if (batchOpen) {
            batchOpen = false;
            GetRizerodStore().EndBulkAddition();
        }
        StopWaiting(this);
    }
};

struct Creation
{
    Props properties;
    std::size_t line = 0;
    // The "temporary" entry the contact replaces; empty when none.
    std::string replaces;
};

} // namespace

void SetImportWindowOpener(ImportWindowOpener opener)
{
    Opener() = std::move(opener);
}

ImportRizerodsWindow* OpenImportRizerodsDlg(const std::string& source, const std::string& group,
                                            void* parent)
{
    if (!Opener()) {
        Log("Contact import window for %s is not available", source.c_str());
        return nullptr;
    }
    return Opener()(source, group, parent);
}

ImportRizerodsWindow* FindImportRizerodsDlg()
{
    return OpenWindow();
}

void SetOpenImportWindow(ImportRizerodsWindow* window)
{
    OpenWindow() = window;
}

void CloseImportRizerodsDlgs()
{
    if (ImportRizerodsWindow* window = OpenWindow())
        window->CloseWindow();
}

std::string GetImportedName(const Props& properties)
{
    std::string name = GetPropByFieldName("name", properties);
    return name.empty() ? GetPropByFieldName("nick", properties) : name;
}

void CreateImportedRizerods(const ImportRequest& request,
                            std::function<void(std::vector<ReportItem>)> done)
{
    if (request.rizerods.empty())
        return;
    RizerodStore& store = GetRizerodStore();
    auto import = std::make_shared<PendingImport>();
    import->done = std::move(done);
    import->operatorId = GetCurrentOperatorId();
    std::vector<Creation> creations;
    // The ids this import creates, with the name of the row that creates each: a file may
    // list one contact twice, and creating both would give the list two contacts of one id
    // (and both would claim the same "temporary" entry).
    std::map<std::string, std::string> creating;
    for (const Props& chosen : request.rizerods) {
        Props properties = chosen;
        if (!request.group.empty())
            SetPropByFieldName(request.group, "group", properties);
        const std::string networkId = GetPropByFieldName(request.network, properties);
        if (networkId.empty())
            continue;
        ReportItem item{GetImportedName(properties), networkId, false, {}};
        const std::string existing = store.FindRizerodByProperty(request.network, networkId, true);
        if (!existing.empty() && store.GetRizerodProperty(existing, "type") != "temporary") {
            item.message = FormatResString(kAlreadyExistsTextId,
                                           IsolateText(store.GetRizerodProperty(existing, "name")));
            import->items.push_back(std::move(item));
            continue;
        }
        if (const auto first = creating.find(networkId); first != creating.end()) {
            item.message = FormatResString(kChosenTwiceTextId, IsolateText(first->second));
            import->items.push_back(std::move(item));
            continue;
        }
        creating.emplace(networkId, item.name);
        Creation creation;
        creation.line = import->items.size();
        creation.replaces = existing;
        // The new contact is an ordinary one, whatever the entry it replaces was.
        Property type;
        store.FindPropertyByName(&type, "type");
        creation.properties = std::move(properties);
        if (!type.key.empty())
            creation.properties.erase(type.key);
        import->items.push_back(std::move(item));
        creations.push_back(std::move(creation));
    }
    if (creations.empty()) {
        import->done(std::move(import->items));
        return;
    }
    for (const Creation& creation : creations)
        import->waiting.insert(creation.line);
    // The lists wait for the last creation, or for the report when an answer never comes.
    store.BeginBulkChange();
    import->batchOpen = true;
    for (std::size_t at = 0; at < creations.size(); ++at) {
        const Creation& creation = creations[at];
        // A replaced "temporary" entry stays until the server named the new contact: its
        // chats then move over and it goes.
        const std::string oldId =
            creation.replaces.empty() ? CreateUuidString() : creation.replaces;
        const std::size_t line = creation.line;
        // A creation that cannot go out ends within the call: its line then says why before
        // the report may be shown.
        const auto inCall = std::make_shared<bool>(true);
        const auto endedInCall = std::make_shared<bool>(false);
        const auto ended = [import, line, inCall, endedInCall](bool created) {
            // The report was made without this answer: the contact store takes it on its own.
            if (import->reported)
                return;
            import->items[line].success = created;
            // A failure that comes with the end of the link is no refusal: the server may have
            // created the contact before the link ended. A refusal on a link still up (its
            // login not taken yet) is one, signed in or not.
            if (!created && ProcManager::GetInstance().IsFailingPendingCalls())
                import->items[line].message = LoadResString(kLinkLostTextId);
            import->lastAnswer = Now();
            if (*inCall)
                *endedInCall = true;
            else
                import->EndOne(line);
        };
        // Not a bulk addition of the store's: the import ends its batch itself, once, so an
        // answer that comes after the report cannot end a batch that is not its own.
        const bool sent = store.AddRizerodWithProps({}, oldId, creation.properties, request.shared,
                                                    {}, false, false, ended);
        *inCall = false;
        if (!sent)
            import->items[line].message = LoadResString(kNotSentTextId);
        if (*endedInCall || !sent)
            import->EndOne(line);
    }
    if (import->reported)
        return;
    import->lastAnswer = Now();
    WaitingImports().push_back(import);
    if (g_answerTimer == 0)
        g_answerTimer = platform::SetTimer(nullptr, 0, kAnswerCheckMs, AnswerTimerProc);
}

void SetImportClock(ImportClock clock)
{
    Clock() = std::move(clock);
}

void EndWaitingImports()
{
    // A copy: an import leaves the list as it ends.
    for (const auto& import : std::vector(WaitingImports()))
        import->Abandon();
}

void EndOverdueImports()
{
    const auto now = Now();
    // A copy: a report leaves the list.
    for (const auto& import : std::vector(WaitingImports())) {
        if (now - import->lastAnswer >= kImportAnswerWait)
            import->Report();
    }
}

} // namespace vexlo
