#include "server/session.h"

#include "core/service_registry.h"
#include "core/text_helpers.h"
#include "server/handler.h"
#include "server/socket.h"
#include "server/ssl_socket.h"
#include "platform/text/text.h"
#include "platform/win/message.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <utility>

namespace vexlo {

namespace {

// The TLS layer's reason for a failed handshake; empty for a plain socket.
std::string HandshakeFailureOf(const Socket* socket)
{
    const auto* tls = dynamic_cast<const SSLSocket*>(socket);
    return tls ? tls->GetHandshakeFailure() : std::string();
}

} // namespace

Session::Session()
    : m_tick([] { return platform::GetTickCount(); }), m_jitter([] {
          thread_local std::mt19937 generator{std::random_device{}()};
          return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
      }),
      m_wakeDescriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
}

Session::~Session()
{
    if (IsRunning())
        Disconnect(true);
    if (m_ownsHandler)
        delete m_handler;
    m_handler = nullptr;
    m_reconnect = false;
    DropSocket();
    // The thread was joined above (or never ran): nobody waits on the descriptor any more.
    Stop(true);
    if (m_wakeDescriptor >= 0)
        ::close(m_wakeDescriptor);
    m_wakeDescriptor = -1;
}

std::uint32_t Session::ReconnectDelay(int attempt, double jitter)
{
    std::uint64_t nominal = kReconnectDelayMs;
    for (int i = 0; i < attempt && nominal < kMaxReconnectDelayMs; ++i)
        nominal *= 2;
    nominal = std::min<std::uint64_t>(nominal, kMaxReconnectDelayMs);
    jitter = std::clamp(jitter, 0.0, 1.0);
    const auto delay =
        static_cast<std::uint64_t>(static_cast<double>(nominal) * (0.75 + 0.25 * jitter));
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(delay, kReconnectDelayMs, kMaxReconnectDelayMs));
}

void Session::SetJitterSource(JitterSource jitter)
{
    if (jitter)
        m_jitter = std::move(jitter);
}

void Session::Wake()
{
    if (m_wakeDescriptor < 0)
        return;
    const std::uint64_t one = 1;
    // A full counter still wakes the reader: the write's failure is of no interest.
    [[maybe_unused]] const ssize_t written = ::write(m_wakeDescriptor, &one, sizeof one);
}

void Session::OnStopSignalled()
{
    Wake();
    // A handler may hold this thread until the main thread takes the received messages
    // out, and the main thread may be about to wait for this thread.
    WakeServerMessageRoomWaiters();
}

void Session::WaitIo(int descriptor, bool forWrite, int waitMs)
{
    pollfd entries[2] = {{m_wakeDescriptor, POLLIN, 0}, {-1, 0, 0}};
    nfds_t count = 1;
    if (descriptor >= 0) {
        entries[1] = {descriptor, static_cast<short>(POLLIN | (forWrite ? POLLOUT : 0)), 0};
        count = 2;
    }
    if (m_wakeDescriptor < 0) {
        // Without an eventfd (descriptors exhausted) the thread falls back to short waits.
        entries[0].fd = -1;
        waitMs = waitMs < 0 ? SocketSettings::Get().waitMs
                            : std::min(waitMs, SocketSettings::Get().waitMs);
    }
    ::poll(entries, count, waitMs);
    if (m_wakeDescriptor >= 0 && (entries[0].revents & POLLIN) != 0) {
        std::uint64_t drained = 0;
        [[maybe_unused]] const ssize_t read = ::read(m_wakeDescriptor, &drained, sizeof drained);
    }
    if (m_wakeHook)
        m_wakeHook();
}

int Session::IdleWaitMs()
{
    const std::uint32_t limit = m_inactivityLimit;
    if (limit == 0)
        return static_cast<int>(kMaxIdleWaitMs);
    // The limit is passed once more than `limit` whole seconds went by.
    const std::uint64_t deadline = (static_cast<std::uint64_t>(limit) + 1) * 1000;
    const std::uint32_t elapsed = Now() - m_lastActivity;
    if (elapsed >= deadline)
        return 0;
    return static_cast<int>(std::min<std::uint64_t>(deadline - elapsed, kMaxIdleWaitMs));
}

