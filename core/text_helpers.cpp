/*
 * Converts and checks short texts: labels for status codes, escapes for markup, HTML and link
 * commands with their readers, case mapping, number reading, splitting, and the parsing of links,
 * referrers, browsers and mail addresses. The functions build new strings or fill the caller's
 * arguments, and bad input gives an empty, zero or default result. Two things outlive a call: the
 * Unicode locale, made at the first case mapping, and the text composer, which SetTextComposer has
 * to install before ComposedText changes anything. Writers and readers come in pairs that must
 * change together: EscapeMarkup with UnescapeMarkup, PercentEncodeText with PercentDecodeText, and
 * EscapeTagPayload with ReadTagPayload, which runs both readers in turn.
 */
#include "core/text_helpers.h"

#include "core/texts.h"
#include "core/url_encoding.h"
#include "platform/crypto/openssl_library.h"
#include "platform/text/text.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

namespace vexlo {
namespace {

// Builds the result in one pass: replacing in place moves the rest of the text at every
// match, which for a long outside text full of matches (a name as long as a server line)
// costs its length squared.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to)
{
    // A text without a match is left as it is, with no allocation.
    std::size_t pos = text.find(from);
    if (pos == std::string::npos)
        return;
    std::string out;
    // A quarter more is only a first guess at the growth; append enlarges the buffer when the
    // replacements need more.
    out.reserve(text.size() + text.size() / 4);
    std::size_t start = 0;
    for (; pos != std::string::npos; pos = text.find(from, start)) {
        out.append(text, start, pos - start);
        out.append(to);
        // The search goes on in the source text, behind the match, so a replacement that contains
        // the searched text ("&" to "&amp;") is not replaced again. An empty from would never move
        // start forward, so callers must pass at least one character.
        start = pos + from.size();
    }
    out.append(text, start);
    text.swap(out);
}

// Case mapping of every script needs a Unicode locale; the process locale may be "C".
locale_t UnicodeLocale()
{
    // Made once, on first use, and kept for the life of the process. newlocale gives a null locale
    // when the system lacks this one; ToUpper and ToLower then map ASCII letters alone.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    return locale;
}

// Maps one code point to one code point, so a letter whose upper case takes two characters cannot
// be expanded here.
char32_t ToUpper(char32_t cp)
{
    if (const locale_t locale = UnicodeLocale())
        return static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), locale));
    return cp >= 'a' && cp <= 'z' ? cp - 'a' + 'A' : cp;
}

char32_t ToLower(char32_t cp)
{
    if (const locale_t locale = UnicodeLocale())
        return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), locale));
    return cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp;
}

// Characters that PercentEncodeText escapes after "%", "\n" and "\t".
constexpr std::string_view kLinkCommandEscaped = "$&+,/:;=?@ \"'<>#{}|\\^~[]`";

// Punctuation that ExtractLinkAt cuts from the end of a link, because it usually belongs to the
// sentence around it. The slash is not among them: a link may end in one.
constexpr std::string_view kLinkTrailing = ".,()<>[];:'\"?!-";
// The first of these characters ends a link.
constexpr std::string_view kLinkEnd = " \r\n\t";

// Refused in the domain and in the unquoted pieces before the "@". The dot is not listed, since
// IsValidEmailAddress has its own rules for where one may stand.
constexpr std::string_view kEmailSpecials = "()<>@,;:\\\"[]^";

// One row of the table that ParseSearchReferrer walks: how to recognise the engine, and which
// query parameter holds the words searched for.
struct SearchEngine
{
    std::string_view fragment; // part of the engine's host name
    std::string_view name;
    std::string_view key;
    std::string_view secondKey; // used when the first key gives an empty value
    // Handed to the caller as it stands, also when it is -1.
    int icon;
};

// Tested in this order; the first whose host-name fragment occurs in the address wins.
constexpr SearchEngine kSearchEngines[] = {
    {"google.", "Google", "q", {}, 2142},
    {"szukaj.wp.pl", "Wirtualna Polska", "szukaj", {}, 2175},
    {"onet.pl", "Onet", "qt", {}, 2173},
    {"yahoo.", "Yahoo", "p", {}, 2176},
    {"msn.", "MSN", "q", {}, 2171},
    {"aol.", "AOL", "query", "encquery", 2161},
    {"lycos.", "Lycos", "query", {}, 2169},
    {"ask.com", "ASK", "q", {}, 2162},
    {"altavista.", "Altavista", "q", {}, 2160},
    {"search.com", "search.com", "q", {}, 2174},
    {"netscape.", "Netscape", "s", {}, 2172},
    {"cnn.com", "CNN", "query", {}, -1},
    {"mamma.com", "Mamma", "query", {}, 2170},
    {"live.com", "Live Search", "q", {}, 2168},
    {"alice.it", "Alice", "qs", {}, -1},
    {"alexa.com", "Alexa", "q", {}, 2158},
    {"alltheweb.", "AllTheWeb", "q", {}, 2159},
    {"baidu.", "Baidu", "wd", {}, 2163},
    {"interia.pl", "Interia", "q", {}, 2166},
    {"jayde.", "Jayde", "query", {}, 2167},
};

