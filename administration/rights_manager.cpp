#include "administration/rights_manager.h"

#include "contacts/rizerod_list_loading.h"
#include "contacts/rizerod_store.h"
#include "core/message_box.h"
#include "core/program_log.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/text/text.h"
#include "server/commands.h"
#include "server/proc_manager.h"
#include "server/session_context.h"
#include "server/zentravo_plugin.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <utility>

namespace vexlo {

namespace {

constexpr RightInfo kRights[] = {
    {"DASHBOARDS_VIEW_INSTALL", 34649, 34686},
    {"APPLICATION_OBJ_PLUGIN_MANAGER", 34651, 34689},
    {"APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS", 34652, 34685},
    {"APPLICATION_OBJ_EDIT_SHARED_RIZERODS", 34653, 34684},
    {"APPLICATION_OBJ_SHOW_ALL_VISITORS", 34650, 34681},
    {"APPLICATION_OBJ_BAN_BUDDY", 34654, 34698},
    {"APPLICATION_OBJ_MANAGE_FIELDS", 34655, 34691},
    {"APPLICATION_OBJ_KICK_VISITOR", 34656, 34682},
    {"APPLICATION_OBJ_BAN_VISITOR", 34657, 34683},
    {"HISTORY_VIEW_ALL_HISTORY", 34658, 34690},
    {"APPLICATION_OBJ_MANAGE_PREDEFS", 34660, 34695},
    {"APPLICATION_OBJ_MANAGE_URL", 34661, 34696},
    {"APPLICATION_OBJ_MANAGE_ALIAS", 34648, 34697},
    {"APPLICATION_OBJ_SEND_FILE", 34663, 34687},
    {"OPERATORS_MANAGE", 34665, 34688},
    {"APPLICATION_OBJ_MANAGE_PANEL", 34666, 34679},
    {"APPLICATION_OBJ_CALLBACK", 34667, 34680},
    {"APPLICATION_OBJ_MANAGE_ROLE", 34669, 34692},
    {"MODERATED CHAT_VIEW", 34670, 34693},
    {"OPERATORS_EDIT_MY_PROFILE", 34671, 34694},
    {"HEADER_CHANGE_MODE", 34735, 34822},
    {"LEFT_MESSAGES_VIEW", 34739, 34813},
    {"STATISTICS_ASA", 34774, 34825},
    {"STATISTICS_ATT", 34775, 34826},
    {"STATISTICS_INVITES_AND_CHATS", 34776, 34827},
    {"STATISTICS_ANSWERED_QUESTION_COUNTER", 34777, 34824},
    {"STATISTICS_TRAFFIC_DENSITY", 34778, 34828},
    {"STATISTICS_AGENT_UTILIZATION", 34784, 34823},
    {"CSV", 34779, 34812},
    {"WORK SCHEDULER_VIEW", 34780, 34820},
    {"LEFT_MESSAGE_MANAGE", 34806, 34814},
    {"MODERATED_CHAT_MANAGE", 34807, 34816},
    {"WORK_SCHEDULER_MANAGE", 34809, 34821},
    {"SETTINGS_VIEW", 34740, 34818},
    {"RIZEROD_RUZARU_MANAGE", 34810, 34817},
    {"APPLICATION_OBJ_PRIVATE_CHAT", 34892, 34893},
    {"APPLICATION_OBJ_CHAT_LINK", 34917, 34918},
    {"APPLICATION_OBJ_PROTOCOLS_MANAGER", 34990, 34991},
    {"APPLICATION_OBJ_VIDEO", 35118, 35119},
    {"APPLICATION_OBJ_MANAGE_LICENCE", 35311, 35312},
    {"APPLICATION_OBJ_CALENDAR_MY_GROUPS", 35340, 35343},
    {"APPLICATION_OBJ_CALENDAR_OTHER_GROUPS", 35341, 35344},
    {"APPLICATION_OBJ_CALENDAR_OTHER_USERS", 35342, 35345},
    {"APPLICATION_OBJ_MONITOR_CHATS", 35353, 35354},
    {"APPLICATION_OBJ_CHAT_SELECTION", 35358, 35359},
    {"STATISTICS_PRECHAT", 35506, 35507},
    {"STATISTICS_POSTCHAT", 35508, 35509},
    {"STATISTICS_AQW", 35510, 35511},
    {"STATISTICS_MISSED_CHATS", 35512, 35513},
    {"STATISTICS_QAA", 35514, 35515},
    {"APPLICATION_OBJ_CREATE_CONFERENCE", 35533, 35534},
    {"APPLICATION_OBJ_BROADCAST_MESSAGE", 34610, 35535},
    {"APPLICATION_OBJ_BUSINESS_CHAT", 35538, 35539},
    {"STATISTICS_SHOW_ALL_GROUPS", 35540, 35541},
    {"APPLICATION_OBJ_COMPACT_MODE", 813, 813},
    {"APPLICATION_OBJ_PHONE", 34088, 34088},
};

struct BuiltInRole
{
    std::string_view name;
    std::uint32_t displayId;
};

constexpr BuiltInRole kBuiltInRoles[] = {
    {"administrator", 34528},
    {"supervisor", 34530},
    {"normal", 34529},
};

constexpr std::string_view kNormalRole = "normal";

// "Role"; "The role %1 was not created: ..."
constexpr std::uint32_t kRoleHeadingId = 34624;
constexpr std::uint32_t kRoleNotCreatedTextId = 61720;

const RightInfo* FindRight(std::string_view name)
{
    for (const RightInfo& right : kRights) {
        if (right.name == name)
            return &right;
    }
    return nullptr;
}

// Position in the rights table; the table's size for a name that is not in it.
std::size_t RightIndex(std::string_view name)
{
    const RightInfo* right = FindRight(name);
    return right ? static_cast<std::size_t>(right - kRights) : std::size(kRights);
}

// "administrator", "supervisor" and "normal": their names stay and they are never deleted.
bool IsFixedRole(std::string_view name)
{
    return name == "administrator" || IsBuiltInRole(name);
}

char32_t FoldCase(char32_t c)
{
    // Role names may be in any script; the process locale may be "C".
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (locale)
        return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    const std::u32string x = platform::Utf8ToCodePoints(a);
    const std::u32string y = platform::Utf8ToCodePoints(b);
    return x.size() == y.size() &&
           std::equal(x.begin(), x.end(), y.begin(),
                      [](char32_t p, char32_t q) { return FoldCase(p) == FoldCase(q); });
}

// A cell of a result; "$", a field without value, reads as empty.
std::string Cell(const Dataset& dataset, int row, int column)
{
    const std::string& cell = dataset.GetCell(row, column);
    return cell == "$" ? std::string() : cell;
}

// A result whose rows have fewer cells than the sink reads is not applied at all: the
// handling ends at its first row.
bool HasColumns(const Dataset& dataset, int needed)
{
    return dataset.rows <= 0 || dataset.columns >= needed;
}

// The own contact's "acl" now; an operator without one belongs to "normal".
std::string GetOwnAcl()
{
    std::string acl = GetRizerodStore().GetMyProperty("acl");
    return acl.empty() ? std::string(kNormalRole) : acl;
}

bool IsServerLinkUp()
{
    const ZentravoPlugin* plugin = GetZentravoPlugin();
    return plugin && plugin->IsConnected();
}

// Tells the other operators of the account that the roles changed (when the link is up).
void NotifyRoles(std::string_view action, std::string_view value)
{
    SendServerCommand(CmdObjectNotify(GetRizerodStore().GetMyId(), "", "roles", action, value));
}

// A roles or rights result that cannot be read must not hold the sign-in up: the contact
// list is loaded all the same, and the rights that did not arrive stay refused.
void GoOnWithoutRights(const std::string& what)
{
    LogColor(kLogRed, "%s not downloaded.", what.c_str());
    GetRightsManager().EndOwnRightsRead();
    GetRizerodStore().ReloadRizerodList();
}

// "getRoles": rows of (role id, role name).
class RolesHandler final : public IDataSink
{
public:
    void OnResult(const std::string&, Dataset& dataset) override
    {
        if (!HasColumns(dataset, 2)) {
            GoOnWithoutRights("Roles list");
            return;
        }
        RightsManager& rights = GetRightsManager();
        const std::string ownAcl = GetOwnAcl();
        std::string normalId = "1";
        bool ownFound = false;
        for (int row = 0; row < dataset.rows; ++row) {
            const std::string id = Cell(dataset, row, 0);
            const std::string name = Cell(dataset, row, 1);
            if (id.empty())
                continue; // no role to keep: the own role falls back to "normal"
            if (name == kNormalRole)
                normalId = id;
            if (name == ownAcl) {
                rights.SetRoleName(name, id, true, true);
                ownFound = true;
            } else {
                rights.SetRoleName(name, id, rights.GetRolesDlg() != nullptr, false);
            }
        }
        // Without its own role the operator counts as "normal"; those rights enter the
        // rights map only when the own role name is "normal". A role that is no longer listed
        // (another operator deleted it) grants nothing: what it granted goes now, not at the
        // next sign-in.
        if (!ownFound) {
            const bool reading = rights.IsReadingOwnRights();
            rights.ClearRights();
            // The own rights are read on, as the normal role's.
            if (reading)
                rights.BeginOwnRightsRead();
            rights.SetRoleName(std::string(kNormalRole), normalId, true, true);
        }
        Log("Roles list downloaded.");
    }

