#include "shell/web_panel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vexlo {
namespace {

// What the operator saves reads back at the next sign-in as the same panel.
TEST(WebPanelValueTest, ASavedPanelReadsBackWithItsNameAndBody)
{
    struct Case
    {
        const char* label;
        std::string name;
        std::string body;
    };
    const Case cases[] = {
        {"plain", "Orders", "<b>Today</b>\r\nTomorrow"},
        {"blanks only", "   ", "x"},
        {"a tab", "\t", "x"},
        {"markup and quotes", "<A & \"B\">", "&amp; %"},
        {"empty body", "Links", ""},
    };
    for (const Case& c : cases) {
        const std::optional<StoredWebPanel> panel =
            ParseWebPanel(FormatWebPanel(33305, c.name, c.body));
        ASSERT_TRUE(panel.has_value()) << c.label;
        EXPECT_EQ(panel->id, 33305) << c.label;
        EXPECT_EQ(panel->name, c.name) << c.label;
        EXPECT_EQ(panel->body, c.body) << c.label;
        EXPECT_EQ(panel->url, "") << c.label;
    }
}

TEST(WebPanelValueTest, AnAddressOfBlanksIsNoAddress)
{
    const std::optional<StoredWebPanel> panel =
        ParseWebPanel("<panel><id>7</id><name>W</name><url>  </url><body>shown</body></panel>");
    ASSERT_TRUE(panel.has_value());
    EXPECT_EQ(panel->url, "");
    EXPECT_EQ(panel->body, "shown");
}

} // namespace
} // namespace vexlo
