// Callback states and an asked call transfer on a signed-in session against the scripted
// test server, with sipp on loopback as the registrar and as the party whose call goes on.

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "server/command.h"
#include "server/commands.h"
#include "server/passon_handlers.h"
#include "server/session_context.h"
#include "telephony/callback_manager.h"
#include "telephony/phone_manager.h"
#include "telephony/ui/phone_dlg.h"
#include "telephony/ui/transfer_call_dlg.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/sipp_peer.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/rights_procedures.h"
#include "testserver/server_replies.h"
#include "testserver/test_server.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>
#include <chrono>
#include <utility>

namespace vexlo {
namespace {

using testserver::ProcTable;
using testserver::TestServer;

constexpr const char* kLogin = "op@example.com";

class TelephonySignInTest : public test::SignInFixture
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }

    void TearDown() override
    {
        PhoneManager& phone = GetPhoneManager();
        phone.HangUp();
        phone.LogoutAccounts(0);
        platform::PumpMessagesUntil([] { return false; }, 300);
        phone.Reset();
        delete FindPhoneDlg();
        SetTransferDialogRunner(nullptr);
        GetCallbackManager().Clear();
        // No state of this test waits for a list of the next one.
        GetCallbackManager().SetExpectedCount(0);
        SignInFixture::TearDown();
    }

    // Signs in as Olga (c1); Bob (c2) is a colleague whose "Mobile" is the callee's desk.
    bool SignInWithColleague(const std::string& bobsMobile,
                             const std::function<void(TestServer&)>& more = {})
    {
        StartServer([&](TestServer& server) {
            server.Always(testserver::When("VAZO0084C").Reply("VAZO0084R^{1}^0^0^0"));
            server.Always(testserver::LoginRule());
            ProcTable dictionary{{{"1", "ZENTRAVO", "im", "$"},
                                  {"4", "name", "text", "$"},
                                  {"5", "licence", "text", "$"},
                                  {"6", "Mobile", "phone", "$"},
                                  {"7", "VEXLO", "im", "$"}}};
            server.Always(testserver::ProcRule("getRizerodDictionary", dictionary));
            server.Always(testserver::ProcRule(
                "getMyProfile",
                ProcTable{{{"c1", "1", kLogin}, {"c1", "4", "Olga"}, {"c1", "5", "1001"}}, 3}));
            server.Always(
                testserver::ProcRule("getRizerodList", ProcTable{{{"c1", "1", kLogin},
                                                                  {"c2", "1", "bob@example.com"},
                                                                  {"c2", "4", "Bob"},
                                                                  {"c2", "5", "1001"},
                                                                  {"c2", "6", bobsMobile}},
                                                                 3}));
            server.Always(testserver::NotifyRule(0));
            if (more)
                more(server);
        });
        UseProfile(kLogin);
        if (!SignIn() || !WaitUntil([] { return GetSessionContext().sessionReady; }))
            return false;
        GetRightsManager().SetRight("APPLICATION_OBJ_CALLBACK", "1");
        GetRightsManager().SetRight("APPLICATION_OBJ_PHONE", "1");
        return WaitUntil([] { return GetRizerodStore().FindRizerod("c2") != nullptr; });
    }

    // Bob (c2) is online on the server's own network.
    static void BobIsOnline()
    {
        Uin online;
        online.network = "ZENTRAVO";
        online.userId = "bob@example.com";
        online.status = 5;
        online.offline = false;
        GetRizerodStore().FindRizerod("c2")->SetUin("ZENTRAVO", online);
    }

    // The phone starts with Olga's internal account at `registrar`: true once it is
    // registered and idle.
    static bool RegisterInternalAccount(const test::SippPeer& registrar)
    {
        PhoneManager& phone = GetPhoneManager();
        phone.StartVoip();
        SipAccount start;
        start.login = "demo-vexlo";
        phone.SetInternalAccount(start);
        phone.SetInternalSipPassword("secret");
        phone.SetInternalSipProxy(registrar.address());
        phone.SetInternalSipDomain("vexlo.test");
        return WaitUntil([&] { return phone.IsInternalRegistered() && phone.GetState() == 1; });
    }

    std::vector<std::string> Lines(const std::string& code) const
    {
        std::vector<std::string> found;
        for (const std::string& line : m_server->GetReceivedLines())
            if (line.rfind(code + "^", 0) == 0)
                found.push_back(line);
        return found;
    }

    // The link sends in order: once a keep-alive answer sent now has reached the server, so
    // has every line the program sent before it, the queued work's (run first) included.
    bool SentLinesArrived()
    {
        platform::PumpMessages();
        const auto pongs = [&] {
            const std::vector<std::string> lines = m_server->GetReceivedLines();
            return std::count(lines.begin(), lines.end(), std::string("VAZO_PONG"));
        };
        const auto before = pongs();
        return SendServerCommand(CmdPing()) && WaitUntil([&] { return pongs() > before; });
    }
};

TEST_F(TelephonySignInTest, OperatorsStateGoesOutAndAnUnknownRequestSendsNothing)
{
    ASSERT_TRUE(SignInWithColleague("600 700"));
    CallbackManager& callbacks = GetCallbackManager();
    ASSERT_NE(callbacks.AddOrUpdate("cb1", "phone", "", "+48 22", "Marta", "", "", "queued", "", "",
                                    "", "", ""),
              nullptr);
    EXPECT_FALSE(callbacks.SetStatus("cb9", "calling"));
    ASSERT_TRUE(callbacks.SetStatus("cb1", "calling"));
    ASSERT_TRUE(WaitUntil([&] { return !Lines("VAZO0063C").empty(); }));
    ASSERT_TRUE(SentLinesArrived());
    // The id, the account, the state, the login profile, the own name and the own user id.
    EXPECT_EQ(Lines("VAZO0063C"),
              std::vector<std::string>{"VAZO0063C^cb1^" + GetSessionContext().GetAccountNumber() +
                                       "^calling^" + kLogin + "^Olga^c1"});
    EXPECT_EQ(callbacks.Find("cb1")->GetProperty("agent_id"), kLogin);
}

// The request menu's commands that only report a state (no phone call behind them), chosen
// while the link is down: the server cannot hear of them, so the request keeps the state the
// other operators see, nothing is sent, and the operator is told why. "Call" with a usable
// phone takes the request as well: no call is placed for it.
struct OfflineCommandCase
{
    const char* name;
    const char* state; // the request's state when the command is chosen
    unsigned command;
    bool phone; // a registered built-in phone serves callback requests
};

