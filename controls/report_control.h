#pragma once

// The program's grid: a tree view over records (report_record.h) that groups rows into
// collapsible groups by columns, sorts by columns (collated where the cells say so),
// filters by a text without ever hiding a row that has child rows, shows child rows,
// preview lines, icon and link cells, hides and moves columns, keeps its column layout as
// bytes of our own format, reports drops without inserting anything, and prints every page
// through QPrinter. Populate builds the rows from the records; Repopulate does so without
// losing the operator's place (focused group, collapsed groups, top row).
//
// Notifications go to the owner as Qt signals (click, right click, double click, key
// down, header right click, hyperlink, row expanded or collapsed, selection changed,
// records dropped, row click after the button is released, context menu). Main thread.

#include "controls/report_record.h"

#include <QByteArray>
#include <QDate>
#include <QPersistentModelIndex>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QStringMatcher>
#include <QTreeView>

#include <cstdint>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

class QAbstractItemModel;
class QLabel;
class QPainter;
class QPrinter;
class QTimer;

namespace vexlo {

class BasicReportPaintManager;
class MarkupStatic;
class ReportModel;

// A text as the lists' filters compare it (a filter's words and the texts searched alike):
// composed, so that a letter with its accent as one character and the same letter followed
// by a combining accent (as some keyboards and peers send it) are the same text. Letter case
// is left to the comparison.
QString FilterComparable(const QString& text);

// The text without the direction isolate marks (U+2066 to U+2069) that showing it puts around
// outside texts: the invisible marks are no part of what the operator reads, filters or copies.
QString WithoutDirectionIsolates(const QString& text);

// The pictures of a report's icon indexes. Several reports may show one list (the lists of
// the same records share their pictures, each read once). Only the places that hold a
// picture take memory: a list of tens of thousands of places with a few dozen pictures costs
// a few dozen entries. Main thread.
class ReportImageList
{
public:
    // Indexes 0 to size - 1; the null pictures of images are empty places.
    explicit ReportImageList(std::vector<QPixmap> images = {});

    int GetSize() const { return m_size; }
    // Empty places are asked of the loader once, when a report first shows them (a list of
    // hundreds of pictures, most never shown, costs nothing at start).
    void SetLoader(std::function<QPixmap(int index)> loader) { m_loader = std::move(loader); }
    // The picture of an index; null for an empty place or an index outside the list. The
    // pointer stays valid as long as the list.
    const QPixmap* Get(int index) const;

private:
    int m_size = 0;
    // The pictures by index, and the empty places the loader was asked for (null pictures).
    mutable std::unordered_map<int, QPixmap> m_images;
    std::function<QPixmap(int index)> m_loader;
};

// One row of the populated report: a record's row or a group row (a group caption over
// the rows whose cell of the group column gives that caption). A list of ten thousand
// records has ten thousand of these: what only group rows have is kept apart, and the child
// rows of every row in one list of the report.
class ReportRow
{
public:
    ReportRecord* GetRecord() const { return m_record; }
    bool IsGroupRow() const { return m_record == nullptr; }
    // A group row's caption; a record row's first cell's caption.
    QString GetCaption() const;
    ReportRow* GetParentRow() const { return m_parent; }
    std::span<ReportRow* const> GetChilds() const { return {m_children, m_childCount}; }
    bool HasChildren() const { return m_childCount != 0; }
    bool IsExpanded() const { return m_expanded; }
    int GetTreeDepth() const { return m_depth; }
    // The place among its parent's (or the top rows') child rows.
    int GetIndexInParent() const { return m_indexInParent; }
    // Record rows under a group row, at every level below it.
    int GetRecordCount() const { return m_group ? m_group->recordCount : 0; }
    // A group row's column; null for record rows.
    ReportColumn* GetGroupColumn() const { return m_group ? m_group->column : nullptr; }

private:
    friend class ReportControl;

    // What a group row has besides a row.
    struct Group
    {
        QString caption;
        ReportColumn* column = nullptr;
        int recordCount = 0;
    };

