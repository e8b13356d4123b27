/*
 * Checks the page that shows a visitor on a map, from the coordinate texts to the finished markup.
 * ParseMapCoordinate is tried on its own with a table of texts; BuildVisitorMapPage gets a Visitor
 * filled through SetProperty, and its result is searched for pieces that must or must not be
 * there. An empty string from it means that no page could be made.
 */
#include "visitors/visitor_map_page.h"

#include "tests/support/operator_locale.h"
#include "visitors/visitor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace vexlo;

namespace {

TEST(VisitorMapPageTest, CoordinatesAreOnlyPlainDecimalsInRange)
{
    // The limit bounds the magnitude on both sides and is itself allowed: 90 passes with limit 90,
    // 90.5 does not. The form counts as well as the value, so "00012.5" is refused although 12.5
    // is in range.
    const struct
    {
        const char* text;
        double limit;
        // Empty for a refused text, which keeps a refusal apart from the valid coordinate 0.
        std::optional<double> value;
    } rows[] = {
        {"52.52", 90, 52.52},       {"-74.00", 180, -74.0},        {"0", 90, 0.0},
        {"90", 90, 90.0},           {"-180", 180, -180.0},         {"90.5", 90, std::nullopt},
        {"181", 180, std::nullopt}, {"", 90, std::nullopt},        {"-", 90, std::nullopt},
        {"1e2", 90, std::nullopt},  {" 12", 90, std::nullopt},     {"12 ", 90, std::nullopt},
        {"nan", 90, std::nullopt},  {"inf", 90, std::nullopt},     {"+12", 90, std::nullopt},
        {"12.", 90, std::nullopt},  {".5", 90, std::nullopt},      {"1;alert(1)", 90, std::nullopt},
        {"0x10", 90, std::nullopt}, {"00012.5", 90, std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ParseMapCoordinate(row.text, row.limit), row.value) << '"' << row.text << '"';
}

TEST(VisitorMapPageTest, PageEscapesEveryTextAndPlacesTheMarker)
{
    Visitor visitor("v1");
    visitor.SetProperty("</script><script>alert(1)</script>", "country");
    visitor.SetProperty("\"onload=\"alert(2)", "region");
    visitor.SetProperty("K\xC3\xB6ln & <Bonn>", "city");
    visitor.SetProperty("50.94", "latitude");
    visitor.SetProperty("6.96", "longitude");
    const std::string page = BuildVisitorMapPage(visitor);
    // Stops here on an empty page, since the searches for absent text below would all pass on one.
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_EQ(page.find("\"onload=\"alert"), std::string::npos);
    EXPECT_NE(page.find("&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("K\xC3\xB6ln &amp; &lt;Bonn&gt;"), std::string::npos);
    // Exactly the page's own script element.
    EXPECT_EQ(page.find("<script", page.find("<script") + 1), std::string::npos);
    // The marker on the equirectangular plane: x = longitude + 180, y = 90 - latitude.
    EXPECT_NE(page.find("cx=\"186.9600\" cy=\"39.0600\""), std::string::npos);
    EXPECT_NE(page.find("id=\"map\""), std::string::npos);
    EXPECT_NE(page.find("onload=\"load()\" onunload=\"unload()\""), std::string::npos);
    EXPECT_NE(page.find("encoding=\"UTF-8\""), std::string::npos);
    EXPECT_EQ(page.find("http://maps"), std::string::npos) << "no outside script";
    EXPECT_EQ(page.find("src="), std::string::npos) << "nothing loaded from outside";
}

// The coordinates come from the server with a point and go into the page's drawing, which
// knows only the point, whatever the operator's decimal separator is.
TEST(VisitorMapPageTest, CoordinatesKeepThePointInADecimalCommaLocale)
{
    test::ScopedOperatorLocale german("de_DE");
    if (!german.Active())
        GTEST_SKIP() << "no de_DE locale can be made here";
    // A parser that followed the locale would stop at the point and give 52.
    EXPECT_EQ(ParseMapCoordinate("52.52", 90), 52.52);
    EXPECT_EQ(ParseMapCoordinate("-74.25", 180), -74.25);
    Visitor visitor("v1");
    visitor.SetProperty("50.94", "latitude");
    visitor.SetProperty("6.96", "longitude");
    const std::string page = BuildVisitorMapPage(visitor);
    // 6.96 + 180 gives 186.9600 and 90 - 50.94 gives 39.0600; a comma in either number would make
    // the search fail.
    EXPECT_NE(page.find("cx=\"186.9600\" cy=\"39.0600\""), std::string::npos) << page;
}

TEST(VisitorMapPageTest, NoPageWithoutAcceptableCoordinates)
{
    Visitor visitor("v1");
    visitor.SetProperty("France", "country");
    visitor.SetProperty("48.85", "latitude");
    EXPECT_EQ(BuildVisitorMapPage(visitor), "") << "no longitude";
    // Begins with a valid number, so reading only the leading digits would wrongly accept it. The
    // latitude set above stays in place, leaving the longitude to decide each result.
    visitor.SetProperty("2.35); alert(1", "longitude");
    EXPECT_EQ(BuildVisitorMapPage(visitor), "");
    visitor.SetProperty("2.35", "longitude");
    EXPECT_NE(BuildVisitorMapPage(visitor), "");
}

} // namespace
