// The contact menus as Qt shows them: the chosen command comes back, and a window that goes
// while its menu is open (a server line closes it) ends the menu with nothing chosen.

#include "contacts/ui/rizerod_menu_presenter.h"

#include "platform/ui/menu_view.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace vexlo {
namespace {

// Has to match the id of "View Profile" in TwoItems, since the first test looks up its action by
// this number.
constexpr unsigned kSecond = 32862;

platform::Menu TwoItems()
{
    std::string error;
    std::optional<platform::Menu> menu = platform::ParseMenuResource(
        R"(MENUITEM "Send Message", 32861
MENUITEM "View Profile", 32862)",
        &error);
    EXPECT_TRUE(menu.has_value()) << error;
    // EXPECT_TRUE records a failure but lets the function run on, so a failed parse must yield an
    // empty menu here, not dereference an empty optional.
    return menu ? *menu : platform::Menu();
}

// Runs the action once the menu is open.
void WhenOpen(std::function<void(QMenu&)> action)
{
    // Tests call this before ShowRizerodMenu, which returns only once the menu has ended; the zero
    // timer fires from the event loop that runs meanwhile.
    QTimer::singleShot(0, [action = std::move(action)]() mutable {
        auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // With no popup up yet, the action is moved into a fresh timer for another try; that move
        // is why the lambda is mutable.
        if (!open)
            return WhenOpen(std::move(action));
        action(*open);
    });
}

class RizerodMenuPresenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        m_owner = new QWidget;
        m_owner->show();
    }
    // If a test has already deleted the owner, the QPointer reads null and this delete does
    // nothing.
    void TearDown() override { delete m_owner.data(); }

    QPointer<QWidget> m_owner;
};

TEST_F(RizerodMenuPresenterTest, TheChosenCommandComesBack)
{
    WhenOpen([](QMenu& menu) {
        for (QAction* action : menu.actions()) {
            if (platform::ui::GetActionCommandId(action) == kSecond) {
                menu.setActiveAction(action);
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                QApplication::sendEvent(&menu, &press);
                return;
            }
        }
        // Reached only when no action carries the id: closing lets the blocked call return, so the
        // test fails instead of hanging.
        menu.close();
    });
    EXPECT_EQ(ShowRizerodMenu(TwoItems(), m_owner, QPoint(10, 10), {}), kSecond);
    EXPECT_TRUE(m_owner);
}

TEST_F(RizerodMenuPresenterTest, AnOwnerThatGoesWhileTheMenuIsOpenEndsItWithNothingChosen)
{
    QWidget* owner = m_owner;
    WhenOpen([owner](QMenu& menu) {
        // An item is highlighted first, so the expected 0 shows that a highlight alone doesn't
        // count as a choice.
        menu.setActiveAction(menu.actions().front());
        delete owner;
    });
    EXPECT_EQ(ShowRizerodMenu(TwoItems(), owner, QPoint(10, 10), {}), 0u);
    EXPECT_FALSE(m_owner);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

} // namespace
} // namespace vexlo
