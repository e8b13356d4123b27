#include "controls/report_control.h"

#include "controls/markup_static.h"
#include "controls/report_items.h"
#include "controls/report_paint_manager.h"
#include "platform/ui/plain_text.h"
#include "server/session_context.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDataStream>
#include <QDrag>
#include <QDropEvent>
#include <QHash>
#include <QHeaderView>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QStyle>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>

#include <QVarLengthArray>

#include <algorithm>
#include <limits>
#include <typeinfo>
#include <unordered_map>

namespace vexlo {

namespace {

// The layout bytes: magic, version, then the facts (see SaveState).
constexpr quint32 kLayoutMagic = 0x56584C43; // "VXLC"
constexpr quint16 kLayoutVersion = 1;
// The height of the group-by band above the header.
constexpr int kGroupByBandHeight = 28;
// How often a grouped report asks whether the day has changed under its date groups.
constexpr int kDayCheckMs = 60 * 1000;
// Screen pixels per inch that printing converts from.
constexpr int kScreenDpi = 96;

int CompareItems(const ReportRecordItem* left, const ReportRecordItem* right)
{
    if (left)
        return left->Compare(right);
    return right ? -1 : 0;
}

int CompareGroupItems(const ReportRecordItem* left, const ReportRecordItem* right)
{
    if (left)
        return left->CompareGroupCaption(right);
    return right ? -1 : 0;
}

// Win32 virtual-key codes of the keys the lists care about; letters and digits are their
// upper-case characters.
int VirtualKeyOf(const QKeyEvent* event)
{
    const int key = event->key();
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z))
        return key;
    switch (key) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    default:
        break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return 112 + (key - Qt::Key_F1);
    return 0;
}

bool IsFilterKey(int virtualKey)
{
    return (virtualKey >= '0' && virtualKey <= 'Z') || virtualKey == 8;
}

} // namespace

// --- ReportImageList -----------------------------------------------------------------------

ReportImageList::ReportImageList(std::vector<QPixmap> images)
    : m_size(static_cast<int>(images.size()))
{
    for (std::size_t at = 0; at < images.size(); ++at) {
        if (!images[at].isNull())
            m_images.emplace(static_cast<int>(at), std::move(images[at]));
    }
}

const QPixmap* ReportImageList::Get(int index) const
{
    if (index < 0 || index >= m_size)
        return nullptr;
    auto found = m_images.find(index);
    if (found == m_images.end()) {
        // Unordered map nodes stay where they are when the map grows: the pointers handed
        // out before stay valid.
        if (!m_loader)
            return nullptr;
        found = m_images.emplace(index, m_loader(index)).first;
    }
    return found->second.isNull() ? nullptr : &found->second;
}

// --- ReportRow -----------------------------------------------------------------------------

// Every record shown in a list has one (two lists of ten thousand visitors, of five thousand
// contacts): group rows keep their own part apart.
static_assert(sizeof(void*) != 8 || sizeof(ReportRow) <= 48);

QString ReportRow::GetCaption() const
{
    if (!m_record)
        return m_group ? m_group->caption : QString();
    const ReportRecordItem* first = m_record->GetItem(0);
    return first ? first->GetCaption() : QString();
}

// --- the model -----------------------------------------------------------------------------

class ReportModel final : public QAbstractItemModel
{
public:
    explicit ReportModel(ReportControl& report) : QAbstractItemModel(&report), m_report(report) {}

    void Reset(const std::function<void()>& change)
    {
        beginResetModel();
        change();
        endResetModel();
    }

    QModelIndexList Persistent() const { return persistentIndexList(); }
    void ChangePersistent(const QModelIndexList& from, const QModelIndexList& to)
    {
        changePersistentIndexList(from, to);
    }

    QModelIndex IndexFor(const ReportRow* row, int column) const
    {
        if (!row)
            return {};
        return createIndex(row->GetIndexInParent(), column, m_report.IdOf(row));
    }

    QModelIndex index(int row, int column, const QModelIndex& parent) const override
    {
        const std::span<ReportRow* const> rows = Children(parent);
        if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0 ||
            column >= columnCount(parent))
            return {};
        return createIndex(row, column, m_report.IdOf(rows[static_cast<std::size_t>(row)]));
    }

    QModelIndex parent(const QModelIndex& child) const override
    {
        const auto* row = m_report.RowOf(child);
        if (!child.isValid() || !row || !row->GetParentRow())
            return {};
        return IndexFor(row->GetParentRow(), 0);
    }

    int rowCount(const QModelIndex& parent) const override
    {
        if (parent.isValid() && parent.column() != 0)
            return 0;
        return static_cast<int>(Children(parent).size());
    }

    int columnCount(const QModelIndex&) const override { return m_report.GetColumnCount(); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        const auto* row = m_report.RowOf(index);
        if (!row)
            return {};
        QString caption;
        if (row->IsGroupRow()) {
            if (index.column() != 0)
                return {};
            caption = row->GetCaption();
        } else {
            const ReportColumn* column = m_report.GetColumn(index.column());
            const ReportRecordItem* item =
                column ? row->GetRecord()->GetItem(column->GetItemIndex()) : nullptr;
            if (!item)
                return {};
            caption = item->GetCaption();
        }
        // Cells hold visitors' and colleagues' texts; a tool tip would read them as rich text.
        return role == Qt::ToolTipRole ? QVariant(platform::ui::PlainToolTip(caption))
                                       : QVariant(caption);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        const ReportColumn* column = m_report.GetColumn(section);
        return column ? QVariant(column->GetCaption()) : QVariant();
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::ItemIsDropEnabled;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        const auto* row = m_report.RowOf(index);
        if (m_dragEnabled && row && !row->IsGroupRow())
            flags |= Qt::ItemIsDragEnabled;
        return flags;
    }

    QStringList mimeTypes() const override { return {ReportControl::kRecordsMimeType}; }

    // The records of the rows (each once), as their cells' captions.
    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        std::vector<const ReportRecord*> records;
        for (const QModelIndex& index : indexes) {
            const auto* row = m_report.RowOf(index);
            if (row && row->GetRecord() &&
                std::find(records.begin(), records.end(), row->GetRecord()) == records.end())
                records.push_back(row->GetRecord());
        }
        out << static_cast<quint32>(records.size());
        for (const ReportRecord* record : records) {
            out << static_cast<quint32>(record->GetItemCount());
            for (int i = 0; i < record->GetItemCount(); ++i) {
                const ReportRecordItem* item = record->GetItem(i);
                out << (item ? item->GetCaption() : QString());
            }
        }
        auto* data = new QMimeData;
        data->setData(ReportControl::kRecordsMimeType, bytes);
        return data;
    }

    Qt::DropActions supportedDragActions() const override
    {
        return Qt::CopyAction | Qt::MoveAction;
    }
    Qt::DropActions supportedDropActions() const override
    {
        return Qt::CopyAction | Qt::MoveAction;
    }

    bool m_dragEnabled = false;

private:
    std::span<ReportRow* const> Children(const QModelIndex& parent) const
    {
        if (!parent.isValid())
            return m_report.m_topRows;
        const ReportRow* row = m_report.RowOf(parent);
        return row ? row->GetChilds() : std::span<ReportRow* const>();
    }

    ReportControl& m_report;
};

namespace {

// Row heights come from the paint manager (and the preview's height).
class RowHeightDelegate final : public QStyledItemDelegate
{
public:
    explicit RowHeightDelegate(ReportControl& report)
        : QStyledItemDelegate(&report), m_report(report)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const auto* row = m_report.RowOf(index);
        if (!row)
            return {};
        const BasicReportPaintManager& paint = m_report.GetPaintManager();
        const int width = m_report.viewport()->width();
        return {0,
                paint.GetRowHeight(m_report, row) + paint.GetPreviewHeight(m_report, row, width)};
    }

private:
    ReportControl& m_report;
};

// Records read back from dragged data; null when the bytes do not read.
std::unique_ptr<ReportRecords> ReadDroppedRecords(const QMimeData* data)
{
    if (!data || !data->hasFormat(ReportControl::kRecordsMimeType))
        return nullptr;
    QDataStream in(data->data(ReportControl::kRecordsMimeType));
    quint32 count = 0;
    in >> count;
    auto records = std::make_unique<ReportRecords>();
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        quint32 items = 0;
        in >> items;
        auto* record = records->Add(new ReportRecord);
        for (quint32 j = 0; j < items && in.status() == QDataStream::Ok; ++j) {
            QString caption;
            in >> caption;
            record->AddItem(new RecordItemText(caption));
        }
    }
    if (in.status() != QDataStream::Ok || records->GetCount() == 0)
        return nullptr;
    return records;
}

} // namespace

// --- ReportControl -------------------------------------------------------------------------

