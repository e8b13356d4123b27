#include "controls/report_control.h"
#include "controls/report_items.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace vexlo;

namespace {

// --- ItemDate ----------------------------------------------------------------------------------

struct DateCase
{
    const char* name;
    QDateTime date;
    QString caption;
};

void PrintTo(const DateCase& value, std::ostream* out)
{
    *out << value.name;
}

// Now: 15 March 2024, 12:00 local time.
QDateTime Now()
{
    return {QDate(2024, 3, 15), QTime(12, 0)};
}

class ItemDateTest : public ::testing::TestWithParam<DateCase>
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }
    void SetUp() override
    {
        ItemDate::SetClock([] { return Now(); });
    }
    void TearDown() override { ItemDate::SetClock(nullptr); }
};

TEST_P(ItemDateTest, GroupCaptionFollowsTheClock)
{
    const ItemDate item(GetParam().date, "%Y-%m-%d");
    EXPECT_EQ(item.GetGroupCaption(), GetParam().caption);
}

INSTANTIATE_TEST_SUITE_P(
    Captions, ItemDateTest,
    ::testing::Values(
        DateCase{"EarlierToday", {QDate(2024, 3, 15), QTime(8, 0)}, "Today"},
        DateCase{"LaterToday", {QDate(2024, 3, 15), QTime(18, 0)}, ""},
        DateCase{"YesterdaySameMonth", {QDate(2024, 3, 14), QTime(9, 0)}, "14 March 2024"},
        DateCase{"EightDaysBack", {QDate(2024, 3, 7), QTime(9, 0)}, "This month"},
        DateCase{"PreviousMonth", {QDate(2024, 2, 29), QTime(9, 0)}, "Last month"},
        DateCase{"TwoMonthsBack", {QDate(2024, 1, 10), QTime(9, 0)}, "This year"},
        DateCase{"PreviousYear", {QDate(2023, 12, 31), QTime(23, 0)}, "Older"},
        // Later than now: nothing, not "This month" or "This year" from the month rules.
        DateCase{"LaterThisMonth", {QDate(2024, 3, 28), QTime(9, 0)}, ""},
        DateCase{"LaterThisYear", {QDate(2024, 11, 2), QTime(9, 0)}, ""},
        DateCase{"NextYear", {QDate(2025, 1, 2), QTime(9, 0)}, ""},
        DateCase{"Invalid", QDateTime(), "Older"}),
    [](const ::testing::TestParamInfo<DateCase>& info) { return info.param.name; });

TEST(ItemDateFirstOfMonth, YesterdayInThePreviousMonthIsLastMonth)
{
    test::EnsureQApplication();
    EXPECT_EQ(ItemDate::GroupCaptionFor({QDate(2024, 2, 29), QTime(20, 0)},
                                        {QDate(2024, 3, 1), QTime(9, 0)}),
              QStringLiteral("Last month"));
    const ItemDate made({QDate(2024, 3, 1), QTime(9, 5, 7)}, "%Y-%m-%d %H:%M:%S");
    EXPECT_EQ(made.GetCaption(), QStringLiteral("2024-03-01 09:05:07"));
}

// --- StatusItem ----------------------------------------------------------------------------------

// A record with one status cell, and optionally a child.
struct StatusRow
{
    bool parent;
    bool online;
    const char* caption;
};

ReportRecord* MakeRow(ReportRecords& records, const StatusRow& row, int icon = 1)
{
    auto* record = records.Add(new ReportRecord);
    record->AddItem(
        new StatusItem(icon, QString::fromUtf8(row.caption), row.online, QStringLiteral("status")));
    if (row.parent)
        record->GetChilds().Add(new ReportRecord)->AddItem(new RecordItemText("child"));
    return record;
}

struct OrderCase
{
    const char* name;
    StatusRow left;
    StatusRow right;
    int sign; // of left compared with right
};

void PrintTo(const OrderCase& value, std::ostream* out)
{
    *out << value.name;
}

