/*
 * Holds an account of roles and granted right ids in memory and changes it both through test calls
 * and through the client's procedure calls. Install routes the procedures into Answer, which takes
 * the mutex once, reads or changes the roles and returns a result table. The test then inspects
 * the outcome through the getters, which return copies of the guarded state. The catalogue is
 * filled in the constructor and not changed afterwards, so it is read without the lock. Two free
 * functions write and read the notices that operators exchange.
 */
#include "testserver/rights_procedures.h"

#include "administration/rights_manager.h"
#include "core/line_escape.h"
#include "server/commands.h"
#include "testserver/server_replies.h"

#include <algorithm>

namespace vexlo::testserver {

namespace {

// Argument n (1 the first after the procedure's name) of a "VAZO0084C"; empty when missing
// or without value.
std::string Argument(const Received& command, std::size_t n)
{
    // Fields 0 to 2 hold the code, the request id and the procedure name, so argument 1 is
    // fields[3].
    const std::size_t index = 2 + n;
    if (index >= command.fields.size() || command.fields[index] == "$")
        return {};
    return command.fields[index];
}

std::vector<Send> Result(const Received& command, ProcTable table)
{
    return ProcResultLines(command.fields.size() > 1 ? command.fields[1] : std::string(), table);
}

int IdNumber(const std::string& id)
{
    return std::stoi(id);
}

} // namespace

RightsBackend::RightsBackend()
{
    // Ids follow the table's order: the first right gets "101", the third "103". Reordering the
    // table therefore changes the ids.
    int id = 101;
    for (const RightInfo& right : GetRightsTable())
        m_catalogue.push_back({std::to_string(id++), std::string(right.name), "General"});
    AddRole("administrator");
    AddRole("supervisor");
    AddRole("normal");
    // Relies on "administrator" having been added first, which makes it the front role.
    for (const ServerRight& right : m_catalogue)
        m_roles.front().granted.insert(right.id);
}

void RightsBackend::Install(TestServer& server)
{
    // One rule per name, all leading to Answer. A new procedure needs an entry here and a branch
    // there; with the entry alone it would be answered by an empty table.
    for (const char* procedure :
         {"getRoles", "getRightsDefinition", "addRole", "updateRole", "deleteRole", "setPrivilege",
          "removePrivilege", "setRizerodProperty"}) {
        Pattern pattern("VAZO0084C");
        pattern.Field(2, procedure);
        server.Always(Rule(std::move(pattern)).Respond([this](const Received& command) {
            return Answer(command);
        }));
    }
    server.Always(When("VAZO0003P").Then([](TestServer& testServer, const Received& command) {
        for (int connection = 1; connection <= testServer.GetConnectionCount(); ++connection) {
            if (connection != command.connection && testServer.IsOpen(connection))
                testServer.Push(command.line, connection);
        }
    }));
}

std::vector<Send> RightsBackend::Answer(const Received& command)
{
    const std::string procedure = command.fields.size() > 2 ? command.fields[2] : std::string();
    // Held for the whole call, so the role pointers below stay valid. The mutex is not recursive:
    // use the Locked lookups here, not FindRole or AddRole, which lock it themselves.
    std::lock_guard lock(m_mutex);
    ProcTable table;
    if (procedure == "getRoles") {
        table.columns = 2;
        for (const ServerRole& role : m_roles)
            table.rows.push_back({role.id, role.name});
    } else if (procedure == "getRightsDefinition") {
        table.columns = 4;
        if (const ServerRole* role = FindRoleByNameLocked(Argument(command, 1))) {
            for (const ServerRight& right : m_catalogue) {
                std::string granted = role->granted.count(right.id) > 0 ? "1" : "0";
                // The replacement applies only to a right the role holds; one it lacks stays "0".
                // After a text other than "1" is put in, later entries for the same right no
                // longer match.
                for (const auto& [name, text] : m_grantedTexts) {
                    if (name == right.name && granted == "1")
                        granted = text;
                }
                table.rows.push_back({right.category, right.name, granted, right.id});
            }
        }
    } else if (procedure == "addRole") {
        table.columns = 1;
        const std::string name = Argument(command, 1);
        // Refused by the switch, by an empty name or by a name already in use; the client sees
        // each case as a table without rows.
        if (!m_refuseNewRoles && !name.empty() && !FindRoleByNameLocked(name)) {
            // Taken only once the checks have passed, so a refusal uses up no id. The counter only
            // rises: after role "4" is deleted, the next one is "5".
            const std::string id = std::to_string(m_nextRoleId++);
            m_roles.push_back({id, name, {}});
            table.rows.push_back({id});
        }
    } else if (procedure == "updateRole") {
        if (ServerRole* role = FindRoleLocked(Argument(command, 1)))
            role->name = Argument(command, 2);
    } else if (procedure == "deleteRole") {
        const std::string id = Argument(command, 1);
        std::erase_if(m_roles, [&](const ServerRole& role) { return role.id == id; });
    } else if (procedure == "setPrivilege" || procedure == "removePrivilege") {
        if (ServerRole* role = FindRoleLocked(Argument(command, 1))) {
            // The right id is stored without a look into the catalogue. Granting twice or removing
            // a right not held changes nothing, as the ids form a set.
            if (procedure == "setPrivilege")
                role->granted.insert(Argument(command, 2));
            else
                role->granted.erase(Argument(command, 2));
        }
    } else if (procedure == "setRizerodProperty") {
        m_propertyChanges.push_back(
            {Argument(command, 1), Argument(command, 2), Argument(command, 3)});
    }
    return Result(command, std::move(table));
}

// Skips the checks of the "addRole" procedure, so a test can add a role even while new ones are
// refused. If two roles share a name, lookups by name find the earlier one.
std::string RightsBackend::AddRole(const std::string& name)
{
    std::lock_guard lock(m_mutex);
    const std::string id = std::to_string(m_nextRoleId++);
    m_roles.push_back({id, name, {}});
    return id;
}

bool RightsBackend::RemoveRole(std::string_view name)
{
    std::lock_guard lock(m_mutex);
    return std::erase_if(m_roles, [&](const ServerRole& role) { return role.name == name; }) > 0;
}

bool RightsBackend::Grant(std::string_view roleName, std::string_view rightName, bool granted)
{
    std::lock_guard lock(m_mutex);
    ServerRole* role = FindRoleByNameLocked(roleName);
    const ServerRight* right = FindRight(rightName);
    // Both names are resolved before anything changes, so a false result leaves the account as it
    // was.
    if (!role || !right)
        return false;
    if (granted)
        role->granted.insert(right->id);
    else
        role->granted.erase(right->id);
    return true;
}

void RightsBackend::SetGrantedText(std::string_view rightName, std::string text)
{
    std::lock_guard lock(m_mutex);
    m_grantedTexts.emplace_back(std::string(rightName), std::move(text));
}

void RightsBackend::SetRefuseNewRoles(bool refuse)
{
    std::lock_guard lock(m_mutex);
    m_refuseNewRoles = refuse;
}

std::vector<ServerRole> RightsBackend::GetRoles() const
{
    std::lock_guard lock(m_mutex);
    std::vector<ServerRole> roles = m_roles;
    std::sort(roles.begin(), roles.end(), [](const ServerRole& a, const ServerRole& b) {
        // Compared as numbers, since as text "10" would sort before "2". The ids come from a
        // counter, so the conversion does not fail.
        return IdNumber(a.id) < IdNumber(b.id);
    });
    return roles;
}

std::optional<ServerRole> RightsBackend::FindRole(std::string_view name) const
{
    std::lock_guard lock(m_mutex);
    for (const ServerRole& role : m_roles) {
        if (role.name == name)
            return role;
    }
    return std::nullopt;
}

bool RightsBackend::IsGranted(std::string_view roleName, std::string_view rightName) const
{
    // FindRole takes the lock and returns a copy, so this method must not hold the mutex itself
    // and the check works on a snapshot.
    const std::optional<ServerRole> role = FindRole(roleName);
    const std::string id = GetRightId(rightName);
    // The empty id is excluded because "setPrivilege" without a right id stores an empty entry,
    // which would otherwise make an unknown right look granted.
    return role && !id.empty() && role->granted.count(id) > 0;
}

std::string RightsBackend::GetRightId(std::string_view rightName) const
{
    const ServerRight* right = FindRight(rightName);
    return right ? right->id : std::string();
}

std::vector<PropertyChange> RightsBackend::GetPropertyChanges() const
{
    std::lock_guard lock(m_mutex);
    return m_propertyChanges;
}

// The pointer leads into m_roles, so use it only under the caller's lock and before roles are
// added or removed.
ServerRole* RightsBackend::FindRoleLocked(std::string_view id)
{
    for (ServerRole& role : m_roles) {
        if (role.id == id)
            return &role;
    }
    return nullptr;
}

ServerRole* RightsBackend::FindRoleByNameLocked(std::string_view name)
{
    for (ServerRole& role : m_roles) {
        if (role.name == name)
            return &role;
    }
    return nullptr;
}

const ServerRight* RightsBackend::FindRight(std::string_view name) const
{
    for (const ServerRight& right : m_catalogue) {
        if (right.name == name)
            return &right;
    }
    return nullptr;
}

std::string ObjectNoticeLine(std::string_view sender, std::string_view objectId,
                             std::string_view kind, std::string_view action, std::string_view value)
{
    return CmdObjectNotify(sender, objectId, kind, action, value).GetText();
}

std::optional<ObjectNotice> ReadObjectNotice(const Received& command)
{
    if (command.fields.size() < 2 || command.fields[0] != "VAZO0003P")
        return std::nullopt;
    // The nested command: its pieces joined with "-", each escaped on its own.
    std::vector<std::string> pieces;
    const std::string& nested = command.fields[1];
    std::size_t start = 0;
    while (true) {
        const std::size_t end = nested.find('-', start);
        // Split first and unescaped after, so a "-" that unescaping brings back stays inside its
        // piece. A trailing "-" gives a last, empty piece.
        std::string piece = nested.substr(start, end == std::string::npos ? end : end - start);
        UnescapeField(piece);
        pieces.push_back(piece == "$" ? std::string() : piece);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // "ZTOP0018C-c9-$-roles-update-supervisor" gives sender "c9", an empty object id, kind
    // "roles", action "update" and value "supervisor". Pieces after the sixth are ignored.
    if (pieces.size() < 6 || pieces[0] != "ZTOP0018C")
        return std::nullopt;
    return ObjectNotice{pieces[1], pieces[2], pieces[3], pieces[4], pieces[5]};
}

} // namespace vexlo::testserver
