/*
 * Builds the main frame under chosen session states and rights, then checks which tabs, groups,
 * buttons and menu items its ribbon holds and which of them are enabled. A test writes the session
 * context and the rights first and calls MakeFrame after that; rights changed later reach the
 * ribbon through FillRibbon, and changed session flags reach the buttons through UpdateCommandUI.
 * Ribbon contents are flattened into strings of captions and command ids, so one comparison covers
 * presence, order and grouping together.
 */
#include "shell/ui/ribbon_layout.h"

#include "core/texts.h"
#include "platform/ui/menu_view.h"
#include "platform/ui/ribbon.h"
#include "tests/shell/ui/main_frame_fixture.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

using platform::ui::RibbonBar;
using platform::ui::RibbonControl;
using platform::ui::RibbonControlKind;
using platform::ui::RibbonGroup;
using platform::ui::RibbonTab;

// A group as "caption: id id id".
std::string Describe(const RibbonGroup& group)
{
    // A group without a caption starts with the bare colon: an empty caption with controls 57670
    // and 35075 gives ": 57670 35075". The space goes before each id, so nothing trails the last
    // one.
    std::string text = group.GetCaption().toStdString() + ":";
    for (const auto& control : group.GetControls())
        text += " " + std::to_string(control->GetId());
    return text;
}

// Keeps the groups in the tab's own order, so a comparison fails on a moved group as well as on a
// missing or extra one.
std::vector<std::string> Describe(const RibbonTab& tab)
{
    std::vector<std::string> groups;
    for (const RibbonGroup* group : tab.GetGroups())
        groups.push_back(Describe(*group));
    return groups;
}

// Takes expected captions from the string resources, so rewording a text there does not call for a
// change here. Captions written out as literals in a test, such as "General", do have to follow
// the text.
std::string Caption(std::uint32_t id)
{
    return LoadResString(id);
}

// The helpers go through m_frame on each call, so they follow the frame when a test replaces it.
// Call MakeFrame before any of them.
class RibbonLayoutTest : public MainFrameTest
{
protected:
    RibbonBar& Ribbon() { return *m_frame->GetRibbon(); }
    // The found tab is dereferenced unchecked, here and in Visible: pass ids of tabs that exist. A
    // hidden tab is still found, which is how the web form tab can be inspected.
    std::vector<std::string> Groups(int tab) { return Describe(*Ribbon().FindTab(tab)); }
    bool Visible(int tab) { return Ribbon().FindTab(tab)->IsVisible(); }
};

TEST_F(RibbonLayoutTest, TabsComeInOrderWithTheirCaptionsAndTheWebFormTabIsAHiddenContextTab)
{
    MakeFrame();
    std::vector<int> ids;
    for (RibbonTab* tab : Ribbon().GetTabs())
        ids.push_back(tab->GetId());
    // Compares the whole list, so a new tab has to be added here at its place in the order.
    EXPECT_EQ(ids, (std::vector<int>{34081, 33235, 33239, 35386, 34071, 34934}));
    EXPECT_EQ(Ribbon().FindTab(34081)->GetCaption().toStdString(), "General");
    EXPECT_EQ(Ribbon().FindTab(35386)->GetCaption().toStdString(), "Advanced");
    RibbonTab* web = Ribbon().FindTab(34934);
    EXPECT_EQ(web->GetCaption().toStdString(), "Navigation");
    EXPECT_TRUE(web->IsContextTab());
    EXPECT_EQ(web->GetContextCaption().toStdString(), "Web Form");
    EXPECT_FALSE(web->IsVisible());
    // The groups are filled in although the tab is hidden: showing it is a matter of visibility,
    // not of another fill.
    EXPECT_EQ(Groups(34934), std::vector<std::string>{"Navigation: 34023 34024 34025 34026 34027"});
    EXPECT_NE(Ribbon().FindTabRowControl(57670), nullptr) << "help at the end of the tab row";
}

