/*
 * Answers the calendar's stored-procedure calls from rows held in memory. Install registers a rule
 * for each procedure, and these rules lead to Answer, which reads or changes the rows under the
 * one mutex and builds the result table. The first fetch of the event list also triggers deferred
 * work: it appends the rows queued by AddOnFirstFetch and starts the thread for the change queued
 * by UpdateLater. The rules refer to the backend and the thread to the server, so the backend must
 * live while the server handles commands, and the server while that thread may still push.
 */
#include "testserver/calendar_backend.h"

#include "testserver/rights_procedures.h"
#include "testserver/server_replies.h"

#include <algorithm>
#include <cstdlib>

namespace vexlo::testserver {

namespace {

// Arguments count from 1 and follow the procedure name in field 2, so n = 1 reads fields[3]. An
// absent field and "$" both come back as an empty string.
std::string Argument(const Received& command, std::size_t n)
{
    const std::size_t index = 2 + n;
    if (index >= command.fields.size() || command.fields[index] == "$")
        return {};
    return command.fields[index];
}

// Field 1 of the command goes back with the result, which ties the answer to its call.
std::vector<Send> Result(const Received& command, ProcTable table)
{
    return ProcResultLines(command.fields.size() > 1 ? command.fields[1] : std::string(), table);
}

// An attribute of the document's root element, as the program writes it (values are escaped,
// so they hold no quote); empty when absent.
std::string RootAttribute(const std::string& document, const std::string& name)
{
    // The search is limited to the first ">" after the root's name, so an attribute of a nested
    // element is not taken for one of the root.
    const std::size_t root = document.find("<Event");
    const std::size_t rootEnd = document.find('>', root);
    if (root == std::string::npos || rootEnd == std::string::npos)
        return {};
    // The leading space keeps a longer attribute name that merely ends in this one from matching.
    const std::string key = " " + name + "=\"";
    const std::size_t at = document.find(key, root);
    if (at == std::string::npos || at > rootEnd)
        return {};
    const std::size_t start = at + key.size();
    return document.substr(start, document.find('"', start) - start);
}

// Six cells in the order the client reads them; the count has to agree with the table.columns = 6
// in Answer.
std::vector<std::string> Row(const ServerCalendarEvent& event)
{
    return {event.id,         event.owner,  event.modifiedBy,
            event.targetType, event.target, event.document};
}

} // namespace

// The flag is set under the lock so that the waiting thread cannot miss it, and the lock is
// released before the join because the thread needs it to wake up. An update already past its wait
// is still pushed before join returns.
CalendarBackend::~CalendarBackend()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stop.notify_all();
    if (m_updater.joinable())
        m_updater.join();
}

void CalendarBackend::Install(TestServer& server, bool relayNotices)
{
    for (const char* procedure : {"getCalendarEvents", "getCalendarEvent", "createCalendarEvent",
                                  "updateCalendarEvent", "deleteCalendarEvent"}) {
        Pattern pattern("VAZO0084C");
        pattern.Field(2, procedure);
        server.Always(Rule(std::move(pattern)).Respond([this, &server](const Received& command) {
            return Answer(command, server);
        }));
    }
    if (!relayNotices)
        return;
    server.Always(When("VAZO0003P").Then([](TestServer& testServer, const Received& command) {
        // Connections are numbered from 1. The sender is left out, and a number may belong to a
        // connection that has closed since.
        for (int connection = 1; connection <= testServer.GetConnectionCount(); ++connection) {
            if (connection != command.connection && testServer.IsOpen(connection))
                testServer.Push(command.line, connection);
        }
    }));
}

std::string CalendarBackend::Add(ServerCalendarEvent event)
{
    std::lock_guard lock(m_mutex);
    if (event.id.empty())
        event.id = std::to_string(m_nextId);
    // Ids beyond the 32-bit range stay out of the count (a test's odd row).
    const long long number = std::atoll(event.id.c_str());
    // Moves the counter past a seeded id: with m_nextId at 1, the id "7" sets it to 8, and a later
    // "3" leaves it there. An id that is no number reads as 0 and changes nothing.
    if (number >= m_nextId && number < 1000000)
        m_nextId = static_cast<int>(number) + 1;
    m_events.push_back(event);
    return event.id;
}

void CalendarBackend::Update(TestServer& server, const std::string& id, const std::string& document,
                             const std::string& sender)
{
    {
        std::lock_guard lock(m_mutex);
        for (ServerCalendarEvent& event : m_events) {
            if (event.id == id) {
                event.document = document;
                event.modifiedBy = sender;
            }
        }
    }
    // Pushed after the lock is released, so the server is not called with it held. The notice goes
    // out even when no row has this id.
    server.Push(ObjectNoticeLine(sender, "", "calendar", "update", id));
}

// Holds one change at a time: a second call before the first fetch replaces the earlier one.
void CalendarBackend::UpdateLater(std::chrono::milliseconds delay, std::string id,
                                  std::string document, std::string sender)
{
    std::lock_guard lock(m_mutex);
    m_pending = PendingUpdate{delay, std::move(id), std::move(document), std::move(sender)};
}

