/*
 * Lets the operator sort contacts into two lists and returns the ids on the right as those to
 * merge into one person. The caller sets the person first; OnInitDialog then fills the left list
 * from the contact store and numbers each row by its place in m_ids. Add, Remove and double-clicks
 * pass rows between the lists without touching m_ids, and OnCreate turns the numbers back into
 * ids. Nothing is written to the store here. The last function hooks this window and the
 * blocked-list editor into callbacks that run them modally and hand back a result only when it was
 * confirmed.
 */
#include "contacts/ui/meta_rizerod_dlg.h"

#include "contacts/ui/rizerod_menu_presenter.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"
#include "controls/ban_list_dlg.h"
#include "controls/owned_dialog.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <list>

namespace vexlo {

namespace {

constexpr std::uint32_t kAllContactsLabelTextId = 61835; // "All contacts:"

// Returns the widget it was given, so that creating, numbering and storing a control fit in one
// expression.
template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

// The "normal" contacts but the own one, sorted by name.
std::vector<std::string> NormalRizerodsByName()
{
    const RizerodStore& store = GetRizerodStore();
    std::vector<std::string> ids;
    for (const std::string& id : store.GetRizerodIds()) {
        if (id != store.GetMyId() && store.GetRizerodProperty(id, "type") == "normal")
            ids.push_back(id);
    }
    // Ordered by the stored "name" property, which may differ from the display name shown in the
    // lists; the boxes sort their own rows by the shown text.
    std::stable_sort(ids.begin(), ids.end(), [&store](const std::string& a, const std::string& b) {
        return store.GetRizerodProperty(a, "name") < store.GetRizerodProperty(b, "name");
    });
    return ids;
}

} // namespace

MetaRizerodDlg::MetaRizerodDlg(QWidget* parent) : Dialog(IDD, parent)
{
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    // The top margin grows by kHeaderHeight to keep the controls clear of the header strip that
    // OnInitDialog creates.
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    layout->addWidget(platform::ui::NewPlainLabel(
        QStringLiteral("Bind multiple contacts into one using the MetaRizerod function."), this));
    auto* personRow = new QHBoxLayout;
    personRow->addWidget(
        platform::ui::NewPlainLabel(QStringLiteral("MetaRizerod for person:"), this));
    m_personLabel = WithId(platform::ui::NewPlainLabel(this), kPersonLabelId);
    personRow->addWidget(m_personLabel, 1);
    layout->addLayout(personRow);

    auto* lists = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(platform::ui::NewPlainLabel(
        QString::fromStdString(LoadResString(kAllContactsLabelTextId)), this));
    m_all = WithId(new QListWidget(this), kAllId);
    left->addWidget(m_all, 1);
    lists->addLayout(left, 1);
    auto* moves = new QVBoxLayout;
    moves->addStretch(1);
    auto* add = WithId(new QPushButton(QStringLiteral("Add >>"), this), kAddId);
    auto* remove = WithId(new QPushButton(QStringLiteral("<< Remove"), this), kRemoveId);
    for (QPushButton* button : {add, remove}) {
        // Without this a focused move button would become the default one, and Enter would move a
        // row instead of pressing "Create".
        button->setAutoDefault(false);
        moves->addWidget(button);
    }
    moves->addStretch(1);
    lists->addLayout(moves);
    auto* right = new QVBoxLayout;
    right->addWidget(platform::ui::NewPlainLabel(QStringLiteral("New MetaRizerod:"), this));
    m_chosen = WithId(new QListWidget(this), kChosenId);
    right->addWidget(m_chosen, 1);
    lists->addLayout(right, 1);
    layout->addLayout(lists, 1);
    // With sorting on, a row lands at its sorted place whenever it is added, so its position says
    // nothing about its index in m_ids.
    for (QListWidget* box : {m_all, m_chosen})
        box->setSortingEnabled(true);

    auto* buttons = new QHBoxLayout;
    auto* create = WithId(new QPushButton(QStringLiteral("Create"), this), kCreateId);
    create->setDefault(true);
    auto* cancel = WithId(new QPushButton(QStringLiteral("Cancel"), this), kCancelId);
    cancel->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(create);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(add, &QPushButton::clicked, this, &MetaRizerodDlg::OnAdd);
    connect(remove, &QPushButton::clicked, this, &MetaRizerodDlg::OnRemove);
    connect(m_all, &QListWidget::itemDoubleClicked, this, [this] { OnAdd(); });
    connect(m_chosen, &QListWidget::itemDoubleClicked, this, [this] { OnRemove(); });
    connect(create, &QPushButton::clicked, this, &MetaRizerodDlg::OnCreate);
    connect(cancel, &QPushButton::clicked, this, &MetaRizerodDlg::reject);
    setWindowTitle(QStringLiteral("Create MetaRizerod"));
    resize(520, 420);
}

MetaRizerodDlg::~MetaRizerodDlg() = default;

// The list is filled here and not in the constructor because person is assigned between the two.
bool MetaRizerodDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    EnableThemedFrame();
    const RizerodStore& store = GetRizerodStore();
    m_personLabel->setText(QString::fromStdString(store.GetDisplayName(person)));
    m_ids.clear();
    m_all->clear();
    m_chosen->clear();
    for (const std::string& id : NormalRizerodsByName()) {
        if (id == person || store.IsAccountOperator(id))
            continue;
        auto* item = new QListWidgetItem(QString::fromStdString(store.GetDisplayName(id)));
        // Taken before the push_back, so the size is the index the id is about to get: the first
        // contact kept gets 0, the next 1, and skipped ones use up no number.
        item->setData(Qt::UserRole, static_cast<int>(m_ids.size()));
        m_ids.push_back(id);
        m_all->addItem(item);
    }
    CreateHeader(m_header, platform::ui::PlainWindowTitle(this).toStdString(), kHeaderPictureId);
    return true;
}

