/*
 * Checks which rights an operator holds, what the fixed table of known rights says about each
 * name, and how an account's roles are stored. A right reaches the operator's map either directly
 * or through a role, and in the second case only if that role is the operator's own and the right
 * is granted. Setting the current role empties both the map and the list of roles, so it has to
 * come before the roles are named. Most tests use a manager of their own and no server link, so
 * requests to change a role fail and must leave the store untouched.
 */
#include "administration/rights_manager.h"

#include "core/texts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace vexlo;

TEST(RightsManagerTest, NothingIsGrantedBeforeTheRightsAreLoaded)
{
    RightsManager rights;
    EXPECT_FALSE(rights.HasRight("APPLICATION_OBJ_CALLBACK"));
    EXPECT_FALSE(rights.HasRight(""));
}

// The whole value is compared: "11" and " 1" are refused, so neither a matching start nor a
// trimmed blank is enough. A name that was never set counts as not granted.
TEST(RightsManagerTest, OnlyTheValueOneGrantsARight)
{
    RightsManager rights;
    rights.SetRight("APPLICATION_OBJ_CALLBACK", "1");
    rights.SetRight("APPLICATION_OBJ_PHONE", "0");
    rights.SetRight("APPLICATION_OBJ_SEND_FILE", "11");
    rights.SetRight("MODERATED CHAT_VIEW", " 1");
    EXPECT_TRUE(rights.HasRight("APPLICATION_OBJ_CALLBACK"));
    EXPECT_FALSE(rights.HasRight("APPLICATION_OBJ_PHONE"));
    EXPECT_FALSE(rights.HasRight("APPLICATION_OBJ_SEND_FILE"));
    EXPECT_FALSE(rights.HasRight("MODERATED CHAT_VIEW"));
    EXPECT_FALSE(rights.HasRight("application_obj_callback")); // names compare exactly
    EXPECT_FALSE(rights.HasRight("APPLICATION_OBJ_KICK_VISITOR"));
}

// This one works on the shared manager, and clearing it also keeps the right from leaking into
// later tests.
TEST(RightsManagerTest, ClearingTheRightsRevokesEveryRight)
{
    RightsManager& rights = GetRightsManager();
    EXPECT_EQ(&rights, &GetRightsManager());
    rights.SetRight("APPLICATION_OBJ_CALLBACK", "1");
    EXPECT_TRUE(rights.HasRight("APPLICATION_OBJ_CALLBACK"));
    rights.ClearRights();
    EXPECT_FALSE(rights.HasRight("APPLICATION_OBJ_CALLBACK"));
    EXPECT_TRUE(rights.GetRights().empty());
}

// --- the rights table ------------------------------------------------------------------------