void PrintTo(const OfflineCommandCase& c, std::ostream* out)
{
    *out << c.name;
}

class CallbackOfflineTest : public TelephonySignInTest,
                            public ::testing::WithParamInterface<OfflineCommandCase>
{
};

TEST_P(CallbackOfflineTest, RequestKeepsItsStateAndTheOperatorIsTold)
{
    const OfflineCommandCase& c = GetParam();
    ASSERT_TRUE(SignInWithColleague("600 700"));
    Preferences& settings = GetSessionContext().settings;
    const std::string before = settings.GetStringSetting("UseDefaultPhoneForCallback");
    settings.SetAt("UseDefaultPhoneForCallback", c.phone ? "1" : "0");
    SipAccount internal;
    internal.registered = c.phone;
    GetPhoneManager().SetInternalAccount(internal);
    CallbackManager& callbacks = GetCallbackManager();
    ASSERT_EQ(callbacks.IsPhoneUsable(), c.phone);
    ASSERT_NE(callbacks.AddOrUpdate("cb1", "phone", "", "+48 22 555", "Marta", "", "", c.state,
                                    "c1", "", "", "", ""),
              nullptr);

    DisconnectServer();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    const std::size_t told = m_boxes.Texts().size();
    callbacks.RunMenuCommand("cb1", c.command);
    // Nothing can go out over the link that is down; what the operator is told is queued.
    platform::PumpMessages();

    EXPECT_EQ(callbacks.Find("cb1")->GetProperty("state"), c.state);
    EXPECT_EQ(callbacks.Find("cb1")->GetProperty("agent_id"), "c1");
    EXPECT_EQ(GetPhoneManager().GetCallId(), -1) << "no call placed";
    const std::vector<std::string> texts = m_boxes.Texts();
    EXPECT_EQ(
        std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(told), texts.end()),
        std::vector<std::string>{LoadResString(61648)});
    EXPECT_TRUE(Lines("VAZO0063C").empty());
    settings.SetAt("UseDefaultPhoneForCallback", before);
    GetPhoneManager().SetInternalAccount({});
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CallbackOfflineTest,
    ::testing::Values(OfflineCommandCase{"Accept", "queued", kCallbackMenuCall, false},
                      OfflineCommandCase{"CallWithPhone", "queued", kCallbackMenuCall, true},
                      OfflineCommandCase{"Reject", "busy", kCallbackMenuReject, false},
                      OfflineCommandCase{"HangUpReported", "calling", kCallbackMenuHangup, false},
                      OfflineCommandCase{"HoldReported", "talking", kCallbackMenuHold, false},
                      OfflineCommandCase{"TakeBackReported", "agent onhold", kCallbackMenuHold,
                                         false}),
    [](const ::testing::TestParamInfo<OfflineCommandCase>& info) { return info.param.name; });

class CallbackRightsTest : public TelephonySignInTest
{
protected:
    // The server grants the own role the callback requests, so each sign-in asks for them.
    bool SignInWithCallbackRight()
    {
        m_rights.Grant("normal", "APPLICATION_OBJ_CALLBACK");
        return SignInWithColleague("600 700",
                                   [this](TestServer& server) { m_rights.Install(server); }) &&
               GetRightsManager().HasRight("APPLICATION_OBJ_CALLBACK");
    }

    testserver::RightsBackend m_rights;
};

// The phone goes on with a request's call while the link is down, and the call ends: the
// states it gives the request cannot reach the server, which would keep the request as taken
// by this operator for ever. The operator is told once, and the last state of each request
// goes out on the next link, ahead of the callback list.
TEST_F(CallbackRightsTest, PhoneStatesWhileTheLinkIsDownGoOutOnTheNextLink)
{
    ASSERT_TRUE(SignInWithCallbackRight());
    CallbackManager& callbacks = GetCallbackManager();
    for (const char* id : {"cb1", "cb2"})
        ASSERT_NE(callbacks.AddOrUpdate(id, "phone", "", "+48 22 555", "Marta", "", "", "calling",
                                        "c1", "", "", "", ""),
                  nullptr);
    DisconnectServer();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    const std::size_t told = m_boxes.Texts().size();

    // As the phone reports its call's progress (the built-in phone, and a phone plug-in).
    EXPECT_TRUE(callbacks.SetStatus("cb1", "talking"));
    EXPECT_TRUE(callbacks.SetStatus("cb1", "call endedbyagent"));
    EXPECT_EQ(SetCallbackStatusService(u"agent onhold", u"cb2"), 0);
    // Nothing can go out over the link that is down; what the operator is told is queued.
    platform::PumpMessages();
    EXPECT_EQ(callbacks.Find("cb1")->GetProperty("state"), "call endedbyagent");
    const std::vector<std::string> texts = m_boxes.Texts();
    EXPECT_EQ(
        std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(told), texts.end()),
        std::vector<std::string>{LoadResString(61602)});

    ASSERT_TRUE(GetSessionContext().SignIn(false, false));
    ASSERT_TRUE(WaitUntil([] { return GetSessionContext().sessionReady; }));
    const auto first = [&](const std::vector<std::string>& lines, const char* code) {
        return std::find_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.rfind(code, 0) == 0; });
    };
    const auto listRequests = [&] {
        const std::vector<std::string> lines = m_server->GetReceivedLines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("VAZO0074C", 0) == 0; });
    };
    ASSERT_TRUE(WaitUntil([&] { return listRequests() == 2; })) << "one list for each link";
    ASSERT_TRUE(SentLinesArrived());
    const std::string head = "VAZO0063C^", tail = "^" + std::string(kLogin) + "^Olga^c1";
    const std::string account = GetSessionContext().GetAccountNumber();
    EXPECT_EQ(Lines("VAZO0063C"),
              (std::vector<std::string>{head + "cb1^" + account + "^call endedbyagent" + tail,
                                        head + "cb2^" + account + "^agent onhold" + tail}));
    // The list the new link asks for already carries them.
    std::vector<std::string> lines = m_server->GetReceivedLines();
    std::reverse(lines.begin(), lines.end());
    EXPECT_GT(first(lines, "VAZO0063C"), first(lines, "VAZO0074C"));
    EXPECT_EQ(m_boxes.Texts().size(), told + 1) << "a link that is up tells nothing";
}

