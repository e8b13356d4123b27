#include "server/zentravo_protocol.h"

#include "core/service_registry.h"
#include "server/command.h"
#include "server/commands.h"
#include "server/message_handlers.h"
#include "server/session.h"
#include "tests/server/message_recorder.h"
#include "tests/server/session_fixture.h"
#include "core/line_escape.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/temp_home.h"
#include "tests/support/tls_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vexlo {
namespace {

using test::CertificateFiles;
using test::LoopbackPeer;
using test::LoopbackServer;
using test::MessageRecorder;
using test::RecordingHandler;

// --- line cutting ---------------------------------------------------------------------------

struct CutResult
{
    std::vector<std::string> lines;
    std::string pending;
};

// Feeds the bytes cut at the given offsets.
CutResult Cut(const std::string& bytes, const std::vector<std::size_t>& cuts)
{
    CutResult result;
    LineCutter cutter;
    std::size_t start = 0;
    auto feed = [&](std::size_t end) {
        cutter.Feed(std::string_view(bytes).substr(start, end - start), [&](std::string_view line) {
            result.lines.emplace_back(line);
            return true;
        });
        start = end;
    };
    for (std::size_t cut : cuts)
        feed(cut);
    feed(bytes.size());
    result.pending = cutter.GetPending();
    return result;
}

struct CutCase
{
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    std::string pending;
};

// A stored value travels escaped in a field; whatever it holds (a lone CR, a CR at its end),
// the line it rides in stays one line when the chunk also holds CR LF pairs, and the value
// comes back as it was.
TEST(LineCutterTest, EscapedFieldsOfEveryOutsideTextStayInTheirLine)
{
    for (const test::HostileText& row : test::HostileTexts()) {
        std::string field = row.text;
        EscapeField(field);
        const std::string bytes = "ZXX^" + field + "^end\r\nNEXT^1\r\n";
        const CutResult cut = Cut(bytes, {});
        ASSERT_EQ(cut.lines.size(), 2u) << row.name;
        EXPECT_EQ(cut.lines[1], "NEXT^1") << row.name;
        const std::string& line = cut.lines[0];
        ASSERT_GE(line.size(), 8u) << row.name;
        std::string value = line.substr(4, line.size() - 8);
        UnescapeField(value);
        // A lone LF travels as a line end and comes back as CR LF; a NUL is left out.
        std::string expected;
        for (std::size_t i = 0; i < row.text.size(); ++i) {
            if (row.text[i] == '\0')
                continue;
            if (row.text[i] == '\n' && (i == 0 || row.text[i - 1] != '\r'))
                expected += '\r';
            expected += row.text[i];
        }
        EXPECT_EQ(value, expected) << row.name;
    }
}

TEST(LineCutterTest, SameLinesWhereverTheChunksEnd)
{
    using namespace std::string_literals;
    const CutCase cases[] = {
        {"LF ends", "VAZO0001R^a\nVAZO0002R^b\n", {"VAZO0001R^a", "VAZO0002R^b"}, ""},
        {"CR LF ends", "A^1\r\nB^2\r\nC^", {"A^1", "B^2"}, "C^"},
        {"LF CR ends", "A\n\rB\n\r", {"A", "B"}, ""},
        {"lone CR stays inside with LF ends", "A\rB\nC\rD\n", {"A\rB", "C\rD"}, ""},
        {"runs of line ends are no lines", "\n\n\r\nA\r\n\r\n\r\nB\r\n", {"A", "B"}, ""},
        {"NULs before a line are skipped", "\0\0A\n\0B\nC\0D\n"s, {"A", "B", "C\0D"s}, ""},
        {"no line end yet", "VAZO0006R^partial", {}, "VAZO0006R^partial"},
        {"UTF-8 split anywhere",
         "VAZO0006R^caf\xC3\xA9 \xE2\x82\xAC\n",
         {"VAZO0006R^caf\xC3\xA9 \xE2\x82\xAC"},
         ""},
    };
    std::mt19937 random(7);
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CutResult whole = Cut(c.bytes, {});
        EXPECT_EQ(whole.lines, c.lines);
        EXPECT_EQ(whole.pending, c.pending);
        // Every single cut, every byte on its own, and random chunkings.
        for (std::size_t at = 0; at <= c.bytes.size(); ++at) {
            const CutResult split = Cut(c.bytes, {at});
            ASSERT_EQ(split.lines, c.lines) << "cut at " << at;
            ASSERT_EQ(split.pending, c.pending) << "cut at " << at;
        }
        std::vector<std::size_t> everyByte;
        for (std::size_t at = 1; at < c.bytes.size(); ++at)
            everyByte.push_back(at);
        EXPECT_EQ(Cut(c.bytes, everyByte).lines, c.lines);
        for (int round = 0; round < 50; ++round) {
            std::vector<std::size_t> cuts;
            for (std::size_t at = 1; at < c.bytes.size(); ++at) {
                if (random() % 3 == 0)
                    cuts.push_back(at);
            }
            ASSERT_EQ(Cut(c.bytes, cuts).lines, c.lines);
        }
    }
}

