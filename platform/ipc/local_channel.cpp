#include "platform/ipc/local_channel.h"

#include "platform/ipc/named_lock.h"
#include "platform/log/log.h"
#include "platform/win/event.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vexlo::platform {

namespace {

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>; // none: wait for ever

// Both ends run on the same machine, so the frames use the native byte order.
constexpr std::uint32_t kRequestMagic = 0x51525856; // "VXRQ"
constexpr std::uint32_t kReplyMagic = 0x50525856;   // "VXRP"

struct RequestHeader
{
    std::uint32_t magic;
    std::uint32_t timeoutMs; // what is left of the sender's time-out when it wrote this
    std::uint64_t dwData;
    std::uint32_t size; // bytes following the header
    std::uint32_t reserved;
};
static_assert(sizeof(RequestHeader) == 24);

struct Reply
{
    std::uint32_t magic;
    std::uint32_t delivered; // 1 when the window ran the message
    std::int64_t result;
};
static_assert(sizeof(Reply) == 16);

// A sender writes its whole request right after connecting; one that falls silent must not
// keep later senders waiting behind it.
constexpr int kRequestReadTimeoutMs = 3000;
// Liveness probes only wait when a busy receiver's backlog is full.
constexpr int kProbeTimeoutMs = 1000;
constexpr int kReplyWriteTimeoutMs = 1000;
constexpr int kListenBacklog = 16;
// Serialises probing, removing and binding a name's socket file among processes.
constexpr std::uint32_t kSocketFileLockTimeoutMs = 5000;

Deadline DeadlineIn(std::uint32_t timeoutMs)
{
    if (timeoutMs == INFINITE)
        return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// Milliseconds left for poll(): -1 for ever, 0 once passed (rounded up, so that a short
// remainder does not turn into a busy loop of zero-time polls).
int PollTimeout(const Deadline& deadline)
{
    if (!deadline)
        return -1;
    const auto left = *deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

std::uint32_t MillisecondsLeft(const Deadline& deadline)
{
    if (!deadline)
        return INFINITE;
    const int ms = PollTimeout(deadline);
    return static_cast<std::uint32_t>(std::min<long long>(ms, INFINITE - 1));
}

enum class WaitResult { Ready, TimedOut, Stopped, Failed };

// Waits for `events` on fd, or for stopFd (when >= 0) to become readable.
WaitResult WaitFor(int fd, short events, const Deadline& deadline, int stopFd)
{
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int n = ::poll(fds, stopFd >= 0 ? 2 : 1, PollTimeout(deadline));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return WaitResult::Failed;
        }
        if (stopFd >= 0 && (fds[1].revents & POLLIN))
            return WaitResult::Stopped;
        if (n == 0)
            return WaitResult::TimedOut;
        // Errors and hang-ups are reported by the read or write that follows.
        return WaitResult::Ready;
    }
}

// Reads up to `size` bytes; returns how many arrived before EOF, the deadline, a stop or an
// error (size only when all did).
std::size_t ReadFully(int fd, void* buffer, std::size_t size, const Deadline& deadline,
                      int stopFd = -1)
{
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::recv(fd, out + done, size - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0)
            break;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        if (WaitFor(fd, POLLIN, deadline, stopFd) != WaitResult::Ready)
            break;
    }
    return done;
}

bool WriteFully(int fd, const void* buffer, std::size_t size, const Deadline& deadline)
{
    const auto* in = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL: a peer that went away must not kill this process with SIGPIPE.
        const ssize_t n = ::send(fd, in + done, size - done, MSG_NOSIGNAL);
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        if (WaitFor(fd, POLLOUT, deadline, -1) != WaitResult::Ready)
            return false;
    }
    return true;
}

class FileDescriptor final
{
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    int Release() { return std::exchange(m_fd, -1); }
    void Reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

bool MakeAddress(const std::string& path, sockaddr_un* address)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address->sun_path) {
        Log(LogLevel::Error, "local channel: socket path too long: " + path);
        return false;
    }
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

std::string SocketPath(const std::string& name)
{
    return RuntimePathForName(name, ".sock", sizeof(sockaddr_un::sun_path) - 1);
}

enum class ConnectResult { Connected, NotListening, TimedOut, Failed };

// Connects without blocking past the deadline. A Unix socket connect either completes at
// once or, when the listener's backlog is full, fails with EAGAIN; then it is retried.
ConnectResult Connect(const std::string& path, const Deadline& deadline, FileDescriptor* out)
{
    sockaddr_un address;
    if (!MakeAddress(path, &address))
        return ConnectResult::Failed;
    for (;;) {
        FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (fd.get() < 0) {
            Log(LogLevel::Error,
                std::string("local channel: socket failed: ") + std::strerror(errno));
            return ConnectResult::Failed;
        }
        int rc;
        do {
            rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) {
            out->Reset(fd.Release());
            return ConnectResult::Connected;
        }
        switch (errno) {
        case ENOENT:
        case ECONNREFUSED:
            return ConnectResult::NotListening;
        case EINPROGRESS: {
            if (WaitFor(fd.get(), POLLOUT, deadline, -1) != WaitResult::Ready)
                return ConnectResult::TimedOut;
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                return ConnectResult::Failed;
            if (error == 0) {
                out->Reset(fd.Release());
                return ConnectResult::Connected;
            }
            return error == ECONNREFUSED ? ConnectResult::NotListening : ConnectResult::Failed;
        }
        case EAGAIN: {
            const int left = PollTimeout(deadline);
            if (left == 0)
                return ConnectResult::TimedOut;
            std::this_thread::sleep_for(
                std::chrono::milliseconds(left < 0 ? 10 : std::min(left, 10)));
            continue;
        }
        default:
            Log(LogLevel::Error,
                "local channel: cannot connect to " + path + ": " + std::strerror(errno));
            return ConnectResult::Failed;
        }
    }
}