TEST_F(RibbonLayoutTest, BeforeAnySignInTheMessengerRibbonOffersTheBareCommands)
{
    MakeFrame(); // no rights, communicator mode on
    // In messenger mode 32827 stands in a group of its own on this tab, and 35422 closes the last
    // group. The contact centre test below finds 35422 on tab 33235 instead, with 35421 in its
    // place here.
    EXPECT_EQ(Groups(34081), (std::vector<std::string>{
                                 Caption(34154) + ": 32883",
                                 Caption(34954) + ": 32827",
                                 Caption(993) + ": 32783 32785 35422",
                             }));
    EXPECT_FALSE(Visible(33235));
    EXPECT_EQ(Groups(35386), (std::vector<std::string>{Caption(34674) + ": 34926 34247",
                                                       Caption(34565) + ": 35405"}));
    // Both groups have no caption, hence the leading colons.
    EXPECT_EQ(Groups(34071),
              (std::vector<std::string>{": 57670 35075 32964 35213", ": 32887 34213 57664"}));
    EXPECT_EQ(Ribbon().FindQuickAccessControl(32779), nullptr);
}

TEST_F(RibbonLayoutTest, ContactCentreWithEveryRightFillsEveryGroup)
{
    // All of these values are set before MakeFrame, because the expected groups depend on what the
    // ribbon is filled from.
    GetSessionContext().communicatorMode = false;
    GetSessionContext().loginInfo.accountType = 1;
    GetSessionContext().loginInfo.accountNumber = "8462";
    GetSessionContext().accountProperties["support_url"] = "https://support.example";
    Grant({"APPLICATION_OBJ_EDIT_SHARED_RIZERODS", "OPERATORS_MANAGE",
           "APPLICATION_OBJ_CREATE_CONFERENCE", "APPLICATION_OBJ_BROADCAST_MESSAGE",
           "APPLICATION_OBJ_PHONE", "MODERATED CHAT_VIEW", "OPERATORS_EDIT_MY_PROFILE",
           "APPLICATION_OBJ_COMPACT_MODE", "APPLICATION_OBJ_PROTOCOLS_MANAGER",
           "APPLICATION_OBJ_MANAGE_LICENCE", "DASHBOARDS_VIEW_INSTALL"});
    MakeFrame();
    // 34515 is missing from the list although OPERATORS_EDIT_MY_PROFILE is granted: outside
    // messenger mode the right alone does not bring the button.
    EXPECT_EQ(Groups(34081), (std::vector<std::string>{
                                 Caption(34154) + ": 32883",
                                 Caption(34676) + ": 35455 32827 34278 35368 35369 35370 32868",
                                 Caption(993) + ": 32783 32785 35421",
                             }))
        << "the profile button is the messenger's alone";
    EXPECT_TRUE(Visible(33235));
    EXPECT_EQ(Groups(33235), (std::vector<std::string>{
                                 Caption(35385) + ": 34534 32962 32866 35547",
                                 Caption(34954) + ": 32872 34955 32827",
                                 ": 35422",
                             }));
    EXPECT_EQ(Groups(33239), (std::vector<std::string>{
                                 Caption(34676) + ": 34394 34504 34418 34422",
                                 Caption(34674) + ": 34414 34415 34416 34417 34933",
                                 Caption(35331) + ": 35315 35330 35337",
                             }));
    EXPECT_EQ(Groups(35386), (std::vector<std::string>{
                                 Caption(34674) + ": 32779 34926 35310 34247",
                                 Caption(34565) + ": 35405 32941",
                             }));
    EXPECT_EQ(Groups(34071), (std::vector<std::string>{": 57670 35075 32964 35213 35179",
                                                       ": 32786 32887 34213 57664", ": 33212"}));
    // The same command also stands in the first group of tab 35386. The quick access copy is
    // looked up by a call of its own and shows text 35202 as its tooltip.
    RibbonControl* quick = Ribbon().FindQuickAccessControl(32779);
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(quick->GetCaption().toStdString(), Caption(32779));
    EXPECT_EQ(quick->GetTooltip().toStdString(), Caption(35202));
    EXPECT_EQ(Ribbon().FindControl(35455)->GetKind(), RibbonControlKind::SplitPopup);
    // This button's caption is text 34628, not the text under its own command id.
    EXPECT_EQ(Ribbon().FindControl(35547)->GetCaption().toStdString(), Caption(34628));
    EXPECT_EQ(Ribbon().FindControl(35315)->GetKind(), RibbonControlKind::CheckBox);
}

