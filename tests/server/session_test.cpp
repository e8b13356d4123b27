/*
 * Drives real sessions against servers on the loopback address and checks what the handler is
 * told, what the peer receives and what is logged. Each session works on its own thread, so a test
 * waits for a recorded event before it looks at counts or moves on. Time comes from a fake clock:
 * a test advances it to just below a limit, waits until the session has read it, checks that
 * nothing happened, then adds the last millisecond. The second half covers stops that must not
 * hang, slow name resolution, overlong lines and what counts as activity.
 */
#include "server/session.h"

#include "platform/win/event.h"
#include "server/line_cutter.h"
#include "server/socket.h"
#include "server/zentravo_protocol.h"
#include "tests/server/session_fixture.h"
#include "tests/support/temp_home.h"
#include "tests/support/tls_fixture.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexlo {
namespace {

using test::CertificateFiles;
using test::FakeClock;
using test::LogCapture;
using test::LoopbackPeer;
using test::LoopbackServer;
using test::RecordingHandler;

// A session with a recording handler and a clock of its own.
struct SessionRig
{
    // The clock is attached before any Connect, so the session's thread sees fake time from its
    // first look and timeouts depend on the test alone.
    explicit SessionRig(LogCapture* log = nullptr)
    {
        session.SetHandler(&handler, false);
        clock.Attach(session);
        if (log)
            log->Attach(session);
    }
    // Waits for the session's thread to end before the members go, because that thread calls the
    // handler and reads the clock. It also cleans up when a failed assertion leaves a test early.
    ~SessionRig() { session.Disconnect(true); }

    RecordingHandler handler;
    FakeClock clock;
    Session session; // declared last: destroyed before the handler it reports to
};

class SessionTest : public ::testing::Test
{
protected:
    // The members are built in the order of their declaration, and each needs the one before: the
    // authority writes into the directory, the trust store takes the authority's file, and the
    // certificate is issued by that authority for both the name and the address of the loopback
    // server.
    SessionTest()
        : m_ca(m_dir.path()), m_trust(m_ca.caFile()), m_cert(m_ca.Issue({"localhost", "127.0.0.1"}))
    {
    }

    // Connects the rig to the server over TLS and returns the server's end.
    std::unique_ptr<LoopbackPeer> ConnectTls(SessionRig& rig, LoopbackServer& server)
    {
        // Connect returns before the link is up, so the server's handshake can run on this thread.
        // Waiting for "connected" afterwards matters to callers that send at once, since text
        // queued before the connection is dropped. The event is noted even when the handler then
        // declines the link.
        rig.session.Connect(server.address("localhost"), true);
        auto peer = server.Accept();
        if (peer) {
            EXPECT_TRUE(rig.handler.WaitFor("connected"));
        }
        return peer;
    }

