/*
 * Parses small markup pages, lays them out with fixed, font-free metrics and checks the exact
 * rectangles, texts, fonts, clips and error messages; picture scaling and the attribute parsers
 * are tested on their own. Load takes a valid page through parsing and layout, and Named and Shown
 * then read the tree that the context holds. Pages with mistakes go to SetMarkup directly, because
 * Load treats any reported error as a failure. Since character widths follow from the font size
 * alone, the expected numbers can be worked out by hand.
 */
#include "controls/markup/markup_context.h"
#include "controls/markup/markup_image.h"
#include "controls/markup/markup_parser.h"
#include "controls/markup/markup_text.h"
#include "controls/markup/markup_values.h"
#include "tests/controls/markup/fixed_metrics.h"
#include "tests/support/operator_locale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vexlo;

namespace {

struct ExpectedRect
{
    const char* name;
    MarkupRect rect;
};

// One page laid out in one host rectangle. The expected list names just the elements the case is
// about; others in the page are not checked.
struct LayoutCase
{
    const char* what;
    const char* page;
    MarkupRect host;
    std::vector<ExpectedRect> expected;
};

// Puts all messages into one string, so that a test can print them or search them for a word; no
// errors give an empty string.
std::string Join(const std::vector<std::string>& errors)
{
    std::string text;
    for (const std::string& e : errors)
        text += e + "; ";
    return text;
}

class MarkupLayoutTest : public ::testing::Test
{
protected:
    // Uses EXPECT because gtest's fatal checks need a function that returns void, and this one
    // returns the root. The page must therefore be one that parses; the tests for unreadable pages
    // do not come through here.
    MarkupElement& Load(const std::string& page, MarkupRect host)
    {
        EXPECT_TRUE(m_context.SetMarkup(page)) << Join(m_context.GetErrors());
        EXPECT_TRUE(m_context.GetErrors().empty()) << Join(m_context.GetErrors());
        m_context.Layout(host);
        return *m_context.GetRoot();
    }
    MarkupElement& Named(const char* name)
    {
        MarkupElement* element = m_context.GetRoot()->FindByName(name);
        EXPECT_NE(element, nullptr) << name;
        return *element;
    }
    std::string Shown(const char* name)
    {
        return dynamic_cast<MarkupTextBlock&>(Named(name)).GetShownText();
    }

