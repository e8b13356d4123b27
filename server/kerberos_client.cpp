#include "server/kerberos_client.h"

#include "core/program_log.h"
#include "preferences/operator_store.h"
#include "server/session_context.h"

#include <charconv>

namespace vexlo {

int KerberosExchange(const std::string& host, int port, const std::string& serviceName,
                     const std::string&)
{
    LogColor(kLogRed, "Kerberos: no token client for %s at %s:%d", serviceName.c_str(),
             host.c_str(), port);
    return -1;
}

bool KerberosSignIn(const KerberosTarget& target, std::string_view uuid)
{
    Operator* profile = GetOperatorStore().GetCurrent();
    if (!profile)
        return false;
    int port = 0;
    const std::string& text = target.port;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || port <= 0 || port > 65535)
        return false;
    return KerberosExchange(profile->GetServer(), port, target.serviceName, std::string(uuid)) == 0;
}

} // namespace vexlo
