#include "screens/SelectionMark.h"

#include "theme/ThemeColors.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace SelectionMark {

void paintCheckCircle(QPainter& painter, const QRectF& box, const QColor& fill)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(box);
    const qreal s = box.width();
    QPainterPath tick;
    tick.moveTo(box.left() + s * 0.28, box.top() + s * 0.52);
    tick.lineTo(box.left() + s * 0.44, box.top() + s * 0.67);
    tick.lineTo(box.left() + s * 0.72, box.top() + s * 0.36);
    QPen pen(ThemeColors::textOn(fill), std::max(1.2, s * 0.11));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
    painter.restore();
}

void paintCircle(QPainter& painter, const QRectF& box, const QColor& stroke)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = std::max(1.2, box.width() * 0.09);
    painter.setPen(QPen(stroke, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(box.adjusted(width / 2, width / 2, -width / 2, -width / 2));
    painter.restore();
}

void paintFocusOutline(
    QPainter& painter, const QRectF& box, qreal cornerRadius, const QColor& colour, qreal width)
{
    constexpr qreal dash = 3;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, width);
    // Dash lengths of a QPen are in units of the line width.
    pen.setDashPattern({ dash / width, dash / width });
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF outline = box.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    const qreal radius = std::max(0.0, cornerRadius - width / 2);
    painter.drawRoundedRect(outline, radius, radius);
    painter.restore();
}

QColor focusOutlineColour(const QPalette& palette, bool selected)
{
    return palette.color(selected ? QPalette::Window : QPalette::WindowText);
}

QPixmap checkCirclePixmap(int size, const QColor& fill, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintCheckCircle(painter, QRectF(0, 0, size, size), fill);
    return pixmap;
}

QPixmap spinnerPixmap(int size, int angle, const QColor& color, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = std::max(1.5, size * 0.14);
    const QRectF box = QRectF(0, 0, size, size).adjusted(width, width, -width, -width);
    QColor faint = color;
    faint.setAlphaF(color.alphaF() * 0.25f);
    painter.setPen(QPen(faint, width));
    painter.drawEllipse(box);
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawArc(box, -angle * 16, 100 * 16);
    return pixmap;
}

} // namespace SelectionMark
