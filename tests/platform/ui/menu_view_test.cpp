/*
 * Checks how menu resource text becomes a QMenu and how a CommandRouter then governs its items.
 * Each test parses a small resource into a Menu, which is either built into a QMenu and inspected
 * or handed to TrackPopupMenu to be shown. Without a router the flags in the resource decide an
 * item's state; with one, the router's handlers and rules do. Tests that open a popup must
 * schedule the closing action first, because the call returns only once the popup is gone.
 */
#include "platform/ui/menu_view.h"

#include "platform/ui/commands.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <memory>

namespace vexlo::platform::ui {
namespace {

// Provides the parsing and the simulated keyboard choice that the tests share.
class MenuViewTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        vexlo::test::EnsureQApplication();
    }

    // A parse failure is recorded with the parser's message and yields an empty menu, so the
    // caller goes on and its own checks on the items fail too.
    static Menu Parse(const char* text)
    {
        std::string error;
        std::optional<Menu> menu = ParseMenuResource(text, &error);
        EXPECT_TRUE(menu.has_value()) << error;
        return menu ? *menu : Menu();
    }

    // Chooses the item with the id in whatever popup menu opens next, as a keyboard user
    // does (the item made active, then Return).
    static void ChooseWhenOpen(UINT id)
    {
        // The zero timer only fires once an event loop runs, which is the popup's own: by then the
        // menu is open and can be found as the active popup.
        QTimer::singleShot(0, [id] {
            auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!open)
                return;
            for (QAction* action : open->actions()) {
                if (GetActionCommandId(action) == id) {
                    open->setActiveAction(action);
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                    QApplication::sendEvent(open, &press);
                    return;
                }
            }
            // No item has the id: closing the popup lets the waiting call return, so the test
            // fails instead of hanging.
            open->close();
        });
    }
};

TEST_F(MenuViewTest, BuiltMenuKeepsIdsTextsSeparatorsSubMenusAndFlags)
{
    const Menu menu = Parse(R"(
        MENUITEM "&Show", 18
        MENUITEM SEPARATOR
        MENUITEM "&Away", 32780, GRAYED
        MENUITEM "Always &On Top", 32817, CHECKED
        POPUP "&More" { MENUITEM "E&xit\tAlt+F4", 32788 }
    )");
    std::unique_ptr<QMenu> view(BuildQMenu(menu, nullptr));
    const QList<QAction*> actions = view->actions();
    // The separator and the pop-up each count as one action. The check has to stop the test, since
    // the lines below index the list.
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(GetActionCommandId(actions[0]), 18u);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("&Show"));
    EXPECT_TRUE(actions[1]->isSeparator());
    // No router was passed, so GRAYED and CHECKED from the resource are what shows.
    EXPECT_FALSE(actions[2]->isEnabled());
    EXPECT_TRUE(actions[3]->isChecked());
    ASSERT_NE(actions[4]->menu(), nullptr);
    // value(0) gives null for an empty sub-menu, where indexing would be out of bounds.
    const QAction* exit = actions[4]->menu()->actions().value(0);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(GetActionCommandId(exit), 32788u);
    EXPECT_EQ(exit->text(), QStringLiteral("E&xit\tAlt+F4"));
    EXPECT_EQ(GetActionCommandId(actions[4]), 0u) << "a pop-up carries no command";
}

TEST_F(MenuViewTest, RouterRulesDecideStateWhenTheMenuOpens)
{
    // Declared before the view, so it is destroyed after the menu that refers to it.
    CommandRouter router;
    bool away = false;
    router.SetHandler(18, [] {});
    // This command has a rule but no handler, 18 has a handler but no rule, and 999 has neither,
    // which leaves it disabled.
    router.SetUpdateRule(32780, [&](CmdUI& ui) {
        ui.Enable(!away);
        ui.SetCheck(away ? 1 : 0);
    });
    const Menu menu = Parse(R"(
        MENUITEM "&Show", 18, GRAYED
        MENUITEM "&Away", 32780
        MENUITEM "No handler", 999
    )");
    std::unique_ptr<QMenu> view(BuildQMenu(menu, nullptr, &router));
    UpdateQMenu(view.get(), router);
    const QList<QAction*> actions = view->actions();
    EXPECT_TRUE(actions[0]->isEnabled()) << "the handler's default wins over the data";
    EXPECT_TRUE(actions[1]->isEnabled());
    EXPECT_FALSE(actions[1]->isChecked());
    EXPECT_FALSE(actions[2]->isEnabled());

    away = true;
    // Stands in for opening the menu. UpdateQMenu is not called again, so the new state can only
    // arrive through what BuildQMenu connected to this signal: away is true, so the item is
    // disabled and ticked.
    emit view->aboutToShow();
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[1]->isChecked());
}

TEST_F(MenuViewTest, FillingAgainKeepsOneSetOfSubMenus)
{
    // The application menu is filled again at every sign-out and language change: each
    // filling must leave as many menus behind as the first, not add its sub-menus to the
    // older ones.
    const Menu menu = Parse(R"(
        MENUITEM "&Show", 18
        POPUP "&Status" {
            MENUITEM "A&vailable", 34224
            POPUP "&More" { MENUITEM "&Invisible", 34233 }
        }
        POPUP "&Help" { MENUITEM "&About", 57664 }
    )");
    CommandRouter router;
    std::unique_ptr<QMenu> view(BuildQMenu(menu, nullptr, &router));
    const auto menusLeft = [&view] {
        // Objects released with deleteLater remain children until their DeferredDelete event is
        // handled. No event loop runs here, so the events are delivered by hand before counting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return view->findChildren<QMenu*>().size();
    };
    FillQMenu(view.get(), menu, &router);
    const qsizetype afterOneRefill = menusLeft();
    // The search covers all depths: Status, More inside it, and Help.
    EXPECT_EQ(afterOneRefill, 3);
    // Several rounds make a leak grow visibly: three sub-menus left behind each time would end at
    // 18 instead of 3.
    for (int refill = 0; refill < 5; ++refill)
        FillQMenu(view.get(), menu, &router);
    EXPECT_EQ(menusLeft(), afterOneRefill);
    // One command and two pop-ups: a refill replaces the earlier items and does not append to
    // them.
    ASSERT_EQ(view->actions().size(), 3);
    ASSERT_NE(view->actions()[1]->menu(), nullptr);
    EXPECT_EQ(view->actions()[1]->menu()->actions().size(), 2) << "the new sub-menus stay";
}

TEST_F(MenuViewTest, TrackPopupMenuReturnsTheChosenCommandWithoutRunningIt)
{
    CommandRouter router;
    int runs = 0;
    router.SetHandler(34224, [&] { ++runs; });
    const Menu menu = Parse(R"(
        MENUITEM "A&vailable", 34224
        MENUITEM "&Invisible", 34233
    )");
    // Has to come before TrackPopupMenu, which blocks until the popup closes.
    ChooseWhenOpen(34224);
    EXPECT_EQ(TrackPopupMenu(menu, QPoint(10, 10), nullptr, &router), 34224u);
    // The choice is only reported; running the command is left to the caller.
    EXPECT_EQ(runs, 0);

    // Closes the popup with nothing chosen, which is reported as 0. This call also passes no
    // router, so the menu must work without one.
    QTimer::singleShot(0, [] {
        if (QWidget* open = QApplication::activePopupWidget())
            open->close();
    });
    EXPECT_EQ(TrackPopupMenu(menu, QPoint(10, 10), nullptr), 0u) << "dismissed";
}

} // namespace
} // namespace vexlo::platform::ui
