/*
 * Turns printf-style calls into time-stamped lines and hands each one to a view sink and an
 * optional file. Log and LogColor format the text before any lock is taken, then pass it to the
 * one shared ProgramLog. Its mutex covers both outputs, so lines from different threads reach the
 * sink and the file whole and in the same order.
 */
#include "shell/program_log.h"

#include "platform/text/text.h"

#include <cstdarg>
#include <ctime>
#include <vector>

namespace vexlo {

namespace {

// Cuts UTF-8 text after `maxChars` code points.
void CutToCharacters(std::string& text, std::size_t maxChars)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls
        // before a lead byte: with maxChars 2, "aéb" is cut at byte 3 and keeps "aé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == maxChars) {
            text.resize(i);
            return;
        }
    }
}

std::string FormatV(const char* format, va_list args)
{
    if (!format)
        return {};
    // The measuring pass uses up its va_list, so it gets a copy and args stays fresh for the
    // second pass.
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

} // namespace

ProgramLog::~ProgramLog()
{
    if (m_file)
        std::fclose(m_file);
}

void ProgramLog::SetViewSink(ViewSink sink)
{
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

bool ProgramLog::OpenFile(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    if (m_file)
        std::fclose(m_file);
    m_file = std::fopen(path.c_str(), "wb");
    return m_file != nullptr;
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
    const std::string line = "<" + std::string(time) + "> " + text + "\r\n";
    // Runs with the mutex held, which is not recursive: a sink that logs or replaces itself here
    // would deadlock.
    if (m_sink)
        m_sink(line, colour);
    if (m_file) {
        // UTF-16 little-endian code units without a byte-order mark, flushed at once so the
        // file is whole up to the last line after a crash.
        const std::u16string wide = platform::Utf8ToUtf16(line);
        std::vector<unsigned char> bytes;
        bytes.reserve(wide.size() * 2);
        for (char16_t c : wide) {
            // Low byte first: "A" (U+0041) becomes 41 00.
            bytes.push_back(static_cast<unsigned char>(c & 0xFF));
            bytes.push_back(static_cast<unsigned char>(c >> 8));
        }
        std::fwrite(bytes.data(), 1, bytes.size(), m_file);
        std::fflush(m_file);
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
