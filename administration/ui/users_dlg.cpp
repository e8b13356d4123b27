#include "administration/ui/users_dlg.h"

#include "administration/rights_manager.h"
#include "administration/ui/account_wizard_dlg.h"
#include "administration/ui/multi_account_wizard_dlg.h"
#include "administration/ui/user_account_dlg.h"
#include "contacts/rizerod_store.h"
#include "controls/owned_dialog.h"
#include "core/message_box.h"
#include "core/settings/preferences.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "preferences/private_fields.h"
#include "server/proc_manager.h"
#include "server/session_context.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <utility>

namespace vexlo {

namespace {

constexpr int kListIconId = 1061;
constexpr int kWindowIconId = 1062;

// Column headings: "User Name", "Login", "Role", "Account type", "Active", "Department".
constexpr std::uint32_t kColumnIds[] = {34703, 521, 34624, 34337, 34708, 34616};
constexpr int kColumnWidths[] = {120, 120, 100, 100, 40, 100};
constexpr std::uint32_t kLiveChatId = 35458;
constexpr std::uint32_t kInstantMessengerId = 35459;
constexpr std::uint32_t kYesId = 156;
constexpr std::uint32_t kNoId = 157;
constexpr std::uint32_t kBlockTextId = 34706;
constexpr std::uint32_t kUnblockTextId = 34181;
constexpr std::uint32_t kCannotRemoveSelfId = 34709;
constexpr std::uint32_t kCannotBlockSelfId = 34710;
constexpr std::uint32_t kDisableQuestionId = 34704;
constexpr std::uint32_t kEnableQuestionId = 34705;
constexpr std::uint32_t kRelogTextId = 35057;
// "The contact could not be blocked or unblocked: the server could not be reached. ..."
constexpr std::uint32_t kNotBlockedTextId = 61443;
// "Your own account is not deleted: you cannot remove yourself from the license. ..."
constexpr std::uint32_t kSelfLeftOutTextId = 61464;
// "Nothing was changed: your role no longer allows you to manage the account's operators."
constexpr std::uint32_t kNoRightTextId = 61686;

constexpr int kIdRole = Qt::UserRole;

UsersDlg*& OpenUsersWindow()
{
    static UsersDlg* window = nullptr;
    return window;
}

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// A cell of a text from the server (a colleague's name, a department another administrator
// typed): a line break would show the rest as a row of its own.
QString Cell(const std::string& text)
{
    return Text(TextOnOneLine(text));
}

// Stores the rows of one field on the contacts, then tells the users window that asked that
// the account fields are in. The window knows while the load is on its way: one that ends
// without the fields (the link ended under it) leaves the window free to ask again.
class LastFieldHandler final : public PrivatePropsHandler
{
public:
    explicit LastFieldHandler(UsersDlg* window) : PrivatePropsHandler(false), m_window(window)
    {
        m_window->NoteFieldLoad(true);
    }
    ~LastFieldHandler() override
    {
        if (m_window)
            m_window->NoteFieldLoad(false);
    }
    void OnResult(const std::string& requestId, Dataset& dataset) override
    {
        PrivatePropsHandler::OnResult(requestId, dataset);
        if (m_window)
            m_window->SetPropertiesReady();
    }

private:
    QPointer<UsersDlg> m_window;
};

// "getPrivateProps" for the named field; false when the dictionary lacks it.
bool AskField(std::string_view name, IDataSink* sink)
{
    Property field;
    if (!GetRizerodStore().FindPropertyByName(&field, name)) {
        delete sink;
        return false;
    }
    ProcManager::GetInstance().ExecProc(nullptr, "getPrivateProps", sink, field.key);
    return true;
}

std::string AccountTypeText(const std::string& type)
{
    if (type == "rizerod_ruzaru")
        return LoadResString(kLiveChatId);
    if (type == "communicator")
        return LoadResString(kInstantMessengerId);
    return type;
}

} // namespace

// The right to manage operators can go while the window is open (another operator changed
// the own role): nothing may then be changed in its name. Without the link the commands'
// own answers say why; this only speaks for a signed-in operator.
bool MayManageOperators(QWidget* parent)
{
    if (!GetSessionContext().signedIn || GetRightsManager().HasRight("OPERATORS_MANAGE"))
        return true;
    ShowMessageBoxById(kNoRightTextId, MB_OK, parent, kInformationHeadingId, true);
    return false;
}

UsersDlg* GetUsersWindow()
{
    return OpenUsersWindow();
}

UsersDlg::UsersDlg(QWidget* parent) : Dialog(IDD, parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* intro = platform::ui::NewPlainLabel(
        QStringLiteral("Manage all the user accounts in your license. You "
                       "can view or change any of the user credentials here."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* body = new QHBoxLayout;
    m_list = WithId(new QTreeWidget(this), kListId);
    m_list->setRootIsDecorated(false);
    m_list->setColumnCount(6);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    body->addWidget(m_list, 1);
    auto* buttons = new QVBoxLayout;
    m_properties = WithId(new QPushButton(QStringLiteral("Properties"), this), kPropertiesId);
    buttons->addWidget(m_properties);
    auto* add = WithId(new QPushButton(QStringLiteral("New user..."), this), kNewAccountId);
    buttons->addWidget(add);
    auto* bulk = WithId(new QPushButton(QStringLiteral("Import users..."), this), kBulkAccountsId);
    buttons->addWidget(bulk);
    m_delete = WithId(new QPushButton(QStringLiteral("Delete"), this), kDeleteId);
    buttons->addWidget(m_delete);
    m_block = WithId(new QPushButton(QStringLiteral("Block"), this), kBlockId);
    buttons->addWidget(m_block);
    buttons->addStretch(1);
    auto* close = WithId(new QPushButton(QStringLiteral("Close"), this), kCloseId);
    buttons->addWidget(close);
    for (QPushButton* button : {m_properties, add, bulk, m_delete, m_block, close})
        button->setAutoDefault(false);
    body->addLayout(buttons);
    layout->addLayout(body, 1);
    connect(m_properties, &QPushButton::clicked, this, &UsersDlg::OnProperties);
    connect(m_delete, &QPushButton::clicked, this, &UsersDlg::OnDelete);
    connect(add, &QPushButton::clicked, this, [this] {
        if (MayManageOperators(this) && ShowAccountWizard(nullptr, this) == IDOK)
            FillList();
    });
    connect(bulk, &QPushButton::clicked, this, [this] {
        if (MayManageOperators(this))
            ShowMultiAccountWizard(this);
    });
    connect(m_block, &QPushButton::clicked, this, &UsersDlg::OnBlock);
    connect(close, &QPushButton::clicked, this, &UsersDlg::close);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &UsersDlg::OnSelectionChanged);
    connect(m_list, &QTreeWidget::currentItemChanged, this, &UsersDlg::EnableSelectionButtons);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { OnProperties(); });
    resize(680, 400);
}

UsersDlg::~UsersDlg()
{
    if (OpenUsersWindow() == this)
        OpenUsersWindow() = nullptr;
}

bool UsersDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    const QIcon icon = platform::ui::LoadIconById(kWindowIconId);
    if (!icon.isNull())
        setWindowIcon(icon);
    QStringList headings;
    for (std::uint32_t id : kColumnIds)
        headings << Text(LoadResString(id));
    m_list->setHeaderLabels(headings);
    for (int column = 0; column < 6; ++column)
        m_list->setColumnWidth(column, kColumnWidths[column]);
    m_list->setSortingEnabled(true);
    m_list->sortByColumn(0, Qt::AscendingOrder);
    PreparePrivateFields();
    FillList();
    EnableSelectionButtons();
    return true;
}

