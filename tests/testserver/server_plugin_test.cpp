// The built-in server protocol plug-in end to end: sign-in, failures, reconnection, the proxy
// tunnel, presence, status and tickets against the scripted test server over verified TLS.

#include "core/product_info.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "core/xml_serializer.h"
#include "platform/menu/menu.h"
#include "platform/win/event.h"
#include "server/commands.h"
#include "server/line_cutter.h"
#include "server/message_handlers.h"
#include "server/profile_connection.h"
#include "server/socket.h"
#include "server/thread.h"
#include "tests/support/counting_xml_waiter.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/proxy_answers_cut_short.h"
#include "tests/support/tinyproxy.h"
#include "tests/testserver/sign_in_fixture.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vexlo {
namespace {

using testserver::LoginReply;
using testserver::Pattern;
using testserver::ProcTable;
using testserver::TestServer;

// The session record's settings live in the process-wide registry under the XDG folders:
// keep this program's away from the user's.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

// The contact dictionary as the server gives it (key, name, type, attribute).
ProcTable Dictionary()
{
    return ProcTable{{{"1", "name", "text", "$"},
                      {"4", "ZENTRAVO", "im", "$"},
                      {"5", "host", "system", "$"},
                      {"6", "ip", "system", "$"},
                      {"7", "licence", "system", "$"},
                      {"8", "ssl", "system", "$"},
                      {"9", "type", "system", "$"},
                      {"10", "version", "system", "$"},
                      {"12", "status_text", "private", "$"}}};
}

void AddContact(const std::string& id, const std::string& networkId,
                const std::string& type = "normal")
{
    Props props;
    SetPropByFieldName(networkId, "ZENTRAVO", props);
    SetPropByFieldName(type, "type", props);
    GetRizerodStore().StoreNewRizerod(id, props, true);
}

// Where a code first appears in the list; -1 when it does not.
int IndexOf(const std::vector<std::string>& codes, const std::string& code)
{
    auto it = std::find(codes.begin(), codes.end(), code);
    return it == codes.end() ? -1 : static_cast<int>(it - codes.begin());
}

class ServerPluginTest : public test::SignInFixture
{
protected:
    // Signs in to a server that takes every login, with the link reading `clock`: the plugin,
    // or null when the sign-in did not come.
    ZentravoPlugin* SignInOnClock(test::FakeClock& clock)
    {
        StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
        UseProfile();
        ZentravoPlugin* plugin = LoadServerPlugin();
        clock.Attach(plugin->GetServerSession());
        if (!GetSessionContext().SignIn(false, false) ||
            !WaitUntil([] { return GetSessionContext().signedIn; }))
            return nullptr;
        return plugin;
    }

    // The current login profile, reaching the server through the HTTP proxy on this machine's
    // `port`.
    Operator* UseProxyProfile(int port)
    {
        Operator* profile = UseProfile();
        profile->m_proxyType = Operator::kHttpProxy;
        profile->m_proxyHost = "127.0.0.1";
        profile->m_proxyPort = port;
        return profile;
    }

    // Signs in as at start (the link is to be kept) through the scripted `proxy`, counting
    // events afresh: the proxy's end of the link once it read the CONNECT request, or null.
    std::unique_ptr<test::LoopbackPeer> SignInThroughProxy(test::LoopbackServer& proxy)
    {
        m_events.clear();
        if (!GetSessionContext().SignIn(false, true)) {
            ADD_FAILURE() << "the sign-in did not start";
            return nullptr;
        }
        auto peer = proxy.AcceptPlain();
        if (peer) {
            EXPECT_NE(peer->ReadUntil("\r\n\r\n").find("CONNECT "), std::string::npos);
        }
        return peer;
    }

    // The operator goes offline and the link's thread is gone: its notices are in before the
    // next sign-in counts events.
    void EndLink(ZentravoPlugin* plugin)
    {
        DisconnectServer();
        ASSERT_TRUE(WaitUntil([&] { return !plugin->GetServerSession().IsRunning(); }));
        platform::PumpMessages();
    }
};

// Waits without running this thread's messages: what the link posts meanwhile stays queued.
bool WaitWithoutPumping(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + test::kGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(ServerPluginTest, SignInFillsTheSessionAndTheLastStatusAnswerMakesItReady)
{
    test::LogCapture log;
    LoginReply reply;
    reply.account = "4711";
    reply.accountType = 5;
    reply.systemServer = "sys.example.com";
    reply.reportRelay = "mail.example.com";
    reply.reportMailAddress = "reports@example.com";
    reply.messengerProxy = "im:pw@proxy.example.com:3128";
    reply.betaUpdateAddress = "https://beta.example.com";
    reply.fileProxy = "files.example.com:8443";
    reply.customUrl = "https://custom.example.com";
    reply.skills = "sales,,support";
    StartServer([&](TestServer& server) {
        server.Always(testserver::LoginRule(reply));
        server.Always(testserver::ProcRule(
            "getLicenceProperties", ProcTable{{{"support_url", "https://support.example.com"},
                                               {"logo_name", "/licence/4711/gfx/img/logo.png"},
                                               {"ignored", "$"}}}));
        server.Always(testserver::ProcRule("getRizerodDictionary", Dictionary()));
        server.Always(testserver::NotifyRule(1, "4711", "ws1;10.0.0.7"));
    });
    UseProfile();
    ZentravoPlugin* plugin = nullptr;
    ASSERT_TRUE(SignIn(&plugin));

    // The login carries the profile's login and password, the program's version and the
    // link's local address; the status 5 travels as wire status 0.
    const auto login = m_server->WaitForCommand(Pattern("VAZO0001C"), test::kServerGuard);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->fields,
              (Fields{"VAZO0001C", "op@example.com", "se^cret-1", GetProgramVersionString(), "$",
                      "1", "127.0.0.1", "0", "$", "2"}));
    EXPECT_EQ(m_events, (std::vector<int>{1, 2, 5}));
    EXPECT_TRUE(log.ProgramLogContains("Connect to " + m_server->GetAddress("localhost")));

    const SessionContext& session = GetSessionContext();
    const LoginInfo& info = session.loginInfo;
    EXPECT_EQ(info.accountNumber, "4711");
    EXPECT_EQ(info.accountType, 5);
    EXPECT_EQ(info.systemServerHost, "sys.example.com");
    EXPECT_EQ(info.systemServerPort, 443);
    EXPECT_EQ(info.panelServer, "https://panel.example.com");
    EXPECT_EQ(info.reportSmarthost, "mail.example.com:25");
    EXPECT_EQ(info.reportMailAddress, "reports@example.com");
    EXPECT_EQ(info.messengerProxyLogin, "im");
    EXPECT_EQ(info.messengerProxyPassword, "pw");
    EXPECT_EQ(info.messengerProxyHost, "proxy.example.com");
    EXPECT_EQ(info.messengerProxyPort, 3128);
    EXPECT_EQ(info.fileProxy, "files.example.com:8443");
    EXPECT_EQ(info.customUrl, "https://custom.example.com");
    EXPECT_EQ(info.videoUrl, "");
    EXPECT_LT(std::abs(info.timeDifference), 120);
    EXPECT_EQ(session.skills, (std::vector<std::string>{"sales", "support"}));
    EXPECT_EQ(GetOperatorStore().GetCurrent()->m_properties["licence"], "4711");
    EXPECT_TRUE(log.ProgramLogContains("Info: Beta update address: https://beta.example.com"));
    EXPECT_EQ(m_frame.progressTexts, (std::vector<std::string>{"Logging in..."}));

    // The account properties and the contact dictionary arrive as stored-procedure results.
    ASSERT_TRUE(WaitUntil([] {
        return GetSessionContext().HasSupportUrl() && !GetRizerodStore().GetDictionary().empty();
    }));
    EXPECT_EQ(session.GetAccountProperty("logo_file"), "logo.png");
    EXPECT_EQ(session.GetAccountProperty("can_change_pass"), "1");
    EXPECT_EQ(session.accountProperties.count("ignored"), 0u);
    EXPECT_TRUE(log.ProgramLogContains("Licence info downloaded."));
    EXPECT_TRUE(log.ProgramLogContains("Properties dictionary downloaded."));
    EXPECT_FALSE(session.sessionReady);

    // The contact list is in: the status of every colleague is asked for, and the last
    // answer ends the sign-in.
    RizerodStore& store = GetRizerodStore();
    store.SetMyId("c1");
    AddContact("c1", "op@example.com");
    AddContact("c2", "anna@example.com");
    AddContact("c3", "bob@example.com");
    AddContact("c4", "help@example.com", "support");
    store.RequestStatuses();
    EXPECT_EQ(store.GetPendingNotifies(), 2);
    EXPECT_EQ(store.GetLoadState(), RizerodStore::kLoadWaiting);
    ASSERT_TRUE(WaitUntil([] { return GetSessionContext().sessionReady; }));
    EXPECT_FALSE(session.signedOut);
    EXPECT_EQ(store.GetLoadState(), RizerodStore::kLoadIdle);
    EXPECT_EQ(m_frame.sessionsReady, 1);
    EXPECT_EQ(m_frame.loginDialogsClosed, 1);
    EXPECT_TRUE(log.ProgramLogContains("All notifies received."));
    EXPECT_TRUE(log.ProgramLogContains("Session is ready."));

    // Presence of the colleagues: server status 1 is away (7) with rank 1, and what the
    // answer said about them is kept.
    const Uin* anna = store.FindRizerod("c2")->GetUin("ZENTRAVO");
    ASSERT_NE(anna, nullptr);
    EXPECT_EQ(anna->status, kStatusAway);
    EXPECT_EQ(anna->value2, 1);
    EXPECT_EQ(store.GetRizerodProperty("c2", "licence"), "4711");
    EXPECT_EQ(store.GetRizerodProperty("c2", "host"), "ws1");
    EXPECT_EQ(store.GetRizerodProperty("c2", "ip"), "10.0.0.7");

    // What waited for the session goes out in order after the status requests; in
    // communicator mode without rights, no visitor or callback list.
    ASSERT_TRUE(m_server->WaitForCommand(Pattern("VAZO0072C"), test::kServerGuard));
    const std::vector<std::string> codes = ReceivedCodes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "VAZO0046C"), 2);
    EXPECT_LT(IndexOf(codes, "VAZO0046C"), IndexOf(codes, "VAZO0087C"));
    EXPECT_LT(IndexOf(codes, "VAZO0087C"), IndexOf(codes, "VAZO0086C"));
    EXPECT_LT(IndexOf(codes, "VAZO0086C"), IndexOf(codes, "VAZO0072C"));
    EXPECT_EQ(IndexOf(codes, "VAZO0071C"), -1);
    EXPECT_EQ(IndexOf(codes, "VAZO0074C"), -1);

    // A late answer changes nothing.
    m_server->Push(testserver::NotifyLine("anna@example.com", 0));
    ASSERT_TRUE(WaitUntil([&] {
        const Uin* uin = store.FindRizerod("c2")->GetUin("ZENTRAVO");
        return uin && uin->status == kStatusOnline;
    }));
    EXPECT_EQ(m_frame.sessionsReady, 1);
}

// --- the server's failures, one row per code --------------------------------------------------

enum class Outcome {
    Disconnected, // the link ends with the goodbye, state 6
    StaysUp,      // the link stays; only the box
    Reconnects,   // a new connection signs in again
    SignsIn,      // nothing refused
};

struct FailureCase
{
    const char* name = "";
    std::string failure = {}; // the login's answer, or empty for the login reply below
    std::string account = "1001";
    std::string lowestProgramVersion = "5.0.0.0";
    std::string serverVersion = "6.0.0";
    Outcome outcome = Outcome::Disconnected;
    std::string box = {};   // the message box's text, or none
    std::string popup = {}; // the information popup, or none
    bool authorizationError = false;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c)
{
    return out << c.name;
}

