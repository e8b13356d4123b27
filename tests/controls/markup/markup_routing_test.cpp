/*
 * Drives a MarkupContext with mouse input over one fixed page and checks which elements get the
 * hover and click events, in what order, and when routing stops. The fixture registers the hover
 * delegates, loads the page and lays it out, and the tests then send points that are meaningful
 * only after that layout. Hover delegates write to a shared log, while click tests collect calls
 * in locals of their own. Two tests replace the page from inside a running event and then go on
 * using the context.
 */
#include "controls/markup/markup_button.h"
#include "controls/markup/markup_context.h"
#include "controls/markup/markup_text.h"
#include "tests/controls/markup/fixed_metrics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vexlo;

namespace {

// Two rounded buttons made of borders, a hyperlink in the second, and a push button:
//   outer  (0,0)-(200,40): StackPanel of
//     first  (0,0,50,40)   hover delegates Enter/Leave
//     second (50,0,100,40) hover delegates Enter2/Leave2, holding a text with link "a"
//     button (150,0,50,40) Tag "b"
const char* const kPage =
    "<Page><StackPanel Orientation='Horizontal'>"
    "<Border Name='first' Width='50' MouseEnter='Enter' MouseLeave='Leave'/>"
    "<Border Name='second' Width='100' MouseEnter='Enter2' MouseLeave='Leave2'>"
    "<TextBlock Name='text' VerticalAlignment='Top'>go <Hyperlink Tag='a' Click='OnLink'>"
    "here</Hyperlink></TextBlock></Border>"
    "<Button Name='button' Tag='b' Width='50'>OK</Button>"
    "</StackPanel></Page>";

// Counts repaint requests. The count is not reset after SetUp, so tests can rely on a lower bound
// but not on an exact number.
class RecordingHost final : public MarkupHost
{
public:
    void InvalidateHost() override { ++invalidations; }
    int invalidations = 0;
};

class MarkupRoutingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_context.SetHost(&m_host);
        for (const char* name : {"Enter", "Leave", "Enter2", "Leave2"}) {
            // The lambda copies the pointer in name, which stays valid after the loop because it
            // points to a string literal.
            m_context.RegisterDelegate(name, [this, name](MarkupElement& sender, MarkupEventArgs&) {
                m_log.push_back(std::string(name) + ":" + sender.GetName());
            });
        }
        // A fatal failure here makes GoogleTest skip the test body, so the tests may use GetRoot()
        // without checking it first.
        ASSERT_TRUE(m_context.SetMarkup(kPage));
        m_context.Layout({0, 0, 200, 40});
    }

    // Press and release at a point; the hyperlink "here" lies at x 65..85, y 0..11.
    void Click(MarkupPoint down, MarkupPoint up)
    {
        // The link's range follows from the text widths: the second border starts at 50, "go "
        // takes 15 pixels, and "here" takes 20 more, giving 65 to 85.
        m_context.OnMouseDown(down);
        m_context.OnMouseUp(up);
    }

    test::FixedMetrics m_metrics;
    // Must stay below m_metrics, since members are built in declaration order and the context is
    // constructed from it.
    MarkupContext m_context{m_metrics};
    RecordingHost m_host;
    std::vector<std::string> m_log;
};

TEST_F(MarkupRoutingTest, HoverEntersOuterFirstLeavesInnerFirstAndRepaints)
{
    m_context.OnMouseMove({10, 10});
    EXPECT_EQ(m_log, (std::vector<std::string>{"Enter:first"}));
    m_context.OnMouseMove({12, 20}); // still over the same element: nothing new
    EXPECT_EQ(m_log.size(), 1u);
    m_context.OnMouseMove({70, 5}); // over the text inside the second border
    EXPECT_EQ(m_log, (std::vector<std::string>{"Enter:first", "Leave:first", "Enter2:second"}));
    // The point hits the link's text, yet the enclosing block counts as hovered too.
    EXPECT_TRUE(m_context.IsMouseOver(*m_context.GetRoot()->FindByName("text")));
    m_context.OnMouseLeave();
    EXPECT_EQ(m_log.back(), "Leave2:second");
    EXPECT_FALSE(m_context.IsMouseOver(*m_context.GetRoot()->FindByName("second")));
    // One repaint for each hover change: onto first, over to second, and out of the host.
    EXPECT_GE(m_host.invalidations, 3);
}

TEST_F(MarkupRoutingTest, CursorFollowsTheElementUnderTheMouse)
{
    m_context.OnMouseMove({70, 5}); // the hyperlink's text
    EXPECT_EQ(m_context.GetCursor(), MarkupCursor::Hand);
    m_context.OnMouseMove({5, 5});
    EXPECT_EQ(m_context.GetCursor(), MarkupCursor::Default);
}

TEST_F(MarkupRoutingTest, ClickBubblesFromTheLinkAndStopsWhereItIsHandled)
{
    std::vector<std::string> calls;
    // Registered after the page was loaded, so a delegate name in the markup must also work when
    // it is bound late.
    m_context.RegisterDelegate("OnLink", [&](MarkupElement& sender, MarkupEventArgs& args) {
        calls.push_back("delegate:" + sender.GetTag());
        EXPECT_EQ(args.source, &sender);
    });
    m_context.AddHandler(kHyperlinkClickEvent, [&](MarkupElement& sender, MarkupEventArgs& args) {
        calls.push_back("first:" + sender.GetTag());
        args.handled = true;
    });
    m_context.AddHandler(kHyperlinkClickEvent, [&](MarkupElement&, MarkupEventArgs&) {
        calls.push_back("second"); // never: the first handler took it
    });
    // The two points differ but both lie inside the link, which is enough for a click.
    Click({70, 5}, {75, 6});
    EXPECT_EQ(calls, (std::vector<std::string>{"delegate:a", "first:a"}));
}

