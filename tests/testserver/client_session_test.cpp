// The server link end to end: the program's session, line protocol and server message table
// against the scripted test server over verified TLS.

#include "core/line_escape.h"
#include "core/service_registry.h"
#include "server/commands.h"
#include "server/message_handlers.h"
#include "server/session.h"
#include "server/zentravo_protocol.h"
#include "tests/server/message_recorder.h"
#include "tests/server/session_fixture.h"
#include "tests/support/temp_home.h"
#include "tests/support/tls_fixture.h"
#include "testserver/scenario.h"
#include "testserver/test_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexlo {
namespace {

using testserver::Pattern;
using testserver::Scenario;
using testserver::TestServer;
using testserver::When;

// Converted once to the server's own duration type, as the server's WaitFor calls take it. The
// pumped waits use the DWORD limit below instead.
constexpr auto kGuard = std::chrono::duration_cast<testserver::Milliseconds>(test::kGuard);
constexpr platform::DWORD kGuardMs = 20000;

// What the server plug-in does when the link is up: sign in.
class SigningInOwner final : public test::RecordingHandler
{
public:
    bool OnConnected() override
    {
        // Sent on each connect, before the base class records "connected", so a re-established
        // link signs in again without help from the test.
        CmdLogin(5, "op@example.com", "se^cret-1", "6.0.0.2", "127.0.0.1").Send(GetSession());
        return RecordingHandler::OnConnected();
    }
};

// The main link as the server plug-in builds it.
struct MainLink
{
    // The protocol keeps working through pointers to the owner and the table, and the session
    // through the protocol, so these members have to outlive the link.
    explicit MainLink(test::MessageRecorder& recorder)
        : table(recorder.Factory()), protocol(&owner, &table)
    {
        session.SetHandler(&protocol, false);
        session.SetSendGoodbye(true);
    }
    // Ends the link while all members still exist. A test may have disconnected already, so this
    // can be the second call.
    ~MainLink() { session.Disconnect(true); }

    // Declaration order matters: the owner and table are built before the protocol that points to
    // them, and the session, declared last, is destroyed first.
    SigningInOwner owner;
    MessageHandlers table;
    ZentravoProtocol protocol;
    Session session;
};

class ClientSessionTest : public ::testing::Test
{
protected:
    ClientSessionTest()
        : m_ca(m_dir.path()), m_trust(m_ca.caFile()), m_cert(m_ca.Issue({"localhost", "127.0.0.1"}))
    {
    }
    void SetUp() override
    {
        // The registry has to be up before the message service registers in it. A failed assertion
        // here keeps the test body from running.
        ASSERT_EQ(ServiceRegistryInit(), 1);
        ASSERT_NE(RegisterServerMessageService(), 0u);
    }
    void TearDown() override
    {
        // Messages still queued are dispatched before the registry goes away; by now the test's
        // own link and recorder are gone.
        platform::PumpMessages();
        ServiceRegistryShutdown();
    }

    TestServer::Options Options() const
    {
        TestServer::Options options;
        options.certFile = m_cert.certFile;
        options.keyFile = m_cert.keyFile;
        return options;
    }

