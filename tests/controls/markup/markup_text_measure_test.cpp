#include "controls/markup/markup_context.h"
#include "controls/markup/markup_drawing.h"
#include "controls/markup/markup_text.h"
#include "tests/support/hostile_texts.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

using namespace vexlo;

namespace vexlo::test {
// A failing row reads as its label, not as its (possibly huge) text.
[[maybe_unused]] static void PrintTo(const HostileText& row, std::ostream* os)
{
    *os << row.name;
}
} // namespace vexlo::test

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

// Resources that count the text measurements. Characters differ in width so that a cut
// found by halving lands where stepping back one character at a time did: "i", "l", "."
// and the blank 2 pixels, "W" and "M" 9, other ASCII 5, any other character 7, one more
// each in bold. Past a budget every text is 0 wide, so a layout that runs away ends soon and
// the count shows it.
class CountingMetrics final : public MarkupResources
{
public:
    static constexpr int kBudget = 5000;

    FontMetrics GetFontMetrics(const MarkupFont& font) override
    {
        const int ascent = font.size * 4 / 5;
        return {ascent, font.size - ascent};
    }
    int GetTextWidth(const MarkupFont& font, std::string_view text) override
    {
        if (++calls > kBudget)
            return 0;
        return Width(font, text);
    }
    std::shared_ptr<const MarkupPicture> LoadPicture(std::string_view, int) override
    {
        return nullptr;
    }

    static int Width(const MarkupFont& font, std::string_view text)
    {
        int width = 0;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte & 0xC0) == 0x80)
                continue;
            int w = 5;
            if (c == 'i' || c == 'l' || c == '.' || c == ' ')
                w = 2;
            else if (c == 'W' || c == 'M')
                w = 9;
            else if (byte >= 0x80)
                w = 7;
            width += w + (font.bold ? 1 : 0);
        }
        return width;
    }

    int calls = 0;
};

// The first character (code point) of a UTF-8 text.
std::string_view FirstChar(std::string_view text)
{
    std::size_t end = text.empty() ? 0 : 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        ++end;
    return text.substr(0, end);
}

class MarkupTextMeasureTest : public ::testing::Test
{
protected:
    // A text block of the given attributes and width holding the text as its Text, laid out
    // (measured and arranged) once; calls counts the measurements of the measuring pass.
    MarkupTextBlock& Lay(const std::string& attributes, std::string_view text, int width)
    {
        EXPECT_TRUE(m_context.SetMarkup("<TextBlock Name='t' " + attributes + "/>"));
        auto* block = dynamic_cast<MarkupTextBlock*>(m_context.GetRoot());
        EXPECT_NE(block, nullptr);
        block->SetProperty("Text", text, nullptr);
        m_metrics.calls = 0;
        block->Measure({width, kMarkupInfinite});
        calls = m_metrics.calls;
        block->Arrange({0, 0, width, block->GetDesiredSize().height});
        return *block;
    }
    // Each line as one text.
    static std::vector<std::string> LineTexts(const MarkupTextBlock& block)
    {
        std::vector<std::string> texts;
        for (const MarkupTextBlock::Line& line : block.GetLines()) {
            std::string text;
            for (const MarkupTextBlock::Piece& piece : line.pieces)
                text += piece.text;
            texts.push_back(std::move(text));
        }
        return texts;
    }

    CountingMetrics m_metrics;
    MarkupContext m_context{m_metrics};
    int calls = 0;
};

constexpr const char* kTrim = "TextTrimming='CharacterEllipsis'";
constexpr const char* kWrap = "TextWrapping='Wrap'";
constexpr const char* kWrapTrim = "TextWrapping='Wrap' TextTrimming='CharacterEllipsis'";

struct OrdinaryCase
{
    const char* name;
    const char* attributes;
    const char* text;
    int width;
    const char* shown; // as the block showed it when cuts were found one character at a time
};

void PrintTo(const OrdinaryCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.attributes << ", width " << c.width << ")";
}

class OrdinaryTextTest : public MarkupTextMeasureTest,
                         public ::testing::WithParamInterface<OrdinaryCase>
{
};

TEST_P(OrdinaryTextTest, CutsWhereTheyAlwaysWere)
{
    const OrdinaryCase& c = GetParam();
    const MarkupTextBlock& block = Lay(c.attributes, c.text, c.width);
    EXPECT_EQ(block.GetShownText(), c.shown);
}

