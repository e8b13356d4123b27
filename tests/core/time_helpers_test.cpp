#include "core/time_helpers.h"

#include "server/session_context.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace vexlo {
namespace {

// Runs the test in the Warsaw time zone (CET/CEST) with a known server offset, then puts
// both back.
class TimeHelpersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ"))
            m_savedTz = tz;
        setenv("TZ", "Europe/Warsaw", 1);
        tzset();
        m_savedDifference = GetSessionContext().loginInfo.timeDifference;
        GetSessionContext().loginInfo.timeDifference = 0;
    }

    void TearDown() override
    {
        GetSessionContext().loginInfo.timeDifference = m_savedDifference;
        if (m_savedTz)
            setenv("TZ", m_savedTz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    test::ScopedXdgHome m_home; // the session record's settings read no real home
    std::optional<std::string> m_savedTz;
    std::int64_t m_savedDifference = 0;
};

struct TimestampCase
{
    const char* text;
    std::int64_t utc; // seconds since 1970 in UTC
};

TEST_F(TimeHelpersTest, TimestampsAreLocalTimeAcrossDaylightSavingChanges)
{
    const TimestampCase cases[] = {
        {"20100115120000", 1263553200},      // winter: CET, UTC+1
        {"2010-01-15 12:00:00", 1263553200}, // the same moment in the long form
        {"20100701120000", 1277978400},      // summer: CEST, UTC+2
        {"20100328013000", 1269736200},      // spring-forward day, before the change
        {"20100328033000", 1269739800},      // spring-forward day, after the change
        {"20101031120000", 1288522800},      // fall-back day, after the change
        {"20101030120000", 1288432800},      // the day before, still summer time
        {"19991231235959", 946681199},
    };
    for (const TimestampCase& c : cases) {
        std::int64_t time = -1;
        ASSERT_TRUE(ParseTimestamp(c.text, time, false)) << c.text;
        EXPECT_EQ(time, c.utc) << c.text;
    }
}

TEST_F(TimeHelpersTest, MalformedTimestampsDoNotParse)
{
    const char* cases[] = {
        "20101301120000",  // month 13
        "201001151200000", // 15 characters
        "2010011512000",   // 13 characters
        "",
        "20100015120000", // month 0
        "20100132120000", // day 32
        "20100115240000", // hour 24
        "20100115126000", // minute 60
        "20100115120060", // second 60
        "2010011512000x",
        "2010-01-15T12:00:00", // wrong separator
        "2010/01/15 12:00:00",
        "-0100115120000",
    };
    for (const char* text : cases) {
        std::int64_t time = 42;
        EXPECT_FALSE(ParseTimestamp(text, time, false)) << text;
    }
}

TEST_F(TimeHelpersTest, ServerOffsetTurnsServerTimeIntoLocalTime)
{
    GetSessionContext().loginInfo.timeDifference = 3600;
    std::int64_t withOffset = 0;
    std::int64_t without = 0;
    ASSERT_TRUE(ParseTimestamp("20100701120000", withOffset, true));
    ASSERT_TRUE(ParseTimestamp("20100701120000", without, false));
    EXPECT_EQ(withOffset - without, 3600);

    std::string lastDay;
    std::string time = "20100701120000";
    FormatMessageTime(time, lastDay);
    EXPECT_EQ(time, "2010-07-01 13:00:00");
    EXPECT_EQ(lastDay, "2010-07-01");
}

TEST_F(TimeHelpersTest, MessageTimesShowTheDateOnlyWhenTheDayChanges)
{
    std::string lastDay;
    std::string first = "20100328013000";
    std::string second = "20100328033000";
    std::string nextDay = "20100329000001";
    FormatMessageTime(first, lastDay);
    FormatMessageTime(second, lastDay);
    FormatMessageTime(nextDay, lastDay);
    EXPECT_EQ(first, "2010-03-28 01:30:00");
    EXPECT_EQ(second, "03:30:00");
    EXPECT_EQ(nextDay, "2010-03-29 00:00:01");
    EXPECT_EQ(lastDay, "2010-03-29");
}

TEST_F(TimeHelpersTest, MessageTimeSpecialTexts)
{
    std::string lastDay = "2010-01-01";
    std::string dollar = "$";
    std::string other = "12:00";
    std::string bad = "20101301120000";
    FormatMessageTime(dollar, lastDay);
    FormatMessageTime(other, lastDay);
    FormatMessageTime(bad, lastDay);
    EXPECT_EQ(dollar, "");
    EXPECT_EQ(other, "12:00");
    EXPECT_EQ(bad, "");
    EXPECT_EQ(lastDay, "2010-01-01");
}

} // namespace
} // namespace vexlo
