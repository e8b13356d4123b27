/*
 * Opens, reads, writes and closes a TCP connection so that a session thread can keep looking at
 * other things between short waits. Connect resolves the host, opens the descriptor and leaves it
 * non-blocking; after a non-blocking connect, WaitConnected has to answer true before Receive and
 * Send are of use. Both of these wait in WaitReady first and then make one system call, so 0 means
 * try again and -1 means the connection is finished. Failures are kept in one error slot behind a
 * mutex, where a later failure overwrites an earlier one.
 */
#include "server/socket.h"

#include "platform/win/event.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <system_error>
#include <thread>

namespace vexlo {

namespace {

int ResolveWithSystem(const std::string& host, in_addr* address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = host.empty() ? EAI_NONAME : getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0 || !found) {
        // EAI_SYSTEM says only that errno has the reason, so errno is read here, before
        // freeaddrinfo can change it.
        const int error = rc == EAI_SYSTEM ? errno : rc;
        if (found)
            freeaddrinfo(found);
        // A success without any entry becomes EAI_NONAME, so 0 is returned only when the address
        // has been written.
        return error != 0 ? error : EAI_NONAME;
    }
    *address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return 0;
}

// Atomic because the resolver may be replaced while other threads are connecting. Resolve loads it
// once and uses that same one throughout.
std::atomic<NameResolver> g_resolver{&ResolveWithSystem};

// One resolution, shared by the thread that resolves and the one that waits; whichever ends
// last frees it.
struct Resolution
{
    std::mutex mutex; // guards the rest
    std::condition_variable done;
    bool finished = false;
    int error = 0;
    in_addr address{};
};

// Resolves on a thread of its own; gives up when the cancel event is set.
int Resolve(const std::string& host, in_addr* address, const platform::Event* cancel)
{
    const NameResolver resolver = g_resolver.load();
    // With no event to watch, the name is resolved on the calling thread.
    if (!cancel)
        return resolver(host, address);
    auto resolution = std::make_shared<Resolution>();
    try {
        // The lambda holds copies of the shared pointer, the resolver and the host name, because
        // the detached thread may still be running after Resolve and its caller have returned.
        std::thread([resolution, resolver, host] {
            in_addr found{};
            const int error = resolver(host, &found);
            std::lock_guard lock(resolution->mutex);
            resolution->error = error;
            resolution->address = found;
            resolution->finished = true;
            resolution->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread could be started, so the name is resolved here, and the cancel event is not
        // looked at meanwhile.
        return resolver(host, address);
    }
    const auto slice = std::chrono::milliseconds(SocketSettings::Get().waitMs);
    // Declared after the shared pointer and therefore released before it, so the mutex is never
    // destroyed while it is locked.
    std::unique_lock lock(resolution->mutex);
    // The wait releases the lock, so the resolving thread can store its result. The cancel event
    // is looked at after each slice without a result, every 5 ms with the default settings; a
    // result that is already there wins over a cancel.
    while (!resolution->done.wait_for(lock, slice, [&] { return resolution->finished; })) {
        if (cancel->IsSet())
            return ECANCELED;
    }
    *address = resolution->address;
    return resolution->error;
}

} // namespace

void SetNameResolver(NameResolver resolver)
{
    g_resolver = resolver ? resolver : &ResolveWithSystem;
}

const SocketSettings& SocketSettings::Get()
{
    // OpenSSL is initialised where it is bound, with the first TLS connection
    // (platform/crypto/openssl_library.h): a plain socket needs none of it.
    static const SocketSettings settings;
    return settings;
}

Socket::Socket(int descriptor) : m_descriptor(descriptor)
{
    SocketSettings::Get();
}

Socket::~Socket()
{
    // The derived part is gone by now, so a derived class that has to do more on closing must do
    // it in its own destructor, as SSLSocket does.
    if (m_ownsDescriptor)
        Socket::Close();
}

int Socket::GetError()
{
    std::lock_guard lock(m_errorLock);
    const int error = m_lastError;
    m_lastError = 0;
    return error;
}

int Socket::PeekError() const
{
    std::lock_guard lock(m_errorLock);
    return m_lastError;
}

void Socket::SetError(int error)
{
    std::lock_guard lock(m_errorLock);
    m_lastError = error;
}

// The error arrives by value, so callers can pass errno and Close cannot change it any more.
// Returns false so that Connect can return the call directly.
bool Socket::Fail(int error)
{
    SetError(error);
    Close();
    return false;
}

void Socket::Close()
{
    if (m_descriptor < 0)
        return;
    ::shutdown(m_descriptor, SHUT_RDWR);
    ::close(m_descriptor);
    // Makes a second Close do nothing; the system may already have given the old number to another
    // file.
    m_descriptor = -1;
}

void Socket::CopyAddresses(const Socket& other)
{
    m_remoteAddress = other.m_remoteAddress;
    m_localAddress = other.m_localAddress;
}

bool Socket::Connect(const std::string& host, int port, bool blocking)
{
    Close();
    m_peerClosed = false;
    // Checked before the cast to 16 bits, which would turn 65536 into port 0.
    if (port <= 0 || port > 65535)
        return Fail(EINVAL);

    m_remoteAddress = sockaddr_in{};
    m_remoteAddress.sin_family = AF_INET;
    m_remoteAddress.sin_port = htons(static_cast<std::uint16_t>(port));
    // inet_pton answers 1 for a dotted address and has then filled in the field; anything else
    // goes to Resolve, which writes to the same field.
    if (inet_pton(AF_INET, host.c_str(), &m_remoteAddress.sin_addr) != 1) {
        if (const int error = Resolve(host, &m_remoteAddress.sin_addr, m_cancel))
            return Fail(error);
    }

    m_descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_descriptor < 0)
        return Fail(errno);
    // The line protocol writes short commands and waits for answers; batching them would
    // only add delay.
    const int one = 1;
    ::setsockopt(m_descriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    if (blocking) {
        if (::connect(m_descriptor, reinterpret_cast<const sockaddr*>(&m_remoteAddress),
                      sizeof m_remoteAddress) != 0)
            return Fail(errno);
        socklen_t length = sizeof m_localAddress;
        ::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&m_localAddress), &length);
        // The connect was blocking, but from here on the descriptor is not: Receive and Send rely
        // on EAGAIN instead of hanging when readiness proves false.
        const int flags = ::fcntl(m_descriptor, F_GETFL, 0);
        if (flags < 0 || ::fcntl(m_descriptor, F_SETFL, flags | O_NONBLOCK) != 0)
            return Fail(errno);
        return true;
    }

