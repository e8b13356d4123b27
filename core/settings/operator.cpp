#include "core/settings/operator.h"

#include "core/password_crypto.h"
#include "core/settings/preferences.h"

#include <cstdlib>

namespace vexlo {

namespace {

constexpr long long kHighestPort = 65535;

// Splits "host:port" as a tokenizer does (leading ':' skipped, empty pieces dropped): the
// first piece is the host, the second (when present) the port.
void SplitAddress(std::string_view address, int defaultPort, std::string* host, int* port)
{
    host->clear();
    *port = defaultPort;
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
    const std::string portText(address.substr(portStart, portEnd - portStart));
    // Read wide: a number of a damaged or hand-edited settings file cut down to an int would
    // wrap ("host:4294967297" is port 1) and sign in to another port than the one written.
    const long long number = std::strtoll(portText.c_str(), nullptr, 10);
    *port = number >= 0 && number <= kHighestPort ? static_cast<int>(number) : 0;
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
    if (portless(GetServerPort()))
        return GetServerAddress();
    if (m_proxyType == kHttpProxy && !m_proxyHost.empty() && portless(m_proxyPort))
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

} // namespace vexlo
