#pragma once

// The lines the log window keeps. The window lives hidden for the whole run and gets a
// line for every sign-in step and every dropped link, so a kept line costs its UTF-8 text
// and a few bytes in large shared blocks, not a document block with its layout. The text
// view is filled from here when the window is shown and follows the new lines while it is
// shown (Follow, TakeNew), and emptied again when the window is hidden.
//
// Any thread: writers append under the program log's lock, the window reads on its own
// thread; the store's own lock guards everything below.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// The log window keeps at most this many lines, and at most this many bytes of their text;
// older ones leave from the top. The log keeps as much for a window not made yet.
inline constexpr int kMaxLogViewLines = 100000;
inline constexpr std::size_t kMaxLogViewBytes = 32 * 1024 * 1024;

struct LogLine
{
    std::string text; // "<HH:MM:SS> text", without the CR LF
    std::uint32_t colour = 0;

    bool operator==(const LogLine&) const = default;
};

class LogLineStore final
{
public:
    // Keeps at most `maxLines` lines and `maxBytes` bytes of their text; the oldest lines
    // leave first. A single line longer than `maxBytes` is cut to it.
    LogLineStore(std::size_t maxLines, std::size_t maxBytes);
    LogLineStore(const LogLineStore&) = delete;
    LogLineStore& operator=(const LogLineStore&) = delete;

    // Keeps one line ("<HH:MM:SS> text", a trailing CR LF is not kept). True when the store
    // is followed and this is the first line since the follower last took the new ones: the
    // caller then tells the follower once, however many lines come before it takes them.
    bool Append(std::string_view line, std::uint32_t colour);
    // Forgets every line (also those a follower has not taken yet).
    void Clear();

    // Starts following: every line kept now, oldest first; the lines appended from now on
    // are handed out by TakeNew, each once.
    std::vector<LogLine> Follow();
    // The lines appended since Follow or the last TakeNew, oldest first (at most the line
    // limit: a follower that falls further behind misses the oldest ones, as the window
    // would have dropped them).
    std::vector<LogLine> TakeNew();
    // Stops following; lines not taken are dropped from the follower's list only.
    void Unfollow();
    bool IsFollowed() const;

    // Every kept line with CR LF after each, oldest first.
    std::string GetText() const;
    std::vector<LogLine> GetLines() const;
    std::size_t LineCount() const;
    // Bytes of line text kept (without the per-line header).
    std::size_t TextBytes() const;

private:
    // One block of records: colour (4 bytes), length (4 bytes), text. A record never spans
    // two blocks.
    struct Block
    {
        std::unique_ptr<char[]> data;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };

    void DropOldestLocked();
    template <typename Visit> void VisitLocked(Visit&& visit) const;

    const std::size_t m_maxLines;
    const std::size_t m_maxBytes;
    mutable std::mutex m_mutex; // guards every member below
    std::deque<Block> m_blocks;
    std::size_t m_frontOffset = 0; // bytes of the first block already dropped
    std::size_t m_lines = 0;
    std::size_t m_textBytes = 0;
    bool m_followed = false;
    std::deque<LogLine> m_new; // appended since the follower last took them
};

} // namespace vexlo
