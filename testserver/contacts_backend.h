#pragma once

// The server's side of the contact list for the TestServer: an in-memory account (the
// property dictionary, the shared contacts, each operator's private contacts, the
// passwords' digests and the operator groups) that answers the contact procedures and
// relays the operators' announcements to the account's other connections, as the
// service's server does.
//
//     ContactsBackend contacts;
//     contacts.SetDictionaryEntry("1", "name", "text", "");
//     contacts.SetValue("c1", "1", "Olga");          // a shared contact, created on first use
//     contacts.SetOwnId("c1");                       // "getMyProfile" answers its rows
//     contacts.Refuse("setRizerodProperty");         // answers return value 0 from now on
//     contacts.HoldCall("addRizerod", 3);            // the third call waits for AnswerHeldCalls
//     contacts.Install(server);
//
// Procedures (arguments as the program sends them); every call gets a result table, with
// return value 1, or 0 when refused (a refused call changes nothing):
//   "getRizerodDictionary"                     rows (key, name, type, attribute)
//   "getMyProfile"                             rows (own id, key, value): the shared contact
//                                              whose own-network id is the caller's login,
//                                              else the own id's
//   "getRizerodList" / "getPrivateRizerodList" rows (contact id, key, value)
//   "getRizerod" (id)                          rows (id, key, value) of one contact
//   "getPrivateProps" (key)                    rows (contact id, key, value) of every
//                                              contact that holds a value under the key
//   "setRizerodProperty" (id, key, value)      "$" empties the value; empty table
//   "addRizerod" (owner; empty: shared)        one row: the new id ("n1", "n2", ...)
//   "getPublicRizerod" (own-network id)        rows (key, value) of the public directory
//   "updateOwnerID" (id, owner)                empty table
//   "updatePassword" (id, digest)              empty table
//   "deleteRizerod" (id)                       empty table
//   "addDictionaryEntry" (name, type, attr)    one row: the new key ("101", ...)
//   "updateDictionaryEntry" (key, name, type, attr), "deleteDictionaryEntry" (key)
//   "getGroupsNames"                           one row: "id=name;id=name..."
//   "findUsers" (pattern)                      rows (user id, field name, value) of every
//                                              directory user with a value LIKE the pattern
// The command "VAZO0031C" (password, login, language, account type) creates the operator's
// contact ("n1", ...) holding the login and answers "VAZO0031R" (login, "1", id); a login the
// account has already is refused ("0"). With DelayAccountAnswers the answers are held
// until no such command has come for the delay, then sent all at once in a shuffled order,
// as a busy server answers a burst of them.
// Every call is recorded. An account notice "VAZO0003P" is passed on to every other open
// connection (unless Install is told not to: another backend relays them already).
//
// Test tooling: never part of the program. Any thread.

#include "server/props.h"
#include "testserver/test_server.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vexlo::testserver {

struct ServerDictionaryEntry
{
    std::string key;
    std::string name;
    std::string type;
    std::string attribute;
};

// One contact as the server keeps it.
struct ServerContact
{
    std::string id;
    // Empty for a shared contact, else the login of the operator it belongs to.
    std::string owner;
    Props values;
    std::string passwordDigest;
};

// One procedure call the backend answered: the name and its arguments.
struct ContactCall
{
    std::string procedure;
    std::vector<std::string> arguments;
    bool refused = false;
};

class ContactsBackend final
{
public:
    ContactsBackend() = default;
    // Ends the thread that sends held answers (the server must still exist).
    ~ContactsBackend();
    ContactsBackend(const ContactsBackend&) = delete;
    ContactsBackend& operator=(const ContactsBackend&) = delete;

    // Standing rules; the backend must outlive the server's connections.
    void Install(TestServer& server, bool relayNotices = true);
    // Takes the account from result tables as the scenario keyword "proc" gives them:
    // "getRizerodDictionary", "getMyProfile", "getRizerodList", "getPrivateRizerodList"
    // (the first contact of the profile is the own one; private contacts belong to owner)
    // and "findUsers" (the user directory).
    void Seed(const std::map<std::string, std::vector<std::vector<std::string>>>& tables,
              const std::string& owner);

