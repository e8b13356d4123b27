// Contact groups: the names offered in the windows, the grouping settings of the lists, the
// editing of a group's membership through the group (or department) window, and the
// account's operator groups that the server names at the end of the sign-in.

#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"

#include "administration/rights_manager.h"
#include "core/message_box.h"
#include "core/settings/preferences.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "server/proc_manager.h"
#include "server/session_context.h"

#include <algorithm>
#include <string>
#include <utility>

namespace vexlo {

namespace {

// "Customers", "Partners", "Suppliers", "Friends".
constexpr std::uint32_t kBuiltInGroupIds[] = {35072, 35073, 35074, 35078};
// "Management", "Production", "Sales", "Marketing", "Accounts".
constexpr std::uint32_t kBuiltInDepartmentIds[] = {35065, 35066, 35068, 35067, 35069};
// "All operators".
constexpr std::uint32_t kAllOperatorsTextId = 35567;
// "You don't have sufficient permision to perform this operation."
constexpr std::uint32_t kNoPermissionTextId = 33211;
// "%1 of the contacts could not be put in the group or taken out of it: ..."
constexpr std::uint32_t kGroupNotChangedTextId = 61684;

bool Contains(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

Preferences& ListSettings()
{
    return GetSessionContext().settings;
}

// The user may change this grouping property.
bool MayEditGrouping(const std::string& property)
{
    const RightsManager& rights = GetRightsManager();
    if (property == "department")
        return rights.HasRight("OPERATORS_MANAGE");
    return rights.HasRight("APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS") ||
           rights.HasRight("APPLICATION_OBJ_EDIT_SHARED_RIZERODS");
}

// Opens the window of the property; true on OK.
bool ChooseMembers(void* parent, const std::string& property, GroupChoice& choice)
{
    if (property == "department") {
        const DepartmentWindow& window = GetDepartmentWindow();
        return window && window(parent, choice);
    }
    const GroupWindow& window = GetGroupWindow();
    return window && window(parent, property == "company", choice);
}

// "getGroupsNames": one row whose first cell holds "id=name" pairs separated by ";".
class GroupNamesHandler final : public IDataSink
{
public:
    void OnResult(const std::string&, Dataset& dataset) override
    {
        std::map<std::string, std::string> names;
        if (dataset.rows == 1) {
            const std::string& cell = dataset.GetCell(0, 0);
            ParseKeyValueList(cell == "$" ? std::string() : cell, names, ";");
        }
        GetRizerodStore().SetGroupNameMap(std::move(names));
    }
};

} // namespace

int RizerodStore::SetGroupValue(std::string_view property, const std::vector<std::string>& ids,
                                const std::string& value, bool privateOnly)
{
    // A contact that already holds the value needs no call; one whose call could not go out
    // keeps its old value and is counted, so that the operator hears of it.
    int unsent = 0;
    if (KeyOf(property).empty())
        return 0;
    for (const std::string& id : ids) {
        if (id.empty() || !HasRizerod(id) || (privateOnly && !IsPrivateRizerod(id)))
            continue;
        if (GetRizerodProperty(id, property) == value)
            continue;
        if (!SetRizerodPropertyByName(id, property, value.empty() ? "$" : value))
            ++unsent;
    }
    return unsent;
}

void RizerodStore::TellGroupNotChanged(int unsent, void* parent) const
{
    if (unsent > 0)
        ShowMessageBox(FormatResString(kGroupNotChangedTextId, std::to_string(unsent)), MB_OK,
                       parent, kInformationHeadingId, true);
}

int RizerodStore::GetGroupNames(std::vector<std::string>& names) const
{
    names.clear();
    std::string groupKey;
    for (const Property& field : m_dictionary) {
        if (field.type == "group") {
            groupKey = field.key;
            break;
        }
    }
    int found = 0;
    if (!groupKey.empty()) {
        for (const auto& [id, rizerod] : m_rizerods) {
            if (IsTemporary(id))
                continue;
            const std::string value = rizerod->GetProperty(groupKey);
            if (value.empty() || Contains(names, value))
                continue;
            names.insert(names.begin(), value);
            ++found;
        }
    }
    for (std::uint32_t textId : kBuiltInGroupIds) {
        const std::string name = LoadResString(textId);
        if (!Contains(names, name))
            names.push_back(name);
    }
    return found;
}

int RizerodStore::GetDistinctValues(std::vector<std::string>& values, std::string_view name) const
{
    values.clear();
    const std::string key = KeyOf(name);
    if (key.empty())
        return 0;
    for (const auto& [id, rizerod] : m_rizerods) {
        const std::string value = rizerod->GetProperty(key);
        if (!Contains(values, value))
            values.push_back(value);
    }
    return static_cast<int>(values.size());
}

int RizerodStore::GetDepartmentNames(std::vector<std::string>& names) const
{
    const int found = GetDistinctValues(names, "department");
    for (std::uint32_t textId : kBuiltInDepartmentIds) {
        const std::string name = LoadResString(textId);
        if (!Contains(names, name))
            names.push_back(name);
    }
    return found;
}

std::vector<std::string> RizerodStore::GetRizerodsWithProperty(std::string_view name,
                                                               std::string_view exclude) const
{
    std::vector<std::string> ids;
    const std::string key = KeyOf(name);
    for (const auto& [id, rizerod] : m_rizerods) {
        if (id == m_myId || id == exclude || IsTemporary(id))
            continue;
        if (!name.empty() && (key.empty() || rizerod->GetProperty(key).empty()))
            continue;
        ids.push_back(id);
    }
    return ids;
}

std::string RizerodStore::GetGroupingProperty()
{
    switch (ListSettings().GetIntSetting("RizerodsGroupBy")) {
    case 2:
        return "department";
    case 3:
        return "company";
    default:
        return "group";
    }
}

void RizerodStore::SetGroupBy(int mode)
{
    ListSettings().SetIntSetting("RizerodsShowGroups", 1, true);
    ListSettings().SetIntSetting("RizerodsGroupBy", mode, true);
    RefreshLists();
}

void RizerodStore::ToggleShowGroups()
{
    ListSettings().SetIntSetting("RizerodsShowGroups",
                                 ListSettings().GetBoolSetting("RizerodsShowGroups") ? 0 : 1, true);
    RefreshLists();
}

void RizerodStore::ToggleShowOffline()
{
    ListSettings().SetIntSetting(
        "RizerodsShowOffline", ListSettings().GetBoolSetting("RizerodsShowOffline") ? 0 : 1, true);
    RefreshLists();
}

void RizerodStore::AssignGroupToRizerods(const std::vector<std::string>& ids, void* parent)
{
    if (ids.empty())
        return;
    const std::string property = GetGroupingProperty();
    if (!MayEditGrouping(property)) {
        ShowMessageBoxById(kNoPermissionTextId, MB_OK, parent);
        return;
    }
    GroupChoice choice;
    const bool departments = property == "department";
    for (const std::string& id : ids) {
        if (!departments || IsAccountOperator(id))
            choice.members.push_back(id);
    }
    if (!ChooseMembers(parent, property, choice))
        return;
    const bool privateOnly =
        !departments && !GetRightsManager().HasRight("APPLICATION_OBJ_EDIT_SHARED_RIZERODS");
    const int unsent = SetGroupValue(property, choice.members, choice.name, privateOnly);
    RefreshLists();
    TellGroupNotChanged(unsent, parent);
}

bool RizerodStore::EditGroup(void* parent, const std::string* heading, const std::string* property)
{
    const std::string name = property && !property->empty() ? *property : GetGroupingProperty();
    if (!MayEditGrouping(name)) {
        ShowMessageBoxById(kNoPermissionTextId, MB_OK, parent);
        return false;
    }
    const bool departments = name == "department";
    // The value itself: the heading of contacts without one passes it empty, and a group
    // named like that heading is still that group.
    const std::string shown = heading ? *heading : std::string();
    std::vector<std::string> oldMembers;
    if (heading)
        ListRizerodsByValue(shown, oldMembers, name);
    GroupChoice choice;
    choice.name = shown;
    for (const std::string& id : oldMembers) {
        if (id != m_myId && (!departments || IsAccountOperator(id)))
            choice.members.push_back(id);
    }
    // Only a member the window showed can have been taken out in it: the own contact, and
    // for departments the contacts that are no colleagues, keep their value.
    const std::vector<std::string> shownMembers = choice.members;
    if (!ChooseMembers(parent, name, choice))
        return false;
    const bool privateOnly =
        !departments && !GetRightsManager().HasRight("APPLICATION_OBJ_EDIT_SHARED_RIZERODS");
    int unsent = SetGroupValue(name, choice.members, choice.name, privateOnly);
    std::vector<std::string> leaving;
    for (const std::string& id : shownMembers) {
        // One another operator moved to another group meanwhile is no longer this group's to
        // take out: clearing it would undo the colleague's change.
        if (!Contains(choice.members, id) && GetRizerodProperty(id, name) == shown)
            leaving.push_back(id);
    }
    unsent += SetGroupValue(name, leaving, std::string(), privateOnly);
    RefreshLists();
    TellGroupNotChanged(unsent, parent);
    return true;
}

std::string RizerodStore::GetGroupNameById(std::string_view id) const
{
    if (id.empty())
        return {};
    if (id == "0")
        return LoadResString(kAllOperatorsTextId);
    auto it = m_groupNames.find(std::string(id));
    return it != m_groupNames.end() ? it->second : std::string();
}

void RizerodStore::RequestGroupNames()
{
    ProcManager::GetInstance().ExecProc(nullptr, "getGroupsNames", new GroupNamesHandler);
}

} // namespace vexlo
