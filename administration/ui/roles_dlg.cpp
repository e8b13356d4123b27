#include "administration/ui/roles_dlg.h"

#include "administration/ui/users_dlg.h"

#include "contacts/rizerod_store.h"
#include "controls/owned_dialog.h"
#include "conversations/ui/members_dlg.h"
#include "core/message_box.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "server/session_context.h"
#include "core/text_helpers.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <utility>

namespace vexlo {

namespace {

constexpr int kProgramIconId = 2140;

// Category captions of the editor, in the order it shows them.
constexpr std::uint32_t kGeneralId = 34081;
constexpr std::uint32_t kCustomerSupportId = 35179;
constexpr std::uint32_t kInstantMessengerId = 35459;
constexpr std::uint32_t kCalendarId = 34482;
constexpr std::uint32_t kStatisticsId = 34729;
constexpr std::uint32_t kCategoryOrder[] = {kGeneralId, kCustomerSupportId, kInstantMessengerId,
                                            kCalendarId, kStatisticsId};

// "Role", "Please enter role's name.", "The role with specified name already exists.",
// "Do you want to remove this role?", "Role definition", "User roles".
constexpr std::uint32_t kRoleHeadingId = 34624;
constexpr std::uint32_t kEnterNameTextId = 34625;
constexpr std::uint32_t kNameExistsTextId = 34673;
constexpr std::uint32_t kRemoveRoleTextId = 34644;
constexpr std::uint32_t kRoleDefinitionId = 34626;
constexpr std::uint32_t kUserRolesId = 35160;
constexpr std::uint32_t kFullNameId = 34087;
constexpr std::uint32_t kMembersId = 34617;
constexpr std::uint32_t kNameLabelTextId = 61777; // "Name:"
// "The role could not be stored: ..."
constexpr std::uint32_t kNotStoredTextId = 61430;
// "The role could not be deleted: ..."
constexpr std::uint32_t kNotDeletedTextId = 61435;
// "The role's members could not all be changed: ..."
constexpr std::uint32_t kMembersNotStoredTextId = 61640;
// "The role was not stored: it was deleted while this editor was open. ..."
constexpr std::uint32_t kRoleGoneTextId = 61463;
// "The role was not stored: your role no longer allows you to manage roles. ..."
constexpr std::uint32_t kNoRightToStoreTextId = 61667;
// "Nothing was changed: another operator deleted or renamed this role while you were ..."
constexpr std::uint32_t kRoleGoneWhileChosenTextId = 61753;
// "Nothing was deleted: another operator deleted or renamed this role meanwhile. ..."
constexpr std::uint32_t kRoleGoneBeforeDeleteTextId = 61740;
// "Nothing was changed: your role no longer allows you to manage roles."
constexpr std::uint32_t kNoRightTextId = 61685;
constexpr std::string_view kManageRoleRight = "APPLICATION_OBJ_MANAGE_ROLE";

constexpr std::pair<std::string_view, std::uint32_t> kRightGroups[] = {
    {"APPLICATION_OBJ_PLUGIN_MANAGER", kGeneralId},
    {"OPERATORS_MANAGE", kGeneralId},
    {"APPLICATION_OBJ_MANAGE_ROLE", kGeneralId},
    {"OPERATORS_EDIT_MY_PROFILE", kGeneralId},
    {"HISTORY_VIEW_ALL_HISTORY", kGeneralId},
    {"DASHBOARDS_VIEW_INSTALL", kGeneralId},
    {"APPLICATION_OBJ_VIDEO", kGeneralId},
    {"APPLICATION_OBJ_BAN_BUDDY", kInstantMessengerId},
    {"APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS", kInstantMessengerId},
    {"APPLICATION_OBJ_EDIT_SHARED_RIZERODS", kInstantMessengerId},
    {"APPLICATION_OBJ_SEND_FILE", kInstantMessengerId},
    {"APPLICATION_OBJ_MANAGE_FIELDS", kInstantMessengerId},
    {"APPLICATION_OBJ_PRIVATE_CHAT", kInstantMessengerId},
    {"APPLICATION_OBJ_BUSINESS_CHAT", kInstantMessengerId},
    {"APPLICATION_OBJ_PROTOCOLS_MANAGER", kInstantMessengerId},
    {"APPLICATION_OBJ_MANAGE_LICENCE", kInstantMessengerId},
    {"APPLICATION_OBJ_CREATE_CONFERENCE", kInstantMessengerId},
    {"APPLICATION_OBJ_BROADCAST_MESSAGE", kInstantMessengerId},
    {"APPLICATION_OBJ_PHONE", kInstantMessengerId},
    {"APPLICATION_OBJ_COMPACT_MODE", kInstantMessengerId},
    {"APPLICATION_OBJ_CALENDAR_MY_GROUPS", kCalendarId},
    {"APPLICATION_OBJ_CALENDAR_OTHER_GROUPS", kCalendarId},
    {"APPLICATION_OBJ_CALENDAR_OTHER_USERS", kCalendarId},
    {"APPLICATION_OBJ_MANAGE_PANEL", kCustomerSupportId},
    {"APPLICATION_OBJ_BAN_VISITOR", kCustomerSupportId},
    {"APPLICATION_OBJ_KICK_VISITOR", kCustomerSupportId},
    {"APPLICATION_OBJ_SHOW_ALL_VISITORS", kCustomerSupportId},
    {"APPLICATION_OBJ_CALLBACK", kCustomerSupportId},
    {"APPLICATION_OBJ_MONITOR_CHATS", kCustomerSupportId},
    {"APPLICATION_OBJ_CHAT_LINK", kCustomerSupportId},
    {"APPLICATION_OBJ_CHAT_SELECTION", kCustomerSupportId},
    {"MODERATED CHAT_VIEW", kCustomerSupportId},
    {"APPLICATION_OBJ_MANAGE_URL", kCustomerSupportId},
    {"APPLICATION_OBJ_MANAGE_ALIAS", kCustomerSupportId},
    {"APPLICATION_OBJ_MANAGE_PREDEFS", kCustomerSupportId},
    {"RIZEROD_RUZARU_MANAGE", kCustomerSupportId},
    {"LEFT_MESSAGE_MANAGE", kCustomerSupportId},
    {"WORK_SCHEDULER_MANAGE", kCustomerSupportId},
    {"STATISTICS_SHOW_ALL_GROUPS", kStatisticsId},
    {"STATISTICS_AGENT_UTILIZATION", kStatisticsId},
    {"STATISTICS_INVITES_AND_CHATS", kStatisticsId},
    {"STATISTICS_TRAFFIC_DENSITY", kStatisticsId},
    {"STATISTICS_ASA", kStatisticsId},
    {"STATISTICS_ATT", kStatisticsId},
    {"STATISTICS_ANSWERED_QUESTION_COUNTER", kStatisticsId},
    {"CSV", kStatisticsId},
    {"STATISTICS_PRECHAT", kStatisticsId},
    {"STATISTICS_POSTCHAT", kStatisticsId},
    {"STATISTICS_AQW", kStatisticsId},
    {"STATISTICS_MISSED_CHATS", kStatisticsId},
    {"STATISTICS_QAA", kStatisticsId},
};

// Rights the account keeps but no operator sets in the editor.
constexpr std::string_view kHiddenRights[] = {
    "APPLICATION_OBJ_EXPORT_RIZERODS",
    "APPLICATION_OBJ_CREATE_METARIZEROD",
    "APPLICATION_OBJ_EDIT_BUDDY",
    "APPLICATION_OBJ_ACCESS_ALL_GROUPS",
    "APPLICATION_OBJ_ADD_GROUP",
    "APPLICATION_OBJ_DESKTOP_SHARE",
    "APPLICATION_OBJ_SAVE_PREDEFS",
    "APPLICATION_OBJ_SAVE_URL",
    "APPLICATION_OBJ_SAVE_ALIAS",
    "APPLICATION_OBJ_EDIT_PREDEFS",
    "APPLICATION_OBJ_EDIT_URL",
    "APPLICATION_OBJ_EDIT_ALIAS",
    "APPLICATION_OBJ_EXPORT_PREDEFS",
    "APPLICATION_OBJ_EXPORT_URL",
    "APPLICATION_OBJ_EXPORT_ALIAS",
    "APPLICATION_OBJ_SHOW_ALLHISTORY",
    "QUICK_START_VIEW",
    "STATISTICS_VIEW",
    "APPLICATION_OBJ_CHECK_VERSION",
    "HEADER_CHANGE_MODE",
    "APPLICATION_OBJ_CHAT_LINK",
    "LEFT_MESSAGES_VIEW",
    "WORK SCHEDULER_VIEW",
    "SETTINGS_VIEW",
    "MODERATED_CHAT_MANAGE",
    "ACCESS CONTROLER_SETDEFAULT",
    "ACCESS CONTROLER_VIEW",
    "DASHBOARDS_INSTALLATION_VERSION",
    "OPERATORS_CHANGE_IMAGE",
    "OPERATORS_CHANGE_PASSWORD",
    "GROUP_DELETE",
    "PRIV_OPERATORS_LIST",
    "OPERATORS_LIST_GROUP",
};

// Figures an instant-messaging account has no use for.
constexpr std::string_view kCommunicatorHiddenRights[] = {
    "STATISTICS_ASA",
    "STATISTICS_ATT",
    "STATISTICS_ANSWERED_QUESTION_COUNTER",
    "CSV",
    "STATISTICS_PRECHAT",
    "STATISTICS_POSTCHAT",
    "STATISTICS_AQW",
    "STATISTICS_MISSED_CHATS",
    "STATISTICS_QAA",
};

// The hidden columns of a right's row: what OK needs to store it.
constexpr int kRightIdRole = Qt::UserRole;
constexpr int kRightNameRole = Qt::UserRole + 1;
constexpr int kCategoryRole = Qt::UserRole + 2;
constexpr int kRoleIdRole = Qt::UserRole;

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

RolesDlg*& OpenRolesDlg()
{
    static RolesDlg* window = nullptr;
    return window;
}

bool IsAdministrator(std::string_view roleName)
{
    return roleName == "administrator";
}

// The right to manage roles can go while the roles window is open (another operator changed
// the own role): nothing may then be sent in its name. Without the link the callers' own
// "not stored" answers say why; this only speaks for a signed-in operator.
bool MayManageRoles(QWidget* parent, std::uint32_t textId)
{
    if (!GetSessionContext().signedIn || GetRightsManager().HasRight(kManageRoleRight))
        return true;
    ShowMessageBoxById(textId, MB_OK, parent, kRoleHeadingId, true);
    return false;
}

} // namespace

std::uint32_t GetRightGroupId(std::string_view rightName)
{
    for (const auto& [name, group] : kRightGroups) {
        if (name == rightName)
            return group;
    }
    return 0;
}

std::string GetRightGroupName(std::string_view rightName)
{
    const std::uint32_t id = GetRightGroupId(rightName);
    return id ? LoadResString(id) : std::string();
}

bool IsRightShownInEditor(std::string_view rightName, bool communicatorMode)
{
    if (std::find(std::begin(kHiddenRights), std::end(kHiddenRights), rightName) !=
        std::end(kHiddenRights))
        return false;
    return !communicatorMode ||
           std::find(std::begin(kCommunicatorHiddenRights), std::end(kCommunicatorHiddenRights),
                     rightName) == std::end(kCommunicatorHiddenRights);
}

// --- the roles window ----------------------------------------------------------------------

RolesDlg::RolesDlg(QWidget* parent) : Dialog(IDD, parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* intro = platform::ui::NewPlainLabel(this);
    intro->setWordWrap(true);
    intro->setText(QStringLiteral("Create and manage roles of employees, set their access levels "
                                  "to the application features and assign employees to different "
                                  "roles."));
    layout->addWidget(intro);
    auto* body = new QHBoxLayout;
    m_list = WithId(new QTreeWidget(this), kListId);
    m_list->setRootIsDecorated(false);
    m_list->setColumnCount(2);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    body->addWidget(m_list, 1);
    auto* buttons = new QVBoxLayout;
    const std::pair<int, const char*> commands[] = {{kNewId, "New role"},
                                                    {kAccessLevelId, "Access level"},
                                                    {kAssignId, "Set assignment"},
                                                    {kDeleteId, "Delete"}};
    for (const auto& [id, text] : commands) {
        auto* button = WithId(new QPushButton(QString::fromUtf8(text), this), id);
        button->setAutoDefault(false);
        buttons->addWidget(button);
        if (id == kDeleteId)
            m_delete = button;
        connect(button, &QPushButton::clicked, this, [this, id = id] {
            switch (id) {
            case kNewId:
                OnNewRole();
                break;
            case kAccessLevelId:
                OnAccessLevel();
                break;
            case kAssignId:
                OnSetAssignment();
                break;
            default:
                OnDelete();
                break;
            }
        });
    }
    buttons->addStretch(1);
    auto* close = WithId(new QPushButton(QStringLiteral("Close"), this), kCloseId);
    close->setAutoDefault(false);
    buttons->addWidget(close);
    body->addLayout(buttons);
    layout->addLayout(body, 1);
    connect(close, &QPushButton::clicked, this, &RolesDlg::close);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &RolesDlg::OnSelectionChanged);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] {
        OnSelectionChanged();
        OnAccessLevel();
    });
    resize(520, 360);
}