    // Has to stay above m_context, which is built with a reference to it: members are constructed
    // in this order and destroyed in reverse, so the metrics outlive the context.
    test::FixedMetrics m_metrics;
    MarkupContext m_context{m_metrics};
};

// Some of the expected numbers, worked out. Automatic and star columns: Auto takes the 30 pixels
// of its border, and the other 270 are shared 1 to 2, giving 90 and 180. Header band: the picture
// sits at (60 - 48) / 2 = 6 and (70 - 48) / 2 = 11, the text at (70 - 11) / 2 = 29, rounded down.
// Wrap panel: 40 + 40 fit into 100 but a third 40 does not, so c starts at y 20, the height of the
// first line, in which a is centred at y 5.
TEST_F(MarkupLayoutTest, SmallPagesArrangeTheirElementsWherePanelsAndAlignmentsSay)
{
    // Default font: 11 pixels, characters 5 wide, lines 11 high (ascent 8).
    const LayoutCase cases[] = {
        {"margin and padding of a border; a fixed-size child is centred",
         "<Border Name='b' Margin='5' Padding='3'><Border Name='c' Width='20' Height='10'/>"
         "</Border>",
         {0, 0, 100, 50},
         {{"b", {5, 5, 90, 40}}, {"c", {40, 20, 20, 10}}}},
        {"a vertical stack gives each child its height and the full width",
         "<StackPanel Name='s'><TextBlock Name='t1'>abc</TextBlock>"
         "<TextBlock Name='t2' FontSize='20'>ab</TextBlock></StackPanel>",
         {0, 0, 100, 100},
         {{"s", {0, 0, 100, 100}}, {"t1", {0, 0, 100, 11}}, {"t2", {0, 11, 100, 20}}}},
        {"a horizontal stack; Ruzaru centres like Center",
         "<StackPanel Orientation='horizontal'><Border Name='a' Width='10' Height='10' "
         "VerticalAlignment='Top'/><Border Name='b' Width='20' Height='30' "
         "VerticalAlignment='Ruzaru'/><Border Name='c' Width='20' Height='30' "
         "VerticalAlignment='center'/></StackPanel>",
         {0, 0, 100, 50},
         {{"a", {0, 0, 10, 10}}, {"b", {10, 10, 20, 30}}, {"c", {30, 10, 20, 30}}}},
        {"the header band: a 60-pixel picture column and a centred line of text",
         "<Grid><Grid.ColumnDefinitions><ColumnDefinition Width='60'/><ColumnDefinition "
         "Width='*'/></Grid.ColumnDefinitions><Grid.RowDefinitions><RowDefinition "
         "MinHeight='70'/></Grid.RowDefinitions><Border Name='img' Grid.Column='0' Width='48' "
         "Height='48' HorizontalAlignment='Ruzaru' VerticalAlignment='Ruzaru'/>"
         "<TextBlock Name='t' Grid.Column='1' VerticalAlignment='Ruzaru' "
         "HorizontalAlignment='Left'>Hello</TextBlock></Grid>",
         {0, 0, 300, 70},
         {{"img", {6, 11, 48, 48}}, {"t", {60, 29, 25, 11}}}},
        {"automatic, proportional and double-proportional columns",
         "<Grid><Grid.ColumnDefinitions><ColumnDefinition Width='Auto'/><ColumnDefinition "
         "Width='*'/><ColumnDefinition Width='2*'/></Grid.ColumnDefinitions>"
         "<Border Name='a' Width='30' Height='5'/><Border Name='b' Grid.Column='1'/>"
         "<Border Name='c' Grid.Column='2'/><Border Name='all' Grid.ColumnSpan='3'/></Grid>",
         {0, 0, 300, 40},
         {{"a", {0, 17, 30, 5}},
          {"b", {30, 0, 90, 40}},
          {"c", {120, 0, 180, 40}},
          {"all", {0, 0, 300, 40}}}},
        {"rows of pixels and the rest; an index past the end goes to the last row",
         "<Grid><Grid.RowDefinitions><RowDefinition Height='10'/><RowDefinition/>"
         "</Grid.RowDefinitions><Border Name='top'/><Border Name='rest' Grid.Row='1'/>"
         "<Border Name='far' Grid.Row='7'/></Grid>",
         {0, 0, 50, 100},
         {{"top", {0, 0, 50, 10}}, {"rest", {0, 10, 50, 90}}, {"far", {0, 10, 50, 90}}}},
        {"a wrap panel starts a new line where the next child would not fit",
         "<WrapPanel><Border Name='a' Width='40' Height='10'/><Border Name='b' Width='40' "
         "Height='20'/><Border Name='c' Width='40' Height='10'/></WrapPanel>",
         {0, 0, 100, 100},
         {{"a", {0, 5, 40, 10}}, {"b", {40, 0, 40, 20}}, {"c", {0, 20, 40, 10}}}},
        {"a vertical wrap panel fills columns",
         "<WrapPanel Orientation='Vertical'><Border Name='a' Width='10' Height='40'/>"
         "<Border Name='b' Width='10' Height='40'/><Border Name='c' Width='10' Height='40'/>"
         "</WrapPanel>",
         {0, 0, 100, 90},
         {{"a", {0, 0, 10, 40}}, {"b", {0, 40, 10, 40}}, {"c", {10, 0, 10, 40}}}},
        {"a canvas places children at Canvas.Left and Canvas.Top; a polygon is as large as "
         "its points",
         "<StackPanel Orientation='Horizontal'><Canvas Name='c' Width='10' Height='16'>"
         "<Polygon Name='p' Points='0 7, 6 7, 3 10'/><Ellipse Name='e' Canvas.Left='2' "
         "Canvas.Top='3' Width='7' Height='7'/></Canvas></StackPanel>",
         {0, 0, 100, 30},
         {{"c", {0, 7, 10, 16}}, {"p", {0, 7, 6, 10}}, {"e", {2, 10, 7, 7}}}},
        {"an element among text stands on the baseline; a negative bottom margin lowers it",
         "<TextBlock Name='t' HorizontalAlignment='Left' VerticalAlignment='Top'>x<Image "
         "Name='i' Width='16' Height='16' Margin='0,0,3,-4' Source='5'/>y</TextBlock>",
         {0, 0, 100, 100},
         {{"t", {0, 0, 29, 15}}, {"i", {5, 0, 16, 16}}}},
        {"the host rectangle's offset carries through to every element",
         "<Border Name='b' Padding='1'><TextBlock Name='t'>a</TextBlock></Border>",
         {10, 20, 30, 13},
         {{"b", {10, 20, 30, 13}}, {"t", {11, 21, 28, 11}}}},
        {"min and max sizes bound the arranged size",
         "<StackPanel><Border Name='a' MinHeight='12'/><Border Name='b' Height='50' "
         "MaxHeight='20'/><Border Name='c' Width='500' MaxWidth='40' Height='1'/></StackPanel>",
         {0, 0, 100, 100},
         {{"a", {0, 0, 100, 12}}, {"b", {0, 12, 100, 20}}, {"c", {30, 32, 40, 1}}}},
        {"collapsed elements take no room",
         "<StackPanel><Border Name='a' Height='10' Visibility='Collapsed'/><Border Name='b' "
         "Height='10'/></StackPanel>",
         {0, 0, 100, 100},
         {{"b", {0, 0, 100, 10}}}},
    };
    // All cases run through the same context, so each page also has to replace the tree of the one
    // before it.
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        Load(c.page, c.host);
        for (const ExpectedRect& e : c.expected)
            EXPECT_EQ(Named(e.name).GetBounds(), e.rect) << e.name;
    }
}