    test::TempDir m_dir;
    test::TestCa m_ca;
    test::ScopedTrustStore m_trust;
    CertificateFiles m_cert;
    LogCapture m_log;
};

TEST_F(SessionTest, ExchangesBytesOverVerifiedTls)
{
    LoopbackServer server(m_cert);
    SessionRig rig(&m_log);
    auto peer = ConnectTls(rig, server);
    ASSERT_TRUE(peer);

    rig.session.SendText("VAZO0001C^alice\n");
    EXPECT_EQ(peer->ReadUntil("\n"), "VAZO0001C^alice\n");
    // The peer can have the line before the session reports it as sent, hence the separate wait.
    // The line is 16 bytes long with its line feed.
    ASSERT_TRUE(rig.handler.WaitSentBytes(16));
    EXPECT_EQ(rig.handler.Sent(), "VAZO0001C^alice\n");

    ASSERT_TRUE(peer->Send("VAZO0002R^ok\n"));
    EXPECT_TRUE(rig.handler.WaitReceived("VAZO0002R^ok\n"));
    // Both addresses are in network byte order, as the socket structures hold them.
    EXPECT_EQ(rig.session.GetRemoteAddress(), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(rig.session.GetLocalAddress(), htonl(INADDR_LOOPBACK));
}

TEST_F(SessionTest, LargeTransfersArriveWholeInChunksOfAtMost16K)
{
    LoopbackServer server(m_cert);
    SessionRig rig;
    auto peer = ConnectTls(rig, server);
    ASSERT_TRUE(peer);

    // The text counts upwards ("0,1,2,"), so a lost, repeated or swapped chunk changes it, which a
    // run of equal bytes would not show. The different endings tell the two directions apart.
    std::string payload;
    for (int i = 0; payload.size() < 1024 * 1024; ++i)
        payload += std::to_string(i) + ",";
    const std::string outgoing = payload + "END-OUT";
    const std::string incoming = payload + "END-IN";

    rig.session.SendRaw(static_cast<int>(outgoing.size()), outgoing.data());
    EXPECT_EQ(peer->ReadUntil("END-OUT", 60000), outgoing);
    ASSERT_TRUE(peer->Send(incoming, 60000));
    ASSERT_TRUE(rig.handler.WaitReceived("END-IN"));
    EXPECT_EQ(rig.handler.Received(), incoming);
    EXPECT_LE(rig.handler.largestChunk, static_cast<std::size_t>(Session::kReceiveBufferSize));
    ASSERT_TRUE(rig.handler.WaitSentBytes(outgoing.size()));
    EXPECT_EQ(rig.handler.Sent(), outgoing);
}

TEST_F(SessionTest, OnlyValidTextQueuedForTheCurrentConnectionIsSent)
{
    LoopbackServer server(m_cert);
    SessionRig rig;
    rig.session.SendText("stale\n"); // queued before any connection: dropped
    auto peer = ConnectTls(rig, server);
    ASSERT_TRUE(peer);
    // The byte C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte, so the whole
    // text is refused and not just the bad part.
    rig.session.SendText("\xC3\x28 broken\n"); // not UTF-8: queues nothing
    rig.session.SendRaw(0, "x");
    rig.session.SendRaw(-1, "x");
    rig.session.SendText("fresh\n");
    // Comparing everything read up to the marker, not just looking for it, proves that none of the
    // earlier calls put bytes on the wire.
    EXPECT_EQ(peer->ReadUntil("fresh\n"), "fresh\n");
}

TEST_F(SessionTest, GoodbyeEndsOnlyServedConnections)
{
    struct Case
    {
        const char* name;
        bool sendGoodbye;
        bool connectedAnswer;
        std::string expected;
    };
    // The goodbye needs both conditions: it was asked for and the handler accepted the link. In
    // the last case the session closes by itself because OnConnected answered false, so the test
    // makes no Disconnect call there.
    const Case cases[] = {
        {"served, goodbye asked", true, true, "VAZO0006C"},
        {"served, no goodbye asked", false, true, ""},
        {"handler declined the connection", true, false, ""},
    };
    LoopbackServer server(m_cert);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        rig.session.SetSendGoodbye(c.sendGoodbye);
        rig.handler.connectedAnswer = c.connectedAnswer;
        // Queued before the link exists, so it must be missing from what the peer receives in
        // every case.
        rig.session.SendText("queued, never sent\n");
        auto peer = ConnectTls(rig, server);
        ASSERT_TRUE(peer);
        if (c.connectedAnswer)
            rig.session.Disconnect(true);
        std::string received;
        EXPECT_TRUE(peer->WaitClosed(20000, &received));
        EXPECT_EQ(received, c.expected);
        ASSERT_TRUE(rig.handler.WaitFor("disconnected"));
        EXPECT_EQ(rig.handler.Count("disconnected"), 1);
    }
}

// A sign-out or an asked-for reconnect often comes right after the last commands were queued
// (Preferences saved on the way out, a last chat line): the link still works, so they go out
// before the goodbye. The session's thread is held in its wait until both the line and the
// stop are there, so it sees the stop before it ever looked at the queue.
TEST_F(SessionTest, LinesQueuedBeforeAStopGoOutBeforeTheGoodbye)
{
    struct Case
    {
        const char* name;
        bool reconnect; // a stop that only asks for a new connection
    };
    const Case cases[] = {{"sign-out", false}, {"reconnect asked for", true}};
    LoopbackServer server(m_cert);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These stand before the rig so that they are destroyed after it: the hook uses them on
        // the session's thread, which the rig's destructor waits for.
        std::mutex mutex;
        std::condition_variable changed;
        bool hold = false;
        bool held = false;
        bool release = false;
        SessionRig rig;
        rig.session.SetSendGoodbye(true);
        // Runs on the session's thread. While hold is false it lets the thread pass, so connecting
        // is not disturbed. Once armed it stops the thread a single time: it clears hold, reports
        // held and sleeps until release is set.
        rig.session.SetWakeHook([&] {
            std::unique_lock lock(mutex);
            if (!hold)
                return;
            hold = false;
            held = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        });
        auto peer = ConnectTls(rig, server);
        ASSERT_TRUE(peer);
        {
            // The mutex is kept while the hook is armed and the session woken; the hook can go on
            // once wait_for gives the mutex up, so its notification cannot be missed.
            std::unique_lock lock(mutex);
            hold = true;
            rig.session.Wake();
            ASSERT_TRUE(changed.wait_for(lock, test::kGuard, [&] { return held; }));
        }
        rig.session.SendText("VAZO0084C^7^setRizerodProperty^c2^name^Bob\n");
        rig.session.SendText("VAZO0012C^bob^see you tomorrow\n");
        // Both stops are the kind that does not wait for the thread. A waiting one would block
        // here for good, because the thread is still held and release is set further down.
        if (c.reconnect) {
            rig.session.SetReconnect(true);
            rig.session.Stop(false);
        } else {
            rig.session.Disconnect(false);
        }
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        changed.notify_all();
        std::string received;
        EXPECT_TRUE(peer->WaitClosed(20000, &received));
        EXPECT_EQ(received, "VAZO0084C^7^setRizerodProperty^c2^name^Bob\n"
                            "VAZO0012C^bob^see you tomorrow\n"
                            "VAZO0006C");
        ASSERT_TRUE(rig.handler.WaitFor("disconnected"));
        // After the asked-for reconnect the thread is still alive and sits in its delay, as the
        // clock stands still. This ends it before the next case uses the same server.
        rig.session.Disconnect(true);
    }
}

