/*
 * Builds the page that edits stored login profiles and moves their values between the store,
 * private copies and the input fields. A load pass copies each profile it finds twice, once to
 * edit and once as a baseline, and shows one of them. Typed values stay in the fields until
 * CommitSelected puts them into the copy named by m_shownId, so that has to run before another
 * profile is shown or the copies are saved. The save pass hands the edited copies and the baseline
 * to the store together. The list's selection and m_shownId can differ for a moment, which is why
 * there is one lookup for each.
 */
#include "preferences/ui/preferences_account.h"

#include "core/message_box.h"
#include "core/settings/preferences.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "preferences/ui/connection_settings_dlg.h"
#include "preferences/ui/preferences_control.h"
#include "preferences/ui/preferences_dlg.h"
#include "server/session_context.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <utility>

namespace vexlo {

namespace {

constexpr int kWidth = 440;
constexpr int kHeight = 420;
constexpr int kIcon = 2018;

// Texts whose id is not also a child id. The check boxes, the buttons and the server label use
// their child id as the text id too.
constexpr std::uint32_t kAgentText = 501;
constexpr std::uint32_t kEmailText = 526;
constexpr std::uint32_t kPasswordText = 34039;
constexpr std::uint32_t kConnectionText = 738;
constexpr std::uint32_t kAddressText = 743;
constexpr std::uint32_t kLoginText = 745;
constexpr std::uint32_t kProxyPasswordText = 746;

// The first line of a string (a label's text; the rest would be a tip).
QString Label(std::uint32_t id)
{
    const std::string text = LoadResString(id);
    // Without a line break find() gives npos, and substr() then returns the whole text.
    return QString::fromStdString(text.substr(0, text.find('\n')));
}

// The profile list: opening its drop-down commits the shown profile first; it does not open
// while that profile cannot be committed.
class ProfileList final : public QComboBox
{
public:
    ProfileList(QWidget* parent, std::function<bool()> opening)
        : QComboBox(parent), m_opening(std::move(opening))
    {
    }
    void showPopup() override
    {
        // The callback runs before the popup exists, so a refusal leaves the list closed and its
        // selection unchanged.
        if (m_opening())
            QComboBox::showPopup();
    }

private:
    std::function<bool()> m_opening;
};

// Places a child window by its corners (x from, y from, x to, y to).
template <typename Widget> Widget* Put(Widget* widget, int id, int x1, int y1, int x2, int y2)
{
    // Qt wants a size, not a second corner: 27, 53, 200, 69 becomes a widget 173 wide and 16 high.
    // An id of 0 leaves the widget without a child id.
    widget->setGeometry(x1, y1, x2 - x1, y2 - y1);
    if (id)
        platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

QLineEdit* MakeEdit(QWidget* parent, bool password)
{
    auto* edit = new QLineEdit(parent);
    if (password)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

} // namespace

PreferencesAccount::PreferencesAccount(std::string caption, QIcon icon, QWidget* parent)
    : PreferencesPage(kPageId, caption, kApplicationGroup, std::move(icon), parent)
{
    SetPageSize(kWidth, kHeight);
    // These rows only record their text and size here; their widgets are made by Create() in
    // OnInitDialog. The page owns the rows through unique_ptr, while the plain widgets below
    // belong to it as Qt children.
    m_title = std::make_unique<PreferencesTitle>(caption, kPageId, true, this);
    m_agent = std::make_unique<PreferencesSubtitle>(LoadResString(kAgentText), kAgentText, this);
    m_separator = std::make_unique<PreferencesSeparator>(this);
    m_connection = std::make_unique<PreferencesSubtitle>(LoadResString(kConnectionText),
                                                         kConnectionText, this);

    // The column where the fields start: 440 / 2 - 20 = 200. Labels end there and the fields run
    // on to 437.
    const int half = kWidth / 2 - 20;
    Put(platform::ui::NewPlainLabel(Label(kEmailText), this), 0, 27, 53, half, 69);
    m_profiles = Put(new ProfileList(this,
                                     [this] {
                                         if (CommitSelected())
                                             return true;
                                         TellUnusableAddress();
                                         return false;
                                     }),
                     kProfileListId, half, 51, kWidth - 3, 71);
    Put(platform::ui::NewPlainLabel(Label(kPasswordText), this), 0, 27, 79, half, 95);
    m_password = Put(MakeEdit(this, true), kPasswordId, half, 77, kWidth - 3, 97);
    m_remember = Put(new QCheckBox(Label(kRememberPasswordId), this), kRememberPasswordId, half,
                     103, kWidth - 3, 119);
    m_default =
        Put(new QPushButton(Label(kDefaultAccountId), this), kDefaultAccountId, 12, 127, 152, 151);
    m_remove =
        Put(new QPushButton(Label(kRemoveAccountId), this), kRemoveAccountId, 160, 127, 300, 151);
    m_serverLabel = Put(platform::ui::NewPlainLabel(Label(kServerId), this), 0, 27, 194, half, 210);
    m_server = Put(MakeEdit(this, false), kServerId, half, 192, kWidth - 3, 212);
    m_proxy = Put(new QCheckBox(Label(kProxyConnectionId), this), kProxyConnectionId, 27, 219,
                  kWidth - 3, 239);
    m_proxyLabels[0] =
        Put(platform::ui::NewPlainLabel(Label(kAddressText), this), 0, 55, 248, 105, 264);
    m_proxyAddress = Put(MakeEdit(this, false), kProxyAddressId, 105, 246, 355, 266);
    m_proxyLabels[1] =
        Put(platform::ui::NewPlainLabel(Label(kLoginText), this), 0, 55, 275, 105, 291);
    m_proxyLogin = Put(MakeEdit(this, false), kProxyLoginId, 105, 273, 195, 293);
    m_proxyLabels[2] =
        Put(platform::ui::NewPlainLabel(Label(kProxyPasswordText), this), 0, 210, 275, 265, 291);
    m_proxyPassword = Put(MakeEdit(this, true), kProxyPasswordId, 265, 273, 355, 293);
    // In a dialog a push button is an auto-default by default, so Enter in an edit could press one
    // of these two.
    for (QPushButton* button : {m_default, m_remove})
        button->setAutoDefault(false);

    // activated comes only from the user, not from setCurrentIndex(), so the code can move the
    // selection without committing or reloading a profile.
    connect(m_profiles, &QComboBox::activated, this, [this](int) { OnProfilePicked(); });
    // textEdited is not sent for setText() or clear(), so filling the field from a copy does not
    // count as typing.
    connect(m_password, &QLineEdit::textEdited, this, [this] { m_passwordEdited = true; });
    connect(m_remember, &QCheckBox::clicked, this, [this] { OnRememberPassword(); });
    connect(m_default, &QPushButton::clicked, this, [this] { OnDefaultAccount(); });
    connect(m_remove, &QPushButton::clicked, this, [this] { OnRemoveAccount(); });
    connect(m_proxy, &QCheckBox::clicked, this, [this] { ProxyChanged(); });

    // setChecked() sends no clicked signal, so each place that sets this box in code has to call
    // ProxyChanged() itself.
    m_proxy->setChecked(false);
    ProxyChanged();
}

// Defined here because the header only forward-declares the row types, and unique_ptr needs them
// complete to delete them.
PreferencesAccount::~PreferencesAccount() = default;

bool PreferencesAccount::OnInitDialog()
{
    // A row's Create() adds widgets only once the page has its window, and it shifts the row by
    // the given offset, so a second call would move it again. At the base font size the separator,
    // 10 high at 157, ends where the next subtitle begins at 167.
    PreferencesPage::OnInitDialog();
    m_title->Create(0, 0);
    m_agent->Create(0, 24);
    m_separator->Create(0, 157);
    m_connection->Create(0, 167);
    return true;
}

void PreferencesAccount::ProxyChanged()
{
    const bool shown = m_proxy->isChecked();
    for (QLabel* label : m_proxyLabels)
        label->setVisible(shown);
    for (QLineEdit* edit : {m_proxyAddress, m_proxyLogin, m_proxyPassword})
        edit->setVisible(shown);
}

// Null for an empty list or a row that has no copy.
Operator* PreferencesAccount::SelectedCopy() const
{
    const std::string id = m_profiles->currentText().toStdString();
    if (id.empty())
        return nullptr;
    const auto copy = m_copies.find(id);
    return copy == m_copies.end() ? nullptr : copy->second.Get();
}

Operator* PreferencesAccount::ShownCopy() const
{
    const auto copy = m_copies.find(m_shownId);
    return copy == m_copies.end() ? nullptr : copy->second.Get();
}

void PreferencesAccount::DisableProfileFields()
{
    // The list type is spelled out because the widgets have different classes and no common type
    // could be deduced.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             m_profiles, m_password, m_remember, m_default, m_remove, m_serverLabel, m_server})
        widget->setEnabled(false);
    // Unchecked before ProxyChanged(), which reads the box to decide whether the proxy fields
    // show.
    m_proxy->setChecked(false);
    m_proxy->setEnabled(false);
    ProxyChanged();
}

void PreferencesAccount::Exchange(bool save)
{
    OperatorStore& store = GetOperatorStore();
    if (save) {
        // The result is not needed here: an address that was refused leaves the copy's previous
        // one in place, and that is what gets saved.
        CommitSelected();
        store.ApplyEditedCopies(m_copies, m_loaded, GetSessionContext().settings.GetRegistry());
        // A removed default was replaced by the store as by the page.
        if (m_defaultId != m_loadedDefaultId)
            store.SetDefaultId(m_defaultId);
        return;
    }

    // A second load (after "Default Settings") starts again from the store.
    m_profiles->clear();
    // emplace() below does not replace an existing entry, so copies left from an earlier load
    // would keep their discarded edits.
    m_copies.clear();
    m_loaded.clear();
    m_shownId.clear();
    m_passwordEdited = false;
    m_defaultId = store.GetDefaultId();
    m_loadedDefaultId = m_defaultId;
    const std::vector<std::string> ids = store.GetIds();
    if (ids.empty()) {
        DisableProfileFields();
        return;
    }
    // An earlier load that found no profiles may have disabled these. ShowSelected() then narrows
    // the two buttons again for the profile shown.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{m_profiles, m_password, m_remember, m_default, m_remove,
                                         m_serverLabel, m_server, m_proxy})
        widget->setEnabled(true);
    const std::string current = GetCurrentOperatorId();
    // The first row is shown when the current profile is not in the list.
    int selected = 0;
    for (const std::string& id : ids) {
        ResourceRef<Operator> profile = store.Find(id);
        // An id without a profile gets neither a row nor a copy, which keeps the list and m_copies
        // in step.
        if (!profile)
            continue;
        ResourceRef<Operator> copy(new Operator(id));
        copy->CopyFrom(*profile);
        m_copies.emplace(id, std::move(copy));
        // A separate object, since edits made to a shared one would change the baseline as well
        // and no difference would be left to find.
        ResourceRef<Operator> loaded(new Operator(id));
        loaded->CopyFrom(*profile);
        m_loaded.emplace(id, std::move(loaded));
        // Before addItem() the count is the index the new row will get: with two rows present, the
        // third profile gets 2. Skipped ids do not disturb it.
        if (id == current)
            selected = m_profiles->count();
        m_profiles->addItem(QString::fromStdString(id));
    }
    m_profiles->setCurrentIndex(selected);
    ShowSelected();
}

// Overwrites the fields without saving them, so callers that want to keep typed values commit
// first. With no copy selected the fields stay as they are, and the empty m_shownId keeps them
// from being committed anywhere.
void PreferencesAccount::ShowSelected()
{
    m_passwordEdited = false;
    Operator* copy = SelectedCopy();
    m_shownId = copy ? m_profiles->currentText().toStdString() : std::string();
    if (!copy)
        return;
    // A password that is not remembered is left out of the field, although the copy still holds
    // it.
    if (copy->m_savePassword) {
        m_password->setText(QString::fromStdString(copy->GetPassword()));
        m_remember->setChecked(true);
    } else {
        m_password->clear();
        m_remember->setChecked(false);
    }
    // The last remaining profile cannot be removed with the button.
    m_remove->setEnabled(m_copies.size() != 1);
    m_default->setEnabled(m_profiles->currentText().toStdString() != m_defaultId);
    m_server->setText(QString::fromStdString(copy->GetServerAddress()));
    // Only an HTTP proxy is used to connect; any other type (a damaged settings file) connects
    // directly. Left as the previous profile showed it, the box would hand that profile's
    // choice to this one when the page is saved.
    m_proxy->setChecked(copy->m_proxyType == Operator::kHttpProxy);
    ProxyChanged();
    // Filled even while hidden, because CommitSelected() reads these fields whether or not the
    // proxy is on.
    m_proxyAddress->setText(QString::fromStdString(copy->GetProxyAddress()));
    m_proxyLogin->setText(QString::fromStdString(copy->m_proxyLogin));
    m_proxyPassword->setText(QString::fromStdString(copy->m_proxyPassword));
}

std::string PreferencesAccount::UnusableAddress() const
{
    if (!ShownCopy())
        return {};
    const std::string server = m_server->text().toStdString();
    if (!IsUsableAddress(server))
        return server;
    const std::string proxy = m_proxyAddress->text().toStdString();
    // The server comes first, so when both are unusable only the server is reported. A bad proxy
    // address counts only while the proxy is on.
    if (m_proxy->isChecked() && !IsUsableAddress(proxy))
        return proxy;
    return {};
}

void PreferencesAccount::TellUnusableAddress()
{
    const std::string address = UnusableAddress();
    if (address.empty())
        return;
    ShowMessageBox(FormatResString(AddressRefusedTextId(address), IsolateText(address)), MB_OK,
                   static_cast<QWidget*>(this), kInformationHeadingId, true);
}

bool PreferencesAccount::CommitSelected()
{
    // The fields belong to the profile shown, not to one the list's keys or wheel have
    // selected meanwhile.
    Operator* copy = ShownCopy();
    // With nothing shown there is nothing to refuse, so callers may go on.
    if (!copy)
        return true;
    const std::string password = m_password->text().toStdString();
    // Both tests matter: a blank field that was not typed in must not replace the password, and
    // text equal to the stored value is not set again.
    if (m_passwordEdited && password != copy->GetPassword())
        copy->SetPassword(password, true);
    // Cleared before the field is refilled below, so a second commit does not take the stored
    // value for newly typed text.
    m_passwordEdited = false;
    copy->m_savePassword = m_remember->isChecked();
    // A port the profile cannot hold would be read as 0, which reaches no server: the copy
    // keeps its address until the typed one can be stored.
    const std::string server = m_server->text().toStdString();
    const std::string proxy = m_proxyAddress->text().toStdString();
    // Both addresses are judged up front and a bad one does not end the commit, so the remaining
    // fields still reach the copy.
    const bool serverUsable = IsUsableAddress(server);
    const bool proxyUsable = IsUsableAddress(proxy);
    if (serverUsable)
        copy->SetServerAddress(server);
    copy->m_proxyType = m_proxy->isChecked() ? Operator::kHttpProxy : Operator::kDirectConnection;
    if (proxyUsable)
        copy->SetProxyAddress(proxy);
    copy->m_proxyLogin = m_proxyLogin->text().toStdString();
    copy->m_proxyPassword = m_proxyPassword->text().toStdString();
    // The edit now shows what the copy keeps (a new password as its digest).
    if (copy->m_savePassword)
        m_password->setText(QString::fromStdString(copy->GetPassword()));
    // With a usable server and an unusable proxy address the result is true while the proxy is off
    // and false once it is on.
    return serverUsable && (proxyUsable || !m_proxy->isChecked());
}

void PreferencesAccount::OnProfilePicked()
{
    // The list has already moved to the picked row, but the commit goes by m_shownId and so
    // reaches the profile that was being edited.
    if (!CommitSelected()) {
        // The list goes back to the profile the fields show, to be corrected first.
        m_profiles->setCurrentIndex(m_profiles->findText(QString::fromStdString(m_shownId)));
        TellUnusableAddress();
        return;
    }
    ShowSelected();
}

void PreferencesAccount::OnRememberPassword()
{
    Operator* copy = SelectedCopy();
    if (m_remember->isChecked()) {
        // Brings the stored password back into view, unless the operator has typed a new one,
        // which would be lost.
        if (copy && !copy->GetPassword().empty() && !m_passwordEdited)
            m_password->setText(QString::fromStdString(copy->GetPassword()));
    } else {
        m_password->clear();
        // Typing done before the box was cleared may have set this flag; left set, the next commit
        // would store the empty field as the password.
        m_passwordEdited = false;
    }
}

void PreferencesAccount::OnDefaultAccount()
{
    const std::string id = m_profiles->currentText().toStdString();
    if (id.empty())
        return;
    // Only the page's own choice changes; the store learns of it on the save pass.
    m_defaultId = id;
    m_default->setEnabled(false);
}

void PreferencesAccount::OnRemoveAccount()
{
    // Read before removeItem(), which changes the current row.
    const std::string id = m_profiles->currentText().toStdString();
    if (!id.empty()) {
        // Dropping the copy is the whole removal until the save pass.
        m_copies.erase(id);
        m_profiles->removeItem(m_profiles->currentIndex());
        // The store replaces a removed default the same way on save.
        if (id == m_defaultId)
            m_defaultId = m_copies.empty() ? std::string() : m_copies.begin()->first;
        m_profiles->setCurrentIndex(0);
        // No commit comes first, since the fields belong to the removed profile. With profiles a
        // (the default) and b, removing a makes b the default and shows it, with both buttons
        // disabled.
        ShowSelected();
    }
    if (m_copies.empty())
        DisableProfileFields();
}

void InstallPreferencesAccountPage()
{
    // Registers a function that builds the page, so its texts and icon are loaded when the window
    // asks for it and not at registration.
    SetPreferencesPageSource(
        PreferencesDlg::kAccountsPage,
        {[](PreferencesDlg& window) {
             window.AddPage(std::make_unique<PreferencesAccount>(
                 LoadResString(PreferencesAccount::kPageId), platform::ui::LoadIconById(kIcon)));
         },
         {}});
}

} // namespace vexlo
