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

// The contrast rule for text drawn on an accent: the same trimming as hex(); exactly six
// characters must remain, and their luminance (299 R + 587 G + 114 B) / 1000 must exceed 165.0.
double accentLuminance(QStringView hexText);
bool isLightAccentHex(QStringView hexText);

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
inline constexpr double lightnessThreshold = 165.0;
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
// Text and symbols on an accent background: "#1F2937" on a light accent, else white. Fixed when
// read, based on the application-wide display.
QColor themeOnAccentColor();