class LoginFailureTest : public test::SignInFixture,
                         public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(LoginFailureTest, TheServersAnswerEndsOrKeepsTheLinkAsItSays)
{
    const FailureCase& c = GetParam();
    LoginReply reply;
    reply.lowestProgramVersion = c.lowestProgramVersion;
    reply.serverVersion = c.serverVersion;
    reply.account = c.account;
    StartServer([&](TestServer& server) {
        if (!c.failure.empty())
            server.Expect(testserver::LoginFailureRule(c.failure));
        server.Always(testserver::LoginRule(reply));
    });
    UseProfile();
    ZentravoPlugin* plugin = LoadServerPlugin();
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(GetSessionContext().SignIn(false, false));

    switch (c.outcome) {
    case Outcome::Disconnected:
        ASSERT_TRUE(WaitForEvent(4));
        ASSERT_TRUE(m_server->WaitForClosed(1, test::kServerGuard));
        EXPECT_EQ(m_server->GetReceivedLines(1).back(), "VAZO0006C");
        EXPECT_FALSE(plugin->IsConnected());
        EXPECT_FALSE(GetSessionContext().signedIn);
        EXPECT_EQ(m_server->GetConnectionCount(), 1);
        break;
    case Outcome::StaysUp:
        ASSERT_TRUE(WaitUntil([&] { return !m_boxes.Texts().empty(); }));
        m_server->Ping();
        ASSERT_TRUE(m_server->WaitForPongs(1, test::kServerGuard));
        EXPECT_TRUE(plugin->IsConnected());
        EXPECT_EQ(std::count(m_events.begin(), m_events.end(), 4), 0);
        break;
    case Outcome::Reconnects:
        ASSERT_TRUE(WaitUntil([&] { return m_server->GetConnectionCount() >= 2; }));
        ASSERT_TRUE(WaitUntil([] { return GetSessionContext().signedIn; }));
        // The server may still be reading the first link's goodbye on a busy machine.
        ASSERT_TRUE(m_server->WaitForClosed(1, test::kServerGuard));
        EXPECT_EQ(m_server->GetReceivedLines(1).back(), "VAZO0006C");
        ASSERT_TRUE(WaitForEvent(5));
        EXPECT_EQ(m_events, (std::vector<int>{1, 2, 3, 2, 5}));
        break;
    case Outcome::SignsIn:
        ASSERT_TRUE(WaitUntil([] { return GetSessionContext().signedIn; }));
        break;
    }
    EXPECT_EQ(m_boxes.Texts(),
              c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
    EXPECT_EQ(m_frame.popups,
              c.popup.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.popup});
    EXPECT_EQ(std::count(m_events.begin(), m_events.end(), 9), c.authorizationError ? 1 : 0);
}

const std::string kNoPermission = "You don't have sufficient permision to perform this operation.";
const std::string kProtocolError =
    "Protocol Error. Please contact with your service administrator.";

