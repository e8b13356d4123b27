/*
 * Checks the group captions that date and status cells give and the order in which status and
 * number cells sort. The date tests replace the static clock that ItemDate reads, so the expected
 * captions hold on whatever day they run; each fixture that sets the clock clears it again in
 * TearDown. Tables of cases feed the parameterised tests, and each case's name becomes part of its
 * test's name. The sorting tests fill a report from a fixed random seed, populate it and compare
 * neighbouring rows by a rank worked out apart from the cells' own Compare.
 */
#include "controls/report_control.h"
#include "controls/report_items.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <random>
#include <utility>
#include <vector>

using namespace vexlo;

namespace {

// --- ItemDate ----------------------------------------------------------------------------------

struct DateCase
{
    // Ends up in the test's name, so it must be unique within the table and hold only letters,
    // digits and underscores.
    const char* name;
    QDateTime date;
    // Empty when the date belongs to no group.
    QString caption;
};

// GoogleTest finds this overload through the namespace of DateCase; without it a failure would
// print the struct as raw bytes.
void PrintTo(const DateCase& value, std::ostream* out)
{
    *out << value.name;
}

// Now: 15 March 2024, 12:00 local time.
QDateTime Now()
{
    // Noon leaves room for cases both earlier and later on the same day.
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
    // The clock is shared by the whole program, so a later test would still see 15 March if it
    // stayed in place.
    void TearDown() override { ItemDate::SetClock(nullptr); }
};

// The item's own format plays no part in the group caption: an item made with "%Y-%m-%d" still
// expects "14 March 2024".
TEST_P(ItemDateTest, GroupCaptionFollowsTheClock)
{
    const ItemDate item(GetParam().date, "%Y-%m-%d");
    EXPECT_EQ(item.GetGroupCaption(), GetParam().caption);
}

// Measured from 15 March 2024, 12:00. The day before is written out as a date, 7 March falls under
// the month, 29 February under the last month, 10 January under the year and 31 December 2023
// under "Older". The time of day counts too: 18:00 on the same day is still ahead of noon and so
// has no caption. A date that is not valid is filed with the oldest.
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

// On 1 March, 29 February is both yesterday and in the month before, and the month wins: the
// caption is not "29 February 2024". The present is passed as the second argument here, so the
// clock needs no replacing.
TEST(ItemDateFirstOfMonth, YesterdayInThePreviousMonthIsLastMonth)
{
    test::EnsureQApplication();
    EXPECT_EQ(ItemDate::GroupCaptionFor({QDate(2024, 2, 29), QTime(20, 0)},
                                        {QDate(2024, 3, 1), QTime(9, 0)}),
              QStringLiteral("Last month"));
    // Hour, minute and second all have one digit, which shows that each is padded to two.
    const ItemDate made({QDate(2024, 3, 1), QTime(9, 5, 7)}, "%Y-%m-%d %H:%M:%S");
    EXPECT_EQ(made.GetCaption(), QStringLiteral("2024-03-01 09:05:07"));
}

// The group captions of a report grouped by its one date column, top to bottom, joined
// by " | " (an ungrouped row reads "(row)").
std::string GroupCaptions(const ReportControl& report)
{
    QStringList captions;
    // Only the top level is walked, so rows lying inside a group do not appear in the result.
    for (const ReportRow* row : report.GetTopRows())
        captions << (row->IsGroupRow() ? row->GetCaption() : QStringLiteral("(row)"));
    return captions.join(QStringLiteral(" | ")).toStdString();
}

// TZ set for a scope, the one before restored after.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* zone)
    {
        // The value is copied before setenv runs, because the pointer from getenv may no longer be
        // valid once the variable changes.
        if (const char* before = std::getenv("TZ"))
            m_before = before;
        setenv("TZ", zone, 1);
        // Makes the C library read TZ again; changing the variable alone need not affect its local
        // time functions.
        tzset();
    }
    ~ScopedTimeZone()
    {
        // An unset TZ and an empty one mean different zones, so a variable that was not there
        // before is removed rather than set to "".
        if (m_before)
            setenv("TZ", m_before->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // A copy would restore the zone a second time, possibly in the middle of another scope.
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    // Holds no value if TZ was not set on entry.
    std::optional<std::string> m_before;
};

struct NewDayCase
{
    const char* name;
    // When false, the report is only sorted and a new day has no captions to change.
    bool grouped;
    QDateTime later;      // the clock when the report asks again
    bool regrouped;       // whether it was populated again
    const char* captions; // the groups afterwards
};

void PrintTo(const NewDayCase& value, std::ostream* out)
{
    *out << value.name;
}

// Keeps the present in m_now, which a test moves forward while its report stays open. The zone and
// the clock are both set up before the test body makes any item.
class ItemDateNewDayTest : public ::testing::TestWithParam<NewDayCase>
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }
    void SetUp() override
    {
        // The night the clocks go forward: 02:00 becomes 03:00 on 31 March 2024.
        m_zone.emplace("Europe/Berlin");
        // Ten minutes before midnight. It is set after the zone, since a local QDateTime is
        // interpreted in the zone of the process.
        m_now = {QDate(2024, 3, 30), QTime(23, 50)};
        // Reads m_now through the fixture at each call, so assigning m_now is enough to move the
        // clock.
        ItemDate::SetClock([this] { return m_now; });
    }
    void TearDown() override
    {
        // The lambda holds a pointer to this fixture and must be gone before the fixture is
        // destroyed.
        ItemDate::SetClock(nullptr);
        m_zone.reset();
    }