// The name is looked for anywhere in the user agent, with its exact letter case, and the first row
// that occurs decides.
struct BrowserIcon
{
    std::string_view name;
    int icon;
};

// Chrome before Safari: Chrome's user agent names Safari too.
constexpr BrowserIcon kBrowserIcons[] = {
    {"MSIE", 35038}, {"Firefox", 35039}, {"Opera", 35040}, {"Chrome", 35042}, {"Safari", 35041},
};

// The position in this table is the index that GetTimeZoneName takes. The names that occur twice
// in a row hold two positions on purpose of the numbering: removing one would shift every zone
// behind it.
constexpr std::string_view kTimeZones[] = {
    "Pacific/Kwajalein",    "Pacific/Samoa",       "US/Hawaii",          "US/Alaska",
    "US/Pacific",           "America/Tijuana",     "US/Arizona",         "America/Chihuahua",
    "US/Mountain",          "America/Chicago",     "US/Central",         "America/Mexico_City",
    "Canada/Saskatchewan",  "America/Bogota",      "US/Eastern",         "US/East-Indiana",
    "America/Caracas",      "Canada/Atlantic",     "America/La_Paz",     "America/Manaus",
    "America/Santiago",     "Canada/Newfoundland", "America/Sao_Paulo",  "America/Buenos_Aires",
    "America/Buenos_Aires", "America/Godthab",     "America/Montevideo", "Atlantic/South_Georgia",
    "Atlantic/Azores",      "Atlantic/Cape_Verde", "Europe/London",      "Africa/Casablanca",
    "Atlantic/Reykjavik",   "Europe/Berlin",       "Europe/Prague",      "Europe/Paris",
    "Europe/Warsaw",        "Africa/Lagos",        "Asia/Amman",         "Europe/Athens",
    "Asia/Beirut",          "Africa/Cairo",        "Africa/Harare",      "Europe/Helsinki",
    "Asia/Jerusalem",       "Europe/Minsk",        "Africa/Windhoek",    "Asia/Baghdad",
    "Asia/Kuwait",          "Europe/Moscow",       "Africa/Nairobi",     "Asia/Tbilisi",
    "Asia/Tehran",          "Asia/Muscat",         "Asia/Baku",          "Indian/Mauritius",
    "Asia/Yerevan",         "Asia/Kabul",          "Asia/Yekaterinburg", "Asia/Karachi",
    "Asia/Tashkent",        "Asia/Calcutta",       "Asia/Calcutta",      "Asia/Katmandu",
    "Asia/Novosibirsk",     "Asia/Dhaka",          "Asia/Rangoon",       "Asia/Bangkok",
    "Asia/Krasnoyarsk",     "Asia/Hong_Kong",      "Asia/Irkutsk",       "Asia/Kuala_Lumpur",
    "Australia/Perth",      "Asia/Taipei",         "Asia/Tokyo",         "Asia/Seoul",
    "Asia/Yakutsk",         "Australia/Adelaide",  "Australia/Darwin",   "Australia/Brisbane",
    "Australia/Canberra",   "Pacific/Guam",        "Australia/Hobart",   "Asia/Vladivostok",
    "Asia/Magadan",         "Pacific/Auckland",    "Pacific/Fiji",       "Pacific/Tongatapu",
};
// GetTimeZoneName checks its index against kTimeZoneCount alone, so a table shorter than that
// would be read past its end.
static_assert(std::size(kTimeZones) == kTimeZoneCount);

// The text for an index outside the table.
constexpr unsigned kDefaultTimeZoneStringId = 35316;

} // namespace

// Codes 0 to 4 and 6, which GetProtocolStatusName tells apart, share one string here. Code 5 has
// no case of its own and gets the default string, as unknown codes do.
std::string GetStatusText(int status)
{
    switch (status) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
        return LoadResString(214);
    case 7:
        return LoadResString(213);
    case 10:
        return LoadResString(34525);
    case 11:
        return LoadResString(34526);
    case 12:
        return LoadResString(34234);
    default:
        return LoadResString(34210);
    }
}

// Fixed English words, independent of the string resources that GetStatusText reads. The gaps in
// the numbering, 8 and 9, give "unknown" like any other code without a case.
std::string GetProtocolStatusName(int status)
{
    switch (status) {
    case 0:
        return "login error";
    case 1:
        return "connect failed";
    case 2:
        return "network error";
    case 3:
        return "connecting";
    case 4:
        return "connected";
    case 5:
        return "online";
    case 6:
        return "offline";
    case 7:
        return "away";
    case 10:
        return "text available";
    case 11:
        return "voice available";
    case 12:
        return "invisible";
    default:
        return "unknown";
    }
}

