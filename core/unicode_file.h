#pragma once

// A text file written and read either as UTF-16 with a byte-order mark or "in the ANSI
// code page". Chat and history exports and the vCard import and export go through it.
// ANSI text is written as UTF-8; ANSI text read is taken as UTF-8 when a line is valid
// UTF-8 and as Windows-1252 otherwise (files made on Windows).

#include <cstdio>
#include <string>
#include <string_view>

namespace vexlo {

class UnicodeFile
{
public:
    enum class Mode {
        Read,   // the file must exist
        Write,  // created, or emptied when it exists
        Append, // created when missing; writes go to its end
    };

    // utf16 chooses the UTF-16 mode; set it before the first read or write.
    explicit UnicodeFile(bool utf16 = false) : m_utf16(utf16) {}
    virtual ~UnicodeFile();
    UnicodeFile(const UnicodeFile&) = delete;
    UnicodeFile& operator=(const UnicodeFile&) = delete;

    // In text mode a CR before a line feed is not part of the line read (as Windows' text
    // mode reads CR LF); binary mode leaves it in ANSI lines. UTF-16 lines never keep their
    // line end. False (and the error in errno) when the file cannot be opened.
    bool Open(const std::string& path, Mode mode, bool textMode = false);
    // False when the bytes still buffered could not be written or the file not closed (a
    // full disk often shows only here); true when nothing was open.
    bool Close();
    bool IsOpen() const { return m_file != nullptr; }

    void SetUtf16(bool utf16) { m_utf16 = utf16; }
    bool IsUtf16() const { return m_utf16; }

    // Writes the text, adding no line end. In UTF-16 mode a write at the start of the file
    // begins with the byte-order mark FF FE; the text follows as UTF-16 little-endian.
    // False when not everything could be written.
    bool WriteString(std::string_view text);

    // Reads one line into text. UTF-16 mode: a byte-order mark at the start of the file is
    // skipped (FF FE little-endian, FE FF big-endian; without one the file is read as
    // little-endian) and a trailing CR LF, CR or LF is removed. ANSI mode: the bytes up to
    // a line feed (not stored) or the end of the file. False at the end of the file; an
    // empty line gives an empty text and true.
    bool ReadString(std::string& text);

private:
    bool ReadUtf16Line(std::string& text);
    bool ReadAnsiLine(std::string& text);

    std::FILE* m_file = nullptr;
    bool m_utf16;
    bool m_textMode = false;
    bool m_bigEndian = false;
};

} // namespace vexlo
