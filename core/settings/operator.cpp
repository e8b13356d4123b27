#include "core/settings/operator.h"

#include "core/password_crypto.h"
#include "core/settings/preferences.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <optional>

namespace vexlo {

namespace {

constexpr long long kHighestPort = 65535;

std::string_view TrimBlanks(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A port as the text after the colon gives it.
int ReadPort(std::string_view text)
{
    // Read wide: a number of a damaged or hand-edited settings file cut down to an int would
    // wrap ("host:4294967297" is port 1) and sign in to another port than the one written.
    const long long number = std::strtoll(std::string(text).c_str(), nullptr, 10);
    return number >= 0 && number <= kHighestPort ? static_cast<int>(number) : 0;
}

// Whether the whole text is an IPv6 address, with or without a zone ("fe80::1%eth0").
bool IsIpv6Text(std::string_view text)
{
    text = text.substr(0, text.find('%'));
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN ||
        text.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
        return false;
    in6_addr parsed{};
    return inet_pton(AF_INET6, std::string(text).c_str(), &parsed) == 1;
}

// Reads the address as an IPv6 address and what follows it: false when it names none. port is
// the text after the colon that ends the address; none when nothing follows it. The colons of
// the address are its own: split at the first one, "::1:4443" would be host "1".
bool SplitIpv6(std::string_view address, std::string_view* host,
               std::optional<std::string_view>* port)
{
    address = TrimBlanks(address);
    port->reset();
    if (!address.empty() && address.front() == '[') {
        const std::size_t close = address.find(']');
        if (close == std::string_view::npos || !IsIpv6Text(address.substr(1, close - 1)))
            return false;
        *host = address.substr(1, close - 1);
        const std::string_view rest = address.substr(close + 1);
        // Anything but ":" after the brackets is no port (read as port 0, as other text is).
        if (!rest.empty())
            *port = rest.front() == ':' ? rest.substr(1) : rest;
        return true;
    }
    // With a port: the digits after the last colon, the rest an address of its own. Where
    // the whole is an address too ("2001:db8::7:4443"), it was written so by a profile:
    // host, colon, port. As with a name, blanks around the port are read past and a colon
    // with nothing after it leaves the usual port ("::1:" is no host "1").
    const std::size_t colon = address.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view before = TrimBlanks(address.substr(0, colon));
        const std::string_view after = TrimBlanks(address.substr(colon + 1));
        if (after.find_first_not_of("0123456789") == std::string_view::npos &&
            before.find_first_not_of(':') != std::string_view::npos && IsIpv6Text(before)) {
            *host = before;
            if (!after.empty())
                *port = after;
            return true;
        }
    }
    // Colons alone ("::") name no host, as they never did.
    if (address.find_first_not_of(':') == std::string_view::npos || !IsIpv6Text(address))
        return false;
    *host = address;
    return true;
}

// Splits "host:port" as a tokenizer does (leading ':' skipped, empty pieces dropped): the
// first piece is the host, the second (when present) the port. An IPv6 address is kept whole.
void SplitAddress(std::string_view address, int defaultPort, std::string* host, int* port)
{
    host->clear();
    *port = defaultPort;
    std::string_view ipv6;
    std::optional<std::string_view> ipv6Port;
    if (SplitIpv6(address, &ipv6, &ipv6Port)) {
        *host = std::string(ipv6);
        if (ipv6Port && !TrimBlanks(*ipv6Port).empty())
            *port = ReadPort(*ipv6Port);
        return;
    }
    std::size_t start = address.find_first_not_of(':');
    if (start == std::string_view::npos)
        return;
    std::size_t end = address.find(':', start);
    // Blanks pasted around the name are no part of it: the lookup would fail on them.
    std::string_view name = address.substr(start, end - start);
    const std::size_t first = name.find_first_not_of(" \t");
    name = first == std::string_view::npos
               ? std::string_view()
               : name.substr(first, name.find_last_not_of(" \t") - first + 1);
    *host = std::string(name);
    if (end == std::string_view::npos)
        return;
    std::size_t portStart = address.find_first_not_of(':', end);
    if (portStart == std::string_view::npos)
        return;
    std::size_t portEnd = address.find(':', portStart);
    *port = ReadPort(address.substr(portStart, portEnd - portStart));
}

std::string JoinAddress(const std::string& host, int port)
{
    return host.empty() ? std::string() : host + ":" + std::to_string(port);
}

// The address a new profile signs in to. The setting may name a port as well
// ("localhost:4443"), as the connection settings' "Set Default" reads it.
std::string DefaultServerAddress()
{
    std::string address = GetSettings().GetStringSetting("DefaultServerAddress");
    return address.empty() ? std::string(kBuiltInServerHost) : address;
}

} // namespace

Operator::Operator()
{
    SetServerAddress(DefaultServerAddress());
}

Operator::Operator(std::string id) : m_id(std::move(id))
{
    SetServerAddress(DefaultServerAddress());
}

void Operator::SetPassword(std::string_view text, bool hash)
{
    if (text.empty())
        m_password.clear();
    else
        m_password = hash ? GetMd5String(text) : std::string(text);
}

std::string Operator::GetServerAddress() const
{
    return JoinAddress(m_serverHost, m_serverPort);
}

void Operator::SetServerAddress(std::string_view address)
{
    SplitAddress(address, 443, &m_serverHost, &m_serverPort);
}

std::string Operator::GetProxyAddress() const
{
    return JoinAddress(m_proxyHost, m_proxyPort);
}

void Operator::SetProxyAddress(std::string_view address)
{
    SplitAddress(address, 8080, &m_proxyHost, &m_proxyPort);
}

std::string Operator::GetUnusableAddress() const
{
    const auto portless = [](int port) { return port < 1 || port > kHighestPort; };
    if (portless(GetServerPort()) || IsIpv6Address(m_serverHost))
        return GetServerAddress();
    if (m_proxyType == kHttpProxy && !m_proxyHost.empty() &&
        (portless(m_proxyPort) || IsIpv6Address(m_proxyHost)))
        return GetProxyAddress();
    return {};
}

void Operator::CopyFrom(const Operator& other)
{
    if (this == &other)
        return;
    m_id = other.m_id;
    m_password = other.m_password;
    m_savePassword = other.m_savePassword;
    m_serverHost = other.m_serverHost;
    m_serverPort = other.m_serverPort;
    m_proxyType = other.m_proxyType;
    m_proxyHost = other.m_proxyHost;
    m_proxyPort = other.m_proxyPort;
    m_proxyLogin = other.m_proxyLogin;
    m_proxyPassword = other.m_proxyPassword;
    m_properties = other.m_properties;
}

bool IsIpv6Address(std::string_view address)
{
    std::string_view host;
    std::optional<std::string_view> port;
    return SplitIpv6(address, &host, &port);
}

} // namespace vexlo
