#pragma once

// What the server link asks of the session with the instant-messaging gateway: the gateway
// subsystem implements it and the shell installs it at start-up (InstallModelPorts). Until
// then nothing happens. Main thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace vexlo {

class ImGatewayPort
{
public:
    virtual ~ImGatewayPort() = default;
    // The server answered the gateway ticket: the gateway's address ("host:port"; empty or
    // "$" for none) and the ticket the session registered.
    virtual void ConnectToProxyServer(std::string_view address, std::uint32_t ticket1,
                                      std::uint32_t ticket2) = 0;
    // The signed-in operator's login, which the gateway authorizes with.
    virtual void SetUserId(std::u16string_view userId) = 0;
    // The server link signed in (a gateway connection waiting for its ticket asks it now),
    // or lost its link.
    virtual void ZentravoProtocolConnected() = 0;
    virtual void ZentravoProtocolDisconnected() = 0;
    // Sign-out: every network signed off, the gateway link closed.
    virtual void Reset() = 0;
};

// The installed gateway session (borrowed, kept for the life of the process); null puts the
// stand-in back.
void SetImGatewayPort(ImGatewayPort* port);
// The installed gateway session, else a stand-in that does nothing.
ImGatewayPort& GetImGatewayPort();

} // namespace vexlo