void Session::SetHandler(Handler* handler, bool ownsHandler)
{
    if (m_ownsHandler && m_handler != handler)
        delete m_handler;
    m_handler = handler;
    m_ownsHandler = ownsHandler;
    Handler::PropagateSession(handler, this);
}

void Session::SetLogCallback(LogCallback callback, void* userData)
{
    m_logCallback = callback;
    m_logUserData = userData;
}

void Session::SetTickSource(TickSource tick)
{
    if (tick)
        m_tick = std::move(tick);
}

std::uint32_t Session::Now() const
{
    return m_tick();
}

void Session::LogStatus(const std::string& text, int level)
{
    if (m_logCallback)
        m_logCallback(text, level, m_logUserData);
}

std::uint32_t Session::GetLocalAddress() const
{
    std::lock_guard lock(m_lock);
    return m_socket ? m_socket->GetLocalAddress().sin_addr.s_addr : 0;
}

std::uint32_t Session::GetRemoteAddress() const
{
    std::lock_guard lock(m_lock);
    return m_socket ? m_socket->GetRemoteAddress().sin_addr.s_addr : 0;
}

bool Session::Connect(const std::string& address, bool useTls,
                      const std::function<void()>& whileStopped)
{
    int port = SocketSettings::Get().defaultPort;
    std::string host;
    // Pieces separated by ':' (leading separators skipped): the host, then the port.
    const std::size_t start = address.find_first_not_of(':');
    if (start != std::string::npos) {
        const std::size_t colon = address.find(':', start);
        host = address.substr(start, colon == std::string::npos ? colon : colon - start);
        if (colon != std::string::npos) {
            const std::size_t portStart = address.find_first_not_of(':', colon);
            if (portStart != std::string::npos) {
                const std::size_t portEnd = address.find(':', portStart);
                port = ReadLeadingPort(std::string_view(address).substr(
                    portStart, portEnd == std::string::npos ? portEnd : portEnd - portStart));
            }
        }
    }
    // The caller sets reconnect for the new thread (only the automatic sign-in at start asks
    // for it); the old thread must end whatever it is set to.
    const bool reconnect = m_reconnect;
    m_reconnect = false;
    m_finalStop = true;
    Stop(true);
    DropSocket();
    // Only now: the old connection's thread reads these until it has ended.
    m_host = std::move(host);
    m_port = port;
    m_useTls = useTls;
    if (whileStopped)
        whileStopped();
    CreateSocket();
    m_finalStop = false;
    m_disconnectAsked = false;
    m_reconnect = reconnect;
    m_reconnectAttempt = 0;
    if (Start())
        return true;
    // No thread: nothing would ever report this attempt, and the owner would wait for its
    // outcome for ever (a sign-in shown as connecting, a transfer whose requester never
    // hears back). Nor is there a thread to try again.
    m_reconnect = false;
    DropSocket();
    m_lastFailure = {EAGAIN, false, {}, false, false};
    LogStatus("Cannot start the connection's thread", 1);
    if (m_handler)
        m_handler->OnConnectFailed();
    return false;
}

bool Session::Disconnect(bool wait)
{
    m_reconnect = false;
    m_disconnectAsked = true;
    m_finalStop = true;
    if (IsRunning())
        Stop(wait);
    else if (m_handler)
        m_handler->OnDisconnected(0);
    return true;
}

void Session::EndForGood()
{
    m_reconnect = false;
    m_finalStop = true;
    if (IsRunning())
        Stop(true);
}

void Session::SendText(std::string_view text)
{
    if (!platform::IsValidUtf8(text))
        return;
    SendRaw(static_cast<int>(text.size()), text.data());
}

