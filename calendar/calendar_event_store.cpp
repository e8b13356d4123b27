#include "calendar/calendar_event_store.h"

#include "calendar/calendar_data_provider.h"
#include "contacts/rizerod_store.h"
#include "core/message_box.h"
#include "core/session_services.h"
#include "core/settings/preferences.h"
#include "core/program_log.h"
#include "core/texts.h"
#include "server/commands.h"
#include "server/proc_manager.h"
#include "server/session_context.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>

namespace vexlo {

namespace {

// "The new calendar event could not be saved ..."
constexpr std::uint32_t kEventNotSavedTextId = 61348;
// "The event could not be changed: you are not connected to the server. ..."
constexpr std::uint32_t kEventNotChangedTextId = 61641;
// "The event could not be deleted: you are not connected to the server. ..."
constexpr std::uint32_t kEventNotDeletedTextId = 61642;
// "%1 of the events of your old calendar could not be moved to the shared calendar ..."
constexpr std::uint32_t kEventsNotImportedTextId = 61499;
// "The events of this calendar could not be fetched from the server ..."
constexpr std::uint32_t kEventsNotFetchedTextId = 61705;
// "A change another operator made to an event of this calendar could not be fetched ..."
constexpr std::uint32_t kEventNotFetchedTextId = 61761;

// The audience of a stored event: decimal text as the C library reads it, not a number giving
// 0. A number wider than 32 bits names no audience (-1): cut down it would read as another one,
// "4294967297" as all users, and show the event in calendars it was never meant for.
int ToTargetType(const std::string& text)
{
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        Log("Calendar: the event audience %s is out of range", text.c_str());
        return -1;
    }
    return static_cast<int>(value);
}

// An event's id as the server sends it: the decimal of the id, or of the id taken as a signed
// 32-bit number (as the program sends it). 0 for anything else: a wider number cut to 32 bits
// would name another event and take its place.
std::uint32_t ToEventId(const std::string& text)
{
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || value < INT32_MIN || value > UINT32_MAX)
        return 0;
    return static_cast<std::uint32_t>(value);
}

bool SendUpdate(std::uint32_t id, const CalendarDataItem& item)
{
    return ProcManager::GetInstance().ExecProc(
        nullptr, "updateCalendarEvent", nullptr, std::to_string(static_cast<int>(id)),
        std::to_string(item.targetType), item.target, item.document);
}

void SendNotice(const char* action, std::uint32_t id)
{
    SendServerCommand(CmdObjectNotify(GetRizerodStore().GetMyId(), "", "calendar", action,
                                      std::to_string(static_cast<int>(id))));
}

// The first calendar page whose owner the test accepts; null when none.
template <class Test>
CalendarPageLink* PageShowing(const std::vector<CalendarPageLink*>& pages, const Test& shows)
{
    for (CalendarPageLink* page : pages) {
        const CalendarDataProvider* provider = page->GetCalendarProvider();
        if (provider && shows(provider->GetOwner()))
            return page;
    }
    return nullptr;
}

// A box over the page, one at a time and only while signed in: a link that ended is told of
// as such, and the next sign-in fetches anew.
void TellOverPage(CalendarPageLink* page, std::uint32_t textId, bool& telling)
{
    if (!page || !GetSessionContext().signedIn || telling)
        return;
    telling = true;
    ShowMessageBoxById(textId, MB_OK, page->GetHandle(), kInformationHeadingId, true);
    telling = false;
}

class CalendarEventsHandler final : public IDataSink
{
public:
    explicit CalendarEventsHandler(std::string owner) : m_owner(std::move(owner)) {}

    void OnResult(const std::string&, Dataset& dataset) override
    {
        if (!GetCalendarEventStore().OnEventsResult(dataset))
            GetCalendarEventStore().OnEventsNotFetched(m_owner);
    }
    void OnFailure(const std::string&) override
    {
        GetCalendarEventStore().OnEventsNotFetched(m_owner);
    }

private:
    std::string m_owner;
};

