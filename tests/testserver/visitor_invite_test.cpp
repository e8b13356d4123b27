/*
 * Signs a client in to a test server, puts visitors into chosen states and checks what their
 * invitations and takes cause. Most tests call Invite, Accept or the automatic timer and then
 * compare the protocol lines that LinesUpToNow collects. The tests about refused takes push server
 * answers instead and compare the popups they open. The visitor store, rights, settings and
 * aliases are reached through global accessors, so what one test changes there has to be undone
 * before the next.
 */
#include "core/texts.h"
#include "server/commands.h"
#include "server/zentravo_plugin.h"
#include "tests/support/hostile_texts.h"
#include "tests/testserver/sign_in_fixture.h"
#include "visitors/url_aliases.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

using namespace vexlo;
using namespace vexlo::testserver;

namespace {

constexpr const char* kLogin = "op@example.com";

// Invitations, takes and the automatic invitation as the server receives them.
class VisitorInviteTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        // The login rule has to be in place before SignIn, which needs the server's answer. A
        // failed ASSERT here skips the test body, but TearDown still runs.
        StartServer([](TestServer& server) { server.Always(LoginRule()); });
        UseProfile(kLogin);
        ASSERT_TRUE(SignIn());
        GetSessionContext().communicatorMode = false;
        VisitorsManager::Instance().Clear();
        VisitorsManager::Instance().SetLinkUp(true);
    }

    void TearDown() override
    {
        VisitorsManager::Instance().Clear();
        VisitorsManager::Instance().SetLinkUp(false);
        GetRightsManager().ClearRights();
        Preferences& settings = GetSessionContext().settings;
        // A test may switch the automatic rules on; left on, they could invite visitors in a later
        // test.
        for (const char* key : {"AutoInviteTimeEnabled", "AutoInvitePagesEnabled", "AutoInviteTime",
                                "AutoInvitePages"})
            settings.SetAt(key, "0");
        SignInFixture::TearDown();
    }

    // Stores a visitor in the given state and returns a reference to the same object, so a test
    // can act on it or change it afterwards. State and visibility are set before the visitor goes
    // into the store.
    static ResourceRef<Visitor> AddVisitor(const std::string& id, int state, bool visible = true)
    {
        ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(id, true);
        visitor->StoreState(state);
        visitor->visible = visible;
        VisitorsManager::Instance().AddVisitor(visitor.Get());
        return visitor;
    }

    // The lines the server received up to a marker command sent now (so that anything
    // sent before it has arrived).
    std::vector<std::string> LinesUpToNow()
    {
        // Static, so the number grows across tests in one run: after "marker1" comes "marker2",
        // and a wait cannot be satisfied by the marker of an earlier call.
        static int marker = 0;
        const std::string id = "marker" + std::to_string(++marker);
        EXPECT_TRUE(SendServerCommand(CmdTakeVisitor(id)));
        EXPECT_TRUE(m_server->WaitForCommand(Pattern("VAZO0080C^" + id), test::kServerGuard));
        std::vector<std::string> lines;
        for (const std::string& line : m_server->GetReceivedLines()) {
            // Keeps invitations (0003), personal messages (0057) and takes (0080). Takes whose
            // line contains "marker" are left out, so a test's own visitor ids must not contain
            // that word.
            if (line.rfind("VAZO0003C", 0) == 0 || line.rfind("VAZO0057C", 0) == 0 ||
                (line.rfind("VAZO0080C", 0) == 0 && line.find("marker") == std::string::npos))
                lines.push_back(line);
        }
        return lines;
    }
};