    ReportRecord* m_record = nullptr;
    ReportRow* m_parent = nullptr;
    // The child rows: a run of the report's list of child rows.
    ReportRow* const* m_children = nullptr;
    // A group row's own part, kept by the report; null for record rows.
    const Group* m_group = nullptr;
    std::uint32_t m_childCount = 0;
    int m_depth = 0;
    int m_indexInParent = 0;
    bool m_expanded = true;
};

// What the report tells its owner of a mouse event on a row.
struct ReportItemNotify
{
    ReportRow* row = nullptr;
    ReportRecordItem* item = nullptr;
    ReportColumn* column = nullptr;
    // The link clicked inside the cell; negative when none.
    int hyperlink = -1;
    // The point in global (screen) coordinates.
    QPoint point;
};

// What the report tells its owner of records dropped on it. The dropped records are a
// fresh collection read from the drag's data; the report inserts nothing.
struct ReportDropNotify
{
    ReportRecords* records = nullptr;
    ReportRecord* target = nullptr;
    // The drop point lies in the upper half of the target's row.
    bool above = false;
    QPoint point;
    Qt::DropAction effect = Qt::IgnoreAction;
};

// A sort or group entry: the column and its direction.
struct ReportOrder
{
    ReportColumn* column = nullptr;
    bool ascending = true;
    bool operator==(const ReportOrder&) const = default;
};

class ReportControl : public QTreeView
{
    Q_OBJECT

public:
    // The clipboard format of dragged records.
    static constexpr const char* kRecordsMimeType = "application/x-vexlo-report-records";
    // Printing: logical units per inch (the mapping the page is laid out in).
    static constexpr int kPrintUnitsPerInch = 100;

    explicit ReportControl(QWidget* parent = nullptr);
    ~ReportControl() override;

    // --- records and columns ------------------------------------------------------------

    ReportRecords& GetRecords() { return m_records; }
    template <class Record> Record* AddRecord(Record* record) { return m_records.Add(record); }
    // Frees every record (the rows go at the next Populate; until then none is shown).
    void ResetContent();

    // Appends a column (owned from now on); the column.
    template <class Col> Col* AddColumn(Col* column)
    {
        AdoptColumn(column);
        return column;
    }
    int GetColumnCount() const { return static_cast<int>(m_columns.size()); }
    ReportColumn* GetColumn(int index) const;
    // The column of an item index; null for none.
    ReportColumn* FindColumn(int itemIndex) const;
    // Visible columns in the order they are shown.
    std::vector<ReportColumn*> GetVisibleColumns() const;
    void RemoveAllColumns();
    // The column's display position (0 is the leftmost of all, hidden ones included).
    int GetColumnOrder(const ReportColumn* column) const;
    void MoveColumn(ReportColumn* column, int order);
    // Makes the column as wide as its widest caption (and its header).
    void BestFit(ReportColumn* column);
    // The width at which the column's header shows its caption whole, with the header's
    // margins and room for the sort arrow, at the header's font.
    int GetCaptionFitWidth(const ReportColumn* column) const;

    // --- sorting, grouping and filtering ------------------------------------------------

    const std::vector<ReportOrder>& GetSortOrder() const { return m_sortOrder; }
    void SetSortColumn(ReportColumn* column, bool ascending);
    void ClearSortOrder() { m_sortOrder.clear(); }
    const std::vector<ReportOrder>& GetGroupsOrder() const { return m_groupOrder; }
    void AddGroupColumn(ReportColumn* column, bool ascending = true);
    bool IsGroupedBy(const ReportColumn* column) const;
    void RemoveGroupColumn(ReportColumn* column);
    void ClearGroupsOrder() { m_groupOrder.clear(); }
    // Arranges the rows in groups by the first sort column when no group column is set.
    void ShowItemsInGroups(bool on) { m_showItemsInGroups = on; }
    bool IsShowItemsInGroups() const { return m_showItemsInGroups; }
    // The band above the header that names the group columns.
    void ShowGroupBy(bool show);
    bool IsGroupByVisible() const { return m_groupByVisible; }