RolesDlg::~RolesDlg()
{
    if (m_editor) {
        RoleDlg* editor = std::exchange(m_editor, nullptr);
        delete editor;
    }
    RightsManager& rights = GetRightsManager();
    if (rights.GetRolesDlg() == this)
        rights.SetRolesDlg(nullptr);
    if (OpenRolesDlg() == this)
        OpenRolesDlg() = nullptr;
}

bool RolesDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    const QIcon icon = platform::ui::LoadIconById(kProgramIconId);
    if (!icon.isNull())
        setWindowIcon(icon);
    m_list->setHeaderLabels({Text(LoadResString(kFullNameId)), Text(LoadResString(kMembersId))});
    m_list->setColumnWidth(0, 300);
    m_list->setColumnWidth(1, 120);
    m_list->setSortingEnabled(true);
    m_list->sortByColumn(0, Qt::AscendingOrder);
    // Roles whose rights never came are asked for now, so the editor can show them.
    RightsManager& rights = GetRightsManager();
    std::vector<std::string> ids;
    rights.GetRoleIds(ids);
    for (const std::string& id : ids) {
        const RoleDefinition* role = rights.FindRole(id);
        if (role && role->rights.empty())
            rights.RequestRightsDefinition(role->name, id, false);
    }
    FillList();
    m_delete->setEnabled(false);
    return true;
}

