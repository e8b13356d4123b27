// The rights manager against the scripted test server: the own role's rights loaded during
// the sign-in, roles added, renamed, deleted and given rights through the stored procedures,
// the notices to and from the other operators, and results that cannot be read.

#include "administration/rights_manager.h"
#include "core/line_escape.h"
#include "server/commands.h"
#include "server/session.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/rights_procedures.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/server_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vexlo {
namespace {

using testserver::ObjectNotice;
using testserver::Pattern;
using testserver::ProcTable;
using testserver::Received;
using testserver::TestServer;

constexpr const char* kOwnId = "c1";
constexpr const char* kLogin = "op@example.com";

// The contact dictionary (key, name, type, attribute).
ProcTable Dictionary()
{
    return ProcTable{{{"1", "ZENTRAVO", "im", "$"},
                      {"2", "acl", "text", "$"},
                      {"3", "type", "text", "$"},
                      {"4", "name", "text", "$"}}};
}

// The own contact's profile: (contact id, key, value); no "acl" row for an empty one.
ProcTable Profile(const std::string& acl)
{
    ProcTable table{{{kOwnId, "1", kLogin}, {kOwnId, "4", "Olga"}}, 3};
    if (!acl.empty())
        table.rows.push_back({kOwnId, "2", acl});
    return table;
}

// A colleague of the contact list: (contact id, key, value) rows.
void AddColleague(ProcTable& list, const std::string& id, const std::string& acl,
                  const std::string& type = {})
{
    list.rows.push_back({id, "1", id + "@example.com"});
    list.rows.push_back({id, "2", acl});
    if (!type.empty())
        list.rows.push_back({id, "3", type});
}

class RightsManagerTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        RegisterOwnRoleLoader();
        ForgetRoles();
        m_contacts.columns = 3;
        GetRightsManager().SetShowRolesDlg([this] { ++m_rolesWindowShown; });
    }

    void TearDown() override
    {
        // Every result still on its way is handled while the server plug-in that received it
        // exists (the plug-in goes first in the sign-in fixture's tear-down).
        WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; });
        platform::PumpMessages();
        SignInFixture::TearDown();
        GetRightsManager().SetShowRolesDlg(nullptr);
        ForgetRoles();
    }

    // Without the link nothing is asked for: no rights, no roles, no own role.
    static void ForgetRoles() { GetRightsManager().SetCurrentRole({}); }

    // Starts the server with the account and signs in as an operator with that "acl";
    // configure may add rules that win over the account's.
    bool StartSignIn(const std::string& acl,
                     const std::function<void(TestServer&)>& configure = nullptr)
    {
        StartServer([&](TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("getLicenceProperties", ProcTable{}));
            server.Always(testserver::ProcRule("getRizerodDictionary", Dictionary()));
            server.Always(testserver::ProcRule("getMyProfile", Profile(acl)));
            server.Always(testserver::ProcRule("getRizerodList", m_contacts));
            server.Always(testserver::ProcRule("getPrivateRizerodList", ProcTable{{}, 3}));
            server.Always(testserver::NotifyRule(0));
            server.Always(testserver::ProcRule("getGroupsNames", ProcTable{}));
            // The phone right asks for the own-network account; there is none ("$").
            server.Always(
                testserver::ProcRule("restoreDefaultVexloAccount", ProcTable{{{"$", "$"}}, 2}));
            server.Always(testserver::ProcRule("barrier", ProcTable{}));
            m_backend.Install(server);
            if (configure)
                configure(server);
        });
        UseProfile(kLogin);
        return SignIn();
    }

    bool SignInAs(const std::string& acl,
                  const std::function<void(TestServer&)>& configure = nullptr)
    {
        // Once ready, everything the sign-in sent has reached the server.
        return StartSignIn(acl, configure) &&
               WaitUntil([] { return GetSessionContext().sessionReady; }) && Barrier();
    }

    // Every command sent before this call has reached the server when it returns.
    bool Barrier()
    {
        const std::string number = std::to_string(++m_barriers);
        ProcManager::GetInstance().ExecProc(nullptr, "barrier", nullptr, number);
        return m_server
            ->WaitForCommand(Pattern("VAZO0084C^*^barrier^" + number), test::kServerGuard)
            .has_value();
    }

    // The fields of every received command, unescaped, in order.
    std::vector<Fields> ReceivedCommands() const
    {
        std::vector<Fields> commands;
        for (const std::string& line : m_server->GetReceivedLines()) {
            Fields fields = test::SplitServerLine(line);
            for (std::string& field : fields)
                UnescapeWideField(field);
            commands.push_back(std::move(fields));
        }
        return commands;
    }

    // The arguments of every call of the procedure, in order.
    std::vector<Fields> Calls(const std::string& procedure) const
    {
        std::vector<Fields> calls;
        for (const Fields& fields : ReceivedCommands()) {
            if (fields.size() > 2 && fields[0] == "VAZO0084C" && fields[2] == procedure)
                calls.emplace_back(fields.begin() + 3, fields.end());
        }
        return calls;
    }

    // The procedures called and the notices sent, in order ("notice:<action>:<value>").
    std::vector<std::string> Traffic() const
    {
        std::vector<std::string> traffic;
        for (const Fields& fields : ReceivedCommands()) {
            if (fields.size() > 2 && fields[0] == "VAZO0084C" && fields[2] != "barrier")
                traffic.push_back(fields[2]);
            Received command;
            command.fields = fields;
            if (const auto notice = testserver::ReadObjectNotice(command))
                traffic.push_back("notice:" + notice->action + ":" + notice->value);
        }
        return traffic;
    }

    std::vector<ObjectNotice> Notices() const
    {
        std::vector<ObjectNotice> notices;
        for (const Fields& fields : ReceivedCommands()) {
            Received command;
            command.fields = fields;
            if (const auto notice = testserver::ReadObjectNotice(command))
                notices.push_back(*notice);
        }
        return notices;
    }

    RoleObject Right(const std::string& name, bool granted) const
    {
        return RoleObject{m_backend.GetRightId(name), name, granted, "General"};
    }

    // The local id of the role of that name; empty when unknown.
    static std::string RoleId(const std::string& name)
    {
        std::vector<std::string> ids;
        GetRightsManager().GetRoleIds(ids);
        for (const std::string& id : ids) {
            if (GetRightsManager().GetRoleName(id, false) == name)
                return id;
        }
        return {};
    }

    // The role's rights have arrived (every right of the catalogue).
    static bool RightsKnown(const std::string& name)
    {
        std::vector<RoleObject> rights;
        return GetRightsManager().CountKnownRights(RoleId(name), rights) == 56;
    }

    testserver::RightsBackend m_backend;
    ProcTable m_contacts;
    int m_rolesWindowShown = 0;
    int m_barriers = 0;
};

