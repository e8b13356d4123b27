/*
 * Pins the exact results of the text helpers: status wording, escaping, isolation of
 * mixed-direction text, colours, letter case, splitting, and the parsing of links, referrers and
 * addresses. Most tests walk a table of inputs and expected values and name the row on failure.
 * Output arguments often start as "stale", which shows whether a helper replaces or keeps what was
 * there. The loaded language is shared state, so tests that look up string ids install an echoing
 * one through a scoped object. The isolation tests check rules on the result, such as isolate
 * depth, since the inputs come partly from a shared list.
 */
#include "core/text_helpers.h"

#include "core/texts.h"
#include "tests/support/hostile_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace vexlo {
namespace {

// A language whose text of every id is "#<id>", so a test sees which id was looked up.
class IdEchoLanguage final : public LanguageTexts
{
public:
    // Never gives nullopt, so no built-in text can stand in for an id: a lookup of 214 reads
    // "#214" whatever the program's own text for it is.
    std::optional<std::string> FindText(std::uint32_t id) const override
    {
        return "#" + std::to_string(id);
    }
};

// Installs the echoing language for the lifetime of the object. The destructor sets no language at
// all instead of the one that was there before, so nesting two of these would leave the outer one
// without effect.
class ScopedIdEchoLanguage final
{
public:
    ScopedIdEchoLanguage() { SetLanguageTexts(std::make_shared<IdEchoLanguage>()); }
    ~ScopedIdEchoLanguage() { SetLanguageTexts(nullptr); }
};

TEST(TextHelpersTest, StatusCodesMapToTheirStringIds)
{
    // Has to be a named object. A temporary would be destroyed at the end of this statement, and
    // the lookups below would run without the echoing language.
    ScopedIdEchoLanguage language;
    // Several codes share a text: 0, 4 and 6 give 214, while 5, 8 and the negative -1 give 34210.
    // Codes outside the known ones therefore still yield a text, not an empty string.
    const std::pair<int, std::string> cases[] = {
        {0, "#214"},    {4, "#214"},    {6, "#214"},   {7, "#213"},   {10, "#34525"},
        {11, "#34526"}, {12, "#34234"}, {5, "#34210"}, {8, "#34210"}, {-1, "#34210"},
    };
    for (const auto& [status, text] : cases)
        EXPECT_EQ(GetStatusText(status), text) << status;
}

TEST(TextHelpersTest, ProtocolAndVerificationWords)
{
    // These words come back in English with no language installed by the test. A code without a
    // word of its own, such as 8, gives "unknown".
    EXPECT_EQ(GetProtocolStatusName(0), "login error");
    EXPECT_EQ(GetProtocolStatusName(11), "voice available");
    EXPECT_EQ(GetProtocolStatusName(8), "unknown");
    EXPECT_EQ(GetVerificationStatusText("1"), "Negativ");
    EXPECT_EQ(GetVerificationStatusText("4"), "Verified + Button");
    EXPECT_EQ(GetVerificationStatusText("5"), "Unknown");
    EXPECT_EQ(GetVerificationStatusText(""), "Unknown");
    // The status is matched as text, not as a number: read as a number, "01" would equal "1" and
    // give "Negativ".
    EXPECT_EQ(GetVerificationStatusText("01"), "Unknown");
}

TEST(TextHelpersTest, ThemeTabStyles)
{
    // Each row is a theme, its tab colour and its tab appearance. Themes 1 and 3 share both
    // values, so the mapping can't be turned back into a theme.
    const int themes[][3] = {{0, 1, 0}, {1, 8, 3}, {2, 4, 2}, {3, 8, 3}, {4, 16, 9}, {5, 32, 10}};
    for (const auto& t : themes) {
        EXPECT_EQ(ThemeToTabColor(t[0]), t[1]) << t[0];
        EXPECT_EQ(ThemeToTabAppearance(t[0]), t[2]) << t[0];
    }
}

TEST(TextHelpersTest, UuidsAreThirtyTwoUpperHexDigitsAndDiffer)
{
    Uuid raw{};
    const std::string first = CreateUuidString(&raw);
    ASSERT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // Two hex digits and the terminating null.
    char hex[3];
    // The zero padding matters for bytes below 16: 0x0A must print as "0A" to match the first two
    // characters of the text, where plain "%X" would give "A".
    std::snprintf(hex, sizeof hex, "%02X", raw[0]);
    EXPECT_EQ(first.substr(0, 2), hex); // the text is the UUID handed back
    // The output pointer may be left out when the caller needs just the text.
    EXPECT_NE(CreateUuidString(), first);
}

TEST(TextHelpersTest, MarkupEscapingRoundTripsEvenAnEscapedLookingText)
{
    // A CR LF pair becomes one line break, the same as a lone LF, so the two can't be told apart
    // afterwards.
    EXPECT_EQ(EscapeMarkup("a&b<c>d\r\ne\nf"), "a&amp;b&lt;c&gt;d<LineBreak/>e<LineBreak/>f");
    // The length is passed because a plain literal would end at the embedded null. That null comes
    // out as U+FFFD. The expected literal is split so that "b" isn't read as another digit of the
    // hex escape before it.
    EXPECT_EQ(EscapeMarkup(std::string("a\0b", 3)), "a\xEF\xBF\xBD"
                                                    "b");
    EXPECT_EQ(UnescapeMarkup("a&amp;b&lt;c&gt;d<LineBreak/>e"), "a&b<c>d\ne");
    // Unescaping must take one pass. "&lt;" is escaped to "&amp;lt;"; decoding the ampersand first
    // and then scanning the result again would turn it into "<".
    EXPECT_EQ(UnescapeMarkup(EscapeMarkup("x &lt; y &amp; z")), "x &lt; y &amp; z");
    // A text that holds the line-break element itself comes back as that text.
    for (const char* text : {"<LineBreak/>", "a&lt;LineBreak/&gt;b", "<LineBreak/>\n&amp;"})
        EXPECT_EQ(UnescapeMarkup(EscapeMarkup(text)), text) << text;
}

// A visitor's name or page title may be as long as a whole server line (4 MiB) and full of
// characters the markup escapes: the card that shows it must not freeze.
TEST(TextHelpersTest, MarkupEscapingOfALineLongHostileTextGivesEachPieceEscaped)
{
    // Joins the short, valid rows into one unit that can be repeated. At least one row has to pass
    // the filter, since the piece's size is the divisor below.
    std::string piece;
    for (const test::HostileText& row : test::HostileTexts()) {
        // Rows whose line end could pair with the next piece's are left out, so that the
        // whole escapes as its pieces do.
        if (row.validUtf8 && !row.text.empty() && row.text.front() != '\n' &&
            row.text.back() != '\r' && row.text.size() < 1000)
            piece += row.text;
    }
    constexpr std::size_t kServerLineBytes = 4 * 1024 * 1024;
    // The division rounds down, so one more copy brings the text past 4 MiB. A piece of 3000 bytes
    // would give 1398 + 1 copies, or 4197000 bytes against the 4194304 wanted.
    const std::size_t copies = kServerLineBytes / piece.size() + 1;
    std::string hostile;
    std::string expectedEscaped;
    std::string expectedBack;
    // The expected texts are put together from one short conversion, so the long result is
    // compared with repeated copies of a short one.
    const std::string escapedPiece = EscapeMarkup(piece);
    const std::string backPiece = UnescapeMarkup(escapedPiece);
    for (std::size_t i = 0; i < copies; ++i) {
        hostile += piece;
        expectedEscaped += escapedPiece;
        expectedBack += backPiece;
    }

    const std::string escaped = EscapeMarkup(hostile);
    // A plain comparison inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print both
    // texts of several megabytes.
    EXPECT_TRUE(escaped == expectedEscaped);
    EXPECT_TRUE(UnescapeMarkup(escaped) == expectedBack);
}

// An isolated name ends its isolate only at its own end, whatever isolate marks it holds,
// so a direction override in it never reaches the program's words beside it.
TEST(TextHelpersTest, AnIsolatedTextEndsOnlyAtItsEnd)
{
    const std::string close = "\u2069";
    // Covers a closing mark ahead of an override, an opener that is never closed, closing marks
    // alone, nested isolates with one close too many, and openers alone.
    std::vector<std::string> texts = {
        "x" + close + "\u202E" + "evil.exe",          "a\u2067b",      close + close,
        "a\u2066b" + close + "c" + close + "\u202Ed", "\u2068\u2068x",
    };
    for (const test::HostileText& row : test::HostileTexts())
        texts.push_back(row.text);
    // Strips the four isolate marks so that the other characters can be compared, whichever marks
    // IsolateText adds or drops. Each mark is three bytes in UTF-8. The search starts over after
    // each removal, so a copy of the mark formed by the bytes that then meet is removed too.
    const auto withoutIsolates = [](std::string text) {
        for (const char* mark : {"\u2066", "\u2067", "\u2068", "\u2069"}) {
            for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
                text.erase(at, 3);
        }
        return text;
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        const std::string isolated = IsolateText(text);
        ASSERT_TRUE(isolated.starts_with("\u2068"));
        // The depth of isolates, after the opening one: back to nothing only at the end.
        int depth = 0;
        // Steps byte by byte with a window of three bytes. Near the end the window gets shorter
        // and can't equal a mark. For U+2068 a U+2067 b U+2069 U+2069 the depth goes 1, 2, 1, 0.
        for (std::size_t i = 0; i < isolated.size(); ++i) {
            const std::string_view mark = std::string_view(isolated).substr(i, 3);
            if (mark == "\u2066" || mark == "\u2067" || mark == "\u2068") {
                ++depth;
            } else if (mark == close && --depth == 0) {
                // A line break ends every isolate, so each line is isolated on its own.
                const char next = i + 3 < isolated.size() ? isolated[i + 3] : '\n';
                // The end of the text counts as a line end, through the '\n' chosen above. If a
                // closing mark from the text itself took the depth to zero in mid-line, an
                // ordinary character would follow and this would fail.
                EXPECT_TRUE(next == '\r' || next == '\n')
                    << "the isolate ends before the text does";
            }
        }
        // A positive depth means an isolate left open; a negative one means a closing mark without
        // an opener.
        EXPECT_EQ(depth, 0);
        EXPECT_EQ(withoutIsolates(isolated), withoutIsolates(text)) << "other characters changed";
    }
    EXPECT_EQ(IsolateText(""), "");
}

// A paragraph break ends every isolate and override, so an override after one would run on
// past the closing mark over the program's words. Each paragraph is isolated on its own: every
// piece between breaks that holds anything opens an isolate first, and its isolates are all
// closed at its end and nowhere before.
TEST(TextHelpersTest, AnOverrideAfterALineBreakStaysInsideItsOwnIsolate)
{
    std::vector<std::pair<std::string, std::string>> texts;
    for (const test::HostileText& row : test::HostileTexts())
        texts.emplace_back(row.name, row.text);
    // The order matters to breakAt, which takes the first match: with CrLf ahead of Cr, a "\r\n"
    // is consumed as one break of two bytes.
    const std::pair<const char*, std::string> breaks[] = {
        {"Lf", "\n"},
        {"CrLf", "\r\n"},
        {"Cr", "\r"},
        {"Paragraph", "\xE2\x80\xA9"},
        {"NextLine", "\xC2\x85"},
        {"FileSeparator", "\x1C"},
        {"GroupSeparator", "\x1D"},
        {"RecordSeparator", "\x1E"},
    };
    for (const auto& [breakName, separator] : breaks) {
        // Each break gets five texts: an override after it, an unclosed isolate after it, an
        // isolate that spans it, an override before a final break, and nothing but breaks. The
        // suffix names the break in the trace.
        const std::string suffix = std::string("After") + breakName;
        texts.emplace_back("Override" + suffix, "a" + separator + "\u202Eevil.exe");
        texts.emplace_back("OpenIsolate" + suffix, "a" + separator + "\u2067evil.exe");
        texts.emplace_back("OverrideInIsolate" + suffix, "\u2067a" + separator + "\u202Eb\u2069c");
        texts.emplace_back("OverrideBefore" + suffix, "\u202Eevil.exe" + separator);
        texts.emplace_back("OnlyBreaks" + suffix, separator + separator);
    }
    // Gives the length in bytes of the break that starts at this position, or 0 for none, which
    // the loop below uses as its condition.
    const auto breakAt = [&](std::string_view text, std::size_t pos) -> std::size_t {
        for (const auto& [name, separator] : breaks)
            if (text.substr(pos).starts_with(separator))
                return separator.size();
        return 0;
    };
    // Removes just U+2068 and U+2069, unlike the helper in the test above. U+2066 and U+2067 stay
    // in the comparison, so IsolateText must keep those it finds in the text.
    const auto withoutIsolates = [](std::string text) {
        for (const char* mark : {"\u2068", "\u2069"}) {
            for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
                text.erase(at, 3);
        }
        return text;
    };
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        const std::string isolated = IsolateText(text);
        // Starts with one empty paragraph, so back() is valid even when the text opens with a
        // character and not with a break.
        std::vector<std::string> paragraphs(1);
        for (std::size_t i = 0; i < isolated.size();) {
            // The break itself goes into no paragraph: "a\r\nb" gives "a" and "b". That the breaks
            // survive is checked by the comparison at the end.
            if (const std::size_t size = breakAt(isolated, i)) {
                paragraphs.emplace_back();
                i += size;
            } else {
                paragraphs.back() += isolated[i++];
            }
        }
        for (const std::string& paragraph : paragraphs) {
            // Breaks in a row, or one at either end of the text, leave empty paragraphs. They hold
            // nothing to isolate and need no marks.
            if (paragraph.empty())
                continue;
            EXPECT_TRUE(paragraph.starts_with("\u2068")) << "a paragraph is not isolated";
            int depth = 0;
            for (std::size_t i = 0; i < paragraph.size(); ++i) {
                const std::string_view mark = std::string_view(paragraph).substr(i, 3);
                if (mark == "\u2066" || mark == "\u2067" || mark == "\u2068") {
                    ++depth;
                } else if (mark == "\u2069" && --depth == 0) {
                    // The mark that brings the depth to zero must be the paragraph's last three
                    // bytes; anything after it would stand outside the isolate.
                    EXPECT_EQ(i + 3, paragraph.size()) << "the isolate ends before its line";
                }
            }
            EXPECT_EQ(depth, 0) << "an isolate or override runs on past the line";
        }
        // Every character of the text is still there.
        EXPECT_EQ(withoutIsolates(isolated), withoutIsolates(text));
    }
}

