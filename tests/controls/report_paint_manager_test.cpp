/*
 * Checks how the paint managers measure and draw report rows: the contact card, group captions,
 * previews and colours. A test fills a report, populates it so that its rows exist, and then reads
 * row rectangles, grabbed pixels or the texts drawn. For the texts, a paint device with its own
 * engine stands in for a screen and keeps each string under its baseline, so what was drawn can be
 * compared as text. The preview tests share one report with one record and replace that record's
 * preview for each text they measure or draw.
 */
#include "controls/abstract_list.h"
#include "controls/avatar.h"
#include "controls/report_paint_manager.h"
#include "tests/controls/markup_test_support.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPaintEngine>
#include <QStringList>

#include <map>
#include <ostream>

using namespace vexlo;

namespace vexlo::test {
// A failing row reads as its label, not as its (possibly huge) text.
[[maybe_unused]] static void PrintTo(const HostileText& row, std::ostream* os)
{
    *os << row.name;
}
} // namespace vexlo::test

namespace {

// A paint device that keeps the texts drawn on it, line by line (by baseline).
class TextRecordingDevice final : public QPaintDevice
{
public:
    // QPaintDevice declares this const yet wants a pointer the painter can write through, which is
    // why the engine member is mutable.
    QPaintEngine* paintEngine() const override { return &m_engine; }
    // The lines drawn, top to bottom.
    QStringList Lines() const
    {
        // The map is ordered by y, so walking it gives the lines from top to bottom in whatever
        // order they were drawn.
        QStringList lines;
        for (const auto& [y, text] : m_engine.lines)
            lines.append(text);
        return lines;
    }

protected:
    // Describes a device wider than the rows drawn on it, at 96 dpi whatever the real screen, so
    // the painter scales fonts set in points the same everywhere.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return 2000;
        case PdmHeight:
            return 200000;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0x7FFFFFFF;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt divides this metric by the same scale to get the real ratio, so a ratio of 1 is
            // reported as the scale itself. A plain 1 would shrink the ratio to almost nothing.
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine final : public QPaintEngine
    {
    public:
        // Claiming all features lets QPainter hand its calls straight to the engine instead of
        // emulating some of them first.
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        // QPainter refuses to paint if this returns false.
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        // Pure virtual in QPaintEngine, like drawPixmap, so it needs a body although pens, fonts
        // and clips are of no interest here.
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        // Lines and fills are not kept.
        void drawPath(const QPainterPath&) override {}
        void drawLines(const QLineF*, int) override {}
        void drawRects(const QRectF*, int) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        // One line can arrive in several pieces, for instance when its characters need different
        // fonts. Pieces whose baselines round to the same pixel are appended in drawing order, so
        // "Anna" and " (2)" at y 12.0 and 12.4 end up as one line.
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            lines[qRound(p.y())] += item.text();
        }
        Type type() const override { return QPaintEngine::User; }

        // Text by rounded baseline. It is not cleared between painters, so each drawing under test
        // uses a device of its own.
        std::map<int, QString> lines;
    };
    mutable Engine m_engine;
};

class PaintManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }

    // A report of contact rows (ids c1..c3) with a group row record of kind 1.
    void Fill(ReportControl& report)
    {
        report.AddColumn(new ReportColumn(0, QStringLiteral("Name"), 200));
        for (const char* id : {"c1", "c2", "c3"}) {
            auto* record = report.AddRecord(new AbstractRecord);
            // The id is what the card and the name callbacks are later asked about, and the cell's
            // text is the same string.
            record->SetId(id);
            record->AddItem(new RecordItemText(QString::fromLatin1(id)));
        }
        report.resize(300, 300);
        report.Populate();
        report.show();
        // Delivers the pending show and layout events, so row rectangles are settled when Fill
        // returns.
        QApplication::processEvents();
    }
};