TEST_F(VisitorInviteTest, InvitationsGoOutOnlyForStatesThatAllowThem)
{
    // State 0 and states 104 to 109 let an invitation out; 101 to 103 and 110 refuse it.
    const struct
    {
        int state;
        bool sent;
    } rows[] = {{0, true},   {101, false}, {102, false}, {103, false}, {104, true}, {105, true},
                {106, true}, {107, true},  {108, true},  {109, true},  {110, false}};
    std::vector<std::string> expected;
    for (const auto& row : rows) {
        const std::string id = "v" + std::to_string(row.state);
        ResourceRef<Visitor> visitor = AddVisitor(id, row.state);
        EXPECT_EQ(visitor->Invite(false), row.sent) << row.state;
        // A sent invitation moves the visitor to 106, which itself allows another one; a refused
        // one leaves the state alone.
        EXPECT_EQ(visitor->GetState(), row.sent ? 106 : row.state) << row.state;
        if (row.sent)
            expected.push_back(std::string("VAZO0003C^") + kLogin + "^$^" + id);
    }
    EXPECT_EQ(LinesUpToNow(), expected);
}

TEST_F(VisitorInviteTest, AOnceOnlyInvitationMarksTheVisitorEvenWhenRefused)
{
    ResourceRef<Visitor> visitor = AddVisitor("v1", 101);
    EXPECT_FALSE(visitor->Invite(true));
    // 107 allows invitations, so only the mark left by the refused attempt can stop the next
    // once-only call.
    visitor->StoreState(107);
    EXPECT_FALSE(visitor->Invite(true)) << "the first attempt used the once-only chance";
    EXPECT_TRUE(visitor->Invite(false)) << "a double click still invites";
    EXPECT_TRUE(visitor->autoInvited);
    EXPECT_EQ(LinesUpToNow(), (std::vector<std::string>{"VAZO0003C^op@example.com^$^v1"}));
}

TEST_F(VisitorInviteTest, APersonalInvitationGoesBeforeTheInvitation)
{
    ResourceRef<Visitor> visitor = AddVisitor("v1", 107);
    // "^" separates the fields of a command and a line break would end it, so both are dropped
    // from the operator's text: "Hello^there\nfriend" travels as "Hellotherefriend".
    EXPECT_TRUE(visitor->Invite(false, "Hello^there\nfriend"));
    EXPECT_EQ(LinesUpToNow(), (std::vector<std::string>{"VAZO0057C^v1^Hellotherefriend",
                                                        "VAZO0003C^op@example.com^$^v1"}));
}

// Accept says whether the take went out: the caller tells the operator when it did not,
// who would otherwise wait for a chat that never comes.
TEST_F(VisitorInviteTest, AcceptTakesOnlyAQueuedVisitorWithTheRight)
{
    ResourceRef<Visitor> queued = AddVisitor("v1", 103);
    ResourceRef<Visitor> browsing = AddVisitor("v2", 107);
    EXPECT_FALSE(queued->Accept()) << "no right yet";
    GetRightsManager().SetRight("APPLICATION_OBJ_CHAT_SELECTION", "1");
    // The right is there now, so it is the state, 107 instead of 103, that refuses this one.
    EXPECT_FALSE(browsing->Accept());
    EXPECT_TRUE(queued->Accept());
    EXPECT_EQ(LinesUpToNow(), (std::vector<std::string>{"VAZO0080C^v1"}));
}

TEST_F(VisitorInviteTest, ATakeWithTheLinkDownIsNotSentAndSaysSo)
{
    ResourceRef<Visitor> queued = AddVisitor("v1", 103);
    GetRightsManager().SetRight("APPLICATION_OBJ_CHAT_SELECTION", "1");
    DisconnectServer();
    // The plug-in has to notice the drop first; an Accept before that could still find the link
    // up.
    ASSERT_TRUE(WaitUntil([] { return !GetZentravoPlugin()->IsConnected(); }));
    EXPECT_FALSE(queued->Accept());
    EXPECT_EQ(queued->GetState(), kVisitorQueued);
}