void UsersDlg::PreparePrivateFields()
{
    RizerodStore& store = GetRizerodStore();
    Property field;
    if (store.FindPropertyByName(&field, "protocol_accounts"))
        AskField("protocol_accounts", new PrivatePropsHandler(false));
    const Preferences& settings = GetSessionContext().settings;
    for (const Preferences::ImProtocol& protocol : settings.GetImProtocols()) {
        const std::string key = MakeProtocolKey(protocol.id, protocol.name);
        const std::pair<std::string, const char*> fields[] = {
            {"account_" + key, "$"}, {"settings_" + key, "modify=1&chatAnyone=0"}};
        for (const auto& [name, defaultValue] : fields) {
            if (!AskField(name, new PrivatePropsHandler(false)))
                store.AddDictionaryEntry(name, "private", defaultValue);
        }
    }
    if (!GetSessionContext().communicatorMode)
        store.RequestGroupNames();
    for (const char* name : {"rss", "settings_rss", "sip"})
        AskField(name, new PrivatePropsHandler(false));
    if (!AskField("settings_sip", new LastFieldHandler(this)))
        SetPropertiesReady();
}

void UsersDlg::NoteFieldLoad(bool begins)
{
    m_fieldLoads += begins ? 1 : -1;
}

void UsersDlg::AskLostFieldsAgain()
{
    if (!m_propertiesReady && m_fieldLoads == 0)
        PreparePrivateFields();
}