TEST_F(PaintManagerTest, OneSelectedContactRowGrowsIntoTheCard)
{
    // Declared before the report, and so destroyed after it, because the report's paint manager is
    // given its address.
    Avatar card;
    ReportControl report;
    // The owner's texts; the rows ask for the names of the contacts they draw.
    std::vector<std::string> named;
    LiteRowSource rows;
    // Records each id asked for, which later shows which rows were drawn with a name.
    rows.name = [&named](const std::string& id) {
        named.push_back(id);
        return "Name of " + id;
    };
    rows.statusText = [](const std::string& id) { return "Status of " + id; };
    rows.cardPage = [](const std::string& id) {
        return "<Page><TextBlock>Card of " + id + "</TextBlock></Page>";
    };
    report.SetPaintManager(std::make_unique<LiteReportPaintManager>(&card, rows));
    Fill(report);
    EXPECT_FALSE(report.IsHeaderVisible());

    report.SetFocusedRow(report.GetRow(1));
    // Lays the rows out at once; otherwise the new height might not show until the event loop
    // runs.
    report.doItemsLayout();
    EXPECT_EQ(report.GetRowRect(report.GetRow(1)).height(), LiteReportPaintManager::kCardRowHeight);
    EXPECT_EQ(report.GetRowRect(report.GetRow(0)).height(), 21);
    // Showing the report in Fill may already have drawn rows and asked for names, so the list
    // starts empty for the one paint that follows.
    named.clear();
    // Draws the viewport at once, without waiting for a paint event. That paint also makes the
    // card the owner and gives it its page.
    report.viewport()->grab();
    EXPECT_EQ(report.GetMarkupOwner(), &card);
    EXPECT_EQ(card.GetShownId(), "c2");
    // The card shows the page its owner built for the contact; the other rows show names.
    EXPECT_EQ(card.GetShownPage(), "<Page><TextBlock>Card of c2</TextBlock></Page>");
    // No name is asked for c2, since its row is taken up by the card.
    EXPECT_EQ(named, (std::vector<std::string>{"c1", "c3"}));

    // With a second row selected there is no single contact to show, so no row is the card row and
    // c2 returns to the normal height of 21.
    report.SetMultipleSelection(true);
    report.SelectRow(report.GetRow(2), true);
    report.doItemsLayout();
    EXPECT_EQ(LiteReportPaintManager::GetCardRow(report), nullptr);
    EXPECT_EQ(report.GetRowRect(report.GetRow(1)).height(), 21);
}

TEST_F(PaintManagerTest, ConversationGroupCaptionCountsItsRowsWhenCollapsed)
{
    ReportControl report;
    report.SetPaintManager(std::make_unique<ConversationsPaintManager>());
    Fill(report);
    // The three ids differ, so each group holds one row and the count expected below is 1.
    // Grouping takes effect only with the next Populate.
    report.AddGroupColumn(report.GetColumn(0));
    report.Populate();
    ReportRow* group = report.GetTopRows().front();
    EXPECT_EQ(BasicReportPaintManager::FormatGroupCaption(group), QStringLiteral(" c1 "));
    // The count stands in for rows that cannot be seen, so the caption carries it only while the
    // group is collapsed.
    report.SetRowExpanded(group, false);
    EXPECT_EQ(BasicReportPaintManager::FormatGroupCaption(group), QStringLiteral(" c1 (1) "));
}

// Lists grouped by a visitor's or colleague's name: the group row shows the name as typed,
// then its count; a "%2" in the name is no place for the count.
TEST_F(PaintManagerTest, GroupCaptionsShowOutsideNamesAsTyped)
{
    for (const test::HostileText& hostile : test::HostileTexts()) {
        // Only names that can stand on one line of the wide row are compared letter by letter. The
        // next test draws the other texts too.
        if (!hostile.validUtf8 || !hostile.singleLine || hostile.text.size() > 200 ||
            hostile.text.find('\0') != std::string::npos)
            continue;
        SCOPED_TRACE(hostile.name);
        const QString name = QString::fromStdString(hostile.text);
        ReportControl report;
        report.AddColumn(new ReportColumn(0, QStringLiteral("Name"), 200));
        for (int i = 0; i < 2; ++i)
            report.AddRecord(new AbstractRecord)->AddItem(new RecordItemText(name));
        report.AddGroupColumn(report.GetColumn(0));
        report.Populate();
        // Two records with the same name must form a single group, which gives the count of 2.
        ASSERT_EQ(report.GetTopRows().size(), 1u);
        ReportRow* group = report.GetTopRows().front();
        ASSERT_EQ(group->GetCaption(), name);
        report.SetRowExpanded(group, false);
        // The expected text is joined piece by piece, not built with arg(), so a name of "%2" must
        // come out as " %2 (2) ".
        EXPECT_EQ(BasicReportPaintManager::FormatGroupCaption(group),
                  QStringLiteral(" ") + name + QStringLiteral(" (2) "));

        // A separate manager draws straight onto the recording device, so the report is never
        // shown.
        BasicReportPaintManager paint;
        TextRecordingDevice device;
        QPainter painter(&device);
        paint.DrawGroupRow(painter, report, group, QRect(0, 0, 1900, 30), false);
        // Ends the painting before the device is read and before it goes out of scope.
        painter.end();
        // A line drawn on its own shows a tab as a blank.
        EXPECT_EQ(device.Lines().join(QString()),
                  QString(name).replace(u'\t', u' ') + QStringLiteral(" (2)"));
    }
}

