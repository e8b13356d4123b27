#pragma once

// The rights of the signed-in operator and the account's roles. Every part of the program
// asks HasRight before it shows or runs a guarded command; nothing is granted until the own
// role's rights have been loaded from the server, and then exactly the rights whose value
// is "1".
//
// Every operator belongs to one role, named in the operator's contact property "acl". Once
// the own contact's profile has arrived the contact store hands the role to SetCurrentRole
// (RegisterOwnRoleLoader); the roles come with the stored procedure "getRoles", the own
// role's rights with "getRightsDefinition", and then the sign-in goes on with the contact
// list. A roles or rights result that cannot be read does not hold the sign-in up: the list
// is loaded all the same, with the missing rights refused.
//
// The roles windows create, rename and delete roles and store their rights through the
// operations here, which call the server's procedures and tell the other operators of the
// account with a "roles" notice; the notices of the others come back through OnRolesNotice.
//
// A change is made locally only once its call has gone out: without the server link the
// operations answer false and the store stays as it was.
//
// Main thread only; the procedures' results and the relayed notices arrive there.

#include "core/rights.h"
#include "server/rights_port.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// One right of one role.
struct RoleObject
{
    // The server's id of the right: the argument of "setPrivilege" and "removePrivilege".
    std::string id;
    // The right's name, such as "APPLICATION_OBJ_PHONE".
    std::string name;
    bool granted = false;
    // The server's category; the role editor's group caption for rights it does not group.
    std::string category;
};

// One role: its name as the server stores it (the members' "acl") and its rights by id.
struct RoleDefinition
{
    std::string name;
    std::map<std::string, RoleObject, std::less<>> rights;
};

// One row of the rights table: the right's name and the string ids of its label and
// description in the role editor.
struct RightInfo
{
    std::string_view name;
    std::uint32_t labelId;
    std::uint32_t descriptionId;
};

// The 56 rights the program knows, in the role editor's order. Two names contain a blank,
// not an underscore ("MODERATED CHAT_VIEW", "WORK SCHEDULER_VIEW"); names compare exactly.
std::span<const RightInfo> GetRightsTable();

// The open roles window as the rights manager sees it. The window implements it, registers
// itself with SetRolesDlg when it opens and clears the pointer when it is destroyed.
class RolesWindow
{
public:
    // A role's definition arrived: the open role editor, if any, shows the rights again.
    virtual void RefreshRoleEditor() = 0;

protected:
    ~RolesWindow() = default;
};

class RightsManager final : public RightsQuery, public RightsPort
{
public:
    RightsManager() = default;
    RightsManager(const RightsManager&) = delete;
    RightsManager& operator=(const RightsManager&) = delete;

    // --- the signed-in operator's rights --------------------------------------------------

    // True only when the rights are loaded (the map is not empty) and the right's value is
    // exactly "1"; names compare exactly. False for an empty name.
    bool HasRight(std::string_view name) const override;
    // Sets one entry of the rights map as it stands (tests grant rights this way); HasRight
    // still grants only the value "1".
    void SetRight(const std::string& name, const std::string& value);
    // Empties the rights map: the server link went down, nothing is granted until the next
    // sign-in has loaded the rights again. Roles and the own role name stay.
    void ClearRights() override;
    const std::map<std::string, std::string, std::less<>>& GetRights() const { return m_rights; }

    // Empties the rights map, stores the own role name and asks for the roles again
    // (RequestRoles); the own role's rights follow once the roles have arrived.
    void SetCurrentRole(std::string_view roleName);
    // From SetCurrentRole until the own role's rights came (or could not be read and the
    // sign-in went on without them): no right is granted meanwhile, though the role need
    // not have lost any.
    bool IsReadingOwnRights() const { return m_readingOwnRights; }
    void BeginOwnRightsRead() { m_readingOwnRights = true; }
    void EndOwnRightsRead() { m_readingOwnRights = false; }
    const std::string& GetCurrentRole() const { return m_roleName; }
    // Forgets every role and calls "getRoles"; false when it was not sent.
    bool RequestRoles();
    // Calls "getRightsDefinition" (role name); the result stores the rights under the role
    // id and, with reloadContacts, has the contact store load the contact list again. False
    // when it was not sent.
    bool RequestRightsDefinition(const std::string& roleName, const std::string& roleId,
                                 bool reloadContacts);

    // --- the account's roles --------------------------------------------------------------

    // The role under the id, created empty when absent; null for an empty id.
    RoleDefinition* GetOrCreateRole(const std::string& roleId);
    // The role under the id; null when unknown.
    const RoleDefinition* FindRole(std::string_view roleId) const;
    // Names the role (created when absent; nothing for an empty id). The name "normal"
    // makes it the normal role. With request, its rights are asked for
    // (RequestRightsDefinition with reloadContacts).
    void SetRoleName(const std::string& roleName, const std::string& roleId, bool request,
                     bool reloadContacts);
    // Stores the right in the role (created when absent), replacing one of the same id; a
    // right granted to the own role also enters the rights map with "1". Never removes a
    // right from the rights map.
    void SetRoleRight(const std::string& rightId, bool granted, const std::string& roleId,
                      const std::string& rightName, const std::string& category);
    // Empties ids and adds the id of every role.
    void GetRoleIds(std::vector<std::string>& ids) const;
    // The role's name, or with display its display name; empty for an unknown id.
    std::string GetRoleName(std::string_view roleId, bool display) const;
    // A role of exactly that name exists.
    bool HasRole(std::string_view roleName) const;
    // A role of exactly that name exists, or its creation was sent and not yet answered: a
    // second role under the name would share the first one's members.
    bool IsRoleNameTaken(std::string_view roleName) const;
    // The name of the first role whose name or display name equals the text regardless of
    // case; empty when none does.
    std::string FindRoleName(std::string_view text) const;
    std::string GetNormalRoleId() const { return m_normalRoleId; }
    // Empties rights and copies every right of the role that is in the rights table; the
    // count. 0 for an unknown role.
    int CountKnownRights(std::string_view roleId, std::vector<RoleObject>& rights) const;

