/*
 * Packs log lines with their colours one after another into heap blocks and drops them from the
 * front once the line or byte limit is reached. Append writes at the end of the last block,
 * DropOldestLocked moves an offset through the first one, and VisitLocked walks what lies between
 * for the readers. While the store is followed, Append also copies the line into a second list
 * that TakeNew empties. The two Locked helpers expect their caller to hold the mutex, which is not
 * recursive.
 */
#include "core/log_line_store.h"

#include "platform/text/text.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vexlo {

namespace {

// Below the allocator's threshold for mapping pages of their own, so a block costs its size
// and is reused from the heap once freed.
constexpr std::size_t kBlockBytes = 16 * 1024;
constexpr std::size_t kHeaderBytes = 8;

} // namespace

// At least one line is allowed, because with a limit of 0 Append would pop from an empty list of
// new lines.
LogLineStore::LogLineStore(std::size_t maxLines, std::size_t maxBytes)
    : m_maxLines(std::max<std::size_t>(maxLines, 1)),
      // A record's length field has 32 bits.
      m_maxBytes(std::min<std::size_t>(maxBytes, std::numeric_limits<std::uint32_t>::max()))
{
}

bool LogLineStore::Append(std::string_view line, std::uint32_t colour)
{
    if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n")
        line.remove_suffix(2);
    line = platform::CutUtf8(line, m_maxBytes);

    std::lock_guard lock(m_mutex);
    // Room is made before a block is chosen, since dropping may free the last block too. An
    // emptied store holds 0 text bytes, so the cut line then fits.
    while (m_lines > 0 && (m_lines >= m_maxLines || m_textBytes + line.size() > m_maxBytes))
        DropOldestLocked();

    const std::size_t record = kHeaderBytes + line.size();
    if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < record) {
        Block block;
        // A record larger than a block gets one of exactly its size: 20000 bytes of text make a
        // block of 20008.
        block.capacity = std::max(kBlockBytes, record);
        block.data = std::make_unique_for_overwrite<char[]>(block.capacity);
        m_blocks.push_back(std::move(block));
    }
    Block& block = m_blocks.back();
    const auto length = static_cast<std::uint32_t>(line.size());
    // Records are packed without padding, so a 5-byte text puts the next header at offset 13;
    // memcpy copes with such unaligned fields.
    std::memcpy(block.data.get() + block.used, &colour, 4);
    std::memcpy(block.data.get() + block.used + 4, &length, 4);
    if (!line.empty())
        std::memcpy(block.data.get() + block.used + kHeaderBytes, line.data(), line.size());
    block.used += record;
    ++m_lines;
    m_textBytes += line.size();

    if (!m_followed)
        return false;
    if (m_new.size() >= m_maxLines)
        m_new.pop_front();
    m_new.push_back({std::string(line), colour});
    return m_new.size() == 1;
}

// Needs at least one kept line. The text stays in its block until the offset reaches the used
// size, and then the whole block is freed.
void LogLineStore::DropOldestLocked()
{
    Block& front = m_blocks.front();
    std::uint32_t length = 0;
    std::memcpy(&length, front.data.get() + m_frontOffset + 4, 4);
    m_frontOffset += kHeaderBytes + length;
    --m_lines;
    m_textBytes -= length;
    if (m_frontOffset >= front.used) {
        m_blocks.pop_front();
        m_frontOffset = 0;
    }
}

// The view given to visit points into a block, so it must be copied before the lock is released.
template <typename Visit> void LogLineStore::VisitLocked(Visit&& visit) const
{
    std::size_t offset = m_frontOffset;
    for (const Block& block : m_blocks) {
        for (; offset < block.used;) {
            std::uint32_t colour = 0;
            std::uint32_t length = 0;
            std::memcpy(&colour, block.data.get() + offset, 4);
            std::memcpy(&length, block.data.get() + offset + 4, 4);
            visit(std::string_view(block.data.get() + offset + kHeaderBytes, length), colour);
            offset += kHeaderBytes + length;
        }
        // Only the first block can have dropped records at its start.
        offset = 0;
    }
}

void LogLineStore::Clear()
{
    std::lock_guard lock(m_mutex);
    m_blocks.clear();
    m_frontOffset = 0;
    m_lines = 0;
    m_textBytes = 0;
    // With this list empty, the next line appended while followed makes Append answer true again.
    m_new.clear();
}

std::vector<LogLine> LogLineStore::Follow()
{
    std::lock_guard lock(m_mutex);
    m_followed = true;
    // Lines still waiting here are among the kept ones returned below, so leaving them would hand
    // them out twice.
    m_new.clear();
    std::vector<LogLine> lines;
    lines.reserve(m_lines);
    VisitLocked([&lines](std::string_view text, std::uint32_t colour) {
        lines.push_back({std::string(text), colour});
    });
    return lines;
}

std::vector<LogLine> LogLineStore::TakeNew()
{
    std::lock_guard lock(m_mutex);
    std::vector<LogLine> lines(std::make_move_iterator(m_new.begin()),
                               std::make_move_iterator(m_new.end()));
    // The deque's blocks go too: a quiet window keeps nothing for the lines it showed.
    std::deque<LogLine>().swap(m_new);
    return lines;
}

void LogLineStore::Unfollow()
{
    std::lock_guard lock(m_mutex);
    m_followed = false;
    std::deque<LogLine>().swap(m_new);
}

bool LogLineStore::IsFollowed() const
{
    std::lock_guard lock(m_mutex);
    return m_followed;
}

std::string LogLineStore::GetText() const
{
    std::lock_guard lock(m_mutex);
    std::string text;
    // Two extra bytes a line hold the CR LF.
    text.reserve(m_textBytes + 2 * m_lines);
    VisitLocked([&text](std::string_view line, std::uint32_t) {
        text.append(line);
        text.append("\r\n");
    });
    return text;
}

std::vector<LogLine> LogLineStore::GetLines() const
{
    std::lock_guard lock(m_mutex);
    std::vector<LogLine> lines;
    lines.reserve(m_lines);
    VisitLocked([&lines](std::string_view text, std::uint32_t colour) {
        lines.push_back({std::string(text), colour});
    });
    return lines;
}

std::size_t LogLineStore::LineCount() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

std::size_t LogLineStore::TextBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_textBytes;
}

} // namespace vexlo