const OrdinaryCase kOrdinaryCases[] = {
    {"TrimPlain", kTrim, "abcdefghij", 30, "abcd\xE2\x80\xA6"},
    {"TrimFits", kTrim, "abcdef", 30, "abcdef"},
    {"TrimMixedWidths", kTrim, "illWWMiilMWabc", 40, "illWWM\xE2\x80\xA6"},
    {"TrimSentence", kTrim, "Anna Smith, Sales Manager at Example Ltd", 100,
     "Anna Smith, Sales Ma\xE2\x80\xA6"},
    {"TrimAtBlank", kTrim, "abc defgh", 26, "abc\xE2\x80\xA6"},
    {"TrimUtf8", kTrim, "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85", 40,
     "Za\xC5\xBC\xC3\xB3\xC5\x82\xE2\x80\xA6"},
    {"TrimNarrowerThanEllipsis", kTrim, "abcdef", 3, "\xE2\x80\xA6"},
    {"WrapSentence", kWrap, "The quick brown fox jumps over the lazy dog", 60,
     "The quick\nbrown fox\njumps over\nthe lazy dog"},
    {"WrapLongWord", kWrap, "Supercalifragilisticexpialidocious", 40,
     "Supercali\nfragilisti\ncexpialid\nocious"},
    {"WrapWordAmongWords", kWrap, "ab WWWWWWWWWWWWWWW cd", 25,
     "ab\nWW\nWW\nWW\nWW\nWW\nWW\nWW\nW cd"},
    {"WrapMixedWidths", kWrap, "illlllllllWWWWMMMMiiiiabcabc", 22,
     "illlllllll\nWW\nWW\nMM\nMMii\niiabc\nabc"},
    {"WrapUtf8Word", kWrap,
     "\xC4\x85\xC4\x99\xC3\xB3\xC5\x82\xC5\xBC\xC5\xBA\xC4\x87\xC5\x84\xC4\x85\xC4\x99", 20,
     "\xC4\x85\xC4\x99\n\xC3\xB3\xC5\x82\n\xC5\xBC\xC5\xBA\n\xC4\x87\xC5\x84\n\xC4\x85\xC4\x99"},
    {"WrapNarrowerThanAChar", kWrap, "abc", 4, "a\nb\nc"},
    {"WrapAndTrimProfile", kWrapTrim, "Head of Customer Care at Averyverylongcompanyname Ltd", 70,
     "Head of\nCustomer Care\nat\nAveryverylongc\nompanyname Ltd"},
};

INSTANTIATE_TEST_SUITE_P(, OrdinaryTextTest, ::testing::ValuesIn(kOrdinaryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MarkupTextMeasureTest, HugeWordOnATrimmedLineTakesFewMeasurements)
{
    // A visitor's page title of 100,000 characters without a blank, as the visitor card shows
    // it; and the same length in words.
    for (const std::string& text : {std::string(100000, 'W'), std::string(100000, 'i') + "WM", [] {
                                        std::string words;
                                        while (words.size() < 100000)
                                            words += "word ";
                                        return words;
                                    }()}) {
        const MarkupTextBlock& block = Lay(kTrim, text, 300);
        EXPECT_LT(calls, 200) << text.substr(0, 10);
        const std::vector<std::string> lines = LineTexts(block);
        ASSERT_EQ(lines.size(), 1u);
        const std::string& shown = lines.front();
        ASSERT_TRUE(shown.ends_with(kEllipsis)) << shown.substr(0, 40);
        // The cut text fits, and one more character would not (a blank where the line is
        // cut is dropped after cutting).
        std::string kept = shown.substr(0, shown.size() - kEllipsis.size());
        const MarkupFont font = block.GetFont();
        const auto width = [&](const std::string& start) {
            return CountingMetrics::Width(font, start + std::string(kEllipsis));
        };
        EXPECT_LE(width(kept), 300);
        ASSERT_TRUE(text.starts_with(kept));
        if (text[kept.size()] == ' ' && width(kept + ' ') <= 300)
            kept += ' ';
        EXPECT_GT(width(text.substr(0, kept.size() + FirstChar(text.substr(kept.size())).size())),
                  300);
    }
}

TEST_F(MarkupTextMeasureTest, HugeWrappedWordTakesMeasurementsByTheLineNotByTheCharacter)
{
    const std::string text = std::string(50000, 'W') + std::string(50000, 'i');
    for (const char* attributes : {kWrap, kWrapTrim}) {
        const MarkupTextBlock& block = Lay(attributes, text, 3000);
        const std::vector<std::string> lines = LineTexts(block);
        ASSERT_GT(lines.size(), 100u);
        EXPECT_LE(calls, 4 * static_cast<int>(lines.size()) + 32) << attributes;
        // Every line is as full as it can be: the next character would not fit.
        const MarkupFont font = block.GetFont();
        std::string joined;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_LE(CountingMetrics::Width(font, lines[i]), 3000) << i;
            joined += lines[i];
            if (i + 1 < lines.size()) {
                EXPECT_GT(CountingMetrics::Width(font, lines[i] + lines[i + 1].substr(0, 1)), 3000)
                    << i;
            }
        }
        EXPECT_EQ(joined, text) << "nothing lost or doubled where the word was broken";
    }
}