// Expects exactly one digit from "0" to "4", used as the index into the table: "2" gives
// "Verified", while "", "5" and "02" give "Unknown".
std::string GetVerificationStatusText(std::string_view value)
{
    static constexpr std::string_view kTexts[] = {"Neutral", "Negativ", "Verified", "Button",
                                                  "Verified + Button"};
    // The length is tested first, so value[0] is not read from an empty text.
    if (value.size() == 1 && value[0] >= '0' && value[0] <= '4')
        return std::string(kTexts[value[0] - '0']);
    return "Unknown";
}

// Themes 1 and 3 share a colour, and any number without a case, negative ones included, gets 32.
// ThemeToTabAppearance groups the themes the same way, so a new theme needs a case in both.
int ThemeToTabColor(int theme)
{
    switch (theme) {
    case 0:
        return 1;
    case 1:
    case 3:
        return 8;
    case 2:
        return 4;
    case 4:
        return 16;
    default:
        return 32;
    }
}

int ThemeToTabAppearance(int theme)
{
    switch (theme) {
    case 0:
        return 0;
    case 1:
    case 3:
        return 3;
    case 2:
        return 2;
    case 4:
        return 9;
    default:
        return 10;
    }
}

// Returns the random bytes as upper-case hex digits without dashes. When OpenSSL cannot be loaded
// or gives no random bytes, the result is empty and *uuid keeps its old value; uuid may be null
// when only the text is wanted.
std::string CreateUuidString(Uuid* uuid)
{
    Uuid bytes{};
    const platform::OpenSslLibrary* crypto = platform::LoadOpenSsl();
    // RAND_bytes reports success with 1 and nothing else. Going on after a failure would turn the
    // zeroed bytes into the same identifier each time.
    if (!crypto || crypto->RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return {};
    // Only the upper four bits are replaced: 0xA7 becomes 0x47, so the 13th digit of the text is
    // always 4.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4 (random)
    // Only the upper two bits are replaced: 0xFF becomes 0xBF, so the 17th digit is 8, 9, A or B.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    if (uuid)
        *uuid = bytes;
    std::string text;
    text.reserve(32);
    for (const std::uint8_t b : bytes) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        text += kHex[b >> 4];
        text += kHex[b & 0xF];
    }
    return text;
}

std::string ToUtf8(std::u16string_view text)
{
    return platform::Utf16ToUtf8(text);
}

// Puts one space in place of each line end, whether LF, CR, CR LF or one of the two Unicode
// separators: "a\r\nb" becomes "a b". The result is never longer than the input, so the reserved
// size is enough.
std::string TextOnOneLine(std::string_view text)
{
    static constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
    static constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::string_view rest = text.substr(i);
        if (text[i] == '\r' || text[i] == '\n') {
            // Steps over the LF of a pair, which would otherwise give a second space.
            if (rest.starts_with("\r\n"))
                ++i;
            line += ' ';
        } else if (rest.starts_with(kLineSeparator) || rest.starts_with(kParagraphSeparator)) {
            // The separators are three bytes long: two are skipped here and the third by the loop
            // itself.
            i += 2;
            line += ' ';
        } else {
            line += text[i];
        }
    }
    return line;
}

namespace {

// The length of the paragraph separator (bidirectional class B) that text holds at pos, or 0:
// LF, CR, the information separators U+001C..U+001E, NEXT LINE and PARAGRAPH SEPARATOR.
std::size_t ParagraphBreakAt(std::string_view text, std::size_t pos)
{
    // The caller makes sure that pos lies inside the text.
    const char c = text[pos];
    if (c == '\n' || c == '\r' || c == '\x1C' || c == '\x1D' || c == '\x1E')
        return 1;
    const std::string_view rest = text.substr(pos);
    if (rest.starts_with("\xC2\x85"))
        return 2;
    if (rest.starts_with("\xE2\x80\xA9"))
        return 3;
    return 0;
}

} // namespace

