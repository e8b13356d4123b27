// Check boxes and radio buttons of markup pages: what the page text sets, their size, the
// state a click leaves (for the box itself and for a radio button's group), the event the
// owner sees with the new state, and what is drawn.

#include "controls/markup/markup_context.h"
#include "controls/markup/markup_toggle.h"
#include "tests/controls/markup/fixed_metrics.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

// Loads small pages of check boxes and radio buttons into a MarkupContext with fixed text metrics,
// sends them mouse input and reads the toggles back by name, with no real window involved. A page
// has to be loaded and laid out first, because lookups start at its root and clicks are aimed at
// the bounds the layout gave. The host counts repaint requests, and a recording drawing context
// keeps the glyphs and texts that rendering produces. Each test gets a fresh fixture, so no state
// carries over from one click case to the next.
class RecordingHost final : public MarkupHost
{
public:
    void InvalidateHost() override { ++invalidations; }
    int invalidations = 0;
};

class MarkupToggleTest : public ::testing::Test
{
protected:
    void Load(const std::string& body, MarkupRect rect = {0, 0, 300, 200})
    {
        m_context.SetHost(&m_host);
        ASSERT_TRUE(m_context.SetMarkup("<Page>" + body + "</Page>"));
        m_context.Layout(rect);
    }
    // The name must belong to a toggle of the loaded page. The cast gives null for an absent name
    // or another element type, and the expectation then reports the name that was asked for.
    MarkupToggleButton& Named(const char* name)
    {
        auto* element = dynamic_cast<MarkupToggleButton*>(m_context.GetRoot()->FindByName(name));
        EXPECT_TRUE(element) << name;
        return *element;
    }
    void Click(const char* name)
    {
        // Two pixels in from the corner lies on the glyph, which stands at the left edge. Press
        // and release share the point, so they count as one click.
        const MarkupRect bounds = Named(name).GetBounds();
        const MarkupPoint point{bounds.x + 2, bounds.y + 2};
        m_context.OnMouseDown(point);
        m_context.OnMouseUp(point);
    }
    // The checked state of each named toggle, as one text ("a b" for a and b checked).
    std::string Checked(std::initializer_list<const char*> names)
    {
        std::string text;
        for (const char* name : names) {
            // The text follows the order of the names passed in, not the order of the clicks:
            // asking for a, b and box with b and box checked gives "b box".
            if (Named(name).IsChecked())
                text += (text.empty() ? "" : " ") + std::string(name);
        }
        return text;
    }

    test::FixedMetrics m_metrics;
    // Members are built in declaration order, so the metrics must stay above the context that is
    // constructed from them.
    MarkupContext m_context{m_metrics};
    RecordingHost m_host;
};

TEST_F(MarkupToggleTest, ThePageTextSetsStateGroupAndContent)
{
    Load("<StackPanel>"
         "<CheckBox Name='on' IsChecked='true' Tag='ShowAtStartup'>Show</CheckBox>"
         "<CheckBox Name='off' IsChecked='false' Content='Hide'/>"
         "<CheckBox Name='bad' IsChecked='maybe'><Bold>Both</Bold></CheckBox>"
         "<RadioButton Name='r' GroupName='g' IsChecked='True'>One</RadioButton>"
         "<CheckBox Name='nogroup' GroupName='g'/>"
         "</StackPanel>");
    EXPECT_TRUE(Named("on").IsChecked());
    EXPECT_EQ(Named("on").GetTag(), "ShowAtStartup");
    EXPECT_EQ(Named("on").GetKind(), MarkupToggleKind::CheckBox);
    EXPECT_FALSE(Named("off").IsChecked());
    // Text given by the Content attribute becomes one child, just as inline text does.
    EXPECT_EQ(Named("off").GetChildren().size(), 1u);
    EXPECT_FALSE(Named("bad").IsChecked());
    EXPECT_EQ(Named("bad").GetChildren().size(), 1u) << "inline content gets a text block";
    EXPECT_TRUE(Named("r").IsChecked());
    EXPECT_EQ(Named("r").GetGroupName(), "g");
    EXPECT_EQ(Named("r").GetKind(), MarkupToggleKind::RadioButton);
    EXPECT_TRUE(Named("nogroup").GetGroupName().empty()) << "a check box has no group";
    const std::vector<std::string>& errors = m_context.GetErrors();
    // Load has already asserted that SetMarkup succeeded, so these errors do not reject the page.
    // The count fits the two attributes without effect above: the state 'maybe' and the group name
    // on a check box.
    EXPECT_EQ(errors.size(), 2u);
}