void RolesDlg::FillList()
{
    const std::string selected = GetSelectedRoleId();
    m_list->clear();
    RightsManager& rights = GetRightsManager();
    RizerodStore& store = GetRizerodStore();
    std::vector<std::string> operators;
    store.GetAccountOperators(operators);
    std::vector<std::string> ids;
    rights.GetRoleIds(ids);
    for (const std::string& id : ids) {
        const std::string name = rights.GetRoleName(id, false);
        const auto members =
            std::count_if(operators.begin(), operators.end(), [&](const std::string& op) {
                return store.GetRizerodProperty(op, "acl") == name;
            });
        auto* row = new QTreeWidgetItem;
        // A role's name is another administrator's text: on one line, or its rest would
        // show as a role of its own.
        row->setText(0, Text(TextOnOneLine(GetRoleDisplayName(name))));
        row->setData(0, kRoleIdRole, Text(id));
        row->setData(1, Qt::DisplayRole, static_cast<int>(members));
        m_list->addTopLevelItem(row);
    }
    if (!selected.empty())
        SelectRole(selected);
}

bool RolesDlg::SelectRole(std::string_view roleId)
{
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_list->topLevelItem(i);
        if (row->data(0, kRoleIdRole).toString().toStdString() == roleId) {
            m_list->setCurrentItem(row);
            row->setSelected(true);
            return true;
        }
    }
    return false;
}