// Puts an isolate around each paragraph that is not empty: "ab\n\ncd" becomes an isolated "ab",
// the two line feeds bare, and an isolated "cd".
std::string IsolateText(std::string_view text)
{
    if (text.empty())
        return {};
    // The text's own isolates are balanced inside this one: a closing mark of its own would
    // end this isolate early, and an opening one left open would take this one's closing
    // mark, and either way a direction override in the text would turn the rest of the
    // sentence around.
    // A paragraph break (a line break where a message box shows it) ends every isolate and
    // override: an override after it would run on past the closing mark, which then matches
    // nothing, over the program's words that follow. So each paragraph of the text is
    // isolated on its own, closed before the break and opened again after it.
    constexpr std::string_view kOpen = "\u2068";
    constexpr std::string_view kClose = "\u2069";
    std::string out;
    out.reserve(text.size() + 2 * kClose.size());
    // Counts the text's own isolates still open in the current paragraph; isolating tells whether
    // the one added here is open as well.
    std::size_t open = 0;
    bool isolating = false;
    // Closes the text's own isolates first and the added one last, as nesting demands, and leaves
    // both states ready for the next paragraph. With nothing open it adds nothing, so it may run
    // at each break and again at the end.
    const auto close = [&] {
        for (; open > 0; --open)
            out += kClose;
        if (isolating)
            out += kClose;
        isolating = false;
    };
    for (std::size_t i = 0; i < text.size();) {
        // CR LF is met as two breaks of one byte. Nothing is opened between them, so the pair
        // comes out unbroken.
        if (const std::size_t breakSize = ParagraphBreakAt(text, i)) {
            close();
            out += text.substr(i, breakSize);
            i += breakSize;
            continue;
        }
        // Opened only at the first byte that is not a break, which is why an empty paragraph gets
        // no marks.
        if (!isolating) {
            out += kOpen;
            isolating = true;
        }
        const std::string_view mark = text.substr(i, kClose.size());
        // A closing mark is copied only when it matches an opening mark of the text. Without one
        // it is dropped, because it would end the added isolate.
        if (mark == kClose) {
            if (open > 0) {
                --open;
                out += kClose;
            }
            i += mark.size();
            continue;
        }
        // The three marks that open an isolate: left-to-right, right-to-left and first strong.
        if (mark == "\u2066" || mark == "\u2067" || mark == "\u2068")
            ++open;
        // One byte at a time is enough: the rest of a multi-byte character consists of
        // continuation bytes, which start neither a mark nor a break.
        out += text[i++];
    }
    close();
    return out;
}

std::string EscapeMarkup(std::string_view text)
{
    std::string out(text);
    // Has to come first. After the others it would escape their own ampersands, and "<" would end
    // as "&amp;lt;".
    ReplaceAll(out, "&", "&amp;");
    ReplaceAll(out, "<", "&lt;");
    ReplaceAll(out, ">", "&gt;");
    // Page attributes are quoted with apostrophes, and "{!" starts a template placeholder
    // that a later fill would replace: data may contain neither.
    ReplaceAll(out, "'", "&apos;");
    ReplaceAll(out, "\"", "&quot;");
    ReplaceAll(out, "{", "&#123;");
    // The markup reader stops at a NUL: a name holding one would blank the whole page.
    ReplaceAll(out, std::string_view("\0", 1), "\xEF\xBF\xBD");
    // The line ends follow the brackets, or the inserted tag would be escaped itself. CR LF goes
    // before the lone LF, which would otherwise leave the CR standing in front of the tag; a CR
    // without LF stays in the text.
    ReplaceAll(out, "\r\n", "<LineBreak/>");
    ReplaceAll(out, "\n", "<LineBreak/>");
    return out;
}

// Works character by character, so no replacement is read again and the order of the cases is
// free. Unlike EscapeMarkup it leaves line ends, braces and NUL bytes as they are.
std::string EscapeHtmlText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Undoes EscapeMarkup except where that loses something: CR LF comes back as LF, and a replaced
// NUL stays the replacement character.
std::string UnescapeMarkup(std::string_view text)
{
    // One pass from the left: what an escape gives back is never read again, so a text that
    // held "<LineBreak/>" or "&lt;" itself (escaped as "&lt;LineBreak/&gt;", "&amp;lt;")
    // comes back as that text, not as a line end or a "<".
    static constexpr std::pair<std::string_view, char> kEscapes[] = {
        {"&amp;", '&'},  {"&lt;", '<'},   {"&gt;", '>'},          {"&apos;", '\''},
        {"&quot;", '"'}, {"&#123;", '{'}, {"<LineBreak/>", '\n'},
    };
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        // No escape in the table is the beginning of another, so their order does not matter. An
        // ampersand that starts none of them is copied as it is.
        const auto* escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                          [&](const auto& e) { return rest.starts_with(e.first); });
        if (escape != std::end(kEscapes)) {
            out += escape->second;
            i += escape->first.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

std::string PercentEncodeText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // A CR is dropped, so CR LF travels as "%0A" alone and is read back as LF.
        if (c == '\r')
            continue;
        if (c == '%' || c == '\n' || c == '\t' ||
            kLinkCommandEscaped.find(c) != std::string_view::npos)
            out += PercentEncodeByte(static_cast<unsigned char>(c));
        else
            out += c;
    }
    return out;
}

