#include "platform/ui/screen_place.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <vector>

namespace vexlo::platform::ui {
namespace {

struct PlaceCase
{
    const char* name;
    QRect frame;
    std::vector<QRect> areas; // the first is the primary screen's
    QRect expected;
};

// Two screens side by side, the second higher than the first, with a gap below the first;
// the first loses 40 pixels to a panel at its top.
const QRect kLeft(0, 40, 1920, 1040);
const QRect kRight(1920, 0, 1280, 1440);

const PlaceCase kPlaceCases[] = {
    {"InsideTheFirstStays", QRect(100, 100, 400, 300), {kLeft, kRight}, QRect(100, 100, 400, 300)},
    {"InsideTheSecondStays",
     QRect(2000, 1000, 400, 300),
     {kLeft, kRight},
     QRect(2000, 1000, 400, 300)},
    {"FillingTheAreaExactlyStays", kLeft, {kLeft, kRight}, kLeft},
    {"FarOutsideGoesToTheMiddleOfThePrimary",
     QRect(50000, -40000, 400, 300),
     {kLeft, kRight},
     QRect(760, 410, 400, 300)},
    {"UnderThePanelIsMovedOnTheSameScreen",
     QRect(100, 10, 400, 300),
     {kLeft, kRight},
     QRect(760, 410, 400, 300)},
    // Within the screens' bounding box, yet on neither screen: the gap below the first.
    {"InTheGapBetweenScreensIsMoved",
     QRect(100, 1200, 400, 200),
     {kLeft, kRight},
     QRect(760, 460, 400, 200)},
    {"MostlyOnTheSecondGoesToTheSecond",
     QRect(1800, 600, 400, 300),
     {kLeft, kRight},
     QRect(2360, 570, 400, 300)},
    {"AcrossBothGoesToTheOneShowingMore",
     QRect(1700, 100, 400, 300),
     {kLeft, kRight},
     QRect(760, 410, 400, 300)},
    {"LargerThanTheScreenKeepsItsTitleBarReachable",
     QRect(-500, -500, 2500, 800),
     {kLeft},
     QRect(0, 160, 2500, 800)},
    {"LargerThanTheScreenWithItsCornerOnItStays",
     QRect(30, 70, 2500, 1200),
     {kLeft, kRight},
     QRect(30, 70, 2500, 1200)},
    {"NoScreensLeavesItAlone", QRect(50000, 50000, 400, 300), {}, QRect(50000, 50000, 400, 300)},
};

class PlaceOnScreensTest : public ::testing::TestWithParam<PlaceCase>
{
};

TEST_P(PlaceOnScreensTest, KeepsTheWindowWhereTheOperatorCanReachIt)
{
    const PlaceCase& c = GetParam();
    EXPECT_EQ(PlaceOnScreens(c.frame, c.areas), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Screens, PlaceOnScreensTest, ::testing::ValuesIn(kPlaceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeepOnScreenTest, AWindowStoredFarOutsideOpensOnTheScreen)
{
    test::EnsureQApplication();
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();

    QWidget window;
    window.resize(300, 200);
    window.move(area.right() + 40000, area.bottom() + 30000);
    EXPECT_TRUE(KeepOnScreen(window));
    EXPECT_TRUE(area.contains(window.frameGeometry())) << window.frameGeometry().x();
    EXPECT_EQ(window.frameGeometry().center(), area.center());

    // Once on the screen it stays put, also at the very edge.
    window.move(area.topLeft());
    EXPECT_FALSE(KeepOnScreen(window));
    EXPECT_EQ(window.pos(), area.topLeft());

    // A child widget is its window's business.
    QWidget child(&window);
    child.move(-40000, -40000);
    EXPECT_FALSE(KeepOnScreen(child));
    EXPECT_EQ(child.pos(), QPoint(-40000, -40000));
}

} // namespace
} // namespace vexlo::platform::ui
