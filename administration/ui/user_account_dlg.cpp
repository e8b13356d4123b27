/*
 * Builds and runs the modal window that edits one operator's SIP, network and news accounts.
 * LoadUser reads the operator's stored properties and hands each page its strings; the pages parse
 * them into their own fields and show them. On OK every page first takes its controls back into
 * those fields with Collect, and only then does SaveUser ask for the stored form, put it all on a
 * copy of the operator's record and save that once. The pages do not reach the store themselves.
 * LoadUser has to come before OnInitDialog, which builds the title from the loaded id.
 */
#include "administration/ui/user_account_dlg.h"

#include "administration/ui/users_dlg.h"
#include "contacts/rizerod_store.h"
#include "controls/captions.h"
#include "core/message_box.h"
#include "core/settings/preferences.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "preferences/private_fields.h"
#include "server/commands.h"
#include "server/session_context.h"
#include "core/text_helpers.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>

#include <algorithm>
#include <sstream>

namespace vexlo {

namespace {

constexpr int kWindowIconId = 1061;
constexpr std::uint32_t kPhoneTabId = 34088;
constexpr std::uint32_t kNewsTabId = 35211;
// The window title is this text, a colon and the operator's name.
constexpr std::uint32_t kUserAccountId = 35347;
// "The contact could not be saved: ..." (the contact window's text).
constexpr std::uint32_t kNotSavedTextId = 61341;
constexpr std::uint32_t kLoginLabelTextId = 61797;          // "Account (login/number):"
// The network pages and the SIP page share this caption.
constexpr std::uint32_t kPasswordLabelTextId = 61798;       // "Password:"
constexpr std::uint32_t kSipDomainLabelTextId = 61799;      // "SIP domain:"
constexpr std::uint32_t kSipProxyLabelTextId = 61800;       // "SIP proxy address:"
constexpr std::uint32_t kNumberLabelTextId = 61801;         // "Account number:"
constexpr std::uint32_t kChannelAddressLabelTextId = 61802; // "RSS chanel address:"
constexpr std::uint32_t kChannelsLabelTextId = 61803;       // "Subscribed RSS chanels:"
constexpr std::uint32_t kEnableNetworkTextId = 61850;       // "Enable protocol"
constexpr std::uint32_t kSignOnTextId = 34105;              // "Automatically log in when connected"
constexpr std::uint32_t kMayChangeTextId = 61851; // "Allow user to change credentials at any time"
constexpr std::uint32_t kEnableSipTextId = 61852; // "Enable SIP account"
constexpr std::uint32_t kManageChannelsTextId = 61853; // "Allow user to manage chanels"
// The own news page's buttons.
constexpr std::uint32_t kAddTextId = 35222;    // "Add"
constexpr std::uint32_t kRemoveTextId = 34073; // "Remove"

// Returns the widget it was given, so a control can be made, numbered and assigned in one
// expression. The ids repeat between pages (634 is the login, the SIP domain and the channel
// address), so one identifies a control only within its page.
template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

// The program's strings are UTF-8, which is what fromStdString expects; Value is the way back.
QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string Value(const QLineEdit* edit)
{
    return edit->text().toStdString();
}

// Hides what is typed on screen only: Value still returns the plain text.
QLineEdit* PasswordEdit(QWidget* parent, int id)
{
    auto* edit = WithId(new QLineEdit(parent), id);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// The edit text replaces the password unless it is the mask.
void TakePassword(const QLineEdit* edit, std::string& password)
{
    // Load puts the mask in the edit when a password is stored, so an untouched edit comes back as
    // the mask and the password in the fields stays. An emptied edit is not the mask and clears
    // the password.
    const std::string text = Value(edit);
    if (text != kPasswordMask)
        password = text;
}

// Why a field cannot be stored: the stored forms join their fields with ";".
constexpr std::uint32_t kSeparatorTextId = 35990;

// The field is named by its caption, in the loaded language, without the caption's colon.
std::string SeparatorError(std::uint32_t captionTextId)
{
    std::string field = LoadResString(captionTextId);
    // "SIP domain:" becomes "SIP domain". The empty check comes first because back() on an empty
    // string is undefined.
    while (!field.empty() && (field.back() == ':' || field.back() == ' '))
        field.pop_back();
    return FormatResString(kSeparatorTextId, field);
}

// Splits at whitespace and keeps the first of equal words in their order: "a b a" gives a, b. Runs
// of blanks yield no empty words, and an empty text gives an empty list.
std::vector<std::string> SplitBlanks(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream stream(text);
    std::string word;
    while (stream >> word) {
        if (std::find(words.begin(), words.end(), word) == words.end())
            words.push_back(word);
    }
    return words;
}

} // namespace

// --- the network page ----------------------------------------------------------------------

AccountProtocolPage::AccountProtocolPage(std::string key, std::string networkName, QWidget* parent)
    : QWidget(parent), m_key(std::move(key)), m_networkName(std::move(networkName))
{
    // The controls are children of the page and Qt deletes them with it; the member pointers do
    // not own them.
    auto* form = new QFormLayout(this);
    m_login = WithId(new QLineEdit(this), 634);
    form->addRow(NewFieldCaption(kLoginLabelTextId, m_login), m_login);
    m_passwordEdit = PasswordEdit(this, 673);
    form->addRow(NewFieldCaption(kPasswordLabelTextId, m_passwordEdit), m_passwordEdit);
    m_enabled = WithId(new QCheckBox(Text(LoadResString(kEnableNetworkTextId)), this), 660);
    m_signOn = WithId(new QCheckBox(Text(LoadResString(kSignOnTextId)), this), 661);
    m_mayChange = WithId(new QCheckBox(Text(LoadResString(kMayChangeTextId)), this), 662);
    for (QCheckBox* box : {m_enabled, m_signOn, m_mayChange})
        form->addRow(box);
}

void AccountProtocolPage::Load(const std::string& account, bool enabled,
                               const std::string& settings, const std::string& operatorId)
{
    // Kept because Store has to write the account with the same operator id it was read with.
    m_operatorId = operatorId;
    // Starts from fresh fields, so nothing from an operator loaded earlier stays behind.
    m_fields = ProtocolAccountFields();
    ReadProtocolAccount(account, operatorId, m_fields);
    ReadProtocolSettings(settings, m_fields);
    // Whether the network is on is stored in the operator's list of enabled networks, not on this
    // page's account, so the caller passes it in; set after the two reads, it has the last word.
    m_fields.enabled = enabled;
    m_login->setText(Text(m_fields.login));
    // Only the mask reaches the control; the real password stays in m_fields. An empty edit shows
    // that no password is stored.
    m_passwordEdit->setText(m_fields.password.empty() ? QString()
                                                      : Text(std::string(kPasswordMask)));
    m_enabled->setChecked(m_fields.enabled);
    m_signOn->setChecked(m_fields.signOn);
    m_mayChange->setChecked(m_fields.mayChange);
}

// The login is checked before anything is assigned, so a refused page keeps its earlier fields
// while the controls keep what was typed.
bool AccountProtocolPage::Collect(std::string& error)
{
    if (HasFieldSeparator(Value(m_login))) {
        error = SeparatorError(kLoginLabelTextId);
        m_login->setFocus();
        return false;
    }
    m_fields.login = Value(m_login);
    TakePassword(m_passwordEdit, m_fields.password);
    m_fields.enabled = m_enabled->isChecked();
    m_fields.signOn = m_signOn->isChecked();
    m_fields.mayChange = m_mayChange->isChecked();
    return true;
}

// Writes from m_fields and not from the controls, so what was typed since the last Collect is not
// included.
void AccountProtocolPage::Store(std::string& account, std::string& settings, bool& enabled) const
{
    account = WriteProtocolAccount(m_fields, m_operatorId);
    settings = WriteProtocolSettings(m_fields);
    enabled = m_fields.enabled;
}

// --- the SIP page --------------------------------------------------------------------------

AccountSipPage::AccountSipPage(QWidget* parent) : QWidget(parent)
{
    auto* form = new QFormLayout(this);
    m_domain = WithId(new QLineEdit(this), 634);
    form->addRow(NewFieldCaption(kSipDomainLabelTextId, m_domain), m_domain);
    m_proxy = WithId(new QLineEdit(this), 673);
    form->addRow(NewFieldCaption(kSipProxyLabelTextId, m_proxy), m_proxy);
    m_number = WithId(new QLineEdit(this), 642);
    form->addRow(NewFieldCaption(kNumberLabelTextId, m_number), m_number);
    m_passwordEdit = PasswordEdit(this, 857);
    form->addRow(NewFieldCaption(kPasswordLabelTextId, m_passwordEdit), m_passwordEdit);
    m_enabled = WithId(new QCheckBox(Text(LoadResString(kEnableSipTextId)), this), 660);
    m_mayChange = WithId(new QCheckBox(Text(LoadResString(kMayChangeTextId)), this), 662);
    form->addRow(m_enabled);
    form->addRow(m_mayChange);
}

// Unlike on a network page, the enabled flag is not an argument here: it belongs to the fields
// filled from the two strings.
void AccountSipPage::Load(const std::string& sip, const std::string& settings,
                          const std::string& operatorId)
{
    m_operatorId = operatorId;
    m_fields = SipAccountFields();
    ReadSipAccount(sip, operatorId, m_fields);
    ReadSipSettings(settings, m_fields);
    m_domain->setText(Text(m_fields.domain));
    m_proxy->setText(Text(m_fields.proxy));
    m_number->setText(Text(m_fields.number));
    m_passwordEdit->setText(m_fields.password.empty() ? QString()
                                                      : Text(std::string(kPasswordMask)));
    m_enabled->setChecked(m_fields.enabled);
    m_mayChange->setChecked(m_fields.mayChange);
}

bool AccountSipPage::Collect(std::string& error)
{
    // Checked in the order of the form, and the first bad field gets the focus and is named in the
    // error: a good domain followed by a proxy with a separator reports the proxy. No field is
    // taken until all three pass.
    const std::pair<QLineEdit*, std::uint32_t> fields[] = {{m_domain, kSipDomainLabelTextId},
                                                           {m_proxy, kSipProxyLabelTextId},
                                                           {m_number, kNumberLabelTextId}};
    for (const auto& [edit, captionTextId] : fields) {
        if (HasFieldSeparator(Value(edit))) {
            error = SeparatorError(captionTextId);
            edit->setFocus();
            return false;
        }
    }
    m_fields.domain = Value(m_domain);
    m_fields.proxy = Value(m_proxy);
    m_fields.number = Value(m_number);
    TakePassword(m_passwordEdit, m_fields.password);
    m_fields.enabled = m_enabled->isChecked();
    m_fields.mayChange = m_mayChange->isChecked();
    return true;
}

void AccountSipPage::Store(std::string& sip, std::string& settings) const
{
    sip = WriteSipAccount(m_fields, m_operatorId);
    settings = WriteSipSettings(m_fields);
}

// --- the news page -------------------------------------------------------------------------

AccountNewsPage::AccountNewsPage(std::vector<std::string> builtIn, QWidget* parent)
    : QWidget(parent), m_builtIn(std::move(builtIn))
{
    auto* layout = new QVBoxLayout(this);
    m_manage = WithId(new QCheckBox(Text(LoadResString(kManageChannelsTextId)), this), 661);
    layout->addWidget(m_manage);
    layout->addWidget(NewCaption(kChannelAddressLabelTextId, this));
    auto* row = new QHBoxLayout;
    m_address = WithId(new QLineEdit(this), 634);
    row->addWidget(m_address, 1);
    auto* add = WithId(new QPushButton(Text(LoadResString(kAddTextId)), this), 879);
    m_remove = WithId(new QPushButton(Text(LoadResString(kRemoveTextId)), this), 889);
    row->addWidget(add);
    row->addWidget(m_remove);
    layout->addLayout(row);
    layout->addWidget(NewCaption(kChannelsLabelTextId, this));
    m_list = WithId(new QListWidget(this), 666);
    layout->addWidget(m_list, 1);
    connect(add, &QPushButton::clicked, this, &AccountNewsPage::OnAdd);
    connect(m_remove, &QPushButton::clicked, this, &AccountNewsPage::OnRemove);
    // Typing, picking a row and clearing the edit all pass through here, which keeps the Remove
    // button in step with the text.
    connect(m_address, &QLineEdit::textChanged, this, [this] { UpdateRemove(); });
    // The text is empty when the list has no current row any more, after a clear or the removal of
    // the last row; the address edit then keeps its content.
    connect(m_list, &QListWidget::currentTextChanged, this, [this](const QString& text) {
        if (text.isEmpty())
            return;
        m_address->setText(text);
        // Set here as well because setText emits no textChanged when the edit already holds this
        // very text, and UpdateRemove would not run.
        m_remove->setEnabled(!IsBuiltIn(text.toStdString()));
    });
    auto* deleteKey = new QShortcut(QKeySequence(Qt::Key_Delete), m_list);
    // The shortcut works only while the list itself has the focus, so Delete in the address edit
    // still erases a character.
    deleteKey->setContext(Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, &AccountNewsPage::OnDeleteKey);
}

void AccountNewsPage::SetData(const std::string& rss, const std::string& settings)
{
    // Only the members change here; the controls follow at the next Show.
    m_ownChannels = rss;
    m_mayManage = GetSettingsFlag(settings, "modify");
}

void AccountNewsPage::Show()
{
    // The list is rebuilt from the members, so rows added or removed since the last Collect are
    // lost.
    m_list->clear();
    std::vector<std::string> shown;
    // The account's channels come first and a repeated one is skipped: account channels "a b" and
    // own channels "b c" show a, b, c.
    for (const std::vector<std::string>& channels : {m_builtIn, SplitBlanks(m_ownChannels)}) {
        for (const std::string& channel : channels) {
            if (std::find(shown.begin(), shown.end(), channel) != shown.end())
                continue;
            shown.push_back(channel);
            m_list->addItem(Text(channel));
        }
    }
    m_manage->setChecked(m_mayManage);
    m_remove->setEnabled(false);
}

// Joins the operator's own rows with blanks, the form SplitBlanks reads: rows a, b, c with a built
// in give "b c". An own channel that the account also has counts as built in and drops out of the
// stored text.
void AccountNewsPage::Collect()
{
    std::string own;
    for (int i = 0; i < m_list->count(); ++i) {
        const std::string channel = m_list->item(i)->text().toStdString();
        if (IsBuiltIn(channel))
            continue;
        if (!own.empty())
            own += ' ';
        own += channel;
    }
    m_ownChannels = own;
    m_mayManage = m_manage->isChecked();
}

bool AccountNewsPage::IsBuiltIn(const std::string& channel) const
{
    return std::find(m_builtIn.begin(), m_builtIn.end(), channel) != m_builtIn.end();
}

bool AccountNewsPage::IsListed(const std::string& channel) const
{
    // The whole text has to match; a part of a listed address does not count.
    return !m_list->findItems(Text(channel), Qt::MatchExactly).isEmpty();
}

// Remove is offered only for an address that is in the list and is the operator's own; an empty,
// unknown or built-in one disables it.
void AccountNewsPage::UpdateRemove()
{
    const std::string text = Value(m_address);
    m_remove->setEnabled(!text.empty() && !IsBuiltIn(text) && IsListed(text));
}

void AccountNewsPage::OnAdd()
{
    std::string address = Value(m_address);
    if (address.empty())
        return;
    // The channels are stored separated by blanks.
    std::string escaped;
    // A blank inside an address would split it in two at the next load, so "a b" is kept as
    // "a%20b".
    for (char c : address)
        escaped += c == ' ' ? std::string("%20") : std::string(1, c);
    // Compared in the escaped form, since that is how rows are held; a duplicate, built in or own,
    // is not added.
    if (IsListed(escaped))
        return;
    m_list->addItem(Text(escaped));
    m_address->setText(Text(escaped));
    // If the address had no blank, the setText above changed nothing and emitted no signal, so the
    // button still reflects the time before the row existed.
    m_remove->setEnabled(true);
    m_changed = true;
}

void AccountNewsPage::OnRemove()
{
    // A copy of the text is needed: deleting a row can rewrite the edit through the list's
    // handler.
    const std::string text = Value(m_address);
    if (text.empty() || IsBuiltIn(text))
        return;
    const QList<QListWidgetItem*> found = m_list->findItems(Text(text), Qt::MatchExactly);
    if (!found.isEmpty()) {
        // Deleting the item also takes it out of the list widget. The typed address has priority;
        // the current row goes only when no row matches the text.
        delete found.front();
    } else if (QListWidgetItem* selected = m_list->currentItem();
               selected && !IsBuiltIn(selected->text().toStdString())) {
        delete selected;
    }
    // Comes after the delete, because a removed current row passes the role to a neighbour, whose
    // text the list's handler puts into the edit. Clearing also disables Remove through
    // UpdateRemove.
    m_address->clear();
    m_changed = true;
}

void AccountNewsPage::OnDeleteKey()
{
    // The key acts on the row the operator picked in the list, whatever the edit holds.
    QListWidgetItem* selected = m_list->currentItem();
    // A current row need not be a selected one, so both are tested before anything is deleted.
    if (!selected || !selected->isSelected() || IsBuiltIn(selected->text().toStdString()))
        return;
    delete selected;
    m_changed = true;
    // When the last row goes, the list's handler leaves the edit alone and it still shows the
    // deleted address; this disables Remove for it.
    UpdateRemove();
}

// --- the window ----------------------------------------------------------------------------

UserAccountDlg::UserAccountDlg(QWidget* parent) : Dialog(IDD, parent)
{
    auto* layout = new QVBoxLayout(this);
    m_tabs = WithId(new QTabWidget(this), kTabId);
    layout->addWidget(m_tabs, 1);
    m_sipPage = new AccountSipPage(m_tabs);
    m_tabs->addTab(m_sipPage, Text(LoadResString(kPhoneTabId)));
    const Preferences& settings = GetSessionContext().settings;
    for (const Preferences::ImProtocol& protocol : settings.GetImProtocols()) {
        // The key ties the page to the stored data: it completes the names of the account and
        // settings properties and marks the network in the list of enabled ones.
        auto* page = new AccountProtocolPage(MakeProtocolKey(protocol.id, protocol.name),
                                             protocol.name, m_tabs);
        m_protocolPages.push_back(page);
        // The protocol's name comes from the server: shown as it is.
        m_tabs->addTab(page, platform::ui::PlainCaption(Text(protocol.name)));
    }
    m_newsPage =
        new AccountNewsPage(SplitBlanks(GetSessionContext().GetAccountProperty("rss")), m_tabs);
    m_tabs->addTab(m_newsPage, Text(LoadResString(kNewsTabId)));
    auto* buttons = new QHBoxLayout;
    auto* ok = WithId(new QPushButton(QStringLiteral("OK"), this), 1);
    ok->setDefault(true);
    auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), 2);
    // Without this a focused Cancel button would become the default one and take the Enter key
    // from OK.
    cancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &UserAccountDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &UserAccountDlg::reject);
    resize(460, 400);
}