class CalendarEventHandler final : public IDataSink
{
public:
    explicit CalendarEventHandler(std::string idText) : m_idText(std::move(idText)) {}

    void OnResult(const std::string&, Dataset& dataset) override
    {
        if (!GetCalendarEventStore().OnEventResult(dataset))
            GetCalendarEventStore().OnEventNotFetched(m_idText);
    }
    void OnFailure(const std::string&) override
    {
        GetCalendarEventStore().OnEventNotFetched(m_idText);
    }

private:
    std::string m_idText;
};

class CalendarNewEventHandler final : public IDataSink
{
public:
    explicit CalendarNewEventHandler(CalendarDataItem item) : m_item(std::move(item)) {}

    void OnResult(const std::string&, Dataset& dataset) override
    {
        // No event has id 0: a reply without a number gave the event no place on the server.
        const std::uint32_t id = dataset.rows < 1 || dataset.columns < 1 || dataset.cells.empty()
                                     ? 0
                                     : ToEventId(dataset.cells[0]);
        if (id == 0) {
            GetCalendarEventStore().OnEventNotCreated(m_item.id);
            return;
        }
        m_item.id = id;
        GetCalendarEventStore().OnEventCreated(m_item);
    }
    void OnFailure(const std::string&) override
    {
        GetCalendarEventStore().OnEventNotCreated(m_item.id);
    }

private:
    CalendarDataItem m_item;
};

// The cells of an event row: id, owner, modified-by, target type, target, document. Later
// columns, when the server sends them, are not read.
constexpr int kEventColumns = 6;

CalendarDataItem ItemFromRow(const Dataset& dataset, int row)
{
    const auto cell = [&](int column) -> const std::string& {
        const std::size_t index =
            static_cast<std::size_t>(row) * static_cast<std::size_t>(dataset.columns) +
            static_cast<std::size_t>(column);
        if (index >= dataset.cells.size()) {
            throw std::invalid_argument("calendar row beyond the table");
        }
        return dataset.cells[index];
    };
    CalendarDataItem item;
    item.id = ToEventId(cell(0));
    item.owner = cell(1);
    item.modifiedBy = cell(2);
    item.targetType = ToTargetType(cell(3));
    item.target = cell(4);
    item.document = cell(5);
    return item;
}

} // namespace

CalendarEventStore& GetCalendarEventStore()
{
    static CalendarEventStore store;
    return store;
}

bool CalendarEventStore::RequestEvents(const std::string& owner)
{
    // A calendar shown again asks anew for the colleagues' changes that did not arrive.
    if (!owner.empty() && !m_unfetchedEvents.empty()) {
        const std::vector<std::string> unfetched = std::move(m_unfetchedEvents);
        m_unfetchedEvents.clear();
        for (const std::string& idText : unfetched)
            RequestEvent(idText);
    }
    if (owner.empty() ||
        std::find(m_fetchedOwners.begin(), m_fetchedOwners.end(), owner) != m_fetchedOwners.end()) {
        return false;
    }
    m_fetchedOwners.push_back(owner);
    // Not sent (no link): the owner is asked for at the next display, not taken as fetched.
    if (!ProcManager::GetInstance().ExecProc(nullptr, "getCalendarEvents",
                                             new CalendarEventsHandler(owner), owner)) {
        std::erase(m_fetchedOwners, owner);
        return false;
    }
    return true;
}

void CalendarEventStore::OnEventsNotFetched(const std::string& owner)
{
    Log("Calendar: the events of %s could not be fetched", owner.c_str());
    // Left as fetched, the calendar would stay empty for the rest of the run: the owner's
    // next display asks again.
    std::erase(m_fetchedOwners, owner);
    // The operator is told over a calendar showing that owner: an empty one would read as a
    // calendar without events, and events made again there would be there twice.
    TellOverPage(
        PageShowing(m_pages, [&owner](const std::string& shown) { return shown == owner; }),
        kEventsNotFetchedTextId, m_tellingNotFetched);
}

