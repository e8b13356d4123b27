#include "core/url_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace vexlo {
namespace {

struct EncodeCase
{
    std::string text;
    std::string encoded;
};

TEST(UrlEncodingTest, EncodesPercentBlanksControlsAndNonAsciiAndKeepsReserved)
{
    const EncodeCase cases[] = {
        {"", ""},
        {"100% a\tb\xC4\x85", "100%25%20a%09b%C4%85"},
        {"/path/x?a=1&b=2", "/path/x?a=1&b=2"},
        {"$+,.:;@-_!*()'", "$+,.:;@-_!*()'"},
        {"\"<>#{}|\\^~[]`", "%22%3C%3E%23%7B%7D%7C%5C%5E%7E%5B%5D%60"},
        {"\xE2\x82\xAC", "%E2%82%AC"},        // euro sign
        {"\xF0\x9F\x98\x80", "%F0%9F%98%80"}, // outside the BMP: four escapes
        {"\x01\x1F\x7F", "%01%1F%7F"},
        {"AZaz09", "AZaz09"},
    };
    for (const EncodeCase& c : cases)
        EXPECT_EQ(UrlEncode(c.text), c.encoded) << c.text;
}

TEST(UrlEncodingTest, InvalidUtf8IsEncodedAsReplacementCharacter)
{
    EXPECT_EQ(UrlEncode("a\xFF"), "a%EF%BF%BD");
}

TEST(UrlEncodingTest, QueryValueCannotAddParametersOrEndTheQuery)
{
    EXPECT_EQ(UrlEncodeQueryValue("A & B"), "A%20%26%20B");
    EXPECT_EQ(UrlEncodeQueryValue("k=v+w?x#y"), "k%3Dv%2Bw%3Fx%23y");
    EXPECT_EQ(UrlEncodeQueryValue("50%"), "50%25");
    // What the query value encodes decodes back to the value.
    const std::string value = "Tom & Jerry = 100% + \xC4\x85?#";
    EXPECT_EQ(UrlDecode(UrlEncodeQueryValue(value)), value);
}

TEST(UrlEncodingTest, DecodesOnlyWhatTheRulesAllow)
{
    const EncodeCase cases[] = {
        // encoded -> decoded
        {"%E2%82%AC", "\xE2\x82\xAC"},
        {"%e2%82%ac", "\xE2\x82\xAC"},
        {"%41", "%41"}, // escaped letter stays
        {"%30", "%30"}, // escaped digit stays
        {"%3D", "="},
        {"%20", " "},
        {"%1F", "\x1F"},
        {"%7F", "\x7F"},
        {"%2541", "%41"}, // a decoded "%" is not decoded again
        {"50%", "50%"},   // lone percent at the end
        {"50%4", "50%4"}, // percent and one hex digit at the end
        {"%zz", "%zz"},
        {"%C4", "%C4"},             // a lead byte without its continuation
        {"%C4%41", "%C4%41"},       // not UTF-8
        {"%80", "%80"},             // a continuation byte alone
        {"%C0%80", "%C0%80"},       // overlong form
        {"%ED%A0%80", "%ED%A0%80"}, // encoded surrogate
        {"a%2Fb%3Fc%26d", "a/b?c&d"},
        {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
    };
    for (const EncodeCase& c : cases)
        EXPECT_EQ(UrlDecode(c.text), c.encoded) << c.text;
}

TEST(UrlEncodingTest, PercentZeroZeroNeverBecomesNul)
{
    const std::string decoded = UrlDecode("a%00b");
    EXPECT_EQ(decoded, "a%00b");
    EXPECT_EQ(decoded.find('\0'), std::string::npos);
}

TEST(UrlEncodingTest, EncodeThenDecodeGivesTheTextBack)
{
    const std::string texts[] = {
        "plain",          "100% sure",    "tab\there",      "\xC5\xBC\xC3\xB3\xC5\x82w",
        "<a href=\"x\">", "ctrl\x01\x1F", "\xE2\x82\xAC 5", "#hash{x}|y^z~[w]`",
    };
    for (const std::string& text : texts)
        EXPECT_EQ(UrlDecode(UrlEncode(text)), text) << text;
}

TEST(UrlEncodingTest, PercentEncodeByteUsesTheLowByteInUpperCase)
{
    EXPECT_EQ(PercentEncodeByte(0x0A), "%0A");
    EXPECT_EQ(PercentEncodeByte(0xFF), "%FF");
    EXPECT_EQ(PercentEncodeByte(0x1AB), "%AB");
}

} // namespace
} // namespace vexlo
