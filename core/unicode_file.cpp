#include "core/unicode_file.h"

#include "platform/text/text.h"

namespace vexlo {

UnicodeFile::~UnicodeFile()
{
    Close();
}

bool UnicodeFile::Open(const std::string& path, Mode mode, bool textMode)
{
    Close();
    const char* flags = mode == Mode::Read ? "rbe" : mode == Mode::Write ? "wbe" : "abe";
    m_file = std::fopen(path.c_str(), flags);
    // Position at the end now, so that a write of UTF-16 text to a file that has content
    // does not take itself for the start of the file.
    if (m_file && mode == Mode::Append)
        std::fseek(m_file, 0, SEEK_END);
    m_textMode = textMode;
    m_bigEndian = false;
    return m_file != nullptr;
}

bool UnicodeFile::Close()
{
    if (!m_file)
        return true;
    // What is still buffered is written here: a full disk shows at this point, not before.
    const bool flushed = std::fflush(m_file) == 0;
    const bool closed = std::fclose(m_file) == 0;
    m_file = nullptr;
    return flushed && closed;
}

bool UnicodeFile::WriteString(std::string_view text)
{
    if (!m_file)
        return false;
    std::string bytes;
    if (m_utf16) {
        if (std::ftell(m_file) == 0)
            bytes = "\xFF\xFE";
        for (const char16_t unit : platform::Utf8ToUtf16(text)) {
            bytes += static_cast<char>(unit & 0xFF);
            bytes += static_cast<char>(unit >> 8);
        }
    } else {
        bytes = platform::MakeValidUtf8(text);
    }
    return std::fwrite(bytes.data(), 1, bytes.size(), m_file) == bytes.size();
}

bool UnicodeFile::ReadString(std::string& text)
{
    text.clear();
    if (!m_file)
        return false;
    return m_utf16 ? ReadUtf16Line(text) : ReadAnsiLine(text);
}

bool UnicodeFile::ReadUtf16Line(std::string& text)
{
    if (std::ftell(m_file) == 0) {
        const int first = std::fgetc(m_file);
        const int second = first == EOF ? EOF : std::fgetc(m_file);
        if (first == 0xFF && second == 0xFE) {
            m_bigEndian = false;
        } else if (first == 0xFE && second == 0xFF) {
            m_bigEndian = true;
        } else {
            m_bigEndian = false;
            std::rewind(m_file);
        }
    }
    std::u16string line;
    bool readSomething = false;
    for (;;) {
        const int a = std::fgetc(m_file);
        if (a == EOF)
            break;
        readSomething = true;
        const int b = std::fgetc(m_file);
        if (b == EOF) {
            line += u'\xFFFD'; // half a code unit at the end of a damaged file
            break;
        }
        const auto unit = static_cast<char16_t>(m_bigEndian ? (a << 8) | b : a | (b << 8));
        line += unit;
        if (unit == u'\n')
            break;
    }
    if (!readSomething)
        return false;
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, u"\r\n") == 0)
        line.resize(line.size() - 2);
    else if (!line.empty() && (line.back() == u'\r' || line.back() == u'\n'))
        line.pop_back();
    text = platform::Utf16ToUtf8(line);
    return true;
}

bool UnicodeFile::ReadAnsiLine(std::string& text)
{
    std::string bytes;
    bool readSomething = false;
    bool lineFeed = false;
    for (;;) {
        const int c = std::fgetc(m_file);
        if (c == EOF)
            break;
        readSomething = true;
        if (c == '\n') {
            lineFeed = true;
            break;
        }
        bytes += static_cast<char>(c);
    }
    if (!readSomething)
        return false;
    if (m_textMode && lineFeed && !bytes.empty() && bytes.back() == '\r')
        bytes.pop_back();
    text = platform::AnsiToUtf8(bytes);
    return true;
}

} // namespace vexlo
