/*
 * Collects the details of a new operator in five pages and sends the server the command that
 * creates the account. The constructor builds the controls, OnInitDialog fills them from the lists
 * and from what LoadAccountProps kept, and ShowStep shows one page at a time. On the last page
 * OnNext checks the right, the role and the login again, then CreateAccount stores the properties
 * as pending in ProcManager before it sends. The answer comes after the dialog has closed, so
 * AnswerParents remembers the window to return to for each login. ShowAccountWizard takes pending
 * properties back into a new wizard, and InstallAccountWizard connects all this to the account
 * callbacks.
 */
#include "administration/ui/account_wizard_dlg.h"

#include "administration/rights_manager.h"
#include "administration/ui/users_dlg.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"
#include "controls/owned_dialog.h"
#include "core/message_box.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"
#include "server/commands.h"
#include "server/proc_manager.h"
#include "server/session_context.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <map>

namespace vexlo {

namespace {

constexpr std::uint32_t kDepartmentLabelTextId = 61834; // "Department:"
constexpr std::uint32_t kGroupLabelTextId = 61784;      // "Group:"
constexpr std::uint32_t kSummaryLabelTextId = 61890;    // "Summary:"

constexpr std::uint32_t kHeaderPictureId = 34531;
constexpr std::uint32_t kNewUserId = 34552;
// One subtitle for each step, indexed by m_step in ShowStep: a step added to kSteps needs its
// entry here too.
constexpr std::uint32_t kSubtitles[] = {34560, 35052, 34555, 35087, 34556};
constexpr std::uint32_t kNextId = 34717;
constexpr std::uint32_t kFinishId = 34718;
constexpr std::uint32_t kTooShortId = 32974;
constexpr std::uint32_t kInvalidAddressId = 32973;
constexpr std::uint32_t kNotOnlineId = 32922;
constexpr std::uint32_t kDepartmentPlaceholderId = 35070;
constexpr std::uint32_t kGroupPlaceholderId = 35071;
constexpr std::uint32_t kLiveChatId = 35458;
constexpr std::uint32_t kMessengerId = 35459;
constexpr std::uint32_t kNoMonitoringId = 35462;
// The summary's labels: full name, login, account type, role, department, group.
constexpr std::uint32_t kSummaryLabels[] = {34087, 521, 34337, 34624, 34616, 34331};
constexpr std::uint32_t kUserId = 34529;
constexpr std::uint32_t kManagerId = 34530;
constexpr std::uint32_t kAdministratorId = 34528;
// "The account was not created: the role chosen under "Other:" is not one of the
// account's roles any more ..."
constexpr std::uint32_t kRoleGoneTextId = 61721;
// "An account for %1 is already being created, and the server has not answered yet. ..."
constexpr std::uint32_t kBeingCreatedTextId = 61568;
// The longest department or group name that can be typed, in characters.
constexpr int kMaxComboText = 128;
// Must stay Qt::UserRole: QComboBox::addItem stores its second argument under that role, and the
// role's id is read back from there.
constexpr int kRoleIdRole = Qt::UserRole;

// Takes the string as UTF-8, which toStdString gives back on the way out.
QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

QString Res(std::uint32_t id)
{
    return Text(LoadResString(id));
}

// The text without spaces at either end, so a name typed as "   " counts as empty.
std::string Trimmed(const QLineEdit* edit)
{
    return edit->text().trimmed().toStdString();
}

// The window each sent login's wizard was opened over, until the server answers for it; a
// window closed meanwhile reads as none.
std::map<std::string, QPointer<QWidget>>& AnswerParents()
{
    // Filled by CreateAccount once a command is sent, and emptied login by login through the
    // answerParent callback. QPointer turns null by itself when its window is destroyed, so no
    // entry can lead to a deleted widget.
    static std::map<std::string, QPointer<QWidget>> parents;
    return parents;
}

} // namespace

// Builds the controls of all the steps at once, so the later pages keep their choices while the
// operator goes back and forth. Texts that depend on the account's data are left to OnInitDialog.
AccountWizardDlg::AccountWizardDlg(QWidget* parent) : Dialog(IDD, parent)
{
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    // The top margin grows by the height of the header strip, which is not part of the layout;
    // without it the subtitle would lie under the strip.
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    m_subtitle = platform::ui::NewPlainLabel(this);
    platform::ui::SetDlgCtrlID(m_subtitle, 842);
    m_subtitle->setWordWrap(true);
    layout->addWidget(m_subtitle);

    // Step 0: the credentials.
    auto* credentials = new QWidget(this);
    auto* form = new QVBoxLayout(credentials);
    // Adds a label and its edit line to the credentials page. A change in any of the four lines
    // runs UpdateNext, which uses m_next; that button is created further down, so no text may be
    // set in these lines before then.
    const auto edit = [&](const char* label, int id, bool secret) {
        form->addWidget(platform::ui::NewPlainLabel(QString::fromUtf8(label), credentials));
        auto* line = new QLineEdit(credentials);
        platform::ui::SetDlgCtrlID(line, id);
        if (secret)
            line->setEchoMode(QLineEdit::Password);
        form->addWidget(line);
        connect(line, &QLineEdit::textChanged, this, [this] { UpdateNext(); });
        return line;
    };
    m_fullName = edit("Full name:", 634, false);
    m_login = edit("Login (e-mail address):", 673, false);
    form->addWidget(platform::ui::NewPlainLabel(
        QStringLiteral("A valid e-mail address is the only way to retrieve the lost password."),
        credentials));
    m_password = edit("Password:", 642, true);
    form->addWidget(
        platform::ui::NewPlainLabel(QStringLiteral("Minimum 5 characters"), credentials));
    m_repeat = edit("Repeat password:", 857, true);
    m_pages[0] = credentials;

    // Step 1: the role.
    auto* role = new QWidget(this);
    auto* roleLayout = new QVBoxLayout(role);
    auto* roleGroup = new QButtonGroup(role);
    // Control id and caption. The order is a rule for the whole class: index 0 is "normal", 1
    // "supervisor", 2 "administrator" and 3 the role chosen in the combo box.
    const std::pair<int, const char*> roleRadios[] = {
        {668, "User"}, {669, "Manager"}, {35046, "Administrator"}, {35047, "Other:"}};
    for (int i = 0; i < 4; ++i) {
        m_roles[i] = new QRadioButton(QString::fromUtf8(roleRadios[i].second), role);
        platform::ui::SetDlgCtrlID(m_roles[i], roleRadios[i].first);
        roleGroup->addButton(m_roles[i]);
        roleLayout->addWidget(m_roles[i]);
        // The combo box does not exist yet when this is connected. The handler reads the member
        // when it runs, and nothing is checked before OnInitDialog.
        connect(m_roles[i], &QRadioButton::toggled, this,
                [this] { m_roleCombo->setEnabled(m_roles[3]->isChecked()); });
    }
    m_roleCombo = new QComboBox(role);
    platform::ui::SetDlgCtrlID(m_roleCombo, 839);
    roleLayout->addWidget(m_roleCombo);
    m_pages[1] = role;

    // Step 2: the account type.
    auto* type = new QWidget(this);
    auto* typeLayout = new QVBoxLayout(type);
    m_liveChat = new QRadioButton(type);
    platform::ui::SetDlgCtrlID(m_liveChat, 35054);
    m_messenger = new QRadioButton(type);
    platform::ui::SetDlgCtrlID(m_messenger, 35053);
    auto* typeGroup = new QButtonGroup(type);
    typeGroup->addButton(m_liveChat);
    typeGroup->addButton(m_messenger);
    typeLayout->addWidget(m_liveChat);
    typeLayout->addWidget(m_messenger);
    m_pages[2] = type;

    // Step 3: department and group.
    auto* places = new QWidget(this);
    auto* placesLayout = new QVBoxLayout(places);
    placesLayout->addWidget(platform::ui::NewPlainLabel(
        QString::fromStdString(LoadResString(kDepartmentLabelTextId)), places));
    m_department = new QComboBox(places);
    platform::ui::SetDlgCtrlID(m_department, 656);
    placesLayout->addWidget(m_department);
    placesLayout->addWidget(platform::ui::NewPlainLabel(
        QString::fromStdString(LoadResString(kGroupLabelTextId)), places));
    m_group = new QComboBox(places);
    platform::ui::SetDlgCtrlID(m_group, 657);
    placesLayout->addWidget(m_group);
    for (QComboBox* combo : {m_department, m_group}) {
        // The operator may type a name that is not listed, and the edit line can also hold the
        // placeholder text.
        combo->setEditable(true);
        combo->lineEdit()->setMaxLength(kMaxComboText);
    }
    m_pages[3] = places;

    // Step 4: the summary.
    auto* summary = new QWidget(this);
    auto* summaryLayout = new QVBoxLayout(summary);
    summaryLayout->addWidget(platform::ui::NewPlainLabel(
        QString::fromStdString(LoadResString(kSummaryLabelTextId)), summary));
    m_summary = platform::ui::NewPlainLabel(summary);
    platform::ui::SetDlgCtrlID(m_summary, 34541);
    // Names typed here or received from the server are shown letter for letter; with automatic
    // detection a name containing tags could be drawn as rich text.
    m_summary->setTextFormat(Qt::PlainText);
    summaryLayout->addWidget(m_summary, 1);
    m_pages[4] = summary;

    // All pages share the same place in the layout. A hidden widget takes no room there, so the
    // one page ShowStep makes visible gets the whole space.
    for (QWidget* page : m_pages) {
        layout->addWidget(page, 1);
        page->hide();
    }
    auto* buttons = new QHBoxLayout;
    m_back = new QPushButton(QStringLiteral("< Back"), this);
    platform::ui::SetDlgCtrlID(m_back, 34543);
    m_next = new QPushButton(this);
    platform::ui::SetDlgCtrlID(m_next, 34542);
    m_next->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    platform::ui::SetDlgCtrlID(cancel, 2);
    buttons->addStretch(1);
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(m_next, &QPushButton::clicked, this, &AccountWizardDlg::OnNext);
    connect(m_back, &QPushButton::clicked, this, &AccountWizardDlg::OnBack);
    connect(cancel, &QPushButton::clicked, this, &AccountWizardDlg::reject);
    resize(480, 420);
}

AccountWizardDlg::~AccountWizardDlg() = default;

// Only keeps copies; OnInitDialog puts them into the controls, so a call after that changes
// nothing on the screen. The password is not among the properties and has to be typed again.
void AccountWizardDlg::LoadAccountProps(const Props& properties)
{
    const RizerodStore& store = GetRizerodStore();
    const auto value = [&](const char* name) {
        // The properties are stored by dictionary key, so the field's name is translated to its
        // key first. An unknown field, a missing entry and the value "$" all read as empty.
        Property field;
        if (!store.FindPropertyByName(&field, name))
            return std::string();
        const auto found = properties.find(field.key);
        return found == properties.end() || found->second == "$" ? std::string() : found->second;
    };
    m_givenName = value("name");
    m_givenLogin = value("ZENTRAVO");
    m_givenType = value("account_type");
    m_givenRole = value("acl");
    m_givenGroup = value("group");
    m_givenDepartment = value("department");
}

bool AccountWizardDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    CreateHeader(m_header, LoadResString(kNewUserId), kHeaderPictureId);
    m_fullName->setText(Text(m_givenName));
    m_login->setText(Text(m_givenLogin));

