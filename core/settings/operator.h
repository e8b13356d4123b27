#pragma once

// A login profile: what this workstation remembers about one sign-in identity (login,
// stored password digest, server, proxy, the status to sign in with). Profiles are counted
// records kept by the OperatorStore.

#include "core/resource.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace vexlo {

class Operator final : public Resource
{
public:
    // Proxy types.
    static constexpr int kDirectConnection = 0;
    static constexpr int kHttpProxy = 4;

    // The empty profile: server from the setting "DefaultServerAddress" read as an address
    // (host or host:port, see SetServerAddress; the built-in host when the setting is
    // empty), proxy port 8080, status 5, save password on.
    Operator();
    explicit Operator(std::string id);

    std::string GetId() const { return m_id; }
    // The login as the server reported it at sign-in (the store's key stays as it was).
    void SetId(std::string id) { m_id = std::move(id); }
    std::string GetPassword() const { return m_password; }
    std::string GetServer() const { return m_serverHost; }
    int GetServerPort() const { return m_serverPort; }

    // "host:port", or empty when the host is empty.
    std::string GetServerAddress() const;
    // Empty text: no host and port 443. Otherwise split at ':' (leading ':' skipped): the
    // host, then a non-empty port read as a decimal number (no digits, or a number outside 0
    // to 65535, give 0); 443 when no port is given. An IPv6 address (see IsIpv6Address) is
    // the host whole, without its brackets, and the port is what follows it.
    void SetServerAddress(std::string_view address);
    // The same rules for the proxy, with 8080 in place of 443.
    std::string GetProxyAddress() const;
    void SetProxyAddress(std::string_view address);
    // The server address, or the HTTP proxy's address when one is used, whose port is none (a
    // port the settings file could not give is kept as 0) or whose host is an IPv6 address,
    // which the program does not reach; empty when both can be used. Such an address would
    // only bring refused connections that never name it: no sign-in starts.
    std::string GetUnusableAddress() const;

    // Copies everything but the status, the pending password and the reference count.
    void CopyFrom(const Operator& other);

    // An empty text empties the password. Otherwise with hash the password becomes the
    // MD5 digest of the text (32 lower-case hex digits), without hash the text itself.
    void SetPassword(std::string_view text, bool hash);
    // The stored password as it is kept (the digest).
    void SetStoredPassword(std::string password) { m_password = std::move(password); }

    // Fields read and written by the sign-in, the login dialog and the store.
    bool m_savePassword = true;
    int m_proxyType = kDirectConnection;
    std::string m_proxyHost;
    int m_proxyPort = 8080;
    std::string m_proxyLogin;
    std::string m_proxyPassword;
    // Named values; "licence" holds the account number of the last sign-in.
    std::map<std::string, std::string> m_properties;
    int m_status = 5;
    std::string m_pendingPassword;
    // Numbers the server-archive talks of this sign-in identity (raised by one per new
    // talk); kept in memory only.
    std::int32_t m_talkCounter = 0;

private:
    std::string m_id;
    std::string m_password;
    std::string m_serverHost;
    int m_serverPort = 443;
};

// Whether the address names an IPv6 address: "::1", "2001:db8::7", "fe80::1%eth0",
// "::ffff:10.0.0.1", one of these in brackets ("[::1]"), or followed by ":" and a port
// ("[::1]:4443", "::1:4443"). Blanks around it are read past. The address is read by its full
// rules: a short name of hex letters with a colon too many ("cafe:8080:") is none.
bool IsIpv6Address(std::string_view address);

} // namespace vexlo