TEST(TextHelpersTest, PercentEncodedLinkTextsDecodeBack)
{
    // CR is dropped and LF becomes %0A, so a CR LF pair is encoded as a single line break.
    EXPECT_EQ(PercentEncodeText("50% a\r\nb\tc"), "50%25%20a%0Ab%09c");
    EXPECT_EQ(PercentEncodeText("$&+,/:;=?@\"'<>#{}|\\^~[]`"),
              "%24%26%2B%2C%2F%3A%3B%3D%3F%40%22%27%3C%3E%23%7B%7D%7C%5C%5E%7E%5B%5D%60");
    // Hyphen, underscore, dot and the bytes of non-ASCII letters pass through unencoded.
    EXPECT_EQ(PercentEncodeText("plain-text_1.\xC4\x85"), "plain-text_1.\xC4\x85");
    // Texts that already look encoded must survive: "%2524" becomes "%252524" and one decoding
    // pass brings back "%2524". A second pass would wrongly shorten it.
    const std::string texts[] = {"http://x/?a=1&b=%20", "line\nnext\ttab", "%2524", "%%", "a%0Ab"};
    for (const std::string& text : texts)
        EXPECT_EQ(PercentDecodeText(PercentEncodeText(text)), text) << text;
    EXPECT_EQ(PercentDecodeText(PercentEncodeText("a\r\nb")), "a\nb"); // CR is not restored
    // This is no general hex decoder: "%41" stays although it would be "A". Malformed sequences
    // and a lone "%" at the end are kept as well.
    EXPECT_EQ(PercentDecodeText("%41%2x%"), "%41%2x%");
}