    void OnFailure(const std::string&) override { GoOnWithoutRights("Roles list"); }
};

// "getRightsDefinition": rows of (category, right name, granted, right id).
class RoleDefinitionHandler final : public IDataSink
{
public:
    RoleDefinitionHandler(std::string roleId, bool reloadContacts, std::string roleName)
        : m_roleId(std::move(roleId)), m_reloadContacts(reloadContacts),
          m_roleName(std::move(roleName))
    {
    }

    void OnResult(const std::string&, Dataset& dataset) override
    {
        if (!HasColumns(dataset, 4)) {
            OnFailure({});
            return;
        }
        RightsManager& rights = GetRightsManager();
        // The roles may have been listed again, or this one deleted, while the answer was on
        // its way: its rights would bring back a role without a name, which the roles window
        // would list and whose deletion would move every contact without a role. A role that
        // is listed again is asked for again.
        if (!rights.FindRole(m_roleId)) {
            Log("Role definition of %s dropped: the role is no longer listed.", m_roleName.c_str());
            // No role listed: the roles were asked for again and their list is on its way.
            // It reads the own role's rights once more and loads the contacts then; ended
            // here, the read would take the rights still to come for lost ones.
            std::vector<std::string> listed;
            rights.GetRoleIds(listed);
            if (m_reloadContacts && !listed.empty()) {
                rights.EndOwnRightsRead();
                GetRizerodStore().ReloadRizerodList();
            }
            return;
        }
        for (int row = 0; row < dataset.rows; ++row) {
            const std::string rightId = Cell(dataset, row, 3);
            const std::string rightName = Cell(dataset, row, 1);
            if (rightId.empty() || rightName.empty())
                continue;
            rights.SetRoleRight(rightId, dataset.GetCell(row, 2) == "1", m_roleId, rightName,
                                Cell(dataset, row, 0));
        }
        Log("Role definition downloaded: %s.", m_roleName.c_str());
        if (RolesWindow* window = rights.GetRolesDlg())
            window->RefreshRoleEditor();
        if (m_reloadContacts) {
            rights.EndOwnRightsRead();
            GetRizerodStore().ReloadRizerodList();
        }
    }

