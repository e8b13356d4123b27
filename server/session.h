#pragma once

// One connection, plain or TLS, with its own thread, a send buffer under a lock, an
// inactivity limit, an optional orderly goodbye and automatic reconnection. The session
// knows nothing of what travels over it: every event goes to a chain of handlers.

#include "server/thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

class Handler;
class Socket;

class Session : public Thread
{
public:
    // A 32-bit millisecond tick that wraps; intervals are unsigned differences.
    using TickSource = std::function<std::uint32_t()>;
    // Status texts of the session and its handlers, with a level that the owner interprets.
    using LogCallback = void (*)(const std::string& text, int level, void* userData);
    // A number in [0, 1]: 1 keeps the whole reconnect delay, 0 takes a quarter off.
    using JitterSource = std::function<double()>;

    // Seconds without received data after which a connection is dropped. Every session
    // starts with it, so file transfers end like the main link when their peer goes silent.
    static constexpr std::uint32_t kDefaultInactivityLimit = 45;
    // The wait before the first new attempt after a connection ends; every further attempt
    // doubles it up to the most, each lowered by up to a quarter at random (never below the
    // first) so that many consoles dropped at once do not come back in step.
    static constexpr std::uint32_t kReconnectDelayMs = 700;
    static constexpr std::uint32_t kMaxReconnectDelayMs = 60000;
    // Longest block of the thread while nothing happens: a clock that jumps (or a test's
    // clock) is looked at again this soon. Sends and stops wake the thread at once.
    static constexpr std::uint32_t kMaxIdleWaitMs = 500;
    static constexpr int kReceiveBufferSize = 16384;
    // Reads in one round of the loop while each read fills the buffer, before the round
    // sends what is queued and looks at the stop event; a round wait only follows a read
    // that found nothing.
    static constexpr int kMaxReadsPerRound = 64;
    // Written raw before an orderly close of a connection that was served; when the close was
    // asked for, what was queued before it is sent first.
    static constexpr std::string_view kGoodbye = "VAZO0006C";
    static constexpr int kGoodbyeWaitMs = 1000;

    Session();
    // Stops a running thread (waiting), deletes the handler when it owns it and closes the
    // socket.
    ~Session() override;

    // address is "host:port"; useTls selects TLS from the first byte. Ends a running thread
    // for good and waits for it (a handler that sets reconnect again meanwhile does not keep
    // it going), makes a new socket and starts a new thread with the reconnect value the
    // caller set before the call. True: failures arrive as events. False when no thread could
    // be started: the handler has heard OnConnectFailed on the caller's thread (the failure's
    // error EAGAIN) and reconnect is cleared. whileStopped, when given, runs once the old
    // thread has ended and before the new one starts: the place to change what the thread
    // and its handlers read (a tunnel's target, TLS after the tunnel).
    bool Connect(const std::string& address, bool useTls,
                 const std::function<void()>& whileStopped = {});
    // Clears reconnect and ends the thread for good after its current connection (waiting
    // when asked), even when a handler sets reconnect again meanwhile; a name resolution
    // still running is abandoned, not waited for. Without a thread raises OnDisconnected(0)
    // on the caller's thread; a thread that waits for its next attempt after a connection
    // that got past the TCP connect raises it on its way out, since no connection is left to
    // report the end. Always true.
    bool Disconnect(bool wait);
    // For an owner on its way out: clears reconnect and ends the thread for good after its
    // current connection, waiting for it, even when a handler sets reconnect again meanwhile
    // (a connection coming up right now), as Disconnect does. Raises nothing beyond what the
    // thread's current connection reports at its end: no OnDisconnected(0) without a thread,
    // none from a thread that waits for its next attempt.
    void EndForGood();
    // Queues UTF-8 text; text that is not valid UTF-8 queues nothing. Any thread.
    void SendText(std::string_view text);
    // Queues bytes at the end of the send buffer; a length of 0 or less queues nothing. Any
    // thread; the session's thread sends them.
    void SendRaw(int length, const void* bytes);

