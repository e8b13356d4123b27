/*
 * Checks how markup pages are made from numbered templates, from loading and filling them to the
 * finished picture, splitter and popup pages. Some results are compared character by character.
 * Others go through ParsedPage, which parses and lays out the page so that a test can compare the
 * text shown, or an attribute's value, with the data that went in. Data is escaped before it
 * enters a page, and later fills run over the whole page, so escaping has to break up placeholders
 * in the data as well as markup characters. The language, the settings and the link opener are
 * shared by the whole process, so tests that change them also reset them.
 */
#include "controls/page_templates.h"

#include "contacts/rizerod_store.h"
#include "controls/avatar.h"
#include "controls/markup/markup_context.h"
#include "controls/markup/markup_image.h"
#include "controls/markup/markup_text.h"
#include "controls/markup_static.h"
#include "core/product_info.h"
#include "core/program_folders.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "server/session_context.h"
#include "tests/controls/markup/fixed_metrics.h"
#include "tests/controls/markup_test_support.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

// Stands in for a loaded language, with its texts held in memory. An id that is not in the map
// gives nullopt rather than an empty string, so a text that is missing can be told from one that
// is present but empty.
class TestLanguage final : public LanguageTexts
{
public:
    explicit TestLanguage(std::map<std::uint32_t, std::string> texts) : m_texts(std::move(texts)) {}
    std::optional<std::string> FindText(std::uint32_t id) const override
    {
        auto it = m_texts.find(id);
        return it == m_texts.end() ? std::nullopt : std::optional<std::string>(it->second);
    }

private:
    std::map<std::uint32_t, std::string> m_texts;
};

// Parses a page as the markup controls do and lays it out with exact metrics.
class ParsedPage
{
public:
    explicit ParsedPage(const std::string& page)
    {
        // The element types are registered before SetMarkup, so that the parser knows the
        // program's own elements as well. Layout runs whether or not parsing succeeded, so a test
        // checks ok, and errors where it matters, before it reads the content.
        RegisterProgramMarkupElements();
        ok = m_context.SetMarkup(page);
        errors = m_context.GetErrors();
        m_context.Layout({0, 0, 1000, 200});
    }
    MarkupElement* Root() const { return m_context.GetRoot(); }
    // Gives the text of the index-th TextBlock in the page. An index past the last block gives a
    // marker text, so a comparison fails with a readable message instead of reading beyond the
    // list.
    std::string Text(std::size_t index = 0) const
    {
        const auto blocks = test::FindAllByType(Root(), "TextBlock");
        return index < blocks.size() ? dynamic_cast<MarkupTextBlock*>(blocks[index])->GetShownText()
                                     : std::string("<no text block>");
    }

    bool ok = false;
    std::vector<std::string> errors;

private:
    // Must stay declared before m_context, which is built with it: members are initialised in the
    // order of declaration and destroyed in reverse, so the metrics exist for the whole life of
    // the context.
    test::FixedMetrics m_metrics;
    MarkupContext m_context{m_metrics};
};

// Keeps theme and language changes inside one test. SetUp remembers the ribbon style and TearDown
// writes it back, which also happens when an ASSERT ends the test early.
class PageTemplatesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureApplication();
        m_savedStyle = GetSessionContext().settings.GetStringSetting("RibbonStyle");
    }
    void TearDown() override
    {
        // A null pointer takes away the language that a test installed, so that the next test
        // starts without it.
        SetLanguageTexts(nullptr);
        GetSessionContext().settings.SetAt("RibbonStyle", m_savedStyle);
        // The account properties are emptied, not restored: unlike the ribbon style, their earlier
        // content was not saved.
        GetSessionContext().accountProperties.clear();
    }
    void SetTheme(int command)
    {
        // The setting holds the command id as decimal text, so 34633 is stored as "34633". Nothing
        // else needs telling, because GetThemeColor follows the setting at its next call.
        GetSessionContext().settings.SetAt("RibbonStyle", std::to_string(command));
    }

private:
    std::string m_savedStyle;
};

