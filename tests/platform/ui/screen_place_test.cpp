#include "platform/ui/screen_place.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QDialog>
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

// A window that comes by itself is shown, then brought forward. While a modal box waits, the
// box keeps the focus also when only raising was asked (showing gave the focus away here, as
// many window managers do); without one, the window takes the focus when asked.
TEST(RaiseBelowModalTest, AnOpenModalBoxKeepsTheFocus)
{
    test::EnsureQApplication();
    const struct
    {
        const char* name;
        bool modalOpen;
        bool activate;
        bool cameActive; // the window that came has the focus, else the box
    } cases[] = {
        {"ModalOpenActivationAsked", true, true, false},
        {"ModalOpenOnlyRaised", true, false, false},
        {"NoModalActivationAsked", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget owner;
        owner.show();
        ASSERT_TRUE(test::RunQtUntil([&] { return QApplication::activeWindow() == &owner; }));
        QDialog box(&owner);
        box.setWindowModality(Qt::ApplicationModal);
        if (c.modalOpen) {
            box.show();
            ASSERT_TRUE(test::RunQtUntil([&] { return QApplication::activeWindow() == &box; }));
        }
        QWidget came;
        came.show();
        RaiseBelowModal(came, c.activate);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), c.modalOpen ? &box : nullptr);
        EXPECT_EQ(QApplication::activeWindow(), c.cameActive ? &came : &box);
    }
}

} // namespace
} // namespace vexlo::platform::ui
