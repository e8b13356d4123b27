/*
 * Checks menu bars and toolbars through the Control interface they share: hiding, enabling,
 * reloading and moving separators. AnyBar wraps either kind around the same items, so each BarTest
 * case runs on both, addressing commands by id and then looking at the QAction behind them. Later
 * tests cover how each kind treats repeated ids, how reloading frees old menus, and how bars enter
 * and leave the global registry. The last two check a toolbar label's minimum size and a status
 * bar whose indicator pane is drawn elsewhere.
 */
#include "controls/command_bars.h"

#include "platform/ui/commands.h"
#include "platform/ui/menu_view.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QWidget>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace vexlo;
using platform::Menu;
using platform::MF_GRAYED;
using platform::MF_SEPARATOR;
using platform::MF_STRING;

namespace {

// The kinds of bar, so each case runs on both.
enum class BarKind { Menu, Tool };

// GoogleTest finds this function through the enum's namespace and uses it to print readable
// parameters in failure messages.
void PrintTo(BarKind kind, std::ostream* out)
{
    *out << (kind == BarKind::Menu ? "MenuBar" : "ToolBar");
}

// One bar of either kind over the same items: a menu bar holds them in one pop-up, a
// toolbar as its buttons.
class AnyBar
{
public:
    // Exactly one of the two pointers is set for the object's whole life. The other methods choose
    // the bar by whether m_menuBar is set.
    explicit AnyBar(BarKind kind) : m_kind(kind)
    {
        if (kind == BarKind::Menu)
            m_menuBar = std::make_unique<MenuBar>();
        else
            m_toolBar = std::make_unique<ToolBar>();
    }

    void Load(const Menu& items)
    {
        if (m_menuBar) {
            Menu top;
            // The items are const and stay with the caller, so a copy goes into the pop-up.
            top.AppendMenu(platform::MF_POPUP, Menu(items), "&File");
            m_menuBar->LoadMenu(top);
        } else {
            m_toolBar->LoadToolBar(items);
        }
    }
    void Reset()
    {
        if (m_menuBar)
            m_menuBar->Reset();
        else
            m_toolBar->Reset();
    }
    // The conditional operator needs one common type for both branches. Casting the first to the
    // shared base lets the second convert to it.
    Control& Bar() { return m_menuBar ? static_cast<Control&>(*m_menuBar) : *m_toolBar; }
    QWidget& Widget() { return m_menuBar ? static_cast<QWidget&>(*m_menuBar) : *m_toolBar; }
    // Gives the first control with the id, or null. Callers look it up again after a reset, since
    // loading can replace the actions.
    QAction* Find(int id)
    {
        for (QAction* action : CommandBarControls::Collect(Widget())) {
            if (CommandBarControls::GetId(action) == id)
                return action;
        }
        return nullptr;
    }

private:
    BarKind m_kind;
    std::unique_ptr<MenuBar> m_menuBar;
    std::unique_ptr<ToolBar> m_toolBar;
};

// 102 starts out grayed, to show what a reset brings back. 103 follows the separator and so begins
// a group, and 104 is the neighbour that can take the separator over.
Menu Items()
{
    Menu items;
    items.AppendMenu(MF_STRING, 100, "Hidden by the program");
    items.AppendMenu(MF_STRING, 101, "Disabled by the program");
    items.AppendMenu(MF_STRING | MF_GRAYED, 102, "Grayed as loaded");
    items.AppendMenu(MF_SEPARATOR);
    items.AppendMenu(MF_STRING, 103, "Starts a group");
    items.AppendMenu(MF_STRING, 104, "Follows");
    return items;
}

class BarTest : public ::testing::TestWithParam<BarKind>
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }
};

TEST_P(BarTest, HiddenAndDisabledIdsSurviveAResetWhileShownAndEnabledOnesAreLeftAlone)
{
    AnyBar bar(GetParam());
    bar.Load(Items());
    bar.Bar().SetVisible(100, false);
    bar.Bar().SetEnabled(101, false);
    bar.Bar().SetEnabled(102, true); // the program enabled it; a reset makes it grayed again
    ASSERT_EQ(bar.Bar().IsVisible(100), 0);
    ASSERT_EQ(bar.Bar().GetEnabled(101), 0);
    ASSERT_EQ(bar.Bar().GetEnabled(102), 1);

    bar.Reset();
    // IsVisible also answers 0 for an id that no control has, so the control must first be shown
    // to exist.
    ASSERT_NE(bar.Find(100), nullptr);
    EXPECT_EQ(bar.Bar().IsVisible(100), 0);
    EXPECT_EQ(bar.Bar().GetEnabled(101), 0);
    // Only the hidden and disabled states are applied again after a reset. Enabling 102 is not, so
    // it returns to the grayed state it was loaded with.
    EXPECT_EQ(bar.Bar().GetEnabled(102), 0);
    EXPECT_EQ(bar.Bar().IsVisible(104), 1);
    EXPECT_EQ(bar.Bar().GetEnabled(104), 1);
}

