/*
 * Decides from a proxy's reply bytes whether the tunnel is open, however the bytes are split. Feed
 * collects them in m_data and ReadLines resumes at m_lineStart, so a complete line is parsed once.
 * The first status line that is not an interim one settles a refusal at once, while acceptance
 * also waits for the blank line. After acceptance, fed bytes go to m_remainder, which
 * TakeRemainder empties.
 */
#include "server/proxy_reply.h"

namespace vexlo {

namespace {

constexpr std::string_view kVersionPrefix = "HTTP/";

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// "HTTP/<digit>.<digit> <3 digits>" followed by the end of the line or a space; the status
// code, or 0 when the line is no status line.
int ParseStatusLine(std::string_view line)
{
    if (line.substr(0, kVersionPrefix.size()) != kVersionPrefix)
        return 0;
    std::size_t i = kVersionPrefix.size();
    // The length test stands first in the chain, so the three indexed reads stay inside the line.
    if (i + 3 > line.size() || !IsDigit(line[i]) || line[i + 1] != '.' || !IsDigit(line[i + 2]))
        return 0;
    i += 3;
    if (i >= line.size() || line[i] != ' ')
        return 0;
    while (i < line.size() && line[i] == ' ')
        ++i;
    if (i + 3 > line.size() || !IsDigit(line[i]) || !IsDigit(line[i + 1]) || !IsDigit(line[i + 2]))
        return 0;
    // A fourth character other than a space spoils the code: "HTTP/1.1 2000" gives 0, "HTTP/1.1
    // 200" gives 200.
    if (i + 3 < line.size() && line[i + 3] != ' ')
        return 0;
    const int status = (line[i] - '0') * 100 + (line[i + 1] - '0') * 10 + (line[i + 2] - '0');
    return status >= 100 ? status : 0;
}

} // namespace

void ProxyReply::Reset()
{
    *this = ProxyReply{};
}

std::string_view ProxyReply::GetHeader() const
{
    return std::string_view(m_data).substr(0, m_lineStart);
}

std::string ProxyReply::TakeRemainder()
{
    std::string remainder;
    remainder.swap(m_remainder);
    return remainder;
}

bool ProxyReply::StatusLineMayStillBeValid() const
{
    // Compares as much of "HTTP/" as has arrived: "HT" may still become a status line, "SSH"
    // cannot, so such a peer is turned down without waiting for a line end.
    const std::string_view partial = std::string_view(m_data).substr(m_lineStart);
    const std::size_t n = std::min(partial.size(), kVersionPrefix.size());
    return partial.substr(0, n) == kVersionPrefix.substr(0, n);
}

ProxyReply::Outcome ProxyReply::Feed(std::string_view bytes)
{
    if (m_outcome == Outcome::Accepted) {
        m_remainder.append(bytes);
        return m_outcome;
    }
    if (m_outcome != Outcome::Incomplete)
        return m_outcome;
    m_data.append(bytes);
    m_outcome = ReadLines();
    return m_outcome;
}

ProxyReply::Outcome ProxyReply::ReadLines()
{
    for (;;) {
        const std::size_t end = m_data.find('\n', m_lineStart);
        if (end == std::string::npos) {
            // The header, once complete, can only be longer than what is here.
            if (m_data.size() > kMaxHeaderSize)
                return Outcome::Malformed;
            if (m_inStatusLine && !StatusLineMayStillBeValid())
                return Outcome::Malformed;
            return Outcome::Incomplete;
        }
        // end is an index, so a newline at 16383 makes a header of exactly 16384 bytes, which
        // still passes.
        if (end + 1 > kMaxHeaderSize)
            return Outcome::Malformed;
        std::string_view line = std::string_view(m_data).substr(m_lineStart, end - m_lineStart);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        if (m_inStatusLine) {
            const int status = ParseStatusLine(line);
            if (status == 0)
                return Outcome::Malformed;
            // Moved past the line before any return, so GetHeader includes the status line of a
            // refusal.
            m_lineStart = end + 1;
            m_inStatusLine = false;
            // 101 switches protocols, which is no answer to CONNECT.
            m_interim = status < 200 && status != 101;
            if (!m_interim) {
                m_status = status;
                if (status < 200 || status > 299)
                    return Outcome::Refused;
            }
            continue;
        }
        m_lineStart = end + 1;
        if (!line.empty())
            continue; // a header field; the tunnel needs none of them
        // This blank line ended an interim reply, so another status line must follow.
        if (m_interim) {
            m_inStatusLine = true;
            m_interim = false;
            continue;
        }
        m_remainder = m_data.substr(m_lineStart);
        return Outcome::Accepted;
    }
}

} // namespace vexlo