ReportControl::ReportControl(QWidget* parent)
    : QTreeView(parent), m_paintManager(std::make_unique<BasicReportPaintManager>())
{
    m_model = new ReportModel(*this);
    setModel(m_model);
    setItemDelegate(new RowHeightDelegate(*this));
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setIndentation(BasicReportPaintManager::kTreeIndent);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAllColumnsShowFocus(true);
    setExpandsOnDoubleClick(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSortingEnabled(false);
    setMouseTracking(true);

    QHeaderView* band = header();
    band->setSectionsMovable(true);
    band->setStretchLastSection(false);
    band->setContextMenuPolicy(Qt::CustomContextMenu);
    band->setSectionsClickable(true);
    connect(band, &QHeaderView::customContextMenuRequested, this, [this](const QPoint& point) {
        ReportColumn* column = GetColumn(header()->logicalIndexAt(point));
        emit headerRClicked(column, header()->mapToGlobal(point));
    });
    connect(band, &QHeaderView::sectionClicked, this, [this](int logical) {
        ReportColumn* column = GetColumn(logical);
        if (!column || !column->IsSortable())
            return;
        const bool ascending = m_sortOrder.empty() || m_sortOrder.front().column != column ||
                               !m_sortOrder.front().ascending;
        SetSortColumn(column, ascending);
        Repopulate(this);
    });
    connect(band, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        // The stretched last column keeps its own width: the stretch follows the window.
        const QHeaderView* header = this->header();
        if (header->stretchLastSection()) {
            int last = header->count() - 1;
            while (last > 0 && header->isSectionHidden(header->logicalIndex(last)))
                --last;
            if (header->visualIndex(logical) == last)
                return;
        }
        if (ReportColumn* column = GetColumn(logical); column && size > 0)
            column->m_width = size;
    });
    connect(band, &QHeaderView::sectionMoved, this, [this] { UpdateLastColumnStretch(); });
    connect(this, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { OnViewExpansion(index, true); });
    connect(this, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { OnViewExpansion(index, false); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // A paint manager whose row heights follow the selection (the contact card) needs
        // the rows laid out again.
        if (!m_paintManager->HasFixedRowHeight())
            scheduleDelayedItemsLayout();
        if (m_syncing == 0)
            emit reportSelectionChanged();
    });

    m_groupByBand = platform::ui::NewPlainLabel(this);
    m_groupByBand->setAutoFillBackground(true);
    m_groupByBand->setContentsMargins(6, 0, 6, 0);
    m_groupByBand->hide();

    // Runs only while the rows are grouped (see Populate): every list of every window has a
    // report, and most are never grouped; they need not wake the program each minute.
    m_dayCheck = new QTimer(this);
    m_dayCheck->setInterval(kDayCheckMs);
    connect(m_dayCheck, &QTimer::timeout, this, [this] { RegroupOnNewDay(); });
}

ReportControl::~ReportControl()
{
    // The rows point into the records and columns: the view lets go of them first, and the
    // records go while the rows they tell of their going still exist.
    setModel(nullptr);
    m_records.RemoveAll();
}

void ReportControl::ResetContent()
{
    m_model->Reset([this] {
        DropRows();
        m_records.RemoveAll();
    });
}

// --- columns -------------------------------------------------------------------------------

void ReportControl::AdoptColumn(ReportColumn* column)
{
    if (!column)
        return;
    column->m_control = this;
    column->m_index = static_cast<int>(m_columns.size());
    m_columns.emplace_back(column);
    ++m_columnsGeneration;
    ApplyColumnsToHeader();
}

ReportColumn* ReportControl::GetColumn(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_columns.size()))
        return nullptr;
    return m_columns[static_cast<std::size_t>(index)].get();
}

ReportColumn* ReportControl::FindColumn(int itemIndex) const
{
    for (const auto& column : m_columns) {
        if (column->GetItemIndex() == itemIndex)
            return column.get();
    }
    return nullptr;
}

std::vector<ReportColumn*> ReportControl::GetVisibleColumns() const
{
    std::vector<ReportColumn*> columns;
    const QHeaderView* band = header();
    for (int visual = 0; visual < band->count(); ++visual) {
        ReportColumn* column = GetColumn(band->logicalIndex(visual));
        if (column && column->IsVisible())
            columns.push_back(column);
    }
    return columns;
}

void ReportControl::RemoveAllColumns()
{
    m_sortOrder.clear();
    m_groupOrder.clear();
    ++m_columnsGeneration;
    m_model->Reset([this] {
        m_columns.clear();
        DropRows();
    });
}

int ReportControl::GetColumnOrder(const ReportColumn* column) const
{
    return column ? header()->visualIndex(column->GetIndex()) : -1;
}

void ReportControl::MoveColumn(ReportColumn* column, int order)
{
    if (!column || order < 0 || order >= GetColumnCount())
        return;
    header()->moveSection(header()->visualIndex(column->GetIndex()), order);
}

void ReportControl::ApplyColumnsToHeader()
{
    m_model->Reset([] {});
    for (const auto& column : m_columns) {
        header()->resizeSection(column->GetIndex(), column->GetWidth());
        header()->setSectionHidden(column->GetIndex(), !column->IsVisible());
    }
    UpdateLastColumnStretch();
    SyncViewExpansion(false);
}

void ReportControl::OnColumnVisibilityChanged(ReportColumn* column)
{
    header()->setSectionHidden(column->GetIndex(), !column->IsVisible());
    if (column->IsVisible() && header()->sectionSize(column->GetIndex()) == 0)
        header()->resizeSection(column->GetIndex(), std::max(column->GetWidth(), 20));
    UpdateLastColumnStretch();
    viewport()->update();
}

void ReportControl::UpdateLastColumnStretch()
{
    // An automatically sized column at the right end takes the rest of the width.
    const std::vector<ReportColumn*> visible = GetVisibleColumns();
    header()->setStretchLastSection(!visible.empty() && visible.back()->IsAutoSize());
}

void ReportControl::OnColumnWidthChanged(ReportColumn* column)
{
    if (!header()->isSectionHidden(column->GetIndex()))
        header()->resizeSection(column->GetIndex(), column->GetWidth());
}

void ReportControl::BestFit(ReportColumn* column)
{
    if (!column)
        return;
    QFontMetrics text(m_paintManager->textFont);
    int width =
        std::max(QFontMetrics(header()->font()).horizontalAdvance(column->GetCaption()) + 24,
                 GetCaptionFitWidth(column));
    for (const ReportRow& row : m_rowPool) {
        const ReportRecordItem* item =
            row.GetRecord() ? row.GetRecord()->GetItem(column->GetItemIndex()) : nullptr;
        if (!item)
            continue;
        int cell = text.horizontalAdvance(item->GetCaption()) + 12;
        if (GetImage(item->GetIconIndex()))
            cell += GetImage(item->GetIconIndex())->width() + 2;
        width = std::max(width, cell);
    }
    column->SetWidth(width);
}

int ReportControl::GetCaptionFitWidth(const ReportColumn* column) const
{
    if (!column)
        return 0;
    const QStyle* style = header()->style();
    const int margin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header());
    const int arrow = style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header());
    int width = QFontMetrics(header()->font()).horizontalAdvance(column->GetCaption());
    width += 4 * margin + arrow;
    if (column->GetIconId() >= 0)
        width += style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, header()) + margin;
    return width;
}

// --- sorting, grouping, filtering ----------------------------------------------------------

void ReportControl::SetSortColumn(ReportColumn* column, bool ascending)
{
    m_sortOrder.clear();
    if (column)
        m_sortOrder.push_back({column, ascending});
    // A group column keeps the direction its header shows.
    for (ReportOrder& group : m_groupOrder) {
        if (group.column == column)
            group.ascending = ascending;
    }
}

void ReportControl::AddGroupColumn(ReportColumn* column, bool ascending)
{
    if (column && !IsGroupedBy(column))
        m_groupOrder.push_back({column, ascending});
    UpdateGroupByBand();
}

bool ReportControl::IsGroupedBy(const ReportColumn* column) const
{
    return std::any_of(m_groupOrder.begin(), m_groupOrder.end(),
                       [column](const ReportOrder& order) { return order.column == column; });
}

void ReportControl::RemoveGroupColumn(ReportColumn* column)
{
    std::erase_if(m_groupOrder,
                  [column](const ReportOrder& order) { return order.column == column; });
    UpdateGroupByBand();
}

void ReportControl::ShowGroupBy(bool show)
{
    m_groupByVisible = show;
    UpdateGroupByBand();
    updateGeometries();
}

void ReportControl::UpdateGroupByBand()
{
    QStringList names;
    // Each caption (a server's field label, maybe) in its own direction island, so an
    // override in one cannot reverse the order of the others.
    for (const ReportOrder& order : m_groupOrder)
        names << platform::ui::IsolateDirection(order.column->GetCaption());
    m_groupByBand->setText(names.isEmpty()
                               ? tr("Drag a column header here to group by that column.")
                               : names.join(QStringLiteral("  \u203a  ")));
}

std::vector<ReportOrder> ReportControl::EffectiveGroups() const
{
    if (!m_groupOrder.empty())
        return m_groupOrder;
    if (m_showItemsInGroups && !m_sortOrder.empty())
        return {m_sortOrder.front()};
    return {};
}

QString WithoutDirectionIsolates(const QString& text)
{
    const auto isIsolate = [](QChar c) { return c.unicode() >= 0x2066 && c.unicode() <= 0x2069; };
    if (std::none_of(text.begin(), text.end(), isIsolate))
        return text;
    QString out = text;
    out.removeIf(isIsolate);
    return out;
}