void UsersDlg::SetPropertiesReady()
{
    m_propertiesReady = true;
    EnableSelectionButtons();
}

void UsersDlg::EnableSelectionButtons()
{
    // Properties and Block act on the focused row: only while it is one of the selected.
    const QTreeWidgetItem* current = m_list->currentItem();
    const bool focusedSelected = current && current->isSelected();
    m_properties->setEnabled(m_propertiesReady && focusedSelected);
    m_block->setEnabled(focusedSelected);
    m_delete->setEnabled(!m_list->selectedItems().isEmpty());
}

void UsersDlg::FillList()
{
    const std::vector<std::string> selected = GetSelectedIds();
    // The rows go in at once and are sorted once: an account may hold thousands.
    m_list->setSortingEnabled(false);
    m_list->clear();
    m_ids.clear();
    RizerodStore& store = GetRizerodStore();
    const std::string account = GetSessionContext().GetAccountNumber();
    static const QIcon icon = platform::ui::LoadIconById(kListIconId);
    QList<QTreeWidgetItem*> rows;
    for (const std::string& id : store.GetRizerodIds()) {
        if (store.IsTemporary(id) || store.GetRizerodProperty(id, "ZENTRAVO").empty())
            continue;
        if (account.empty() || store.GetRizerodProperty(id, "licence") != account)
            continue;
        m_ids.push_back(id);
        auto* row = new QTreeWidgetItem;
        row->setText(0, Cell(store.GetDisplayName(id)));
        row->setIcon(0, icon);
        row->setData(0, kIdRole, Text(id));
        row->setText(1, Cell(store.GetRizerodProperty(id, "ZENTRAVO")));
        row->setText(2, Cell(GetRoleDisplayName(store.GetRizerodProperty(id, "acl"))));
        row->setText(3, Cell(AccountTypeText(store.GetRizerodProperty(id, "account_type"))));
        row->setText(
            4, Text(LoadResString(store.GetRizerodProperty(id, "active") == "1" ? kYesId : kNoId)));
        row->setText(5, Cell(store.GetRizerodProperty(id, "department")));
        rows.append(row);
    }
    m_list->addTopLevelItems(rows);
    m_list->setSortingEnabled(true);
    SelectUsers(selected);
}

void UsersDlg::SelectUsers(const std::vector<std::string>& ids)
{
    m_list->clearSelection();
    bool first = true;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_list->topLevelItem(i);
        const std::string id = row->data(0, kIdRole).toString().toStdString();
        if (std::find(ids.begin(), ids.end(), id) == ids.end())
            continue;
        if (first)
            m_list->setCurrentItem(row);
        row->setSelected(true);
        first = false;
    }
}

std::vector<std::string> UsersDlg::GetSelectedIds() const
{
    std::vector<std::string> ids;
    if (!m_list)
        return ids;
    for (const QTreeWidgetItem* row : m_list->selectedItems())
        ids.push_back(row->data(0, kIdRole).toString().toStdString());
    return ids;
}

void UsersDlg::OnSelectionChanged()
{
    EnableSelectionButtons();
    const QTreeWidgetItem* row = m_list->currentItem();
    if (!row)
        return;
    const std::string id = row->data(0, kIdRole).toString().toStdString();
    const bool active = GetRizerodStore().GetRizerodProperty(id, "active") == "1";
    m_block->setText(Text(LoadResString(active ? kBlockTextId : kUnblockTextId)));
}

void UsersDlg::OnProperties()
{
    const QTreeWidgetItem* row = m_list->currentItem();
    if (!row || !row->isSelected() || !m_propertiesReady)
        return;
    if (!MayManageOperators(this))
        return;
    OpenUserAccount(row->data(0, kIdRole).toString().toStdString());
}

