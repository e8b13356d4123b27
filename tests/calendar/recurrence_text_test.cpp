// Typed times of day and durations of the recurrence window, and the ranges of its counts.

#include "calendar/recurrence_text.h"
#include "tests/support/operator_locale.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using namespace recurrence;

TEST(RecurrenceTextTest, TimesOfDay)
{
    struct Case
    {
        const char* text;
        int minutes;
    };
    const Case cases[] = {
        {"9:30", 570},
        {" 14:05 ", 845},
        {"9:", 540},
        {"24:00", 0},
        {"25:75", 75},
        {"9", -1},
        {":30", -1},
        {"9 :30", -1},
        {"", -1},
        {"abc", -1},
        // Digits of any length: read without overflow, hours mod 24.
        {"99999999999999999999:00", 15 * 60},
        {"12:99999999999999999999", 12 * 60 + 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseTimeOfDay(c.text), c.minutes);
    }
}

struct DurationCase
{
    const char* text;
    int minutes;
};
const DurationCase kDurationCases[] = {
    {"30", 30},        {"30 minutes", 30}, {"1.5 h", 90},
    {"2 hours", 120},  {"1 day", 1440},    {"2 weeks", 20160},
    {"0.5 days", 720}, {"1,5 h", 60},                              // a comma ends the number
    {"h", -1},         {"", -1},           {"99999999999999", -1}, // beyond 32 bits
};

TEST(RecurrenceTextTest, Durations)
{
    for (const DurationCase& c : kDurationCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseDuration(c.text), c.minutes);
    }
}

// The same texts read the same in an operator's locale with a decimal comma.
TEST(RecurrenceTextTest, DurationsReadAlikeInADecimalCommaLocale)
{
    test::ScopedOperatorLocale german("de_DE");
    if (!german.Active())
        GTEST_SKIP() << "no de_DE locale can be made here";
    for (const DurationCase& c : kDurationCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseDuration(c.text), c.minutes);
    }
}

TEST(RecurrenceTextTest, CountsThatWouldNeverAdvanceAreRefused)
{
    using F = RecurrenceField;
    struct Case
    {
        F field;
        long long value;
        bool accepted;
    };
    const Case cases[] = {
        {F::Interval, 0, false},     {F::Interval, 1, true},      {F::Interval, 999, true},
        {F::Interval, 1000, false},  {F::Interval, -1, false},    {F::Occurrences, 0, false},
        {F::Occurrences, 999, true}, {F::DayOfMonth, 0, false},   {F::DayOfMonth, 31, true},
        {F::DayOfMonth, 32, false},  {F::DayOfMonth, 999, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsRecurrenceValueInRange(c.field, c.value), c.accepted)
            << static_cast<int>(c.field) << " " << c.value;
}

} // namespace
} // namespace vexlo