std::string RolesDlg::GetSelectedRoleId() const
{
    const QList<QTreeWidgetItem*> rows = m_list->selectedItems();
    return rows.isEmpty() ? std::string()
                          : rows.front()->data(0, kRoleIdRole).toString().toStdString();
}

void RolesDlg::OnSelectionChanged()
{
    const std::string id = GetSelectedRoleId();
    const std::string name = GetRightsManager().GetRoleName(id, false);
    m_delete->setEnabled(!id.empty() && !IsAdministrator(name) && !IsBuiltInRole(name));
}

void RolesDlg::OnNewRole()
{
    OpenRoleEditor(std::nullopt);
}

void RolesDlg::OnAccessLevel()
{
    const std::string id = GetSelectedRoleId();
    if (id.empty())
        return;
    OpenRoleEditor(id);
    FillList();
}

void RolesDlg::OpenRoleEditor(const std::optional<std::string>& roleId)
{
    if (!m_editor) {
        m_editor = new RoleDlg(this);
        if (!m_editor->Create(RoleDlg::IDD, this)) {
            delete std::exchange(m_editor, nullptr);
            return;
        }
    } else {
        m_editor->showNormal();
        m_editor->raise();
        m_editor->activateWindow();
    }
    m_editor->SetRole(roleId);
    m_editor->Refresh();
}