std::function<int(UserAccountDlg&)>& UsersDlg::AccountRunner()
{
    static std::function<int(UserAccountDlg&)> runner = [](UserAccountDlg& dialog) {
        return dialog.DoModal();
    };
    return runner;
}

void UsersDlg::OpenUserAccount(const std::string& id)
{
    // A sign-out closes this window while the account window is open, and takes the account
    // window with it: then nothing of this one may be touched any more.
    OwnedDialog dialog(new UserAccountDlg(this));
    m_account = &*dialog;
    dialog->LoadUser(id);
    const int result = AccountRunner()(*dialog);
    if (dialog.TakenAway())
        return;
    m_account = nullptr;
    // OK stored the accounts before the window closed.
    if (result != IDOK)
        return;
    FillList();
    ShowMessageBoxById(kRelogTextId, MB_OK, this);
}

void UsersDlg::OnDelete()
{
    RizerodStore& store = GetRizerodStore();
    std::vector<std::string> ids = GetSelectedIds();
    if (ids.empty() || !MayManageOperators(this))
        return;
    // A sign-out closes this window while a box over it is open: once answered, nothing of
    // the window may be touched and nothing more asked over it.
    const QPointer<UsersDlg> self(this);
    if (ids.size() == 1) {
        if (ids.front() == store.GetMyId()) {
            ShowMessageBoxById(kCannotRemoveSelfId, MB_OK, this);
            return;
        }
        store.ConfirmDeleteRizerod(ids.front(), this, true);
    } else {
        // The own account among several is left out; the operator is told before the
        // question, whose count would otherwise not match the rows chosen.
        if (std::erase(ids, store.GetMyId()) > 0)
            ShowMessageBoxById(kSelfLeftOutTextId, MB_OK, this, kInformationHeadingId, true);
        if (self && !ids.empty())
            store.ConfirmDeleteRizerods(ids, this, true);
    }
    if (self)
        FillList();
}

void UsersDlg::OnBlock()
{
    const QTreeWidgetItem* row = m_list->currentItem();
    if (!row || !row->isSelected() || !MayManageOperators(this))
        return;
    RizerodStore& store = GetRizerodStore();
    const std::string id = row->data(0, kIdRole).toString().toStdString();
    if (id == store.GetMyId()) {
        ShowMessageBoxById(kCannotBlockSelfId, MB_OK, this);
        return;
    }
    const bool active = store.GetRizerodProperty(id, "active") == "1";
    const std::string question = FormatResString(active ? kDisableQuestionId : kEnableQuestionId,
                                                 IsolateText(store.GetDisplayName(id)));
    const QPointer<UsersDlg> self(this);
    if (ShowMessageBox(question, MB_YESNO, this) != IDYES)
        return;
    // The right can be taken while the question is open (another operator changed the own
    // role): nothing may then change in its name.
    if (!MayManageOperators(self.data()))
        return;
    // A change that did not go out leaves the operator as the list shows: "Yes" must not
    // pass without a word.
    if (!store.SetRizerodPropertyByName(id, "active", active ? "0" : "1"))
        ShowMessageBoxById(kNotBlockedTextId, MB_OK, this, kInformationHeadingId, true);
    // The window may have gone with a sign-out while the notice was open.
    if (!self)
        return;
    FillList();
    OnSelectionChanged();
}

bool ShowUsersDlg(QWidget* parent, bool refresh)
{
    UsersDlg*& window = OpenUsersWindow();
    if (window) {
        window->showNormal();
        window->raise();
        window->activateWindow();
        if (refresh)
            window->FillList();
        window->AskLostFieldsAgain();
        return true;
    }
    auto* created = new UsersDlg(parent);
    window = created;
    if (!created->Create(UsersDlg::IDD, parent)) {
        window = nullptr;
        delete created;
        return false;
    }
    return true;
}

void RefreshUsersDlg()
{
    if (UsersDlg* window = GetUsersWindow())
        window->FillList();
}

void CloseUsersDlg()
{
    // Forgotten at once: an opening before the window is really gone makes a new one.
    if (UsersDlg* window = std::exchange(OpenUsersWindow(), nullptr))
        window->close();
}

} // namespace vexlo