TEST(LineCutterTest, ACrLfPairAnywhereMakesEveryCrEndALine)
{
    // The line-end set is chosen from everything buffered: one CR LF pair makes a lone CR a
    // line end too; without a pair a CR stays in its line.
    EXPECT_EQ(Cut("A\rB\r\nC\n", {}).lines, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(Cut("A\rB\nC\n", {}).lines, (std::vector<std::string>{"A\rB", "C"}));
    // A CR kept inside a pending line becomes a line end once a pair arrives.
    EXPECT_EQ(Cut("A\rB\r\n", {3}).lines, (std::vector<std::string>{"A", "B"}));
}

TEST(LineCutterTest, ARefusedLineForgetsEverythingBuffered)
{
    LineCutter cutter;
    std::vector<std::string> seen;
    EXPECT_FALSE(cutter.Feed("A\nSTOP\nC\nD", [&](std::string_view line) {
        seen.emplace_back(line);
        return line != "STOP";
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "STOP"}));
    EXPECT_EQ(cutter.GetPending(), "");
}

// A peer that never ends its line must not make the buffer grow without limit: up to the
// bound the line is kept (and delivered once it ends), one byte more drops everything.
TEST(LineCutterTest, ALineBeyondTheBoundIsCutAndTheCutterStartsAfresh)
{
    constexpr std::size_t kBound = LineCutter::kMaxLineLength;
    const std::string piece(64 * 1024, 'x');
    struct Case
    {
        const char* name;
        std::size_t pending; // bytes without a line end, in 64 KB pieces and a rest
        bool kept;
    };
    const Case cases[] = {{"AtTheBound", kBound, true}, {"OneByteMore", kBound + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineCutter cutter;
        std::vector<std::size_t> lines;
        auto onLine = [&](std::string_view line) {
            lines.push_back(line.size());
            return true;
        };
        ASSERT_TRUE(cutter.Feed("first\nsec", onLine));
        bool ok = true;
        std::size_t fed = 3;
        while (ok && fed < c.pending) {
            const std::size_t length = std::min(piece.size(), c.pending - fed);
            ok = cutter.Feed(std::string_view(piece).substr(0, length), onLine);
            fed += length;
        }
        EXPECT_EQ(ok, c.kept);
        EXPECT_EQ(cutter.LineTooLong(), !c.kept);
        EXPECT_EQ(cutter.GetPending().size(), c.kept ? c.pending : 0u);
        EXPECT_TRUE(cutter.Feed("end\nnext\n", onLine));
        EXPECT_FALSE(cutter.LineTooLong());
        // Cut: the rest of the long line arrives as a line of its own, as a new connection
        // would never see it.
        const std::vector<std::size_t> expected =
            c.kept ? std::vector<std::size_t>{5, c.pending + 3, 4}
                   : std::vector<std::size_t>{5, 3, 4};
        EXPECT_EQ(lines, expected);
    }
}

// --- field splitting --------------------------------------------------------------------------

TEST(SplitFieldsTest, FieldsAreCutUnescapedAndEmptyOnesBecomeDollar)
{
    const struct
    {
        std::string line;
        Fields fields;
    } cases[] = {
        {"VAZO0006R^^text", {"VAZO0006R", "$", "text"}},
        {"VAZO0006R^a^", {"VAZO0006R", "a", "$"}},
        {"", {"$"}},
        {"^", {"$", "$"}},
        {"VAZO0006R^a&#45;b&#94;c&lt;d&gt;&amp;<BR>e", {"VAZO0006R", "a-b^c<d>&\r\ne"}},
        {"VAZO0006R^&lt;BR&gt;", {"VAZO0006R", "<BR>"}},
        // The packed command of a relay stays escaped once; only that field.
        {"VAZO0001P^op&#45;2^ZTOP0010C&#45;me&amp;#45;x^tail&#45;",
         {"VAZO0001P", "op-2", "ZTOP0010C&#45;me&amp;#45;x", "tail-"}},
        {"VAZO0002P^1025^ZTOP0003S&#45;me&#45;1", {"VAZO0002P", "1025", "ZTOP0003S&#45;me&#45;1"}},
        {"X^VAZO0003P^ZTOP&#45;a", {"X", "VAZO0003P", "ZTOP&#45;a"}},
        {"VAZO0003P^ZTOP0009C&#45;me&#45;url.xml", {"VAZO0003P", "ZTOP0009C-me-url.xml"}},
        {"VAZO0009R^x^ZTOP&#45;a", {"VAZO0009R", "x", "ZTOP-a"}},
        {"a^b^VAZO0001P^c&#45;d", {"a", "b", "VAZO0001P", "c-d"}},
    };
    for (const auto& c : cases) {
        Fields fields;
        SplitFields(c.line, '^', fields);
        EXPECT_EQ(fields, c.fields) << c.line;
    }
}

TEST(SplitFieldsTest, InvalidUtf8BecomesReplacementCharacterAndTheLineStays)
{
    EXPECT_EQ(DecodeLine("VAZO0006R^caf\xE9 ok^next"),
              (Fields{"VAZO0006R", "caf\xEF\xBF\xBD ok", "next"}));
    EXPECT_EQ(DecodeLine("VAZO0006R^\xC3\x28\xFF"),
              (Fields{"VAZO0006R", "\xEF\xBF\xBD(\xEF\xBF\xBD"}));
}

// --- the protocol without a connection ----------------------------------------------------------

// A table that runs its handlers on the calling thread, as tables other than the server's do.
struct DirectTable
{
    explicit DirectTable(int minArgs = 4)
    {
        messages.Add(std::make_unique<Message>("VAZO0006R", minArgs,
                                               std::make_unique<Recorder>(this), true));
        messages.Add(
            std::make_unique<Message>("vazo_ping", 0, std::make_unique<Recorder>(this), true));
    }
    struct Recorder final : MessageHandler
    {
        explicit Recorder(DirectTable* table) : m_table(table) {}
        int Handle(Fields& fields, ZentravoProtocol*) override
        {
            m_table->handled.push_back(fields);
            return fields.size() > 1 && fields[1] == "fail" ? 0 : 1;
        }
        DirectTable* m_table;
    };
    Messages messages;
    std::vector<Fields> handled;
};

TEST(ZentravoProtocolTest, MessagesBelowTheirMinimumArePaddedUnknownOnesDropped)
{
    DirectTable table;
    RecordingHandler owner;
    ZentravoProtocol protocol(&owner, &table.messages);
    const std::string bytes =
        "VAZO9999R^unknown\nVAZO0006R^a^b\r\nvazo_ping\r\nVAZO0006R^1^2^3^4^5\r\n";
    ASSERT_TRUE(protocol.OnData(bytes.data(), bytes.size()));
    ASSERT_EQ(table.handled.size(), 3u);
    EXPECT_EQ(table.handled[0], (Fields{"VAZO0006R", "a", "b", "$", "$"}));
    EXPECT_EQ(table.handled[1], (Fields{"vazo_ping"})); // not the keep-alive: case matters
    EXPECT_EQ(table.handled[2], (Fields{"VAZO0006R", "1", "2", "3", "4", "5"}));
    // The owner gets the bytes too.
    EXPECT_EQ(owner.Received(), bytes);
}

TEST(ZentravoProtocolTest, AFailingHandlerEndsTheConnectionAndDropsTheRest)
{
    DirectTable table;
    ZentravoProtocol protocol(nullptr, &table.messages);
    const std::string bytes = "VAZO0006R^fail\nVAZO0006R^next\nVAZO0006R^part";
    EXPECT_FALSE(protocol.OnData(bytes.data(), bytes.size()));
    ASSERT_EQ(table.handled.size(), 1u);
    // What was buffered is gone: the end of the dropped line is a line of its own, whose
    // code nobody knows.
    const std::string more = "ial\nVAZO0006R^again\n";
    EXPECT_TRUE(protocol.OnData(more.data(), more.size()));
    ASSERT_EQ(table.handled.size(), 2u);
    EXPECT_EQ(table.handled[1], (Fields{"VAZO0006R", "again", "$", "$", "$"}));
}

TEST(ZentravoProtocolTest, ANewConnectionStartsWithAnEmptyLineBuffer)
{
    DirectTable table;
    ZentravoProtocol protocol(nullptr, &table.messages);
    const std::string stale = "VAZO0006R^stale";
    ASSERT_TRUE(protocol.OnData(stale.data(), stale.size()));
    ASSERT_TRUE(protocol.OnConnected());
    const std::string fresh = "\nVAZO0006R^fresh\n";
    ASSERT_TRUE(protocol.OnData(fresh.data(), fresh.size()));
    ASSERT_EQ(table.handled.size(), 1u);
    EXPECT_EQ(table.handled[0][1], "fresh");
}

// --- on a live connection -----------------------------------------------------------------------

class ZentravoProtocolLiveTest : public ::testing::Test
{
protected:
    ZentravoProtocolLiveTest()
        : m_ca(m_dir.path()), m_trust(m_ca.caFile()), m_cert(m_ca.Issue({"localhost", "127.0.0.1"}))
    {
    }

    void SetUp() override
    {
        ASSERT_EQ(ServiceRegistryInit(), 1);
        ASSERT_NE(RegisterServerMessageService(), 0u);
    }
    void TearDown() override
    {
        platform::PumpMessages();
        ServiceRegistryShutdown();
    }

    test::TempDir m_dir;
    test::TestCa m_ca;
    test::ScopedTrustStore m_trust;
    CertificateFiles m_cert;
};

// The server link as the server plug-in builds it: a session whose handler is the protocol,
// the server's table, and an owner that notes the connection's events.
struct LinkRig
{
    explicit LinkRig(MessageRecorder& recorder, const std::set<std::string>& codes = {})
        : table(recorder.Factory(codes)), protocol(&owner, &table)
    {
        session.SetHandler(&protocol, false);
    }
    ~LinkRig() { session.Disconnect(true); }

    RecordingHandler owner;
    MessageHandlers table;
    ZentravoProtocol protocol;
    Session session; // last: stopped before the handlers it reports to go
};

TEST_F(ZentravoProtocolLiveTest, KeepAliveIsAnsweredWhileTheMainThreadSitsInAModalHandler)
{
    LoopbackServer server(m_cert);
    MessageRecorder recorder;
    LinkRig rig(recorder);
    rig.session.Connect(server.address("localhost"), true);
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(rig.owner.WaitFor("connected"));

    // The first message's handler stands for a modal box: the main thread stays inside it
    // while the server pings and sends more. The connection thread must answer the ping
    // and keep queueing without the main thread.
    std::string pong;
    bool laterQueuedMeanwhile = false;
    recorder.actions["VAZO0006R"] = [&] {
        if (!peer->Send("VAZO_PING\nVAZO0009R^op2^1^x^y\n"))
            return;
        pong = peer->ReadUntil("VAZO_PONG\n");
        // The message sent with the ping is read and queued while we wait here.
        const auto deadline = std::chrono::steady_clock::now() + test::kGuard;
        while (!laterQueuedMeanwhile && std::chrono::steady_clock::now() < deadline) {
            laterQueuedMeanwhile = rig.owner.Received().find("VAZO0009R") != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(recorder.Count(), 1u); // the later message waits for this handler
    };
    ASSERT_TRUE(peer->Send("VAZO0006R^v1^hello^Visitor^1024^$^acc\n"));
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return recorder.Count() == 2; }, 20000));

    EXPECT_EQ(pong, "VAZO_PONG\n");
    EXPECT_TRUE(laterQueuedMeanwhile);
    EXPECT_EQ(recorder.Codes(), (std::vector<std::string>{"VAZO0006R", "VAZO0009R"}));
    for (const test::HandledMessage& message : recorder.Handled()) {
        EXPECT_TRUE(message.onMainThread);
        EXPECT_EQ(message.protocol, &rig.protocol);
    }
}