std::string PercentDecodeText(std::string_view text)
{
    // Only the escapes PercentEncodeText makes (upper-case hex) are decoded; one pass from
    // the left gives what replacing them one kind after the other, "%25" last, gives.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs three characters; a "%" with fewer than two behind it is copied as text.
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string_view escape = text.substr(i, 3);
            // Zero stands for "not one of our escapes". That works because PercentEncodeText never
            // escapes a NUL, and it is why "%00" passes through unchanged for ReadTagPayload to
            // handle.
            char decoded = 0;
            if (escape == "%25" || escape == "%0A" || escape == "%09") {
                decoded = escape == "%25" ? '%' : escape == "%0A" ? '\n' : '\t';
            } else {
                for (const char c : kLinkCommandEscaped) {
                    if (PercentEncodeByte(static_cast<unsigned char>(c)) == escape) {
                        decoded = c;
                        break;
                    }
                }
            }
            if (decoded != 0) {
                out += decoded;
                // With the loop's own step the whole escape is passed, and the decoded character
                // is not read again: "%252F" gives "%2F", not "/".
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// For example "a&%" becomes "a&amp;%25"; percent-decoding gives "a&amp;%", and unescaping that
// gives "a&%" again.
std::string EscapeTagPayload(std::string_view text)
{
    // The readers percent-decode the payload, then unescape markup in it: only the characters
    // those steps read ("%", "&", "<") are escaped for them, so both give back the text
    // itself. The attribute's own escaping carries line ends, tabs and quotes unchanged.
    std::string payload;
    payload.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '%':
            payload += "%25";
            break;
        case '&':
            payload += "&amp;";
            break;
        case '<':
            payload += "&lt;";
            break;
        case '\0':
            // The markup reader would stop at it.
            payload += "%00";
            break;
        default:
            payload += c;
            break;
        }
    }
    return payload;
}

// The inverse of EscapeTagPayload. It must decode percent escapes before markup escapes, the
// reverse of the order in which the payload was made up.
std::string ReadTagPayload(std::string_view payload)
{
    // Every "%" of the text went as "%25", so each "%00" left in the payload is a NUL; the
    // pieces between them decode on their own.
    std::string text;
    text.reserve(payload.size());
    std::size_t from = 0;
    for (;;) {
        // A text that really held "%00" was sent as "%2500", in which this search finds nothing.
        const std::size_t nul = payload.find("%00", from);
        // Without a further NUL the length is far larger than what is left, and substr cuts it to
        // the rest of the payload.
        text += UnescapeMarkup(PercentDecodeText(payload.substr(from, nul - from)));
        if (nul == std::string_view::npos)
            return text;
        text += '\0';
        from = nul + 3;
    }
}

// Makes a query readable: "a=1&&b=2=3&=4&c" becomes "a=1, b=2, c=". Pieces without a key are left
// out, and a key without a value keeps its "=".
std::string FormatQueryText(std::string_view text)
{
    std::string out;
    std::size_t pos = 0;
    while (pos <= text.size() && !text.empty()) {
        std::size_t end = text.find('&', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view piece = text.substr(pos, end - pos);
        const std::size_t eq = piece.find('=');
        const std::string_view key = piece.substr(0, eq);
        if (!key.empty()) {
            std::string_view value;
            if (eq != std::string_view::npos) {
                value = piece.substr(eq + 1);
                // The value ends at a second "=", as it does in ParseSearchReferrer.
                value = value.substr(0, value.find('='));
            }
            if (!out.empty())
                out += ", ";
            out += key;
            out += '=';
            out += UrlDecode(value);
        }
        // After the last piece this is one past the length, which ends the loop.
        pos = end + 1;
    }
    return out;
}

// Red is in the lowest byte and blue in the third, so 0x0000FF gives "#ff0000". The highest byte
// is ignored.
std::string ColorToHtml(std::uint32_t colour)
{
    // Exactly "#", six digits and the closing NUL; the masks hold each part to two digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour & 0xFF, (colour >> 8) & 0xFF,
                  (colour >> 16) & 0xFF);
    return text;
}

// The inverse of ColorToHtml: "#ff8000" is read as 0xFF, 0x80 and 0x00 and gives 0x0080FF.
// Anything but "#" and six hex digits gives 0, which is also the value of black.
std::uint32_t HtmlToColor(std::string_view text)
{
    if (text.size() != 7 || text[0] != '#')
        return 0;
    std::uint32_t rgb[3];
    for (int part = 0; part < 3; ++part) {
        unsigned value = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = text[1 + part * 2 + k];
            unsigned digit;
            if (c >= '0' && c <= '9')
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                return 0;
            value = value * 16 + digit;
        }
        rgb[part] = value;
    }
    return rgb[0] | (rgb[1] << 8) | (rgb[2] << 16);
}