QString FilterComparable(const QString& text)
{
    // Cheap for the usual text: one that is ASCII or already composed comes back shared.
    // The isolate marks around a shown outside text are invisible: "Email: anna" finds the
    // cell that reads so.
    return WithoutDirectionIsolates(text).normalized(QString::NormalizationForm_C);
}

bool ReportControl::IsRecordVisible(const ReportRecord* record) const
{
    if (!record || !record->IsVisible())
        return false;
    if (m_filterCache ? m_filterCache->first.empty() : m_filterText.trimmed().isEmpty())
        return true;
    // A parent row stays for a child row that matches, never by itself alone.
    if (const ReportRecords* children = m_keepParentRows ? record->FindChilds() : nullptr) {
        for (const auto& child : *children) {
            if (IsRecordVisible(child.get()))
                return true;
        }
    }
    std::optional<std::pair<std::vector<QStringMatcher>, std::vector<int>>> local;
    if (!m_filterCache) {
        local.emplace();
        for (const QString& word :
             FilterComparable(m_filterText).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            local->first.emplace_back(word, Qt::CaseInsensitive);
        for (const ReportColumn* column : GetVisibleColumns())
            local->second.push_back(column->GetItemIndex());
    }
    const auto& [words, items] = m_filterCache ? *m_filterCache : *local;
    // Each cell made comparable once, whatever the number of words.
    QVarLengthArray<QString, 32> cells;
    for (int index : items) {
        if (const ReportRecordItem* item = record->GetItem(index))
            cells.push_back(FilterComparable(item->GetCaption()));
    }
    return std::all_of(words.begin(), words.end(), [&](const QStringMatcher& word) {
        return std::any_of(cells.begin(), cells.end(),
                           [&](const QString& cell) { return word.indexIn(cell) >= 0; });
    });
}

void ReportControl::SortRecords(std::vector<ReportRecord*>& records,
                                const std::vector<ReportOrder>& groups) const
{
    if ((groups.empty() && m_sortOrder.empty()) || records.size() < 2)
        return;
    // The cells compared, gathered once per record (k per record, in comparison order),
    // and for plain text cells their collation keys, so that a comparison touches neither
    // the records nor a virtual function.
    struct Key
    {
        bool group;
        bool ascending;
        int index;
    };
    std::vector<Key> keys;
    for (const ReportOrder& group : groups)
        keys.push_back({true, group.ascending, group.column->GetItemIndex()});
    for (const ReportOrder& sort : m_sortOrder)
        keys.push_back({false, sort.ascending, sort.column->GetItemIndex()});
    const std::size_t k = keys.size();
    const std::size_t n = records.size();
    // The buffers stay with the report: a fresh large block costs a page fault per page.
    std::vector<const ReportRecordItem*>& items = m_sortBuffers.items;
    std::vector<const QCollatorSortKey*>& collated = m_sortBuffers.collated;
    items.assign(n * k, nullptr);
    collated.assign(n * k, nullptr);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < k; ++j) {
            const ReportRecordItem* item = records[i]->GetItem(keys[j].index);
            items[i * k + j] = item;
            // Only cells that compare as plain text (no override of the comparisons).
            if (item && item->AsRecordItemText() && typeid(*item) == typeid(RecordItemText))
                collated[i * k + j] = &item->AsRecordItemText()->SortKey();
        }
    }
    std::vector<std::uint32_t>& order = m_sortBuffers.order;
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t left, std::uint32_t right) {
        const std::size_t a = left * k;
        const std::size_t b = right * k;
        for (std::size_t j = 0; j < k; ++j) {
            int result;
            if (collated[a + j] && collated[b + j])
                result = collated[a + j]->compare(*collated[b + j]);
            else if (keys[j].group)
                result = CompareGroupItems(items[a + j], items[b + j]);
            else
                result = CompareItems(items[a + j], items[b + j]);
            if (result != 0)
                return keys[j].ascending ? result < 0 : result > 0;
        }
        return false;
    });
    std::vector<ReportRecord*>& sorted = m_sortBuffers.sorted;
    sorted.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        sorted[i] = records[order[i]];
    std::copy(sorted.begin(), sorted.end(), records.begin());
}

// --- rows ----------------------------------------------------------------------------------

ReportRow* ReportControl::NewRow(ReportRecord* record, ReportRow* parent, int depth)
{
    ReportRow& row = m_rowPool.emplace_back();
    row.m_record = record;
    row.m_parent = parent;
    row.m_depth = depth;
    row.m_expanded = record ? record->IsExpanded() : true;
    if (record) {
        record->m_rowOwner = this;
        record->m_row = &row;
        record->m_rowGeneration = m_generation;
    }
    return &row;
}

void ReportControl::SetChildRun(ReportRow* parent, const std::vector<ReportRow*>& out,
                                std::size_t first)
{
    if (!parent)
        return;
    parent->m_children = out.data() + first;
    parent->m_childCount = static_cast<std::uint32_t>(out.size() - first);
}

void ReportControl::BuildChildRows(const std::vector<ReportRow*>& out, std::size_t first, int depth)
{
    // By index: the list of child rows grows meanwhile (within its reserve).
    for (std::size_t i = first, end = out.size(); i < end; ++i) {
        ReportRow* row = out[i];
        if (row->GetRecord() && row->GetRecord()->HasChildren())
            BuildRows(row->GetRecord()->GetChilds(), row, depth, m_childRows);
    }
}

void ReportControl::BuildRows(const ReportRecords& records, ReportRow* parent, int depth,
                              std::vector<ReportRow*>& out)
{
    if (parent && m_sortOrder.empty()) {
        // Child rows in their records' order: made straight away, without the working
        // list of the sort (one allocation fewer for each of thousands of parents).
        const std::size_t first = out.size();
        for (const auto& record : records) {
            if (!IsRecordVisible(record.get()))
                continue;
            ReportRow* row = NewRow(record.get(), parent, depth);
            row->m_indexInParent = static_cast<int>(out.size() - first);
            out.push_back(row);
        }
        SetChildRun(parent, out, first);
        BuildChildRows(out, first, depth + 1);
        return;
    }
    std::vector<ReportRecord*> shown;
    shown.reserve(static_cast<std::size_t>(records.GetCount()));
    for (const auto& record : records) {
        if (IsRecordVisible(record.get()))
            shown.push_back(record.get());
    }
    const std::vector<ReportOrder> groups =
        parent == nullptr ? EffectiveGroups() : std::vector<ReportOrder>();
    SortRecords(shown, groups);
    GroupRows(shown, 0, groups, parent, depth, out);
}

void ReportControl::GroupRows(std::span<ReportRecord*> records, std::size_t level,
                              const std::vector<ReportOrder>& groups, ReportRow* parent, int depth,
                              std::vector<ReportRow*>& out)
{
    const std::size_t first = out.size();
    if (level == groups.size()) {
        for (ReportRecord* record : records) {
            ReportRow* row = NewRow(record, parent, depth);
            row->m_indexInParent = static_cast<int>(out.size() - first);
            out.push_back(row);
        }
        SetChildRun(parent, out, first);
        BuildChildRows(out, first, depth + 1);
        return;
    }
    // The group rows of this level first (one run), then the rows under each.
    const int itemIndex = groups[level].column->GetItemIndex();
    std::vector<std::pair<std::size_t, std::size_t>> members;
    std::size_t begin = 0;
    while (begin < records.size()) {
        const ReportRecordItem* item = records[begin]->GetItem(itemIndex);
        QString caption = item ? item->GetGroupCaption() : QString();
        std::size_t end = begin + 1;
        while (end < records.size()) {
            const ReportRecordItem* next = records[end]->GetItem(itemIndex);
            if (!(item && next && item->IsSameGroup(next)) &&
                (next ? next->GetGroupCaption() : QString()) != caption)
                break;
            ++end;
        }
        ReportRow* group = NewRow(nullptr, parent, depth);
        group->m_group = &m_groupParts.emplace_back(ReportRow::Group{
            std::move(caption), groups[level].column, static_cast<int>(end - begin)});
        group->m_indexInParent = static_cast<int>(out.size() - first);
        out.push_back(group);
        members.emplace_back(begin, end);
        begin = end;
    }
    SetChildRun(parent, out, first);
    for (std::size_t i = 0; i < members.size(); ++i) {
        GroupRows(records.subspan(members[i].first, members[i].second - members[i].first),
                  level + 1, groups, out[first + i], depth + 1, m_childRows);
    }
}

void ReportControl::DropRows()
{
    m_topRows.clear();
    m_rowPool.clear();
    m_childRows.clear();
    m_groupParts.clear();
    ++m_generation;
    m_flatRowsValid = false;
}

void ReportControl::RebuildRows()
{
    DropRows();
    // Rows: every record (children included), and a group row per record and level at most.
    std::size_t records = 0;
    std::vector<const ReportRecords*> pending{&m_records};
    while (!pending.empty()) {
        const ReportRecords* list = pending.back();
        pending.pop_back();
        for (const auto& record : *list) {
            ++records;
            if (record->HasChildren())
                pending.push_back(&record->GetChilds());
        }
    }
    const std::size_t rows =
        records + static_cast<std::size_t>(m_records.GetCount()) * EffectiveGroups().size();
    m_rowPool.reserve(rows);
    // A row is the child of one row at most.
    m_childRows.reserve(rows);
    BuildRows(m_records, nullptr, 0, m_topRows);
}

