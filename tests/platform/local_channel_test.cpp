#include "platform/ipc/local_channel.h"

#include "platform/ipc/named_lock.h"
#include "platform/win/event.h"
#include "platform/win/message.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vexlo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<unsigned char>;

// Only there so that a broken build fails instead of hanging; nothing should come close.
constexpr int kHangGuardMs = 20000;
constexpr std::uint32_t kSendTimeoutMs = 20000;
constexpr const char* kChannel = "hand-over";

bool WaitUntilListening(const std::string& name)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
    while (!IsChannelListening(name)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A record of one WM_COPYDATA as a child writes it: dwData as text, a newline, the bytes.
void WriteRecord(const std::string& path, const COPYDATASTRUCT& cds)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << cds.dwData << '\n';
    out.write(static_cast<const char*>(cds.lpData), cds.cbData);
}

bool ReadRecord(const fs::path& path, std::uintptr_t* dwData, Bytes* bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in || !(in >> *dwData) || in.get() != '\n')
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// args: channel name, record file, answer, "answer" or "hang" (the window procedure then
// sleeps far past any sender's time-out).
VEXLO_CHILD_ROLE(ChannelReceiver)
{
    if (args.size() != 4)
        return 2;
    const std::string recordPath = args[1];
    const LRESULT answer = std::stoll(args[2]);
    const bool hang = args[3] == "hang";
    HWND window = CreateMessageWindow([&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg != WM_COPYDATA)
            return DefWindowProc(hwnd, msg, wp, lp);
        if (hang)
            std::this_thread::sleep_for(120s);
        WriteRecord(recordPath, *reinterpret_cast<const COPYDATASTRUCT*>(lp));
        return answer;
    });
    LocalChannelServer server;
    if (!window || !server.Listen(args[0], window))
        return 3;
    RunMessageLoop();
    return 0;
}

Bytes CommandLineBytes(const std::u16string& commandLine)
{
    // UTF-16 with its terminating zero, as a starting process hands its command line over.
    Bytes bytes((commandLine.size() + 1) * sizeof(char16_t));
    std::memcpy(bytes.data(), commandLine.c_str(), bytes.size());
    return bytes;
}