TEST(TextHelpersTest, QueryTextBecomesReadablePairs)
{
    EXPECT_EQ(FormatQueryText(""), "");
    // The "d" is written as \x64 because a plain "d" after \xB3 would be read as one more hex
    // digit.
    EXPECT_EQ(FormatQueryText("name=Jan%20Kowalski&city=%C5%81%C3%B3d%C5%BA"),
              "name=Jan Kowalski, city=\xC5\x81\xC3\xB3\x64\xC5\xBA");
    // A pair with an empty name and an empty pair are skipped. A value ends at a second "=", so
    // "a=1=2" gives 1, and a name without "=" gets an empty value.
    EXPECT_EQ(FormatQueryText("=skipped&a=1=2&&b"), "a=1, b=");
}

TEST(TextHelpersTest, ColoursAsHtml)
{
    // Red sits in the lowest byte of the number, while the HTML text starts with red. So 0x563412
    // reads "#123456", its bytes in reverse order.
    EXPECT_EQ(ColorToHtml(0x0000FF), "#ff0000");
    EXPECT_EQ(HtmlToColor("#ff0000"), 0x0000FFu);
    EXPECT_EQ(ColorToHtml(0x563412), "#123456");
    EXPECT_EQ(HtmlToColor("#12aB56"), 0x56AB12u);
    // Malformed text gives 0, which is also the value of black, so a caller can't tell the two
    // apart by the result.
    EXPECT_EQ(HtmlToColor("ff0000"), 0u);
    EXPECT_EQ(HtmlToColor("#ff000"), 0u);
    EXPECT_EQ(HtmlToColor("#gg0000"), 0u);
}