    const int flags = ::fcntl(m_descriptor, F_GETFL, 0);
    if (flags < 0 || ::fcntl(m_descriptor, F_SETFL, flags | O_NONBLOCK) != 0)
        return Fail(errno);
    // EINPROGRESS is the normal answer here, and WaitConnected later finds out how the attempt
    // ended and reads the local address.
    if (::connect(m_descriptor, reinterpret_cast<const sockaddr*>(&m_remoteAddress),
                  sizeof m_remoteAddress) != 0 &&
        errno != EINPROGRESS)
        return Fail(errno);
    return true;
}

int Socket::WaitReady(bool forWrite, int waitMs)
{
    if (m_descriptor < 0) {
        SetError(EBADF);
        return -1;
    }
    pollfd entry{m_descriptor, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
    const int rc = ::poll(&entry, 1, waitMs < 0 ? -1 : waitMs);
    if (rc < 0) {
        // An interrupted wait counts as not ready, and the caller simply comes round again.
        if (errno == EINTR)
            return 0;
        SetError(errno);
        return -1;
    }
    // Errors and hang-ups count as ready too, so the call that follows meets the failure and
    // reports its cause.
    return rc > 0 ? 1 : 0;
}

bool Socket::WaitConnected(int waitMs)
{
    if (m_descriptor < 0)
        return false;
    if (WaitReady(true, waitMs) != 1)
        return false;
    // Writable also means that the connect failed; the socket's own error tells which.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(m_descriptor, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
        error = errno;
    if (error != 0) {
        SetError(error);
        return false;
    }
    socklen_t length = sizeof m_localAddress;
    ::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&m_localAddress), &length);
    return true;
}

int Socket::Receive(char* buffer, int size, int waitMs)
{
    // A read of zero bytes would also return 0 and be mistaken below for the peer closing.
    if (size <= 0)
        return 0;
    const int ready = WaitReady(false, waitMs);
    if (ready <= 0)
        return ready;
    const ssize_t count = ::recv(m_descriptor, buffer, static_cast<std::size_t>(size), 0);
    if (count > 0)
        return static_cast<int>(count);
    if (count == 0) {
        m_peerClosed = true;
        return -1;
    }
    // Readiness is only a hint; when the data is not there after all, the answer is the same as
    // for a wait that ran out.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    SetError(errno);
    return -1;
}

int Socket::Send(const char* bytes, int length, int waitMs)
{
    if (length <= 0)
        return 0;
    const int ready = WaitReady(true, waitMs);
    if (ready <= 0)
        return ready;
    // May take fewer bytes than offered: for 1000 bytes it can answer 600, and the caller must
    // send the other 400 again.
    const ssize_t count =
        ::send(m_descriptor, bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    if (count >= 0)
        return static_cast<int>(count);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    SetError(errno);
    return -1;
}

} // namespace vexlo
