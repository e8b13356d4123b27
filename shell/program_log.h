#pragma once

// The program log: every part of the program, on any thread, reports what it does through
// Log and LogColor. Lines go to the log window (through a sink that the window installs)
// and, when file logging was asked for, to a UTF-16 log file.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace vexlo {

// Colours are COLORREF values: red in the low byte, then green, then blue.
inline constexpr std::uint32_t kLogBlack = 0;
inline constexpr std::uint32_t kLogRed = 255;
inline constexpr std::uint32_t kLogDarkGreen = 25600;
inline constexpr std::uint32_t kLogDarkBlue = 0x800000;
inline constexpr std::uint32_t kLogCrimson = 0x390091;

// Longest formatted text of one line, in characters; longer output is cut.
inline constexpr std::size_t kMaxLogTextChars = 8095;

class ProgramLog final
{
public:
    // Receives each formatted line ("<HH:MM:SS> text\r\n") and its colour, on the writer's
    // thread: the log window posts it to itself.
    using ViewSink = std::function<void(const std::string& line, std::uint32_t colour)>;

    ProgramLog() = default;
    ~ProgramLog();
    ProgramLog(const ProgramLog&) = delete;
    ProgramLog& operator=(const ProgramLog&) = delete;

    // Appends one line; 0 when logging is disabled (nothing is written), nonzero otherwise.
    int Write(const std::string& text, std::uint32_t colour);

    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    void SetViewSink(ViewSink sink);
    // Opens (and empties) the log file and turns file logging on; false when it cannot be
    // opened, in which case lines go to the window only.
    bool OpenFile(const std::string& path);

private:
    std::atomic<bool> m_enabled{true};
    std::mutex m_mutex; // serialises writers; guards the sink and the file
    ViewSink m_sink;
    std::FILE* m_file = nullptr;
};

ProgramLog& GetProgramLog();

// printf-style, UTF-8. Returns what ProgramLog::Write returns.
int Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
int LogColor(std::uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

} // namespace vexlo
