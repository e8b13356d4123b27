/*
 * Turns the attribute texts of a page into typed values. The helpers at the top trim, split,
 * lower-case and look up text without copying it or consulting a locale. Number readers build on
 * each other: lengths, margins and point lists go through ParseMarkupInt, which rounds what
 * ParseMarkupDouble read, while enumeration readers pass a small table to LookupName. A reader of
 * several numbers collects them in locals first and stores the result after the last one has
 * passed, so a half-read text never reaches the caller. There is no shared mutable state, and the
 * order of calls does not matter.
 */
#include "controls/markup/markup_values.h"

#include "core/text_helpers.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vexlo {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The result is a view into the caller's text, so it is valid just as long as that text. A text of
// nothing but blanks ends up empty; the empty() test runs before front() and back(), which may not
// be called on an empty view.
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Leaves bytes outside A to Z as they are, so UTF-8 sequences pass through unchanged and the
// result does not depend on the C locale.
char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Splits at commas and blanks, skipping empty pieces.
std::vector<std::string_view> SplitList(std::string_view text)
{
    // The pieces are views into text, which must outlive them.
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    // The loop runs one step past the last character so that the end of the text closes the last
    // piece; testing the size first keeps text[i] in range. For "4, 8" the comma at 1 closes "4",
    // the blank at 2 finds i equal to start and adds nothing, and the end at 4 closes "8".
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',' || IsBlank(text[i])) {
            if (i > start)
                pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

// Gives 0 to 15 for a hexadecimal digit in either case, or -1 for another character, which callers
// must test before converting to unsigned.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Lower(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

struct NamedColor
{
    const char* name;
    std::uint32_t argb;
};

// Values are 0xAARRGGBB. "Transparent" is white with alpha 0, and "Green" is the half-bright
// 008000 while "Lime" is the full 00FF00. Both spellings of grey, and pairs such as Aqua and Cyan,
// share one value.
constexpr std::array kNamedColors = {
    NamedColor{"Transparent", 0x00FFFFFF}, NamedColor{"Black", 0xFF000000},
    NamedColor{"White", 0xFFFFFFFF},       NamedColor{"Red", 0xFFFF0000},
    NamedColor{"Green", 0xFF008000},       NamedColor{"Lime", 0xFF00FF00},
    NamedColor{"Blue", 0xFF0000FF},        NamedColor{"Yellow", 0xFFFFFF00},
    NamedColor{"Gray", 0xFF808080},        NamedColor{"Grey", 0xFF808080},
    NamedColor{"DarkGray", 0xFFA9A9A9},    NamedColor{"LightGray", 0xFFD3D3D3},
    NamedColor{"Silver", 0xFFC0C0C0},      NamedColor{"Maroon", 0xFF800000},
    NamedColor{"Navy", 0xFF000080},        NamedColor{"Olive", 0xFF808000},
    NamedColor{"Purple", 0xFF800080},      NamedColor{"Teal", 0xFF008080},
    NamedColor{"Aqua", 0xFF00FFFF},        NamedColor{"Cyan", 0xFF00FFFF},
    NamedColor{"Fuchsia", 0xFFFF00FF},     NamedColor{"Magenta", 0xFFFF00FF},
    NamedColor{"Orange", 0xFFFFA500},      NamedColor{"Brown", 0xFFA52A2A},
    NamedColor{"Pink", 0xFFFFC0CB},        NamedColor{"DarkBlue", 0xFF00008B},
    NamedColor{"DarkGreen", 0xFF006400},   NamedColor{"DarkRed", 0xFF8B0000},
    NamedColor{"LightBlue", 0xFFADD8E6},   NamedColor{"WhiteSmoke", 0xFFF5F5F5},
    NamedColor{"Gold", 0xFFFFD700},        NamedColor{"SteelBlue", 0xFF4682B4},
};

// Searches the table from the front and stores the value of the first name that matches. Several
// names may carry the same value, which is how synonyms are made. Without a match *value keeps
// what it held, so callers can preset a default.
template <class T, std::size_t N>
bool LookupName(std::string_view text, const std::array<std::pair<const char*, T>, N>& table,
                T* value)
{
    text = Trim(text);
    for (const auto& [name, v] : table) {
        if (MarkupEqualsNoCase(text, name)) {
            *value = v;
            return true;
        }
    }
    return false;
}

} // namespace

