#pragma once

// The receiving side of the server line protocol on a session: received bytes are cut into
// lines, each line is decoded from UTF-8 (a bad sequence becomes U+FFFD, the rest of the
// line stays, and the line is reported to the bad-input log), split at "^" into unescaped
// fields and handed to a message table. A line that grows beyond LineCutter::kMaxLineLength
// without its end is logged and ends the connection (the usual reconnect follows); the owner
// can tell the operator why (TakeLineTooLong). The
// keep-alive "VAZO_PING" is answered at once on the session's thread, so a busy main
// thread never makes the server drop the link. While an HTTP CONNECT tunnel is being set
// up, the connection belongs to the embedded tunnel.

#include "server/handler.h"
#include "server/line_cutter.h"
#include "server/message.h"
#include "server/proxy_protocol.h"

#include <atomic>
#include <cstdint>
#include <string_view>
#include <utility>

namespace vexlo {

// Splits one line at the separator, left to right: n separators give n + 1 fields, an
// empty piece becomes "$", every other piece is unescaped (UnescapeWideField) and
// appended to fields. For "^" the packed nested command of a relay, the field at index 2
// once "VAZO0001P", "VAZO0002P" or "VAZO0003P" was among the first two, is appended still
// escaped: the relay table unpacks it.
void SplitFields(std::string_view line, char separator, Fields& fields);

// A received line's fields: the bytes decoded from UTF-8 (bad sequences as U+FFFD), then
// split at "^".
Fields DecodeLine(std::string_view bytes);

class ZentravoProtocol : public Handler
{
public:
    // While this much waits unsent on the session, a ping gets no pong of its own: a server
    // that pings and reads nothing would otherwise grow the send queue by a pong a ping
    // without end. Far above what a working link leaves queued (a command carrying a picture
    // is a few hundred kilobytes); the pongs queued before still answer once the server
    // reads again.
    static constexpr std::size_t kMaxUnsentBytesForPong = 1024 * 1024;

    // owner gets every connection event the protocol passes on and the tunnel's
    // OnTunnelReady; it is not deleted with the protocol (the server plug-in embeds its
    // protocol). messages receives every parsed message; none: nothing is dispatched.
    explicit ZentravoProtocol(Handler* owner = nullptr, Messages* messages = nullptr);
    ~ZentravoProtocol() override;

    // Forgets what was left of the previous connection and numbers the new one (GetLink).
    // With a tunnel target, hands the connection to the tunnel, which sends the CONNECT request
    // (the owner hears of the connection once the tunnel is up); otherwise passes the event on.
    bool OnConnected() override;
    // While the tunnel is being set up, the bytes are the proxy's reply. Otherwise waits
    // until the table has room (Messages::WaitForRoom; a stop of the session ends the wait),
    // then cuts lines; false when a line's processing failed (the connection ends), else
    // passes the bytes on.
    bool OnData(const char* bytes, std::size_t length) override;

    // One received line without its end.
    virtual bool OnLine(std::string_view line);
    // One received message: the keep-alive is answered here; everything else goes to the
    // table, whose answer is returned (true without a table).
    virtual bool OnFields(Fields& fields);

    // Whether the connection that ended last was ended because a server line grew beyond
    // LineCutter::kMaxLineLength; answers true once. Session thread (the owner's end of
    // connection handlers).
    bool TakeLineTooLong() { return std::exchange(m_lineTooLong, false); }

    // The number of the connection that came up last (0 before the first): the messages
    // handed to the table carry it, so that the main thread can tell those of a connection
    // that a newer one has replaced. Any thread.
    std::uint64_t GetLink() const { return m_link.load(); }
    // Main thread: the sessions of the connections numbered up to `link` have ended (a
    // sign-out, a link reported lost or down): their messages still queued would act on the
    // cleared session, or on the next one before it has signed in.
    void EndLinksUpTo(std::uint64_t link);
    // A message of connection `link` may still act: that connection came up last and its
    // session has not ended (0: lines fed before any connection, which nothing ends). Any
    // thread.
    bool IsLinkLive(std::uint64_t link) const
    {
        return link == m_link.load() && (link == 0 || link > m_endedLink.load());
    }

    ProxyProtocol& GetTunnel() { return m_tunnel; }
    Messages* GetMessages() const { return m_messages; }

private:
    Messages* m_messages;
    LineCutter m_lineBuffer;
    ProxyProtocol m_tunnel;
    bool m_lineTooLong = false;
    std::atomic<std::uint64_t> m_link{0};
    std::atomic<std::uint64_t> m_endedLink{0};
};

} // namespace vexlo