TEST_F(MarkupLayoutTest, ButtonCentresItsTextOnItsFace)
{
    Load("<StackPanel><Button Name='b' Tag='Personalize' HorizontalAlignment='Right' Width='77' "
         "Height='21' Margin='0,2,5,0'>Go</Button></StackPanel>",
         {0, 0, 200, 50});
    MarkupElement& button = Named("b");
    // Aligned right with a right margin of 5: 200 - 77 - 5 = 118. The top margin of 2 gives y.
    EXPECT_EQ(button.GetBounds(), (MarkupRect{118, 2, 77, 21}));
    // The text becomes a child element of the button. Its x inside the button is 2 + 4 + (65 - 10)
    // / 2 = 33, with the half pixel dropped, and its y is 2 + 1 + (15 - 11) / 2 = 5.
    ASSERT_EQ(button.GetChildren().size(), 1u);
    // Face edge 2 and padding 4,1: the text "Go" (10 x 11) in the middle of 65 x 15.
    EXPECT_EQ(button.GetChildren().front()->GetBounds(), (MarkupRect{118 + 33, 2 + 5, 10, 11}));
}

TEST_F(MarkupLayoutTest, LongLinesAreCutWithAnEllipsisOrWrapped)
{
    // The stack limits every block to 30 pixels, which is six characters of the default font.
    Load("<StackPanel Width='30' HorizontalAlignment='Left'>"
         "<TextBlock Name='cut' TextTrimming='CharacterEllipsis'>abcdefghij</TextBlock>"
         "<TextBlock Name='fits' TextTrimming='CharacterEllipsis'>abcdef</TextBlock>"
         "<TextBlock Name='wrapped' TextWrapping='Wrap'>aa bb cc</TextBlock>"
         "<TextBlock Name='long' TextWrapping='Wrap'>abcdefghij</TextBlock>"
         "<TextBlock Name='styled' TextTrimming='CharacterEllipsis'><Run FontWeight='Bold'>"
         "abc</Run><Run>defgh</Run></TextBlock>"
         "</StackPanel>",
         {0, 0, 100, 200});
    // 5 pixels a character, the ellipsis one character: five fit before it in 30 pixels.
    EXPECT_EQ(Shown("cut"), "abcde\xE2\x80\xA6");
    // The block asks for the width of the cut text, 25 + 5, and not for the 50 pixels of the whole
    // one.
    EXPECT_EQ(Named("cut").GetDesiredSize().width, 30);
    // Six characters fill the 30 pixels exactly, and a text that just fits is not cut.
    EXPECT_EQ(Shown("fits"), "abcdef");
    // "aa bb" takes 25 pixels, and " cc" would bring it to 40, so the line breaks there and the
    // blank at the break is dropped. Two lines of 11 give the height of 22.
    EXPECT_EQ(Shown("wrapped"), "aa bb\ncc");
    EXPECT_EQ(Named("wrapped").GetBounds().height, 22);
    // With no blank to break at, the word itself is split after the six characters that fit.
    EXPECT_EQ(Shown("long"), "abcdef\nghij");
    // Bold characters are 6 wide: after "abc" (18) one of "defgh" and the ellipsis fit.
    EXPECT_EQ(Shown("styled"), "abcd\xE2\x80\xA6");
}

