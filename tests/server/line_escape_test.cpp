/*
 * Pins how fields are escaped in place: EscapeField rewrites a text so that it holds no caret,
 * hyphen or line feed, and two functions turn it back. UnescapeField and UnescapeWideField differ
 * in one point: only the first also reads "%5E;" as a caret. Fixed tables cover each direction,
 * then awkward and random texts make the round trip. A lone LF returns as CR LF, and NUL
 * characters are dropped by the escaping.
 */
#include "core/line_escape.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

namespace vexlo {
namespace {

TEST(LineEscapeTest, FieldEscapingTable)
{
    // CR LF counts as a pair: in "\r\r\n" the first CR has no LF after it and becomes "&#13;", the
    // other two characters become one "<BR>". The texts with NUL are given a length, since a plain
    // literal would end at its first NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a&b", "a&amp;b"},
        {"x^y-z", "x&#94;y&#45;z"},
        {"<b>", "&lt;b&gt;"},
        {"one\r\ntwo\nthree\rfour", "one<BR>two<BR>three&#13;four"},
        {"ends with cr\r", "ends with cr&#13;"},
        {"\r\r\n", "&#13;<BR>"},
        {"&#45;", "&amp;#45;"},
        {std::string("a\0b\0", 4), "ab"},
        {std::string("\0-\0", 3), "&#45;"},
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

TEST(LineEscapeTest, EachEscapeIsDecodedExactlyOnce)
{
    // Left to right, one pass: what an escape produces is never read again, so texts that
    // look like escapes travel as typed.
    const std::pair<std::string, std::string> cases[] = {
        {"&lt;BR&gt;", "<BR>"},       {"&amp;lt;", "&lt;"},   {"&amp;amp;", "&amp;"},
        {"&amp;#45;", "&#45;"},       {"&lt;&gt;", "<>"},     {"<BR><BR>", "\r\n\r\n"},
        {"&&amp;;", "&&;"},           {"&#94&#45;", "&#94-"}, {"&LT;<br>", "&LT;<br>"},
        {"trailing &", "trailing &"}, {"&am", "&am"},         {"<BR", "<BR"},
    };
    // An ampersand that starts no complete escape stays: in "&&amp;;" the first one is kept and
    // "&amp;" gives the second, so "&&;" comes out. "&#94" is kept because its semicolon is
    // missing.
    for (const auto& [escaped, plain] : cases) {
        std::string wide = escaped;
        UnescapeWideField(wide);
        EXPECT_EQ(wide, plain) << escaped;
        std::string field = escaped;
        UnescapeField(field);
        EXPECT_EQ(field, plain) << escaped;
    }
}

TEST(LineEscapeTest, TextsThatLookLikeEscapesRoundTrip)
{
    // What a user may type: literal entities and line-break tags come back unchanged.
    const std::string texts[] = {"<BR>",       "a<BR>b",      "&lt;",       "&amp;",
                                 "&#45;&#94;", "<b>&gt;</b>", "x&amp;lt;y", "1 - 2 ^ 3 & 4",
                                 "&",          "<",           ">",          ""};
    for (const std::string& original : texts) {
        std::string text = original;
        EscapeField(text);
        EXPECT_EQ(text.find_first_of("^-\n"), std::string::npos) << original;
        std::string wide = text;
        UnescapeWideField(wide);
        EXPECT_EQ(wide, original) << original;
        UnescapeField(text);
        EXPECT_EQ(text, original) << original;
    }
}

TEST(LineEscapeTest, OnlyTheFieldUnescapingKnowsTheOldCaretForm)
{
    std::string wide = "a%5E;b";
    UnescapeWideField(wide);
    EXPECT_EQ(wide, "a%5E;b");
    std::string field = "a%5E;b&amp;5E;";
    UnescapeField(field);
    EXPECT_EQ(field, "a^b&5E;");
}

TEST(LineEscapeTest, RandomTextsRoundTripWithLineEndsAsCrLf)
{
    // Texts made of the characters that matter, including pieces of escapes.
    const std::string alphabet = "&^-<>\r\nBRamplgt;#945%E x";
    // The fixed seed gives the same texts in every run, so a failure can be repeated.
    std::mt19937 random(20240611);
    for (int round = 0; round < 2000; ++round) {
        std::string original;
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i)
            original += alphabet[random() % alphabet.size()];
        // A line end comes back as CR LF; a lone CR stays.
        std::string expected;
        // LF LF becomes CR LF CR LF, while CR CR LF stays as it is. Testing i == 0 first keeps i -
        // 1 from being used at the start.
        for (std::size_t i = 0; i < original.size(); ++i) {
            if (original[i] == '\n' && (i == 0 || original[i - 1] != '\r'))
                expected += '\r';
            expected += original[i];
        }
        std::string text = original;
        EscapeField(text);
        ASSERT_EQ(text.find_first_of("^-\n"), std::string::npos) << original;
        // The alphabet can spell "%5E;", which UnescapeField would turn into a caret, so the round
        // trip uses the wide form.
        UnescapeWideField(text);
        ASSERT_EQ(text, expected) << original;
    }
}

} // namespace
} // namespace vexlo
