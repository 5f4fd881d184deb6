#pragma once

#include <QColor>
#include <QPalette>

// The platform's semantic colours that the screens use besides the theme's accent: they follow
// the palette the theme manager put on the application, so light and dark display both work.
namespace ScreenColors {
bool isDark(const QPalette& palette);

QColor label(const QPalette& palette);
QColor secondaryLabel(const QPalette& palette);
QColor windowBackground(const QPalette& palette);
QColor controlBackground(const QPalette& palette);
QColor separator(const QPalette& palette);

QColor systemOrange(const QPalette& palette);
QColor systemGreen(const QPalette& palette);
QColor systemGray(const QPalette& palette);
QColor systemRed(const QPalette& palette);

// `color` with its opacity multiplied by `factor`.
QColor withOpacity(QColor color, qreal factor);
}
