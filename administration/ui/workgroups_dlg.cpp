#include "administration/ui/workgroups_dlg.h"

#include "administration/ui/users_dlg.h"

#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"
#include "controls/owned_dialog.h"
#include "core/message_box.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "server/session_context.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

namespace vexlo {

namespace {

constexpr std::uint32_t kDepartmentLabelTextId = 61834;  // "Department:"
constexpr std::uint32_t kAllContactsLabelTextId = 61835; // "All contacts:"
constexpr std::uint32_t kMembersLabelTextId = 61836;     // "Members:"

constexpr int kWindowIconId = 2128;
constexpr int kRowIconId = 1061;
constexpr std::uint32_t kHeaderPictureId = 34614;
constexpr std::uint32_t kFullNameId = 34087;
constexpr std::uint32_t kMembersColumnId = 34617;
// "Do you want to remove %1 department?" under "Department".
constexpr std::uint32_t kRemoveQuestionId = 34622;
constexpr std::uint32_t kDepartmentHeadingId = 34616;
// "Please enter the department's name. ..."
constexpr std::uint32_t kEnterNameTextId = 61431;
// "Your changes could not be stored: you are not connected to the server. ..."
constexpr std::uint32_t kNotConnectedTextId = 61636;
// "The department could not be deleted: you are not connected to the server. ..."
constexpr std::uint32_t kNotDeletedTextId = 61638;
// "The department was not stored: a department is kept only through its members. ..."
constexpr std::uint32_t kNoMembersTextId = 61494;

constexpr int kIdRole = Qt::UserRole;

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

// A cell of a name from the server (a department, a colleague): a line break would show
// the rest as a row of its own.
QString Cell(const std::string& text)
{
    return Text(TextOnOneLine(text));
}

bool Contains(const std::vector<std::string>& ids, const std::string& id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

QTreeWidget* MakeList(QWidget* parent, int id)
{
    auto* list = WithId(new QTreeWidget(parent), id);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setHeaderLabels({Text(LoadResString(kFullNameId))});
    return list;
}

std::vector<std::string> SelectedIds(const QTreeWidget* list)
{
    std::vector<std::string> ids;
    for (const QTreeWidgetItem* row : list->selectedItems())
        ids.push_back(row->data(0, kIdRole).toString().toStdString());
    return ids;
}

std::vector<std::string> Members(const std::string& name)
{
    std::vector<std::string> ids;
    GetRizerodStore().ListRizerodsByValue(name, ids, "department");
    return ids;
}

} // namespace

// --- the department window ------------------------------------------------------------------

WorkgroupDlg::WorkgroupDlg(QWidget* parent) : Dialog(IDD, parent)
{
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(platform::ui::NewPlainLabel(
        QString::fromStdString(LoadResString(kDepartmentLabelTextId)), this));
    m_name = WithId(new QLineEdit(this), kNameId);
    nameRow->addWidget(m_name, 1);
    layout->addLayout(nameRow);
    auto* lists = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(platform::ui::NewPlainLabel(
        QString::fromStdString(LoadResString(kAllContactsLabelTextId)), this));
    m_candidates = MakeList(this, kCandidatesId);
    left->addWidget(m_candidates, 1);
    lists->addLayout(left, 1);
    auto* moves = new QVBoxLayout;
    moves->addStretch(1);
    const std::pair<int, const char*> buttons[] = {
        {888, "Add all >>"}, {879, "Add >"}, {889, "< Remove"}, {890, "<< Remove all"}};
    for (const auto& [id, text] : buttons) {
        auto* button = WithId(new QPushButton(QString::fromUtf8(text), this), id);
        button->setAutoDefault(false);
        moves->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, id = id] {
            switch (id) {
            case 888:
                OnAddAll();
                break;
            case 879:
                OnAdd();
                break;
            case 889:
                OnRemove();
                break;
            default:
                OnRemoveAll();
                break;
            }
        });
    }
    moves->addStretch(1);
    lists->addLayout(moves);
    auto* right = new QVBoxLayout;
    right->addWidget(platform::ui::NewPlainLabel(
        QString::fromStdString(LoadResString(kMembersLabelTextId)), this));
    m_members = MakeList(this, kMembersId);
    right->addWidget(m_members, 1);
    lists->addLayout(right, 1);
    layout->addLayout(lists, 1);
    auto* bottom = new QHBoxLayout;
    auto* ok = WithId(new QPushButton(QStringLiteral("OK"), this), 1);
    ok->setDefault(true);
    auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), 2);
    cancel->setAutoDefault(false);
    bottom->addStretch(1);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);
    connect(ok, &QPushButton::clicked, this, &WorkgroupDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &WorkgroupDlg::reject);
    connect(m_candidates, &QTreeWidget::itemDoubleClicked, this, [this] { OnAdd(); });
    connect(m_members, &QTreeWidget::itemDoubleClicked, this, [this] { OnRemove(); });
    resize(560, 420);
}

