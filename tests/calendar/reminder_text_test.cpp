// Reminder times typed and shown: the units, decimal commas, texts without a number and
// numbers beyond the 32-bit range.

#include "calendar/reminder_text.h"
#include "tests/support/operator_locale.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

struct TypedCase
{
    const char* text;
    int minutes;
};
const TypedCase kTypedCases[] = {
    {"2 h", 120},
    {"1,5 d", 2160},
    {"45", 45},
    {"  10 min  ", 10},
    {"3 Hours", 180},
    {"1 WEEK", 10080},
    {"0.5h", 30},
    {"7 parsecs", 7}, // an unknown unit leaves minutes
    {"abc", kNoReminderValue},
    {"", kNoReminderValue},
    {"h 2", kNoReminderValue},
    // Beyond the 32-bit range: refused, never cut.
    {"99999999999", kNoReminderValue},
    {"400000 w", kNoReminderValue},
    {"1e400", 1}, // the number ends at the "e"
    {"2147483647", 2147483647},
};

TEST(ReminderTextTest, TypedTextsBecomeMinutes)
{
    for (const TypedCase& c : kTypedCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseReminderText(c.text), c.minutes);
    }
}

// The same texts read the same in an operator's locale with a decimal comma.
TEST(ReminderTextTest, TypedTextsReadAlikeInADecimalCommaLocale)
{
    test::ScopedOperatorLocale german("de_DE");
    if (!german.Active())
        GTEST_SKIP() << "no de_DE locale can be made here";
    for (const TypedCase& c : kTypedCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseReminderText(c.text), c.minutes);
    }
}

TEST(ReminderTextTest, MinutesShowInTheLargestWholeUnit)
{
    struct Case
    {
        int minutes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0 minute"},   {1, "1 minute"},    {5, "5 minutes"},   {90, "90 minutes"},
        {120, "2 hours"},  {300, "5 hours"},   {1440, "1 day"},    {2880, "2 days"},
        {10080, "1 week"}, {20160, "2 weeks"}, {50400, "5 weeks"}, {15, "15 minutes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minutes);
        EXPECT_EQ(ReminderMinutesToText(c.minutes), c.text);
        // What is shown reads back to the same minutes.
        EXPECT_EQ(ParseReminderText(ReminderMinutesToText(c.minutes)), c.minutes);
    }
}

} // namespace
} // namespace vexlo
