/*
 * Checks the calendar code layer by layer: times in document text, recurrence patterns, event
 * documents and the in-memory provider. Pattern tests either ask RecurrencePattern for bare start
 * times or let ExpandEvent turn a master and its exceptions into occurrences. Document tests store
 * an event through PropExchange, load the XML into a fresh event and compare the fields. MakeTime
 * takes year, month, day, while date text in a document reads year, day, month, so "2026-05-12" is
 * 5 December. Table rows are named through SCOPED_TRACE, which tells a failing row apart from its
 * neighbours.
 */
#include "platform/calendar/cal_event.h"
#include "platform/calendar/cal_time.h"
#include "platform/calendar/prop_exchange.h"
#include "tests/support/hostile_texts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::cal {
namespace {

// CalTime counts seconds, so a time without a date reads as seconds since midnight: "14:05:09"
// gives 50400 + 300 + 9 = 50709. A date without a time reads as its midnight.
TEST(CalTimeTest, DocumentFormsReadAndWrite)
{
    struct Case
    {
        const char* text;
        bool valid;
        // Compared for valid rows only; the 0 in the other rows is a filler.
        CalTime expected;
    };
    const Case cases[] = {
        {"2026-05-12", true, MakeTime(2026, 12, 5)},              // year, day, month
        {"2026-05-12T09:30", true, MakeTime(2026, 12, 5, 9, 30)}, // five fields
        {"2026-05-12T09:30:15", true, MakeTime(2026, 12, 5, 9, 30, 15)},
        {"14:05:09", true, 14 * 3600 + 5 * 60 + 9}, // time alone
        {"14:05", true, 14 * 3600 + 5 * 60},
        {"2026-05-12T09", false, 0}, // four fields
        {"2026-31-02", false, 0},    // 31 February
        {"2026-05-13", false, 0},    // month 13
        {"2026-05-12T25:00:00", false, 0},
        {"", false, 0},
        {"noon", false, 0},
        {"99999999-01-01", false, 0}, // beyond "%hu"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto read = ParseDocTime(c.text);
        // An ASSERT because the optional is dereferenced below. It ends the whole test, so later
        // rows do not run after a mismatch here.
        ASSERT_EQ(read.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(*read, c.expected);
        }
    }
    // The form written depends on the value: date and time in general, the date alone at midnight,
    // and the time alone for a count below one day.
    EXPECT_EQ(FormatDocTime(MakeTime(2026, 12, 5, 9, 30, 15)), "2026-05-12T09:30:15");
    EXPECT_EQ(FormatDocTime(MakeTime(2026, 12, 5)), "2026-05-12");
    EXPECT_EQ(FormatDocTime(14 * 3600 + 5 * 60 + 9), "14:05:09");
    EXPECT_EQ(DayOfWeek(DaysFromCivil(2026, 12, 12)), 6); // a Saturday
}

// The default hour has to match the startTime of 10 * 3600 that the pattern test gives each row;
// changing one without the other breaks every row that expects dates.
std::vector<CalTime> Dates(std::initializer_list<CivilDate> dates, int hour = 10)
{
    std::vector<CalTime> result;
    for (const CivilDate& d : dates) {
        result.push_back(MakeTime(d.year, d.month, d.day, hour));
    }
    return result;
}

TEST(RecurrencePatternTest, OccurrenceStartsByKind)
{
    struct Kind
    {
        // The meaning of the numbers depends on the type. In these rows kDaily has its interval in
        // data2, and data1 = 1 limits it to work days. kWeekly has weekday bits in data2, kMonthly
        // the day in data2, kMonthlyWeekday the week in data2 and weekday bits in data3. kYearly
        // has month then day; kYearlyWeekday has week, weekday bits, month.
        int type, data1, data2, data3;
    };
    struct End
    {
        // Selects which of the next two fields counts: kEndAfterOccurrences uses the count,
        // kEndByDate the date, kEndNever neither.
        int method;
        int count;
        // The last day is included: with 14 December here, the occurrence at 10:00 on the 14th is
        // still expected, although the pattern receives that day's midnight.
        CivilDate date;
    };
    struct Range
    {
        // Both limits become midnights, so an occurrence at 10:00 on the day named by "to" falls
        // outside: 2 to 4 December yields the 2nd and 3rd.
        CivilDate from, to;
    };
    struct Case
    {
        const char* name;
        Kind kind;
        CivilDate start;
        End end;
        Range range;
        std::vector<CalTime> expected;
    };
    // A weekday bit is 1 shifted by the day number, with Monday 2 and Friday 32, so 2 + 32 means
    // both. A day the month lacks falls back to its last day and still uses up one of the count:
    // 31 January, 28 February, 31 March and 30 April make four. Week 5 means the last one: January
    // 2026 has a fifth Friday, the 30th, but February has four and yields the 27th.
    const Case cases[] = {
        {"every second day, three times",
         {kDaily, 0, 2, 0},
         {2026, 12, 1},
         {kEndAfterOccurrences, 3, {}},
         {{2026, 11, 1}, {2027, 1, 1}},
         Dates({{2026, 12, 1}, {2026, 12, 3}, {2026, 12, 5}})},
        {"interval 0 counts as 1",
         {kDaily, 0, 0, 0},
         {2026, 12, 1},
         {kEndNever, 0, {}},
         {{2026, 12, 2}, {2026, 12, 4}},
         Dates({{2026, 12, 2}, {2026, 12, 3}})},
        {"work days",
         {kDaily, 1, 1, 0},
         {2026, 12, 4},
         {kEndNever, 0, {}},
         {{2026, 12, 4}, {2026, 12, 12}},
         Dates({{2026, 12, 4},
                {2026, 12, 7},
                {2026, 12, 8},
                {2026, 12, 9},
                {2026, 12, 10},
                {2026, 12, 11}})},
        {"Monday and Friday until a date",
         {kWeekly, 1, 2 + 32, 0},
         {2026, 12, 1},
         {kEndByDate, 0, {2026, 12, 14}},
         {{2026, 11, 1}, {2027, 2, 1}},
         Dates({{2026, 12, 4}, {2026, 12, 7}, {2026, 12, 11}, {2026, 12, 14}})},
        {"the 31st of every month",
         {kMonthly, 1, 31, 0},
         {2026, 1, 1},
         {kEndAfterOccurrences, 4, {}},
         {{2026, 1, 1}, {2027, 1, 1}},
         Dates({{2026, 1, 31}, {2026, 2, 28}, {2026, 3, 31}, {2026, 4, 30}})},
        {"last Friday, every month",
         {kMonthlyWeekday, 1, 5, 32},
         {2026, 1, 1},
         {kEndNever, 0, {}},
         {{2026, 1, 1}, {2026, 4, 1}},
         Dates({{2026, 1, 30}, {2026, 2, 27}, {2026, 3, 27}})},
        {"29 February",
         {kYearly, 2, 29, 0},
         {2024, 2, 29},
         {kEndAfterOccurrences, 3, {}},
         {{2020, 1, 1}, {2030, 1, 1}},
         Dates({{2024, 2, 29}, {2025, 2, 28}, {2026, 2, 28}})},
        {"first Monday of March",
         {kYearlyWeekday, 1, 2, 3},
         {2026, 1, 1},
         {kEndNever, 0, {}},
         {{2026, 1, 1}, {2028, 1, 1}},
         Dates({{2026, 3, 2}, {2027, 3, 1}})},
        {"a far range of a pattern without end",
         {kDaily, 0, 1, 0},
         {2000, 1, 1},
         {kEndNever, 0, {}},
         {{9000, 6, 1}, {9000, 6, 2}},
         Dates({{9000, 6, 1}})},
        {"a count of millions ends at the range",
         {kDaily, 0, 1, 0},
         {2026, 1, 1},
         {kEndAfterOccurrences, 50000000, {}},
         {{2026, 1, 2}, {2026, 1, 3}},
         Dates({{2026, 1, 2}})},
        {"no weekday bits",
         {kWeekly, 1, 0, 0},
         {2026, 1, 1},
         {kEndNever, 0, {}},
         {{2026, 1, 1}, {2027, 1, 1}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecurrencePattern pattern;
        // Gives midnight of the date; the time of day reaches the pattern separately, through
        // startTime.
        const auto day = [](const CivilDate& d) { return MakeTime(d.year, d.month, d.day); };
        pattern.type = c.kind.type;
        pattern.data1 = c.kind.data1;
        pattern.data2 = c.kind.data2;
        pattern.data3 = c.kind.data3;
        pattern.startTime = 10 * 3600;
        pattern.durationMinutes = 60;
        pattern.patternStartDate = day(c.start);
        pattern.endMethod = c.end.method;
        pattern.endAfterOccurrences = c.end.count;
        // Set for every row, also where the end method ignores it, so a pattern without end must
        // not be stopped by this value.
        pattern.patternEndDate = day(c.end.date);
        // Comparing whole vectors also checks the order and that no start appears twice.
        EXPECT_EQ(pattern.OccurrenceStarts(day(c.range.from), day(c.range.to)), c.expected);
    }
}

// The Tuesdays up to the range end are 1, 8, 15 and 22 December. The 8th is moved to Thursday the
// 10th and the 15th is deleted, which leaves three entries.
TEST(RecurrencePatternTest, ExceptionsReplaceOrRemoveTheirOccurrence)
{
    auto master = std::make_shared<CalEvent>();
    master->subject = "Weekly";
    master->recurrenceState = kRecurrenceMaster;
    master->pattern = std::make_shared<RecurrencePattern>();
    master->pattern->type = kWeekly;
    master->pattern->data1 = 1;
    master->pattern->data2 = 4; // Tuesday
    master->pattern->startTime = 9 * 3600;
    master->pattern->durationMinutes = 60;
    master->pattern->patternStartDate = MakeTime(2026, 12, 1);
    auto moved = std::make_shared<CalEvent>();
    moved->subject = "Moved";
    // The original start ties an exception to the occurrence it replaces, so it must equal the
    // generated start, 9:00 on that Tuesday, and not the new time.
    moved->exceptionStartOrig = MakeTime(2026, 12, 8, 9);
    moved->exceptionEndOrig = MakeTime(2026, 12, 8, 10);
    moved->startTime = MakeTime(2026, 12, 10, 14);
    moved->endTime = MakeTime(2026, 12, 10, 15);
    master->pattern->SetException(moved);
    auto deleted = std::make_shared<CalEvent>();
    deleted->exceptionDeleted = true;
    // A deletion needs no times of its own, just the original start of the occurrence to drop.
    deleted->exceptionStartOrig = MakeTime(2026, 12, 15, 9);
    master->pattern->SetException(deleted);

    const auto shown = ExpandEvent(master, MakeTime(2026, 12, 1), MakeTime(2026, 12, 23));
    std::vector<std::pair<CalTime, std::string>> got;
    for (const Occurrence& o : shown) {
        got.emplace_back(o.event->startTime, o.event->subject);
        // Holds for the moved entry too: an occurrence leads back to its master even when an
        // exception supplies the event.
        EXPECT_EQ(o.master, master);
    }
    const std::vector<std::pair<CalTime, std::string>> expected = {
        {MakeTime(2026, 12, 1, 9), "Weekly"},
        {MakeTime(2026, 12, 10, 14), "Moved"},
        {MakeTime(2026, 12, 22, 9), "Weekly"},
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(shown.front().event->recurrenceState, kRecurrenceOccurrence);
    // The test never sets this state on the exception; it comes from the calls above.
    EXPECT_EQ(moved->recurrenceState, kRecurrenceException);
}

// Returns null when the text does not load as an Event document, so callers check the pointer
// before using the event.
CalEventPtr ReadEvent(const std::string& document)
{
    auto load = PropExchange::ForLoading(document, "Event");
    if (!load) {
        return nullptr;
    }
    auto event = std::make_shared<CalEvent>();
    event->DoPropExchange(*load);
    return event;
}

// The number of entries follows from how many occurrences overlap the range, unless there are more
// than kMaxOccurrencesInRange; then the result stops exactly at that bound.
TEST(RecurrencePatternTest, OneEventExpandsToAtMostTheBoundOverARange)
{
    struct Case
    {
        const char* name;
        std::string document;
        std::size_t expected;
    };
    // The start dates are all 1 January, so the order of day and month in the text makes no
    // difference. Weekday bits 10 are 2 + 8, Monday and Wednesday, and 10080 minutes are 7 * 24 *
    // 60, one week.
    const Case cases[] = {
        // Every day since the year 100, each lasting about 4000 years: every one of them
        // overlaps the range.
        {"AncientAndEndless",
         R"(<Event RecurrenceState="1"><Pattern PatternStartDate="0100-01-01" )"
         R"(DurationMinutes="2147483647"/></Event>)",
         kMaxOccurrencesInRange},
        {"Daily",
         R"(<Event RecurrenceState="1"><Pattern StartTime="09:00:00" DurationMinutes="60" )"
         R"(PatternStartDate="2027-01-01"/></Event>)",
         42},
        // Mondays and Wednesdays: six of each in six weeks.
        {"WeeklyTwoDays",
         R"(<Event RecurrenceState="1"><Pattern StartTime="09:00:00" DurationMinutes="60" )"
         R"(RecurrenceType="2" RecurrenceOpt_Data1="1" RecurrenceOpt_Data2="10" )"
         R"(PatternStartDate="2027-01-01"/></Event>)",
         12},
        // Each lasting a week: the seven that began in the week before the range reach into it.
        {"DailyLastingAWeek",
         R"(<Event RecurrenceState="1"><Pattern StartTime="09:00:00" DurationMinutes="10080" )"
         R"(PatternStartDate="2027-01-01"/></Event>)",
         49},
    };
    // 1 March 2027 is a Monday and 42 days are six full weeks, so each weekday occurs six times in
    // the range.
    const CalTime from = MakeTime(2027, 3, 1);
    const CalTime to = from + 42 * kSecondsPerDay;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CalEventPtr event = ReadEvent(c.document);
        ASSERT_TRUE(event && event->pattern);
        const auto shown = ExpandEvent(event, from, to);
        EXPECT_EQ(shown.size(), c.expected);
        // The bound applies to the bare starts as well, not just to the expanded events.
        EXPECT_LE(event->pattern->OccurrenceStarts(from, to).size(), kMaxOccurrencesInRange);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // Strict on both sides: an event that merely touches the range does not overlap it. A
            // week-long one from 22 February 9:00 ends on 1 March 9:00 and counts; the one from
            // the 21st ends a day earlier and does not.
            EXPECT_LT(shown[i].event->startTime, to);
            EXPECT_GT(shown[i].event->endTime, from);
            if (i > 0) {
                EXPECT_LE(shown[i - 1].event->startTime, shown[i].event->startTime);
            }
        }
    }
}

// An exception that counts the copies made of it.
class CountedException final : public CalEvent
{
public:
    // Keeps a reference, so the counter must outlive this object.
    explicit CountedException(int& copies) : m_copies(copies) {}
    CalEventPtr Clone() const override
    {
        ++m_copies;
        // The qualified name calls the base version directly; a plain Clone() would call this
        // override again without end.
        return CalEvent::Clone();
    }

private:
    int& m_copies;
};

// Expanding a master must not copy its pattern for each occurrence, because that would also copy
// each exception again every time. The counting exception makes such copies visible.
TEST(RecurrencePatternTest, OccurrencesAreCopiedWithoutThePattern)
{
    int copies = 0;
    auto master = std::make_shared<CalEvent>();
    master->subject = "Daily";
    master->recurrenceState = kRecurrenceMaster;
    master->pattern = std::make_shared<RecurrencePattern>();
    master->pattern->startTime = 9 * 3600;
    master->pattern->durationMinutes = 60;
    master->pattern->patternStartDate = MakeTime(2027, 1, 1);
    auto moved = std::make_shared<CountedException>(copies);
    // Lies in January, outside the expanded range, so it replaces nothing there and any copy of it
    // could only come from copying the pattern.
    moved->exceptionStartOrig = MakeTime(2027, 1, 5, 9);
    moved->startTime = MakeTime(2027, 1, 5, 14);
    moved->endTime = MakeTime(2027, 1, 5, 15);
    master->pattern->SetException(moved);
    // A second pointer to the same pattern, kept to check identity afterwards.
    const std::shared_ptr<RecurrencePattern> pattern = master->pattern;

    const auto shown = ExpandEvent(master, MakeTime(2027, 3, 1), MakeTime(2027, 4, 12));
    ASSERT_EQ(shown.size(), 42u);
    // Copying the pattern along with each of the 42 occurrences would have raised this count.
    EXPECT_EQ(copies, 0);
    for (const Occurrence& o : shown) {
        EXPECT_EQ(o.event->recurrenceState, kRecurrenceOccurrence);
        EXPECT_EQ(o.event->subject, "Daily");
        EXPECT_FALSE(o.event->pattern);
        EXPECT_EQ(o.master, master);
    }
    // The master keeps its own pattern and exceptions.
    EXPECT_EQ(master->pattern, pattern);
    ASSERT_EQ(master->pattern->exceptions.size(), 1u);
    EXPECT_EQ(master->pattern->exceptions[0], moved);
    // A copy of the master still copies them.
    EXPECT_NE(master->Clone()->pattern, pattern);
    // The one copy comes from cloning the master just above, whose new pattern clones its single
    // exception.
    EXPECT_EQ(copies, 1);
}

TEST(PropExchangeTest, DefaultsAreLeftOutAndReadBack)
{
    auto store = PropExchange::ForStoring("Event");
    CalEvent event;
    event.eventId = 0xFFFFFFFE; // a temporary id keeps its bits
    event.startTime = MakeTime(2026, 12, 5, 9);
    event.endTime = MakeTime(2026, 12, 5, 10);
    // Holds characters that XML must escape. The CR LF in the body is a trap as well: an XML
    // parser turns a literal CR LF into a bare LF, so the CR survives only if it is escaped.
    event.subject = "a <b> & \"c\"";
    event.body = "line 1\r\nline 2";
    event.isReminder = true;
    event.DoPropExchange(*store);
    const std::string xml = store->GetXml();
    EXPECT_EQ(xml.find("Importance"), std::string::npos);
    // The search is case-sensitive, so the lower-case version in the XML declaration does not
    // match.
    EXPECT_EQ(xml.find("Version"), std::string::npos);
    EXPECT_NE(xml.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"), std::string::npos);

    auto load = PropExchange::ForLoading(xml, "Event");
    ASSERT_TRUE(load);
    CalEvent read;
    read.DoPropExchange(*load);
    EXPECT_EQ(read.eventId, 0xFFFFFFFEu);
    EXPECT_EQ(read.subject, event.subject);
    EXPECT_EQ(read.body, event.body);
    // Absent from the document, so this value comes from the default.
    EXPECT_EQ(read.importance, 1);
    EXPECT_TRUE(read.isReminder);
    EXPECT_EQ(read.startTime, event.startTime);

    // Loading yields null for empty text, for a different root element and for markup that is cut
    // off.
    EXPECT_FALSE(PropExchange::ForLoading("", "Event"));
    EXPECT_FALSE(PropExchange::ForLoading("<Calendar/>", "Event"));
    EXPECT_FALSE(PropExchange::ForLoading("<Event", "Event"));
}

// An event's texts come from colleagues: each comes back whole from its document, a NUL
// (which no document can hold) left out.
TEST(PropExchangeTest, OutsideTextsComeBackWholeInEveryText)
{
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.validUtf8)
            continue;
        SCOPED_TRACE(row.name);
        CalEvent event;
        event.startTime = MakeTime(2026, 12, 5, 9);
        event.endTime = MakeTime(2026, 12, 5, 10);
        // A different suffix per field shows a text cut short at a special character and two
        // fields that were swapped.
        event.subject = row.text + " subject";
        event.location = row.text + " location";
        event.body = row.text + " body";
        auto store = PropExchange::ForStoring("Event");
        event.DoPropExchange(*store);
        auto load = PropExchange::ForLoading(store->GetXml(), "Event");
        ASSERT_TRUE(load);
        CalEvent read;
        read.DoPropExchange(*load);
        std::string expected = row.text;
        std::erase(expected, '\0');
        EXPECT_EQ(read.subject, expected + " subject");
        EXPECT_EQ(read.location, expected + " location");
        EXPECT_EQ(read.body, expected + " body");
    }
}

// Custom properties are colleagues' too: each name and value comes back whole through the
// event's document, also a text of one control character and an empty one.
TEST(PropExchangeTest, CustomPropertiesComeBackWhole)
{
    std::vector<std::pair<std::string, std::string>> texts = {{"Control", "\x01"}, {"Empty", ""}};
    for (const test::HostileText& row : test::HostileTexts()) {
        if (row.validUtf8)
            texts.emplace_back(row.name, row.text);
    }
    for (const auto& [label, text] : texts) {
        SCOPED_TRACE(label);
        CalEvent event;
        // Uses the text both as a name and as a value; the second entry shows that order and type
        // stay with their own property.
        event.customProperties = {{text, text, 8}, {"room", text, 3}};
        auto store = PropExchange::ForStoring("Event");
        event.DoPropExchange(*store);
        auto load = PropExchange::ForLoading(store->GetXml(), "Event");
        ASSERT_TRUE(load);
        CalEvent read;
        read.DoPropExchange(*load);
        std::string expected = text;
        std::erase(expected, '\0');
        const std::vector<CustomProperty> properties = {{expected, expected, 8},
                                                        {"room", expected, 3}};
        EXPECT_EQ(read.customProperties, properties);
    }
}

// Event documents come from colleagues and the server: a number that fits 32 bits reads as
// those bits, written signed or not; a wider one keeps the default instead of being cut down to
// another event's id or another importance.
TEST(PropExchangeTest, NumbersWiderThan32BitsKeepTheDefault)
{
    struct Case
    {
        const char* text;
        std::uint32_t eventId;
        int importance;
    };
    // Widths are chosen so that cutting would show: 4294967311 is 2^32 + 15 and would become 15.
    // 4294967296 would become 0, which equals the default id, but the importance default of 1
    // gives it away.
    const Case cases[] = {
        {"15", 15u, 15},
        {"-1", 0xFFFFFFFFu, -1},
        {"4294967295", 0xFFFFFFFFu, -1},
        {"-2147483648", 0x80000000u, INT_MIN},
        {"0x10", 16u, 16},
        {"4294967311", 0u, 1},
        {"4294967296", 0u, 1},
        {"-2147483649", 0u, 1},
        {"99999999999999999999", 0u, 1},
        {"abc", 0u, 1},
        {"", 0u, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The same text goes into an unsigned and a signed property, so 4294967295 must read as
        // 0xFFFFFFFF in one and as -1 in the other.
        const std::string document =
            std::string("<Event EventID=\"") + c.text + "\" Importance=\"" + c.text + "\"/>";
        auto load = PropExchange::ForLoading(document, "Event");
        ASSERT_TRUE(load);
        CalEvent read;
        read.DoPropExchange(*load);
        EXPECT_EQ(read.eventId, c.eventId);
        EXPECT_EQ(read.importance, c.importance);
    }
}

TEST(MemoryDataProviderTest, RetrievesOnlyWhatMeetsTheRange)
{
    MemoryDataProvider provider;
    auto inside = provider.CreateNewEvent(1);
    inside->startTime = MakeTime(2026, 12, 5, 9);
    inside->endTime = MakeTime(2026, 12, 5, 10);
    auto outside = provider.CreateNewEvent(2);
    outside->startTime = MakeTime(2026, 12, 7, 9);
    outside->endTime = MakeTime(2026, 12, 7, 10);
    int changes = 0;
    // Installed after both events were created, so creating them is not part of the count.
    provider.SetChangeListener([&] { ++changes; });
    ASSERT_TRUE(provider.AddEvent(inside));
    ASSERT_TRUE(provider.AddEvent(outside));
    const auto shown = provider.RetrieveEvents(MakeTime(2026, 12, 5), MakeTime(2026, 12, 6));
    ASSERT_EQ(shown.size(), 1u);
    // A plain event is handed back as the very object that was added, not as a copy.
    EXPECT_EQ(shown[0].event, inside);
    EXPECT_TRUE(provider.DeleteEvent(outside));
    EXPECT_FALSE(provider.DeleteEvent(outside));
    // Two additions and one deletion; the second deletion finds nothing and must not notify.
    EXPECT_EQ(changes, 3);
}

} // namespace
} // namespace vexlo::cal
