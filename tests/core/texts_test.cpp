/*
 * Checks how a string id becomes display text: the loaded language is asked first, the built-in
 * table fills its gaps, and an id found in neither gives an empty text. Inserts such as %1 are
 * then replaced in the text that was found. The fixture's tests share one global language, which
 * is removed after each of them. The table parser is tested apart from that, on small tables that
 * need no language.
 */
#include "core/texts.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

// A loaded language holding a few texts.
class FakeLanguage final : public LanguageTexts
{
public:
    explicit FakeLanguage(std::map<std::uint32_t, std::string> texts) : m_texts(std::move(texts)) {}
    // A missing id must give nullopt and not an empty string, since nullopt is what lets the
    // built-in text take over.
    std::optional<std::string> FindText(std::uint32_t id) const override
    {
        auto it = m_texts.find(id);
        if (it == m_texts.end())
            return std::nullopt;
        return it->second;
    }

private:
    std::map<std::uint32_t, std::string> m_texts;
};

class TextsTest : public ::testing::Test
{
protected:
    // Runs after a failed test too. Without it, a language set by one test would still answer
    // lookups in the next.
    void TearDown() override { SetLanguageTexts(nullptr); }

    static void UseLanguage(std::map<std::uint32_t, std::string> texts)
    {
        SetLanguageTexts(std::make_shared<FakeLanguage>(std::move(texts)));
    }
};

// Above the ids in the built-in table, yet still within 32 bits, whose largest value is
// 4294967295.
constexpr std::uint32_t kUnknownId = 4000000000u;

} // namespace

TEST_F(TextsTest, CompiledTableIsWellFormed)
{
    std::vector<std::string> errors;
    const auto table = ParseStringTable(GetBuiltInStringTable(), &errors);
    // The message is evaluated just when the check fails, so front() isn't called on an empty
    // list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_EQ(table.at(492), "Information");
    EXPECT_EQ(LoadResString(492), "Information");
}

TEST_F(TextsTest, UnknownIdGivesEmptyText)
{
    EXPECT_EQ(LoadResString(kUnknownId), "");
    EXPECT_EQ(FormatResString(kUnknownId, "x"), "");
    EXPECT_EQ(FormatResString2(kUnknownId, "x", "y"), "");
}

TEST_F(TextsTest, LoadedLanguageWinsAndBuiltInTextFillsItsGaps)
{
    // The language has one id that the built-in table also holds and one that it lacks. Id 34263
    // is left out, so its built-in text must show through.
    UseLanguage({{492, "Informacja"}, {kUnknownId, "Only here"}});
    EXPECT_EQ(LoadResString(492), "Informacja");
    EXPECT_EQ(LoadResString(kUnknownId), "Only here");
    EXPECT_EQ(LoadResString(34263), "Busy");
    SetLanguageTexts(nullptr);
    EXPECT_EQ(LoadResString(492), "Information");
    EXPECT_EQ(LoadResString(kUnknownId), "");
}

TEST_F(TextsTest, FormatReplacesInsertsFromTheLoadedText)
{
    UseLanguage({{1, "Operator %1 sent %2."}, {2, "%2 before %1"}, {3, "%1 and %2"}});
    EXPECT_EQ(FormatResString2(1, "anna", "a file"), "Operator anna sent a file.");
    EXPECT_EQ(FormatResString2(2, "one", "two"), "two before one");
    // An insert without an argument becomes "?", so the gap shows in the text instead of the raw
    // "%2".
    EXPECT_EQ(FormatResString(3, "only"), "only and ?");
}