    const RightsManager& rights = GetRightsManager();
    std::vector<std::string> ids;
    rights.GetRoleIds(ids);
    m_roleCombo->clear();
    // A new account starts as "normal". The combo box shows the name got with true, while the
    // comparison uses the name got with false, the one that is stored under "acl".
    const std::string role = m_givenRole.empty() ? "normal" : m_givenRole;
    bool listed = false;
    for (const std::string& id : ids) {
        m_roleCombo->addItem(Text(rights.GetRoleName(id, true)), Text(id));
        if (rights.GetRoleName(id, false) == role) {
            m_roleCombo->setCurrentIndex(m_roleCombo->count() - 1);
            listed = true;
        }
    }
    // A refused account's role that is gone must not turn silently into the first role
    // listed (which may be "administrator"): none is chosen, and Finish asks for one.
    if (!listed)
        m_roleCombo->setCurrentIndex(-1);
    // The three fixed roles have their own radio buttons and any other name falls under "Other:".
    // For example, a given role "sales" that is no longer listed checks the fourth button and
    // leaves the combo box without a choice.
    if (role == "normal")
        m_roles[0]->setChecked(true);
    else if (role == "supervisor")
        m_roles[1]->setChecked(true);
    else if (role == "administrator")
        m_roles[2]->setChecked(true);
    else
        m_roles[3]->setChecked(true);
    // The toggled signal comes only when a button changes, so the state is also set here, whatever
    // was checked before.
    m_roleCombo->setEnabled(m_roles[3]->isChecked());