UserAccountDlg::~UserAccountDlg() = default;

bool UserAccountDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    const QIcon icon = platform::ui::LoadIconById(kWindowIconId);
    if (!icon.isNull())
        setWindowIcon(icon);
    platform::ui::SetPlainWindowTitle(
        this, Text(LoadResString(kUserAccountId) + ": " +
                   IsolateText(GetRizerodStore().GetRizerodProperty(m_id, "name"))));
    // Needed when LoadUser got an empty id or was not called: the account's channels are listed
    // all the same.
    m_newsPage->Show();
    return true;
}

// Null when the session has no network with this key. The page stays owned by the tab widget.
AccountProtocolPage* UserAccountDlg::GetProtocolPage(const std::string& key) const
{
    for (AccountProtocolPage* page : m_protocolPages) {
        if (page->GetKey() == key)
            return page;
    }
    return nullptr;
}

void UserAccountDlg::LoadUser(const std::string& id)
{
    m_id = id;
    // With no operator the pages keep their present content.
    if (id.empty())
        return;
    const RizerodStore& store = GetRizerodStore();
    const auto property = [&](const std::string& name) {
        return store.GetRizerodProperty(id, name);
    };
    // This id, not the store's id of the operator, is what the account strings are read and
    // written with.
    const std::string operatorId = property("ZENTRAVO");
    m_sipPage->Load(property("sip"), property("settings_sip"), operatorId);
    m_newsPage->SetData(property("rss"), property("settings_rss"));
    m_newsPage->Show();
    const std::vector<std::string> enabled = ReadEnabledProtocols(property("protocol_accounts"));
    for (AccountProtocolPage* page : m_protocolPages) {
        // A network is on when its key is in the list: with VEXLO listed, that page loads
        // account_VEXLO and settings_VEXLO as enabled.
        const bool on = std::find(enabled.begin(), enabled.end(), page->GetKey()) != enabled.end();
        page->Load(property("account_" + page->GetKey()), on,
                   property("settings_" + page->GetKey()), operatorId);
    }
}

