/*
 * Checks the scripted test server from outside, by talking to it over real TLS sockets and
 * comparing the exact bytes that come back, and checks the scenario text that can program it. The
 * fixture prepares a certificate authority, the trust in it and a server certificate, then hands
 * out servers that are not started yet, so a test can add rules before the first connection. A raw
 * client connects, sends lines and collects what it receives. Server and sessions work in the
 * background, so a test waits for an event or a text before it compares totals. The parser tests
 * need no server and work on the scenario object alone.
 */
#include "testserver/test_server.h"

#include "server/session.h"
#include "testserver/scenario.h"
#include "tests/server/session_fixture.h"
#include "tests/support/temp_home.h"
#include "tests/support/tls_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace vexlo::testserver {
namespace {

using namespace std::chrono_literals;
using test::RecordingHandler;

// The server's waits take Milliseconds, so the shared limit is converted once here. It bounds a
// wait that would otherwise hang the test when the awaited event never comes.
constexpr auto kGuard = std::chrono::duration_cast<Milliseconds>(test::kGuard);

// A raw client: a session over verified TLS whose handler notes the bytes it receives.
struct RawClient
{
    // The session gets the address of a member, so a RawClient must stay where it was built; a
    // copied or moved session would still point at the old handler.
    RawClient() { session.SetHandler(&handler, false); }
    // Runs while both members are still alive. The tests declare their clients after the server,
    // so a client also disconnects before its server is destroyed, even when a failed ASSERT
    // leaves the test early.
    ~RawClient() { session.Disconnect(true); }

    // Blocks until the handler has noted the connection and returns false if that does not happen.
    // The name "localhost" has to be one the fixture's certificate was issued for, because the
    // session verifies it.
    bool Connect(TestServer& server)
    {
        session.Connect(server.GetAddress("localhost"), true);
        return handler.WaitFor("connected");
    }
    // Adds the line end that completes a command, so callers pass the bare text. Fields must
    // already be escaped, as nothing is encoded here.
    void Send(const std::string& line) { session.SendText(line + "\n"); }

    // Declared before the session so that it is destroyed after it: the session holds a pointer to
    // this handler.
    RecordingHandler handler;
    Session session;
};

class TestServerTest : public ::testing::Test
{
protected:
    // Members are initialised in the order they are declared, not the order written here, and each
    // step uses an earlier one: the directory gives the authority its path, the authority gives
    // its file to the trust store and then issues the certificate.
    TestServerTest()
        : m_ca(m_dir.path()), m_trust(m_ca.caFile()), m_cert(m_ca.Issue({"localhost", "127.0.0.1"}))
    {
    }

    // Returns a server that is configured but not listening. The port and address are of use only
    // after the test has called Start.
    std::unique_ptr<TestServer> MakeServer()
    {
        TestServer::Options options;
        options.certFile = m_cert.certFile;
        options.keyFile = m_cert.keyFile;
        return std::make_unique<TestServer>(options);
    }

