#include "server/proxy_protocol.h"

#include "server/proxy_reply.h"
#include "server/session.h"
#include "platform/text/text.h"
#include "tests/server/session_fixture.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/temp_home.h"
#include "tests/support/tinyproxy.h"
#include "tests/support/tls_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace vexlo {
namespace {

using test::CertificateFiles;
using test::FakeClock;
using test::LogCapture;
using test::LoopbackServer;
using test::RecordingHandler;

// --- the request -----------------------------------------------------------------------------

TEST(ProxyRequest, CarriesTargetAndBasicCredentials)
{
    struct Case
    {
        const char* name;
        std::string host;
        int port;
        bool useCredentials;
        std::string user;
        std::string password;
        std::string expected;
    };
    const Case cases[] = {
        {"login and password", "chat.example.com", 443, true, "alice", "s3cret",
         "CONNECT chat.example.com:443 HTTP/1.1\r\nHost: chat.example.com:443\r\n"
         "Authorization: Basic YWxpY2U6czNjcmV0\r\n"
         "Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n\r\n"},
        {"credentials asked, none given: a lone colon", "10.0.0.7", 65535, true, "", "",
         "CONNECT 10.0.0.7:65535 HTTP/1.1\r\nHost: 10.0.0.7:65535\r\n"
         "Authorization: Basic Og==\r\nProxy-Authorization: Basic Og==\r\n\r\n"},
        {"one padding character", "chat.example.com", 443, true, "bob", "p",
         "CONNECT chat.example.com:443 HTTP/1.1\r\nHost: chat.example.com:443\r\n"
         "Authorization: Basic Ym9iOnA=\r\nProxy-Authorization: Basic Ym9iOnA=\r\n\r\n"},
        {"bytes above 0x7F, and the digits + and /", "chat.example.com", 443, true,
         "za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87", "\xFF\xFE\xFB>?",
         "CONNECT chat.example.com:443 HTTP/1.1\r\nHost: chat.example.com:443\r\n"
         "Authorization: Basic emHFvMOzxYLEhzr//vs+Pw==\r\n"
         "Proxy-Authorization: Basic emHFvMOzxYLEhzr//vs+Pw==\r\n\r\n"},
        {"no credentials", "chat.example.com", 8443, false, "alice", "s3cret",
         "CONNECT chat.example.com:8443 HTTP/1.1\r\nHost: chat.example.com:8443\r\n\r\n"},
        {"IPv6 target in brackets", "2001:db8::1", 443, false, "", "",
         "CONNECT [2001:db8::1]:443 HTTP/1.1\r\nHost: [2001:db8::1]:443\r\n\r\n"},
        {"long texts are not cut", std::string(3000, 'h'), 443, true, std::string(1500, 'u'), "p",
         "CONNECT " + std::string(3000, 'h') + ":443 HTTP/1.1\r\nHost: " + std::string(3000, 'h') +
             ":443\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyProtocol tunnel(nullptr);
        tunnel.SetTarget(c.host, c.port);
        tunnel.SetUseCredentials(c.useCredentials);
        tunnel.SetCredentials(c.password, c.user);
        const std::string request = tunnel.BuildRequest();
        // The long case gives only the start of the request.
        if (c.user.size() > 1000)
            EXPECT_EQ(request.substr(0, c.expected.size()), c.expected);
        else
            EXPECT_EQ(request, c.expected);
        EXPECT_EQ(request.substr(request.size() - 4), "\r\n\r\n");
    }
}

TEST(ProxyRequest, TargetWithoutHostOrPortMeansNoTunnel)
{
    ProxyProtocol tunnel(nullptr);
    for (const auto& [host, port] : std::vector<std::pair<std::string, int>>{
             {"", 443}, {"chat.example.com", 0}, {"chat.example.com", 70000}}) {
        tunnel.SetTarget("chat.example.com", 443);
        tunnel.SetTarget(host, port);
        EXPECT_FALSE(tunnel.HasTarget()) << host << ":" << port;
        tunnel.Restart();
        EXPECT_EQ(tunnel.GetState(), ProxyProtocol::kOff);
    }
}

// --- the reply -------------------------------------------------------------------------------

struct ReplyResult
{
    ProxyReply::Outcome outcome;
    int status;
    std::string remainder;
};

ReplyResult FeedInPieces(const std::string& reply, const std::vector<std::size_t>& cuts)
{
    ProxyReply parser;
    std::size_t start = 0;
    std::string remainder;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t end = i < cuts.size() ? cuts[i] : reply.size();
        parser.Feed(std::string_view(reply).substr(start, end - start));
        remainder += parser.TakeRemainder();
        start = end;
    }
    return {parser.GetOutcome(), parser.GetStatus(), remainder};
}

TEST(ProxyReplyParser, SameOutcomeHoweverTheReplyIsCut)
{
    using Outcome = ProxyReply::Outcome;
    struct Case
    {
        std::string reply;
        Outcome outcome;
        int status;
        std::string remainder;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 Connection established\r\n\r\n", Outcome::Accepted, 200, ""},
        {"HTTP/1.0 200 OK\r\nProxy-agent: test\r\n\r\n\x16\x03\x03", Outcome::Accepted, 200,
         "\x16\x03\x03"},
        {"HTTP/1.1 204 No Content\n\nrest", Outcome::Accepted, 204, "rest"},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", Outcome::Accepted, 200, ""},
        {"HTTP/1.1 200 OK\r\nX: y\r\n", Outcome::Incomplete, 200, ""},
        {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n",
         Outcome::Refused, 407, ""},
        {"HTTP/1.1 302 Found\r\nLocation: http://x/\r\n\r\n", Outcome::Refused, 302, ""},
        {"HTTP/1.1 101 Switching Protocols\r\n\r\n", Outcome::Refused, 101, ""},
        {"HTTP/1.1 502 Bad Gateway", Outcome::Incomplete, 0, ""},
        {"HTTP/1.1 502", Outcome::Incomplete, 0, ""},
        {"200 OK\r\n\r\n", Outcome::Malformed, 0, ""},
        {"HTTP/1.1200 OK\r\n\r\n", Outcome::Malformed, 0, ""},
        {"HTTP/1.1 2000 OK\r\n\r\n", Outcome::Malformed, 0, ""},
        {"HTTP/1.1 20x OK\r\n\r\n", Outcome::Malformed, 0, ""},
        {"SSH-2.0-OpenSSH_9.2\r\n", Outcome::Malformed, 0, ""},
        {"HTTP/1.1 200 OK\r\nX: " + std::string(ProxyReply::kMaxHeaderSize, 'a') + "\r\n\r\n",
         Outcome::Malformed, 200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.substr(0, 60));
        std::vector<std::vector<std::size_t>> cuttings = {{}};
        for (std::size_t cut = 1; cut < c.reply.size() && c.reply.size() < 200; ++cut)
            cuttings.push_back({cut});
        std::vector<std::size_t> everyByte;
        for (std::size_t cut = 1; cut < c.reply.size(); ++cut)
            everyByte.push_back(cut);
        cuttings.push_back(everyByte);
        for (const auto& cuts : cuttings) {
            const ReplyResult result = FeedInPieces(c.reply, cuts);
            ASSERT_EQ(result.outcome, c.outcome) << "cut into " << cuts.size() + 1;
            ASSERT_EQ(result.status, c.status) << "cut into " << cuts.size() + 1;
            ASSERT_EQ(result.remainder, c.remainder) << "cut into " << cuts.size() + 1;
        }
    }
}

TEST(ProxyReplyParser, BytesAfterAcceptanceJoinTheRemainder)
{
    ProxyReply parser;
    EXPECT_EQ(parser.Feed("HTTP/1.1 200 OK\r\n\r\nab"), ProxyReply::Outcome::Accepted);
    EXPECT_EQ(parser.Feed("cd"), ProxyReply::Outcome::Accepted);
    EXPECT_EQ(parser.TakeRemainder(), "abcd");
    EXPECT_EQ(parser.TakeRemainder(), "");
    EXPECT_EQ(parser.GetHeader(), "HTTP/1.1 200 OK\r\n\r\n");
}

// --- the tunnel on a live connection ---------------------------------------------------------

// Stands in for the line protocol that embeds the tunnel: while the tunnel is being set up
// the connection's events go to it, afterwards to the owner.
class TunnelingProtocol final : public Handler
{
public:
    explicit TunnelingProtocol(Handler* owner) : Handler(owner, false), tunnel(owner) {}