void ReportControl::ForgetRecord(const ReportRecord& record) const
{
    if (record.m_rowOwner == this && record.m_rowGeneration == m_generation && record.m_row)
        record.m_row->m_record = nullptr;
}

bool ReportControl::RegroupOnNewDay()
{
    if (!m_populatedDay.isValid() || EffectiveGroups().empty() ||
        ItemDate::Now().date() == m_populatedDay)
        return false;
    Repopulate(this);
    return true;
}

void ReportControl::Populate()
{
    m_populatedDay = ItemDate::Now().date();
    m_populatedSortOrder = m_sortOrder;
    m_populatedGroupOrder = m_groupOrder;
    m_populatedColumnsGeneration = m_columnsGeneration;
    if (EffectiveGroups().empty())
        m_dayCheck->stop();
    else if (!m_dayCheck->isActive())
        m_dayCheck->start();
    // The selected and focused records stay so when they still have a row.
    std::vector<const ReportRecord*> selected;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        if (const ReportRow* row = RowOf(index); row && row->GetRecord())
            selected.push_back(row->GetRecord());
    }
    const ReportRow* focused = GetFocusedRow();
    const ReportRecord* focusedRecord = focused ? focused->GetRecord() : nullptr;
    ++m_syncing;
    m_filterCache.emplace();
    // No words for a filter of blanks: every record passes (IsRecordVisible).
    if (!m_filterText.trimmed().isEmpty()) {
        for (const QString& word :
             FilterComparable(m_filterText).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            m_filterCache->first.emplace_back(word, Qt::CaseInsensitive);
    }
    for (const ReportColumn* column : GetVisibleColumns())
        m_filterCache->second.push_back(column->GetItemIndex());
    const bool hadRows = !m_rowPool.empty();
    if (!hadRows) {
        m_model->Reset([this] { RebuildRows(); });
    } else {
        // The view's rows are moved rather than reset: what it keeps of each row (expanded,
        // selected, current, first column spanned) follows the row's record, or a group
        // row's caption path, to the new rows. A reset would make it forget and learn again
        // the expansion of every row with child rows (thousands with page histories).
        emit m_model->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList before = m_model->Persistent();
        struct Place
        {
            const ReportRecord* record;
            QString group;
            bool gone;
        };
        std::vector<Place> places;
        places.reserve(static_cast<std::size_t>(before.size()));
        for (const QModelIndex& index : before) {
            const ReportRow* row = RowOf(index);
            if (!row)
                places.push_back({nullptr, {}, true});
            else if (row->GetRecord())
                places.push_back({row->GetRecord(), {}, false});
            else if (row->GetGroupColumn())
                places.push_back({nullptr, GetRowText(row), false});
            else // a row whose record was freed
                places.push_back({nullptr, {}, true});
        }
        RebuildRows();
        std::unordered_map<QString, const ReportRow*> groups;
        for (const ReportRow& row : m_rowPool) {
            if (row.IsGroupRow())
                groups.emplace(GetRowText(&row), &row);
        }
        QModelIndexList after;
        after.reserve(before.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            const Place& place = places[static_cast<std::size_t>(i)];
            const ReportRow* row = nullptr;
            if (place.record)
                row = FindRow(place.record);
            else if (!place.gone) {
                const auto it = groups.find(place.group);
                row = it != groups.end() ? it->second : nullptr;
            }
            after.push_back(row ? IndexOf(row, before[i].column()) : QModelIndex());
        }
        m_model->ChangePersistent(before, after);
        emit m_model->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        // Whatever the view makes of the change, it lays its items out again.
        scheduleDelayedItemsLayout();
    }
    m_filterCache.reset();
    bool tree = false;
    bool previews = false;
    for (const ReportRow& row : m_rowPool) {
        tree = tree || (row.GetTreeDepth() == 0 && row.HasChildren());
        previews = previews || (row.GetRecord() && row.GetRecord()->GetItemPreview());
    }
    setRootIsDecorated(tree);
    // Preview lines change a row's height only while the paint manager shows them.
    setUniformRowHeights(m_paintManager->HasFixedRowHeight() &&
                         !(previews && m_paintManager->previewMode));
    SyncViewExpansion(hadRows);
    if (ReportRow* row = FindRow(focusedRecord))
        selectionModel()->setCurrentIndex(IndexOf(row), QItemSelectionModel::NoUpdate);
    for (const ReportRecord* record : selected)
        SelectRow(FindRow(record), true);
    --m_syncing;
}

void ReportControl::SyncViewExpansion(bool kept)
{
    ++m_syncing;
    if (!kept) {
        // Nothing kept (after a reset): every row expanded, then the collapsed ones closed.
        expandAll();
        for (ReportRow& row : m_rowPool) {
            if (row.IsGroupRow())
                setFirstColumnSpanned(row.GetIndexInParent(), IndexOf(row.GetParentRow()), true);
            if (row.HasChildren() && !row.IsExpanded())
                collapse(IndexOf(&row));
        }
    } else {
        // Rows kept their expansion through the move: only those that differ from their
        // records (new rows with child rows, records changed meanwhile) are set. Group rows
        // open again, as after a reset.
        for (ReportRow& row : m_rowPool) {
            if (row.IsGroupRow())
                setFirstColumnSpanned(row.GetIndexInParent(), IndexOf(row.GetParentRow()), true);
            if (!row.HasChildren())
                continue;
            const QModelIndex index = IndexOf(&row);
            const bool expanded = row.IsGroupRow() || row.IsExpanded();
            if (isExpanded(index) != expanded)
                setExpanded(index, expanded);
        }
    }
    m_flatRowsValid = false;
    --m_syncing;
}

const std::vector<ReportRow*>& ReportControl::GetRows() const
{
    if (!m_flatRowsValid) {
        m_flatRows.clear();
        m_flatRows.reserve(m_rowPool.size());
        std::vector<std::pair<std::span<ReportRow* const>, std::size_t>> stack;
        stack.emplace_back(m_topRows, 0);
        while (!stack.empty()) {
            auto& [rows, next] = stack.back();
            if (next == rows.size()) {
                stack.pop_back();
                continue;
            }
            ReportRow* row = rows[next++];
            m_flatRows.push_back(row);
            if (row->HasChildren() && row->IsExpanded())
                stack.emplace_back(row->GetChilds(), 0);
        }
        m_flatRowsValid = true;
    }
    return m_flatRows;
}

ReportRow* ReportControl::GetRow(int index) const
{
    const std::vector<ReportRow*>& rows = GetRows();
    if (index < 0 || index >= static_cast<int>(rows.size()))
        return nullptr;
    return rows[static_cast<std::size_t>(index)];
}

int ReportControl::GetRowIndex(const ReportRow* row) const
{
    const std::vector<ReportRow*>& rows = GetRows();
    const auto it = std::find(rows.begin(), rows.end(), row);
    return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

ReportRow* ReportControl::FindRow(const ReportRecord* record) const
{
    if (!record || record->m_rowOwner != this || record->m_rowGeneration != m_generation)
        return nullptr;
    return record->m_row;
}

quintptr ReportControl::IdOf(const ReportRow* row) const
{
    // Spread over all bits: the model's persistent indexes live in a hash of the row
    // number plus this id, and ids that are multiples of the row's size left most of its
    // buckets empty (long probe runs, seconds over a population of many expanded rows).
    const auto place = static_cast<std::uint64_t>(row - m_rowPool.data()) + 1;
    return static_cast<quintptr>(place * kRowIdFactor);
}

QModelIndex ReportControl::IndexOf(const ReportRow* row, int column) const
{
    return m_model->IndexFor(row, column);
}

ReportRow* ReportControl::RowOf(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != m_model)
        return nullptr;
    // The index's id is the row's place in the pool times an odd constant; an id of rows
    // gone with an earlier population finds no row, or another one, never freed memory.
    const std::uint64_t place = static_cast<std::uint64_t>(index.internalId()) * kRowIdInverse;
    if (place == 0 || place > m_rowPool.size())
        return nullptr;
    return const_cast<ReportRow*>(&m_rowPool[static_cast<std::size_t>(place - 1)]);
}

ReportRow* ReportControl::GetFocusedRow() const
{
    return RowOf(currentIndex());
}

void ReportControl::SetFocusedRow(ReportRow* row, bool addToSelection)
{
    if (!row)
        return;
    const auto flags =
        (addToSelection ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) |
        QItemSelectionModel::Rows;
    selectionModel()->setCurrentIndex(IndexOf(row), flags);
}

