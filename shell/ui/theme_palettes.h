#pragma once

// The program's own looks for the command-bar themes and the ribbon's colour schemes: the
// colours the ribbon, the view's tabs, the lists' headers and the compact window take. The
// themes "Office 2000" to "Ribbon" select looks of our ribbon; the colour schemes tint the
// "Ribbon" theme. Main thread.

#include <QColor>

class QWidget;

namespace vexlo {

// Themes (command 32979 + index); index 5 has no menu entry but is a valid stored value.
inline constexpr int kThemeOffice2000 = 0;
inline constexpr int kThemeOfficeXP = 1;
inline constexpr int kThemeOffice2003 = 2;
inline constexpr int kThemeNativeXP = 3;
inline constexpr int kThemeWhidbey = 4;
inline constexpr int kThemeRibbon = 6;
inline constexpr int kThemeCount = 7;
inline constexpr int kFirstThemeCommandId = 32979;
inline constexpr int kLastThemeCommandId = 32985;
// Colour schemes by command id.
inline constexpr int kSchemeBlue = 34633;
inline constexpr int kSchemeBlack = 34634;
inline constexpr int kSchemeSilver = 34635;
inline constexpr int kSchemeAqua = 34636;
inline constexpr int kSchemeScenic = 34637;
inline constexpr int kSchemeWhite = 34638;

struct ThemePalette
{
    QColor barBackground; // the ribbon, the compact window's bars, the tab row
    QColor barText;
    QColor frameBackground; // the frame and the view behind the pages
    QColor accent;          // the selected tab, focus marks
};

// Out-of-range themes look like "Ribbon", unknown schemes like "Blue".
ThemePalette GetThemePalette(int theme, int colorScheme);
// The tab style the view's tabs take with a theme: 0 for "Office 2000", else 6.
int TabThemeFor(int theme);
// The palette on a window and all its children.
void ApplyThemePalette(QWidget& window, const ThemePalette& palette);

} // namespace vexlo