// Resources that measure a text as the window draws it: every character Qt makes of the
// bytes (a replacement character for each byte that is no part of a whole sequence) is 6
// pixels wide.
class DrawnCharacterMetrics final : public MarkupResources
{
public:
    FontMetrics GetFontMetrics(const MarkupFont& font) override
    {
        const int ascent = font.size * 4 / 5;
        return {ascent, font.size - ascent};
    }
    int GetTextWidth(const MarkupFont&, std::string_view text) override
    {
        return 6 * static_cast<int>(Drawn(text).size());
    }
    std::shared_ptr<const MarkupPicture> LoadPicture(std::string_view, int) override
    {
        return nullptr;
    }
    static QList<uint> Drawn(std::string_view text)
    {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
    }
};

std::string Repeated(std::string_view part, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

struct StrayBytesCase
{
    const char* name;
    std::string text;
};

void PrintTo(const StrayBytesCase& c, std::ostream* os)
{
    *os << c.name;
}

class StrayBytesTest : public ::testing::TestWithParam<StrayBytesCase>
{
protected:
    MarkupTextBlock& Lay(const std::string& attributes, int width)
    {
        EXPECT_TRUE(m_context.SetMarkup("<TextBlock Name='t' " + attributes + "/>"));
        auto* block = dynamic_cast<MarkupTextBlock*>(m_context.GetRoot());
        EXPECT_NE(block, nullptr);
        block->SetProperty("Text", GetParam().text, nullptr);
        block->Measure({width, kMarkupInfinite});
        block->Arrange({0, 0, width, block->GetDesiredSize().height});
        return *block;
    }

    DrawnCharacterMetrics m_metrics;
    MarkupContext m_context{m_metrics};
};

// A visitor's name of bytes that are no text shows as a row of replacement characters: a
// wrapped block breaks that row like any long word, and a trimmed one shows as much of it as
// fits before the ellipsis.
TEST_P(StrayBytesTest, AreBrokenAndCutLikeTheCharactersTheyShowAs)
{
    const std::string& text = GetParam().text;
    const MarkupTextBlock& wrapped = Lay(kWrap, 300);
    std::string joined;
    for (const MarkupTextBlock::Line& line : wrapped.GetLines()) {
        for (const MarkupTextBlock::Piece& piece : line.pieces) {
            EXPECT_LE(piece.x + m_metrics.GetTextWidth({}, piece.text), 300);
            joined += piece.text;
        }
    }
    EXPECT_EQ(joined, text) << "nothing lost or doubled where the text was broken";
    EXPECT_GE(wrapped.GetLines().size(), DrawnCharacterMetrics::Drawn(text).size() * 6 / 300);

    const MarkupTextBlock& trimmed = Lay(kTrim, 120);
    const QString shown = QString::fromStdString(trimmed.GetShownText());
    ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << trimmed.GetShownText().size();
    // 120 pixels: the ellipsis and 19 characters of the text.
    EXPECT_EQ(shown.chopped(1).toUcs4(), DrawnCharacterMetrics::Drawn(text).mid(0, 19));
}

INSTANTIATE_TEST_SUITE_P(
    , StrayBytesTest,
    ::testing::Values(StrayBytesCase{"ContinuationBytes", std::string(3000, '\x80')},
                      StrayBytesCase{"LeadThenContinuations", "\xC3" + std::string(3000, '\xBF')},
                      StrayBytesCase{"WholeSequencesThenStrays",
                                     "\xE2\x82\xAC\xC5\xBC" + std::string(600, '\xA0') +
                                         std::string(200, 'W') + std::string(600, '\x9F')},
                      // Sequences of the right length that are no character: a longer form of
                      // a shorter one, a surrogate, a number past U+10FFFF.
                      StrayBytesCase{"SequencesOfNoCharacter",
                                     Repeated("\xE0\x80\xAF\xED\xA0\x80\xF4\x90\x80\x80"
                                              "\xF0\x80\x80\x80",
                                              150)}),
    [](const auto& info) { return std::string(info.param.name); });

class HostileTextBlockTest : public MarkupTextMeasureTest,
                             public ::testing::WithParamInterface<test::HostileText>
{
};

// Outside text in a trimmed line (the visitor card) and in a wrapped one (the contact card):
// every line fits the block, the measurements stay few however long the text.
TEST_P(HostileTextBlockTest, ShowsWithinTheBlockAfterFewMeasurements)
{
    const test::HostileText& row = GetParam();
    for (const auto& [attributes, width] :
         {std::pair{kTrim, 120}, std::pair{kWrapTrim, 3000}, std::pair{kWrap, 3000}}) {
        const MarkupTextBlock& block = Lay(attributes, row.text, width);
        EXPECT_LT(calls, 4 * static_cast<int>(block.GetLines().size()) + 200) << attributes;
        for (const std::string& line : LineTexts(block))
            EXPECT_LE(CountingMetrics::Width(block.GetFont(), line), width) << attributes;
        EXPECT_FALSE(block.GetShownText().empty()) << attributes;
    }
}

INSTANTIATE_TEST_SUITE_P(, HostileTextBlockTest, ::testing::ValuesIn(test::HostileTexts()),
                         [](const auto& info) { return test::HostileTextName(info.param); });

} // namespace
