#pragma once

// The program log: every part of the program, on any thread, reports what it does through
// Log and LogColor. Lines go to the log window (through a sink that the window installs)
// and, when file logging was asked for ("/savelog"), to a UTF-16 log file; the program uses
// seven log files in turn (start-up chooses the number).

#include "core/log_line_store.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vexlo {

// Colours are COLORREF values: red in the low byte, then green, then blue.
inline constexpr std::uint32_t kLogBlack = 0;
inline constexpr std::uint32_t kLogRed = 255;
inline constexpr std::uint32_t kLogDarkGreen = 25600;
inline constexpr std::uint32_t kLogDarkBlue = 0x800000;
inline constexpr std::uint32_t kLogCrimson = 0x390091;

// Longest formatted text of one line, in characters; longer output is cut.
inline constexpr std::size_t kMaxLogTextChars = 8095;
// The log files "zentravo0.log" to "zentravo6.log" are used in turn.
inline constexpr int kLogFileCount = 7;
// How large a log file grows (bytes of UTF-16): a run that logs more sets the full file aside
// as "<file>.old" (replacing the one an earlier part left there) and goes on in a new file of
// the same name, so a long run keeps its latest lines and the disk its room.
inline constexpr std::size_t kMaxLogFileBytes = 32 * 1024 * 1024;
// Lines kept for a log window that is not made yet; older ones are dropped.
inline constexpr std::size_t kMaxUnshownLogLines = kMaxLogViewLines;

class ProgramLog;

// The log window as the log sees it. The UI side makes it (LogWindowFactory); it shows the
// lines that the log hands its view sink. Used on the main thread.
class LogWindow
{
public:
    virtual ~LogWindow() = default;
    // Shows the window and brings it to the top.
    virtual void Show() = 0;
    // The whole text of the window's view, lines ending in CR LF.
    virtual std::string GetText() const = 0;
};

// Makes the log window, hidden; it installs its view sink on the log it is given.
using LogWindowFactory = std::function<std::unique_ptr<LogWindow>(ProgramLog& log)>;

class ProgramLog final
{
public:
    // Receives each formatted line ("<HH:MM:SS> text\r\n") and its colour, on the writer's
    // thread, under the log's lock: the log window posts it to its own thread.
    using ViewSink = std::function<void(const std::string& line, std::uint32_t colour)>;

    ProgramLog() = default;
    // Closes the file and destroys the window if they are still there.
    ~ProgramLog();
    ProgramLog(const ProgramLog&) = delete;
    ProgramLog& operator=(const ProgramLog&) = delete;

    // Appends one line (line breaks in the text show as blanks; the line's own end is
    // dropped); 0 when logging is disabled (nothing is written), nonzero otherwise.
    int Write(const std::string& text, std::uint32_t colour);

    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }
    // A new sink first receives the lines kept for a window not made yet.
    void SetViewSink(ViewSink sink);

    // The log folder, ending in '/'.
    void SetFolder(std::string folder);
    std::string GetFolder() const;

    // Opens (creates or empties) folder + LogFileName(fileNumber) and turns file logging on;
    // false when it cannot be opened: lines then go to the window only. A part an earlier
    // run set aside under the name (see kMaxLogFileBytes) is removed with it.
    bool OpenFile(int fileNumber);
    // The same for a path of the caller's.
    bool OpenFile(const std::string& path);
    // The size at which the file is set aside (kMaxLogFileBytes unless changed).
    void SetFileSizeLimit(std::size_t bytes);
    bool IsFileOpen() const;
    void CloseFile();

    // --- the log window (main thread) -------------------------------------------------------

    // With a factory set the window is made when first shown (or by CreateWindow); until
    // then the log keeps its lines for it, so the window shows them all once it is made.
    void SetWindowFactory(LogWindowFactory factory);
    // Creates the log window, hidden, when it does not exist yet and a factory is set.
    void CreateWindow();
    // Creates the window when needed, shows it and brings it to the top.
    void ShowWindow();
    // Destroys the window (before the window system ends); lines logged later are not
    // shown anywhere but in the file.
    void DestroyWindow();
    LogWindow* GetWindow() const { return m_window.get(); }
    // The whole text of the log window; before it is made, the lines kept for it; empty
    // once it is destroyed.
    std::string GetText() const;

private:
    // Sets the full file aside and opens a new one under its name (under m_mutex).
    void StartNewFilePart(const std::string& time);
    // Appends one line's bytes to the file, or none of them (under m_mutex).
    void WriteToFile(const std::vector<unsigned char>& line, const std::string& time);
    // Hands a line of the log's own to the window, or keeps it for the window (under m_mutex).
    void ShowNotice(const std::string& line);

    std::atomic<bool> m_enabled{true};
    mutable std::mutex m_mutex; // serialises writers; guards the sink, the folder and the file
    ViewSink m_sink;
    // Lines for the window while it is not made yet, kept as compactly as the window keeps
    // them: a run that never shows the window holds every line of every dropped link.
    LogLineStore m_unshown{kMaxUnshownLogLines, kMaxLogViewBytes};
    bool m_keepUnshown = false;
    std::string m_folder;
    std::FILE* m_file = nullptr;
    std::string m_filePath;
    std::size_t m_fileBytes = 0; // written to m_file
    int m_fileError = 0;         // why the latest line did not reach the file; 0 when it did
    std::size_t m_maxFileBytes = kMaxLogFileBytes;
    LogWindowFactory m_windowFactory;    // main thread
    std::unique_ptr<LogWindow> m_window; // main thread
};

ProgramLog& GetProgramLog();

// printf-style, UTF-8. Returns what ProgramLog::Write returns.
int Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
int LogColor(std::uint32_t colour, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "zentravo<number>.log".
std::string LogFileName(int number);

// Writes the whole text of the log window to an open file descriptor as UTF-16
// little-endian code units, without a byte-order mark; false when it could not be written
// whole. Used for the crash copy of the log.
bool WriteLogTextToFile(int fd);

// Makes the platform layer's reports lines of the program log, errors in red.
void RoutePlatformLogToProgramLog();

} // namespace vexlo