TEST(RightsTableTest, NamesLabelsAndDescriptionsComeFromOneTable)
{
    // An unknown name is returned as its own label and description, so a caller has something to
    // show for a right that the table lacks.
    struct Case
    {
        const char* name;
        bool known;
        const char* label;
        const char* description;
    };
    const Case cases[] = {
        {"DASHBOARDS_VIEW_INSTALL", true, "Update the application",
         "Allow user to check for the latest version of the application."},
        // Two names hold a blank where the others have an underscore.
        {"MODERATED CHAT_VIEW", true, "Moderated chats",
         "Enable to join to moderated chat session."},
        {"WORK SCHEDULER_VIEW", true, "Work scheduler", "View work scheduler in control panel."},
        {"MODERATED_CHAT_VIEW", false, "MODERATED_CHAT_VIEW", "MODERATED_CHAT_VIEW"},
        {"WORK_SCHEDULER_VIEW", false, "WORK_SCHEDULER_VIEW", "WORK_SCHEDULER_VIEW"},
        {"MODERATED_CHAT_MANAGE", true, "Moderated chats manager", "Manage moderated chats."},
        {"moderated chat_view", false, "moderated chat_view", "moderated chat_view"},
        // The last two rows share one text for label and description.
        {"APPLICATION_OBJ_COMPACT_MODE", true, "Compact mode", "Compact mode"},
        {"APPLICATION_OBJ_PHONE", true, "Phone", "Phone"},
        {"APPLICATION_OBJ_BROADCAST_MESSAGE", true, "Broadcast Message",
         "Send message to many users at once."},
        {"APPLICATION_OBJ_MANAGE_URL", true, "URL addresses management",
         "Add, edit and remove  URL addresses stored in the application."},
        {"APPLICATION_OBJ_EXPORT_RIZERODS", false, "APPLICATION_OBJ_EXPORT_RIZERODS",
         "APPLICATION_OBJ_EXPORT_RIZERODS"},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsKnownRight(c.name), c.known);
        EXPECT_EQ(GetRightDisplayName(c.name), c.label);
        EXPECT_EQ(GetRightDescription(c.name), c.description);
    }

    // Every row is distinct and has its texts in the string table; only the two names above
    // hold a blank.
    const auto table = GetRightsTable();
    // Adding or removing a row means changing this number as well.
    EXPECT_EQ(table.size(), 56u);
    std::set<std::string_view> names;
    std::set<std::string_view> blanks;
    for (const RightInfo& right : table) {
        SCOPED_TRACE(std::string(right.name));
        // insert reports false for a name that is already in the set, which is how a duplicate row
        // shows up.
        EXPECT_TRUE(names.insert(right.name).second);
        if (right.name.find(' ') != std::string_view::npos)
            blanks.insert(right.name);
        EXPECT_FALSE(LoadResString(right.labelId).empty());
        EXPECT_FALSE(LoadResString(right.descriptionId).empty());
    }
    EXPECT_EQ(blanks, (std::set<std::string_view>{"MODERATED CHAT_VIEW", "WORK SCHEDULER_VIEW"}));
    // The first and last rows are pinned because the table's order is also the order in which
    // CountKnownRights lists a role's rights.
    EXPECT_EQ(table.front().name, "DASHBOARDS_VIEW_INSTALL");
    EXPECT_EQ(table.back().name, "APPLICATION_OBJ_PHONE");
}

// Having a display name of its own does not make a role built in: "administrator" is shown as
// "Administrator" but is not counted. A name that is not recognised is shown unchanged.
TEST(RightsTableTest, BuiltInRolesShowTheirDisplayNames)
{
    struct Case
    {
        const char* name;
        const char* display;
        bool builtIn;
    };
    const Case cases[] = {
        {"administrator", "Administrator", false}, // callers test it apart
        {"supervisor", "Manager", true},
        {"normal", "User", true},
        {"Normal", "Normal", false}, // exact names only
        {"Night shift", "Night shift", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetRoleDisplayName(c.name), c.display);
        EXPECT_EQ(IsBuiltInRole(c.name), c.builtIn);
    }
}

// --- the role store, without a server link -----------------------------------------------------

class RoleStoreTest : public ::testing::Test
{
protected:
    // The account's roles as "getRoles" would name them, without asking for their rights.
    void NameRoles()
    {
        // The ids leave a gap before "7", so a mix-up of a role's id with its position in the list
        // would be noticed.
        m_rights.SetRoleName("administrator", "1", false, false);
        m_rights.SetRoleName("supervisor", "2", false, false);
        m_rights.SetRoleName("normal", "3", false, false);
        m_rights.SetRoleName("Night shift", "7", false, false);
    }

    // Each test gets a fresh manager, so nothing set on the shared one is seen here.
    RightsManager m_rights;
};

