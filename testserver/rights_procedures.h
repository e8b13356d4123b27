#pragma once

// The server's side of roles and rights for the TestServer: a small in-memory account that
// answers the rights manager's stored procedures and relays the operators' "roles" notices,
// as the service's server does.
//
//     RightsBackend rights;                          // administrator, supervisor, normal
//     rights.Grant("supervisor", "APPLICATION_OBJ_PHONE");
//     rights.Install(server);                        // before the client signs in
//     ...
//     server.Push(ObjectNoticeLine("c9", "", "roles", "update", "supervisor"));
//
// Procedures (arguments as the program sends them; every call gets a result table, so no
// call of the program stays waiting):
//   "getRoles"                           rows (role id, role name), in id order
//   "getRightsDefinition" (role name)    rows (category, right name, "1" or "0", right id),
//                                        one per right of the catalogue; none for an
//                                        unknown role
//   "addRole" (name, name)               one row (the new id); none when refused
//   "updateRole" (id, name, name)        renames; empty table
//   "deleteRole" (id)                    deletes; empty table
//   "setPrivilege" / "removePrivilege"   (role id, right id); empty table
//   "setRizerodProperty" (id, key, value) kept for the test; empty table
// An account notice "VAZO0003P" is passed on to every other open connection.
//
// Test tooling: never part of the program. Any thread (the rules run on the server's
// connection threads).

#include "testserver/test_server.h"

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::testserver {

// One right of the server's catalogue.
struct ServerRight
{
    std::string id;
    std::string name;
    std::string category;
};

// One role as the server keeps it.
struct ServerRole
{
    std::string id;
    std::string name;
    // Ids of the rights the role holds.
    std::set<std::string> granted;
};

// One "setRizerodProperty" call the server received.
struct PropertyChange
{
    std::string contactId;
    std::string key;
    std::string value;
};

// What an operator-to-operator notice "ZTOP0018C" carries.
struct ObjectNotice
{
    std::string sender;
    std::string objectId;
    std::string kind;
    std::string action;
    std::string value;

    bool operator==(const ObjectNotice&) const = default;
};

class RightsBackend final
{
public:
    // The catalogue: the program's 56 rights with ids "101" to "156" in the rights table's
    // order, category "General". The roles "administrator" (id "1", every right),
    // "supervisor" ("2") and "normal" ("3"), holding nothing.
    RightsBackend();
    RightsBackend(const RightsBackend&) = delete;
    RightsBackend& operator=(const RightsBackend&) = delete;

    // Standing rules for the procedures and the relay; the backend must outlive the
    // server's connections.
    void Install(TestServer& server);

    // --- the account, as the test sets it up --------------------------------------------------

    // Adds a role under the next free id; returns the id.
    std::string AddRole(const std::string& name);
    // Removes the role of that name (an account without "normal", say); false when unknown.
    bool RemoveRole(std::string_view name);
    // Grants (or takes away) a right of the catalogue, by name, to the role of that name;
    // false when either is unknown.
    bool Grant(std::string_view roleName, std::string_view rightName, bool granted = true);
    // Makes "getRightsDefinition" answer the granted flag of the right with this text instead
    // of "1" (a value the program must not take for granted).
    void SetGrantedText(std::string_view rightName, std::string text);
    // "addRole" answers with no row while set.
    void SetRefuseNewRoles(bool refuse);

    // --- what the server holds now ------------------------------------------------------------

    std::vector<ServerRole> GetRoles() const;
    std::optional<ServerRole> FindRole(std::string_view name) const;
    // The role holds the right (both by name).
    bool IsGranted(std::string_view roleName, std::string_view rightName) const;
    // The catalogue id of a right; empty when unknown.
    std::string GetRightId(std::string_view rightName) const;
    const std::vector<ServerRight>& GetCatalogue() const { return m_catalogue; }
    std::vector<PropertyChange> GetPropertyChanges() const;

private:
    std::vector<Send> Answer(const Received& command);
    ServerRole* FindRoleLocked(std::string_view id);
    ServerRole* FindRoleByNameLocked(std::string_view name);
    const ServerRight* FindRight(std::string_view name) const;

    std::vector<ServerRight> m_catalogue; // fixed after construction

    mutable std::mutex m_mutex; // guards everything below
    std::vector<ServerRole> m_roles;
    int m_nextRoleId = 1;
    bool m_refuseNewRoles = false;
    std::vector<std::pair<std::string, std::string>> m_grantedTexts; // right name, text
    std::vector<PropertyChange> m_propertyChanges;
};

// The account notice "VAZO0003P" carrying "ZTOP0018C" (sender, object id, kind, action,
// value), in wire form as the server relays it.
std::string ObjectNoticeLine(std::string_view sender, std::string_view objectId,
                             std::string_view kind, std::string_view action,
                             std::string_view value);
// The notice a received "VAZO0003P" carries (empty values as ""); none for another command
// or nested code.
std::optional<ObjectNotice> ReadObjectNotice(const Received& command);

} // namespace vexlo::testserver
