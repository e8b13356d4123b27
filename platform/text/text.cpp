/*
 * Converts text between UTF-8, UTF-16, code points and other character sets, putting U+FFFD where
 * input cannot be decoded. The UTF-8 readers share DecodeUtf8At, which reports how many bytes it
 * consumed, at least one, so their loops move forward even through garbage. The writers go through
 * AppendUtf8 or AppendUtf16 one code point at a time, so both directions meet at plain code
 * points. CharsetToUtf8 picks a route by name: the Windows-1252 table, the UTF-8 repair, or iconv.
 * Apart from the installed resource lookup, no state is kept between calls.
 */
#include "platform/text/text.h"

#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>

namespace vexlo::platform {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The valid flag is needed beside the code point because U+FFFD may also stand in the input,
// correctly encoded as EF BF BD; the code point alone could not tell that from a failure.
struct Decoded
{
    char32_t codePoint;
    std::size_t length; // bytes consumed: the whole sequence, or the ill-formed subpart
    bool valid;
};

// Decodes the sequence at pos. On a bad sequence it consumes the maximal ill-formed
// subpart (the longest prefix that could still have begun a valid sequence, at least one
// byte), so a truncated character costs one U+FFFD and swallows no following character.
Decoded DecodeUtf8At(std::string_view s, std::size_t pos)
{
    // The caller guarantees pos < s.size(); the bounds check further down covers the trailing
    // bytes only.
    const auto lead = static_cast<unsigned char>(s[pos]);
    if (lead < 0x80)
        return {lead, 1, true};

    std::size_t trailing = 0;
    char32_t codePoint = 0;
    // The second byte's range rules out overlongs, surrogates and values above U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only begin overlong two-byte forms, and F5 to FF
    // because they would exceed U+10FFFF. They end in the last branch together with stray
    // continuation bytes, one byte each.
    if (lead >= 0xC2 && lead <= 0xDF) {
        trailing = 1;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        trailing = 2;
        codePoint = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        trailing = 3;
        codePoint = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {kReplacement, 1, false};
    }

    // On failure the length is i, the bytes accepted so far, without the offending one. For E2 82
    // 41 the loop stops at i = 2, so two bytes become one U+FFFD and the next call reads 41 as
    // 'A'.
    for (std::size_t i = 1; i <= trailing; ++i) {
        if (pos + i >= s.size())
            return {kReplacement, i, false};
        const auto byte = static_cast<unsigned char>(s[pos + i]);
        if (byte < low || byte > high)
            return {kReplacement, i, false};
        // The narrowed range applies to the second byte alone; later bytes may be anything from 80
        // to BF.
        low = 0x80;
        high = 0xBF;
        // Each trailing byte adds six bits. E2 82 AC starts as 2, becomes 0x82 and then 0x20AC,
        // the euro sign.
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    return {codePoint, trailing + 1, true};
}

// Reads one character at pos and advances; a lone surrogate reads as U+FFFD.
char32_t DecodeUtf16At(std::u16string_view s, std::size_t& pos)
{
    const char16_t unit = s[pos++];
    if (unit < 0xD800 || unit > 0xDFFF)
        return unit;
    // The low unit is consumed only when it completes a pair. D83D DE00 gives 0x10000 + (0x3D <<
    // 10 | 0x200) = 0x1F600. After an unpaired high unit, pos stays on the next unit, which is
    // then read in its own right.
    if (unit <= 0xDBFF && pos < s.size() && s[pos] >= 0xDC00 && s[pos] <= 0xDFFF) {
        const char16_t low = s[pos++];
        return 0x10000 + ((static_cast<char32_t>(unit - 0xD800) << 10) | (low - 0xDC00));
    }
    return kReplacement;
}

// Chooses one to four bytes by the size of cp alone. Callers pass Unicode scalar values: a
// surrogate number would be written as three bytes that IsValidUtf8 rejects.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // The inverse of DecodeUtf16At: 0x1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D
        // and lower ten bits 0x200 give DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
}

// Windows-1252 at 0x80-0x9F; the rest of the code page is Latin-1, the same numbers as
// Unicode. The five bytes the code page leaves undefined keep their own number.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

std::u16string Utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    // Enough for any input: one to three bytes yield one unit, four bytes yield two, and a bad
    // subpart of at least one byte yields one.
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const Decoded d = DecodeUtf8At(utf8, pos);
        AppendUtf16(out, d.codePoint);
        pos += d.length;
    }
    return out;
}