// Another operator takes the callback requests from the own role while the list is open. The
// menu's commands that would change a request (none with a call of the phone behind it) now
// change nothing, on the server or here, and the operator is told why; "Call" places no call
// whose states could not reach the request. The states the phone still gives a request it
// carries a call for go nowhere either: the operator is told once.
TEST_F(CallbackRightsTest, RequestsAfterTheRoleLostTheRightAreLeftAndTheOperatorIsTold)
{
    m_rights.Grant("normal", "APPLICATION_OBJ_PHONE");
    ASSERT_TRUE(SignInWithCallbackRight());
    Preferences& settings = GetSessionContext().settings;
    const std::string before = settings.GetStringSetting("UseDefaultPhoneForCallback");
    struct Case
    {
        const char* id;
        const char* state;
        unsigned command;
        bool phone; // a registered built-in phone serves callback requests
    };
    const Case cases[] = {
        {"accept", "queued", kCallbackMenuCall, false},
        {"call", "queued", kCallbackMenuCall, true},
        {"reject", "busy", kCallbackMenuReject, false},
        {"hangup", "calling", kCallbackMenuHangup, false},
        {"hold", "talking", kCallbackMenuHold, false},
        {"takeback", "agent onhold", kCallbackMenuHold, false},
    };
    CallbackManager& callbacks = GetCallbackManager();
    for (const Case& c : cases)
        ASSERT_NE(callbacks.AddOrUpdate(c.id, "phone", "", "+48 22 555", "Marta", "", "", c.state,
                                        "c1", "", "", "", ""),
                  nullptr);

    m_rights.Grant("normal", "APPLICATION_OBJ_CALLBACK", false);
    m_server->Push(testserver::ObjectNoticeLine("c9", "", "roles", "update", "normal"));
    // The role's rights are read again: the phone's comes back, the callback requests' not.
    ASSERT_TRUE(WaitUntil([] {
        return GetRightsManager().HasRight("APPLICATION_OBJ_PHONE") &&
               !GetRightsManager().HasRight("APPLICATION_OBJ_CALLBACK");
    }));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        settings.SetAt("UseDefaultPhoneForCallback", c.phone ? "1" : "0");
        SipAccount internal;
        internal.registered = c.phone; // no account of the engine behind it
        GetPhoneManager().SetInternalAccount(internal);
        ASSERT_EQ(callbacks.IsPhoneUsable(), c.phone);
        const std::size_t told = m_boxes.Texts().size();
        callbacks.RunMenuCommand(c.id, c.command);
        platform::PumpMessages();
        ASSERT_NE(callbacks.Find(c.id), nullptr);
        EXPECT_EQ(callbacks.Find(c.id)->GetProperty("state"), c.state);
        EXPECT_EQ(GetPhoneManager().GetRemoteUri(), "") << "dialled";
        const std::vector<std::string> texts = m_boxes.Texts();
        EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(told),
                                           texts.end()),
                  std::vector<std::string>{LoadResString(61563)});
    }
    settings.SetAt("UseDefaultPhoneForCallback", before);
    GetPhoneManager().SetInternalAccount({});

    // As the phone reports the progress of a call it still carries (the built-in phone, and
    // a phone plug-in).
    const std::size_t told = m_boxes.Texts().size();
    EXPECT_FALSE(callbacks.SetStatus("hangup", "talking"));
    EXPECT_FALSE(callbacks.SetStatus("hangup", "call endedbyagent"));
    EXPECT_EQ(SetCallbackStatusService(u"agent onhold", u"hold"), 1);
    platform::PumpMessages();
    EXPECT_EQ(callbacks.Find("hangup")->GetProperty("state"), "calling");
    EXPECT_EQ(callbacks.Find("hold")->GetProperty("state"), "talking");
    const std::vector<std::string> texts = m_boxes.Texts();
    EXPECT_EQ(
        std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(told), texts.end()),
        std::vector<std::string>{LoadResString(61565)});

    // Whatever went out before the list request went first: no state did.
    const auto lists = [&] {
        const std::vector<std::string> lines = m_server->GetReceivedLines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("VAZO0074C", 0) == 0; });
    };
    const auto listsBefore = lists();
    ASSERT_TRUE(RequestCallbackList());
    ASSERT_TRUE(WaitUntil([&] { return lists() > listsBefore; }));
    EXPECT_TRUE(Lines("VAZO0063C").empty());
}

// Another operator changes the own role: its rights are read again, and until they come the
// program grants nothing. A call the phone carries on a request meanwhile goes on, and so
// must its state: it waits for the rights and goes out when the role kept the right (the
// operator told nothing), and only when the role lost it is the operator told it was not
// passed on. A menu command chosen meanwhile changes nothing and says the rights are being
// read, not that they were taken; once they are in, it runs, or is refused as the right is
// gone (also when the role was left with no right at all).
TEST_F(CallbackRightsTest, StatesWhileTheRoleIsReadAgainWaitForItsRights)
{
    struct Case
    {
        const char* name;
        bool keepsRight;
        bool keepsPhone; // the role keeps another right
    };
    m_rights.Grant("normal", "APPLICATION_OBJ_PHONE");
    ASSERT_TRUE(SignInWithCallbackRight());
    CallbackManager& callbacks = GetCallbackManager();
    RightsManager& rights = GetRightsManager();
    const auto count = [&](const char* code) {
        const std::vector<std::string> lines = m_server->GetReceivedLines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.rfind(code, 0) == 0; });
    };
    // The sign-in's own end, which may still be on its way, is not the re-read's.
    ASSERT_TRUE(WaitUntil([&] { return count("VAZO0086C") > 0; }));
    const std::string account = GetSessionContext().GetAccountNumber();
    for (const Case& c : {Case{"RightKept", true, true}, Case{"RightLost", false, true},
                          Case{"NoRightLeft", false, false}}) {
        SCOPED_TRACE(c.name);
        const std::string call = std::string("call") + c.name;
        const std::string queued = std::string("queued") + c.name;
        // Each case as a new sign-in finds it: the right granted, nothing told yet.
        callbacks.Clear();
        rights.SetRight("APPLICATION_OBJ_CALLBACK", "1");
        ASSERT_NE(callbacks.AddOrUpdate(call, "phone", "", "+48 22 555", "Marta", "", "", "talking",
                                        "c1", "", "", "", ""),
                  nullptr);
        ASSERT_NE(callbacks.AddOrUpdate(queued, "phone", "", "+48 22 556", "Jan", "", "", "queued",
                                        "", "", "", "", ""),
                  nullptr);
        m_rights.Grant("normal", "APPLICATION_OBJ_CALLBACK", c.keepsRight);
        m_rights.Grant("normal", "APPLICATION_OBJ_PHONE", c.keepsPhone);
        const auto ends = count("VAZO0086C");
        const std::size_t statesBefore = Lines("VAZO0063C").size();
        const std::size_t told = m_boxes.Texts().size();
        // As the relayed "roles" notice of the colleague has it done.
        rights.OnRolesNotice("update", "normal");
        ASSERT_TRUE(rights.GetRights().empty()) << "the rights are being read";

        // The caller hangs up, and the operator rejects the other request.
        callbacks.SetStatus(call, "call endedbyvisitor");
        callbacks.RunMenuCommand(queued, kCallbackMenuReject);
        platform::PumpMessages();
        EXPECT_EQ(callbacks.Find(queued)->GetProperty("state"), "queued");
        std::vector<std::string> texts = m_boxes.Texts();
        EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(told),
                                           texts.end()),
                  std::vector<std::string>{LoadResString(61614)});

        // The re-read ends as a sign-in does.
        ASSERT_TRUE(WaitUntil([&] { return count("VAZO0086C") > ends; }));
        ASSERT_EQ(rights.HasRight("APPLICATION_OBJ_CALLBACK"), c.keepsRight);
        ASSERT_TRUE(SentLinesArrived());
        const std::string sent = "VAZO0063C^" + call + "^" + account + "^call endedbyvisitor^" +
                                 std::string(kLogin) + "^Olga^c1";
        const std::vector<std::string> states = Lines("VAZO0063C");
        EXPECT_EQ(std::vector<std::string>(
                      states.begin() + static_cast<std::ptrdiff_t>(statesBefore), states.end()),
                  c.keepsRight ? std::vector<std::string>{sent} : std::vector<std::string>{});
        callbacks.RunMenuCommand(queued, kCallbackMenuReject);
        platform::PumpMessages();
        EXPECT_EQ(callbacks.Find(queued)->GetProperty("state"),
                  c.keepsRight ? "rejected" : "queued");
        if (c.keepsRight) {
            ASSERT_TRUE(WaitUntil([&] { return Lines("VAZO0063C").size() == states.size() + 1; }));
        }
        texts = m_boxes.Texts();
        std::vector<std::string> expected{LoadResString(61614)};
        if (!c.keepsRight) {
            expected.push_back(LoadResString(61565));
            expected.push_back(LoadResString(61563));
        }
        EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(told),
                                           texts.end()),
                  expected);
    }
}