void CalendarEventStore::RequestEvent(const std::string& idText)
{
    if (idText.empty()) {
        return;
    }
    // Not sent (no link): remembered as any that did not arrive; a sign-in fetches all anew.
    if (!ProcManager::GetInstance().ExecProc(nullptr, "getCalendarEvent",
                                             new CalendarEventHandler(idText), idText))
        OnEventNotFetched(idText);
}

void CalendarEventStore::OnEventNotFetched(const std::string& idText)
{
    Log("Calendar: the changed event %s could not be fetched", idText.c_str());
    // The pages keep the version from before the colleague's change: an edit made on it
    // would overwrite that change. It is asked for again at the next display; one entry
    // per event, however many notices name it.
    if (std::find(m_unfetchedEvents.begin(), m_unfetchedEvents.end(), idText) ==
        m_unfetchedEvents.end())
        m_unfetchedEvents.push_back(idText);
    // Told over a calendar showing the event, or over any calendar for an event none shows
    // yet; a link that ended is told of as such, and the next sign-in fetches anew.
    const CalendarDataItem* stored = FindEvent(ToEventId(idText));
    TellOverPage(PageShowing(m_pages,
                             [stored](const std::string& owner) {
                                 return !stored || IsEventVisible(*stored, owner);
                             }),
                 kEventNotFetchedTextId, m_tellingEventNotFetched);
}

bool CalendarEventStore::CreateEvent(const CalendarDataItem& item)
{
    m_creating[item.id] = false;
    // The sink goes with a call that could not be sent, without a failure of its own.
    if (!ProcManager::GetInstance().ExecProc(nullptr, "createCalendarEvent",
                                             new CalendarNewEventHandler(item))) {
        OnEventNotCreated(item.id);
        return false;
    }
    return true;
}

void CalendarEventStore::OnEventNotCreated(std::uint32_t temporaryId)
{
    m_creating.erase(temporaryId);
    // An event of the old calendar is in no page yet: the move tells of all it left behind.
    if (SettleImported(temporaryId, false)) {
        FinishImportIfDone();
        return;
    }
    // Left in the pages, the event would take edits sent under its temporary id, raise its
    // reminder here, and be gone at the next sign-in. An edit made while the creation
    // waited is stored under that id too.
    m_events.erase(temporaryId);
    // The operator is told in the window the event was added in: the page still showing it.
    void* window = nullptr;
    const std::vector<CalendarPageLink*> pages = m_pages;
    for (CalendarPageLink* page : pages) {
        CalendarDataProvider* provider = page->GetCalendarProvider();
        if (!window && provider && provider->GetEvent(temporaryId)) {
            window = page->GetHandle();
        }
        RemoveEventFromProvider(temporaryId, provider);
    }
    // The link ending fails every creation still waiting: one box tells of them all.
    if (m_tellingNotCreated)
        return;
    m_tellingNotCreated = true;
    ShowMessageBoxById(kEventNotSavedTextId, MB_OK, window, kInformationHeadingId, true);
    m_tellingNotCreated = false;
}

