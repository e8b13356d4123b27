#include "server/zentravo_protocol.h"

#include "core/line_escape.h"
#include "core/program_log.h"
#include "platform/text/text.h"
#include "server/command.h"
#include "server/message_handlers.h"
#include "server/session.h"

#include <cstring>
#include <string>

namespace vexlo {

namespace {

bool IsRelayCode(std::string_view code)
{
    return code == "VAZO0001P" || code == "VAZO0002P" || code == "VAZO0003P";
}

} // namespace

void SplitFields(std::string_view line, char separator, Fields& fields)
{
    // Fields are short: a plain scan beats a library call per field.
    std::size_t count = 1;
    for (char c : line)
        count += c == separator;
    fields.reserve(fields.size() + count);
    bool relay = false;
    std::size_t index = 0;
    std::size_t pos = 0;
    for (;;) {
        std::size_t end = pos;
        while (end < line.size() && line[end] != separator)
            ++end;
        const std::string_view piece = line.substr(pos, end - pos);
        if (piece.empty()) {
            fields.emplace_back("$");
        } else if (relay && index == 2) {
            fields.emplace_back(piece);
        } else {
            std::string& field = fields.emplace_back();
            AppendUnescapedWideField(field, piece);
        }
        if (separator == '^' && index < 2 && IsRelayCode(fields.back()))
            relay = true;
        if (end == line.size())
            return;
        pos = end + 1;
        ++index;
    }
}

Fields DecodeLine(std::string_view bytes)
{
    Fields fields;
    if (platform::IsValidUtf8(bytes)) {
        SplitFields(bytes, '^', fields);
    } else {
        SplitFields(platform::MakeValidUtf8(bytes), '^', fields);
    }
    return fields;
}

ZentravoProtocol::ZentravoProtocol(Handler* owner, Messages* messages)
    : Handler(owner, false), m_messages(messages), m_tunnel(owner)
{
}

ZentravoProtocol::~ZentravoProtocol() = default;

bool ZentravoProtocol::OnConnected()
{
    m_lineBuffer.Clear();
    m_lineTooLong = false;
    // Before any line of this connection is read: its messages carry the new number.
    ++m_link;
    m_tunnel.Restart();
    if (m_tunnel.IsNegotiating()) {
        Handler::PropagateSession(&m_tunnel, m_session);
        return m_tunnel.OnConnected();
    }
    return Handler::OnConnected();
}

void ZentravoProtocol::EndLinksUpTo(std::uint64_t link)
{
    // Only ever forward: a late report of an older link leaves a newer end in place.
    std::uint64_t ended = m_endedLink.load();
    while (ended < link && !m_endedLink.compare_exchange_weak(ended, link)) {
    }
}

bool ZentravoProtocol::OnData(const char* bytes, std::size_t length)
{
    const int tunnel = m_tunnel.GetState();
    if (tunnel != ProxyProtocol::kOff && tunnel != ProxyProtocol::kTunnelUp)
        return m_tunnel.OnData(bytes, length);
    // What the table handed on and the main thread has not taken yet must not grow without
    // end: past its bound the link is not read until the main thread takes it, or this
    // connection is asked to stop (its owner may be waiting for this thread). These bytes
    // are cut afterwards either way.
    if (m_messages) {
        Session* session = m_session;
        m_messages->WaitForRoom([session] { return !session || session->IsStopRequested(); });
    }
    const bool ok = m_lineBuffer.Feed(std::string_view(bytes, length),
                                      [this](std::string_view line) { return OnLine(line); });
    if (!ok) {
        if (m_lineBuffer.LineTooLong()) {
            LogColor(kLogRed, "Server line longer than %zu bytes without its end: link dropped",
                     LineCutter::kMaxLineLength);
            m_lineTooLong = true;
        }
        return false;
    }
    return Handler::OnData(bytes, length);
}

bool ZentravoProtocol::OnLine(std::string_view line)
{
    Fields fields;
    if (platform::IsValidUtf8(line)) {
        SplitFields(line, '^', fields);
    } else {
        SplitFields(platform::MakeValidUtf8(line), '^', fields);
        GetBadServerInputLog().Report(BadServerInputLog::Fault::InvalidUtf8,
                                      fields.empty() ? std::string() : fields.front(), line.size());
    }
    return OnFields(fields);
}

bool ZentravoProtocol::OnFields(Fields& fields)
{
    if (!fields.empty() && fields.front() == "VAZO_PING") {
        if (m_session && m_session->GetQueuedSize() < kMaxUnsentBytesForPong)
            CmdPing().Send(m_session);
        return true;
    }
    if (!m_messages)
        return true;
    return m_messages->Dispatch(fields, this) != 0;
}

} // namespace vexlo