// The roles are listed again (a colleague added or deleted one, the roles window was
// opened) while the own role's rights are read again, after the first list but before the
// own role's rights came: those rights come with the new list. Until then the role has
// lost nothing: the phone's state given meanwhile waits for them and goes out, and the
// operator is told nothing.
TEST_F(CallbackRightsTest, RolesListedAgainDuringTheReadLeaveTheWaitingStateWaiting)
{
    // The roles window shows the rights of every role, the own one last: at the first
    // arrival it has the roles listed again; at the first of the new list the phone's call
    // ends.
    struct ListsRolesAgain final : RolesWindow
    {
        int arrivals = 0;
        bool reading = false;
        void RefreshRoleEditor() override
        {
            ++arrivals;
            if (arrivals == 1) {
                GetRightsManager().RequestRoles();
            } else if (arrivals == 2) {
                reading = GetRightsManager().IsReadingOwnRights();
                GetCallbackManager().SetStatus("cbRead", "call endedbyvisitor");
            }
        }
    };
    ASSERT_TRUE(SignInWithCallbackRight());
    // The sign-in's own end, which sends the states waiting then, is over first.
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> lines = m_server->GetReceivedLines();
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("VAZO0086C", 0) == 0; });
    }));
    CallbackManager& callbacks = GetCallbackManager();
    RightsManager& rights = GetRightsManager();
    ASSERT_NE(callbacks.AddOrUpdate("cbRead", "phone", "", "+48 22 555", "Marta", "", "", "talking",
                                    "c1", "", "", "", ""),
              nullptr);
    ListsRolesAgain window;
    rights.SetRolesDlg(&window);
    const std::size_t statesBefore = Lines("VAZO0063C").size();
    const std::size_t told = m_boxes.Texts().size();
    rights.OnRolesNotice("update", "normal");

    const std::string sent = "VAZO0063C^cbRead^" + GetSessionContext().GetAccountNumber() +
                             "^call endedbyvisitor^" + std::string(kLogin) + "^Olga^c1";
    const bool wentOut = WaitUntil([&] { return Lines("VAZO0063C").size() > statesBefore; });
    rights.SetRolesDlg(nullptr);
    ASSERT_GE(window.arrivals, 2);
    EXPECT_TRUE(window.reading) << "the rights were still being read";
    EXPECT_TRUE(wentOut);
    const std::vector<std::string> states = Lines("VAZO0063C");
    EXPECT_EQ(std::vector<std::string>(states.begin() + static_cast<std::ptrdiff_t>(statesBefore),
                                       states.end()),
              wentOut ? std::vector<std::string>{sent} : std::vector<std::string>{});
    EXPECT_TRUE(rights.HasRight("APPLICATION_OBJ_CALLBACK"));
    EXPECT_FALSE(rights.IsReadingOwnRights());
    platform::PumpMessages();
    const std::vector<std::string> texts = m_boxes.Texts();
    EXPECT_EQ(
        std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(told), texts.end()),
        std::vector<std::string>{});
}

// The list goes while the phone goes on with a request this operator took: at a sign-out
// (the link is down) or as a new link starts (the link is up, its list still to come). The
// phone's later states for the request wait for the next list: the server hears the last one
// when that list holds the request, and nothing when the server no longer knows it. A state
// for a request this program never took is never sent. The operator is told when the state
// waits for the next sign-in.
struct LeftRequestCase
{
    const char* name;
    bool signedOut; // the link is down when the phone gives the states
    bool listHolds; // the next list holds the request
};

void PrintTo(const LeftRequestCase& c, std::ostream* out)
{
    *out << c.name;
}

class CallbackLeftListTest : public CallbackRightsTest,
                             public ::testing::WithParamInterface<LeftRequestCase>
{
};