// --- loading at sign-in ------------------------------------------------------------------------

TEST_F(RightsManagerTest, TheSignInWaitsForTheOwnRightsWhichNothingGrantsBefore)
{
    m_backend.Grant("supervisor", "APPLICATION_OBJ_PHONE");
    m_backend.Grant("supervisor", "MODERATED CHAT_VIEW");
    m_backend.Grant("normal", "APPLICATION_OBJ_SEND_FILE");
    // The server holds the answer until the test lets it go.
    std::mutex mutex;
    std::optional<Received> held;
    test::LogCapture log;
    ASSERT_TRUE(StartSignIn("supervisor", [&](TestServer& server) {
        server.Always(testserver::When("VAZO0084C^*^getRightsDefinition")
                          .Then([&](TestServer&, const Received& command) {
                              std::lock_guard lock(mutex);
                              held = command;
                          }));
    }));
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(mutex);
        return held.has_value();
    }));
    ASSERT_TRUE(WaitUntil([&] { return log.ProgramLogContains("Roles list downloaded."); }));

    // The roles are listed; only the own role's rights were asked for (no roles window).
    EXPECT_EQ(GetRightsManager().GetRoleName("2", false), "supervisor");
    EXPECT_EQ(GetRightsManager().GetNormalRoleId(), "3");
    EXPECT_EQ(held->fields,
              (Fields{"VAZO0084C", held->fields[1], "getRightsDefinition", "supervisor"}));
    EXPECT_TRUE(GetRightsManager().GetRights().empty());
    for (const RightInfo& right : GetRightsTable())
        EXPECT_FALSE(GetRightsManager().HasRight(right.name)) << right.name;
    EXPECT_FALSE(GetSessionContext().sessionReady);
    EXPECT_TRUE(Calls("getRizerodList").empty()); // the contact list waits for the rights

    // The definition arrives: exactly the own role's granted rights, then the contact list
    // and the end of the sign-in.
    ProcTable definition;
    definition.columns = 4;
    for (const testserver::ServerRight& right : m_backend.GetCatalogue()) {
        const bool granted = m_backend.IsGranted("supervisor", right.name);
        definition.rows.push_back({right.category, right.name, granted ? "1" : "0", right.id});
    }
    for (const testserver::Send& line : testserver::ProcResultLines(held->fields[1], definition))
        m_server->Push(line.line);
    ASSERT_TRUE(WaitUntil([] { return GetSessionContext().sessionReady; }));
    EXPECT_TRUE(GetRightsManager().HasRight("APPLICATION_OBJ_PHONE"));
    EXPECT_TRUE(GetRightsManager().HasRight("MODERATED CHAT_VIEW"));
    EXPECT_FALSE(GetRightsManager().HasRight("MODERATED_CHAT_VIEW"));
    EXPECT_FALSE(GetRightsManager().HasRight("APPLICATION_OBJ_SEND_FILE")); // normal's
    EXPECT_EQ(GetRightsManager().GetRights().size(), 2u);
    EXPECT_TRUE(log.ProgramLogContains("Role definition downloaded: supervisor."));
    // The end of the sign-in asks for the group names last.
    ASSERT_TRUE(WaitUntil([this] { return !Calls("getGroupsNames").empty(); }));
    EXPECT_EQ(Traffic(), (std::vector<std::string>{
                             "getLicenceProperties", "getRizerodDictionary", "getMyProfile",
                             "getRoles", "getRightsDefinition", "restoreDefaultVexloAccount",
                             "getRizerodList", "getPrivateRizerodList", "getGroupsNames"}));
    EXPECT_TRUE(Calls("getRoles").front().empty());
    std::vector<RoleObject> known;
    EXPECT_EQ(GetRightsManager().CountKnownRights("2", known), 56);
}

struct OwnRoleCase
{
    const char* name;
    std::string acl;
    bool withoutNormal;
    std::string requested;
    std::string normalId;
    std::vector<std::string> granted;
    // The roles list as the server gives it, instead of the account's.
    std::optional<ProcTable> roles = std::nullopt;
};

class OwnRoleTest : public RightsManagerTest, public ::testing::WithParamInterface<OwnRoleCase>
{
};

