/*
 * Plays the server's side of the contact lists: contacts, their dictionary of fields, a user
 * directory and public profiles, all in memory behind one mutex. Stored-procedure calls go through
 * Answer, which logs the call, decides whether it is refused or held, and leaves the result to
 * ReplyLocked. New operator accounts take their own path through AddOperator, whose answers a
 * thread can send late and shuffled. Functions ending in Locked expect the caller to hold the
 * mutex; the others take it themselves, so they must not be called with it held.
 */
#include "testserver/contacts_backend.h"

#include "core/line_escape.h"

#include "testserver/server_replies.h"

#include <algorithm>
#include <cctype>
#include <random>

namespace vexlo::testserver {

namespace {

// Install makes a rule from each name, so a procedure handled in ReplyLocked is reached only when
// it is listed here too.
constexpr const char* kProcedures[] = {
    "getRizerodDictionary",
    "getMyProfile",
    "getRizerodList",
    "getPrivateRizerodList",
    "getRizerod",
    "setRizerodProperty",
    "addRizerod",
    "getPublicRizerod",
    "updateOwnerID",
    "updatePassword",
    "deleteRizerod",
    "addDictionaryEntry",
    "updateDictionaryEntry",
    "deleteDictionaryEntry",
    "getGroupsNames",
    "findUsers",
    "getPrivateProps",
    "restoreDefaultVexloAccount",
};

// The server's LIKE: "%" any run of characters, "_" any one; letters of ASCII without regard
// to case.
bool Like(std::string_view text, std::string_view pattern)
{
    // The pattern has to cover the whole text: "ann" does not match "Anna", "ann%" does.
    if (pattern.empty())
        return text.empty();
    if (pattern.front() == '%') {
        // Tries each length for "%", from nothing up to the whole remaining text. For "Anna" and
        // "%n_" the match comes at skip 2, where "na" meets "n_".
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (Like(text.substr(skip), pattern.substr(1)))
                return true;
        }
        return false;
    }
    if (text.empty())
        return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (pattern.front() != '_' && lower(pattern.front()) != lower(text.front()))
        return false;
    return Like(text.substr(1), pattern.substr(1));
}

// The server reads "$" as a field without value.
std::string Plain(const std::string& field)
{
    return field == "$" ? std::string() : field;
}

// One row for each value that is not empty. A contact without such a value gives no row at all, so
// the client does not see it in a list.
void AppendRows(ProcTable& table, const ServerContact& contact)
{
    for (const auto& [key, value] : contact.values) {
        if (!value.empty())
            table.rows.push_back({contact.id, key, value});
    }
}

} // namespace

void ContactsBackend::Install(TestServer& server, bool relayNotices)
{
    {
        std::lock_guard lock(m_mutex);
        // Kept for AnswerHeldCalls, which runs outside any rule and has no other way to reach the
        // server.
        m_server = &server;
    }
    for (const char* procedure : kProcedures) {
        Pattern pattern("VAZO0084C");
        pattern.Field(2, procedure);
        // The login of the asking connection is looked up before Answer takes the mutex;
        // "getMyProfile" needs it to find the caller's own contact.
        server.Always(Rule(std::move(pattern)).Respond([this, &server](const Received& command) {
            return Answer(command, server.GetLogin(command.connection));
        }));
    }
    server.Always(When("VAZO0031C")
                      .Respond([this](const Received& command) { return AddOperator(command); })
                      .Then([this](TestServer& testServer, const Received&) {
                          std::lock_guard lock(m_mutex);
                          // Without a delay the answers go out directly and no thread is needed; a
                          // joinable thread is already at work.
                          if (m_answerDelay.count() == 0 || m_answerThread.joinable())
                              return;
                          m_answerThread =
                              std::thread([this, &testServer] { SendHeldAnswers(testServer); });
                      }));
    if (!relayNotices)
        return;
    server.Always(When("VAZO0003P").Then([](TestServer& testServer, const Received& command) {
        for (int connection = 1; connection <= testServer.GetConnectionCount(); ++connection) {
            if (connection != command.connection && testServer.IsOpen(connection))
                testServer.Push(command.line, connection);
        }
    }));
}

// The stop flag is set under the lock and the thread joined without it, as the thread must take
// the lock to see the flag. Answers still held then are dropped.
ContactsBackend::~ContactsBackend()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_heldChanged.notify_all();
    if (m_answerThread.joinable())
        m_answerThread.join();
}

