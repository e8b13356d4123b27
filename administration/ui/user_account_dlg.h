#pragma once

// The user account window: for one operator of the account, the SIP account of the phone,
// one account per outside network of the session and the news channels, each with the flag
// that lets the operator change them. Loaded from the operator's private properties and
// stored back into them; the operator's program reads them at its next sign-in. Modal, run
// by the users window; main thread.

#include "administration/user_accounts.h"
#include "controls/dialog.h"

#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace vexlo {

// One outside network's account.
class AccountProtocolPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 34983;

    AccountProtocolPage(std::string key, std::string networkName, QWidget* parent = nullptr);

    void Load(const std::string& account, bool enabled, const std::string& settings,
              const std::string& operatorId);
    // Takes the controls' values; false with the reason when a value cannot be stored.
    bool Collect(std::string& error);
    void Store(std::string& account, std::string& settings, bool& enabled) const;

    const std::string& GetKey() const { return m_key; }
    const std::string& GetNetworkName() const { return m_networkName; }
    QLineEdit* GetLoginEdit() const { return m_login; }
    QLineEdit* GetPasswordEdit() const { return m_passwordEdit; }
    QCheckBox* GetEnabledCheck() const { return m_enabled; }

private:
    std::string m_key;
    std::string m_networkName;
    std::string m_operatorId;
    ProtocolAccountFields m_fields;
    QLineEdit* m_login = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QCheckBox* m_enabled = nullptr;
    QCheckBox* m_signOn = nullptr;
    QCheckBox* m_mayChange = nullptr;
};

// The phone's SIP account.
class AccountSipPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 34945;

    explicit AccountSipPage(QWidget* parent = nullptr);

    void Load(const std::string& sip, const std::string& settings, const std::string& operatorId);
    bool Collect(std::string& error);
    void Store(std::string& sip, std::string& settings) const;

    QLineEdit* GetDomainEdit() const { return m_domain; }
    QLineEdit* GetProxyEdit() const { return m_proxy; }
    QLineEdit* GetNumberEdit() const { return m_number; }
    QLineEdit* GetPasswordEdit() const { return m_passwordEdit; }
    QCheckBox* GetEnabledCheck() const { return m_enabled; }

private:
    std::string m_operatorId;
    SipAccountFields m_fields;
    QLineEdit* m_domain = nullptr;
    QLineEdit* m_proxy = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QLineEdit* m_number = nullptr;
    QCheckBox* m_enabled = nullptr;
    QCheckBox* m_mayChange = nullptr;
};

// The news channels: the account's channels shown, the operator's own ones stored.
class AccountNewsPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 35224;

    // builtIn: the account's channels, shown but never stored.
    AccountNewsPage(std::vector<std::string> builtIn, QWidget* parent = nullptr);

    void SetData(const std::string& rss, const std::string& settings);
    void Show();
    void Collect();

    void OnAdd();
    void OnRemove();
    // The Delete key in the list: the selected channel goes unless it is the account's.
    void OnDeleteKey();

    const std::string& GetOwnChannels() const { return m_ownChannels; }
    bool GetMayManage() const { return m_mayManage; }
    QLineEdit* GetAddressEdit() const { return m_address; }
    QListWidget* GetList() const { return m_list; }
    QPushButton* GetRemoveButton() const { return m_remove; }

private:
    bool IsBuiltIn(const std::string& channel) const;
    bool IsListed(const std::string& channel) const;
    void UpdateRemove();

    bool m_changed = false;
    bool m_mayManage = false;
    std::string m_ownChannels;
    std::vector<std::string> m_builtIn;
    QCheckBox* m_manage = nullptr;
    QLineEdit* m_address = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_remove = nullptr;
};

class UserAccountDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 586;
    static constexpr int kTabId = 4097;

    explicit UserAccountDlg(QWidget* parent = nullptr);
    ~UserAccountDlg() override;

    bool OnInitDialog() override;

    void LoadUser(const std::string& id);
    // OK: every page takes its values; a value that cannot be stored keeps the window open
    // on its page with the reason. Then the values are stored (SaveUser): a failed save
    // says so and keeps the window open with them.
    void OnOK();
    // Stores the pages in the operator's private properties and tells the operator's
    // program to read them again; false when the operator is not known or a change could
    // not be sent.
    bool SaveUser();

    AccountSipPage* GetSipPage() const { return m_sipPage; }
    AccountProtocolPage* GetProtocolPage(const std::string& key) const;
    AccountNewsPage* GetNewsPage() const { return m_newsPage; }
    QTabWidget* GetTabs() const { return m_tabs; }

private:
    AccountSipPage* m_sipPage = nullptr;
    std::vector<AccountProtocolPage*> m_protocolPages;
    AccountNewsPage* m_newsPage = nullptr;
    QTabWidget* m_tabs = nullptr;
    std::string m_id;
};

} // namespace vexlo
