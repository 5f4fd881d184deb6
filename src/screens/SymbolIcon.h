#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Freedesktop icon names standing for the symbols the screens show, looked up in the user's
// icon theme with Breeze as the fallback theme. A name may list alternatives separated by "|",
// tried in order (the theme loader itself also falls back from "a-b" to "a").
namespace Symbol {
inline const QString home = QStringLiteral("go-home");
inline const QString reload = QStringLiteral("view-refresh");
inline const QString zoomIn = QStringLiteral("zoom-in");
inline const QString zoomOut = QStringLiteral("zoom-out");
inline const QString moon = QStringLiteral("weather-clear-night");
inline const QString sun = QStringLiteral("brightness-high|weather-clear");
inline const QString palette = QStringLiteral("color-management|preferences-desktop-color");
inline const QString plus = QStringLiteral("list-add");
inline const QString closeCircle = QStringLiteral("window-close");
inline const QString shieldCheck = QStringLiteral("security-high");
inline const QString warning = QStringLiteral("dialog-warning");
inline const QString info = QStringLiteral("dialog-information");
inline const QString arrowLeft = QStringLiteral("go-previous");
}

namespace SymbolIcon {
// Makes Breeze the fallback icon theme if nothing else is set, and lets the system's icon
// folders be searched on platforms without a desktop theme (the application does the former
// at start; widgets call this so that they find their icons when used on their own too).
void ensureFallbackTheme();

// The first of the "|"-separated names the themes have; null when none.
QIcon themed(const QString& names);

// The named icon as a symbol of `pixelSize` in `color`, the way a symbol font draws it:
// a one-colour icon takes `color`; a coloured badge with a white mark on it (a red circle with
// a white cross) becomes a `color` shape with the mark cut out; a picture in many colours (a
// colour wheel) keeps its own colours. The moon is drawn: the themes have it only as a
// full-colour picture. Null when the icon is not found.
QPixmap glyph(const QString& names, int pixelSize, const QColor& color, qreal devicePixelRatio);
}
