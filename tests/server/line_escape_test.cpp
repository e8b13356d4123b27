#include "server/line_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace vexlo {
namespace {

TEST(LineEscapeTest, FieldEscapingTable)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a&b", "a&amp;b"},
        {"x^y-z", "x&#94;y&#45;z"},
        {"<b>", "&lt;b&gt;"},
        {"one\r\ntwo\nthree\rfour", "one<BR>two<BR>three\rfour"},
        {"&#45;", "&amp;#45;"},
    };
    for (const auto& [plain, escaped] : cases) {
        std::string text = plain;
        EscapeField(text);
        EXPECT_EQ(text, escaped) << plain;
    }
}

TEST(LineEscapeTest, UnescapeReversesEscapeAndKnowsTheOldCaretForm)
{
    const std::string texts[] = {"Jean-Pierre", "a & b ^ c", "<x>&lt;",
                                 "l1\r\nl2",    "&amp;#94;", "--^^&&"};
    for (const std::string& original : texts) {
        std::string text = original;
        EscapeField(text);
        UnescapeField(text);
        EXPECT_EQ(text, original) << original;
    }
    std::string caret = "a%5E;b<BR>c";
    UnescapeField(caret);
    EXPECT_EQ(caret, "a^b\r\nc");
    std::string lone = "x\ny";
    EscapeField(lone);
    UnescapeField(lone);
    EXPECT_EQ(lone, "x\r\ny"); // a lone LF comes back as CR LF
}

} // namespace
} // namespace vexlo