std::vector<ReportRow*> ReportControl::GetSelectedRows() const
{
    std::vector<ReportRow*> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(RowOf(index));
    if (rows.size() < 2)
        return rows;
    // In the order they are shown; rows hidden under a collapsed row last.
    std::unordered_map<const ReportRow*, std::size_t> order;
    const std::vector<ReportRow*>& shown = GetRows();
    for (std::size_t i = 0; i < shown.size(); ++i)
        order.emplace(shown[i], i);
    const auto place = [&](const ReportRow* row) {
        const auto it = order.find(row);
        return it == order.end() ? shown.size() : it->second;
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const ReportRow* left, const ReportRow* right) {
        return place(left) < place(right);
    });
    return rows;
}

void ReportControl::SelectRow(ReportRow* row, bool selected)
{
    if (!row)
        return;
    selectionModel()->select(
        IndexOf(row), (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                          QItemSelectionModel::Rows);
}

void ReportControl::ClearSelection()
{
    selectionModel()->clearSelection();
}

bool ReportControl::IsRowSelected(const ReportRow* row) const
{
    return row &&
           selectionModel()->isRowSelected(row->GetIndexInParent(), IndexOf(row->GetParentRow()));
}

void ReportControl::SetRowExpanded(ReportRow* row, bool expanded)
{
    if (!row || !row->HasChildren())
        return;
    setExpanded(IndexOf(row), expanded);
}

void ReportControl::OnViewExpansion(const QModelIndex& index, bool expanded)
{
    ReportRow* row = RowOf(index);
    if (!row)
        return;
    m_flatRowsValid = false;
    if (m_syncing > 0)
        return;
    row->m_expanded = expanded;
    if (row->GetRecord())
        row->GetRecord()->SetExpanded(expanded);
    emit rowExpanded(row);
}

int ReportControl::GetTopRowIndex() const
{
    return verticalScrollBar()->value();
}

void ReportControl::SetTopRowIndex(int index)
{
    // A layout the view still owes (after a change of rows) is made now, so that the scroll
    // range covers the rows; a layout again from scratch would walk every row a second time
    // after a population (with a look-up of every expanded row's persistent index).
    executeDelayedItemsLayout();
    updateGeometries();
    verticalScrollBar()->setValue(index);
}

QRect ReportControl::GetRowRect(const ReportRow* row) const
{
    // The row's place is read off a shown column: a hidden column's cell has none, and the
    // first column is hidden in some lists (the compact contact list's id).
    QRect first;
    const QHeaderView* columns = header();
    for (int visual = 0; visual < columns->count() && !first.isValid(); ++visual) {
        const int logical = columns->logicalIndex(visual);
        if (!columns->isSectionHidden(logical))
            first = visualRect(IndexOf(row, logical));
    }
    if (!first.isValid())
        return {};
    return {0, first.top(), viewport()->width(), first.height()};
}

QRect ReportControl::GetCellRect(const ReportRow* row, const ReportColumn* column) const
{
    const QRect rowRect = GetRowRect(row);
    if (!column || rowRect.isEmpty())
        return {};
    const int logical = column->GetIndex();
    return {header()->sectionViewportPosition(logical), rowRect.top(),
            header()->sectionSize(logical), rowRect.height()};
}

ReportRow* ReportControl::HitTestRow(const QPoint& point) const
{
    return RowOf(indexAt(point));
}

ReportColumn* ReportControl::HitTestColumn(const QPoint& point) const
{
    return GetColumn(header()->logicalIndexAt(point.x()));
}

// --- the program's operations --------------------------------------------------------------

void ReportControl::Repopulate(ReportControl* report)
{
    RepopulateAndSelect(report, nullptr);
}

void ReportControl::SelectByKeys(ReportControl* report, const QStringList& keys)
{
    RepopulateAndSelect(report, &keys);
}

void ReportControl::RepopulateAndSelect(ReportControl* report, const QStringList* keys)
{
    if (!report)
        return;
    report->BeginUpdate();
    QString focusedGroup;
    if (const ReportRow* focused = report->GetFocusedRow(); focused && focused->IsGroupRow())
        focusedGroup = GetRowText(focused);
    const int top = report->GetTopRowIndex();
    // At the very top the view stays there, so that rows that come first show; under the
    // same orders the rows in view are followed, or rows that come or go above them would
    // put others in their place (the operator reading a visitor would find another there).
    const std::vector<ViewAnchor> anchors = top > 0 && report->SameOrdersAsPopulated()
                                                ? report->AnchorsInView(top)
                                                : std::vector<ViewAnchor>();

    // The rows chosen by key replace the selection: it goes before the population, which
    // then neither carries the old rows through the move nor selects them again one by one.
    if (keys)
        report->ClearSelection();
    report->Populate();

    const QSet<QString> wanted = keys ? QSet<QString>(keys->begin(), keys->end()) : QSet<QString>();
    const QSet<QString> collapsed(report->m_collapsedGroups.begin(),
                                  report->m_collapsedGroups.end());
    std::vector<ReportRow*> keyed;      // the rows with one of the keys, in the order shown
    std::vector<ReportRow*> focusAgain; // the focused group's row, selected with the keys
    // Walk the rows as shown; a group collapsed on the way hides its rows from the walk.
    std::vector<std::pair<std::span<ReportRow* const>, std::size_t>> stack;
    stack.emplace_back(report->m_topRows, 0);
    while (!stack.empty()) {
        auto& [rows, next] = stack.back();
        if (next == rows.size()) {
            stack.pop_back();
            continue;
        }
        ReportRow* row = rows[next++];
        if (!wanted.isEmpty() && row->GetRecord()) {
            const ReportRecordItem* first = row->GetRecord()->GetItem(0);
            if (first && wanted.contains(first->GetCaption()))
                keyed.push_back(row);
        }
        if (row->HasChildren() && row->IsGroupRow()) {
            const QString text = GetRowText(row);
            if (!focusedGroup.isEmpty() && text == focusedGroup) {
                if (keys)
                    focusAgain.push_back(row);
                else
                    report->SetFocusedRow(row, false);
            }
            if (collapsed.contains(text)) {
                report->SetRowExpanded(row, false);
                continue;
            }
        }
        if (row->HasChildren() && row->IsExpanded())
            stack.emplace_back(row->GetChilds(), 0);
    }
    if (keys) {
        report->SelectRows(keyed);
        for (ReportRow* row : focusAgain)
            report->SetFocusedRow(row, true);
    }
    report->SetTopRowIndex(report->TopAfterRefill(top, anchors));
    report->EndUpdate();
}

bool ReportControl::SameOrdersAsPopulated() const
{
    return m_populatedColumnsGeneration == m_columnsGeneration &&
           m_populatedSortOrder == m_sortOrder && m_populatedGroupOrder == m_groupOrder;
}

std::vector<ReportControl::ViewAnchor> ReportControl::AnchorsInView(int top) const
{
    const std::vector<ReportRow*>& rows = GetRows();
    if (top < 0 || top >= static_cast<int>(rows.size()))
        return {};
    // The rows down to the bottom of the view; a view not laid out yet has its top row.
    int last = top;
    if (const ReportRow* bottom = RowOf(indexAt(QPoint(1, viewport()->height() - 1))))
        last = std::max(top, GetRowIndex(bottom));
    else if (viewport()->height() > 0)
        last = static_cast<int>(rows.size()) - 1;
    std::vector<ViewAnchor> anchors;
    for (int i = top; i <= last; ++i) {
        const ReportRow* row = rows[static_cast<std::size_t>(i)];
        // A row whose record has gone meanwhile is nobody's any more.
        if (row->m_record)
            anchors.push_back({row->m_record, {}, i - top});
        else if (row->m_group)
            anchors.push_back({nullptr, GetRowText(row), i - top});
    }
    return anchors;
}

int ReportControl::TopAfterRefill(int top, const std::vector<ViewAnchor>& anchors) const
{
    if (anchors.empty())
        return top;
    const std::vector<ReportRow*>& rows = GetRows();
    QHash<QString, int> groups;
    if (std::any_of(anchors.begin(), anchors.end(), [](const auto& a) { return !a.record; })) {
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            if (const ReportRow* row = rows[static_cast<std::size_t>(i)]; row->m_group)
                groups.insert(GetRowText(row), i);
        }
    }
    // Each row still shown says where the top row would be to keep it in its place. A row
    // that moved on its own (its sort value changed) says something else than the others:
    // the place most of them agree on wins, the upper row's on a tie.
    constexpr int kGone = std::numeric_limits<int>::min();
    std::vector<int> says(anchors.size(), kGone);
    QHash<int, int> votes;
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        const ViewAnchor& anchor = anchors[i];
        const int index =
            anchor.record ? GetRowIndex(FindRow(anchor.record)) : groups.value(anchor.group, -1);
        if (index < 0)
            continue;
        says[i] = index - anchor.offset;
        ++votes[says[i]];
    }
    int best = -1;
    int most = 0;
    for (const int at : says) {
        if (at != kGone && votes.value(at) > most) {
            best = at;
            most = votes.value(at);
        }
    }
    return most > 0 ? std::max(0, best) : top;
}