Bytes Pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// A raw connection to the channel, for senders that do not follow the protocol.
int ConnectRaw(const std::string& name)
{
    const std::string path = RuntimePathForName(name, ".sock");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

class LocalChannelTest : public ::testing::Test
{
protected:
    // Started before any child, so children share the runtime folder.
    test::ScopedXdgHome m_home;
    test::TempDir m_scratch;

    fs::path RecordPath() const { return m_scratch.path() / "received"; }

    std::unique_ptr<test::ChildProcess> StartReceiver(LRESULT answer, const char* mode)
    {
        auto child = std::make_unique<test::ChildProcess>(
            "ChannelReceiver", std::vector<std::string>{kChannel, RecordPath().string(),
                                                        std::to_string(answer), mode});
        EXPECT_TRUE(WaitUntilListening(kChannel)) << "the receiver never listened";
        return child;
    }
};

// A receiving window on the test's own thread; requests are sent from another thread while
// this one pumps, as the program's main thread would.
class LocalChannelInProcessTest : public LocalChannelTest
{
protected:
    LocalChannelInProcessTest()
    {
        m_window = CreateMessageWindow([this](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
            if (msg != WM_COPYDATA)
                return DefWindowProc(hwnd, msg, wp, lp);
            const auto& cds = *reinterpret_cast<const COPYDATASTRUCT*>(lp);
            ++m_received;
            m_dwData = cds.dwData;
            const auto* bytes = static_cast<const unsigned char*>(cds.lpData);
            m_bytes.assign(bytes, bytes + cds.cbData);
            return m_answer;
        });
    }
    ~LocalChannelInProcessTest() override { DestroyWindow(m_window); }

    bool SendWhilePumping(const Bytes& bytes, std::uintptr_t dwData = 0, LRESULT* result = nullptr)
    {
        std::atomic<bool> done{false};
        bool ok = false;
        std::thread sender([&] {
            ok = SendToChannel(kChannel, dwData, bytes.data(),
                               static_cast<std::uint32_t>(bytes.size()), kSendTimeoutMs, result);
            done = true;
        });
        PumpMessagesUntil([&] { return done.load(); }, INFINITE);
        sender.join();
        return ok;
    }

    HWND m_window = nullptr;
    LRESULT m_answer = 77;
    int m_received = 0;
    std::uintptr_t m_dwData = 0;
    Bytes m_bytes;
};

TEST_F(LocalChannelTest, HandsBytesToWindowOfAnotherProcess)
{
    const LRESULT answer = -1234567890123; // a full-width signed answer survives the trip
    auto receiver = StartReceiver(answer, "answer");

    struct Case
    {
        const char* what;
        std::uintptr_t dwData;
        Bytes bytes;
    };
    const Case cases[] = {
        {"command line", 0,
         CommandLineBytes(u"vexlopro /sendto \"/home/op/r\u00e9sum\u00e9.pdf\"")},
        {"nothing", 7, {}},
        {"largest allowed", UINTPTR_MAX, Pattern(kMaxChannelMessageBytes)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(RecordPath());
        LRESULT result = 0;
        ASSERT_TRUE(SendToChannel(kChannel, c.dwData, c.bytes.data(),
                                  static_cast<std::uint32_t>(c.bytes.size()), kSendTimeoutMs,
                                  &result));
        EXPECT_EQ(result, answer);

        std::uintptr_t dwData = 0;
        Bytes received;
        ASSERT_TRUE(ReadRecord(RecordPath(), &dwData, &received));
        EXPECT_EQ(dwData, c.dwData);
        EXPECT_TRUE(received == c.bytes) << received.size() << " bytes arrived";
    }
}

TEST_F(LocalChannelTest, OversizedRequestIsRefusedAndReceiverKeepsServing)
{
    auto receiver = StartReceiver(5, "answer");
    const Bytes tooBig = Pattern(kMaxChannelMessageBytes + 1);
    LRESULT result = 0;
    EXPECT_FALSE(SendToChannel(kChannel, 0, tooBig.data(),
                               static_cast<std::uint32_t>(tooBig.size()), kSendTimeoutMs, &result));
    EXPECT_FALSE(fs::exists(RecordPath()));

    const Bytes small = Pattern(10);
    EXPECT_TRUE(SendToChannel(kChannel, 0, small.data(), 10, kSendTimeoutMs, &result));
    EXPECT_EQ(result, 5);
}

TEST_F(LocalChannelTest, SendFailsAfterTimeOutWhenReceiverHangs)
{
    auto receiver = StartReceiver(1, "hang");
    const Bytes bytes = CommandLineBytes(u"vexlopro /call 555");

    const auto start = std::chrono::steady_clock::now();
    LRESULT result = 12345;
    EXPECT_FALSE(SendToChannel(kChannel, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                               300, &result));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, std::chrono::milliseconds(kHangGuardMs));
    EXPECT_EQ(result, 12345) << "a failed send must not report an answer";
}

TEST_F(LocalChannelTest, NothingListeningFailsWithoutWaitingForTimeOut)
{
    const std::string path = RuntimePathForName(kChannel, ".sock");
    struct Case
    {
        const char* what;
        bool leaveStaleSocket;
    };
    const Case cases[] = {{"no socket file", false}, {"socket file of a dead receiver", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.leaveStaleSocket) {
            // Bound and closed without removing the file, as a killed receiver leaves it.
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::close(fd);
            ASSERT_TRUE(fs::exists(path));
        }

        EXPECT_FALSE(IsChannelListening(kChannel));
        const auto start = std::chrono::steady_clock::now();
        const char byte = 'x';
        LRESULT result = 0;
        EXPECT_FALSE(SendToChannel(kChannel, 0, &byte, 1, 60000, &result));
        // Retrying until the time-out would take the whole minute.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    }
}

TEST_F(LocalChannelInProcessTest, SecondListenFailsWhileFirstLivesAndSucceedsAfterItDies)
{
    auto receiver = StartReceiver(1, "answer");
    const std::string path = RuntimePathForName(kChannel, ".sock");

    LocalChannelServer server;
    EXPECT_FALSE(server.Listen(kChannel, m_window));
    EXPECT_FALSE(server.IsListening());

    // The refused Listen neither removed nor took over the live receiver's socket.
    const Bytes first = Pattern(16);
    LRESULT result = 0;
    EXPECT_TRUE(SendToChannel(kChannel, 0, first.data(), 16, kSendTimeoutMs, &result));
    EXPECT_EQ(result, 1);

    receiver->Kill();
    ASSERT_TRUE(fs::exists(path)) << "a killed receiver leaves its socket file behind";
    ASSERT_TRUE(server.Listen(kChannel, m_window));

    const Bytes second = CommandLineBytes(u"vexlopro /tel 100");
    EXPECT_TRUE(SendWhilePumping(second, 3, &result));
    EXPECT_EQ(result, m_answer);
    EXPECT_EQ(m_received, 1);
    EXPECT_EQ(m_dwData, 3u);
    EXPECT_TRUE(m_bytes == second);
}

TEST_F(LocalChannelInProcessTest, CloseStopsListeningAndRemovesSocketFile)
{
    const std::string path = RuntimePathForName(kChannel, ".sock");
    {
        LocalChannelServer server;
        ASSERT_TRUE(server.Listen(kChannel, m_window));
        EXPECT_TRUE(server.IsListening());
        EXPECT_TRUE(IsChannelListening(kChannel));
        EXPECT_FALSE(server.Listen(kChannel, m_window)) << "listening twice";

        LocalChannelServer rival;
        EXPECT_FALSE(rival.Listen(kChannel, m_window));

        server.Close();
        EXPECT_FALSE(server.IsListening());
        EXPECT_FALSE(IsChannelListening(kChannel));
        EXPECT_FALSE(fs::exists(path));

        // The same object and name can be used again; this time the destructor ends it.
        ASSERT_TRUE(server.Listen(kChannel, m_window));
        EXPECT_TRUE(SendWhilePumping(Pattern(4)));
    }
    EXPECT_FALSE(IsChannelListening(kChannel));
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(LocalChannelInProcessTest, CloseLeavesSuccessorsSocketFileAlone)
{
    const std::string path = RuntimePathForName(kChannel, ".sock");
    LocalChannelServer first;
    ASSERT_TRUE(first.Listen(kChannel, m_window));
    // Someone cleaned the folder, and another receiver took the name meanwhile.
    fs::remove(path);
    LocalChannelServer successor;
    ASSERT_TRUE(successor.Listen(kChannel, m_window));

    first.Close();
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(IsChannelListening(kChannel));
}

TEST_F(LocalChannelInProcessTest, BadOrSilentSendersDoNotBlockTheReceiver)
{
    LocalChannelServer server;
    ASSERT_TRUE(server.Listen(kChannel, m_window));

    struct Case
    {
        const char* what;
        Bytes bytes;
        bool closeAfterWriting;
    };
    const Case cases[] = {
        {"garbage header", Bytes(64, 0xAB), false},
        {"truncated header", Bytes(3, 0x01), true},
        {"silent sender", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int raw = ConnectRaw(kChannel);
        ASSERT_GE(raw, 0);
        if (!c.bytes.empty()) {
            ASSERT_EQ(::write(raw, c.bytes.data(), c.bytes.size()),
                      static_cast<ssize_t>(c.bytes.size()));
        }
        if (c.closeAfterWriting)
            ::close(raw);

        const int before = m_received;
        const Bytes good = Pattern(32);
        EXPECT_TRUE(SendWhilePumping(good));
        EXPECT_EQ(m_received, before + 1) << "only the well-formed request reaches the window";
        EXPECT_TRUE(m_bytes == good);

        if (!c.closeAfterWriting) {
            // The receiver hung up on the bad sender without answering it.
            pollfd p{raw, POLLIN, 0};
            ASSERT_EQ(::poll(&p, 1, kHangGuardMs), 1);
            char buffer[16];
            // End of stream, or a reset when bytes it never read were left behind.
            const ssize_t n = ::read(raw, buffer, sizeof buffer);
            EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n;
            ::close(raw);
        }
    }
}

TEST_F(LocalChannelInProcessTest, CloseOnWindowThreadRunsWaitingDelivery)
{
    LocalChannelServer server;
    ASSERT_TRUE(server.Listen(kChannel, m_window));
    PumpMessages();
    const int wakeFd = GetQueueWakeFd();
    ASSERT_GE(wakeFd, 0);
    AcknowledgeQueueWakeFd();

    // Long enough that waiting it out instead of running the message would fail the test.
    const Bytes bytes = CommandLineBytes(u"vexlopro /sip op@example.org");
    bool ok = false;
    LRESULT result = 0;
    std::jthread sender([&] {
        ok = SendToChannel(kChannel, 9, bytes.data(), static_cast<std::uint32_t>(bytes.size()),
                           60000, &result);
    });
    // The delivery is waiting for this thread once its queue has work.
    pollfd p{wakeFd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, kHangGuardMs), 1);

    server.Close();
    sender.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(result, m_answer);
    EXPECT_EQ(m_received, 1);
    EXPECT_TRUE(m_bytes == bytes);
    EXPECT_FALSE(IsChannelListening(kChannel));
}

TEST_F(LocalChannelTest, WindowAnsweringAfterSenderGaveUpStillReadsTheBytes)
{
    // The window runs on its own thread and is held up until the sender and the receiver's
    // worker have both given up on the request.
    Event release;
    Event windowReady;
    HWND window = nullptr;
    Bytes seen;
    std::jthread windowThread([&] {
        window = CreateMessageWindow([&](HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
            if (msg == WM_CLOSE) {
                PostQuitMessage(0);
                return 0;
            }
            if (msg != WM_COPYDATA)
                return DefWindowProc(hwnd, msg, wp, lp);
            release.Wait(kHangGuardMs);
            const auto& cds = *reinterpret_cast<const COPYDATASTRUCT*>(lp);
            const auto* bytes = static_cast<const unsigned char*>(cds.lpData);
            seen.assign(bytes, bytes + cds.cbData);
            return 1;
        });
        windowReady.Set();
        RunMessageLoop();
        DestroyWindow(window);
    });
    ASSERT_TRUE(windowReady.Wait(kHangGuardMs));

    LocalChannelServer server;
    ASSERT_TRUE(server.Listen(kChannel, window));
    // Large enough that freeing it returns the pages to the system: a late read of freed
    // bytes crashes instead of passing by luck.
    const Bytes bytes = Pattern(kMaxChannelMessageBytes);
    // Time enough to write the whole request on a slow, busy machine (under the thread
    // sanitizer a megabyte can take longer than 200 ms): the sender is to give up on the
    // answer, not on the writing.
    EXPECT_FALSE(SendToChannel(kChannel, 0, bytes.data(), kMaxChannelMessageBytes, 2000, nullptr));
    server.Close(); // returns once the worker has stopped waiting for the window

    release.Set();
    PostMessage(window, WM_CLOSE, 0, 0);
    windowThread.join();
    EXPECT_TRUE(seen == bytes);
}

} // namespace
} // namespace vexlo::platform

namespace vexlo::platform {
namespace {

TEST_F(LocalChannelInProcessTest, LongNameUnderDeepRuntimeFolderStillFitsASocketAddress)
{
    // The program's own channel name under a temporary runtime folder is longer than a
    // socket address can hold; the name is shortened to its hashed form instead of failing.
    const std::string name = "ZENTRAVO-5BCC1401-21A0-46f2-9A6A-9B0E068F9391_CInstanceChecker_MMF";
    ASSERT_GT(RuntimePathForName(name, ".sock").size(), sizeof(sockaddr_un::sun_path) - 1);
    const std::string path = RuntimePathForName(name, ".sock", sizeof(sockaddr_un::sun_path) - 1);
    EXPECT_LE(path.size(), sizeof(sockaddr_un::sun_path) - 1);
    EXPECT_NE(path, RuntimePathForName(name + "2", ".sock", sizeof(sockaddr_un::sun_path) - 1));

    LocalChannelServer server;
    ASSERT_TRUE(server.Listen(name, m_window));
    EXPECT_TRUE(IsChannelListening(name));
    EXPECT_TRUE(fs::exists(path));
}

} // namespace
} // namespace vexlo::platform
