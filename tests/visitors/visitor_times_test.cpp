// The "Time on page" and "Time on site" texts the lists show for every visitor.

#include "visitors/visitor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using namespace vexlo;

namespace {

TEST(VisitorTimesTest, SpansShowAsHoursMinutesAndSecondsOfTheDay)
{
    const struct
    {
        std::int64_t span;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},    {9, "00:00:09"},     {61, "00:01:01"},
        {3661, "01:01:01"}, {86399, "23:59:59"}, {86400 + 3723, "01:02:03"},
        {-30, "00:00:00"}, // a start in the future counts from now
    };
    for (const auto& c : cases) {
        Visitor visitor("v1");
        visitor.StoreState(kVisitorBrowsing);
        const std::int64_t now = 1'800'000'000;
        visitor.visitStarted = now - c.span;
        visitor.pageEnteredTime = now - c.span;
        EXPECT_EQ(visitor.GetTimeOnSite(now), c.text) << c.span;
        EXPECT_EQ(visitor.GetTimeOnPage(now), c.text) << c.span;
    }
}

TEST(VisitorTimesTest, AVisitorWhoLeftKeepsTheTimeOfItsLastSighting)
{
    Visitor visitor("v1");
    visitor.StoreState(kVisitorBrowsing);
    visitor.visitStarted = 1000;
    EXPECT_EQ(visitor.GetTimeOnSite(1125), "00:02:05");
    visitor.StoreState(kVisitorLeft);
    EXPECT_EQ(visitor.GetTimeOnSite(5000), "00:02:05") << "the clock stopped when it left";
}

} // namespace