bool MarkupEqualsNoCase(std::string_view a, std::string_view b)
{
    // Unequal lengths cannot match, and the test also keeps b[i] in range in the loop below.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

// Scans the number by hand to find where it ends, then converts just that part. "5", "5.", ".5"
// and "12px" fit the pattern; "." fails for want of a digit, and "1e3" because "e3" is left over.
bool ParseMarkupDouble(std::string_view text, double* value)
{
    text = Trim(text);
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    // Set by a digit on either side of the point, so that a lone sign or point is not taken for a
    // number.
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            digits = true;
        }
    }
    // A unit suffix "px" is accepted, as some page writers add it.
    std::string_view rest = text.substr(i);
    // The suffix must follow the number directly: "5 px" leaves " px" with its blank and is
    // refused.
    if (!digits || !(rest.empty() || MarkupEqualsNoCase(rest, "px")))
        return false;
    const double parsed = ReadLeadingDecimal(text.substr(0, i));
    // Callers clamp and round the result, which makes no sense for an infinity or a NaN, so such a
    // value counts as unreadable.
    if (!std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

// Halves round away from zero: "2.5" gives 3 and "-2.5" gives -3.
bool ParseMarkupInt(std::string_view text, int* value)
{
    double parsed = 0;
    if (!ParseMarkupDouble(text, &parsed))
        return false;
    // Clamping comes before rounding, because lround has no defined result for a value that does
    // not fit a long. A huge number thus becomes kMarkupInfinite instead of an error.
    parsed = std::clamp(parsed, static_cast<double>(-kMarkupInfinite),
                        static_cast<double>(kMarkupInfinite));
    *value = static_cast<int>(std::lround(parsed));
    return true;
}

// A negative number is accepted but stored as 0, so a length that is present is never below zero.
bool ParseMarkupLength(std::string_view text, std::optional<int>* value)
{
    if (MarkupEqualsNoCase(Trim(text), "Auto")) {
        value->reset();
        return true;
    }
    int parsed = 0;
    if (!ParseMarkupInt(text, &parsed))
        return false;
    *value = std::max(parsed, 0);
    return true;
}

bool ParseMarkupThickness(std::string_view text, MarkupThickness* value)
{
    const std::vector<std::string_view> pieces = SplitList(text);
    // Four slots suffice because the count of pieces is checked before the loop writes to them. An
    // empty text has no pieces and is refused.
    int n[4] = {};
    if (pieces.size() != 1 && pieces.size() != 2 && pieces.size() != 4)
        return false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!ParseMarkupInt(pieces[i], &n[i]))
            return false;
    }
    // With two pieces the first serves left and right, the second top and bottom: "4,2" becomes
    // left 4, top 2, right 4, bottom 2. Unlike lengths, negative values are kept.
    if (pieces.size() == 1)
        *value = {n[0], n[0], n[0], n[0]};
    else if (pieces.size() == 2)
        *value = {n[0], n[1], n[0], n[1]};
    else
        *value = {n[0], n[1], n[2], n[3]};
    return true;
}

bool ParseMarkupPointD(std::string_view text, double* x, double* y)
{
    const std::vector<std::string_view> pieces = SplitList(text);
    // Both numbers are read into locals, so a bad second one does not leave *x changed.
    double px = 0, py = 0;
    if (pieces.size() != 2 || !ParseMarkupDouble(pieces[0], &px) ||
        !ParseMarkupDouble(pieces[1], &py))
        return false;
    *x = px;
    *y = py;
    return true;
}

// Commas and blanks separate alike, so the pairing comes from the order alone: "0,0 10,5" is four
// pieces and gives (0,0) and (10,5). An odd count is refused; an empty text succeeds with no
// points.
bool ParseMarkupPoints(std::string_view text, std::vector<MarkupPoint>* points)
{
    const std::vector<std::string_view> pieces = SplitList(text);
    if (pieces.size() % 2 != 0)
        return false;
    std::vector<MarkupPoint> parsed;
    for (std::size_t i = 0; i < pieces.size(); i += 2) {
        MarkupPoint p;
        if (!ParseMarkupInt(pieces[i], &p.x) || !ParseMarkupInt(pieces[i + 1], &p.y))
            return false;
        parsed.push_back(p);
    }
    *points = std::move(parsed);
    return true;
}

