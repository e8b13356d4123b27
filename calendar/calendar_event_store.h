#pragma once

// The account's calendar events as the server keeps them, one row per event, read and
// written only through stored procedures. The store fetches an owner's events once, decides
// which events each owner's calendar shows, sends the operator's changes with the
// "calendar" notice to the other operators, and applies theirs. Open calendar pages register
// so the store can refresh their providers. Main thread, no lock; no Qt.
//
// Procedures: "getCalendarEvents" (owner), "getCalendarEvent" (id), "createCalendarEvent",
// "updateCalendarEvent" (id, target type, target, document), "deleteCalendarEvent" (id).
// Result rows: id, owner, modified-by, target type, target, document.

#include "calendar/calendar_event.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexlo {

class CalendarDataProvider;
class Dataset;

// What the store needs of an open calendar page.
class CalendarPageLink
{
public:
    // The provider of the program's calendar; null before an owner is shown.
    virtual CalendarDataProvider* GetCalendarProvider() = 0;
    // Rebuilds the page's events from the store.
    virtual void Reload(bool redraw) = 0;
    // The window the operator is told in about what the page's edits could not store (null:
    // the program's main window).
    virtual void* GetHandle() { return nullptr; }

protected:
    ~CalendarPageLink() = default;
};

class CalendarEventStore final
{
public:
    CalendarEventStore() = default;
    CalendarEventStore(const CalendarEventStore&) = delete;
    CalendarEventStore& operator=(const CalendarEventStore&) = delete;

    // Asks the server once for an owner's events (until the store is cleared, or the answer
    // failed); true when asked now.
    bool RequestEvents(const std::string& owner);
    // Asks the server for one event (another operator changed it). One that does not
    // arrive is asked for again at the next display (RequestEvents), and the operator is
    // told over a calendar showing it.
    void RequestEvent(const std::string& idText);
    // Creates an event on the server; the item's id is the temporary id it stands under.
    // A creation that fails ends in OnEventNotCreated; false when it could not even be sent
    // (it has ended so already).
    bool CreateEvent(const CalendarDataItem& item);
    // The server's id arrived (item.id): store and send the content, swap the temporary
    // event in every page that shows it.
    void OnEventCreated(CalendarDataItem item);
    // The creation could not be sent, failed, or came back without an id: the temporary
    // event leaves the store and every page, and the operator is told it was not saved.
    void OnEventNotCreated(std::uint32_t temporaryId);
    // Stores an item (nothing when its document is unchanged); optionally sends it with the
    // notice and brings every page up to date. A change to send that could not be sent is not
    // stored: every page shows the stored event again, the operator is told (in the window
    // of the page whose provider made the change, from), and the answer is false.
    bool SetEvent(std::uint32_t id, const CalendarDataItem& item, bool send, bool refreshPages,
                  CalendarDataProvider* from = nullptr);
    // Removes an item (nothing when not held); optionally sends the deletion with the notice;
    // every page but the excepted provider's (the one it was deleted in) loses it. A deletion
    // to send that could not be sent removes nothing: every page shows the event again, the
    // operator is told (in the excepted provider's window), and the answer is false.
    bool DeleteEvent(std::uint32_t id, bool send, CalendarDataProvider* except);
    // Edits the operator made as one (several events deleted at once): while held, what could
    // not be sent is told once, when the last hold is released, in the window of the
    // releasing provider's page.
    void HoldNotSentNotice();
    void ReleaseNotSentNotice(CalendarDataProvider* from);

    // The documents of the stored events visible in the owner's calendar.
    std::vector<std::string> GetEventsXml(const std::string& owner) const;
    // The stored events visible in the owner's calendar, with their rows' ids.
    std::vector<CalendarDataItem> GetVisibleEvents(const std::string& owner) const;
    bool HasEvent(std::uint32_t id) const { return m_events.count(id) > 0; }
    const CalendarDataItem* FindEvent(std::uint32_t id) const;
    std::size_t GetEventCount() const { return m_events.size(); }
    // The server's id of an event created this run under that temporary id; 0 when none.
    std::uint32_t ServerIdOf(std::uint32_t temporaryId) const;
    // Changes and deletions that could not be sent this run: a window that compares it
    // before and after storing knows a refusal was told of already.
    std::uint32_t GetUnsentCount() const { return m_unsent; }

    void RegisterPage(CalendarPageLink* page);
    void UnregisterPage(CalendarPageLink* page);
    const std::vector<CalendarPageLink*>& GetPages() const { return m_pages; }
    // Every page rebuilds from the store (the display settings changed).
    void ReloadPages(bool redraw = true);

