#pragma once

// The socket layer under every session: a plain IPv4 TCP client socket with short,
// poll-based waits, and the fixed settings of the layer. Every operation returns at once or
// after a wait of a few milliseconds, so that the session's thread can watch its stop event
// between calls. Errors are not thrown: each socket records its last error (an errno value,
// an OpenSSL error code, or a negative getaddrinfo code) and the session reads it.

#include <netinet/in.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace vexlo {

namespace platform {
class Event;
}

// Resolves a host name to its first IPv4 address: 0 and the address, or the error (an
// errno value or a negative getaddrinfo code). May block as long as the system's resolver
// does.
using NameResolver = int (*)(const std::string& host, in_addr* address);
// The resolver of every socket (the system's getaddrinfo by default). Tests put one of their
// own in to stand for a slow name server; null restores the system's.
void SetNameResolver(NameResolver resolver);

// The fixed settings of the socket layer, built on first use and never changed.
struct SocketSettings final
{
    // 0 makes SSLSocket behave exactly like Socket; 2 selects the version-negotiating TLS
    // client (TLS 1.2 or later).
    int sslType = 2;
    // Port of an address that names none.
    int defaultPort = 0;
    // The session's waits on its stop event.
    int waitMs = 5;
    // Readiness wait before each read and write, and in the connect check.
    int ioWaitMs = 5;
    // Limit of a connection attempt, and of the TLS handshake that follows it.
    int connectTimeoutMs = 10000;

    // The process's settings; the TLS library is initialised with the first TLS connection.
    static const SocketSettings& Get();
};

class Socket
{
public:
    // A socket without descriptor (-1) for a new connection, or around a connected one.
    explicit Socket(int descriptor = -1);
    // Closes the descriptor when the socket owns it.
    virtual ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Opens a TCP socket and connects it to host (a dotted IPv4 address, used as it is, or a
    // name, of which the first IPv4 address is used) and port. Non-blocking: answers true
    // when the connect is in progress or complete. Any failure records the error, closes the
    // descriptor and answers false. A name is resolved on a thread of its own while this
    // one watches the cancel event: once that is set the resolution is abandoned (ECANCELED)
    // and ends unseen, so a slow name server never holds up the owner's stop.
    virtual bool Connect(const std::string& host, int port, bool blocking);
    // The event that abandons a name resolution in Connect (borrowed; none by default).
    void SetCancelEvent(const platform::Event* cancel) { m_cancel = cancel; }
    // Waits up to waitMs (-1: no limit) for data. Answers the number of bytes read, 0 when
    // nothing arrived, -1 when the read failed (error recorded) or the peer has closed the
    // connection (IsPeerClosed; no error recorded).
    virtual int Receive(char* buffer, int size, int waitMs);
    // Waits up to waitMs for room and writes: the number of bytes accepted, 0 when there was
    // no room, -1 on failure (error recorded). Never raises SIGPIPE.
    virtual int Send(const char* bytes, int length, int waitMs);
    // True when the connect has completed; false while it is in progress or when it failed
    // (a refused connection records its error, so the caller can tell the two apart).
    virtual bool WaitConnected(int waitMs);
    // One step of the TLS handshake; true when it is complete (never for a plain socket).
    virtual bool HandshakeStep() { return false; }
    virtual bool NeedsHandshake() const { return false; }
    // True when the TLS handshake failed because the server's certificate was not accepted.
    virtual bool CertificateRefused() const { return false; }
    // Shuts the descriptor down in both directions and closes it; nothing without one.
    virtual void Close();

    // Reads the last error and clears it, in one step.
    int GetError();
    // Reads the last error without clearing it.
    int PeekError() const;
    void SetError(int error);

    bool IsPeerClosed() const { return m_peerClosed; }
    int GetDescriptor() const { return m_descriptor; }
    // A socket that does not own its descriptor leaves it open when it is destroyed (a TLS
    // socket takes it over after a proxy tunnel).
    void SetOwnsDescriptor(bool owns) { m_ownsDescriptor = owns; }
    bool OwnsDescriptor() const { return m_ownsDescriptor; }
    const sockaddr_in& GetRemoteAddress() const { return m_remoteAddress; }
    const sockaddr_in& GetLocalAddress() const { return m_localAddress; }

protected:
    // 1 when the descriptor became ready within waitMs, 0 when not, -1 when the wait failed
    // (error recorded).
    int WaitReady(bool forWrite, int waitMs);
    void CopyAddresses(const Socket& other);

    int m_descriptor;
    bool m_peerClosed = false;

private:
    bool Fail(int error);

    mutable std::mutex m_errorLock; // guards m_lastError
    int m_lastError = 0;
    sockaddr_in m_remoteAddress{};
    sockaddr_in m_localAddress{};
    bool m_ownsDescriptor = true;
    const platform::Event* m_cancel = nullptr;
};

} // namespace vexlo