// Conversations grouped by a visitor's name: the caption centred over the row's line stays
// within the row and ends with the count, however long the name; a name that fits shows
// whole.
TEST_F(PaintManagerTest, ConversationGroupCaptionStaysInItsRowWithItsCount)
{
    constexpr int kRowWidth = 400;
    for (const test::HostileText& hostile : test::HostileTexts()) {
        SCOPED_TRACE(hostile.name);
        const QString name = QString::fromStdString(hostile.text);
        ReportControl report;
        report.AddColumn(new ReportColumn(0, QStringLiteral("Name"), 200));
        for (int i = 0; i < 2; ++i)
            report.AddRecord(new AbstractRecord)->AddItem(new RecordItemText(name));
        report.AddGroupColumn(report.GetColumn(0));
        report.Populate();
        ASSERT_EQ(report.GetTopRows().size(), 1u);
        ReportRow* group = report.GetTopRows().front();
        // Collapsed, so that the caption has a count that must survive the shortening.
        report.SetRowExpanded(group, false);

        ConversationsPaintManager paint;
        TextRecordingDevice device;
        QPainter painter(&device);
        paint.DrawGroupRow(painter, report, group, QRect(0, 0, kRowWidth, 30), false);
        painter.end();
        const QString shown = device.Lines().join(QString());
        // Measured in the font the manager draws with; the width covers everything drawn for the
        // row, blanks included.
        EXPECT_LE(QFontMetrics(paint.textFont).horizontalAdvance(shown), kRowWidth);
        // The count must still be there after a long name has been cut, so the name is what gives
        // way.
        EXPECT_TRUE(shown.trimmed().endsWith(QStringLiteral("(2)")))
            << shown.right(20).toStdString();
        // The size is in bytes of UTF-8. Up to 40 of them must show whole, while names above 1000
        // must be cut. For those in between, only the width and the count are checked, as it
        // depends on the font whether they fit.
        if (hostile.validUtf8 && hostile.singleLine && hostile.text.size() <= 40 &&
            hostile.text.find('\0') == std::string::npos) {
            EXPECT_EQ(shown.trimmed(),
                      QString(name).replace(u'\t', u' ').trimmed() + QStringLiteral(" (2)"));
        } else if (hostile.text.size() > 1000) {
            // A cut name keeps its beginning and is marked with the ellipsis character U+2026.
            EXPECT_TRUE(shown.trimmed().startsWith(name.left(3))) << shown.left(20).toStdString();
            EXPECT_TRUE(shown.contains(QChar(0x2026)));
        }
    }
}

// Reads the values straight from a manager built with true; no report is needed. The same grey,
// 229, is looked for as a drawn pixel in the next test.
TEST_F(PaintManagerTest, FullListColoursAndRowHeight)
{
    ReportPaintManager paint(true);
    EXPECT_EQ(paint.selectedBack, QColor(229, 229, 229));
    EXPECT_EQ(paint.selectedText, QColor(Qt::black));
    EXPECT_EQ(paint.gridColor, QColor(229, 229, 229));
    EXPECT_FALSE(paint.drawFocusRect);
    EXPECT_EQ(paint.columnStyle, 4);
    EXPECT_TRUE(paint.IsTreeColumnMode());
    // The colours survive a refresh of the metrics (a theme change).
    paint.RefreshMetrics();
    EXPECT_EQ(paint.selectedBack, QColor(229, 229, 229));
}

