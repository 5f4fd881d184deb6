#include "theme/ThemeColors.h"

#include "theme/ThemeManager.h"

#include <QString>
#include <cstdint>
#include <limits>

namespace {

// Trimmed, upper-cased, one leading "#" removed: the form both hex() and the contrast rule read.
QString normalisedHexText(QStringView text)
{
    QString s = text.trimmed().toString().toUpper();
    if (s.startsWith(u'#'))
        s.remove(0, 1);
    return s;
}

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// A hexadecimal scanner in the classic form: leading blanks skipped, an optional "0x" prefix,
// digits read until the first non-digit; a value too large for 64 bits saturates.
std::uint64_t scanHex(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    if (i + 2 < s.size() && s.at(i) == u'0' && (s.at(i + 1) == u'x' || s.at(i + 1) == u'X')
        && hexDigitValue(s.at(i + 2)) >= 0)
        i += 2;
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < s.size(); ++i) {
        const int d = hexDigitValue(s.at(i));
        if (d < 0)
            break;
        if (value > (std::numeric_limits<std::uint64_t>::max() >> 4))
            overflow = true;
        value = (value << 4) | std::uint64_t(d);
    }
    return overflow ? std::numeric_limits<std::uint64_t>::max() : value;
}

QColor rgbFromValue(std::uint64_t value)
{
    return QColor::fromRgbF(float(((value >> 16) & 0xFF) / 255.0), float(((value >> 8) & 0xFF) / 255.0),
        float((value & 0xFF) / 255.0), 1.0f);
}

} // namespace

QColor hex(QStringView text)
{
    return rgbFromValue(scanHex(normalisedHexText(text)));
}

double accentLuminance(QStringView hexText)
{
    const std::uint64_t v = scanHex(normalisedHexText(hexText));
    const double red = double((v >> 16) & 0xFF);
    const double green = double((v >> 8) & 0xFF);
    const double blue = double(v & 0xFF);
    return (299.0 * red + 587.0 * green + 114.0 * blue) / 1000.0;
}

bool isLightAccentHex(QStringView hexText)
{
    if (normalisedHexText(hexText).size() != 6)
        return false;
    return accentLuminance(hexText) > ThemeColors::lightnessThreshold;
}

bool isDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::WindowText).lightness()
        > palette.color(QPalette::Active, QPalette::Window).lightness();
}

DynamicColor themeAccent()
{
    return ThemeManager::shared().accent();
}
DynamicColor themeAccentWash()
{
    return ThemeManager::shared().accentWash();
}
QColor themeAccentColor()
{
    return ThemeManager::shared().accentColor();
}
QColor themeAccentWashColor()
{
    return ThemeManager::shared().accentWashColor();
}
QColor themeAccentColor(const QPalette& paintingPalette)
{
    return themeAccent().resolve(paintingPalette);
}
QColor themeAccentWashColor(const QPalette& paintingPalette)
{
    return themeAccentWash().resolve(paintingPalette);
}
QColor themeOnAccentColor()
{
    return ThemeManager::shared().onAccentColor();
}