TEST_F(SessionTest, PeerCloseEndsConnectionAtOnce)
{
    enum class Close { TlsAlertOnly, Orderly, Reset };
    struct Case
    {
        const char* name;
        bool tls;
        Close close;
        std::string logLine;
        int error;
    };
    // A close announced by the peer is reported with error 0, with or without TLS. A reset carries
    // ECONNRESET, which is the 104 of the log line on Linux.
    const Case cases[] = {
        {"TLS closing alert, TCP left open", true, Close::TlsAlertOnly,
         "2:Connection closed by the server", 0},
        {"TLS orderly close", true, Close::Orderly, "2:Connection closed by the server", 0},
        {"TLS reset", true, Close::Reset, "2:Error on read: 104, disconnect", ECONNRESET},
        {"plain orderly close", false, Close::Orderly, "2:Connection closed by the server", 0},
        {"plain reset", false, Close::Reset, "2:Error on read: 104, disconnect", ECONNRESET},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer tlsServer(m_cert);
        LoopbackServer plainServer;
        LoopbackServer& server = c.tls ? tlsServer : plainServer;
        // Each case has a log of its own, so a line from an earlier case cannot satisfy the check.
        LogCapture log;
        SessionRig rig(&log);
        rig.session.Connect(server.address("localhost"), c.tls);
        auto peer = server.Accept();
        ASSERT_TRUE(peer);
        ASSERT_TRUE(rig.handler.WaitFor("connected"));
        // The clock stands still: only the close itself can end the connection.
        switch (c.close) {
        case Close::TlsAlertOnly:
            peer->SendTlsClose();
            break;
        case Close::Orderly:
            peer->Close();
            break;
        case Close::Reset:
            peer->Abort();
            break;
        }
        ASSERT_TRUE(rig.handler.WaitFor("disconnected"));
        EXPECT_TRUE(log.SessionLogContains(c.logLine));
        EXPECT_EQ(rig.handler.Count("timeout"), 0);
        EXPECT_EQ(rig.handler.LastError(), c.error);
    }
}

TEST_F(SessionTest, SilentLinkIsDroppedOnceMoreThanTheLimitHasPassed)
{
    struct Case
    {
        const char* name;
        bool setLimit; // false: the limit every session starts with (file transfers use it)
    };
    // Both cases go through the same times, which shows that the default limit is 45 s as well.
    const Case cases[] = {{"main link, limit set to 45 s", true}, {"default limit", false}};
    LoopbackServer server(m_cert);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        SessionRig rig(&log);
        if (c.setLimit)
            rig.session.SetInactivityLimit(45);
        rig.session.SetSendGoodbye(true);
        auto peer = ConnectTls(rig, server);
        ASSERT_TRUE(peer);

        // 45.999 s are 45 whole seconds: not more than the limit.
        rig.clock.Advance(45999);
        // The first of the two reads sees the new time and the second shows that the session has
        // gone on from there. Without this wait the counts could be taken before the session had
        // noticed the advance.
        ASSERT_TRUE(rig.clock.WaitReads(2));
        EXPECT_EQ(rig.handler.Count("timeout"), 0);
        EXPECT_EQ(rig.handler.Count("disconnected"), 0);

        // Now 46000 ms have passed, which is 46 whole seconds and more than 45. A timeout on a
        // served link still sends the goodbye, as the last check of the case shows.
        rig.clock.Advance(1);
        ASSERT_TRUE(rig.handler.WaitFor("disconnected"));
        EXPECT_EQ(rig.handler.Count("timeout"), 1);
        EXPECT_TRUE(log.SessionLogContains("2:Timeout"));
        std::string received;
        EXPECT_TRUE(peer->WaitClosed(20000, &received));
        EXPECT_EQ(received, "VAZO0006C");
    }
}

TEST_F(SessionTest, ReceivedDataRestartsTheInactivityCount)
{
    LoopbackServer server(m_cert);
    SessionRig rig;
    rig.session.SetInactivityLimit(45);
    auto peer = ConnectTls(rig, server);
    ASSERT_TRUE(peer);

    rig.clock.Advance(40000);
    ASSERT_TRUE(rig.clock.WaitReads(2));
    ASSERT_TRUE(peer->Send("VAZO_PING\n"));
    ASSERT_TRUE(rig.handler.WaitReceived("VAZO_PING\n"));
    // The data is stamped once the handler has taken it: the clock moves only after that.
    ASSERT_TRUE(rig.clock.WaitReads(2));
    // By now 85.999 s have passed since the connection began, but 45.999 s since the data. If the
    // data had not restarted the count, the timeout would come here.
    rig.clock.Advance(45999);
    ASSERT_TRUE(rig.clock.WaitReads(2));
    EXPECT_EQ(rig.handler.Count("timeout"), 0);
    rig.clock.Advance(1);
    EXPECT_TRUE(rig.handler.WaitFor("timeout"));
}

TEST_F(SessionTest, WithoutLimitASilentLinkStaysOpen)
{
    LoopbackServer server(m_cert);
    SessionRig rig;
    rig.session.SetInactivityLimit(0);
    auto peer = ConnectTls(rig, server);
    ASSERT_TRUE(peer);
    // Ten hours, or 36,000,000 ms, which still fits the clock's 32-bit counter. A limit of 0 has
    // to mean no limit, not a timeout at the first chance.
    rig.clock.Advance(10 * 3600 * 1000);
    // Each round of the session checks the limit after reading: a round that received the
    // first line ends before the second can arrive, if it times out at all.
    ASSERT_TRUE(peer->Send("one\n"));
    ASSERT_TRUE(rig.handler.WaitReceived("one\n"));
    ASSERT_TRUE(peer->Send("two\n"));
    ASSERT_TRUE(rig.handler.WaitReceived("two\n"));
    EXPECT_EQ(rig.handler.Count("timeout"), 0);
    EXPECT_EQ(rig.handler.Count("disconnected"), 0);
}

