#pragma once

// The "Instant messengers" page of the preferences window: the operator's account on each
// instant-messaging network a protocol plug-in serves (every protocol plug-in but the
// built-in server protocol), one at a time chosen in a list: login, password, automatic
// sign-on and whom the network takes chats from; "Connect" and "Disconnect" act on the
// network's plug-in at once. It edits copies; the save pass stores every account
// ("account_" + key, through SetImAccount), the privacy choice ("settings_" + key) and
// signs a network on again when its login or password changed since its last "Connect" or
// "Disconnect". The page also holds "SynchronizeIMStatus". Main thread.

#include "core/settings/account.h"
#include "preferences/ui/preferences_page.h"

#include <map>
#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vexlo {

class PreferencesSeparator;
class PreferencesSubtitle;
class PreferencesTitle;
class ProtocolPlugin;
class ServiceLink;

class PreferencesIM final : public PreferencesPage
{
    Q_OBJECT

public:
    static constexpr int kPageId = 34101;
    // Child ids.
    static constexpr int kNetworkListId = 656;
    static constexpr int kAddMessengerId = 842;
    static constexpr int kLoginId = 634;
    static constexpr int kPasswordId = 766;
    static constexpr int kConnectId = 34205;
    static constexpr int kDisconnectId = 34206;
    static constexpr int kAutoLoginId = 34105;
    static constexpr int kForgotPasswordId = 807;
    static constexpr int kAnyoneId = 34158;
    static constexpr int kOnlyRizerodsId = 34159;
    static constexpr int kSynchronizeId = 34231;
    // The right that lets the operator edit every network and add networks.
    static constexpr const char* kProtocolsRight = "APPLICATION_OBJ_PROTOCOLS_MANAGER";

    // The network's own property "settings_" + key, and whether its account changed since
    // it was last connected or disconnected by hand.
    struct AccountSettings
    {
        bool modifyAllowed = false;
        bool chatFromAnyone = false;
        bool changed = false;
        // The account and privacy as loaded: OK tells which of them the server did not get.
        Account loadedAccount;
        bool loadedChatFromAnyone = false;
        // The settings held an account for the network when the page loaded.
        bool accountLoaded = false;
    };
    // What the network's plug-in answered to "GetLinks" (the second: password reminder).
    struct Links
    {
        std::string first;
        std::string second;
    };

    // requestedKey: the network shown first (may be empty: the first row).
    PreferencesIM(std::string caption, QIcon icon, std::string requestedKey,
                  QWidget* parent = nullptr);
    ~PreferencesIM() override;

    // Load (false): the networks and copies of their accounts, links and privacy settings.
    // Save (true): see above; without a current login profile only "SynchronizeIMStatus".
    void Exchange(bool save) override;
    bool OnInitDialog() override;

    // The selected network's copies into the fields.
    void ShowSelected();
    void OnLoginEdited();
    void OnPasswordEdited();
    void OnAutoLogin();
    void OnPrivacyChanged();
    void OnConnect();
    void OnDisconnect();
    void OnForgotPassword();
    void OnAddMessenger();

    // The protocol key of the selected row; empty when none.
    std::string SelectedKey() const;
    // The network's name as its row shows it.
    std::string NetworkLabel(const std::string& key) const;
    const std::map<std::string, Account, std::less<>>& GetAccounts() const { return m_accounts; }
    const std::map<std::string, AccountSettings, std::less<>>& GetSettings() const
    {
        return m_settings;
    }
    const std::map<std::string, Links, std::less<>>& GetLinks() const { return m_links; }

    QComboBox* networkList() const { return m_networks; }
    QLineEdit* loginEdit() const { return m_login; }
    QLineEdit* passwordEdit() const { return m_password; }
    QCheckBox* autoLoginBox() const { return m_autoLogin; }
    QPushButton* connectButton() const { return m_connect; }
    QPushButton* disconnectButton() const { return m_disconnect; }
    ServiceLink* forgotPasswordLink() const { return m_forgotPassword; }
    ServiceLink* addMessengerLink() const { return m_addMessenger; }
    QRadioButton* anyoneButton() const { return m_anyone; }
    QRadioButton* onlyRizerodsButton() const { return m_onlyRizerods; }
    QCheckBox* synchronizeBox() const { return m_synchronize; }

private:
    // Signs the network on with the login and password (after signing it off).
    static void ConnectPlugin(ProtocolPlugin& plugin, const Account& account);

    std::unique_ptr<PreferencesTitle> m_title;
    std::unique_ptr<PreferencesSeparator> m_separator;
    std::unique_ptr<PreferencesSeparator> m_secondSeparator;
    std::unique_ptr<PreferencesSubtitle> m_privacy;
    std::unique_ptr<PreferencesTitle> m_general;
    std::unique_ptr<PreferencesSubtitle> m_synchronization;
    QLabel* m_iconStatic = nullptr;
    QComboBox* m_networks = nullptr;
    ServiceLink* m_addMessenger = nullptr;
    QLineEdit* m_login = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_connect = nullptr;
    QPushButton* m_disconnect = nullptr;
    QCheckBox* m_autoLogin = nullptr;
    ServiceLink* m_forgotPassword = nullptr;
    QRadioButton* m_anyone = nullptr;
    QRadioButton* m_onlyRizerods = nullptr;
    QCheckBox* m_synchronize = nullptr;
    std::string m_requestedKey;
    std::map<std::string, Account, std::less<>> m_accounts;
    std::map<std::string, Links, std::less<>> m_links;
    std::map<std::string, AccountSettings, std::less<>> m_settings;
    std::map<int, std::string> m_rows;
};

// Registers the page with the preferences window (built when more than one protocol
// plug-in is loaded).
void InstallPreferencesIMPage();

} // namespace vexlo
