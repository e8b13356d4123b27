#pragma once

// How a report draws: BasicReportPaintManager is the grid's own look (rows, cells with
// icon and caption, link cells, group rows with their count, preview lines, grid lines,
// the empty-list text, column headers when printing); the program's managers change it:
// ReportPaintManager (every full-size list), LiteReportPaintManager (the compact contact
// list, whose one selected contact row grows into the contact's card) and
// ConversationsPaintManager (the conversations list). Colours are set as custom values
// whenever the metrics are refreshed. Main thread.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QPainter;

namespace vexlo {

class Avatar;
class ReportColumn;
class ReportControl;
class ReportRecordItem;
class ReportRow;

// A cell of a row being drawn: the column and its rectangle (the first shown column's
// rectangle starts after the row's tree indent).
struct ReportCellRect
{
    const ReportColumn* column = nullptr;
    QRect rect;
};

class BasicReportPaintManager
{
public:
    static constexpr int kDefaultRowHeight = 21;
    static constexpr int kDefaultHeaderHeight = 24;
    // The width of one tree level (child rows and rows in groups).
    static constexpr int kTreeIndent = 17;

    BasicReportPaintManager();
    virtual ~BasicReportPaintManager();
    BasicReportPaintManager(const BasicReportPaintManager&) = delete;
    BasicReportPaintManager& operator=(const BasicReportPaintManager&) = delete;

    // Sets the defaults of the look; the program's managers then set their own values.
    virtual void RefreshMetrics();

    // Height of a row without its preview; rows of one height let the report lay out
    // thousands of rows at once.
    virtual int GetRowHeight(const ReportControl& report, const ReportRow* row) const;
    // True when every row but previews has the same height.
    virtual bool HasFixedRowHeight() const { return true; }
    // A preview shows at most this many lines: a visitor's has three parts of a line each. A
    // longer text (a visitor's question pasted whole) ends in an ellipsis on the last line
    // instead of making its row as tall as itself.
    static constexpr int kMaxPreviewLines = 3;
    // The height of the row's preview for a row of this width: its shown text's lines.
    int GetPreviewHeight(const ReportControl& report, const ReportRow* row, int width) const;
    // Height of the column header (0 hides it for managers that draw none).
    virtual int GetHeaderHeight() const { return kDefaultHeaderHeight; }

    // The whole row: background, cells, preview across the row below the cells (from the
    // indent on), grid lines; group rows draw themselves (DrawGroupRow).
    void DrawRow(QPainter& painter, const ReportControl& report, const ReportRow* row,
                 const QRect& rowRect, const std::vector<ReportCellRect>& cells, int indent,
                 int previewHeight, bool selected) const;
    virtual void FillRow(QPainter& painter, const QRect& rect, bool selected) const;
    // Draws the cell's image (the text area shrinks by it) and then its caption.
    virtual void DrawItemImage(QPainter& painter, const ReportControl& report,
                               const ReportColumn* column, const ReportRecordItem* item,
                               QRect& textRect) const;
    virtual void DrawItemCaption(QPainter& painter, const ReportControl& report,
                                 const ReportRow* row, const ReportColumn* column,
                                 const ReportRecordItem* item, QRect textRect, bool selected) const;
    virtual void DrawGroupRow(QPainter& painter, const ReportControl& report, const ReportRow* row,
                              const QRect& rect, bool selected) const;
    void DrawPreview(QPainter& painter, const ReportRecordItem* preview, const QRect& rect,
                     bool selected) const;
    // A column header cell (used by printing).
    virtual void DrawColumnHeader(QPainter& painter, const ReportColumn* column,
                                  const QRect& rect) const;
    void DrawEmptyText(QPainter& painter, const QRect& rect) const;

    // The group caption as a group row shows it: collapsed groups add their row count.
    static QString FormatGroupCaption(const ReportRow* row);