    // Session's thread, from the handler that received OnTunnelReady: when tlsAfterTunnel is
    // set, takes the tunnel's descriptor over into a TLS socket and runs the handshake with
    // the server named by SetTlsPeer. False when TLS could not be set up; the handler then
    // answers false, and the connection ends with one OnDisconnected (or OnConnectFailed
    // when the server's certificate was refused). True without tlsAfterTunnel.
    bool StartTls();
    // Session's thread: the host that the TLS certificate must name after a tunnel, and the
    // bytes that arrived after the proxy's reply (the TLS layer reads them first). Cleared
    // at every new connection.
    void SetTlsPeer(const std::string& verifyHost, std::string alreadyReceived);

    // The first handler of the chain; the session is propagated to the whole chain.
    void SetHandler(Handler* handler, bool ownsHandler);
    Handler* GetHandler() const { return m_handler; }
    // 0: no limit.
    void SetInactivityLimit(std::uint32_t seconds) { m_inactivityLimit = seconds; }
    // Whether bytes sent count as activity for the inactivity limit, as bytes received
    // always do. Off for the main link; a file transfer's session sets it, so a long upload
    // that gets no answer meanwhile is not cut.
    void SetSentBytesCountAsActivity(bool count) { m_sentCountsAsActivity = count; }
    std::uint32_t GetInactivityLimit() const { return m_inactivityLimit; }
    void SetLogCallback(LogCallback callback, void* userData);
    void SetSendGoodbye(bool sendGoodbye) { m_sendGoodbye = sendGoodbye; }
    // After a connection ends, wait (ReconnectDelay) and connect again.
    void SetReconnect(bool reconnect) { m_reconnect = reconnect; }
    // The next reconnect waits the first delay again; the owner calls it once the server
    // has accepted the link for real (signed in), so a peer that accepts connections and
    // drops them at once keeps being backed off. Connect resets it too.
    void ResetReconnectDelay() { m_reconnectAttempt = 0; }
    // The delay before reconnect attempt `attempt` (0 for the first after a connection
    // ended), with jitter in [0, 1] as from JitterSource.
    static std::uint32_t ReconnectDelay(int attempt, double jitter);
    // Where the reconnect delay's jitter comes from (random by default); set before Connect.
    void SetJitterSource(JitterSource jitter);
    // Wakes the session's thread out of its wait (sends and stops do it themselves); any
    // thread. A test that moves the session's clock calls it.
    void Wake();
    // Called on the session's thread each time it wakes from a wait (a test counts them).
    void SetWakeHook(std::function<void()> hook) { m_wakeHook = std::move(hook); }
    // Called on the session's thread when a connection ends with a goodbye: with false once
    // the queue was flushed, before the goodbye; with true once the goodbye was written, before
    // the end is reported (a test queues a line in between). Set before Connect.
    void SetGoodbyeHook(std::function<void(bool)> hook) { m_goodbyeHook = std::move(hook); }
    bool GetReconnect() const { return m_reconnect; }
    // Set by an owner that connects through an HTTP proxy: start TLS on the same descriptor
    // once the tunnel is up.
    void SetTlsAfterTunnel(bool tlsAfterTunnel) { m_tlsAfterTunnel = tlsAfterTunnel; }
    bool GetTlsAfterTunnel() const { return m_tlsAfterTunnel; }
    // Where the session reads its millisecond tick (platform::GetTickCount by default);
    // set before Connect.
    void SetTickSource(TickSource tick);

    const std::string& GetHost() const { return m_host; }
    int GetPort() const { return m_port; }
    bool UsesTls() const { return m_useTls; }
    // IPv4 addresses of the current connection in network byte order; 0 without a socket.
    std::uint32_t GetLocalAddress() const;
    std::uint32_t GetRemoteAddress() const;

    // Why the last connection attempt or connection ended, as the socket layer saw it: the
    // socket's error (an errno value, an OpenSSL code or a negative getaddrinfo code; 0 for
    // none), whether the server's certificate was refused, and the TLS layer's reason when
    // the handshake failed, and whether the attempt or connection ended because a stop was
    // asked for (a sign-out, a reconnect asked for) rather than by the link or the peer; and for
    // such a stop, whether what was queued or the goodbye could not be sent (the peer had already
    // reset the link, or took nothing for kGoodbyeWaitMs): then the link had broken, and what
    // was sent since the peer was last heard from may be lost too. Set before
    // OnConnectFailed and OnDisconnected, cleared at every new attempt. Session's thread: the
    // handlers read it there.
    struct Failure
    {
        int error = 0;
        bool certificateRefused = false;
        std::string handshakeFailure;
        bool endedOnRequest = false;
        bool sendFailedOnRequest = false;
    };
    const Failure& GetLastFailure() const { return m_lastFailure; }