TEST(TextHelpersTest, CapitalizesEveryWordInAnyScript)
{
    // A hyphen and an apostrophe start a new word too, and the remaining letters are lowered, not
    // left as they were.
    EXPECT_EQ(CapitalizeWords("jEAN-pierre o'NEIL"), "Jean-Pierre O'Neil");
    // "żółw łódź" -> "Żółw Łódź"
    EXPECT_EQ(CapitalizeWords("\xC5\xBC\xC3\x93\xC5\x81w \xC5\x82\xC3\xB3\x64\xC5\xBA"),
              "\xC5\xBB\xC3\xB3\xC5\x82w \xC5\x81\xC3\xB3\x64\xC5\xBA");
    EXPECT_EQ(CapitalizeWords(""), "");
}

TEST(TextHelpersTest, ComparesTextsWithoutCaseInAnyScript)
{
    struct Case
    {
        const char* left;
        const char* right;
        int sign;
    };
    // Case is ignored first: "anna" comes before "Zed", although in byte order "Z" precedes "a".
    // Texts that differ in case alone still compare as unequal, so 0 is expected here just for
    // identical texts.
    const Case cases[] = {
        {"anna", "Zed", -1},
        {"Zed", "anna", 1},
        {"ANNA", "anna", -1}, // differing in case alone: the texts' own order
        {"anna", "anna", 0},
        {"Ann", "anna", -1},
        {"", "a", -1},
        {"\xC5\x81ukasz", "\xC5\x82ukasz", -1}, // "Łukasz", "łukasz"
        {"\xC3\x89mile", "\xC3\xA9mile", -1},   // "Émile", "émile"
        {"\xC5\x81ukasza", "\xC5\x82ukasz", 1}, // case folded beyond ASCII: longer after
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " / " + c.right);
        const int result = CompareTextNoCase(c.left, c.right);
        // Reduces the result to -1, 0 or 1, since the size of a nonzero result is not part of what
        // is tested.
        EXPECT_EQ(result < 0 ? -1 : result > 0 ? 1 : 0, c.sign);
    }
}

