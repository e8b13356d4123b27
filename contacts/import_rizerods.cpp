#include "contacts/import_rizerods.h"

#include "contacts/rizerod_store.h"
#include "core/program_log.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "server/proc_manager.h"

#include <map>
#include <memory>

namespace vexlo {

namespace {

// "Rizerod already exists as %1."
constexpr std::uint32_t kAlreadyExistsTextId = 35198;
// "Listed more than once in this import: the contact is added once, as %1."
constexpr std::uint32_t kChosenTwiceTextId = 61484;
// "The contact was not added: the server could not be reached. ..."
constexpr std::uint32_t kNotSentTextId = 61518;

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

// The lines of one import while its creations are under way.
struct PendingImport
{
    std::vector<ReportItem> items;
    int pending = 0;
    std::function<void(std::vector<ReportItem>)> done;

    void EndOne()
    {
        if (--pending == 0 && done)
            done(std::move(items));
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
    import->pending = static_cast<int>(creations.size());
    // The lists wait for the last creation.
    store.BeginBulkChange();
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
        const bool sent = store.AddRizerodWithProps(
            {}, oldId, creation.properties, request.shared, {}, false, at + 1 == creations.size(),
            [import, line, inCall, endedInCall](bool created) {
                import->items[line].success = created;
                if (*inCall)
                    *endedInCall = true;
                else
                    import->EndOne();
            });
        *inCall = false;
        if (!sent)
            import->items[line].message = LoadResString(kNotSentTextId);
        if (*endedInCall || !sent)
            import->EndOne();
    }
}

} // namespace vexlo