// A delay of 0 sends each answer at once. The seed makes the shuffled order repeatable and is read
// when the thread starts, so it has to be set before the first account command; the delay is read
// anew in each round.
void ContactsBackend::DelayAccountAnswers(Milliseconds delay, unsigned seed)
{
    std::lock_guard lock(m_mutex);
    m_answerDelay = delay;
    m_answerSeed = seed;
}

// Waits until no account command has come for the whole delay, then sends all held answers as one
// batch in shuffled order. With a delay of 200 ms and commands at 0, 100 and 250 ms, the three
// answers go out together at about 450 ms.
void ContactsBackend::SendHeldAnswers(TestServer& server)
{
    std::unique_lock lock(m_mutex);
    std::mt19937 shuffle(m_answerSeed);
    while (!m_stopping) {
        if (m_heldAnswers.empty()) {
            // A wake-up may mean a new answer, the stop or nothing at all, so the loop checks
            // everything again.
            m_heldChanged.wait(lock);
            continue;
        }
        // Computed in each round, because every further account command moves m_lastAccountCommand
        // on.
        const auto due = m_lastAccountCommand + m_answerDelay;
        if (std::chrono::steady_clock::now() < due) {
            m_heldChanged.wait_until(lock, due);
            continue;
        }
        std::vector<std::pair<int, std::string>> answers = std::move(m_heldAnswers);
        // A moved-from vector has no guaranteed content; the clear makes sure that no answer is
        // sent twice.
        m_heldAnswers.clear();
        std::shuffle(answers.begin(), answers.end(), shuffle);
        // Released for the pushes, so new account commands can be filed meanwhile; their answers
        // join the next batch.
        lock.unlock();
        for (const auto& [connection, line] : answers)
            server.Push(line, connection);
        lock.lock();
    }
}

std::vector<Send> ContactsBackend::AddOperator(const Received& command)
{
    // Called before the lock is taken, because CreateOperator takes the same mutex. The contact
    // thus exists at once, even when its answer is held back.
    std::vector<Send> answer = CreateOperator(command);
    std::lock_guard lock(m_mutex);
    if (m_answerDelay.count() == 0)
        return answer;
    for (const Send& line : answer)
        m_heldAnswers.emplace_back(command.connection, line.line);
    m_lastAccountCommand = std::chrono::steady_clock::now();
    m_heldChanged.notify_all();
    // Nothing is sent now; the thread pushes the filed lines later.
    return {};
}

std::vector<Send> ContactsBackend::CreateOperator(const Received& command)
{
    // (password, login, language, account type): the login names the new operator.
    const std::string wireLogin = command.fields.size() > 2 ? command.fields[2] : std::string();
    // Two forms are kept: the unescaped login is compared and stored, while the wire form goes
    // back unchanged in the answer.
    std::string login = wireLogin;
    UnescapeWideField(login);
    std::lock_guard lock(m_mutex);
    std::vector<std::string> arguments(command.fields.begin() + 1, command.fields.end());
    // Logged under the message code, since this command has no procedure name. The last value
    // stays false even when the login turns out to be taken.
    m_calls.push_back({"VAZO0031C", arguments, false});
    // Contacts hold their login under the dictionary key of the entry named "ZENTRAVO". Without
    // such an entry the key stays empty and the new contact gets no login value.
    std::string networkKey;
    for (const ServerDictionaryEntry& entry : m_dictionary) {
        if (entry.name == "ZENTRAVO")
            networkKey = entry.key;
    }
    // An empty login is turned down like one in use. The comparison is exact, unlike the one in
    // OwnIdLocked, which ignores case.
    bool taken = login.empty();
    for (const auto& [id, contact] : m_contacts) {
        const auto value = contact.values.find(networkKey);
        if (value != contact.values.end() && value->second == login)
            taken = true;
    }
    // The answer holds 0 and "$" for a login that cannot be used, or 1 and the new contact's id.
    if (taken)
        return {Send{Milliseconds(0), "VAZO0031R^" + wireLogin + "^0^$"}};
    // The counter is shared with "addRizerod", so the two ways of making a contact do not hand out
    // the same id.
    const std::string id = "n" + std::to_string(m_nextContact++);
    ServerContact& contact = ContactLocked(id);
    if (!networkKey.empty())
        contact.values[networkKey] = login;
    return {Send{Milliseconds(0), "VAZO0031R^" + wireLogin + "^1^" + id}};
}