void Session::SendRaw(int length, const void* bytes)
{
    if (length <= 0 || !bytes)
        return;
    {
        std::lock_guard lock(m_lock);
        const auto* begin = static_cast<const char*>(bytes);
        m_sendBuffer.insert(m_sendBuffer.end(), begin, begin + length);
    }
    Wake();
}

std::string Session::GetQueuedBytes() const
{
    std::lock_guard lock(m_lock);
    return std::string(m_sendBuffer.begin(), m_sendBuffer.end());
}

std::size_t Session::GetQueuedSize() const
{
    std::lock_guard lock(m_lock);
    return m_sendBuffer.size();
}

void Session::CreateSocket()
{
    std::lock_guard lock(m_lock);
    // What was queued for the previous connection is not meant for the next one.
    m_sendBuffer.clear();
    m_tlsPeerHost.clear();
    m_tlsPeerReceived.clear();
    m_tlsStarted = false;
    m_tlsFailed = false;
    m_tlsCertificateRefused = false;
    m_tlsError = 0;
    m_tlsSetupFailure.clear();
    m_lastFailure = {};
    if (!m_socket) {
        if (m_useTls)
            m_socket = std::make_unique<SSLSocket>();
        else
            m_socket = std::make_unique<Socket>();
        m_socket->SetCancelEvent(&m_stopEvent);
    }
}

void Session::DropSocket()
{
    std::unique_ptr<Socket> socket;
    {
        std::lock_guard lock(m_lock);
        socket = std::move(m_socket);
    }
    if (socket)
        socket->Close();
}

void Session::Run()
{
    for (;;) {
        Serve();
        DropSocket();
        // A handler may have set reconnect again while a final stop was on its way.
        if (m_finalStop || !m_reconnect)
            return;
        if (!WaitForReconnect()) {
            EndBetweenConnections();
            return;
        }
        CreateSocket();
        // Reset first, then look at the flags: a Disconnect that sets them after this look
        // signals the stop event after the reset, so it is never lost. A stop request that
        // only asked for a reconnect is discarded here.
        m_stopEvent.Reset();
        if (m_finalStop || !m_reconnect) {
            EndBetweenConnections();
            return;
        }
    }
}

void Session::EndBetweenConnections()
{
    // The last connection reported its end as one to be followed by another; a Disconnect
    // that does not wait for this thread (or whose caller cannot know that it waited here)
    // has nobody else to report that the link is down for good. Connect starts a new one;
    // after a connect that failed there was no connection to end.
    if (!m_disconnectAsked || !m_endedConnected || !m_handler)
        return;
    m_lastFailure = {0, false, {}, true, false};
    m_handler->OnDisconnected(0);
}

bool Session::WaitForReconnect()
{
    const int attempt = m_reconnectAttempt.fetch_add(1);
    const std::uint32_t delay = ReconnectDelay(attempt, m_jitter());
    const std::uint32_t start = Now();
    for (;;) {
        if (m_finalStop || !m_reconnect)
            return false;
        // A stop that only asks for a reconnect waits the delay too: one asked for at every
        // connection (a server that requests it) must not make the attempts follow each other
        // without a pause.
        const std::uint32_t elapsed = Now() - start;
        if (elapsed >= delay)
            break;
        WaitIo(-1, false, static_cast<int>(std::min(delay - elapsed, kMaxIdleWaitMs)));
    }
    return m_reconnect && !m_finalStop;
}