WorkgroupDlg::~WorkgroupDlg() = default;

bool WorkgroupDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    const QIcon icon = platform::ui::LoadIconById(kWindowIconId);
    if (!icon.isNull())
        setWindowIcon(icon);
    CreateHeader(m_header, platform::ui::PlainWindowTitle(this).toStdString(), kHeaderPictureId);
    m_name->setText(Text(name));
    GetRizerodStore().GetAccountOperators(candidates);
    FillLists();
    return true;
}

void WorkgroupDlg::FillLists()
{
    RizerodStore& store = GetRizerodStore();
    m_candidates->clear();
    std::erase_if(candidates, [this](const std::string& id) { return Contains(members, id); });
    for (const std::string& id : candidates) {
        auto* row = new QTreeWidgetItem(m_candidates, {Cell(store.GetDisplayName(id))});
        row->setData(0, kIdRole, Text(id));
    }
    // Members of another account keep the name but are not shown.
    m_members->clear();
    const std::string account = GetSessionContext().GetAccountNumber();
    for (const std::string& id : members) {
        if (store.GetRizerodProperty(id, "licence") != account)
            continue;
        auto* row = new QTreeWidgetItem(m_members, {Cell(store.GetDisplayName(id))});
        row->setData(0, kIdRole, Text(id));
    }
}

void WorkgroupDlg::OnAddAll()
{
    members.insert(members.begin(), candidates.begin(), candidates.end());
    candidates.clear();
    FillLists();
}

void WorkgroupDlg::OnAdd()
{
    for (const std::string& id : SelectedIds(m_candidates)) {
        std::erase(candidates, id);
        if (!Contains(members, id))
            members.push_back(id);
    }
    FillLists();
}

void WorkgroupDlg::OnRemove()
{
    for (const std::string& id : SelectedIds(m_members)) {
        std::erase(members, id);
        if (!Contains(candidates, id))
            candidates.push_back(id);
    }
    FillLists();
}

void WorkgroupDlg::OnRemoveAll()
{
    candidates.insert(candidates.begin(), members.begin(), members.end());
    members.clear();
    FillLists();
}

void WorkgroupDlg::OnOK()
{
    const QString typed = m_name->text();
    if (nameRequired && typed.trimmed().isEmpty()) {
        ShowMessageBoxById(kEnterNameTextId, MB_OK, this, kDepartmentHeadingId);
        m_name->setFocus();
        return;
    }
    // The name lives only on the members: a new name given to nobody is stored nowhere and
    // would be gone from every list once the window closed.
    if (members.empty() && !typed.trimmed().isEmpty() && typed.toStdString() != name) {
        ShowMessageBoxById(kNoMembersTextId, MB_OK, this, kDepartmentHeadingId);
        m_candidates->setFocus();
        return;
    }
    // A department is its members' property on the server: without the link nothing of it
    // could be stored, and the window would close as if it had been.
    if (!GetSessionContext().sessionReady) {
        ShowMessageBoxById(kNotConnectedTextId, MB_OK, this, kDepartmentHeadingId, true);
        return;
    }
    if (!MayManageOperators(this))
        return;
    name = typed.toStdString();
    EndDialog(IDOK);
}

