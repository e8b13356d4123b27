#include "controls/splitter.h"

#include "controls/page_templates.h"
#include "platform/ui/dialog_items.h"
#include "tests/support/temp_home.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QResizeEvent>

#include <memory>
#include <ostream>

using namespace vexlo;

namespace {

// The theme colour comes from the settings, which live under the XDG config folder: keep
// this test program's away from the user's.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

// A parent that lays the bar out around its position whenever it is told to, as the
// panes' owners do.
class Panes final : public QWidget
{
public:
    Splitter splitter;
    int layouts = 0;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        ++layouts;
        splitter.MoveTo(splitter.GetPosition(), 0, width(), 4);
        QWidget::resizeEvent(event);
    }
};

class SplitterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        vexlo::test::EnsureQApplication();
    }

    // The bar in a parent of the height, at the top given.
    void Make(int parentHeight, int top)
    {
        m_panes.resize(300, parentHeight);
        ASSERT_TRUE(m_panes.splitter.Create(QRect(0, top, 300, 4), &m_panes, true));
        m_panes.layouts = 0;
    }

    // A move with the left button held (or not) at a point in the bar's own coordinates.
    void MoveMouse(int y, bool leftDown = true)
    {
        const QPointF local(10, y);
        QMouseEvent move(QEvent::MouseMove, local, m_panes.splitter.mapToGlobal(local),
                         Qt::NoButton, leftDown ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&m_panes.splitter, &move);
    }

    Panes m_panes;
};

TEST_F(SplitterTest, CreateTakesTheTopAsPositionAndTheSplitterId)
{
    Make(500, 220);
    EXPECT_EQ(m_panes.splitter.GetPosition(), 220);
    EXPECT_EQ(m_panes.splitter.geometry(), QRect(0, 220, 300, 4));
    EXPECT_EQ(platform::ui::GetDlgCtrlID(&m_panes.splitter), 0xFFFF);
    EXPECT_EQ(m_panes.splitter.parentWidget(), &m_panes);
    EXPECT_EQ(m_panes.splitter.cursor().shape(), Qt::SizeVerCursor);

    Splitter orphan;
    EXPECT_FALSE(orphan.Create(QRect(0, 0, 10, 4), nullptr, false));
}

struct DragCase
{
    int parentHeight;
    int top;
    int pointerY; // in the bar's coordinates
    int position;
};

void PrintTo(const DragCase& c, std::ostream* os)
{
    *os << "height " << c.parentHeight << ", top " << c.top << ", pointer " << c.pointerY;
}

class SplitterDragTest : public SplitterTest, public ::testing::WithParamInterface<DragCase>
{
};

TEST_P(SplitterDragTest, DragOutsideTheBarMovesItWithinTheBandAndLaysOutTheParent)
{
    const DragCase& c = GetParam();
    Make(c.parentHeight, c.top);
    MoveMouse(c.pointerY);
    EXPECT_EQ(m_panes.splitter.GetPosition(), c.position);
    EXPECT_EQ(m_panes.layouts, 1);
    // The parent placed the bar at its position.
    EXPECT_EQ(m_panes.splitter.y(), c.position);
}

INSTANTIATE_TEST_SUITE_P(
    Drags, SplitterDragTest,
    ::testing::Values(DragCase{500, 200, -30, 170},   // up by the pointer's offset
                      DragCase{500, 200, 54, 254},    // down
                      DragCase{500, 200, -5000, 100}, // far above: one fifth
                      DragCase{500, 200, 5000, 400},  // far below: four fifths
                      DragCase{503, 200, 5000, 403},  // 503 / 5 = 100 by integer division
                      DragCase{4, 2, -10, 0},         // a fifth of 4 is 0: the whole height
                      DragCase{4, 2, 10, 4}));

TEST_F(SplitterTest, MovesOverTheBarOrWithoutTheButtonChangeNothing)
{
    Make(500, 200);
    MoveMouse(2);          // over the bar
    MoveMouse(-50, false); // outside, button up
    EXPECT_EQ(m_panes.splitter.GetPosition(), 200);
    EXPECT_EQ(m_panes.layouts, 0);
}

TEST_F(SplitterTest, MoveToClampsThePositionButNotTheWindow)
{
    Make(500, 200);
    m_panes.splitter.MoveTo(20, 5, 290, 6);
    EXPECT_EQ(m_panes.splitter.GetPosition(), 100);
    EXPECT_EQ(m_panes.splitter.geometry(), QRect(5, 20, 290, 6));

    m_panes.splitter.MoveTo(480, 0, 300, 4);
    EXPECT_EQ(m_panes.splitter.GetPosition(), 400);
    EXPECT_EQ(m_panes.splitter.y(), 480);
}

TEST_F(SplitterTest, OwnPaintFillsTheBarWithTheThemesDarkColour)
{
    Make(500, 200);
    EXPECT_TRUE(m_panes.splitter.testAttribute(Qt::WA_OpaquePaintEvent));
    const std::uint32_t colour = GetThemeColor(4); // red in the low byte
    const QColor expected(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    const QImage image = m_panes.splitter.grab().toImage();
    EXPECT_EQ(image.pixelColor(0, 0), expected);
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), expected);

    Splitter plain;
    ASSERT_TRUE(plain.Create(QRect(0, 100, 300, 4), &m_panes, false));
    EXPECT_FALSE(plain.testAttribute(Qt::WA_OpaquePaintEvent));
}

} // namespace
