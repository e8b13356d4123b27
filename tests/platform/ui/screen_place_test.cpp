#include "platform/ui/screen_place.h"

#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <memory>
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
    // Stored on a larger display: the whole title bar, its buttons at the right end included,
    // comes onto the screen.
    {"WiderThanTheScreenShrinksToIt",
     QRect(-500, -500, 2500, 800),
     {kLeft},
     QRect(0, 40, 1920, 800)},
    {"LargerThanTheScreenAndFarOutsideShrinksToTheMiddleOfThePrimary",
     QRect(50000, 200, 2500, 800),
     {kLeft, kRight},
     QRect(0, 160, 1920, 800)},
    {"LargerThanTheScreenWithOnlyItsCornerOnItShrinksToIt",
     QRect(100, 100, 5000, 4000),
     {kLeft, kRight},
     kLeft},
    // Stored on a taller display, its title bar whole on one screen: its lower edge and the
    // buttons along it come onto the screen.
    {"TallerThanTheScreenWithItsTitleBarOnItShrinksToIt",
     QRect(100, 100, 800, 3000),
     {kLeft, kRight},
     QRect(100, 40, 800, 1040)},
    // One above the other: stretched from the upper screen down over the lower one.
    {"TallerThanTheScreenOverTwoScreensOneAboveTheOtherStays",
     QRect(100, 100, 800, 1800),
     {QRect(0, 0, 1920, 1080), QRect(0, 1080, 1920, 1080)},
     QRect(100, 100, 800, 1800)},
    {"LargerThanTheScreenWithItsTitleBarOnTheScreensStays",
     QRect(30, 70, 2500, 1200),
     {kLeft, kRight},
     QRect(30, 70, 2500, 1200)},
    {"TallerThanTheScreensItSpansSideBySideShrinksToOne",
     QRect(1500, 100, 800, 3000),
     {QRect(0, 0, 1920, 1040), QRect(1920, 0, 1920, 1040)},
     QRect(1120, 0, 800, 1040)},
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

// Two screens side by side with their tops in line, the second smaller: below it lies a gap
// within the screens' bounding box that neither shows.
const QRect kLarge(0, 0, 1920, 1080);
const QRect kSmall(1920, 0, 1280, 720);

const PlaceCase kNearestCases[] = {
    {"OnAScreenStays", QRect(2400, 100, 342, 400), {kLarge, kSmall}, QRect(2400, 100, 342, 400)},
    {"PartlyOnAScreenStays",
     QRect(2400, 600, 342, 400),
     {kLarge, kSmall},
     QRect(2400, 600, 342, 400)},
    {"InTheGapNearerTheSmallerGoesUpOntoIt",
     QRect(2400, 800, 342, 220),
     {kLarge, kSmall},
     QRect(2400, 500, 342, 220)},
    {"InTheGapNearerTheLargerGoesLeftOntoIt",
     QRect(1950, 850, 342, 220),
     {kLarge, kSmall},
     QRect(1578, 850, 342, 220)},
    // The primary screen listed second changes nothing: the nearest one counts.
    {"TheNearestCountsNotThePrimary",
     QRect(2400, 800, 342, 220),
     {kSmall, kLarge},
     QRect(2400, 500, 342, 220)},
    {"TallerThanTheNearestKeepsItsTopOnIt",
     QRect(2100, 800, 342, 900),
     {kLarge, kSmall},
     QRect(2100, 0, 342, 900)},
    {"FarBeyondGoesIntoTheNearestCorner",
     QRect(50000, 50000, 342, 220),
     {kLarge, kSmall},
     QRect(2858, 500, 342, 220)},
    {"NoScreensLeavesItAlone", QRect(2400, 800, 342, 220), {}, QRect(2400, 800, 342, 220)},
};

class MoveOntoNearestScreenTest : public ::testing::TestWithParam<PlaceCase>
{
};

