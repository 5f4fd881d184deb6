#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>

class QPainter;

// The round marks of pickers and previews, drawn rather than taken from an icon theme so the
// green stays the system green in every theme.
namespace SelectionMark {
// A filled circle with a check mark in it, white or dark, whichever shows more on the fill.
void paintCheckCircle(QPainter& painter, const QRectF& box, const QColor& fill);
// An empty ring.
void paintCircle(QPainter& painter, const QRectF& box, const QColor& stroke);
QPixmap checkCirclePixmap(int size, const QColor& fill, qreal devicePixelRatio);
// The keyboard focus of a badge: a dashed outline `width` wide just inside `box`, rounded by
// `cornerRadius` (half the width for a circle), in `colour`: never the accent, so it is not taken
// for the selection (focusOutlineColour).
void paintFocusOutline(
    QPainter& painter, const QRectF& box, qreal cornerRadius, const QColor& colour, qreal width = 1.5);
// The text colour, or over a selected badge's accent the window colour, so the dashes show.
QColor focusOutlineColour(const QPalette& palette, bool selected);
// A spinner arc at `angle` degrees, for a button label while work runs.
QPixmap spinnerPixmap(int size, int angle, const QColor& color, qreal devicePixelRatio);
} // namespace SelectionMark