TEST_F(RoleStoreTest, OnlyTheOwnRolesGrantedRightsEnterTheRightsMap)
{
    // The order matters: setting the current role drops the known roles, so naming them first
    // would leave none for the rights below.
    m_rights.SetCurrentRole("supervisor"); // nothing is sent without the link
    NameRoles();
    EXPECT_EQ(m_rights.GetNormalRoleId(), "3");

    // Four calls cover the choices: the own role "2" with a granted and a refused right, then
    // granted rights of the roles "3" and "1". Only the first enters the map, which is why its
    // size is 1.
    m_rights.SetRoleRight("156", true, "2", "APPLICATION_OBJ_PHONE", "General");
    m_rights.SetRoleRight("115", false, "2", "OPERATORS_MANAGE", "General");
    m_rights.SetRoleRight("117", true, "3", "APPLICATION_OBJ_CALLBACK", "General");
    m_rights.SetRoleRight("118", true, "1", "APPLICATION_OBJ_MANAGE_ROLE", "General");
    EXPECT_TRUE(m_rights.HasRight("APPLICATION_OBJ_PHONE"));
    EXPECT_FALSE(m_rights.HasRight("OPERATORS_MANAGE"));
    EXPECT_FALSE(m_rights.HasRight("APPLICATION_OBJ_CALLBACK"));
    EXPECT_FALSE(m_rights.HasRight("APPLICATION_OBJ_MANAGE_ROLE"));
    EXPECT_EQ(m_rights.GetRights().size(), 1u);

    // A right taken away stays in the map until the rights are loaded again; the role's own
    // record follows at once.
    m_rights.SetRoleRight("156", false, "2", "APPLICATION_OBJ_PHONE", "General");
    EXPECT_TRUE(m_rights.HasRight("APPLICATION_OBJ_PHONE"));
    // The record is found by the right's id, "156", while the map used by HasRight goes by the
    // right's name.
    EXPECT_FALSE(m_rights.FindRole("2")->rights.at("156").granted);

    // A new own role starts from nothing: no right, no roles until they are listed again.
    m_rights.SetCurrentRole("supervisor");
    EXPECT_FALSE(m_rights.HasRight("APPLICATION_OBJ_PHONE"));
    EXPECT_TRUE(m_rights.GetRights().empty());
    // The entry put in beforehand shows that GetRoleIds replaces the content of the vector instead
    // of adding to it.
    std::vector<std::string> ids{"left over"};
    m_rights.GetRoleIds(ids);
    EXPECT_TRUE(ids.empty());
}

// HasRole takes just the exact stored name. FindRoleName is the lenient lookup, which ignores case
// and also accepts display names.
TEST_F(RoleStoreTest, RolesAreFoundByIdNameAndDisplayName)
{
    NameRoles();
    std::vector<std::string> ids;
    m_rights.GetRoleIds(ids);
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3", "7"}));
    EXPECT_EQ(m_rights.GetRoleName("2", false), "supervisor");
    EXPECT_EQ(m_rights.GetRoleName("2", true), "Manager");
    EXPECT_EQ(m_rights.GetRoleName("7", true), "Night shift");
    EXPECT_EQ(m_rights.GetRoleName("9", false), "");
    EXPECT_TRUE(m_rights.HasRole("Night shift"));
    EXPECT_FALSE(m_rights.HasRole("night shift"));
    EXPECT_FALSE(m_rights.HasRole("Manager")); // a display name is not a role name

    struct Case
    {
        const char* text;
        const char* name;
    };
    // "MANAGER" matches the display name "Manager" and yields the stored name "supervisor".
    // Unknown and empty texts yield an empty name.
    const Case cases[] = {
        {"supervisor", "supervisor"},
        {"MANAGER", "supervisor"},
        {"user", "normal"},
        {"NORMAL", "normal"},
        {"night SHIFT", "Night shift"},
        {"nobody", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(m_rights.FindRoleName(c.text), c.name);
    }

    // No role without an id.
    EXPECT_EQ(m_rights.GetOrCreateRole(""), nullptr);
    // A role named without an id is dropped silently, since there is nothing to store it under.
    m_rights.SetRoleName("ghost", "", false, false);
    EXPECT_FALSE(m_rights.HasRole("ghost"));
    // An unknown id gets an empty role.
    RoleDefinition* created = m_rights.GetOrCreateRole("12");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->name, "");
    EXPECT_TRUE(created->rights.empty());
    // Asking again returns the same object, so the first call really stored the role.
    EXPECT_EQ(m_rights.GetOrCreateRole("12"), created);
}

