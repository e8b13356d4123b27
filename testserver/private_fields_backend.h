#pragma once

// The server's side of the operator's private fields for the TestServer: the own contact's
// private values by dictionary key, answered to "getPrivateField" (key) with one row (own
// id, key, value), none for a key without a value.
//
//     PrivateFieldsBackend fields("c1");
//     fields.Set("12", "3;op;secret");            // key of "account_VEXLO"
//     fields.Install(server);
//
// Test tooling: never part of the program. Any thread.

#include "testserver/test_server.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vexlo::testserver {

class PrivateFieldsBackend final
{
public:
    explicit PrivateFieldsBackend(std::string ownId) : m_ownId(std::move(ownId)) {}
    PrivateFieldsBackend(const PrivateFieldsBackend&) = delete;
    PrivateFieldsBackend& operator=(const PrivateFieldsBackend&) = delete;

    // A standing rule for "getPrivateField"; the backend must outlive the connections.
    void Install(TestServer& server);

    // The own contact's value under the dictionary key; an empty value removes it.
    void Set(const std::string& key, const std::string& value);
    // The keys asked for so far, in order.
    std::vector<std::string> GetRequestedKeys() const;

private:
    std::vector<Send> Answer(const Received& command);

    const std::string m_ownId;
    mutable std::mutex m_mutex; // guards the two below
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_requested;
};

// The notice that makes the program fetch its private fields again: "update_private" for the
// own id, as the server relays it.
std::string UpdatePrivateNoticeLine(std::string_view ownId);

} // namespace vexlo::testserver