    bool OnConnected() override
    {
        tunnel.Restart();
        if (tunnel.IsNegotiating())
            return tunnel.OnConnected();
        return Handler::OnConnected();
    }
    bool OnData(const char* bytes, std::size_t length) override
    {
        if (tunnel.IsNegotiating()) {
            const bool result = tunnel.OnData(bytes, length);
            {
                std::lock_guard lock(m_mutex);
                m_fed += length;
            }
            m_cond.notify_all();
            return result;
        }
        return Handler::OnData(bytes, length);
    }

    // Waits until the tunnel has been handed `count` bytes of the proxy's reply in all.
    bool WaitFed(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_cond.wait_for(lock, test::kGuard, [&] { return m_fed >= count; });
    }

    ProxyProtocol tunnel;

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::size_t m_fed = 0;
};

struct TunnelRig
{
    explicit TunnelRig(LogCapture& log)
    {
        session.SetHandler(&protocol, false);
        Handler::PropagateSession(&protocol.tunnel, &session);
        clock.Attach(session);
        session.SetSendGoodbye(true);
        log.Attach(session);
    }
    ~TunnelRig() { session.Disconnect(true); }

    // What the server plug-in does for a login profile with a proxy.
    void Connect(const std::string& proxyAddress, const std::string& host, int port,
                 const std::string& user, const std::string& password)
    {
        protocol.tunnel.SetTarget(host, port);
        protocol.tunnel.SetUseCredentials(true);
        protocol.tunnel.SetCredentials(password, user);
        session.SetTlsAfterTunnel(true);
        session.Connect(proxyAddress, false);
    }