void RolesDlg::ForgetRoleEditor(const RoleDlg* editor)
{
    if (m_editor == editor)
        m_editor = nullptr;
}

void RolesDlg::RefreshRoleEditor()
{
    if (m_editor)
        m_editor->Refresh();
}

void RolesDlg::OnDelete()
{
    RightsManager& rights = GetRightsManager();
    const std::string id = GetSelectedRoleId();
    const std::string name = rights.GetRoleName(id, false);
    if (id.empty())
        return;
    // The list is not refilled when another operator deletes a role, and the delete question
    // is open long enough for one to do so: a role that went, or took another name, is not
    // deleted (nor its old name's members moved), and the operator is told why rather than
    // that the server could not be reached.
    const auto roleWent = [&] {
        if (!name.empty() && rights.GetRoleName(id, false) == name)
            return false;
        FillList();
        OnSelectionChanged();
        ShowMessageBoxById(kRoleGoneBeforeDeleteTextId, MB_OK, this, kRoleHeadingId, true);
        return true;
    };
    if (roleWent() || IsAdministrator(name) || IsBuiltInRole(name))
        return;
    if (!MayManageRoles(this, kNoRightTextId))
        return;
    if (ShowMessageBoxById(kRemoveRoleTextId, MB_YESNO, this, kRoleHeadingId) != IDYES)
        return;
    // The right can be taken while the question is open (another operator changed the own
    // role): nothing may then be deleted in its name.
    if (!MayManageRoles(this, kNoRightTextId) || roleWent())
        return;
    // Every contact that named the role moves to the normal one, operators of other
    // accounts too: no contact is left in a role that no longer exists.
    std::vector<std::string> members;
    RizerodStore& store = GetRizerodStore();
    store.ListRizerodsByValue(name, members, "acl");
    if (!rights.DeleteRole(id)) {
        // Nothing went out: the role and its members stay, and the operator hears why.
        ShowMessageBoxById(kNotDeletedTextId, MB_OK, this, kRoleHeadingId, true);
        return;
    }
    if (!members.empty())
        store.SetRizerodsProperty("acl", members, "normal", false);
    FillList();
    OnSelectionChanged();
    // The users window shows each operator's role: those moved to "normal" show so there.
    RefreshUsersDlg();
}

std::function<int(MembersDlg&)>& RolesDlg::MembersRunner()
{
    static std::function<int(MembersDlg&)> runner = [](MembersDlg& dialog) {
        return dialog.DoModal();
    };
    return runner;
}