void CalendarEventStore::OnEventCreated(CalendarDataItem item)
{
    // The document carries the temporary id the event stands under in the pages.
    const std::uint32_t temporaryId = SetEventIdInXml(item, item.id);
    const auto creating = m_creating.find(temporaryId);
    const bool deleted = creating != m_creating.end() && creating->second;
    if (creating != m_creating.end())
        m_creating.erase(creating);
    // The operator changed the event while its id was on the way: the change is its content.
    if (const auto edited = m_events.find(temporaryId);
        temporaryId != 0 && temporaryId != item.id && edited != m_events.end()) {
        const std::uint32_t id = item.id;
        item = edited->second;
        m_events.erase(edited);
        SetEventIdInXml(item, id);
    }
    // Deleted while its id was on the way: the server's empty row goes too. Not sent, the
    // event would be back at the next sign-in: it stays, and the operator is told.
    if (deleted && ProcManager::GetInstance().ExecProc(nullptr, "deleteCalendarEvent", nullptr,
                                                       std::to_string(static_cast<int>(item.id)))) {
        if (SettleImported(temporaryId, true))
            FinishImportIfDone();
        return;
    }
    // The server's row holds nothing until the content arrives: without it the event is not
    // saved, whatever id it was given.
    if (!SendUpdate(item.id, item)) {
        OnEventNotCreated(temporaryId);
        return;
    }
    SetEvent(item.id, item, false, false);
    if (temporaryId != 0 && temporaryId != item.id)
        m_createdIds[temporaryId] = item.id;
    SendNotice("update", item.id);
    const std::vector<CalendarPageLink*> pages = m_pages;
    for (CalendarPageLink* page : pages) {
        CalendarDataProvider* provider = page->GetCalendarProvider();
        if (provider && IsEventVisible(item, provider->GetOwner())) {
            ReplaceEventInProvider(item, false, temporaryId, provider);
        } else if (temporaryId != 0 && temporaryId != item.id) {
            // Made in a calendar that does not show it (a colleague's, for someone else): left
            // there under its temporary id, an edit would go out under an id the server never
            // gave and a deletion would leave the stored event on the server.
            RemoveEventFromProvider(temporaryId, provider);
        }
    }
    if (deleted)
        TellNotSent(kEventNotDeletedTextId, nullptr);
    if (SettleImported(temporaryId, true))
        FinishImportIfDone();
}

bool CalendarEventStore::SetEvent(std::uint32_t id, const CalendarDataItem& item, bool send,
                                  bool refreshPages, CalendarDataProvider* from)
{
    auto found = m_events.find(id);
    if (found != m_events.end() && found->second.document == item.document) {
        return true;
    }
    const bool isNew = found == m_events.end();
    // The server does not know the event yet: the change waits for its id and goes out with
    // the creation.
    const bool waiting = m_creating.count(id) > 0;
    if (waiting)
        send = false;
    // A change the server never got would be gone at the next sign-in: the store keeps the
    // event as the server has it, and every page shows that again.
    if (send && !SendUpdate(id, item)) {
        ShowStoredEvent(id);
        TellNotSent(kEventNotChangedTextId, from);
        return false;
    }
    m_events[id] = item;
    m_events[id].id = id;
    if (send) {
        SendNotice("update", id);
    }
    if (!refreshPages) {
        return true;
    }
    const std::vector<CalendarPageLink*> pages = m_pages;
    for (CalendarPageLink* page : pages) {
        CalendarDataProvider* provider = page->GetCalendarProvider();
        if (!provider) {
            continue;
        }
        if (IsEventVisible(item, provider->GetOwner())) {
            ReplaceEventInProvider(item, isNew, 0, provider);
        } else {
            RemoveEventFromProvider(id, provider);
        }
    }
    return true;
}

bool CalendarEventStore::DeleteEvent(std::uint32_t id, bool send, CalendarDataProvider* except)
{
    // The server does not know the event yet: it is deleted there once its id arrives.
    if (const auto creating = m_creating.find(id); creating != m_creating.end() && send) {
        creating->second = true;
        m_events.erase(id);
        const std::vector<CalendarPageLink*> pages = m_pages;
        for (CalendarPageLink* page : pages) {
            CalendarDataProvider* provider = page->GetCalendarProvider();
            if (provider && provider != except)
                RemoveEventFromProvider(id, provider);
        }
        return true;
    }
    if (!HasEvent(id)) {
        return true;
    }
    // Not deleted on the server, the event would be back at the next sign-in: it stays, and
    // the page that took it out shows it again.
    if (send && !ProcManager::GetInstance().ExecProc(nullptr, "deleteCalendarEvent", nullptr,
                                                     std::to_string(static_cast<int>(id)))) {
        ShowStoredEvent(id);
        TellNotSent(kEventNotDeletedTextId, except);
        return false;
    }
    m_events.erase(id);
    if (send) {
        SendNotice("delete", id);
    }
    const std::vector<CalendarPageLink*> pages = m_pages;
    for (CalendarPageLink* page : pages) {
        CalendarDataProvider* provider = page->GetCalendarProvider();
        if (provider && provider != except) {
            RemoveEventFromProvider(id, provider);
        }
    }
    return true;
}

