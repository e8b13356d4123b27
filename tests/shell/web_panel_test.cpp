#include "shell/web_panel.h"

#include "platform/text/text.h"
#include "tests/support/hostile_texts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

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

// A name stored by another tool may hold character references to surrogates or to numbers
// above U+10FFFF, which read as bytes that are no UTF-8: stored again, the value is UTF-8 (a
// line to the server may carry no other) and reads back with the same bytes.
TEST(WebPanelValueTest, ANameWithSurrogateReferencesIsStoredAsUtf8AndReadsBackTheSame)
{
    for (const char* name : {"a &#xD800; b", "&#xDFFF;&#xDBFF;&#xDC00;", "&#xD83D; &amp; \xC3\xA9",
                             "&#x110000; b", "a &#x1FFFFF;&#x10FFFF;&#x10000;",
                             "&#xFFFFFFFF; &#x400041;", "&#x200000;\xF0\x9F\x98\x80&#x3FFFFF;"}) {
        SCOPED_TRACE(name);
        const std::optional<StoredWebPanel> read = ParseWebPanel(
            std::string("<panel><id>33301</id><name>") + name + "</name><body>x</body></panel>");
        ASSERT_TRUE(read.has_value());
        const std::string value = FormatWebPanel(33301, read->name, "x");
        EXPECT_TRUE(platform::IsValidUtf8(value)) << value;
        const std::optional<StoredWebPanel> again = ParseWebPanel(value);
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->name, read->name);
    }
}

// A body may hold "%5E;" (a percent-encoded caret before a semicolon in a link), which the
// old caret form reads as "^": saved and read back, the body is the one the operator typed,
// and so is every outside text (with its line breaks as CR LF, and without a NUL, which the
// stored escaping leaves out).
TEST(WebPanelValueTest, ABodyReadsBackAsTyped)
{
    std::vector<std::string> bodies = {
        "<a href=\"https://shop.example/?q=a%5E;b\">Shop</a>",
        "%5E;",
        "%5E;%5E;",
        "%%5E;5E;",
        "&#37;5E;",
        "%5E;&#94;^-<BR>",
    };
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.validUtf8)
            continue;
        bodies.push_back(row.text);
        bodies.push_back(row.text + "%5E;");
    }
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body.substr(0, 40));
        const std::optional<StoredWebPanel> panel =
            ParseWebPanel(FormatWebPanel(33305, "Links", body));
        ASSERT_TRUE(panel.has_value());
        std::string expected;
        for (std::size_t at = 0; at < body.size(); ++at) {
            if (body[at] == '\0')
                continue;
            if (body[at] == '\n' && (at == 0 || body[at - 1] != '\r'))
                expected += '\r';
            expected += body[at];
        }
        EXPECT_EQ(panel->body, expected);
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

// A panel's address as it was typed: a scheme in capitals or blanks around the address still
// open that address, never "http://" put in front of it.
TEST(WebPanelRedirectTest, AnAddressTypedInCapitalsOrWithBlanksOpensThatAddress)
{
    struct Case
    {
        std::string stored;
        std::string opened;
    };
    const Case cases[] = {
        {"HTTPS://panel.example.com/Orders", "HTTPS://panel.example.com/Orders"},
        {"Http://panel.example.com/", "Http://panel.example.com/"},
        {"  https://panel.example.com/a b\r\n", "https://panel.example.com/a b"},
        {"\tpanel.example.com ", "http://panel.example.com"},
        {"https:/panel.example.com", "http://https:/panel.example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(BuildRedirectPage(c.stored),
                  "<html><script>document.location = \"" + c.opened + "\"</script></html>");
    }
}

} // namespace
} // namespace vexlo