void Session::Serve()
{
    m_endedConnected = false;
    Socket* socket;
    {
        std::lock_guard lock(m_lock);
        socket = m_socket.get();
    }
    if (!socket)
        return;

    if (socket->GetDescriptor() < 0 && !ConnectWithTimeout()) {
        // A TLS socket that could not even prepare TLS says why. A connect (or a name
        // resolution) cut short by a stop failed in nothing: it ended on request.
        m_lastFailure = {socket->PeekError(), false, HandshakeFailureOf(socket),
                         m_stopEvent.IsSet(), false};
        socket->Close();
        if (m_handler)
            m_handler->OnConnectFailed();
        return;
    }

    if (socket->NeedsHandshake()) {
        int error = 0;
        switch (Handshake(&error)) {
        case HandshakeResult::Done:
            break;
        case HandshakeResult::Stopped:
            m_lastFailure.endedOnRequest = true;
            m_endedConnected = true;
            if (m_handler)
                m_handler->OnDisconnected(0);
            return;
        case HandshakeResult::Failed:
            m_lastFailure = {error, socket->CertificateRefused(), HandshakeFailureOf(socket), false,
                             false};
            // A server whose certificate is refused was never reached.
            m_endedConnected = !socket->CertificateRefused();
            if (m_handler) {
                if (socket->CertificateRefused())
                    m_handler->OnConnectFailed();
                else
                    m_handler->OnDisconnected(error);
            }
            return;
        }
    }

    m_lastActivity = Now();
    bool stopAsked = false;
    if (!m_handler || m_handler->OnConnected()) {
        m_served = true;
        // The round wait only follows a read that found nothing: a link that delivers is read
        // again at once. The first round reads without waiting: the handshake may have
        // brought the first records along already, where the descriptor no longer shows them.
        bool idle = false;
        for (;;) {
            if (m_stopEvent.IsSet()) {
                stopAsked = true;
                break;
            }
            bool queued;
            {
                // A tunnel's socket is replaced by its TLS socket: never keep the old one.
                std::lock_guard lock(m_lock);
                queued = !m_sendBuffer.empty();
                socket = m_socket.get();
            }
            if (!socket)
                break;
            if (idle) {
                WaitIo(socket->GetDescriptor(), queued, IdleWaitMs());
                if (m_stopEvent.IsSet()) {
                    stopAsked = true;
                    break;
                }
            }
            const long received = Receive();
            if (received < 0)
                break;
            idle = received == 0;
            if (!Flush())
                break;
            const std::uint32_t limit = m_inactivityLimit;
            if (limit != 0 && (Now() - m_lastActivity) / 1000 > limit) {
                LogStatus("Timeout", 2);
                if (m_handler)
                    m_handler->OnTimeout();
                break;
            }
        }
    }

    // Through a proxy the goodbye is meant for the server: never send it in the clear to
    // a proxy whose tunnel did not come up, nor after TLS failed inside it.
    const bool reachedServer = m_useTls || !m_tlsAfterTunnel || m_tlsStarted;
    bool sendFailedOnRequest = false;
    bool goodbyeWritten = false;
    if (m_sendGoodbye && m_served && reachedServer && !m_tlsFailed) {
        // Ended on request (a sign-out, a reconnect asked for) on a link that still works:
        // what was queued before the request was meant for this connection. A link that went
        // silent or failed keeps its queue to itself.
        const bool flushed = !stopAsked || FlushBeforeGoodbye();
        // A line queued from here on is not sent: it is named as never sent, and the lines
        // flushed above are not taken for lost.
        if (m_goodbyeHook)
            m_goodbyeHook(false);
        std::lock_guard lock(m_lock);
        int sent = -1;
        if (m_socket && !m_socket->IsPeerClosed())
            sent =
                m_socket->Send(kGoodbye.data(), static_cast<int>(kGoodbye.size()), kGoodbyeWaitMs);
        // The link broke before the stop was seen: the peer reset it, closed it or took
        // nothing. What stayed queued never left, and what left since the peer was last heard
        // from may not have reached it: the handler hears so.
        sendFailedOnRequest = stopAsked && (!flushed || sent != static_cast<int>(kGoodbye.size()));
        goodbyeWritten = sent == static_cast<int>(kGoodbye.size());
    }
    if (m_goodbyeHook && goodbyeWritten)
        m_goodbyeHook(true);
    m_served = false;

    int error;
    {
        std::lock_guard lock(m_lock);
        error = m_socket ? m_socket->GetError() : 0;
    }
    if (m_tlsFailed)
        error = m_tlsError;
    {
        std::lock_guard lock(m_lock);
        std::string tlsFailure;
        if (m_tlsFailed) {
            tlsFailure = HandshakeFailureOf(m_socket.get());
            if (tlsFailure.empty())
                tlsFailure = m_tlsSetupFailure;
        }
        m_lastFailure = {error, m_tlsFailed && m_tlsCertificateRefused, std::move(tlsFailure),
                         stopAsked, sendFailedOnRequest};
    }
    m_endedConnected = !(m_tlsFailed && m_tlsCertificateRefused);
    if (m_handler) {
        if (m_tlsFailed && m_tlsCertificateRefused)
            m_handler->OnConnectFailed();
        else
            m_handler->OnDisconnected(error);
    }
}

