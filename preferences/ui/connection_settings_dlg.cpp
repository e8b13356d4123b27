/*
 * Builds the connection settings form and moves its values between public members and controls.
 * The caller sets the members after construction and before the modal run; OnInitDialog copies
 * them into the controls and accept copies them back once the addresses pass the check. The
 * enabled state of the proxy fields follows the proxy check box and has to be reapplied whenever
 * code, not a click, changes that box. The free functions at the end judge an address and its port
 * and choose the matching refusal text; the login dialog uses the refusal text as well.
 */
#include "preferences/ui/connection_settings_dlg.h"

#include "controls/edit.h"
#include "core/message_box.h"
#include "core/product_info.h"
#include "core/settings/operator.h"
#include "core/settings/preferences.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "server/session_context.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

namespace vexlo {

namespace {

// "The address "%1" cannot be used: the port after ":" must be a number from 1 to 65535. ..."
constexpr std::uint32_t kAddressRefusedTextId = 61653;
// "The address "%1" was not saved: the port after ":" must be a number from 1 to 65535. ..."
constexpr std::uint32_t kAddressNotSavedTextId = 61654;
// "The address "%1" cannot be used: it is an IPv6 address. ..." and "... was not saved: ..."
constexpr std::uint32_t kIpv6RefusedTextId = 61502;
constexpr std::uint32_t kIpv6NotSavedTextId = 61512;
constexpr std::uint32_t kServerGroupTextId = 61808;        // "Server"
constexpr std::uint32_t kServerAddressLabelTextId = 61807; // "Server address:"
constexpr std::uint32_t kProxyGroupTextId = 61809;         // "Proxy"
constexpr std::uint32_t kAdvancedGroupTextId = 61810;      // "Advanced authorization"

// Returns the widget with its own type, so a control can be created, numbered and stored in one
// expression. ApplyProxyRule later finds controls by these ids.
template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

// Both conversions treat the std::string side as UTF-8, so non-ASCII text survives the way into a
// control and back.
QString ToQ(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string FromQ(const QString& text)
{
    return text.toStdString();
}

} // namespace

// Only builds the controls: the value members still hold their defaults here, because the caller
// fills them after construction. Parents own the widgets, so nothing is deleted by hand.
ConnectionSettingsDlg::ConnectionSettingsDlg(QWidget* parent) : Dialog(IDD, parent)
{
    auto* layout = new QVBoxLayout(this);

    auto* server = new QGroupBox(ToQ(LoadResString(kServerGroupTextId)), this);
    auto* serverLayout = new QFormLayout(server);
    m_serverEdit = WithId(new Edit(server), kServerAddressId);
    serverLayout->addRow(
        platform::ui::NewPlainLabel(ToQ(LoadResString(kServerAddressLabelTextId)), server),
        m_serverEdit);
    layout->addWidget(server);

    auto* proxy = new QGroupBox(ToQ(LoadResString(kProxyGroupTextId)), this);
    auto* proxyLayout = new QFormLayout(proxy);
    m_proxyCheck = WithId(new QCheckBox(proxy), kProxyEnabledId);
    proxyLayout->addRow(m_proxyCheck);
    m_proxyAddressEdit = WithId(new Edit(proxy), kProxyAddressId);
    proxyLayout->addRow(WithId(platform::ui::NewPlainLabel(proxy), kProxyAddressLabelId),
                        m_proxyAddressEdit);
    m_proxyLoginEdit = WithId(new Edit(proxy), kProxyLoginId);
    proxyLayout->addRow(WithId(platform::ui::NewPlainLabel(proxy), kProxyLoginLabelId),
                        m_proxyLoginEdit);
    m_proxyPasswordEdit = WithId(new Edit(proxy), kProxyPasswordId);
    m_proxyPasswordEdit->setEchoMode(QLineEdit::Password);
    proxyLayout->addRow(WithId(platform::ui::NewPlainLabel(proxy), kProxyPasswordLabelId),
                        m_proxyPasswordEdit);
    layout->addWidget(proxy);

    auto* advanced = new QGroupBox(ToQ(LoadResString(kAdvancedGroupTextId)), this);
    auto* advancedLayout = new QVBoxLayout(advanced);
    m_ldapCheck = WithId(new QCheckBox(advanced), kLdapEnabledId);
    advancedLayout->addWidget(m_ldapCheck);
    layout->addWidget(advanced);

    auto* buttons = new QHBoxLayout;
    auto* setDefault = WithId(new QPushButton(this), kSetDefaultId);
    // An auto-default button becomes the default one when it takes the focus. With that off here
    // and on Cancel, Enter in a field keeps meaning OK.
    setDefault->setAutoDefault(false);
    auto* ok = WithId(new QPushButton(this), kOkId);
    ok->setDefault(true);
    auto* cancel = WithId(new QPushButton(this), kCancelId);
    cancel->setAutoDefault(false);
    buttons->addWidget(setDefault);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // The clicked signal comes from the operator only; setChecked does not emit it. Code that sets
    // the box must therefore call ApplyProxyRule itself.
    connect(m_proxyCheck, &QCheckBox::clicked, this, &ConnectionSettingsDlg::ApplyProxyRule);
    connect(setDefault, &QPushButton::clicked, this, &ConnectionSettingsDlg::OnSetDefault);
    connect(ok, &QPushButton::clicked, this, &ConnectionSettingsDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &ConnectionSettingsDlg::reject);
}

ConnectionSettingsDlg::~ConnectionSettingsDlg() = default;

bool ConnectionSettingsDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    ValuesToControls();
    const QIcon icon = platform::ui::LoadIconById(GetProductIcon());
    if (!icon.isNull())
        setWindowIcon(icon);
    ApplyProxyRule();
    return true;
}

// Sets values only and leaves the enabled states alone, so both callers run ApplyProxyRule
// afterwards.
void ConnectionSettingsDlg::ValuesToControls()
{
    m_serverEdit->setText(ToQ(m_serverAddress));
    m_proxyCheck->setChecked(m_proxyEnabled);
    m_proxyAddressEdit->setText(ToQ(m_proxyAddress));
    m_proxyLoginEdit->setText(ToQ(m_proxyLogin));
    m_proxyPasswordEdit->setText(ToQ(m_proxyPassword));
    m_ldapCheck->setChecked(m_ldapEnabled);
}

void ConnectionSettingsDlg::ApplyProxyRule()
{
    const bool enabled = m_proxyCheck->isChecked();
    // The labels have no member pointers, so the whole group is reached by id; an id without a
    // control is skipped.
    for (int id : {kProxyAddressLabelId, kProxyAddressId, kProxyLoginLabelId, kProxyLoginId,
                   kProxyPasswordLabelId, kProxyPasswordId}) {
        if (QWidget* control = GetDlgItem(id))
            control->setEnabled(enabled);
    }
}

// Overwrites the value members at once, not just the controls, so they may differ from what the
// caller passed in even after Cancel. The caller must read them only when the result is kOkId.
void ConnectionSettingsDlg::OnSetDefault()
{
    const std::string address =
        GetSessionContext().settings.GetStringSetting("DefaultServerAddress");
    // An empty setting falls back to the built-in host, so the server field is not left blank for
    // lack of a configured default.
    m_serverAddress = address.empty() ? std::string(kBuiltInServerHost) : address;
    m_proxyEnabled = false;
    m_proxyAddress.clear();
    m_proxyLogin.clear();
    m_proxyPassword.clear();
    m_ldapEnabled = false;
    ValuesToControls();
    ApplyProxyRule();
}

// Splits at the first colon after trimming outer blanks. "host", "host:" and "host: 443" pass;
// "host:0", "host:80x" and ":443" do not. In "fe80::1" the text after the first colon is ":1",
// which is not all digits, so it is refused too.
bool IsUsableAddress(std::string_view address)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!address.empty() && blank(address.front()))
        address.remove_prefix(1);
    while (!address.empty() && blank(address.back()))
        address.remove_suffix(1);
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos)
        return true;
    // A port with no host before it would be read as the host.
    if (colon == 0)
        return false;
    // Blanks around the port are read past, as the profile reads it.
    std::string_view port = address.substr(colon + 1);
    while (!port.empty() && blank(port.front()))
        port.remove_prefix(1);
    return port.empty() || IsPortNumber(port);
}