// The line breaks and indents that make a page readable must not show. Blanks at the start or end
// of a block vanish, and a row of blanks, tabs and line breaks between texts shrinks to one blank.
TEST_F(MarkupLayoutTest, BlanksOfThePageLayoutShowOnlyBetweenTexts)
{
    Load("<StackPanel>"
         "<TextBlock Name='runs'> \n<Run FontWeight='bold'>Ann</Run> \n<Run>busy</Run> \n"
         "</TextBlock>"
         "<TextBlock Name='pictures' HorizontalAlignment='Left'><Hyperlink Tag='ChangeStatus'> "
         "\n<Image Width='16' Height='16' Source='3'/> \n<Canvas Width='10' Height='16'/> \n"
         "</Hyperlink></TextBlock>"
         "<TextBlock Name='collapse'>  a \t  b\n\n c  </TextBlock>"
         "<TextBlock Name='breaks'>a <LineBreak/> b<LineBreak/></TextBlock>"
         "<TextBlock Name='empty' HorizontalAlignment='Left'/>"
         "</StackPanel>",
         {0, 0, 300, 300});
    EXPECT_EQ(Shown("runs"), "Ann busy");
    EXPECT_EQ(Shown("pictures"), "");
    // Blanks between pictures take no room: 16 + 10 = 26, where a single kept blank would make it
    // 31.
    EXPECT_EQ(Named("pictures").GetBounds().width, 26);
    EXPECT_EQ(Shown("collapse"), "a b c");
    // Blanks on either side of a LineBreak are dropped, while a LineBreak at the very end still
    // shows as one.
    EXPECT_EQ(Shown("breaks"), "a\nb\n");
    // An empty block is one line high.
    EXPECT_EQ(Named("empty").GetBounds(), (MarkupRect{0, Named("empty").GetBounds().y, 0, 11}));
}

TEST_F(MarkupLayoutTest, InlineRunInsideSplitRunsKeepsItsSpaces)
{
    // What a link inside a run turns into: the run is closed, the link follows, a new run
    // opens.
    Load("<TextBlock Name='t'><Run>see</Run> <Hyperlink Tag='link:a'>www.a.pl</Hyperlink> "
         "<Run>now</Run></TextBlock>",
         {0, 0, 300, 20});
    // The blanks stand between the elements, outside both runs, and still each must show as one.
    EXPECT_EQ(Shown("t"), "see www.a.pl now");
    MarkupElement* link = m_context.GetRoot()->FindByTag("link:a");
    ASSERT_NE(link, nullptr);
    // "see " is 20 pixels: the link starts there and is 8 characters wide.
    EXPECT_EQ(link->GetBounds(), (MarkupRect{20, 0, 40, 11}));
}

TEST_F(MarkupLayoutTest, FontsAndForegroundsAreInheritedAndHyperlinksHaveTheirOwn)
{
    Load("<Border FontSize='20' Foreground='#102030' FontFamily='Tahoma'><TextBlock Name='t' "
         "FontWeight='Bold'><Run Name='r'>a</Run><Hyperlink Name='h' Tag='x'>b</Hyperlink>"
         "<Hyperlink Name='h2' Tag='y' Foreground='Red' TextDecorations=''>c</Hyperlink>"
         "</TextBlock></Border>",
         {0, 0, 300, 50});
    // The run sets nothing itself: size and family come from the border two levels up, and the
    // weight from the text block between them.
    const MarkupFont font = Named("r").GetFont();
    EXPECT_EQ(font.size, 20);
    EXPECT_EQ(font.family, "Tahoma");
    EXPECT_TRUE(font.bold);
    // A colour of six digits is opaque, so #102030 gets FF as its alpha.
    EXPECT_EQ(Named("r").GetForeground().argb, 0xFF102030u);
    // A link does not take the inherited colour: h is blue although the border says #102030. A
    // colour written on the link itself wins over that blue, as h2 shows.
    EXPECT_EQ(Named("h").GetForeground().argb, 0xFF0000FFu);
    EXPECT_EQ(Named("h2").GetForeground().argb, 0xFFFF0000u);
    EXPECT_EQ(Named("h").GetEffectiveCursor(), MarkupCursor::Hand);
    const auto& lines = dynamic_cast<MarkupTextBlock&>(Named("t")).GetLines();
    ASSERT_EQ(lines.size(), 1u);
    // One piece each for r, h and h2, in that order. The empty TextDecorations is what takes the
    // underline off the last.
    ASSERT_EQ(lines[0].pieces.size(), 3u);
    EXPECT_FALSE(lines[0].pieces[0].underline);
    EXPECT_TRUE(lines[0].pieces[1].underline);
    EXPECT_FALSE(lines[0].pieces[2].underline);
}

// Records the fills and the clip in force for each.
class RecordingDrawing final : public MarkupDrawingContext
{
public:
    // clips is a copy of the whole clip stack at the time of the fill, outermost first, so later
    // pushes and pops do not change it.
    struct Fill
    {
        MarkupRect rect;
        std::uint32_t argb;
        std::vector<MarkupRect> clips;
    };
    void FillRectangle(const MarkupRect& rect, const MarkupBrush& brush, int) override
    {
        fills.push_back({rect, brush.color.argb, m_clips});
    }
    void DrawFrame(const MarkupRect&, const MarkupBrush&, const MarkupThickness&, int) override {}
    void DrawText(int, int, std::string_view, const MarkupFont&, MarkupColor, bool) override {}
    void DrawPicture(const MarkupPicture&, const MarkupRect&) override {}
    void DrawPolygon(const std::vector<MarkupPoint>&, const MarkupBrush&, const MarkupBrush&,
                     int) override
    {
    }
    void DrawEllipse(const MarkupRect&, const MarkupBrush&, const MarkupBrush&, int) override {}
    void DrawButtonFace(const MarkupRect&, bool, bool) override {}
    void DrawToggleGlyph(const MarkupRect&, MarkupToggleKind, bool, bool, bool) override {}
    // Clips nest: the newest one is last and PopClip removes it. Every PopClip needs an earlier
    // PushClip, because pop_back on an empty vector is undefined.
    void PushClip(const MarkupRect& rect) override { m_clips.push_back(rect); }
    void PopClip() override { m_clips.pop_back(); }