bool ParseMarkupColor(std::string_view text, MarkupColor* value)
{
    text = Trim(text);
    // A text starting with '#' is decided in this branch and never tried as a colour name.
    if (!text.empty() && text.front() == '#') {
        std::string_view hex = text.substr(1);
        std::uint32_t digits[8] = {};
        // Limits the length to at most 8 before the loop fills digits[8].
        if (hex.size() != 3 && hex.size() != 4 && hex.size() != 6 && hex.size() != 8)
            return false;
        for (std::size_t i = 0; i < hex.size(); ++i) {
            const int d = HexDigit(hex[i]);
            if (d < 0)
                return false;
            digits[i] = static_cast<std::uint32_t>(d);
        }
        // Forms without an alpha part stay opaque.
        std::uint32_t a = 0xFF, r = 0, g = 0, b = 0;
        switch (hex.size()) {
        case 3:
            // A single digit stands for itself doubled, and times 17 does that: F is 15 * 17 = 255
            // (FF), 8 is 8 * 17 = 136 (88). So "#8F00" becomes alpha 88, red FF, green 00, blue
            // 00.
            r = digits[0] * 17, g = digits[1] * 17, b = digits[2] * 17;
            break;
        case 4:
            a = digits[0] * 17, r = digits[1] * 17, g = digits[2] * 17, b = digits[3] * 17;
            break;
        case 6:
            // The shift binds tighter than the |, so each pair joins as high digit, then low
            // digit: "A5" is 10 << 4 | 5 = 165.
            r = digits[0] << 4 | digits[1], g = digits[2] << 4 | digits[3];
            b = digits[4] << 4 | digits[5];
            break;
        default:
            a = digits[0] << 4 | digits[1], r = digits[2] << 4 | digits[3];
            g = digits[4] << 4 | digits[5], b = digits[6] << 4 | digits[7];
            break;
        }
        // The parts are unsigned 32-bit values, so shifting an alpha of 128 or more by 24 does not
        // run into a sign bit.
        value->argb = a << 24 | r << 16 | g << 8 | b;
        return true;
    }
    for (const NamedColor& named : kNamedColors) {
        if (MarkupEqualsNoCase(text, named.name)) {
            value->argb = named.argb;
            return true;
        }
    }
    return false;
}

// Numbers such as "1" and "0" are not accepted.
bool ParseMarkupBool(std::string_view text, bool* value)
{
    static constexpr std::array<std::pair<const char*, bool>, 2> kTable = {
        std::pair{"true", true}, std::pair{"false", false}};
    return LookupName(text, kTable, value);
}

// The axis picks the table, so "Left" fails for a vertical alignment and "Top" for a horizontal
// one.
bool ParseMarkupAlignment(std::string_view text, bool horizontal, MarkupAlignment* value)
{
    // "Ruzaru" is the centre in our page texts.
    static constexpr std::array<std::pair<const char*, MarkupAlignment>, 4> kHorizontal = {
        std::pair{"Left", MarkupAlignment::Start}, std::pair{"Right", MarkupAlignment::End},
        std::pair{"Center", MarkupAlignment::Center},
        std::pair{"Stretch", MarkupAlignment::Stretch}};
    static constexpr std::array<std::pair<const char*, MarkupAlignment>, 4> kVertical = {
        std::pair{"Top", MarkupAlignment::Start}, std::pair{"Bottom", MarkupAlignment::End},
        std::pair{"Center", MarkupAlignment::Center},
        std::pair{"Stretch", MarkupAlignment::Stretch}};
    // Tested ahead of the tables, so it holds for both axes.
    if (MarkupEqualsNoCase(Trim(text), "Ruzaru")) {
        *value = MarkupAlignment::Center;
        return true;
    }
    return horizontal ? LookupName(text, kHorizontal, value) : LookupName(text, kVertical, value);
}

bool ParseMarkupOrientation(std::string_view text, MarkupOrientation* value)
{
    static constexpr std::array<std::pair<const char*, MarkupOrientation>, 2> kTable = {
        std::pair{"Vertical", MarkupOrientation::Vertical},
        std::pair{"Horizontal", MarkupOrientation::Horizontal}};
    return LookupName(text, kTable, value);
}