INSTANTIATE_TEST_SUITE_P(
    Failures, LoginFailureTest,
    ::testing::Values(
        FailureCase{.name = "WrongPassword", .failure = "VAZO5001F", .authorizationError = true},
        FailureCase{.name = "WrongLogin", .failure = "VAZO5005F", .authorizationError = true},
        FailureCase{.name = "NoRights", .failure = "VAZO5002F", .box = kNoPermission},
        FailureCase{.name = "SignedInElsewhere",
                    .failure = "VAZO5003F",
                    .popup = "Logged out: You have been logged out. Operator with the same ID "
                             "is already logged in."},
        // The link ends as one the operator ended: the box is the only word of the reason.
        FailureCase{.name = "AddressNotAllowed",
                    .failure = "VAZO5006F",
                    .box = "The server does not accept sign-ins from this computer's network "
                           "address, so the sign-in stopped. Ask your administrator to allow "
                           "this address, or sign in from a network the account may use."},
        FailureCase{.name = "MessageTooBig",
                    .failure = "VAZO5016F",
                    .outcome = Outcome::StaysUp,
                    .box = "Too big message has been sent to server. You will be reconnected, "
                           "now."},
        FailureCase{.name = "ServerAsksToReconnect",
                    .failure = "VAZO5020F",
                    .outcome = Outcome::Reconnects},
        FailureCase{.name = "BadCommand", .failure = "VAZO6001F", .box = kProtocolError},
        FailureCase{.name = "BadArguments", .failure = "VAZO6002F", .box = kProtocolError},
        FailureCase{.name = "UnknownCommand", .failure = "VAZO6004F", .box = kProtocolError},
        FailureCase{.name = "NoDomainSignIn",
                    .failure = "VAZO6005F",
                    .box = "Current server version does not support LDAP authorization."},
        // 6.0.0.2 is older than 6.0.0.10, though its text sorts after it.
        FailureCase{.name = "ProgramOlderThanTheServerWants",
                    .lowestProgramVersion = "6.0.0.10",
                    .box = "Server requires at least version \u20686.0.0.10\u2069 of the operator "
                           "application. Update the application."},
        FailureCase{.name = "ServerOlderThanTheLowestOne",
                    .serverVersion = "5.5.9",
                    .box = "This application can work only with server version 5.5.10 or "
                           "never."},
        // The server took the login, but its account number cannot name the account's
        // folders: the sign-in stops, and so does the link.
        FailureCase{.name = "AccountNumberThatIsNoNumber",
                    .account = "../1001",
                    .box = "The server sent an account number that is not a number; the "
                           "sign-in stops. Tell your administrator."},
        FailureCase{.name = "NoAccountNumber",
                    .account = "$",
                    .box = "The server sent an account number that is not a number; the "
                           "sign-in stops. Tell your administrator."},
        // A server 10.1 is newer than 5.5.10, and 6.0.0.2 newer than 6.0.0.1.
        FailureCase{.name = "NewerVersionsCompareByNumber",
                    .lowestProgramVersion = "6.0.0.1",
                    .serverVersion = "10.1",
                    .outcome = Outcome::SignsIn}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// --- the link ------------------------------------------------------------------------------

TEST_F(ServerPluginTest, ALinkDroppedByTheServerIsReestablishedAndSignsInAgain)
{
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    ASSERT_TRUE(SignIn());

    m_server->Drop(1);
    ASSERT_TRUE(WaitForEvent(3));
    EXPECT_FALSE(GetSessionContext().signedIn);
    ASSERT_TRUE(m_server->WaitForConnections(2, test::kServerGuard));
    ASSERT_TRUE(WaitForEvent(5, 2));
    EXPECT_EQ(m_events, (std::vector<int>{1, 2, 5, 3, 2, 5}));
    EXPECT_EQ(ReceivedCodes(2).front(), "VAZO0001C");
}

// A server that answers every login by asking for a new connection is connected to again only
// after the reconnect delay, which grows from one request to the next as for any link that is
// lost before a sign-in was accepted.
TEST_F(ServerPluginTest, AServerThatKeepsAskingToReconnectIsReconnectedToAfterAGrowingPause)
{
    StartServer(
        [](TestServer& server) { server.Always(testserver::LoginFailureRule("VAZO5020F")); });
    UseProfile();
    ZentravoPlugin* plugin = LoadServerPlugin();
    ASSERT_NE(plugin, nullptr);
    test::FakeClock clock;
    clock.Attach(plugin->GetServerSession());
    plugin->GetServerSession().SetJitterSource([] { return 1.0; }); // the whole delay
    ASSERT_TRUE(GetSessionContext().SignIn(false, false));

    const std::uint32_t delays[] = {700, 1400, 2800};
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(WaitForEvent(3, round));
        // The clock stands still inside the delay: no new connection comes.
        ASSERT_TRUE(clock.WaitReads(2));
        EXPECT_EQ(m_server->GetConnectionCount(), round);
        clock.Advance(delays[round - 1] - 1);
        ASSERT_TRUE(clock.WaitReads(2));
        EXPECT_EQ(m_server->GetConnectionCount(), round);
        clock.Advance(1);
        ASSERT_TRUE(m_server->WaitForConnections(round + 1, test::kServerGuard));
    }
    // The link's thread reads this test's clock: it ends before the clock does.
    DisconnectServer();
    EXPECT_EQ(m_server->GetConnectionCount(), 4);
    EXPECT_FALSE(GetSessionContext().signedIn);
}

TEST_F(ServerPluginTest, ASilentLinkTimesOutAfter45SecondsAndComesBack)
{
    test::FakeClock clock;
    ZentravoPlugin* plugin = SignInOnClock(clock);
    ASSERT_NE(plugin, nullptr);

    // The server goes silent; the link's clock runs on until the limit is passed.
    m_server->Stall(true, 1);
    ASSERT_TRUE(WaitUntil([&] {
        clock.Advance(1000);
        return std::count(m_events.begin(), m_events.end(), 3) > 0;
    }));
    // The new connection follows 700 ms later.
    ASSERT_TRUE(clock.WaitReads(3));
    clock.Advance(800);
    ASSERT_TRUE(m_server->WaitForConnections(2, test::kServerGuard));
    ASSERT_TRUE(WaitForEvent(5, 2));
    EXPECT_EQ(m_events, (std::vector<int>{1, 2, 5, 3, 2, 5}));
    // The link's thread reads this test's clock: it ends before the clock does.
    DisconnectServer();
}

// What the operator says into a link that has gone silent may never arrive: when the silence
// ends the link, the operator is told which of the chat lines, as typed. A line the server was
// heard from after, and what is no chat line, are not named.
TEST_F(ServerPluginTest, ChatLinesSentIntoASilentLinkAreNamedWhenItIsDropped)
{
    test::FakeClock clock;
    ZentravoPlugin* plugin = SignInOnClock(clock);
    ASSERT_NE(plugin, nullptr);

    ASSERT_TRUE(plugin->SendMessage("bob", "said before the silence", {}, false));
    ASSERT_TRUE(m_server->WaitForCommand(Pattern("VAZO0012C"), test::kServerGuard));
    m_server->Ping(1);
    ASSERT_TRUE(m_server->WaitForPongs(1, test::kServerGuard));

    m_server->Stall(true, 1);
    ASSERT_TRUE(plugin->SendMessage("bob", "are you there?", {}, false));
    ASSERT_TRUE(plugin->SendMessage("v7", "One moment^please\nI check", "group-7", false));
    plugin->SetStatus(kStatusAway, u"back soon");
    ASSERT_TRUE(WaitUntil([&] {
        clock.Advance(1000);
        return std::count(m_events.begin(), m_events.end(), 3) > 0;
    }));
    ASSERT_TRUE(WaitUntil([&] { return !m_boxes.Texts().empty(); }));
    EXPECT_EQ(m_boxes.Texts(),
              (std::vector<std::string>{
                  "The connection to the server went silent and was dropped. These lines you "
                  "sent while it was silent may not have reached anyone; send again those that "
                  "are still needed:\n\u201C\u2068are you there?\u2069\u201D\n"
                  "\u201C\u2068One moment^please I check\u2069\u201D"}));

    // The new link starts with nothing to name.
    ASSERT_TRUE(clock.WaitReads(3));
    clock.Advance(800);
    ASSERT_TRUE(m_server->WaitForConnections(2, test::kServerGuard));
    ASSERT_TRUE(WaitForEvent(5, 2));
    EXPECT_EQ(m_boxes.Texts().size(), 1u);
    // The link's thread reads this test's clock: it ends before the clock does.
    DisconnectServer();
}

// How a signed-in link ends after chat lines went out that the server was not heard from since.
enum class LinkEnd {
    ResetByTheServer,  // the server resets the connection
    ClosedByTheServer, // the server closes it in order
    SignOut,           // the operator goes off-line
    ReconnectAsked,    // the operator asks for a new connection
};

struct LinkEndCase
{
    const char* name = "";
    LinkEnd end = LinkEnd::ResetByTheServer;
    bool named = false; // the chat lines are named in a box
    // The server resets the link while its thread is held, and a chat line is queued then;
    // the operator's request (the end) is what the thread sees first once let go.
    bool resetBeforeTheRequest = false;
};

std::ostream& operator<<(std::ostream& out, const LinkEndCase& c)
{
    return out << c.name;
}

class LinkEndTest : public test::SignInFixture, public ::testing::WithParamInterface<LinkEndCase>
{
};

// A link that breaks may have lost what the operator said since the server was last heard from
// as surely as one that went silent: those chat lines are named, once, and the new link starts
// with nothing to name. A link ended on request sent them into a link that still worked:
// nothing is named then; unless it had broken before the request was seen, and the lines still
// queued, and the goodbye, could not be sent any more.
TEST_P(LinkEndTest, ChatLinesSentSinceTheServerWasHeardFromAreNamedWhenTheLinkBreaks)
{
    const LinkEndCase& c = GetParam();
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    ZentravoPlugin* plugin = LoadServerPlugin();
    ASSERT_NE(plugin, nullptr);
    // Once armed, the link's thread stops at its next look at the clock until a stop has been
    // asked of it. Shared: the thread may outlive this frame until the fixture ends it.
    struct Hold
    {
        std::atomic<bool> armed{false};
        platform::Event held{true, false};
        Session* session = nullptr;
    };
    auto hold = std::make_shared<Hold>();
    hold->session = &plugin->GetServerSession();
    plugin->GetServerSession().SetTickSource([hold] {
        if (hold->armed.exchange(false)) {
            hold->held.Set();
            const auto deadline = std::chrono::steady_clock::now() + test::kGuard;
            while (!hold->session->IsStopRequested() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return platform::GetTickCount();
    });
    ASSERT_TRUE(GetSessionContext().SignIn(false, false));
    ASSERT_TRUE(WaitUntil([] { return GetSessionContext().signedIn; }));

    ASSERT_TRUE(plugin->SendMessage("bob", "said before the ping", {}, false));
    ASSERT_TRUE(m_server->WaitForCommand(Pattern("VAZO0012C"), test::kServerGuard));
    m_server->Ping(1);
    ASSERT_TRUE(m_server->WaitForPongs(1, test::kServerGuard));

    // Both lines reach the server, which answers neither.
    ASSERT_TRUE(plugin->SendMessage("bob", "are you there?", {}, false));
    ASSERT_TRUE(plugin->SendMessage("v7", "One moment^please\nI check", "group-7", false));
    ASSERT_TRUE(m_server->WaitForCommand(Pattern("VAZO0010C^^group-7"), test::kServerGuard));

    if (c.resetBeforeTheRequest) {
        hold->armed = true;
        plugin->GetServerSession().Wake();
        ASSERT_TRUE(hold->held.Wait(test::kGuardMs));
        m_server->Drop(1);
        ASSERT_TRUE(m_server->WaitForClosed(1, test::kServerGuard));
        ASSERT_TRUE(plugin->SendMessage("bob", "hello?", {}, false));
    }
    switch (c.end) {
    case LinkEnd::ResetByTheServer:
        m_server->Drop(1);
        break;
    case LinkEnd::ClosedByTheServer:
        m_server->Close(1);
        break;
    case LinkEnd::SignOut:
        DisconnectAll();
        break;
    case LinkEnd::ReconnectAsked:
        ASSERT_TRUE(plugin->Reconnect());
        break;
    }
    if (c.end == LinkEnd::SignOut) {
        ASSERT_TRUE(WaitForEvent(4));
    } else {
        ASSERT_TRUE(m_server->WaitForConnections(2, test::kServerGuard));
        ASSERT_TRUE(WaitForEvent(5, 2));
    }
    platform::PumpMessages();
    const std::string queued = c.resetBeforeTheRequest ? "\n\u201C\u2068hello?\u2069\u201D" : "";
    EXPECT_EQ(m_boxes.Texts(),
              c.named ? std::vector<std::string>{"The connection to the server was lost. These "
                                                 "lines you sent since the server last answered "
                                                 "may not have reached anyone; send again those "
                                                 "that are still needed:\n\u201C\u2068are you "
                                                 "there?\u2069\u201D\n\u201C\u2068One "
                                                 "moment^please I check\u2069\u201D" +
                                                 queued}
                      : std::vector<std::string>{});
    // The link's thread reads this test's clock: it ends before the clock does.
    DisconnectServer();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, LinkEndTest,
    ::testing::Values(
        LinkEndCase{.name = "ResetByTheServer", .end = LinkEnd::ResetByTheServer, .named = true},
        LinkEndCase{.name = "ClosedByTheServer", .end = LinkEnd::ClosedByTheServer, .named = true},
        LinkEndCase{.name = "SignOut", .end = LinkEnd::SignOut},
        LinkEndCase{.name = "ReconnectAsked", .end = LinkEnd::ReconnectAsked},
        LinkEndCase{.name = "SignOutAfterTheServerReset",
                    .end = LinkEnd::SignOut,
                    .named = true,
                    .resetBeforeTheRequest = true},
        LinkEndCase{.name = "ReconnectAskedAfterTheServerReset",
                    .end = LinkEnd::ReconnectAsked,
                    .named = true,
                    .resetBeforeTheRequest = true}),
    [](const ::testing::TestParamInfo<LinkEndCase>& info) { return info.param.name; });

// An end asked for on a link that still works: the link's thread sends what is queued, then the
// goodbye, and only then handles the end. A line queued in between (the main thread sends while
// the thread ends the link) is taken as sent, yet never leaves: the next link starts with an
// empty queue. The operator is told it reached no one.
// The same for a line queued once the queue was flushed, just before the goodbye: it is not
// sent either, and the lines flushed before reached the server: the link is not taken for lost.
struct EndAskedCase
{
    const char* name;
    LinkEnd end;
    bool afterTheGoodbye;
};

// The case's name, so that the listed test names stay the same from run to run.
std::ostream& operator<<(std::ostream& out, const EndAskedCase& c)
{
    return out << c.name;
}

class EndAskedTest : public test::SignInFixture, public ::testing::WithParamInterface<EndAskedCase>
{
};

TEST_P(EndAskedTest, ALineQueuedAsTheLinkEndsIsNamedAsNeverSent)
{
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    ZentravoPlugin* plugin = LoadServerPlugin();
    ASSERT_NE(plugin, nullptr);
    // Shared: the thread may outlive this frame until the fixture ends it.
    struct AfterGoodbye
    {
        std::atomic<bool> armed{false};
        std::atomic<bool> taken{false};
    };
    auto after = std::make_shared<AfterGoodbye>();
    const bool afterTheGoodbye = GetParam().afterTheGoodbye;
    plugin->GetServerSession().SetGoodbyeHook([after, plugin, afterTheGoodbye](bool written) {
        if (written == afterTheGoodbye && after->armed.exchange(false))
            after->taken =
                plugin->SendServerCommand(CmdSendMsgOperator("bob", "see you at ten", false));
    });
    ASSERT_TRUE(GetSessionContext().SignIn(false, false));
    ASSERT_TRUE(WaitUntil([] { return GetSessionContext().signedIn; }));
    // Said and answered before the end: it went out and is named nowhere.
    ASSERT_TRUE(plugin->SendMessage("bob", "said before the end", {}, false));
    ASSERT_TRUE(m_server->WaitForCommand(Pattern("VAZO0012C"), test::kServerGuard));

    after->armed = true;
    if (GetParam().end == LinkEnd::SignOut) {
        DisconnectAll();
        ASSERT_TRUE(WaitForEvent(4));
    } else {
        ASSERT_TRUE(plugin->Reconnect());
        ASSERT_TRUE(m_server->WaitForConnections(2, test::kServerGuard));
        ASSERT_TRUE(WaitForEvent(5, 2));
    }
    platform::PumpMessages();
    ASSERT_FALSE(after->armed);
    const std::vector<std::string> received = m_server->GetReceivedLines();
    const bool delivered = std::count_if(received.begin(), received.end(), [](const auto& l) {
                               return l.rfind("VAZO0012C", 0) == 0;
                           }) > 1;
    EXPECT_FALSE(delivered);
    // The link is up until its end is handled: the line is taken.
    EXPECT_TRUE(after->taken);
    EXPECT_EQ(m_boxes.Texts(),
              std::vector<std::string>{"The connection to the server ended before these lines you "
                                       "sent could go out, so they reached no one; send again "
                                       "those that are still needed:\n\u201C\u2068see you at "
                                       "ten\u2069\u201D"});
    DisconnectServer();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, EndAskedTest,
    ::testing::Values(EndAskedCase{"SignOutAfterTheGoodbye", LinkEnd::SignOut, true},
                      EndAskedCase{"ReconnectAskedAfterTheGoodbye", LinkEnd::ReconnectAsked, true},
                      EndAskedCase{"SignOutBeforeTheGoodbye", LinkEnd::SignOut, false},
                      EndAskedCase{"ReconnectAskedBeforeTheGoodbye", LinkEnd::ReconnectAsked,
                                   false}),
    [](const ::testing::TestParamInfo<EndAskedCase>& info) { return info.param.name; });

// A command that runs `during` once, the first time its line is written: the moment a sender
// has it in hand and is about to queue it.
class WrittenWhile final : public Command
{
public:
    WrittenWhile(const Command& inner, std::function<void()> during)
        : m_inner(inner), m_during(std::move(during))
    {
    }
    int Write(std::string& out) const override
    {
        if (m_during)
            std::exchange(m_during, {})();
        return m_inner.Write(out);
    }

private:
    const Command& m_inner;
    mutable std::function<void()> m_during;
};

struct LineUnderWayCase
{
    const char* name = "";
    std::function<std::unique_ptr<Command>()> make;
    const char* code = "";
};

std::ostream& operator<<(std::ostream& out, const LineUnderWayCase& c)
{
    return out << c.name;
}

class LineUnderWayTest : public ServerPluginTest,
                         public ::testing::WithParamInterface<LineUnderWayCase>
{
};

// A line the operator sends just as the link breaks: the sender may have found the link up
// before the break and queue it after the link's end was handled. It then must not show as
// sent while it waits in a queue that the next link throws away: either the sender hears it
// was not sent, or the operator is told it may not have reached anyone.
TEST_P(LineUnderWayTest, IsNeverTakenAndThenLostWhenTheLinkBreaksMeanwhile)
{
    const LineUnderWayCase& c = GetParam();
    test::FakeClock clock;
    ZentravoPlugin* plugin = SignInOnClock(clock);
    ASSERT_NE(plugin, nullptr);

    const std::unique_ptr<Command> line = c.make();
    bool ended = false;
    const WrittenWhile underWay(*line, [&] {
        m_server->Drop(1);
        // The link's end is handled: its thread waits for the next attempt on this clock.
        ended = WaitWithoutPumping([&] { return !plugin->IsConnected(); }) && clock.WaitReads(3);
    });
    const bool taken = plugin->SendServerCommand(underWay);
    ASSERT_TRUE(ended);

    clock.Advance(800);
    ASSERT_TRUE(m_server->WaitForConnections(2, test::kServerGuard));
    ASSERT_TRUE(WaitForEvent(5, 2));
    platform::PumpMessages();
    const std::vector<std::string> received = m_server->GetReceivedLines();
    const bool delivered = std::any_of(received.begin(), received.end(), [&](const std::string& l) {
        return l.rfind(c.code, 0) == 0;
    });
    const std::vector<std::string> boxes = m_boxes.Texts();
    const bool named = std::any_of(boxes.begin(), boxes.end(), [](const std::string& text) {
        return text.find("\u2068see you at ten\u2069") != std::string::npos;
    });
    EXPECT_TRUE(!taken || delivered || named)
        << "taken " << taken << ", delivered " << delivered << ", named " << named;
    // Refused, it is named nowhere: the sender tells the operator itself.
    if (!taken) {
        EXPECT_FALSE(named);
    }
    // The link's thread reads this test's clock: it ends before the clock does.
    DisconnectServer();
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineUnderWayTest,
    ::testing::Values(
        LineUnderWayCase{
            .name = "ToAColleague",
            .make =
                [] { return std::make_unique<CmdSendMsgOperator>("bob", "see you at ten", false); },
            .code = "VAZO0012C"},
        // A visitor's chat and a conference both speak to their chat group.
        LineUnderWayCase{
            .name = "ToAChatGroup",
            .make = [] { return std::make_unique<CmdSayToGroup>("group-7", "see you at ten"); },
            .code = "VAZO0010C"}),
    [](const ::testing::TestParamInfo<LineUnderWayCase>& info) { return info.param.name; });

// A server line that grows past what the program reads without its end drops the link, which
// comes back by itself; the operator sees why in the main window while it does. The reason
// belongs to that drop alone: when the new link ends later, for a reason the program cannot
// name, no reason is given.
TEST_F(ServerPluginTest, ALineTooLongToReadRestartsTheLinkAndTellsTheOperatorWhy)
{
    test::FakeClock clock;
    ZentravoPlugin* plugin = SignInOnClock(clock);
    ASSERT_NE(plugin, nullptr);

    m_server->PushRaw("VAZO0012S^bob^" + std::string(LineCutter::kMaxLineLength, 'x'), 1);
    ASSERT_TRUE(WaitForEvent(3));
    EXPECT_EQ(DescribeLinkFailure(plugin->GetLastLinkFailure()),
              "the server sent a message too large to read; the connection was restarted");
    // The clock stands still: the link waits for its next attempt, which follows 700 ms later.
    ASSERT_TRUE(clock.WaitReads(3));
    clock.Advance(800);
    ASSERT_TRUE(m_server->WaitForConnections(2, test::kServerGuard));
    ASSERT_TRUE(WaitForEvent(5, 2));
    EXPECT_EQ(DescribeLinkFailure(plugin->GetLastLinkFailure()), "");

    m_server->Close(2);
    ASSERT_TRUE(WaitForEvent(3, 2));
    EXPECT_EQ(DescribeLinkFailure(plugin->GetLastLinkFailure()), "");
    EXPECT_EQ(m_events, (std::vector<int>{1, 2, 5, 3, 2, 5, 3}));
    // The link's thread reads this test's clock: it ends before the clock does.
    DisconnectServer();
}

// The operator goes off-line while a lost link waits to be made again: no new attempt comes,
// and the program hears that the link is down instead of waiting for it for ever.
TEST_F(ServerPluginTest, GoingOfflineWhileALostLinkWaitsToComeBackEndsItAsDisconnected)
{
    test::FakeClock clock;
    ZentravoPlugin* plugin = SignInOnClock(clock);
    ASSERT_NE(plugin, nullptr);

    m_server->Drop(1);
    ASSERT_TRUE(WaitForEvent(3));
    // The clock stands still: the link waits for its next attempt.
    ASSERT_TRUE(clock.WaitReads(3));
    DisconnectAll();
    EXPECT_FALSE(plugin->GetServerSession().IsRunning());
    ASSERT_TRUE(WaitForEvent(4));
    EXPECT_EQ(m_events, (std::vector<int>{1, 2, 5, 3, 4}));
    EXPECT_EQ(DescribeLinkFailure(plugin->GetLastLinkFailure()), "");
    EXPECT_EQ(m_server->GetConnectionCount(), 1);
}

// A name server that answers only when the test lets it; the address is the loopback's.
platform::Event g_releaseSlowResolver{true, false};
std::atomic<bool> g_slowResolverEntered{false};

int SlowResolver(const std::string&, in_addr* address)
{
    g_slowResolverEntered = true;
    g_releaseSlowResolver.Wait(60000);
    address->s_addr = htonl(INADDR_LOOPBACK);
    return 0;
}

struct StoppedConnectCase
{
    const char* name;
    bool autoReconnect; // the automatic sign-in at start
};

void PrintTo(const StoppedConnectCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoppedConnectTest : public test::SignInFixture,
                           public ::testing::WithParamInterface<StoppedConnectCase>
{
};

// Going offline while the link is still being made (here: the server's name is being looked
// up) ends it as disconnected, on request: the operator is not told that the server could not
// be reached, nor given the stop itself as the reason.
TEST_P(StoppedConnectTest, GoingOfflineBeforeTheConnectCompletedEndsItAsDisconnected)
{
    const StoppedConnectCase& c = GetParam();
    g_releaseSlowResolver.Reset();
    g_slowResolverEntered = false;
    SetNameResolver(&SlowResolver);
    struct Restore
    {
        ~Restore()
        {
            SetNameResolver(nullptr);
            g_releaseSlowResolver.Set();
        }
    } restore;
    Operator* profile = UseProfile();
    profile->SetServerAddress("slow.name.test:443");
    ZentravoPlugin* plugin = LoadServerPlugin();
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(GetSessionContext().SignIn(false, c.autoReconnect));
    ASSERT_TRUE(WaitUntil([] { return g_slowResolverEntered.load(); }));

    DisconnectAll();
    EXPECT_FALSE(plugin->GetServerSession().IsRunning());
    // The link's end, whichever it is.
    ASSERT_TRUE(WaitUntil([&] { return m_events.size() >= 2; }));
    platform::PumpMessages();
    EXPECT_EQ(m_events, (std::vector<int>{1, 4}));
    EXPECT_EQ(DescribeLinkFailure(plugin->GetLastLinkFailure()), "");
}

INSTANTIATE_TEST_SUITE_P(SignIns, StoppedConnectTest,
                         ::testing::Values(StoppedConnectCase{"AtStart", true},
                                           StoppedConnectCase{"AskedFor", false}),
                         [](const ::testing::TestParamInfo<StoppedConnectCase>& info) {
                             return std::string(info.param.name);
                         });

// A server that turns the operator away and closes the link: the link is lost and waits for
// its next attempt by the time the refusal is handled, which ends it for good without waiting
// for its thread. The program still hears that the link is down instead of waiting for it for
// ever.
TEST_F(ServerPluginTest, ARefusalHandledWhileTheLostLinkWaitsEndsItAsDisconnected)
{
    StartServer([](TestServer& server) {
        server.Expect(testserver::LoginFailureRule("VAZO5006F")
                          .Then([](TestServer& s, const testserver::Received& command) {
                              s.Close(command.connection);
                          }));
    });
    UseProfile();
    ZentravoPlugin* plugin = LoadServerPlugin();
    test::FakeClock clock;
    clock.Attach(plugin->GetServerSession());
    ASSERT_TRUE(GetSessionContext().SignIn(false, false));
    // The login goes out once the link is up; from then on the refusal waits on this thread.
    ASSERT_TRUE(WaitForEvent(2));
    ASSERT_TRUE(m_server->WaitForClosed(1, test::kServerGuard));
    ASSERT_TRUE(WaitWithoutPumping([&] { return !plugin->IsConnected(); }));
    // The clock stands still: the link waits for its next attempt.
    ASSERT_TRUE(clock.WaitReads(3));

    ASSERT_TRUE(WaitForEvent(4));
    ASSERT_TRUE(WaitUntil([&] { return !plugin->GetServerSession().IsRunning(); }));
    EXPECT_EQ(m_events, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(DescribeLinkFailure(plugin->GetLastLinkFailure()), "");
    EXPECT_EQ(m_server->GetConnectionCount(), 1);
}

TEST_F(ServerPluginTest, SignInThroughTheHttpProxyTunnel)
{
    if (!test::Tinyproxy::Available())
        GTEST_SKIP() << "tinyproxy is not installed";
    test::Tinyproxy proxy("proxyuser", "proxy-pass");
    ASSERT_TRUE(proxy.started()) << proxy.log();
    test::LogCapture log;
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    Operator* profile = UseProxyProfile(proxy.port());
    profile->m_proxyLogin = "proxyuser";
    profile->m_proxyPassword = "proxy-pass";

    ZentravoPlugin* plugin = nullptr;
    ASSERT_TRUE(SignIn(&plugin)) << proxy.log();
    EXPECT_EQ(m_events, (std::vector<int>{1, 2, 5}));
    // One line: the proxy follows the server's port without a blank.
    EXPECT_TRUE(log.ProgramLogContains("Connect to " + m_server->GetAddress("localhost") +
                                       "(proxy 127.0.0.1:" + std::to_string(proxy.port()) + ")"));
    EXPECT_EQ(plugin->GetServerAddress(), "127.0.0.1");

    // The operator signs out: the goodbye goes through the tunnel.
    DisconnectAll();
    ASSERT_TRUE(m_server->WaitForClosed(1, test::kServerGuard));
    EXPECT_EQ(m_server->GetReceivedLines(1).back(), "VAZO0006C");
}

TEST_F(ServerPluginTest, AProxyThatDeniesAccessIsNotRetriedUntilTheOperatorSignsInAgain)
{
    // The automatic sign-in at start asks for reconnecting; a proxy that turns the operator
    // away would answer every attempt alike, so only other refusals are tried again.
    struct Case
    {
        const char* reply;
        bool retried;
        std::string reason;
    };
    const Case cases[] = {
        {"HTTP/1.1 403 Forbidden", false,
         "the proxy refused the sign-in (\u2068HTTP/1.1 403 Forbidden\u2069); not retried: "
         "check the proxy settings, then sign in again"},
        {"HTTP/1.1 407 Proxy Authentication Required", false,
         "the proxy refused the sign-in (\u2068HTTP/1.1 407 Proxy Authentication "
         "Required\u2069); not retried: check the proxy settings, then sign in again"},
        {"HTTP/1.0 401 Unauthorized", false,
         "the proxy refused the sign-in (\u2068HTTP/1.0 401 Unauthorized\u2069); not retried: "
         "check the proxy settings, then sign in again"},
        {"HTTP/1.1 502 Bad Gateway", true, "proxy refused: \u2068HTTP/1.1 502 Bad Gateway\u2069"},
    };
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    ZentravoPlugin* plugin = LoadServerPlugin();
    ASSERT_NE(plugin, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        test::LoopbackServer proxy; // plain: answers the CONNECT itself
        UseProxyProfile(proxy.port());
        auto peer = SignInThroughProxy(proxy);
        ASSERT_TRUE(peer);
        ASSERT_TRUE(peer->Send(std::string(c.reply) + "\r\nContent-Length: 0\r\n\r\n"));
        ASSERT_TRUE(WaitForEvent(c.retried ? 3 : 4));
        EXPECT_EQ(DescribeLinkFailure(plugin->GetLastLinkFailure()), c.reason);
        if (c.retried) {
            // The first new attempt comes after the first back-off delay.
            auto again = proxy.AcceptPlain();
            EXPECT_TRUE(again);
        } else {
            // Well past the first delay: nobody knocks again.
            EXPECT_FALSE(proxy.Pending(2000));
            EXPECT_FALSE(plugin->GetServerSession().GetReconnect());
        }
        ASSERT_NO_FATAL_FAILURE(EndLink(plugin));
    }
}

// A proxy that closes the connection before its answer to CONNECT is whole never let the
// link reach the server: the operator is told it was the proxy (not the server, and not
// nothing at all), the log names the proxy, and the link is tried again as after any loss.
TEST_F(ServerPluginTest, AProxyThatClosesBeforeItsAnswerIsWholeIsNamed)
{
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    ZentravoPlugin* plugin = LoadServerPlugin();
    ASSERT_NE(plugin, nullptr);
    for (const test::ProxyAnswerCutShort& c : test::ProxyAnswersCutShort()) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        test::LoopbackServer proxy; // plain: answers the CONNECT itself
        UseProxyProfile(proxy.port());
        auto peer = SignInThroughProxy(proxy);
        ASSERT_TRUE(peer);
        if (!c.sent.empty()) {
            ASSERT_TRUE(peer->Send(c.sent));
        }
        peer->Close();
        ASSERT_TRUE(WaitForEvent(3));
        EXPECT_EQ(DescribeLinkFailure(plugin->GetLastLinkFailure()), LoadResString(61572));
        EXPECT_TRUE(WaitUntil([&] {
            return log.ProgramLogContains(
                "Connection closed by the proxy before the tunnel was set up");
        })) << log.ProgramLog();
        EXPECT_FALSE(log.ProgramLogContains("Connection closed by the server"));
        // Tried again after the first back-off delay.
        auto again = proxy.AcceptPlain();
        EXPECT_TRUE(again);
        ASSERT_NO_FATAL_FAILURE(EndLink(plugin));
    }
}

// What a proxy connection left behind is no reason for a later direct one: a server that breaks
// off TLS is named as before a proxy was ever used, not taken for a proxy that never answered.
TEST_F(ServerPluginTest, ADirectLinkAfterAProxyThatClosedIsNotBlamedOnTheProxy)
{
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    ZentravoPlugin* plugin = LoadServerPlugin();
    ASSERT_NE(plugin, nullptr);
    test::LoopbackServer plain; // no TLS: the client's handshake fails
    auto signInDirect = [&] {
        Operator* profile = UseProfile();
        profile->SetServerAddress(plain.address("localhost"));
        m_events.clear();
        EXPECT_TRUE(GetSessionContext().SignIn(false, true));
        auto peer = plain.AcceptPlain();
        EXPECT_TRUE(peer);
        if (peer) {
            EXPECT_TRUE(peer->Send("HTTP/1.1 400 Bad Request\r\n\r\n"));
        }
        EXPECT_TRUE(WaitForEvent(3));
        const LinkFailure failure = plugin->GetLastLinkFailure();
        EndLink(plugin);
        return failure;
    };
    const LinkFailure before = signInDirect();
    EXPECT_EQ(before.kind, LinkFailure::Kind::TlsFailed) << before.detail;

    {
        test::LoopbackServer proxy; // plain: answers the CONNECT itself
        UseProxyProfile(proxy.port());
        auto peer = SignInThroughProxy(proxy);
        ASSERT_TRUE(peer);
        peer->Close();
        ASSERT_TRUE(WaitForEvent(3));
        EXPECT_EQ(plugin->GetLastLinkFailure().kind, LinkFailure::Kind::ProxyNoAnswer);
        ASSERT_NO_FATAL_FAILURE(EndLink(plugin));
    }

    const LinkFailure after = signInDirect();
    EXPECT_EQ(after.kind, before.kind);
    EXPECT_EQ(DescribeLinkFailure(after), DescribeLinkFailure(before));
}

// A proxy's refusal that is tried again says nothing about the next attempt: when the proxy
// cannot even be reached then, the operator is told that, not the old refusal once more.
TEST_F(ServerPluginTest, AnAttemptAfterAProxyRefusalThatFindsNoProxyIsNotBlamedOnTheRefusal)
{
    const char* const replies[] = {"HTTP/1.1 502 Bad Gateway", "HTTP/1.1 503 Service Unavailable"};
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    ZentravoPlugin* plugin = LoadServerPlugin();
    ASSERT_NE(plugin, nullptr);
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        auto proxy = std::make_unique<test::LoopbackServer>(); // plain: answers the CONNECT
        Operator* profile = UseProfile();
        profile->m_proxyType = Operator::kHttpProxy;
        profile->m_proxyHost = "127.0.0.1";
        profile->m_proxyPort = proxy->port();
        m_events.clear();
        ASSERT_TRUE(GetSessionContext().SignIn(false, true));

        auto peer = proxy->AcceptPlain();
        ASSERT_TRUE(peer);
        EXPECT_NE(peer->ReadUntil("\r\n\r\n").find("CONNECT "), std::string::npos);
        ASSERT_TRUE(peer->Send(std::string(reply) + "\r\nContent-Length: 0\r\n\r\n"));
        ASSERT_TRUE(WaitForEvent(3));
        EXPECT_EQ(DescribeLinkFailure(plugin->GetLastLinkFailure()),
                  "proxy refused: \u2068" + std::string(reply) + "\u2069");

        // The proxy goes away before the next attempt: that attempt's connect is refused.
        peer.reset();
        proxy.reset();
        ASSERT_TRUE(WaitForEvent(3, 2));
        EXPECT_EQ(DescribeLinkFailure(plugin->GetLastLinkFailure()), LoadResString(61001));
        DisconnectServer();
        ASSERT_TRUE(WaitUntil([&] { return !plugin->GetServerSession().IsRunning(); }));
        platform::PumpMessages();
    }
}

// A sign-in that failed for good has no thread left. The end the operator asks for afterwards
// (Offline, the exit) is no new failure: the link reports it ended on request, not the old
// reason once more (which would open the login dialog again to say it).
TEST_F(ServerPluginTest, AnEndAskedForAfterASignInFailedForGoodRepeatsNoReason)
{
    struct Case
    {
        const char* name;
        const char* serverAddress;
        const char* proxyReply; // null: the proxy is never dialled
        int failedWith;
    };
    const Case cases[] = {
        {"the proxy turned the operator away", "chat.example.com:443",
         "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", 4},
        {"the proxy cannot carry the server's address", "chat.example.com\r\nX-A", nullptr, 6},
    };
    ZentravoPlugin* plugin = LoadServerPlugin();
    ASSERT_NE(plugin, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LoopbackServer proxy;
        Operator* profile = UseProxyProfile(proxy.port());
        profile->SetServerAddress(c.serverAddress);
        m_events.clear();
        ASSERT_TRUE(GetSessionContext().SignIn(false, true));
        if (c.proxyReply) {
            auto peer = proxy.AcceptPlain();
            ASSERT_TRUE(peer);
            peer->ReadUntil("\r\n\r\n");
            ASSERT_TRUE(peer->Send(c.proxyReply));
        }
        ASSERT_TRUE(WaitForEvent(c.failedWith));
        ASSERT_TRUE(WaitUntil([&] { return !plugin->GetServerSession().IsRunning(); }));
        platform::PumpMessages();
        ASSERT_NE(DescribeLinkFailure(plugin->GetLastLinkFailure()), "");
        m_events.clear();

        DisconnectServer();
        ASSERT_TRUE(WaitForEvent(4));
        EXPECT_EQ(DescribeLinkFailure(plugin->GetLastLinkFailure()), "");
        platform::PumpMessages();
    }
}

// The server a connection leads to comes from the login profile, and for file transfers from
// the server's own login reply: through a proxy it stands in the CONNECT request. Whatever it
// holds, the proxy reads one well-formed request and nothing of the server's choosing, or is
// never dialled; a connection through the proxy never starts without its tunnel (it would carry
// the login or a file's bytes to the proxy in the clear).
TEST_F(ServerPluginTest, TheProxyReadsOnlyAWellFormedRequestWhateverTheServerAddressHolds)
{
    struct Row
    {
        std::string name;
        std::string host;
        int port;
    };
    std::vector<Row> rows = {
        {"an ordinary host", "files.example.com", 443},
        {"no host (a file proxy the reply left out)", "", 443},
        {"no port", "files.example.com", 0},
        {"a port beyond the last", "files.example.com", 70000},
    };
    for (const test::HostileText& hostile : test::HostileTexts())
        rows.push_back({hostile.name, hostile.text, 443});
    ZentravoPlugin* plugin = LoadServerPlugin();
    ASSERT_NE(plugin, nullptr);
    test::LoopbackServer proxy; // plain: it reads the CONNECT itself
    Operator* profile = UseProxyProfile(proxy.port());
    profile->m_proxyLogin = "proxyuser";
    profile->m_proxyPassword = "proxy-pass";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZentravoProtocol protocol(nullptr, nullptr);
        Session session;
        session.SetHandler(&protocol, false);
        const ProfileConnection connection(*profile, row.host, row.port);
        if (!plugin->ConnectSession(&connection.params, &session)) {
            EXPECT_FALSE(session.IsRunning()) << "refused, yet the proxy is being dialled";
            continue;
        }
        auto peer = proxy.AcceptPlain();
        ASSERT_TRUE(peer);
        const std::string request = peer->ReadUntil("\r\n\r\n");
        std::vector<std::string> lines;
        for (std::size_t start = 0; start < request.size();) {
            const std::size_t end = request.find("\r\n", start);
            if (end == std::string::npos) {
                lines.push_back(request.substr(start));
                break;
            }
            lines.push_back(request.substr(start, end - start));
            start = end + 2;
        }
        ASSERT_EQ(lines.size(), 5u) << request;
        const std::string& first = lines[0];
        const std::string target = first.substr(8, first.size() - 8 - 9);
        EXPECT_EQ(first.substr(0, 8), "CONNECT ") << request;
        EXPECT_EQ(first.substr(first.size() - 9), " HTTP/1.1") << request;
        EXPECT_EQ(target.find_first_of(std::string(" \t\r\n\0", 5)), std::string::npos) << request;
        EXPECT_EQ(lines[1], "Host: " + target);
        EXPECT_EQ(lines[2].substr(0, 21), "Authorization: Basic ");
        EXPECT_EQ(lines[3].substr(0, 27), "Proxy-Authorization: Basic ");
        EXPECT_EQ(lines[4], "");
        session.Disconnect(true);
    }
}

// A new connection made while the one before still waits for the proxy's reply (a sign-in
// with another profile, one without a proxy): the ending connection still goes by its own
// address, TLS and tunnel, so its goodbye, meant for the server inside the tunnel, never
// reaches the proxy in the clear.
TEST_F(ServerPluginTest, AConnectionEndedByTheNextOneKeepsItsOwnTunnelToTheEnd)
{
    ZentravoPlugin* plugin = LoadServerPlugin();
    ASSERT_NE(plugin, nullptr);
    test::LoopbackServer proxy;
    Operator* profile = UseProxyProfile(proxy.port());
    ZentravoProtocol protocol(nullptr, nullptr);
    Session session;
    session.SetHandler(&protocol, false);
    session.SetSendGoodbye(true);
    const ProfileConnection throughProxy(*profile, "chat.example.com", 443);
    ASSERT_TRUE(plugin->ConnectSession(&throughProxy.params, &session));
    auto peer = proxy.AcceptPlain();
    ASSERT_TRUE(peer);
    EXPECT_NE(peer->ReadUntil("\r\n\r\n").find("CONNECT chat.example.com:443 "), std::string::npos);

    profile->m_proxyType = Operator::kDirectConnection;
    const ProfileConnection direct(*profile, "127.0.0.1", test::UnusedLoopbackPort());
    ASSERT_TRUE(plugin->ConnectSession(&direct.params, &session));
    std::string received;
    EXPECT_TRUE(peer->WaitClosed(10000, &received));
    EXPECT_EQ(received, "") << "the proxy got the server's goodbye";
    session.Disconnect(true);
}

// The main link's server comes from the login profile: a sign-in through the proxy to an
// address the tunnel cannot carry fails at once and says why, and is not tried again.
TEST_F(ServerPluginTest, ASignInThroughTheProxyToAnAddressItCannotCarryFailsAndSaysWhy)
{
    ZentravoPlugin* plugin = LoadServerPlugin();
    ASSERT_NE(plugin, nullptr);
    test::LoopbackServer proxy;
    Operator* profile = UseProxyProfile(proxy.port());
    profile->SetServerAddress("chat.example.com\r\nX-Forwarded-For: 10.0.0.1:443");
    m_events.clear();

    // As the automatic sign-in at start, which would otherwise keep trying.
    EXPECT_TRUE(GetSessionContext().SignIn(false, true));
    ASSERT_TRUE(WaitForEvent(6));
    platform::PumpMessages();
    EXPECT_EQ(m_events, (std::vector<int>{6}));
    EXPECT_EQ(DescribeLinkFailure(plugin->GetLastLinkFailure()), LoadResString(61716));
    EXPECT_FALSE(plugin->GetServerSession().GetReconnect());
    EXPECT_FALSE(plugin->GetServerSession().IsRunning()) << "the proxy is never dialled";
}

TEST_F(ServerPluginTest, AnIdleSignedInLinkBlocksInsteadOfPolling)
{
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    ZentravoPlugin* plugin = LoadServerPlugin();
    ASSERT_NE(plugin, nullptr);
    // The link's thread outlives this test's frame (the fixture stops it later), so the
    // counter it bumps is shared, not a local of the test.
    auto wakeCount = std::make_shared<std::atomic<int>>(0);
    std::atomic<int>& wakes = *wakeCount;
    plugin->GetServerSession().SetWakeHook([wakeCount] { wakeCount->fetch_add(1); });
    ASSERT_TRUE(GetSessionContext().SignIn(false, false));
    ASSERT_TRUE(WaitUntil([] { return GetSessionContext().signedIn; }));
    // The lists that follow the sign-in settle first.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    wakes = 0;
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const int idleWakes = wakes.load();
    EXPECT_LE(idleWakes, 2 * 3 + 1) << "the link's thread woke " << idleWakes << " times in 3 s";

    // Blocking must not slow what there is to do: a keep-alive is answered at once.
    m_server->Ping();
    EXPECT_TRUE(m_server->WaitForPongs(1, test::kServerGuard));
}

TEST_F(ServerPluginTest, TheKeepAliveIsAnsweredWhileAMessageBoxHoldsTheMainThread)
{
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    ASSERT_TRUE(SignIn());

    std::atomic<bool> answered{false};
    m_boxes.whileOpen = [&] {
        // The main thread is inside the box; the connection's thread answers meanwhile.
        m_server->Ping();
        answered = m_server->WaitForPongs(1, test::kServerGuard);
    };
    m_server->Push(testserver::FailureLine("VAZO5016F"));
    ASSERT_TRUE(WaitUntil([&] { return !m_boxes.Texts().empty(); }));
    EXPECT_TRUE(answered);
}

// A server that sends faster than the main thread runs what it sent (here a main thread that
// runs nothing) must not grow the program's memory without end: past the queue's bound the
// link is read no further until the main thread takes the messages out, and then it goes on.
// A sign-out while the link waits for room ends the link instead of waiting for ever.
TEST_F(ServerPluginTest, AFloodingServerIsReadNoFurtherThanTheQueueHoldsUntilTakenOrSignedOut)
{
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    ZentravoPlugin* plugin = nullptr;
    ASSERT_TRUE(SignIn(&plugin));

    // A line of many empty fields weighs far more in memory than on the wire. Twice the bound
    // of them is sent at once.
    const std::string line = "VAZO0020R" + std::string(4000, '^');
    const std::size_t lineBytes =
        ServerMessageJobBytes(ServerMessageJob{nullptr, nullptr, DecodeLine(line)});
    const std::size_t lines = 2 * kMaxQueuedServerMessageBytes / lineBytes + 1;
    std::string flood;
    for (std::size_t i = 0; i < lines; ++i)
        flood += line + "\r\n";
    // What one read may add after the bound was looked at: the lines ending in its bytes.
    const std::size_t oneRead = (Session::kReceiveBufferSize / line.size() + 2) * lineBytes;

    for (const bool signOut : {false, true}) {
        SCOPED_TRACE(signOut ? "signed out while waiting" : "taken while waiting");
        const std::uint64_t waits = GetServerMessageRoomWaits();
        m_server->PushRaw(flood, 1);
        ASSERT_TRUE(WaitWithoutPumping([&] { return GetServerMessageRoomWaits() > waits; }));
        const std::size_t queued = GetQueuedServerMessageBytes();
        EXPECT_GE(queued, kMaxQueuedServerMessageBytes);
        EXPECT_LT(queued, kMaxQueuedServerMessageBytes + oneRead);
        if (!signOut) {
            // Taken out, the rest of the flood is read, and the keep-alive behind it answered.
            const int pongs = m_server->GetPongCount();
            m_server->Ping(1);
            ASSERT_TRUE(WaitUntil([&] { return m_server->GetPongCount() > pongs; }));
            EXPECT_TRUE(plugin->IsConnected());
            continue;
        }
        DisconnectAll();
        EXPECT_FALSE(plugin->GetServerSession().IsRunning());
        EXPECT_FALSE(plugin->IsConnected());
        ClearServerMessageQueue();
    }
}

TEST_F(ServerPluginTest, DisconnectFromAHandlerDoesNotWaitForAConnectionThreadThatWaitsForIt)
{
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    ZentravoPlugin* plugin = LoadServerPlugin();

    // A window of the main thread that the connection's thread waits for, as it would for a
    // call on the main thread.
    platform::Event answered(true, false);
    const platform::HWND window = platform::CreateMessageWindow(
        [&](platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
            platform::LPARAM lParam) -> platform::LRESULT {
            if (message == platform::WM_USER)
                answered.Set();
            return platform::DefWindowProc(hwnd, message, wParam, lParam);
        });
    std::atomic<bool> armed{false};
    std::atomic<bool> waiting{false};
    std::atomic<bool> gaveUp{false};
    plugin->GetServerSession().SetTickSource([&] {
        if (armed.exchange(false)) {
            platform::PostMessage(window, platform::WM_USER, 0, 0);
            waiting = true;
            gaveUp = !answered.Wait(test::kGuardMs);
        }
        return platform::GetTickCount();
    });
    ASSERT_TRUE(GetSessionContext().SignIn(false, false));
    ASSERT_TRUE(WaitUntil([] { return GetSessionContext().signedIn; }));

    // The refusal was received just before the connection's thread began to wait for the
    // main thread: the main thread handles it first.
    auto* job = new ServerMessageJob{plugin->GetMessageTable().FindByCode("VAZO5001F"),
                                     &plugin->GetProtocol(), Fields{"VAZO5001F"},
                                     plugin->GetProtocol().GetLink()};
    QueueServerMessage(job);
    armed = true;
    const auto deadline = std::chrono::steady_clock::now() + test::kGuard;
    while (!waiting && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(waiting);

    ASSERT_TRUE(WaitForEvent(9));
    ASSERT_TRUE(WaitForEvent(4));
    EXPECT_FALSE(gaveUp) << "Disconnect waited for the connection's thread";
    ASSERT_TRUE(m_server->WaitForClosed(1, test::kServerGuard));
    EXPECT_EQ(m_server->GetReceivedLines(1).back(), "VAZO0006C");
    // The link's thread reads this test's tick source: it ends before the source does.
    DisconnectServer();
    platform::DestroyWindow(window);
}

// The system cannot start another thread: the sign-in fails at once and says why, instead of
// showing "connecting" for ever; the next sign-in goes ahead.
TEST_F(ServerPluginTest, ASignInWhoseThreadCannotStartFailsAndSaysWhy)
{
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    ZentravoPlugin* plugin = LoadServerPlugin();
    ASSERT_NE(plugin, nullptr);
    Thread::SetThreadCreationFailsForTest(true);
    // As the automatic sign-in at start: it would keep trying, had it a thread.
    const bool started = GetSessionContext().SignIn(false, true);
    Thread::SetThreadCreationFailsForTest(false);
    EXPECT_FALSE(started);
    ASSERT_TRUE(WaitForEvent(6));
    platform::PumpMessages();
    EXPECT_EQ(m_events, (std::vector<int>{6}));
    EXPECT_FALSE(plugin->GetServerSession().GetReconnect());
    const LinkFailure failure = plugin->GetLastLinkFailure();
    EXPECT_EQ(failure.kind, LinkFailure::Kind::Other);
    EXPECT_FALSE(DescribeLinkFailure(failure).empty());
    EXPECT_EQ(m_server->GetConnectionCount(), 0);

    ASSERT_TRUE(GetSessionContext().SignIn(false, false));
    ASSERT_TRUE(WaitForEvent(5));
    EXPECT_EQ(plugin->GetLastLinkFailure().kind, LinkFailure::Kind::None);
}

TEST_F(ServerPluginTest, SignOutEndsTheLinkForGood)
{
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    ZentravoPlugin* plugin = nullptr;
    ASSERT_TRUE(SignIn(&plugin));

    // Outside a handler the sign-out waits until the link has ended.
    DisconnectAll();
    EXPECT_FALSE(plugin->GetServerSession().IsRunning());
    EXPECT_FALSE(plugin->IsConnected());
    ASSERT_TRUE(m_server->WaitForClosed(1, test::kServerGuard));
    EXPECT_EQ(m_server->GetReceivedLines(1).back(), "VAZO0006C");
    ASSERT_TRUE(WaitForEvent(4));
    EXPECT_FALSE(GetSessionContext().signedIn);
    EXPECT_EQ(m_server->GetConnectionCount(), 1);
    // A second connect is accepted again once the link is down.
    EXPECT_TRUE(GetSessionContext().SignIn(false, false));
    ASSERT_TRUE(WaitForEvent(5, 2));
}

// Entries of a /proc/self folder: the descriptors (fd) or the threads (task) held now.
int ProcEntries(const char* folder)
{
    const std::filesystem::path path = std::filesystem::path("/proc/self") / folder;
    return static_cast<int>(std::distance(std::filesystem::directory_iterator(path),
                                          std::filesystem::directory_iterator()));
}

// A day's link: the server drops it and it comes back, the operator signs out and in again.
// Once the first round has made what is made once, a round leaves no descriptor or thread
// behind.
TEST_F(ServerPluginTest, DropsAndSignOutsLeaveNoDescriptorOrThreadBehind)
{
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    ASSERT_TRUE(SignIn());
    int connection = 1;
    int signIns = 1;
    const auto round = [&] {
        m_server->Drop(connection);
        ASSERT_TRUE(m_server->WaitForClosed(connection, test::kServerGuard));
        ASSERT_TRUE(m_server->WaitForConnections(++connection, test::kServerGuard));
        ASSERT_TRUE(WaitForEvent(5, ++signIns));
        DisconnectAll();
        ASSERT_TRUE(m_server->WaitForClosed(connection, test::kServerGuard));
        ASSERT_TRUE(GetSessionContext().SignIn(false, false));
        ASSERT_TRUE(m_server->WaitForConnections(++connection, test::kServerGuard));
        ASSERT_TRUE(WaitForEvent(5, ++signIns));
    };
    ASSERT_NO_FATAL_FAILURE(round());
    const int descriptors = ProcEntries("fd");
    const int threads = ProcEntries("task");
    for (int later = 0; later < 3; ++later)
        ASSERT_NO_FATAL_FAILURE(round());
    EXPECT_EQ(ProcEntries("fd"), descriptors);
    EXPECT_EQ(ProcEntries("task"), threads);
}

// The program ends signed in, with a document's version still asked for: no answer can come
// once the plug-in and its link are gone, so the waiter hears it (a serializer's handler,
// which owns itself, is freed then; the sanitizer build finds it leaked otherwise).
TEST_F(ServerPluginTest, ThePluginsEndLetsGoOfTheDocumentWaiters)
{
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    ASSERT_TRUE(SignIn());
    test::CountingXmlWaiter waiter;
    SessionContext& session = GetSessionContext();
    ASSERT_TRUE(session.RequestXmlVersion("mesg.xml", &waiter));
    ASSERT_TRUE(session.RequestXmlVersion("alias.xml", new XMLHandler(nullptr, true)));

    // The program's end: the other plug-ins unload, then the manager goes with the built-in one.
    GetPluginManager().UnloadAllPlugins();
    DestroyPluginManager();
    EXPECT_EQ(waiter.abandoned, 1);
    EXPECT_EQ(waiter.answers, 0);
    EXPECT_TRUE(session.xmlVersionWaiters.empty());
}

// Put in front of the plug-in on its link: holds the first OnConnected until the plug-in's
// end has cleared reconnection, then lets the plug-in's own run, which turns it on again. A
// further connection is counted and refused, ending the thread for good, so that an end that
// lets the link come back fails the test instead of hanging it.
class ConnectHeldUntilTheEnd final : public Handler
{
public:
    ConnectHeldUntilTheEnd(Handler* plugin, std::atomic<int>& connections, std::atomic<bool>& held)
        : Handler(plugin, false), m_connections(connections), m_held(held)
    {
    }

    bool OnConnected() override
    {
        Session* session = GetSession();
        if (m_connections.fetch_add(1) > 0) {
            session->Disconnect(false);
            return false;
        }
        m_held = true;
        WaitWithoutPumping([session] { return !session->GetReconnect(); });
        return Handler::OnConnected();
    }

private:
    std::atomic<int>& m_connections;
    std::atomic<bool>& m_held;
};

// The program ends (or the plug-in is unloaded) just as the link comes up: the link ends for
// good with its connection instead of connecting again, which kept the end waiting for ever.
TEST_F(ServerPluginTest, ThePluginsEndWhileTheLinkComesUpEndsItForGood)
{
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    ZentravoPlugin* plugin = LoadServerPlugin();
    ASSERT_NE(plugin, nullptr);
    std::atomic<int> connections{0};
    std::atomic<bool> held{false};
    plugin->GetServerSession().SetHandler(
        new ConnectHeldUntilTheEnd(&plugin->GetProtocol(), connections, held), true);
    // The automatic sign-in at start: reconnection is on from the first attempt.
    ASSERT_TRUE(GetSessionContext().SignIn(false, true));
    ASSERT_TRUE(WaitWithoutPumping([&] { return held.load(); }));

    GetPluginManager().UnloadAllPlugins();
    DestroyPluginManager();
    EXPECT_EQ(connections, 1) << "the link connected again after the plug-in's end";
    EXPECT_EQ(m_server->GetConnectionCount(), 1);
}

TEST_F(ServerPluginTest, ConnectRefusesASecondLinkAndAMissingRecord)
{
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    ZentravoPlugin* plugin = nullptr;
    ASSERT_TRUE(SignIn(&plugin));
    EXPECT_FALSE(GetSessionContext().SignIn(false, false));
    EXPECT_FALSE(plugin->Connect(nullptr, false));
    EXPECT_EQ(m_server->GetConnectionCount(), 1);
}

TEST_F(ServerPluginTest, DomainSignInAsksForItsTargetAndEndsWhenNoTokenCanBeHad)
{
    test::LogCapture log;
    StartServer([](TestServer& server) {
        server.Always(testserver::When("VAZO1001C").Reply("VAZO1001R^88^HTTP/sso.example.com"));
        server.Always(testserver::LoginRule());
    });
    Operator* profile = UseProfile();
    profile->m_status = kStatusAway;
    GetSessionContext().settings.SetAt("UseLDAP", "1");
    ASSERT_NE(LoadServerPlugin(), nullptr);
    ASSERT_TRUE(GetSessionContext().SignIn(false, false));

    ASSERT_TRUE(WaitForEvent(9));
    ASSERT_TRUE(WaitForEvent(4));
    EXPECT_EQ(GetKerberosTarget().serviceName, "HTTP/sso.example.com");
    EXPECT_EQ(GetKerberosTarget().port, "88");
    EXPECT_EQ(GetSessionContext().loginStatus, kStatusAway);
    EXPECT_TRUE(log.ProgramLogContains("Failed to authorize on Kerberos server."));
    // The first command was the credentials request; no login went out.
    ASSERT_TRUE(m_server->WaitForClosed(1, test::kServerGuard));
    EXPECT_EQ(ReceivedCodes(1), (std::vector<std::string>{"VAZO1001C", "VAZO0006C"}));
}

// A port on the loopback that counts the connections made to it; it never answers.
class CountingListener final
{
public:
    CountingListener() { m_fd = test::ListenOnLoopback(16, m_port, SOCK_NONBLOCK); }
    ~CountingListener() { ::close(m_fd); }
    CountingListener(const CountingListener&) = delete;
    CountingListener& operator=(const CountingListener&) = delete;

    int GetPort() const { return m_port; }
    // The connections made so far.
    int CountAccepted()
    {
        for (int client; (client = ::accept(m_fd, nullptr, nullptr)) >= 0;) {
            ::close(client);
            ++m_accepted;
        }
        return m_accepted;
    }

private:
    int m_fd = -1;
    int m_port = 0;
    int m_accepted = 0;
};

struct UnaskedDomainCase
{
    const char* name;
    bool domainSignInAfterTheLogin; // "UseLDAP" is set once the plain login is done
};

void PrintTo(const UnaskedDomainCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnaskedDomainCredentialsTest : public ServerPluginTest,
                                     public ::testing::WithParamInterface<UnaskedDomainCase>
{
};

// Domain credentials this sign-in did not ask for start no domain sign-in: nothing connects
// to the port they name, and the session stays as it is.
TEST_P(UnaskedDomainCredentialsTest, OpenNoConnectionToTheNamedPort)
{
    const UnaskedDomainCase& c = GetParam();
    test::LogCapture log;
    CountingListener domain;
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    ASSERT_TRUE(SignIn());
    if (c.domainSignInAfterTheLogin)
        GetSessionContext().settings.SetAt("UseLDAP", "1");

    m_server->Push("VAZO1001R^" + std::to_string(domain.GetPort()) + "^host/localhost");
    // Either the line is set aside or a domain sign-in runs and ends.
    ASSERT_TRUE(WaitUntil([&] {
        return log.ProgramLogContains("Domain credentials that were not asked for") ||
               log.ProgramLogContains("on Kerberos server");
    }));
    platform::PumpMessages();

    EXPECT_EQ(domain.CountAccepted(), 0);
    EXPECT_TRUE(GetSessionContext().signedIn);
    EXPECT_EQ(std::count(m_events.begin(), m_events.end(), 9), 0);
    EXPECT_EQ(IndexOf(ReceivedCodes(1), "VAZO1001C"), -1);
    EXPECT_EQ(m_server->GetConnectionCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Settings, UnaskedDomainCredentialsTest,
                         ::testing::Values(UnaskedDomainCase{"DomainSignInOff", false},
                                           UnaskedDomainCase{"DomainSignInSetAfterTheLogin", true}),
                         [](const ::testing::TestParamInfo<UnaskedDomainCase>& info) {
                             return info.param.name;
                         });

// --- a sign-in stopped while its answer waits ------------------------------------------------

struct StoppedSignInCase
{
    const char* name;
    bool domain; // the first command asks for the domain credentials
};

void PrintTo(const StoppedSignInCase& c, std::ostream* os)
{
    *os << c.name;
}

class StoppedSignInTest : public test::SignInFixture,
                          public ::testing::WithParamInterface<StoppedSignInCase>
{
};

// The operator cancels the sign-in (or signs out) when the server's answer to the first command
// has already arrived and waits for the main thread: the answer belongs to a link that is gone.
// The operator is not shown signed in, no sign-in step runs on it, and no authorization error
// follows.
TEST_P(StoppedSignInTest, AnAnswerThatArrivedBeforeTheStopRunsNothing)
{
    const StoppedSignInCase& c = GetParam();
    CountingListener domain;
    StartServer([&](TestServer& server) {
        server.Always(
            testserver::When("VAZO1001C")
                .Reply("VAZO1001R^" + std::to_string(domain.GetPort()) + "^host/localhost"));
        server.Always(testserver::LoginRule());
    });
    UseProfile();
    if (c.domain)
        GetSessionContext().settings.SetAt("UseLDAP", "1");
    ZentravoPlugin* plugin = LoadServerPlugin();
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(GetSessionContext().SignIn(false, false));
    // The link is up and the first command went out; the answer is queued for this thread.
    ASSERT_TRUE(WaitForEvent(2));
    ASSERT_TRUE(WaitWithoutPumping([] { return GetQueuedServerMessageBytes() > 0; }));

    DisconnectServer();
    ASSERT_TRUE(WaitForEvent(4));
    platform::PumpMessages();

    EXPECT_EQ(m_events, (std::vector<int>{1, 2, 4}));
    EXPECT_FALSE(GetSessionContext().signedIn);
    EXPECT_EQ(GetSessionContext().loginInfo.accountNumber, "");
    EXPECT_EQ(domain.CountAccepted(), 0);
    EXPECT_EQ(m_server->GetConnectionCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(FirstCommands, StoppedSignInTest,
                         ::testing::Values(StoppedSignInCase{"Login", false},
                                           StoppedSignInCase{"DomainCredentials", true}),
                         [](const ::testing::TestParamInfo<StoppedSignInCase>& info) {
                             return std::string(info.param.name);
                         });

// --- a message of a link that ended, run after the next link is up --------------------------

struct EndedLinkMessageCase
{
    const char* name;
    // The line the first link brings just before it drops; run on the next link, it would
    // change that session's account number or the operator's status.
    std::string line;
};

void PrintTo(const EndedLinkMessageCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<EndedLinkMessageCase> EndedLinkMessageCases()
{
    testserver::LoginReply oldReply;
    oldReply.account = "2002";
    oldReply.serverTime = "20261214120000";
    oldReply.login = "op@example.com";
    return {
        {"LoginReply", oldReply.Line()},
        {"OwnStatusChange", testserver::StatusChangeLine("op@example.com", 1)},
    };
}

class EndedLinkMessageTest : public test::SignInFixture,
                             public ::testing::WithParamInterface<EndedLinkMessageCase>
{
};

// The first link brings a message and breaks before the main thread took it; the main thread
// runs it only once the next link is up, before it handled that link's coming up. The message
// belongs to the first link's session: it runs nothing, and the next link signs in as any
// other, its login first.
TEST_P(EndedLinkMessageTest, RunsNothingOnTheNextLink)
{
    const EndedLinkMessageCase& c = GetParam();
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    ZentravoPlugin* plugin = nullptr;
    ASSERT_TRUE(SignIn(&plugin));
    platform::PumpMessages();
    ASSERT_EQ(GetQueuedServerMessageBytes(), 0u);

    m_server->Push(c.line, 1);
    ASSERT_TRUE(WaitWithoutPumping([] { return GetQueuedServerMessageBytes() > 0; }));
    m_server->Drop(1);
    ASSERT_TRUE(m_server->WaitForConnections(2, test::kServerGuard));
    ASSERT_TRUE(WaitWithoutPumping([&] { return plugin->IsConnected(); }));

    ASSERT_TRUE(WaitForEvent(5, 2));
    EXPECT_EQ(m_events, (std::vector<int>{1, 2, 5, 3, 2, 5}));
    EXPECT_EQ(ReceivedCodes(2).front(), "VAZO0001C");
    EXPECT_EQ(GetSessionContext().GetAccountNumber(), "1001");
    EXPECT_EQ(GetSessionContext().status, kStatusOnline);
}

INSTANTIATE_TEST_SUITE_P(Messages, EndedLinkMessageTest,
                         ::testing::ValuesIn(EndedLinkMessageCases()),
                         [](const ::testing::TestParamInfo<EndedLinkMessageCase>& info) {
                             return std::string(info.param.name);
                         });

// --- a message of a session that ended before the main thread ran it -----------------------

struct EndedSessionMessageCase
{
    const char* name;
    // Lines the server sends in one piece just before the session ends; the last one is the
    // operator's own status turning to away.
    std::vector<std::string> lines;
    enum class End {
        SignOut,           // the operator signs out before the main thread ran them
        ByTheFirstLine,    // the first line ends the session itself
        LinkLostUnderABox, // the first line's box is open while the link is reported lost
    } end;
    std::vector<int> events;
};

void PrintTo(const EndedSessionMessageCase& c, std::ostream* os)
{
    *os << c.name;
}

class EndedSessionMessageTest : public test::SignInFixture,
                                public ::testing::WithParamInterface<EndedSessionMessageCase>
{
};

// The session is cleared while a message of its link still waits for the main thread: run then,
// the own status change would set the status of a session that is over and, once the link was
// reported down, show the operator signed in again without a link.
TEST_P(EndedSessionMessageTest, RunsNothingOnTheClearedSession)
{
    const EndedSessionMessageCase& c = GetParam();
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    ZentravoPlugin* plugin = nullptr;
    ASSERT_TRUE(SignIn(&plugin));
    platform::PumpMessages();
    ASSERT_EQ(GetQueuedServerMessageBytes(), 0u);
    if (c.end == EndedSessionMessageCase::End::LinkLostUnderABox) {
        m_boxes.whileOpen = [&] {
            m_boxes.whileOpen = nullptr;
            m_server->Drop(1);
            ASSERT_TRUE(WaitForEvent(3));
        };
    }

    std::string bytes;
    std::size_t queued = 0;
    for (const std::string& line : c.lines) {
        bytes += line + "\n";
        queued += ServerMessageJobBytes(ServerMessageJob{nullptr, nullptr, DecodeLine(line), 0});
    }
    m_server->PushRaw(bytes, 1);
    ASSERT_TRUE(WaitWithoutPumping([&] { return GetQueuedServerMessageBytes() >= queued; }));

    switch (c.end) {
    case EndedSessionMessageCase::End::SignOut:
        DisconnectAll();
        platform::PumpMessages();
        break;
    case EndedSessionMessageCase::End::ByTheFirstLine:
        ASSERT_TRUE(WaitForEvent(4));
        platform::PumpMessages();
        break;
    case EndedSessionMessageCase::End::LinkLostUnderABox:
        ASSERT_TRUE(WaitForEvent(5, 2));
        break;
    }

    EXPECT_EQ(m_events, c.events);
    EXPECT_EQ(GetSessionContext().status, kStatusOnline);
    EXPECT_EQ(std::count(m_frame.paneStates.begin(), m_frame.paneStates.end(), kStatusAway), 0);
    EXPECT_EQ(GetSessionContext().signedIn,
              c.end == EndedSessionMessageCase::End::LinkLostUnderABox);
}

std::vector<EndedSessionMessageCase> EndedSessionMessageCases()
{
    const std::string away = testserver::StatusChangeLine("op@example.com", 1);
    using End = EndedSessionMessageCase::End;
    return {
        {"SignOut", {away}, End::SignOut, {1, 2, 5, 4}},
        {"SignedInElsewhere", {"VAZO5003F", away}, End::ByTheFirstLine, {1, 2, 5, 4}},
        {"SignedOutRemotely", {"VAZO0052R^1", away}, End::ByTheFirstLine, {1, 2, 5, 4}},
        // The next link signs in as any other: its login, then its own status.
        {"LinkLostUnderABox", {"VAZO5016F", away}, End::LinkLostUnderABox, {1, 2, 5, 3, 2, 5}},
    };
}

INSTANTIATE_TEST_SUITE_P(Ends, EndedSessionMessageTest,
                         ::testing::ValuesIn(EndedSessionMessageCases()),
                         [](const ::testing::TestParamInfo<EndedSessionMessageCase>& info) {
                             return std::string(info.param.name);
                         });

// --- status and presence -------------------------------------------------------------------

TEST_F(ServerPluginTest, StatusChangesArePublishedWithTheirWireCodes)
{
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    ASSERT_TRUE(SignIn());
    SessionContext& session = GetSessionContext();

    struct Row
    {
        int status;
        std::optional<std::string> text;
        Fields expected;
    };
    const Row rows[] = {
        {kStatusAway, std::nullopt, {"VAZO0009C", "$", "1", "$", "0", "0"}},
        {kStatusOffline, std::nullopt, {"VAZO0009C", "$", "2", "$", "0", "0"}},
        {kStatusFreeForChat,
         std::string("Back at 3 - ask me"),
         {"VAZO0009C", "$", "3", "Back at 3 - ask me", "0", "0"}},
        {kStatusInvisible, std::nullopt, {"VAZO0009C", "$", "5", "$", "0", "0"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        session.SetStatus(row.status, row.text);
        const auto command = m_server->WaitForCommand(Pattern("VAZO0009C"), test::kServerGuard);
        ASSERT_TRUE(command);
        EXPECT_EQ(command->fields, row.expected);
        EXPECT_EQ(session.status, row.status);
    }
    EXPECT_EQ(session.previousStatus, kStatusFreeForChat);
    EXPECT_EQ(m_frame.statuses, (std::vector<int>{7, 6, 10, 12}));
    // The signed-in statuses are kept with the profile, off-line is not.
    EXPECT_EQ(GetOperatorStore().GetCurrent()->m_status, kStatusInvisible);
}

TEST_F(ServerPluginTest, PresenceOfTheOperatorAndColleaguesReachesTheSessionAndTheStore)
{
    StartServer([](TestServer& server) {
        server.Always(testserver::LoginRule());
        server.Always(testserver::ProcRule("getRizerodDictionary", Dictionary()));
    });
    UseProfile();
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitUntil([] { return !GetRizerodStore().GetDictionary().empty(); }));
    RizerodStore& store = GetRizerodStore();
    AddContact("c2", "anna@example.com");
    AddContact("c5", "help@example.com", "support");

    // The operator's own status changed elsewhere: recorded, not sent, and the sign-in's
    // "OnEvent" 5 is not fired again.
    m_server->Push(testserver::StatusChangeLine("op@example.com", 1));
    ASSERT_TRUE(WaitUntil([] { return GetSessionContext().status == kStatusAway; }));
    // Properties find the contact whatever the case of the id; the presence is stored only
    // under the exact address.
    m_server->Push(testserver::OperatorSignedInLine("Anna@Example.com", 3, "4242"));
    ASSERT_TRUE(WaitUntil([&] { return store.GetRizerodProperty("c2", "licence") == "4242"; }));
    EXPECT_EQ(store.FindRizerod("c2")->GetUin("ZENTRAVO"), nullptr);
    // A colleague signs in with a text; the account field "$" is the operator's own.
    m_server->Push(testserver::OperatorSignedInLine("anna@example.com", 3, "$", "Lunch & back"));
    ASSERT_TRUE(WaitUntil([&] {
        const Uin* uin = store.FindRizerod("c2")->GetUin("ZENTRAVO");
        return uin && uin->status == kStatusFreeForChat;
    }));
    EXPECT_EQ(store.FindRizerod("c2")->GetUin("ZENTRAVO")->description, "Lunch & back");
    EXPECT_EQ(store.FindRizerod("c2")->GetUin("ZENTRAVO")->value2, 3);
    // The support contact's text is not shown; off-line clears "ssl".
    m_server->Push(testserver::StatusChangeLine("help@example.com", 0, "Open 9-17"));
    m_server->Push(testserver::OperatorSignedOutLine("anna@example.com"));
    ASSERT_TRUE(WaitUntil([&] {
        const Uin* uin = store.FindRizerod("c2")->GetUin("ZENTRAVO");
        return uin && uin->status == kStatusOffline;
    }));

    EXPECT_EQ(std::count(m_events.begin(), m_events.end(), 5), 1);
    EXPECT_EQ(GetSessionContext().status, kStatusAway);
    EXPECT_FALSE(m_server->WaitForCommand(Pattern("VAZO0009C"), testserver::Milliseconds(200)));
    EXPECT_EQ(store.GetRizerodProperty("c2", "licence"), GetSessionContext().GetAccountNumber());
    EXPECT_EQ(store.GetRizerodProperty("c2", "version"), "6.0.0.2");
    EXPECT_EQ(store.GetRizerodProperty("c2", "host"), "localhost");
    EXPECT_EQ(store.GetRizerodProperty("c2", "ssl"), "0");
    EXPECT_TRUE(store.FindRizerod("c2")->GetUin("ZENTRAVO")->offline);
    EXPECT_EQ(store.GetRizerodProperty("c2", "ip"), "127.0.0.1");
    const Uin* help = store.FindRizerod("c5")->GetUin("ZENTRAVO");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->status, kStatusOnline);
    EXPECT_EQ(help->description, "");
}

// --- tickets -------------------------------------------------------------------------------

// The addresses the program would open in the browser while it lives; the earlier opener is
// put back also when a check ends the test early.
struct OpenedUrls
{
    OpenedUrls()
        : previous(SetUrlOpener([this](const std::string& address) {
              opened.push_back(address);
              return true;
          }))
    {
    }
    ~OpenedUrls() { SetUrlOpener(previous); }
    OpenedUrls(const OpenedUrls&) = delete;
    OpenedUrls& operator=(const OpenedUrls&) = delete;

    std::vector<std::string> opened;
    UrlOpener previous;
};

TEST_F(ServerPluginTest, TicketsAreRandomAndTheirAddressIsEncoded)
{
    OpenedUrls urls;
    const std::vector<std::string>& opened = urls.opened;
    StartServer([](TestServer& server) {
        server.Always(testserver::LoginRule());
        server.Expect(testserver::When("VAZO0039C").Reply("VAZO0039R^1"));
        server.Expect(testserver::When("VAZO0039C").Reply("VAZO0039R^0"));
        server.Always(testserver::When("VAZO0078C"));
    });
    UseProfile("op+test@example.com");
    ASSERT_TRUE(SignIn());
    SessionContext& session = GetSessionContext();

    ASSERT_TRUE(session.OpenWebPanel());
    const auto first = m_server->WaitForCommand(Pattern("VAZO0039C"), test::kServerGuard);
    ASSERT_TRUE(first);
    const std::string ticket = first->fields[1];
    EXPECT_EQ(ticket.size(), 32u);
    EXPECT_EQ(ticket.find_first_not_of("0123456789abcdef"), std::string::npos);
    ASSERT_TRUE(WaitUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened.front(), "https://panel.example.com?op_id=op%2Btest@example.com&ticket=" +
                                  ticket + "&set_lang=en");

    ASSERT_TRUE(session.RequestPanelTicket(1));
    const auto second = m_server->WaitForCommand(Pattern("VAZO0039C"), test::kServerGuard);
    ASSERT_TRUE(second);
    EXPECT_NE(second->fields[1], ticket);
    ASSERT_TRUE(WaitUntil([&] { return !m_boxes.Texts().empty(); }));
    EXPECT_EQ(m_boxes.Texts().front(), "Failed to open control panel.\nReason: The server did "
                                       "not grant access to the control panel.");

    ASSERT_TRUE(session.RequestProxyTicket());
    ASSERT_TRUE(session.RequestProxyTicket());
    const auto gateway1 = m_server->WaitForCommand(Pattern("VAZO0078C"), test::kServerGuard);
    const auto gateway2 = m_server->WaitForCommand(Pattern("VAZO0078C"), test::kServerGuard);
    ASSERT_TRUE(gateway1 && gateway2);
    EXPECT_NE(gateway1->fields[1], gateway2->fields[1]);
    std::uint32_t halves[2];
    std::memcpy(halves, session.proxyTicket.data(), sizeof halves);
    EXPECT_EQ(gateway2->fields[1],
              std::to_string(static_cast<std::uint64_t>(halves[1]) << 32 | halves[0]));
}

// The control panel opens with the server's answer to its ticket: a link lost before that
// answer, or one that is down when the panel is asked for, leaves the operator told why
// rather than waiting for a browser that never opens.
TEST_F(ServerPluginTest, AControlPanelWhoseTicketGetsNoAnswerIsToldAsNotOpened)
{
    OpenedUrls urls;
    const std::vector<std::string>& opened = urls.opened;
    StartServer([](TestServer& server) {
        server.Always(testserver::LoginRule());
        // The ticket is taken in silence: its answer never comes.
        server.Always(testserver::When("VAZO0039C"));
    });
    UseProfile();
    ZentravoPlugin* plugin = nullptr;
    ASSERT_TRUE(SignIn(&plugin));
    SessionContext& session = GetSessionContext();
    const std::string notOpened =
        "Failed to open control panel.\nReason: The connection to the server is down, or it "
        "was lost before the server answered. Open the control panel again once you are back "
        "online.";

    ASSERT_TRUE(session.OpenWebPanel());
    ASSERT_TRUE(m_server->WaitForCommand(Pattern("VAZO0039C"), test::kServerGuard));
    m_server->Drop(1);
    ASSERT_TRUE(WaitUntil([&] { return !m_boxes.Texts().empty(); }));
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{notOpened});
    // Signed in again, the ended link's wait is not told a second time.
    ASSERT_TRUE(WaitForEvent(5, 2));

    // Without the link the ticket does not go out at all.
    DisconnectServer();
    ASSERT_TRUE(WaitUntil([&] { return !plugin->IsConnected(); }));
    ASSERT_TRUE(session.OpenWebPanel());
    EXPECT_EQ(m_boxes.Texts(), (std::vector<std::string>{notOpened, notOpened}));
    EXPECT_TRUE(opened.empty());
}

TEST_F(ServerPluginTest, HandlersAnswerTheStatusMenuAndIconRequests)
{
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    ZentravoPlugin* plugin = nullptr;
    ASSERT_TRUE(SignIn(&plugin));

    const std::pair<int, int> icons[] = {{3, 2},  {5, 2},  {6, 0},  {7, 1}, {8, 5},
                                         {10, 3}, {11, 4}, {12, 7}, {9, -1}};
    for (const auto& [status, image] : icons) {
        std::int32_t index = -1;
        EXPECT_EQ(plugin->OnCommand(u"GetIconIndex", static_cast<std::uintptr_t>(status),
                                    reinterpret_cast<std::uintptr_t>(&index)),
                  0);
        EXPECT_EQ(index, image) << status;
    }

    // Signed in, the current status is disabled in the status menu.
    GetSessionContext().SetStatus(kStatusAway);
    platform::Menu menu;
    EXPECT_EQ(plugin->OnCommand(u"GetMouseMenu", 0, reinterpret_cast<std::uintptr_t>(&menu)), 0);
    // "Free for Chat" and "Free for Call" need the callback right.
    EXPECT_EQ(menu.GetMenuItemCount(), 8);
    EXPECT_EQ(menu.GetMenuState(kCmdStatusFreeForChat, platform::MF_BYCOMMAND),
              platform::MENU_ITEM_NONE);
    EXPECT_NE(menu.GetMenuState(kCmdStatusAway, platform::MF_BYCOMMAND) & platform::MF_GRAYED, 0u);
    EXPECT_EQ(menu.GetMenuState(kCmdStatusAvailable, platform::MF_BYCOMMAND) & platform::MF_GRAYED,
              0u);

    // "Sign Out" goes to the main window; "Offline" ends the link.
    EXPECT_EQ(plugin->OnCommand(u"ProtocolHandler", kCmdSignOut, 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return !m_mainWindowCommands.empty(); }));
    EXPECT_EQ(m_mainWindowCommands.front(), kCmdSignOut);
    EXPECT_EQ(plugin->OnCommand(u"ProtocolHandler", kCmdStatusOffline, 0), 0);
    ASSERT_TRUE(WaitForEvent(4));
    EXPECT_EQ(plugin->OnCommand(u"Unknown", 0, 0), 1);
}

} // namespace
} // namespace vexlo