void RolesDlg::OnSetAssignment()
{
    RightsManager& rights = GetRightsManager();
    const std::string id = GetSelectedRoleId();
    if (id.empty())
        return;
    const std::string name = rights.GetRoleName(id, false);
    // The members are the operators' "acl" on the server: without the link nothing chosen
    // could be stored.
    if (!GetSessionContext().sessionReady) {
        ShowMessageBoxById(kMembersNotStoredTextId, MB_OK, this, kRoleHeadingId, true);
        return;
    }
    if (!MayManageRoles(this, kNoRightTextId))
        return;
    RizerodStore& store = GetRizerodStore();
    std::vector<std::string> operators;
    store.GetAccountOperators(operators);
    std::vector<std::string> previous;
    for (const std::string& op : operators) {
        if (store.GetRizerodProperty(op, "acl") == name)
            previous.push_back(op);
    }
    // A sign-out closes this window while the members are chosen, and takes the choice with
    // it: nothing is stored then, and nothing of this window may be touched any more.
    OwnedDialog dialog(new MembersDlg(this, false, {}, false, true));
    dialog->caption = LoadResString(kUserRolesId);
    dialog->subject = GetRoleDisplayName(name);
    dialog->candidates = operators;
    dialog->members = previous;
    if (MembersRunner()(*dialog) != IDOK || dialog.TakenAway())
        return;
    // Another operator may have taken the own right, or deleted or renamed the role, while the
    // members were chosen: operators given a role that is gone would have no rights at all.
    if (!MayManageRoles(this, kNoRightTextId))
        return;
    if (rights.GetRoleName(id, false) != name) {
        FillList();
        ShowMessageBoxById(kRoleGoneWhileChosenTextId, MB_OK, this, kRoleHeadingId, true);
        return;
    }
    // One change per contact: the chosen ones take the role, those left out go to "normal".
    // A change that did not go out (the link dropped meanwhile) leaves that operator as the
    // list shows, and is told.
    bool sent = true;
    for (const std::string& op : dialog->members) {
        if (store.GetRizerodProperty(op, "acl") != name)
            sent = store.SetRizerodPropertyByName(op, "acl", name) && sent;
    }
    for (const std::string& op : previous) {
        // One another operator moved to another role meanwhile is no longer this role's to
        // take out: "normal" would undo the colleague's change.
        if (std::find(dialog->members.begin(), dialog->members.end(), op) ==
                dialog->members.end() &&
            store.GetRizerodProperty(op, "acl") == name)
            sent = store.SetRizerodPropertyByName(op, "acl", "normal") && sent;
    }
    FillList();
    RefreshUsersDlg();
    if (!sent)
        ShowMessageBoxById(kMembersNotStoredTextId, MB_OK, this, kRoleHeadingId, true);
}

// --- the role editor ------------------------------------------------------------------------

RoleDlg::RoleDlg(RolesDlg* owner) : Dialog(IDD, owner), m_owner(owner)
{
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(platform::ui::NewPlainLabel(Text(LoadResString(kNameLabelTextId)), this));
    m_nameEdit = WithId(new QLineEdit(this), kNameId);
    nameRow->addWidget(m_nameEdit, 1);
    layout->addLayout(nameRow);
    m_grid = WithId(new QTreeWidget(this), kGridId);
    m_grid->setColumnCount(2);
    m_grid->setHeaderHidden(true);
    m_grid->setColumnWidth(0, 260);
    layout->addWidget(m_grid, 1);
    auto* buttons = new QHBoxLayout;
    auto* ok = WithId(new QPushButton(QStringLiteral("OK"), this), 1);
    ok->setDefault(true);
    auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), 2);
    cancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &RoleDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &RoleDlg::reject);
    connect(m_nameEdit, &QLineEdit::textEdited, this, [this] { UpdateCaption(); });
    resize(560, 520);
}

RoleDlg::~RoleDlg()
{
    if (m_owner)
        m_owner->ForgetRoleEditor(this);
}

bool RoleDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    const QIcon icon = platform::ui::LoadIconById(kProgramIconId);
    if (!icon.isNull())
        setWindowIcon(icon);
    return true;
}