// "JEAN-luc o'neil" becomes "Jean-Luc O'Neil". A word starts at the beginning of the text or
// behind a space, an apostrophe or a hyphen; other characters, a tab for instance, do not start
// one.
std::string CapitalizeWords(std::string_view text)
{
    std::u32string chars = platform::Utf8ToCodePoints(text);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const bool startsWord =
            i == 0 || chars[i - 1] == U' ' || chars[i - 1] == U'\'' || chars[i - 1] == U'-';
        chars[i] = startsWord ? ToUpper(chars[i]) : ToLower(chars[i]);
    }
    return platform::CodePointsToUtf8(chars);
}

// Bytes outside ASCII have to be identical, so "Ä" and "ä" differ here.
bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right)
{
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    // The lengths must be compared first, since std::equal reads as many bytes from right as left
    // holds.
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [&](char x, char y) {
               return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
           });
}

bool StartsWithIgnoringAsciiCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           EqualsIgnoringAsciiCase(text.substr(0, prefix.size()), prefix);
}

// Bytes of multi-byte characters are outside the range tested, so UTF-8 stays intact and the
// length does not change.
std::string LowerAsciiText(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

namespace {

// A static inside the function exists before its first use, whatever order other static objects
// are set up in. It is atomic so that one thread may install the composer while another composes.
std::atomic<TextComposer>& InstalledComposer()
{
    static std::atomic<TextComposer> composer{nullptr};
    return composer;
}

} // namespace

// Counts for calls of ComposedText that load the pointer afterwards; a null composer switches
// composing off.
void SetTextComposer(TextComposer composer)
{
    InstalledComposer().store(composer);
}

// Without a composer the text comes back unchanged, also when it is not ASCII. The pointer is
// loaded once, so the one tested is the one called.
std::string ComposedText(std::string_view text)
{
    // ASCII has nothing to compose: the usual text costs no conversion.
    const TextComposer composer = InstalledComposer().load();
    if (!composer || std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(text);
    return composer(text);
}

// Decodes UTF-8 itself so that bytes which form no valid character are kept exactly as they were,
// while the valid characters around them are still lower-cased.
std::string LowerCaseText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out += lead >= 'A' && lead <= 'Z' ? static_cast<char>(lead - 'A' + 'a')
                                              : static_cast<char>(lead);
            ++i;
            continue;
        }
        // Stays 0 for a byte that cannot start a character, which makes the sequence invalid
        // below.
        std::size_t length = 0;
        char32_t cp = 0;
        // The smallest code point that needs this many bytes. It rejects overlong forms: C0 AF
        // decodes to 0x2F, below 0x80, and is therefore no character.
        char32_t least = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            cp = lead & 0x1F;
            least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            cp = lead & 0x0F;
            least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            cp = lead & 0x07;
            least = 0x10000;
        }
        // Tests that the whole sequence lies inside the text before its further bytes are read.
        bool valid = length > 0 && length <= text.size() - i;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Surrogates and values above the Unicode range cannot be written as UTF-8.
        const auto isCharacter = [](char32_t c) {
            return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        };
        valid = valid && cp >= least && isCharacter(cp);
        // Only one byte is passed, so reading resumes at the very next one: in C3 followed by "A",
        // the C3 is kept and the "A" still becomes "a".
        if (!valid) {
            out += text[i];
            ++i;
            continue;
        }
        // For "Ä", the bytes C3 84, cp is 0xC4; with the Unicode locale lower is 0xE4, written as
        // C3 A4.
        const char32_t lower = ToLower(cp);
        if (lower == cp || !isCharacter(lower))
            out.append(text.substr(i, length));
        else
            out += platform::CodePointsToUtf8(std::u32string_view(&lower, 1));
        i += length;
    }
    return out;
}

// Orders by lower-cased code points, not by the rules of a language. The result is 0 only for
// identical texts, so this is a sort order and no test for equality without case.
int CompareTextNoCase(std::string_view left, std::string_view right)
{
    const std::u32string a = platform::Utf8ToCodePoints(left);
    const std::u32string b = platform::Utf8ToCodePoints(right);
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const char32_t x = ToLower(a[i]);
        const char32_t y = ToLower(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one text is the beginning of the other, the shorter comes first.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    // Texts that differ in case alone are ordered by their bytes, which keeps a sorted list stable
    // from run to run: "ABC" comes before "abc".
    return left.compare(right) < 0 ? -1 : left == right ? 0 : 1;
}

// The whole text must be digits: "80" gives 80, "80x" gives 0, where ReadLeadingPort would give
// 80.
int ReadPort(std::string_view text)
{
    const int port = ReadLeadingPort(text);
    // IsDigitString is true for an empty text, hence the test of its own.
    const bool whole = !text.empty() && IsDigitString(text);
    return whole ? port : 0;
}

int ReadLeadingPort(std::string_view text)
{
    int port = 0;
    for (std::size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        port = port * 10 + (text[i] - '0');
        // Testing after each digit keeps port at 655359 at the most, so a long row of digits
        // cannot overflow it. "65536" gives 0.
        if (port > 65535)
            return 0;
    }
    return port;
}

// Reads the number at the start and ignores what follows: "-2.5px" gives -2.5. The fixed format
// takes no exponent, so "1e5" gives 1, and the decimal separator is a point in every locale.
double ReadLeadingDecimal(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // from_chars takes a '-' of its own but no '+': a second sign is no number.
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return 0;
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error == std::errc::invalid_argument)
        return 0;
    if (error == std::errc::result_out_of_range) {
        // Too large when a digit other than 0 comes before the point; else too small.
        const std::string_view whole = text.substr(0, text.find_first_not_of("0123456789"));
        // from_chars leaves value untouched when the number is out of range, so the result has to
        // be chosen here.
        value = whole.find_first_not_of('0') != std::string_view::npos ? HUGE_VAL : 0.0;
    }
    return negative ? -value : value;
}