void CalendarEventStore::ShowStoredEvent(std::uint32_t id)
{
    const auto found = m_events.find(id);
    if (found == m_events.end()) {
        return;
    }
    // A copy: putting it in a page must not see the store change under it.
    const CalendarDataItem stored = found->second;
    const std::vector<CalendarPageLink*> pages = m_pages;
    for (CalendarPageLink* page : pages) {
        CalendarDataProvider* provider = page->GetCalendarProvider();
        if (!provider) {
            continue;
        }
        if (IsEventVisible(stored, provider->GetOwner())) {
            ReplaceEventInProvider(stored, false, 0, provider);
        } else {
            RemoveEventFromProvider(id, provider);
        }
    }
}

void CalendarEventStore::TellNotSent(std::uint32_t textId, CalendarDataProvider* from)
{
    ++m_unsent;
    // Edits made as one are told of once, when the last of them has been tried.
    if (m_notSentHolds > 0) {
        if (m_heldNotSentTextId == 0)
            m_heldNotSentTextId = textId;
        return;
    }
    ShowNotSent(textId, from);
}

void CalendarEventStore::ShowNotSent(std::uint32_t textId, CalendarDataProvider* from)
{
    // A box already up (its loop runs what waited) stands for this one too.
    if (m_tellingNotSent)
        return;
    m_tellingNotSent = true;
    ShowMessageBoxById(textId, MB_OK, WindowOf(from), kInformationHeadingId, true);
    m_tellingNotSent = false;
}

void CalendarEventStore::HoldNotSentNotice()
{
    ++m_notSentHolds;
}

void CalendarEventStore::ReleaseNotSentNotice(CalendarDataProvider* from)
{
    if (m_notSentHolds == 0 || --m_notSentHolds > 0)
        return;
    const std::uint32_t textId = std::exchange(m_heldNotSentTextId, 0);
    if (textId != 0)
        ShowNotSent(textId, from);
}

void* CalendarEventStore::WindowOf(const CalendarDataProvider* provider) const
{
    if (!provider)
        return nullptr;
    for (CalendarPageLink* page : m_pages) {
        if (page->GetCalendarProvider() == provider)
            return page->GetHandle();
    }
    return nullptr;
}

std::vector<std::string> CalendarEventStore::GetEventsXml(const std::string& owner) const
{
    std::vector<std::string> documents;
    for (const auto& [id, item] : m_events) {
        if (IsEventVisible(item, owner)) {
            documents.push_back(item.document);
        }
    }
    return documents;
}

std::vector<CalendarDataItem> CalendarEventStore::GetVisibleEvents(const std::string& owner) const
{
    std::vector<CalendarDataItem> items;
    for (const auto& [id, item] : m_events) {
        if (IsEventVisible(item, owner)) {
            items.push_back(item);
        }
    }
    return items;
}

std::uint32_t CalendarEventStore::ServerIdOf(std::uint32_t temporaryId) const
{
    const auto found = m_createdIds.find(temporaryId);
    return found == m_createdIds.end() ? 0 : found->second;
}

const CalendarDataItem* CalendarEventStore::FindEvent(std::uint32_t id) const
{
    auto found = m_events.find(id);
    return found == m_events.end() ? nullptr : &found->second;
}

void CalendarEventStore::RegisterPage(CalendarPageLink* page)
{
    if (std::find(m_pages.begin(), m_pages.end(), page) == m_pages.end()) {
        m_pages.push_back(page);
    }
}

void CalendarEventStore::UnregisterPage(CalendarPageLink* page)
{
    std::erase(m_pages, page);
}

void CalendarEventStore::ReloadPages(bool redraw)
{
    const std::vector<CalendarPageLink*> pages = m_pages;
    for (CalendarPageLink* page : pages) {
        page->Reload(redraw);
    }
}

void CalendarEventStore::Clear()
{
    m_events.clear();
    m_createdIds.clear();
    m_fetchedOwners.clear();
    m_unfetchedEvents.clear();
}