    m_messenger->setText(Res(kMessengerId) + QStringLiteral(" (") + Res(kNoMonitoringId) +
                         QStringLiteral(")"));
    m_liveChat->setText(Res(kLiveChatId));
    // Without a given type the session's mode decides. A given type other than "communicator"
    // selects live chat.
    const bool messenger =
        m_givenType.empty() ? GetSessionContext().communicatorMode : m_givenType == "communicator";
    (messenger ? m_messenger : m_liveChat)->setChecked(true);

    RizerodStore& store = GetRizerodStore();
    std::vector<std::string> names;
    store.GetDepartmentNames(names);
    m_department->clear();
    for (const std::string& name : names)
        m_department->addItem(Text(name));
    // Has to follow the filling: the first item added to an empty combo box becomes its current
    // one, and its name would otherwise stand in the edit line as if it had been chosen.
    m_department->setEditText(m_givenDepartment.empty() ? Res(kDepartmentPlaceholderId)
                                                        : Text(m_givenDepartment));
    store.GetGroupNames(names);
    m_group->clear();
    for (const std::string& name : names)
        m_group->addItem(Text(name));
    m_group->setEditText(m_givenGroup.empty() ? Res(kGroupPlaceholderId) : Text(m_givenGroup));
    // Comes last, as it sets the state of the Next button from the fields filled above.
    ShowStep(0);
    return true;
}