    // Keep this first: the authority is built on its path, and as the first member it is destroyed
    // last, after the trust store and the authority.
    test::TempDir m_dir;
    test::TestCa m_ca;
    test::ScopedTrustStore m_trust;
    test::CertificateFiles m_cert;
};

TEST_F(TestServerTest, OneShotRulesAnswerOnceAndTheNewestStandingRuleWins)
{
    auto server = MakeServer();
    server->Always(When("VAZO0071C").Reply("VAZO0071R^0"));
    // The bare pattern above also matches "VAZO0071C^mine", so both rules fit that command and the
    // later one must answer it. Plain "VAZO0071C" lacks the field and falls back to the older
    // rule.
    server->Always(When("VAZO0071C^mine").Reply("VAZO0071R^mine"));
    server->Expect(Rule(Pattern("VAZO0080C").Field(1, "v1")).Reply("VAZO0080R^v1^1^$"));
    ASSERT_TRUE(server->Start()) << server->GetError();
    RawClient client;
    ASSERT_TRUE(client.Connect(*server));

    client.Send("VAZO0071C^mine");
    client.Send("VAZO0071C");
    client.Send("VAZO0080C^v1");
    // The same command again, after the one-shot rule has been used up by the first: it must stay
    // without an answer.
    client.Send("VAZO0080C^v1");
    ASSERT_TRUE(client.handler.WaitReceived("VAZO0080R"));
    // The reply only proves that the first VAZO0080C was handled. Two waits are needed, one for
    // each time it was sent, before the list of unanswered commands can be checked.
    ASSERT_TRUE(server->WaitForCommand(Pattern("VAZO0080C"), kGuard));
    ASSERT_TRUE(server->WaitForCommand(Pattern("VAZO0080C"), kGuard));
    EXPECT_EQ(client.handler.Received(), "VAZO0071R^mine\nVAZO0071R^0\nVAZO0080R^v1^1^$\n");
    EXPECT_TRUE(server->AllExpectationsMet());
    const auto unanswered = server->GetUnanswered();
    ASSERT_EQ(unanswered.size(), 1u);
    EXPECT_EQ(unanswered[0].line, "VAZO0080C^v1");
}

TEST_F(TestServerTest, ACommandThatCameBeforeItsRuleIsAnsweredWhenTheRuleIsSet)
{
    auto server = MakeServer();
    ASSERT_TRUE(server->Start());
    RawClient client;
    ASSERT_TRUE(client.Connect(*server));
    client.Send("VAZO0001C^alice^secret");
    ASSERT_TRUE(server->WaitForCommand(Pattern("VAZO0001C"), kGuard));
    // An unanswered command is not an unmet expectation: only rules set with Expect count here.
    EXPECT_TRUE(server->AllExpectationsMet()); // nothing expected yet

    // The pattern names only the leading fields, so the extra "secret" does not prevent the match.
    // In the reply {1} is the field after the command name, here "alice". The returned number
    // identifies the rule for WaitForRule.
    const int rule = server->Expect(When("VAZO0001C^alice").Reply("VAZO0001R^{1}"));
    EXPECT_TRUE(server->WaitForRule(rule, kGuard));
    EXPECT_TRUE(client.handler.WaitReceived("VAZO0001R^alice\n"));
    // The late answer also takes the command off the unanswered list.
    EXPECT_TRUE(server->GetUnanswered().empty());
}

TEST_F(TestServerTest, RepliesFillInTheCommandsFieldsAndKeepTheirOrder)
{
    auto server = MakeServer();
    // The three answers belong to one command. The second and third have no delay of their own,
    // yet must wait behind the first one's 150 ms.
    server->Always(When("VAZO0084C")
                       .ReplyAfter(150ms, "VAZO0084R^{1}^1^2^0")
                       .Reply("VAZO0085R^{1}^{3}^{9}")
                       .Respond([](const Received& command) {
                           // The function builds its line with ServerLine, which escapes the
                           // fields: "x-y^z" leaves as "x&#45;y&#94;z", so the caret inside the
                           // value is not taken for a field separator.
                           return std::vector<Send>{
                               {0ms, ServerLine("VAZO0100R", {command.fields[2], "x-y^z"})}};
                       }));
    server->Always(When("VAZO0009C").Reply("VAZO0009R^{now}"));
    ASSERT_TRUE(server->Start());
    RawClient client;
    ASSERT_TRUE(client.Connect(*server));

    // Field 1 is "7", field 2 "get&#45;it" and field 3 "a&amp;b". There is no field 9, so {9}
    // comes out as "$".
    client.Send("VAZO0084C^7^get&#45;it^a&amp;b");
    ASSERT_TRUE(client.handler.WaitReceived("VAZO0100R"));
    // The late first reply holds back the ones after it; escapes survive the round trip.
    EXPECT_EQ(client.handler.Received(), "VAZO0084R^7^1^2^0\n"
                                         "VAZO0085R^7^a&amp;b^$\n"
                                         "VAZO0100R^get&#45;it^x&#45;y&#94;z\n");
    client.Send("VAZO0009C");
    ASSERT_TRUE(client.handler.WaitReceived("VAZO0009R^"));
    ASSERT_TRUE(client.handler.WaitReceived("VAZO0009R^2")); // the year, in 14 digits
    const std::string received = client.handler.Received();
    // The prefix "VAZO0009R^" is 10 characters long, so the cut starts at the stamp and takes 15
    // characters: 14 digits and the line end. The first non-digit must then be at index 14; a
    // shorter stamp gives a smaller index and a longer one gives npos.
    const std::string stamp = received.substr(received.find("VAZO0009R^") + 10, 15);
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), 14u) << stamp;
}