// Takes tables named after the procedure whose result they hold. The order counts: the dictionary
// and the own profile come first, because the login that owns the private contacts is looked up
// through both. Rows with too few cells are skipped.
void ContactsBackend::Seed(
    const std::map<std::string, std::vector<std::vector<std::string>>>& tables,
    const std::string& owner)
{
    // Returns a copy of the table, or an empty one when the name is not there, so the loops below
    // need no check.
    const auto rows = [&tables](const char* name) {
        static const std::vector<std::vector<std::string>> none;
        const auto it = tables.find(name);
        return it != tables.end() ? it->second : none;
    };
    for (const std::vector<std::string>& row : rows("getRizerodDictionary")) {
        if (row.size() >= 4)
            SetDictionaryEntry(row[0], row[1], Plain(row[2]), Plain(row[3]));
    }
    const auto profile = rows("getMyProfile");
    for (const std::vector<std::string>& row : profile) {
        if (row.size() >= 3)
            SetValue(row[0], row[1], Plain(row[2]));
    }
    // The profile's rows all describe the own contact, so the id in the first one is enough.
    if (!profile.empty() && !profile.front().empty())
        SetOwnId(profile.front()[0]);
    for (const std::vector<std::string>& row : rows("getRizerodList")) {
        if (row.size() >= 3)
            SetValue(row[0], row[1], Plain(row[2]));
    }
    for (const std::vector<std::string>& row : rows("findUsers")) {
        if (row.size() >= 3)
            SetDirectoryValue(row[0], row[1], Plain(row[2]));
    }
    for (const std::vector<std::string>& row : rows("getGroupsNames")) {
        if (!row.empty())
            SetGroupNames(Plain(row[0]));
    }
    // Private contacts belong to the own contact's login unless an owner is named.
    std::string login = owner;
    // The block ends the lock before the loop below, where SetValue and SetOwner take it again.
    if (login.empty()) {
        std::lock_guard lock(m_mutex);
        std::string networkKey;
        for (const ServerDictionaryEntry& entry : m_dictionary) {
            if (entry.name == "ZENTRAVO")
                networkKey = entry.key;
        }
        if (const auto own = m_contacts.find(m_ownId); own != m_contacts.end())
            if (const auto value = own->second.values.find(networkKey);
                value != own->second.values.end())
                login = value->second;
    }
    for (const std::vector<std::string>& row : rows("getPrivateRizerodList")) {
        if (row.size() < 3)
            continue;
        SetValue(row[0], row[1], Plain(row[2]));
        // SetValue makes the contact with an empty owner, which means shared, so the owner has to
        // follow. With no login known, "$" still marks it as private.
        SetOwner(row[0], login.empty() ? std::string("$") : login);
    }
}

void ContactsBackend::SetDictionaryEntry(const std::string& key, const std::string& name,
                                         const std::string& type, const std::string& attribute)
{
    std::lock_guard lock(m_mutex);
    // A known key is replaced in place, so the entry keeps its position in the dictionary the
    // client receives.
    for (ServerDictionaryEntry& entry : m_dictionary) {
        if (entry.key == key) {
            entry = {key, name, type, attribute};
            return;
        }
    }
    m_dictionary.push_back({key, name, type, attribute});
}