// True for an empty text as well; callers that need a digit must test for that.
bool IsDigitString(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Each character of separators separates on its own. "a,,b," split at "," gives "a", "" and "b":
// an empty field between separators is kept, but a separator at the very end adds none. A maxCount
// above 0 limits the fields, the last one taking the unsplit rest: "a,b,c" with 2 gives "a" and
// "b,c".
int SplitString(std::string_view text, std::vector<std::string>& fields,
                std::string_view separators, int maxCount)
{
    // Cleared before text is read, so text must not be a view into one of these strings.
    fields.clear();
    if (separators.empty())
        return 0;
    // Comparing code points instead of bytes lets a separator be a character outside ASCII without
    // matching part of another one.
    const std::u32string chars = platform::Utf8ToCodePoints(text);
    const std::u32string seps = platform::Utf8ToCodePoints(separators);
    const auto isSeparator = [&](char32_t c) { return seps.find(c) != std::u32string::npos; };
    std::size_t pos = 0;
    while (pos < chars.size()) {
        if (maxCount > 0 && fields.size() == static_cast<std::size_t>(maxCount - 1)) {
            fields.push_back(platform::CodePointsToUtf8(std::u32string_view(chars).substr(pos)));
            break;
        }
        // The separator behind a field is passed together with it, so one met here means that the
        // field before it is empty.
        if (isSeparator(chars[pos])) {
            fields.emplace_back();
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < chars.size() && !isSeparator(chars[end]))
            ++end;
        fields.push_back(
            platform::CodePointsToUtf8(std::u32string_view(chars).substr(pos, end - pos)));
        pos = end + 1;
    }
    return static_cast<int>(fields.size());
}

void ParseKeyValueList(std::string_view text, std::map<std::string, std::string>& values,
                       std::string_view separators)
{
    values.clear();
    std::vector<std::string> pieces;
    SplitString(text, pieces, separators);
    for (const std::string& piece : pieces) {
        const std::size_t eq = piece.find('=');
        if (piece.empty() || eq == std::string::npos || eq == 0)
            continue;
        // Cut at the first "=": "a=1=2" stores "1=2" under "a". When a key comes twice, the later
        // value replaces the earlier.
        values[piece.substr(0, eq)] = piece.substr(eq + 1);
    }
}

// Adds to links without clearing it, in the order of the text. The starts are matched with exact
// letter case.
void FindLinks(std::string_view text, std::vector<std::string>& links)
{
    static constexpr std::string_view kStarts[] = {"http://", "https://", "www."};
    // The next place of each start is kept and looked for again only once the search has
    // passed it: looking anew after every link reads the rest of the text each time, which
    // for a long text of many links costs its length squared.
    std::size_t next[std::size(kStarts)];
    for (std::size_t k = 0; k < std::size(kStarts); ++k)
        next[k] = text.find(kStarts[k]);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t found = std::string_view::npos;
        for (std::size_t k = 0; k < std::size(kStarts); ++k) {
            if (next[k] != std::string_view::npos && next[k] < pos)
                next[k] = text.find(kStarts[k], pos);
            // npos is the largest value, so the minimum is the nearest start, and npos only when
            // none is left.
            found = std::min(found, next[k]);
        }
        if (found == std::string_view::npos)
            break;
        std::string link = ExtractLinkAt(text, found);
        // At least one character is passed even for an empty link, so the loop always moves on.
        pos = found + std::max<std::size_t>(link.size(), 1);
        links.push_back(std::move(link));
    }
}

// Does not check that a link starts at position; it takes what stands there up to the next white
// space. From "x/y). z" at 0 it gives "x/y", and the result is empty when nothing but trailing
// punctuation is found.
std::string ExtractLinkAt(std::string_view text, std::size_t position)
{
    if (position >= text.size())
        return {};
    std::string_view link = text.substr(position);
    link = link.substr(0, link.find_first_of(kLinkEnd));
    while (!link.empty() && kLinkTrailing.find(link.back()) != std::string_view::npos)
        link.remove_suffix(1);
    return std::string(link);
}