TEST_F(TestServerTest, EveryNewGroupReplyGetsTheNextGroupId)
{
    auto server = MakeServer();
    server->Always(When("VAZO0025C").Reply("VAZO0025R^{group}"));
    ASSERT_TRUE(server->Start());
    RawClient client;
    ASSERT_TRUE(client.Connect(*server));
    client.Send("VAZO0025C^First");
    client.Send("VAZO0025C^Second");
    // The leading line end makes this wait for the second reply, as the first one has nothing
    // before it.
    ASSERT_TRUE(client.handler.WaitReceived("\nVAZO0025R^"));
    const std::string received = client.handler.Received();
    const int first = std::stoi(received.substr(10));
    // From the line end it is 1 character to the next line and 10 more past "VAZO0025R^", hence
    // 11. stoi stops at the line end after the number.
    const int second = std::stoi(received.substr(received.find('\n') + 11));
    EXPECT_GE(first, 2001);
    EXPECT_EQ(second, first + 1);
}

TEST_F(TestServerTest, PortInAReplyIsThePortTheServerListensOn)
{
    auto server = MakeServer();
    server->Always(When("VAZO0001C").Reply("VAZO0001R^localhost:{port}"));
    ASSERT_TRUE(server->Start());
    RawClient client;
    ASSERT_TRUE(client.Connect(*server));
    client.Send("VAZO0001C^op");
    // Built after Start, when the port is known.
    const std::string expected = "VAZO0001R^localhost:" + std::to_string(server->GetPort());
    ASSERT_TRUE(client.handler.WaitReceived(expected)) << client.handler.Received();
    // Without a known port the placeholder stays as it is written.
    EXPECT_EQ(testserver::ExpandReply("a:{port}", testserver::Received{}), "a:{port}");
}

TEST_F(TestServerTest, PushesGoToTheConnectionAskedForAndEveryLineIsRecorded)
{
    auto server = MakeServer();
    ASSERT_TRUE(server->Start());
    RawClient first;
    RawClient second;
    ASSERT_TRUE(first.Connect(*server));
    // Waiting here before the second client connects fixes the numbering: the first client is
    // connection 1, the second is 2.
    ASSERT_TRUE(server->WaitForConnections(1, kGuard));
    ASSERT_TRUE(second.Connect(*server));
    ASSERT_TRUE(server->WaitForConnections(2, kGuard));

    server->Push("VAZO0007R^to-first", 1);
    // Without a number the line goes to both clients. It also serves as a marker: had the line for
    // connection 1 gone astray, it would stand before this one in the second client's bytes.
    server->Push("VAZO1009S^everyone");
    ASSERT_TRUE(second.handler.WaitReceived("VAZO1009S"));
    ASSERT_TRUE(first.handler.WaitReceived("VAZO1009S"));
    EXPECT_EQ(first.handler.Received(), "VAZO0007R^to-first\nVAZO1009S^everyone\n");
    EXPECT_EQ(second.handler.Received(), "VAZO1009S^everyone\n");

    first.Send("VAZO0071C");
    second.Send("VAZO0072C");
    // Two connections have no common order, so the commands may arrive either way round. The waits
    // therefore have to find a command that came in before they were called.
    ASSERT_TRUE(server->WaitForCommand(Pattern("VAZO0072C"), kGuard));
    ASSERT_TRUE(server->WaitForCommand(Pattern("VAZO0071C"), kGuard));
    EXPECT_EQ(server->GetReceivedLines(1), std::vector<std::string>{"VAZO0071C"});
    EXPECT_EQ(server->GetReceivedLines(2), std::vector<std::string>{"VAZO0072C"});

    // The client's orderly goodbye has no line end; it is recorded all the same.
    first.session.SetSendGoodbye(true);
    first.session.Disconnect(true);
    ASSERT_TRUE(server->WaitForClosed(1, kGuard));
    // The record of a connection can still be read after it has closed, and closing connection 1
    // leaves connection 2 open.
    EXPECT_EQ(server->GetReceivedLines(1), (std::vector<std::string>{"VAZO0071C", "VAZO0006C"}));
    EXPECT_TRUE(server->IsOpen(2));
}