    void SetFilterText(const QString& text) { m_filterText = text; }
    const QString& GetFilterText() const { return m_filterText; }
    // While set (the default), records that have child records are never filtered out.
    void SetKeepParentRows(bool keep) { m_keepParentRows = keep; }
    bool GetKeepParentRows() const { return m_keepParentRows; }
    // Whether the record's row is shown: never for a hidden record (ReportRecord::
    // SetVisible); otherwise when the filter text lets it: every word of the text is
    // found (without regard to case) in a caption of a visible column; a record with
    // child records always while keep parent rows is set.
    virtual bool IsRecordVisible(const ReportRecord* record) const;

    // --- rows ---------------------------------------------------------------------------

    // Builds the rows from the records: filtered, grouped, sorted; every row expanded as
    // its record (group rows expanded). Selected and focused records that still have a row
    // stay so.
    void Populate();
    // The top rows (groups or records).
    const std::vector<ReportRow*>& GetTopRows() const { return m_topRows; }
    // Counts the times the rows were made anew: a row taken before the count changed is
    // gone (its place may hold another record's row).
    unsigned GetRowsGeneration() const { return m_generation; }
    // Counts the changes of the column set: a column (or a column's place) taken before the
    // count changed may be gone or stand for another column.
    unsigned GetColumnsGeneration() const { return m_columnsGeneration; }
    // Group captions such as "Today" name the day the rows were made on: once the day
    // of the date cells' clock has moved on since, a grouped report is populated again (as
    // Repopulate, keeping the operator's place); true then. While the rows are grouped a
    // timer asks once a minute, so a list left open overnight does not keep yesterday's
    // chats under "Today".
    bool RegroupOnNewDay();
    // The rows as shown, top to bottom, with the children of expanded rows only.
    const std::vector<ReportRow*>& GetRows() const;
    int GetRowCount() const { return static_cast<int>(GetRows().size()); }
    ReportRow* GetRow(int index) const;
    // The shown index of a row; -1 when it is hidden under a collapsed row.
    int GetRowIndex(const ReportRow* row) const;
    // The row of a record; null when it has none (filtered out).
    ReportRow* FindRow(const ReportRecord* record) const;
    ReportRow* GetFocusedRow() const;
    // Makes the row the focused one and, unless it is added, the only selected one.
    void SetFocusedRow(ReportRow* row, bool addToSelection = false);
    std::vector<ReportRow*> GetSelectedRows() const;
    void SelectRow(ReportRow* row, bool selected);
    void ClearSelection();
    bool IsRowSelected(const ReportRow* row) const;
    void SetRowExpanded(ReportRow* row, bool expanded);
    // The index of the first row shown at the top.
    int GetTopRowIndex() const;
    void SetTopRowIndex(int index);
    // The rectangle of a row in the viewport (empty when not shown).
    QRect GetRowRect(const ReportRow* row) const;
    // The cell rectangle of a row in a column (viewport coordinates).
    QRect GetCellRect(const ReportRow* row, const ReportColumn* column) const;
    // The row of an index of the report's model; null for none.
    ReportRow* RowOf(const QModelIndex& index) const;
    // The row under a viewport point; null for none.
    ReportRow* HitTestRow(const QPoint& point) const;
    ReportColumn* HitTestColumn(const QPoint& point) const;

    // --- the program's operations ---------------------------------------------------------

    // Populates again without losing the operator's place: the focused group row stays
    // focused, the groups of the collapsed-group list are collapsed again and the rows in
    // view stay in view where they are still there (rows that come or go above them move
    // the view with them); at the very top, or under other orders or columns, or when
    // none of them is left, the top row index is kept. Nothing for null.
    static void Repopulate(ReportControl* report);
    // As Repopulate, and selects the rows whose record's first cell's caption is one of
    // the keys (and the remembered focused group row).
    static void SelectByKeys(ReportControl* report, const QStringList& keys);
    // Stores the collapsed group rows under the setting "Collapsed" + name (written at
    // once); false, and nothing stored, inside an update lock or for an empty name.
    static bool SaveCollapsed(ReportControl* report, const std::string& listName);
    // Reads the setting "Collapsed" + name into the collapsed-group list: each CR ends an
    // entry, LF is skipped, text after the last CR is dropped. False for an empty name.
    static bool LoadCollapsed(ReportControl* report, const std::string& listName);
    // The row's caption, then a tab and the caption of each parent up to the top.
    static QString GetRowText(const ReportRow* row);
    // Records the expansion of a top-level record row under its first cell's caption:
    // "0" when expanded, "1" when collapsed.
    static void RememberExpansion(const ReportRow* row, ReportControl* report);
    // Loads a picture and shows it as a watermark at the bottom right; a file that does
    // not load changes nothing. False then.
    static bool SetBackgroundImage(ReportControl* report, const std::string& path);