// --- the departments window -----------------------------------------------------------------

WorkgroupsDlg::WorkgroupsDlg(QWidget* parent) : Dialog(IDD, parent)
{
    auto* layout = new QHBoxLayout(this);
    m_list = WithId(new QTreeWidget(this), kListId);
    m_list->setRootIsDecorated(false);
    m_list->setColumnCount(2);
    layout->addWidget(m_list, 1);
    auto* buttons = new QVBoxLayout;
    auto* add = WithId(new QPushButton(QStringLiteral("New..."), this), kNewId);
    m_properties = WithId(new QPushButton(QStringLiteral("Properties..."), this), kPropertiesId);
    m_delete = WithId(new QPushButton(QStringLiteral("Delete..."), this), kDeleteId);
    auto* close = WithId(new QPushButton(QStringLiteral("Close"), this), 1);
    for (QPushButton* button : {add, m_properties, m_delete, close}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->insertStretch(3, 1);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, [this] { EditDepartment(std::nullopt); });
    connect(m_properties, &QPushButton::clicked, this, &WorkgroupsDlg::OnProperties);
    connect(m_delete, &QPushButton::clicked, this, &WorkgroupsDlg::OnDelete);
    connect(close, &QPushButton::clicked, this, &WorkgroupsDlg::accept);
    // Keyboard, mouse and a refill alike: the buttons act on the row shown selected.
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &WorkgroupsDlg::OnSelectionChanged);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        m_list->setCurrentItem(item);
        EditDepartment(item->data(0, kIdRole).toString().toStdString());
        FillList();
    });
    resize(500, 360);
}

WorkgroupsDlg::~WorkgroupsDlg() = default;

bool WorkgroupsDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    const QIcon icon = platform::ui::LoadIconById(kWindowIconId);
    if (!icon.isNull())
        setWindowIcon(icon);
    m_list->setHeaderLabels(
        {Text(LoadResString(kFullNameId)), Text(LoadResString(kMembersColumnId))});
    m_list->setColumnWidth(0, 300);
    m_list->setColumnWidth(1, 120);
    m_list->setSortingEnabled(true);
    m_list->sortByColumn(0, Qt::AscendingOrder);
    FillList();
    return true;
}

void WorkgroupsDlg::FillList()
{
    const std::string selected = SelectedName();
    m_records.clear();
    m_list->setSortingEnabled(false);
    m_list->clear();
    std::vector<std::string> names;
    GetRizerodStore().GetDepartmentNames(names);
    static const QIcon icon = platform::ui::LoadIconById(kRowIconId);
    for (const std::string& name : names) {
        if (name.empty())
            continue;
        const WorkRecord record{name, static_cast<int>(Members(name).size())};
        m_records.push_back(record);
        auto* row = new QTreeWidgetItem(m_list);
        row->setText(0, Cell(name));
        row->setIcon(0, icon);
        row->setData(0, kIdRole, Text(name));
        row->setData(1, Qt::DisplayRole, record.members);
    }
    m_list->setSortingEnabled(true);
    if (!selected.empty())
        SelectDepartment(selected);
    OnSelectionChanged();
}

bool WorkgroupsDlg::SelectDepartment(const std::string& name)
{
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_list->topLevelItem(i);
        if (row->data(0, kIdRole).toString().toStdString() == name) {
            m_list->setCurrentItem(row);
            row->setSelected(true);
            return true;
        }
    }
    return false;
}

std::string WorkgroupsDlg::SelectedName() const
{
    // The focus alone marks no row: after a Ctrl+click, a Ctrl+arrow or a tab into the list
    // it stays on one the list does not show as selected.
    const QTreeWidgetItem* row = m_list->selectedItems().value(0);
    return row ? row->data(0, kIdRole).toString().toStdString() : std::string();
}