    std::vector<Fill> fills;

private:
    std::vector<MarkupRect> m_clips;
};

TEST_F(MarkupLayoutTest, ContentLargerThanItsSlotIsCutToTheSlot)
{
    // The red border is 80 wide in a column of 50. It comes after the blue one in the page and is
    // painted later, so without a clip it would cover 30 pixels of its neighbour.
    Load("<Grid><Grid.ColumnDefinitions><ColumnDefinition Width='50'/><ColumnDefinition/>"
         "</Grid.ColumnDefinitions><Border Name='right' Grid.Column='1' Background='Blue'/>"
         "<StackPanel Orientation='Horizontal'><Border Name='wide' Width='80' "
         "Background='Red'/></StackPanel></Grid>",
         {0, 0, 100, 20});
    EXPECT_EQ(Named("wide").GetBounds(), (MarkupRect{0, 0, 80, 20}));
    // The bounds keep the full 80 pixels, but a hit counts only inside the slot: x 40 is within
    // the 50-pixel column, while x 60 is inside the bounds and still belongs to the other border.
    EXPECT_EQ(m_context.HitTest({40, 5}), &Named("wide"));
    EXPECT_EQ(m_context.HitTest({60, 5}), &Named("right")); // not the part that sticks out
    RecordingDrawing dc;
    m_context.Render(dc);
    // Fills come in page order. The blue border fits its slot and needs no clip; the red one is
    // painted under a single clip, the slot itself.
    ASSERT_EQ(dc.fills.size(), 2u);
    EXPECT_EQ(dc.fills[0].argb, 0xFF0000FFu);
    EXPECT_TRUE(dc.fills[0].clips.empty());
    EXPECT_EQ(dc.fills[1].argb, 0xFFFF0000u);
    EXPECT_EQ(dc.fills[1].clips, (std::vector<MarkupRect>{{0, 0, 50, 20}}));
}

// For 100 x 50 in 60 x 60 the factors are 0.6 and 1.2. Uniform takes the smaller for both sides
// and gives 60 x 30, UniformToFill the larger and gives 120 x 60, and Fill uses each for its own
// side. An unbounded side takes the factor of the other: 70 / 50 = 1.4 makes 140 x 70. With both
// unbounded the picture keeps its size. A width of zero has no factor, and the size is left as it
// is.
TEST(MarkupImageTest, PicturesScaleToTheSpaceTheirStretchAsks)
{
    constexpr int kInf = kMarkupInfinite;
    struct Case
    {
        MarkupSize natural;
        MarkupSize space;
        MarkupStretch stretch;
        MarkupSize expected;
    };
    const Case cases[] = {
        {{100, 50}, {60, 60}, MarkupStretch::None, {100, 50}},
        {{100, 50}, {60, 60}, MarkupStretch::Uniform, {60, 30}},
        {{100, 50}, {60, 60}, MarkupStretch::UniformToFill, {120, 60}},
        {{100, 50}, {60, 60}, MarkupStretch::Fill, {60, 60}},
        {{100, 50}, {kInf, 70}, MarkupStretch::Fill, {140, 70}},
        {{100, 50}, {300, kInf}, MarkupStretch::Uniform, {300, 150}},
        {{100, 50}, {kInf, kInf}, MarkupStretch::Uniform, {100, 50}},
        {{0, 50}, {60, 60}, MarkupStretch::Uniform, {0, 50}},
        {{3, 3}, {10, 10}, MarkupStretch::Uniform, {10, 10}},
        {{3, 7}, {10, 10}, MarkupStretch::Uniform, {4, 10}}, // 3 * 10/7 truncated
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MarkupImage::ScaleToSpace(c.natural, c.space, c.stretch), c.expected)
            << c.natural.width << "x" << c.natural.height << " in " << c.space.width << "x"
            << c.space.height << " stretch " << static_cast<int>(c.stretch);
    }
}

