#include "screens/ScreenColors.h"

#include "theme/ThemeColors.h"

namespace ScreenColors {

bool isDark(const QPalette& palette)
{
    return isDarkPalette(palette);
}

QColor separator(const QPalette& palette)
{
    return withOpacity(palette.color(QPalette::WindowText), isDark(palette) ? 0.16 : 0.12);
}

QColor warning(const QPalette& palette)
{
    return isDark(palette) ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00);
}

QColor connected(const QPalette& palette)
{
    return isDark(palette) ? QColor(0x32, 0xD7, 0x4B) : QColor(0x28, 0xCD, 0x41);
}

QColor neutral(const QPalette& palette)
{
    return isDark(palette) ? QColor(0x98, 0x98, 0x9D) : QColor(0x8E, 0x8E, 0x93);
}

QColor destructive(const QPalette& palette)
{
    return isDark(palette) ? QColor(0xFF, 0x45, 0x3A) : QColor(0xFF, 0x3B, 0x30);
}

QColor unreadFill(const QPalette& palette)
{
    return isDark(palette) ? QColor(0xD3, 0x2F, 0x2F) : QColor(0xD7, 0x00, 0x15);
}

QColor onUnreadFill(const QPalette&)
{
    return Qt::white;
}

QColor mutedUnreadFill(const QPalette& palette)
{
    return isDark(palette) ? QColor(0x63, 0x63, 0x66) : QColor(0x6E, 0x6E, 0x73);
}

QColor secondaryText(const QPalette& palette, qreal opacity)
{
    return ThemeColors::withContrast(withOpacity(palette.color(QPalette::PlaceholderText), opacity),
        palette.color(QPalette::Window), ThemeColors::textContrast);
}

QColor washOf(const QColor& colour, qreal opacity, const QPalette& palette)
{
    return ThemeColors::composited(withOpacity(colour, opacity), palette.color(QPalette::Window));
}

QColor textOnWashOf(const QColor& colour, qreal opacity, const QPalette& palette)
{
    return ThemeColors::withContrast(colour, washOf(colour, opacity, palette), ThemeColors::textContrast);
}

QColor symbolOnWashOf(const QColor& colour, qreal opacity, const QPalette& palette)
{
    return ThemeColors::withContrast(colour, washOf(colour, opacity, palette), ThemeColors::graphicContrast);
}

QColor mark(const QColor& colour, const QColor& background)
{
    return ThemeColors::withContrast(colour, background, ThemeColors::graphicContrast);
}

QColor withOpacity(QColor color, qreal factor)
{
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

QColor statusDot(const QColor& colour, const QPalette& palette)
{
    return mark(colour, palette.color(QPalette::Window));
}

} // namespace ScreenColors
