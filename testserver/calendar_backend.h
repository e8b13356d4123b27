#pragma once

// The server's side of the shared calendar for the TestServer: the account's events in
// memory, one row per event, answered through the calendar's stored procedures as the
// service's server does.
//
//     CalendarBackend calendar;
//     const std::string id = calendar.Add({"", "c1", "c1", "1", "", document});
//     calendar.Install(server);                      // before the client signs in
//     ...
//     calendar.Update(server, id, newDocument, "c2"); // a colleague changed it
//
// Procedures (every call gets a result table, so no call of the program stays waiting):
//   "getCalendarEvents" (owner)   rows (id, owner, modified-by, target type, target, document)
//                                 of every event that is not a personal one of someone else
//   "getCalendarEvent" (id)       that row; none for an unknown id
//   "createCalendarEvent"         one row: the next id ("1", "2", ... after the seeded ones)
//   "updateCalendarEvent" (id, target type, target, document)
//                                 keeps the document verbatim (an id not created is ignored);
//                                 empty table
//   "deleteCalendarEvent" (id)    empty table
// With relayNotices, an account notice "VAZO0003P" is passed on to every other open
// connection (leave it off when the server relays them already).
//
// Test tooling: never part of the program. Any thread.

#include "testserver/test_server.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vexlo::testserver {

struct ServerCalendarEvent
{
    std::string id; // given by Add when empty
    std::string owner;
    std::string modifiedBy;
    std::string targetType;
    std::string target;
    std::string document;

    bool operator==(const ServerCalendarEvent&) const = default;
};

class CalendarBackend final
{
public:
    CalendarBackend() = default;
    ~CalendarBackend();
    CalendarBackend(const CalendarBackend&) = delete;
    CalendarBackend& operator=(const CalendarBackend&) = delete;

    void Install(TestServer& server, bool relayNotices = true);

    // Adds a row; returns its id.
    std::string Add(ServerCalendarEvent event);
    // A colleague (sender) changes a row's document and tells every connection.
    void Update(TestServer& server, const std::string& id, const std::string& document,
                const std::string& sender);
    // The same once the delay has passed after the first "getCalendarEvents" (a colleague
    // who changes the calendar while the operator looks at it).
    void UpdateLater(std::chrono::milliseconds delay, std::string id, std::string document,
                     std::string sender);

    // A row made when the first "getCalendarEvents" arrives (an event timed from the
    // sign-in, such as a reminder due a little later).
    void AddOnFirstFetch(std::function<ServerCalendarEvent()> make);

    std::vector<ServerCalendarEvent> GetEvents() const;
    std::optional<ServerCalendarEvent> Find(std::string_view id) const;
    // Ids handed out by "createCalendarEvent", in order.
    std::vector<std::string> GetCreatedIds() const;

private:
    std::vector<Send> Answer(const Received& command, TestServer& server);
    void StartPendingUpdate(TestServer& server);

    mutable std::mutex m_mutex; // guards everything below
    std::vector<ServerCalendarEvent> m_events;
    std::vector<std::string> m_createdIds;
    int m_nextId = 1;
    struct PendingUpdate
    {
        std::chrono::milliseconds delay{0};
        std::string id, document, sender;
    };
    std::optional<PendingUpdate> m_pending;
    std::vector<std::function<ServerCalendarEvent()>> m_onFirstFetch;
    bool m_stopping = false;
    std::condition_variable m_stop;
    std::thread m_updater;
};

} // namespace vexlo::testserver