    // --- the account, as the test sets it up --------------------------------------------------
    void SetDictionaryEntry(const std::string& key, const std::string& name,
                            const std::string& type, const std::string& attribute);
    // Creates the contact on first use (shared unless an owner is given).
    void SetValue(const std::string& id, const std::string& key, const std::string& value);
    void SetOwner(const std::string& id, const std::string& owner);
    // The contact leaves the account without a word to the operators (as another console's
    // deletion whose notice never came): the next list download no longer has it.
    void RemoveContact(const std::string& id);
    void SetOwnId(const std::string& id);
    // The public directory "getPublicRizerod" reads: key and value by own-network id.
    void SetPublicValue(const std::string& networkId, const std::string& key,
                        const std::string& value);
    void SetGroupNames(const std::string& list);
    // The user directory "findUsers" searches (the scenario's "findUsers" rows seed it).
    void SetDirectoryValue(const std::string& id, const std::string& field,
                           const std::string& value);
    // Calls of the procedure answer return value 0 and change nothing (false: again 1).
    void Refuse(const std::string& procedure, bool refused = true);
    // Only the call of that number (1: the first) of the procedure is refused.
    void RefuseCall(const std::string& procedure, int number);
    // The call of that number of the procedure is recorded but not answered (the link stays
    // up) until AnswerHeldCalls; the server then answers it as it answers any call.
    void HoldCall(const std::string& procedure, int number);
    // Answers the held calls that came, in order, on their connections (if still open).
    void AnswerHeldCalls();
    // How many held calls came and wait for their answer.
    std::size_t CountHeldCalls() const;
    // "VAZO0031C" answers wait until no such command came for the delay, then go out
    // shuffled (the same order for the same seed). 0: at once, in order (the default).
    void DelayAccountAnswers(Milliseconds delay, unsigned seed = 1);

    // --- what the server holds now ------------------------------------------------------------
    std::optional<ServerContact> FindContact(std::string_view id) const;
    std::string GetValue(std::string_view id, std::string_view key) const;
    std::vector<ServerDictionaryEntry> GetDictionary() const;
    std::vector<ContactCall> GetCalls() const;
    // The calls of one procedure, in order.
    std::vector<ContactCall> GetCalls(std::string_view procedure) const;

private:
    // login: the caller's, as its sign-in named it.
    std::vector<Send> Answer(const Received& command, const std::string& login);
    // The reply to a recorded call.
    std::vector<Send> ReplyLocked(const std::string& requestId, const std::string& procedure,
                                  const std::vector<std::string>& args, const std::string& login,
                                  bool refused);
    // "VAZO0031C": a new operator's contact, or "0" for a login the account has.
    std::vector<Send> AddOperator(const Received& command);
    std::vector<Send> CreateOperator(const Received& command);
    ServerContact& ContactLocked(const std::string& id);
    // The contact "getMyProfile" answers for the login.
    std::string OwnIdLocked(const std::string& login) const;

    mutable std::mutex m_mutex; // guards everything below
    std::vector<ServerDictionaryEntry> m_dictionary;
    std::map<std::string, ServerContact> m_contacts;
    std::vector<std::string> m_order; // contact ids as they came
    std::string m_ownId;
    std::map<std::string, Props> m_public;
    std::string m_groupNames;
    std::set<std::string> m_refused;
    std::set<std::pair<std::string, int>> m_refusedCalls;
    std::set<std::pair<std::string, int>> m_heldCalls;
    // Calls held so far: the connection, the command and the caller's login.
    struct HeldCall
    {
        int connection = 0;
        Received command;
        std::string login;
        bool refused = false;
    };
    std::vector<HeldCall> m_held;
    TestServer* m_server = nullptr;
    std::map<std::string, std::map<std::string, std::string>> m_directory;
    std::vector<ContactCall> m_calls;
    // Held account answers: the connection and the line.
    void SendHeldAnswers(TestServer& server);
    Milliseconds m_answerDelay{0};
    unsigned m_answerSeed = 1;
    std::vector<std::pair<int, std::string>> m_heldAnswers;
    std::chrono::steady_clock::time_point m_lastAccountCommand;
    std::condition_variable m_heldChanged;
    std::thread m_answerThread;
    bool m_stopping = false;
    int m_nextContact = 1;
    int m_nextKey = 101;
};

} // namespace vexlo::testserver
