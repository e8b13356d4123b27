#include "contacts/ui/all_field_page.h"

#include "administration/rights_manager.h"
#include "contacts/ui/field_dlgs.h"
#include "contacts/ui/rizerod_pages.h"
#include "controls/owned_dialog.h"
#include "core/message_box.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"

#include <QAbstractItemDelegate>
#include <QBoxLayout>
#include <QByteArray>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <array>
#include <limits>
#include <memory>

namespace vexlo {

namespace {

// The stored bytes of a row's value, and the text it showed once filled.
constexpr int kLoadedRole = AllFieldPage::kKeyRole + 1;
constexpr int kShownRole = AllFieldPage::kKeyRole + 2;

constexpr char kManageFieldsRight[] = "APPLICATION_OBJ_MANAGE_FIELDS";
constexpr std::uint32_t kNoPermissionTextId = 33211;
constexpr std::uint32_t kFieldTextId = 530;       // "Field"
constexpr std::uint32_t kDetailsTextId = 79;      // "Details"
constexpr std::uint32_t kRemoveFieldTextId = 533; // "Do you want to remove this field?"
// "The field could not be removed: the server cannot be reached."
constexpr std::uint32_t kFieldNotRemovedTextId = 61710;
// Why a field change did not happen.
// "The field could not be added: its name is in use, or the server cannot be reached."
constexpr std::uint32_t kFieldNotSentTextId = 61538;
// "The server did not add the field."
constexpr std::uint32_t kFieldRefusedTextId = 61539;
// "The field could not be changed: its name is in use, or the server cannot be reached."
constexpr std::uint32_t kFieldNotChangedTextId = 61544;
// Entries of these types are no ordinary fields: they get no row.
constexpr std::array<const char*, 4> kHiddenTypes = {"system", "private", "shared", "readonly"};

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

AllFieldPage::FieldDialogRunner& Runner()
{
    static AllFieldPage::FieldDialogRunner runner = [](NewFieldDlg& dialog) {
        return dialog.DoModal() == NewFieldDlg::kOkId;
    };
    return runner;
}

// Only the value cells are edited in place (a row's flags hold for both of its cells): a
// field's name is changed through "Properties", which sends it, and one typed over in the
// table would be shown but never stored.
// The cells' editor takes the whole value: a line edit keeps at most 32767 characters by
// default, and a longer value from the server, only opened and left, would go back cut.
class ValueDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        if (index.column() != AllFieldPage::kDetailsColumn)
            return nullptr;
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setMaxLength(std::numeric_limits<int>::max());
        return editor;
    }
};

bool IsOrdinaryField(const Property& entry)
{
    for (const char* type : kHiddenTypes) {
        if (entry.type == type)
            return false;
    }
    return true;
}

} // namespace

AllFieldPage::AllFieldPage(QWidget* parent) : Dialog(IDD, parent)
{
    auto* layout = new QVBoxLayout(this);
    m_report = WithId(new QTreeWidget(this), kReportId);
    m_report->setRootIsDecorated(false);
    m_report->setColumnCount(2);
    m_report->setItemDelegate(new ValueDelegate(m_report));
    layout->addWidget(m_report, 1);
    auto* buttons = new QHBoxLayout;
    m_add = WithId(new QPushButton(this), kAddId);
    m_properties = WithId(new QPushButton(this), kPropertiesId);
    m_delete = WithId(new QPushButton(this), kDeleteId);
    for (QPushButton* button : {m_add, m_properties, m_delete}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(m_add, &QPushButton::clicked, this, &AllFieldPage::OnAdd);
    connect(m_properties, &QPushButton::clicked, this, &AllFieldPage::OnProperties);
    connect(m_delete, &QPushButton::clicked, this, &AllFieldPage::OnDelete);
    connect(m_report, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { OnRowClicked(item); });
    connect(m_report, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
        if (!m_filling && column == kDetailsColumn)
            modified = true;
    });
}

AllFieldPage::~AllFieldPage() = default;

void AllFieldPage::Initialize(const Rizerod& contact)
{
    m_rizerod = contact;
    Fill(m_rizerod);
    m_properties->setEnabled(false);
    m_delete->setEnabled(false);
    m_add->setEnabled(GetRightsManager().HasRight(kManageFieldsRight));
}