TEST_P(CallbackLeftListTest, PhoneStatesWaitForTheNextList)
{
    const LeftRequestCase& c = GetParam();
    const std::string cb1 = "VAZO0062R^cb1^phone^$^+48 22 555^Marta^$^$^calling^c1^$^$^$^$";
    const std::string cb2 = "VAZO0062R^cb2^phone^$^+48 22 556^Jan^$^$^queued^$^$^$^$^$";
    m_rights.Grant("normal", "APPLICATION_OBJ_CALLBACK");
    ASSERT_TRUE(SignInWithColleague("600 700", [&](TestServer& server) {
        m_rights.Install(server);
        // The sign-in's list holds the request; every later one as the case says.
        server.Expect(testserver::When("VAZO0074C").Reply("VAZO0100R^VAZO0074C^$^1").Reply(cb1));
        testserver::Rule later = testserver::When("VAZO0074C");
        if (c.listHolds)
            later.Reply("VAZO0100R^VAZO0074C^$^2").Reply(cb1).Reply(cb2);
        else
            later.Reply("VAZO0100R^VAZO0074C^$^1").Reply(cb2);
        // Answered once the program has read the list before it.
        later.Reply("VAZO_PING");
        server.Always(later);
    }));
    CallbackManager& callbacks = GetCallbackManager();
    ASSERT_TRUE(
        WaitUntil([&] { return callbacks.Has("cb1") && callbacks.AreListUpdatesEnabled(); }));
    ASSERT_TRUE(callbacks.SetStatus("cb1", "talking"));
    const auto lists = [&] {
        const std::vector<std::string> lines = m_server->GetReceivedLines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("VAZO0074C", 0) == 0; });
    };

    if (c.signedOut) {
        DisconnectServer();
        ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    }
    // As the sign-out, and a new link, empty the list.
    callbacks.Clear();
    const std::size_t told = m_boxes.Texts().size();
    EXPECT_FALSE(callbacks.SetStatus("cb1", "agent onhold"));
    EXPECT_EQ(SetCallbackStatusService(u"call endedbyagent", u"cb1"), 1);
    EXPECT_FALSE(callbacks.SetStatus("cb9", "call endedbyagent"));
    // What the operator is told is queued.
    platform::PumpMessages();
    const std::vector<std::string> texts = m_boxes.Texts();
    EXPECT_EQ(
        std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(told), texts.end()),
        c.signedOut ? std::vector<std::string>{LoadResString(61602)} : std::vector<std::string>{});

    if (c.signedOut) {
        ASSERT_TRUE(GetSessionContext().SignIn(false, false));
        ASSERT_TRUE(WaitUntil([] { return GetSessionContext().sessionReady; }));
    } else {
        ASSERT_TRUE(RequestCallbackList());
    }
    ASSERT_TRUE(
        WaitUntil([&] { return callbacks.Has("cb2") && callbacks.AreListUpdatesEnabled(); }));
    // Read before the next list: the test server answers it with the request as "calling".
    if (c.listHolds) {
        ASSERT_TRUE(callbacks.Has("cb1"));
        EXPECT_EQ(callbacks.Find("cb1")->GetProperty("state"), "call endedbyagent");
    } else {
        EXPECT_FALSE(callbacks.Has("cb1"));
    }
    // What the list settled went out before the next command does.
    ASSERT_TRUE(RequestCallbackList());
    ASSERT_TRUE(WaitUntil([&] { return lists() == 3; }));

    const std::string head = "VAZO0063C^", tail = "^" + std::string(kLogin) + "^Olga^c1";
    const std::string account = GetSessionContext().GetAccountNumber();
    std::vector<std::string> expected{head + "cb1^" + account + "^talking" + tail};
    if (c.listHolds)
        expected.push_back(head + "cb1^" + account + "^call endedbyagent" + tail);
    EXPECT_EQ(Lines("VAZO0063C"), expected);
    EXPECT_FALSE(callbacks.Has("cb9"));
    // The operator told the state would go out learns when it did not: once both later
    // lists were read, and what reading them queued has run.
    ASSERT_TRUE(WaitUntil([&] { return m_server->GetPongCount() >= 2; }));
    platform::PumpMessages();
    std::vector<std::string> expectedTexts;
    if (c.signedOut)
        expectedTexts.push_back(LoadResString(61602));
    if (c.signedOut && !c.listHolds)
        expectedTexts.push_back(LoadResString(61585));
    const std::vector<std::string> allTexts = m_boxes.Texts();
    EXPECT_EQ(std::vector<std::string>(allTexts.begin() + static_cast<std::ptrdiff_t>(told),
                                       allTexts.end()),
              expectedTexts);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallbackLeftListTest,
                         ::testing::Values(LeftRequestCase{"SignOutListHoldsIt", true, true},
                                           LeftRequestCase{"SignOutListLacksIt", true, false},
                                           LeftRequestCase{"NewLinkListHoldsIt", false, true}),
                         [](const ::testing::TestParamInfo<LeftRequestCase>& info) {
                             return info.param.name;
                         });

