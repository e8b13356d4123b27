#pragma once

// Cuts received bytes into lines for the line protocol. Lines end at LF; when what is
// buffered holds a CR LF or LF CR pair anywhere (also one split by the end of the previous
// chunk), a CR ends lines too; otherwise a lone CR is part of its line. Runs of line ends count as
// one, so empty lines are never passed on; NUL bytes at the start of a line are skipped. What
// follows the last line end waits for the next bytes, up to kMaxLineLength: a peer that
// sends without ever ending its line must not make the buffer grow without limit.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace vexlo {

class LineCutter final
{
public:
    // The longest incomplete line kept, in bytes: far above the longest line the server
    // sends (its records and chat lines are a few kilobytes; an uploaded picture, 128 KB at
    // most, grows by a third in text).
    static constexpr std::size_t kMaxLineLength = 4 * 1024 * 1024;

    // Appends the bytes and passes every complete line, without its end, to
    // onLine(std::string_view) -> bool. When onLine answers false, or when what waits for
    // its line end grew beyond kMaxLineLength (LineTooLong then answers true), everything
    // buffered is forgotten and Feed answers false; otherwise true.
    template <typename OnLine> bool Feed(std::string_view bytes, OnLine&& onLine);

    void Clear()
    {
        m_pending.clear();
        m_pending.shrink_to_fit();
        m_pendingHasCr = false;
        m_lastConsumed = '\0';
    }
    // The last Feed stopped because a line grew beyond kMaxLineLength.
    bool LineTooLong() const { return m_lineTooLong; }
    // The start of an incomplete line, waiting for its end.
    const std::string& GetPending() const { return m_pending; }

private:
    // What is kept never holds an LF (that would have ended a line), so a CR LF or LF CR
    // pair in the whole buffer involves the new bytes: it lies inside them or joins the
    // byte before them to the first new one. With nothing kept, that is the line end that
    // was consumed last, so a pair split between two chunks counts as in one chunk.
    bool HasPair(std::string_view bytes) const
    {
        const char before = m_pending.empty() ? m_lastConsumed : m_pending.back();
        if ((before == '\r' && bytes.front() == '\n') || (before == '\n' && bytes.front() == '\r'))
            return true;
        for (const char* p =
                 static_cast<const char*>(std::memchr(bytes.data(), '\r', bytes.size()));
             p; p = static_cast<const char*>(std::memchr(
                    p + 1, '\r', static_cast<std::size_t>(bytes.data() + bytes.size() - p - 1)))) {
            const std::size_t at = static_cast<std::size_t>(p - bytes.data());
            if ((at + 1 < bytes.size() && bytes[at + 1] == '\n') ||
                (at > 0 && bytes[at - 1] == '\n'))
                return true;
        }
        return false;
    }

    static std::size_t FindEnd(std::string_view text, std::size_t from, bool crEnds)
    {
        const char* begin = text.data() + from;
        const std::size_t length = text.size() - from;
        const void* lf = std::memchr(begin, '\n', length);
        std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data())
                             : std::string_view::npos;
        if (crEnds) {
            const std::size_t crLength = lf ? end - from : length;
            if (const void* cr = std::memchr(begin, '\r', crLength))
                end = static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
        }
        return end;
    }

    std::string m_pending;
    // m_pending holds a CR (kept inside a line while LF alone ended lines).
    bool m_pendingHasCr = false;
    // The last byte of what was consumed (a line end), NUL before the first.
    char m_lastConsumed = '\0';
    bool m_lineTooLong = false;
};

template <typename OnLine> bool LineCutter::Feed(std::string_view bytes, OnLine&& onLine)
{
    m_lineTooLong = false;
    if (bytes.empty())
        return true;
    const bool crEnds = HasPair(bytes);
    auto isEnd = [crEnds](char c) { return c == '\n' || (crEnds && c == '\r'); };

    // Most chunks arrive with nothing pending: cut them where they are, without a copy.
    const bool inPlace = m_pending.empty();
    const std::size_t oldSize = m_pending.size();
    if (!inPlace)
        m_pending.append(bytes);
    const std::string_view text = inPlace ? bytes : std::string_view(m_pending);

    std::size_t pos = 0;
    while (pos < text.size() && isEnd(text[pos]))
        ++pos;
    // The kept part holds no line end of the current set unless CRs kept inside a line
    // now end lines.
    std::size_t searchFrom = pos;
    if (!inPlace && !(crEnds && m_pendingHasCr) && searchFrom < oldSize)
        searchFrom = oldSize;

    for (;;) {
        const std::size_t end = FindEnd(text, searchFrom, crEnds);
        if (end == std::string_view::npos)
            break;
        std::size_t start = pos;
        while (start < end && text[start] == '\0')
            ++start;
        if (!onLine(text.substr(start, end - start))) {
            Clear();
            return false;
        }
        pos = end;
        while (pos < text.size() && isEnd(text[pos]))
            ++pos;
        searchFrom = pos;
    }

    if (crEnds) {
        // What follows the last line end holds no CR: it would have ended a line.
        m_pendingHasCr = false;
    } else if (inPlace || pos > 0) {
        // The rest lies within the new bytes.
        m_pendingHasCr = text.find('\r', pos) != std::string_view::npos;
    } else {
        // Nothing was cut: only the new bytes can add a CR.
        m_pendingHasCr = m_pendingHasCr || bytes.find('\r') != std::string_view::npos;
    }
    if (pos > 0)
        m_lastConsumed = text[pos - 1];
    if (text.size() - pos > kMaxLineLength) {
        Clear();
        m_lineTooLong = true;
        return false;
    }
    if (inPlace)
        m_pending.assign(text.substr(pos));
    else
        m_pending.erase(0, pos);
    return true;
}

} // namespace vexlo
