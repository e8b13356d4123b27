#pragma once

// The account's roles: the roles window lists every role with the number of operators of
// the own account in it, creates, deletes and opens roles and assigns operators to one; the
// role editor shows one role's name and its rights as check boxes by category and stores
// the changes through the rights manager. One of each at most, both modeless; the rights
// manager keeps the roles window, the roles window its editor. Main thread.

#include "administration/rights_manager.h"
#include "controls/dialog.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vexlo {

class MembersDlg;
class RoleDlg;

class RolesDlg final : public Dialog, public RolesWindow
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 582;
    static constexpr int kListId = 638;
    static constexpr int kNewId = 629;
    static constexpr int kAccessLevelId = 636;
    static constexpr int kAssignId = 883;
    static constexpr int kDeleteId = 882;
    static constexpr int kCloseId = 1;

    explicit RolesDlg(QWidget* parent = nullptr);
    ~RolesDlg() override;

    bool OnInitDialog() override;

    // Refills the list from the rights manager and the contacts, keeping the selected role.
    void FillList();
    // Opens the editor (or brings the open one forward) on the role, or on a new role
    // without an id.
    void OpenRoleEditor(const std::optional<std::string>& roleId);

    void OnNewRole();
    void OnAccessLevel();
    void OnDelete();
    void OnSetAssignment();
    // A row was clicked or selected: "Delete" only for a role that is not built in.
    void OnSelectionChanged();

    void RefreshRoleEditor() override;

    QTreeWidget* GetList() const { return m_list; }
    QPushButton* GetDeleteButton() const { return m_delete; }
    RoleDlg* GetRoleEditor() const { return m_editor; }
    // Selects the row of the role; false when none shows it.
    bool SelectRole(std::string_view roleId);
    // The role id of the selected row; empty when none.
    std::string GetSelectedRoleId() const;
    // The editor went away.
    void ForgetRoleEditor(const RoleDlg* editor);

    // How the member picker runs (tests answer it without a modal loop): its result.
    static std::function<int(MembersDlg&)>& MembersRunner();

private:
    QTreeWidget* m_list = nullptr;
    QPushButton* m_delete = nullptr;
    RoleDlg* m_editor = nullptr;
};

class RoleDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 583;
    static constexpr int kNameId = 634;
    static constexpr int kGridId = 35395;
    static constexpr int kFrameId = 684;

    explicit RoleDlg(RolesDlg* owner);
    ~RoleDlg() override;

    bool OnInitDialog() override;

    // The role the editor shows: an existing one, or a new one (no id). A different role
    // than the one shown empties the grid, so that OK never stores one role's rights under
    // another.
    void SetRole(const std::optional<std::string>& roleId);
    // Shows the rights of the role; the grid is filled while it holds no right.
    void Refresh();
    // Checks the name and stores the role; the editor stays open on a refusal.
    void OnOK();

    bool IsNameReadOnly() const { return m_nameReadOnly; }
    bool IsNewRole() const { return m_newRole; }
    const std::string& GetRoleId() const { return m_roleId; }
    QLineEdit* GetNameEdit() const { return m_nameEdit; }
    QTreeWidget* GetGrid() const { return m_grid; }
    // The check-box item of the right; null when the grid does not show it.
    QTreeWidgetItem* FindRightItem(std::string_view rightName) const;

protected:
    void done(int result) override;

private:
    void FillGrid();
    void UpdateCaption();
    bool HasRightItems() const;

    RolesDlg* m_owner;
    bool m_nameReadOnly = false;
    std::string m_roleId;
    std::string m_name;
    std::vector<RoleObject> m_rights;
    bool m_newRole = false;
    QLineEdit* m_nameEdit = nullptr;
    QTreeWidget* m_grid = nullptr;
};

// The category string id of a right in the editor; 0 for a right it does not group.
std::uint32_t GetRightGroupId(std::string_view rightName);
// The caption of that category; empty for a right it does not group.
std::string GetRightGroupName(std::string_view rightName);
// Whether the editor lists the right: never for the rights it leaves out, and not for the
// nine statistics rights in communicator mode.
bool IsRightShownInEditor(std::string_view rightName, bool communicatorMode);

// Shows the single roles window (created on first use) and, with refresh, refills its list.
void ShowRolesDlg(QWidget* parent, bool refresh);
// Closes the roles window and its editor: the session whose account's roles they show has
// ended, and the editor's rights would be stored into the next operator's account.
void CloseRolesDlg();
// Has the rights manager show the roles window through ShowRolesDlg (a new role opens it).
void InstallRolesWindow();

} // namespace vexlo
