// The visitor lists refilled while visitors come, change, move between states and go: the
// rows of the visitors that stay are kept, and what the list shows afterwards is what the
// visitors are now.

#include "visitors/ui/visitors_dlg.h"

#include "controls/report_control.h"
#include "server/session_context.h"

#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/visitors/visitors_fixture.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace vexlo;
using vexlo::test::VisitorsFixture;

namespace {

class VisitorsRefillTest : public VisitorsFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        VisitorsFixture::SetUp();
        VisitorsManager::Instance().SetFullList(nullptr);
        page = std::make_unique<FullVisitorsPage>();
        page->resize(800, 400);
    }
    void TearDown() override
    {
        page.reset();
        VisitorsFixture::TearDown();
    }

    VisitorRecord* Row(const std::string& id) { return page->FindVisitorRow(Find(id).Get()); }
    ReportControl& Report() { return page->GetReport(); }
    void Refill()
    {
        page->RepopulateVisitors();
        ASSERT_FALSE(page->IsDirty());
    }
    static void PageChange(const std::string& id, const std::string& url)
    {
        Feed("VAZO1010S^" + id + "^" + url + "^$^$^$^$");
    }

    // The rows as the list's view shows them, top to bottom: group rows as "[caption]",
    // visitor rows by id, page rows as "  " and the address.
    QStringList Shown()
    {
        QStringList rows;
        const QAbstractItemModel& model = *Report().model();
        for (QModelIndex index = model.index(0, 0); index.isValid();
             index = Report().indexBelow(index)) {
            const ReportRow* row = Report().RowOf(index);
            if (!row || row->IsGroupRow()) {
                rows << QStringLiteral("[%1]").arg(row ? row->GetCaption() : QString());
            } else if (auto* visitor = dynamic_cast<const VisitorRecord*>(row->GetRecord())) {
                rows << QString::fromStdString(visitor->GetId());
            } else {
                rows << QStringLiteral("  ") + row->GetRecord()->GetItem(5)->GetCaption();
            }
        }
        return rows;
    }

    std::unique_ptr<FullVisitorsPage> page;
};

TEST_F(VisitorsRefillTest, ChangedVisitorsShowTheirNewStateAndPagesAndGoneOnesGo)
{
    // No offline visitors kept: a visitor that leaves goes with its row at once.
    GetSessionContext().settings.SetAt("MaxOfflineWebClients", "0");
    Feed(Record("v1", "VAZO1001S", {{4, "https://a.example/1"}}));
    Feed(Record("v2", "VAZO1006S"));
    Feed(Record("v3", "VAZO1001S", {{4, "https://c.example/1"}}));
    page->GroupByState(true);
    Refill();
    // v2 chats with a colleague: busy for this operator.
    ASSERT_EQ(Shown(), (QStringList{"[Busy]", "v2", "[Online]", "v1", "v3"}));
    VisitorRecord* const v1 = Row("v1");
    const void* const v2 = Row("v2");

    PageChange("v1", "https://a.example/2");
    PageChange("v1", "https://a.example/3");
    Feed("VAZO1003S^v3^bob@example.com^$");
    Feed("VAZO1009S^v2");
    // The visitor and its row are gone; the row in the view stays until the refill but no
    // longer refers to it.
    ASSERT_FALSE(Row("v2"));
    for (const ReportRow* row : Report().GetRows())
        EXPECT_NE(static_cast<const void*>(row->GetRecord()), v2);
    Report().viewport()->repaint();

    Refill();
    EXPECT_EQ(Shown(), (QStringList{"[Invited]", "v3", "[Online]", "v1", "  https://a.example/2",
                                    "  https://a.example/1"}));
    EXPECT_EQ(Row("v1"), v1) << "the row of a visitor that stays is kept";
    EXPECT_EQ(Row("v1")->GetItem(5)->GetCaption(), QStringLiteral("https://a.example/3"));
    EXPECT_EQ(static_cast<StatusRecordItem*>(Row("v3")->GetItem(0))->GetCode(), kVisitorInvited);

    // Without groups the same rows, in the order they came.
    page->GroupByState(false);
    EXPECT_EQ(Shown(), (QStringList{"v1", "  https://a.example/2", "  https://a.example/1", "v3"}));
}

TEST_F(VisitorsRefillTest, PageHistoriesStayOpenOrClosedAsTheOperatorLeftThem)
{
    Feed(Record("v1", "VAZO1001S", {{4, "https://a.example/1"}}));
    Feed(Record("v2", "VAZO1001S", {{4, "https://b.example/1"}}));
    Feed(Record("v3", "VAZO1001S", {{4, "https://c.example/1"}}));
    PageChange("v1", "https://a.example/2");
    PageChange("v2", "https://b.example/2");
    Refill();
    ASSERT_EQ(Shown(),
              (QStringList{"v1", "  https://a.example/1", "v2", "  https://b.example/1", "v3"}));
    // The operator closes v1's history and focuses v2.
    Report().SetRowExpanded(Report().FindRow(Row("v1")), false);
    Report().SetFocusedRow(Report().FindRow(Row("v2")));

    PageChange("v1", "https://a.example/3");
    PageChange("v2", "https://b.example/3");
    PageChange("v3", "https://c.example/2"); // its first page row
    Refill();
    EXPECT_EQ(Shown(), (QStringList{"v1", "v2", "  https://b.example/2", "  https://b.example/1",
                                    "v3", "  https://c.example/1"}));
    ASSERT_TRUE(Report().GetFocusedRow());
    EXPECT_EQ(Report().GetFocusedRow()->GetRecord(), Row("v2"));
    // Opened again, v1's history shows every page, newest first.
    Report().SetRowExpanded(Report().FindRow(Row("v1")), true);
    EXPECT_EQ(Shown().mid(0, 3),
              (QStringList{"v1", "  https://a.example/2", "  https://a.example/1"}));
}