    RecordingHandler owner;
    TunnelingProtocol protocol{&owner};
    FakeClock clock;
    Session session;
};

std::string BasicToken(const std::string& user, const std::string& password)
{
    ProxyProtocol tunnel(nullptr);
    tunnel.SetTarget("x", 1);
    tunnel.SetUseCredentials(true);
    tunnel.SetCredentials(password, user);
    const std::string request = tunnel.BuildRequest();
    const std::string key = "Proxy-Authorization: Basic ";
    const std::size_t start = request.find(key) + key.size();
    return request.substr(start, request.find("\r\n", start) - start);
}

class ProxyTunnelTest : public ::testing::Test
{
protected:
    ProxyTunnelTest()
        : m_ca(m_dir.path()), m_trust(m_ca.caFile()), m_cert(m_ca.Issue({"localhost", "127.0.0.1"}))
    {
    }

    test::TempDir m_dir;
    test::TestCa m_ca;
    test::ScopedTrustStore m_trust;
    CertificateFiles m_cert;
    LogCapture m_log;
};

TEST_F(ProxyTunnelTest, ReplySplitAcrossChunksOpensTheTunnelForTls)
{
    LoopbackServer proxy; // scripted: the test thread plays the proxy and then the server
    TunnelRig rig(m_log);
    rig.Connect(proxy.address(), "localhost", 443, "alice", "s3cret");
    auto peer = proxy.AcceptPlain();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->ReadUntil("\r\n\r\n"),
              "CONNECT localhost:443 HTTP/1.1\r\nHost: localhost:443\r\n"
              "Authorization: Basic YWxpY2U6czNjcmV0\r\n"
              "Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n\r\n");

    const std::vector<std::string> pieces = {
        "HTTP/1.1 200 Conn", "ection established\r\nProxy-agent: scripted\r\n\r", "\n"};
    std::size_t sent = 0;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        ASSERT_TRUE(peer->Send(pieces[i]));
        sent += pieces[i].size();
        // However the pieces are read, once the tunnel has them all it still reads the reply.
        ASSERT_TRUE(rig.protocol.WaitFed(sent));
        EXPECT_EQ(rig.protocol.tunnel.GetState(), ProxyProtocol::kReadingReply);
        EXPECT_EQ(rig.owner.Count("tunnel-ready"), 0);
    }
    ASSERT_TRUE(peer->Send(pieces.back()));
    ASSERT_TRUE(peer->StartTls(m_cert));
    ASSERT_TRUE(rig.owner.WaitFor("connected"));
    EXPECT_EQ(rig.owner.Count("tunnel-ready"), 1);
    EXPECT_EQ(rig.protocol.tunnel.GetState(), ProxyProtocol::kTunnelUp);
    EXPECT_TRUE(
        m_log.SessionLogContains("0:HTTP/1.1 200 Connection established\r\nProxy-agent: scripted"));

    rig.session.SendText("VAZO0001C^alice\n");
    EXPECT_EQ(peer->ReadUntil("\n"), "VAZO0001C^alice\n");
    ASSERT_TRUE(peer->Send("VAZO0002R\n"));
    EXPECT_TRUE(rig.owner.WaitReceived("VAZO0002R\n"));
    EXPECT_EQ(rig.owner.Received(), "VAZO0002R\n"); // the proxy's reply is not data

    rig.session.Disconnect(true);
    std::string received;
    EXPECT_TRUE(peer->WaitClosed(20000, &received));
    EXPECT_EQ(received, "VAZO0006C"); // inside TLS, for the server
}