TEST_F(SessionTest, LostLinkIsReestablishedAfterADoublingDelayUntilDisconnect)
{
    LoopbackServer server(m_cert);
    SessionRig rig;
    rig.session.SetJitterSource([] { return 1.0; }); // the whole delay, every time
    rig.session.SetReconnect(true);
    rig.session.Connect(server.address("localhost"), true);
    // A peer that accepts and drops at once never counts as a server that took the link.
    const std::uint32_t delays[] = {700, 1400, 2800};
    // Event counts run on over the rounds, so each wait names the total expected so far.
    // "connected" alone does not reset the delay; otherwise each round would wait 700 ms again.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        auto peer = server.Accept();
        ASSERT_TRUE(peer);
        ASSERT_TRUE(rig.handler.WaitFor("connected", round));
        peer->Close();
        ASSERT_TRUE(rig.handler.WaitFor("disconnected", round));

        // The clock stands still: however long the session waits, it does not come back.
        ASSERT_TRUE(rig.clock.WaitReads(2));
        EXPECT_FALSE(server.Pending(0));
        // Stops one millisecond short, 699 in the first round, to show that the session does not
        // come early. The missing millisecond at the end of the round then makes the delay
        // complete, and the next Accept succeeds.
        rig.clock.Advance(delays[round - 1] - 1);
        ASSERT_TRUE(rig.clock.WaitReads(2));
        EXPECT_FALSE(server.Pending(0));
        rig.clock.Advance(1);
    }
    auto last = server.Accept();
    ASSERT_TRUE(last);
    ASSERT_TRUE(rig.handler.WaitFor("connected", 4));
    rig.session.Disconnect(true);
    EXPECT_FALSE(rig.session.IsRunning());
    // Three lost links and the final Disconnect make four reports.
    EXPECT_EQ(rig.handler.Count("disconnected"), 4);
}

TEST_F(SessionTest, DisconnectDuringTheReconnectDelayEndsTheThread)
{
    LoopbackServer server(m_cert);
    SessionRig rig;
    rig.session.SetReconnect(true);
    auto peer = ConnectTls(rig, server);
    ASSERT_TRUE(peer);
    peer->Close();
    ASSERT_TRUE(rig.handler.WaitFor("disconnected"));
    ASSERT_TRUE(rig.clock.WaitReads(2)); // inside the delay

    rig.session.Disconnect(true);
    EXPECT_FALSE(rig.session.IsRunning());
    // Far more than the first delay of 700 ms, so a thread that had survived the stop would
    // connect again and show up at the server within the short wait that follows.
    rig.clock.Advance(5000);
    EXPECT_FALSE(server.Pending(200));
    EXPECT_EQ(rig.handler.Count("connected"), 1);
}

TEST_F(SessionTest, RefusedConnectFailsAtOnceAndIsRetriedWhileReconnectIsSet)
{
    // With no listener on the port the kernel refuses the connection at once, so no clock movement
    // is needed for the first failure.
    const int port = test::UnusedLoopbackPort();
    SessionRig rig;
    rig.session.SetReconnect(true);
    rig.session.Connect("127.0.0.1:" + std::to_string(port), true);
    // The whole delay of each attempt is enough, whatever the jitter took off.
    const std::uint32_t delays[] = {700, 1400, 2800};
    for (int attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(rig.handler.WaitFor("connect-failed", attempt));
        // The session must have read the start of its delay before time moves. An advance made
        // earlier would already be part of that start, and the delay would then never run out on a
        // clock that stands still.
        ASSERT_TRUE(rig.clock.WaitReads(2));
        EXPECT_EQ(rig.handler.Count("connect-failed"), attempt);
        rig.clock.Advance(delays[attempt - 1]);
    }
    rig.session.Disconnect(true);
    // A link that never came up is not reported as lost, even when Disconnect ends the thread
    // between attempts.
    EXPECT_EQ(rig.handler.Count("disconnected"), 0);
    EXPECT_EQ(rig.handler.Count("connected"), 0);
}

