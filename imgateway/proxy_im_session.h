#pragma once

// The session with the service's instant-messaging gateway, as far as the server link drives
// it now: the server's answer to a gateway ticket hands it the gateway's address. The
// gateway connection itself, its state machine and its networks come with the gateway; until
// then the session stays disconnected and says so when asked to connect. Main thread.

#include "server/im_gateway_port.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace vexlo {

class ProxyIMSession final : public ImGatewayPort
{
public:
    enum ConnectionState {
        ConnectionStateDisconnected = 0,
        ConnectionStateRequestingToken = 1,
        ConnectionStateConnectingToProxy = 2,
        ConnectionStateAuthorizing = 3,
        ConnectionStateConnected = 4,
    };

    ProxyIMSession() = default;
    ProxyIMSession(const ProxyIMSession&) = delete;
    ProxyIMSession& operator=(const ProxyIMSession&) = delete;

    // The gateway's address ("host:port") and the ticket registered with the server. An
    // empty or "$" address resets the session; a disconnected session logs that the
    // connection was not started.
    void ConnectToProxyServer(std::string_view address, std::uint32_t ticket1,
                              std::uint32_t ticket2) override;
    // Back to disconnected.
    void Reset();

    ConnectionState GetConnectionState() const;
    std::uint32_t GetTicket1() const;
    std::uint32_t GetTicket2() const;
    // Asks the network's gateway instance for a property; the answer comes as
    // WM_IM_PROPERTY. Answers nothing while the gateway's requests are not built.
    void GetProtocolProperty(std::uint32_t networkId, const std::string& login,
                             const std::string& password, const std::string& name);

private:
    mutable std::recursive_mutex m_mutex;
    ConnectionState m_connectionState = ConnectionStateDisconnected; // guarded by m_mutex
    std::uint32_t m_ticket1 = 0;                                     // guarded by m_mutex
    std::uint32_t m_ticket2 = 0;                                     // guarded by m_mutex
};

// The single gateway session, built on first use.
ProxyIMSession& GetProxyIMSession();

} // namespace vexlo