bool Session::FlushBeforeGoodbye()
{
    // Bounded like the goodbye itself: each round waits at most the socket's short wait for
    // room, and a peer that takes nothing does not hold the stop up for longer.
    const std::uint32_t start = Now();
    const int waitMs = std::max(1, SocketSettings::Get().ioWaitMs);
    for (int round = 0;; ++round) {
        {
            std::lock_guard lock(m_lock);
            if (m_sendBuffer.empty())
                return true;
            if (!m_socket || m_socket->IsPeerClosed())
                return false;
        }
        if (round > kGoodbyeWaitMs / waitMs || !Flush() ||
            Now() - start >= static_cast<std::uint32_t>(kGoodbyeWaitMs)) {
            std::lock_guard lock(m_lock);
            return m_sendBuffer.empty();
        }
    }
}

bool Session::ConnectWithTimeout()
{
    const SocketSettings& settings = SocketSettings::Get();
    Socket* socket = m_socket.get();
    if (!socket->Connect(m_host, m_port, false))
        return false;
    const std::uint32_t start = Now();
    const auto timeout = static_cast<std::uint32_t>(settings.connectTimeoutMs);
    for (;;) {
        if (m_stopEvent.IsSet())
            return false;
        if (socket->WaitConnected(0))
            return true;
        // POSIX reports a refused connection at once; no need to wait for the time-out.
        if (socket->PeekError() != 0)
            return false;
        const std::uint32_t elapsed = Now() - start;
        if (elapsed >= timeout) {
            socket->SetError(ETIMEDOUT);
            return false;
        }
        // Writable once the connect completed or failed.
        WaitIo(socket->GetDescriptor(), true,
               static_cast<int>(std::min(timeout - elapsed, kMaxIdleWaitMs)));
    }
}

Session::HandshakeResult Session::Handshake(int* error)
{
    const SocketSettings& settings = SocketSettings::Get();
    Socket* socket;
    {
        std::lock_guard lock(m_lock);
        socket = m_socket.get();
    }
    const std::uint32_t start = Now();
    for (;;) {
        if (socket->HandshakeStep())
            return HandshakeResult::Done;
        *error = socket->GetError();
        if (*error != 0)
            return HandshakeResult::Failed;
        // A server that accepts the connection but never answers the handshake is as good as
        // one that never answers the connect.
        const auto timeout = static_cast<std::uint32_t>(settings.connectTimeoutMs);
        const std::uint32_t elapsed = Now() - start;
        if (elapsed >= timeout) {
            LogStatus("Timeout", 2);
            *error = ETIMEDOUT;
            return HandshakeResult::Failed;
        }
        if (m_stopEvent.IsSet())
            return HandshakeResult::Stopped;
        // The client's flights are small: the handshake waits for the server's answer.
        WaitIo(socket->GetDescriptor(), false,
               static_cast<int>(std::min(timeout - elapsed, kMaxIdleWaitMs)));
        if (m_stopEvent.IsSet())
            return HandshakeResult::Stopped;
    }
}

void Session::SetTlsPeer(const std::string& verifyHost, std::string alreadyReceived)
{
    m_tlsPeerHost = verifyHost;
    m_tlsPeerReceived = std::move(alreadyReceived);
}

