/*
 * Shows the account of each messenger network, its chat privacy and one status synchronization
 * choice shared by the networks. The load pass of Exchange copies the stored accounts and the
 * "settings_" properties into maps keyed by protocol name, and m_rows ties each row of the network
 * list to such a name. Choosing a network fills the fields from those copies, and the edit
 * handlers change the copies rather than the stored values. The save pass writes them back and
 * signs on again where the login or password changed, while Connect stores and uses the selected
 * account at once. Until a load has filled the maps, the handlers find no entry and do nothing.
 */
#include "preferences/ui/preferences_im.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "core/message_box.h"
#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "core/product_info.h"
#include "core/settings/operator_store.h"
#include "core/settings/preferences.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/ui/addin_manager_dlg.h"
#include "core/url_opener.h"
#include "platform/text/text.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "preferences/private_fields.h"
#include "preferences/ui/preferences_control.h"
#include "preferences/ui/preferences_dlg.h"
#include "server/session_context.h"
#include "server/zentravo_plugin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <utility>
#include <vector>

namespace vexlo {

namespace {

// The page is laid out in fixed coordinates against this size: fields end 3 short of the width, at
// 437, so changing it moves the right-hand column but not the rows.
constexpr int kWidth = 440;
constexpr int kHeight = 400;
// The page's icon in the preferences window's list.
constexpr int kPageIcon = 2035;

constexpr std::uint32_t kNetworkText = 34102;
constexpr std::uint32_t kAddMessengerText = 35093;
constexpr std::uint32_t kLoginText = 34103;
constexpr std::uint32_t kPasswordText = 34039;
constexpr std::uint32_t kForgotPasswordText = 34144;
constexpr std::uint32_t kPrivacyText = 34153;
constexpr std::uint32_t kAllowChatsText = 34157;
constexpr std::uint32_t kGeneralText = 34564;
constexpr std::uint32_t kSynchronizationText = 34232;

// The first line of a string (a label's text; the rest would be a tip).
std::string FirstLine(std::uint32_t id)
{
    const std::string text = LoadResString(id);
    // Without a line break find gives npos, and substr then returns the whole string.
    return text.substr(0, text.find('\n'));
}

QString Label(std::uint32_t id)
{
    return QString::fromStdString(FirstLine(id));
}

// Places a child window by its corners (x from, y from, x to, y to).
template <typename Widget> Widget* Put(Widget* widget, int id, int x1, int y1, int x2, int y2)
{
    // Corners become a size here: 7, 28 to 31, 52 gives a 24 by 24 label, just the size of the
    // icon pixmap shown in it. An id of 0 leaves the widget without a control id.
    widget->setGeometry(x1, y1, x2 - x1, y2 - y1);
    if (id)
        platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

ProtocolPlugin* FindProtocol(std::string_view key)
{
    // Null when the plug-in found is not a protocol plug-in, so callers test the result before
    // using it. Keys are UTF-8 on this page and are converted for the plug-in manager.
    return dynamic_cast<ProtocolPlugin*>(GetPluginManager().FindPlugin(platform::Utf8ToUtf16(key)));
}

// The names of the protocol plug-ins the page offers: every one but the server's.
std::vector<std::string> NetworkNames()
{
    std::vector<std::string> names;
    for (const std::u16string& name : GetPluginManager().GetPluginNames(PLUGIN_KIND_PROTOCOL)) {
        // The server's own protocol is left out here, which keeps it out of both the load and the
        // save pass. The converted names are the keys of the page's maps.
        if (name != kZentravoProtocolName)
            names.push_back(platform::Utf16ToUtf8(name));
    }
    return names;
}

bool HasProtocolsRight()
{
    return GetRightsManager().HasRight(PreferencesIM::kProtocolsRight);
}

Preferences& Settings()
{
    return GetSessionContext().settings;
}

} // namespace

// Creates the widgets at their final places and connects them, but loads no values; the list and
// the account fields stay disabled until Exchange(false) finds protocol plug-ins.
PreferencesIM::PreferencesIM(std::string caption, QIcon icon, std::string requestedKey,
                             QWidget* parent)
    : PreferencesPage(kPageId, caption, kApplicationGroup, icon, parent),
      m_requestedKey(std::move(requestedKey))
{
    SetPageSize(kWidth, kHeight);
    m_title = std::make_unique<PreferencesTitle>(caption, kPageId, true, this);
    m_separator = std::make_unique<PreferencesSeparator>(this);
    m_secondSeparator = std::make_unique<PreferencesSeparator>(this);
    m_privacy =
        std::make_unique<PreferencesSubtitle>(LoadResString(kPrivacyText), kPrivacyText, this);
    m_general =
        std::make_unique<PreferencesTitle>(LoadResString(kGeneralText), kGeneralText, false, this);
    m_synchronization = std::make_unique<PreferencesSubtitle>(LoadResString(kSynchronizationText),
                                                              kSynchronizationText, this);

    // Left edge of the field column: 440 / 2 - 20 = 200. Labels that stand beside a field end
    // there.
    const int half = kWidth / 2 - 20;
    m_iconStatic = Put(platform::ui::NewPlainLabel(this), 0, 7, 28, 31, 52);
    if (!icon.isNull())
        m_iconStatic->setPixmap(icon.pixmap(24, 24));
    Put(platform::ui::NewPlainLabel(Label(kNetworkText), this), 0, 35, 32, half, 48);
    // The page is the parent and deletes the widget; the member is a plain pointer that must not
    // be deleted separately.
    m_networks = Put(new QComboBox(this), kNetworkListId, half, 30, kWidth - 3, 52);
    m_addMessenger = Put(new ServiceLink(this), kAddMessengerId, half, 60, kWidth - 3, 76);
    m_addMessenger->setText(Label(kAddMessengerText));
    m_addMessenger->setEnabled(HasProtocolsRight());
    Put(platform::ui::NewPlainLabel(Label(kLoginText), this), 0, 35, 96, half, 112);
    m_login = Put(new QLineEdit(this), kLoginId, half, 94, kWidth - 3, 114);
    Put(platform::ui::NewPlainLabel(Label(kPasswordText), this), 0, 35, 122, half, 142);
    m_password = Put(new QLineEdit(this), kPasswordId, half, 120, kWidth - 3, 140);
    m_password->setEchoMode(QLineEdit::Password);
    // The two buttons share a row: Connect spans 200 to 280 and Disconnect 290 to 370.
    m_connect =
        Put(new QPushButton(Label(kConnectId), this), kConnectId, half, 146, kWidth / 2 + 60, 172);
    m_disconnect = Put(new QPushButton(Label(kDisconnectId), this), kDisconnectId, kWidth / 2 + 70,
                       146, kWidth / 2 + 150, 172);
    m_autoLogin =
        Put(new QCheckBox(Label(kAutoLoginId), this), kAutoLoginId, half, 176, kWidth - 3, 192);
    m_forgotPassword = Put(new ServiceLink(this), kForgotPasswordId, half, 200, kWidth - 3, 216);
    m_forgotPassword->setText(Label(kForgotPasswordText));
    Put(platform::ui::NewPlainLabel(Label(kAllowChatsText), this), 0, 35, 256, kWidth - 3, 270);
    m_anyone = Put(new QRadioButton(Label(kAnyoneId), this), kAnyoneId, 38, 274, kWidth - 3, 289);
    m_onlyRizerods = Put(new QRadioButton(Label(kOnlyRizerodsId), this), kOnlyRizerodsId, 38, 290,
                         kWidth - 3, 305);
    // The check box caption ends with the product name, which depends on the session's mode at the
    // time the page is built.
    const std::string product =
        GetSessionContext().communicatorMode ? kCommunicatorProductName : kContactCentreProductName;
    m_synchronize =
        Put(new QCheckBox(Label(kSynchronizeId) + QString::fromStdString(product), this),
            kSynchronizeId, 35, 366, kWidth - 3, 386);
    // Qt makes push buttons in a dialog auto-default, so Enter in the login or password field
    // could otherwise press Connect.
    for (QPushButton* button : {m_connect, m_disconnect})
        button->setAutoDefault(false);

    // The load pass enables these three again; without any protocol plug-in they stay disabled.
    for (QWidget* widget : std::initializer_list<QWidget*>{m_networks, m_login, m_password})
        widget->setEnabled(false);
    // This count is taken before the server's protocol is filtered out, unlike NetworkNames, so a
    // single name is still treated as having no network to set up.
    if (GetPluginManager().GetPluginNames(PLUGIN_KIND_PROTOCOL).size() <= 1) {
        for (QWidget* widget : std::initializer_list<QWidget*>{
                 m_connect, m_disconnect, m_autoLogin, m_forgotPassword, m_anyone, m_onlyRizerods})
            widget->setEnabled(false);
    }

    // The signals used here (activated, textEdited, clicked) come from the operator's actions and
    // not from setCurrentIndex, setText or setChecked. ShowSelected can therefore fill the fields
    // without marking an account as changed, and the load pass has to call it itself.
    connect(m_networks, &QComboBox::activated, this, [this](int) { ShowSelected(); });
    connect(m_login, &QLineEdit::textEdited, this, [this] { OnLoginEdited(); });
    connect(m_password, &QLineEdit::textEdited, this, [this] { OnPasswordEdited(); });
    connect(m_autoLogin, &QCheckBox::clicked, this, [this] { OnAutoLogin(); });
    connect(m_anyone, &QRadioButton::clicked, this, [this] { OnPrivacyChanged(); });
    connect(m_onlyRizerods, &QRadioButton::clicked, this, [this] { OnPrivacyChanged(); });
    connect(m_connect, &QPushButton::clicked, this, [this] { OnConnect(); });
    connect(m_disconnect, &QPushButton::clicked, this, [this] { OnDisconnect(); });
    m_forgotPassword->callback = [this](ServiceLink&) { OnForgotPassword(); };
    m_addMessenger->callback = [this](ServiceLink&) { OnAddMessenger(); };
}

PreferencesIM::~PreferencesIM() = default;

bool PreferencesIM::OnInitDialog()
{
    // The headings and separators go into gaps left by the constructor's rows: the separator at
    // 79, for example, lies between the link ending at 76 and the login field starting at 94.
    // Moving a row means checking these offsets too.
    PreferencesPage::OnInitDialog();
    m_title->Create(0, 0);
    m_separator->Create(0, 79);
    m_secondSeparator->Create(0, 222);
    m_privacy->Create(0, 232);
    m_general->Create(0, 312);
    m_synchronization->Create(0, 342);
    return true;
}

namespace {
// "The value of "%1" cannot contain ";": ..."
constexpr std::uint32_t kSeparatorTextId = 35990;
// "The account of %1 was not saved: ..."
constexpr std::uint32_t kAccountNotSavedTextId = 61561;

// Whether the page's copy of the account differs from the one the settings object holds, as
// the page showed it when it loaded (an account whose password could not be read shows
// without automatic sign-on).
bool DiffersFromHeld(const std::string& key, const Account& account)
{
    // An account missing from the settings counts as different. Flags are compared as on or off,
    // so 1 and 2 are equal. The password is not compared, because the caller asks only when the
    // page's copy has none.
    const Preferences::Accounts& held = GetSessionContext().settings.GetAccounts();
    const auto found = held.find(key);
    return found == held.end() || found->second.login != account.login ||
           (found->second.flags != 0) != (account.flags != 0);
}
} // namespace

std::string PreferencesIM::SelectedKey() const
{
    // An empty list has the current index -1, which no row uses, so the result is an empty string
    // and the handlers stop on it.
    const auto row = m_rows.find(m_networks->currentIndex());
    return row == m_rows.end() ? std::string() : row->second;
}

std::string PreferencesIM::NetworkLabel(const std::string& key) const
{
    // Searches by value, since m_rows maps row to key. A key without a row comes back unchanged,
    // so a message still has something to name.
    for (const auto& [row, name] : m_rows) {
        if (name == key)
            return m_networks->itemText(row).toStdString();
    }
    return key;
}

// Both passes go through the networks in NetworkNames order. Saving compares each copy with what
// the load pass recorded, so the loaded values must stay untouched between the two.
void PreferencesIM::Exchange(bool save)
{
    if (save) {
        // With no current operator, no account or "settings_" property is written; the
        // synchronization choice after the loop still is.
        const bool profile = GetOperatorStore().GetCurrent() != nullptr;
        // The networks whose changes the server does not get (see below).
        std::string notSaved;
        for (const std::string& name : NetworkNames()) {
            const auto account = m_accounts.find(name);
            // Networks the load pass skipped, such as hidden ones, have no copy here and so are
            // left as stored.
            if (account == m_accounts.end() || !profile)
                continue;
            const Account& copy = account->second;
            // An account whose stored password could not be read here is not written back
            // without a new password: what was changed in it would be gone at the next
            // sign-in without a word.
            const bool refused = copy.password.empty() && IsAccountUndeciphered(name);
            if (refused && DiffersFromHeld(name, copy)) {
                for (const auto& [row, key] : m_rows) {
                    if (key != name)
                        continue;
                    // Names are joined for one message after the loop, as in "A, B", rather than
                    // one message box per network.
                    if (!notSaved.empty())
                        notSaved += ", ";
                    notSaved += m_networks->itemText(row).toStdString();
                }
            }
            const auto settings = m_settings.find(name);
            if (settings != m_settings.end()) {
                // An account refused above is said so there, not twice.
                const Account& loaded = settings->second.loadedAccount;
                // Compares with the account as loaded, not as now stored, so a change already
                // stored by Connect still counts. A flag going from 1 to 2 would not count as a
                // change.
                const bool accountChanged = loaded.login != copy.login ||
                                            loaded.password != copy.password ||
                                            (loaded.flags != 0) != (copy.flags != 0);
                // A refused account does not hide a changed chat choice: that travels in the
                // separate "settings_" property and is still noted.
                if ((accountChanged && !refused) ||
                    settings->second.loadedChatFromAnyone != settings->second.chatFromAnyone)
                    NoteServerKeptChange(NetworkLabel(name));
            }
            // A network the page had no account for (none stored, or one whose stored value it
            // cannot read) and left empty is not written: "0;;" would replace what the server
            // holds for it. Told by what the page loaded, not by the settings now: the fields
            // asked again while the window is open leave the accounts out until they come, and
            // one that came after the load was never shown here.
            const bool accountLoaded =
                settings != m_settings.end() && settings->second.accountLoaded;
            const bool noneLeftEmpty =
                !accountLoaded && copy.login.empty() && copy.password.empty() && copy.flags == 0;
            if (!noneLeftEmpty)
                SetImAccount(name, Settings(), copy.login, copy.password, copy.flags != 0, true);
            if (settings == m_settings.end())
                continue;
            // Written in the form the load pass parses, for example "modify=0&chatAnyone=1". The
            // modify part goes back as it was loaded, since no control on this page changes it.
            GetRizerodStore().SetMyProperty(
                "settings_" + name,
                std::string("modify=") + (settings->second.modifyAllowed ? "1" : "0") +
                    "&chatAnyone=" + (settings->second.chatFromAnyone ? "1" : "0"));
            // Set by login and password edits only. A change of automatic sign-on or chat privacy
            // alone is stored without interrupting the connection.
            if (settings->second.changed) {
                // The network signs on again with its new login and password.
                if (ProtocolPlugin* plugin = FindProtocol(name)) {
                    // The old session is dropped first, so the sign-on below starts with the new
                    // login instead of meeting a connection made with the old one.
                    plugin->Disconnect();
                    ConnectPlugin(*plugin, copy);
                }
                // Cleared so that another save pass does not sign on a second time for the same
                // edit.
                settings->second.changed = false;
            }
        }
        Settings().SetIntSetting("SynchronizeIMStatus", m_synchronize->isChecked() ? 1 : 0, true);
        // Shown after the loop, when the remaining networks have been handled, so the message box
        // does not hold up their saving.
        if (!notSaved.empty())
            ShowMessageBox(FormatResString(kAccountNotSavedTextId, IsolateText(notSaved)), MB_OK,
                           static_cast<QWidget*>(this), kInformationHeadingId, true);
        return;
    }

    // A second load (after "Default Settings") starts again from the stored accounts.
    m_networks->clear();
    // Unsaved edits are dropped along with the recorded loaded values. All four maps must be
    // emptied together with the list, because row numbers start again from 0.
    m_accounts.clear();
    m_links.clear();
    m_settings.clear();
    m_rows.clear();
    int selected = -1;
    if (!GetPluginManager().GetPluginNames(PLUGIN_KIND_PROTOCOL).empty()) {
        for (QWidget* widget : std::initializer_list<QWidget*>{m_networks, m_login, m_password})
            widget->setEnabled(true);
        const Preferences::Accounts& stored = Settings().GetAccounts();
        for (const std::string& name : NetworkNames()) {
            ProtocolPlugin* plugin = FindProtocol(name);
            // A network skipped here gets neither a row nor a copy, which is also what makes the
            // save pass pass over it.
            if (!plugin || plugin->IsHiddenFromAccounts())
                continue;
            // Taken before addItem, the count equals the index the new item will get: 0 for the
            // first, 1 for the second. Skipped networks leave no gaps.
            const int row = m_networks->count();
            const char16_t* description = plugin->GetDescription();
            // A plug-in without a description still gets its row, with empty text, so row numbers
            // and keys stay in step.
            m_networks->addItem(
                QString::fromStdString(description ? PluginTextToUtf8(description) : ""));
            if (name == m_requestedKey)
                selected = row;
            Account account;
            // A network with nothing stored starts from an empty account, so the operator can type
            // one in; accountLoaded below remembers the difference for the save pass.
            const auto found = stored.find(name);
            if (found != stored.end())
                account = found->second;
            account.protocolKey = name;
            m_accounts[name] = account;

            // The struct carries its own size, and both pointers start as null, so a plug-in that
            // does not handle the command leaves no stray addresses behind. The plug-in receives
            // the struct's address as an integer.
            ProtocolLinks links{sizeof(ProtocolLinks), nullptr, nullptr};
            SendPluginCommand(platform::Utf8ToUtf16(name), u"GetLinks", 0,
                              reinterpret_cast<std::uintptr_t>(&links));
            m_links[name] = Links{PluginTextToUtf8(links.first), PluginTextToUtf8(links.second)};
            m_rows[row] = name;

            std::map<std::string, std::string> values;
            // From "modify=1&chatAnyone=0" the operator may edit the account and chats are limited
            // to the contacts. A missing key reads as an empty string, so both choices are off
            // when the property is absent.
            ParseKeyValueList(GetRizerodStore().GetMyProperty("settings_" + name), values, "&");
            AccountSettings settings;
            settings.modifyAllowed = values["modify"] == "1";
            settings.chatFromAnyone = values["chatAnyone"] == "1";
            // These copies are the baseline for the save pass. The edit handlers must not touch
            // them, or changes would go unnoticed.
            settings.loadedAccount = account;
            settings.loadedChatFromAnyone = settings.chatFromAnyone;
            settings.accountLoaded = found != stored.end();
            m_settings[name] = settings;
        }
        // Without a row for the requested key the first network is shown. If no network was added,
        // the index stays -1 and ShowSelected returns at once.
        m_networks->setCurrentIndex(selected >= 0 ? selected : 0);
        ShowSelected();
    }
    // Loaded outside the plug-in check, because the choice does not belong to a single network.
    m_synchronize->setChecked(Settings().GetBoolSetting("SynchronizeIMStatus"));
}

// Fills the fields from the copies of the selected network, so edits made before switching to
// another network reappear on return. With no selection the fields are left alone.
void PreferencesIM::ShowSelected()
{
    const std::string key = SelectedKey();
    if (key.empty())
        return;
    const bool right = HasProtocolsRight();
    // Enabled first because the previously selected network may have disabled it; the link check
    // below disables it again when this network has no address.
    m_forgotPassword->setEnabled(true);
    if (const auto account = m_accounts.find(key); account != m_accounts.end()) {
        m_login->setText(QString::fromStdString(account->second.login));
        m_password->setText(QString::fromStdString(account->second.GetPassword()));
        m_autoLogin->setChecked(account->second.flags != 0);
    }
    // The network's name is the gateway's: a "&" in it is shown, never an access key.
    m_anyone->setText(Label(kAnyoneId) + platform::ui::PlainCaption(m_networks->currentText()));
    if (const auto settings = m_settings.find(key); settings != m_settings.end()) {
        // Either the general right or the network's own modify flag is enough: without the right,
        // "modify=1" still opens the account fields. The chat choice is not tied to this.
        const bool editable = right || settings->second.modifyAllowed;
        for (QWidget* widget : std::initializer_list<QWidget*>{m_login, m_password, m_autoLogin})
            widget->setEnabled(editable);
        (settings->second.chatFromAnyone ? m_anyone : m_onlyRizerods)->setChecked(true);
    }
    if (const auto links = m_links.find(key); links != m_links.end())
        m_forgotPassword->setEnabled(!links->second.second.empty());
    // Checked last so that it overrides the rights check above for the login and password fields.
    if (ProtocolPlugin* plugin = FindProtocol(key); plugin && plugin->IsHiddenFromAccounts()) {
        m_login->setEnabled(false);
        m_password->setEnabled(false);
    }
    m_login->update();
    m_password->update();
}

void PreferencesIM::OnLoginEdited()
{
    const std::string key = SelectedKey();
    const auto account = m_accounts.find(key);
    if (key.empty() || account == m_accounts.end())
        return;
    // Compared after trimming, so typing a space after the login neither changes the copy nor
    // marks the network for a new sign-on.
    const std::string login = m_login->text().trimmed().toStdString();
    if (login == account->second.login)
        return;
    // The stored account joins its fields with ";": such a login would not come back.
    if (login.find(';') != std::string::npos) {
        // Puts back the last accepted login, not just the text without ";": pasting "a;b" over
        // "anna" restores "anna". Setting text from code does not emit textEdited, so this handler
        // is not entered again.
        m_login->setText(QString::fromStdString(account->second.login));
        ShowMessageBox(FormatResString(kSeparatorTextId, "Login"), MB_OK,
                       static_cast<QWidget*>(this), kInformationHeadingId, true);
        return;
    }
    // Runs on each edit, so the copy follows the typing; it is stored when Connect or a save pass
    // takes it.
    account->second.login = login;
    if (const auto settings = m_settings.find(key); settings != m_settings.end())
        settings->second.changed = true;
}

void PreferencesIM::OnPasswordEdited()
{
    const std::string key = SelectedKey();
    const auto account = m_accounts.find(key);
    if (key.empty() || account == m_accounts.end())
        return;
    // Taken exactly as typed: unlike the login, it is not trimmed, so spaces at either end are
    // kept.
    const std::string password = m_password->text().toStdString();
    if (password == account->second.password)
        return;
    account->second.password = password;
    if (const auto settings = m_settings.find(key); settings != m_settings.end())
        settings->second.changed = true;
}

void PreferencesIM::OnAutoLogin()
{
    const auto account = m_accounts.find(SelectedKey());
    // The changed mark is left alone on purpose of the save logic: the new flag is stored with the
    // account but causes no new sign-on.
    if (account != m_accounts.end())
        account->second.flags = m_autoLogin->isChecked() ? 1 : 0;
}

void PreferencesIM::OnPrivacyChanged()
{
    const auto settings = m_settings.find(SelectedKey());
    // Both radio buttons lead here. They exclude each other, so an unchecked first button means
    // the contacts-only choice.
    if (settings != m_settings.end())
        settings->second.chatFromAnyone = m_anyone->isChecked();
}

void PreferencesIM::ConnectPlugin(ProtocolPlugin& plugin, const Account& account)
{
    // The parameters borrow the account's strings without copying them, so the account must
    // outlive the Connect call. Callers pass entries of m_accounts, which stay in place meanwhile.
    ConnectParams params;
    params.login = account.login.c_str();
    params.password = account.password.c_str();
    params.flag = 0;
    // Not silent: the operator asked for this sign-on here (Connect, or OK after a change),
    // so a network that refuses it must say why; only the sign-ons at sign-in are silent.
    plugin.Connect(&params, false);
}

// Uses the copy with the edits made so far, without waiting for OK, so a later Cancel does not
// take back the account stored here.
void PreferencesIM::OnConnect()
{
    const std::string key = SelectedKey();
    const auto account = m_accounts.find(key);
    if (key.empty() || account == m_accounts.end())
        return;
    const Account& copy = account->second;
    SetImAccount(key, Settings(), copy.login, copy.password, copy.flags != 0, false);
    if (ProtocolPlugin* plugin = FindProtocol(key)) {
        plugin->Disconnect();
        plugin->SetReconnectFlag(false);
        ConnectPlugin(*plugin, copy);
    }
    // The new login is already in use, so OK need not disconnect and sign on again; a further edit
    // sets the mark once more.
    if (const auto settings = m_settings.find(key); settings != m_settings.end())
        settings->second.changed = false;
}

void PreferencesIM::OnDisconnect()
{
    const std::string key = SelectedKey();
    if (key.empty())
        return;
    if (ProtocolPlugin* plugin = FindProtocol(key))
        plugin->Disconnect();
    // Keeps a following OK from signing the network on again right after the operator disconnected
    // it. The edited login and password remain in m_accounts and are still saved.
    if (const auto settings = m_settings.find(key); settings != m_settings.end())
        settings->second.changed = false;
}

void PreferencesIM::OnForgotPassword()
{
    // The address is the network's: one the desktop cannot open, or that is no web address,
    // is said so rather than the click doing nothing.
    const auto links = m_links.find(SelectedKey());
    if (links != m_links.end() && !links->second.second.empty())
        OpenUrlOrShowError(links->second.second, static_cast<QWidget*>(this));
}

void PreferencesIM::OnAddMessenger()
{
    // Checked again at the click, because the link's enabled state was set once, when the page was
    // built.
    if (!HasProtocolsRight())
        return;
    ShowAddinManager(window(), kPageId);
}

void InstallPreferencesIMPage()
{
    // The builder runs each time a preferences window creates its pages, so every window gets a
    // fresh page, which it then owns. The window's initial text becomes the requested network key.
    // The second callback stays empty because the page moves its values through its own Exchange.
    SetPreferencesPageSource(
        PreferencesDlg::kInstantMessengersPage,
        {[](PreferencesDlg& window) {
             window.AddPage(std::make_unique<PreferencesIM>(LoadResString(PreferencesIM::kPageId),
                                                            platform::ui::LoadIconById(kPageIcon),
                                                            window.GetInitialText()));
         },
         {}});
}

} // namespace vexlo
