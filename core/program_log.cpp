#include "core/program_log.h"

#include "core/durable_file.h"
#include "core/text_helpers.h"
#include "platform/log/log.h"
#include "platform/text/text.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vexlo {

namespace {

// Cuts UTF-8 text after `maxChars` code points.
void CutToCharacters(std::string& text, std::size_t maxChars)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == maxChars) {
            text.resize(i);
            return;
        }
    }
}

// The log tells what the operator did and with whom (visitors' names, colleagues' messages,
// the session's servers and accounts): like the program's other files it is the operator's
// alone (0600), also where its folder is not. A file an earlier run left readable by others
// is narrowed as it is emptied. Null and errno set when it cannot be opened.
std::FILE* OpenPrivateFile(const std::string& path)
{
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return nullptr;
    ::fchmod(descriptor, 0600);
    std::FILE* file = ::fdopen(descriptor, "wb");
    if (!file) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
    }
    return file;
}

std::string FormatV(const char* format, va_list args)
{
    if (!format)
        return {};
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size <= 0)
        return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    CutToCharacters(text, kMaxLogTextChars);
    return text;
}

std::vector<unsigned char> ToUtf16LeBytes(std::string_view text)
{
    const std::u16string wide = platform::Utf8ToUtf16(text);
    std::vector<unsigned char> bytes;
    bytes.reserve(wide.size() * 2);
    for (char16_t c : wide) {
        bytes.push_back(static_cast<unsigned char>(c & 0xFF));
        bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    return bytes;
}

} // namespace

ProgramLog::~ProgramLog()
{
    m_window.reset();
    if (m_file)
        std::fclose(m_file);
}

void ProgramLog::SetViewSink(ViewSink sink)
{
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
    if (!m_sink)
        return;
    for (const LogLine& line : m_unshown.GetLines())
        m_sink(line.text + "\r\n", line.colour);
    m_unshown.Clear();
}

void ProgramLog::SetFolder(std::string folder)
{
    std::lock_guard lock(m_mutex);
    m_folder = std::move(folder);
}

std::string ProgramLog::GetFolder() const
{
    std::lock_guard lock(m_mutex);
    return m_folder;
}

bool ProgramLog::OpenFile(int fileNumber)
{
    return OpenFile(GetFolder() + LogFileName(fileNumber));
}

bool ProgramLog::OpenFile(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    if (m_file)
        std::fclose(m_file);
    m_file = OpenPrivateFile(path);
    m_filePath = path;
    m_fileBytes = 0;
    m_fileError = 0;
    // What an earlier run set aside under this name is older than what this run writes and
    // would read as its first part.
    if (m_file)
        std::remove((path + ".old").c_str());
    return m_file != nullptr;
}

void ProgramLog::SetFileSizeLimit(std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_maxFileBytes = bytes;
}

void ProgramLog::StartNewFilePart(const std::string& time)
{
    const std::string aside = m_filePath + ".old";
    std::string notice;
    if (std::rename(m_filePath.c_str(), aside.c_str()) != 0) {
        // Emptying the file instead would lose the run's lines: it goes on growing, and
        // tries again once it has grown by as much again.
        notice = "The log file could not be set aside as " + aside + " (" + std::strerror(errno) +
                 "); it goes on growing.";
    } else {
        std::fclose(m_file);
        m_file = OpenPrivateFile(m_filePath);
        if (!m_file)
            notice = "The log goes on in the log window only: a new log file " + m_filePath +
                     " could not be opened (" + std::strerror(errno) + ").";
        else
            notice = "The earlier lines of this log are in " + aside + ".";
    }
    m_fileBytes = 0;
    const std::string line = "<" + time + "> " + TextOnOneLine(notice) + "\r\n";
    ShowNotice(line);
    if (m_file)
        WriteToFile(ToUtf16LeBytes(line), time);
}

void ProgramLog::ShowNotice(const std::string& line)
{
    if (m_sink)
        m_sink(line, kLogRed);
    else if (m_keepUnshown)
        m_unshown.Append(line, kLogRed);
}