TEST_P(OwnRoleTest, TheOwnRoleFollowsTheAclWithNormalAsTheFallback)
{
    const OwnRoleCase& c = GetParam();
    m_backend.Grant("supervisor", "APPLICATION_OBJ_PHONE");
    m_backend.Grant("normal", "APPLICATION_OBJ_SEND_FILE");
    if (c.withoutNormal) {
        ASSERT_TRUE(m_backend.RemoveRole("normal"));
    }
    ASSERT_TRUE(SignInAs(c.acl, [&](TestServer& server) {
        if (c.roles)
            server.Always(testserver::ProcRule("getRoles", *c.roles));
    }));
    EXPECT_EQ(Calls("getRightsDefinition"), (std::vector<Fields>{{c.requested}}));
    EXPECT_EQ(GetRightsManager().GetNormalRoleId(), c.normalId);
    EXPECT_EQ(GetRightsManager().GetRoleName(c.normalId, false), "normal");
    std::vector<std::string> granted;
    for (const auto& entry : GetRightsManager().GetRights()) {
        if (GetRightsManager().HasRight(entry.first))
            granted.push_back(entry.first);
    }
    EXPECT_EQ(granted, c.granted);
}

INSTANTIATE_TEST_SUITE_P(
    Acl, OwnRoleTest,
    ::testing::Values(
        OwnRoleCase{"OwnRole", "supervisor", false, "supervisor", "3", {"APPLICATION_OBJ_PHONE"}},
        OwnRoleCase{"NoAcl", "", false, "normal", "3", {"APPLICATION_OBJ_SEND_FILE"}},
        // A role that is not listed: normal's rights are asked for but not granted.
        OwnRoleCase{"UnknownRole", "ghost", false, "normal", "3", {}},
        // No role named "normal": the fallback id "1" becomes the normal role.
        OwnRoleCase{"NoNormalRole", "", true, "normal", "1", {}},
        // A row without an id is no role: the own role is not found there.
        OwnRoleCase{"OwnRoleWithoutId",
                    "supervisor",
                    false,
                    "normal",
                    "3",
                    {},
                    ProcTable{{{"$", "supervisor"}, {"3", "normal"}}, 2}}),
    [](const ::testing::TestParamInfo<OwnRoleCase>& info) { return info.param.name; });

TEST_F(RightsManagerTest, OnlyTheGrantedValueOneGrants)
{
    for (const char* right : {"APPLICATION_OBJ_PHONE", "APPLICATION_OBJ_CALLBACK",
                              "APPLICATION_OBJ_SEND_FILE", "OPERATORS_MANAGE"})
        m_backend.Grant("supervisor", right);
    m_backend.SetGrantedText("APPLICATION_OBJ_CALLBACK", "yes");
    m_backend.SetGrantedText("APPLICATION_OBJ_SEND_FILE", "01");
    m_backend.SetGrantedText("OPERATORS_MANAGE", " 1");
    ASSERT_TRUE(SignInAs("supervisor"));
    EXPECT_TRUE(GetRightsManager().HasRight("APPLICATION_OBJ_PHONE"));
    EXPECT_FALSE(GetRightsManager().HasRight("APPLICATION_OBJ_CALLBACK"));
    EXPECT_FALSE(GetRightsManager().HasRight("APPLICATION_OBJ_SEND_FILE"));
    EXPECT_FALSE(GetRightsManager().HasRight("OPERATORS_MANAGE"));
    const RoleDefinition* role = GetRightsManager().FindRole("2");
    ASSERT_NE(role, nullptr);
    EXPECT_FALSE(role->rights.at(m_backend.GetRightId("APPLICATION_OBJ_CALLBACK")).granted);
}

struct UnreadableCase
{
    const char* name;
    const char* procedure;
    ProcTable table;
    const char* logLine;
};

class UnreadableResultTest : public RightsManagerTest,
                             public ::testing::WithParamInterface<UnreadableCase>
{
};