    // Sign-in and sign-out: the events, then the fetched owners.
    void Clear();

    // The result tables (the sinks hand them here); false when an owner's table could not
    // be read.
    bool OnEventsResult(const Dataset& dataset);
    bool OnEventResult(const Dataset& dataset);
    // An owner's events did not arrive (the call failed, or its table could not be read):
    // the owner is asked for again at the next display, and the operator is told over a
    // calendar showing that owner.
    void OnEventsNotFetched(const std::string& owner);
    // A changed event did not arrive (not sent, the call failed, or its table could not be
    // read).
    void OnEventNotFetched(const std::string& idText);

    // The old local calendar is moved once a run (again after a move that left events behind).
    bool importTried = false;

    // The move of the old local calendar (ImportLocalCalendar): the events are created one by
    // one, and the move counts as done ("new_calendar" set) only once the server took every
    // one. Events it did not take stay in the old calendar for the next try, and the operator
    // is told how many.
    void BeginImport(const std::string& owner);
    // Creates one event of the old calendar (a temporary id of its own).
    void CreateImportedEvent(const CalendarDataItem& item);
    // Every event was handed over: the move ends once the last creation is answered.
    void EndImport();
    // The old calendar still to move for that owner this run (what a failed move left);
    // empty when none.
    std::string GetImportLeft(const std::string& owner) const;
    // The next display moves the old calendar as if for the first time this run.
    void ResetImport();

private:
    // Every page shows the stored event of that id (the one that changed it too).
    void ShowStoredEvent(std::uint32_t id);
    // Tells the operator a change or deletion did not reach the server.
    void TellNotSent(std::uint32_t textId, CalendarDataProvider* from);
    void ShowNotSent(std::uint32_t textId, CalendarDataProvider* from);
    // The window of the page showing a provider (null when no page shows it).
    void* WindowOf(const CalendarDataProvider* provider) const;

    std::unordered_map<std::uint32_t, CalendarDataItem> m_events;
    std::vector<CalendarPageLink*> m_pages;
    // Creations waiting for the server's id, by temporary id: true once the operator deleted
    // the event meanwhile. An edit made meanwhile is held in m_events under the temporary id
    // and goes out with the creation.
    std::unordered_map<std::uint32_t, bool> m_creating;
    // Temporary ids whose server's id arrived, with that id: a window opened on the event
    // before stores its change under the server's id.
    std::unordered_map<std::uint32_t, std::uint32_t> m_createdIds;
    bool m_tellingNotCreated = false;      // the box about an event not created is up
    bool m_tellingNotSent = false;         // the box about a change not sent is up
    bool m_tellingNotFetched = false;      // the box about events not fetched is up
    bool m_tellingEventNotFetched = false; // the box about a changed event not fetched is up
    int m_notSentHolds = 0;
    std::uint32_t m_heldNotSentTextId = 0; // the first held while edits are made as one
    std::uint32_t m_unsent = 0;
    std::vector<std::string> m_fetchedOwners;
    // The ids of colleagues' changed events that did not arrive, asked for at the next display.
    std::vector<std::string> m_unfetchedEvents;

    // Settles one imported event (created or not); false when it was not one.
    bool SettleImported(std::uint32_t temporaryId, bool created);
    void FinishImportIfDone();
    struct Import
    {
        std::string owner;
        bool handingOver = false; // the events are still being handed to the server
        std::unordered_map<std::uint32_t, CalendarDataItem> waiting;
        std::vector<CalendarDataItem> failed;
    };
    Import m_import;
    // The old calendar a failed move left, kept for the next try this run: the property may
    // not have reached the server when the link was what failed.
    std::string m_importLeftOwner;
    std::string m_importLeft;
};

CalendarEventStore& GetCalendarEventStore();

// Whether an item shows in an owner's calendar, by whom it is for and the six
// "CalendarShow*Events" settings.
bool IsEventVisible(const CalendarDataItem& item, const std::string& owner);

// Shows the own calendar for the first time this run: fetches the own events, then (only
// while the session is ready, once a run) creates the events of the old calendar property
// "calendar" on the server; "new_calendar" is set once the server took them all.
void ImportLocalCalendar(CalendarEventStore& store);

// The notices of other operators: an event changed (its id text) or was deleted.
void OnCalendarNoticeUpdate(const std::string& idText);
void OnCalendarNoticeDelete(int id);

} // namespace vexlo