// The password is compared exactly, with its spaces, while the full name must hold something
// besides spaces. A wizard filled from a refused account therefore starts out invalid, its
// password fields being empty.
bool AccountWizardDlg::IsStepZeroValid() const
{
    const std::string password = m_password->text().toStdString();
    return !Trimmed(m_fullName).empty() && password.size() >= 5 &&
           password == m_repeat->text().toStdString() &&
           IsValidEmailAddress(m_login->text().toStdString());
}

void AccountWizardDlg::UpdateNext()
{
    m_next->setEnabled(IsStepZeroValid());
}

// The step is kept within 0 to 4, so OnBack on the first page, which asks for -1, stays at 0.
void AccountWizardDlg::ShowStep(int step)
{
    m_step = std::clamp(step, 0, kSteps - 1);
    for (int i = 0; i < kSteps; ++i)
        m_pages[i]->setVisible(i == m_step);
    m_subtitle->setText(Res(kSubtitles[m_step]));
    m_back->setVisible(m_step > 0);
    m_next->setText(Res(m_step == kSteps - 1 ? kFinishId : kNextId));
    // Built anew each time the last page is entered, since going back may have changed the earlier
    // choices.
    if (m_step == kSteps - 1)
        m_summary->setText(Text(BuildSummary()));
    UpdateNext();
}

void AccountWizardDlg::OnBack()
{
    ShowStep(m_step - 1);
}

