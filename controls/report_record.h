#pragma once

// The data of the program's grid (ReportControl): records made of cells (items), child
// records under a record, an optional preview line, and the columns that show the cells.
// A column shows the cell of its item index in every record. Records own their cells and
// their child records; the report owns its top records and its columns. Main thread.

#include <QCollatorSortKey>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vexlo {

class RecordItemText;
class ReportControl;
class ReportRecord;
class ReportRecords;
class ReportRow;

// Where a column puts its captions (and its icons).
enum class ReportAlignment { Left = 0, Right = 1, Center = 2 };

// One cell. Its caption is what is shown, searched by the filter and compared by default;
// derived cells keep values of their own and override the comparisons and the group caption.
class ReportRecordItem
{
public:
    explicit ReportRecordItem(QString caption = {});
    virtual ~ReportRecordItem();
    ReportRecordItem(const ReportRecordItem&) = delete;
    ReportRecordItem& operator=(const ReportRecordItem&) = delete;

    virtual QString GetCaption() const { return m_caption; }
    void SetCaption(QString caption);

    // The image of the report's image list shown in the cell; -1 for none.
    int GetIconIndex() const { return m_iconIndex; }
    void SetIconIndex(int index) { m_iconIndex = index; }
    // The whole caption is a link: drawn as one, and a click on it is a hyperlink click.
    bool IsHyperlink() const { return m_hyperlink; }
    void SetHyperlink(bool on) { m_hyperlink = on; }
    bool IsEditable() const { return m_editable; }
    void SetEditable(bool on) { m_editable = on; }
    std::uintptr_t GetItemData() const
    {
        const Extra* extra = FindExtra();
        return extra ? extra->itemData : 0;
    }
    void SetItemData(std::uintptr_t data);
    // The record the cell belongs to; null while it belongs to none.
    ReportRecord* GetRecord() const
    {
        const Extra* extra = FindExtra();
        return extra ? extra->record : reinterpret_cast<ReportRecord*>(m_link);
    }
    // The cell as a collated text cell; null for other cells (cheaper than a cast).
    const RecordItemText* AsRecordItemText() const;

    // The sort order against another cell of the same column: negative, 0 or positive.
    // The default compares captions without regard to case; null counts as smaller.
    virtual int Compare(const ReportRecordItem* other) const;
    // The text rows are grouped under when the report groups by this cell's column.
    virtual QString GetGroupCaption() const { return GetCaption(); }
    // The order of two groups; the default orders the cells themselves (Compare).
    virtual int CompareGroupCaption(const ReportRecordItem* other) const;
    // Whether the other cell certainly goes under the same group caption, known without
    // making the captions (false: compare the captions).
    virtual bool IsSameGroup(const ReportRecordItem* other) const
    {
        (void)other;
        return false;
    }

protected:
    // Derived cells that cache anything derived from the caption drop it here.
    virtual void OnCaptionChanged() {}

private:
    friend class ReportRecord;
    friend class RecordItemText;

    // What few cells have: item data, and the collation key of a text cell that was sorted
    // by (with the cell's record, then kept here). Kept apart so that the tens of thousands
    // of cells without them stay small.
    struct Extra
    {
        ReportRecord* record = nullptr;
        std::uintptr_t itemData = 0;
        std::optional<QCollatorSortKey> key;
    };
    // Made on first use; the cell's record moves into it.
    Extra& GetExtra();
    Extra* FindExtra() const
    {
        return (m_link & kLinkIsExtra) ? reinterpret_cast<Extra*>(m_link & ~kLinkIsExtra) : nullptr;
    }
    void SetRecord(ReportRecord* record);

