#pragma once

// Reads an HTTP proxy's reply to a CONNECT request from bytes that arrive in any pieces: the
// status line decides (only 2xx opens the tunnel), the header ends at its blank line, and
// what follows it belongs to the tunnel. Interim 1xx replies are skipped. Knows nothing of
// sockets, so every chunking of outside bytes can be tried on it.

#include <cstddef>
#include <string>
#include <string_view>

namespace vexlo {

class ProxyReply final
{
public:
    enum class Outcome {
        Incomplete, // more bytes are needed
        Accepted,   // a 2xx status and the whole header: the tunnel is up
        Refused,    // a status other than 1xx or 2xx
        Malformed,  // not an HTTP reply, or a header longer than kMaxHeaderSize
    };

    // Longest header accepted, interim replies included.
    static constexpr std::size_t kMaxHeaderSize = 16384;

    // Takes the next received bytes. Once the outcome is final it no longer changes; bytes
    // fed after acceptance are added to the remainder.
    Outcome Feed(std::string_view bytes);

    Outcome GetOutcome() const { return m_outcome; }
    // The status code of the final reply; 0 until its status line is complete.
    int GetStatus() const { return m_status; }
    // The complete lines read so far, line ends included: the whole header once accepted,
    // up to the status line once refused.
    std::string_view GetHeader() const;
    // Everything fed so far.
    std::string_view GetReceived() const { return m_data; }
    // The bytes after the header's blank line (only after acceptance), handed over once.
    std::string TakeRemainder();
    void Reset();

private:
    Outcome ReadLines();
    bool StatusLineMayStillBeValid() const;

    std::string m_data;
    std::size_t m_lineStart = 0; // start of the first line not yet read
    bool m_inStatusLine = true;  // the next line is a reply's status line
    bool m_interim = false;      // the reply being read is a 1xx one
    int m_status = 0;
    Outcome m_outcome = Outcome::Incomplete;
    std::string m_remainder;
};

} // namespace vexlo