TEST_F(ProxyTunnelTest, ProxyCredentialsDecideTheTunnel)
{
    struct Case
    {
        const char* name;
        std::string user;
        std::string password;
        bool accepted;
    };
    const Case cases[] = {
        {"right credentials", "alice", "s3cret", true},
        {"wrong password", "alice", "guess", false},
        {"no login", "", "", false},
    };
    const std::string expected = "Proxy-Authorization: Basic " + BasicToken("alice", "s3cret");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer proxy;
        LogCapture log;
        TunnelRig rig(log);
        rig.Connect(proxy.address(), "localhost", 443, c.user, c.password);
        auto peer = proxy.AcceptPlain();
        ASSERT_TRUE(peer);
        const std::string request = peer->ReadUntil("\r\n\r\n");
        if (request.find(expected + "\r\n") != std::string::npos) {
            ASSERT_TRUE(peer->Send("HTTP/1.1 200 Connection established\r\n\r\n"));
            ASSERT_TRUE(peer->StartTls(m_cert));
        } else {
            ASSERT_TRUE(peer->Send("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                   "Proxy-Authenticate: Basic realm=\"proxy\"\r\n\r\n"));
        }
        if (c.accepted) {
            EXPECT_TRUE(rig.owner.WaitFor("connected"));
        } else {
            ASSERT_TRUE(rig.owner.WaitFor("disconnected"));
            EXPECT_EQ(rig.owner.Count("connected"), 0);
            EXPECT_EQ(rig.protocol.tunnel.GetState(), ProxyProtocol::kRefused);
            EXPECT_TRUE(log.SessionLogContains("0:HTTP/1.1 407 Proxy Authentication Required"));
        }
    }
}