    QColor selectedBack;
    QColor selectedText;
    QColor textColor;
    QColor gridColor;
    QColor groupLineColor;
    int groupLineWidth = 1;
    QColor groupBack;
    QColor previewColor;
    QColor linkColor;
    QFont textFont;
    QFont previewFont;
    QFont groupFont;
    // The toolkit's header styles: 0 shaded, 1 flat, 2 explorer, 3 Office 2003, 4 Office 2007.
    int columnStyle = 3;
    bool drawFocusRect = true;
    bool drawGridLines = true;
    // The preview lines under the rows are drawn (and take their height) only while on.
    bool previewMode = true;
    QString emptyText;

private:
    // The caption as a preview with this text width shows it, cut to kMaxPreviewLines.
    QString GetShownPreview(const QString& caption, int textWidth) const;
};

// Every full-size list: row height 21, grey selection, no focus rectangle; in tree-column
// mode (the full contact list) the image and caption of the column with item index 1 move
// 17 pixels left.
class ReportPaintManager : public BasicReportPaintManager
{
public:
    explicit ReportPaintManager(bool treeColumnMode = false);

    void RefreshMetrics() override;
    int GetRowHeight(const ReportControl& report, const ReportRow* row) const override;
    void DrawItemImage(QPainter& painter, const ReportControl& report, const ReportColumn* column,
                       const ReportRecordItem* item, QRect& textRect) const override;
    void DrawItemCaption(QPainter& painter, const ReportControl& report, const ReportRow* row,
                         const ReportColumn* column, const ReportRecordItem* item, QRect textRect,
                         bool selected) const override;

    bool IsTreeColumnMode() const { return m_treeColumnMode; }
    int rowHeight = kDefaultRowHeight;

private:
    bool m_treeColumnMode;
};

// What the compact contact list shows of a contact, by the contact's id, handed in by the
// list that owns the paint manager; a function that is not set gives an empty text.
struct LiteRowSource
{
    // The contact's name; a row without one is left blank.
    std::function<std::string(const std::string& id)> name;
    // The status description, grey after the name.
    std::function<std::string(const std::string& id)> statusText;
    // The page of the contact's card, "{!Picture}" left for the card.
    std::function<std::string(const std::string& id)> cardPage;
};

// The compact contact list: no header; the one selected contact row (not a group row,
// without child rows) is 92 pixels high and shows the contact's card (its card page and
// cached picture, the picture asked for once per contact); other rows show the contact's
// name, its status in grey and its status image.
class LiteReportPaintManager : public BasicReportPaintManager
{
public:
    static constexpr int kCardRowHeight = 92;

    LiteReportPaintManager(Avatar* card, LiteRowSource rows);

    void RefreshMetrics() override;
    bool HasFixedRowHeight() const override { return false; }
    int GetHeaderHeight() const override { return 0; }
    int GetRowHeight(const ReportControl& report, const ReportRow* row) const override;
    void DrawItemImage(QPainter&, const ReportControl&, const ReportColumn*,
                       const ReportRecordItem*, QRect&) const override
    {
    }
    void DrawItemCaption(QPainter& painter, const ReportControl& report, const ReportRow* row,
                         const ReportColumn* column, const ReportRecordItem* item, QRect textRect,
                         bool selected) const override;

    // The row that shows the card; null when none does.
    static const ReportRow* GetCardRow(const ReportControl& report);
    Avatar* GetCard() const { return m_card; }

private:
    void DrawCard(QPainter& painter, const ReportControl& report, const std::string& id,
                  const QRect& rect) const;
    static std::string Ask(const std::function<std::string(const std::string&)>& text,
                           const std::string& id);

    Avatar* m_card;
    LiteRowSource m_rows;
};

// The conversations list: no header; a group row is a grey line with the caption centred
// over it (" %s " expanded, " %s (%d) " collapsed).
class ConversationsPaintManager : public BasicReportPaintManager
{
public:
    ConversationsPaintManager();

    void RefreshMetrics() override;
    int GetHeaderHeight() const override { return 0; }
    void DrawGroupRow(QPainter& painter, const ReportControl& report, const ReportRow* row,
                      const QRect& rect, bool selected) const override;
};

} // namespace vexlo
