#include "controls/abstract_list.h"
#include "controls/avatar.h"
#include "controls/report_paint_manager.h"
#include "tests/controls/markup_test_support.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>

using namespace vexlo;

namespace {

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
            record->SetId(id);
            record->AddItem(new RecordItemText(QString::fromLatin1(id)));
        }
        report.resize(300, 300);
        report.Populate();
        report.show();
        QApplication::processEvents();
    }
};

TEST_F(PaintManagerTest, OneSelectedContactRowGrowsIntoTheCard)
{
    Avatar card;
    ReportControl report;
    // The owner's texts; the rows ask for the names of the contacts they draw.
    std::vector<std::string> named;
    LiteRowSource rows;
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
    report.doItemsLayout();
    EXPECT_EQ(report.GetRowRect(report.GetRow(1)).height(), LiteReportPaintManager::kCardRowHeight);
    EXPECT_EQ(report.GetRowRect(report.GetRow(0)).height(), 21);
    named.clear();
    report.viewport()->grab();
    EXPECT_EQ(report.GetMarkupOwner(), &card);
    EXPECT_EQ(card.GetShownId(), "c2");
    // The card shows the page its owner built for the contact; the other rows show names.
    EXPECT_EQ(card.GetShownPage(), "<Page><TextBlock>Card of c2</TextBlock></Page>");
    EXPECT_EQ(named, (std::vector<std::string>{"c1", "c3"}));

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
    report.AddGroupColumn(report.GetColumn(0));
    report.Populate();
    ReportRow* group = report.GetTopRows().front();
    EXPECT_EQ(BasicReportPaintManager::FormatGroupCaption(group), QStringLiteral(" c1 "));
    report.SetRowExpanded(group, false);
    EXPECT_EQ(BasicReportPaintManager::FormatGroupCaption(group), QStringLiteral(" c1 (1) "));
}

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
    report.SetImageList({dot});
    report.AddColumn(new ReportColumn(0, QStringLiteral("Visitor"), 140));
    report.AddColumn(new ReportColumn(1, QStringLiteral("Page"), 200));
    ReportColumn* state = report.AddColumn(new ReportColumn(2, QStringLiteral("State"), 100));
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
    report.SetFocusedRow(report.FindRow(report.GetRecords().GetAt(1)));
    report.show();
    QApplication::processEvents();
    const QImage image = report.grab().toImage();
    image.save(test::ScreenshotPath("report_control_grouped.png"));
    // The selected row is filled grey across, the group band lies above the header.
    const QRect selected = report.GetRowRect(report.FindRow(report.GetRecords().GetAt(1)));
    const QPoint inside =
        report.viewport()->mapTo(&report, QPoint(selected.right() - 4, selected.top() + 3));
    EXPECT_EQ(image.pixelColor(inside), QColor(229, 229, 229));
    EXPECT_GT(report.viewport()->geometry().top(), report.header()->geometry().top());
    EXPECT_GE(report.header()->geometry().top(), 28);
}

} // namespace