TEST_F(PageTemplatesTest, TemplatesComeWithTheCommonPlaceholdersFilledAndALanguageWins)
{
    const std::string header = LoadPageTemplate(35030);
    ASSERT_FALSE(header.empty());
    EXPECT_EQ(header.find("{!Font}"), std::string::npos);
    EXPECT_EQ(header.find("{!HeaderFontSize}"), std::string::npos);
    EXPECT_NE(header.find("FontFamily='Tahoma'"), std::string::npos);
    EXPECT_NE(header.find("FontSize='20'"), std::string::npos);
    EXPECT_NE(header.find("{!TextColor}"), std::string::npos); // for the builder
    // The id is streamed into the failure message, since the loop would otherwise not show which
    // template came back empty.
    for (std::uint32_t id : {35014u, 35030u, 35079u, 35106u, 35307u, 35412u})
        EXPECT_FALSE(LoadPageTemplate(id).empty()) << id;
    // An id without a template gives an empty string, so callers can test for it with empty().
    EXPECT_EQ(LoadPageTemplate(61999), "");

    SetLanguageTexts(std::make_shared<TestLanguage>(std::map<std::uint32_t, std::string>{
        {35030, "<Page>{!AppName} {!DescFontSize} {!SmallTextFontSize} {!Own}</Page>"}}));
    // The language's text replaces the built-in page but still gets the common fills:
    // {!DescFontSize} becomes 10 and {!SmallTextFontSize} becomes 14. The product name is escaped
    // on its way in, and {!Own}, which is not a common placeholder, stays for whoever builds the
    // page.
    EXPECT_EQ(LoadPageTemplate(35030),
              "<Page>" + EscapeMarkup(GetProductName()) + " 10 14 {!Own}</Page>");
}

