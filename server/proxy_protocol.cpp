#include "server/proxy_protocol.h"

#include "server/session.h"
#include "platform/text/text.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vexlo {

namespace {

// Standard Base64 with "=" padding and no line breaks. Written out here rather than taken
// from OpenSSL, which the program binds only with its first TLS connection: a CONNECT through
// a proxy must not depend on it.
std::string Base64(std::string_view bytes)
{
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(4 * ((bytes.size() + 2) / 3));
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < count ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        out += kDigits[(group >> 18) & 0x3F];
        out += kDigits[(group >> 12) & 0x3F];
        out += count > 1 ? kDigits[(group >> 6) & 0x3F] : '=';
        out += count > 2 ? kDigits[group & 0x3F] : '=';
    }
    return out;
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

// The most of the proxy's words the operator is shown, in bytes.
constexpr std::size_t kShownBytes = 200;

// The operator sees what the proxy said beside the link's state: on one line whatever the
// proxy put in it (a carriage return, a NUL, a C1 next-line or a line separator would cut
// or end that line), as UTF-8 (read as the log reads it) and short enough for a window.
// Each run of control characters becomes one blank.
std::string ShownLine(std::string_view bytes)
{
    const std::string text = platform::AnsiToUtf8(bytes);
    std::string out;
    bool control = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        bool isControl = byte < 0x20 || byte == 0x7F;
        if (byte == 0xC2 && i + 1 < text.size()) {
            length = 2;
            const auto next = static_cast<unsigned char>(text[i + 1]);
            isControl = next >= 0x80 && next <= 0x9F; // U+0080..U+009F
        } else if (byte == 0xE2 && text.compare(i, 2, "\xE2\x80") == 0 && i + 2 < text.size()) {
            length = 3;
            const auto last = static_cast<unsigned char>(text[i + 2]);
            isControl = last == 0xA8 || last == 0xA9; // U+2028, U+2029
        }
        if (!isControl)
            out.append(text, i, length);
        else if (!control)
            out += ' ';
        control = isControl;
        i += length;
    }
    if (out.size() > kShownBytes)
        out = std::string(platform::CutUtf8(out, kShownBytes)) + "\u2026";
    return out;
}

} // namespace

ProxyProtocol::ProxyProtocol(Handler* owner) : Handler(owner, false) {}

void ProxyProtocol::SetTarget(const std::string& host, int port)
{
    // The host stands in the request line and the Host header as it is: a blank or a control
    // character in it (a line break in a file proxy the server named) would cut the request
    // and add lines of someone else's choosing to what the proxy reads.
    const bool usable = std::none_of(host.begin(), host.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
    });
    if (!host.empty() && usable && port > 0 && port <= 65535) {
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
        m_refusal = ShownLine(TrimLineEnds(header.substr(0, header.find('\n'))));
        m_state = kRefused;
        return false;
    }
    case ProxyReply::Outcome::Malformed:
        break;
    }
    // Enough of what arrived to tell what answered instead of a proxy.
    std::string_view received = m_reply.GetReceived();
    received = received.substr(0, received.find('\n'));
    m_refusal = ShownLine("Not an HTTP reply from the proxy: " + TrimLineEnds(received));
    LogReply(m_refusal);
    m_state = kRefused;
    return false;
}

} // namespace vexlo