// The server's answer to a take: a refused one leaves the operator who pressed "Accept"
// waiting for a chat that never comes, so it is told.
TEST_F(VisitorInviteTest, ATakeTheServerRefusesIsTold)
{
    const std::string told = "Accept visitor: " + LoadResString(61693);
    // Only "1" counts as a take that succeeded. "0", the empty-field sign "$" and the unexpected
    // "2" are all told as refusals.
    const struct
    {
        const char* result;
        bool refused;
    } rows[] = {{"1", false}, {"0", true}, {"1", false}, {"$", true}, {"2", true}};
    ResourceRef<Visitor> queued = AddVisitor("v1", 103);
    ResourceRef<Visitor> marker = AddVisitor("v9", 103);
    GetRightsManager().SetRight("APPLICATION_OBJ_CHAT_SELECTION", "1");
    const int link = m_server->FindSignedIn(kLogin);
    // The whole popup list is compared at the end, so anything opened earlier must go.
    m_frame.popups.clear();
    std::vector<std::string> expected;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.result);
        // Each result answers a press of its own; a refused take of another visitor follows
        // it, whose notice says the result was handled.
        ASSERT_TRUE(queued->Accept());
        ASSERT_TRUE(marker->Accept());
        m_server->Push(std::string("VAZO0080R^v1^") + row.result + "^$", link);
        m_server->Push("VAZO0080R^v9^0^$", link);
        if (row.refused)
            expected.push_back(told);
        // The refusal of v9 adds one notice in every round, so the expected count grows 1, 3, 4,
        // 6, 8 over the five rows.
        expected.push_back(told);
        ASSERT_TRUE(WaitUntil([&] { return m_frame.popups.size() >= expected.size(); }));
    }
    // The link keeps its order: a popup for an accepted take would have come before the last.
    EXPECT_EQ(m_frame.popups, expected);
}

// Only the operator's own press waits for a take's result: refusals the server sends for
// visitors nobody here asked to take (a queued one nobody accepted, any id at all), or again
// for a take already answered, open no notice, however many come.
TEST_F(VisitorInviteTest, ARefusedTakeNobodyHereAskedForIsNotTold)
{
    const std::string told = "Accept visitor: " + LoadResString(61693);
    ResourceRef<Visitor> asked = AddVisitor("v1", 103);
    AddVisitor("v2", 103);
    ResourceRef<Visitor> last = AddVisitor("v3", 103);
    GetRightsManager().SetRight("APPLICATION_OBJ_CHAT_SELECTION", "1");
    const int link = m_server->FindSignedIn(kLogin);
    m_frame.popups.clear();
    ASSERT_TRUE(asked->Accept());
    // v2 is queued but was never accepted, v4 is not in the store, and "$" is no visitor's id.
    std::vector<std::string> ids = {"v2", "v4", "$"};
    // A "^" or a line break inside an id would shift the fields or split the answer, so such texts
    // are left out.
    for (const test::HostileText& row : test::HostileTexts())
        if (row.singleLine && row.text.find('^') == std::string::npos)
            ids.push_back(row.text);
    for (const std::string& id : ids)
        m_server->Push("VAZO0080R^" + id + "^0^$", link);
    // The first of these answers the press on v1 and opens its notice; the other 49 find no press
    // waiting.
    for (int i = 0; i < 50; ++i)
        m_server->Push("VAZO0080R^v1^0^$", link);
    // A take asked last, refused last: once its notice is there, all before it were handled.
    ASSERT_TRUE(last->Accept());
    m_server->Push("VAZO0080R^v3^0^$", link);
    ASSERT_TRUE(WaitUntil([&] { return m_frame.popups.size() >= 2; }));
    EXPECT_EQ(m_frame.popups, (std::vector<std::string>{told, told}));
}