TEST_F(RibbonLayoutTest, GroupsAndTabsFollowTheRightsAsTheTableSays)
{
    // One session to build and what its ribbon must then show. Ids in present must be found as
    // ribbon controls and ids in absent must not; an id that a row leaves out of both is not
    // checked.
    struct Row
    {
        const char* what;
        bool communicator;
        std::vector<const char*> rights;
        int accountType;
        bool contactsTab;
        std::vector<std::string> generalGroups; // captions after "Status"
        std::vector<int> present;
        std::vector<int> absent;
    };
    // The rows pin down how mode, rights and account type combine. Tab 33235 stays hidden in
    // messenger mode even with contact rights, while broadcast alone shows it in the contact
    // centre. With DASHBOARDS_VIEW_INSTALL, 32786 is missing for account types 2 and 8 but present
    // for 3, and for 1 in the test above.
    const Row rows[] = {
        {"messenger managing operators without contact rights",
         true,
         {"OPERATORS_MANAGE"},
         1,
         false,
         {Caption(35385), Caption(34954), Caption(993)},
         {34614, 34613},
         {34534, 35547}},
        {"messenger editing contacts without managing",
         true,
         {"APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS"},
         1,
         false,
         {Caption(35385), Caption(34954), Caption(993)},
         {34534, 35110},
         {35547, 34614, 34613}},
        {"messenger with the profile and phone rights",
         true,
         {"OPERATORS_EDIT_MY_PROFILE", "APPLICATION_OBJ_PHONE"},
         1,
         false,
         {Caption(34954), Caption(993)},
         {34515, 32868},
         {35455}},
        {"contact centre with broadcast only",
         false,
         {"APPLICATION_OBJ_BROADCAST_MESSAGE"},
         1,
         true,
         {Caption(34676), Caption(993)},
         {34955, 35455},
         {34515, 34534}},
        {"contact centre without contact or broadcast rights",
         false,
         {},
         1,
         false,
         {Caption(34676), Caption(993)},
         {35455, 35368},
         {34278, 32868}},
        {"update right on account type 2",
         false,
         {"DASHBOARDS_VIEW_INSTALL"},
         2,
         false,
         {Caption(34676), Caption(993)},
         {32887},
         {32786}},
        {"update right on account type 8",
         false,
         {"DASHBOARDS_VIEW_INSTALL"},
         8,
         false,
         {Caption(34676), Caption(993)},
         {32887},
         {32786}},
        {"update right on account type 3",
         false,
         {"DASHBOARDS_VIEW_INSTALL"},
         3,
         false,
         {Caption(34676), Caption(993)},
         {32786},
         {}},
        {"compact mode without the right",
         false,
         {},
         1,
         false,
         {Caption(34676), Caption(993)},
         {34926},
         {32779, 35310, 32941, 33212, 35179}},
    };
    for (const Row& row : rows) {
        // Reset first, then the row's own values, then the frame: rights left from the row before
        // would otherwise add buttons that this row expects to be absent.
        ResetSession();
        GetSessionContext().communicatorMode = row.communicator;
        GetSessionContext().loginInfo.accountType = row.accountType;
        for (const char* right : row.rights)
            GetRightsManager().SetRight(right, "1");
        MakeFrame();
        EXPECT_EQ(Visible(33235), row.contactsTab) << row.what;
        std::vector<std::string> captions;
        for (const RibbonGroup* group : Ribbon().FindTab(34081)->GetGroups())
            captions.push_back(group->GetCaption().toStdString());
        // The first group is the same in every row, so the table leaves it out. The first row thus
        // expects the captions 34154, 35385, 34954 and 993, in that order.
        std::vector<std::string> expected{Caption(34154)};
        expected.insert(expected.end(), row.generalGroups.begin(), row.generalGroups.end());
        EXPECT_EQ(captions, expected) << row.what;
        for (int id : row.present)
            EXPECT_NE(Ribbon().FindControl(id), nullptr) << row.what << ": " << id;
        for (int id : row.absent)
            EXPECT_EQ(Ribbon().FindControl(id), nullptr) << row.what << ": " << id;
        // FindControl does not speak for the quick access bar, so a row that lists 32779 as absent
        // has it looked up there too.
        if (std::find(row.absent.begin(), row.absent.end(), 32779) != row.absent.end()) {
            EXPECT_EQ(Ribbon().FindQuickAccessControl(32779), nullptr) << row.what;
        }
        // The frame goes before the next row resets the session it was built on.
        m_frame.reset();
    }
}