std::uint32_t AddressRefusedTextId(std::string_view address)
{
    return IsIpv6Address(address) ? kIpv6RefusedTextId : kAddressRefusedTextId;
}

std::uint32_t AddressNotSavedTextId(std::string_view address)
{
    return IsIpv6Address(address) ? kIpv6NotSavedTextId : kAddressNotSavedTextId;
}

bool IsPortNumber(std::string_view text)
{
    // Five characters at most, all digits, keeps stoi from throwing or overflowing: the largest
    // value it can see is 99999. Leading zeros count towards the length, so "00080" passes as 80
    // while "000080" is refused.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const int number = std::stoi(std::string(text));
    return number >= 1 && number <= 65535;
}

// Validates first and writes the members last, so a refusal leaves them untouched and the dialog
// open. The server is checked before the proxy, and only the first bad address is reported. With
// the proxy off its address is not checked, yet it is still taken over below.
void ConnectionSettingsDlg::accept()
{
    // A port that could not be stored as typed is said here, where it can be corrected; the
    // sign-in would otherwise fail later with no word of the address.
    QLineEdit* refused = nullptr;
    if (!IsUsableAddress(FromQ(m_serverEdit->text())))
        refused = m_serverEdit;
    else if (m_proxyCheck->isChecked() && !IsUsableAddress(FromQ(m_proxyAddressEdit->text())))
        refused = m_proxyAddressEdit;
    if (refused) {
        refused->setFocus();
        const std::string address = FromQ(refused->text());
        ShowMessageBox(FormatResString(AddressRefusedTextId(address), IsolateText(address)), MB_OK,
                       static_cast<QWidget*>(this), kInformationHeadingId, true);
        return;
    }
    // The texts are taken exactly as typed; the trimming in IsUsableAddress works on its own view
    // and does not reach them.
    m_serverAddress = FromQ(m_serverEdit->text());
    m_proxyEnabled = m_proxyCheck->isChecked();
    m_proxyAddress = FromQ(m_proxyAddressEdit->text());
    m_proxyLogin = FromQ(m_proxyLoginEdit->text());
    m_proxyPassword = FromQ(m_proxyPasswordEdit->text());
    m_ldapEnabled = m_ldapCheck->isChecked();
    // Comes after the members are set, since the caller reads them as soon as the modal run
    // returns kOkId.
    EndDialog(kOkId);
}

} // namespace vexlo