TEST_F(ProxyTunnelTest, RefusingOrForeignReplyEndsTheConnection)
{
    struct Case
    {
        std::string reply;
        std::string logLine;
    };
    const Case cases[] = {
        {"HTTP/1.0 403 Forbidden\r\n\r\n", "0:HTTP/1.0 403 Forbidden"},
        // The status line alone decides; no need to wait for the rest.
        {"HTTP/1.1 502 Bad Gateway\r\n", "0:HTTP/1.1 502 Bad Gateway"},
        {"200 Connection established\r\n\r\n",
         "0:Not an HTTP reply from the proxy: 200 Connection established"},
        {"SSH-2.0-OpenSSH_9.2\r\n", "0:Not an HTTP reply from the proxy: SSH-2.0-OpenSSH_9.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        LoopbackServer proxy;
        LogCapture log;
        TunnelRig rig(log);
        rig.Connect(proxy.address(), "localhost", 443, "alice", "s3cret");
        auto peer = proxy.AcceptPlain();
        ASSERT_TRUE(peer);
        peer->ReadUntil("\r\n\r\n");
        ASSERT_TRUE(peer->Send(c.reply));
        ASSERT_TRUE(rig.owner.WaitFor("disconnected"));
        EXPECT_EQ(rig.owner.Count("tunnel-ready"), 0);
        EXPECT_EQ(rig.owner.Count("connected"), 0);
        EXPECT_TRUE(log.SessionLogContains(c.logLine));
        // The goodbye is for the server; the proxy never gets it.
        std::string received;
        EXPECT_TRUE(peer->WaitClosed(20000, &received));
        EXPECT_EQ(received, "");
    }
}

// The proxy's status line is shown to the operator beside the link's state and in the login
// dialog: whatever the proxy put in it, the operator gets one short line of UTF-8, the
// proxy's words kept where they are plain text.
TEST_F(ProxyTunnelTest, WhatARefusingProxySaysIsShownAsOneShortLine)
{
    constexpr std::size_t kLongestShown = 200 + 3; // and an ellipsis
    const auto plain = [](const std::string& text) {
        return std::none_of(text.begin(), text.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7F;
        });
    };
    std::vector<test::HostileText> rows = test::HostileTexts();
    rows.push_back({"LongReason", std::string(5000, 'r') + " end", true, true});
    // The cut falls inside a two-byte character.
    rows.push_back({"LongMultiByte", std::string(186, 'x') + "\u00e9\u00e9\u00e9", true, true});
    rows.push_back({"NextLine", "before\u0085after\u2028again", true, false});
    for (const test::HostileText& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackServer proxy;
        LogCapture log;
        TunnelRig rig(log);
        rig.Connect(proxy.address(), "localhost", 443, "alice", "s3cret");
        auto peer = proxy.AcceptPlain();
        ASSERT_TRUE(peer);
        peer->ReadUntil("\r\n\r\n");
        ASSERT_TRUE(peer->Send("HTTP/1.1 407 " + row.text +
                               "\r\nProxy-Authenticate: Basic realm=\"proxy\"\r\n\r\n"));
        ASSERT_TRUE(rig.owner.WaitFor("disconnected"));
        ASSERT_EQ(rig.protocol.tunnel.GetState(), ProxyProtocol::kRefused);
        const std::string shown = rig.protocol.tunnel.GetRefusal();
        EXPECT_TRUE(platform::IsValidUtf8(shown)) << shown;
        EXPECT_TRUE(plain(shown)) << shown;
        EXPECT_EQ(shown.find("\u2028"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("\u0085"), std::string::npos) << shown;
        EXPECT_LE(shown.size(), kLongestShown) << shown;
        EXPECT_FALSE(shown.empty());
        if (row.validUtf8 && row.singleLine && plain(row.text) && row.text.size() < 150) {
            EXPECT_EQ(shown, "HTTP/1.1 407 " + row.text);
        }
    }
}

TEST_F(ProxyTunnelTest, BytesAfterTheReplyHeaderReachTheTlsLayer)
{
    LoopbackServer proxy;
    TunnelRig rig(m_log);
    rig.Connect(proxy.address(), "localhost", 443, "alice", "s3cret");
    auto peer = proxy.AcceptPlain();
    ASSERT_TRUE(peer);
    peer->ReadUntil("\r\n\r\n");
    // In the same write as the header: a TLS record holding a fatal handshake-failure
    // alert. Only a TLS layer that reads it can report that alert.
    ASSERT_TRUE(peer->Send(std::string("HTTP/1.1 200 OK\r\n\r\n") +
                           std::string("\x15\x03\x03\x00\x02\x02\x28", 7)));
    ASSERT_TRUE(rig.owner.WaitFor("disconnected"));
    EXPECT_EQ(rig.owner.Count("tls-failed"), 1);
    EXPECT_EQ(rig.owner.Count("connected"), 0);
    EXPECT_NE(rig.owner.LastError(), 0);
    EXPECT_TRUE(m_log.ProgramLogContains("alert handshake failure")) << m_log.ProgramLog();
}

TEST_F(ProxyTunnelTest, AReplyThatFillsAWholeReadStillOpensTheTunnel)
{
    // The longest reply header the tunnel takes is as long as one read of the session: the
    // read that brings it is full, so the session reads on at once, by then through the TLS
    // socket that took the plain one's place.
    static_assert(ProxyReply::kMaxHeaderSize ==
                  static_cast<std::size_t>(Session::kReceiveBufferSize));
    const std::string status = "HTTP/1.1 200 Connection established\r\n";
    const std::string padStart = "X-Pad: ";
    const std::string reply =
        status + padStart +
        std::string(ProxyReply::kMaxHeaderSize - status.size() - padStart.size() - 4, 'a') +
        "\r\n\r\n";
    ASSERT_EQ(reply.size(), ProxyReply::kMaxHeaderSize);

    LoopbackServer proxy;
    TunnelRig rig(m_log);
    rig.Connect(proxy.address(), "localhost", 443, "alice", "s3cret");
    auto peer = proxy.AcceptPlain();
    ASSERT_TRUE(peer);
    peer->ReadUntil("\r\n\r\n");
    ASSERT_TRUE(peer->Send(reply));
    ASSERT_TRUE(peer->StartTls(m_cert));
    ASSERT_TRUE(rig.owner.WaitFor("connected"));
    EXPECT_EQ(rig.protocol.tunnel.GetState(), ProxyProtocol::kTunnelUp);

    ASSERT_TRUE(peer->Send("VAZO0002R\n"));
    EXPECT_TRUE(rig.owner.WaitReceived("VAZO0002R\n"));
    rig.session.SendText("VAZO0001C^alice\n");
    EXPECT_EQ(peer->ReadUntil("\n"), "VAZO0001C^alice\n");
    EXPECT_EQ(rig.owner.Count("disconnected"), 0);
}

TEST_F(ProxyTunnelTest, CertificateInsideTheTunnelMustNameTheTarget)
{
    const CertificateFiles stranger = m_ca.Issue({"other.example"});
    LoopbackServer proxy;
    TunnelRig rig(m_log);
    rig.Connect(proxy.address(), "localhost", 443, "alice", "s3cret");
    auto peer = proxy.AcceptPlain();
    ASSERT_TRUE(peer);
    peer->ReadUntil("\r\n\r\n");
    ASSERT_TRUE(peer->Send("HTTP/1.1 200 Connection established\r\n\r\n"));
    EXPECT_FALSE(peer->StartTls(stranger));
    ASSERT_TRUE(rig.owner.WaitFor("connect-failed"));
    EXPECT_EQ(rig.owner.Count("connected"), 0);
    EXPECT_EQ(rig.owner.Count("disconnected"), 0);
    EXPECT_TRUE(
        m_log.ProgramLogContains("TLS: certificate of localhost not accepted: hostname mismatch"))
        << m_log.ProgramLog();
}

TEST_F(ProxyTunnelTest, TinyproxyTunnelsToTheTlsServer)
{
    if (!test::Tinyproxy::Available())
        GTEST_SKIP() << "tinyproxy is not installed";
    test::Tinyproxy tinyproxy("alice", "s3cret");
    ASSERT_TRUE(tinyproxy.started()) << tinyproxy.log();
    LoopbackServer server(m_cert);
    TunnelRig rig(m_log);
    rig.Connect("127.0.0.1:" + std::to_string(tinyproxy.port()), "localhost", server.port(),
                "alice", "s3cret");
    auto peer = server.Accept();
    ASSERT_TRUE(peer) << tinyproxy.log();
    ASSERT_TRUE(rig.owner.WaitFor("connected"));
    EXPECT_TRUE(m_log.SessionLogContains(" 200 Connection established"));

    rig.session.SendText("VAZO0001C^alice\n");
    EXPECT_EQ(peer->ReadUntil("\n"), "VAZO0001C^alice\n");
    ASSERT_TRUE(peer->Send("VAZO0002R\n"));
    EXPECT_TRUE(rig.owner.WaitReceived("VAZO0002R\n"));
    rig.session.Disconnect(true);
    std::string received;
    EXPECT_TRUE(peer->WaitClosed(20000, &received));
    EXPECT_EQ(received, "VAZO0006C");
}

TEST_F(ProxyTunnelTest, TinyproxyRefusesWrongCredentials)
{
    if (!test::Tinyproxy::Available())
        GTEST_SKIP() << "tinyproxy is not installed";
    test::Tinyproxy tinyproxy("alice", "s3cret");
    ASSERT_TRUE(tinyproxy.started()) << tinyproxy.log();
    LoopbackServer server(m_cert);
    TunnelRig rig(m_log);
    rig.Connect("127.0.0.1:" + std::to_string(tinyproxy.port()), "localhost", server.port(),
                "alice", "guess");
    ASSERT_TRUE(rig.owner.WaitFor("disconnected"));
    EXPECT_EQ(rig.owner.Count("connected"), 0);
    EXPECT_EQ(rig.protocol.tunnel.GetState(), ProxyProtocol::kRefused);
    // tinyproxy answers a CONNECT without valid credentials with 401 (other proxies: 407).
    EXPECT_TRUE(m_log.SessionLogContains("0:HTTP/1.0 40"))
        << ::testing::PrintToString(m_log.SessionLines()) << tinyproxy.log();
    EXPECT_FALSE(server.Pending(0));
}

} // namespace
} // namespace vexlo