// The fourth argument caps the factors at 1. For 400 x 35 in 300 x 70 the width gives 0.75 and the
// height 2, so 0.75 applies to both sides. For 40 x 300 the height decides: 40 * 70 / 300 is 9.3,
// which is cut to 9. Fill caps each side separately, so 600 x 30 becomes 300 wide and stays 30
// high.
TEST(MarkupImageTest, DownOnlyPicturesShrinkToFitButNeverGrow)
{
    struct Case
    {
        MarkupSize natural;
        MarkupSize space;
        MarkupStretch stretch;
        MarkupSize expected;
    };
    const Case cases[] = {
        {{600, 140}, {300, 70}, MarkupStretch::Uniform, {300, 70}},
        {{400, 35}, {300, 70}, MarkupStretch::Uniform, {300, 26}}, // 35 * 0.75 truncated
        {{40, 30}, {300, 70}, MarkupStretch::Uniform, {40, 30}},
        {{40, 300}, {300, 70}, MarkupStretch::Uniform, {9, 70}},
        {{40, 30}, {300, 70}, MarkupStretch::Fill, {40, 30}},
        {{600, 30}, {300, 70}, MarkupStretch::Fill, {300, 30}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MarkupImage::ScaleToSpace(c.natural, c.space, c.stretch, true), c.expected)
            << c.natural.width << "x" << c.natural.height << " in " << c.space.width << "x"
            << c.space.height << " stretch " << static_cast<int>(c.stretch);
    }
}

TEST_F(MarkupLayoutTest, PicturesReloadAtEveryMeasureAndAskForTheAvailableWidth)
{
    Load("<StackPanel Orientation='Horizontal'><Image Name='a' Width='60' Height='60' "
         "Stretch='Uniform' Source='pic:100x50'/><Image Name='b' Width='48' Height='48' "
         "Source='35027'/><Image Name='c' Source='0'/><Image Name='d' Source='-3'/>"
         "<Image Name='e' Source='ftp://x'/></StackPanel>",
         {0, 0, 300, 100});
    // 100 x 50 fits into 60 x 60 as 60 x 30, and the bounds follow the scaled picture, centred at
    // (100 - 30) / 2 = 35.
    EXPECT_EQ(Named("a").GetBounds(), (MarkupRect{0, 35, 60, 30}));
    EXPECT_EQ(Named("b").GetBounds(), (MarkupRect{60, 26, 48, 48}));
    EXPECT_EQ(m_metrics.lastWantedSize, 0); // the last, unlimited image
    // Sources that give no picture take no room and are not reported as errors, since Load has
    // already checked that there are none.
    for (const char* empty : {"c", "d", "e"})
        EXPECT_EQ(Named(empty).GetRenderSize(), (MarkupSize{0, 0})) << empty;
    const int loads = m_metrics.loads;
    m_context.Layout({0, 0, 300, 100});
    // The page has five images, and a second layout of the same page asks for all of them again,
    // including the three that gave nothing. A picture that changes behind the same source is thus
    // picked up at the next layout.
    EXPECT_EQ(m_metrics.loads, loads + 5);
}

TEST_F(MarkupLayoutTest, PagesThatCannotBeReadGiveNoTreeAndSayWhy)
{
    // 300 borders inside each other are well-formed, so it is the depth alone that gets this page
    // refused.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<Border>";
    for (int i = 0; i < 300; ++i)
        deep += "</Border>";
    // In order: nothing at all, plain text without an element, a closing tag that does not match,
    // a quote inside a quoted value, a Run as the root, an unknown element as the root, and
    // nesting that is too deep.
    const std::string broken[] = {
        "",
        "New visitor",
        "<Page><Border></Page>",
        "<Page><TextBlock Text='a'b'/></Page>",
        "<Run>text</Run>",
        "<Blink/>",
        deep,
    };
    for (const std::string& page : broken) {
        // Shortened because the nested page is over 5000 characters long.
        SCOPED_TRACE(page.substr(0, 40));
        EXPECT_FALSE(m_context.SetMarkup(page));
        // A refused page leaves the context without a tree, and Layout and HitTest have to cope
        // with that.
        EXPECT_EQ(m_context.GetRoot(), nullptr);
        EXPECT_FALSE(m_context.GetErrors().empty());
        m_context.Layout({0, 0, 100, 100}); // nothing to lay out, nothing breaks
        EXPECT_EQ(m_context.HitTest({5, 5}), nullptr);
    }
}