TEST_F(ZentravoProtocolLiveTest, AServerThatPingsWithoutReadingCannotGrowTheSendQueueWithoutEnd)
{
    LoopbackServer server(m_cert);
    MessageRecorder recorder;
    LinkRig rig(recorder, {"VAZO0002R"});
    rig.session.Connect(server.address("localhost"), true);
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(rig.owner.WaitFor("connected"));

    // Sixteen times the bound in pings, far more than the socket buffers of both ends take
    // of their pongs; the server reads none of them. The message after them shows that every
    // ping was seen.
    const std::string ping = "VAZO_PING\n";
    std::string pings;
    const std::size_t count = 16 * ZentravoProtocol::kMaxUnsentBytesForPong / ping.size();
    pings.reserve(count * ping.size());
    for (std::size_t i = 0; i < count; ++i)
        pings += ping;
    ASSERT_TRUE(peer->Send(pings + "VAZO0002R^1025^op2\n", 120000));
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return recorder.Count() == 1; }, 120000));

    EXPECT_LT(rig.session.GetQueuedSize(),
              ZentravoProtocol::kMaxUnsentBytesForPong + std::string_view("VAZO_PONG\n").size());
    EXPECT_EQ(rig.owner.Count("disconnected"), 0);
}

TEST_F(ZentravoProtocolLiveTest, SendReportsWhetherTheLineWasQueued)
{
    LoopbackServer server(m_cert);
    MessageRecorder recorder;
    LinkRig rig(recorder);
    EXPECT_FALSE(CmdGetVisitors().Send(nullptr));
    rig.session.Connect(server.address("localhost"), true);
    auto peer = server.Accept();
    ASSERT_TRUE(peer);
    ASSERT_TRUE(rig.owner.WaitFor("connected"));

    EXPECT_FALSE(CmdSayToGroup("1024", "broken \xC3\x28 text").Send(&rig.session));
    EXPECT_FALSE(Command().Send(&rig.session));
    EXPECT_TRUE(CmdSayToGroup("1024", "caf\xC3\xA9 - ok").Send(&rig.session));
    EXPECT_EQ(peer->ReadUntil("\n"), "VAZO0010C^$^1024^caf\xC3\xA9 &#45; ok^0\n");
}