TEST_F(PaintManagerTest, GroupedReportWithPreviewLinkAndBandIsDrawn)
{
    ReportControl report;
    report.SetPaintManager(std::make_unique<ReportPaintManager>());
    QPixmap dot(12, 12);
    dot.fill(Qt::red);
    // One image, so index 0, set on the name cells below, is the only one that exists.
    report.SetImageList({dot});
    report.AddColumn(new ReportColumn(0, QStringLiteral("Visitor"), 140));
    report.AddColumn(new ReportColumn(1, QStringLiteral("Page"), 200));
    ReportColumn* state = report.AddColumn(new ReportColumn(2, QStringLiteral("State"), 100));
    // Two visitors are chatting and one is browsing, so grouping by state gives two groups of
    // different size.
    const char* rows[][3] = {{"Anna", "https://shop.example/", "Chatting"},
                             {"Bob", "https://shop.example/cart", "Browsing"},
                             {"Carl", "https://shop.example/help", "Chatting"}};
    for (const auto& row : rows) {
        auto* record = report.AddRecord(new AbstractRecord);
        record->AddItem(new RecordItemText(QString::fromLatin1(row[0])))->SetIconIndex(0);
        record->AddItem(new RecordItemText(QString::fromLatin1(row[1])))->SetHyperlink(true);
        record->AddItem(new RecordItemText(QString::fromLatin1(row[2])));
    }
    report.GetRecords().GetAt(0)->SetPreviewItem(
        new PreviewItem(QStringLiteral("Asked about an order")));
    report.AddGroupColumn(state);
    report.ShowGroupBy(true);
    report.resize(480, 260);
    ReportControl::Repopulate(&report);
    // The row is looked up through its record after the rows have been built, because group rows
    // lie in between and a fixed index would not point to Bob.
    report.SetFocusedRow(report.FindRow(report.GetRecords().GetAt(1)));
    report.show();
    QApplication::processEvents();
    const QImage image = report.grab().toImage();
    // Kept for people to look at; the checks below use the image in memory.
    image.save(test::ScreenshotPath("report_control_grouped.png"));
    // The selected row is filled grey across, the group band lies above the header.
    const QRect selected = report.GetRowRect(report.FindRow(report.GetRecords().GetAt(1)));
    // The row's rectangle is in viewport coordinates but the image shows the whole report, so the
    // point is shifted by the header and the band. It lies 4 pixels from the right edge and 3 from
    // the top, to land on the fill rather than on text.
    const QPoint inside =
        report.viewport()->mapTo(&report, QPoint(selected.right() - 4, selected.top() + 3));
    EXPECT_EQ(image.pixelColor(inside), QColor(229, 229, 229));
    // Both positions are relative to the report: the rows begin below the header, and the header
    // leaves at least 28 pixels above it for the band.
    EXPECT_GT(report.viewport()->geometry().top(), report.header()->geometry().top());
    EXPECT_GE(report.header()->geometry().top(), 28);
}

// A report of one row whose preview holds the text.
class PreviewTest : public PaintManagerTest
{
protected:
    static constexpr int kWidth = 400;

    void SetUp() override
    {
        // The paint manager is in place before the rows are populated, and the helpers below then
        // ask it directly, so the report is never shown.
        report.SetPaintManager(std::make_unique<ReportPaintManager>());
        report.AddColumn(new ReportColumn(0, QStringLiteral("Visitor"), kWidth));
        record = report.AddRecord(new AbstractRecord);
        record->AddItem(new RecordItemText(QStringLiteral("Anna")));
        report.Populate();
    }
    // The preview's height in a row kWidth wide.
    int Height(const QString& text)
    {
        // Replaces the preview of the one record, which stays there until the next call. The row
        // need not be built again, as it refers to the same record.
        record->SetPreviewItem(new PreviewItem(text));
        return report.GetPaintManager().GetPreviewHeight(report, report.GetRow(0), kWidth);
    }
    // The lines the preview draws in a row kWidth wide, as high as its height.
    QStringList Drawn(const QString& text)
    {
        // Must come first: Height also puts the text on the record, and DrawPreview is handed that
        // very item.
        const int height = Height(text);
        TextRecordingDevice device;
        QPainter painter(&device);
        report.GetPaintManager().DrawPreview(painter, record->GetItemPreview(),
                                             QRect(0, 0, kWidth, height), false);
        painter.end();
        return device.Lines();
    }
    // The height of a preview of as many short lines as a preview shows.
    int CapHeight()
    {
        QStringList lines;
        // Each line is just a number, far narrower than the row, so none wraps and the text has
        // exactly the permitted number of lines.
        for (int i = 0; i < BasicReportPaintManager::kMaxPreviewLines; ++i)
            lines.append(QString::number(i));
        return Height(lines.join(u'\n'));
    }