TEST_F(MarkupLayoutTest, UnknownElementsAndValuesAreLeftOutButTheRestShows)
{
    // SetMarkup succeeds although it reports errors: below the root a mistake costs just the
    // element or attribute concerned. Load is not used because it would fail on the messages.
    ASSERT_TRUE(m_context.SetMarkup(
        "<StackPanel><Blink><TextBlock Name='inside'>x</TextBlock></Blink>"
        "<TextBlock Name='t' Colour='red' FontSize='huge' Margin='1,2,3'>shown</TextBlock>"
        "<Border Background='#12345'/><Border><TextBlock>a</TextBlock><TextBlock>b</TextBlock>"
        "</Border></StackPanel>"));
    const std::string errors = Join(m_context.GetErrors());
    EXPECT_NE(errors.find("Blink"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Colour"), std::string::npos) << errors;
    EXPECT_NE(errors.find("huge"), std::string::npos) << errors;
    EXPECT_NE(errors.find("1,2,3"), std::string::npos) << errors;
    EXPECT_NE(errors.find("#12345"), std::string::npos) << errors;
    // This message is for the last border, which has two text blocks where one child is allowed.
    EXPECT_NE(errors.find("holds one element"), std::string::npos) << errors;
    // An unknown element is dropped together with its content, even where that content is correct.
    EXPECT_EQ(m_context.GetRoot()->FindByName("inside"), nullptr);
    m_context.Layout({0, 0, 100, 100});
    EXPECT_EQ(Shown("t"), "shown");
    // The refused FontSize and Margin leave the defaults in force: 11 pixels high with no margin.
    // Starting at y 0 also shows that the dropped element above takes no room.
    EXPECT_EQ(Named("t").GetBounds(), (MarkupRect{0, 0, 100, 11}));
}

// A character reference to no character (NUL, a surrogate, a number past U+10FFFF or too
// long to read) shows as a replacement character, and the text after it still shows, in the
// text and in attribute values alike; references to characters and "&#" in a CDATA section
// read as always.
TEST_F(MarkupLayoutTest, CharacterReferencesToNoCharacterShowAsReplacementCharacters)
{
    const std::string kReplacement = "\xEF\xBF\xBD";
    // The large numbers are 2 to the power of 32, in decimal and hexadecimal, and one with far
    // more digits, so a reader that overflows must not end up with some ordinary character. 57343
    // is DFFF, the last surrogate. "&amp;#0;" is an escaped ampersand followed by plain text, and
    // "&#X0;" is no reference because XML allows a small x only; both show as text.
    const struct
    {
        const char* text;
        std::string shown;
    } cases[] = {
        {"a&#0;b", "a" + kReplacement + "b"},
        {"a&#x0;b", "a" + kReplacement + "b"},
        {"a&#000000;b", "a" + kReplacement + "b"},
        {"a&#4294967296;b", "a" + kReplacement + "b"},
        {"a&#x100000000;b", "a" + kReplacement + "b"},
        {"a&#99999999999999999999999;b", "a" + kReplacement + "b"},
        {"a&#x110000;b", "a" + kReplacement + "b"},
        {"a&#xD800;b&#57343;c", "a" + kReplacement + "b" + kReplacement + "c"},
        {"a&#65;&#x42;&#x1F600;&#xfffd;b", "aAB\xF0\x9F\x98\x80" + kReplacement + "b"},
        {"a&amp;#0;b", "a&#0;b"},
        {"a&#X0;b", "a&#X0;b"},
        {"a<![CDATA[&#0;]]>b", "a&#0;b"},
        {"a &#;b &#x;c &#12", "a &#;b &#x;c &#12"}, // no references: read as written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Each text is tried as element content and as a Text attribute, which must read
        // references the same way.
        for (const std::string& page :
             {"<TextBlock Name='t'>" + std::string(c.text) + "</TextBlock>",
              std::string("<TextBlock Name='t' Text='") + c.text + "'/>"}) {
            if (page.find("CDATA") != std::string::npos && page.find("Text=") != std::string::npos)
                continue; // no CDATA in an attribute
            ASSERT_TRUE(m_context.SetMarkup(page)) << Join(m_context.GetErrors());
            m_context.Layout({0, 0, 1000, 100});
            EXPECT_EQ(Shown("t"), c.shown) << page;
        }
    }
}

TEST(MarkupValuesTest, AttributeTextsReadAsTheirValues)
{
    // The second argument picks the axis, true for horizontal and false for vertical. Right and
    // Bottom both become End on their own axis, and a word of the other axis is refused. Upper and
    // lower case make no difference.
    MarkupAlignment a{};
    EXPECT_TRUE(ParseMarkupAlignment("Ruzaru", true, &a));
    EXPECT_EQ(a, MarkupAlignment::Center);
    EXPECT_TRUE(ParseMarkupAlignment("ruzaru", false, &a));
    EXPECT_EQ(a, MarkupAlignment::Center);
    EXPECT_TRUE(ParseMarkupAlignment("right", true, &a));
    EXPECT_EQ(a, MarkupAlignment::End);
    EXPECT_FALSE(ParseMarkupAlignment("Top", true, &a)); // not a horizontal value
    EXPECT_TRUE(ParseMarkupAlignment("Bottom", false, &a));
    EXPECT_EQ(a, MarkupAlignment::End);

    struct ColorCase
    {
        const char* text;
        bool ok;
        std::uint32_t argb;
    };
    // Three digits are doubled one by one, so #abc reads AABBCC. Eight digits carry the alpha
    // first. Transparent is white with an alpha of zero. Five digits, other letters, unknown names
    // and an empty text are refused.
    const ColorCase colors[] = {
        {"#102030", true, 0xFF102030},
        {"#80FF0000", true, 0x80FF0000},
        {"#abc", true, 0xFFAABBCC},
        {"black", true, 0xFF000000},
        {"Transparent", true, 0x00FFFFFF},
        {"#12345", false, 0},
        {"#zzzzzz", false, 0},
        {"blurple", false, 0},
        {"", false, 0},
    };
    for (const ColorCase& c : colors) {
        // Starts with a value that no row expects, so the check below can tell that a refused text
        // leaves the caller's colour untouched.
        MarkupColor color{0x12345678};
        EXPECT_EQ(ParseMarkupColor(c.text, &color), c.ok) << c.text;
        EXPECT_EQ(color.argb, c.ok ? c.argb : 0x12345678u) << c.text;
    }

    MarkupThickness t;
    // Four numbers are left, top, right and bottom, and may be negative. Two numbers give left and
    // right, then top and bottom, so "6 3" reads 6, 3, 6, 3. Three numbers are refused.
    EXPECT_TRUE(ParseMarkupThickness("0,0,3,-4", &t));
    EXPECT_EQ(t, (MarkupThickness{0, 0, 3, -4}));
    EXPECT_TRUE(ParseMarkupThickness("6 3", &t));
    EXPECT_EQ(t, (MarkupThickness{6, 3, 6, 3}));
    EXPECT_FALSE(ParseMarkupThickness("1,2,3", &t));

    std::vector<MarkupPoint> points;
    // Commas and blanks both separate numbers, which are then taken in pairs; an odd count has a
    // point without its y and is refused.
    EXPECT_TRUE(ParseMarkupPoints("0 7, 6 7, 3 10", &points));
    EXPECT_EQ(points, (std::vector<MarkupPoint>{{0, 7}, {6, 7}, {3, 10}}));
    EXPECT_FALSE(ParseMarkupPoints("0 7, 6", &points));

    MarkupStretch stretch{};
    EXPECT_TRUE(ParseMarkupStretch("fill", &stretch));
    EXPECT_EQ(stretch, MarkupStretch::Fill);
    EXPECT_TRUE(ParseMarkupStretch("UNIFORMTOFILL", &stretch));
    EXPECT_EQ(stretch, MarkupStretch::UniformToFill);

    MarkupCursor cursor{};
    EXPECT_TRUE(ParseMarkupCursor("hand", &cursor));
    EXPECT_EQ(cursor, MarkupCursor::Hand);
    // "pointer" is the plain arrow here, unlike in CSS, where it means the hand.
    EXPECT_TRUE(ParseMarkupCursor("pointer", &cursor));
    EXPECT_EQ(cursor, MarkupCursor::Arrow);
}

// Page texts write their numbers with a point; an operator's decimal comma must not cut
// "0.5" down to 0.
TEST(MarkupValuesTest, NumbersKeepThePointInADecimalCommaLocale)
{
    test::ScopedOperatorLocale german("de_DE");
    // Without a decimal-comma locale in force the checks would pass whatever the parsers do, so
    // the test is skipped instead.
    if (!german.Active())
        GTEST_SKIP() << "no de_DE locale can be made here";
    double value = 0;
    EXPECT_TRUE(ParseMarkupDouble("2.75", &value));
    EXPECT_EQ(value, 2.75);
    // The unit px after a number is accepted and ignored.
    EXPECT_TRUE(ParseMarkupDouble("-0.5px", &value));
    EXPECT_EQ(value, -0.5);
    // The comma is refused as a decimal sign even in a locale that uses it, instead of being read
    // as 2.
    EXPECT_FALSE(ParseMarkupDouble("2,75", &value));
    int rounded = 0;
    // A fraction is rounded to the nearest whole number, not cut: 3.6 gives 4.
    EXPECT_TRUE(ParseMarkupInt("3.6", &rounded));
    EXPECT_EQ(rounded, 4);
    double x = 0, y = 0;
    // Here the comma separates the two numbers, so each has to be read with its point and end at
    // the comma.
    EXPECT_TRUE(ParseMarkupPointD("0.5,0.25", &x, &y));
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(y, 0.25);
}

} // namespace