TEST_F(TestServerTest, DropResetsCloseEndsInOrderAndStallLetsTheClientTimeOut)
{
    auto server = MakeServer();
    ASSERT_TRUE(server->Start());
    {
        // Each client lives in its own block, so it is gone before the next one connects and the
        // calls without a connection number meet one live client.
        RawClient client;
        ASSERT_TRUE(client.Connect(*server));
        server->Drop();
        ASSERT_TRUE(client.handler.WaitFor("disconnected"));
        EXPECT_NE(client.handler.LastError(), 0); // a reset
    }
    {
        RawClient client;
        ASSERT_TRUE(client.Connect(*server));
        server->Push("VAZO5003F");
        server->Close();
        ASSERT_TRUE(client.handler.WaitFor("disconnected"));
        EXPECT_EQ(client.handler.LastError(), 0);
        EXPECT_EQ(client.handler.Received(), "VAZO5003F\n"); // what was queued went first
    }
    {
        RawClient client;
        // Set before connecting, so that the limit is in force when the server goes silent.
        client.session.SetInactivityLimit(1);
        ASSERT_TRUE(client.Connect(*server));
        const int connection = server->GetLastConnection();
        // The count includes the two connections that have already ended, so this third client
        // makes it 3.
        ASSERT_TRUE(server->WaitForConnections(3, kGuard));
        // The stall has to begin before the command is sent, or the server could read it at once.
        server->Stall(true);
        client.Send("VAZO0071C");
        ASSERT_TRUE(client.handler.WaitFor("timeout"));
        ASSERT_TRUE(client.handler.WaitFor("disconnected"));
        server->Stall(false);
        ASSERT_TRUE(server->WaitForClosed(connection, kGuard));
        // Stalled means unread: the command is read once the stall ends.
        EXPECT_EQ(server->GetReceivedLines(connection), std::vector<std::string>{"VAZO0071C"});
    }
}

// --- scenarios ----------------------------------------------------------------------------------