TEST_F(ZentravoProtocolLiveTest, LinesAfterTheProxyTunnelAreMessagesButTheProxyReplyIsNot)
{
    LoopbackServer proxy; // scripted: the test plays the proxy, then the server
    MessageRecorder recorder;
    LinkRig rig(recorder, {"VAZO0002R"});
    rig.protocol.GetTunnel().SetTarget("localhost", 443);
    rig.session.SetTlsAfterTunnel(true);
    rig.session.Connect(proxy.address(), false);
    auto peer = proxy.AcceptPlain();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->ReadUntil("\r\n\r\n"),
              "CONNECT localhost:443 HTTP/1.1\r\nHost: localhost:443\r\n\r\n");
    ASSERT_TRUE(peer->Send("HTTP/1.1 200 Connection established\r\n\r\n"));
    ASSERT_TRUE(peer->StartTls(m_cert));
    ASSERT_TRUE(rig.owner.WaitFor("connected"));
    EXPECT_EQ(rig.owner.Count("tunnel-ready"), 1);

    ASSERT_TRUE(peer->Send("VAZO_PING\nVAZO0002R^1025^op2\n"));
    EXPECT_EQ(peer->ReadUntil("VAZO_PONG\n"), "VAZO_PONG\n");
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return recorder.Count() == 1; }, 20000));
    EXPECT_EQ(recorder.Handled()[0].fields,
              (Fields{"VAZO0002R", "1025", "op2", "$", "$", "$", "$", "$"}));
    EXPECT_EQ(rig.owner.Received(), "VAZO_PING\nVAZO0002R^1025^op2\n");
}

} // namespace
} // namespace vexlo