// What the receiver hands to the window; held until the window is done with it, even when
// the delivery timed out and the worker moved on.
struct Delivery
{
    COPYDATASTRUCT cds;
    std::vector<unsigned char> bytes;
};

} // namespace

// --- receiver -------------------------------------------------------------------------------

LocalChannelServer::~LocalChannelServer()
{
    Close();
}

bool LocalChannelServer::Listen(const std::string& name, HWND target)
{
    if (IsListening()) {
        Log(LogLevel::Error, "local channel: already listening as \"" + m_name + "\"");
        return false;
    }
    const std::string path = SocketPath(name);
    sockaddr_un address;
    if (path.empty() || !MakeAddress(path, &address))
        return false;

    // Without this lock two starting processes could both find a dead file, and the second
    // would remove the socket the first had just bound.
    NamedLock fileLock(name + ".sock");
    if (!fileLock.Lock(kSocketFileLockTimeoutMs)) {
        Log(LogLevel::Error, "local channel: \"" + name + "\" stays locked by another process");
        return false;
    }

    FileDescriptor probe;
    switch (Connect(path, Clock::now() + std::chrono::milliseconds(kProbeTimeoutMs), &probe)) {
    case ConnectResult::Connected:
    case ConnectResult::TimedOut: // a full backlog: alive, just busy
        Log(LogLevel::Info, "local channel: \"" + name + "\" is served by another process");
        return false;
    case ConnectResult::NotListening:
        // Either no file, or one left by a process that died without removing it.
        if (::unlink(path.c_str()) == 0)
            Log(LogLevel::Info, "local channel: removed the stale socket " + path);
        break;
    case ConnectResult::Failed:
        return false;
    }

    FileDescriptor listenFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (listenFd.get() < 0 ||
        ::bind(listenFd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Log(LogLevel::Error, "local channel: cannot bind " + path + ": " + std::strerror(errno));
        return false;
    }
    struct stat info;
    if (::listen(listenFd.get(), kListenBacklog) != 0 || ::stat(path.c_str(), &info) != 0) {
        Log(LogLevel::Error,
            "local channel: cannot listen on " + path + ": " + std::strerror(errno));
        ::unlink(path.c_str());
        return false;
    }
    FileDescriptor stopFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (stopFd.get() < 0) {
        Log(LogLevel::Error, std::string("local channel: eventfd failed: ") + std::strerror(errno));
        ::unlink(path.c_str());
        return false;
    }

    m_name = name;
    m_path = path;
    m_target = target;
    m_socketDevice = info.st_dev;
    m_socketInode = info.st_ino;
    m_listenFd = listenFd.Release();
    m_stopFd = stopFd.Release();
    m_workerEnded = false;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::exception& e) {
        Log(LogLevel::Error, std::string("local channel: cannot start its thread: ") + e.what());
        RemoveSocketFileIfOurs();
        ::close(m_listenFd);
        ::close(m_stopFd);
        m_listenFd = m_stopFd = -1;
        return false;
    }
    return true;
}

void LocalChannelServer::Close()
{
    if (!m_thread.joinable())
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = ::write(m_stopFd, &one, sizeof one);

    // The worker may be waiting for this very thread to run its WM_COPYDATA; run it here
    // instead of letting the worker sit out the sender's whole time-out.
    if (IsWindow(m_target) && GetWindowThreadId(m_target) == GetCurrentThreadId())
        PumpMessagesUntil([this] { return m_workerEnded.load(); }, INFINITE);
    m_thread.join();

    {
        NamedLock fileLock(m_name + ".sock");
        fileLock.Lock(kSocketFileLockTimeoutMs);
        RemoveSocketFileIfOurs();
    }
    ::close(m_listenFd);
    ::close(m_stopFd);
    m_listenFd = m_stopFd = -1;
    m_target = nullptr;
}

void LocalChannelServer::RemoveSocketFileIfOurs()
{
    struct stat info;
    if (::stat(m_path.c_str(), &info) == 0 && info.st_dev == m_socketDevice &&
        info.st_ino == m_socketInode)
        ::unlink(m_path.c_str());
}

