#include "contacts/ui/group_dlg.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"
#include "controls/edit.h"
#include "controls/owned_dialog.h"
#include "controls/report_control.h"
#include "controls/report_record.h"
#include "core/message_box.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "server/session_context.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <utility>

namespace vexlo {

namespace {

constexpr std::uint32_t kAllContactsLabelTextId = 61835; // "All contacts:"

// The group icon, and the header picture of the group windows.
constexpr int kGroupIconId = 2128;
constexpr std::uint32_t kHeaderPictureId = 35110;
// "Group", "Company name", "Full Name", "Members".
constexpr std::uint32_t kGroupTitleId = 34331;
constexpr std::uint32_t kCompanyTitleId = 35120;
constexpr std::uint32_t kFullNameTextId = 34087;
constexpr std::uint32_t kMembersTextId = 34617;
constexpr std::uint32_t kGroupLabelTextId = 61784; // "Group:"
// "Your changes could not be stored: you are not connected to the server. ..."
constexpr std::uint32_t kNotConnectedTextId = 61636;
// "The group could not be deleted: you are not connected to the server. ..."
constexpr std::uint32_t kNotDeletedTextId = 61639;

// The cells of a contact row: the id (the row's key, not shown) and the display name.
constexpr int kKeyItem = 0;
constexpr int kNameItem = 1;

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

QString Text(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

void SetWindowIcon(QWidget& window)
{
    const QIcon icon = platform::ui::LoadIconById(kGroupIconId);
    if (!icon.isNull())
        window.setWindowIcon(icon);
}

// A report of one sortable column over the given item.
void SetUpReport(ReportControl& report, int item, int width, const QString& caption)
{
    auto* column = report.AddColumn(new ReportColumn(item, caption, width, true));
    report.SetSortColumn(column, true);
}

std::string RowKey(const ReportRow* row)
{
    const ReportRecord* record = row ? row->GetRecord() : nullptr;
    const ReportRecordItem* key = record ? record->GetItem(kKeyItem) : nullptr;
    return key ? key->GetCaption().toStdString() : std::string();
}

// A count that sorts as a number.
class NumberItem final : public ReportRecordItem
{
public:
    explicit NumberItem(int value) : ReportRecordItem(QString::number(value)), m_value(value) {}

    int Compare(const ReportRecordItem* other) const override
    {
        const auto* number = dynamic_cast<const NumberItem*>(other);
        if (!number)
            return -1;
        return m_value < number->m_value ? -1 : m_value > number->m_value ? 1 : 0;
    }

private:
    int m_value;
};

// A group's name cell: the name is its members' value as stored, in any bytes a colleague
// wrote; the caption is only its shown form (bytes that are not UTF-8 read as U+FFFD), so
// the row keeps the bytes to find the members by.
class GroupNameItem final : public RecordItemText
{
public:
    explicit GroupNameItem(std::string name)
        : RecordItemText(QString::fromStdString(name)), m_name(std::move(name))
    {
    }
    const std::string& GetName() const { return m_name; }

private:
    std::string m_name;
};

bool Contains(const std::vector<std::string>& list, const std::string& id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

// The check of the "all" moves: the session must allow edits, then the right for the kind
// of contact (an id that is not loaded counts as private).
bool MayMove(const std::string& id)
{
    if (!GetSessionContext().sessionReady)
        return false;
    const RizerodStore& store = GetRizerodStore();
    const bool asPrivate = id.empty() || !store.HasRizerod(id) || store.IsPrivateRizerod(id);
    return GetRightsManager().HasRight(asPrivate ? "APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS"
                                                 : "APPLICATION_OBJ_EDIT_SHARED_RIZERODS");
}

} // namespace

// --- GroupDlg -----------------------------------------------------------------------------------

GroupDlg::GroupDlg(QWidget* parent, bool companyMode)
    : Dialog(IDD, parent), m_companyMode(companyMode)
{
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(platform::ui::NewPlainLabel(Text(kGroupLabelTextId), this));
    auto* nameEdit = WithId(new Edit(this), kNameId);
    m_nameEdit = nameEdit;
    nameRow->addWidget(nameEdit, 1);
    layout->addLayout(nameRow);

    auto* lists = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(platform::ui::NewPlainLabel(
        QString::fromStdString(LoadResString(kAllContactsLabelTextId)), this));
    m_availableReport = WithId(new ReportControl(this), kAvailableId);
    left->addWidget(m_availableReport, 1);
    lists->addLayout(left, 1);

    auto* moves = new QVBoxLayout;
    moves->addStretch(1);
    const std::pair<int, void (GroupDlg::*)()> buttons[] = {
        {kAddAllId, &GroupDlg::OnAddAll},
        {kAddId, &GroupDlg::OnAdd},
        {kRemoveId, &GroupDlg::OnRemove},
        {kRemoveAllId, &GroupDlg::OnRemoveAll},
    };
    for (const auto& [id, handler] : buttons) {
        auto* button = WithId(new QPushButton(this), id);
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, handler);
        moves->addWidget(button);
    }
    moves->addStretch(1);
    lists->addLayout(moves);

    auto* right = new QVBoxLayout;
    right->addWidget(WithId(platform::ui::NewPlainLabel(this), kMembersLabelId));
    m_membersReport = WithId(new ReportControl(this), kMembersId);
    right->addWidget(m_membersReport, 1);
    lists->addLayout(right, 1);
    layout->addLayout(lists, 1);

    auto* okRow = new QHBoxLayout;
    auto* ok = WithId(new QPushButton(this), kOkId);
    ok->setDefault(true);
    auto* cancel = WithId(new QPushButton(this), kCancelId);
    cancel->setAutoDefault(false);
    okRow->addStretch(1);
    okRow->addWidget(ok);
    okRow->addWidget(cancel);
    layout->addLayout(okRow);

    for (ReportControl* report : {m_availableReport, m_membersReport}) {
        report->SetMultipleSelection(true);
        SetUpReport(*report, kNameItem, 100, Text(kFullNameTextId));
    }
    connect(m_availableReport, &ReportControl::itemDblClicked, this, [this] { OnAdd(); });
    connect(m_membersReport, &ReportControl::itemDblClicked, this, [this] { OnRemove(); });
    connect(ok, &QPushButton::clicked, this, &GroupDlg::OnOK);
    connect(cancel, &QPushButton::clicked, this, &GroupDlg::reject);
    resize(560, 460);
}

GroupDlg::~GroupDlg() = default;

bool GroupDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    SetWindowIcon(*this);
    CreateHeader(m_header, LoadResString(m_companyMode ? kCompanyTitleId : kGroupTitleId),
                 kHeaderPictureId);
    auto* nameEdit = static_cast<Edit*>(m_nameEdit);
    nameEdit->setText(QString::fromStdString(name));
    m_shownName = nameEdit->text();
    m_available = GetRizerodStore().GetRizerodsWithProperty();
    Refill();
    return true;
}

void GroupDlg::Refill()
{
    const RizerodStore& store = GetRizerodStore();
    std::erase_if(m_available, [this](const std::string& id) { return Contains(members, id); });
    const auto fill = [&store](ReportControl* report, const std::vector<std::string>& ids) {
        report->ResetContent();
        for (const std::string& id : ids) {
            auto* record = report->AddRecord(new ReportRecord);
            record->AddItem(new RecordItemText(QString::fromStdString(id)));
            record->AddItem(new RecordItemText(QString::fromStdString(store.GetDisplayName(id))));
        }
        report->Populate();
    };
    fill(m_availableReport, m_available);
    fill(m_membersReport, members);
}

void GroupDlg::MoveSelected(ReportControl* from, std::vector<std::string>& source,
                            std::vector<std::string>& target)
{
    for (ReportRow* row : from->GetSelectedRows()) {
        const std::string id = RowKey(row);
        if (id.empty())
            continue;
        if (!GetRizerodStore().CanEditRizerod(id)) {
            ShowMessageBoxById(kNoRightTextId, MB_OK, this);
            break;
        }
        std::erase(source, id);
        if (!Contains(target, id))
            target.push_back(id);
    }
    Refill();
}

void GroupDlg::MoveAll(std::vector<std::string>& source, std::vector<std::string>& target)
{
    std::vector<std::string> moved;
    std::vector<std::string> kept;
    for (const std::string& id : source) {
        if (MayMove(id))
            moved.push_back(id);
        else
            kept.push_back(id);
    }
    std::erase_if(target, [&moved](const std::string& id) { return Contains(moved, id); });
    target.insert(target.begin(), moved.begin(), moved.end());
    source = kept;
    Refill();
    if (!kept.empty())
        ShowMessageBox(LoadResString(kSomeRefusedTextId) + LoadResString(kNoRightTextId), MB_OK,
                       this);
}

void GroupDlg::OnAdd()
{
    MoveSelected(m_availableReport, m_available, members);
}

void GroupDlg::OnRemove()
{
    MoveSelected(m_membersReport, members, m_available);
}

void GroupDlg::OnAddAll()
{
    MoveAll(m_available, members);
}

void GroupDlg::OnRemoveAll()
{
    MoveAll(members, m_available);
}

void GroupDlg::OnOK()
{
    // The group is its members' property on the server: without the link nothing of it
    // could be stored, and the window would close as if it had been.
    if (!GetSessionContext().sessionReady) {
        ShowMessageBoxById(kNotConnectedTextId, MB_OK, this, kInformationHeadingId, true);
        return;
    }
    // A name left as it was keeps its bytes: read back from the box, bytes that are not
    // UTF-8 would come back as U+FFFD and a name longer than the box takes would come back
    // cut, and OK would move the members to another group. Blanks typed before or after it
    // leave it as it was too: a typed name is taken without them.
    const QString typed = static_cast<Edit*>(m_nameEdit)->text().trimmed();
    if (typed != m_shownName.trimmed())
        name = typed.toStdString();
    EndDialog(kOkId);
}

// --- GroupsDlg ----------------------------------------------------------------------------------

GroupsDlg::GroupsDlg(QWidget* parent) : Dialog(IDD, parent)
{
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    layout->addWidget(platform::ui::NewPlainLabel(
        QStringLiteral("Manage and add new groups of contacts."), this));

    auto* row = new QHBoxLayout;
    m_report = WithId(new ReportControl(this), kGroupsId);
    row->addWidget(m_report, 1);
    auto* buttons = new QVBoxLayout;
    auto* add = WithId(new QPushButton(this), kNewId);
    auto* properties = WithId(new QPushButton(this), kPropertiesId);
    m_delete = WithId(new QPushButton(this), kDeleteId);
    for (QPushButton* button : {add, properties, m_delete}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    auto* close = WithId(new QPushButton(this), kCloseId);
    close->setDefault(true);
    buttons->addWidget(close);
    row->addLayout(buttons);
    layout->addLayout(row, 1);

    m_report->AddColumn(new ReportColumn(0, Text(kFullNameTextId), 300, true));
    m_report->AddColumn(new ReportColumn(1, Text(kMembersTextId), 120, true));
    m_report->SetSortColumn(m_report->GetColumn(0), true);

    connect(add, &QPushButton::clicked, this, &GroupsDlg::OnNew);
    connect(properties, &QPushButton::clicked, this, &GroupsDlg::OnProperties);
    connect(m_delete, &QPushButton::clicked, this, &GroupsDlg::OnDelete);
    connect(close, &QPushButton::clicked, this, [this] { EndDialog(kCloseId); });
    connect(m_report, &ReportControl::itemClicked, this, [this] { OnRowClicked(); });
    connect(m_report, &ReportControl::itemDblClicked, this, [this] { OnProperties(); });
    resize(560, 400);
}

GroupsDlg::~GroupsDlg() = default;

bool GroupsDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    SetWindowIcon(*this);
    CreateHeader(m_header, platform::ui::PlainWindowTitle(this).toStdString(), kHeaderPictureId);
    m_delete->setEnabled(false);
    ListGroups();
    return true;
}

void GroupsDlg::ListGroups()
{
    const RizerodStore& store = GetRizerodStore();
    std::vector<std::string> names;
    store.GetGroupNames(names);
    m_report->ResetContent();
    for (const std::string& groupName : names) {
        if (groupName.empty())
            continue;
        std::vector<std::string> ids;
        const int count = store.ListRizerodsByValue(groupName, ids, "group");
        auto* record = m_report->AddRecord(new ReportRecord);
        record->AddItem(new GroupNameItem(groupName));
        record->AddItem(new NumberItem(count));
    }
    m_report->Populate();
    OnRowClicked();
}

std::string GroupsDlg::FocusedName() const
{
    const ReportRow* row = m_report->GetFocusedRow();
    const ReportRecord* record = row ? row->GetRecord() : nullptr;
    const auto* item = record ? dynamic_cast<const GroupNameItem*>(record->GetItem(0)) : nullptr;
    return item ? item->GetName() : std::string();
}

void GroupsDlg::OnRowClicked()
{
    const std::string focused = FocusedName();
    std::vector<std::string> ids;
    m_delete->setEnabled(!focused.empty() &&
                         GetRizerodStore().ListRizerodsByValue(focused, ids, "group") > 0);
}

void GroupsDlg::OnNew()
{
    const std::string property = "group";
    if (GetRizerodStore().EditGroup(static_cast<QWidget*>(this), nullptr, &property))
        ListGroups();
}

void GroupsDlg::OnProperties()
{
    const std::string focused = FocusedName();
    if (focused.empty())
        return;
    const std::string property = "group";
    GetRizerodStore().EditGroup(static_cast<QWidget*>(this), &focused, &property);
    ListGroups();
}

void GroupsDlg::OnDelete()
{
    const std::string focused = FocusedName();
    if (focused.empty())
        return;
    // Without the link the members keep their group: "Yes" would change nothing.
    if (!GetSessionContext().sessionReady) {
        ShowMessageBoxById(kNotDeletedTextId, MB_OK, this, kGroupHeadingId, true);
        return;
    }
    // The name is the members' value, written by anyone who may edit them: named as the list
    // shows it, and isolated, so that a direction override or markup in it cannot change how
    // the question reads.
    const std::string shown = QString::fromStdString(focused).toStdString();
    if (ShowMessageBox(FormatResString(kRemoveQuestionId, IsolateText(shown)), MB_YESNO, this,
                       kGroupHeadingId) != IDYES)
        return;
    RizerodStore& store = GetRizerodStore();
    std::vector<std::string> ids;
    store.ListRizerodsByValue(focused, ids, "group");
    // The link may have dropped while the question was open: the members whose change could
    // not go out keep the group, and the operator hears how many.
    const int unsent = store.SetGroupValue("group", ids, std::string(), false);
    store.RefreshLists();
    ListGroups();
    store.TellGroupNotChanged(unsent, this);
}

void InstallGroupWindow()
{
    SetGroupWindow([](void* parent, bool companyMode, GroupChoice& choice) {
        // The window it is opened over (a contact's window, a chat's card) may close while it
        // is open, at a sign-out, and takes it along: then nothing was chosen.
        OwnedDialog dialog(new GroupDlg(static_cast<QWidget*>(parent), companyMode));
        dialog->name = choice.name;
        dialog->members = choice.members;
        if (dialog.Run() != GroupDlg::kOkId)
            return false;
        choice.name = dialog->name;
        choice.members = dialog->members;
        return true;
    });
}

} // namespace vexlo