void MetaRizerodDlg::Move(QListWidget* from, QListWidget* to)
{
    QListWidgetItem* item = from->currentItem();
    if (!item || !item->isSelected())
        return;
    // takeItem gives up ownership and addItem takes it over, so the same item, with its index
    // data, changes lists.
    to->addItem(from->takeItem(from->row(item)));
    // Taking a row out can make a neighbour current; clearing that keeps a second press from
    // moving a contact nobody picked.
    from->setCurrentItem(nullptr);
}

void MetaRizerodDlg::OnAdd()
{
    Move(m_all, m_chosen);
}

void MetaRizerodDlg::OnRemove()
{
    Move(m_chosen, m_all);
}

// Collects ids in the order shown: rows carrying 2 and 0 give m_ids[2], then m_ids[0]. An empty
// right list also ends with kCreateId and leaves chosen empty.
void MetaRizerodDlg::OnCreate()
{
    chosen.clear();
    for (int row = 0; row < m_chosen->count(); ++row) {
        const int index = m_chosen->item(row)->data(Qt::UserRole).toInt();
        if (index >= 0 && index < static_cast<int>(m_ids.size()))
            chosen.push_back(m_ids[static_cast<std::size_t>(index)]);
    }
    EndDialog(kCreateId);
}

void InstallRizerodActionWindows()
{
    InstallRizerodMenuPresenter();
    SetBanListWindow([](void* parent, std::vector<std::string>& names) {
        // The editor works on this copy, which has to outlive the dialog holding its address;
        // names changes only after a confirmed close.
        std::list<std::string> edited(names.begin(), names.end());
        // On the heap and watched: the window it belongs to (Preferences) can be closed while
        // it is open, by a sign-in started elsewhere, and takes the list with it.
        QPointer<BanListDlg> dialog = new BanListDlg(&edited, static_cast<QWidget*>(parent));
        const int result = dialog->DoModal();
        if (!dialog)
            return false;
        delete dialog.data();
        if (result != BanListDlg::kCloseButtonId)
            return false;
        names.assign(edited.begin(), edited.end());
        return true;
    });
    SetMetaRizerodWindow(
        [](void* parent, const std::string& person, std::vector<std::string>& chosen) {
            // Like the blocked list: the window it is opened over may close while it is
            // open, and takes it along; then nothing was chosen.
            OwnedDialog dialog(new MetaRizerodDlg(static_cast<QWidget*>(parent)));
            // Has to precede Run, since filling the window reads person for the label and to leave
            // that contact out of the list.
            dialog->person = person;
            // Any other result leaves the caller's vector untouched, and the dialog is not read
            // again.
            if (dialog.Run() != MetaRizerodDlg::kCreateId)
                return false;
            chosen = dialog->chosen;
            return true;
        });
}

} // namespace vexlo
