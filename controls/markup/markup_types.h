#pragma once

// Value types of the markup engine: sizes and rectangles in whole pixels, margins, colours,
// brushes, fonts and the enumerations the page texts use. No Qt here: the model (parse,
// measure, arrange) runs without a window system, for tests and the parser's fuzz target.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vexlo {

// An available width or height that sets no limit. Sizes are kept at or below it, so sums
// of a few never overflow.
inline constexpr int kMarkupInfinite = 1 << 28;

// Adds two lengths, staying at kMarkupInfinite at most.
constexpr int MarkupAdd(int a, int b)
{
    const long long sum = static_cast<long long>(a) + b;
    return static_cast<int>(std::clamp<long long>(sum, -kMarkupInfinite, kMarkupInfinite));
}

struct MarkupSize
{
    int width = 0;
    int height = 0;
    friend bool operator==(const MarkupSize&, const MarkupSize&) = default;
};

struct MarkupPoint
{
    int x = 0;
    int y = 0;
    friend bool operator==(const MarkupPoint&, const MarkupPoint&) = default;
};

struct MarkupRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int Right() const { return x + width; }
    int Bottom() const { return y + height; }
    bool Contains(MarkupPoint p) const
    {
        return p.x >= x && p.y >= y && p.x < x + width && p.y < y + height;
    }
    bool IsEmpty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const MarkupRect&, const MarkupRect&) = default;
};

// Margin, padding and border widths: left, top, right, bottom.
struct MarkupThickness
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return left + right; }
    int Height() const { return top + bottom; }
    friend bool operator==(const MarkupThickness&, const MarkupThickness&) = default;
};

// 0xAARRGGBB.
struct MarkupColor
{
    std::uint32_t argb = 0xFF000000;

    int Alpha() const { return static_cast<int>(argb >> 24); }
    int Red() const { return static_cast<int>((argb >> 16) & 0xFF); }
    int Green() const { return static_cast<int>((argb >> 8) & 0xFF); }
    int Blue() const { return static_cast<int>(argb & 0xFF); }
    friend bool operator==(const MarkupColor&, const MarkupColor&) = default;
};

struct MarkupGradientStop
{
    MarkupColor color;
    double offset = 0;
};

// A solid colour or a linear gradient whose points are relative to the painted box (0,0 its
// top left, 1,1 its bottom right). An empty brush paints nothing.
struct MarkupBrush
{
    enum class Kind { None, Solid, LinearGradient };
    Kind kind = Kind::None;
    MarkupColor color;
    std::vector<MarkupGradientStop> stops;
    double startX = 0, startY = 0, endX = 1, endY = 1;

    static MarkupBrush Solid(MarkupColor c)
    {
        MarkupBrush brush;
        brush.kind = Kind::Solid;
        brush.color = c;
        return brush;
    }
    bool IsEmpty() const { return kind == Kind::None; }
};

// Horizontal (Left, Center, Right) and vertical (Top, Center, Bottom) alignments share one
// enumeration: Start is left or top, End right or bottom.
enum class MarkupAlignment { Stretch, Start, Center, End };

enum class MarkupOrientation { Vertical, Horizontal };

enum class MarkupVisibility { Visible, Hidden, Collapsed };

enum class MarkupTextTrimming { None, CharacterEllipsis, WordEllipsis };

enum class MarkupTextWrapping { NoWrap, Wrap };

enum class MarkupStretch { None = 0, Fill = 1, Uniform = 2, UniformToFill = 3 };

enum class MarkupCursor { Default, Arrow, Hand, IBeam, Wait, Cross, SizeWE, SizeNS, No };

enum class MarkupFontWeight { Normal, Bold };

struct MarkupFont
{
    std::string family; // empty: the window system's default family
    int size = 11;      // pixels
    bool bold = false;
    bool italic = false;
    friend bool operator==(const MarkupFont&, const MarkupFont&) = default;
};

// The two kinds of toggle buttons a page may hold.
enum class MarkupToggleKind {
    CheckBox,
    RadioButton,
};

} // namespace vexlo
