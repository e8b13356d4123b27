#include "platform/text/text.h"
#include "tests/support/operator_locale.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <iconv.h>
#include <string>
#include <vector>

namespace vexlo::platform {
namespace {

static_assert(std::endian::native == std::endian::little, "the iconv references are LE");

// glibc's iconv is an implementation independent of ours; it fails on what it cannot map.
bool Iconv(const char* to, const char* from, const std::string& in, std::string& out)
{
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string input = in;
    out.assign(input.size() * 4 + 16, '\0');
    char* inPtr = input.data();
    std::size_t inLeft = input.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t result = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    ::iconv_close(cd);
    if (result == static_cast<std::size_t>(-1) || inLeft != 0)
        return false;
    out.resize(out.size() - outLeft);
    return true;
}

std::u16string FromUtf16Le(const std::string& bytes)
{
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    return text;
}

std::size_t CodePointsIn(const std::u16string& text)
{
    std::size_t count = 0;
    for (char16_t unit : text)
        count += unit < 0xDC00 || unit > 0xDFFF; // a low surrogate ends a pair already counted
    return count;
}

struct Utf8Case
{
    const char* name;
    std::string bytes;
    std::u16string expected;
    bool valid;
};

// Bad sequences: one U+FFFD per maximal ill-formed subpart, and no good character after a
// truncated sequence is swallowed.
const Utf8Case kUtf8Cases[] = {
    {"Empty", "", u"", true},
    {"Ascii", "Hello", u"Hello", true},
    {"EmbeddedNul", std::string("a\0b", 3), std::u16string(u"a\0b", 3), true},
    {"TwoThreeFourBytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E9\u20AC\U0001F600", true},
    {"HighestScalar", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
    {"ReplacementCharacterItself", "\xEF\xBF\xBD", u"\uFFFD", true},
    {"InvalidByteKeepsNeighbours", std::string{'a', '\xFF', 'b'}, u"a\uFFFDb", false},
    {"LoneContinuation", "\x80x", u"\uFFFDx", false},
    {"OverlongTwoBytes", "\xC0\xAF", u"\uFFFD\uFFFD", false},
    {"OverlongThreeBytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},
    {"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
    {"AboveU10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
    {"LeadByteF5", "\xF5\x80", u"\uFFFD\uFFFD", false},
    {"TruncatedAtEnd", "ab\xE2\x82", u"ab\uFFFD", false},
    {"TruncatedBeforeAscii", "\xE2\x82x", u"\uFFFDx", false},
    {"TruncatedBeforeMultiByte", "\xF0\x9F\x98\xC3\xA9", u"\uFFFD\u00E9", false},
    {"UnicodeStandardExample", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
     u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd", false},
};

class Utf8DecodeTest : public ::testing::TestWithParam<Utf8Case>
{
};

TEST_P(Utf8DecodeTest, BadSequencesBecomeReplacementAndTheRestConverts)
{
    const Utf8Case& c = GetParam();
    EXPECT_EQ(Utf8ToUtf16(c.bytes), c.expected);
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
    EXPECT_EQ(CountCharacters(c.bytes), CodePointsIn(c.expected));
    const std::string repaired = MakeValidUtf8(c.bytes);
    EXPECT_EQ(repaired, Utf16ToUtf8(c.expected));
    EXPECT_TRUE(IsValidUtf8(repaired));
    if (c.valid) {
        EXPECT_EQ(repaired, c.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Text, Utf8DecodeTest, ::testing::ValuesIn(kUtf8Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TextTest, EveryScalarValueConvertsLikeIconv)
{
    std::string utf32;
    std::size_t count = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        utf32.append(reinterpret_cast<const char*>(&cp), sizeof cp);
        ++count;
    }
    std::string utf8;
    std::string utf16Bytes;
    ASSERT_TRUE(Iconv("UTF-8", "UTF-32LE", utf32, utf8));
    ASSERT_TRUE(Iconv("UTF-16LE", "UTF-32LE", utf32, utf16Bytes));
    const std::u16string utf16 = FromUtf16Le(utf16Bytes);

    EXPECT_TRUE(Utf8ToUtf16(utf8) == utf16);
    EXPECT_TRUE(Utf16ToUtf8(utf16) == utf8);
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_EQ(CountCharacters(utf8), count);

    const std::string narrowed = NarrowToAnsi(utf16);
    ASSERT_EQ(narrowed.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const char expected = i < 0x80 ? static_cast<char>(i) : '?';
        ASSERT_EQ(narrowed[i], expected) << "code point index " << i;
    }
}

struct Utf16Case
{
    const char* name;
    std::u16string units;
    std::string expected;
};

TEST(TextTest, LoneSurrogatesBecomeReplacementInUtf8)
{
    const char16_t high = 0xD83D;
    const char16_t low = 0xDE00;
    const std::string fffd = "\xEF\xBF\xBD";
    const std::string emoji = "\xF0\x9F\x98\x80";
    const Utf16Case cases[] = {
        {"ValidPair", {u'a', high, low, u'b'}, "a" + emoji + "b"},
        {"HighBeforeAscii", {u'a', high, u'b'}, "a" + fffd + "b"},
        {"HighAtEnd", {u'a', high}, "a" + fffd},
        {"LowAlone", {low, u'b'}, fffd + "b"},
        {"PairInWrongOrder", {low, high}, fffd + fffd},
        {"TwoHighsThenLow", {high, high, low}, fffd + emoji},
    };
    for (const Utf16Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf16ToUtf8(c.units), c.expected);
    }
}

TEST(TextTest, AnsiValidUtf8PassesUnchanged)
{
    const std::string cases[] = {"", "plain ASCII", "Zo\xC3\xAB", "\xE2\x82\xAC 5",
                                 "\xF0\x9F\x98\x80"};
    for (const std::string& text : cases)
        EXPECT_EQ(AnsiToUtf8(text), text);
}

TEST(TextTest, AnsiEveryHighByteDecodesAsWindows1252)
{
    // Bytes the code page leaves undefined become the C1 control with the same number.
    const unsigned undefinedBytes[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
        SCOPED_TRACE(byte);
        const std::string text(1, static_cast<char>(byte));
        std::string expected;
        bool undefined = false;
        for (unsigned u : undefinedBytes)
            undefined = undefined || u == byte;
        if (undefined)
            expected = Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(byte)));
        else
            ASSERT_TRUE(Iconv("UTF-8", "CP1252", text, expected));
        EXPECT_EQ(AnsiToUtf8(text), expected);
    }
}

TEST(TextTest, AnsiOneBadByteDecodesTheWholeTextAsWindows1252)
{
    // The UTF-8 "é" is read as its two Windows-1252 characters too: a text is one or the
    // other, never a mix.
    EXPECT_EQ(AnsiToUtf8("caf\xC3\xA9 \x80 Zo\xEB"), "caf\xC3\x83\xC2\xA9 \xE2\x82\xAC Zo\xC3\xAB");
    // Nothing is dropped: a long text with one bad byte at its end keeps every character.
    const std::string longText = std::string(1000, 'x') + "\x93quoted\x94";
    EXPECT_EQ(AnsiToUtf8(longText), std::string(1000, 'x') + "\xE2\x80\x9Cquoted\xE2\x80\x9D");
}

// Documents name their character set; a byte the set cannot decode costs one U+FFFD and the
// rest is read on, and a name that is no set (or asks the converter for more than a set)
// is refused.
TEST(TextTest, CharsetToUtf8ReadsTheNamedSet)
{
    const struct
    {
        const char* charset;
        std::string bytes;
        bool ok;
        std::string utf8;
    } cases[] = {
        {"windows-1252", "\x93q\x94 caf\xC3\xA9", true,
         "\xE2\x80\x9Cq\xE2\x80\x9D caf\xC3\x83\xC2\xA9"},
        {" 'ISO-8859-1' ",
         "\x80"
         "5",
         true,
         "\xE2\x82\xAC"
         "5"},
        {"US-ASCII", "\x96", true, "\xE2\x80\x93"},
        {"utf-8", "ok \xFF", true, "ok \xEF\xBF\xBD"},
        {"KOI8-R", "\xF0\xD2\xC9", true, "\xD0\x9F\xD1\x80\xD0\xB8"},
        // Shift_JIS: a lead byte at the end has no second byte.
        {"Shift_JIS", "\x82\xA0x\x82", true, "\xE3\x81\x82x\xEF\xBF\xBD"},
        {"UTF-16LE", std::string("a\0\x00\xD8", 4), true, "a\xEF\xBF\xBD"},
        {"x-nobody-knows", "abc", false, "untouched"},
        {"ASCII//TRANSLIT", "abc", false, "untouched"},
        {"", "abc", false, "untouched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        std::string utf8 = "untouched";
        EXPECT_EQ(CharsetToUtf8(c.charset, c.bytes, utf8), c.ok);
        EXPECT_EQ(utf8, c.utf8);
    }
    // The names read alike in a Turkish locale, whose C library keeps 'I' in capitals: a
    // Latin-1 text is still read as Windows-1252 (its 0x80 is the euro sign).
    {
        test::ScopedOperatorLocale turkish("tr_TR");
        if (turkish.Active()) {
            for (const char* charset : {"ISO-8859-1", "CSISOLATIN1", "WINDOWS-1252"}) {
                SCOPED_TRACE(charset);
                std::string utf8;
                EXPECT_TRUE(CharsetToUtf8(charset, "\x80", utf8));
                EXPECT_EQ(utf8, "\xE2\x82\xAC");
            }
        }
    }
    // A long text in a multi-byte set comes through whole (the converter works in pieces).
    std::string sjis;
    std::string expected;
    for (int i = 0; i < 5000; ++i) {
        sjis += "\x82\xA0";
        expected += "\xE3\x81\x82";
    }
    std::string utf8;
    ASSERT_TRUE(CharsetToUtf8("shift_jis", sjis, utf8));
    EXPECT_EQ(utf8, expected);
}

TEST(TextTest, NarrowToAnsiKeepsAsciiAndMarksEveryOtherCharacter)
{
    const struct
    {
        std::u16string text;
        std::string expected;
    } cases[] = {
        {u"System/MissingService", "System/MissingService"},
        {u"", ""},
        {u"Zo\u00EB", "Zo?"},
        {u"\U0001F600x", "?x"},
        {std::u16string{u'a', char16_t(0xD800), u'b'}, "a?b"},
        {u"\u20AC\u00A0", "??"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NarrowToAnsi(c.text), c.expected);
}

TEST(TextTest, CodePointsAgreeWithUtf16AndRoundTrip)
{
    const std::string cases[] = {"",
                                 "abc",
                                 "Zo\xC3\xAB \xE2\x82\xAC \xF0\x9F\x98\x80",
                                 "a\xC3"
                                 "b",
                                 "\xF0\x9F\x98",
                                 "\xED\xA0\x80"
                                 "z"};
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        const std::u32string points = Utf8ToCodePoints(text);
        // One code point per character, bad sequences decoded as Utf8ToUtf16 decodes them.
        EXPECT_EQ(points.size(), CountCharacters(text));
        EXPECT_EQ(Utf8ToUtf16(CodePointsToUtf8(points)), Utf8ToUtf16(text));
        EXPECT_EQ(CodePointsToUtf8(points), MakeValidUtf8(text));
    }
}

// A cut never splits a character: it steps back to the start of the one it would cut.
TEST(TextTest, CutUtf8EndsOnACharacterBoundary)
{
    struct Case
    {
        std::string_view text;
        std::size_t maxBytes;
        std::string_view start;
    };
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"a\xC3\xA9", 2, "a"}, // é is two bytes
        {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"\xE2\x80\xA6x", 2, ""}, // … is three bytes
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 7, "\xF0\x9F\x98\x80"},
        {"abc", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutUtf8(c.text, c.maxBytes), c.start) << c.text << " " << c.maxBytes;
}

} // namespace
} // namespace vexlo::platform