void AccountWizardDlg::OnNext()
{
    m_login->setText(m_login->text().toLower());
    // The button is enabled only while IsStepZeroValid holds; these checks give the reason in a
    // message when the method is called directly.
    if (m_step == 0) {
        const std::string password = m_password->text().toStdString();
        if (password.size() < 5 || password != m_repeat->text().toStdString()) {
            ShowMessageBoxById(kTooShortId, MB_OK, this);
            return;
        }
        if (!IsValidEmailAddress(m_login->text().toStdString())) {
            ShowMessageBoxById(kInvalidAddressId, MB_OK, this);
            return;
        }
    }
    // Nothing is stored or sent until the three checks below have passed, and each of them leaves
    // the wizard open with its fields untouched.
    if (m_step == kSteps - 1) {
        // The right to manage operators can go while the wizard is open; what was typed
        // stays for when it is back.
        if (!MayManageOperators(this))
            return;
        // The roles can change while the wizard is open (another administrator deleted the
        // chosen one): the account would get "normal" while the summary names another role.
        if (!IsChosenRoleListed()) {
            ShowMessageBoxById(kRoleGoneTextId, MB_OK, this, kInformationHeadingId, true);
            ShowStep(1);
            return;
        }
        // The details of a login whose creation waits for the server's answer are kept
        // until it comes: a second creation would replace them and be refused by the server.
        const std::string login = m_login->text().toStdString();
        if (ProcManager::GetInstance().FindPendingProps(login)) {
            ShowMessageBox(FormatResString(kBeingCreatedTextId, IsolateText(login)), MB_OK, this,
                           kInformationHeadingId, true);
            return;
        }
        CreateAccount();
        return;
    }
    ShowStep(m_step + 1);
}

// The combo box holds the ids read when the wizard opened, so the rights manager is asked again by
// id: an empty name means that the role is gone. The three fixed roles pass without a lookup.
bool AccountWizardDlg::IsChosenRoleListed() const
{
    if (!m_roles[3]->isChecked())
        return true;
    if (m_roleCombo->currentIndex() < 0)
        return false;
    const std::string id = m_roleCombo->currentData(kRoleIdRole).toString().toStdString();
    return !GetRightsManager().GetRoleName(id, false).empty();
}

// A text equal to the placeholder counts as nothing entered, so the hint itself never becomes the
// name of a department or group.
std::string AccountWizardDlg::ComboText(const QComboBox* combo, std::uint32_t placeholderId) const
{
    const std::string text = combo->currentText().toStdString();
    return text == LoadResString(placeholderId) ? std::string() : text;
}

std::string AccountWizardDlg::BuildSummary() const
{
    std::string role;
    if (m_roles[0]->isChecked())
        role = LoadResString(kUserId);
    else if (m_roles[1]->isChecked())
        role = LoadResString(kManagerId);
    else if (m_roles[2]->isChecked())
        role = LoadResString(kAdministratorId);
    else
        role = m_roleCombo->currentText().toStdString();
    // In the order of kSummaryLabels, as the loop below pairs the two arrays by index; a new value
    // needs its label at the same place and a new loop limit.
    const std::string values[] = {Trimmed(m_fullName),
                                  m_login->text().toStdString(),
                                  m_messenger->isChecked() ? "Vexlo Pro"
                                                           : "ZENTRAVO Rizerod Ruzaru",
                                  role,
                                  ComboText(m_department, kDepartmentPlaceholderId),
                                  ComboText(m_group, kGroupPlaceholderId)};
    // Each value on its line: a department, group or role named by the server with a line
    // break would otherwise add lines of its own, read as another label and its value.
    std::string summary;
    for (int i = 0; i < 6; ++i)
        summary += "\n " + LoadResString(kSummaryLabels[i]) + ":\n\t " + TextOnOneLine(values[i]);
    return summary;
}

Props AccountWizardDlg::BuildProperties() const
{
    const RizerodStore& store = GetRizerodStore();
    Props properties;
    // A name the dictionary does not know is skipped, so the result holds only keys that
    // FindPropertyByName gave.
    const auto set = [&](const char* name, const std::string& value) {
        Property field;
        if (store.FindPropertyByName(&field, name))
            properties[field.key] = value;
    };
    // Stays "normal" for the first radio button, and also when the role under "Other:" has no name
    // any more; OnNext stops that second case before the account is created.
    std::string role = "normal";
    if (m_roles[1]->isChecked()) {
        role = "supervisor";
    } else if (m_roles[2]->isChecked()) {
        role = "administrator";
    } else if (m_roles[3]->isChecked() && m_roleCombo->currentIndex() >= 0) {
        const std::string id = m_roleCombo->currentData(kRoleIdRole).toString().toStdString();
        const std::string name = GetRightsManager().GetRoleName(id, false);
        if (!name.empty())
            role = name;
    }
    set("acl", role);
    set("account_type", m_messenger->isChecked() ? "communicator" : "rizerod_ruzaru");
    const std::string login = m_login->text().toStdString();
    set("ZENTRAVO", login);
    set("email", login);
    set("name", Trimmed(m_fullName));
    set("nick", Trimmed(m_fullName));
    set("list", "1");
    set("active", "1");
    set("licence", GetSessionContext().GetAccountNumber());
    set("company", store.GetMyProperty("company"));
    set("timezone", store.GetMyProperty("timezone"));
    // An empty group or department is left out altogether, not stored as an empty value.
    if (const std::string group = ComboText(m_group, kGroupPlaceholderId); !group.empty())
        set("group", group);
    if (const std::string department = ComboText(m_department, kDepartmentPlaceholderId);
        !department.empty())
        set("department", department);
    return properties;
}

