#pragma once

// The users window: the operators of the own account with their login, role, account type,
// active state and department; deletes and blocks them and opens the window that edits one
// operator's accounts. Before that window can open, the private properties it edits must
// exist in the contact dictionary and be loaded for every operator ("getPrivateProps").
// One window at most, modeless; main thread.

#include "controls/dialog.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QPushButton;
class QTreeWidget;

namespace vexlo {

class UserAccountDlg;

class UsersDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 580;
    static constexpr int kListId = 638;
    static constexpr int kPropertiesId = 636;
    static constexpr int kCloseId = 1;
    static constexpr int kNewAccountId = 629;
    static constexpr int kDeleteId = 882;
    static constexpr int kBlockId = 883;
    static constexpr int kBulkAccountsId = 884;

    explicit UsersDlg(QWidget* parent = nullptr);
    ~UsersDlg() override;

    bool OnInitDialog() override;

    // Creates the missing dictionary entries of the account fields and loads the fields of
    // every operator; "Properties" waits for the last of them.
    void PreparePrivateFields();
    // Lists the operators of the own account.
    void FillList();
    // Runs the user account window on the operator and stores it on OK.
    void OpenUserAccount(const std::string& id);

    void OnProperties();
    void OnDelete();
    void OnBlock();
    void OnSelectionChanged();
    // The fields have arrived (or were not needed): "Properties" is enabled.
    void SetPropertiesReady();
    bool IsPropertiesReady() const { return m_propertiesReady; }
    // A load of the last field begins or ends (answered or not).
    void NoteFieldLoad(bool begins);
    // The window is opened again: fields whose load ended without them (the link ended
    // under it) are asked for anew; nothing while a load is still on its way.
    void AskLostFieldsAgain();

    QTreeWidget* GetList() const { return m_list; }
    QPushButton* GetPropertiesButton() const { return m_properties; }
    QPushButton* GetBlockButton() const { return m_block; }
    QPushButton* GetDeleteButton() const { return m_delete; }
    const std::vector<std::string>& GetListedIds() const { return m_ids; }
    // Selects the rows of the ids (the first focused); the others lose their selection.
    void SelectUsers(const std::vector<std::string>& ids);
    std::vector<std::string> GetSelectedIds() const;

    // How the user account window runs (tests answer it without a modal loop): its result.
    static std::function<int(UserAccountDlg&)>& AccountRunner();

private:
    // The buttons that act on the selected operators are enabled only while one is selected.
    void EnableSelectionButtons();

    std::vector<std::string> m_ids;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_properties = nullptr;
    QPushButton* m_block = nullptr;
    QPushButton* m_delete = nullptr;
    bool m_propertiesReady = false;
    int m_fieldLoads = 0; // loads of the last field on their way
    UserAccountDlg* m_account = nullptr;
};

// The open users window; null when none.
UsersDlg* GetUsersWindow();
// Shows the single users window (created on first use); with refresh an open one refills
// its list. False when it could not be created.
bool ShowUsersDlg(QWidget* parent, bool refresh);

// False, with the reason told over parent, when the signed-in operator's role no longer
// allows managing the account's operators (taken while a window was open); the users and
// departments windows ask it before changing anything.
bool MayManageOperators(QWidget* parent);
// Refills the open users window's list (none open: nothing): the roles and departments
// windows change the operators' role and department that it shows.
void RefreshUsersDlg();
// Closes the users window: the session whose operators it lists has ended, and the fields
// it made ready for "Properties" are not loaded in the next one.
void CloseUsersDlg();

} // namespace vexlo
