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

QColor withOpacity(QColor color, qreal factor)
{
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

} // namespace ScreenColors