void RoleDlg::SetRole(const std::optional<std::string>& roleId)
{
    const bool changed = roleId ? (m_newRole || m_roleId != *roleId) : !m_newRole;
    if (changed)
        m_grid->clear();
    RightsManager& rights = GetRightsManager();
    if (roleId) {
        const std::string name = rights.GetRoleName(*roleId, false);
        m_newRole = false;
        m_roleId = *roleId;
        m_nameReadOnly = IsAdministrator(name) || IsBuiltInRole(name);
        m_name = GetRoleDisplayName(name);
    } else {
        m_newRole = true;
        m_roleId.clear();
        m_nameReadOnly = false;
        if (changed)
            m_name.clear();
    }
    if (changed)
        m_nameEdit->setText(Text(m_name));
}

void RoleDlg::Refresh()
{
    RightsManager& rights = GetRightsManager();
    rights.CountKnownRights(m_newRole ? rights.GetNormalRoleId() : m_roleId, m_rights);
    if (m_nameEdit->text().isEmpty() || m_nameReadOnly)
        m_nameEdit->setText(Text(m_name));
    UpdateCaption();
    m_nameEdit->setEnabled(!m_nameReadOnly);
    if (!HasRightItems())
        FillGrid();
}

bool RoleDlg::HasRightItems() const
{
    for (int i = 0; i < m_grid->topLevelItemCount(); ++i) {
        if (m_grid->topLevelItem(i)->childCount() > 0)
            return true;
    }
    return false;
}

void RoleDlg::UpdateCaption()
{
    const std::string name = m_nameEdit->text().toStdString();
    const std::string definition = LoadResString(kRoleDefinitionId);
    platform::ui::SetPlainWindowTitle(
        this, Text(name.empty() ? definition : IsolateText(name) + " - " + definition));
}

void RoleDlg::FillGrid()
{
    m_grid->clear();
    const auto category = [this](const std::string& caption) {
        for (int i = 0; i < m_grid->topLevelItemCount(); ++i) {
            if (m_grid->topLevelItem(i)->text(0).toStdString() == caption)
                return m_grid->topLevelItem(i);
        }
        auto* item = new QTreeWidgetItem(m_grid, {Text(caption)});
        item->setFlags(Qt::ItemIsEnabled);
        QFont bold = item->font(0);
        bold.setBold(true);
        item->setFont(0, bold);
        return item;
    };
    for (std::uint32_t id : kCategoryOrder)
        category(LoadResString(id));
    const bool communicator = GetSessionContext().communicatorMode;
    const bool administrator =
        !m_newRole && IsAdministrator(GetRightsManager().GetRoleName(m_roleId, false));
    for (const RoleObject& right : m_rights) {
        if (!IsRightShownInEditor(right.name, communicator))
            continue;
        std::string group = GetRightGroupName(right.name);
        if (group.empty())
            group = right.category;
        QTreeWidgetItem* parent = category(group);
        auto* item = new QTreeWidgetItem(parent, {Text(GetRightDisplayName(right.name))});
        item->setToolTip(0, platform::ui::PlainToolTip(Text(GetRightDescription(right.name))));
        item->setText(1, Text(GetRightDescription(right.name)));
        item->setData(0, kRightIdRole, Text(right.id));
        item->setData(0, kRightNameRole, Text(right.name));
        item->setData(0, kCategoryRole, Text(right.category));
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsUserCheckable;
        bool granted = right.granted;
        // The administrators keep the right to manage roles: an account always has a way
        // back to its roles.
        if (administrator && right.name == "APPLICATION_OBJ_MANAGE_ROLE") {
            granted = true;
            flags = Qt::ItemIsEnabled;
        }
        item->setFlags(flags);
        item->setCheckState(0, granted ? Qt::Checked : Qt::Unchecked);
    }
    m_grid->expandAll();
}

QTreeWidgetItem* RoleDlg::FindRightItem(std::string_view rightName) const
{
    for (int i = 0; i < m_grid->topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = m_grid->topLevelItem(i);
        for (int j = 0; j < group->childCount(); ++j) {
            if (group->child(j)->data(0, kRightNameRole).toString().toStdString() == rightName)
                return group->child(j);
        }
    }
    return nullptr;
}