class StatusOrderTest : public ::testing::TestWithParam<OrderCase>
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }
};

int Sign(int value)
{
    return (value > 0) - (value < 0);
}

TEST_P(StatusOrderTest, ComparesBothWaysAsAnOrder)
{
    ReportRecords records;
    const ReportRecord* left = MakeRow(records, GetParam().left);
    const ReportRecord* right = MakeRow(records, GetParam().right);
    EXPECT_EQ(Sign(left->GetItem(0)->Compare(right->GetItem(0))), GetParam().sign);
    EXPECT_EQ(Sign(right->GetItem(0)->Compare(left->GetItem(0))), -GetParam().sign);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, StatusOrderTest,
    ::testing::Values(
        OrderCase{"ParentBeforeOnline", {true, false, "zed"}, {false, true, "amy"}, -1},
        OrderCase{"ParentsAreEqual", {true, true, "zed"}, {true, false, "amy"}, 0},
        OrderCase{"OfflineBeforeOnline", {false, false, "zed"}, {false, true, "amy"}, -1},
        OrderCase{"CaptionsWithoutCase", {false, true, "Amy"}, {false, true, "bob"}, -1},
        OrderCase{"SameCaptionOtherCase", {false, true, "amy"}, {false, true, "AMY"}, 0},
        OrderCase{"EmptyCaptionLast", {false, true, ""}, {false, true, "bob"}, 1},
        OrderCase{"BothEmptyEqual", {false, false, ""}, {false, false, ""}, 0}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

TEST(StatusItemGroups, EveryRowFallsIntoOneStatusGroup)
{
    test::EnsureQApplication();
    ReportRecords records;
    const ReportRecord* a = MakeRow(records, {false, true, "amy"});
    const ReportRecord* b = MakeRow(records, {false, false, "bob"});
    EXPECT_EQ(a->GetItem(0)->GetGroupCaption(), QStringLiteral("Status"));
    EXPECT_EQ(a->GetItem(0)->CompareGroupCaption(b->GetItem(0)), 0);
    // Against another kind of cell the icon indexes decide.
    RecordItemText other(QStringLiteral("x"));
    other.SetIconIndex(5);
    EXPECT_EQ(a->GetItem(0)->Compare(&other), 4);
}

// Thousands of mixed rows sort into the documented order (run under asan too: a comparison
// that is no order makes std::sort read out of bounds).
TEST(StatusItemSort, ThousandsOfMixedRowsSortInOrder)
{
    test::EnsureQApplication();
    ReportControl report;
    ReportColumn* status = report.AddColumn(new ReportColumn(0, QStringLiteral("Status"), 100));
    std::mt19937 random(7);
    const char* captions[] = {"", "amy", "Bob", "carl", "dora", "Eve"};
    for (int i = 0; i < 5000; ++i) {
        const StatusRow row{random() % 7 == 0, random() % 2 == 0, captions[random() % 6]};
        MakeRow(report.GetRecords(), row);
    }
    report.SetSortColumn(status, true);
    report.Populate();
    ASSERT_EQ(report.GetTopRows().size(), 5000u);
    // Parents first, then offline, then online; captions without case, empty last.
    auto rank = [](const ReportRow* row) {
        const auto* item = static_cast<const StatusItem*>(row->GetRecord()->GetItem(0));
        return std::make_tuple(row->GetRecord()->HasChildren() ? 0 : 1,
                               row->GetRecord()->HasChildren() ? 0 : (item->IsOnline() ? 1 : 0),
                               row->GetRecord()->HasChildren() ? QString()
                               : item->GetCaption().isEmpty()  ? QStringLiteral("\uffff")
                                                               : item->GetCaption().toLower());
    };
    for (std::size_t i = 1; i < report.GetTopRows().size(); ++i)
        ASSERT_LE(rank(report.GetTopRows()[i - 1]), rank(report.GetTopRows()[i])) << i;
}

} // namespace