    // The cell's record, or, with the low bit set, its Extra (which holds the record): one
    // pointer's room for both, as most cells have no Extra. Both are aligned to at least
    // 8 bytes, so the low bit is free.
    static constexpr std::uintptr_t kLinkIsExtra = 1;
    std::uintptr_t m_link = 0;
    QString m_caption;
    int m_iconIndex = -1;
    // Flags as bits: tens of thousands of cells are kept, so every byte of the cell object
    // counts.
    bool m_hyperlink : 1 = false;
    bool m_editable : 1 = true;
    // Set by RecordItemText: a flag rather than a cast.
    bool m_isText : 1 = false;
};

// A text cell sorted by locale collation, case-sensitive; with no other cell it is the
// greater. The collation key is made once per caption, so sorting thousands of rows stays
// cheap.
class RecordItemText : public ReportRecordItem
{
public:
    explicit RecordItemText(QString caption = {});
    int Compare(const ReportRecordItem* other) const override;
    // The caption's collation key (made on first use, kept until the caption changes).
    const QCollatorSortKey& SortKey() const;

protected:
    void OnCaptionChanged() override;
};

// A text cell that shows a whole number (a count) and sorts as one, "9" before "10", where
// collation would put "10" first. Against a caption that is no number it sorts as text.
class RecordItemNumber final : public RecordItemText
{
public:
    explicit RecordItemNumber(QString caption = {}) : RecordItemText(std::move(caption)) {}
    int Compare(const ReportRecordItem* other) const override;
};

// A text cell that shows a time as text ("%d-%m-%Y %H:%M:%S", "%H:%M:%S", "1h 5 min") and
// sorts by the time itself, which a day-first, clock-only or unit-suffixed text does not.
// Without a time it sorts first; against a cell of another kind it sorts as text.
class TimedTextItem final : public RecordItemText
{
public:
    static constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();

    explicit TimedTextItem(QString caption = {}, std::int64_t time = kNoTime)
        : RecordItemText(std::move(caption)), m_time(time)
    {
    }
    std::int64_t GetTime() const { return m_time; }
    void SetTime(std::int64_t time) { m_time = time; }
    int Compare(const ReportRecordItem* other) const override;

private:
    std::int64_t m_time;
};

inline const RecordItemText* ReportRecordItem::AsRecordItemText() const
{
    return m_isText ? static_cast<const RecordItemText*>(this) : nullptr;
}

// The preview line under a row, drawn in grey across the row.
class PreviewItem : public ReportRecordItem
{
public:
    explicit PreviewItem(QString text = {}) : ReportRecordItem(std::move(text)) {}
};

// One row's data: its cells in item-index order, its child records and its preview.
class ReportRecord
{
public:
    ReportRecord();
    // A record freed while its row is shown leaves the row empty until the next population.
    virtual ~ReportRecord();
    ReportRecord(const ReportRecord&) = delete;
    ReportRecord& operator=(const ReportRecord&) = delete;

    // Appends a cell (owned from now on); the cell, for chaining set-up.
    template <class Item> Item* AddItem(Item* item)
    {
        AdoptItem(item);
        return item;
    }
    // Makes room for the cells about to be added: item indexes for count cells, and a block
    // of cellBytes in which EmplaceItem makes its cells (the sum of their sizes). A row
    // with dozens of cells then costs one heap block (its item indexes and its cells)
    // instead of one per cell. Only before the first cell, or after RemoveAllItems.
    void ReserveItems(int count, std::size_t cellBytes = 0);
    // Appends a cell made in the record's block when there is room left in it (else on the
    // heap, as AddItem does); the cell, for chaining set-up.
    template <class Item, class... Args> Item* EmplaceItem(Args&&... args)
    {
        static_assert(std::is_base_of_v<ReportRecordItem, Item>);
        void* place = TakeCellPlace(sizeof(Item), alignof(Item));
        if (!place)
            return AddItem(new Item(std::forward<Args>(args)...));
        Item* item = ::new (place) Item(std::forward<Args>(args)...);
        AdoptInPlace(item);
        return item;
    }
    // Leaves the next item index without a cell, costing no cell object: the index reads
    // as missing (GetItem gives null), which draws, filters, sorts and groups as an empty
    // cell. A list that leaves out empty values does so for every empty value of the column,
    // since a missing cell sorts before an empty text cell.
    void AddNoItem() { PushItem(nullptr); }
    int GetItemCount() const { return static_cast<int>(m_itemCount); }
    // Frees every cell (a row that is filled again in place); the block of cells stays for
    // the next ones.
    void RemoveAllItems();
    // The cell of an item index; null outside.
    ReportRecordItem* GetItem(int index) const
    {
        if (index < 0 || static_cast<std::uint32_t>(index) >= m_itemCount)
            return nullptr;
        if (m_tableHoldsPointers)
            return static_cast<ReportRecordItem* const*>(m_table)[index];
        const std::uint32_t offset = static_cast<const std::uint32_t*>(m_table)[index];
        return offset ? std::launder(reinterpret_cast<ReportRecordItem*>(m_cellBlock + offset - 1))
                      : nullptr;
    }