TEST_F(VisitorsRefillTest, SortingAndTheFilterApplyToTheRefilledRows)
{
    Feed(Record("v1", "VAZO1001S", {{4, "https://shop.example/b"}}));
    Feed(Record("v2", "VAZO1001S", {{4, "https://shop.example/a"}}));
    Feed(Record("v3", "VAZO1001S", {{4, "https://news.example/"}}));
    Report().SetSortColumn(Report().FindColumn(5), false);
    Report().SetFilterText(QStringLiteral("shop"));
    Refill();
    ASSERT_EQ(Shown(), (QStringList{"v1", "v2"}));

    PageChange("v3", "https://shop.example/c");
    PageChange("v1", "https://news.example/x");
    Refill();
    // v3 now matches (its page row of the news page does not); v1 stays for its page row.
    EXPECT_EQ(Shown(), (QStringList{"v3", "v2", "v1", "  https://shop.example/b"}));
    Report().SetFilterText(QString());
    page->RefreshVisibility();
    EXPECT_EQ(Shown(), (QStringList{"v3", "  https://news.example/", "v2", "v1",
                                    "  https://shop.example/b"}));
}

// The operator reads a visitor far down the list while others arrive and sort above it: the
// refill leaves that visitor where the operator was reading. An operator at the top of the
// list watches arrivals: they show there.
TEST_F(VisitorsRefillTest, VisitorsArrivingAboveLeaveTheVisitorReadInView)
{
    struct Case
    {
        const char* name;
        int top;
        const char* firstShown; // the visitor first in view after the arrivals
    };
    const Case cases[] = {
        {"scrolled down", 30, "v30"},
        {"at the top", 0, "n1"},
    };
    page->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisitorsManager::Instance().Clear();
        page->Clear();
        for (int i = 10; i < 70; ++i) {
            const std::string id = "v" + std::to_string(i - 10);
            Feed(Record(id, "VAZO1001S", {{4, "https://m.example/" + std::to_string(i)}}));
        }
        Report().SetSortColumn(Report().FindColumn(5), true);
        Refill();
        ASSERT_GT(Report().verticalScrollBar()->maximum(), c.top);
        Report().SetTopRowIndex(c.top);
        ASSERT_EQ(Shown().value(Report().GetTopRowIndex()),
                  QString::fromLatin1(c.top ? "v30" : "v0"));

        for (const char* id : {"n1", "n2", "n3"})
            Feed(Record(id, "VAZO1001S", {{4, std::string("https://a.example/") + id}}));
        Refill();
        EXPECT_EQ(Shown().value(Report().GetTopRowIndex()), QString::fromLatin1(c.firstShown));
    }
}

TEST_F(VisitorsRefillTest, ShowingOfflineVisitorsKeepsTheRowsOfTheOthers)
{
    GetSessionContext().settings.SetAt("MaxOfflineWebClients", "10");
    Feed(Record("v1", "VAZO1001S"));
    Feed(Record("v2", "VAZO1001S"));
    Feed("VAZO1009S^v2");
    Refill();
    VisitorRecord* const v1 = Row("v1");
    ASSERT_TRUE(v1);
    ASSERT_TRUE(Row("v2")) << "offline visitors are shown by default";

    VisitorsManager& store = VisitorsManager::Instance();
    store.ShowOfflineVisitors(true);
    EXPECT_FALSE(Row("v2"));
    EXPECT_EQ(Row("v1"), v1);
    EXPECT_EQ(Shown(), (QStringList{"v1"}));
    store.ShowOfflineVisitors(false);
    EXPECT_EQ(Row("v1"), v1);
    ASSERT_TRUE(Row("v2"));
    EXPECT_EQ(Shown(), (QStringList{"v1", "v2"}));
    EXPECT_EQ(static_cast<StatusRecordItem*>(Row("v2")->GetItem(0))->GetCode(), kVisitorLeft);
}

class VisitorsRefillHostileTest : public VisitorsRefillTest,
                                  public ::testing::WithParamInterface<test::HostileText>
{
};

// The pages a visitor's browser reports reach the cells as the same characters through every
// refill (a line break in an address does not cut it into an address and an alias), and the
// list draws them.
TEST_P(VisitorsRefillHostileTest, VisitorTextsReachTheCellsUnchanged)
{
    const test::HostileText& hostile = GetParam();
    if (hostile.text.find('^') != std::string::npos)
        GTEST_SKIP() << "the server's field separator cannot be inside a field";
    const QString expected = QString::fromStdString(hostile.text);
    Feed(Record("v1", "VAZO1001S", {{4, hostile.text}}));
    Refill();
    PageChange("v1", hostile.text + "/next");
    Refill();
    VisitorRecord* row = Row("v1");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->GetItem(5)->GetCaption(), expected + QStringLiteral("/next"));
    ASSERT_EQ(row->GetChilds().GetCount(), 1);
    EXPECT_EQ(row->GetChilds().GetAt(0)->GetItem(5)->GetCaption(), expected);
    const QAbstractItemModel& model = *Report().model();
    const QModelIndex top = model.index(0, 0);
    ASSERT_TRUE(top.isValid());
    EXPECT_EQ(model.rowCount(top), 1) << "one page row";
    page->show();
    Report().viewport()->repaint();
    page->hide();
}

INSTANTIATE_TEST_SUITE_P(Texts, VisitorsRefillHostileTest,
                         ::testing::ValuesIn(test::HostileTexts()),
                         [](const auto& info) { return test::HostileTextName(info.param); });

} // namespace
