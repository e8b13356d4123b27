/*
 * Holds a report's data: record lists own records, and a record owns its cells, preview and child
 * records. To build cells in one block, ReserveItems comes first, then TakeCellPlace hands out
 * room and AdoptInPlace enters the finished cell; a separately allocated cell comes in through
 * AdoptItem. One table finds both kinds: four-byte offsets into the block, until the first
 * separate cell turns it into addresses. Cells order themselves through Compare, text cells by a
 * cached sort key. A record that is destroyed or released first reports to the owner of its rows.
 */
#include "controls/report_record.h"

#include "controls/report_control.h"
#include "controls/report_items.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <typeinfo>

namespace vexlo {

// --- ReportRecordItem ----------------------------------------------------------------------

ReportRecordItem::ReportRecordItem(QString caption) : m_caption(std::move(caption)) {}

ReportRecordItem::~ReportRecordItem()
{
    delete FindExtra();
}

// The hook runs after the new caption is stored; without it a text cell would go on sorting by the
// key of its old caption.
void ReportRecordItem::SetCaption(QString caption)
{
    m_caption = std::move(caption);
    OnCaptionChanged();
}

void ReportRecordItem::SetItemData(std::uintptr_t data)
{
    // Zero is not worth an Extra of its own, but an Extra that exists must be written even with
    // zero, or the old value would stay.
    if (data || FindExtra())
        GetExtra().itemData = data;
}

// m_link is either the plain record address or, with the kLinkIsExtra bit set, the address of an
// Extra that carries the record. The first call switches from one to the other, so cells that need
// neither item data nor a sort key pay for no second allocation.
ReportRecordItem::Extra& ReportRecordItem::GetExtra()
{
    if (Extra* extra = FindExtra())
        return *extra;
    auto* extra = new Extra;
    // Both types are aligned to more than the tag's value, so the tag bit is zero in their real
    // addresses and free to tell the two apart.
    static_assert(alignof(Extra) > kLinkIsExtra && alignof(ReportRecord) > kLinkIsExtra);
    // The record has to be saved before the next line overwrites the link that held it.
    extra->record = reinterpret_cast<ReportRecord*>(m_link);
    m_link = reinterpret_cast<std::uintptr_t>(extra) | kLinkIsExtra;
    return *extra;
}

void ReportRecordItem::SetRecord(ReportRecord* record)
{
    // Once an Extra exists the record lives there; writing m_link instead would drop the tag and
    // lose the Extra.
    if (Extra* extra = FindExtra())
        extra->record = record;
    else
        m_link = reinterpret_cast<std::uintptr_t>(record);
}

int ReportRecordItem::Compare(const ReportRecordItem* other) const
{
    // A missing cell sorts before an existing one.
    if (!other)
        return 1;
    return QString::compare(GetCaption(), other->GetCaption(), Qt::CaseInsensitive);
}

int ReportRecordItem::CompareGroupCaption(const ReportRecordItem* other) const
{
    return Compare(other);
}

// --- RecordItemText ------------------------------------------------------------------------

// The visitor and contact lists keep tens of thousands of these: a text cell is one 48-byte
// object besides its text, made in its record's block of cells.
static_assert(sizeof(void*) != 8 || sizeof(RecordItemText) <= 48);

RecordItemText::RecordItemText(QString caption) : ReportRecordItem(std::move(caption))
{
    m_isText = true;
}

// Makes the key on first use and keeps it in the Extra, so a sort collates a caption once instead
// of at each comparison. The reference holds until the caption changes.
const QCollatorSortKey& RecordItemText::SortKey() const
{
    // The key is a cache of the caption: making it changes nothing the cell shows.
    Extra& extra = const_cast<RecordItemText*>(this)->GetExtra();
    if (!extra.key) {
        // One collator per thread, set up once. Keys can only be compared when their collators
        // have the same settings, which this single initializer ensures.
        thread_local QCollator collator = [] {
            QCollator made;
            made.setCaseSensitivity(Qt::CaseSensitive);
            return made;
        }();
        extra.key.emplace(collator.sortKey(GetCaption()));
    }
    return *extra.key;
}

void RecordItemText::OnCaptionChanged()
{
    if (Extra* extra = FindExtra())
        extra->key.reset();
}

int RecordItemText::Compare(const ReportRecordItem* other) const
{
    if (!other)
        return 1;
    // Two text cells compare by their cached keys; any other cell has no key, so the captions are
    // collated directly.
    if (const RecordItemText* text = other->AsRecordItemText())
        return SortKey().compare(text->SortKey());
    return CollateTexts(GetCaption(), other->GetCaption(), true);
}

// --- RecordItemNumber ----------------------------------------------------------------------

int RecordItemNumber::Compare(const ReportRecordItem* other) const
{
    // Only two cells of exactly this type compare as numbers; a derived or other type is compared
    // as text.
    if (!other || typeid(*other) != typeid(RecordItemNumber))
        return RecordItemText::Compare(other);
    // Empty captions first, then the numbers, then captions that are no number (as text):
    // one order for any mix, which a sort needs.
    const auto rank = [](const QString& caption, qlonglong& value) {
        if (caption.isEmpty())
            return 0;
        bool number = false;
        // A number too large for qlonglong fails to convert as well, and so ranks with the texts.
        value = caption.toLongLong(&number);
        return number ? 1 : 2;
    };
    qlonglong left = 0;
    qlonglong right = 0;
    const int leftRank = rank(GetCaption(), left);
    const int rightRank = rank(other->GetCaption(), right);
    if (leftRank != rightRank)
        return leftRank < rightRank ? -1 : 1;
    // "9" comes before "10" here, since both have rank 1 and 9 < 10; as plain text "10" could come
    // first.
    if (leftRank == 1)
        return left < right ? -1 : (left > right ? 1 : 0);
    // Both captions are empty or both are no number, so the text order decides.
    return RecordItemText::Compare(other);
}

// --- TimedTextItem -------------------------------------------------------------------------

int TimedTextItem::Compare(const ReportRecordItem* other) const
{
    // The time counts only between two cells of exactly this type. Equal times then give 0 even
    // when the captions differ.
    const auto* timed = other && typeid(*other) == typeid(TimedTextItem)
                            ? static_cast<const TimedTextItem*>(other)
                            : nullptr;
    if (!timed)
        return RecordItemText::Compare(other);
    return m_time < timed->m_time ? -1 : (m_time > timed->m_time ? 1 : 0);
}

// --- ReportRecord --------------------------------------------------------------------------

// Ten thousand visitors have two records each.
static_assert(sizeof(void*) != 8 || sizeof(ReportRecord) <= 96);

ReportRecord::ReportRecord() = default;

ReportRecord::~ReportRecord()
{
    // The child records go first (each lets go of its own row), then this one.
    m_children.reset();
    if (m_rowOwner)
        m_rowOwner->ForgetRecord(*this);
    m_preview.reset();
    // The cells go before the table, which is needed to find them, and before the block, in which
    // some of them live.
    DestroyItems();
    if (m_table != m_cellBlock)
        ::operator delete(m_table);
    delete[] m_cellBlock;
}

void ReportRecord::DestroyItems() noexcept
{
    // In the block, the cells are only destroyed: their memory goes with the block.
    for (std::uint32_t i = 0; i < m_itemCount; ++i) {
        ReportRecordItem* item = GetItem(static_cast<int>(i));
        if (!item)
            continue;
        if (IsInBlock(item))
            item->~ReportRecordItem();
        else
            delete item;
    }
    // With the count at zero a further call finds nothing to destroy. The table and the block's
    // fill mark are left for the caller to reset or free.
    m_itemCount = 0;
}

void ReportRecord::GrowTable(std::uint32_t count)
{
    if (count <= m_tableCapacity)
        return;
    // At least doubling keeps repeated pushes cheap: a full table of 4 asked for 5 gets max(5, 8,
    // 4) = 8 entries.
    const std::uint32_t capacity = std::max({count, m_tableCapacity * 2, 4u});
    const std::size_t entry = m_tableHoldsPointers ? sizeof(void*) : sizeof(std::uint32_t);
    // Allocated before anything is changed, so a failure leaves the record as it was.
    void* grown = ::operator new(capacity* entry);
    if (m_itemCount > 0)
        std::memcpy(grown, m_table, m_itemCount * entry);
    // A table that leaves the block leaves its room there unused: the cells stay where they
    // are.
    if (m_table != m_cellBlock)
        ::operator delete(m_table);
    m_table = grown;
    m_tableCapacity = capacity;
}

// A separately allocated cell has no offset in the block, so the table changes to full addresses.
// Cells in the block stay where they are; only their entries change.
void ReportRecord::TableToPointers()
{
    // The extra entry leaves room for the cell about to be pushed.
    const std::uint32_t capacity = std::max({m_itemCount + 1, m_tableCapacity, 4u});
    auto* pointers = static_cast<ReportRecordItem**>(::operator new(capacity * sizeof(void*)));
    for (std::uint32_t i = 0; i < m_itemCount; ++i)
        pointers[i] = GetItem(static_cast<int>(i));
    if (m_table != m_cellBlock)
        ::operator delete(m_table);
    m_table = pointers;
    m_tableCapacity = capacity;
    // Set last, because GetItem in the loop above must still read the old table as offsets.
    m_tableHoldsPointers = true;
}

// Appends an entry, null included. While the table holds offsets, a non-null item must lie in the
// block. Only growing can throw, and that happens before the entry is written, so the callers can
// still dispose of the item.
void ReportRecord::PushItem(ReportRecordItem* item)
{
    if (m_itemCount == m_tableCapacity)
        GrowTable(m_itemCount + 1);
    if (m_tableHoldsPointers) {
        static_cast<ReportRecordItem**>(m_table)[m_itemCount++] = item;
        return;
    }
    // Offsets are stored plus one, leaving 0 for an empty entry: a cell 16 bytes into the block is
    // entered as 17.
    const std::uint32_t offset =
        item ? static_cast<std::uint32_t>(reinterpret_cast<std::byte*>(item) - m_cellBlock) + 1 : 0;
    static_cast<std::uint32_t*>(m_table)[m_itemCount++] = offset;
}

// Owns the item from the call on: if the table cannot be changed or grown, the item is deleted
// before the exception goes on. A null item adds no entry.
void ReportRecord::AdoptItem(ReportRecordItem* item)
{
    if (!item)
        return;
    item->SetRecord(this);
    try {
        if (!m_tableHoldsPointers)
            TableToPointers();
        PushItem(item);
    } catch (...) {
        delete item;
        throw;
    }
}

void ReportRecord::AdoptInPlace(ReportRecordItem* item)
{
    item->SetRecord(this);
    try {
        PushItem(item);
    } catch (...) {
        // The cell's memory belongs to the block, so it is only destroyed, not deleted.
        item->~ReportRecordItem();
        throw;
    }
}

// Prepares for count cells in total, taking cellBytes in the block; a negative count is taken as
// 0. Three cells need 12 bytes of table, rounded up to 16, so the cells start at byte 16 and the
// table has room for 4 entries.
void ReportRecord::ReserveItems(int count, std::size_t cellBytes)
{
    const auto wanted = static_cast<std::uint32_t>(std::max(count, 0));
    // A block with cells in it keeps them where they are, and one with room enough its
    // layout: the table alone grows (out of the block when it no longer fits there). A table
    // of addresses stays one.
    const bool cellsInUse = m_cellBlockUsed > m_cellsStart;
    const bool roomEnough = m_cellBlock && cellBytes <= m_cellBlockSize - m_cellsStart;
    // A new block starts with the table, rounded up to the cells' alignment.
    const std::size_t tableBytes =
        (static_cast<std::size_t>(std::max(wanted, m_itemCount)) * sizeof(std::uint32_t) + 15) &
        ~std::size_t{15};
    const std::size_t blockBytes = tableBytes + cellBytes;
    // The size limit keeps an offset plus one within 32 bits.
    if (cellsInUse || roomEnough || cellBytes == 0 || m_tableHoldsPointers ||
        blockBytes > std::numeric_limits<std::uint32_t>::max() - 1) {
        GrowTable(wanted);
        return;
    }
    auto* block = new std::byte[blockBytes];
    // No cell is in the block yet: the table holds no offsets but those of none.
    if (m_itemCount > 0)
        std::memcpy(block, m_table, m_itemCount * sizeof(std::uint32_t));
    // The old table may lie in the old block, so it is copied above and compared with the block
    // here, before the block is freed.
    if (m_table != m_cellBlock)
        ::operator delete(m_table);
    delete[] m_cellBlock;
    m_cellBlock = block;
    m_cellBlockSize = static_cast<std::uint32_t>(blockBytes);
    m_cellsStart = static_cast<std::uint32_t>(tableBytes);
    m_cellBlockUsed = m_cellsStart;
    m_table = block;
    m_tableCapacity = static_cast<std::uint32_t>(tableBytes / sizeof(std::uint32_t));
}

// Takes the next aligned place in the block and moves the fill mark past it, padding included:
// from 16, a 48-byte cell aligned to 8 moves it to 64. Null means no block or too little room, and
// then nothing is taken.
void* ReportRecord::TakeCellPlace(std::size_t size, std::size_t align)
{
    if (!m_cellBlock)
        return nullptr;
    void* place = m_cellBlock + m_cellBlockUsed;
    std::size_t space = m_cellBlockSize - m_cellBlockUsed;
    if (!std::align(align, size, place, space))
        return nullptr;
    m_cellBlockUsed =
        static_cast<std::uint32_t>(static_cast<std::byte*>(place) + size - m_cellBlock);
    return place;
}

// Empties the record but keeps its block, so refilling it with cells of the same size needs no new
// allocation.
void ReportRecord::RemoveAllItems()
{
    DestroyItems();
    // No cell is left in the block: the next cells take its places again, and the table its
    // room there (four bytes an index) when it has one.
    m_cellBlockUsed = m_cellsStart;
    if (m_table == m_cellBlock)
        return;
    ::operator delete(m_table);
    m_table = m_cellsStart > 0 ? m_cellBlock : nullptr;
    m_tableCapacity = m_cellsStart / sizeof(std::uint32_t);
    // With no separate cell left, offsets are enough again.
    m_tableHoldsPointers = false;
}

// Creates the list on first use; HasChildren answers without creating one.
ReportRecords& ReportRecord::GetChilds()
{
    if (!m_children)
        m_children = std::make_unique<ReportRecords>(this);
    return *m_children;
}

bool ReportRecord::HasChildren() const
{
    return m_children && m_children->GetCount() > 0;
}

// Takes ownership of the preview and destroys the one before; null just removes it.
void ReportRecord::SetPreviewItem(PreviewItem* preview)
{
    m_preview.reset(preview);
    if (preview)
        preview->SetRecord(this);
}

// --- ReportRecords -------------------------------------------------------------------------

ReportRecord* ReportRecords::GetAt(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_records.size()))
        return nullptr;
    return m_records[static_cast<std::size_t>(index)].get();
}

