/*
 * Checks a ribbon bar built on a command router: tabs hold groups, groups hold controls, and a
 * control is tied to a command by its integer id. State flows from the router's update rules to
 * the controls when UpdateCommandUI() runs, and clicks flow back through the router to the
 * handlers. A fresh router and ribbon are built for each test, so ids can be reused between tests.
 * Tests that replace controls call Flush() before counting the widgets that are left.
 */
#include "platform/ui/ribbon.h"

#include "platform/ui/commands.h"
#include "platform/ui/menu_view.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QTabBar>

#include <memory>

namespace vexlo::platform::ui {
namespace {

class RibbonTest : public ::testing::Test
{
protected:
    // Runs once, before the first fixture object is built, because Qt needs a QApplication before
    // any widget is constructed.
    static void SetUpTestSuite()
    {
        vexlo::test::EnsureQApplication();
    }

    void SetUp() override
    {
        // With idle updates off, control states do not depend on when the event loop happens to go
        // idle; the tests call UpdateCommandUI() at the point where they want a refresh.
        m_router.SetIdleUpdates(false);
        m_ribbon = std::make_unique<RibbonBar>(m_router);
    }

    // processEvents() alone does not deliver deferred deletions when called outside a running
    // event loop, so they are sent first; the remaining events are then processed.
    static void Flush()
    {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    // Declared before the ribbon on purpose: members are destroyed in reverse order, so the ribbon
    // goes first and never outlives the router it was built with.
    CommandRouter m_router;
    std::unique_ptr<RibbonBar> m_ribbon;
};

TEST_F(RibbonTest, TabsAreFoundByIdAndOnlyVisibleOnesCanBeSelected)
{
    RibbonTab* general = m_ribbon->AddTab(34081, QStringLiteral("General"));
    RibbonTab* contacts = m_ribbon->AddTab(33235, QStringLiteral("Rizerods"));
    RibbonTab* web = m_ribbon->AddTab(34934, QStringLiteral("Navigation"));
    // Setting a context is what turns an ordinary tab into a context tab; the caption given here
    // is separate from the tab's own title.
    web->SetContext(4, QStringLiteral("Web Form"));
    ASSERT_EQ(m_ribbon->GetTabs().size(), 3u);
    EXPECT_EQ(m_ribbon->FindTab(33235), contacts);
    EXPECT_EQ(m_ribbon->FindTab(1), nullptr);
    EXPECT_TRUE(web->IsContextTab());
    EXPECT_EQ(web->GetContextCaption(), QStringLiteral("Web Form"));

    int changedTo = 0;
    QObject::connect(m_ribbon.get(), &RibbonBar::tabChanged, [&](int id) { changedTo = id; });
    EXPECT_TRUE(m_ribbon->SelectTab(33235));
    EXPECT_EQ(m_ribbon->GetSelectedTabId(), 33235);
    EXPECT_EQ(changedTo, 33235);

    // Hiding the selected tab moves the selection to a visible one.
    contacts->SetVisible(false);
    EXPECT_EQ(m_ribbon->GetSelectedTabId(), 34081);
    // A hidden tab is still known by its id, but selecting it is refused and the current selection
    // stays as it was.
    EXPECT_FALSE(m_ribbon->SelectTab(33235));
    EXPECT_EQ(m_ribbon->GetSelectedTabId(), 34081);
    (void)general;
}

TEST_F(RibbonTest, GroupsHoldControlsInOrderAndARefillReplacesThem)
{
    RibbonTab* tab = m_ribbon->AddTab(34081, QStringLiteral("General"));
    RibbonGroup* status = tab->AddGroup(QStringLiteral("Status"));
    Menu menu;
    menu.AppendMenu(MF_STRING, 34224, "Available");
    status->AddPopup(32883, QStringLiteral("Status"), menu);
    RibbonGroup* settings = tab->AddGroup(QStringLiteral("Settings"));
    settings->AddButton(32783, QStringLiteral("Preferences"));
    settings->AddButton(32785, QStringLiteral("Control Panel"), RibbonButtonStyle::Small);
    settings->AddCheckBox(35315, QStringLiteral("Shared calendar"));

    ASSERT_EQ(tab->GetGroups().size(), 2u);
    EXPECT_EQ(tab->GetGroups()[1]->GetCaption(), QStringLiteral("Settings"));
    const auto& controls = tab->GetGroups()[1]->GetControls();
    ASSERT_EQ(controls.size(), 3u);
    EXPECT_EQ(controls[0]->GetId(), 32783);
    EXPECT_EQ(controls[1]->GetStyle(), RibbonButtonStyle::Small);
    EXPECT_EQ(controls[2]->GetKind(), RibbonControlKind::CheckBox);
    EXPECT_EQ(m_ribbon->FindControl(32883)->GetKind(), RibbonControlKind::Popup);
    EXPECT_EQ(m_ribbon->FindControl(32883)->GetMenu(), menu);

    tab->RemoveAllGroups();
    EXPECT_TRUE(tab->GetGroups().empty());
    // The lookup by id forgets removed controls at once, before the event loop has run, even
    // though their widgets may still be waiting for deletion.
    EXPECT_EQ(m_ribbon->FindControl(32783), nullptr);
    // Reusing an id right after the removal must work: the lookup below has to find the new
    // control while the old one's widget is being disposed of.
    tab->AddGroup(QStringLiteral("Settings"))->AddButton(32783, QStringLiteral("Preferences"));
    Flush();
    ASSERT_NE(m_ribbon->FindControl(32783), nullptr);
    // Four controls were on the page before the refill. A count of 1 shows that their widgets went
    // too, not just their entries in the groups.
    EXPECT_EQ(tab->GetPage()->findChildren<QAbstractButton*>().size(), 1)
        << "the old controls are gone once the event loop ran";
}

TEST_F(RibbonTest, ControlsFollowTheirCommandsStateAndClicksInvokeThem)
{
    bool ready = false;
    int shared = 2;
    int runs = 0;
    m_router.SetHandler(32783, [&] { ++runs; });
    m_router.SetUpdateRule(32783, [&](CmdUI& ui) { ui.Enable(ready); });
    // Starting from 2, the first click gives 1 and the second gives 0, so the value 2 is never
    // reached again.
    m_router.SetHandler(35315, [&] { shared = shared == 1 ? 0 : 1; });
    m_router.SetUpdateRule(35315, [&](CmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(shared);
    });
    RibbonGroup* group = m_ribbon->AddTab(33239, QStringLiteral("Calendar"))->AddGroup({});
    RibbonControl* preferences = group->AddButton(32783, QStringLiteral("Preferences"));
    RibbonControl* box = group->AddCheckBox(35315, QStringLiteral("Shared calendar"));
    // Nothing is registered for 4242, and an update disables a control whose command has no
    // handler.
    RibbonControl* orphan = group->AddButton(4242, QStringLiteral("No handler"));

    m_router.UpdateCommandUI();
    EXPECT_FALSE(preferences->IsEnabled());
    EXPECT_FALSE(orphan->IsEnabled());
    EXPECT_EQ(box->GetCheck(), 2) << "indeterminate";

    // Changing the variable alone does nothing to the button; the rule reads it through its
    // reference capture at the next update.
    ready = true;
    m_router.UpdateCommandUI();
    EXPECT_TRUE(preferences->IsEnabled());
    preferences->GetWidget()->click();
    EXPECT_EQ(runs, 1);

    // A check box shows what the rule says after the command ran, not its own toggle.
    box->GetWidget()->click();
    EXPECT_EQ(shared, 1);
    // The test makes no UpdateCommandUI() call between click and check, so the click itself must
    // bring the box to the rule's new value.
    EXPECT_EQ(box->GetCheck(), 1);
    box->GetWidget()->click();
    EXPECT_EQ(box->GetCheck(), 0);
}

TEST_F(RibbonTest, ManualUpdateControlsKeepWhatTheirOwnerSet)
{
    RibbonControl* plugin = m_ribbon->AddTab(35386, QStringLiteral("Advanced"))
                                ->AddGroup({})
                                ->AddButton(50010, QStringLiteral("Plug-in"));
    // Takes the control out of the router's updates, so the enabled state set next survives the
    // update pass below.
    plugin->SetManualUpdate(true);
    plugin->SetEnabled(true);
    m_router.UpdateCommandUI(); // no handler: would disable it
    EXPECT_TRUE(plugin->IsEnabled());
}

TEST_F(RibbonTest, PopupMenuChoicesAndSplitButtonsInvokeCommands)
{
    std::vector<int> ran;
    // The id is captured by value so that each handler records its own command, while the list is
    // shared by reference and keeps the order of the calls.
    for (int id : {35455, 32784, 35454})
        m_router.SetHandler(id, [&ran, id] { ran.push_back(id); });
    Menu menu;
    menu.AppendMenu(MF_STRING, 32784, "Auto-invite");
    menu.AppendMenu(MF_STRING, 35454, "Auto-invite Settings");
    // The final true makes this a split button: its main part runs command 35455 itself, and the
    // menu offers the other two.
    RibbonControl* split = m_ribbon->AddTab(34081, QStringLiteral("General"))
                               ->AddGroup({})
                               ->AddPopup(35455, QStringLiteral("Auto-invite"), menu, true);
    // click() does nothing on a disabled button, so the states are brought up to date first.
    m_router.UpdateCommandUI();
    split->GetWidget()->click();
    ASSERT_NE(split->GetQMenu(), nullptr);
    // Index 1 is the second appended item, 35454. Command 32784 also has a handler, but must not
    // show up in the list.
    split->GetQMenu()->actions().at(1)->trigger();
    EXPECT_EQ(ran, (std::vector<int>{35455, 35454}));
}

TEST_F(RibbonTest, ACommandThatRefillsTheRibbonFromItsOwnButtonIsSafe)
{
    RibbonTab* tab = m_ribbon->AddTab(35386, QStringLiteral("Advanced"));
    // Only the groups are replaced, so the captured tab pointer stays valid across refills.
    const auto fill = [tab] {
        tab->RemoveAllGroups();
        tab->AddGroup(QStringLiteral("View"))->AddButton(32779, QStringLiteral("Compact"));
    };
    int runs = 0;
    // The handler removes the very button whose click is still being processed, so that widget has
    // to survive until control is back in the event loop.
    m_router.SetHandler(32779, [&] {
        ++runs;
        fill();
    });
    fill();
    m_router.UpdateCommandUI();
    m_ribbon->FindControl(32779)->GetWidget()->click();
    Flush();
    // The control is looked up again because the first click replaced it. The new one must be
    // clickable without another UpdateCommandUI() call, or the count would stay at 1.
    m_ribbon->FindControl(32779)->GetWidget()->click();
    Flush();
    EXPECT_EQ(runs, 2);
}

TEST_F(RibbonTest, QuickAccessTabRowAndApplicationMenu)
{
    RibbonControl* compact = m_ribbon->AddQuickAccessControl(
        32779, QStringLiteral("Compact"), QStringLiteral("Switch to compact mode"));
    // Adding an id that is already there returns the existing control, and the empty tooltip
    // passed here does not overwrite the first one.
    EXPECT_EQ(m_ribbon->AddQuickAccessControl(32779, QStringLiteral("Compact"), {}), compact)
        << "no second copy";
    EXPECT_EQ(compact->GetTooltip(), QStringLiteral("Switch to compact mode"));
    EXPECT_TRUE(m_ribbon->RemoveQuickAccessControl(32779));
    EXPECT_FALSE(m_ribbon->RemoveQuickAccessControl(32779));
    EXPECT_EQ(m_ribbon->FindQuickAccessControl(32779), nullptr);

    m_ribbon->SetTabRowControl(57670, QStringLiteral("Help"));
    m_ribbon->SetTabRowControl(57670, QStringLiteral("Help"));
    // Lets a replaced button that is only scheduled for deletion disappear before the buttons are
    // counted by object name, which is "ribbon_" followed by the id.
    Flush();
    EXPECT_EQ(m_ribbon->findChildren<QAbstractButton*>(QStringLiteral("ribbon_57670")).size(), 1)
        << "a second placement replaces the first";

    Menu file;
    Menu sub;
    sub.AppendMenu(MF_STRING, 32788, "E&xit");
    file.AppendMenu(MF_POPUP, sub, "&File");
    m_ribbon->SetApplicationMenu(file);
    EXPECT_EQ(m_ribbon->GetApplicationMenu(), file);

    m_ribbon->SetMinimized(true);
    EXPECT_TRUE(m_ribbon->IsMinimized());
    m_ribbon->SetQuickAccessBelow(true);
    EXPECT_TRUE(m_ribbon->IsQuickAccessBelow());
}

} // namespace
} // namespace vexlo::platform::ui