void ReportControl::SelectRows(const std::vector<ReportRow*>& rows)
{
    if (rows.empty())
        return;
    // One selection for all rows, one change told: selecting row by row would tell every
    // step to the listeners and merge each row into the growing selection. Neighbours under
    // one parent make one range.
    QItemSelection selection;
    for (const ReportRow* row : rows) {
        const QModelIndex index = IndexOf(row);
        if (!selection.isEmpty()) {
            QItemSelectionRange& last = selection.last();
            if (last.parent() == index.parent() && last.bottom() + 1 == index.row()) {
                last = QItemSelectionRange(last.topLeft(), index);
                continue;
            }
        }
        selection.append(QItemSelectionRange(index));
    }
    selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

QString ReportControl::GetRowText(const ReportRow* row)
{
    if (!row)
        return {};
    QString text = row->GetCaption();
    for (const ReportRow* parent = row->GetParentRow(); parent; parent = parent->GetParentRow())
        text += QLatin1Char('\t') + parent->GetCaption();
    return text;
}

namespace {

// Group captions are outside text (a visitor's company, a colleague's department): a line
// break in one would end its entry in the stored list early, so that the group opened again
// at the next start and a group named like the caption's first line closed in its place.
// Line breaks are stored behind an escape; a stored list without one reads as before.
constexpr char kCollapsedEscape = '\x1B';

std::string EscapeCollapsed(const std::string& text)
{
    std::string stored;
    stored.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case kCollapsedEscape:
            stored += {kCollapsedEscape, kCollapsedEscape};
            break;
        case '\r':
            stored += {kCollapsedEscape, 'r'};
            break;
        case '\n':
            stored += {kCollapsedEscape, 'n'};
            break;
        default:
            stored += c;
        }
    }
    return stored;
}

} // namespace

bool ReportControl::SaveCollapsed(ReportControl* report, const std::string& listName)
{
    if (!report || report->GetLockUpdateCount() > 0 || listName.empty())
        return false;
    std::string text;
    if (!report->m_rowPool.empty()) {
        report->m_collapsedGroups.clear();
        for (const ReportRow& row : report->m_rowPool) {
            if (row.IsGroupRow() && row.HasChildren() && !row.IsExpanded()) {
                const QString rowText = GetRowText(&row);
                text += EscapeCollapsed(rowText.toStdString()) + "\r\n";
                report->m_collapsedGroups << rowText;
            }
        }
    }
    Preferences& settings = GetSessionContext().settings;
    const std::string key = "Collapsed" + listName;
    settings.SetAt(key, text);
    settings.WriteSettingToRegistry(key);
    return true;
}

bool ReportControl::LoadCollapsed(ReportControl* report, const std::string& listName)
{
    if (!report || listName.empty())
        return false;
    const std::string text = GetSessionContext().settings.GetStringSetting("Collapsed" + listName);
    report->m_collapsedGroups.clear();
    std::string entry;
    bool escaped = false;
    for (char c : text) {
        if (escaped) {
            escaped = false;
            switch (c) {
            case 'r':
                entry += '\r';
                continue;
            case 'n':
                entry += '\n';
                continue;
            case kCollapsedEscape:
                entry += kCollapsedEscape;
                continue;
            default:
                // Not one of ours: the escape is the caption's own character.
                entry += kCollapsedEscape;
                break;
            }
        } else if (c == kCollapsedEscape) {
            escaped = true;
            continue;
        }
        if (c == '\n')
            continue;
        if (c == '\r') {
            report->m_collapsedGroups << QString::fromStdString(entry);
            entry.clear();
            continue;
        }
        entry += c;
    }
    return true;
}

void ReportControl::RememberExpansion(const ReportRow* row, ReportControl* report)
{
    if (!report || !row || !row->GetRecord() || row->GetRecord()->GetItemCount() == 0 ||
        row->GetTreeDepth() != 0)
        return;
    report->m_expandedStates[row->GetRecord()->GetItem(0)->GetCaption()] =
        row->IsExpanded() ? QStringLiteral("0") : QStringLiteral("1");
}

bool ReportControl::SetBackgroundImage(ReportControl* report, const std::string& path)
{
    if (!report)
        return false;
    QImageReader reader(QString::fromStdString(path));
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    report->m_watermark = QPixmap::fromImage(image);
    report->viewport()->update();
    return true;
}

void ReportControl::BeginUpdate()
{
    if (m_lockUpdate++ == 0)
        viewport()->setUpdatesEnabled(false);
}

void ReportControl::EndUpdate()
{
    if (m_lockUpdate == 0)
        return;
    if (--m_lockUpdate == 0) {
        viewport()->setUpdatesEnabled(true);
        viewport()->update();
    }
}

// --- column layout -------------------------------------------------------------------------

// Magic, version, then: the columns (item index, caption, display position, width,
// visibility, alignment), the sort and group orders (item index, ascending), and the
// group-by band and items-in-groups options.
QByteArray ReportControl::SaveState() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << kLayoutMagic << kLayoutVersion << static_cast<quint32>(m_columns.size());
    for (const auto& column : m_columns) {
        out << static_cast<qint32>(column->GetItemIndex()) << column->GetCaption()
            << static_cast<qint32>(GetColumnOrder(column.get()))
            << static_cast<qint32>(column->GetWidth()) << column->IsVisible()
            << static_cast<qint32>(column->GetAlignment());
    }
    for (const std::vector<ReportOrder>* orders : {&m_sortOrder, &m_groupOrder}) {
        out << static_cast<quint32>(orders->size());
        for (const ReportOrder& order : *orders)
            out << static_cast<qint32>(order.column->GetItemIndex()) << order.ascending;
    }
    out << m_groupByVisible << m_showItemsInGroups;
    return bytes;
}

bool ReportControl::RestoreState(const QByteArray& state)
{
    struct SavedColumn
    {
        ReportColumn* column;
        qint32 order;
        qint32 width;
        bool visible;
        qint32 alignment;
    };
    QDataStream in(state);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint16 version = 0;
    quint32 count = 0;
    in >> magic >> version >> count;
    if (in.status() != QDataStream::Ok || magic != kLayoutMagic || version != kLayoutVersion ||
        count > 4096)
        return false;
    std::vector<SavedColumn> columns;
    for (quint32 i = 0; i < count; ++i) {
        qint32 itemIndex = 0;
        QString caption;
        SavedColumn saved{};
        in >> itemIndex >> caption >> saved.order >> saved.width >> saved.visible >>
            saved.alignment;
        saved.column = FindColumn(itemIndex);
        if (in.status() != QDataStream::Ok || !saved.column || saved.alignment < 0 ||
            saved.alignment > 2 || saved.width < 0)
            return false;
        columns.push_back(saved);
    }
    std::vector<ReportOrder> orders[2];
    for (std::vector<ReportOrder>& list : orders) {
        quint32 entries = 0;
        in >> entries;
        if (in.status() != QDataStream::Ok || entries > count)
            return false;
        for (quint32 i = 0; i < entries; ++i) {
            qint32 itemIndex = 0;
            bool ascending = true;
            in >> itemIndex >> ascending;
            ReportColumn* column = FindColumn(itemIndex);
            if (in.status() != QDataStream::Ok || !column)
                return false;
            list.push_back({column, ascending});
        }
    }
    bool groupBy = false;
    bool itemsInGroups = false;
    in >> groupBy >> itemsInGroups;
    if (in.status() != QDataStream::Ok)
        return false;

    for (const SavedColumn& saved : columns) {
        saved.column->SetAlignment(static_cast<ReportAlignment>(saved.alignment));
        // The settings may hold any number: a column of no width is lost to the operator,
        // and one wider than a screen takes the columns after it out of reach.
        saved.column->m_width =
            std::max(header()->minimumSectionSize(), std::min<int>(saved.width, kMaxColumnWidth));
        saved.column->SetVisible(saved.visible);
        OnColumnWidthChanged(saved.column);
    }
    std::sort(
        columns.begin(), columns.end(),
        [](const SavedColumn& left, const SavedColumn& right) { return left.order < right.order; });
    for (const SavedColumn& saved : columns)
        MoveColumn(saved.column, saved.order);
    m_sortOrder = std::move(orders[0]);
    m_groupOrder = std::move(orders[1]);
    m_showItemsInGroups = itemsInGroups;
    ShowGroupBy(groupBy);
    return true;
}

// --- look ----------------------------------------------------------------------------------

void ReportControl::SetPaintManager(std::unique_ptr<BasicReportPaintManager> manager)
{
    if (!manager)
        return;
    m_paintManager = std::move(manager);
    ShowHeader(m_paintManager->GetHeaderHeight() > 0);
    setUniformRowHeights(m_paintManager->HasFixedRowHeight());
    viewport()->update();
}

void ReportControl::SetImageList(std::vector<QPixmap> images)
{
    m_images = std::make_shared<ReportImageList>(std::move(images));
}

void ReportControl::SetImageList(std::shared_ptr<ReportImageList> images)
{
    m_images = images ? std::move(images) : std::make_shared<ReportImageList>();
    viewport()->update();
}

void ReportControl::ShowHeader(bool show)
{
    header()->setHidden(!show);
    updateGeometries();
}

bool ReportControl::IsHeaderVisible() const
{
    return !header()->isHidden();
}

void ReportControl::SetMultipleSelection(bool on)
{
    setSelectionMode(on ? QAbstractItemView::ExtendedSelection
                        : QAbstractItemView::SingleSelection);
}

