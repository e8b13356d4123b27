#pragma once

// The account wizard: one new operator of the own account in five steps (credentials,
// role, account type, department and group, summary). "Finish" keeps the properties pending
// under the login and sends the server the command that creates the account; the answer
// comes later (the contact store), and a refusal opens the wizard again, filled from the
// pending properties. Modal; main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"
#include "server/props.h"

#include <cstdint>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace vexlo {

class AccountWizardDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 34540;
    static constexpr int kSteps = 5;

    explicit AccountWizardDlg(QWidget* parent = nullptr);
    ~AccountWizardDlg() override;

    bool OnInitDialog() override;

    // Fills the wizard from properties by dictionary field name (before it shows).
    void LoadAccountProps(const Props& properties);

    void OnNext();
    void OnBack();
    void ShowStep(int step);
    int GetStep() const { return m_step; }
    bool IsStepZeroValid() const;
    std::string BuildSummary() const;
    // The properties the account is created with, by dictionary key.
    Props BuildProperties() const;

    QLineEdit* GetNameEdit() const { return m_fullName; }
    QLineEdit* GetLoginEdit() const { return m_login; }
    QLineEdit* GetPasswordEdit() const { return m_password; }
    QLineEdit* GetRepeatEdit() const { return m_repeat; }
    QPushButton* GetNextButton() const { return m_next; }
    QRadioButton* GetRoleRadio(int index) const { return m_roles[index]; }
    QComboBox* GetRoleCombo() const { return m_roleCombo; }
    QRadioButton* GetMessengerRadio() const { return m_messenger; }
    QRadioButton* GetLiveChatRadio() const { return m_liveChat; }
    QComboBox* GetDepartmentCombo() const { return m_department; }
    QComboBox* GetGroupCombo() const { return m_group; }

private:
    void CreateAccount();
    void UpdateNext();
    // "Other:" is not checked, or its choice names one of the account's roles.
    bool IsChosenRoleListed() const;
    std::string ComboText(const QComboBox* combo, std::uint32_t placeholderId) const;

    HeaderCtrl m_header;
    int m_step = 0;
    QLabel* m_subtitle = nullptr;
    QWidget* m_pages[kSteps] = {};
    QLineEdit* m_fullName = nullptr;
    QLineEdit* m_login = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_repeat = nullptr;
    QRadioButton* m_roles[4] = {};
    QComboBox* m_roleCombo = nullptr;
    QRadioButton* m_liveChat = nullptr;
    QRadioButton* m_messenger = nullptr;
    QComboBox* m_department = nullptr;
    QComboBox* m_group = nullptr;
    QLabel* m_summary = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_back = nullptr;
    // What LoadAccountProps gave: full name, login, account type, role, group, department.
    std::string m_givenName;
    std::string m_givenLogin;
    std::string m_givenType;
    std::string m_givenRole;
    std::string m_givenGroup;
    std::string m_givenDepartment;
};

// Runs the wizard over parent; with a login whose properties are pending, filled from them
// (which are then forgotten). The result of the run.
int ShowAccountWizard(const std::string* login, void* parent);
// Has the contact store open the wizard again for a refused login.
void InstallAccountWizard();

} // namespace vexlo