    // Optional so that the zone starts in SetUp and ends in TearDown, after the clock is cleared.
    std::optional<ScopedTimeZone> m_zone;
    QDateTime m_now;
};

TEST_P(ItemDateNewDayTest, GroupsFollowTheDayOfAListLeftOpen)
{
    ReportControl report;
    ReportColumn* date = report.AddColumn(new ReportColumn(0, QStringLiteral("Date"), 100));
    report.AddRecord(new ReportRecord)
        ->AddItem(new ItemDate({QDate(2024, 3, 30), QTime(22, 15)}, "%Y-%m-%d %H:%M:%S"));
    report.AddRecord(new ReportRecord)
        ->AddItem(new ItemDate({QDate(2024, 3, 2), QTime(9, 0)}, "%Y-%m-%d %H:%M:%S"));
    // Descending, so the newer record comes first and its group heads the list.
    report.SetSortColumn(date, false);
    if (GetParam().grouped)
        report.AddGroupColumn(date, false);
    report.Populate();
    if (GetParam().grouped) {
        // Pins the starting point: at 23:50 on 30 March the 22:15 record is from today and the one
        // of 2 March from this month.
        ASSERT_EQ(GroupCaptions(report), "Today | This month");
    }

    m_now = GetParam().later;
    // Asked directly, so the test does not have to wait for a timer. The result tells whether the
    // rows were built again.
    EXPECT_EQ(report.RegroupOnNewDay(), GetParam().regrouped);
    EXPECT_EQ(GroupCaptions(report), GetParam().captions);
}

// At 00:10 the 22:15 record has become yesterday's and gets its date as caption. With the clocks
// going forward, 03:05 is only 2 hours 15 minutes after 23:50, yet it must count as a new day just
// the same. On 1 April both records lie in the previous month, so two groups merge into one. At
// 23:59:59 the day is unchanged and nothing is rebuilt.
INSTANTIATE_TEST_SUITE_P(
    Midnight, ItemDateNewDayTest,
    ::testing::Values(
        NewDayCase{"PastMidnight",
                   true,
                   {QDate(2024, 3, 31), QTime(0, 10)},
                   true,
                   "30 March 2024 | This month"},
        NewDayCase{"PastTheClockChange",
                   true,
                   {QDate(2024, 3, 31), QTime(3, 5)},
                   true,
                   "30 March 2024 | This month"},
        NewDayCase{"IntoTheNextMonth", true, {QDate(2024, 4, 1), QTime(8, 0)}, true, "Last month"},
        NewDayCase{"SameDayLater",
                   true,
                   {QDate(2024, 3, 30), QTime(23, 59, 59)},
                   false,
                   "Today | This month"},
        NewDayCase{
            "NotGrouped", false, {QDate(2024, 3, 31), QTime(0, 10)}, false, "(row) | (row)"}),
    [](const ::testing::TestParamInfo<NewDayCase>& info) { return info.param.name; });