void LocalChannelServer::Run()
{
    for (;;) {
        const WaitResult wait = WaitFor(m_listenFd, POLLIN, std::nullopt, m_stopFd);
        if (wait == WaitResult::Stopped)
            break;
        if (wait == WaitResult::Failed) {
            Log(LogLevel::Error,
                std::string("local channel: poll failed: ") + std::strerror(errno));
            break;
        }
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                continue;
            // Out of descriptors or memory: let it pass instead of spinning on the backlog.
            Log(LogLevel::Error,
                std::string("local channel: accept failed: ") + std::strerror(errno));
            if (WaitFor(m_stopFd, POLLIN, Clock::now() + std::chrono::milliseconds(100), -1) ==
                WaitResult::Ready)
                break;
            continue;
        }
        FileDescriptor connection(fd);
        HandleConnection(connection.get());
    }
    m_workerEnded = true;
}

void LocalChannelServer::HandleConnection(int fd)
{
    const Deadline readDeadline = Clock::now() + std::chrono::milliseconds(kRequestReadTimeoutMs);
    RequestHeader header;
    const std::size_t got = ReadFully(fd, &header, sizeof header, readDeadline, m_stopFd);
    if (got == 0)
        return; // a liveness probe, or a sender that gave up at once
    if (got < sizeof header) {
        Log(LogLevel::Info, "local channel: dropped an incomplete request on \"" + m_name + "\"");
        return;
    }
    if (header.magic != kRequestMagic || header.reserved != 0 ||
        header.size > kMaxChannelMessageBytes) {
        Log(LogLevel::Info, "local channel: dropped a malformed request on \"" + m_name + "\"");
        return;
    }

    auto delivery = std::make_shared<Delivery>();
    delivery->bytes.resize(header.size);
    if (ReadFully(fd, delivery->bytes.data(), header.size, readDeadline, m_stopFd) != header.size) {
        Log(LogLevel::Info, "local channel: dropped an incomplete request on \"" + m_name + "\"");
        return;
    }
    delivery->cds.dwData = static_cast<std::uintptr_t>(header.dwData);
    delivery->cds.cbData = header.size;
    delivery->cds.lpData = header.size ? delivery->bytes.data() : nullptr;

    LRESULT result = 0;
    const bool delivered =
        SendMessageTimeout(m_target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&delivery->cds),
                           header.timeoutMs, &result, delivery);
    if (!delivered)
        Log(LogLevel::Info,
            "local channel: the window did not take a request on \"" + m_name + "\" in time");

    const Reply reply{kReplyMagic, delivered ? 1u : 0u, static_cast<std::int64_t>(result)};
    // A sender that gave up has closed its end; the failed write is of no concern then.
    WriteFully(fd, &reply, sizeof reply,
               Clock::now() + std::chrono::milliseconds(kReplyWriteTimeoutMs));
}

// --- sender ---------------------------------------------------------------------------------

bool IsChannelListening(const std::string& name)
{
    const std::string path = SocketPath(name);
    if (path.empty())
        return false;
    FileDescriptor fd;
    const ConnectResult r =
        Connect(path, Clock::now() + std::chrono::milliseconds(kProbeTimeoutMs), &fd);
    // A connect that times out found a receiver whose backlog is full: alive, just busy.
    return r == ConnectResult::Connected || r == ConnectResult::TimedOut;
}

bool SendToChannel(const std::string& name, std::uintptr_t dwData, const void* data,
                   std::uint32_t size, std::uint32_t timeoutMs, LRESULT* result)
{
    if (size > kMaxChannelMessageBytes || (size > 0 && !data)) {
        Log(LogLevel::Error, "local channel: refused to send " + std::to_string(size) +
                                 " bytes to \"" + name + "\"");
        return false;
    }
    const Deadline deadline = DeadlineIn(timeoutMs);
    const std::string path = SocketPath(name);
    if (path.empty())
        return false;

    FileDescriptor fd;
    switch (Connect(path, deadline, &fd)) {
    case ConnectResult::Connected:
        break;
    case ConnectResult::TimedOut:
        Log(LogLevel::Info, "local channel: \"" + name + "\" did not accept in time");
        return false;
    case ConnectResult::NotListening:
    case ConnectResult::Failed:
        return false;
    }

    const RequestHeader header{kRequestMagic, MillisecondsLeft(deadline),
                               static_cast<std::uint64_t>(dwData), size, 0};
    if (!WriteFully(fd.get(), &header, sizeof header, deadline) ||
        !WriteFully(fd.get(), data, size, deadline)) {
        Log(LogLevel::Info, "local channel: could not write the request to \"" + name + "\"");
        return false;
    }

    Reply reply;
    if (ReadFully(fd.get(), &reply, sizeof reply, deadline) != sizeof reply) {
        Log(LogLevel::Info, "local channel: no answer from \"" + name + "\" in time");
        return false;
    }
    if (reply.magic != kReplyMagic || reply.delivered > 1) {
        Log(LogLevel::Error, "local channel: broken answer from \"" + name + "\"");
        return false;
    }
    if (!reply.delivered)
        return false;
    if (result)
        *result = static_cast<LRESULT>(reply.result);
    return true;
}

} // namespace vexlo::platform
