#pragma once

// The "Accounts" page of the preferences window: the stored login profiles, one at a time
// chosen in a list, with the remembered password, the server address and the proxy. It
// edits copies of the profiles and writes them back into the login-profile store only on
// the window's save pass; the settings save that follows puts them into the registry.
// Main thread.

#include "core/settings/operator_store.h"
#include "preferences/ui/preferences_page.h"

#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vexlo {

class PreferencesSeparator;
class PreferencesSubtitle;
class PreferencesTitle;

class PreferencesAccount final : public PreferencesPage
{
    Q_OBJECT

public:
    static constexpr int kPageId = 185;
    // Child ids.
    static constexpr int kProfileListId = 656;
    static constexpr int kPasswordId = 766;
    static constexpr int kRememberPasswordId = 735;
    static constexpr int kRemoveAccountId = 32818;
    static constexpr int kDefaultAccountId = 32815;
    static constexpr int kServerId = 739;
    static constexpr int kProxyConnectionId = 741;
    static constexpr int kProxyAddressId = 634;
    static constexpr int kProxyLoginId = 673;
    static constexpr int kProxyPasswordId = 642;

    PreferencesAccount(std::string caption, QIcon icon, QWidget* parent = nullptr);
    ~PreferencesAccount() override;

    // Load (false): copies of the store's profiles, the current one shown. Save (true): the
    // shown profile committed, the copies written back (profiles without a copy removed),
    // then the page's default id.
    void Exchange(bool save) override;
    bool OnInitDialog() override;

    // The shown profile's fields into its copy (before another profile is shown). An
    // address whose port cannot be stored as typed (IsUsableAddress) is not taken: the copy
    // keeps its own, the field what was typed, and the result is false.
    bool CommitSelected();
    // The shown server address, or with "Proxy Connection" on the proxy address, when its
    // port cannot be stored as typed.
    std::string UnusableAddress() const override;
    // The selected row's copy into the fields.
    void ShowSelected();
    // The proxy fields follow "Proxy Connection".
    void ProxyChanged();
    void OnRememberPassword();
    void OnDefaultAccount();
    void OnRemoveAccount();
    // The list's selection ended (its drop-down, a key or the wheel): the profile shown
    // until now keeps what was typed for it, then the picked one is shown. While an address
    // of the shown profile cannot be stored, the list goes back to it and the operator is
    // told why; the drop-down does not open then either.
    void OnProfilePicked();

    const OperatorStore::Copies& GetCopies() const { return m_copies; }
    const std::string& GetDefaultId() const { return m_defaultId; }

    QComboBox* profileList() const { return m_profiles; }
    QLineEdit* passwordEdit() const { return m_password; }
    QCheckBox* rememberBox() const { return m_remember; }
    QPushButton* removeButton() const { return m_remove; }
    QPushButton* defaultButton() const { return m_default; }
    QLineEdit* serverEdit() const { return m_server; }
    QCheckBox* proxyBox() const { return m_proxy; }
    QLineEdit* proxyAddressEdit() const { return m_proxyAddress; }
    QLineEdit* proxyLoginEdit() const { return m_proxyLogin; }
    QLineEdit* proxyPasswordEdit() const { return m_proxyPassword; }

private:
    Operator* SelectedCopy() const;
    // The copy whose values the fields show; null when none.
    Operator* ShownCopy() const;
    // With no profile left: the profile fields are disabled and the proxy is hidden.
    void DisableProfileFields();
    // Says which address cannot be used, and why.
    void TellUnusableAddress();

    std::unique_ptr<PreferencesTitle> m_title;
    std::unique_ptr<PreferencesSubtitle> m_agent;
    std::unique_ptr<PreferencesSeparator> m_separator;
    std::unique_ptr<PreferencesSubtitle> m_connection;
    QComboBox* m_profiles = nullptr;
    QLineEdit* m_password = nullptr;
    QCheckBox* m_remember = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_default = nullptr;
    QLabel* m_serverLabel = nullptr;
    QLineEdit* m_server = nullptr;
    QCheckBox* m_proxy = nullptr;
    QLabel* m_proxyLabels[3] = {};
    QLineEdit* m_proxyAddress = nullptr;
    QLineEdit* m_proxyLogin = nullptr;
    QLineEdit* m_proxyPassword = nullptr;
    // The operator typed into the password edit since the profile was shown: only then is
    // the password changed (an empty edit of a profile that does not remember its password
    // must not clear the digest it signs in with).
    bool m_passwordEdited = false;
    std::string m_defaultId;
    // The profile the fields show: the list's selection may already name another one.
    std::string m_shownId;
    OperatorStore::Copies m_copies;
    // The profiles and the default as the load pass found them: what the page did not change
    // is not written back over what a sign-in stored while the window was open.
    OperatorStore::Copies m_loaded;
    std::string m_loadedDefaultId;
};

// Registers the page with the preferences window.
void InstallPreferencesAccountPage();

} // namespace vexlo
