#pragma once

// Readers of the attribute values of page texts: numbers, lengths, margins, colours,
// alignments and the other enumerations. Names of enumeration values and colours are
// matched without regard to case. Each returns false for a text it cannot read and then
// leaves its result unchanged.

#include "controls/markup/markup_types.h"

#include <optional>
#include <string_view>
#include <vector>

namespace vexlo {

// Matches ASCII letters without regard to case.
bool MarkupEqualsNoCase(std::string_view a, std::string_view b);

// A decimal number (an optional sign, digits, an optional fraction), blanks around it
// allowed; rounded to whole pixels by ParseMarkupInt.
bool ParseMarkupDouble(std::string_view text, double* value);
bool ParseMarkupInt(std::string_view text, int* value);
// A length: a number, or "Auto" (then *value is empty).
bool ParseMarkupLength(std::string_view text, std::optional<int>* value);
// "u", "h,v" or "l,t,r,b" (commas or blanks between).
bool ParseMarkupThickness(std::string_view text, MarkupThickness* value);
// "x,y" or "x y".
bool ParseMarkupPointD(std::string_view text, double* x, double* y);
// "x1 y1, x2 y2, ...": numbers taken in pairs.
bool ParseMarkupPoints(std::string_view text, std::vector<MarkupPoint>* points);
// "#rgb", "#argb", "#rrggbb", "#aarrggbb" or a colour name ("Black", "Transparent", ...).
bool ParseMarkupColor(std::string_view text, MarkupColor* value);
bool ParseMarkupBool(std::string_view text, bool* value);
// Left/Top, Center (also "Ruzaru"), Right/Bottom, Stretch.
bool ParseMarkupAlignment(std::string_view text, bool horizontal, MarkupAlignment* value);
bool ParseMarkupOrientation(std::string_view text, MarkupOrientation* value);
bool ParseMarkupVisibility(std::string_view text, MarkupVisibility* value);
bool ParseMarkupTrimming(std::string_view text, MarkupTextTrimming* value);
bool ParseMarkupWrapping(std::string_view text, MarkupTextWrapping* value);
bool ParseMarkupStretch(std::string_view text, MarkupStretch* value);
// "Hand", "Arrow", "IBeam", ...; "pointer" is the arrow.
bool ParseMarkupCursor(std::string_view text, MarkupCursor* value);
bool ParseMarkupFontWeight(std::string_view text, MarkupFontWeight* value);
// "Italic" or "Normal".
bool ParseMarkupFontStyle(std::string_view text, bool* italic);
// "" or "None": no line; "Underline": underlined.
bool ParseMarkupTextDecorations(std::string_view text, bool* underline);

} // namespace vexlo