TEST_P(BarTest, WithoutControlsQueriesAnswerMinusOneAndChangesDoNothing)
{
    AnyBar bar(GetParam());
    EXPECT_EQ(bar.Bar().IsVisible(100), -1);
    EXPECT_EQ(bar.Bar().GetEnabled(100), -1);
    bar.Bar().SetVisible(100, false);
    bar.Bar().SetEnabled(100, false);
    bar.Load(Items());
    // Once items are loaded, the two queries differ for an unknown id: the enabled state is -1,
    // but visibility is 0.
    EXPECT_EQ(bar.Bar().GetEnabled(999), -1);
    EXPECT_EQ(bar.Bar().IsVisible(999), 0);
}

TEST_P(BarTest, HidingAGroupStartMovesTheSeparatorToTheNextRecordedControl)
{
    AnyBar bar(GetParam());
    bar.Load(Items());
    QAction* first = bar.Find(103);
    QAction* next = bar.Find(104);
    ASSERT_TRUE(CommandBarControls::BeginsGroup(first));
    // 104 is visible already, so nothing changes on screen. The call is there to make the bar
    // record the id, which lets the separator move to it.
    bar.Bar().SetVisible(104, true); // recorded
    bar.Bar().SetVisible(103, false);
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(CommandBarControls::BeginsGroup(next));
    // Showing the original start again takes the separator back from 104, so it is not left in
    // both places.
    bar.Bar().SetVisible(103, true);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(CommandBarControls::BeginsGroup(next));
    EXPECT_TRUE(CommandBarControls::BeginsGroup(first));
}

TEST_P(BarTest, ProgramDisabledStateOutlivesUpdateRules)
{
    AnyBar bar(GetParam());
    bar.Load(Items());
    platform::ui::CommandRouter router;
    // With a handler present, the lack of one cannot be the reason why 101 stays disabled.
    router.SetHandler(101, [] {});
    bar.Bar().SetEnabled(101, false);
    QAction* action = bar.Find(101);
    // The update rules run only when the action belongs to a QMenu. Otherwise just the property
    // and the disabled state are checked.
    if (auto* menu = qobject_cast<QMenu*>(action->parent()))
        platform::ui::UpdateQMenu(menu, router);
    EXPECT_TRUE(action->property(platform::ui::kManualUpdateProperty).toBool());
    EXPECT_FALSE(action->isEnabled());
}

// The generator's names become the last part of each test's name, so they must be unique and free
// of spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Kinds, BarTest, ::testing::Values(BarKind::Menu, BarKind::Tool),
                         [](const ::testing::TestParamInfo<BarKind>& info) {
                             return info.param == BarKind::Menu ? "MenuBar" : "ToolBar";
                         });

TEST(MenuBarTest, AnIdOnTwelveControlsHidesElevenAndShowingBringsThemAllBack)
{
    test::EnsureQApplication();
    Menu items;
    for (int i = 0; i < 12; ++i)
        items.AppendMenu(MF_STRING, 500, "Same id " + std::to_string(i));
    Menu top;
    top.AppendMenu(platform::MF_POPUP, Menu(items), "&Edit");
    MenuBar bar;
    bar.LoadMenu(top);
    const auto hidden = [&bar] {
        int count = 0;
        for (QAction* action : CommandBarControls::Collect(bar))
            count += action->isVisible() ? 0 : 1;
        return count;
    };
    // One call reaches eleven of the twelve controls, so a second one is needed for the last.
    bar.SetVisible(500, false);
    EXPECT_EQ(hidden(), 11);
    // The query already answers hidden while one control with this id is still showing.
    EXPECT_EQ(bar.IsVisible(500), 0);
    bar.SetVisible(500, false); // the twelfth
    EXPECT_EQ(hidden(), 12);
    bar.SetVisible(500, true);
    bar.SetVisible(500, true);
    EXPECT_EQ(hidden(), 0);
}