void AllFieldPage::Fill(const Rizerod& contact)
{
    const RizerodStore& store = GetRizerodStore();
    m_filling = true;
    m_report->clear();
    m_report->setHeaderLabels({QString::fromStdString(LoadResString(kFieldTextId)),
                               QString::fromStdString(LoadResString(kDetailsTextId))});
    m_report->setColumnWidth(kFieldColumn, 200);
    m_report->header()->setSectionResizeMode(kDetailsColumn, QHeaderView::Stretch);
    const bool editable = store.CanEditRizerod(contact.GetId());
    m_rowCount = 0;
    for (const Property& entry : store.GetDictionary()) {
        if (!IsOrdinaryField(entry))
            continue;
        const std::string label = entry.GetDisplayName();
        if (label.empty())
            continue;
        auto* item = new QTreeWidgetItem;
        item->setData(kFieldColumn, kKeyRole, QString::fromStdString(entry.key));
        item->setText(kFieldColumn, QString::fromStdString(label));
        const std::string value = contact.GetProperty(entry.key);
        item->setText(kDetailsColumn, QString::fromStdString(value));
        // The value as stored and as shown: a row left as it was gives back the stored bytes
        // (shown, bytes that are not UTF-8 turn into U+FFFD).
        item->setData(kDetailsColumn, kLoadedRole,
                      QByteArray(value.data(), static_cast<qsizetype>(value.size())));
        item->setData(kDetailsColumn, kShownRole, item->text(kDetailsColumn));
        if (editable)
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        m_report->addTopLevelItem(item);
        ++m_rowCount;
    }
    if (editable)
        m_report->setEditTriggers(QAbstractItemView::DoubleClicked |
                                  QAbstractItemView::EditKeyPressed |
                                  QAbstractItemView::SelectedClicked);
    else
        m_report->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_filling = false;
    SelectKey(m_selectedKey);
}

void AllFieldPage::Save(Props& properties) const
{
    // Own-network ids are compared without regard to case: a typed one is kept in lower case,
    // as the general page keeps it, or the same person would show as two. A row left as it
    // was gives back what the server has.
    Property ownNetwork;
    const std::string ownNetworkKey = GetRizerodStore().FindPropertyByName(&ownNetwork, "ZENTRAVO")
                                          ? ownNetwork.key
                                          : std::string();
    for (int row = 0; row < m_report->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = m_report->topLevelItem(row);
        const std::string key = item->data(kFieldColumn, kKeyRole).toString().toStdString();
        const QString shown = item->text(kDetailsColumn);
        if (shown == item->data(kDetailsColumn, kShownRole).toString()) {
            properties[key] = item->data(kDetailsColumn, kLoadedRole).toByteArray().toStdString();
            continue;
        }
        const std::string value =
            (!ownNetworkKey.empty() && key == ownNetworkKey ? shown.toLower() : shown)
                .toStdString();
        properties[key] = value == "$" ? std::string() : value;
    }
}

void AllFieldPage::CommitEdit()
{
    for (int row = 0; row < m_report->topLevelItemCount(); ++row) {
        const QModelIndex index = m_report->model()->index(row, kDetailsColumn);
        if (QWidget* editor = m_report->indexWidget(index))
            m_report->itemDelegateForIndex(index)->setModelData(editor, m_report->model(), index);
    }
}

void AllFieldPage::SelectKey(const std::string& key)
{
    m_selectedKey = key;
    for (int row = 0; row < m_report->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = m_report->topLevelItem(row);
        if (item->childCount() == 0 &&
            item->data(kFieldColumn, kKeyRole).toString().toStdString() == key) {
            m_report->setCurrentItem(item);
            return;
        }
    }
}

void AllFieldPage::OnRowClicked(QTreeWidgetItem* item)
{
    if (item && GetRightsManager().HasRight(kManageFieldsRight)) {
        m_selectedKey = item->data(kFieldColumn, kKeyRole).toString().toStdString();
        m_properties->setEnabled(true);
        m_delete->setEnabled(true);
        return;
    }
    m_properties->setEnabled(false);
}

bool AllFieldPage::CheckManageRight()
{
    if (GetRightsManager().HasRight(kManageFieldsRight))
        return true;
    ShowMessageBoxById(kNoPermissionTextId, MB_OK, this);
    return false;
}

