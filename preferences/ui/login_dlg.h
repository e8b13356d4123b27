#pragma once

// The login dialog: the operator chooses or types a login, enters the password and signs
// in. It edits a working copy of a login profile; Sign In stores it as a profile, makes it
// the current one, saves the profiles and asks the session to sign in. While the link and
// the login run, the main frame reports progress here: a status text, a busy indicator and
// locked inputs. "Advanced" edits the server, the proxy and the Windows-domain switch of
// the working copy. Modeless; the main frame owns it. Main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"
#include "core/settings/operator.h"
#include "preferences/ui/login_dialog.h"

#include <QString>

#include <cstdint>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace vexlo {

class OperatorStore;

class LoginDlg final : public Dialog, public LoginDialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 193;
    // The controls of the dialog.
    static constexpr int kTitleId = 842;
    static constexpr int kLoginLabelId = 763;
    static constexpr int kLoginId = 765;
    static constexpr int kPasswordLabelId = 764;
    static constexpr int kPasswordId = 766;
    static constexpr int kForgotPasswordId = 679;
    static constexpr int kAdvancedId = 808;
    static constexpr int kSavePasswordId = 768;
    static constexpr int kAutoLogonId = 35144;
    static constexpr int kSignInId = 770;
    static constexpr int kCancelId = 32816;
    static constexpr int kStatusTextId = 860;
    static constexpr int kAnimationId = 861;
    // The login and the password take at most this many characters.
    static constexpr int kMaxTextLength = 128;
    // What the password edit shows for a stored password: that exact text keeps it.
    static constexpr const char* kMaskedPassword = "*************";

    // The working copy starts as a copy of the profile (none: an empty profile).
    explicit LoginDlg(const Operator* profile, QWidget* parent = nullptr);
    ~LoginDlg() override;

    // --- LoginDialog ----------------------------------------------------------------------
    QWidget* GetWidget() override { return this; }
    void Show() override;
    void BringToForeground() override;
    void SetProgressText(const QString& text, bool done) override { SetSigningIn(text, done); }
    void StartProgress() override;

    bool OnInitDialog() override;

    // toProfile false: the working copy (and "AutoLogin") into the controls; true: the
    // controls into the working copy: the login trimmed and in lower case, the typed
    // password as its digest (the masked text keeps the stored one), "Save password", and
    // "AutoLogin" written at once (a checked box also makes the login the default profile).
    void UpdateControls(bool toProfile);

    // The progress of a sign-in. The text is shown only while the dialog is signing in;
    // enable false locks the inputs and shows the busy indicator, true stops it and
    // unlocks them (the login, password and link stay locked with "UseLDAP").
    void SetSigningIn(const QString& text, bool enable);
    bool IsSigningIn() const { return m_signingIn; }
    bool IsAnimating() const { return m_animating; }

    // The buttons and the link.
    void OnSignIn();
    void OnCancel();
    void OnAdvanced();
    void OnForgotPassword();
    // The login text changed (typed or chosen from the list).
    void OnLoginChanged(const QString& text);

    // A required field is valid when it is disabled or holds something besides blanks and
    // '^'. An invalid one gets the focus and the error mark beside it; a valid one loses it.
    bool CheckRequiredField(QWidget* field);
    // Whether the error mark beside the field shows.
    bool HasErrorMark(const QWidget* field) const;

    const Operator& GetWorkingProfile() const { return *m_profile; }

signals:
    // The dialog closed itself (Cancel while idle, the close box): its owner may forget it.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;

private:
    // The controls into the working copy, as UpdateControls(true) does; the auto-logon box
    // ("AutoLogin" and the default profile) only with takeAutoLogon.
    void ControlsToProfile(bool takeAutoLogon);
    // The "Save password", auto-logon and link controls follow a stored profile, or the
    // state of a new login.
    void ShowStoredProfile(const Operator& stored);
    // The dialog is at least as wide as the header band's page needs.
    void FitHeaderText();
    void StartAnimation();
    void StopAnimation();
    QLabel* ErrorMarkOf(const QWidget* field) const;
    void CloseDialog();

    HeaderCtrl m_header;
    ResourceRef<Operator> m_profile;
    bool m_signingIn = false;
    bool m_animating = false;
    // Set while the dialog fills its own controls, so that doing so is no operator's choice.
    bool m_updating = false;

    QLabel* m_title = nullptr;
    QComboBox* m_login = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_forgotPassword = nullptr;
    QPushButton* m_advanced = nullptr;
    QCheckBox* m_savePassword = nullptr;
    QCheckBox* m_autoLogon = nullptr;
    QPushButton* m_signIn = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_statusText = nullptr;
    QProgressBar* m_animation = nullptr;
    QLabel* m_loginError = nullptr;
    QLabel* m_passwordError = nullptr;
};

// Fills a combo box with the ids of the stored profiles, in the store's order, and selects
// the selected profile's id (none selected without one).
void FillOperatorCombo(const OperatorStore& store, QComboBox& combo, const Operator* selected);

} // namespace vexlo