TEST_F(SessionTest, RefusedAttemptsBackOffFrom700MsTo60SecondsWithJitter)
{
    // Delays between attempts in milliseconds, by the jitter's value: 1 keeps the whole
    // doubling delay, 0 takes a quarter off it but never goes below the first delay.
    struct Case
    {
        const char* name;
        double jitter;
        std::vector<std::uint32_t> delays;
    };
    // The eighth delay would be 700 * 128 = 89600 ms and is held to 60000. With jitter 0 a quarter
    // comes off: 2800 becomes 2100 and 60000 becomes 45000. The first delay would drop to 525 ms
    // and is raised back to 700.
    const Case cases[] = {
        {"whole delays", 1.0, {700, 1400, 2800, 5600, 11200, 22400, 44800, 60000, 60000}},
        {"shortest delays", 0.0, {700, 1050, 2100, 4200, 8400, 16800, 33600, 45000, 45000}},
    };
    const int port = test::UnusedLoopbackPort();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        const double jitter = c.jitter;
        rig.session.SetJitterSource([jitter] { return jitter; });
        rig.session.SetReconnect(true);
        rig.session.Connect("127.0.0.1:" + std::to_string(port), true);
        for (std::size_t i = 0; i < c.delays.size(); ++i) {
            SCOPED_TRACE(i);
            const int attempts = static_cast<int>(i) + 1;
            ASSERT_TRUE(rig.handler.WaitFor("connect-failed", attempts));
            ASSERT_TRUE(rig.clock.WaitReads(2)); // inside the delay: its start is read
            rig.clock.Advance(c.delays[i] - 1);
            // One read is enough here: the delay has already begun, and this read sees the time
            // that is a millisecond short.
            ASSERT_TRUE(rig.clock.WaitReads(1));
            EXPECT_EQ(rig.handler.Count("connect-failed"), attempts);
            rig.clock.Advance(1);
        }
        ASSERT_TRUE(rig.handler.WaitFor("connect-failed", static_cast<int>(c.delays.size()) + 1));

        // The owner saw the server take the link: the next drop starts again at 700 ms.
        ASSERT_TRUE(rig.clock.WaitReads(2));
        // The reset leaves the delay in progress as it is, so up to 60 s must still pass before
        // the next attempt. It shows in the delay after that, which is 700 ms for both jitter
        // values.
        rig.session.ResetReconnectDelay();
        rig.clock.Advance(60000); // the delay already running
        ASSERT_TRUE(rig.handler.WaitFor("connect-failed", static_cast<int>(c.delays.size()) + 2));
        ASSERT_TRUE(rig.clock.WaitReads(2));
        rig.clock.Advance(699);
        ASSERT_TRUE(rig.clock.WaitReads(1));
        EXPECT_EQ(rig.handler.Count("connect-failed"), static_cast<int>(c.delays.size()) + 2);
        rig.clock.Advance(1);
        EXPECT_TRUE(rig.handler.WaitFor("connect-failed", static_cast<int>(c.delays.size()) + 3));
        rig.session.Disconnect(true);
    }
}

TEST(ReconnectDelay, RandomJitterStaysWithinAQuarterBelowTheDoublingDelay)
{
    // Jitter drawn at random, many times over: never below 700 ms nor above 60 s, and spread
    // (consoles dropped together must not return together).
    for (int attempt = 0; attempt < 12; ++attempt) {
        // The shift is held at 10 because 700 << 10 is 716800, already far above the cap; larger
        // attempts could otherwise shift bits out of the number.
        const std::uint32_t nominal = std::min<std::uint32_t>(700u << std::min(attempt, 10), 60000);
        std::uint32_t lowest = nominal;
        std::uint32_t highest = 0;
        for (int draw = 0; draw < 200; ++draw) {
            const double jitter = std::rand() / static_cast<double>(RAND_MAX);
            const std::uint32_t delay = Session::ReconnectDelay(attempt, jitter);
            lowest = std::min(lowest, delay);
            highest = std::max(highest, delay);
        }
        // For attempt 1 the range is 1050 to 1400 ms. For attempt 0 three quarters would be 525
        // ms, so the floor of 700 applies and every draw gives the same delay; that is why the
        // spread is checked from attempt 1 on.
        EXPECT_GE(lowest, std::max<std::uint32_t>(700, nominal * 3 / 4)) << attempt;
        EXPECT_LE(highest, nominal) << attempt;
        if (attempt > 0) {
            // The possible range is a quarter of the nominal delay wide. The 200 draws must cover
            // more than half of it, for attempt 1 more than 175 of 350 ms.
            EXPECT_GT(highest - lowest, nominal / 8) << attempt;
        }
    }
    // Out-of-range jitter is held to the range.
    EXPECT_EQ(Session::ReconnectDelay(3, 7.0), 5600u);
    EXPECT_EQ(Session::ReconnectDelay(3, -1.0), 4200u);
    // A very large attempt number must end at the cap as well, without the doubling running over.
    EXPECT_EQ(Session::ReconnectDelay(1000, 1.0), 60000u);
}

TEST_F(SessionTest, UnansweredConnectFailsAfterTheConnectTimeout)
{
    // A listener with a full backlog lets the kernel ignore further connection requests.
    LoopbackServer::Options options;
    options.backlog = 0;
    LoopbackServer server(m_cert, options);
    // Takes the single place in the server's queue. It connects without TLS, so it counts as
    // connected once the kernel has completed the TCP connection, although the server never
    // accepts it. It has to stay alive while the second session tries.
    SessionRig filler;
    filler.session.Connect(server.address(), false);
    ASSERT_TRUE(filler.handler.WaitFor("connected"));

    SessionRig rig;
    rig.session.Connect(server.address(), true);
    ASSERT_TRUE(rig.clock.WaitReads(2));
    if (rig.handler.Count("connected") != 0)
        GTEST_SKIP() << "this kernel accepted a connection beyond the backlog";
    EXPECT_EQ(rig.handler.Count("connect-failed"), 0);
    // The connect timeout is measured on the session's clock. Since no TCP connection came about,
    // the handler hears "connect-failed" and no "disconnected".
    rig.clock.Advance(10000);
    EXPECT_TRUE(rig.handler.WaitFor("connect-failed"));
    EXPECT_EQ(rig.handler.Count("disconnected"), 0);
}