// Finds the shared contact that holds the caller's login, so each signed-in operator gets a
// profile of its own. The first match in order of creation wins. Falls back to m_ownId when the
// login is empty, the dictionary has no "ZENTRAVO" entry or no contact matches.
std::string ContactsBackend::OwnIdLocked(const std::string& login) const
{
    std::string networkKey;
    for (const ServerDictionaryEntry& entry : m_dictionary) {
        if (entry.name == "ZENTRAVO")
            networkKey = entry.key;
    }
    const auto same = [&login](const std::string& other) {
        return other.size() == login.size() &&
               std::equal(other.begin(), other.end(), login.begin(), [](char a, char b) {
                   // The casts are needed because tolower is undefined for negative char values,
                   // which bytes outside ASCII can be.
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    };
    if (!login.empty() && !networkKey.empty()) {
        for (const std::string& id : m_order) {
            const ServerContact& contact = m_contacts.at(id);
            if (const auto value = contact.values.find(networkKey);
                contact.owner.empty() && value != contact.values.end() && same(value->second))
                return id;
        }
    }
    return m_ownId;
}

// Finds or makes the contact. m_order and m_contacts change together: the replies walk m_order and
// read with at(), which throws for an id that is only in the order. The reference may be used only
// while the lock is held.
ServerContact& ContactsBackend::ContactLocked(const std::string& id)
{
    auto it = m_contacts.find(id);
    if (it == m_contacts.end()) {
        it = m_contacts.emplace(id, ServerContact{id, {}, {}, {}}).first;
        m_order.push_back(id);
    }
    return it->second;
}

// Makes the contact when the id is new, unlike "setRizerodProperty", which ignores an unknown id.
void ContactsBackend::SetValue(const std::string& id, const std::string& key,
                               const std::string& value)
{
    std::lock_guard lock(m_mutex);
    ContactLocked(id).values[key] = value;
}

void ContactsBackend::SetOwner(const std::string& id, const std::string& owner)
{
    std::lock_guard lock(m_mutex);
    ContactLocked(id).owner = owner;
}

void ContactsBackend::RemoveContact(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    m_contacts.erase(id);
    // Has to go along with the erase above, or the next list reply would fail in at().
    std::erase(m_order, id);
}

void ContactsBackend::SetOwnId(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    m_ownId = id;
}

// Kept apart from the contacts: "getPublicRizerod" reads these values by network id, and the lists
// do not show them.
void ContactsBackend::SetPublicValue(const std::string& networkId, const std::string& key,
                                     const std::string& value)
{
    std::lock_guard lock(m_mutex);
    m_public[networkId][key] = value;
}

void ContactsBackend::SetGroupNames(const std::string& list)
{
    std::lock_guard lock(m_mutex);
    m_groupNames = list;
}

// Applies to all calls of the procedure until switched off again; RefuseCall picks out a single
// one.
void ContactsBackend::Refuse(const std::string& procedure, bool refused)
{
    std::lock_guard lock(m_mutex);
    if (refused)
        m_refused.insert(procedure);
    else
        m_refused.erase(procedure);
}

// Fills the directory that "findUsers" searches; an entry here does not make a contact.
void ContactsBackend::SetDirectoryValue(const std::string& id, const std::string& field,
                                        const std::string& value)
{
    std::lock_guard lock(m_mutex);
    m_directory[id][field] = value;
}

// Numbers start at 1 and count the calls of this procedure alone. RefuseCall("addRizerod", 2) lets
// the first call pass, refuses the second and leaves the third untouched.
void ContactsBackend::RefuseCall(const std::string& procedure, int number)
{
    std::lock_guard lock(m_mutex);
    m_refusedCalls.insert({procedure, number});
}

// The call with this number gets no answer until AnswerHeldCalls runs. It is numbered as in
// RefuseCall, and one call can be both held and refused.
void ContactsBackend::HoldCall(const std::string& procedure, int number)
{
    std::lock_guard lock(m_mutex);
    m_heldCalls.insert({procedure, number});
}

// Works out the held calls in the order they arrived. Their replies show the data of this moment,
// and changes they ask for are made now; only whether a call is refused was settled on arrival.
void ContactsBackend::AnswerHeldCalls()
{
    std::vector<std::pair<int, std::vector<Send>>> answers;
    TestServer* server = nullptr;
    {
        std::lock_guard lock(m_mutex);
        server = m_server;
        for (const HeldCall& held : m_held) {
            const Fields& fields = held.command.fields;
            std::vector<std::string> args;
            for (std::size_t i = 3; i < fields.size(); ++i)
                args.push_back(fields[i]);
            answers.emplace_back(held.connection,
                                 ReplyLocked(fields.size() > 1 ? fields[1] : std::string(),
                                             fields.size() > 2 ? fields[2] : std::string(), args,
                                             held.login, held.refused));
        }
        // Emptied while the lock is still held, so a call held from now on waits for the next
        // round.
        m_held.clear();
    }
    if (!server)
        return;
    for (const auto& [connection, lines] : answers) {
        // The connection may have closed while its call was held. The answer is then dropped, but
        // the change made by the call stays.
        if (!server->IsOpen(connection))
            continue;
        for (const Send& line : lines)
            server->Push(line.line, connection);
    }
}

// Lets a test wait until the call it holds has really arrived before it goes on.
std::size_t ContactsBackend::CountHeldCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_held.size();
}

std::optional<ServerContact> ContactsBackend::FindContact(std::string_view id) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_contacts.find(std::string(id));
    if (it == m_contacts.end())
        return std::nullopt;
    // A copy, so the caller may read it without the lock; later changes do not show in it.
    return it->second;
}

