#include "core/url_encoding.h"

#include "platform/text/text.h"

namespace vexlo {
namespace {

constexpr std::string_view kReservedSet = "$&+,./:;=?@-_!*()'%";
constexpr std::string_view kUnsafeSet = " \"<>#{}|\\^~[]`";
constexpr std::string_view kQueryStructure = "&=+?";

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The byte of the escape at text[pos] ("%" and two hex digits), or -1.
int EscapedByteAt(std::string_view text, std::size_t pos)
{
    if (pos + 2 >= text.size() || text[pos] != '%')
        return -1;
    const int high = HexValue(text[pos + 1]);
    const int low = HexValue(text[pos + 2]);
    if (high < 0 || low < 0)
        return -1;
    return high * 16 + low;
}

// Number of bytes of the UTF-8 sequence that a lead byte announces; 0 for a byte that
// cannot start a sequence.
std::size_t Utf8SequenceLength(unsigned lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

std::string Encode(std::string_view text, std::string_view alsoEscaped)
{
    // Invalid input bytes become U+FFFD first, so every escape run made here is UTF-8.
    const std::string valid = platform::MakeValidUtf8(text);
    std::string out;
    out.reserve(valid.size() * 3 / 2);
    for (const char c : valid) {
        const auto byte = static_cast<unsigned char>(c);
        const bool escape = byte == '%' || kUnsafeSet.find(c) != std::string_view::npos ||
                            byte < 0x20 || byte >= 0x7F ||
                            alsoEscaped.find(c) != std::string_view::npos;
        if (escape)
            out += PercentEncodeByte(byte);
        else
            out += c;
    }
    return out;
}

} // namespace

std::string PercentEncodeByte(unsigned value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const unsigned byte = value & 0xFF;
    return std::string{'%', kHex[byte >> 4], kHex[byte & 0xF]};
}

std::string UrlEncode(std::string_view text)
{
    return Encode(text, {});
}

std::string UrlEncodeQueryValue(std::string_view text)
{
    return Encode(text, kQueryStructure);
}

std::string UrlDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const int b = EscapedByteAt(text, pos);
        if (b < 0) {
            out += text[pos++];
            continue;
        }
        const char c = static_cast<char>(b);
        // A NUL would cut the text short wherever it is later used as a C string.
        if ((b >= 0x01 && b <= 0x1F) || b == 0x7F ||
            (b < 0x80 && (kReservedSet.find(c) != std::string_view::npos ||
                          kUnsafeSet.find(c) != std::string_view::npos))) {
            out += c;
            pos += 3;
            continue;
        }
        if (b >= 0x80) {
            const std::size_t length = Utf8SequenceLength(static_cast<unsigned>(b));
            if (length > 0) {
                std::string bytes(1, c);
                std::size_t next = pos + 3;
                while (bytes.size() < length) {
                    const int cont = EscapedByteAt(text, next);
                    if (cont < 0)
                        break;
                    bytes += static_cast<char>(cont);
                    next += 3;
                }
                if (bytes.size() == length && platform::IsValidUtf8(bytes)) {
                    out += bytes;
                    pos = next;
                    continue;
                }
            }
        }
        // An escaped letter or digit, %00, or bytes that are not one UTF-8 character.
        out += text[pos++];
    }
    return out;
}

} // namespace vexlo