// One frame serves all rows: the rights stay fixed, and only the signed-in and ready flags change
// between checks.
TEST_F(RibbonLayoutTest, ButtonsAreEnabledByTheFrameRulesOfTheMoment)
{
    GetSessionContext().communicatorMode = true;
    Grant({"OPERATORS_MANAGE", "APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS"});
    CMainFrame& frame = MakeFrame();
    struct Row
    {
        bool signedIn;
        bool ready;
        int id;
        bool enabled;
    };
    // 32783 shows why both flags are needed: it is enabled signed out, disabled while signed in
    // but not ready, and enabled again once ready. 32785 is already enabled in that middle state.
    const Row rows[] = {
        {false, false, 32783, true}, // Preferences: signed out or ready
        {true, false, 32783, false},  {true, true, 32783, true},
        {true, true, 34613, true},                                 // Users, with OPERATORS_MANAGE
        {false, false, 32785, false},                              // Control Panel: signed in
        {true, false, 32785, true},   {false, false, 32887, true}, // Diagnostics: always
        {false, false, 32779, false}, // not offered: no right, no button
        {false, false, 35405, false}, // Web Form Manager without its right
        {false, false, 32827, false}, // History: needs the ready session
        {true, true, 32827, false},   // and a focused visitor or contact
    };
    for (const Row& row : rows) {
        GetSessionContext().signedIn = row.signedIn;
        GetSessionContext().sessionReady = row.ready;
        // The states have to be worked out again after the flags change and before IsEnabled is
        // read.
        frame.GetRouter().UpdateCommandUI();
        RibbonControl* control = Ribbon().FindControl(row.id);
        // Without APPLICATION_OBJ_COMPACT_MODE there is no such button, so the row expects null
        // and leaves before the assertion below, which would end the whole test.
        if (row.id == 32779) {
            EXPECT_EQ(control, nullptr);
            continue;
        }
        ASSERT_NE(control, nullptr) << row.id;
        EXPECT_EQ(control->IsEnabled(), row.enabled)
            << row.id << " signed in " << row.signedIn << " ready " << row.ready;
    }
    // A pop-up without a command of its own still opens its menu.
    EXPECT_TRUE(Ribbon().FindControl(34926)->IsEnabled());
}

