/*
 * Checks how the test server passes relays and status texts from one operator's connection to the
 * others. A table test covers the rewriting of a single user relay; the other tests start a TLS
 * server with the relay rules installed and connect raw clients to it, two signed in and one
 * without a login. What one client sends is then looked for in the text the others have received.
 * That a line did not arrive is checked only after a later answer on the same connection, since
 * lines arrive there in order.
 */
#include "testserver/relay_backend.h"

#include "server/session.h"
#include "testserver/server_replies.h"
#include "testserver/test_server.h"
#include "tests/server/session_fixture.h"
#include "tests/support/temp_home.h"
#include "tests/support/tls_fixture.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vexlo::testserver {
namespace {

constexpr auto kGuard = std::chrono::duration_cast<Milliseconds>(test::kGuard);

// The sender's name takes the place of the target, so the receiver learns who wrote. An empty
// result means there is nothing to forward, either for lack of a command after the target or
// because the line is no user relay.
TEST(ForwardedUserRelayTest, TheTargetBecomesTheSender)
{
    struct Case
    {
        const char* line;
        const char* sender;
        const char* expected;
    };
    // "al^ice-1" becomes "al&#94;ice&#45;1", so a separator in a name cannot start a new field;
    // the command after it, already escaped, is passed on unchanged.
    const Case cases[] = {
        {"VAZO0001P^bob^ZTOP0011C&#45;a&#45;0", "alice", "VAZO0001P^alice^ZTOP0011C&#45;a&#45;0"},
        {"VAZO0001P^bob^x", "al^ice-1", "VAZO0001P^al&#94;ice&#45;1^x"},
        {"VAZO0001P^bob", "alice", ""},
        {"VAZO0002P^2048^x", "alice", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ForwardedUserRelay(c.line, c.sender), c.expected) << c.line;
}

// An operator's program: a raw client that signs in with a login.
struct Operator
{
    // The handler is set before connecting, so that no event of the connection is missed.
    Operator() { session.SetHandler(&handler, false); }
    ~Operator() { session.Disconnect(true); }

    bool SignIn(TestServer& server, const std::string& login)
    {
        session.Connect(server.GetAddress("localhost"), true);
        if (!handler.WaitFor("connected"))
            return false;
        // An empty login skips this command and leaves a connection that is open but not signed
        // in.
        if (!login.empty())
            Send("VAZO0001C^" + login + "^pw");
        Send("VAZO0071C");
        // The server takes the lines in order, so this answer also shows that the login before it
        // has been handled.
        return handler.WaitReceived("VAZO0071R");
    }
    void Send(const std::string& line) { session.SendText(line + "\n"); }

    // Declared before the session and therefore destroyed after it, so the session does not
    // outlive its handler.
    test::RecordingHandler handler;
    Session session;
};

TEST(OperatorRelaysTest, RelaysReachTheirOperatorsOnly)
{
    test::TempDir dir;
    test::TestCa ca(dir.path());
    test::ScopedTrustStore trust(ca.caFile());
    // The clients connect to "localhost", so the certificate has to name it.
    test::CertificateFiles cert = ca.Issue({"localhost", "127.0.0.1"});
    TestServer server(TestServer::Options{cert.certFile, cert.keyFile});
    server.Always(LoginRule());
    server.Always(When("VAZO0071C").Reply("VAZO0071R^0"));
    // Installed before the server starts, so the rules are there for the first connection.
    InstallOperatorRelays(server);
    ASSERT_TRUE(server.Start()) << server.GetError();

    // Declared after the server, so the clients disconnect before it is destroyed.
    Operator alice;
    Operator bob;
    Operator anonymous;
    ASSERT_TRUE(alice.SignIn(server, "alice@example.com"));
    ASSERT_TRUE(bob.SignIn(server, "bob@example.com"));
    ASSERT_TRUE(anonymous.SignIn(server, ""));

    alice.Send("VAZO0001P^nobody@example.com^ZTOP0017C&#45;lost");
    // The capitals are deliberate: logins are matched without regard to case.
    alice.Send("VAZO0001P^BOB@example.com^ZTOP0017C&#45;why");
    alice.Send("VAZO0002P^2048^ZTOP0003S&#45;alice@example.com&#45;1");
    alice.Send("VAZO0003P^ZTOP0009C-alice@example.com-doc");
    // Bob hears all three, in order; the user relay names its sender.
    ASSERT_TRUE(bob.handler.WaitReceived("VAZO0003P^ZTOP0009C-alice@example.com-doc\n"));
    const std::string bobs = bob.handler.Received();
    const auto user = bobs.find("VAZO0001P^alice@example.com^ZTOP0017C&#45;why\n");
    const auto group = bobs.find("VAZO0002P^2048^ZTOP0003S&#45;alice@example.com&#45;1\n");
    EXPECT_NE(user, std::string::npos) << bobs;
    EXPECT_NE(group, std::string::npos) << bobs;
    EXPECT_LT(user, group);
    EXPECT_EQ(bobs.find("lost"), std::string::npos) << "a relay to nobody is dropped";
    // A connection that has not signed in hears only account relays; the sender nothing.
    ASSERT_TRUE(anonymous.handler.WaitReceived("VAZO0003P^"));
    EXPECT_EQ(anonymous.handler.Received().find("VAZO0002P"), std::string::npos);
    EXPECT_EQ(anonymous.handler.Received().find("VAZO0001P"), std::string::npos);
    // The sender hears none of its relays: its next answer comes after where they would be.
    alice.Send("VAZO0071C");
    // The first VAZO0071R belongs to SignIn, so the search goes on one character after it to find
    // the second.
    ASSERT_TRUE(test::WaitFor([&] {
        const std::string text = alice.handler.Received();
        return text.find("VAZO0071R", text.find("VAZO0071R") + 1) != std::string::npos;
    }));
    for (const char* code : {"VAZO0001P", "VAZO0002P", "VAZO0003P"})
        EXPECT_EQ(alice.handler.Received().find(code), std::string::npos) << code;
}

TEST(OperatorRelaysTest, AStatusTextReachesTheOtherOperators)
{
    test::TempDir dir;
    test::TestCa ca(dir.path());
    test::ScopedTrustStore trust(ca.caFile());
    test::CertificateFiles cert = ca.Issue({"localhost", "127.0.0.1"});
    TestServer server(TestServer::Options{cert.certFile, cert.keyFile});
    server.Always(LoginRule());
    server.Always(When("VAZO0071C").Reply("VAZO0071R^0"));
    InstallOperatorRelays(server);
    ASSERT_TRUE(server.Start()) << server.GetError();

    Operator alice;
    Operator bob;
    Operator anonymous;
    ASSERT_TRUE(alice.SignIn(server, "alice@example.com"));
    ASSERT_TRUE(bob.SignIn(server, "bob@example.com"));
    ASSERT_TRUE(anonymous.SignIn(server, ""));

    alice.Send("VAZO0009C^$^1^Back at 3 &#45; ask me^0^0");
    alice.Send("VAZO0009C^$^0^$^0^0");
    // The expected lines are built from plain text: "&#45;" in the command stands for '-', and "$"
    // for an empty text.
    const std::string away = StatusChangeLine("alice@example.com", 1, "Back at 3 - ask me");
    const std::string back = StatusChangeLine("alice@example.com", 0, "");
    ASSERT_TRUE(bob.handler.WaitReceived(back + "\n"));
    const std::string bobs = bob.handler.Received();
    // If the first line were missing, find would return npos, the largest value, and the check
    // would fail.
    EXPECT_LT(bobs.find(away + "\n"), bobs.find(back + "\n")) << bobs;
    // Neither the sender nor a connection without a login hears it.
    anonymous.Send("VAZO0071C");
    alice.Send("VAZO0071C");
    // The two answers directly after one another show that no status line came between them.
    ASSERT_TRUE(anonymous.handler.WaitReceived("VAZO0071R^0\nVAZO0071R^0\n"));
    EXPECT_EQ(anonymous.handler.Received().find("VAZO0009R"), std::string::npos);
    ASSERT_TRUE(test::WaitFor([&] {
        const std::string text = alice.handler.Received();
        return text.find("VAZO0071R", text.find("VAZO0071R") + 1) != std::string::npos;
    }));
    EXPECT_EQ(alice.handler.Received().find("VAZO0009R"), std::string::npos);
}

} // namespace
} // namespace vexlo::testserver
