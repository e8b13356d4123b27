/*
 * Measures and paints the rows of a report list in several looks. DrawRow in the base class leads:
 * it picks between a blank row, a group row and a record row, and for a record row calls the
 * image, caption and preview steps, which the derived managers replace where their look differs.
 * Colours and fonts are shared fields that RefreshMetrics fills, the derived versions calling the
 * base first and then overwriting. Heights and drawing must agree, so both sides use the same
 * helpers for the preview text and for the one row shown as a card.
 */
#include "controls/report_paint_manager.h"

#include "controls/abstract_list.h"
#include "controls/avatar.h"
#include "controls/report_control.h"
#include "platform/ui/plain_text.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace vexlo {

namespace {

constexpr QRgb kSelectedBack = qRgb(229, 229, 229);
constexpr QRgb kLineColour = qRgb(229, 229, 229);
// The card page's placeholder for an unknown contact's picture: the default picture id.
constexpr const char* kDefaultPictureId = "35027";

QFont DefaultFont()
{
    // The program's default font: the application's face at 14 pixels of cell height.
    QFont font = QApplication::font();
    font.setPixelSize(12);
    font.setBold(false);
    return font;
}

// A null column is treated as left-aligned.
Qt::Alignment TextAlignment(const ReportColumn* column)
{
    switch (column ? column->GetAlignment() : ReportAlignment::Left) {
    case ReportAlignment::Right:
        return Qt::AlignRight | Qt::AlignVCenter;
    case ReportAlignment::Center:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case ReportAlignment::Left:
        break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

// The text is measured with the font the painter has at that moment, so callers set the font
// first.
void DrawElided(QPainter& painter, const QRect& rect, const QString& text, Qt::Alignment align)
{
    const QFontMetrics metrics(painter.font());
    painter.drawText(rect, static_cast<int>(align | Qt::TextSingleLine),
                     platform::ui::ElideLine(text, metrics, rect.width()));
}

// Gives null for a null row, for a row without a record and for a record of another type, so
// callers need one test only.
const AbstractRecord* AsAbstractRecord(const ReportRow* row)
{
    return row ? dynamic_cast<const AbstractRecord*>(row->GetRecord()) : nullptr;
}

} // namespace

// --- BasicReportPaintManager ----------------------------------------------------------------

BasicReportPaintManager::BasicReportPaintManager()
{
    // Named with its class because a virtual call from a constructor does not reach a derived
    // override. The derived constructors run their own version afterwards.
    BasicReportPaintManager::RefreshMetrics();
}

BasicReportPaintManager::~BasicReportPaintManager() = default;

void BasicReportPaintManager::RefreshMetrics()
{
    const QPalette palette = QApplication::palette();
    selectedBack = palette.color(QPalette::Highlight);
    selectedText = palette.color(QPalette::HighlightedText);
    textColor = palette.color(QPalette::WindowText);
    gridColor = QColor(234, 234, 234);
    groupLineColor = QColor(123, 164, 224);
    groupLineWidth = 1;
    groupBack = palette.color(QPalette::Base);
    previewColor = QColor(0, 0, 255);
    linkColor = QColor(0, 0, 238);
    textFont = DefaultFont();
    previewFont = textFont;
    groupFont = textFont;
    groupFont.setBold(true);
    // Unlike the colours and fonts above, a text that is already set survives a refresh.
    if (emptyText.isEmpty())
        emptyText = QStringLiteral("There are no items to show.");
}

int BasicReportPaintManager::GetRowHeight(const ReportControl&, const ReportRow*) const
{
    return kDefaultRowHeight;
}

// Lays out the same shortened text that DrawPreview paints and returns its height plus 4 pixels of
// air. Zero means no preview at all, and DrawRow then skips that step.
int BasicReportPaintManager::GetPreviewHeight(const ReportControl&, const ReportRow* row,
                                              int width) const
{
    if (!previewMode)
        return 0;
    const ReportRecord* record = row ? row->GetRecord() : nullptr;
    const PreviewItem* preview = record ? record->GetItemPreview() : nullptr;
    if (!preview || preview->GetCaption().isEmpty())
        return 0;
    // The 8 pixels are the insets of 4 that DrawPreview leaves on each side; measured at another
    // width the text could wrap into a different number of lines. The floor of 20 keeps a very
    // narrow list from giving a zero or negative width.
    const int textWidth = std::max(20, width - 8);
    const QFontMetrics metrics(previewFont);
    const QRect bounds = metrics.boundingRect(QRect(0, 0, textWidth, 10000), Qt::TextWordWrap,
                                              GetShownPreview(preview->GetCaption(), textWidth));
    return bounds.height() + 4;
}

QString BasicReportPaintManager::GetShownPreview(const QString& caption, int textWidth) const
{
    // Room for the lines and half of one more, whatever the rounding of a line's height.
    const int lineSpacing = QFontMetrics(previewFont).lineSpacing();
    // With a line spacing of 15 the half line adds 15 / 2 = 7 pixels, enough to absorb rounding
    // but too little for a further line to fit.
    const QSize box(std::max(20, textWidth), kMaxPreviewLines * lineSpacing + lineSpacing / 2);
    return platform::ui::ElideWrapped(caption, previewFont, box);
}

// Paints from back to front: the selection fill, then the cells, the preview below them and the
// bottom grid line. The indent moves the preview and the bottom line but not the cells, whose
// rectangles come ready from the caller.
void BasicReportPaintManager::DrawRow(QPainter& painter, const ReportControl& report,
                                      const ReportRow* row, const QRect& rowRect,
                                      const std::vector<ReportCellRect>& cells, int indent,
                                      int previewHeight, bool selected) const
{
    if (!row)
        return;
    if (!row->GetRecord() && !row->GetGroupColumn()) {
        // The row of a record freed since the last population: blank until the next one.
        FillRow(painter, rowRect, selected);
        return;
    }
    if (row->IsGroupRow()) {
        QRect rect = rowRect;
        // DrawGroupRow insets its caption by kTreeIndent + 2, so one tree step is taken off here
        // and the caption ends up 2 pixels past the indent. At the outermost level the difference
        // is held at 0, so that the row does not start left of its rectangle.
        rect.setLeft(rowRect.left() + std::max(0, indent - kTreeIndent));
        DrawGroupRow(painter, report, row, rect, selected);
        return;
    }
    FillRow(painter, rowRect, selected);
    const ReportRecord* record = row->GetRecord();
    // QRect's bottom is inclusive: a row from 0 to 39 with a preview of 15 ends its cells at 24,
    // and the preview fills 25 to 39.
    const int cellsBottom = rowRect.bottom() - previewHeight;
    painter.setFont(textFont);
    for (const ReportCellRect& cell : cells) {
        QRect rect = cell.rect;
        rect.setBottom(cellsBottom);
        const ReportRecordItem* item = record->GetItem(cell.column->GetItemIndex());
        if (item) {
            // The steps below change the clip, pen and font, and some overrides switch clipping
            // off altogether; the restore keeps that from reaching the next cell.
            painter.save();
            painter.setClipRect(rect);
            QRect textRect = rect.adjusted(2, 0, -2, 0);
            // The image comes first because it narrows textRect by the room it takes, and the
            // caption gets what is left.
            DrawItemImage(painter, report, cell.column, item, textRect);
            DrawItemCaption(painter, report, row, cell.column, item, textRect, selected);
            painter.restore();
        }
        // Stands outside the item test, so a column for which the record has no item still gets
        // its line.
        if (drawGridLines) {
            painter.setPen(gridColor);
            painter.drawLine(rect.right(), rect.top(), rect.right(), rect.bottom());
        }
    }
    if (previewHeight > 0) {
        const QRect preview(rowRect.left() + indent, cellsBottom + 1, rowRect.width() - indent,
                            previewHeight);
        DrawPreview(painter, record->GetItemPreview(), preview, selected);
    }
    if (drawGridLines) {
        painter.setPen(gridColor);
        painter.drawLine(rowRect.left() + indent, rowRect.bottom(), rowRect.right(),
                         rowRect.bottom());
    }
}

// An unselected row is not filled, so whatever background the caller painted stays visible.
void BasicReportPaintManager::FillRow(QPainter& painter, const QRect& rect, bool selected) const
{
    if (selected)
        painter.fillRect(rect, selectedBack);
}

void BasicReportPaintManager::DrawItemImage(QPainter& painter, const ReportControl& report,
                                            const ReportColumn* column,
                                            const ReportRecordItem* item, QRect& textRect) const
{
    const QPixmap* image = report.GetImage(item->GetIconIndex());
    // textRect is the cell less 2 pixels on each side, so adding 4 compares with the whole cell:
    // in a cell 20 wide an image of 19 is drawn and one of 20 is not. An image left out takes no
    // room from the caption.
    if (!image || image->width() >= textRect.width() + 4 || image->height() > textRect.height())
        return;
    const int y = textRect.top() + (textRect.height() - image->height()) / 2;
    switch (column->GetAlignment()) {
    case ReportAlignment::Center:
        // A centred image leaves textRect as it is, so a caption in the same cell is drawn over it
        // rather than beside it.
        painter.drawPixmap(textRect.left() + (textRect.width() - image->width()) / 2, y, *image);
        break;
    case ReportAlignment::Right:
        painter.drawPixmap(textRect.right() - image->width(), y, *image);
        textRect.setRight(textRect.right() - image->width() - 2);
        break;
    case ReportAlignment::Left:
        painter.drawPixmap(textRect.left(), y, *image);
        textRect.setLeft(textRect.left() + image->width() + 2);
        break;
    }
}

void BasicReportPaintManager::DrawItemCaption(QPainter& painter, const ReportControl&,
                                              const ReportRow*, const ReportColumn* column,
                                              const ReportRecordItem* item, QRect textRect,
                                              bool selected) const
{
    QFont font = painter.font();
    if (item->IsHyperlink()) {
        font.setUnderline(true);
        painter.setFont(font);
        painter.setPen(selected ? selectedText : linkColor);
    } else {
        painter.setPen(selected ? selectedText : textColor);
    }
    DrawElided(painter, textRect, item->GetCaption(), TextAlignment(column));
    // The underline is taken off again so that the painter goes back to the caller with a plain
    // font; the pen stays changed.
    if (item->IsHyperlink()) {
        font.setUnderline(false);
        painter.setFont(font);
    }
}

// A collapsed group of 3 records named Ann gives " Ann (3) ", an expanded one " Ann ".
// ConversationsPaintManager::DrawGroupRow cuts this text apart by position and relies on exactly
// one blank before the name.
QString BasicReportPaintManager::FormatGroupCaption(const ReportRow* row)
{
    if (!row)
        return {};
    if (row->IsExpanded())
        return QStringLiteral(" %1 ").arg(row->GetCaption());
    // One pass over the pattern: a "%2" in the caption (a visitor's name) stays as typed.
    return QStringLiteral(" %1 (%2) ")
        .arg(row->GetCaption(), QString::number(row->GetRecordCount()));
}

// Leaves the bold font and its pen on the painter; DrawRow sets textFont again before it draws the
// cells of a record row.
void BasicReportPaintManager::DrawGroupRow(QPainter& painter, const ReportControl&,
                                           const ReportRow* row, const QRect& rect,
                                           bool selected) const
{
    painter.fillRect(rect, selected ? selectedBack : groupBack);
    painter.setFont(groupFont);
    painter.setPen(selected ? selectedText : textColor);
    const QString caption = QStringLiteral("%1 (%2)").arg(
        row->GetCaption().isEmpty() ? QStringLiteral("(none)") : row->GetCaption(),
        QString::number(row->GetRecordCount()));
    DrawElided(painter, rect.adjusted(kTreeIndent + 2, 0, -2, -groupLineWidth), caption,
               Qt::AlignLeft | Qt::AlignVCenter);
    if (groupLineWidth > 0) {
        // With a bottom of 29 and a width of 2 the strip starts at 29 - 2 + 1 = 28 and covers 28
        // and 29, the last pixels of the row.
        painter.fillRect(
            QRect(rect.left(), rect.bottom() - groupLineWidth + 1, rect.width(), groupLineWidth),
            groupLineColor);
    }
}

void BasicReportPaintManager::DrawPreview(QPainter& painter, const ReportRecordItem* preview,
                                          const QRect& rect, bool selected) const
{
    if (!preview)
        return;
    painter.save();
    painter.setFont(previewFont);
    painter.setPen(selected ? selectedText : previewColor);
    const QRect textRect = rect.adjusted(4, 0, -4, 0);
    painter.drawText(textRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                     GetShownPreview(preview->GetCaption(), textRect.width()));
    painter.restore();
}

void BasicReportPaintManager::DrawColumnHeader(QPainter& painter, const ReportColumn* column,
                                               const QRect& rect) const
{
    painter.save();
    painter.setPen(QColor(160, 160, 160));
    painter.drawLine(rect.topRight(), rect.bottomRight());
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.setPen(Qt::black);
    // The caption follows the alignment of its column, so header and cells line up, and is drawn
    // in whatever font the painter arrives with.
    DrawElided(painter, rect.adjusted(4, 0, -4, 0), column->GetCaption(), TextAlignment(column));
    painter.restore();
}

void BasicReportPaintManager::DrawEmptyText(QPainter& painter, const QRect& rect) const
{
    painter.save();
    painter.setFont(textFont);
    painter.setPen(QColor(128, 128, 128));
    painter.drawText(rect.adjusted(4, 8, -4, 0), Qt::AlignHCenter | Qt::AlignTop, emptyText);
    painter.restore();
}

// --- ReportPaintManager ----------------------------------------------------------------------

ReportPaintManager::ReportPaintManager(bool treeColumnMode) : m_treeColumnMode(treeColumnMode)
{
    columnStyle = 4;
    ReportPaintManager::RefreshMetrics();
}

void ReportPaintManager::RefreshMetrics()
{
    // Has to run first: it resets these same colours from the palette and would undo the values
    // set below. The fonts stay as the base sets them.
    BasicReportPaintManager::RefreshMetrics();
    selectedBack = QColor(kSelectedBack);
    selectedText = Qt::black;
    gridColor = QColor(kLineColour);
    groupLineColor = QColor(kLineColour);
    groupLineWidth = 1;
    groupBack = Qt::white;
    previewColor = QColor(150, 150, 150);
    drawFocusRect = false;
}

int ReportPaintManager::GetRowHeight(const ReportControl&, const ReportRow*) const
{
    return rowHeight;
}

void ReportPaintManager::DrawItemImage(QPainter& painter, const ReportControl& report,
                                       const ReportColumn* column, const ReportRecordItem* item,
                                       QRect& textRect) const
{
    // In tree mode the image of this column moves one tree step to the left, outside its cell,
    // hence the clipping is switched off. It stays off for the caption too, until DrawRow restores
    // the painter.
    if (m_treeColumnMode && column->GetItemIndex() == 1) {
        QRect shifted = textRect.translated(-kTreeIndent, 0);
        painter.setClipping(false);
        BasicReportPaintManager::DrawItemImage(painter, report, column, item, shifted);
        // Only the room taken by the image is carried over, not the shift: with left alignment the
        // text starts at its old left plus the image width plus 2, as if the image stood inside
        // the cell.
        textRect.setLeft(shifted.left() + kTreeIndent);
        textRect.setRight(shifted.right() + kTreeIndent);
        return;
    }
    BasicReportPaintManager::DrawItemImage(painter, report, column, item, textRect);
}

void ReportPaintManager::DrawItemCaption(QPainter& painter, const ReportControl& report,
                                         const ReportRow* row, const ReportColumn* column,
                                         const ReportRecordItem* item, QRect textRect,
                                         bool selected) const
{
    // Moves the top down by 3 and puts the bottom back where it was, so vertically centred text
    // sinks by about half of that.
    textRect.translate(2, 3);
    textRect.setBottom(textRect.bottom() - 3);
    // Rows without children pull the caption back by the same step as the image; a parent row
    // moves only its image. This needs the clipping that DrawItemImage has already switched off.
    if (m_treeColumnMode && column->GetItemIndex() == 1 && row && !row->HasChildren())
        textRect.translate(-kTreeIndent, 0);
    BasicReportPaintManager::DrawItemCaption(painter, report, row, column, item, textRect,
                                             selected);
}

// --- LiteReportPaintManager ------------------------------------------------------------------

LiteReportPaintManager::LiteReportPaintManager(Avatar* card, LiteRowSource rows)
    : m_card(card), m_rows(std::move(rows))
{
    LiteReportPaintManager::RefreshMetrics();
}

void LiteReportPaintManager::RefreshMetrics()
{
    BasicReportPaintManager::RefreshMetrics();
    selectedBack = QColor(kSelectedBack);
    selectedText = Qt::black;
    gridColor = QColor(kLineColour);
    groupLineColor = Qt::white;
    // A width of 0 makes the base DrawGroupRow leave out its line.
    groupLineWidth = 0;
    groupBack = Qt::white;
    drawFocusRect = false;
    textFont = DefaultFont();
}

// The card row is worked out from the selection on each call and not stored. It needs exactly one
// selected row, which is neither a group nor a parent and still has its record; otherwise the
// result is null and no row is a card.
const ReportRow* LiteReportPaintManager::GetCardRow(const ReportControl& report)
{
    const std::vector<ReportRow*> selected = report.GetSelectedRows();
    if (selected.size() != 1)
        return nullptr;
    const ReportRow* row = selected.front();
    if (row->IsGroupRow() || row->HasChildren() || !row->GetRecord() ||
        row->GetRecord()->HasChildren())
        return nullptr;
    return row;
}

int LiteReportPaintManager::GetRowHeight(const ReportControl& report, const ReportRow* row) const
{
    // The null test matters: without a card row GetCardRow returns null as well, and a null row
    // would match it and get the card's height. Since the height hangs on the selection, a new
    // selection can change the heights of two rows.
    return row && row == GetCardRow(report) ? kCardRowHeight : kDefaultRowHeight;
}

// Draws one of three things: the plain caption of a group record, the card, or a line with icon,
// name and status. The last two take their texts from the row source by the record's id and not
// from the item's caption.
void LiteReportPaintManager::DrawItemCaption(QPainter& painter, const ReportControl& report,
                                             const ReportRow* row, const ReportColumn*,
                                             const ReportRecordItem* item, QRect textRect,
                                             bool selected) const
{
    const AbstractRecord* record = AsAbstractRecord(row);
    const std::string id = record ? record->GetId() : std::string();
    // A row that has a place in the list is drawn across the whole viewport, whatever the width of
    // its column, which is why clipping goes off further down. Otherwise the cell's own text area
    // has to do.
    const QRect rowRect =
        report.GetRowRect(row).isEmpty()
            ? textRect
            : QRect(0, textRect.top(), report.viewport()->width(), textRect.height());
    if (record && record->GetKind() == AbstractRecord::kGroupKind) {
        painter.setPen(selected ? selectedText : textColor);
        DrawElided(painter, textRect.adjusted(5, 3, 0, 0), item->GetCaption(),
                   Qt::AlignLeft | Qt::AlignTop);
        return;
    }
    // Painting is const, yet it decides who gets the mouse, and that is kept in the control.
    auto& control = const_cast<ReportControl&>(report);
    if (row == GetCardRow(report)) {
        control.SetMarkupOwner(m_card);
        painter.setClipping(false);
        DrawCard(painter, report, id, rowRect);
        return;
    }
    // Without a card the mouse is the rows' own. With one, the card keeps it whatever other
    // rows are painted: a paint of only the rows a closed popup had covered does not reach
    // the card's row, and would leave its buttons and links deaf until it was painted again.
    if (!GetCardRow(report))
        control.SetMarkupOwner(nullptr);
    // Without a name nothing is drawn, neither icon nor status; the mouse owner has been settled
    // by then.
    const std::string name = Ask(m_rows.name, id);
    if (name.empty())
        return;
    const std::string status = Ask(m_rows.statusText, id);
    painter.setClipping(false);
    painter.setFont(textFont);
    painter.setPen(selected ? selectedText : textColor);
    const QFontMetrics metrics(textFont);
    const QString nameText = QString::fromStdString(name);
    QRect nameRect(rowRect.left() + 25, rowRect.top() + 3, rowRect.width() - 25, metrics.height());
    DrawElided(painter, nameRect, nameText, Qt::AlignLeft | Qt::AlignTop);
    if (!status.empty()) {
        // The status follows the name's full width: in a row starting at 0, a name 80 pixels wide
        // puts it at 25 + 80 + 6 = 111.
        const int x = nameRect.left() + metrics.horizontalAdvance(nameText) + 6;
        painter.setPen(QColor(128, 128, 128));
        DrawElided(painter, QRect(x, nameRect.top(), rowRect.right() - x, nameRect.height()),
                   QString::fromStdString(status), Qt::AlignLeft | Qt::AlignTop);
    }
    if (const QPixmap* image = report.GetImage(item->GetIconIndex()))
        painter.drawPixmap(rowRect.left() + 5, rowRect.top() + 2, *image);
}

// The order counts: the card learns its list and place, loads its page, takes the row's size and
// is laid out, and only then is its picture taken. A null card leaves the row with nothing but its
// fill.
void LiteReportPaintManager::DrawCard(QPainter& painter, const ReportControl& report,
                                      const std::string& id, const QRect& rect) const
{
    if (!m_card)
        return;
    // The row's rectangle is in viewport coordinates while the card is given its place in those of
    // the list widget, so the corner is mapped and the size kept.
    m_card->SetReport(const_cast<ReportControl*>(&report),
                      QRect(report.viewport()->mapTo(&report, rect.topLeft()), rect.size()));
    const std::string page = Ask(m_rows.cardPage, id);
    m_card->ShowRizerodAvatar(id, page, false, false);
    // If the card has no root after the page was shown, there is nothing to lay out or picture.
    if (!m_card->GetRoot())
        return;
    if (m_card->size() != rect.size())
        m_card->resize(rect.size());
    m_card->UpdateLayout();
    // Drawn as a picture: rendering the card straight into the list's painter placed it by
    // the list's offset in its window, off the row, whenever the list was not at the
    // window's top left.
    painter.drawPixmap(rect.topLeft(), m_card->grab());
}

// A source that was not supplied answers with an empty text, so a missing name source leaves the
// plain rows blank instead of failing on the call.
std::string LiteReportPaintManager::Ask(const std::function<std::string(const std::string&)>& text,
                                        const std::string& id)
{
    return text ? text(id) : std::string();
}

// --- ConversationsPaintManager ---------------------------------------------------------------

ConversationsPaintManager::ConversationsPaintManager()
{
    ConversationsPaintManager::RefreshMetrics();
}

void ConversationsPaintManager::RefreshMetrics()
{
    BasicReportPaintManager::RefreshMetrics();
    selectedBack = QColor(kSelectedBack);
    selectedText = Qt::black;
    gridColor = QColor(kLineColour);
    groupLineColor = Qt::white;
    groupLineWidth = 0;
    groupBack = Qt::white;
    drawFocusRect = false;
}

// Draws a rule across the row with the caption set into its middle. The selection is ignored, so a
// selected group looks like the others, and an empty caption leaves the bare rule.
void ConversationsPaintManager::DrawGroupRow(QPainter& painter, const ReportControl&,
                                             const ReportRow* row, const QRect& rect, bool) const
{
    painter.fillRect(rect, Qt::white);
    painter.setPen(QColor(200, 200, 200));
    painter.drawLine(rect.left() + 5, rect.top() + 10, rect.right() - 5, rect.top() + 10);
    if (row->GetCaption().isEmpty())
        return;
    painter.setFont(textFont);
    const QFontMetrics metrics(textFont);
    // The caption is a name from outside (a visitor's, a colleague's) framed by blanks and
    // the count: a name wider than the row gives way with an ellipsis, so that its start and
    // the count show, instead of the middle of a line centred far wider than the row.
    const QString name = row->GetCaption();
    const QString framed = FormatGroupCaption(row);
    // Splits the framed text around the name so that only the name is shortened. For " Ann (3) "
    // the parts are " " and " (3) "; for an expanded group both are a single blank.
    const QString before = framed.left(1);
    const QString after = framed.mid(1 + name.size());
    const QString caption =
        before +
        platform::ui::ElideLine(name, metrics,
                                rect.width() - metrics.horizontalAdvance(before + after)) +
        after;
    // Capped at the row's width so that the centring below cannot start left of the row: a caption
    // of 60 in a row of 200 starts at (200 - 60) / 2 = 70.
    const int width = std::min(metrics.horizontalAdvance(caption), rect.width());
    const QRect textRect(rect.left() + (rect.width() - width) / 2, rect.top(), width,
                         rect.height());
    // Wipes out the rule behind the caption, so it must come after the line and before the text.
    // The blanks in the caption become the gaps between rule and name.
    painter.fillRect(textRect.adjusted(0, 3, 0, -3), Qt::white);
    painter.setPen(Qt::black);
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, caption);
}

} // namespace vexlo