    // --- changing roles -------------------------------------------------------------------

    // Calls "addRole" (name, name). When the server answers with the new id, the role is
    // stored with its granted rights ("setPrivilege" each), its rights are asked for again,
    // the roles window is shown and the other operators hear "roles"/"new". False, nothing
    // sent, for an empty name, a name another role has or is being created under, or without
    // the link.
    bool AddRole(const std::string& roleName, std::vector<RoleObject> rights);
    // The creation under the name has ended (answered, failed, or it could not be sent):
    // the name is free again unless a role now has it.
    void EndRoleCreation(std::string_view roleName);
    // Renames the role: its members' "acl" follows ("setRizerodProperty" each), then
    // "updateRole" (id, name, name). False, nothing sent or changed, for an unknown id, a
    // built-in role, an empty name, the role's own name or another role's (also one being
    // created), or without the link.
    bool UpdateRole(const std::string& roleId, const std::string& newName);
    // Calls "deleteRole" (id), forgets the role and tells the other operators
    // ("roles"/"delete"). False, nothing sent or changed, for an unknown id, a built-in role
    // ("administrator", "supervisor", "normal") or without the link. The members are moved
    // to "normal" by the roles window.
    bool DeleteRole(const std::string& roleId);
    // Stores edited rights in list order: an entry whose granted flag did not change is
    // skipped unless force; a granted one is sent with "setPrivilege", one taken away with
    // "removePrivilege" (or, with keepRemoved, only stored); an entry changes locally only
    // once its call went out. Rights granted to the own role take effect at once; rights
    // taken away stay until the rights are loaded again. When anything was sent the other
    // operators hear "roles"/"update" with the role name. False for an unknown role or when
    // a call could not be sent.
    bool ApplyRoleRights(const std::string& roleId, const std::vector<RoleObject>& rights,
                         bool force, bool keepRemoved);

    // A "roles" notice of another operator ("ZTOP0018C": action and value, "$" when empty),
    // for the relayed-command handler: "new" and "delete" ask for the roles again; "update"
    // whose value is the own contact's "acl" ("normal" when it has none) loads the own
    // rights again.
    void OnRolesNotice(std::string_view action, std::string_view value) override;
    // The own contact came again after another operator changed it: when its "acl"
    // ("normal" when it has none) names another role than the loaded one, that role's
    // rights are loaded as SetCurrentRole does. Nothing before a role was loaded.
    void OnOwnContactChanged() override;

    // --- the roles window -----------------------------------------------------------------

    RolesWindow* GetRolesDlg() const { return m_rolesDlg; }
    void SetRolesDlg(RolesWindow* window) { m_rolesDlg = window; }
    // How a new role shows the roles window (created when not open) with its list refilled;
    // the window side installs it. Without it nothing is shown.
    void SetShowRolesDlg(std::function<void()> show) { m_showRolesDlg = std::move(show); }
    void ShowRolesDlg() const;

private:
    std::string m_roleName;
    std::string m_normalRoleId;
    RolesWindow* m_rolesDlg = nullptr;
    std::function<void()> m_showRolesDlg;
    std::map<std::string, std::string, std::less<>> m_rights;
    bool m_readingOwnRights = false;
    std::map<std::string, std::unique_ptr<RoleDefinition>, std::less<>> m_roles;
    // The names whose "addRole" went out and has not been answered yet.
    std::set<std::string, std::less<>> m_rolesBeingCreated;
};

// The single rights manager, built on first use (which also registers the own-role loader).
RightsManager& GetRightsManager();
// Has the contact store hand the own role (its "acl", or "normal") to SetCurrentRole once
// the own contact's profile has arrived; the own role's rights then end in the contact list
// being loaded (RizerodStore::ReloadRizerodList).
void RegisterOwnRoleLoader();

// The display text of a role: the built-in roles' texts ("Administrator", "Manager",
// "User"); any other name as it is; empty for an empty name.
std::string GetRoleDisplayName(std::string_view roleName);
// The label of a right from the rights table; the name itself when it is not in the table.
std::string GetRightDisplayName(std::string_view rightName);
// The description of a right from the rights table; the name itself when it is not in the
// table.
std::string GetRightDescription(std::string_view rightName);
// The name is in the rights table.
bool IsKnownRight(std::string_view rightName);
// "supervisor" and "normal" (callers test "administrator" apart).
bool IsBuiltInRole(std::string_view roleName);

} // namespace vexlo