TEST_F(VisitorInviteTest, TheAutomaticInvitationReachesOnlyVisibleBrowsingVisitorsOnce)
{
    Preferences& settings = GetSessionContext().settings;
    settings.SetAt("AutoInviteTimeEnabled", "1");
    // With a time of 0 the rule is due at once, so no visitor is held back for being too new.
    settings.SetAt("AutoInviteTime", "0");
    AddVisitor("browsing", 107);
    AddVisitor("hidden", 107, false);
    // State 105 accepts an invitation by hand, yet the automatic one passes it over.
    AddVisitor("invited", 105);
    AddVisitor("chatting", 101);
    VisitorsManager& store = VisitorsManager::Instance();

    GetSessionContext().status = kStatusAway;
    // This run must not use up anyone's once-only chance either: "browsing" is still invited once
    // the operator is online.
    store.OnAutoInviteTimer();
    EXPECT_TRUE(LinesUpToNow().empty()) << "nobody is invited while away";

    GetSessionContext().status = kStatusOnline;
    store.OnAutoInviteTimer();
    // The invitation moved the visitor to 106. Back at 107, only the once-only mark keeps the
    // second run from inviting again.
    store.FindVisitor("browsing", false)->StoreState(107);
    store.OnAutoInviteTimer();
    EXPECT_EQ(LinesUpToNow(), (std::vector<std::string>{"VAZO0003C^op@example.com^$^browsing"}));
}

TEST_F(VisitorInviteTest, AnAliasWithARuleInvitesWithItsOwnMessage)
{
    // The general rules are off: only the aliases' rules invite.
    Preferences& settings = GetSessionContext().settings;
    settings.SetAt("AutoInviteTimeEnabled", "0");
    settings.SetAt("AutoInvitePagesEnabled", "0");
    AliasMap& aliases = GetAliasMap();
    ClearAliases(aliases);
    // The numbers are seconds on the site and page views, and reaching either is enough: "bypages"
    // has its 3 views at 0 seconds, "bytime" has 31 seconds and no views. "tooearly", with 2 views
    // and 5 seconds, reaches neither.
    SetAlias("Orders", aliases, true, 30, 3, "https://shop.example.com/orders/*", "Need help?");
    SetAlias("Quiet", aliases, false, 0, 0, "https://shop.example.com/quiet/*", "never");
    // Shows that each alias is held to its own limits: 60 seconds and 1 view would satisfy neither
    // 3600 nor 50.
    SetAlias("Slow", aliases, true, 3600, 50, "https://shop.example.com/slow/*", "Later");
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    const struct
    {
        const char* id;
        const char* page;
        int pageViews;
        std::int64_t since;
    } visitors[] = {
        {"bypages", "https://shop.example.com/orders/1", 3, now},
        {"bytime", "https://shop.example.com/orders/2", 0, now - 31},
        {"tooearly", "https://shop.example.com/orders/3", 2, now - 5},
        {"ruleoff", "https://shop.example.com/quiet/1", 100, now - 1000},
        {"slow", "https://shop.example.com/slow/1", 1, now - 60},
        {"noalias", "https://shop.example.com/", 100, now - 1000},
    };
    for (const auto& v : visitors) {
        ResourceRef<Visitor> visitor = AddVisitor(v.id, 107);
        visitor->page = v.page;
        visitor->pageViews = v.pageViews;
        visitor->visitStarted = v.since;
    }
    // Fills in pageAlias from each visitor's page, which the timer needs to find the alias's rule
    // and message.
    VisitorsManager::Instance().ApplyAliases();
    EXPECT_EQ(VisitorsManager::Instance().FindVisitor("bytime", false)->pageAlias, "Orders");
    EXPECT_EQ(VisitorsManager::Instance().FindVisitor("noalias", false)->pageAlias, "");
    VisitorsManager::Instance().OnAutoInviteTimer();
    std::vector<std::string> lines = LinesUpToNow();
    // The order in which visitors are invited is not checked here. Sorting puts both 0003 lines
    // before the 0057 lines, so the expected list is no sending order.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "VAZO0003C^op@example.com^$^bypages",
                         "VAZO0003C^op@example.com^$^bytime",
                         "VAZO0057C^bypages^Need help?",
                         "VAZO0057C^bytime^Need help?",
                     }));
    // TearDown does not empty the alias map, so the test does it itself.
    ClearAliases(aliases);
}

} // namespace