void ReportRecords::Adopt(ReportRecord* record)
{
    if (!record)
        return;
    record->m_parent = m_owner;
    m_records.emplace_back(record);
}

void ReportRecords::AdoptAt(int index, ReportRecord* record)
{
    if (!record)
        return;
    record->m_parent = m_owner;
    // An index out of range goes to the nearer end: in a list of three, -1 inserts at 0 and 10
    // appends at 3.
    const int at = std::clamp(index, 0, static_cast<int>(m_records.size()));
    m_records.emplace(m_records.begin() + at, record);
}

bool ReportRecords::RemoveAt(int index)
{
    if (index < 0 || index >= static_cast<int>(m_records.size()))
        return false;
    // Erasing destroys the record with its cells and child records, so pointers to them end here.
    m_records.erase(m_records.begin() + index);
    return true;
}

bool ReportRecords::Remove(ReportRecord* record)
{
    // Found by address in a linear search; after a true result the caller's pointer is dead.
    const auto it = std::find_if(m_records.begin(), m_records.end(),
                                 [record](const auto& held) { return held.get() == record; });
    if (it == m_records.end())
        return false;
    m_records.erase(it);
    return true;
}

// Unlike RemoveAt, hands the record to the caller alive, without a parent and, like its whole
// subtree, without a row owner. A bad index gives null.
std::unique_ptr<ReportRecord> ReportRecords::Release(int index)
{
    if (index < 0 || index >= static_cast<int>(m_records.size()))
        return nullptr;
    std::unique_ptr<ReportRecord> record = std::move(m_records[static_cast<std::size_t>(index)]);
    m_records.erase(m_records.begin() + index);
    record->m_parent = nullptr;
    // Its rows (and those of its child records) are no longer theirs: the report may go
    // before the records do.
    std::vector<ReportRecord*> pending{record.get()};
    // Walks the subtree with a list of its own instead of recursion, so deep trees do not use up
    // the call stack.
    while (!pending.empty()) {
        ReportRecord* released = pending.back();
        pending.pop_back();
        if (released->m_rowOwner)
            released->m_rowOwner->ForgetRecord(*released);
        // Cleared after the owner was told, so the record's destructor will not call an owner that
        // may be gone by then.
        released->m_rowOwner = nullptr;
        if (released->m_children) {
            for (const auto& child : *released->m_children)
                pending.push_back(child.get());
        }
    }
    return record;
}