// The rights are added in an order different from the table's, so the result shows that the table
// decides the order.
TEST_F(RoleStoreTest, OnlyRightsOfTheTableAreCountedInTableOrder)
{
    NameRoles();
    m_rights.SetRoleRight("156", true, "7", "APPLICATION_OBJ_PHONE", "General");
    // This name is not in the table, so three of the four rights are counted. Rights that are not
    // granted count as well, as "101" shows.
    m_rights.SetRoleRight("900", true, "7", "APPLICATION_OBJ_EXPORT_RIZERODS", "Other");
    m_rights.SetRoleRight("101", false, "7", "DASHBOARDS_VIEW_INSTALL", "General");
    m_rights.SetRoleRight("119", true, "7", "MODERATED CHAT_VIEW", "Customer");
    // Three blank entries are already there, so a result that was appended would have six.
    std::vector<RoleObject> known(3);
    EXPECT_EQ(m_rights.CountKnownRights("7", known), 3);
    ASSERT_EQ(known.size(), 3u);
    EXPECT_EQ(known[0].name, "DASHBOARDS_VIEW_INSTALL");
    EXPECT_FALSE(known[0].granted);
    EXPECT_EQ(known[1].name, "MODERATED CHAT_VIEW");
    EXPECT_EQ(known[1].id, "119");
    EXPECT_EQ(known[1].category, "Customer");
    EXPECT_EQ(known[2].name, "APPLICATION_OBJ_PHONE");
    // An unknown role gives 0 and also empties the list, so nothing remains from the call before.
    EXPECT_EQ(m_rights.CountKnownRights("99", known), 0);
    EXPECT_TRUE(known.empty());
}

// Each change needs the server link, which does not exist here. The calls must return false before
// they touch a role or the operator's rights.
TEST_F(RoleStoreTest, ChangesThatCannotBeSentLeaveTheStoreAsItWas)
{
    m_rights.SetCurrentRole("Night shift");
    NameRoles();
    m_rights.SetRoleRight("156", true, "7", "APPLICATION_OBJ_PHONE", "General");
    // This is a copy, so later changes to the manager's map cannot alter what is compared below.
    const auto rightsBefore = m_rights.GetRights();

    EXPECT_FALSE(m_rights.AddRole("Evening shift", {}));
    EXPECT_FALSE(m_rights.HasRole("Evening shift"));
    EXPECT_FALSE(m_rights.UpdateRole("7", "Evening shift"));
    EXPECT_EQ(m_rights.GetRoleName("7", false), "Night shift");
    EXPECT_FALSE(m_rights.DeleteRole("7"));
    EXPECT_TRUE(m_rights.HasRole("Night shift"));
    // The request would take away "156" and add "117". Neither half may be applied, so the role
    // still has one right, still granted.
    EXPECT_FALSE(m_rights.ApplyRoleRights("7",
                                          {{"156", "APPLICATION_OBJ_PHONE", false, "General"},
                                           {"117", "APPLICATION_OBJ_CALLBACK", true, "General"}},
                                          false, false));
    const RoleDefinition* role = m_rights.FindRole("7");
    // The pointer is used next, so the test has to stop if the role is gone.
    ASSERT_NE(role, nullptr);
    EXPECT_EQ(role->rights.size(), 1u);
    EXPECT_TRUE(role->rights.at("156").granted);
    EXPECT_EQ(m_rights.GetRights(), rightsBefore);
    EXPECT_FALSE(m_rights.HasRight("APPLICATION_OBJ_CALLBACK"));

    // Unknown roles are refused before anything else.
    EXPECT_FALSE(m_rights.UpdateRole("99", "x"));
    EXPECT_FALSE(m_rights.DeleteRole("99"));
    EXPECT_FALSE(
        m_rights.ApplyRoleRights("99", {{"156", "APPLICATION_OBJ_PHONE", true, ""}}, true, false));
}
