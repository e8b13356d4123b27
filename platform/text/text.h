#pragma once

// Text inside the program is UTF-8. These helpers convert at the edges where a format is
// UTF-16 or "ANSI", and never drop a whole text for one bad sequence: what cannot be
// decoded becomes U+FFFD and the rest converts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexlo::platform {

// A bad sequence (invalid byte, overlong form, encoded surrogate, code point above
// U+10FFFF, truncated sequence) becomes one U+FFFD per maximal ill-formed subpart, as
// browsers and ICU decode.
std::u16string Utf8ToUtf16(std::string_view utf8);

// A lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Code points, for rules that work character by character; bad sequences decode as in
// Utf8ToUtf16.
std::u32string Utf8ToCodePoints(std::string_view utf8);
std::string CodePointsToUtf8(std::u32string_view codePoints);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above
// U+10FFFF, no truncated sequence).
bool IsValidUtf8(std::string_view bytes);

// The same text with every bad sequence replaced by U+FFFD; valid text passes unchanged.
std::string MakeValidUtf8(std::string_view bytes);

// The longest start of `text` of at most `maxBytes` bytes that does not end inside a UTF-8
// sequence.
std::string_view CutUtf8(std::string_view text, std::size_t maxBytes);

// Reads bytes "in the ANSI code page": valid UTF-8 passes unchanged, anything else is
// decoded as a whole as Windows-1252 (the bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which
// that code page leaves undefined, become the C1 control of the same number).
std::string AnsiToUtf8(std::string_view bytes);

// Reads bytes as Windows-1252, whatever they are (the five bytes the code page leaves
// undefined become the C1 control of the same number).
std::string Windows1252ToUtf8(std::string_view bytes);

// Reads bytes in the character set a document or a reply names (an IANA name or alias, in
// any case, blanks and quotes around it ignored). The Latin-1 and ASCII names are read as
// Windows-1252, as browsers read them (documents that say so use its quotes and dashes);
// UTF-8 as it is; others with the system's converter. What the set cannot decode becomes
// U+FFFD. False, utf8 untouched, when the name is none the system knows.
bool CharsetToUtf8(std::string_view charset, std::string_view bytes, std::string& utf8);

// Narrows a name (service, event, protocol key) to the ANSI code page: ASCII passes
// unchanged, every other character (a surrogate pair is one character) becomes '?'.
std::string NarrowToAnsi(std::u16string_view text);

// The length in characters (code points); a bad sequence counts as the one U+FFFD that
// Utf8ToUtf16 makes of it.
std::size_t CountCharacters(std::string_view utf8);

// Texts of the program's string table by id, for the layer's windows (command labels,
// dialog texts). The program installs its lookup at start; without one, or for an id the
// table lacks, the text is empty.
using ResourceTextLookup = std::string (*)(std::uint32_t id);
void SetResourceTextLookup(ResourceTextLookup lookup);
std::string LoadResourceText(std::uint32_t id);

} // namespace vexlo::platform