std::string ContactsBackend::GetValue(std::string_view id, std::string_view key) const
{
    // FindContact takes the lock, so none is taken here. An unknown contact, an absent key and an
    // empty value all give an empty string.
    const std::optional<ServerContact> contact = FindContact(id);
    if (!contact)
        return {};
    const auto it = contact->values.find(key);
    return it != contact->values.end() ? it->second : std::string();
}

std::vector<ServerDictionaryEntry> ContactsBackend::GetDictionary() const
{
    std::lock_guard lock(m_mutex);
    return m_dictionary;
}

std::vector<ContactCall> ContactsBackend::GetCalls() const
{
    std::lock_guard lock(m_mutex);
    return m_calls;
}

std::vector<ContactCall> ContactsBackend::GetCalls(std::string_view procedure) const
{
    std::vector<ContactCall> calls = GetCalls();
    // Filters the copy; the log itself stays whole. Refused and held calls are in it as well, in
    // the order of arrival.
    std::erase_if(calls,
                  [procedure](const ContactCall& call) { return call.procedure != procedure; });
    return calls;
}

std::vector<Send> ContactsBackend::Answer(const Received& command, const std::string& login)
{
    const std::string requestId = command.fields.size() > 1 ? command.fields[1] : std::string();
    const std::string procedure = command.fields.size() > 2 ? command.fields[2] : std::string();
    std::vector<std::string> args;
    for (std::size_t i = 3; i < command.fields.size(); ++i)
        args.push_back(command.fields[i]);

    std::lock_guard lock(m_mutex);
    // Counted before this call is logged, hence the 1: after two earlier calls of the procedure
    // this one is number 3.
    const int number = 1 + static_cast<int>(std::count_if(m_calls.begin(), m_calls.end(),
                                                          [&](const ContactCall& call) {
                                                              return call.procedure == procedure;
                                                          }));
    const bool refused =
        m_refused.count(procedure) > 0 || m_refusedCalls.count({procedure, number}) > 0;
    m_calls.push_back({procedure, args, refused});
    // Checked after the call is logged, so a held call shows in GetCalls and counts for the
    // numbers of later ones.
    if (m_heldCalls.count({procedure, number}) > 0) {
        m_held.push_back({command.connection, command, login, refused});
        return {};
    }
    return ReplyLocked(requestId, procedure, args, login, refused);
}