std::u32string Utf8ToCodePoints(std::string_view utf8)
{
    std::u32string out;
    out.reserve(utf8.size());
    for (std::size_t pos = 0; pos < utf8.size();) {
        const Decoded d = DecodeUtf8At(utf8, pos);
        out.push_back(d.codePoint);
        pos += d.length;
    }
    return out;
}

std::string CodePointsToUtf8(std::u32string_view codePoints)
{
    std::string out;
    // Exact for ASCII only; other characters need two to four bytes each and make the string grow.
    out.reserve(codePoints.size());
    for (const char32_t cp : codePoints)
        AppendUtf8(out, cp);
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size());
    // DecodeUtf16At moves pos itself, by one unit or by two for a pair, so the loop has no step of
    // its own.
    for (std::size_t pos = 0; pos < utf16.size();)
        AppendUtf8(out, DecodeUtf16At(utf16, pos));
    return out;
}

bool IsValidUtf8(std::string_view bytes)
{
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Decoded d = DecodeUtf8At(bytes, pos);
        if (!d.valid)
            return false;
        pos += d.length;
    }
    return true;
}

std::string_view CutUtf8(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    // The text is longer than maxBytes here, so text[end] exists. It is the first byte cut off,
    // and while it is a continuation byte the cut lies inside a character. For 61 E2 82 AC with
    // maxBytes 3, end moves from 3 to 1 and "a" remains. The result is a view into the caller's
    // bytes.
    std::size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string MakeValidUtf8(std::string_view bytes)
{
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    std::string out;
    // One bad byte turns into three, so the spare eight bytes cover four such replacements before
    // the string has to grow.
    out.reserve(bytes.size() + 8);
    for (std::size_t pos = 0; pos < bytes.size();) {
        const Decoded d = DecodeUtf8At(bytes, pos);
        if (d.valid)
            out.append(bytes.substr(pos, d.length));
        else
            AppendUtf8(out, kReplacement);
        pos += d.length;
    }
    return out;
}

std::string Windows1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Byte 0x93 takes table entry 0x13, U+201C, a curly quote. Bytes outside this range
        // already equal their code point.
        if (byte >= 0x80 && byte <= 0x9F)
            AppendUtf8(out, kCp1252High[byte - 0x80]);
        else
            AppendUtf8(out, byte);
    }
    return out;
}

std::string AnsiToUtf8(std::string_view bytes)
{
    // The choice is made for the whole text. One stray byte makes all of it Windows-1252, so a
    // correct C3 A9 elsewhere in it then reads as two characters rather than one.
    if (IsValidUtf8(bytes))
        return std::string(bytes);
    return Windows1252ToUtf8(bytes);
}

