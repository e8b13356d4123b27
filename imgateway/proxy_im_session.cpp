#include "imgateway/proxy_im_session.h"

#include "core/program_log.h"

namespace vexlo {

void ProxyIMSession::ConnectToProxyServer(std::string_view address, std::uint32_t ticket1,
                                          std::uint32_t ticket2)
{
    std::lock_guard lock(m_mutex);
    if (address.empty() || address == "$") {
        LogColor(kLogRed, "No proxy server address");
        Reset();
        return;
    }
    const std::string text(address);
    Log("Connecting to proxy server %s", text.c_str());
    if (m_connectionState == ConnectionStateDisconnected) {
        LogColor(kLogRed, "Connecting to proxy server aborted due to m_connectionState == "
                          "ConnectionStateDisconnected");
        return;
    }
    m_ticket1 = ticket1;
    m_ticket2 = ticket2;
}

void ProxyIMSession::Reset()
{
    Log("Reset proxy IM session");
    std::lock_guard lock(m_mutex);
    m_connectionState = ConnectionStateDisconnected;
}

ProxyIMSession::ConnectionState ProxyIMSession::GetConnectionState() const
{
    std::lock_guard lock(m_mutex);
    return m_connectionState;
}

std::uint32_t ProxyIMSession::GetTicket1() const
{
    std::lock_guard lock(m_mutex);
    return m_ticket1;
}

std::uint32_t ProxyIMSession::GetTicket2() const
{
    std::lock_guard lock(m_mutex);
    return m_ticket2;
}

ProxyIMSession& GetProxyIMSession()
{
    static ProxyIMSession session;
    return session;
}

void ProxyIMSession::GetProtocolProperty(std::uint32_t, const std::string&, const std::string&,
                                         const std::string&)
{
}

} // namespace vexlo