// Every list of every window has a report: the once-a-minute look at the day wakes the
// program only for a report whose rows are grouped.
TEST(ItemDateDayCheck, RunsOnlyWhileTheRowsAreGrouped)
{
    test::EnsureQApplication();
    // Looks for any running QTimer below the report, so another timer active there would also
    // count as the day check.
    const auto checking = [](const ReportControl& report) {
        const QList<QTimer*> timers = report.findChildren<QTimer*>();
        return std::any_of(timers.begin(), timers.end(),
                           [](const QTimer* timer) { return timer->isActive(); });
    };
    const struct
    {
        const char* name;
        // An empty list means that Populate is not called at all.
        std::vector<bool> grouped; // grouped or not at each Populate, in turn
        bool checking;             // after the last
    } cases[] = {
        {"NeverPopulated", {}, false},
        {"NotGrouped", {false}, false},
        {"Grouped", {true}, true},
        {"GroupedAgain", {true, true}, true},
        {"GroupingTakenAway", {true, false}, false},
        {"GroupedLater", {false, true}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReportControl report;
        ReportColumn* date = report.AddColumn(new ReportColumn(0, QStringLiteral("Date"), 100));
        report.AddRecord(new ReportRecord)
            ->AddItem(new ItemDate(QDateTime::currentDateTime(), "%Y"));
        for (const bool grouped : c.grouped) {
            // Each round starts without groups, so {true, false} really takes the grouping away
            // and {true, true} does not add the column on top of itself.
            report.ClearGroupsOrder();
            if (grouped)
                report.AddGroupColumn(date, false);
            report.Populate();
        }
        EXPECT_EQ(checking(report), c.checking);
    }
}

// --- StatusItem ----------------------------------------------------------------------------------

// A record with one status cell, and optionally a child.
struct StatusRow
{
    // Gives the record one child, which is what makes it a parent in the sort order.
    bool parent;
    bool online;
    const char* caption;
};

// The record goes into the given collection, and the pointer returned is for looking at it. The
// default icon index of 1 matters to the comparison with another kind of cell below.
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
    // -1 when left comes first, 0 when the two are equal, 1 when right comes first.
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

// Reduces a comparison to -1, 0 or 1, as its size carries no meaning for the order: 7 gives 1 - 0
// = 1, and -7 gives 0 - 1 = -1.
int Sign(int value)
{
    return (value > 0) - (value < 0);
}

// Swapping the sides must flip the sign; a comparison that answers "less" both ways could not be
// used for sorting.
TEST_P(StatusOrderTest, ComparesBothWaysAsAnOrder)
{
    ReportRecords records;
    const ReportRecord* left = MakeRow(records, GetParam().left);
    const ReportRecord* right = MakeRow(records, GetParam().right);
    EXPECT_EQ(Sign(left->GetItem(0)->Compare(right->GetItem(0))), GetParam().sign);
    EXPECT_EQ(Sign(right->GetItem(0)->Compare(left->GetItem(0))), -GetParam().sign);
}

// The rules apply in turn: parent, then offline, then caption. An offline "zed" therefore precedes
// an online "amy", and two parents are equal whatever their state and caption. An empty caption
// goes behind "bob" instead of ahead of it as plain text order would have it.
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
    // MakeRow gave the status cell icon 1, so the result expected below is 5 - 1 = 4: positive
    // when the other cell's index is higher.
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
    // A fixed seed gives the same rows on each run, so a failure can be repeated.
    std::mt19937 random(7);
    const char* captions[] = {"", "amy", "Bob", "carl", "dora", "Eve"};
    for (int i = 0; i < 5000; ++i) {
        // Braces evaluate their values from left to right, which keeps the three draws in a set
        // order. About one row in seven becomes a parent.
        const StatusRow row{random() % 7 == 0, random() % 2 == 0, captions[random() % 6]};
        MakeRow(report.GetRecords(), row);
    }
    report.SetSortColumn(status, true);
    report.Populate();
    // The children of parents are not top rows, so the count stays at the number of records made
    // by the loop.
    ASSERT_EQ(report.GetTopRows().size(), 5000u);
    // Parents first, then offline, then online; captions without case, empty last.
    auto rank = [](const ReportRow* row) {
        // The cast holds because MakeRow puts a StatusItem first in each top record.
        const auto* item = static_cast<const StatusItem*>(row->GetRecord()->GetItem(0));
        // Parents get the same tuple, (0, 0, ""), so they tie just as Compare has it. For the
        // others an empty caption is replaced by U+FFFF, which sorts behind the letters used here.
        return std::make_tuple(row->GetRecord()->HasChildren() ? 0 : 1,
                               row->GetRecord()->HasChildren() ? 0 : (item->IsOnline() ? 1 : 0),
                               row->GetRecord()->HasChildren() ? QString()
                               : item->GetCaption().isEmpty()  ? QStringLiteral("\uffff")
                                                               : item->GetCaption().toLower());
    };
    // Equal neighbours are allowed, since six captions spread over 5000 rows repeat many times.
    for (std::size_t i = 1; i < report.GetTopRows().size(); ++i)
        ASSERT_LE(rank(report.GetTopRows()[i - 1]), rank(report.GetTopRows()[i])) << i;
}

} // namespace