void WorkgroupsDlg::OnSelectionChanged()
{
    const QTreeWidgetItem* row = m_list->selectedItems().value(0);
    m_properties->setEnabled(row != nullptr);
    m_delete->setEnabled(row && row->data(1, Qt::DisplayRole).toInt() != 0);
}

std::function<int(WorkgroupDlg&)>& WorkgroupsDlg::DepartmentRunner()
{
    static std::function<int(WorkgroupDlg&)> runner = [](WorkgroupDlg& dialog) {
        return dialog.DoModal();
    };
    return runner;
}

void WorkgroupsDlg::EditDepartment(const std::optional<std::string>& name)
{
    WorkgroupDlg dialog(this);
    dialog.nameRequired = true;
    if (name) {
        dialog.name = *name;
        dialog.members = Members(*name);
    }
    // Another operator can put someone into the department while the window is open: only
    // those the window held can have been taken out in it.
    const std::vector<std::string> held = dialog.members;
    if (DepartmentRunner()(dialog) != IDOK)
        return;
    // Stored under no name, the chosen would only lose the department they are in.
    if (QString::fromStdString(dialog.name).trimmed().isEmpty())
        return;
    RizerodStore& store = GetRizerodStore();
    const std::vector<std::string> previous = name ? Members(*name) : std::vector<std::string>();
    if (!dialog.members.empty())
        store.SetRizerodsProperty("department", dialog.members, dialog.name, false);
    // Those taken out lose the old name.
    std::vector<std::string> leaving;
    for (const std::string& id : previous) {
        if (Contains(held, id) && !Contains(dialog.members, id))
            leaving.push_back(id);
    }
    if (!leaving.empty())
        store.SetRizerodsProperty("department", leaving, std::string(), false);
    store.RefreshLists();
    FillList();
    // The users window shows each operator's department.
    RefreshUsersDlg();
}

void WorkgroupsDlg::OnProperties()
{
    const std::string name = SelectedName();
    if (name.empty())
        return;
    EditDepartment(name);
    FillList();
}

void WorkgroupsDlg::OnDelete()
{
    const std::string name = SelectedName();
    if (!name.empty())
        DeleteDepartment(name);
}

void WorkgroupsDlg::DeleteDepartment(const std::string& name)
{
    // Without the link the members keep their department: "Yes" would change nothing.
    if (!GetSessionContext().sessionReady) {
        ShowMessageBoxById(kNotDeletedTextId, MB_OK, this, kDepartmentHeadingId, true);
        return;
    }
    if (!MayManageOperators(this))
        return;
    if (ShowMessageBox(FormatResString(kRemoveQuestionId, IsolateText(name)), MB_YESNO, this,
                       kDepartmentHeadingId) == IDYES) {
        // The right can be taken while the question is open (another operator changed the own
        // role): the members then keep the department, and "Yes" must not pass for done.
        if (!MayManageOperators(this)) {
            FillList();
            return;
        }
        RizerodStore& store = GetRizerodStore();
        const std::vector<std::string> members = Members(name);
        // The link can drop while the question is open: then the members keep the name, and
        // "Yes" must not pass for done.
        if (!members.empty() &&
            !store.SetRizerodsProperty("department", members, std::string(), false))
            ShowMessageBoxById(kNotDeletedTextId, MB_OK, this, kDepartmentHeadingId, true);
        store.RefreshLists();
        FillList();
        RefreshUsersDlg();
    }
    FillList();
}

void InstallDepartmentWindow()
{
    SetDepartmentWindow([](void* parent, GroupChoice& choice) {
        // The window it is opened over (a contact's window, a chat's card) may close while it
        // is open, at a sign-out, and takes it along: then nothing was chosen.
        OwnedDialog dialog(new WorkgroupDlg(static_cast<QWidget*>(parent)));
        dialog->name = choice.name;
        dialog->members = choice.members;
        const int ended = WorkgroupsDlg::DepartmentRunner()(*dialog);
        if (dialog.TakenAway() || ended != IDOK)
            return false;
        choice.name = dialog->name;
        choice.members = dialog->members;
        return true;
    });
}

} // namespace vexlo