    void OnFailure(const std::string&) override
    {
        if (m_reloadContacts)
            GoOnWithoutRights("Role definition of " + m_roleName);
    }

private:
    std::string m_roleId;
    bool m_reloadContacts;
    std::string m_roleName;
};

// "addRole": rows whose first cell is the id the server gave the new role.
class NewRoleHandler final : public IDataSink
{
public:
    NewRoleHandler(std::string roleName, std::vector<RoleObject> rights)
        : m_roleName(std::move(roleName)), m_rights(std::move(rights))
    {
    }
    // Deleted after the answer or the failure (a link that ended fails the call), or at once
    // when the call could not be sent: the name may be given again.
    ~NewRoleHandler() override { GetRightsManager().EndRoleCreation(m_roleName); }

    void OnResult(const std::string&, Dataset& dataset) override
    {
        if (!HasColumns(dataset, 1)) {
            TellNotCreated();
            return;
        }
        RightsManager& rights = GetRightsManager();
        bool created = false;
        for (int row = 0; row < dataset.rows; ++row) {
            const std::string id = Cell(dataset, row, 0);
            if (id.empty())
                continue;
            created = true;
            rights.SetRoleName(m_roleName, id, false, false);
            // Only the granted rights go out: a new role holds nothing else.
            rights.ApplyRoleRights(id, m_rights, true, true);
            rights.RequestRightsDefinition(m_roleName, id, false);
            rights.ShowRolesDlg();
            NotifyRoles("new", "");
        }
        if (!created)
            TellNotCreated();
    }