    // A copy of what is queued and not yet taken by the socket: certain not to have reached
    // the peer (the start of its first line may have). Any thread.
    std::string GetQueuedBytes() const;
    // How many bytes are queued and not yet taken by the socket. Any thread.
    std::size_t GetQueuedSize() const;

    // Reports a status text through the log callback (session's thread and handlers).
    void LogStatus(const std::string& text, int level);

protected:
    // The thread body: serves one connection after another while reconnect is set.
    void Run() override;
    void OnStopSignalled() override;

private:
    enum class HandshakeResult { Done, Failed, Stopped };

    void CreateSocket();
    void DropSocket();
    void Serve();
    bool ConnectWithTimeout();
    HandshakeResult Handshake(int* error);
    // Reads what is there (more than one buffer while reads fill it): the number of bytes
    // handed on, -1 when the connection ends.
    long Receive();
    bool Flush();
    // Sends what is still queued once a stop was asked for, before the goodbye; gives up
    // after about kGoodbyeWaitMs. True when it all went out.
    bool FlushBeforeGoodbye();
    bool WaitForReconnect();
    // The thread ends between two connections: after a Disconnect, the handler hears it.
    void EndBetweenConnections();
    // Blocks until the socket is readable (or writable, with forWrite), the thread is woken
    // or waitMs passed (-1: no limit); drains the wake-ups. No socket: the wake-ups alone.
    void WaitIo(int descriptor, bool forWrite, int waitMs);
    // Milliseconds until the inactivity limit is passed, at most kMaxIdleWaitMs.
    int IdleWaitMs();
    std::uint32_t Now() const;

    // Owned; replaced on the session's thread under m_lock.
    std::unique_ptr<Socket> m_socket;
    std::vector<char> m_sendBuffer; // guarded by m_lock
    Handler* m_handler = nullptr;
    bool m_ownsHandler = true;
    std::string m_host;
    int m_port = 0;
    bool m_useTls = true;
    std::atomic<bool> m_tlsAfterTunnel{false};
    std::atomic<bool> m_reconnect{false};
    // Set by Connect, Disconnect and EndForGood: the thread ends after its current connection,
    // whatever reconnect says by then. Cleared when Connect starts the next thread.
    std::atomic<bool> m_finalStop{false};
    // Set by Disconnect, cleared when Connect starts the next thread.
    std::atomic<bool> m_disconnectAsked{false};
    std::atomic<bool> m_sentCountsAsActivity{false};
    std::atomic<bool> m_sendGoodbye{false};
    std::atomic<bool> m_served{false};
    std::atomic<std::uint32_t> m_inactivityLimit{kDefaultInactivityLimit};
    std::uint32_t m_lastActivity = 0; // session's thread only
    LogCallback m_logCallback = nullptr;
    void* m_logUserData = nullptr;
    TickSource m_tick;
    JitterSource m_jitter;
    std::atomic<int> m_reconnectAttempt{0};
    // An eventfd that sends and stop requests write to, so the thread blocks in poll on it
    // and the socket together instead of waking every few milliseconds.
    int m_wakeDescriptor = -1;
    std::function<void()> m_wakeHook;
    std::function<void(bool)> m_goodbyeHook;

    // After a tunnel: the certificate's host and the bytes kept for TLS (session's thread).
    std::string m_tlsPeerHost;
    std::string m_tlsPeerReceived;
    // TLS is up inside the tunnel; or it failed, and the connection ends with the event
    // below and without the goodbye.
    bool m_tlsStarted = false;
    bool m_tlsFailed = false;
    bool m_tlsCertificateRefused = false;
    int m_tlsError = 0;
    std::string m_tlsSetupFailure; // why TLS could not start in the tunnel; session's thread
    Failure m_lastFailure;         // session's thread
    // The last connection got past the TCP connect: its end was an OnDisconnected (session's
    // thread).
    bool m_endedConnected = false;
};

} // namespace vexlo