TEST(TextHelpersTest, DigitStrings)
{
    // An empty text counts as digits, so a caller that needs a number has to check for emptiness
    // itself.
    EXPECT_TRUE(IsDigitString(""));
    EXPECT_TRUE(IsDigitString("0123456789"));
    EXPECT_FALSE(IsDigitString("12a"));
    EXPECT_FALSE(IsDigitString("-1"));
    EXPECT_FALSE(IsDigitString("\xD9\xA1")); // Arabic-Indic digit one
}

// A port alone must be one, all of it; a port at the start of an address is its leading
// digits. Neither is ever cut down into another port.
TEST(TextHelpersTest, PortsAreReadWhole)
{
    // 0 stands for "no port", so "0" itself is refused. 4294967739 is 2^32 + 443 and would read as
    // 443 if the sum wrapped at 32 bits. "65536" gives 0 even as a leading port, not its first
    // four digits.
    const struct
    {
        const char* text;
        int alone;
        int leading;
    } cases[] = {
        {"443", 443, 443},    {"1", 1, 1},  {"65535", 65535, 65535},
        {"0080", 80, 80},     {"0", 0, 0},  {"65536", 0, 0},
        {"4294967739", 0, 0}, {"-5", 0, 0}, {"+5", 0, 0},
        {" 5", 0, 0},         {"5 ", 0, 5}, {"5x", 0, 5},
        {"443/path", 0, 443}, {"", 0, 0},   {"\xD9\xA1", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadPort(c.text), c.alone);
        EXPECT_EQ(ReadLeadingPort(c.text), c.leading);
    }
}

