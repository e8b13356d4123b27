/*
 * Lets the user move contacts between a list of candidates and a list of members. The public
 * vectors hold the state and the two tree widgets only mirror them: a move button or a double
 * click changes the vectors, then FillLists rebuilds both trees. The caller fills the public
 * fields before OnInitDialog copies them into the widgets. OnOK takes over an edited title, may
 * refuse the choice when the role check is on, and otherwise ends the dialog with 1.
 */
#include "conversations/ui/members_dlg.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "core/message_box.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "core/text_helpers.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

namespace vexlo {

namespace {

// Where a row keeps its id's bytes.
constexpr int kIdRole = Qt::UserRole;

// The status pictures of the contact lists, images 0 to 6.
constexpr int kStatusIcons[] = {2114, 2029, 2112, 2036, 2113, 2152, 5153};

// Returns the same pointer with its own type, so a widget can be made, numbered and put into a
// layout in one expression; GetDlgItem later finds it by this id.
template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

bool Contains(const std::vector<std::string>& list, const std::string& id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

QTreeWidget* MakeReport(QWidget* parent, int id)
{
    auto* list = WithId(new QTreeWidget(parent), id);
    // The hidden id column, then "Full Name"; sorted by name.
    list->setColumnCount(2);
    list->setHeaderLabels({QStringLiteral("id"), QString::fromStdString(LoadResString(34087))});
    list->setColumnHidden(0, true);
    list->setColumnWidth(1, 100);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows are shown by name whatever the order of the vectors, so the order the caller gets back
    // in members can't be seen here.
    list->setSortingEnabled(true);
    list->sortByColumn(1, Qt::AscendingOrder);
    return list;
}

} // namespace

MembersDlg::MembersDlg(QWidget* parent, bool showStatus, std::string network, bool showTitle,
                       bool roleCheck)
    : Dialog(IDD, parent), m_showStatus(showStatus), m_network(std::move(network)),
      m_showTitle(showTitle), m_roleCheck(roleCheck)
{
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    // The extra top margin keeps the widgets below the header strip that OnInitDialog creates.
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    layout->addWidget(WithId(platform::ui::NewPlainLabel(this), kTitleLabelId));
    m_title = WithId(new QLineEdit(this), kTitleEditId);
    layout->addWidget(m_title);

    auto* lists = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(WithId(platform::ui::NewPlainLabel(this), kCandidatesLabelId));
    m_candidates = MakeReport(this, kCandidatesId);
    left->addWidget(m_candidates, 1);
    auto* middle = new QVBoxLayout;
    middle->addStretch(1);
    for (const int id : {kAddAllId, kAddId, kRemoveId, kRemoveAllId}) {
        auto* button = WithId(new QPushButton(this), id);
        // An auto-default button takes Enter while it has the focus; with this off, Enter stays
        // with OK.
        button->setAutoDefault(false);
        middle->addWidget(button);
    }
    middle->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(WithId(platform::ui::NewPlainLabel(this), kMembersLabelId));
    m_members = MakeReport(this, kMembersId);
    right->addWidget(m_members, 1);
    lists->addLayout(left, 1);
    lists->addLayout(middle);
    lists->addLayout(right, 1);
    layout->addLayout(lists, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto* ok = WithId(new QPushButton(this), 1);
    ok->setDefault(true);
    auto* cancel = WithId(new QPushButton(this), 2);
    cancel->setAutoDefault(false);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);
    resize(612, 466);

    // The cast is unchecked, so pass only ids that were given to push buttons above.
    const auto button = [this](int id) { return static_cast<QPushButton*>(GetDlgItem(id)); };
    connect(button(kAddAllId), &QPushButton::clicked, this, [this] { OnAddAll(); });
    connect(button(kAddId), &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(button(kRemoveId), &QPushButton::clicked, this, [this] { OnRemove(); });
    connect(button(kRemoveAllId), &QPushButton::clicked, this, [this] { OnRemoveAll(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    // Moves already made stay in candidates and members after a cancel; the result 2 tells the
    // caller not to use them.
    connect(cancel, &QPushButton::clicked, this, [this] { EndDialog(2); });
    // The slot ignores the row the signal names and moves the selected rows, just as the button
    // does.
    connect(m_candidates, &QTreeWidget::itemDoubleClicked, this, [this] { OnAdd(); });
    connect(m_members, &QTreeWidget::itemDoubleClicked, this, [this] { OnRemove(); });
}

MembersDlg::~MembersDlg() = default;

bool MembersDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    setWindowIcon(platform::ui::LoadIconById(2018));
    const std::string shown = caption.empty() ? LoadResString(kDefaultCaptionId) : caption;
    platform::ui::SetPlainWindowTitle(this, QString::fromStdString(shown));
    // With the subject "Sales" and the caption "Members" the header reads "Sales - Members", while
    // the window title stays "Members".
    CreateHeader(m_header, subject.empty() ? shown : IsolateText(subject) + " - " + shown,
                 kHeaderPictureId);
    // A longer title set elsewhere is shown whole: cut here, OK would rename the conference.
    m_title->setMaxLength(
        std::max<int>(kMaxTitleLength, static_cast<int>(QString::fromStdString(title).size())));
    // The hidden box still gets the title below, so OnOK finds it unchanged and leaves the field
    // alone.
    if (!m_showTitle) {
        m_title->hide();
        GetDlgItem(kTitleLabelId)->hide();
    }
    // The limit set above has room for it: a title of 300 UTF-16 units gets a limit of 300, one of
    // 40 units keeps 256.
    if (!title.empty())
        m_title->setText(QString::fromStdString(title));
    // Taken from the box and not from the field, so that OnOK compares two texts that went through
    // the same conversion.
    m_shownTitle = m_title->text();
    FillLists();
    if (!okText.empty())
        platform::ui::SetDlgItemText(this, 1, QString::fromStdString(okText));
    return true;
}

// Gives an index into kStatusIcons, not a picture id: status 10 gives 3, which is picture 2036. A
// status not listed gives 0, picture 2114. A new case must stay within the array's 0 to 6.
int MembersDlg::StatusImage(const std::string& id, const std::string& network)
{
    const RizerodStore& store = GetRizerodStore();
    const int status =
        network.empty() ? store.GetRizerodStatus(id) : store.GetRizerodStatusOn(network, id);
    switch (status) {
    case 5:
        return 2;
    case 7:
        return 1;
    case 8:
        return 5;
    case 10:
        return 3;
    case 11:
        return 4;
    default:
        return 0;
    }
}

void MembersDlg::FillList(QTreeWidget* list, const std::vector<std::string>& ids)
{
    list->clear();
    const RizerodStore& store = GetRizerodStore();
    for (const std::string& id : ids) {
        // The list owns the row and deletes it at the next clear(). Setting the name may move the
        // row, since sorting is on, but the pointer stays valid.
        auto* row = new QTreeWidgetItem(list);
        row->setText(0, QString::fromStdString(id));
        // The id as given: read back from the text, bytes that are not UTF-8 would come
        // back as U+FFFD and name nobody.
        row->setData(0, kIdRole, QByteArray::fromStdString(id));
        row->setText(1, QString::fromStdString(store.GetDisplayName(id)));
        if (m_showStatus)
            row->setIcon(1, platform::ui::LoadIconById(kStatusIcons[StatusImage(id, m_network)]));
    }
}

// An id in both vectors counts as a member: candidates a, b, c with member b become a, c. This
// changes the public vector itself, so the caller may pass overlapping lists and reads back the
// shortened one.
void MembersDlg::FillLists()
{
    std::erase_if(candidates, [this](const std::string& id) { return Contains(members, id); });
    FillList(m_candidates, candidates);
    FillList(m_members, members);
}

// Returns copies in the order shown. The callers need copies because FillLists destroys the rows.
std::vector<std::string> MembersDlg::SelectedIds(const QTreeWidget* list)
{
    std::vector<std::string> ids;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list->topLevelItem(i);
        if (row->isSelected())
            ids.push_back(row->data(0, kIdRole).toByteArray().toStdString());
    }
    return ids;
}

void MembersDlg::OnAddAll()
{
    // Each goes to the front: the members end up in reverse order.
    for (const std::string& id : candidates) {
        // Candidates a, b, c and member x give c, b, a, x. The check also keeps an id listed twice
        // from being added twice.
        if (!Contains(members, id))
            members.insert(members.begin(), id);
    }
    candidates.clear();
    FillLists();
}

// Selected ids go to the end in the order shown: member x with b and c selected gives x, b, c.
// With nothing selected the lists are just rebuilt.
void MembersDlg::OnAdd()
{
    for (const std::string& id : SelectedIds(m_candidates)) {
        std::erase(candidates, id);
        members.push_back(id);
    }
    FillLists();
}

void MembersDlg::OnRemove()
{
    for (const std::string& id : SelectedIds(m_members)) {
        // Must happen before FillLists, which drops from candidates whatever is still a member;
        // the id would otherwise vanish from the left list again.
        std::erase(members, id);
        if (!Contains(candidates, id))
            candidates.push_back(id);
    }
    FillLists();
}

void MembersDlg::OnRemoveAll()
{
    for (const std::string& id : members) {
        if (!Contains(candidates, id))
            candidates.insert(candidates.begin(), id);
    }
    // Cleared after the loop that reads it and before FillLists, which would otherwise strip the
    // returned ids from candidates.
    members.clear();
    FillLists();
}

void MembersDlg::OnOK()
{
    // A title left as it was keeps its bytes: read back from the box, bytes that are not
    // UTF-8 would come back as U+FFFD and the invitation would rename the conference.
    if (m_title->text() != m_shownTitle)
        title = m_title->text().toStdString();
    if (m_roleCheck) {
        std::vector<std::string> administrators;
        GetRizerodStore().ListRizerodsByValue("administrator", administrators, "acl");
        // The role is recognised by its display name, so the caller has to put exactly that text
        // into subject.
        const bool adminRole = subject == GetRoleDisplayName("administrator");
        // With no administrator at all there is nothing this choice could take away.
        const bool allAdministrators =
            !administrators.empty() &&
            std::all_of(administrators.begin(), administrators.end(),
                        [this](const std::string& id) { return Contains(members, id); });
        // With administrators a and b, the administrator role is refused when it has no members.
        // Another role is refused with members a, b, c, since no administrator would be left, but
        // passes with a alone because b remains.
        if ((adminRole && members.empty()) || (!adminRole && allAdministrators)) {
            ShowMessageBoxById(kAdministratorText, MB_OK, this);
            // The dialog stays open with the lists as they are, so the user can correct the
            // choice.
            return;
        }
    }
    EndDialog(1);
}

} // namespace vexlo