    // Initialised in this order: the authority writes into the directory, the trust store reads
    // its file, and the certificate is issued by it. The certificate names "localhost", the host
    // the tests connect to.
    test::TempDir m_dir;
    test::TestCa m_ca;
    test::ScopedTrustStore m_trust;
    test::CertificateFiles m_cert;
};

TEST_F(ClientSessionTest, SignInVisitorChatAndRelayTravelBothWays)
{
    Scenario scenario;
    ASSERT_TRUE(scenario.Parse(
        "on VAZO0071C\n"
        "    send VAZO0071R^1\n"
        "expect VAZO0001C^op@example.com\n"
        "    send VAZO0001R^1001^$^5.0.0.0^$^1^{now}^0;localhost:1^6.0.0^$^$^$^$^{1}^sales^$^$\n"
        "    send VAZO0046R^{1}^0^1001\n"
        "send VAZO0007R^v1^VAZO1001S^host.example.net^https://shop.example.com/a-b?x=1&y=2\n"
        "ping\n"
        "expect VAZO0080C^v1\n"
        "    send VAZO0080R^v1^1^$\n"
        "    send VAZO0006R^v1^Hi &lt;there&gt;<BR>second line^Anna^1024^$^1001^1^0\n"
        "    send VAZO0002P^1024^ZTOP0003S&#45;v1&amp;#45;x&#45;1\n"));
    TestServer server(Options());
    scenario.Install(server);
    ASSERT_TRUE(server.Start()) << server.GetError();

    test::MessageRecorder recorder;
    // Declared after the server and the recorder, so it disconnects before either is destroyed.
    MainLink link(recorder);
    link.session.Connect(server.GetAddress("localhost"), true);

    // The login arrives with its fields as the client had them.
    const auto login = server.WaitForCommand(Pattern("VAZO0001C"), kGuard);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->fields, (Fields{"VAZO0001C", "op@example.com", "se^cret-1", "6.0.0.2", "$",
                                     "1", "127.0.0.1", "0", "$", "2"}));
    // Three messages are the login reply, VAZO0046R and VAZO0007R; the ping is not recorded.
    // Handlers run only while this thread pumps.
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return recorder.Count() == 3; }, kGuardMs));
    EXPECT_TRUE(server.WaitForPongs(1, kGuard)); // answered by the connection's thread

    auto handled = recorder.Handled();
    EXPECT_EQ(recorder.Codes(), (std::vector<std::string>{"VAZO0001R", "VAZO0046R", "VAZO0007R"}));
    EXPECT_EQ(handled[0].fields.size(), 17u);
    EXPECT_EQ(handled[0].fields[13], "op@example.com");
    EXPECT_EQ(handled[1].fields, (Fields{"VAZO0046R", "op@example.com", "0", "1001"}));
    // A short visitor record is padded to the 22 fields its handler reads.
    ASSERT_EQ(handled[2].fields.size(), 23u);
    EXPECT_EQ(handled[2].fields[4], "https://shop.example.com/a-b?x=1&y=2");
    EXPECT_EQ(handled[2].fields[22], "$");

    // The operator takes the visitor; the chat's first line and a relay come back.
    ASSERT_TRUE(CmdGetVisitors().Send(&link.session));
    // Meets the scenario's second "expect", which releases the last three messages. With the
    // VAZO0071R answer, the count goes from 3 to 7.
    ASSERT_TRUE(CmdTakeVisitor("v1").Send(&link.session));
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return recorder.Count() == 7; }, kGuardMs));
    handled = recorder.Handled();
    EXPECT_EQ(handled[3].fields[0], "VAZO0071R");
    EXPECT_EQ(handled[4].fields, (Fields{"VAZO0080R", "v1", "1", "$"}));
    EXPECT_EQ(handled[5].fields[2], "Hi <there>\r\nsecond line");
    const Fields relay = handled[6].fields;
    ASSERT_EQ(relay.size(), 3u);
    EXPECT_EQ(relay[2], "ZTOP0003S&#45;v1&amp;#45;x&#45;1"); // left for the relay table
    std::string packed = relay[2];
    // One pass gives "ZTOP0003S-v1&#45;x-1". Splitting at '-' then yields three fields, and the
    // inner &#45; becomes a dash only within its field, giving "v1-x". Decoding both levels first
    // would split it into four.
    UnescapeWideField(packed);
    Fields nested;
    SplitFields(packed, '-', nested);
    EXPECT_EQ(nested, (Fields{"ZTOP0003S", "v1-x", "1"}));

    // The operator's answer reaches the server unescaped; the orderly end says goodbye.
    ASSERT_TRUE(CmdSayToGroup("1024", "Sure - <b>one</b> & two\r\nbye").Send(&link.session));
    const auto say = server.WaitForCommand(Pattern("VAZO0010C^$^1024"), kGuard);
    ASSERT_TRUE(say);
    EXPECT_EQ(say->fields[3], "Sure - <b>one</b> & two\r\nbye");
    link.session.Disconnect(true);
    // Waiting for the close makes sure that the last line has arrived before it is read.
    ASSERT_TRUE(server.WaitForClosed(1, kGuard));
    EXPECT_EQ(server.GetReceivedLines(1).back(), "VAZO0006C");
    EXPECT_TRUE(server.AllExpectationsMet());
    for (const test::HandledMessage& message : recorder.Handled())
        EXPECT_TRUE(message.onMainThread);
}

TEST_F(ClientSessionTest, ALostLinkIsReestablishedAndSignsInAgain)
{
    TestServer server(Options());
    // A standing rule rather than a one-time step, so the login on the second connection is
    // answered too.
    server.Always(When("VAZO0001C").Reply("VAZO0001R^1001"));
    ASSERT_TRUE(server.Start());

    test::MessageRecorder recorder;
    MainLink link(recorder);
    // Set before connecting, so that it is in force when the server drops the link.
    link.session.SetReconnect(true);
    link.session.Connect(server.GetAddress("localhost"), true);
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return recorder.Count() == 1; }, kGuardMs));

    server.Drop();
    ASSERT_TRUE(link.owner.WaitFor("disconnected"));
    ASSERT_TRUE(server.WaitForConnections(2, kGuard));
    // The count reaches 2 only if the new link has signed in and been answered, one reply for each
    // connection.
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return recorder.Count() == 2; }, kGuardMs));
    EXPECT_EQ(recorder.Codes(), (std::vector<std::string>{"VAZO0001R", "VAZO0001R"}));
    // Ten characters cover the nine of the code and the separator: the login is the first line on
    // the new link.
    EXPECT_EQ(server.GetReceivedLines(2).front().substr(0, 10), "VAZO0001C^");
    EXPECT_EQ(link.owner.Count("connected"), 2);
}

} // namespace
} // namespace vexlo