TEST_F(SessionTest, AddressGivesHostAndPort)
{
    LoopbackServer server;
    const std::string port = std::to_string(server.port());
    struct Case
    {
        std::string address;
        std::string host;
        int port;
        const char* event;
    };
    // Leading colons are skipped, and the port is read as far as its digits go, so a trailing x
    // does no harm. A missing or unreadable port gives 0, and connecting to it fails.
    const Case cases[] = {
        {"localhost:" + port, "localhost", server.port(), "connected"},
        {"::localhost:" + port, "localhost", server.port(), "connected"},
        {"localhost", "localhost", 0, "connect-failed"},
        {"localhost:abc", "localhost", 0, "connect-failed"},
        {"localhost:" + port + "x", "localhost", server.port(), "connected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        SessionRig rig;
        rig.session.Connect(c.address, false);
        EXPECT_EQ(rig.session.GetHost(), c.host);
        EXPECT_EQ(rig.session.GetPort(), c.port);
        ASSERT_TRUE(rig.handler.WaitFor(c.event));
        if (std::string(c.event) == "connected") {
            // Takes the connection out of the server's queue, so that the next case meets its own.
            EXPECT_TRUE(server.AcceptPlain());
        }
    }
}

TEST_F(SessionTest, DisconnectWithoutThreadReportsAtOnceOnTheCallersThread)
{
    SessionRig rig;
    // Connect was never called, so there is no thread to deliver the report. The call itself makes
    // it before returning, which is why the count is checked without a wait.
    rig.session.Disconnect(true);
    ASSERT_EQ(rig.handler.Count("disconnected"), 1);
    EXPECT_EQ(rig.handler.LastError(), 0);
    EXPECT_EQ(rig.handler.DisconnectThread(), std::this_thread::get_id());
}

TEST_F(SessionTest, RefusedCertificateIsAConnectFailureWithItsReasonLogged)
{
    // A second authority that is not in the trust store. It issues for the right names, so the
    // issuer is the one reason to refuse its certificate.
    test::TestCa stranger(m_dir.path(), "stranger");
    struct Case
    {
        const char* name;
        CertificateFiles certificate;
        std::string host;
        std::string reason;
    };
    const Case cases[] = {
        {"certificate names another host", m_ca.Issue({"other.example"}), "localhost",
         "hostname mismatch"},
        {"certificate lacks the address", m_ca.Issue({"localhost"}), "127.0.0.1",
         "IP address mismatch"},
        {"certificate from an untrusted CA", stranger.Issue({"localhost", "127.0.0.1"}),
         "localhost", "unable to get local issuer certificate"},
        {"certificate names the host only as its common name",
         m_ca.IssueCommonNameOnly("localhost"), "localhost",
         "hostname mismatch (the certificate names no host in subjectAltName)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(c.certificate);
        LogCapture log;
        SessionRig rig(&log);
        rig.session.SetSendGoodbye(true);
        rig.session.Connect(server.address(c.host), true);
        EXPECT_FALSE(server.Accept()); // the client aborts the handshake
        ASSERT_TRUE(rig.handler.WaitFor("connect-failed"));
        // A refused certificate is reported as a failed connect and not as a lost link, unlike the
        // failed handshake in the next test.
        EXPECT_EQ(rig.handler.Count("connected"), 0);
        EXPECT_EQ(rig.handler.Count("disconnected"), 0);
        EXPECT_TRUE(
            log.ProgramLogContains("TLS: certificate of " + c.host + " not accepted: " + c.reason))
            << log.ProgramLog();
    }
}

TEST_F(SessionTest, ServerLimitedToTls11IsRefused)
{
    LoopbackServer::Options options;
    options.maxTlsVersion = TLS1_1_VERSION;
    LoopbackServer server(m_cert, options);
    LogCapture log;
    SessionRig rig(&log);
    rig.session.Connect(server.address("localhost"), true);
    EXPECT_FALSE(server.Accept());
    // When the two sides agree on no TLS version, the TCP connection already existed, so the
    // handler is told "disconnected" with a nonzero error.
    ASSERT_TRUE(rig.handler.WaitFor("disconnected"));
    EXPECT_NE(rig.handler.LastError(), 0);
    EXPECT_EQ(rig.handler.Count("connected"), 0);
    EXPECT_TRUE(log.ProgramLogContains("TLS: handshake with localhost failed")) << log.ProgramLog();
}

TEST_F(SessionTest, ServerSilentDuringHandshakeIsDroppedAfterTheConnectTimeout)
{
    LoopbackServer server; // accepts TCP, never speaks TLS
    LogCapture log;
    SessionRig rig(&log);
    rig.session.Connect(server.address("localhost"), true);
    // Accepting at TCP level brings the client into its handshake, where its opening message stays
    // unanswered.
    auto peer = server.AcceptPlain();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(rig.clock.WaitReads(2));
    EXPECT_EQ(rig.handler.Count("disconnected"), 0);
    // The 10 s limit covers the handshake as well as the TCP connect. Here the link had been
    // opened, so its end arrives as "disconnected" with ETIMEDOUT.
    rig.clock.Advance(10000);
    ASSERT_TRUE(rig.handler.WaitFor("disconnected"));
    EXPECT_EQ(rig.handler.LastError(), ETIMEDOUT);
    EXPECT_EQ(rig.handler.Count("connected"), 0);
    EXPECT_TRUE(log.SessionLogContains("2:Timeout"));
}

} // namespace
} // namespace vexlo

