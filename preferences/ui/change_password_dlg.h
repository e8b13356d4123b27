#pragma once

// "Change Password": the old password, the new one and its confirmation of the signed-in
// account. The dialog only checks the input (the old password against the current login
// profile's stored digest, the new one's length and its confirmation) and keeps the new
// password for its caller, which sends it to the server. Opened only while signed in.
// Main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"

#include <cstdint>
#include <string>

class QLineEdit;
class QPushButton;

namespace vexlo {

class ChangePasswordDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 574;
    static constexpr int kOldPasswordId = 634;
    static constexpr int kNewPasswordId = 673;
    static constexpr int kConfirmPasswordId = 642;
    static constexpr int kOkId = 1;
    static constexpr int kCancelId = 2;
    // The messages of a refused OK.
    static constexpr std::uint32_t kOldPasswordInvalidTextId = 34538;
    static constexpr std::uint32_t kPasswordTooShortTextId = 32974;
    static constexpr std::uint32_t kPasswordsDontMatchTextId = 34518;
    // A new password needs more characters than this.
    static constexpr int kShortestRefusedLength = 4;

    explicit ChangePasswordDlg(QWidget* parent = nullptr);
    ~ChangePasswordDlg() override;

    bool OnInitDialog() override;

    // The accepted new password: empty until OK succeeds.
    const std::string& GetNewPassword() const { return m_newPassword; }

    // OK is enabled exactly while all three edits hold text.
    void UpdateOk();
    // Checks the input; keeps the new password and closes with OK, or shows why not and
    // stays open with the texts unchanged.
    void OnOK();

private:
    HeaderCtrl m_header;
    QLineEdit* m_oldEdit = nullptr;
    QLineEdit* m_newEdit = nullptr;
    QLineEdit* m_confirmEdit = nullptr;
    QPushButton* m_ok = nullptr;
    std::string m_newPassword;
};

} // namespace vexlo