// --- RecordItemNumber -------------------------------------------------------------------------

// Number cells sort as numbers ("9" before "10", "-3" before "2"), with empty cells first
// and captions that are no number (whatever text came) after the numbers, in both directions
// and in any mix: a comparison that is no order would scramble the rows or read out of bounds.
TEST(RecordItemNumberSort, NumbersInOrderEmptyFirstOtherTextsLast)
{
    test::EnsureQApplication();
    std::vector<QString> captions = {
        QStringLiteral("10"),
        QStringLiteral("9"),
        QStringLiteral("100"),
        QStringLiteral("0"),
        QStringLiteral("-3"),
        QStringLiteral("2"),
        QString(),
        QStringLiteral("1a"),
        QStringLiteral("21"),
        QStringLiteral("10"),
        QStringLiteral("9 min"),
    };
    for (const test::HostileText& row : test::HostileTexts())
        captions.push_back(QString::fromUtf8(row.text));
    // An empty caption ranks (0, 0), "-3" ranks (1, -3) and "9 min" ranks (2, 0), as toLongLong
    // refuses trailing text. Captions that are no number all tie, so their order among themselves
    // is left open.
    const auto rank = [](const QString& caption) {
        bool number = false;
        const qlonglong value = caption.toLongLong(&number);
        return std::make_pair(caption.isEmpty() ? 0 : (number ? 1 : 2), number ? value : 0);
    };
    for (const bool ascending : {true, false}) {
        ReportControl report;
        ReportColumn* column = report.AddColumn(new ReportColumn(0, QStringLiteral("N"), 100));
        // Seeded afresh for each direction, so both sort the same 2000 rows.
        std::mt19937 random(11);
        for (int i = 0; i < 2000; ++i) {
            report.AddRecord(new ReportRecord)
                ->AddItem(new RecordItemNumber(captions[random() % captions.size()]));
        }
        report.SetSortColumn(column, ascending);
        report.Populate();
        const std::vector<ReportRow*>& rows = report.GetTopRows();
        ASSERT_EQ(rows.size(), 2000u);
        for (std::size_t i = 1; i < rows.size(); ++i) {
            auto before = rank(rows[i - 1]->GetRecord()->GetItem(0)->GetCaption());
            auto after = rank(rows[i]->GetRecord()->GetItem(0)->GetCaption());
            // Going down, 10 stands before 9; swapped, the pair reads 9 <= 10 and the same check
            // serves both directions. It also means that empty cells come last when descending.
            if (!ascending)
                std::swap(before, after);
            ASSERT_LE(before, after) << (ascending ? "ascending " : "descending ") << i;
        }
    }
}