TEST(PageFormatTest, FieldsAreFilledInOrderAndStrayPercentsStay)
{
    struct Case
    {
        const char* text;
        // The arrays behind these lists live as long as the local cases array, because each list
        // is initialised directly within its braces. A Case copied out of this function would
        // refer to arrays that are gone.
        std::initializer_list<PageArg> args;
        const char* expected;
    };
    // Arguments are used up from left to right and placed as they are: "a & b" is not escaped
    // here, so callers escape it first. A field without an argument stays as written, "%%" gives
    // one percent sign, and the unknown "%x" and a lone "%" at the end are kept. The text "%d%s"
    // given as an argument is not scanned for fields again.
    const Case cases[] = {
        {"<Image Source='%d'/>%s", {32826, "a & b"}, "<Image Source='32826'/>a & b"},
        {"%s then %s", {"one"}, "one then %s"},
        {"100%% %x %", {}, "100% %x %"},
        {"%s", {"%d%s"}, "%d%s"},
        {"%u %i", {7u, -3}, "7 -3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatPageTemplate(c.text, c.args), c.expected) << c.text;
}

TEST_F(PageTemplatesTest, ThemeColoursFollowTheRibbonStyleAtEveryCall)
{
    SetTheme(34633); // Blue
    // Kept to compare with the next theme. The colour must change with the setting alone, which
    // would fail if the colours were read once and remembered.
    const std::uint32_t blueLight = GetThemeColor(1);
    EXPECT_NE(GetThemeColor(2), GetThemeColor(4));
    SetTheme(34637); // Scenic: medium and dark are the same window border colour
    EXPECT_NE(GetThemeColor(1), blueLight);
    EXPECT_EQ(GetThemeColor(2), GetThemeColor(4));
    SetTheme(34638); // White shares Scenic's roles
    EXPECT_EQ(GetThemeColor(2), GetThemeColor(4));
    SetTheme(12345); // unknown: the default (Black) theme
    const std::uint32_t unknownText = GetThemeColor(5);
    SetTheme(34634);
    EXPECT_EQ(GetThemeColor(5), unknownText);

    // These values have red in the low byte, so 0x329632 is a green, 0x00FFFF is yellow and
    // 0x0000FF is red. They are read while theme 34634 is set.
    EXPECT_EQ(GetThemeColor(6), 0x329632u);
    EXPECT_EQ(GetThemeColor(7), 0x00FFFFu);
    EXPECT_EQ(GetThemeColor(8), 0x0000FFu);
    EXPECT_EQ(GetThemeColor(9), 0u);
    // The conversion swaps the red and blue bytes and adds full opacity: 0x0000FF has red 255 in
    // its low byte, which moves to bits 16 to 23 and gives 0xFFFF0000.
    EXPECT_EQ(ColorRefToMarkup(0x0000FF).argb, 0xFFFF0000u); // red in the low byte
}

TEST(MarkupEscapingTest, DataIsSafeInTextAndInApostropheQuotedAttributes)
{
    const std::string data = "O'Neil & \"Sons\" <b>{!TextColor}</b>\nnext";
    const std::string escaped = EscapeMarkup(data);
    // The opening brace becomes &#123;, so "{!TextColor}" in the data no longer matches a
    // placeholder, while the closing brace can stay. A line feed becomes a LineBreak element,
    // which fits in text but not in an attribute value.
    EXPECT_EQ(escaped, "O&apos;Neil &amp; &quot;Sons&quot; &lt;b&gt;&#123;!TextColor}&lt;/b&gt;"
                       "<LineBreak/>next");
    EXPECT_EQ(UnescapeMarkup(escaped), data);

    // In a page: shown literally in text and in attributes, and no later fill reaches it.
    const std::string oneLine = EscapeMarkup("O'Neil & \"Sons\" <b>{!TextColor}</b>");
    std::string page = "<TextBlock Tag='" + oneLine + "'>" + escaped + "</TextBlock>";
    // Runs after the data is in the page, as the page builders do. Had the brace been left
    // unescaped, the data's own "{!TextColor}" would be exchanged for a colour here.
    ReplaceThemeColors(page);
    ParsedPage parsed(page);
    ASSERT_TRUE(parsed.ok) << test::Joined(parsed.errors);
    EXPECT_EQ(parsed.Text(), "O'Neil & \"Sons\" <b>{!TextColor}</b>\nnext");
    EXPECT_EQ(parsed.Root()->GetTag(), "O'Neil & \"Sons\" <b>{!TextColor}</b>");

    const std::string path = "/home/o'neil/{!Logo}/50% & <more>\n.png";
    // EscapeMarkupAttribute is used because the path holds a line feed, which has to come back
    // from the parsed attribute as a line feed and not as an element.
    ParsedPage attribute("<Image Source='" + EscapeMarkupAttribute(path) + "'/>");
    ASSERT_TRUE(attribute.ok) << test::Joined(attribute.errors);
    EXPECT_EQ(*dynamic_cast<MarkupImage*>(attribute.Root())->GetSource(), path);
}

TEST(LinkMarkupTest, AddressesBecomeLinksAndTheRestIsEscaped)
{
    // The address in the Tag is percent-encoded, so ':' becomes %3A and '/' becomes %2F, while the
    // shown text keeps it as written. The font size and colour are left as placeholders, to be
    // filled once the link is part of a page.
    EXPECT_EQ(BuildLinkMarkup("see http://a.pl/x?y=1 now", false),
              "see <Hyperlink Tag='link:http%3A%2F%2Fa.pl%2Fx%3Fy%3D1' FontSize='{!DescFontSize}' "
              "Foreground='{!TextColor}'>http://a.pl/x?y=1</Hyperlink> now");
    // With true, the result is meant to go inside an open Run: it closes that Run before the link
    // and opens another after it. The caller therefore supplies the first opening tag and the last
    // closing tag, even when nothing follows the link.
    EXPECT_EQ(BuildLinkMarkup("a www.b.pl", true),
              "a </Run> <Hyperlink Tag='link:www.b.pl' FontSize='{!DescFontSize}' "
              "Foreground='{!TextColor}'>www.b.pl</Hyperlink> <Run FontSize='{!DescFontSize}'>");
    EXPECT_EQ(BuildLinkMarkup("<b>bold</b> & plain", false), "&lt;b&gt;bold&lt;/b&gt; &amp; plain");

    // The same address twice gives two links, the second after the first.
    const std::string twice = BuildLinkMarkup("www.x.pl and www.x.pl", false);
    const std::size_t first = twice.find("<Hyperlink");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(twice.find("<Hyperlink", first + 1), std::string::npos);
    EXPECT_NE(twice.find("</Hyperlink> and <Hyperlink"), std::string::npos);
}

TEST(LinkMarkupTest, LinkTagsOpenTheAddressThatWasWritten)
{
    std::vector<std::string> opened;
    // The recorder refers to the local list, so the previous opener has to be put back before this
    // function ends; otherwise a later link would write to a list that no longer exists.
    const UrlOpener previous = SetUrlOpener([&](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    const std::string text = "it's at www.x.pl/o'k?a=1&b={2} or https://y.pl/ now";
    std::string page = "<TextBlock><Run>" + BuildLinkMarkup(text, true) + "</Run></TextBlock>";
    // BuildLinkMarkup leaves two placeholders in each link. The size is filled here and the colour
    // by ReplaceThemeColors, both before parsing.
    ReplacePlaceholder(page, "{!DescFontSize}", "10");
    ReplaceThemeColors(page);
    ParsedPage parsed(page);
    ASSERT_TRUE(parsed.ok) << test::Joined(parsed.errors) << page;
    EXPECT_EQ(parsed.Text(), text);
    const auto links = test::FindAllByType(parsed.Root(), "Hyperlink");
    ASSERT_EQ(links.size(), 2u);
    for (MarkupElement* link : links)
        EXPECT_TRUE(OpenLinkTag(link->GetTag()));
    // Only the link: form is opened. The call: tag is refused, and the list compared below shows
    // that nothing was opened for it.
    EXPECT_FALSE(OpenLinkTag("call:123"));
    SetUrlOpener(previous);
    EXPECT_EQ(opened, (std::vector<std::string>{"http://www.x.pl/o'k?a=1&b={2}", "https://y.pl/"}));
}

TEST_F(PageTemplatesTest, SplitterAndPictureFramePagesAreWellFormed)
{
    const std::string splitter = BuildSplitterMarkup();
    EXPECT_NE(splitter.find(ColorToHtml(GetPaintManagerColor(kSplitterColor))), std::string::npos);
    ParsedPage parsedSplitter(splitter);
    EXPECT_TRUE(parsedSplitter.ok && parsedSplitter.errors.empty())
        << test::Joined(parsedSplitter.errors);

    // A contact without a cached picture shows the default picture.
    ParsedPage noPicture(BuildPictureMarkup(GetAvatarCachePath("nobody")));
    ASSERT_TRUE(noPicture.ok && noPicture.errors.empty()) << test::Joined(noPicture.errors);
    const auto images = test::FindAllByType(noPicture.Root(), "ImageJPG");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(*dynamic_cast<MarkupImage*>(images[0])->GetSource(), "35027");

    // A cached picture, and a picture path with characters that used to break the page.
    const std::string folder = GetProgramFolder(kAccountXmlFolder);
    const std::string cached = GetAvatarCachePath("c1");
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(cached), "JPG"));
    const std::string odd = folder + "it's & {!Picture}.png";
    ASSERT_TRUE(QImage(8, 8, QImage::Format_RGB32).save(QString::fromStdString(odd), "PNG"));
    // The first two files exist and are shown by path; missing.png was not written and falls back
    // to the default picture. The last text is made a std::string explicitly because the pairs in
    // a braced list must all have the same type.
    for (const auto& [path, expected] :
         {std::pair{cached, "file://" + cached}, std::pair{odd, "file://" + odd},
          std::pair{folder + "missing.png", std::string("35027")}}) {
        ParsedPage parsed(BuildPictureMarkup(path));
        ASSERT_TRUE(parsed.ok && parsed.errors.empty()) << test::Joined(parsed.errors);
        const auto found = test::FindAllByType(parsed.Root(), "ImageJPG");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(*dynamic_cast<MarkupImage*>(found[0])->GetSource(), expected);
    }
}

using PopupMarkupTest = PageTemplatesTest;

TEST_F(PopupMarkupTest, UnknownVisitorIsANewVisitor)
{
    // A null pointer stands for a visitor about whom nothing is known.
    const std::string body = BuildPopupMarkup(nullptr);
    ParsedPage parsed(body);
    ASSERT_TRUE(parsed.ok) << test::Joined(parsed.errors);
    EXPECT_EQ(parsed.Text(), "New visitor");
}

TEST_F(PopupMarkupTest, VisitorWithOnlyACountryKeepsTheEmptyParts)
{
    PopupVisitor visitor;
    visitor.country = "Polska";
    const std::string body = BuildPopupMarkup(&visitor);
    // Once there is a country, the empty region and city keep their separators, which gives ", ,
    // ". Only parts with text are wrapped in U+2068 and U+2069, the Unicode marks that keep
    // right-to-left text from reordering its surroundings. Icon ids that were not set add no
    // Image.
    EXPECT_EQ(body,
              "<TextBlock TextTrimming='CharacterEllipsis' FontSize='10' "
              "Foreground='Black' FontFamily='Tahoma'>Location: \u2068Polska\u2069, , <LineBreak/>"
              "</TextBlock>");
}

TEST_F(PopupMarkupTest, EveryVisitorFieldIsEscaped)
{
    PopupVisitor visitor;
    visitor.country = "O'Land";
    visitor.region = "<North>";
    visitor.city = "A & B";
    visitor.pageTitle = "Tom's \"shop\" {!x}";
    visitor.lastVisit = "2024-01-02 10:00";
    visitor.browserIconId = 7;
    visitor.flagIconId = 5001;
    const std::string body = BuildPopupMarkup(&visitor);
    // Fixes the order: browser picture and title, then flag and place, then the visit time, with a
    // break between the lines. The visit time is the one text here without isolating marks.
    EXPECT_EQ(
        body,
        "<TextBlock TextTrimming='CharacterEllipsis' FontSize='10' Foreground='Black' "
        "FontFamily='Tahoma'><Image Height='16' Width='16' Margin='0,0,3,-4' Source='7'/>"
        "\u2068Tom&apos;s &quot;shop&quot; &#123;!x}\u2069<LineBreak/>Location: <Image Height='16' "
        "Width='16' Margin='0,0,3,-4' Source='5001'/>\u2068O&apos;Land\u2069, "
        "\u2068&lt;North&gt;\u2069, \u2068A &amp; B\u2069"
        "<LineBreak/>Last visit: 2024-01-02 10:00</TextBlock>");
    ParsedPage parsed(body);
    ASSERT_TRUE(parsed.ok && parsed.errors.empty()) << test::Joined(parsed.errors);
    EXPECT_EQ(parsed.Text(), "\u2068Tom's \"shop\" {!x}\u2069\nLocation: \u2068O'Land\u2069, "
                             "\u2068<North>\u2069, \u2068A & B\u2069\n"
                             "Last visit: 2024-01-02 10:00");
}

TEST_F(PopupMarkupTest, TheVisitorsNameLeadsThePopupAndStaysText)
{
    PopupVisitor visitor;
    visitor.name = "Anna";
    visitor.pageTitle = "Orders";
    ParsedPage named(BuildPopupMarkup(&visitor));
    ASSERT_TRUE(named.ok && named.errors.empty()) << test::Joined(named.errors);
    // The dash stands only between a name and a title; without a title, as below, the name is
    // followed directly by the line break.
    EXPECT_EQ(named.Text(), "\u2068Anna\u2069 - \u2068Orders\u2069\n");
    visitor.pageTitle.clear();
    visitor.browserIconId = 3;
    ParsedPage alone(BuildPopupMarkup(&visitor));
    ASSERT_TRUE(alone.ok && alone.errors.empty()) << test::Joined(alone.errors);
    EXPECT_EQ(alone.Text(), "\u2068Anna\u2069\n");
    // A name is what the visitor typed: shown as the same characters, never as markup.
    for (const test::HostileText& row : test::HostileTexts()) {
        // (Tabs show as spaces and a long name is cut with an ellipsis, as any text is.)
        if (!row.validUtf8 || !row.singleLine || row.text.find('\0') != std::string::npos ||
            row.text.find('\t') != std::string::npos || row.text.size() > 60)
            continue;
        SCOPED_TRACE(row.name);
        PopupVisitor hostile;
        hostile.name = row.text;
        hostile.pageTitle = "Orders";
        ParsedPage parsed(BuildPopupMarkup(&hostile));
        ASSERT_TRUE(parsed.ok && parsed.errors.empty()) << test::Joined(parsed.errors);
        EXPECT_EQ(parsed.Text(), "\u2068" + row.text + "\u2069 - \u2068Orders\u2069\n");
        // No icon id is set here, so an Image in the page could only have come from the name being
        // read as markup.
        EXPECT_TRUE(test::FindAllByType(parsed.Root(), "Image").empty());
    }
}

// The popup's lines are the program's: a name, page title, place or visit time holding line
// breaks stays on its own line ("Anna\nLocation: Elsewhere" must not show a second
// location), its breaks shown as blanks.
TEST_F(PopupMarkupTest, NoVisitorTextStartsALineOfItsOwn)
{
    // Gives the text as the popup should show it: a run of blanks, tabs and line breaks becomes
    // one blank, so "a\r\n\tb" turns into "a b". A single blank at the start or end is kept.
    const auto blanked = [](const std::string& text) {
        std::string out;
        for (const char c : text) {
            const bool blank = c == '\r' || c == '\n' || c == '\t' || c == ' ';
            if (!blank || out.empty() || out.back() != ' ')
                out += blank ? ' ' : c;
        }
        return out;
    };
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        PopupVisitor hostile;
        hostile.name = row.text;
        hostile.pageTitle = row.text;
        hostile.country = row.text;
        hostile.region = row.text;
        hostile.city = row.text;
        hostile.lastVisit = row.text;
        hostile.browserIconId = 3;
        hostile.flagIconId = 5001;
        ParsedPage parsed(BuildPopupMarkup(&hostile));
        ASSERT_TRUE(parsed.ok && parsed.errors.empty()) << test::Joined(parsed.errors);
        const QStringList lines = QString::fromStdString(parsed.Text()).split(u'\n');
        // Title, location and visit time make three lines. A line break that survived from any of
        // the six texts would add another, so this is checked for every row, including those
        // skipped below.
        ASSERT_EQ(lines.size(), 3) << parsed.Text().substr(0, 300);
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Location: ")));
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Last visit: ")));
        // Rows that are invalid UTF-8, contain a zero byte or exceed 60 bytes are not shown
        // character for character, so only the line structure is checked for them.
        if (!row.validUtf8 || row.text.find('\0') != std::string::npos || row.text.size() > 60)
            continue;
        const std::string one = blanked(row.text);
        const std::string place = "\u2068" + one + "\u2069";
        EXPECT_EQ(lines[0].toStdString(), place + " - " + place);
        EXPECT_EQ(lines[1].toStdString(), "Location: " + place + ", " + place + ", " + place);
        // Nothing follows the visit time, so a blank at its end is dropped from the shown text. In
        // the other places the closing mark U+2069 comes after the blank and keeps it.
        const std::string visit = one.ends_with(' ') ? one.substr(0, one.size() - 1) : one;
        EXPECT_EQ(lines[2].toStdString(), "Last visit: " + visit);
        // One browser picture and one flag; a third would have come from the visitor's texts.
        EXPECT_EQ(test::FindAllByType(parsed.Root(), "Image").size(), 2u);
    }
}

TEST_F(PopupMarkupTest, BrowserPictureWithoutTitleStandsOnItsOwnLine)
{
    PopupVisitor visitor;
    visitor.browserIconId = 3;
    // The picture gets its line break even without a title or name. With no country and no visit
    // time, neither of those lines appears.
    EXPECT_EQ(BuildPopupMarkup(&visitor),
              "<TextBlock TextTrimming='CharacterEllipsis' FontSize='10' Foreground='Black' "
              "FontFamily='Tahoma'><Image Height='16' Width='16' Margin='0,0,3,-4' Source='3'/>"
              "<LineBreak/></TextBlock>");
}

} // namespace

