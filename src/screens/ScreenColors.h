#pragma once

#include <QColor>
#include <QPalette>

// What the screens paint besides the palette's roles and the theme's accent: a hairline, and the
// status colours (a warning, a connected Page, a neutral mark, a destructive command), each with a
// shade for light and one for dark display, chosen by the palette that paints.
namespace ScreenColors {
bool isDark(const QPalette& palette);

QColor separator(const QPalette& palette);

QColor warning(const QPalette& palette);
QColor connected(const QPalette& palette);
QColor neutral(const QPalette& palette);
QColor destructive(const QPalette& palette);
// The fill of an unread-count bubble and its text: a deeper red than destructive(), so the white
// count keeps a contrast of at least 4.5:1 on it in both shades.
QColor unreadFill(const QPalette& palette);
QColor onUnreadFill(const QPalette& palette);
// The fill of the bubble of a muted Page: a grey as dark as it needs for the same white text.
QColor mutedUnreadFill(const QPalette& palette);

// `color` with its opacity multiplied by `factor`.
QColor withOpacity(QColor color, qreal factor);
} // namespace ScreenColors