    const QStringList& GetCollapsedGroups() const { return m_collapsedGroups; }
    void SetCollapsedGroups(QStringList groups) { m_collapsedGroups = std::move(groups); }
    const std::map<QString, QString>& GetExpandedStates() const { return m_expandedStates; }
    const QPixmap& GetWatermark() const { return m_watermark; }

    // The update lock: redrawing waits until the count is back at 0.
    void BeginUpdate();
    void EndUpdate();
    int GetLockUpdateCount() const { return m_lockUpdate; }

    // --- column layout ------------------------------------------------------------------

    // Columns (order, width, visibility, alignment), sort and group orders and the band
    // options, in the program's own format.
    QByteArray SaveState() const;
    // Restores what SaveState wrote. Bytes that do not read, or that name a column the
    // report does not have, change nothing: false then. A stored width is bounded to what
    // the header can show and the operator reach: from the header's least section size to
    // kMaxColumnWidth.
    bool RestoreState(const QByteArray& state);
    // The widest a stored column width is taken: wider than any screen.
    static constexpr int kMaxColumnWidth = 10000;

    // --- look -----------------------------------------------------------------------------

    // Takes the paint manager (the old one is freed); never null.
    void SetPaintManager(std::unique_ptr<BasicReportPaintManager> manager);
    BasicReportPaintManager& GetPaintManager() const { return *m_paintManager; }
    // The images of the icon indexes: a list of this report's own, or one it shares with
    // other reports (kept as long as one of them shows it).
    void SetImageList(std::vector<QPixmap> images);
    void SetImageList(std::shared_ptr<ReportImageList> images);
    const std::shared_ptr<ReportImageList>& GetImageList() const { return m_images; }
    // Pictures of the list left empty are asked of the loader once, when first shown
    // (ReportImageList::SetLoader; a shared list's loader serves all its reports).
    void SetImageLoader(std::function<QPixmap(int index)> loader)
    {
        m_images->SetLoader(std::move(loader));
    }
    const QPixmap* GetImage(int index) const { return m_images->Get(index); }
    void ShowHeader(bool show);
    bool IsHeaderVisible() const;
    // The card drawn into a row: while set, mouse events over its row reach it first.
    void SetMarkupOwner(MarkupStatic* owner) { m_markupOwner = owner; }
    MarkupStatic* GetMarkupOwner() const { return m_markupOwner; }
    void SetMultipleSelection(bool on);
    // Rows may be dragged out (their records' captions) and records dropped in.
    void EnableDragDrop(bool drag, bool drop);

    // --- printing (QPrinter; units of 1/100 inch) -----------------------------------------

    // Printing skips unselected rows while set.
    void SetPrintSelectionOnly(bool on) { m_printSelectionOnly = on; }
    bool OnPreparePrinting(bool selectionChosen);
    void OnBeginPrinting();
    // Prints page n (1 ≤ n ≤ known page starts) into the area and records where page n+1
    // starts; false for another n.
    bool OnPrint(QPainter& painter, const QRect& area, int page);
    void OnEndPrinting();
    // More rows remain for a page after the known ones.
    bool HasMorePages() const;
    const std::vector<int>& GetPageStarts() const { return m_pageStarts; }
    // Prints from a row index into the rectangle; the index of the first row not printed.
    // At least one row goes on every page: a row taller than the page is cut to it.
    int PrintPage(QPainter& painter, QRect rect, int firstRow);
    // Whether the printer's pages, after their margins, the frame and the column header,
    // leave room for at least one plain (one-line) row.
    bool PagesHaveRoomForRows(const QPrinter& printer) const;
    // Every page into the printer (the caller has set it up): true when all were printed;
    // false, and nothing printed, when the pages leave no room for rows.
    bool PrintTo(QPrinter& printer);

signals:
    void itemClicked(const ReportItemNotify& notify);
    void itemRClicked(const ReportItemNotify& notify);
    void itemDblClicked(const ReportItemNotify& notify);
    void hyperlinkClicked(const ReportItemNotify& notify);
    // A key pressed in the report, as a virtual-key code (letters in upper case).
    void keyDown(int virtualKey);
    void headerRClicked(ReportColumn* column, const QPoint& globalPoint);
    void rowExpanded(ReportRow* row);
    void reportSelectionChanged();
    void recordsDropped(const ReportDropNotify& notify);
    // After a left button release over a row.
    void rowClick(ReportRow* row);
    // After a context-menu request was handled.
    void contextMenuRequest();

protected:
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions actions) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;

private:
    friend class ReportModel;
    friend class ReportColumn;
    friend class ReportRecord;
    friend class ReportRecords;