// A new link empties the list while the phone's state for a request waits for the next one,
// and the request changes before that list is complete: the phone gives it a newer state, or
// a colleague takes it (pushed by the server, or as the list shows it). The waiting state is
// older than what the request is now and never goes out; a list that still shows the request
// as this operator's gets it.
TEST_F(CallbackRightsTest, WaitingStateNeverPutsBackWhatCameAfterIt)
{
    struct Case
    {
        const char* name;
        const char* waiting;    // the phone's state while the list is away
        const char* listState;  // the request in the next list
        const char* listAgent;  // its agent there
        const char* stateAfter; // the request's state then, and the one state sent for it
        const char* agentAfter;
        bool sent;
        bool cutOff = false; // the link went while a list was arriving, and that list stalls
        std::function<void(CallbackManager&)> meanwhile = {}; // before the list is complete
    };
    const auto phoneGoesOn = [](CallbackManager& callbacks) {
        EXPECT_TRUE(callbacks.SetStatus("cb1", "call endedbyagent"));
    };
    const auto colleagueTakesIt = [](CallbackManager& callbacks) {
        EXPECT_TRUE(callbacks.UpdateStatus("cb1", "talking", "c2", "Bob", ""));
    };
    const char* const ended = "call endedbyagent";
    const Case cases[] = {
        {"PhoneGoesOn", "agent onhold", "talking", "c1", ended, kLogin, true, false, phoneGoesOn},
        {"ColleagueTakesIt", ended, "queued", "$", "talking", "c2", false, false, colleagueTakesIt},
        {"ListShowsAColleagueOnIt", ended, "talking", "c2", "talking", "c2", false},
        {"ListShowsItAsOurs", ended, "talking", "c1", ended, kLogin, true},
        {"ListCutOffByTheLink", ended, "talking", "c1", ended, kLogin, true, true},
    };
    ASSERT_TRUE(SignInWithCallbackRight());
    CallbackManager& callbacks = GetCallbackManager();
    const auto rawCount = [&](const char* code) {
        const std::vector<std::string> lines = m_server->GetReceivedLines();
        return std::count_if(lines.begin(), lines.end(),
                             [code](const std::string& l) { return l.rfind(code, 0) == 0; });
    };
    // Whatever was sent before reaches the server ahead of a list request sent now.
    const auto arrived = [&] {
        const auto lists = rawCount("VAZO0074C");
        return RequestCallbackList() && WaitUntil([&] { return rawCount("VAZO0074C") > lists; });
    };
    const std::string head = "VAZO0063C^cb1^" + GetSessionContext().GetAccountNumber() + "^";
    const std::string tail = "^" + std::string(kLogin) + "^Olga^c1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        callbacks.Clear();
        callbacks.SetExpectedCount(0);
        ASSERT_NE(callbacks.AddOrUpdate("cb1", "phone", "", "+48 22 555", "Marta", "", "", "queued",
                                        "", "", "", "", ""),
                  nullptr);
        ASSERT_TRUE(callbacks.SetStatus("cb1", "talking"));
        if (c.cutOff) {
            callbacks.SetExpectedCount(3);
            ASSERT_NE(callbacks.AddOrUpdate("cb1", "phone", "", "+48 22 555", "Marta", "", "",
                                            "talking", "c1", "", "", "", ""),
                      nullptr);
        }
        // As a new link starts: the list goes, the phone's call goes on.
        callbacks.Clear();
        EXPECT_FALSE(callbacks.SetStatus("cb1", c.waiting));
        // The page's tick, long after the last request of a list that stopped arriving.
        callbacks.ReleaseStalledHold(std::chrono::steady_clock::now() +
                                     CallbackManager::kInitialHoldLimit + std::chrono::seconds(1));
        ASSERT_TRUE(arrived());
        const std::size_t before = Lines("VAZO0063C").size();

        callbacks.SetExpectedCount(2);
        ASSERT_NE(callbacks.AddOrUpdate("cb1", "phone", "", "+48 22 555", "Marta", "", "",
                                        c.listState, c.listAgent, "", "", "", ""),
                  nullptr);
        if (c.meanwhile)
            c.meanwhile(callbacks);
        ASSERT_NE(callbacks.AddOrUpdate("cb2", "phone", "", "+48 22 556", "Jan", "", "", "queued",
                                        "", "", "", "", ""),
                  nullptr);
        ASSERT_TRUE(callbacks.AreListUpdatesEnabled());
        ASSERT_TRUE(arrived());

        const std::vector<std::string> lines = Lines("VAZO0063C");
        std::vector<std::string> expected;
        if (c.sent)
            expected.push_back(head + c.stateAfter + tail);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before),
                                           lines.end()),
                  expected);
        ASSERT_NE(callbacks.Find("cb1"), nullptr);
        EXPECT_EQ(callbacks.Find("cb1")->GetProperty("state"), c.stateAfter);
        EXPECT_EQ(callbacks.Find("cb1")->GetProperty("agent_id"), c.agentAfter);
    }
}

TEST_F(TelephonySignInTest, AskedColleagueAcceptsAndTheCallIsTransferred)
{
    test::SippPeer registrar(
        "registrar.xml",
        {{"reg_user", "demo-vexlo"}, {"reg_password", "secret"}, {"realm", "vexlo.test"}});
    test::SippPeer callee("callee.xml");
    // Bob accepts every call transfer question a moment later.
    ASSERT_TRUE(SignInWithColleague("600 700", [](TestServer& server) {
        server.Always(
            testserver::When("VAZO0001P^bob@example.com^ZTOP0021C*")
                .ReplyAfter(
                    testserver::Milliseconds(300),
                    CmdTransferAnswer("bob@example.com", "c2", "call", false, true).GetText()));
    }));
    BobIsOnline();

    PhoneManager& phone = GetPhoneManager();
    ASSERT_TRUE(RegisterInternalAccount(registrar));
    ASSERT_TRUE(phone.MakeCall("service@" + callee.address()));
    ASSERT_TRUE(WaitUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));

    SetTransferDialogRunner([](TransferCallDlg& dialog) {
        dialog.OnInitDialog();
        EXPECT_TRUE(dialog.SelectOperator("c2"));
        QComboBox* numbers = dialog.GetOperatorNumbers();
        numbers->setCurrentIndex(numbers->findText("Mobile: 600 700"));
        EXPECT_TRUE(dialog.GetAskPermission()->isChecked());
        dialog.OnOK();
        return dialog.result();
    });
    EXPECT_EQ(RunTransferCallDialog("Visitor", nullptr), TransferOutcome::Asked);
    EXPECT_EQ(phone.GetTransferTarget(), "600 700");
    // Nothing is transferred before Bob answers.
    EXPECT_EQ(phone.GetState(), kPhoneOnThePhone);
    ASSERT_TRUE(WaitUntil([&] { return !Lines("VAZO0001P").empty(); }));
    ASSERT_EQ(Lines("VAZO0001P").size(), 1u);
    EXPECT_NE(Lines("VAZO0001P")[0].find("bob@example.com"), std::string::npos);

    ASSERT_TRUE(WaitUntil([&] { return phone.GetCallId() == -1; }));
    EXPECT_NE(callee.Messages().find("REFER sip:"), std::string::npos);
    EXPECT_NE(callee.Messages().find("600700@"), std::string::npos);
    EXPECT_TRUE(phone.GetTransferTarget().empty());
}