void ReportControl::EnableDragDrop(bool drag, bool drop)
{
    m_model->m_dragEnabled = drag;
    m_dropEnabled = drop;
    setDragEnabled(drag);
    setAcceptDrops(drop);
    viewport()->setAcceptDrops(drop);
    setDropIndicatorShown(drop);
    setDragDropMode(drag && drop ? QAbstractItemView::DragDrop
                    : drag       ? QAbstractItemView::DragOnly
                    : drop       ? QAbstractItemView::DropOnly
                                 : QAbstractItemView::NoDragDrop);
}

// --- drawing -------------------------------------------------------------------------------

void ReportControl::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const
{
    const ReportRow* row = RowOf(index);
    if (!row)
        return;
    const QRect rowRect(0, option.rect.top(), viewport()->width(), option.rect.height());
    const int indentLevels = row->GetTreeDepth() + (rootIsDecorated() ? 1 : 0);
    const int indent = indentLevels * indentation();
    std::vector<ReportCellRect> cells;
    bool first = true;
    for (const ReportColumn* column : GetVisibleColumns()) {
        const int logical = column->GetIndex();
        QRect cell(header()->sectionViewportPosition(logical), rowRect.top(),
                   header()->sectionSize(logical), rowRect.height());
        if (first)
            cell.setLeft(cell.left() + indent);
        first = false;
        cells.push_back({column, cell});
    }
    const int previewHeight =
        m_paintManager->GetPreviewHeight(*this, row, rowRect.width() - indent);
    const bool selected = selectionModel()->isSelected(index);
    painter->save();
    m_paintManager->DrawRow(*painter, *this, row, rowRect, cells, indent, previewHeight, selected);
    // The expand button of a row with child rows, where the view takes its clicks.
    if (row->HasChildren() && (rootIsDecorated() || row->GetTreeDepth() > 0)) {
        const int x = (cells.empty() ? 0 : cells.front().rect.left()) - indentation();
        const QRect button(x + indentation() / 2 - 4,
                           rowRect.top() + m_paintManager->GetRowHeight(*this, row) / 2 - 4, 9, 9);
        painter->setPen(QColor(128, 128, 128));
        painter->setBrush(Qt::white);
        painter->drawRect(button);
        painter->drawLine(button.left() + 2, button.center().y(), button.right() - 2,
                          button.center().y());
        if (!row->IsExpanded())
            painter->drawLine(button.center().x(), button.top() + 2, button.center().x(),
                              button.bottom() - 2);
    }
    painter->restore();
}

void ReportControl::paintEvent(QPaintEvent* event)
{
    QTreeView::paintEvent(event);
    QPainter painter(viewport());
    if (m_topRows.empty())
        m_paintManager->DrawEmptyText(painter, viewport()->rect());
    if (!m_watermark.isNull()) {
        painter.setOpacity(32.0 / 255.0);
        const QRect area = viewport()->rect();
        painter.drawPixmap(area.right() - m_watermark.width() + 1,
                           area.bottom() - m_watermark.height() + 1, m_watermark);
    }
}

void ReportControl::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
}

void ReportControl::updateGeometries()
{
    QTreeView::updateGeometries();
    if (m_inGeometry)
        return;
    if (!m_groupByVisible) {
        m_groupByBand->hide();
        return;
    }
    // The group-by band goes above the header: the viewport moves down by its height.
    m_inGeometry = true;
    const int headerHeight = header()->isHidden() ? 0 : header()->height();
    setViewportMargins(0, headerHeight + kGroupByBandHeight, 0, 0);
    const QRect area = viewport()->geometry();
    header()->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);
    m_groupByBand->setGeometry(area.left(), area.top() - headerHeight - kGroupByBandHeight,
                               area.width(), kGroupByBandHeight);
    m_groupByBand->show();
    m_inGeometry = false;
}

// --- input ---------------------------------------------------------------------------------

ReportItemNotify ReportControl::MakeNotify(const QPoint& viewportPoint) const
{
    ReportItemNotify notify;
    notify.point = viewport()->mapToGlobal(viewportPoint);
    notify.row = HitTestRow(viewportPoint);
    notify.column = HitTestColumn(viewportPoint);
    if (notify.row && notify.row->GetRecord() && notify.column) {
        notify.item = notify.row->GetRecord()->GetItem(notify.column->GetItemIndex());
        if (notify.item && notify.item->IsHyperlink()) {
            const QRect cell = GetCellRect(notify.row, notify.column);
            const int textWidth =
                QFontMetrics(m_paintManager->textFont).horizontalAdvance(notify.item->GetCaption());
            if (viewportPoint.x() < cell.left() + textWidth + 8)
                notify.hyperlink = 0;
        }
    }
    return notify;
}

void ReportControl::ForwardToMarkupOwner(QMouseEvent* event)
{
    if (!m_markupOwner || !m_markupOwner->GetRoot())
        return;
    const ReportRow* row = HitTestRow(event->position().toPoint());
    const QRect rect = row ? GetRowRect(row) : QRect();
    if (!rect.contains(event->position().toPoint()))
        return;
    if (m_markupOwner->size() != rect.size())
        m_markupOwner->resize(rect.size());
    QMouseEvent forwarded(event->type(), event->position() - QPointF(rect.topLeft()),
                          event->globalPosition(), event->button(), event->buttons(),
                          event->modifiers());
    QCoreApplication::sendEvent(m_markupOwner, &forwarded);
}

void ReportControl::keyPressEvent(QKeyEvent* event)
{
    const int virtualKey = VirtualKeyOf(event);
    // Typing belongs to the list (its filter box), not to the view's own search.
    if (IsFilterKey(virtualKey) && !(event->modifiers() & Qt::ControlModifier)) {
        event->accept();
        emit keyDown(virtualKey);
        return;
    }
    QTreeView::keyPressEvent(event);
    if (virtualKey != 0)
        emit keyDown(virtualKey);
}

void ReportControl::mousePressEvent(QMouseEvent* event)
{
    ForwardToMarkupOwner(event);
    m_pressPoint = event->position().toPoint();
    m_pressIndex = indexAt(m_pressPoint);
    m_pressOnRow = HitTestRow(m_pressPoint) != nullptr;
    // The right button's selection is the list's to decide.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void ReportControl::mouseReleaseEvent(QMouseEvent* event)
{
    ForwardToMarkupOwner(event);
    QTreeView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    const ReportItemNotify notify = MakeNotify(point);
    // A record's click may refill the list (a question accepted): its row is gone then, and
    // what now lies at its place is another record's row.
    const unsigned rows = m_generation;
    // The list may also have been refilled while the button was down (the visitors change
    // all the time): a click whose record still has a row is that row's only, never that of
    // another record's row that has come to lie under the pointer since.
    if (notify.row && notify.row == PressedRow()) {
        emit itemClicked(notify);
        if (notify.hyperlink >= 0 && rows == m_generation)
            emit hyperlinkClicked(notify);
    }
    if (notify.row && rows == m_generation)
        emit rowClick(notify.row);
}

const ReportRow* ReportControl::PressedRow() const
{
    // A press beside the rows was on no record: a row that came under the pointer since is
    // not the one pressed on.
    if (!m_pressOnRow)
        return nullptr;
    // A press whose record has no row any more (the lists that make their records anew on
    // every change, which judge a click by what it shows) keeps to the place pressed.
    return m_pressIndex.isValid() ? RowOf(m_pressIndex) : HitTestRow(m_pressPoint);
}

void ReportControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const ReportItemNotify notify = MakeNotify(event->position().toPoint());
    // The second click of a double click opens the row the first went down on: after a
    // refill between the two, another record's row may lie there, which must not open.
    if (notify.row && notify.row != PressedRow())
        return;
    if (notify.row && notify.row->IsGroupRow())
        SetRowExpanded(notify.row, !notify.row->IsExpanded());
    emit itemDblClicked(notify);
}

void ReportControl::mouseMoveEvent(QMouseEvent* event)
{
    ForwardToMarkupOwner(event);
    const ReportItemNotify notify = MakeNotify(event->position().toPoint());
    viewport()->setCursor(notify.hyperlink >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QTreeView::mouseMoveEvent(event);
}

void ReportControl::contextMenuEvent(QContextMenuEvent* event)
{
    ReportItemNotify notify;
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // The menu key is about the focused row. The place the toolkit gives is the focused
        // cell's in the viewport's coordinates, but given as the view's: a header's height
        // above it, on another row, whose record the menu would then act on.
        ReportRow* focused = GetFocusedRow();
        const QRect rect = focused ? GetRowRect(focused) : QRect();
        if (rect.isValid())
            notify = MakeNotify(QPoint(rect.left() + 1, rect.center().y()));
        if (notify.row != focused) {
            notify = ReportItemNotify();
            notify.row = focused;
            notify.point = event->globalPos();
        }
    } else {
        notify = MakeNotify(viewport()->mapFromGlobal(event->globalPos()));
    }
    if (notify.row)
        emit itemRClicked(notify);
    emit contextMenuRequest();
}

void ReportControl::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_dropEnabled && event->mimeData()->hasFormat(kRecordsMimeType))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ReportControl::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_dropEnabled && event->mimeData()->hasFormat(kRecordsMimeType))
        event->acceptProposedAction();
    else
        event->ignore();
}

