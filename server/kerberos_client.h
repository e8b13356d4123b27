#pragma once

// Windows-domain sign-in: proving the operator's domain identity to the server's sign-on
// service and handing it a one-time UUID, which then serves as the password of "LDAP_ID".
//
// The token exchange itself (GSSAPI over MIT krb5) is not part of the program yet:
// KerberosExchange answers failure, so a domain sign-in ends as a refused one ("OnEvent" 9).

#include <string>
#include <string_view>

namespace vexlo {

struct KerberosTarget;

// The exchange with the sign-on service at host and port: the security context for the
// service name, then the sealed message. 0 on success, -1 on any failure.
int KerberosExchange(const std::string& host, int port, const std::string& serviceName,
                     const std::string& message);

// The exchange with the current login profile's server host at the target's port (decimal
// text) for the target's service name, handing over the UUID text. True when it succeeded;
// false without a current profile, for a port that is not a number, or when the exchange
// failed. Main thread (the login step) and transfer connection threads.
bool KerberosSignIn(const KerberosTarget& target, std::string_view uuid);

} // namespace vexlo
