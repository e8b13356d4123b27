/*
 * Keeps one unowned pointer to the gateway session and resolves it at each request, so callers
 * need no null check.
 */
#include "server/im_gateway_port.h"

namespace vexlo {

namespace {

class NoImGateway final : public ImGatewayPort
{
public:
    void ConnectToProxyServer(std::string_view, std::uint32_t, std::uint32_t) override {}
    void SetUserId(std::u16string_view) override {}
    void ZentravoProtocolConnected() override {}
    void ZentravoProtocolDisconnected() override {}
    void Reset() override {}
};

NoImGateway g_noImGateway;
ImGatewayPort* g_imGateway = nullptr; // main thread

} // namespace

void SetImGatewayPort(ImGatewayPort* port)
{
    g_imGateway = port;
}

ImGatewayPort& GetImGatewayPort()
{
    // Chosen anew on each call: a reference kept across SetImGatewayPort still names the earlier
    // object.
    return g_imGateway ? *g_imGateway : g_noImGateway;
}

} // namespace vexlo
