#include "server/session.h"

#include "server/handler.h"
#include "server/socket.h"
#include "server/ssl_socket.h"
#include "platform/text/text.h"
#include "platform/win/message.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace vexlo {

namespace {

// The TLS layer's reason for a failed handshake; empty for a plain socket.
std::string HandshakeFailureOf(const Socket* socket)
{
    const auto* tls = dynamic_cast<const SSLSocket*>(socket);
    return tls ? tls->GetHandshakeFailure() : std::string();
}

// The digits at the start of text as a port; 0 when there are none or the value is out of
// range.
int ParsePort(std::string_view text)
{
    long value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 65535)
            return 0;
    }
    return static_cast<int>(value);
}

} // namespace

Session::Session() : m_tick([] { return platform::GetTickCount(); }) {}

Session::~Session()
{
    if (IsRunning())
        Disconnect(true);
    if (m_ownsHandler)
        delete m_handler;
    m_handler = nullptr;
    m_reconnect = false;
    DropSocket();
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

bool Session::Connect(const std::string& address, bool useTls)
{
    m_useTls = useTls;
    m_port = SocketSettings::Get().defaultPort;
    // Pieces separated by ':' (leading separators skipped): the host, then the port.
    const std::size_t start = address.find_first_not_of(':');
    m_host.clear();
    if (start != std::string::npos) {
        const std::size_t colon = address.find(':', start);
        m_host = address.substr(start, colon == std::string::npos ? colon : colon - start);
        if (colon != std::string::npos) {
            const std::size_t portStart = address.find_first_not_of(':', colon);
            if (portStart != std::string::npos) {
                const std::size_t portEnd = address.find(':', portStart);
                m_port = ParsePort(std::string_view(address).substr(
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
    CreateSocket();
    m_finalStop = false;
    m_reconnect = reconnect;
    Start();
    return true;
}

bool Session::Disconnect(bool wait)
{
    m_reconnect = false;
    m_finalStop = true;
    if (IsRunning())
        Stop(wait);
    else if (m_handler)
        m_handler->OnDisconnected(0);
    return true;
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
    std::lock_guard lock(m_lock);
    const auto* begin = static_cast<const char*>(bytes);
    m_sendBuffer.insert(m_sendBuffer.end(), begin, begin + length);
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
        if (!WaitForReconnect())
            return;
        CreateSocket();
        // Reset first, then look at the flags: a Disconnect that sets them after this look
        // signals the stop event after the reset, so it is never lost. A stop request that
        // only asked for a reconnect is discarded here.
        m_stopEvent.Reset();
        if (m_finalStop || !m_reconnect)
            return;
    }
}

bool Session::WaitForReconnect()
{
    const std::uint32_t start = Now();
    while (Now() - start < kReconnectDelayMs) {
        if (m_finalStop || !m_reconnect)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(SocketSettings::Get().waitMs));
    }
    return m_reconnect && !m_finalStop;
}

void Session::Serve()
{
    const SocketSettings& settings = SocketSettings::Get();
    Socket* socket;
    {
        std::lock_guard lock(m_lock);
        socket = m_socket.get();
    }
    if (!socket)
        return;

    if (socket->GetDescriptor() < 0 && !ConnectWithTimeout()) {
        m_lastFailure = {socket->PeekError(), false, {}};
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
            if (m_handler)
                m_handler->OnDisconnected(0);
            return;
        case HandshakeResult::Failed:
            m_lastFailure = {error, socket->CertificateRefused(), HandshakeFailureOf(socket)};
            // A server whose certificate is refused was never reached.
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
    if (!m_handler || m_handler->OnConnected()) {
        m_served = true;
        // The round wait only follows a read that found nothing: a link that delivers is read
        // again at once.
        bool idle = true;
        for (;;) {
            if (m_stopEvent.Wait(idle ? static_cast<std::uint32_t>(settings.waitMs) : 0))
                break;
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
    if (m_sendGoodbye && m_served && reachedServer && !m_tlsFailed) {
        std::lock_guard lock(m_lock);
        if (m_socket && !m_socket->IsPeerClosed())
            m_socket->Send(kGoodbye.data(), static_cast<int>(kGoodbye.size()), kGoodbyeWaitMs);
    }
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
        m_lastFailure = {error, m_tlsFailed && m_tlsCertificateRefused,
                         m_tlsFailed ? HandshakeFailureOf(m_socket.get()) : std::string()};
    }
    if (m_handler) {
        if (m_tlsFailed && m_tlsCertificateRefused)
            m_handler->OnConnectFailed();
        else
            m_handler->OnDisconnected(error);
    }
}

bool Session::ConnectWithTimeout()
{
    const SocketSettings& settings = SocketSettings::Get();
    Socket* socket = m_socket.get();
    if (!socket->Connect(m_host, m_port, false))
        return false;
    const std::uint32_t start = Now();
    for (;;) {
        if (m_stopEvent.Wait(static_cast<std::uint32_t>(settings.waitMs)))
            return false;
        if (socket->WaitConnected(settings.ioWaitMs))
            return true;
        // POSIX reports a refused connection at once; no need to wait for the time-out.
        if (socket->PeekError() != 0)
            return false;
        if (Now() - start >= static_cast<std::uint32_t>(settings.connectTimeoutMs)) {
            socket->SetError(ETIMEDOUT);
            return false;
        }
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
        if (Now() - start >= static_cast<std::uint32_t>(settings.connectTimeoutMs)) {
            LogStatus("Timeout", 2);
            *error = ETIMEDOUT;
            return HandshakeResult::Failed;
        }
        if (m_stopEvent.Wait(static_cast<std::uint32_t>(settings.waitMs)))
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
        tls = SSLSocket::FromSocket(m_socket.get(), m_tlsPeerHost, std::move(m_tlsPeerReceived));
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
    Socket* socket = m_socket.get();
    if (!socket)
        return -1;
    long total = 0;
    for (int read = 0; read < kMaxReadsPerRound; ++read) {
        // Only the first read of a round waits for data; the others take what is there.
        const int count = socket->Receive(buffer, kReceiveBufferSize,
                                          read == 0 ? SocketSettings::Get().ioWaitMs : 0);
        if (count > 0) {
            m_lastActivity = Now();
            total += count;
            if (m_handler && !m_handler->OnData(buffer, static_cast<std::size_t>(count)))
                return -1;
            if (count < kReceiveBufferSize)
                return total;
            continue;
        }
        if (count == 0)
            return total;
        if (socket->IsPeerClosed()) {
            LogStatus("Connection closed by the server", 2);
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
