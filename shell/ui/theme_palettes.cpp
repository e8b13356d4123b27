/*
 * Turns a theme number and a colour scheme into four colours and puts them on a window. A lookup
 * tries the theme table first and the scheme table second, so the scheme counts just for themes
 * without a row of their own. The colours come back by value, and ApplyThemePalette writes them
 * into the window's Qt palette. Nothing is kept between calls.
 */
#include "shell/ui/theme_palettes.h"

#include <QPalette>
#include <QWidget>

namespace vexlo {

namespace {

struct SchemeColors
{
    int id;
    QRgb bar;
    QRgb text;
    QRgb frame;
    QRgb accent;
};

// The first row doubles as the fallback for unknown schemes, so it has to stay the blue one.
constexpr SchemeColors kSchemes[] = {
    {kSchemeBlue, qRgb(223, 233, 245), qRgb(21, 66, 139), qRgb(191, 219, 255), qRgb(255, 213, 77)},
    {kSchemeBlack, qRgb(83, 83, 83), qRgb(255, 255, 255), qRgb(65, 65, 65), qRgb(255, 183, 0)},
    {kSchemeSilver, qRgb(233, 235, 238), qRgb(70, 70, 70), qRgb(208, 212, 221), qRgb(255, 213, 77)},
    {kSchemeAqua, qRgb(216, 236, 240), qRgb(20, 80, 100), qRgb(180, 220, 230), qRgb(80, 180, 200)},
    {kSchemeScenic, qRgb(232, 238, 247), qRgb(40, 60, 90), qRgb(218, 228, 242), qRgb(250, 200, 90)},
    {kSchemeWhite, qRgb(255, 255, 255), qRgb(60, 60, 60), qRgb(245, 246, 247), qRgb(43, 87, 154)},
};

// The older themes have one look each, whatever the scheme.
constexpr SchemeColors kThemes[] = {
    {kThemeOffice2000, qRgb(212, 208, 200), qRgb(0, 0, 0), qRgb(212, 208, 200), qRgb(10, 36, 106)},
    {kThemeOfficeXP, qRgb(239, 237, 222), qRgb(0, 0, 0), qRgb(245, 244, 240), qRgb(182, 189, 210)},
    {kThemeOffice2003, qRgb(196, 218, 250), qRgb(0, 0, 0), qRgb(221, 236, 254),
     qRgb(255, 192, 111)},
    {kThemeNativeXP, qRgb(236, 233, 216), qRgb(0, 0, 0), qRgb(241, 239, 226), qRgb(49, 106, 197)},
    {kThemeWhidbey, qRgb(229, 229, 215), qRgb(0, 0, 0), qRgb(243, 243, 247), qRgb(193, 210, 238)},
};

QColor Color(QRgb rgb)
{
    return QColor::fromRgb(rgb);
}

ThemePalette ToPalette(const SchemeColors& colors)
{
    return {Color(colors.bar), Color(colors.text), Color(colors.frame), Color(colors.accent)};
}

} // namespace

// Theme 0 with scheme 34634 gives the Office 2000 row and ignores the scheme. Themes 5 and 6 have
// no row in kThemes, so 6 with 34634 reaches the black scheme.
ThemePalette GetThemePalette(int theme, int colorScheme)
{
    for (const SchemeColors& colors : kThemes) {
        if (colors.id == theme)
            return ToPalette(colors);
    }
    for (const SchemeColors& colors : kSchemes) {
        if (colors.id == colorScheme)
            return ToPalette(colors);
    }
    return ToPalette(kSchemes[0]);
}

int TabThemeFor(int theme)
{
    return theme == kThemeOffice2000 ? 0 : 6;
}

void ApplyThemePalette(QWidget& window, const ThemePalette& colors)
{
    // Starting from the window's own palette keeps the roles that are not set here.
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, colors.barBackground);
    palette.setColor(QPalette::WindowText, colors.barText);
    palette.setColor(QPalette::ButtonText, colors.barText);
    palette.setColor(QPalette::Button, colors.barBackground);
    palette.setColor(QPalette::Highlight, colors.accent);
    // A disabled command must still look disabled: its text goes halfway to the background.
    const QColor disabledText((colors.barText.red() + colors.barBackground.red()) / 2,
                              (colors.barText.green() + colors.barBackground.green()) / 2,
                              (colors.barText.blue() + colors.barBackground.blue()) / 2);
    // These calls come after the ones without a colour group, which set the disabled group too and
    // would overwrite them. With the black scheme, text 255 on bar 83 gives (255 + 83) / 2 = 169.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Text, disabledText);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.update();
}

} // namespace vexlo