TEST_P(MoveOntoNearestScreenTest, BringsAWindowOnNoScreenOntoTheNearest)
{
    const PlaceCase& c = GetParam();
    EXPECT_EQ(MoveOntoNearestScreen(c.frame, c.areas), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Screens, MoveOntoNearestScreenTest, ::testing::ValuesIn(kNearestCases),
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

    // Stored at a larger resolution: it shrinks to the screen. One whose minimum size is
    // wider than the screen shrinks as far as it can: on the screen it keeps its left edge (a
    // cascade of such windows), from far away it comes to the screen's left edge.
    window.setGeometry(area.left() + 10, area.top() + 10, area.width() * 4, area.height() * 3);
    EXPECT_TRUE(KeepOnScreen(window));
    EXPECT_EQ(window.frameGeometry(), area);
    QWidget stiff;
    stiff.setMinimumSize(area.width() + 300, 100);
    stiff.setGeometry(area.left() + 10, area.top() + 10, area.width() * 4, area.height() * 3);
    EXPECT_TRUE(KeepOnScreen(stiff));
    EXPECT_EQ(stiff.frameGeometry(),
              QRect(area.left() + 10, area.top(), area.width() + 300, area.height()));
    stiff.setGeometry(area.right() + 5000, area.top() + 10, area.width() * 4, area.height() / 2);
    EXPECT_TRUE(KeepOnScreen(stiff));
    EXPECT_EQ(stiff.frameGeometry(),
              QRect(area.left(), area.top() + 10, area.width() + 300, area.height() / 2));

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

// A modal window opens another (a question of the preferences, a file chooser of a dialog)
// and a corner notice comes meanwhile. When the inner one closes, the outer one waits for the
// operator again: the notice stays answerable, as the outer one's own (Qt leaves a modal
// window's input to the windows it is the transient ancestor of), and when that one closes
// too, it is nobody's own. The inner window may belong to the outer one or to another
// window, and may be deleted as it closes (a dialog on the stack).
TEST(KeepAnswerableOverModalTest, ANoticeStaysAnswerableWhenAnInnerModalWindowCloses)
{
    test::EnsureQApplication();
    const struct
    {
        const char* name;
        bool innerOfOuter; // the inner window's parent is the outer one, else the main window
        bool innerDeleted;
        bool noticeFirst; // the notice came before the inner window opened
    } cases[] = {
        {"InnerOfTheOuterHidden", true, false, false},
        {"InnerOfTheOuterDeleted", true, true, false},
        {"InnerOfTheMainWindowHidden", false, false, false},
        {"InnerOfTheMainWindowDeleted", false, true, false},
        {"NoticeBeforeTheInnerOfTheMainWindow", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget main;
        main.show();
        ASSERT_TRUE(test::RunQtUntil([&] { return QApplication::activeWindow() == &main; }));
        QDialog outer(&main);
        outer.setWindowModality(Qt::ApplicationModal);
        outer.show();
        ASSERT_TRUE(test::RunQtUntil([&] { return QApplication::activeWindow() == &outer; }));

        QWidget notice(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                    Qt::WindowDoesNotAcceptFocus);
        notice.setAttribute(Qt::WA_ShowWithoutActivating);
        KeepAnswerableOverModal(notice);
        auto inner =
            std::make_unique<QDialog>(c.innerOfOuter ? static_cast<QWidget*>(&outer) : &main);
        inner->setWindowModality(Qt::ApplicationModal);
        const auto openInner = [&] {
            inner->show();
            return test::RunQtUntil([&] { return QApplication::activeWindow() == inner.get(); });
        };
        if (!c.noticeFirst) {
            ASSERT_TRUE(openInner());
        }
        notice.show();
        ASSERT_TRUE(test::RunQtUntil([&] { return notice.windowHandle() && notice.isVisible(); }));
        if (c.noticeFirst) {
            ASSERT_TRUE(openInner());
        }
        QApplication::processEvents();
        EXPECT_TRUE(
            inner->windowHandle()->isAncestorOf(notice.windowHandle(), QWindow::IncludeTransients));

        inner->hide();
        if (c.innerDeleted)
            inner.reset();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::activeModalWidget(), &outer);
        EXPECT_TRUE(
            outer.windowHandle()->isAncestorOf(notice.windowHandle(), QWindow::IncludeTransients));

        outer.hide();
        QApplication::processEvents();
        EXPECT_EQ(notice.windowHandle()->transientParent(), nullptr);
    }
}

} // namespace
} // namespace vexlo::platform::ui