TEST_F(MarkupRoutingTest, ADelegateThatHandlesTheClickKeepsItFromTheOwnersHandlers)
{
    bool ownerCalled = false;
    m_context.RegisterDelegate("OnLink",
                               [](MarkupElement&, MarkupEventArgs& args) { args.handled = true; });
    m_context.AddHandler(kHyperlinkClickEvent,
                         [&](MarkupElement&, MarkupEventArgs&) { ownerCalled = true; });
    Click({70, 5}, {70, 5});
    EXPECT_FALSE(ownerCalled);
}

TEST_F(MarkupRoutingTest, OnlyAPressAndReleaseOnTheSameLinkOrButtonClick)
{
    std::vector<std::string> clicks;
    const auto record = [&](MarkupElement& sender, MarkupEventArgs& args) {
        // Setting handled and testing it here keeps one click from being recorded twice.
        if (args.handled || !sender.HasTag())
            return;
        args.handled = true;
        clicks.push_back(sender.GetTypeName() + ":" + sender.GetTag());
    };
    // No "OnLink" delegate is registered in this test, so the link's click must reach these
    // handlers without one.
    m_context.AddHandler(kHyperlinkClickEvent, record);
    m_context.AddHandler(kButtonClickEvent, record);

    Click({70, 5}, {90, 30}); // released away from the link
    // x 90 is still inside the second border, but past the link's right edge at 85 and below its
    // bottom at 11.
    Click({90, 30}, {70, 5}); // pressed outside any link
    Click({5, 5}, {5, 5});    // a border is not clickable
    EXPECT_TRUE(clicks.empty());
    // The result tells whether the press landed on something clickable. This press has no release,
    // so the next one must start afresh.
    EXPECT_FALSE(m_context.OnMouseDown({5, 5}));

    Click({160, 20}, {170, 25});
    Click({80, 8}, {66, 2});
    EXPECT_EQ(clicks, (std::vector<std::string>{"Button:b", "Hyperlink:a"}));
}

TEST_F(MarkupRoutingTest, AButtonShowsPressedWhileHeldDown)
{
    MarkupElement& button = *m_context.GetRoot()->FindByName("button");
    EXPECT_TRUE(m_context.OnMouseDown({160, 20}));
    EXPECT_TRUE(m_context.IsPressed(button));
    // The release is over the first border, so the pressed state must clear wherever the button is
    // let go.
    m_context.OnMouseUp({0, 0});
    EXPECT_FALSE(m_context.IsPressed(button));
}

TEST_F(MarkupRoutingTest, AHandlerMayReplaceThePageWhileTheClickIsRouted)
{
    int later = 0;
    m_context.AddHandler(kHyperlinkClickEvent, [&](MarkupElement& sender, MarkupEventArgs&) {
        // The old tree is still there while its event runs.
        EXPECT_EQ(sender.GetTag(), "a");
        m_context.SetMarkup("<Page><TextBlock Name='new'>new page</TextBlock></Page>");
        EXPECT_EQ(sender.GetTag(), "a");
    });
    // The first handler leaves handled unset, so only the page change can keep this one from
    // running.
    m_context.AddHandler(kHyperlinkClickEvent, [&](MarkupElement&, MarkupEventArgs&) { ++later; });
    Click({70, 5}, {70, 5});
    EXPECT_EQ(later, 0); // the rest of the old page's route is dropped
    ASSERT_NE(m_context.GetRoot(), nullptr);
    EXPECT_NE(m_context.GetRoot()->FindByName("new"), nullptr);
    // The new page needs its own layout before it can be hit. The moves after it have no
    // expectations; they exercise hover tracking now that the old elements are gone.
    m_context.Layout({0, 0, 200, 40});
    m_context.OnMouseMove({70, 5});
    m_context.OnMouseLeave();
}

TEST_F(MarkupRoutingTest, AHoverDelegateMayReplaceThePage)
{
    // Takes the name bound in SetUp, so entering the first border now swaps the page in the middle
    // of hover routing.
    m_context.RegisterDelegate("Enter", [&](MarkupElement&, MarkupEventArgs&) {
        m_context.SetMarkup("<Border Name='other'/>");
    });
    m_context.OnMouseMove({10, 10});
    m_context.Layout({0, 0, 200, 40});
    EXPECT_NE(m_context.GetRoot()->FindByName("other"), nullptr);
    m_context.OnMouseMove({11, 10});
    m_context.OnMouseLeave();
}

TEST_F(MarkupRoutingTest, ElementRectanglesAreInHostCoordinates)
{
    // Lays the same page out again at an offset origin: second moves from x 50 to 150, and the
    // link from 65 to 165.
    m_context.Layout({100, 50, 200, 40});
    EXPECT_EQ(m_context.GetRoot()->FindByName("second")->GetBounds(),
              (MarkupRect{150, 50, 100, 40}));
    EXPECT_EQ(m_context.GetRoot()->FindByTag("a")->GetBounds(), (MarkupRect{165, 50, 20, 11}));
    // The hit is the text inside the link, so the tag is found on its parent.
    EXPECT_EQ(m_context.HitTest({170, 55})->GetParent()->GetTag(), "a");
}

} // namespace