bool CalendarEventStore::OnEventsResult(const Dataset& dataset)
{
    // A narrower table would read the next row's cells as this row's target and document.
    // An empty one still says the owner has no events.
    if (dataset.rows > 0 && dataset.columns < kEventColumns) {
        Log("Calendar: the events table has %d columns, fewer than an event needs",
            dataset.columns);
        return false;
    }
    try {
        for (int row = 0; row < dataset.rows; ++row) {
            const CalendarDataItem item = ItemFromRow(dataset, row);
            // Without a usable id the event could be neither changed nor deleted.
            if (item.id == 0) {
                Log("Calendar: an event row without a usable id was left out");
                continue;
            }
            SetEvent(item.id, item, false, false);
        }
    } catch (const std::invalid_argument&) {
        Log("Calendar: the events table is shorter than its header");
        return false;
    }
    ReloadPages(true);
    return true;
}

bool CalendarEventStore::OnEventResult(const Dataset& dataset)
{
    // No row: the event is no longer on the server (its deletion's notice follows).
    if (dataset.rows < 1) {
        return true;
    }
    if (dataset.columns < kEventColumns) {
        Log("Calendar: the event table has %d columns, fewer than an event needs", dataset.columns);
        return false;
    }
    CalendarDataItem item;
    try {
        item = ItemFromRow(dataset, 0);
    } catch (const std::invalid_argument&) {
        Log("Calendar: the event table is shorter than its header");
        return false;
    }
    if (item.id == 0) {
        Log("Calendar: an event row without a usable id was left out");
        return true;
    }
    SetEvent(item.id, item, false, true);
    return true;
}

bool IsEventVisible(const CalendarDataItem& item, const std::string& owner)
{
    if (owner.empty()) {
        return false;
    }
    const RizerodStore& rizerods = GetRizerodStore();
    const char* key = nullptr;
    if (item.targetType == TargetUser && item.target == owner) {
        key = "CalendarShowMyEvents";
    } else if (item.targetType == TargetAllUsers) {
        key = "CalendarShowPublicEvents";
    } else if (item.targetType == TargetCompany &&
               item.target == rizerods.GetRizerodProperty(owner, "company")) {
        key = "CalendarShowCompanyEvents";
    } else if (item.targetType == TargetGroup &&
               item.target == rizerods.GetRizerodProperty(owner, "group")) {
        key = "CalendarShowGroupEvents";
    } else if (item.targetType == TargetDepartment &&
               item.target == rizerods.GetRizerodProperty(owner, "department")) {
        key = "CalendarShowDepartmentEvents";
    } else if (item.owner == owner || item.modifiedBy == owner) {
        key = "CalendarShowOtherEvents";
    } else {
        return false;
    }
    return GetSettings().GetBoolSetting(key);
}

void CalendarEventStore::BeginImport(const std::string& owner)
{
    m_import = Import{};
    m_import.owner = owner;
    m_import.handingOver = true;
}

void CalendarEventStore::CreateImportedEvent(const CalendarDataItem& item)
{
    // Waiting before it is sent: a creation that cannot be sent fails at once.
    m_import.waiting[item.id] = item;
    CreateEvent(item);
}

void CalendarEventStore::EndImport()
{
    m_import.handingOver = false;
    FinishImportIfDone();
}

bool CalendarEventStore::SettleImported(std::uint32_t temporaryId, bool created)
{
    const auto found = m_import.waiting.find(temporaryId);
    if (found == m_import.waiting.end())
        return false;
    if (!created)
        m_import.failed.push_back(std::move(found->second));
    m_import.waiting.erase(found);
    return true;
}