void AllFieldPage::Refill()
{
    // What is being typed stays: the rows go into the copy before it fills them again.
    CommitEdit();
    Save(m_rizerod.GetProperties());
    Fill(m_rizerod);
}

void AllFieldPage::OnAdd()
{
    if (!CheckManageRight())
        return;
    // The contact's window may close while the dialog is open (a sign-out) and takes the
    // dialog with it: nothing is sent, nor told in the page that went.
    OwnedDialog dialog(new NewFieldDlg(this));
    if (!Runner()(*dialog) || dialog.TakenAway())
        return;
    const std::string attribute = dialog->defaultValue.empty() ? "$" : dialog->defaultValue;
    QPointer<AllFieldPage> page(this);
    m_waitingForField = GetRizerodStore().AddDictionaryEntry(
        dialog->name, dialog->typeWord, attribute, [page](bool added) {
            if (!page)
                return;
            // Answered, added or refused: nothing more to wait for.
            page->m_waitingForField = false;
            if (added)
                page->Refill();
            else
                ShowMessageBoxById(kFieldRefusedTextId, MB_OK, page.data());
        });
    if (!m_waitingForField)
        ShowMessageBoxById(kFieldNotSentTextId, MB_OK, this);
}

void AllFieldPage::OnProperties()
{
    if (!CheckManageRight() || m_selectedKey.empty())
        return;
    RizerodStore& store = GetRizerodStore();
    const Property entry = store.GetProperty(m_selectedKey);
    // The contact's window may close while the dialog is open (a sign-out).
    OwnedDialog dialog(new NewFieldDlg(this));
    dialog->name = entry.name;
    dialog->typeWord = entry.type;
    dialog->defaultValue = entry.attribute;
    if (!Runner()(*dialog) || dialog.TakenAway())
        return;
    // The server keeps an empty default value as "$".
    if (!store.UpdateDictionaryEntry(m_selectedKey, dialog->name, dialog->typeWord,
                                     dialog->defaultValue.empty() ? "$" : dialog->defaultValue))
        ShowMessageBoxById(kFieldNotChangedTextId, MB_OK, this);
    Refill();
}

void AllFieldPage::OnDelete()
{
    if (!CheckManageRight() || m_selectedKey.empty())
        return;
    // A sign-out closes the contact's window while the question is open and takes the page
    // with it: the field of the session that ended is not removed, nor told in the page.
    const QPointer<AllFieldPage> self(this);
    if (ShowMessageBoxById(kRemoveFieldTextId, platform::MB_YESNO, this, kFieldTextId) !=
            platform::IDYES ||
        !self)
        return;
    if (!GetRizerodStore().DeleteDictionaryEntry(m_selectedKey))
        ShowMessageBoxById(kFieldNotRemovedTextId, MB_OK, this);
    Refill();
}

void AllFieldPage::SetFieldDialogRunner(FieldDialogRunner runner)
{
    Runner() = std::move(runner);
}

namespace {

// The page as the contact window's "All Fields" tab.
class AllFieldsTab final : public RizerodPage
{
public:
    explicit AllFieldsTab(QWidget* parent) : m_page(new AllFieldPage(parent))
    {
        m_page->setWindowFlags(Qt::Widget);
    }
    QWidget* GetWidget() override { return m_page; }
    void Initialize(RizerodDlg&, const Rizerod& contact) override
    {
        if (m_page)
            m_page->Initialize(contact);
    }
    // The window's new contact; the rows follow when the window fills the page.
    void SetRizerod(const Rizerod& contact) override
    {
        if (m_page)
            m_page->Initialize(contact);
    }
    void Fill(const Rizerod& contact) override
    {
        if (m_page)
            m_page->Fill(contact);
    }
    void Save(Rizerod& contact) override
    {
        if (m_page)
            m_page->Save(contact.GetProperties());
    }
    void CommitEdits() override
    {
        if (m_page)
            m_page->CommitEdit();
    }
    bool IsModified() const override { return m_page && m_page->modified; }
    void ClearModified() override
    {
        if (m_page)
            m_page->modified = false;
    }

private:
    QPointer<AllFieldPage> m_page;
};

} // namespace

void InstallAllFieldPage()
{
    SetRizerodPageFactory(kRizerodAllFieldsPage, [](RizerodDlg&, QWidget* parent) {
        return std::make_unique<AllFieldsTab>(parent);
    });
}

} // namespace vexlo