bool CharsetToUtf8(std::string_view charset, std::string_view bytes, std::string& utf8)
{
    const std::size_t first = charset.find_first_not_of(" \t\"'");
    const std::size_t last = charset.find_last_not_of(" \t\"'");
    // With nothing but blanks and quotes both searches fail; otherwise both succeed, so the
    // substring below has a valid range.
    if (first == std::string_view::npos)
        return false;
    std::string name;
    for (const char c : charset.substr(first, last - first + 1)) {
        // Only the letters of a set's name reach the converter: a '/' would ask it to
        // transliterate or drop characters instead of naming a set.
        const auto byte = static_cast<unsigned char>(c);
        // The character goes to isalnum as an unsigned value because a negative char is outside
        // what that function accepts.
        if (!std::isalnum(byte) && c != '-' && c != '_' && c != '.' && c != ':')
            return false;
        // A to Z only: the C library's tolower follows the operator's locale, and a Turkish
        // one keeps the 'I' of "ISO-8859-1".
        name += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // Spelled in lower case, since the name has been lowered before the comparison.
    static constexpr std::string_view kWindows1252Names[] = {
        "windows-1252", "cp1252",         "x-cp1252",        "iso-8859-1", "iso8859-1",
        "iso88591",     "iso_8859-1",     "iso_8859-1:1987", "latin1",     "l1",
        "iso-ir-100",   "csisolatin1",    "ibm819",          "cp819",      "us-ascii",
        "ascii",        "ansi_x3.4-1968", "csascii"};
    if (std::find(std::begin(kWindows1252Names), std::end(kWindows1252Names), name) !=
        std::end(kWindows1252Names)) {
        utf8 = Windows1252ToUtf8(bytes);
        return true;
    }
    if (name == "utf-8" || name == "utf8") {
        utf8 = MakeValidUtf8(bytes);
        return true;
    }
    const iconv_t converter = ::iconv_open("UTF-8", name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* put = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t done = ::iconv(converter, &in, &inLeft, &put, &room);
        // Saved at once: the append below may allocate and change errno before it is examined.
        const int why = errno;
        out.append(buffer, static_cast<std::size_t>(put - buffer));
        // E2BIG means that the buffer filled up, not that the input is bad. What was converted has
        // been appended, and the next round goes on from where iconv left the input pointer.
        if (done != static_cast<std::size_t>(-1) || why == E2BIG)
            continue;
        // A byte the set cannot decode costs one U+FFFD and the rest is read on; a
        // character cut off at the end costs one.
        AppendUtf8(out, kReplacement);
        if (why == EINVAL)
            break;
        // Stepping over one byte guarantees progress, and the call after it puts the converter
        // back into its initial shift state, so a broken escape does not colour what follows.
        ++in;
        --inLeft;
        ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    // A converter with state can still hold output after the last input byte; a call without input
    // makes it hand that over.
    char* put = buffer;
    std::size_t room = sizeof buffer;
    ::iconv(converter, nullptr, nullptr, &put, &room);
    out.append(buffer, static_cast<std::size_t>(put - buffer));
    ::iconv_close(converter);
    // The caller's string is assigned only here and in the two shortcuts above, so a false return
    // leaves it as it was.
    utf8 = MakeValidUtf8(out);
    return true;
}

std::string NarrowToAnsi(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t cp = DecodeUtf16At(text, pos);
        // A surrogate pair was read as one code point and costs one '?', as does a lone surrogate,
        // which arrives as U+FFFD.
        out += cp < 0x80 ? static_cast<char>(cp) : '?';
    }
    return out;
}

std::size_t CountCharacters(std::string_view utf8)
{
    std::size_t count = 0;
    // Counts decoding steps: 61 E2 82 is two characters, the 'a' and the truncated rest.
    for (std::size_t pos = 0; pos < utf8.size(); ++count)
        pos += DecodeUtf8At(utf8, pos).length;
    return count;
}

namespace {
// Atomic, so the lookup may be installed on one thread while another loads a text.
std::atomic<ResourceTextLookup> g_textLookup{nullptr};
} // namespace

void SetResourceTextLookup(ResourceTextLookup lookup)
{
    g_textLookup = lookup;
}

std::string LoadResourceText(std::uint32_t id)
{
    // Read once into a local, so the pointer tested is the pointer called even if it is replaced
    // in between.
    const ResourceTextLookup lookup = g_textLookup.load();
    return lookup ? lookup(id) : std::string();
}

} // namespace vexlo::platform
