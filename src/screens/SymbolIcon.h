#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The symbols the screens show, by what they stand for: SVG files in the application's
// resources (symbols/, with their licence).
namespace Symbol {
inline const QString home = QStringLiteral("home");
inline const QString reload = QStringLiteral("reload");
inline const QString zoomIn = QStringLiteral("zoom-in");
inline const QString zoomOut = QStringLiteral("zoom-out");
inline const QString moon = QStringLiteral("moon");
inline const QString sun = QStringLiteral("sun");
inline const QString palette = QStringLiteral("palette");
inline const QString plus = QStringLiteral("plus");
inline const QString closeCircle = QStringLiteral("close-circle");
inline const QString shieldCheck = QStringLiteral("shield-check");
inline const QString warning = QStringLiteral("warning");
inline const QString info = QStringLiteral("info");
inline const QString arrowLeft = QStringLiteral("arrow-left");
inline const QString conversation = QStringLiteral("conversation");
inline const QString message = QStringLiteral("message");
inline const QString messageDots = QStringLiteral("message-dots");
inline const QString messageAlert = QStringLiteral("message-alert");
inline const QString send = QStringLiteral("send");
inline const QString globe = QStringLiteral("globe");
inline const QString heart = QStringLiteral("heart");
} // namespace Symbol

namespace SymbolIcon {
// The named symbol, `pixelSize` square, drawn for a screen of `devicePixelRatio` the way a
// symbol font draws a glyph: every pixel it covers in `color`, edges blended by coverage. Null
// for a name that is no symbol.
QPixmap glyph(const QString& name, int pixelSize, const QColor& color, qreal devicePixelRatio);

// The same symbol as an icon, for widgets that take one: drawn in `color` at whatever size and
// pixel ratio the widget asks for.
QIcon icon(const QString& name, const QColor& color);
} // namespace SymbolIcon
