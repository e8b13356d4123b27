#pragma once

// The HTTP CONNECT tunnel through a proxy. The line protocol embeds it and hands it the
// connection while the tunnel is being set up: it sends the CONNECT request (with Basic
// credentials when asked), reads the proxy's reply across any number of chunks and tells
// its owner OnTunnelReady once a 2xx reply's header is complete; the bytes after that header
// are kept on the session for the TLS layer. The reply's header goes to the session's log
// callback with level 0.

#include "server/handler.h"
#include "server/proxy_reply.h"

#include <atomic>
#include <string>

namespace vexlo {

class ProxyProtocol final : public Handler
{
public:
    enum State {
        kOff = 0,
        kRequestToSend = 1,
        kRequestSent = 2,
        kReadingReply = 3,
        kTunnelUp = 4,
        kRefused = 5,
    };

    // owner receives OnTunnelReady; it is not deleted with the tunnel.
    explicit ProxyProtocol(Handler* owner);

    // The server the tunnel leads to; a missing host, one holding a blank or a control
    // character, or a port outside 1..65535 clears both (no tunnel wanted).
    void SetTarget(const std::string& host, int port);
    // The proxy's password and login (in this order); empty texts clear them.
    void SetCredentials(const std::string& password, const std::string& user);
    // Send the credential headers; set whenever the connection goes through a proxy.
    void SetUseCredentials(bool useCredentials) { m_useCredentials = useCredentials; }
    bool HasCredentials() const { return !m_user.empty() || !m_password.empty(); }

    bool HasTarget() const { return !m_targetHost.empty() && m_targetPort != 0; }
    const std::string& GetTargetHost() const { return m_targetHost; }
    int GetTargetPort() const { return m_targetPort; }
    // Called by the embedding protocol at every new connection: kRequestToSend when a
    // target is set, kOff otherwise; the reply read so far is forgotten.
    void Restart();
    int GetState() const { return m_state; }
    // True while the tunnel owns the connection's data (request to send, sent, reading).
    bool IsNegotiating() const;
    // In kRefused: the proxy's status line, or what answered instead of a proxy, as the
    // operator is shown it: one line of UTF-8, control characters as blanks, cut after 200
    // bytes. Session's thread.
    const std::string& GetRefusal() const { return m_refusal; }
    // In kRefused: the proxy's status code; 0 when what answered was not an HTTP reply.
    int GetRefusalStatus() const { return m_reply.GetStatus(); }

    // The CONNECT request, header and blank line included.
    std::string BuildRequest() const;

    // In kRequestToSend: queues the request on the session and moves to kRequestSent
    // (without a session nothing is sent). Not passed on: the owner learns of the tunnel
    // through OnTunnelReady. Always true.
    bool OnConnected() override;
    // One chunk of the proxy's reply: true while more is needed, the owner's OnTunnelReady
    // once accepted, false (ending the connection) when refused or not understood.
    bool OnData(const char* bytes, std::size_t length) override;

private:
    void LogReply(const std::string& text);

    std::string m_targetHost;
    int m_targetPort = 0;
    bool m_useCredentials = false;
    std::string m_user;
    std::string m_password;
    std::atomic<int> m_state{kOff}; // written on the session's thread, read anywhere
    ProxyReply m_reply;
    std::string m_refusal; // session's thread
};

} // namespace vexlo
