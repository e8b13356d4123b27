#pragma once

// The receiver of a connection's events. Handlers form a chain: each event that a handler
// does not take over is passed to the next one. The line protocol, the proxy tunnel, the
// server plug-in and the file sessions are handlers.

#include <cstddef>

namespace vexlo {

class Session;

class Handler
{
public:
    explicit Handler(Handler* next = nullptr, bool ownsNext = false);
    // Deletes the next handler when it owns it.
    virtual ~Handler();
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

    // All events run on the session's thread, except the OnDisconnected(0) that
    // Session::Disconnect raises on the caller's thread when no thread runs. The defaults
    // forward to the next handler and answer true at the end of the chain.

    // The connection (and its TLS handshake, when due) is up; false skips serving it.
    virtual bool OnConnected();
    // The proxy tunnel is up; the answer becomes the answer of the data event that
    // completed the tunnel.
    virtual bool OnTunnelReady();
    // The TCP connect failed, timed out, or the server's certificate was refused.
    virtual void OnConnectFailed();
    // A connection that got past the TCP connect has ended; error is the socket's last
    // error (0 for none, also for an orderly close by the peer).
    virtual void OnDisconnected(int error);
    // Received bytes (at most 16384 per event); false ends the connection.
    virtual bool OnData(const char* bytes, std::size_t length);
    // Exactly the bytes that the socket accepted in one write; false ends the connection.
    virtual bool OnSent(const char* bytes, std::size_t length);
    // Nothing was received for longer than the session's inactivity limit; the session ends
    // the connection afterwards.
    virtual void OnTimeout();

    // Stores the session in the handler and in every handler after it in the chain.
    static void PropagateSession(Handler* handler, Session* session);

    Handler* GetNext() const { return m_next; }
    void SetNext(Handler* next, bool ownsNext);
    Session* GetSession() const { return m_session; }

protected:
    Handler* m_next;
    bool m_ownsNext;
    Session* m_session = nullptr;
};

} // namespace vexlo
