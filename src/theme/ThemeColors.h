#pragma once

#include <QColor>
#include <QPalette>
#include <QStringView>

// Colour from hex text: blanks and line breaks at both ends are ignored, case does not matter,
// one leading "#" is dropped, and the longest run of hexadecimal digits at the start (after an
// optional "0x") is read as one number whose low three bytes are red, green and blue. Never
// fails: text without leading hexadecimal digits gives opaque black, "ABC" is 0x000ABC and an
// eight-digit text loses its top byte.
QColor hex(QStringView text);

// Whether a palette paints dark: its window text is lighter than its window.
bool isDarkPalette(const QPalette& palette);

// A colour with one value for light and one for dark display, resolved each time it is painted
// against the palette of whatever paints it.
struct DynamicColor
{
    QColor light;
    QColor dark;

    QColor resolve(bool darkAppearance) const { return darkAppearance ? dark : light; }
    QColor resolve(const QPalette& paintingPalette) const { return resolve(isDarkPalette(paintingPalette)); }
    bool operator==(const DynamicColor&) const = default;
};

namespace ThemeColors {
inline constexpr auto contrastDarkTextHex = u"#1F2937";
inline constexpr double washOpacityLight = 0.08;
inline constexpr double washOpacityDark = 0.16;

// The WCAG 2.1 AA minimums of contrast: for text, and for controls, symbols and marks.
inline constexpr double textContrast = 4.5;
inline constexpr double graphicContrast = 3.0;

// WCAG 2.1 relative luminance of a colour's red, green and blue (its alpha is not looked at).
double relativeLuminance(const QColor& colour);
// WCAG 2.1 contrast ratio of two opaque colours, from 1 to 21.
double contrastRatio(const QColor& a, const QColor& b);
// What the eye sees where `top`, with its alpha, is painted over the opaque `bottom`.
QColor composited(const QColor& top, const QColor& bottom);
// `colour` as seen on `background`, mixed toward black or white (the side away from the
// background, else the other) just far enough to contrast with it by `ratio`; unchanged, only
// made opaque, when it already does.
QColor withContrast(const QColor& colour, const QColor& background, double ratio);
// Of white and "#1F2937", the one that contrasts more with `background`: at least 3.86:1.
QColor textOn(const QColor& background);
// The fill of a selected control in `accent` on `background`: the accent, mixed away from the
// background just far enough to stand 3:1 against it and to carry textOn(fill) at 4.5:1.
QColor accentFill(const QColor& accent, const QColor& background);
} // namespace ThemeColors

// The theme roles, read from ThemeManager::shared(). Each read takes the active preset at that
// moment; repaint when ThemeManager announces changed().
DynamicColor themeAccent();
DynamicColor themeAccentWash();
// Resolved for what the application shows now.
QColor themeAccentColor();
QColor themeAccentWashColor();
// Resolved against the palette of the widget that paints (which may differ from the application's).
QColor themeAccentColor(const QPalette& paintingPalette);
QColor themeAccentWashColor(const QPalette& paintingPalette);
// Text and symbols on an accent background: of "#1F2937" and white, the one with more contrast
// to the accent. Fixed when read, based on the application-wide display.
QColor themeOnAccentColor();