    // The child records (made on first use).
    ReportRecords& GetChilds();
    // The child records; null while there are none.
    const ReportRecords* FindChilds() const { return m_children.get(); }
    bool HasChildren() const;
    // The record this one is a child of; null for a top record.
    ReportRecord* GetParentRecord() const { return m_parent; }

    // The preview line; null for none. Setting one replaces (and frees) the old one.
    PreviewItem* GetItemPreview() const { return m_preview.get(); }
    void SetPreviewItem(PreviewItem* preview);

    // Whether the record is shown at all (true at first); a hidden record gets no row.
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }

    // Whether the record's child rows are shown (true at first).
    bool IsExpanded() const { return m_expanded; }
    void SetExpanded(bool expanded) { m_expanded = expanded; }

private:
    friend class ReportRecords;
    friend class ReportControl;

    void AdoptItem(ReportRecordItem* item);
    void AdoptInPlace(ReportRecordItem* item);
    // A place for a cell in the block; null when the block has no room left.
    void* TakeCellPlace(std::size_t size, std::size_t align);
    // Appends an item index: its cell (null: none) as the table holds it.
    void PushItem(ReportRecordItem* item);
    // Room in the table for at least count item indexes (the cells stay where they are).
    void GrowTable(std::uint32_t count);
    // The table holds the cells' addresses from now on (a cell on the heap joins).
    void TableToPointers();
    // Destroys every cell (in the block: destructor only; on the heap: freed).
    void DestroyItems() noexcept;
    bool IsInBlock(const ReportRecordItem* item) const
    {
        const auto* at = reinterpret_cast<const std::byte*>(item);
        return m_cellBlock && at >= m_cellBlock && at < m_cellBlock + m_cellBlockSize;
    }

    // The table of item indexes. While every cell is in the block it holds four bytes an
    // index (the cell's offset in the block plus 1; 0 for none) and lives at the start of
    // the block when ReserveItems made room for it there, so that a row with dozens of cells
    // costs one heap block for its table and cells (ten thousand visitors have two rows of 27
    // cells each). Once a cell on the heap joins, it holds the cells' addresses instead.
    // Owned unless in the block, as are the block and the heap cells. What GetItem reads
    // comes first, in one cache line: a filter or sort reads the cells of thousands of rows.
    void* m_table = nullptr;
    // The block: a table's room of m_cellsStart bytes, then the cells of EmplaceItem.
    std::byte* m_cellBlock = nullptr;
    std::uint32_t m_itemCount = 0;
    bool m_tableHoldsPointers = false;
    bool m_expanded = true;
    bool m_visible = true;
    std::uint32_t m_tableCapacity = 0;
    // The record's row in the report that populated it last (valid for that report's
    // current generation of rows only).
    unsigned m_rowGeneration = 0;
    const ReportControl* m_rowOwner = nullptr;
    ReportRow* m_row = nullptr;
    std::unique_ptr<ReportRecords> m_children;
    std::unique_ptr<PreviewItem> m_preview;
    ReportRecord* m_parent = nullptr;
    std::uint32_t m_cellBlockSize = 0;
    std::uint32_t m_cellBlockUsed = 0;
    std::uint32_t m_cellsStart = 0;
};