// Builds the result for one call, and makes its change, with the mutex held by the caller. Also
// serves held calls, so it relies on its arguments alone and not on the command that is being
// handled.
std::vector<Send> ContactsBackend::ReplyLocked(const std::string& requestId,
                                               const std::string& procedure,
                                               const std::vector<std::string>& args,
                                               const std::string& login, bool refused)
{
    // Arguments count from 0 here, after the procedure name. One that is absent or "$" reads as
    // empty, so the branches need no length check.
    const auto arg = [&args](std::size_t index) {
        return index < args.size() ? Plain(args[index]) : std::string();
    };
    ProcTable table;
    table.returnValue = refused ? 0 : 1;
    // Leaves before any branch runs: a refused call changes nothing and gets the return value 0
    // with an empty table.
    if (refused) {
        table.columns = 0;
        return ProcResultLines(requestId, table);
    }

    if (procedure == "getRizerodDictionary") {
        table.columns = 4;
        for (const ServerDictionaryEntry& entry : m_dictionary)
            table.rows.push_back({entry.key, entry.name, entry.type, entry.attribute});
    } else if (procedure == "getMyProfile") {
        table.columns = 3;
        if (const auto it = m_contacts.find(OwnIdLocked(login)); it != m_contacts.end())
            AppendRows(table, it->second);
    } else if (procedure == "getRizerodList" || procedure == "getPrivateRizerodList") {
        const bool shared = procedure == "getRizerodList";
        table.columns = 3;
        for (const std::string& id : m_order) {
            const ServerContact& contact = m_contacts.at(id);
            // One test serves both lists: the shared one takes contacts without an owner, the
            // private one those with an owner. The caller's login plays no part in it.
            if (contact.owner.empty() == shared)
                AppendRows(table, contact);
        }
    } else if (procedure == "getPrivateProps") {
        // One dictionary key: (contact id, key, value) for every contact that holds it.
        table.columns = 3;
        for (const std::string& id : m_order) {
            const ServerContact& contact = m_contacts.at(id);
            // Stricter than AppendRows: a stored "$" is left out as well as an empty value.
            if (const auto value = contact.values.find(arg(0));
                value != contact.values.end() && !value->second.empty() && value->second != "$")
                table.rows.push_back({id, arg(0), value->second});
        }
    } else if (procedure == "getRizerod") {
        table.columns = 3;
        if (const auto it = m_contacts.find(arg(0)); it != m_contacts.end())
            AppendRows(table, it->second);
    } else if (procedure == "setRizerodProperty") {
        table.columns = 0;
        // An unknown contact or an empty key changes nothing, yet the call still returns 1. An
        // empty value is stored, and AppendRows then leaves it out, so the property disappears for
        // the client.
        if (const auto it = m_contacts.find(arg(0)); it != m_contacts.end() && !arg(1).empty())
            it->second.values[arg(1)] = arg(2);
    } else if (procedure == "addRizerod") {
        const std::string id = "n" + std::to_string(m_nextContact++);
        // An empty owner or "$" makes the contact shared. It has no values yet, so the lists show
        // it only after a "setRizerodProperty".
        ContactLocked(id).owner = arg(0);
        table.columns = 1;
        table.rows.push_back({id});
    } else if (procedure == "getPublicRizerod") {
        table.columns = 2;
        if (const auto it = m_public.find(arg(0)); it != m_public.end()) {
            for (const auto& [key, value] : it->second)
                table.rows.push_back({key, value});
        }
    } else if (procedure == "updateOwnerID") {
        table.columns = 0;
        // Setting an empty owner moves the contact from the private to the shared list; a name
        // does the reverse.
        if (const auto it = m_contacts.find(arg(0)); it != m_contacts.end())
            it->second.owner = arg(1);
    } else if (procedure == "updatePassword") {
        table.columns = 0;
        if (const auto it = m_contacts.find(arg(0)); it != m_contacts.end())
            it->second.passwordDigest = arg(1);
    } else if (procedure == "deleteRizerod") {
        table.columns = 0;
        m_contacts.erase(arg(0));
        std::erase(m_order, arg(0));
    } else if (procedure == "addDictionaryEntry") {
        // Names are unique in the dictionary. A taken or empty one is answered like a refused
        // call, though the log does not mark it as refused.
        const bool taken =
            std::any_of(m_dictionary.begin(), m_dictionary.end(),
                        [&](const ServerDictionaryEntry& entry) { return entry.name == arg(0); });
        if (taken || arg(0).empty()) {
            table.returnValue = 0;
            table.columns = 0;
        } else {
            const std::string key = std::to_string(m_nextKey++);
            m_dictionary.push_back({key, arg(0), arg(1), arg(2)});
            table.columns = 1;
            table.rows.push_back({key});
        }
    } else if (procedure == "updateDictionaryEntry") {
        table.columns = 0;
        for (ServerDictionaryEntry& entry : m_dictionary) {
            // Replaces the whole entry, so an argument left out empties that cell.
            if (entry.key == arg(0))
                entry = {arg(0), arg(1), arg(2), arg(3)};
        }
    } else if (procedure == "deleteDictionaryEntry") {
        table.columns = 0;
        // Contacts keep the values they hold under the removed key.
        std::erase_if(m_dictionary,
                      [&](const ServerDictionaryEntry& entry) { return entry.key == arg(0); });
    } else if (procedure == "findUsers") {
        table.columns = 3;
        for (const auto& [id, fields] : m_directory) {
            // One matching field is enough, and the user is then sent with all fields. The pattern
            // has to cover the whole field: "%ann%" finds "Joanna", while "ann" does not.
            const bool found = std::any_of(fields.begin(), fields.end(), [&](const auto& field) {
                return Like(field.second, arg(0));
            });
            if (!found)
                continue;
            for (const auto& [name, value] : fields)
                table.rows.push_back({id, name, value});
        }
    } else if (procedure == "getGroupsNames") {
        table.columns = 1;
        // An empty list goes out as "$", the sign for a field without value, so there is always
        // one row.
        table.rows.push_back({m_groupNames.empty() ? std::string("$") : m_groupNames});
    } else if (procedure == "restoreDefaultVexloAccount") {
        // No own-network account to restore: the number "$".
        table.columns = 2;
        table.rows.push_back({"$", "$"});
    }
    return ProcResultLines(requestId, table);
}

} // namespace vexlo::testserver