    void AdoptColumn(ReportColumn* column);
    void OnColumnVisibilityChanged(ReportColumn* column);
    void OnColumnWidthChanged(ReportColumn* column);
    void ApplyColumnsToHeader();
    void UpdateLastColumnStretch();
    // The rows of the records under the parent (the top rows for none), appended to out:
    // the top rows or, under a parent, the list of child rows, where the parent's child rows
    // are one run made before any of their own child rows.
    void BuildRows(const ReportRecords& records, ReportRow* parent, int depth,
                   std::vector<ReportRow*>& out);
    void GroupRows(std::span<ReportRecord*> records, std::size_t level,
                   const std::vector<ReportOrder>& groups, ReportRow* parent, int depth,
                   std::vector<ReportRow*>& out);
    // The rows of out from first on are the parent's child rows (none for the top rows).
    void SetChildRun(ReportRow* parent, const std::vector<ReportRow*>& out, std::size_t first);
    // The child rows of the rows of out from first on, each made from its record's children.
    void BuildChildRows(const std::vector<ReportRow*>& out, std::size_t first, int depth);
    ReportRow* NewRow(ReportRecord* record, ReportRow* parent, int depth);
    void SortRecords(std::vector<ReportRecord*>& records,
                     const std::vector<ReportOrder>& groups) const;
    std::vector<ReportOrder> EffectiveGroups() const;
    // The view's expansion of the rows set from their records (group rows expanded);
    // kept: the view kept its expansion through a move of the rows.
    void SyncViewExpansion(bool kept);
    // Builds the rows of a population into the (emptied) row pool.
    // Forgets every row (records and columns stay); rows kept from before read as stale.
    void DropRows();
    void RebuildRows();
    // A record is freed: its row (of the current population) no longer refers to it.
    void ForgetRecord(const ReportRecord& record) const;
    QModelIndex IndexOf(const ReportRow* row, int column = 0) const;
    // The model's id of a row of the current population.
    quintptr IdOf(const ReportRow* row) const;
    static constexpr std::uint64_t kRowIdFactor = 0x9E3779B97F4A7C15ull;
    // kRowIdFactor * kRowIdInverse == 1 (mod 2^64).
    static constexpr std::uint64_t kRowIdInverse = [] {
        std::uint64_t inverse = kRowIdFactor; // Newton's iteration doubles the bits each step
        for (int i = 0; i < 5; ++i)
            inverse *= 2 - kRowIdFactor * inverse;
        return inverse;
    }();
    static_assert(kRowIdFactor * kRowIdInverse == 1);
    ReportItemNotify MakeNotify(const QPoint& viewportPoint) const;
    // The row of the last press now: the row of its record after a refill.
    const ReportRow* PressedRow() const;
    void ForwardToMarkupOwner(QMouseEvent* event);
    static void RepopulateAndSelect(ReportControl* report, const QStringList* keys);
    // Whether the orders and the columns are still those the rows were made with.
    bool SameOrdersAsPopulated() const;
    // The top row index after a refill that keeps the rows in view: see RepopulateAndSelect.
    struct ViewAnchor
    {
        const ReportRecord* record = nullptr;
        QString group;
        int offset = 0; // the row's place below the top row
    };
    std::vector<ViewAnchor> AnchorsInView(int top) const;
    int TopAfterRefill(int top, const std::vector<ViewAnchor>& anchors) const;
    // Adds the rows to the selection in one step.
    void SelectRows(const std::vector<ReportRow*>& rows);
    void UpdateGroupByBand();
    void OnViewExpansion(const QModelIndex& index, bool expanded);
    int PrintRows(QPainter& painter, const QRect& rect, int firstRow);
    void PrintRow(QPainter& painter, const ReportRow* row, const QRect& rect, int previewHeight);
    void PrintHeader(QPainter& painter, const QRect& rect);
    std::vector<int> PrintWidths(int width) const;
    int PrintUnits(int pixels) const;
    // The page's printable area in printing units.
    static QRect PrintArea(const QPrinter& printer);
    // Where the rows go on a page of this area.
    QRect PrintRowsRect(const QRect& area) const;