// The operator asks Bob to take the call and Bob does not answer; the operator then sends the
// call to a number of their own, which the caller never reaches, so the call is back with the
// operator. Bob's "yes" coming after that answers nothing: the call stays where it is, not
// sent on to Bob against the operator's later choice.
TEST_F(TelephonySignInTest, AColleaguesLateYesAfterTheCallWasSentElsewhereMovesNothing)
{
    test::SippPeer registrar(
        "registrar.xml",
        {{"reg_user", "demo-vexlo"}, {"reg_password", "secret"}, {"realm", "vexlo.test"}});
    // The question reaches nobody who answers it.
    ASSERT_TRUE(SignInWithColleague("600 700"));
    BobIsOnline();
    PhoneManager& phone = GetPhoneManager();
    ASSERT_TRUE(RegisterInternalAccount(registrar));
    int questions = 0;
    const auto keptQuestionHook = GetRelayHooks().transferQuestion;
    GetRelayHooks().transferQuestion = [&questions](const std::string&, const std::string&, bool) {
        ++questions;
    };

    const struct
    {
        const char* name;
        bool sentElsewhere;
        // The targets of the transfers the caller's end was asked for, in order.
        std::vector<std::string> refers;
    } cases[] = {
        {"NothingElseMeanwhile", false, {"600700@"}},
        {"SentToATypedNumber", true, {"700@"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::SippPeer callee("holding_transfer_failing_callee.xml");
        ASSERT_TRUE(phone.MakeCall("service@" + callee.address()));
        ASSERT_TRUE(WaitUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
        SetTransferDialogRunner([](TransferCallDlg& dialog) {
            dialog.OnInitDialog();
            EXPECT_TRUE(dialog.SelectOperator("c2"));
            QComboBox* numbers = dialog.GetOperatorNumbers();
            numbers->setCurrentIndex(numbers->findText("Mobile: 600 700"));
            dialog.GetAskPermission()->setChecked(true);
            dialog.OnOK();
            return dialog.result();
        });
        EXPECT_EQ(RunTransferCallDialog("Visitor", nullptr), TransferOutcome::Asked);
        if (c.sentElsewhere) {
            SetTransferDialogRunner([](TransferCallDlg& dialog) {
                dialog.OnInitDialog();
                dialog.GetToNumber()->setChecked(true);
                dialog.GetNumberEdit()->setText("700");
                dialog.OnOK();
                return dialog.result();
            });
            EXPECT_EQ(RunTransferCallDialog("Visitor", nullptr), TransferOutcome::Transferred);
            // The caller never reaches that number: the call is the operator's again.
            ASSERT_TRUE(WaitUntil([&] {
                return callee.Messages().find("NOTIFY") != std::string::npos &&
                       phone.GetState() == kPhoneOnThePhone;
            })) << callee.Messages();
        }
        m_server->Push(CmdTransferAnswer("bob@example.com", "c2", "call", false, true).GetText());
        // A question of Bob's relayed after his answer: once it is heard, the answer was read.
        const int heard = questions;
        m_server->Push(CmdTransferQuestion("bob@example.com", "c2", "v9", true).GetText());
        ASSERT_TRUE(WaitUntil([&] { return questions == heard + 1; }));
        if (!c.sentElsewhere) {
            ASSERT_TRUE(WaitUntil([&] {
                return callee.Messages().find("NOTIFY") != std::string::npos &&
                       phone.GetState() == kPhoneOnThePhone;
            })) << callee.Messages();
        }
        phone.HangUp();
        ASSERT_TRUE(WaitUntil([&] { return phone.GetCallId() == -1; }));
        EXPECT_EQ(callee.Wait(10000), 0);
        const std::string messages = callee.Messages();
        std::vector<std::string> refers;
        for (std::size_t at = messages.find("Refer-To:"); at != std::string::npos;
             at = messages.find("Refer-To:", at + 1)) {
            const std::size_t sip = messages.find("sip:", at);
            const std::size_t end = messages.find('@', sip);
            refers.push_back(messages.substr(sip + 4, end + 1 - (sip + 4)));
        }
        EXPECT_EQ(refers, c.refers) << messages;
        EXPECT_TRUE(phone.GetTransferTarget().empty());
    }
    GetRelayHooks().transferQuestion = keptQuestionHook;
}

// The colleague chosen in the transfer window, or the entry chosen of theirs, goes while the
// window is open (the colleague signs out or is taken off the contact list, the phone address
// is taken away, the number is taken away or changed from the one shown): neither the transfer nor
// the question goes out (to an address nobody answers, to an empty one, or to another number than
// the one shown), the call stays as it was, and the phone window says why.
TEST_F(TelephonySignInTest, TransferToAColleagueOrEntryThatWentMeanwhileSendsNothingAndSaysWhy)
{
    test::SippPeer registrar(
        "registrar.xml",
        {{"reg_user", "demo-vexlo"}, {"reg_password", "secret"}, {"realm", "vexlo.test"}});
    const std::string desk = "600 700";
    ASSERT_TRUE(SignInWithColleague(desk));
    RizerodStore& store = GetRizerodStore();
    // Bob as the list brought him, online, with an internal phone address, for each case.
    const auto bobBack = [&] {
        store.StoreNewRizerod(
            "c2",
            {{"1", "bob@example.com"}, {"4", "Bob"}, {"5", "1001"}, {"6", desk}, {"7", "555"}},
            true);
        Uin online;
        online.network = "ZENTRAVO";
        online.userId = "bob@example.com";
        online.status = 5;
        online.offline = false;
        store.FindRizerod("c2")->SetUin("ZENTRAVO", online);
    };
    const std::function<void()> signOut = [&] {
        Uin uin = store.GetRizerodUin("c2", "ZENTRAVO");
        uin.status = 6;
        uin.offline = true;
        store.SetRizerodUin("c2", "ZENTRAVO", uin);
    };
    const std::function<void()> takeOffTheList = [&] {
        store.ClearSeenFlags();
        for (const std::string& id : store.GetRizerodIds())
            if (id != "c2")
                store.FindRizerod(id)->SetSeen(true);
        store.RemoveStaleRizerods();
        ASSERT_FALSE(store.HasRizerod("c2"));
    };
    const auto setValue = [&](const char* name, const std::string& value) {
        return [&store, name, value] {
            ASSERT_TRUE(store.SetPropsValueByName(*store.FindRizerod("c2"), name, value));
        };
    };

    PhoneManager& phone = GetPhoneManager();
    ASSERT_TRUE(RegisterInternalAccount(registrar));
    PhoneDlg& window = *GetPhoneDlg(nullptr);
    // The pause after an ended call runs when the test fires it.
    window.SetPauseTimer([](unsigned) {});
    // A call of its own to a party that logs all it gets.
    const auto callAnswered = [&](const test::SippPeer& callee) {
        return phone.MakeCall("service@" + callee.address()) &&
               WaitUntil([&] { return phone.GetState() == kPhoneOnThePhone; });
    };

    const struct
    {
        const char* name;
        std::function<void()> meanwhile;
        bool internalAddress; // the "Voice call" entry, else "Mobile"
        bool askPermission;
    } cases[] = {
        {"SignedOutDirect", signOut, false, false},
        {"SignedOutQuestion", signOut, false, true},
        {"TakenOffTheListDirect", takeOffTheList, false, false},
        {"TakenOffTheListQuestion", takeOffTheList, true, true},
        {"NumberTakenAwayDirect", setValue("Mobile", ""), false, false},
        {"NumberTakenAwayQuestion", setValue("Mobile", ""), false, true},
        {"NumberChangedDirect", setValue("Mobile", "600 701"), false, false},
        {"PhoneAddressTakenAwayDirect", setValue("VEXLO", ""), true, false},
        {"PhoneAddressTakenAwayQuestion", setValue("VEXLO", ""), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bobBack();
        test::SippPeer callee("callee.xml");
        ASSERT_TRUE(callAnswered(callee));
        const int call = phone.GetCallId();
        window.ShowFailure({});
        bool opened = false;
        SetTransferDialogRunner([&](TransferCallDlg& dialog) {
            opened = true;
            dialog.OnInitDialog();
            EXPECT_TRUE(dialog.SelectOperator("c2"));
            QComboBox* numbers = dialog.GetOperatorNumbers();
            numbers->setCurrentIndex(c.internalAddress
                                         ? numbers->findData(TransferCallDlg::kInternalAddressData)
                                         : numbers->findText(("Mobile: " + desk).c_str()));
            EXPECT_GE(numbers->currentIndex(), 0);
            dialog.GetAskPermission()->setChecked(c.askPermission);
            c.meanwhile();
            dialog.OnOK();
            return dialog.result();
        });
        window.OnTransfer();
        EXPECT_TRUE(opened);
        EXPECT_EQ(window.GetStateLabel()->text().toStdString(), LoadResString(61657));
        EXPECT_EQ(phone.GetCallId(), call);
        EXPECT_EQ(phone.GetState(), kPhoneOnThePhone);
        EXPECT_TRUE(phone.GetTransferTarget().empty());
        // The call is ended here; all the other party got until then is in its log.
        phone.HangUp();
        EXPECT_TRUE(WaitUntil([&] { return phone.GetCallId() == -1; }));
        EXPECT_EQ(callee.Wait(10000), 0);
        EXPECT_EQ(callee.Messages().find("REFER sip:"), std::string::npos);
        window.OnTimer(PhoneDlg::kPauseTimerId);
        ASSERT_EQ(phone.GetState(), kPhoneReady);
    }

    // Bob as he is, asked and then given the call: the question that follows is the only one
    // the server ever saw, and the call goes to the number shown.
    bobBack();
    test::SippPeer callee("callee.xml");
    ASSERT_TRUE(callAnswered(callee));
    SetTransferDialogRunner([&](TransferCallDlg& dialog) {
        dialog.OnInitDialog();
        EXPECT_TRUE(dialog.SelectOperator("c2"));
        QComboBox* numbers = dialog.GetOperatorNumbers();
        numbers->setCurrentIndex(numbers->findText(("Mobile: " + desk).c_str()));
        dialog.OnOK();
        return dialog.result();
    });
    EXPECT_EQ(RunTransferCallDialog("Visitor", nullptr), TransferOutcome::Asked);
    ASSERT_TRUE(WaitUntil([&] { return !Lines("VAZO0001P").empty(); }));
    EXPECT_EQ(Lines("VAZO0001P").size(), 1u);
    ASSERT_TRUE(phone.CompletePendingTransfer());
    ASSERT_TRUE(WaitUntil([&] { return phone.GetCallId() == -1; }));
    const std::string messages = callee.Messages();
    const auto refer = messages.find("REFER sip:");
    ASSERT_NE(refer, std::string::npos);
    EXPECT_NE(messages.find("600700@", refer), std::string::npos);
}

// A colleague's phone field holds whatever they, a contact or the server put there: one that
// is no phone number would hand the caller to a SIP address of their choosing, at once or
// after the colleague's "yes". Neither the transfer nor the question goes out, the call stays
// as it was, and the operator is told why.
TEST_F(TelephonySignInTest, AColleagueEntryThatIsNoPhoneNumberNeverTakesTheCall)
{
    test::SippPeer registrar(
        "registrar.xml",
        {{"reg_user", "demo-vexlo"}, {"reg_password", "secret"}, {"realm", "vexlo.test"}});
    ASSERT_TRUE(SignInWithColleague("600 700"));
    RizerodStore& store = GetRizerodStore();
    BobIsOnline();
    std::vector<std::string> told;
    const PhoneWindowPort saved = GetPhoneWindowPort();
    PhoneWindowPort port = saved;
    port.showMessage = [&told](const std::string& text, std::uint32_t, bool) {
        told.push_back(text);
    };
    SetPhoneWindowPort(port);

    PhoneManager& phone = GetPhoneManager();
    ASSERT_TRUE(RegisterInternalAccount(registrar));
    test::SippPeer callee("callee.xml");
    ASSERT_TRUE(phone.MakeCall("service@" + callee.address()));
    ASSERT_TRUE(WaitUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
    const int call = phone.GetCallId();

    std::vector<std::string> numbers = {"bob@127.0.0.1:9",       "sip:bob@127.0.0.1:9",
                                        "600700@127.0.0.1:9",    "+48 600 700;maddr=127.0.0.1",
                                        "<sip:600@127.0.0.1:9>", "600 700?Subject=x"};
    for (const test::HostileText& row : test::HostileTexts())
        numbers.push_back(row.text);
    for (const std::string& number : numbers) {
        for (const bool askPermission : {false, true}) {
            SCOPED_TRACE(number.substr(0, 60) + (askPermission ? " asked" : " direct"));
            ASSERT_TRUE(store.SetPropsValueByName(*store.FindRizerod("c2"), "Mobile", number));
            told.clear();
            SetTransferDialogRunner([&](TransferCallDlg& dialog) {
                dialog.OnInitDialog();
                EXPECT_TRUE(dialog.SelectOperator("c2"));
                QComboBox* entries = dialog.GetOperatorNumbers();
                // The phone entry, after the internal address.
                entries->setCurrentIndex(entries->count() - 1);
                EXPECT_NE(entries->currentData().toInt(), TransferCallDlg::kInternalAddressData);
                dialog.GetAskPermission()->setChecked(askPermission);
                dialog.OnOK();
                return dialog.result();
            });
            EXPECT_EQ(RunTransferCallDialog("Visitor", nullptr), TransferOutcome::NotDialable);
            EXPECT_EQ(told, std::vector<std::string>{FormatResString(61708, IsolateText(number))});
            EXPECT_TRUE(phone.GetTransferTarget().empty());
            EXPECT_EQ(phone.GetCallId(), call);
            EXPECT_EQ(phone.GetState(), kPhoneOnThePhone);
        }
    }
    SetPhoneWindowPort(saved);
    EXPECT_TRUE(Lines("VAZO0001P").empty());
    phone.HangUp();
    EXPECT_TRUE(WaitUntil([&] { return phone.GetCallId() == -1; }));
    EXPECT_EQ(callee.Wait(10000), 0);
    EXPECT_EQ(callee.Messages().find("REFER sip:"), std::string::npos);
}

} // namespace
} // namespace vexlo