TEST(MenuBarTest, LoadingAgainKeepsOneMenuPerPopup)
{
    test::EnsureQApplication();
    Menu file;
    file.AppendMenu(MF_STRING, 501, "&Open");
    Menu top;
    top.AppendMenu(platform::MF_POPUP, Menu(file), "&File");
    top.AppendMenu(platform::MF_POPUP, Menu(file), "&Edit");
    MenuBar bar;
    const auto menusLeft = [&bar] {
        // Deferred deletions wait for an event loop, and none runs here. Sending them by hand
        // keeps menus already given up from being counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return bar.findChildren<QMenu*>().size();
    };
    bar.LoadMenu(top);
    EXPECT_EQ(menusLeft(), 2);
    for (int reload = 0; reload < 5; ++reload)
        bar.Reset();
    // If each reset left its old menus behind, five of them would bring the count from 2 to 12.
    EXPECT_EQ(menusLeft(), 2);
    // Makes sure the right number of menus was not reached with empty ones.
    EXPECT_NE(CommandBarControls::Collect(bar).size(), 0);
}

TEST(ToolBarTest, ActsOnTheFirstControlOfTheIdOnly)
{
    test::EnsureQApplication();
    Menu items;
    items.AppendMenu(MF_STRING, 7, "One");
    items.AppendMenu(MF_STRING, 7, "Two");
    ToolBar bar;
    bar.LoadToolBar(items);
    bar.SetVisible(7, false);
    bar.SetEnabled(7, false);
    const std::vector<QAction*> controls = CommandBarControls::Collect(bar);
    // Fatal on a mismatch, because the lines below index both controls.
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_FALSE(controls[0]->isVisible());
    EXPECT_FALSE(controls[0]->isEnabled());
    EXPECT_TRUE(controls[1]->isVisible());
    EXPECT_TRUE(controls[1]->isEnabled());
    EXPECT_EQ(bar.GetBarFlags(), kBarFlags);
    EXPECT_FALSE(bar.isFloatable());
}

TEST(UiControlRegistryTest, BarsAddThemselvesOnceAndLeaveWhenGone)
{
    test::EnsureQApplication();
    UiControlRegistry& registry = GetUiControlRegistry();
    // Bars from elsewhere may be registered already, so the checks compare with this starting
    // count.
    const std::size_t before = registry.GetControls().size();
    {
        MenuBar menuBar;
        ToolBar toolBar;
        // The bar registered itself when it was built, so this repeated call must not count: the
        // total is two more, not three.
        registry.Add(&menuBar);
        EXPECT_EQ(registry.GetControls().size(), before + 2);
    }
    EXPECT_EQ(registry.GetControls().size(), before);
}

TEST(ControlStaticTest, KeepsTwentyTwoPixelsAcrossTheBar)
{
    test::EnsureQApplication();
    QMainWindow window;
    // The window is the parent of both toolbars and deletes them, so they are not freed here.
    auto* horizontal = new ToolBar(&window);
    auto* vertical = new ToolBar(&window);
    vertical->setOrientation(Qt::Vertical);
    window.addToolBar(Qt::TopToolBarArea, horizontal);
    window.addToolBar(Qt::LeftToolBarArea, vertical);
    auto* top = new CControlStatic(QStringLiteral("Search"), horizontal);
    auto* side = new CControlStatic(QStringLiteral("Search"), vertical);
    horizontal->addAction(top);
    vertical->addAction(side);
    // A toolbar creates the widget for an action when the action is added, so this lookup has to
    // come after addAction.
    QWidget* topLabel = horizontal->widgetForAction(top);
    QWidget* sideLabel = vertical->widgetForAction(side);
    ASSERT_NE(topLabel, nullptr);
    ASSERT_NE(sideLabel, nullptr);
    // The minimum applies across the bar: to the height in a horizontal bar and to the width in a
    // vertical one.
    EXPECT_GE(topLabel->minimumHeight(), CControlStatic::kMinimumExtent);
    EXPECT_GE(sideLabel->minimumWidth(), CControlStatic::kMinimumExtent);
}

TEST(IndicatorStatusBarTest, LeavesTheIndicatorPaneToTheFrame)
{
    test::EnsureQApplication();
    IndicatorStatusBar bar;
    bar.AddPane(32883, platform::ui::StatusPaneKind::Text);
    ASSERT_TRUE(bar.AddIndicatorPane(80));
    // A second indicator pane is refused, leaving the first in place.
    EXPECT_FALSE(bar.AddIndicatorPane(80));
    // Grabbing a widget without any size gives a null picture, so the bar needs a size before the
    // last check.
    bar.resize(400, 24);
    bar.show();
    EXPECT_TRUE(bar.IsPaneDrawn(32883));
    // The bar reports this pane as not drawn by itself, unlike the text pane above.
    EXPECT_FALSE(bar.IsPaneDrawn(IndicatorStatusBar::kIndicatorPaneId));
    // It paints without trouble.
    EXPECT_FALSE(bar.grab().isNull());
}

} // namespace