// --- ReportColumn --------------------------------------------------------------------------

ReportColumn::ReportColumn(int itemIndex, QString caption, int width, bool autoSize, int iconId,
                           bool sortable, bool visible)
    : m_itemIndex(itemIndex), m_caption(std::move(caption)), m_width(width), m_iconId(iconId),
      m_autoSize(autoSize), m_sortable(sortable), m_visible(visible)
{
}

ReportColumn::~ReportColumn() = default;

void ReportColumn::SetCaption(QString caption)
{
    m_caption = std::move(caption);
}

void ReportColumn::SetWidth(int width)
{
    // A negative width becomes 0. The control, if the column has one, is told even when the width
    // stays the same.
    m_width = std::max(0, width);
    if (m_control)
        m_control->OnColumnWidthChanged(this);
}

void ReportColumn::SetVisible(bool visible)
{
    // An unchanged value stops here, sparing the control a needless notice.
    if (m_visible == visible)
        return;
    m_visible = visible;
    if (m_control)
        m_control->OnColumnVisibilityChanged(this);
}

void ReportColumn::SetAlignment(ReportAlignment alignment)
{
    m_alignment = alignment;
    // Alignment moves nothing but the text inside the cells, so a repaint is enough.
    if (m_control)
        m_control->viewport()->update();
}

Column::Column(int itemIndex, QString caption, int width, QString firstText, QString secondText,
               bool visible)
    : ReportColumn(itemIndex, std::move(caption), width, true, -1, true, visible),
      m_firstText(std::move(firstText)), m_secondText(std::move(secondText))
{
    // The starting width also becomes the minimum width.
    SetMinWidth(width);
}

} // namespace vexlo
