#include "server/proxy_protocol.h"

#include "server/session.h"
#include "platform/text/text.h"

#include <openssl/evp.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace vexlo {

namespace {

std::string Base64(std::string_view bytes)
{
    std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
    const int length =
        EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(out.data()),
                       static_cast<std::size_t>(length > 0 ? length : 0));
}

// An IPv6 address in an authority is written in brackets.
std::string Authority(const std::string& host, int port)
{
    const bool bracket = host.find(':') != std::string::npos && host.front() != '[';
    return (bracket ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string TrimLineEnds(std::string_view text)
{
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return std::string(text);
}

} // namespace

ProxyProtocol::ProxyProtocol(Handler* owner) : Handler(owner, false) {}

void ProxyProtocol::SetTarget(const std::string& host, int port)
{
    if (!host.empty() && port > 0 && port <= 65535) {
        m_targetHost = host;
        m_targetPort = port;
    } else {
        m_targetHost.clear();
        m_targetPort = 0;
    }
}

void ProxyProtocol::SetCredentials(const std::string& password, const std::string& user)
{
    m_password = password;
    m_user = user;
}

void ProxyProtocol::Restart()
{
    m_state = HasTarget() ? kRequestToSend : kOff;
    m_reply.Reset();
    m_refusal.clear();
}

bool ProxyProtocol::IsNegotiating() const
{
    return m_state == kRequestToSend || m_state == kRequestSent || m_state == kReadingReply;
}

std::string ProxyProtocol::BuildRequest() const
{
    const std::string authority = Authority(m_targetHost, m_targetPort);
    std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (m_useCredentials) {
        // Without a login this is the Base64 form of a lone colon, which proxies without
        // credentials ignore.
        const std::string token = Base64(m_user + ":" + m_password);
        request +=
            "Authorization: Basic " + token + "\r\nProxy-Authorization: Basic " + token + "\r\n";
    }
    request += "\r\n";
    return request;
}

bool ProxyProtocol::OnConnected()
{
    if (m_state != kRequestToSend || !m_session)
        return true;
    m_reply.Reset();
    const std::string request = BuildRequest();
    m_session->SendRaw(static_cast<int>(request.size()), request.data());
    m_state = kRequestSent;
    return true;
}

void ProxyProtocol::LogReply(const std::string& text)
{
    if (m_session && !text.empty())
        m_session->LogStatus(platform::AnsiToUtf8(text), 0);
}

bool ProxyProtocol::OnData(const char* bytes, std::size_t length)
{
    if (m_state != kRequestSent && m_state != kReadingReply)
        return true;
    m_state = kReadingReply;
    switch (m_reply.Feed(std::string_view(bytes, length))) {
    case ProxyReply::Outcome::Incomplete:
        return true;
    case ProxyReply::Outcome::Accepted:
        LogReply(TrimLineEnds(m_reply.GetHeader()));
        m_state = kTunnelUp;
        if (m_session)
            m_session->SetTlsPeer(m_targetHost, m_reply.TakeRemainder());
        return m_next ? m_next->OnTunnelReady() : true;
    case ProxyReply::Outcome::Refused: {
        const std::string header = TrimLineEnds(m_reply.GetHeader());
        LogReply(header);
        m_refusal = TrimLineEnds(header.substr(0, header.find('\n')));
        m_state = kRefused;
        return false;
    }
    case ProxyReply::Outcome::Malformed:
        break;
    }
    // Enough of what arrived to tell what answered instead of a proxy.
    std::string_view received = m_reply.GetReceived();
    received = received.substr(0, std::min<std::size_t>(received.find('\n'), 200));
    m_refusal = "Not an HTTP reply from the proxy: " + TrimLineEnds(received);
    LogReply(m_refusal);
    m_state = kRefused;
    return false;
}

} // namespace vexlo