    void OnFailure(const std::string&) override { TellNotCreated(); }

private:
    // The editor closed when the call went out: without an id from the server the role does
    // not exist, and the operator would otherwise look for it in vain.
    void TellNotCreated() const
    {
        LogColor(kLogRed, "The role %s was not created.", m_roleName.c_str());
        ShowMessageBox(FormatResString(kRoleNotCreatedTextId, IsolateText(m_roleName)), MB_OK,
                       nullptr, kRoleHeadingId, true);
    }

    std::string m_roleName;
    std::vector<RoleObject> m_rights;
};

} // namespace

std::span<const RightInfo> GetRightsTable()
{
    return kRights;
}

// --- the signed-in operator's rights ----------------------------------------------------------

bool RightsManager::HasRight(std::string_view name) const
{
    if (name.empty() || m_rights.empty())
        return false;
    auto it = m_rights.find(name);
    return it != m_rights.end() && it->second == "1";
}

void RightsManager::SetRight(const std::string& name, const std::string& value)
{
    m_rights[name] = value;
}

void RightsManager::ClearRights()
{
    m_rights.clear();
    // A re-read the session's end cut off is over with it.
    m_readingOwnRights = false;
}

void RightsManager::SetCurrentRole(std::string_view roleName)
{
    m_rights.clear();
    BeginOwnRightsRead();
    m_roleName = std::string(roleName);
    RequestRoles();
}

bool RightsManager::RequestRoles()
{
    m_roles.clear();
    return ProcManager::GetInstance().ExecProc(nullptr, "getRoles", new RolesHandler);
}

bool RightsManager::RequestRightsDefinition(const std::string& roleName, const std::string& roleId,
                                            bool reloadContacts)
{
    return ProcManager::GetInstance().ExecProc(
        nullptr, "getRightsDefinition", new RoleDefinitionHandler(roleId, reloadContacts, roleName),
        roleName);
}

// --- the account's roles ----------------------------------------------------------------------

RoleDefinition* RightsManager::GetOrCreateRole(const std::string& roleId)
{
    if (roleId.empty())
        return nullptr;
    std::unique_ptr<RoleDefinition>& role = m_roles[roleId];
    if (!role)
        role = std::make_unique<RoleDefinition>();
    return role.get();
}

const RoleDefinition* RightsManager::FindRole(std::string_view roleId) const
{
    auto it = m_roles.find(roleId);
    return it != m_roles.end() ? it->second.get() : nullptr;
}

void RightsManager::SetRoleName(const std::string& roleName, const std::string& roleId,
                                bool request, bool reloadContacts)
{
    RoleDefinition* role = GetOrCreateRole(roleId);
    if (!role)
        return;
    role->name = roleName;
    if (roleName == kNormalRole)
        m_normalRoleId = roleId;
    if (request)
        RequestRightsDefinition(roleName, roleId, reloadContacts);
}

void RightsManager::SetRoleRight(const std::string& rightId, bool granted,
                                 const std::string& roleId, const std::string& rightName,
                                 const std::string& category)
{
    RoleDefinition* role = GetOrCreateRole(roleId);
    if (!role)
        return;
    role->rights[rightId] = RoleObject{rightId, rightName, granted, category};
    if (granted && !rightName.empty() && !m_roleName.empty() && role->name == m_roleName)
        m_rights.insert_or_assign(rightName, std::string(1, '1'));
}

void RightsManager::GetRoleIds(std::vector<std::string>& ids) const
{
    ids.clear();
    for (const auto& entry : m_roles)
        ids.push_back(entry.first);
}

std::string RightsManager::GetRoleName(std::string_view roleId, bool display) const
{
    const RoleDefinition* role = FindRole(roleId);
    if (!role)
        return {};
    return display ? GetRoleDisplayName(role->name) : role->name;
}

bool RightsManager::HasRole(std::string_view roleName) const
{
    return std::any_of(m_roles.begin(), m_roles.end(),
                       [&](const auto& entry) { return entry.second->name == roleName; });
}

std::string RightsManager::FindRoleName(std::string_view text) const
{
    if (text.empty())
        return {};
    for (const auto& [id, role] : m_roles) {
        if (EqualsNoCase(role->name, text) || EqualsNoCase(GetRoleDisplayName(role->name), text))
            return role->name;
    }
    return {};
}

int RightsManager::CountKnownRights(std::string_view roleId, std::vector<RoleObject>& rights) const
{
    rights.clear();
    const RoleDefinition* role = FindRole(roleId);
    if (!role)
        return 0;
    for (const auto& entry : role->rights) {
        if (IsKnownRight(entry.second.name))
            rights.push_back(entry.second);
    }
    // In the rights table's order, so the editor lists them the same way every time.
    std::stable_sort(rights.begin(), rights.end(), [](const RoleObject& a, const RoleObject& b) {
        return RightIndex(a.name) < RightIndex(b.name);
    });
    return static_cast<int>(rights.size());
}

// --- changing roles ---------------------------------------------------------------------------

bool RightsManager::IsRoleNameTaken(std::string_view roleName) const
{
    return HasRole(roleName) || m_rolesBeingCreated.contains(roleName);
}

bool RightsManager::AddRole(const std::string& roleName, std::vector<RoleObject> rights)
{
    // Members find their role by name: two roles of one name would share them. A second OK
    // before the server answered the first would make that second role.
    if (roleName.empty() || IsRoleNameTaken(roleName))
        return false;
    m_rolesBeingCreated.insert(roleName);
    return ProcManager::GetInstance().ExecProc(
        nullptr, "addRole", new NewRoleHandler(roleName, std::move(rights)), roleName, roleName);
}

void RightsManager::EndRoleCreation(std::string_view roleName)
{
    if (const auto it = m_rolesBeingCreated.find(roleName); it != m_rolesBeingCreated.end())
        m_rolesBeingCreated.erase(it);
}

bool RightsManager::UpdateRole(const std::string& roleIdArg, const std::string& newName)
{
    const std::string roleId = roleIdArg;
    auto it = m_roles.find(roleId);
    RoleDefinition* role = it != m_roles.end() ? it->second.get() : nullptr;
    if (!role || role->name == newName)
        return false;
    // The built-in roles keep their names; a name another role has would merge the two
    // roles' members (and their rights) into one.
    if (newName.empty() || IsFixedRole(role->name) || IsRoleNameTaken(newName))
        return false;
    if (!IsServerLinkUp())
        return false;
    RizerodStore& store = GetRizerodStore();
    std::vector<std::string> members;
    store.ListRizerodsByValue(role->name, members, "acl");
    Property acl;
    if (!members.empty() && !store.FindPropertyByName(&acl, "acl")) {
        LogColor(kLogRed, "Failed to rename role %s: the contact dictionary has no \"acl\".",
                 role->name.c_str());
        return false;
    }
    for (const std::string& member : members)
        store.SetRizerodProperty(acl.key, member, newName);
    if (!ProcManager::GetInstance().ExecProc(nullptr, "updateRole", nullptr, roleId, newName,
                                             newName))
        return false;
    // The own role keeps granting what it grants under its new name.
    if (role->name == m_roleName)
        m_roleName = newName;
    role->name = newName;
    return true;
}

bool RightsManager::DeleteRole(const std::string& roleIdArg)
{
    const std::string roleId = roleIdArg;
    auto it = m_roles.find(roleId);
    if (it == m_roles.end() || IsFixedRole(it->second->name))
        return false;
    if (!ProcManager::GetInstance().ExecProc(nullptr, "deleteRole", nullptr, roleId))
        return false;
    m_roles.erase(roleId);
    NotifyRoles("delete", "");
    return true;
}

bool RightsManager::ApplyRoleRights(const std::string& roleIdArg,
                                    const std::vector<RoleObject>& rights, bool force,
                                    bool keepRemoved)
{
    const std::string roleId = roleIdArg;
    auto it = m_roles.find(roleId);
    if (it == m_roles.end())
        return false;
    RoleDefinition& role = *it->second;
    const bool ownRole = role.name == GetOwnAcl();
    bool changed = false;
    bool allSent = true;
    for (const RoleObject& right : rights) {
        if (right.id.empty())
            continue;
        auto current = role.rights.find(right.id);
        const bool wasGranted = current != role.rights.end() && current->second.granted;
        if (wasGranted == right.granted && !force)
            continue;
        if (!right.granted && keepRemoved) {
            role.rights[right.id] = right;
            continue;
        }
        if (!ProcManager::GetInstance().ExecProc(nullptr,
                                                 right.granted ? "setPrivilege" : "removePrivilege",
                                                 nullptr, roleId, right.id)) {
            allSent = false;
            continue;
        }
        role.rights[right.id] = right;
        changed = true;
        if (ownRole)
            SetRoleRight(right.id, right.granted, roleId, right.name, right.category);
    }
    if (changed)
        NotifyRoles("update", role.name);
    return allSent;
}

void RightsManager::OnRolesNotice(std::string_view action, std::string_view value)
{
    if (action == "new" || action == "delete") {
        RequestRoles();
        return;
    }
    if (action == "update" && !value.empty() && value != "$" && value == GetOwnAcl())
        SetCurrentRole(value);
}

void RightsManager::OnOwnContactChanged()
{
    // The sign-in loads the own role itself; an unchanged role keeps its rights (any other
    // property of the own contact may have changed).
    if (m_roleName.empty())
        return;
    const std::string acl = GetOwnAcl();
    if (acl == m_roleName)
        return;
    Log("The own role changed from %s to %s.", m_roleName.c_str(), acl.c_str());
    SetCurrentRole(acl);
}

void RightsManager::ShowRolesDlg() const
{
    if (m_showRolesDlg)
        m_showRolesDlg();
}

RightsManager& GetRightsManager()
{
    static RightsManager manager;
    static const bool loaderRegistered = (RegisterOwnRoleLoader(), true);
    static_cast<void>(loaderRegistered);
    return manager;
}

void RegisterOwnRoleLoader()
{
    SetOwnRoleLoader([](const std::string& role) { GetRightsManager().SetCurrentRole(role); });
}

// --- display texts ----------------------------------------------------------------------------

std::string GetRoleDisplayName(std::string_view roleName)
{
    for (const BuiltInRole& role : kBuiltInRoles) {
        if (role.name == roleName)
            return LoadResString(role.displayId);
    }
    return std::string(roleName);
}

std::string GetRightDisplayName(std::string_view rightName)
{
    const RightInfo* right = FindRight(rightName);
    return right ? LoadResString(right->labelId) : std::string(rightName);
}

std::string GetRightDescription(std::string_view rightName)
{
    const RightInfo* right = FindRight(rightName);
    return right ? LoadResString(right->descriptionId) : std::string(rightName);
}

bool IsKnownRight(std::string_view rightName)
{
    return FindRight(rightName) != nullptr;
}

bool IsBuiltInRole(std::string_view roleName)
{
    return roleName == "supervisor" || roleName == kNormalRole;
}

} // namespace vexlo
