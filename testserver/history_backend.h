#pragma once

// The server's chat archive for the TestServer: canned transcript rows per person, answered
// to "searchHistoryForTwo" and "searchHistoryCheckRights" (operator id, person, pattern,
// offset, count) a page at a time, the rows whose transcript matches the LIKE pattern ("%"
// any run, "_" any one character, case-insensitive for ASCII), in the order they were added.
//
//     HistoryBackend history;
//     history.Add("v1001", {"20261201093000", "operator@example.com", "$", "Anna", "v1001",
//                           "$", "$", "20261201093000-Anna-Hello-", "$"});
//     history.Install(server);
//
// Rows go out as they were given (cells of every row of one answer must be as many as the
// first one's). Test tooling: never part of the program. Any thread.

#include "testserver/test_server.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vexlo::testserver {

// One call the archive answered.
struct HistoryCall
{
    std::string procedure;
    std::string operatorId;
    std::string person;
    std::string pattern;
    std::string offset;
    std::string count;
};

class HistoryBackend final
{
public:
    HistoryBackend() = default;
    HistoryBackend(const HistoryBackend&) = delete;
    HistoryBackend& operator=(const HistoryBackend&) = delete;

    // A row found for the person (argument 2 of the call: an own-network id, or
    // "network:id").
    void Add(const std::string& person, std::vector<std::string> row);
    // Standing rules for both procedures; the backend must outlive the connections.
    void Install(TestServer& server);
    std::vector<HistoryCall> GetCalls() const;

    // SQL LIKE without an escape character, ASCII letters compared without case.
    static bool Like(const std::string& text, const std::string& pattern);

private:
    std::vector<Send> Answer(const Received& command);

    mutable std::mutex m_mutex; // guards the two below
    std::map<std::string, std::vector<std::vector<std::string>>> m_rows;
    std::vector<HistoryCall> m_calls;
};

} // namespace vexlo::testserver