void RoleDlg::OnOK()
{
    const std::string name = m_nameEdit->text().trimmed().toStdString();
    RightsManager& rights = GetRightsManager();
    if (name.empty()) {
        ShowMessageBoxById(kEnterNameTextId, MB_OK, this, kRoleHeadingId);
        m_nameEdit->setFocus();
        return;
    }
    // Members find their role by name: a new role or a rename onto a name another role has
    // would be refused, and the editor must not close as if it had been stored. So would a
    // name whose creation is still on its way (this editor's OK pressed again, or another).
    const bool renamed =
        !m_newRole && !m_nameReadOnly && name != rights.GetRoleName(m_roleId, false);
    if ((m_newRole || renamed) && rights.IsRoleNameTaken(name)) {
        ShowMessageBoxById(kNameExistsTextId, MB_OK, this, kRoleHeadingId);
        m_nameEdit->setFocus();
        return;
    }
    // The role can go while the editor is open (deleted in the roles window or by a
    // colleague): nothing can be stored under it any more, and "press OK again" would
    // never come true.
    if (!m_newRole && !rights.FindRole(m_roleId)) {
        ShowMessageBoxById(kRoleGoneTextId, MB_OK, this, kRoleHeadingId, true);
        return;
    }
    // What was set stays in the editor, so OK can be pressed again once the right is back.
    if (!MayManageRoles(this, kNoRightToStoreTextId))
        return;
    std::vector<RoleObject> shown;
    for (int i = 0; i < m_grid->topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = m_grid->topLevelItem(i);
        for (int j = 0; j < group->childCount(); ++j) {
            const QTreeWidgetItem* item = group->child(j);
            RoleObject right;
            right.id = item->data(0, kRightIdRole).toString().toStdString();
            right.name = item->data(0, kRightNameRole).toString().toStdString();
            right.granted = item->checkState(0) == Qt::Checked;
            right.category = item->data(0, kCategoryRole).toString().toStdString();
            shown.push_back(std::move(right));
        }
    }
    bool sent = true;
    if (m_newRole) {
        sent = rights.AddRole(name, std::move(shown));
    } else {
        if (renamed)
            sent = rights.UpdateRole(m_roleId, name);
        sent = rights.ApplyRoleRights(m_roleId, shown, false, false) && sent;
    }
    // Without the link (or with the role's list being asked for again) nothing or only part
    // went out: the editor stays with what was set, so OK can be pressed again.
    if (!sent) {
        ShowMessageBoxById(kNotStoredTextId, MB_OK, this, kRoleHeadingId, true);
        return;
    }
    // A renamed role's members carry its new name, which the users window shows.
    if (renamed)
        RefreshUsersDlg();
    accept();
}

void RoleDlg::done(int result)
{
    Dialog::done(result);
    // The roles window shows what the editor changed.
    if (m_owner) {
        m_owner->ForgetRoleEditor(this);
        m_owner = nullptr;
    }
    ShowRolesDlg(nullptr, true);
}

// --- opening --------------------------------------------------------------------------------

void ShowRolesDlg(QWidget* parent, bool refresh)
{
    RolesDlg*& window = OpenRolesDlg();
    if (window) {
        window->showNormal();
        window->raise();
        window->activateWindow();
        if (refresh)
            window->FillList();
        return;
    }
    auto* created = new RolesDlg(parent);
    if (!created->Create(RolesDlg::IDD, parent)) {
        delete created;
        return;
    }
    window = created;
    GetRightsManager().SetRolesDlg(created);
}

void CloseRolesDlg()
{
    // Forgotten at once: an opening before the window is really gone makes a new one.
    RolesDlg* window = std::exchange(OpenRolesDlg(), nullptr);
    if (!window)
        return;
    RightsManager& rights = GetRightsManager();
    if (rights.GetRolesDlg() == window)
        rights.SetRolesDlg(nullptr);
    window->close();
}

void InstallRolesWindow()
{
    GetRightsManager().SetShowRolesDlg([] { ShowRolesDlg(nullptr, true); });
}

} // namespace vexlo