void UserAccountDlg::OnOK()
{
    std::string error;
    const auto refuse = [&](QWidget* page) {
        // Turns to the refused page first, so the field Collect gave the focus to is in view
        // behind the message.
        m_tabs->setCurrentWidget(page);
        ShowMessageBox(error, MB_OK, this, kInformationHeadingId, true);
    };
    // Every page is collected before anything is saved, so a refusal on the last one leaves the
    // stored data as it was, even though earlier pages already hold their new values.
    if (!m_sipPage->Collect(error)) {
        refuse(m_sipPage);
        return;
    }
    for (AccountProtocolPage* page : m_protocolPages) {
        if (!page->Collect(error)) {
            refuse(page);
            return;
        }
    }
    m_newsPage->Collect();
    // The right can be taken while the window is open (another operator changed the own
    // role): nothing is stored in its name; the window keeps what was typed.
    if (!MayManageOperators(this))
        return;
    // Stored before the window goes: a failed save keeps the window and what was typed.
    if (!SaveUser()) {
        ShowMessageBoxById(kNotSavedTextId, MB_OK, this, kInformationHeadingId, true);
        return;
    }
    EndDialog(IDOK);
}

bool UserAccountDlg::SaveUser()
{
    RizerodStore& store = GetRizerodStore();
    const Rizerod* current = store.FindRizerod(m_id);
    if (!current)
        return false;
    // The edits go to a copy, so the properties this window does not show are saved back as they
    // were, and a return before the save leaves the store's record alone.
    Rizerod edited = *current;
    const auto set = [&](std::string_view name, const std::string& value) {
        store.SetPropsValueByName(edited, name, value);
    };
    // "active" stays as it is: storing the accounts of a blocked operator never unblocks.
    set("licence", GetSessionContext().GetAccountNumber());
    std::string sip;
    std::string sipSettings;
    m_sipPage->Store(sip, sipSettings);
    set("sip", sip);
    set("settings_sip", sipSettings);
    set("rss", m_newsPage->GetOwnChannels());
    set("settings_rss", std::string("modify=") + (m_newsPage->GetMayManage() ? "1" : "0"));
    // Only networks that are switched on get in; one switched off still has its account and
    // settings stored above, so its login is there when it is switched on again.
    std::vector<std::pair<std::string, std::string>> enabledNetworks;
    for (AccountProtocolPage* page : m_protocolPages) {
        std::string account;
        std::string settings;
        bool enabled = false;
        page->Store(account, settings, enabled);
        set("account_" + page->GetKey(), account);
        set("settings_" + page->GetKey(), settings);
        // The contact's own-network id follows the login. It goes with the other values: sent
        // apart, the save would send the old id back after it, and a send that failed would
        // pass for stored.
        if (page->GetKey() == "VEXLO") {
            // An empty login leaves the old id in place instead of erasing it.
            if (const std::string login = Value(page->GetLoginEdit()); !login.empty())
                set("VEXLO", login);
        }
        if (enabled)
            enabledNetworks.emplace_back(page->GetKey(), page->GetNetworkName());
    }
    set("protocol_accounts", WriteProtocolAccounts(enabledNetworks));
    const bool saved = store.SaveRizerod(edited, false);
    // Runs whether or not the save succeeded, so it stands before the check of the result.
    store.RefreshLists();
    if (!saved)
        return false;
    // For the own account this program just asks for its private fields again. For another
    // operator a notice goes to that operator's program, after the save, so that it reads the new
    // values and not the old ones.
    if (m_id == store.GetMyId()) {
        RequestPrivateFields(GetSessionContext().settings);
    } else {
        SendServerCommand(CmdObjectPrivateNotify(store.GetRizerodProperty(m_id, "ZENTRAVO"),
                                                 store.GetMyId(), m_id));
    }
    return true;
}

} // namespace vexlo