void ProgramLog::WriteToFile(const std::vector<unsigned char>& line, const std::string& time)
{
    // After lines the file did not take, whoever reads the file alone learns of the gap.
    std::vector<unsigned char> bytes;
    if (m_fileError != 0) {
        const std::string gap = "Lines of the log are missing here: they could not be written "
                                "to this file (" +
                                std::string(std::strerror(m_fileError)) + ").";
        bytes = ToUtf16LeBytes("<" + time + "> " + gap + "\r\n");
    }
    bytes.insert(bytes.end(), line.begin(), line.end());
    // Written straight to the descriptor, so no part of a failed line waits in a buffer to be
    // written after it.
    const int descriptor = ::fileno(m_file);
    // Where this line starts: also past what the byte count tells, in a file whose setting
    // aside failed and that goes on growing.
    const off_t start = ::lseek(descriptor, 0, SEEK_CUR);
    if (WriteAll(descriptor,
                 std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        m_fileBytes += bytes.size();
        m_fileError = 0;
        return;
    }
    const int error = errno;
    // A full disk takes part of a line: an odd byte would set every later line a byte off and
    // make the rest of the file unreadable as UTF-16. The file is cut back to its last whole
    // line, and later lines follow it once there is room again.
    if (start < 0 || ::ftruncate(descriptor, start) != 0 ||
        ::lseek(descriptor, start, SEEK_SET) < 0) {
        // The cut part cannot be removed: a file that only grows wrong is closed.
        std::fclose(m_file);
        m_file = nullptr;
    }
    // The operator reading the window learns once that the file misses lines from here on.
    if (m_fileError == 0) {
        const std::string notice = "Lines of the log could not be written to " + m_filePath + " (" +
                                   std::strerror(error) + "); they are in the log window.";
        ShowNotice("<" + time + "> " + TextOnOneLine(notice) + "\r\n");
    }
    m_fileError = error;
}

bool ProgramLog::IsFileOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_file != nullptr;
}

void ProgramLog::CloseFile()
{
    std::lock_guard lock(m_mutex);
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
}

void ProgramLog::SetWindowFactory(LogWindowFactory factory)
{
    m_windowFactory = std::move(factory);
    std::lock_guard lock(m_mutex);
    m_keepUnshown = m_windowFactory && !m_window;
    if (!m_keepUnshown)
        m_unshown.Clear();
}

void ProgramLog::CreateWindow()
{
    if (m_window || !m_windowFactory)
        return;
    m_window = m_windowFactory(*this);
    // The window took the kept lines with its sink; a window without one never will.
    std::lock_guard lock(m_mutex);
    m_keepUnshown = false;
    m_unshown.Clear();
}

void ProgramLog::ShowWindow()
{
    CreateWindow();
    if (m_window)
        m_window->Show();
}

void ProgramLog::DestroyWindow()
{
    // The sink goes first, under the lock, so no writer hands a line to a window that is
    // being destroyed.
    SetViewSink(nullptr);
    {
        std::lock_guard lock(m_mutex);
        m_keepUnshown = false;
        m_unshown.Clear();
    }
    m_window.reset();
}

std::string ProgramLog::GetText() const
{
    if (m_window)
        return m_window->GetText();
    std::lock_guard lock(m_mutex);
    return m_unshown.GetText();
}

int ProgramLog::Write(const std::string& text, std::uint32_t colour)
{
    if (!m_enabled)
        return 0;
    std::lock_guard lock(m_mutex);
    char time[128];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    // Outside text logged inside a line (a visitor's name, a colleague's message, a server's
    // answer) could start a line of its own that reads as the program's: each line break in
    // the text becomes a blank, and only the log ends the line.
    std::string_view body(text);
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
        body.remove_suffix(1);
    const std::string line = "<" + std::string(time) + "> " + TextOnOneLine(body) + "\r\n";
    if (m_sink) {
        m_sink(line, colour);
    } else if (m_keepUnshown) {
        m_unshown.Append(line, colour);
    }
    if (m_file) {
        // UTF-16 little-endian code units without a byte-order mark, flushed at once so the
        // file is whole up to the last line after a crash.
        const std::vector<unsigned char> bytes = ToUtf16LeBytes(line);
        if (m_fileBytes > 0 && m_fileBytes + bytes.size() > m_maxFileBytes)
            StartNewFilePart(time);
        if (m_file)
            WriteToFile(bytes, time);
    }
    return 1;
}

ProgramLog& GetProgramLog()
{
    static ProgramLog log;
    return log;
}

int Log(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return GetProgramLog().Write(text, kLogBlack);
}

int LogColor(std::uint32_t colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    return GetProgramLog().Write(text, colour);
}

} // namespace vexlo

namespace vexlo {

std::string LogFileName(int number)
{
    return "zentravo" + std::to_string(number) + ".log";
}

bool WriteLogTextToFile(int fd)
{
    const std::vector<unsigned char> bytes = ToUtf16LeBytes(GetProgramLog().GetText());
    return WriteAll(fd,
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void RoutePlatformLogToProgramLog()
{
    platform::SetLogSink([](platform::LogLevel level, const std::string& text) {
        // The text is an argument, never a format: a '%' in a path or an address is printed.
        LogColor(level == platform::LogLevel::Error ? kLogRed : kLogBlack, "%s", text.c_str());
    });
}

} // namespace vexlo