// An insert is "%" with one character, 1 to 9 or a capital letter. With two arguments, "%1" and
// "%2" are filled and higher ones give "?"; other uses of "%" stay as they are.
TEST_F(TextsTest, InsertRules)
{
    const std::string_view two[] = {"X", "Y"};
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"%1%2", "XY"},   {"%1 %1", "X X"}, {"%3", "?"}, // beyond the arguments
        {"%9", "?"},                                     // the last digit insert
        {"%A", "?"},                                     // capital letters are inserts 10 onwards
        {"%0", "%0"},                                    // no insert
        {"%a", "%a"},                                    // lower case is no insert
        {"100%", "100%"},                                // a "%" at the end stays
        {"%%1", "%X"}, // the first "%" is plain, the second starts an insert
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatInserts(c.text, two), c.expected) << c.text;

    // An argument's own "%2" is not expanded again.
    const std::string_view tricky[] = {"%2", "Y"};
    // The replaced text must not be scanned again, or an operator's or visitor's name holding "%2"
    // would pull in another argument.
    EXPECT_EQ(FormatInserts("%1", tricky), "%2");
    // "%A" is the tenth argument.
    const std::string_view ten[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"};
    // "%B" asks for an eleventh argument, one more than there are, and so gives "?".
    EXPECT_EQ(FormatInserts("%9 %A %B", ten), "9 ten ?");
}

TEST_F(TextsTest, StateNamesMapToTheirDisplayTexts)
{
    // No language is loaded here, so these are the built-in texts. Different states may share one,
    // as both kinds of ended call do.
    const struct
    {
        const char* state;
        const char* text;
    } cases[] = {
        {"queued", "Queued"},
        {"calling", "Calling..."},
        {"agent onhold", "On hold by agent"},
        {"talking", "On the phone"},
        {"visitor onhold", "On hold by visitor"},
        {"rejected", "Rejected"},
        {"dialing cancelled", "Dialing canceled"},
        {"call endedbyagent", "Call ended"},
        {"canceled", "Cancelled"},
        {"timeout", "Not responded"},
        {"busy", "Busy"},
        {"refused", "Refused"},
        {"call endedbyvisitor", "Call ended"},
        {"failed", "Failed"},
        {"Queued", "Unknown"}, // exact, case-sensitive
        {"", "Unknown"},
        {"ringing", "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetStateDisplayText(c.state), c.text) << c.state;
}

TEST_F(TextsTest, StateTextsFollowTheLanguageButUnknownDoesNot)
{
    // "busy" is looked up through id 34263 on each call, so a newly loaded language takes effect
    // at once.
    UseLanguage({{34263, "Zajety"}});
    EXPECT_EQ(GetStateDisplayText("busy"), "Zajety");
    EXPECT_EQ(GetStateDisplayText("nothing"), "Unknown");
}

TEST(StringTableTest, ParsesEscapesCommentsAndLineEnds)
{
    std::vector<std::string> errors;
    // Each line is an id, a tab and the text. The CR before a line end is dropped, an empty text
    // is a valid entry, and the last line needs no line end. A "#" inside a text is kept.
    const auto table = ParseStringTable("# comment\n"
                                        "\n"
                                        "1\tTab\\there\n"
                                        "2\tTwo\\nlines\r\n"
                                        "3\tBack\\\\slash\n"
                                        "4\t\n"
                                        "5\ta;b [c] \"d\" # not a comment",
                                        &errors);
    EXPECT_TRUE(errors.empty());
    const std::map<std::uint32_t, std::string> expected = {
        {1, "Tab\there"},
        {2, "Two\nlines"},
        {3, "Back\\slash"},
        {4, ""},
        {5, "a;b [c] \"d\" # not a comment"},
    };
    EXPECT_EQ(table, expected);
}

TEST(StringTableTest, ReportsBadLinesAndKeepsTheRest)
{
    std::vector<std::string> errors;
    // Each bad line is reported and skipped. A repeated id is an error as well, and its first text
    // stays. The last id has eleven digits and doesn't fit into 32 bits.
    const auto table = ParseStringTable("1\tgood\n"
                                        "no tab here\n"
                                        "x2\tbad id\n"
                                        "3\tbad \\q escape\n"
                                        "4\tends in \\\n"
                                        "1\tsecond text of 1\n"
                                        "\tno id\n"
                                        "99999999999\ttoo big\n",
                                        &errors);
    EXPECT_EQ(table, (std::map<std::uint32_t, std::string>{{1, "good"}}));
    ASSERT_EQ(errors.size(), 7u);
    EXPECT_EQ(errors[0].rfind("line 2:", 0), 0u) << errors[0];
    EXPECT_EQ(errors[4].rfind("line 6:", 0), 0u) << errors[4];
}
