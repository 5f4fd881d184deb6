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

// Secondary text (captions, the footer, the rails' symbols): the palette's placeholder text at
// `opacity`, as faint as that but never below 4.5:1 on the window.
QColor secondaryText(const QPalette& palette, qreal opacity = 1.0);

// A status colour washed over the window as a box's background, and text or a symbol in that
// colour on it, mixed toward black or white as far as 4.5:1 (text) or 3:1 (symbol) needs.
QColor washOf(const QColor& colour, qreal opacity, const QPalette& palette);
QColor textOnWashOf(const QColor& colour, qreal opacity, const QPalette& palette);
QColor symbolOnWashOf(const QColor& colour, qreal opacity, const QPalette& palette);
// The error box of a dialog, the confirmation card of a found Page, and a warning bar.
inline constexpr qreal errorWashOpacity = 0.08;
inline constexpr qreal connectedWashOpacity = 0.06;
inline constexpr qreal noticeWashOpacity = 0.14;

// A mark (a check circle, the ring of a choice) in `colour` on the opaque `background`: 3:1.
QColor mark(const QColor& colour, const QColor& background);

// A status dot (a proxy, a Page's connection) in `colour`, ringed by the window: 3:1 against it.
QColor statusDot(const QColor& colour, const QPalette& palette);

// `color` with its opacity multiplied by `factor`.
QColor withOpacity(QColor color, qreal factor);
} // namespace ScreenColors