// The separators are a set of characters, each of which splits on its own. A maxCount of 0 sets no
// limit; otherwise the last field takes the unsplit rest, so "a,b,c" with 2 gives "a" and "b,c".
struct SplitCase
{
    std::string text;
    std::string separators;
    int maxCount;
    std::vector<std::string> fields;
};

TEST(TextHelpersTest, SplitStringFields)
{
    // A separator at the start or in the middle makes an empty field, but one at the end adds
    // none: "a,b," has two fields. The non-ASCII separator has two bytes and must split as one
    // character, without empty fields between them.
    const SplitCase cases[] = {
        {"a,,b", ",", 0, {"a", "", "b"}},
        {"a,b,", ",", 0, {"a", "b"}},
        {"a,b,c", ",", 2, {"a", "b,c"}},
        {",a", ",", 0, {"", "a"}},
        {"a;b,c", ",;", 0, {"a", "b", "c"}},
        {"abc", ",", 0, {"abc"}},
        {"", ",", 0, {}},
        {"a,b,c", ",", 1, {"a,b,c"}},
        {"x\xC2\xA7y\xC2\xA7z", "\xC2\xA7", 0, {"x", "y", "z"}}, // non-ASCII separator
    };
    for (const SplitCase& c : cases) {
        // The old entry must be gone afterwards: the output is replaced, not appended to.
        std::vector<std::string> fields{"stale"};
        EXPECT_EQ(SplitString(c.text, fields, c.separators, c.maxCount),
                  static_cast<int>(c.fields.size()))
            << c.text;
        EXPECT_EQ(fields, c.fields) << c.text;
    }
    std::vector<std::string> fields{"stale"};
    // With no separators the result is no fields at all, not the whole text as one field.
    EXPECT_EQ(SplitString("a,b", fields, ""), 0);
    EXPECT_TRUE(fields.empty());
}

TEST(TextHelpersTest, KeyValueListKeepsEverythingAfterTheFirstEquals)
{
    std::map<std::string, std::string> values{{"stale", "x"}};
    // Entries without "=" or with an empty key are dropped, while "c=" is kept with an empty
    // value. The earlier content of the map is cleared.
    ParseKeyValueList("a=1;;b=x=y;=nokey;novalue;c=", values, ";");
    const std::map<std::string, std::string> expected{{"a", "1"}, {"b", "x=y"}, {"c", ""}};
    EXPECT_EQ(values, expected);
}

TEST(TextHelpersTest, LinksAreFoundAndLoseTrailingPunctuation)
{
    // The position is where the link begins. The link runs to the next white space and then loses
    // closing punctuation, such as the dot here.
    EXPECT_EQ(ExtractLinkAt("see http://x.com/a.", 4), "http://x.com/a");
    EXPECT_EQ(ExtractLinkAt("(www.x.com/p)", 1), "www.x.com/p");
    EXPECT_EQ(ExtractLinkAt("http://x.com/s?q=a&b=c!\tmore", 0), "http://x.com/s?q=a&b=c");
    // A position beyond the end of the text gives an empty link.
    EXPECT_EQ(ExtractLinkAt("abc", 10), "");

    std::vector<std::string> links;
    FindLinks("Go to www.a.pl, then https://b.com/x?y=1. Or xhttp://c.org/\nend", links);
    const std::vector<std::string> expected{"www.a.pl", "https://b.com/x?y=1", "http://c.org/"};
    EXPECT_EQ(links, expected);

    links.clear();
    FindLinks("HTTP://upper.case and nothing", links);
    EXPECT_TRUE(links.empty());
}

