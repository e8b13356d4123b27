/*
 * Checks which menu commands are taken away for a given set of operator rights, session mode,
 * account properties and account number. The tests set the global rights manager and session as
 * they need, build a menu with gated commands on three levels, prune it with
 * RemoveForbiddenMenuItems and collect the ids that are left. Those globals outlive a test, so the
 * fixture resets them after each one.
 */
#include "core/forbidden_menu_items.h"

#include "administration/rights_manager.h"
#include "platform/menu/menu.h"
#include "server/session_context.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace vexlo;
using platform::Menu;
using platform::UINT;

namespace {

// Stands outside kGated and has to survive each case, which shows that pruning does not just empty
// the menu.
constexpr UINT kUnrelated = 40000;
// Every id here has to be placed by BuildMenu as well, since one that is never built would look as
// if it had been removed.
const std::set<UINT> kGated = {33234, 34913, 34516, 34278, 33237, 34222, 34221,
                               32779, 34515, 32872, 35103, 34186, 33236};

const char* const kAllRights[] = {
    "MODERATED CHAT_VIEW",
    "APPLICATION_OBJ_CALLBACK",
    "APPLICATION_OBJ_COMPACT_MODE",
    "OPERATORS_EDIT_MY_PROFILE",
    "APPLICATION_OBJ_CREATE_CONFERENCE",
    "APPLICATION_OBJ_PRIVATE_CHAT",
};

// Every gated command spread over nested sub-menus, one of them twice.
Menu BuildMenu()
{
    // Built from the inside out, so each sub-menu is complete before it is attached. Command 34222
    // is put both in the innermost menu and in the one around it.
    Menu inner;
    inner.AppendMenu(platform::MF_STRING, 34186, "Private chat");
    inner.AppendMenu(platform::MF_STRING, 35103, "Business chat");
    inner.AppendMenu(platform::MF_STRING, 34222, "Free for Call");
    Menu status;
    status.AppendMenu(platform::MF_STRING, 34221, "Free for Chat");
    status.AppendMenu(platform::MF_STRING, 34222, "Free for Call");
    status.AppendMenu(platform::MF_POPUP, inner, "More");
    Menu menu;
    for (UINT id : {33234u, 34913u, 34516u, 34278u, 33237u, 32779u, 34515u, 32872u, 33236u})
        menu.AppendMenu(platform::MF_STRING, id, "item");
    menu.AppendMenu(platform::MF_SEPARATOR);
    menu.AppendMenu(platform::MF_STRING, kUnrelated, "Unrelated");
    menu.AppendMenu(platform::MF_POPUP, status, "Status");
    return menu;
}

// Walks the sub-menus recursively. A multiset keeps repeated ids, so a copy left behind on another
// level can be counted; an id of 0 is no command and is skipped.
void CollectCommands(const Menu& menu, std::multiset<UINT>* ids)
{
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        if (const Menu* sub = menu.GetSubMenu(i))
            CollectCommands(*sub, ids);
        else if (menu.GetMenuItemID(i) != 0)
            ids->insert(menu.GetMenuItemID(i));
    }
}

// The reset is in TearDown, so it also runs after a failed assertion and no rights or account data
// reach the next test.
class ForbiddenMenuItemsTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        GetRightsManager().ClearRights();
        SessionContext& session = GetSessionContext();
        session.communicatorMode = true;
        session.accountProperties.clear();
        session.loginInfo.accountNumber.clear();
    }
};

} // namespace

TEST_F(ForbiddenMenuItemsTest, EachRuleRemovesItsCommandsWherePruned)
{
    const struct
    {
        const char* what;
        bool rightsLoaded;
        bool communicator;
        std::map<std::string, std::string> properties;
        const char* account;
        // The exact gated ids that must be left; one too many fails the case just as one missing
        // does.
        std::set<UINT> remaining;
    } cases[] = {
        {"rights not loaded: every gated command goes", false, true, {}, "", {}},
        {"full contact-centre operator of the support account",
         true,
         false,
         {{"can_change_pass", "1"}},
         "8462",
         {34516, 34278, 33237, 34222, 34221, 32779, 32872, 35103, 34186, 33236, 33234, 34913}},
        {"communicator mode keeps the profile editor and drops the contact-centre views",
         true,
         true,
         {{"can_change_pass", "1"}},
         "8462",
         {34516, 32779, 34515, 32872, 35103, 34186, 33236}},
        {"callbacks disabled by the account, password change not allowed",
         true,
         false,
         {{"callback_disabled", "1"}, {"can_change_pass", "0"}},
         "1000",
         {34278, 32779, 32872, 35103, 34186, 33234, 34913}},
    };
    // Comparing the cases shows the rules: 34515 is left only in communicator mode, where 34278,
    // 33237, 34222, 34221, 33234 and 34913 go. The last case also loses 34516 and 33236, which the
    // full operator keeps.
    for (const auto& c : cases) {
        // Rights of the case before would otherwise add to this one; the case without loaded
        // rights depends on an empty manager.
        GetRightsManager().ClearRights();
        if (c.rightsLoaded) {
            for (const char* right : kAllRights)
                GetRightsManager().SetRight(right, "1");
        }
        SessionContext& session = GetSessionContext();
        session.communicatorMode = c.communicator;
        session.accountProperties.clear();
        for (const auto& [key, value] : c.properties)
            session.accountProperties[key] = value;
        session.loginInfo.accountNumber = c.account;

        Menu menu = BuildMenu();
        RemoveForbiddenMenuItems(menu);
        std::multiset<UINT> ids;
        CollectCommands(menu, &ids);
        EXPECT_EQ(ids.count(kUnrelated), 1u) << c.what;
        // A set, so the two copies of 34222 count as one id; the unrelated command is filtered out
        // because it was checked above.
        std::set<UINT> remainingGated;
        for (UINT id : ids) {
            if (kGated.count(id))
                remainingGated.insert(id);
        }
        EXPECT_EQ(remainingGated, c.remaining) << c.what;
    }
}

TEST_F(ForbiddenMenuItemsTest, ARightOtherThanOneIsNoRight)
{
    // Only the value "1" grants a right: 32779 stays, while "0" and "yes" leave their commands
    // removed just as a missing right does.
    GetRightsManager().SetRight("APPLICATION_OBJ_COMPACT_MODE", "1");
    GetRightsManager().SetRight("APPLICATION_OBJ_PRIVATE_CHAT", "0");
    GetRightsManager().SetRight("APPLICATION_OBJ_CREATE_CONFERENCE", "yes");
    Menu menu = BuildMenu();
    RemoveForbiddenMenuItems(menu);
    std::multiset<UINT> ids;
    CollectCommands(menu, &ids);
    EXPECT_EQ(ids.count(32779), 1u);
    EXPECT_EQ(ids.count(34186), 0u);
    EXPECT_EQ(ids.count(35103), 0u);
    EXPECT_EQ(ids.count(32872), 0u);
}

TEST_F(ForbiddenMenuItemsTest, CommandInSeveralSubMenusIsRemovedEverywhere)
{
    Menu menu = BuildMenu();
    std::multiset<UINT> before;
    CollectCommands(menu, &before);
    // Makes sure the menu really starts with two copies, so that a count of 0 afterwards proves
    // that both were removed.
    ASSERT_EQ(before.count(34222), 2u);
    RemoveForbiddenMenuItems(menu); // no callback right
    std::multiset<UINT> after;
    CollectCommands(menu, &after);
    EXPECT_EQ(after.count(34222), 0u);
}