TEST(ScenarioTest, ParsesRulesStepsAndReportsTheLineOfAMistake)
{
    const struct
    {
        const char* name;
        std::string text;
        std::string error; // empty: valid
        // The zeros are also what a failed parse must leave behind. In "unknown step" a valid "on"
        // rule comes before the mistake, yet 0 rules are expected: nothing of a faulty text is
        // kept.
        std::size_t rules = 0;
        // In "everything" the steps are expect, send after, sleep, ping, stall and close, which
        // makes 6. The "on" block is the single rule, indented sends belong to the line above
        // them, and the comment and keepalive lines count as neither. A timed "at" line is a step
        // too.
        std::size_t steps = 0;
    } cases[] = {
        {"everything",
         "# comment\n"
         "keepalive 20000\n"
         "on VAZO0071C\n"
         "    send VAZO0071R^0\n"
         "\tsend after 5 VAZO0071R^1\n"
         "\n"
         "expect VAZO0001C^*^x\n"
         "    send VAZO0001R^{1}\n"
         "send after 10 VAZO0007R^v1\r\n"
         "sleep 5\nping\nstall 10\nclose\n",
         "", 1, 6},
        {"drop ends", "expect VAZO0001C\ndrop", "", 0, 2},
        {"unknown step", "on VAZO0071C\n  send x\nwait 5\n", "line 3: unknown step \"wait\""},
        {"send without a rule", "sleep 5\n    send VAZO0071R\n",
         "line 2: \"send\" is indented but follows no \"on\" or \"expect\""},
        {"bad delay", "send after soon VAZO0071R\n", "line 1: \"after\" wants milliseconds"},
        {"empty send", "on X\n    send\n", "line 2: \"send\" wants a line"},
        {"pattern missing", "\n\nexpect\n", "line 3: \"expect\" wants a command pattern"},
        {"sleep without time", "sleep\n", "line 1: \"sleep\" wants milliseconds"},
        {"ping with words", "ping twice\n", "line 1: \"ping\" takes nothing after it"},
        {"timed line", "at 60000 VAZO0052R^0\nexpect VAZO0001C\n", "", 0, 2},
        {"timed line without time", "at soon VAZO0052R^0\n", "line 1: \"at\" wants milliseconds"},
        {"timed line without line", "at 500\n", "line 1: \"at\" wants a line"},
        {"other step indented", "on X\n    sleep 5\n",
         "line 2: only \"send\" lines belong to a rule"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario scenario;
        std::string error;
        EXPECT_EQ(scenario.Parse(c.text, &error), c.error.empty());
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(scenario.GetRuleCount(), c.rules);
        EXPECT_EQ(scenario.GetStepCount(), c.steps);
    }
}

TEST(ScenarioTest, TheDemoScenarioLoads)
{
    Scenario scenario;
    std::string error;
    // The macro is a string literal that the compiler joins directly to the file name, so it has
    // to bring its own path separator.
    EXPECT_TRUE(scenario.Load(VEXLO_TESTSERVER_SCENARIOS "demo.scenario", &error)) << error;
    EXPECT_GT(scenario.GetStepCount(), 0u);
    EXPECT_FALSE(scenario.Load("/nonexistent/x.scenario", &error));
    EXPECT_EQ(error, "cannot read /nonexistent/x.scenario");
}

TEST_F(TestServerTest, TheScriptRunsFromTheTopForEveryConnection)
{
    Scenario scenario;
    ASSERT_TRUE(scenario.Parse("on VAZO0071C\n"
                               "    send VAZO0071R^0\n"
                               "expect VAZO0001C\n"
                               "    send VAZO0001R^{1}\n"
                               "send after 20 VAZO0007R^v1\n"
                               "ping\n"
                               "expect VAZO0080C^v1\n"
                               "    send VAZO0080R^v1^1\n"
                               "close\n"));
    auto server = MakeServer();
    // Installed before Start, so the first connection already finds the rules and the script.
    scenario.Install(*server);
    ASSERT_TRUE(server->Start());
    // The second login runs the same script after the first run has used it to the end. Getting
    // the same replies shows that the one-shot expectations are set afresh for the new connection.
    for (const std::string login : {"alice", "bob"}) {
        SCOPED_TRACE(login);
        RawClient client;
        ASSERT_TRUE(client.Connect(*server));
        client.Send("VAZO0071C");
        client.Send("VAZO0001C^" + login);
        // The script has passed its delayed send once the ping arrives. The last command then
        // meets the second expectation, whose answer must go out before the close.
        ASSERT_TRUE(client.handler.WaitReceived("VAZO_PING\n"));
        client.Send("VAZO0080C^v1");
        ASSERT_TRUE(client.handler.WaitFor("disconnected"));
        EXPECT_EQ(client.handler.Received(), "VAZO0071R^0\nVAZO0001R^" + login +
                                                 "\nVAZO0007R^v1\nVAZO_PING\nVAZO0080R^v1^1\n");
    }
    EXPECT_TRUE(server->AllExpectationsMet());
}

TEST_F(TestServerTest, RulesOfALoginWinOverTheGeneralOnesAndTheScript)
{
    Scenario scenario;
    ASSERT_TRUE(scenario.Parse("on VAZO0071C\n"
                               "    send VAZO0071R^0\n"
                               "on VAZO0071C @sup@x.example\n"
                               "    send VAZO0071R^9\n"
                               "on VAZO0001C @sup@x.example\n"
                               "    send VAZO0001R^8462\n"
                               "proc getMyProfile\n"
                               "    row c1^11^normal\n"
                               "proc getMyProfile @sup@x.example\n"
                               "    row c9^11^support\n"
                               "expect VAZO0001C\n"
                               "    send VAZO0001R^1001\n"));
    // The table for the single login must not replace or extend this one. Were the general table
    // absent, at() would throw and fail the test.
    ASSERT_EQ(scenario.GetProcTables().at("getMyProfile"),
              (std::vector<std::vector<std::string>>{{"c1", "11", "normal"}}))
        << "the general table stays the procedure's table";
    auto server = MakeServer();
    scenario.Install(*server);
    ASSERT_TRUE(server->Start());
    const std::pair<const char*, const char*> logins[] = {
        {"ann", "VAZO0001R^1001\nVAZO0071R^0\nVAZO0084R^1^1^3^0\nVAZO0085R^1^c1^11^normal\n"},
        {"sup@x.example",
         "VAZO0001R^8462\nVAZO0071R^9\nVAZO0084R^1^1^3^0\nVAZO0085R^1^c9^11^support\n"}};
    for (const auto& [login, expected] : logins) {
        SCOPED_TRACE(login);
        RawClient client;
        ASSERT_TRUE(client.Connect(*server));
        client.Send(std::string("VAZO0001C^") + login);
        client.Send("VAZO0071C");
        client.Send("VAZO0084C^1^getMyProfile");
        // The expected text is all four reply lines in one piece, so it also checks that they come
        // in the order of the commands, with nothing in between.
        ASSERT_TRUE(client.handler.WaitReceived(expected));
        // Both names are C strings; one is made a std::string so that the texts are compared and
        // not the pointers.
        EXPECT_EQ(server->HasRulesForLogin(login), std::string(login) == "sup@x.example");
    }
    // An "@" with no login after it is an error, not a rule for everybody.
    EXPECT_FALSE(scenario.Parse("on VAZO0071C @\n"));
}

TEST_F(TestServerTest, ATimedLineGoesOutWhileTheScriptWaits)
{
    Scenario scenario;
    ASSERT_TRUE(scenario.Parse("at 300 VAZO0052R^0\n"
                               "expect VAZO0001C\n"
                               "    send VAZO0001R^{1}\n"));
    auto server = MakeServer();
    scenario.Install(*server);
    ASSERT_TRUE(server->Start());
    RawClient client;
    ASSERT_TRUE(client.Connect(*server));
    // The script waits for the login that has not come: the timed line is sent anyway.
    ASSERT_TRUE(client.handler.WaitReceived("VAZO0052R^0\n"));
    // Sent only after the timed line has arrived, so the expectation must still be waiting at that
    // point.
    client.Send("VAZO0001C^alice");
    ASSERT_TRUE(client.handler.WaitReceived("VAZO0001R^alice\n"));
    // The exact comparison also shows that the timed line was sent once and did not come again
    // after the script moved on.
    EXPECT_EQ(client.handler.Received(), "VAZO0052R^0\nVAZO0001R^alice\n");
    EXPECT_TRUE(server->AllExpectationsMet());
}

} // namespace
} // namespace vexlo::testserver
