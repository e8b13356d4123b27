#pragma once

// "Advanced settings" of the login dialog: the server address, the HTTP proxy with its
// credentials and the Windows-domain sign-in switch of the profile being edited. The caller
// fills the values before DoModal and reads them back after OK; the dialog itself changes
// nothing else. Main thread.

#include "controls/dialog.h"

#include <cstdint>
#include <string>
#include <string_view>

class QCheckBox;
class QLineEdit;

namespace vexlo {

class ConnectionSettingsDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 587;
    // The controls of the dialog.
    static constexpr int kServerAddressId = 634;
    static constexpr int kProxyEnabledId = 662;
    static constexpr int kProxyAddressLabelId = 870;
    static constexpr int kProxyAddressId = 857;
    static constexpr int kProxyLoginLabelId = 807;
    static constexpr int kProxyLoginId = 858;
    static constexpr int kProxyPasswordLabelId = 842;
    static constexpr int kProxyPasswordId = 859;
    static constexpr int kLdapEnabledId = 661;
    static constexpr int kSetDefaultId = 629;
    static constexpr int kOkId = 1;
    static constexpr int kCancelId = 2;

    explicit ConnectionSettingsDlg(QWidget* parent = nullptr);
    ~ConnectionSettingsDlg() override;

    // The values exchanged with the controls: into them when the dialog opens, out of them
    // on OK. OK refuses, saying why, a server address (or, with the proxy on, a proxy
    // address) whose port could not be stored as typed (IsUsableAddress).
    std::string m_serverAddress; // host or host:port
    bool m_proxyEnabled = false;
    std::string m_proxyAddress; // host or host:port
    std::string m_proxyLogin;
    std::string m_proxyPassword;
    bool m_ldapEnabled = false;

    bool OnInitDialog() override;

    // "Set Default": the default server address, no proxy, no domain sign-in.
    void OnSetDefault();
    // The proxy address, login and password and their labels are enabled exactly while
    // "Enable proxy connection" is checked.
    void ApplyProxyRule();

protected:
    void accept() override;

private:
    void ValuesToControls();

    QLineEdit* m_serverEdit = nullptr;
    QCheckBox* m_proxyCheck = nullptr;
    QLineEdit* m_proxyAddressEdit = nullptr;
    QLineEdit* m_proxyLoginEdit = nullptr;
    QLineEdit* m_proxyPasswordEdit = nullptr;
    QCheckBox* m_ldapCheck = nullptr;
};

// Whether an address typed as "host" or "host:port" can be stored as typed: when a port
// follows the colon it is a number from 1 to 65535 and nothing follows it. A profile reads
// any other text after the colon as port 0, which no connection reaches. An address without
// a port (or an empty one) takes the usual port.
bool IsUsableAddress(std::string_view address);
// Whether the text is a port that can be stored: digits only, 1 to 65535.
bool IsPortNumber(std::string_view text);
// The text that tells why an address IsUsableAddress (or a profile's GetUnusableAddress)
// refuses cannot be used now, or (at closing) was not saved, with "%1" for the address: an
// IPv6 address is no bad port, and told as one the operator would look for a fault in a port
// that is right.
std::uint32_t AddressRefusedTextId(std::string_view address);
std::uint32_t AddressNotSavedTextId(std::string_view address);

} // namespace vexlo