// searchWords is always cleared, but iconId and engineName change only when an engine is
// recognised, so the caller sets their defaults beforehand. The words are returned as they stand
// in the query, without decoding.
void ParseSearchReferrer(std::string_view referrer, int& iconId, std::string& searchWords,
                         std::string& engineName)
{
    searchWords.clear();
    if (referrer.empty())
        return;
    const std::size_t question = referrer.find('?');
    // Engines are looked for only in front of the "?", so one named inside a parameter does not
    // count.
    const std::string_view address = referrer.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view{} : referrer.substr(question + 1);

    // std::less<> lets lookup search by string_view without building a string for each key.
    std::map<std::string, std::string, std::less<>> parameters;
    std::size_t pos = 0;
    while (pos < query.size()) {
        std::size_t end = query.find('&', pos);
        if (end == std::string_view::npos)
            end = query.size();
        const std::string_view piece = query.substr(pos, end - pos);
        if (!piece.empty()) {
            const std::size_t eq = piece.find('=');
            std::string_view value;
            if (eq != std::string_view::npos) {
                value = piece.substr(eq + 1);
                value = value.substr(0, value.find('='));
            }
            // A parameter that comes twice keeps its last value.
            parameters[std::string(piece.substr(0, eq))] = std::string(value);
        }
        pos = end + 1;
    }
    const auto lookup = [&](std::string_view key) -> std::string {
        const auto it = parameters.find(key);
        return it == parameters.end() ? std::string{} : it->second;
    };

    for (const SearchEngine& engine : kSearchEngines) {
        if (address.find(engine.fragment) == std::string_view::npos)
            continue;
        searchWords = lookup(engine.key);
        // A missing key and an empty value look alike here; both lead to the second key where the
        // engine has one.
        if (searchWords.empty() && !engine.secondKey.empty())
            searchWords = lookup(engine.secondKey);
        iconId = engine.icon;
        engineName = std::string(engine.name);
        return;
    }
}

// Leaves iconId alone when no name occurs, so the caller's value serves as the default.
void DetectBrowserIcon(std::string_view userAgent, int& iconId)
{
    for (const BrowserIcon& browser : kBrowserIcons) {
        if (userAgent.find(browser.name) != std::string_view::npos) {
            iconId = browser.icon;
            return;
        }
    }
}

// Scans the part before the "@" piece by piece, leaving i at the "@", and then checks the domain
// behind it. It judges the form alone.
bool IsValidEmailAddress(std::string_view address)
{
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c); // a non-ASCII character fails too
        if (byte < 0x20 || byte > 0x7E)
            return false;
    }
    const auto isSpecial = [](char c) { return kEmailSpecials.find(c) != std::string_view::npos; };
    const std::size_t n = address.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = address[i];
        // A quoted piece may start only at the beginning or behind a dot. A quote anywhere else
        // falls through to the special characters and is refused.
        if (c == '"' && (i == 0 || address[i - 1] == '.')) {
            bool closed = false;
            for (++i; i < n; ++i) {
                if (address[i] == '"') {
                    closed = true;
                    break;
                }
                // A backslash takes the next character with it, so an escaped quote does not close
                // the piece.
                if (address[i] == '\\' && ++i >= n)
                    break;
            }
            if (!closed)
                return false;
            ++i;
            // Behind the closing quote only the "@" or a dot may follow; the dot is then handled
            // by the next round.
            if (i < n && address[i] == '@')
                break;
            if (i >= n || address[i] != '.')
                return false;
            continue;
        }
        if (c == '@')
            break;
        if (c == ' ' || isSpecial(c))
            return false;
        if (c == '.' && (i == 0 || address[i - 1] == '.'))
            return false;
        ++i;
    }
    // Refuses an address without "@", one with nothing in front of it, and a dot directly before
    // it.
    if (i >= n || i == 0 || address[i - 1] == '.')
        return false;

    const std::size_t domain = i + 1;
    if (domain >= n)
        return false;
    int dots = 0;
    for (std::size_t j = domain; j < n; ++j) {
        const char c = address[j];
        if (c == '.') {
            if (j == domain || address[j - 1] == '.')
                return false;
            ++dots;
        }
        // The "@" is among the special characters, so a second one fails here, as do the brackets
        // of a numeric address.
        if (c == ' ' || isSpecial(c))
            return false;
    }
    // A bare host name such as in "user@host" is not accepted.
    return dots >= 1;
}

// A path without a slash is returned whole; one that ends in a slash gives an empty name.
std::string GetFileNamePart(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string GetTimeZoneName(int index)
{
    if (index >= 0 && index < kTimeZoneCount)
        return std::string(kTimeZones[index]);
    return LoadResString(kDefaultTimeZoneStringId);
}

} // namespace vexlo