// An owning list of records.
class ReportRecords
{
public:
    explicit ReportRecords(ReportRecord* owner = nullptr) : m_owner(owner) {}
    ReportRecords(const ReportRecords&) = delete;
    ReportRecords& operator=(const ReportRecords&) = delete;

    // Appends a record (owned from now on); the record.
    template <class Record> Record* Add(Record* record)
    {
        Adopt(record);
        return record;
    }
    // Puts a record (owned from now on) at the index, clamped to the list; the record.
    template <class Record> Record* Insert(int index, Record* record)
    {
        AdoptAt(index, record);
        return record;
    }
    int GetCount() const { return static_cast<int>(m_records.size()); }
    ReportRecord* GetAt(int index) const;
    // Frees the record at the index; false outside.
    bool RemoveAt(int index);
    // Frees the record; false when it is not in this list.
    bool Remove(ReportRecord* record);
    // Hands the record at the index over to the caller; null outside.
    std::unique_ptr<ReportRecord> Release(int index);
    void RemoveAll() { m_records.clear(); }

    auto begin() const { return m_records.begin(); }
    auto end() const { return m_records.end(); }

private:
    void Adopt(ReportRecord* record);
    void AdoptAt(int index, ReportRecord* record);

    ReportRecord* m_owner;
    std::vector<std::unique_ptr<ReportRecord>> m_records;
};

// A column: which cells it shows, its caption, width and look. A column of a report tells
// the report when its visibility changes.
class ReportColumn
{
public:
    ReportColumn(int itemIndex, QString caption, int width, bool autoSize = true, int iconId = -1,
                 bool sortable = true, bool visible = true);
    virtual ~ReportColumn();
    ReportColumn(const ReportColumn&) = delete;
    ReportColumn& operator=(const ReportColumn&) = delete;

    int GetItemIndex() const { return m_itemIndex; }
    const QString& GetCaption() const { return m_caption; }
    void SetCaption(QString caption);
    int GetWidth() const { return m_width; }
    void SetWidth(int width);
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible);
    bool IsSortable() const { return m_sortable; }
    void SetSortable(bool sortable) { m_sortable = sortable; }
    bool IsGroupable() const { return m_groupable; }
    void SetGroupable(bool groupable) { m_groupable = groupable; }
    bool IsAutoSize() const { return m_autoSize; }
    void SetAutoSize(bool on) { m_autoSize = on; }
    ReportAlignment GetAlignment() const { return m_alignment; }
    void SetAlignment(ReportAlignment alignment);
    int GetIconId() const { return m_iconId; }
    // The smallest width the lists enforce after loading a layout (0: none).
    int GetMinWidth() const { return m_minWidth; }
    void SetMinWidth(int width) { m_minWidth = width; }
    // The column's place in the report's column list; -1 while it is in none.
    int GetIndex() const { return m_index; }
    ReportControl* GetControl() const { return m_control; }

private:
    friend class ReportControl;

    int m_itemIndex;
    QString m_caption;
    int m_width;
    int m_iconId;
    int m_minWidth = 0;
    int m_index = -1;
    ReportAlignment m_alignment = ReportAlignment::Left;
    bool m_autoSize;
    bool m_sortable;
    bool m_groupable = true;
    bool m_visible;
    ReportControl* m_control = nullptr;
};

// A column that keeps two texts of the list that made it (the contact list keeps the
// dictionary texts of the property the column shows). Its minimum width is its width.
class Column : public ReportColumn
{
public:
    Column(int itemIndex, QString caption, int width, QString firstText, QString secondText,
           bool visible);

    const QString& GetFirstText() const { return m_firstText; }
    const QString& GetSecondText() const { return m_secondText; }

private:
    QString m_firstText;
    QString m_secondText;
};

} // namespace vexlo