namespace vexlo {
namespace {

// A handler that asks for the next connection again whenever one ends, as the server
// plug-in's handlers do from the session's thread.
class ReconnectingHandler final : public RecordingHandler
{
public:
    void OnDisconnected(int error) override
    {
        // The request comes before the event is noted, so a test woken by "disconnected" finds it
        // already made. It runs on the session's thread, while a stop may be waiting for that very
        // thread.
        GetSession()->SetReconnect(true);
        RecordingHandler::OnDisconnected(error);
    }
};

// Runs a call that may block for ever on old faults on a thread of its own; false when it
// did not return within the guard (the rescue then lets it end, so the test can fail).
bool ReturnsWithinGuard(const std::function<void()>& call, const std::function<void()>& rescue)
{
    platform::Event returned;
    std::thread caller([&] {
        call();
        returned.Set();
    });
    const bool inTime = returned.Wait(20000);
    // The rescue must come before the join: joining a caller that is still blocked would hang the
    // test program instead of failing the test.
    if (!inTime)
        rescue();
    caller.join();
    return inTime;
}

class SessionStopTest : public SessionTest
{
};

TEST_F(SessionStopTest, ConnectAndDisconnectEndTheThreadEvenWhenAHandlerAsksToReconnect)
{
    enum class Stop { ConnectAgain, Disconnect, EndForGood };
    struct Case
    {
        const char* name;
        Stop stop;
    };
    // EndForGood is the stop of an owner on its way out.
    const Case cases[] = {{"Connect", Stop::ConnectAgain},
                          {"Disconnect", Stop::Disconnect},
                          {"EndForGood", Stop::EndForGood}};
    LoopbackServer server(m_cert);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool connectAgain = c.stop == Stop::ConnectAgain;
        // The parts of a rig, built here by hand because another handler is needed. The session
        // comes last again, so it is destroyed before the handler and the clock.
        ReconnectingHandler handler;
        FakeClock clock; // stands still: a reconnect delay never passes
        Session session;
        session.SetHandler(&handler, false);
        clock.Attach(session);
        session.SetReconnect(true);
        session.Connect(server.address("localhost"), true);
        auto peer = server.Accept();
        ASSERT_TRUE(peer);
        ASSERT_TRUE(handler.WaitFor("connected"));

        // The caller of Connect asks for reconnecting again (the automatic sign-in).
        const bool returned = ReturnsWithinGuard(
            [&] {
                if (connectAgain)
                    session.Connect(server.address("localhost"), true);
                else if (c.stop == Stop::Disconnect)
                    session.Disconnect(true);
                else
                    session.EndForGood();
            },
            [&] {
                session.SetReconnect(false); // only so that the failing test can end
                session.Disconnect(false);
            });
        EXPECT_TRUE(returned);
        // The old link is reported once whichever call ended it. Connect too has to finish the
        // running thread before it starts the next one.
        EXPECT_EQ(handler.Count("disconnected"), 1);
        if (connectAgain) {
            auto next = server.Accept();
            ASSERT_TRUE(next);
            EXPECT_TRUE(handler.WaitFor("connected", 2));
            EXPECT_TRUE(session.GetReconnect()) << "the new thread keeps the caller's value";
            // The handler will set this again when the link ends, so the Disconnect below must end
            // the thread in spite of it.
            session.SetReconnect(false);
        } else {
            EXPECT_FALSE(session.IsRunning());
        }
        session.Disconnect(true);
        EXPECT_FALSE(session.IsRunning());
    }
}

// A name server that answers only when the test lets it; it outlives the test's objects,
// as the resolution it stands for does.
std::atomic<bool> g_resolverEntered{false};
std::atomic<bool> g_resolverLeft{false};
platform::Event g_releaseResolver;

// Stands in for a blocking lookup: it reports that it was entered, waits up to 60 s for the
// release, and then answers with the loopback address. The address is written before
// g_resolverLeft is set, so whoever sees that flag knows the resolver has done its work.
int SlowResolver(const std::string&, in_addr* address)
{
    g_resolverEntered = true;
    g_releaseResolver.Wait(60000);
    address->s_addr = htonl(INADDR_LOOPBACK);
    g_resolverLeft = true;
    return 0;
}

TEST_F(SessionStopTest, DisconnectDoesNotWaitForANameResolution)
{
    // The event and flags outlive a single run of the test, so they are put back first. A leftover
    // release would let the resolver answer at once and the test would prove nothing.
    g_releaseResolver.Reset();
    g_resolverEntered = false;
    g_resolverLeft = false;
    SetNameResolver(&SlowResolver);
    {
        SessionRig rig;
        rig.session.SetReconnect(true);
        rig.session.Connect("slow.name.test:4443", true);
        // The stop must come while the lookup is blocked, not before the session has reached it.
        ASSERT_TRUE(test::WaitFor([] { return g_resolverEntered.load(); }));
        const bool returned = ReturnsWithinGuard([&] { rig.session.Disconnect(true); },
                                                 [&] { g_releaseResolver.Set(); });
        EXPECT_TRUE(returned) << "the stop waited for the resolution";
        EXPECT_FALSE(rig.session.IsRunning());
        EXPECT_EQ(rig.handler.Count("connected"), 0);
    }
    SetNameResolver(nullptr);
    // The abandoned resolution ends by itself once the name server answers.
    g_releaseResolver.Set();
    // Waits for the abandoned lookup to leave, so that it does not run on into a later test.
    EXPECT_TRUE(test::WaitFor([] { return g_resolverLeft.load(); }));
}

// Counts what passes the line reader without keeping it, so the test's own memory stays
// flat.
class CountingHandler final : public RecordingHandler
{
public:
    // Adds up the lengths and stores nothing, and notes no event either, so the list of events
    // does not grow with the traffic.
    bool OnData(const char*, std::size_t length) override
    {
        bytes += length;
        return true;
    }
    std::atomic<std::size_t> bytes{0};
};

// Reads the resident size from the Linux process status, in the kilobytes given there. The number
// follows the six characters of "VmRSS:"; stol skips the blanks before it and stops at the unit.
// Gives -1 when there is no such line.
long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

TEST_F(SessionStopTest, LineWithoutEndIsCutAtTheBoundAndTheLinkComesBack)
{
    LoopbackServer server(m_cert);
    CountingHandler owner;
    // Sits between session and owner: the session reports to the protocol, which gathers lines and
    // passes link events on to the owner. Both are declared before the session and so outlive it.
    ZentravoProtocol protocol(&owner);
    FakeClock clock;
    Session session;
    session.SetHandler(&protocol, false);
    clock.Attach(session);
    session.SetReconnect(true);
    session.Connect(server.address("localhost"), true);
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(owner.WaitFor("connected"));

    // Measured once the link is up, so that the memory for the connection and its TLS setup is not
    // counted as growth.
    const long before = ResidentKilobytes();
    const std::string chunk(1024 * 1024, 'x');
    std::size_t sent = 0;
    // Far beyond the bound; the peer's writes fail once the link is dropped.
    while (sent < 34 * chunk.size() && peer->Send(chunk))
        sent += chunk.size();
    ASSERT_TRUE(owner.WaitFor("disconnected"));
    const long after = ResidentKilobytes();
    // Fewer than the 34 chunks of 1 MiB went out, so a write failed. The 4 MiB bound is reached
    // much earlier, but socket buffers can take in more before the peer notices the drop.
    EXPECT_LT(sent, 34 * chunk.size()) << "the link was never dropped";
    // The limit of 24 MiB leaves room above the 4 MiB line buffer, yet lies well below the 34 MiB
    // that keeping everything would need.
    EXPECT_LT(after - before, 24 * 1024) << "resident memory grew by " << (after - before) << " KB";
    EXPECT_TRUE(m_log.ProgramLogContains("Server line longer than 4194304 bytes"));

    // The usual reconnect follows, with an empty line buffer.
    ASSERT_TRUE(clock.WaitReads(2)); // inside the reconnect delay
    // This was the first loss, so the first and shortest delay applies, whatever the jitter.
    clock.Advance(Session::kReconnectDelayMs);
    auto next = server.Accept();
    ASSERT_TRUE(next);
    ASSERT_TRUE(owner.WaitFor("connected", 2));
    session.SetReconnect(false);
    session.Disconnect(true);
}

TEST_F(SessionStopTest, TransferSessionsCountSentBytesAsActivityTheMainLinkDoesNot)
{
    struct Case
    {
        const char* name;
        bool countSent;
    };
    const Case cases[] = {{"main link", false}, {"transfer", true}};
    LoopbackServer server(m_cert);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        rig.session.SetInactivityLimit(45);
        rig.session.SetSentBytesCountAsActivity(c.countSent);
        auto peer = ConnectTls(rig, server);
        ASSERT_TRUE(peer);

        rig.clock.Advance(40000);
        ASSERT_TRUE(rig.clock.WaitReads(2));
        rig.session.SendText("upload piece\n");
        ASSERT_TRUE(rig.handler.WaitSentBytes(13));
        // The sent bytes have to be stamped at 40 s before the clock moves on; otherwise the later
        // time could be taken as their stamp.
        ASSERT_TRUE(rig.clock.WaitReads(2));
        // 46 s after the last byte received, 6 s after the last byte sent.
        rig.clock.Advance(6000);
        if (!c.countSent) {
            EXPECT_TRUE(rig.handler.WaitFor("timeout"));
            continue;
        }
        ASSERT_TRUE(rig.clock.WaitReads(2));
        EXPECT_EQ(rig.handler.Count("timeout"), 0);
        // Brings the time since the last sent byte from 6 s to 45.999 s, still 45 whole seconds.
        // One more millisecond makes it 46 and the transfer times out too, so sending puts the
        // limit off but does not remove it.
        rig.clock.Advance(45999 - 6000);
        ASSERT_TRUE(rig.clock.WaitReads(2));
        EXPECT_EQ(rig.handler.Count("timeout"), 0);
        rig.clock.Advance(1);
        EXPECT_TRUE(rig.handler.WaitFor("timeout"));
    }
}

} // namespace
} // namespace vexlo