    ReportControl report;
    // Belongs to the report's records and is valid as long as the report keeps them; the fixture
    // does not delete it.
    ReportRecord* record = nullptr;
};

TEST_F(PreviewTest, ShortPreviewsShowWholeAtTheirOwnHeight)
{
    const QFontMetrics metrics(report.GetPaintManager().previewFont);
    for (const QString& text :
         {QStringLiteral("Asked about an order"),
          QStringLiteral("Title: Red shoes\r\nLocation: Poland, Mazovia, Warsaw"),
          QStringLiteral("one\ntwo\nthree")}) {
        // As tall as the text wrapped in the row, as it always was.
        const int whole =
            metrics.boundingRect(QRect(0, 0, kWidth - 8, 10000), Qt::TextWordWrap, text).height();
        EXPECT_EQ(Height(text), whole + 4) << text.toStdString();
        QStringList drawn = Drawn(text);
        // Blanks and a carriage return at the end of a line may be drawn along with it and are not
        // what is compared here.
        for (QString& line : drawn)
            line = line.trimmed();
        // "\r\n" counts as one line break, so the visitor's two lines must come out as two and not
        // with an empty one between them.
        EXPECT_EQ(
            drawn.join(u'\n').toStdString(),
            QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).toStdString());
    }
}

TEST_F(PreviewTest, LongPreviewsStopAtTheirLastLineWithAnEllipsis)
{
    QStringList manyLines;
    for (int i = 0; i < 5000; ++i)
        manyLines.append(QStringLiteral("line %1 of a pasted question").arg(i));
    const int cap = CapHeight();
    // Three ways to be too long: 5000 separate lines, one unbroken word of 100000 letters that
    // offers no blank to wrap at, and 20000 words that wrap normally.
    for (const QString& text :
         {manyLines.join(u'\n'), QString(100000, u'W'), QStringLiteral("word ").repeated(20000)}) {
        EXPECT_LE(Height(text), cap) << text.left(20).toStdString();
        const QStringList drawn = Drawn(text);
        // Exactly the maximum, not fewer: the text is cut only where the space ends.
        EXPECT_EQ(drawn.size(), BasicReportPaintManager::kMaxPreviewLines);
        // Stops here if nothing was drawn, since last() must not be called on an empty list.
        ASSERT_FALSE(drawn.isEmpty());
        EXPECT_TRUE(drawn.last().endsWith(QChar(0x2026))) << drawn.last().toStdString();
    }
    EXPECT_TRUE(Drawn(manyLines.join(u'\n')).startsWith(manyLines.front()));
}

// Takes the parameter through WithParamInterface because PreviewTest already derives from
// testing::Test; TestWithParam would bring in that base a second time.
class HostilePreviewTest : public PreviewTest,
                           public ::testing::WithParamInterface<test::HostileText>
{
};

// A visitor's question or page title as a preview: never taller than a preview's lines.
TEST_P(HostilePreviewTest, StaysWithinThePreviewLines)
{
    const QString text = QString::fromStdString(GetParam().text);
    // Both calls replace the record's preview, but each returns a plain number, so the order in
    // which they run does not matter.
    EXPECT_LE(Height(text), CapHeight());
    EXPECT_LE(Drawn(text).size(), BasicReportPaintManager::kMaxPreviewLines);
}

// The first argument is left empty, so the test names carry no prefix. The names come from
// HostileTextName, as GoogleTest accepts only letters, digits and underscores in them.
INSTANTIATE_TEST_SUITE_P(, HostilePreviewTest, ::testing::ValuesIn(test::HostileTexts()),
                         [](const auto& info) { return test::HostileTextName(info.param); });

} // namespace