// A thread stays joinable after its function has ended, so one backend carries out at most one
// deferred update.
void CalendarBackend::StartPendingUpdate(TestServer& server)
{
    // Called with the lock held.
    if (!m_pending || m_updater.joinable())
        return;
    const PendingUpdate update = *m_pending;
    m_pending.reset();
    // The thread works on its own copy of the update. It first has to wait for the mutex, which
    // Answer still holds at this point.
    m_updater = std::thread([this, &server, update] {
        {
            std::unique_lock lock(m_mutex);
            // Returns true as soon as m_stopping is set, also when that happened before the wait
            // began, and false once the delay is over. The lock's block ends before Update, which
            // takes the same non-recursive mutex.
            if (m_stop.wait_for(lock, update.delay, [this] { return m_stopping; }))
                return;
        }
        Update(server, update.id, update.document, update.sender);
    });
}

void CalendarBackend::AddOnFirstFetch(std::function<ServerCalendarEvent()> make)
{
    std::lock_guard lock(m_mutex);
    m_onFirstFetch.push_back(std::move(make));
}

std::vector<Send> CalendarBackend::Answer(const Received& command, TestServer& server)
{
    const std::string procedure = command.fields.size() > 2 ? command.fields[2] : std::string();
    std::lock_guard lock(m_mutex);
    ProcTable table;
    table.columns = 6;
    if (procedure == "getCalendarEvents") {
        StartPendingUpdate(server);
        // The queued functions run with the mutex held, so they must not call back into this
        // backend. The list is cleared afterwards; a function queued later runs at the next fetch.
        for (const auto& make : m_onFirstFetch) {
            ServerCalendarEvent made = make();
            if (made.id.empty())
                made.id = std::to_string(m_nextId);
            // Ids handed out later never meet it.
            const long long number = std::atoll(made.id.c_str());
            if (number >= m_nextId && number < 1000000)
                m_nextId = static_cast<int>(number) + 1;
            m_events.push_back(std::move(made));
        }
        m_onFirstFetch.clear();
        const std::string owner = Argument(command, 1);
        for (const ServerCalendarEvent& event : m_events) {
            // An empty target type counts as personal too. A row of type "0" with target, owner
            // and editor "c2" goes to "c2" but not to "c1"; a row of type "3" goes to everybody.
            const bool personal = event.targetType == "0" || event.targetType.empty();
            if (!personal || event.target == owner || event.owner == owner ||
                event.modifiedBy == owner)
                table.rows.push_back(Row(event));
        }
        return Result(command, table);
    }
    if (procedure == "getCalendarEvent") {
        const std::string id = Argument(command, 1);
        for (const ServerCalendarEvent& event : m_events) {
            if (event.id == id)
                table.rows.push_back(Row(event));
        }
        return Result(command, table);
    }
    if (procedure == "createCalendarEvent") {
        // Only reserves an id. The row itself appears when "updateCalendarEvent" brings the
        // document, so until then a fetch does not show it.
        const std::string id = std::to_string(m_nextId++);
        m_createdIds.push_back(id);
        table.columns = 1;
        table.rows.push_back({id});
        return Result(command, table);
    }
    table.columns = 0;
    const std::string id = Argument(command, 1);
    if (procedure == "updateCalendarEvent") {
        auto found = std::find_if(m_events.begin(), m_events.end(),
                                  [&](const ServerCalendarEvent& event) { return event.id == id; });
        // Tells a reserved id, which may get its row now, from an unknown one, whose update is
        // dropped while the answer stays the same.
        const bool created =
            std::find(m_createdIds.begin(), m_createdIds.end(), id) != m_createdIds.end();
        if (found == m_events.end() && created) {
            m_events.push_back({id, "", "", "", "", ""});
            // Taken anew because push_back may move the rows and invalidate the old iterator.
            found = m_events.end() - 1;
        }
        if (found != m_events.end()) {
            found->targetType = Argument(command, 2);
            found->target = Argument(command, 3);
            // Stored before the two lookups below, which read it. A document without the attribute
            // leaves that field empty.
            found->document = Argument(command, 4);
            // The creator and the last editor, as the document names them.
            found->owner = RootAttribute(found->document, "Owner");
            found->modifiedBy = RootAttribute(found->document, "ModifiedBy");
        }
    } else if (procedure == "deleteCalendarEvent") {
        std::erase_if(m_events, [&](const ServerCalendarEvent& event) { return event.id == id; });
    }
    return Result(command, table);
}

// Returns a copy made under the lock, so the caller can go through it while the server's threads
// change the rows.
std::vector<ServerCalendarEvent> CalendarBackend::GetEvents() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::optional<ServerCalendarEvent> CalendarBackend::Find(std::string_view id) const
{
    std::lock_guard lock(m_mutex);
    for (const ServerCalendarEvent& event : m_events) {
        if (event.id == id)
            return event;
    }
    return std::nullopt;
}

std::vector<std::string> CalendarBackend::GetCreatedIds() const
{
    std::lock_guard lock(m_mutex);
    return m_createdIds;
}

} // namespace vexlo::testserver