bool Session::StartTls()
{
    if (!m_tlsAfterTunnel)
        return true;
    auto fail = [this](int error, bool refused) {
        m_tlsFailed = true;
        m_tlsCertificateRefused = refused;
        m_tlsError = error;
        return false;
    };
    std::unique_ptr<SSLSocket> tls;
    {
        std::lock_guard lock(m_lock);
        if (!m_socket)
            return fail(EBADF, false);
        tls = SSLSocket::FromSocket(m_socket.get(), m_tlsPeerHost, std::move(m_tlsPeerReceived),
                                    &m_tlsSetupFailure);
        m_tlsPeerReceived.clear();
        if (!tls)
            return fail(m_socket->GetError(), false);
        m_socket->SetOwnsDescriptor(false);
        m_socket = std::move(tls);
    }
    int error = 0;
    switch (Handshake(&error)) {
    case HandshakeResult::Done:
        m_tlsStarted = true;
        return true;
    case HandshakeResult::Stopped:
        return fail(0, false);
    case HandshakeResult::Failed:
        break;
    }
    std::lock_guard lock(m_lock);
    return fail(error, m_socket && m_socket->CertificateRefused());
}

long Session::Receive()
{
    char buffer[kReceiveBufferSize];
    if (!m_socket)
        return -1;
    long total = 0;
    for (int read = 0; read < kMaxReadsPerRound; ++read) {
        // A stop (also one that ended a handler's wait for room) ends the round: what is
        // still unread goes with the connection.
        if (read > 0 && m_stopEvent.IsSet())
            return total;
        // Taken for each read: the handler that gets a proxy's reply puts the TLS socket in
        // the tunnel's place (StartTls), and the plain socket goes with that.
        Socket* socket = m_socket.get();
        if (!socket)
            return -1;
        // Only the first read of a round waits for data; the others take what is there.
        // The round's wait is over (WaitIo): reads only take what is there.
        const int count = socket->Receive(buffer, kReceiveBufferSize, 0);
        if (count > 0) {
            total += count;
            if (m_handler && !m_handler->OnData(buffer, static_cast<std::size_t>(count)))
                return -1;
            // Taken after the handler: it may have held this thread until the main thread
            // took what it passed on, and that wait is no silence of the peer's.
            m_lastActivity = Now();
            if (count < kReceiveBufferSize)
                return total;
            continue;
        }
        if (count == 0)
            return total;
        if (socket->IsPeerClosed()) {
            // Through a proxy, until TLS starts inside the tunnel the peer is the proxy: the
            // server was never reached, and naming it would send the operator to the wrong
            // place.
            const bool atProxy = !m_useTls && m_tlsAfterTunnel && !m_tlsStarted;
            LogStatus(atProxy ? "Connection closed by the proxy before the tunnel was set up"
                              : "Connection closed by the server",
                      2);
            return -1;
        }
        const int error = socket->PeekError();
        if (error == 0 || error == EWOULDBLOCK || error == EAGAIN)
            return total;
        char text[64];
        std::snprintf(text, sizeof text, "Error on read: %d, disconnect", error);
        LogStatus(text, 2);
        return -1;
    }
    return total;
}

bool Session::Flush()
{
    std::vector<char> sent;
    {
        std::lock_guard lock(m_lock);
        if (m_sendBuffer.empty() || !m_socket)
            return true;
        const int count = m_socket->Send(m_sendBuffer.data(), static_cast<int>(m_sendBuffer.size()),
                                         SocketSettings::Get().ioWaitMs);
        if (count > 0) {
            sent.assign(m_sendBuffer.begin(), m_sendBuffer.begin() + count);
            m_sendBuffer.erase(m_sendBuffer.begin(), m_sendBuffer.begin() + count);
            if (m_sentCountsAsActivity)
                m_lastActivity = Now();
        } else if (count < 0) {
            // The bytes stay queued; a broken connection shows on the next read.
            m_socket->GetError();
        }
    }
    if (!sent.empty() && m_handler)
        return m_handler->OnSent(sent.data(), sent.size());
    return true;
}

} // namespace vexlo
