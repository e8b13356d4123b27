#include "server/kerberos_client.h"

#include "tests/support/kerberos_realm.h"
#include "tests/support/tls_fixture.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace vexlo;
using vexlo::test::BackgroundProgram;
using vexlo::test::KerberosRealm;

namespace {

// Both ends of a local stream connection.
class SocketPair
{
public:
    SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds); }
    ~SocketPair()
    {
        for (int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    int client() const { return m_fds[0]; }
    int peer() const { return m_fds[1]; }
    void Write(const std::string& bytes) const
    {
        ASSERT_EQ(::write(peer(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    std::string ReadAvailable() const
    {
        std::string bytes(256, '\0');
        const ssize_t n = ::recv(peer(), bytes.data(), bytes.size(), MSG_DONTWAIT);
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return bytes;
    }
    void ClosePeer()
    {
        ::close(m_fds[1]);
        m_fds[1] = -1;
    }

private:
    int m_fds[2] = {-1, -1};
};

std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int v : values)
        bytes.push_back(static_cast<char>(v));
    return bytes;
}

struct SendCase
{
    const char* name;
    int flags;
    std::string token;
    std::string wire;
};

void PrintTo(const SendCase& c, std::ostream* out)
{
    *out << c.name;
}

class KerberosSendFrameTest : public ::testing::TestWithParam<SendCase>
{
};

} // namespace

TEST_P(KerberosSendFrameTest, WritesFlagsLengthAndToken)
{
    const SendCase& c = GetParam();
    SocketPair pair;
    ASSERT_EQ(KerberosSendFrame(pair.client(), c.flags, c.token), 0);
    EXPECT_EQ(pair.ReadAvailable(), c.wire);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, KerberosSendFrameTest,
    ::testing::Values(
        SendCase{"EmptyTokenIsFlagsAndFourZeroBytes", 1, "", Bytes({1, 0, 0, 0, 0})},
        SendCase{"AnnounceFrame", 17, "", Bytes({17, 0, 0, 0, 0})},
        SendCase{"ZeroFlagsLeaveOutTheFlagsByte", 0, "ab", Bytes({0, 0, 0, 2, 'a', 'b'})},
        SendCase{"SealedMessageFlags", 228, "xyz", Bytes({228, 0, 0, 0, 3, 'x', 'y', 'z'})},
        SendCase{"LengthIsBigEndian", 2, std::string(258, 'q'),
                 Bytes({2, 0, 0, 1, 2}) + std::string(251, 'q')}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct ReceiveCase
{
    const char* name;
    std::string wire;
    bool closeAfter;
    int result;
    int flags;
    std::string token;
};

void PrintTo(const ReceiveCase& c, std::ostream* out)
{
    *out << c.name;
}

class KerberosReceiveFrameTest : public ::testing::TestWithParam<ReceiveCase>
{
};

} // namespace

TEST_P(KerberosReceiveFrameTest, ReadsOneFrame)
{
    const ReceiveCase& c = GetParam();
    SocketPair pair;
    pair.Write(c.wire);
    if (c.closeAfter)
        pair.ClosePeer();
    int flags = -1;
    std::string token = "old";
    ASSERT_EQ(KerberosReceiveFrame(pair.client(), &flags, &token), c.result);
    if (c.result == 0) {
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(token, c.token);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, KerberosReceiveFrameTest,
    ::testing::Values(
        ReceiveCase{"SignatureFrame", Bytes({8, 0, 0, 0, 2, 's', 'g'}), false, 0, 8, "sg"},
        ReceiveCase{"FirstByteZeroIsAFrameWithoutFlags", Bytes({0, 0, 0, 3, 'a', 'b', 'c'}), false,
                    0, 0, "abc"},
        ReceiveCase{"EmptyToken", Bytes({1, 0, 0, 0, 0}), false, 0, 1, ""},
        ReceiveCase{"LongestTokenAccepted", Bytes({2, 0, 1, 0, 0}) + std::string(65536, 't'), false,
                    0, 2, std::string(65536, 't')},
        // The length is refused before anything is allocated or waited for.
        ReceiveCase{"OversizedLengthRefused", Bytes({2, 0, 1, 0, 1}), false, -1, 0, ""},
        ReceiveCase{"HugeLengthRefused", Bytes({2, 0xff, 0xff, 0xff, 0xff}), false, -1, 0, ""},
        ReceiveCase{"ShortTokenFails", Bytes({2, 0, 0, 0, 5, 'a', 'b'}), true, -1, 0, ""},
        ReceiveCase{"ShortLengthFails", Bytes({2, 0, 0}), true, -1, 0, ""},
        ReceiveCase{"ClosedBeforeAnythingFails", "", true, -1, 0, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The sign-in waits for the service on the main thread: a service that sends its frame a
// byte now and then is given up once the frame is not whole within the time limit, however
// often a byte comes. The clock moves 3 s with every look, so the fourth look is past it.
TEST(KerberosReceiveFrameTimeTest, AFrameThatTricklesInIsGivenUp)
{
    std::atomic<std::uint32_t> now{0};
    SetKerberosTickSource([&] { return now.fetch_add(3000); });
    SocketPair pair;
    pair.Write(Bytes({2, 0, 0, 3, 0xE8})); // a token of 1000 bytes
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        for (int i = 0; i < 1000 && !stop; ++i) {
            if (::send(pair.peer(), "t", 1, MSG_NOSIGNAL) != 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    int flags = -1;
    std::string token;
    EXPECT_EQ(KerberosReceiveFrame(pair.client(), &flags, &token), -1);
    stop = true;
    peer.join();
    SetKerberosTickSource(nullptr);
}

namespace {

// A realm with the operator's ticket and MIT's sample acceptor serving the service key.
class KerberosExchangeTest : public ::testing::Test
{
protected:
    static constexpr const char* kGssServer = "/usr/bin/gss-server";

    void SetUp() override
    {
        if (!KerberosRealm::Available() || ::access(kGssServer, X_OK) != 0)
            GTEST_SKIP() << "krb5-kdc, krb5-admin-server, krb5-user or krb5-gss-samples missing";
        ASSERT_TRUE(realm.started()) << realm.log();
    }

    // Starts the sample acceptor for host@localhost on a free port.
    void StartSampleServer()
    {
        port = vexlo::test::UnusedLoopbackPort();
        sampleLog = realm.folder() + "/gss-server.log";
        sample = std::make_unique<BackgroundProgram>(
            std::vector<std::string>{kGssServer, "-port", std::to_string(port), "-keytab",
                                     realm.serviceKeytab(), "host@localhost"},
            sampleLog);
        ASSERT_TRUE(vexlo::test::WaitFor(
            [&] { return !sample->running() || vexlo::test::AcceptsOnLoopback(port); }));
        ASSERT_TRUE(sample->running()) << SampleLog();
    }

    std::string SampleLog() const
    {
        std::ifstream in(sampleLog);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    KerberosRealm realm;
    std::unique_ptr<BackgroundProgram> sample;
    std::string sampleLog;
    int port = 0;
};

} // namespace

TEST_F(KerberosExchangeTest, SampleAcceptorUnwrapsTheMessageAndSignsIt)
{
    StartSampleServer();
    // A name with "/" is a principal; any other is a host-based service.
    for (const char* service : {"host/localhost", "host/localhost@VEXLO.TEST", "host@localhost"}) {
        SCOPED_TRACE(service);
        EXPECT_EQ(KerberosExchange("localhost", port, service, "9b2f0c1e-uuid-text"), 0)
            << SampleLog();
    }
    // The sample acceptor prints what it unwrapped: the message arrived sealed and intact.
    EXPECT_NE(SampleLog().find("9b2f0c1e-uuid-text"), std::string::npos) << SampleLog();
}

TEST_F(KerberosExchangeTest, FailsWithoutCredentials)
{
    StartSampleServer();
    ::setenv("KRB5CCNAME", ("FILE:" + realm.folder() + "/empty-ccache").c_str(), 1);
    EXPECT_EQ(KerberosExchange("localhost", port, "host/localhost", "uuid"), -1);
}

TEST_F(KerberosExchangeTest, FailsForAServicePrincipalTheRealmDoesNotKnow)
{
    StartSampleServer();
    EXPECT_EQ(KerberosExchange("localhost", port, "HTTP/sso.example.com", "uuid"), -1);
}

TEST_F(KerberosExchangeTest, FailsForAServiceKeyTheAcceptorDoesNotHold)
{
    // The realm knows the principal, the service at the port holds another key.
    ASSERT_TRUE(realm.AddPrincipal("HTTP/localhost@VEXLO.TEST"));
    StartSampleServer();
    EXPECT_EQ(KerberosExchange("localhost", port, "HTTP/localhost", "uuid"), -1);
}

TEST_F(KerberosExchangeTest, FailsWhenNothingListens)
{
    EXPECT_EQ(
        KerberosExchange("127.0.0.1", vexlo::test::UnusedLoopbackPort(), "host/localhost", "uuid"),
        -1);
    EXPECT_EQ(KerberosExchange("no-such-host.invalid", 88, "host/localhost", "uuid"), -1);
    EXPECT_EQ(KerberosExchange("localhost", 0, "host/localhost", "uuid"), -1);
}

namespace {

// A loopback listener that never accepts; its backlog takes the first connections.
class SilentListener
{
public:
    explicit SilentListener(int backlog) { m_fd = vexlo::test::ListenOnLoopback(backlog, m_port); }
    ~SilentListener() { ::close(m_fd); }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace

TEST_F(KerberosExchangeTest, GivesUpOnAServiceThatNeverAnswers)
{
    // The connection is taken (by the backlog) and nothing is ever read or written: the
    // exchange waits for the answer to its context token, then gives up.
    SilentListener listener(4);
    EXPECT_EQ(KerberosExchange("127.0.0.1", listener.port(), "host/localhost", "uuid"), -1);
}

TEST_F(KerberosExchangeTest, GivesUpConnectingToAServiceThatNeverAccepts)
{
    // With the backlog full, the system drops further connection requests: the connect
    // neither succeeds nor fails until the exchange's time limit ends it.
    SilentListener listener(0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(listener.port()));
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    EXPECT_EQ(KerberosExchange("127.0.0.1", listener.port(), "host/localhost", "uuid"), -1);
    for (int fd : fillers)
        ::close(fd);
}