// The properties become pending before the command goes out, so they are in place whenever the
// answer arrives. If sending fails they are removed again; left there, they would make the next
// Finish report that the account is already being created.
void AccountWizardDlg::CreateAccount()
{
    const std::string password = m_password->text().toStdString();
    const std::string login = m_login->text().toStdString();
    if (password.empty() || login.empty())
        return;
    ProcManager& procs = ProcManager::GetInstance();
    procs.AddPendingProps(login, BuildProperties());
    // The same two values as "account_type" in BuildProperties: the command and the pending
    // properties have to name the same type.
    const std::string type = m_messenger->isChecked() ? "communicator" : "rizerod_ruzaru";
    if (!SendServerCommand(CmdAddOperator(password, login,
                                          GetSessionContext().settings.GetLanguageCode(), type))) {
        // Nothing went out: the operator keeps what was typed and hears why.
        procs.RemovePendingProps(login);
        ShowMessageBoxById(kNotOnlineId, MB_OK, this, kInformationHeadingId, true);
        return;
    }
    // Noted only after a successful send, as otherwise no answer would come to collect the entry.
    // It is the parent that is kept, because the wizard itself closes on the next line.
    AnswerParents()[login] = parentWidget();
    EndDialog(IDOK);
}

int ShowAccountWizard(const std::string* login, void* parent)
{
    // The window it opens over (the operators' list, a contact's window) closes at a
    // sign-out, and takes the wizard with it.
    OwnedDialog wizard(new AccountWizardDlg(static_cast<QWidget*>(parent)));
    if (login) {
        ProcManager& procs = ProcManager::GetInstance();
        // The values are copied into the wizard before the entry is removed, since the pointer
        // leads to that entry. The removal is also what lets Finish through for the same login, as
        // OnNext refuses a login that is still pending. After a Cancel the properties are gone.
        if (const Props* pending = procs.FindPendingProps(*login)) {
            wizard->LoadAccountProps(*pending);
            procs.RemovePendingProps(*login);
        }
    }
    const int result = wizard.Run();
    // When the parent took the wizard with it, the run counts as cancelled, whatever result it
    // gave.
    return wizard.TakenAway() ? IDCANCEL : result;
}

void InstallAccountWizard()
{
    // Starts from the callbacks already set and replaces three of them, so the others in the set
    // stay as they were.
    AccountWindows windows = GetAccountWindows();
    // The window travels as void* and is cast back to QWidget*, so a caller must pass a pointer
    // that was a QWidget* when it was converted, or null.
    windows.showAccountWizard = [](const std::string& login, void* parent) {
        ShowAccountWizard(&login, parent);
    };
    // The list of operators is refreshed only if its window is open.
    windows.accountCreated = [](const std::string&) {
        if (UsersDlg* users = GetUsersWindow())
            users->FillList();
    };
    // Gives the window once: the entry is erased, so a second call for the same login returns
    // null, as does a login with no entry or a window closed meanwhile.
    windows.answerParent = [](const std::string& login) -> void* {
        const auto it = AnswerParents().find(login);
        if (it == AnswerParents().end())
            return nullptr;
        // Read before the erase, which makes the iterator invalid. The exact type QWidget* matters
        // too, as ShowAccountWizard casts the void* back to it.
        QWidget* const parent = it->second.data();
        AnswerParents().erase(it);
        return parent;
    };
    SetAccountWindows(std::move(windows));
}

} // namespace vexlo