// --- filling in one scan -------------------------------------------------------------------

class FillTemplateTest : public ::testing::TestWithParam<vexlo::test::HostileText>
{
};

TEST_P(FillTemplateTest, AValueIsPlacedAsItIsAndNeverFilledAgain)
{
    const std::string& value = GetParam().text;
    // The value may itself hold "{!Text}" or "{!Msg}". One scan over the template puts it in
    // without looking at it again, whereas replacing the names one after another would fill those
    // too. {!Other} has no value and stays.
    const std::string page = FillTemplate("<a href='{!Link}'>{!Text}</a>{!Msg}{!Other}",
                                          {{"{!Link}", value}, {"{!Text}", "T"}, {"{!Msg}", "M"}});
    EXPECT_EQ(page, "<a href='" + value + "'>T</a>M{!Other}");
}

INSTANTIATE_TEST_SUITE_P(HostileTexts, FillTemplateTest,
                         ::testing::ValuesIn(vexlo::test::HostileTexts()),
                         [](const auto& info) { return vexlo::test::HostileTextName(info.param); });

TEST(FillTemplateEdgeTest, RepeatedUnknownAndUnclosedPlaceholders)
{
    EXPECT_EQ(FillTemplate("{!A}{!A}", {{"{!A}", "x"}}), "xx");
    // The outer "{!" starts no known name, so the scan keeps it as text and still finds the {!A}
    // inside, which leaves "{!x}" with the last brace.
    EXPECT_EQ(FillTemplate("{!{!A}}", {{"{!A}", "x"}}), "{!x}");
    EXPECT_EQ(FillTemplate("a {!A", {{"{!A}", "x"}}), "a {!A");
    EXPECT_EQ(FillTemplate("", {{"{!A}", "x"}}), "");
}