    ReportRecords m_records;
    std::vector<std::unique_ptr<ReportColumn>> m_columns;
    std::vector<ReportOrder> m_sortOrder;
    std::vector<ReportOrder> m_groupOrder;
    // The orders and the column set the rows were last made with: a refill under the same
    // orders only adds, drops or moves rows, one under others shows the rows anew.
    std::vector<ReportOrder> m_populatedSortOrder;
    std::vector<ReportOrder> m_populatedGroupOrder;
    unsigned m_populatedColumnsGeneration = 0;
    // Every row of the current population; reserved for all of them up front, so the rows
    // never move while they are made.
    std::vector<ReportRow> m_rowPool;
    unsigned m_generation = 0;
    unsigned m_columnsGeneration = 0;
    std::vector<ReportRow*> m_topRows;
    // The child rows of all rows, each row's a run of it; reserved like the pool, so that the
    // runs never move while they are made.
    std::vector<ReportRow*> m_childRows;
    // What the group rows have besides a row.
    std::deque<ReportRow::Group> m_groupParts;
    mutable std::vector<ReportRow*> m_flatRows;
    mutable bool m_flatRowsValid = false;
    std::unique_ptr<BasicReportPaintManager> m_paintManager;
    ReportModel* m_model = nullptr;
    QLabel* m_groupByBand = nullptr;
    std::shared_ptr<ReportImageList> m_images = std::make_shared<ReportImageList>();
    QPixmap m_watermark;
    QString m_filterText;
    // The filter's words and the item indexes of the visible columns, made once per
    // Populate instead of once per record.
    mutable std::optional<std::pair<std::vector<QStringMatcher>, std::vector<int>>> m_filterCache;
    QStringList m_collapsedGroups;
    std::map<QString, QString> m_expandedStates;
    std::vector<int> m_pageStarts;
    // Working memory of SortRecords, kept between populations.
    struct SortBuffers
    {
        std::vector<const ReportRecordItem*> items;
        std::vector<const QCollatorSortKey*> collated;
        std::vector<std::uint32_t> order;
        std::vector<ReportRecord*> sorted;
    };
    mutable SortBuffers m_sortBuffers;
    MarkupStatic* m_markupOwner = nullptr;
    // The day (of the date cells' clock) of the last Populate; invalid before the first.
    QDate m_populatedDay;
    // Asks RegroupOnNewDay; running only while the last Populate grouped the rows.
    QTimer* m_dayCheck = nullptr;
    int m_lockUpdate = 0;
    int m_syncing = 0;
    bool m_inGeometry = false;
    bool m_keepParentRows = true;
    bool m_showItemsInGroups = false;
    bool m_groupByVisible = false;
    bool m_printSelectionOnly = false;
    bool m_dropEnabled = false;
    QPoint m_pressPoint;
    // The row the last button went down on; it follows its record through a refill and is
    // invalid once the record has no row.
    QPersistentModelIndex m_pressIndex;
    // Whether the last press was on a row at all (not on the blank below the rows).
    bool m_pressOnRow = false;
};

} // namespace vexlo

Q_DECLARE_METATYPE(vexlo::ReportItemNotify)