// A visitor's message may be as long as a whole server line (4 MiB) and hold nothing but
// short links of one kind: each is found once, and the chat that shows it does not freeze.
TEST(TextHelpersTest, EveryLinkOfALineLongTextOfLinksIsFound)
{
    const struct
    {
        const char* piece;
        const char* link;
    } cases[] = {
        {"www. ", "www"},
        {"https://a ", "https://a"},
        {"x http://b.c ", "http://b.c"},
    };
    constexpr std::size_t kServerLineBytes = 4 * 1024 * 1024;
    for (const auto& c : cases) {
        const std::string piece = c.piece;
        std::string text;
        // Leaves room for the last copy, which may run past the limit by less than one piece.
        text.reserve(kServerLineBytes + piece.size());
        while (text.size() < kServerLineBytes)
            text += piece;
        std::vector<std::string> links;
        FindLinks(text, links);
        EXPECT_EQ(links.size(), text.size() / piece.size()) << c.piece;
        EXPECT_EQ(std::count(links.begin(), links.end(), c.link),
                  static_cast<std::ptrdiff_t>(links.size()))
            << c.piece;
    }
}

struct ReferrerCase
{
    std::string referrer;
    int icon;
    std::string words;
    std::string engine;
};

TEST(TextHelpersTest, SearchReferrersNameEngineAndRawWords)
{
    // The words stay encoded as in the address. "q2" must not be taken for "q", and for AOL
    // "encquery" counts when "query" is empty. The engine is named even when the address has no
    // search words.
    const ReferrerCase cases[] = {
        {"http://www.google.pl/search?hl=pl&q=live+chat%20pl&q2=x", 2142, "live+chat%20pl",
         "Google"},
        {"http://szukaj.wp.pl/szukaj.html?szukaj=czat", 2175, "czat", "Wirtualna Polska"},
        {"http://search.yahoo.com/search?p=a&p=b", 2176, "b", "Yahoo"}, // later key wins
        {"http://search.aol.com/aol/search?query=&encquery=zzz", 2161, "zzz", "AOL"},
        {"http://search.aol.com/aol/search?query=yyy&encquery=zzz", 2161, "yyy", "AOL"},
        {"http://www.search.com/search?q=one", 2174, "one", "search.com"},
        {"http://www.baidu.com/s?wd=x=y", 2163, "x", "Baidu"}, // value ends at "="
        {"http://www.google.com/", 2142, "", "Google"},
    };
    for (const ReferrerCase& c : cases) {
        int icon = 0;
        std::string words = "stale";
        std::string engine;
        ParseSearchReferrer(c.referrer, icon, words, engine);
        EXPECT_EQ(icon, c.icon) << c.referrer;
        EXPECT_EQ(words, c.words) << c.referrer;
        EXPECT_EQ(engine, c.engine) << c.referrer;
    }
}

TEST(TextHelpersTest, UnknownReferrerOnlyEmptiesTheWords)
{
    // The icon and engine are left as the caller set them when no engine matches, so defaults can
    // be filled in beforehand; the words are emptied in either case.
    int icon = 77;
    std::string words = "stale";
    std::string engine = "before";
    ParseSearchReferrer("http://example.org/?q=abc", icon, words, engine);
    EXPECT_EQ(icon, 77);
    EXPECT_EQ(words, "");
    EXPECT_EQ(engine, "before");
    words = "stale";
    ParseSearchReferrer("", icon, words, engine);
    EXPECT_EQ(words, "");
}