bool ParseMarkupVisibility(std::string_view text, MarkupVisibility* value)
{
    static constexpr std::array<std::pair<const char*, MarkupVisibility>, 3> kTable = {
        std::pair{"Visible", MarkupVisibility::Visible},
        std::pair{"Hidden", MarkupVisibility::Hidden},
        std::pair{"Collapsed", MarkupVisibility::Collapsed}};
    return LookupName(text, kTable, value);
}

bool ParseMarkupTrimming(std::string_view text, MarkupTextTrimming* value)
{
    static constexpr std::array<std::pair<const char*, MarkupTextTrimming>, 3> kTable = {
        std::pair{"None", MarkupTextTrimming::None},
        std::pair{"CharacterEllipsis", MarkupTextTrimming::CharacterEllipsis},
        std::pair{"WordEllipsis", MarkupTextTrimming::WordEllipsis}};
    return LookupName(text, kTable, value);
}

// "WrapWithOverflow" is read as plain wrapping; the enumeration has no value of its own for it.
bool ParseMarkupWrapping(std::string_view text, MarkupTextWrapping* value)
{
    static constexpr std::array<std::pair<const char*, MarkupTextWrapping>, 3> kTable = {
        std::pair{"NoWrap", MarkupTextWrapping::NoWrap},
        std::pair{"Wrap", MarkupTextWrapping::Wrap},
        std::pair{"WrapWithOverflow", MarkupTextWrapping::Wrap}};
    return LookupName(text, kTable, value);
}

bool ParseMarkupStretch(std::string_view text, MarkupStretch* value)
{
    static constexpr std::array<std::pair<const char*, MarkupStretch>, 4> kTable = {
        std::pair{"None", MarkupStretch::None}, std::pair{"Fill", MarkupStretch::Fill},
        std::pair{"Uniform", MarkupStretch::Uniform},
        std::pair{"UniformToFill", MarkupStretch::UniformToFill}};
    return LookupName(text, kTable, value);
}

// "None" does not hide the cursor: it gives Default, the same value as for an element without a
// cursor of its own.
bool ParseMarkupCursor(std::string_view text, MarkupCursor* value)
{
    static constexpr std::array<std::pair<const char*, MarkupCursor>, 10> kTable = {
        std::pair{"Arrow", MarkupCursor::Arrow},   std::pair{"pointer", MarkupCursor::Arrow},
        std::pair{"Hand", MarkupCursor::Hand},     std::pair{"IBeam", MarkupCursor::IBeam},
        std::pair{"Wait", MarkupCursor::Wait},     std::pair{"Cross", MarkupCursor::Cross},
        std::pair{"SizeWE", MarkupCursor::SizeWE}, std::pair{"SizeNS", MarkupCursor::SizeNS},
        std::pair{"No", MarkupCursor::No},         std::pair{"None", MarkupCursor::Default}};
    return LookupName(text, kTable, value);
}

// Fonts here are either bold or not, so the finer weights fold onto two: "Light" becomes Normal,
// "SemiBold" becomes Bold.
bool ParseMarkupFontWeight(std::string_view text, MarkupFontWeight* value)
{
    static constexpr std::array<std::pair<const char*, MarkupFontWeight>, 7> kTable = {
        std::pair{"Normal", MarkupFontWeight::Normal},
        std::pair{"Regular", MarkupFontWeight::Normal},
        std::pair{"Light", MarkupFontWeight::Normal},
        std::pair{"Bold", MarkupFontWeight::Bold},
        std::pair{"SemiBold", MarkupFontWeight::Bold},
        std::pair{"ExtraBold", MarkupFontWeight::Bold},
        std::pair{"Black", MarkupFontWeight::Bold}};
    return LookupName(text, kTable, value);
}

// There is no separate slant, so "Oblique" counts as italic.
bool ParseMarkupFontStyle(std::string_view text, bool* italic)
{
    static constexpr std::array<std::pair<const char*, bool>, 3> kTable = {
        std::pair{"Normal", false}, std::pair{"Italic", true}, std::pair{"Oblique", true}};
    return LookupName(text, kTable, italic);
}

bool ParseMarkupTextDecorations(std::string_view text, bool* underline)
{
    text = Trim(text);
    // An empty text is a valid value here, unlike in the table lookups, where it matches no name.
    if (text.empty() || MarkupEqualsNoCase(text, "None")) {
        *underline = false;
        return true;
    }
    if (MarkupEqualsNoCase(text, "Underline")) {
        *underline = true;
        return true;
    }
    return false;
}

} // namespace vexlo