TEST_P(UnreadableResultTest, AResultThatCannotBeReadDoesNotHoldTheSignInUp)
{
    const UnreadableCase& c = GetParam();
    m_backend.Grant("supervisor", "APPLICATION_OBJ_PHONE");
    test::LogCapture log;
    ASSERT_TRUE(SignInAs("supervisor", [&](TestServer& server) {
        server.Always(testserver::ProcRule(c.procedure, c.table));
    }));
    EXPECT_TRUE(log.ProgramLogContains(c.logLine));
    EXPECT_FALSE(GetRightsManager().HasRight("APPLICATION_OBJ_PHONE"));
    EXPECT_TRUE(GetRightsManager().GetRights().empty());
    EXPECT_EQ(Calls("getRizerodList").size(), 1u);
    if (std::string(c.procedure) == "getRoles") {
        EXPECT_FALSE(log.ProgramLogContains("Roles list downloaded."));
        EXPECT_TRUE(Calls("getRightsDefinition").empty());
    } else {
        EXPECT_FALSE(log.ProgramLogContains("Role definition downloaded"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Results, UnreadableResultTest,
    ::testing::Values(UnreadableCase{"RolesOfOneColumn", "getRoles", ProcTable{{{"2"}}, 1},
                                     "Roles list not downloaded."},
                      UnreadableCase{"RolesRowThatDoesNotFit", "getRoles",
                                     ProcTable{{{"2", "supervisor", "x"}}, 2},
                                     "Roles list not downloaded."},
                      UnreadableCase{"RightsOfThreeColumns", "getRightsDefinition",
                                     ProcTable{{{"General", "APPLICATION_OBJ_PHONE", "1"}}, 3},
                                     "Role definition of supervisor not downloaded."}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return info.param.name; });

// --- changing roles ----------------------------------------------------------------------------

TEST_F(RightsManagerTest, ANewRoleIsStoredWithItsGrantedRightsAndAnnounced)
{
    ASSERT_TRUE(SignInAs("administrator"));
    RightsManager& rights = GetRightsManager();
    const std::size_t before = Traffic().size();

    ASSERT_TRUE(rights.AddRole("Night shift", {Right("APPLICATION_OBJ_PHONE", true),
                                               Right("APPLICATION_OBJ_SEND_FILE", false),
                                               Right("MODERATED CHAT_VIEW", true)}));
    ASSERT_TRUE(WaitUntil([] { return RightsKnown("Night shift"); }));
    const std::string id = RoleId("Night shift");
    const std::optional<testserver::ServerRole> stored = m_backend.FindRole("Night shift");
    ASSERT_TRUE(stored);
    EXPECT_EQ(id, stored->id);
    EXPECT_TRUE(m_backend.IsGranted("Night shift", "APPLICATION_OBJ_PHONE"));
    EXPECT_TRUE(m_backend.IsGranted("Night shift", "MODERATED CHAT_VIEW"));
    EXPECT_EQ(stored->granted.size(), 2u);
    ASSERT_TRUE(Barrier());
    std::vector<std::string> traffic = Traffic();
    traffic.erase(traffic.begin(), traffic.begin() + static_cast<std::ptrdiff_t>(before));
    // Only the granted rights go out; the "update" of the rights comes before the "new".
    EXPECT_EQ(traffic, (std::vector<std::string>{"addRole", "setPrivilege", "setPrivilege",
                                                 "notice:update:Night shift", "getRightsDefinition",
                                                 "notice:new:"}));
    EXPECT_EQ(Calls("addRole").back(), (Fields{"Night shift", "Night shift"}));
    EXPECT_EQ(Calls("setPrivilege").front(),
              (Fields{id, m_backend.GetRightId("APPLICATION_OBJ_PHONE")}));
    EXPECT_EQ(Notices().back(), (ObjectNotice{kOwnId, "", "roles", "new", ""}));
    EXPECT_EQ(m_rolesWindowShown, 1);
    // Not the own role: the operator's rights are those of "administrator" still.
    EXPECT_EQ(rights.GetRights().size(), 56u);

    // A role without a granted right is only announced as new.
    const std::size_t second = Traffic().size();
    ASSERT_TRUE(rights.AddRole("Trainees", {Right("APPLICATION_OBJ_PHONE", false)}));
    ASSERT_TRUE(WaitUntil([] { return RightsKnown("Trainees"); }));
    ASSERT_TRUE(Barrier());
    traffic = Traffic();
    traffic.erase(traffic.begin(), traffic.begin() + static_cast<std::ptrdiff_t>(second));
    EXPECT_EQ(traffic, (std::vector<std::string>{"addRole", "getRightsDefinition", "notice:new:"}));
}

TEST_F(RightsManagerTest, ARefusedNewRoleLeavesTheStoreAndTheOthersAlone)
{
    ASSERT_TRUE(SignInAs("administrator"));
    RightsManager& rights = GetRightsManager();
    std::vector<std::string> ids;
    rights.GetRoleIds(ids);
    const std::size_t before = Traffic().size();

    // Refused here: no name, or the name of a role that exists.
    EXPECT_FALSE(rights.AddRole("", {Right("APPLICATION_OBJ_PHONE", true)}));
    EXPECT_FALSE(rights.AddRole("supervisor", {Right("APPLICATION_OBJ_PHONE", true)}));
    // Refused by the server: no id comes back.
    m_backend.SetRefuseNewRoles(true);
    ASSERT_TRUE(rights.AddRole("Night shift", {Right("APPLICATION_OBJ_PHONE", true)}));
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    ASSERT_TRUE(Barrier());
    std::vector<std::string> traffic = Traffic();
    traffic.erase(traffic.begin(), traffic.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(traffic, (std::vector<std::string>{"addRole"}));
    std::vector<std::string> after;
    rights.GetRoleIds(after);
    EXPECT_EQ(after, ids);
    EXPECT_FALSE(rights.HasRole("Night shift"));
    EXPECT_EQ(m_rolesWindowShown, 0);

    // Without the link nothing goes out and nothing changes.
    DisconnectAll();
    ASSERT_TRUE(WaitForEvent(4));
    m_backend.SetRefuseNewRoles(false);
    EXPECT_FALSE(rights.AddRole("Night shift", {Right("APPLICATION_OBJ_PHONE", true)}));
    EXPECT_FALSE(rights.UpdateRole("1", "root"));
    rights.GetRoleIds(after);
    EXPECT_EQ(after, ids);
    EXPECT_FALSE(m_backend.FindRole("Night shift"));
}

std::vector<test::HostileText> RoleNamesOnTheLine();

// OK pressed again (or another editor's OK) before the server answered a new role: a second
// "addRole" of the name, or a rename onto it, would leave two roles of one name sharing the
// members. Each is refused until the answer; the role is created once and nobody is told it
// was not. A link that ends before the answer frees the name for the next sign-in.
TEST_F(RightsManagerTest, ANameIsCreatedOnceWhileItsCreationIsOnItsWay)
{
    const std::string eveningId = m_backend.AddRole("Evening shift");
    ASSERT_TRUE(SignInAs("administrator"));
    RightsManager& rights = GetRightsManager();
    const struct
    {
        const char* name;
        std::function<bool(const std::string&)> again;
    } cases[] = {
        {"the same name again",
         [&](const std::string& name) {
             return rights.AddRole(name, {Right("APPLICATION_OBJ_PHONE", false)});
         }},
        {"another role renamed onto it",
         [&](const std::string& name) { return rights.UpdateRole(eveningId, name); }},
    };
    int shown = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("Night shift, ") + c.name;
        const std::size_t added = Calls("addRole").size();
        const std::size_t renamed = Calls("updateRole").size();
        ASSERT_TRUE(rights.AddRole(name, {Right("APPLICATION_OBJ_PHONE", true)}));
        EXPECT_TRUE(rights.IsRoleNameTaken(name));
        EXPECT_FALSE(c.again(name));
        ASSERT_TRUE(WaitUntil([&] { return RightsKnown(name); }));
        ASSERT_TRUE(Barrier());
        EXPECT_EQ(Calls("addRole").size(), added + 1);
        EXPECT_EQ(Calls("updateRole").size(), renamed);
        const std::vector<testserver::ServerRole> stored = m_backend.GetRoles();
        EXPECT_EQ(
            std::count_if(stored.begin(), stored.end(),
                          [&](const testserver::ServerRole& role) { return role.name == name; }),
            1);
        EXPECT_EQ(rights.GetRoleName(eveningId, false), "Evening shift");
        EXPECT_TRUE(m_backend.IsGranted(name, "APPLICATION_OBJ_PHONE"));
        EXPECT_EQ(m_rolesWindowShown, ++shown);
        EXPECT_TRUE(m_boxes.Texts().empty());
    }

    // Names as an operator may type or paste them: each is asked for once, and is free again
    // once a refusal came.
    for (const test::HostileText& row : RoleNamesOnTheLine()) {
        if (row.text.empty() || rights.IsRoleNameTaken(row.text))
            continue;
        SCOPED_TRACE(row.name);
        const std::size_t added = Calls("addRole").size();
        ASSERT_TRUE(rights.AddRole(row.text, {}));
        EXPECT_FALSE(rights.AddRole(row.text, {}));
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
        ASSERT_TRUE(Barrier());
        EXPECT_EQ(Calls("addRole").size(), added + 1);
        EXPECT_EQ(rights.IsRoleNameTaken(row.text), m_backend.FindRole(row.text).has_value());
    }

    // The link ends while the server holds the call unread: the call fails, and the name is
    // free once the link is back.
    m_server->Stall(true, 1);
    ASSERT_TRUE(rights.AddRole("Day shift", {Right("APPLICATION_OBJ_PHONE", true)}));
    m_server->Drop(1);
    ASSERT_TRUE(WaitForEvent(3));
    EXPECT_FALSE(rights.IsRoleNameTaken("Day shift"));
    ASSERT_TRUE(WaitUntil([] { return GetSessionContext().sessionReady; }));
    ASSERT_TRUE(Barrier());
    EXPECT_FALSE(m_backend.FindRole("Day shift"));
    ASSERT_TRUE(rights.AddRole("Day shift", {Right("APPLICATION_OBJ_PHONE", true)}));
    ASSERT_TRUE(WaitUntil([] { return RightsKnown("Day shift"); }));
    EXPECT_TRUE(m_backend.FindRole("Day shift"));
}

TEST_F(RightsManagerTest, RenamingARoleMovesItsMembersFirst)
{
    const std::string nightId = m_backend.AddRole("Night shift");
    AddColleague(m_contacts, "c2", "Night shift");
    AddColleague(m_contacts, "c3", "Night shift", "temporary");
    AddColleague(m_contacts, "c4", "supervisor");
    ASSERT_TRUE(SignInAs("administrator"));
    RightsManager& rights = GetRightsManager();
    ASSERT_EQ(rights.GetRoleName(nightId, false), "Night shift");
    const std::size_t before = Traffic().size();

    ASSERT_TRUE(rights.UpdateRole(nightId, "Evening shift"));
    EXPECT_EQ(rights.GetRoleName(nightId, false), "Evening shift");
    RizerodStore& store = GetRizerodStore();
    EXPECT_EQ(store.GetRizerodProperty("c2", "acl"), "Evening shift");
    EXPECT_EQ(store.GetRizerodProperty("c3", "acl"), "Night shift"); // temporary
    EXPECT_EQ(store.GetRizerodProperty("c4", "acl"), "supervisor");
    ASSERT_TRUE(Barrier());
    std::vector<std::string> traffic = Traffic();
    traffic.erase(traffic.begin(), traffic.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(traffic, (std::vector<std::string>{"setRizerodProperty", "updateRole"}));
    EXPECT_EQ(Calls("setRizerodProperty").back(), (Fields{"c2", "2", "Evening shift"}));
    EXPECT_EQ(Calls("updateRole").back(), (Fields{nightId, "Evening shift", "Evening shift"}));
    EXPECT_TRUE(m_backend.FindRole("Evening shift"));

    // Refused, with nothing sent and nothing changed.
    struct Case
    {
        const char* name;
        std::string id;
        std::string newName;
    };
    const Case refused[] = {
        {"its own name", nightId, "Evening shift"},
        {"another role's name", nightId, "supervisor"},
        {"no name", nightId, ""},
        {"a built-in role", "2", "Managers"},
        {"the administrator", "1", "root"},
        {"the normal role", "3", "Staff"},
        {"an unknown role", "99", "Staff"},
    };
    const std::size_t settled = Traffic().size();
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const std::string old = rights.GetRoleName(c.id, false);
        EXPECT_FALSE(rights.UpdateRole(c.id, c.newName));
        EXPECT_EQ(rights.GetRoleName(c.id, false), old);
    }
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(Traffic().size(), settled);
    EXPECT_EQ(store.GetRizerodProperty("c2", "acl"), "Evening shift");
}

TEST_F(RightsManagerTest, DeletingARoleIsAnnouncedAndBuiltInRolesStay)
{
    const std::string nightId = m_backend.AddRole("Night shift");
    ASSERT_TRUE(SignInAs("administrator"));
    RightsManager& rights = GetRightsManager();
    const std::size_t before = Traffic().size();

    for (const char* id : {"1", "2", "3", "99"}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(rights.DeleteRole(id));
    }
    EXPECT_EQ(rights.GetRoleName("3", false), "normal");
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(Traffic().size(), before);

    ASSERT_TRUE(rights.DeleteRole(nightId));
    EXPECT_FALSE(rights.HasRole("Night shift"));
    EXPECT_EQ(rights.FindRole(nightId), nullptr);
    ASSERT_TRUE(Barrier());
    std::vector<std::string> traffic = Traffic();
    traffic.erase(traffic.begin(), traffic.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(traffic, (std::vector<std::string>{"deleteRole", "notice:delete:"}));
    EXPECT_EQ(Calls("deleteRole").back(), (Fields{nightId}));
    EXPECT_EQ(Notices().back(), (ObjectNotice{kOwnId, "", "roles", "delete", ""}));
    EXPECT_FALSE(m_backend.FindRole("Night shift"));
}

TEST_F(RightsManagerTest, RightsGivenToTheOwnRoleCountAtOnceRightsTakenStayUntilReloaded)
{
    m_backend.Grant("supervisor", "APPLICATION_OBJ_PHONE");
    m_backend.Grant("supervisor", "APPLICATION_OBJ_SEND_FILE");
    ASSERT_TRUE(SignInAs("supervisor"));
    RightsManager& rights = GetRightsManager();
    const std::size_t before = Traffic().size();

    ASSERT_TRUE(rights.ApplyRoleRights("2",
                                       {Right("APPLICATION_OBJ_PHONE", false),
                                        Right("APPLICATION_OBJ_CALLBACK", true),
                                        Right("APPLICATION_OBJ_SEND_FILE", true), // unchanged
                                        Right("APPLICATION_OBJ_MANAGE_ROLE", true)},
                                       false, false));
    EXPECT_TRUE(rights.HasRight("APPLICATION_OBJ_CALLBACK"));
    EXPECT_TRUE(rights.HasRight("APPLICATION_OBJ_MANAGE_ROLE"));
    EXPECT_TRUE(rights.HasRight("APPLICATION_OBJ_PHONE")); // until the rights are loaded again
    EXPECT_FALSE(
        rights.FindRole("2")->rights.at(m_backend.GetRightId("APPLICATION_OBJ_PHONE")).granted);
    ASSERT_TRUE(Barrier());
    std::vector<std::string> traffic = Traffic();
    traffic.erase(traffic.begin(), traffic.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(traffic, (std::vector<std::string>{"removePrivilege", "setPrivilege", "setPrivilege",
                                                 "notice:update:supervisor"}));
    EXPECT_EQ(Calls("removePrivilege").back(),
              (Fields{"2", m_backend.GetRightId("APPLICATION_OBJ_PHONE")}));
    EXPECT_FALSE(m_backend.IsGranted("supervisor", "APPLICATION_OBJ_PHONE"));
    EXPECT_TRUE(m_backend.IsGranted("supervisor", "APPLICATION_OBJ_CALLBACK"));

    // The same rights again: nothing changed, nothing sent, no notice.
    const std::size_t settled = Traffic().size();
    EXPECT_TRUE(rights.ApplyRoleRights(
        "2", {Right("APPLICATION_OBJ_PHONE", false), Right("APPLICATION_OBJ_CALLBACK", true)},
        false, false));
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(Traffic().size(), settled);

    // Loading the rights again drops the right taken away.
    rights.OnRolesNotice("update", "supervisor");
    EXPECT_TRUE(rights.GetRights().empty());
    ASSERT_TRUE(WaitUntil([&] { return rights.HasRight("APPLICATION_OBJ_CALLBACK"); }));
    EXPECT_FALSE(rights.HasRight("APPLICATION_OBJ_PHONE"));
    EXPECT_TRUE(rights.HasRight("APPLICATION_OBJ_SEND_FILE"));
}

// --- notices of other operators ------------------------------------------------------------

TEST_F(RightsManagerTest, NoticesOfOtherOperatorsReloadRolesAndTheOwnRights)
{
    m_backend.Grant("supervisor", "APPLICATION_OBJ_PHONE");
    ASSERT_TRUE(SignInAs("supervisor"));
    RightsManager& rights = GetRightsManager();

    // Another operator added a role: the roles are listed again; the own rights stay.
    m_backend.AddRole("Night shift");
    rights.OnRolesNotice("new", "$");
    EXPECT_TRUE(rights.HasRight("APPLICATION_OBJ_PHONE"));
    ASSERT_TRUE(WaitUntil([&] { return rights.HasRole("Night shift"); }));
    EXPECT_TRUE(rights.HasRight("APPLICATION_OBJ_PHONE"));

    // ... and deleted it again.
    ASSERT_TRUE(m_backend.RemoveRole("Night shift"));
    rights.OnRolesNotice("delete", "$");
    ASSERT_TRUE(
        WaitUntil([&] { return !rights.HasRole("Night shift") && rights.HasRole("normal"); }));
    ASSERT_TRUE(Barrier());

    // Another role's rights changed: nothing to load.
    m_backend.Grant("supervisor", "APPLICATION_OBJ_CALLBACK");
    const std::size_t before = Calls("getRightsDefinition").size();
    rights.OnRolesNotice("update", "normal");
    rights.OnRolesNotice("update", "$");
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(Calls("getRightsDefinition").size(), before);
    EXPECT_FALSE(rights.HasRight("APPLICATION_OBJ_CALLBACK"));

    // The own role's rights changed: nothing is granted until they are loaded again.
    rights.OnRolesNotice("update", "supervisor");
    EXPECT_FALSE(rights.HasRight("APPLICATION_OBJ_PHONE"));
    ASSERT_TRUE(WaitUntil([&] { return rights.HasRight("APPLICATION_OBJ_CALLBACK"); }));
    EXPECT_TRUE(rights.HasRight("APPLICATION_OBJ_PHONE"));
    EXPECT_EQ(Calls("getRightsDefinition").back(), (Fields{"supervisor"}));
}

// Another operator deletes the own role: it grants nothing any more, at once rather than at
// the next sign-in; a deleted other role leaves the own rights alone.
TEST_F(RightsManagerTest, TheRightsOfADeletedOwnRoleGo)
{
    m_backend.AddRole("Leads");
    m_backend.AddRole("Night shift");
    m_backend.Grant("Leads", "APPLICATION_OBJ_PHONE");
    ASSERT_TRUE(SignInAs("Leads"));
    RightsManager& rights = GetRightsManager();
    ASSERT_TRUE(rights.HasRight("APPLICATION_OBJ_PHONE"));

    ASSERT_TRUE(m_backend.RemoveRole("Night shift"));
    m_server->Push(testserver::ObjectNoticeLine("c9", "", "roles", "delete", ""));
    ASSERT_TRUE(WaitUntil([&] { return !rights.HasRole("Night shift"); }));
    ASSERT_TRUE(WaitUntil([&] { return rights.HasRole("Leads"); }));
    EXPECT_TRUE(rights.HasRight("APPLICATION_OBJ_PHONE"));

    ASSERT_TRUE(m_backend.RemoveRole("Leads"));
    m_server->Push(testserver::ObjectNoticeLine("c9", "", "roles", "delete", ""));
    ASSERT_TRUE(WaitUntil([&] { return !rights.HasRole("Leads") && rights.HasRole("normal"); }));
    ASSERT_TRUE(Barrier());
    EXPECT_FALSE(rights.HasRight("APPLICATION_OBJ_PHONE"));
}

TEST_F(RightsManagerTest, AnotherOperatorHearsOfTheDeletedRole)
{
    const std::string nightId = m_backend.AddRole("Night shift");
    ASSERT_TRUE(SignInAs("administrator"));
    // A second operator's link to the same account.
    test::RecordingHandler colleague;
    Session session;
    session.SetHandler(&colleague, false);
    ASSERT_TRUE(session.Connect(m_server->GetAddress("localhost"), true));
    ASSERT_TRUE(colleague.WaitFor("connected"));
    ASSERT_TRUE(m_server->WaitForConnections(2, test::kServerGuard));

    ASSERT_TRUE(GetRightsManager().DeleteRole(nightId));
    const std::string notice = testserver::ObjectNoticeLine(kOwnId, "", "roles", "delete", "");
    EXPECT_EQ(notice, CmdObjectNotify(kOwnId, "", "roles", "delete", "").GetText());
    EXPECT_TRUE(colleague.WaitReceived(notice + "\n"));
    session.Disconnect(true);
}

// The notice as the server relays it: the handler hands it to the rights.
TEST_F(RightsManagerTest, ARelayedNoticeOfTheOwnRoleLoadsItsRightsAgain)
{
    m_backend.Grant("supervisor", "APPLICATION_OBJ_PHONE");
    ASSERT_TRUE(SignInAs("supervisor"));
    m_backend.Grant("supervisor", "APPLICATION_OBJ_CALLBACK");
    const std::size_t before = Calls("getRightsDefinition").size();

    m_server->Push(testserver::ObjectNoticeLine("c9", "", "roles", "update", "supervisor"));
    ASSERT_TRUE(WaitUntil([] { return HasRight("APPLICATION_OBJ_CALLBACK"); }));
    EXPECT_TRUE(HasRight("APPLICATION_OBJ_PHONE"));
    EXPECT_EQ(Calls("getRightsDefinition").size(), before + 1);
}

// --- the own contact changed by another operator ----------------------------------------------

struct ContactChangeCase
{
    const char* name;
    // The contact the colleague changed and its "acl" as the server now gives it ("$" for
    // none).
    std::string changedId;
    std::string acl;
    // The own rights were loaded again for this role; empty when they stay as they were.
    std::string reloaded;
    std::vector<std::string> granted;
};

class OwnContactFixture : public RightsManagerTest
{
protected:
    static std::vector<std::string> Granted()
    {
        std::vector<std::string> granted;
        for (const auto& entry : GetRightsManager().GetRights()) {
            if (GetRightsManager().HasRight(entry.first))
                granted.push_back(entry.first);
        }
        return granted;
    }

    // Signs in as a supervisor beside the colleague "c2"; a colleague then changes the
    // contact and the server tells this program. Returns once the change has been handled.
    bool SignInAndChange(const std::string& changedId, const std::string& acl, bool reloads)
    {
        AddColleague(m_contacts, "c2", "supervisor");
        const ProcTable changed{{{changedId, "2", acl}, {changedId, "4", "Changed name"}}, 3};
        if (!SignInAs("supervisor", [&](TestServer& server) {
                server.Always(testserver::ProcRule("getRizerod", changed));
            }))
            return false;
        m_listsBefore = Calls("getRizerodList").size();
        m_rolesBefore = Calls("getRoles").size();
        m_server->Push(testserver::ObjectNoticeLine("c9", changedId, "rizerod", "update", ""));
        if (!WaitUntil([&] {
                return GetRizerodStore().GetRizerodProperty(changedId, "name") == "Changed name";
            }))
            return false;
        // A reload ends in the contact list being downloaded again (and with it the session's
        // steps that rebuild the rights-dependent commands).
        return !reloads ||
               WaitUntil([&] { return Calls("getRizerodList").size() > m_listsBefore; });
    }

    std::size_t m_listsBefore = 0;
    std::size_t m_rolesBefore = 0;
};

class OwnContactChangeTest : public OwnContactFixture,
                             public ::testing::WithParamInterface<ContactChangeCase>
{
};

TEST_P(OwnContactChangeTest, AnotherRoleOfTheOwnContactLoadsItsRightsAtOnce)
{
    const ContactChangeCase& c = GetParam();
    m_backend.AddRole("Leads");
    m_backend.Grant("Leads", "APPLICATION_OBJ_CALLBACK");
    m_backend.Grant("supervisor", "APPLICATION_OBJ_PHONE");
    m_backend.Grant("normal", "APPLICATION_OBJ_SEND_FILE");
    ASSERT_TRUE(SignInAndChange(c.changedId, c.acl, !c.reloaded.empty()));
    ASSERT_TRUE(Barrier());

    EXPECT_EQ(Granted(), c.granted);
    if (c.reloaded.empty()) {
        EXPECT_EQ(Calls("getRoles").size(), m_rolesBefore);
        EXPECT_EQ(Calls("getRizerodList").size(), m_listsBefore);
        EXPECT_EQ(GetRightsManager().GetCurrentRole(), "supervisor");
    } else {
        EXPECT_EQ(Calls("getRoles").size(), m_rolesBefore + 1);
        EXPECT_EQ(Calls("getRightsDefinition").back(), (Fields{c.reloaded}));
        EXPECT_EQ(Calls("getRizerodList").size(), m_listsBefore + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Acl, OwnContactChangeTest,
    ::testing::Values(
        ContactChangeCase{
            "MovedToAnotherRole", kOwnId, "Leads", "Leads", {"APPLICATION_OBJ_CALLBACK"}},
        ContactChangeCase{"RoleTakenAway", kOwnId, "$", "normal", {"APPLICATION_OBJ_SEND_FILE"}},
        // A role the account does not list grants nothing: normal's rights are asked for.
        ContactChangeCase{"MovedToAnUnknownRole", kOwnId, "ghost", "normal", {}},
        // Another property of the own contact: the rights stay, nothing is loaded again.
        ContactChangeCase{"SameRole", kOwnId, "supervisor", "", {"APPLICATION_OBJ_PHONE"}},
        ContactChangeCase{"ColleagueMoved", "c2", "Leads", "", {"APPLICATION_OBJ_PHONE"}}),
    [](const ::testing::TestParamInfo<ContactChangeCase>& info) { return info.param.name; });

// The hostile texts as the line protocol carries them, which is how the server's role names
// reach the program: a lone line feed becomes CR LF and a NUL is left out; invalid UTF-8 is
// mended on the way, so no role keeps such a name.
std::vector<test::HostileText> RoleNamesOnTheLine()
{
    std::vector<test::HostileText> rows;
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.validUtf8)
            continue;
        test::HostileText carried = row;
        carried.text.clear();
        for (std::size_t i = 0; i < row.text.size(); ++i) {
            if (row.text[i] == '\0')
                continue;
            if (row.text[i] == '\n' && (i == 0 || row.text[i - 1] != '\r'))
                carried.text += '\r';
            carried.text += row.text[i];
        }
        rows.push_back(std::move(carried));
    }
    return rows;
}

// The role name comes from the server: whatever it holds, it is asked for as it is and its
// rights are granted.
class HostileRoleNameTest : public OwnContactFixture,
                            public ::testing::WithParamInterface<test::HostileText>
{
};

TEST_P(HostileRoleNameTest, TheOwnContactMovedToARoleOfAnyNameGetsItsRights)
{
    const std::string& role = GetParam().text;
    m_backend.AddRole(role);
    m_backend.Grant(role, "APPLICATION_OBJ_CALLBACK");
    m_backend.Grant("supervisor", "APPLICATION_OBJ_PHONE");
    ASSERT_TRUE(SignInAndChange(kOwnId, role, true));
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(GetRightsManager().GetCurrentRole(), role);
    EXPECT_EQ(Calls("getRightsDefinition").back(), (Fields{role}));
    EXPECT_EQ(Granted(), (std::vector<std::string>{"APPLICATION_OBJ_CALLBACK"}));
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileRoleNameTest, ::testing::ValuesIn(RoleNamesOnTheLine()),
                         [](const ::testing::TestParamInfo<test::HostileText>& info) {
                             return std::string(info.param.name);
                         });

// --- the link --------------------------------------------------------------------------------

TEST_F(RightsManagerTest, TheRightsGoWithTheLinkAndComeBackWithTheNextSignIn)
{
    m_backend.Grant("supervisor", "APPLICATION_OBJ_PHONE");
    ASSERT_TRUE(SignInAs("supervisor"));
    ASSERT_TRUE(HasRight("APPLICATION_OBJ_PHONE"));

    m_server->Drop(1);
    ASSERT_TRUE(WaitForEvent(3));
    EXPECT_FALSE(HasRight("APPLICATION_OBJ_PHONE"));
    EXPECT_TRUE(GetRightsManager().GetRights().empty());
    // The link comes back by itself, and its sign-in loads the own role's rights again.
    ASSERT_TRUE(WaitUntil([] { return HasRight("APPLICATION_OBJ_PHONE"); }));
}

} // namespace
} // namespace vexlo