TEST(TextHelpersTest, BrowserIconsChromeBeforeSafari)
{
    // The Chrome agent also holds "Safari/537.36", so a test for Safari first would give Chrome
    // the wrong icon.
    const std::pair<std::string, int> cases[] = {
        {"Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1)", 35038},
        {"Mozilla/5.0 (X11; Linux x86_64; rv:115.0) Gecko/20100101 Firefox/115.0", 35039},
        {"Opera/9.80 (Windows NT 6.1)", 35040},
        {"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36", 35042},
        {"Mozilla/5.0 (Macintosh) AppleWebKit/605.1.15 Version/17.0 Safari/605.1.15", 35041},
    };
    for (const auto& [agent, expected] : cases) {
        int icon = 0;
        DetectBrowserIcon(agent, icon);
        EXPECT_EQ(icon, expected) << agent;
    }
    // An unknown or empty agent leaves the icon untouched, so the caller's value serves as the
    // default.
    int icon = 5;
    DetectBrowserIcon("curl/8.0", icon);
    EXPECT_EQ(icon, 5);
    DetectBrowserIcon("", icon);
    EXPECT_EQ(icon, 5);
}

TEST(TextHelpersTest, EmailAddressSyntax)
{
    // The domain needs an inner dot, so "jan@localhost" fails. Spaces and an escaped quote are
    // accepted inside a quoted part, but not outside one. Non-ASCII bytes are refused on both
    // sides of the "@".
    const std::pair<std::string, bool> cases[] = {
        {"jan.kowalski@example.com", true},
        {"a@b.c", true},
        {"a@b.c.", true}, // a dot at the end of the domain is allowed
        {"\"john doe\"@example.com", true},
        {"first.\"quoted\\\"x\".last@example.com", true},
        {"x+tag@sub.example.org", true},
        {"jan..kowalski@example.com", false},
        {"jan@example..com", false},
        {".jan@example.com", false},
        {"jan.@example.com", false},
        {"jan@localhost", false},
        {"jan@.example.com", false},
        {"@example.com", false},
        {"jan@", false},
        {"janexample.com", false},
        {"jan@ex@ample.com", false},
        {"j\xC3\xA1n@example.com", false},
        {"jan@ex\xC3\xA1mple.com", false},
        {"jan kowalski@example.com", false},
        {"jan<x>@example.com", false},
        {"a\"b\"@example.com", false}, // a quote only at the start or after a dot
        {"\"unclosed@example.com", false},
        {"\"q\"x@example.com", false}, // a closing quote must be followed by @ or .
        {"jan^x@example.com", false},
    };
    for (const auto& [address, valid] : cases)
        EXPECT_EQ(IsValidEmailAddress(address), valid) << address;
}

TEST(TextHelpersTest, FileNamePart)
{
    EXPECT_EQ(GetFileNamePart("/home/u/a.txt"), "a.txt");
    EXPECT_EQ(GetFileNamePart("a.txt"), "a.txt");
    // A path that ends in a slash has no file name, so the result is empty, not "dir".
    EXPECT_EQ(GetFileNamePart("/dir/"), "");
}

TEST(TextHelpersTest, TimeZoneTableAndItsDefault)
{
    EXPECT_EQ(GetTimeZoneName(0), "Pacific/Kwajalein");
    EXPECT_EQ(GetTimeZoneName(23), GetTimeZoneName(24));
    EXPECT_EQ(GetTimeZoneName(36), "Europe/Warsaw");
    EXPECT_EQ(GetTimeZoneName(61), "Asia/Calcutta");
    EXPECT_EQ(GetTimeZoneName(87), "Pacific/Tongatapu");
    std::set<std::string> names;
    for (int i = 0; i < kTimeZoneCount; ++i)
        names.insert(GetTimeZoneName(i));
    // A set drops repeated names. Rows 23 and 24 are one shared pair, and the total must fall
    // short of the row count by two.
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kTimeZoneCount - 2)); // two shared rows

    // Installed after the table checks, since the zone names need no language. An index outside
    // the table, on either side, gives string 35316.
    ScopedIdEchoLanguage language;
    EXPECT_EQ(GetTimeZoneName(88), "#35316");
    EXPECT_EQ(GetTimeZoneName(-1), "#35316");
}

} // namespace
} // namespace vexlo
