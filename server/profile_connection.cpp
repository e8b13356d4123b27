/*
 * Copies a profile's login, server and proxy texts into members and points the connection
 * parameters at those copies, so the record must outlive the use of params.
 */
#include "server/profile_connection.h"

#include "core/settings/operator_store.h"

namespace vexlo {

ProfileConnection::ProfileConnection(const Operator& profile)
    : ProfileConnection(profile, profile.GetServer(), profile.GetServerPort())
{
}

ProfileConnection::ProfileConnection(const Operator& profile, std::string host, int port)
    : login(profile.GetId()), password(profile.GetPassword()), server(std::move(host)),
      proxyHost(profile.m_proxyHost), proxyLogin(profile.m_proxyLogin),
      proxyPassword(profile.m_proxyPassword)
{
    params.login = login.c_str();
    params.password = password.c_str();
    params.serverHost = server.c_str();
    params.serverPort = static_cast<std::uint32_t>(port);
    // For other proxy types the texts are still copied, but the proxy fields of params keep their
    // defaults.
    if (profile.m_proxyType == Operator::kHttpProxy) {
        params.proxyHost = proxyHost.c_str();
        params.proxyPort = static_cast<std::uint32_t>(profile.m_proxyPort);
        params.proxyLogin = proxyLogin.c_str();
        params.proxyPassword = proxyPassword.c_str();
    }
}

} // namespace vexlo