void ReportControl::dropEvent(QDropEvent* event)
{
    const Qt::DropAction effect = event->dropAction();
    if (!m_dropEnabled || (effect != Qt::CopyAction && effect != Qt::MoveAction)) {
        event->ignore();
        return;
    }
    std::unique_ptr<ReportRecords> records = ReadDroppedRecords(event->mimeData());
    if (!records) {
        event->ignore();
        return;
    }
    const QPoint point = event->position().toPoint();
    ReportDropNotify notify;
    notify.records = records.get();
    notify.point = point;
    notify.effect = effect;
    if (const ReportRow* row = HitTestRow(point)) {
        notify.target = row->GetRecord();
        notify.above = GetRowRect(row).center().y() >= point.y();
    }
    event->acceptProposedAction();
    emit recordsDropped(notify);
}

void ReportControl::startDrag(Qt::DropActions actions)
{
    QTreeView::startDrag(actions);
}

// --- printing ------------------------------------------------------------------------------

namespace {

// The paint manager's row fonts at the printing size while a row is measured or drawn on
// paper; the screen's fonts come back afterwards.
class PrintFonts
{
public:
    PrintFonts(BasicReportPaintManager& paint, int pixelSize)
        : m_paint(paint), m_text(paint.textFont), m_preview(paint.previewFont)
    {
        QFont font = paint.textFont;
        font.setPixelSize(pixelSize);
        paint.textFont = font;
        paint.previewFont = font;
    }
    ~PrintFonts()
    {
        m_paint.textFont = m_text;
        m_paint.previewFont = m_preview;
    }
    PrintFonts(const PrintFonts&) = delete;
    PrintFonts& operator=(const PrintFonts&) = delete;

private:
    BasicReportPaintManager& m_paint;
    const QFont m_text;
    const QFont m_preview;
};

} // namespace

int ReportControl::PrintUnits(int pixels) const
{
    return pixels * kPrintUnitsPerInch / kScreenDpi;
}

bool ReportControl::OnPreparePrinting(bool selectionChosen)
{
    m_printSelectionOnly = selectionChosen && !GetSelectedRows().empty();
    return true;
}

void ReportControl::OnBeginPrinting()
{
    m_pageStarts.assign(1, 0);
}

bool ReportControl::OnPrint(QPainter& painter, const QRect& area, int page)
{
    if (page < 1 || page > static_cast<int>(m_pageStarts.size()))
        return false;
    const int next = PrintPage(painter, area, m_pageStarts[static_cast<std::size_t>(page - 1)]);
    if (page == static_cast<int>(m_pageStarts.size()))
        m_pageStarts.push_back(next);
    else
        m_pageStarts[static_cast<std::size_t>(page)] = next;
    return true;
}

void ReportControl::OnEndPrinting()
{
    m_pageStarts.clear();
}

bool ReportControl::HasMorePages() const
{
    if (m_pageStarts.empty())
        return false;
    const std::vector<ReportRow*>& rows = GetRows();
    for (std::size_t i = static_cast<std::size_t>(m_pageStarts.back()); i < rows.size(); ++i) {
        if (!m_printSelectionOnly || IsRowSelected(rows[i]))
            return true;
    }
    return false;
}

std::vector<int> ReportControl::PrintWidths(int width) const
{
    const std::vector<ReportColumn*> columns = GetVisibleColumns();
    int total = 0;
    for (const ReportColumn* column : columns)
        total += std::max(1, header()->sectionSize(column->GetIndex()));
    std::vector<int> widths;
    int used = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int share = i + 1 == columns.size()
                              ? width - used
                              : width * std::max(1, header()->sectionSize(columns[i]->GetIndex())) /
                                    std::max(1, total);
        widths.push_back(share);
        used += share;
    }
    return widths;
}

int ReportControl::PrintPage(QPainter& painter, QRect rect, int firstRow)
{
    const QRect rows = PrintRowsRect(rect);
    rect.adjust(20, 20, -20, -20);
    painter.save();
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect);
    painter.restore();
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    if (rows.top() > inner.top())
        PrintHeader(painter,
                    QRect(inner.left(), inner.top(), inner.width(), rows.top() - inner.top()));
    return PrintRows(painter, rows, firstRow);
}

QRect ReportControl::PrintRowsRect(const QRect& area) const
{
    // Inside the frame drawn 20 units in from the area, below the column header.
    QRect rows = area.adjusted(21, 21, -21, -21);
    if (IsHeaderVisible() && m_paintManager->GetHeaderHeight() > 0)
        rows.setTop(rows.top() + PrintUnits(m_paintManager->GetHeaderHeight()));
    return rows;
}

QRect ReportControl::PrintArea(const QPrinter& printer)
{
    const int dpi = std::max(1, printer.resolution());
    const QRect page = printer.pageLayout().paintRectPixels(dpi);
    return {0, 0, page.width() * kPrintUnitsPerInch / dpi,
            page.height() * kPrintUnitsPerInch / dpi};
}

bool ReportControl::PagesHaveRoomForRows(const QPrinter& printer) const
{
    // Room for less than one plain row printed a cut sliver of a row on every page, one
    // page per row, none of them readable. Rows taller than that are still cut to the page.
    const QRect rows = PrintRowsRect(PrintArea(printer));
    return !rows.isEmpty() &&
           rows.height() >= PrintUnits(m_paintManager->GetRowHeight(*this, nullptr));
}

void ReportControl::PrintHeader(QPainter& painter, const QRect& rect)
{
    const std::vector<ReportColumn*> columns = GetVisibleColumns();
    const std::vector<int> widths = PrintWidths(rect.width());
    painter.save();
    painter.fillRect(rect, QColor(240, 240, 240));
    QFont font = header()->font();
    font.setPixelSize(PrintUnits(12));
    painter.setFont(font);
    int x = rect.left();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        m_paintManager->DrawColumnHeader(painter, columns[i],
                                         QRect(x, rect.top(), widths[i], rect.height()));
        x += widths[i];
    }
    painter.restore();
}

int ReportControl::PrintRows(QPainter& painter, const QRect& rect, int firstRow)
{
    const std::vector<ReportRow*>& rows = GetRows();
    int top = rect.top();
    int printed = 0;
    int index = std::max(0, firstRow);
    for (; index < static_cast<int>(rows.size()); ++index) {
        const ReportRow* row = rows[static_cast<std::size_t>(index)];
        if (m_printSelectionOnly && !IsRowSelected(row))
            continue;
        // Measured as it is drawn on paper: with the printing font, across the row's width
        // after its indent (a preview measured on screen ran over the next rows on paper).
        int preview = 0;
        {
            const PrintFonts fonts(*m_paintManager, PrintUnits(12));
            preview = m_paintManager->GetPreviewHeight(
                *this, row, rect.width() - row->GetTreeDepth() * PrintUnits(indentation()));
        }
        const int height = PrintUnits(m_paintManager->GetRowHeight(*this, row)) + preview;
        if (top + height > rect.bottom() + 1) {
            if (printed > 0)
                break;
            // A row taller than the page still goes on it, cut to the page, so every page
            // moves the printing on.
            painter.save();
            painter.setClipRect(rect);
            PrintRow(painter, row, QRect(rect.left(), top, rect.width(), height), preview);
            painter.restore();
            return index + 1;
        }
        PrintRow(painter, row, QRect(rect.left(), top, rect.width(), height), preview);
        top += height;
        ++printed;
    }
    return index;
}

void ReportControl::PrintRow(QPainter& painter, const ReportRow* row, const QRect& rect,
                             int previewHeight)
{
    const int indent = row->GetTreeDepth() * PrintUnits(indentation());
    const std::vector<ReportColumn*> columns = GetVisibleColumns();
    const std::vector<int> widths = PrintWidths(rect.width());
    std::vector<ReportCellRect> cells;
    int x = rect.left();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        QRect cell(x, rect.top(), widths[i], rect.height());
        if (i == 0)
            cell.setLeft(cell.left() + indent);
        cells.push_back({columns[i], cell});
        x += widths[i];
    }
    painter.save();
    {
        const PrintFonts fonts(*m_paintManager, PrintUnits(12));
        m_paintManager->DrawRow(painter, *this, row, rect, cells, indent, previewHeight, false);
    }
    painter.restore();
}

bool ReportControl::PrintTo(QPrinter& printer)
{
    // Margins as wide as the paper left every row cut away to nothing: page after blank
    // page came out, and the printing was reported done.
    if (!PagesHaveRoomForRows(printer))
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const int dpi = std::max(1, printer.resolution());
    painter.scale(static_cast<double>(dpi) / kPrintUnitsPerInch,
                  static_cast<double>(dpi) / kPrintUnitsPerInch);
    const QRect area = PrintArea(printer);
    OnBeginPrinting();
    bool ok = true;
    for (int number = 1;; ++number) {
        if (number > 1 && !printer.newPage()) {
            ok = false;
            break;
        }
        OnPrint(painter, area, number);
        if (!HasMorePages())
            break;
    }
    OnEndPrinting();
    return painter.end() && ok;
}

} // namespace vexlo
