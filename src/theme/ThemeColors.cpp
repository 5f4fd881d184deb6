#include "theme/ThemeColors.h"

#include "theme/ThemeManager.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Trimmed, upper-cased, one leading "#" removed: the form hex() reads.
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

namespace ThemeColors {

double relativeLuminance(const QColor& colour)
{
    const auto linear = [](float channel) {
        const double c = double(channel);
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor composited(const QColor& top, const QColor& bottom)
{
    const QColor t = top.toRgb();
    const QColor b = bottom.toRgb();
    const float alpha = t.alphaF();
    const auto over = [alpha](float front, float back) { return front * alpha + back * (1.0f - alpha); };
    return QColor::fromRgbF(
        over(t.redF(), b.redF()), over(t.greenF(), b.greenF()), over(t.blueF(), b.blueF()), 1.0f);
}

namespace {

QColor mixed(const QColor& from, const QColor& to, double amount)
{
    const auto lerp = [amount](float a, float b) { return float(a + (b - a) * amount); };
    return QColor::fromRgbF(
        lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()), lerp(from.blueF(), to.blueF()), 1.0f);
}

// The smallest mix of `from` toward `to` (in steps of 1/256) that `good` accepts; `to` itself
// when none does.
template <typename Good> QColor firstMixAccepted(const QColor& from, const QColor& to, Good good)
{
    constexpr int steps = 256;
    for (int i = 0; i <= steps; ++i) {
        const QColor candidate = mixed(from, to, double(i) / steps);
        if (good(candidate))
            return candidate;
    }
    return to;
}

QColor awayFrom(const QColor& background)
{
    // The side of the background with more room: black for a light one, white for a dark one.
    return contrastRatio(background, Qt::black) >= contrastRatio(background, Qt::white) ? QColor(Qt::black)
                                                                                        : QColor(Qt::white);
}

} // namespace

QColor withContrast(const QColor& colour, const QColor& background, double ratio)
{
    const QColor seen = composited(colour, background);
    if (contrastRatio(seen, background) >= ratio)
        return seen;
    const auto enough = [&](const QColor& c) { return contrastRatio(c, background) >= ratio; };
    // Darker than the background goes on toward black, lighter toward white, unless that end
    // cannot get far enough.
    QColor end
        = relativeLuminance(seen) < relativeLuminance(background) ? QColor(Qt::black) : QColor(Qt::white);
    if (!enough(end))
        end = end == QColor(Qt::black) ? QColor(Qt::white) : QColor(Qt::black);
    return firstMixAccepted(seen, end, enough);
}

QColor textOn(const QColor& background)
{
    const QColor dark = hex(contrastDarkTextHex);
    const QColor opaque = composited(background, Qt::white);
    return contrastRatio(dark, opaque) > contrastRatio(Qt::white, opaque) ? dark : QColor(Qt::white);
}

QColor accentFill(const QColor& accent, const QColor& background)
{
    return firstMixAccepted(composited(accent, background), awayFrom(background), [&](const QColor& fill) {
        return contrastRatio(fill, background) >= graphicContrast
            && contrastRatio(textOn(fill), fill) >= textContrast;
    });
}

} // namespace ThemeColors