TEST_F(MarkupToggleTest, TheGlyphStandsBeforeTheContentAndSetsTheLeastHeight)
{
    // Font 11: 5 pixels a character, lines 11 high; 20: 10 a character, lines 20 high.
    Load("<StackPanel HorizontalAlignment='Left'>"
         "<CheckBox Name='text'>Show</CheckBox>"
         "<RadioButton Name='big' FontSize='20'>Yes</RadioButton>"
         "<CheckBox Name='empty'/>"
         "</StackPanel>");
    struct Case
    {
        const char* name;
        MarkupSize size;
    };
    // With the 13-pixel glyph, "Show" is 4 * 5 = 20 wide and its 11-pixel line is lower than the
    // glyph, so the glyph sets the height. "Yes" is 3 * 10 = 30 wide and its 20-pixel line wins.
    // Without content the gap is dropped too.
    const Case cases[] = {
        {"text", {kMarkupToggleGlyphSize + kMarkupToggleGap + 20, kMarkupToggleGlyphSize}},
        {"big", {kMarkupToggleGlyphSize + kMarkupToggleGap + 30, 20}},
        {"empty", {kMarkupToggleGlyphSize, kMarkupToggleGlyphSize}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Named(c.name).GetDesiredSize(), c.size) << c.name;
    // The panel starts at x 0, so the content's x is exactly the glyph plus the gap.
    EXPECT_EQ(Named("text").GetChildren().front()->GetBounds().x,
              kMarkupToggleGlyphSize + kMarkupToggleGap);
}

// One row of the click table. The name becomes part of the test's name, so it must be unique and
// made of letters and digits.
struct ClickCase
{
    const char* name;
    std::vector<const char*> clicks;
    std::string checked; // the toggles checked afterwards
};

// GoogleTest finds this overload through the argument's namespace; without it a failing case would
// be printed as raw bytes.
void PrintTo(const ClickCase& c, std::ostream* os)
{
    *os << c.name;
}

// The fixture already derives from Test, so just the parameter interface is added. TestWithParam
// would bring in a second Test base.
class MarkupToggleClickTest : public MarkupToggleTest,
                              public ::testing::WithParamInterface<ClickCase>
{
};

// Two named groups spread over two panels, two unnamed groups (one per panel), and a check
// box; "n1", "u1", "m2" and "v1" start checked.
TEST_P(MarkupToggleClickTest, AClickLeavesTheStateOfTheBoxAndItsGroup)
{
    Load("<StackPanel>"
         "<StackPanel><RadioButton Name='n1' GroupName='n' IsChecked='true'>a</RadioButton>"
         "<RadioButton Name='m1' GroupName='m'>b</RadioButton>"
         "<RadioButton Name='u1' IsChecked='true'>c</RadioButton>"
         "<RadioButton Name='u2'>d</RadioButton>"
         "<CheckBox Name='box'>e</CheckBox></StackPanel>"
         "<StackPanel><RadioButton Name='n2' GroupName='n'>f</RadioButton>"
         "<RadioButton Name='m2' GroupName='m' IsChecked='true'>g</RadioButton>"
         "<RadioButton Name='v1' IsChecked='true'>h</RadioButton></StackPanel>"
         "</StackPanel>");
    for (const char* name : GetParam().clicks)
        Click(name);
    // Names are listed in page order, and the expected texts of the table must keep that order.
    EXPECT_EQ(Checked({"n1", "m1", "u1", "u2", "box", "n2", "m2", "v1"}), GetParam().checked);
}

// BackAndForth traced: u2 clears u1, n2 clears n1 in the other panel, u1 clears u2 and n1 clears
// n2, which is the starting state again. Clicking u2 leaves v1 checked although both lack a group
// name, because they sit in different panels.
INSTANTIATE_TEST_SUITE_P(
    Clicks, MarkupToggleClickTest,
    ::testing::Values(ClickCase{"Nothing", {}, "n1 u1 m2 v1"},
                      ClickCase{"CheckBoxFlips", {"box"}, "n1 u1 box m2 v1"},
                      ClickCase{"CheckBoxFlipsBack", {"box", "box"}, "n1 u1 m2 v1"},
                      ClickCase{"NamedGroupAcrossPanels", {"n2"}, "u1 n2 m2 v1"},
                      ClickCase{"OtherNamedGroupUntouched", {"m1"}, "n1 m1 u1 v1"},
                      ClickCase{"CheckedRadioStaysChecked", {"n1", "n1"}, "n1 u1 m2 v1"},
                      ClickCase{"UnnamedGroupIsTheSiblings", {"u2"}, "n1 u2 m2 v1"},
                      ClickCase{"BackAndForth", {"u2", "n2", "u1", "n1"}, "n1 u1 m2 v1"}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return info.param.name; });

TEST_F(MarkupToggleTest, TheOwnerSeesTheKindAndTheNewState)
{
    Load("<StackPanel><CheckBox Name='box' Tag='ShowAtStartup' IsChecked='true'>x</CheckBox>"
         "<RadioButton Name='new' Tag='New' IsChecked='true'>y</RadioButton>"
         "<RadioButton Name='old' Tag='Old'>z</RadioButton></StackPanel>");
    std::vector<std::string> seen;
    const auto record = [&seen](const char* kind) {
        // The kind is captured by value because the outer call has returned before a click
        // arrives. Skipping handled events keeps one entry per click even if the handler is called
        // again with the same arguments.
        return [&seen, kind](MarkupElement& sender, MarkupEventArgs& args) {
            if (args.handled)
                return;
            args.handled = true;
            const auto& toggle = dynamic_cast<const MarkupToggleButton&>(sender);
            // The state is read during the event, so the toggle must have changed before the event
            // is raised.
            seen.push_back(std::string(kind) + ":" + sender.GetTag() + "=" +
                           (toggle.IsChecked() ? "1" : "0"));
        };
    };
    m_context.AddHandler(kCheckBoxClickEvent, record("check"));
    m_context.AddHandler(kRadioButtonClickEvent, record("radio"));
    Click("box");
    Click("old");
    Click("new");
    // The box started checked, hence 0. The radio button that loses its check raises no event, so
    // three clicks give three entries.
    EXPECT_EQ(seen,
              (std::vector<std::string>{"check:ShowAtStartup=0", "radio:Old=1", "radio:New=1"}));
    // A lower bound, as the host is attached before the page is loaded and requests made then
    // count as well.
    EXPECT_GE(m_host.invalidations, 3);
}

TEST_F(MarkupToggleTest, PressAndReleaseApartChangeNothing)
{
    Load("<StackPanel><CheckBox Name='box'>x</CheckBox><Border Height='40'/></StackPanel>");
    int clicks = 0;
    m_context.AddHandler(kCheckBoxClickEvent, [&](MarkupElement&, MarkupEventArgs&) { ++clicks; });
    const MarkupRect bounds = Named("box").GetBounds();
    m_context.OnMouseDown({bounds.x + 2, bounds.y + 2});
    // The box is 13 pixels high, so 30 pixels below its top the release lands on the 40-pixel
    // border underneath.
    m_context.OnMouseUp({bounds.x + 2, bounds.y + 30});
    EXPECT_FALSE(Named("box").IsChecked());
    EXPECT_EQ(clicks, 0);
}

TEST_F(MarkupToggleTest, SetCheckedWritesTheStateAsAClickWouldWithoutAnEvent)
{
    Load("<StackPanel><RadioButton Name='a' IsChecked='true'/><RadioButton Name='b'/>"
         "<CheckBox Name='box'/></StackPanel>");
    int clicks = 0;
    m_context.AddHandler(kRadioButtonClickEvent,
                         [&](MarkupElement&, MarkupEventArgs&) { ++clicks; });
    // Both radio buttons are unnamed siblings, so checking b clears a.
    Named("b").SetChecked(true);
    Named("box").SetChecked(true);
    EXPECT_EQ(Checked({"a", "b", "box"}), "b box");
    // Code can empty a group this way; a click on a checked radio button leaves it checked.
    Named("b").SetChecked(false);
    EXPECT_EQ(Checked({"a", "b", "box"}), "box") << "unchecking leaves the group empty";
    EXPECT_EQ(clicks, 0);
}

// Keeps glyphs and texts in drawing order and ignores the other drawing calls. The last two flags
// of a glyph and the y of a text are dropped.
class GlyphRecorder final : public MarkupDrawingContext
{
public:
    struct Glyph
    {
        MarkupRect rect;
        MarkupToggleKind kind;
        bool checked;
    };
    void FillRectangle(const MarkupRect&, const MarkupBrush&, int) override {}
    void DrawFrame(const MarkupRect&, const MarkupBrush&, const MarkupThickness&, int) override {}
    void DrawText(int x, int, std::string_view text, const MarkupFont&, MarkupColor, bool) override
    {
        // Copied into a string, since the view need not outlive the call.
        texts.emplace_back(x, std::string(text));
    }
    void DrawPicture(const MarkupPicture&, const MarkupRect&) override {}
    void DrawPolygon(const std::vector<MarkupPoint>&, const MarkupBrush&, const MarkupBrush&,
                     int) override
    {
    }
    void DrawEllipse(const MarkupRect&, const MarkupBrush&, const MarkupBrush&, int) override {}
    void DrawButtonFace(const MarkupRect&, bool, bool) override {}
    void DrawToggleGlyph(const MarkupRect& rect, MarkupToggleKind kind, bool checked, bool,
                         bool) override
    {
        glyphs.push_back({rect, kind, checked});
    }
    void PushClip(const MarkupRect&) override {}
    void PopClip() override {}

    std::vector<Glyph> glyphs;
    std::vector<std::pair<int, std::string>> texts;
};

TEST_F(MarkupToggleTest, EachToggleDrawsItsGlyphBesideItsText)
{
    // Lines of 20 pixels: the 13-pixel glyph stands 3 pixels down, in their middle.
    Load("<StackPanel Margin='10,5,0,0' FontSize='20'><CheckBox Name='box'>x</CheckBox>"
         "<RadioButton Name='r' IsChecked='true'>y</RadioButton></StackPanel>");
    GlyphRecorder dc;
    m_context.Render(dc);
    ASSERT_EQ(dc.glyphs.size(), 2u);
    // The first row starts at the top margin, 5, and the glyph is (20 - 13) / 2 = 3 lower, at 8.
    // The second row starts at 25, which gives 28.
    EXPECT_EQ(dc.glyphs[0].rect, (MarkupRect{10, 8, 13, 13}));
    EXPECT_EQ(dc.glyphs[0].kind, MarkupToggleKind::CheckBox);
    EXPECT_FALSE(dc.glyphs[0].checked);
    EXPECT_EQ(dc.glyphs[1].rect, (MarkupRect{10, 28, 13, 13}));
    EXPECT_EQ(dc.glyphs[1].kind, MarkupToggleKind::RadioButton);
    EXPECT_TRUE(dc.glyphs[1].checked);
    ASSERT_EQ(dc.texts.size(), 2u);
    // Left margin 10, glyph 13 and gap 4 put the text at 27.
    EXPECT_EQ(dc.texts[0], (std::pair<int, std::string>{27, "x"}));
}

} // namespace