// Refills the same frame twice, once after a right is granted and once after all are cleared, so a
// fill must also take away what an earlier one added.
TEST_F(RibbonLayoutTest, ARefillFollowsRightsThatChanged)
{
    CMainFrame& frame = MakeFrame();
    EXPECT_EQ(Ribbon().FindControl(32779), nullptr);
    Grant({"APPLICATION_OBJ_COMPACT_MODE"});
    frame.FillRibbon();
    EXPECT_NE(Ribbon().FindControl(32779), nullptr);
    EXPECT_NE(Ribbon().FindQuickAccessControl(32779), nullptr);
    GetRightsManager().ClearRights();
    frame.FillRibbon();
    EXPECT_EQ(Ribbon().FindControl(32779), nullptr);
    EXPECT_EQ(Ribbon().FindQuickAccessControl(32779), nullptr);
    EXPECT_FALSE(Ribbon().GetApplicationMenu().FindMenuItem(32779, nullptr))
        << "the application menu is pruned by the rights";
    // An item that needs no right is still there, which shows the menu was pruned and not just
    // emptied.
    EXPECT_TRUE(Ribbon().GetApplicationMenu().FindMenuItem(32788, nullptr));
}

TEST_F(RibbonLayoutTest, TheApplicationMenuOffersTheUsersAndRolesWindows)
{
    CMainFrame& frame = MakeFrame();
    // Present whatever the rights: their rules enable them (the frame's command table).
    for (bool granted : {false, true}) {
        SCOPED_TRACE(granted);
        if (granted)
            Grant({"OPERATORS_MANAGE", "APPLICATION_OBJ_MANAGE_ROLE"});
        // The pass without rights comes first, since rights once granted stay for the next pass.
        // Both passes must find the two items; only the enabled state of 34615 may differ.
        frame.FillRibbon();
        EXPECT_TRUE(Ribbon().GetApplicationMenu().FindMenuItem(34613, nullptr));
        EXPECT_TRUE(Ribbon().GetApplicationMenu().FindMenuItem(34615, nullptr));
        EXPECT_EQ(frame.GetRouter().QueryState(34615).enabled, granted);
    }
}

// The operator opens the application menu from the keyboard and types an item's access
// key: an item whose letter no other item of the menu shares runs at once. (Two captions of
// the menu's own commands share C and S; those letters step between their items.)
TEST_F(RibbonLayoutTest, AnItemsAccessKeyRunsItInTheApplicationMenu)
{
    MakeFrame();
    const platform::Menu& data = Ribbon().GetApplicationMenu();
    for (const int id : {32783, 34517, 32817, 325, 34613, 34615, 32788}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(data.FindMenuItem(static_cast<platform::UINT>(id), nullptr));
        // A new menu for each id, so no selection or open popup carries over from the item before.
        // It has no parent, so the unique_ptr owns it.
        std::unique_ptr<QMenu> menu(platform::ui::BuildQMenu(data, nullptr));
        QAction* item = nullptr;
        // Looks through the menu's top level only: an id inside a submenu would leave item null.
        for (QAction* action : menu->actions())
            if (platform::ui::GetActionCommandId(action) == static_cast<platform::UINT>(id))
                item = action;
        ASSERT_NE(item, nullptr);
        // The letter after the ampersand in the caption, as an Alt shortcut: "E&xit" would give
        // Alt+X. A caption without an access key gives an empty sequence.
        const QKeySequence key = QKeySequence::mnemonic(item->text());
        ASSERT_FALSE(key.isEmpty()) << item->text().toStdString();
        int ran = 0;
        QObject::connect(menu.get(), &QMenu::triggered, [&ran](QAction* action) {
            ran = static_cast<int>(platform::ui::GetActionCommandId(action));
        });
        // popup() returns at once, unlike exec(), so the test can go on to send the key.
        menu->popup(QPoint(0, 0));
        // Drops the Alt part, as an open menu takes the bare letter. QMenu matches on the event's
        // text, so the letter is passed along with the key code: Alt+X becomes key X with text
        // "x".
        const QString letter = QKeySequence(key[0].key()).toString().toLower();
        QKeyEvent press(QEvent::KeyPress, key[0].key(), Qt::NoModifier, letter);
        QApplication::sendEvent(menu.get(), &press);
        // sendEvent delivers the key before it returns, so ran is settled here. It stays 0 when
        // the letter only moves the selection, as it does between items that share one.
        EXPECT_EQ(ran, id) << item->text().toStdString();
    }
}

} // namespace
} // namespace vexlo::test