void CalendarEventStore::FinishImportIfDone()
{
    if (m_import.owner.empty() || m_import.handingOver || !m_import.waiting.empty())
        return;
    // Taken out first: the box below runs the replies that arrive meanwhile.
    Import done = std::exchange(m_import, Import{});
    RizerodStore& rizerods = GetRizerodStore();
    const bool own = rizerods.GetMyId() == done.owner;
    if (done.failed.empty()) {
        if (m_importLeftOwner == done.owner) {
            m_importLeftOwner.clear();
            m_importLeft.clear();
        }
        if (own)
            rizerods.SetMyProperty("new_calendar", "1");
        return;
    }
    // What the server did not take stays in the old calendar, alone: the next try creates
    // those events and not the others again.
    auto calendar = cal::PropExchange::ForStoring("Calendar");
    auto events = calendar->Section("Events");
    for (const CalendarDataItem& item : done.failed) {
        // With its exceptions; a series without a pattern as it was read.
        cal::CalEventPtr event = CreateEventFromXml(item.document, nullptr, nullptr);
        if (!event) {
            auto document = cal::PropExchange::ForLoading(item.document, "Event");
            if (!document)
                continue;
            event = std::make_shared<CalendarEvent>(nullptr);
            event->DoPropExchange(*document);
        }
        // What the old calendar held that this program does not know stays with the event.
        auto element = events->Section("Event");
        event->DoPropExchange(*element);
        element->PutUnknownParts(event->unknownParts);
    }
    m_importLeftOwner = done.owner;
    m_importLeft = calendar->GetXml();
    if (own)
        rizerods.SetMyProperty("calendar", m_importLeft);
    importTried = false;
    void* window = nullptr;
    for (CalendarPageLink* page : m_pages) {
        const CalendarDataProvider* provider = page->GetCalendarProvider();
        if (provider && provider->GetOwner() == done.owner) {
            window = page->GetHandle();
            break;
        }
    }
    ShowMessageBox(FormatResString(kEventsNotImportedTextId, std::to_string(done.failed.size())),
                   MB_OK, window, kInformationHeadingId, true);
}

std::string CalendarEventStore::GetImportLeft(const std::string& owner) const
{
    return owner == m_importLeftOwner ? m_importLeft : std::string();
}

void CalendarEventStore::ResetImport()
{
    importTried = false;
    m_importLeftOwner.clear();
    m_importLeft.clear();
}

void ImportLocalCalendar(CalendarEventStore& store)
{
    RizerodStore& rizerods = GetRizerodStore();
    const std::string myId = rizerods.GetMyId();
    store.RequestEvents(myId);
    // Only once a run, and only while "new_calendar" can be stored: otherwise the next
    // display would create the old events on the server again.
    if (store.importTried || !GetSessionServices().IsSessionReady()) {
        return;
    }
    store.importTried = true;
    // What an earlier try this run left: the property holding it may not have reached the
    // server.
    std::string old = store.GetImportLeft(myId);
    if (old.empty())
        old = rizerods.GetMyProperty("calendar");
    auto calendar = cal::PropExchange::ForLoading(old, "Calendar");
    if (!calendar) {
        return;
    }
    store.BeginImport(myId);
    auto events = calendar->Section("Events");
    for (auto& element : events->Items("Event")) {
        CalendarEvent event(nullptr);
        event.DoPropExchange(*element);
        // A series keeps its exceptions (the occurrences moved or taken out): the event's own
        // exchange does not read them.
        if (event.recurrenceState == cal::kRecurrenceMaster)
            ReadPatternExceptions(*element, event, nullptr, nullptr);
        // Only now has everything this program reads been asked for: the rest (a newer
        // version's fields) moves to the shared calendar with the event.
        event.unknownParts = element->TakeUnknownParts();
        event.SetOwner(myId);
        event.SetTarget(myId);
        event.SetModifiedBy(myId);
        event.targetType = TargetUser;
        // A temporary id of its own: the old local id may be a stored event's.
        event.eventId = NextTemporaryEventId();
        store.CreateImportedEvent(MakeDataItem(event));
    }
    // "new_calendar" is set once the server took every event.
    store.EndImport();
}

void OnCalendarNoticeUpdate(const std::string& idText)
{
    GetCalendarEventStore().RequestEvent(idText);
}

void OnCalendarNoticeDelete(int id)
{
    GetCalendarEventStore().DeleteEvent(static_cast<std::uint32_t>(id), false, nullptr);
}

} // namespace vexlo
