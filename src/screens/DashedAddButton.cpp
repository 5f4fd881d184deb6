#include "screens/DashedAddButton.h"

#include "screens/ScreenColors.h"
#include "screens/ScrollIntoView.h"
#include "screens/SymbolIcon.h"

#include <QPainter>
#include <QPen>

namespace {
constexpr int outlineSize = 38;
constexpr qreal lineWidth = 1.5;
constexpr qreal dashLength = 4;
constexpr qreal squareCornerRadius = 8;
constexpr int plusGlyphSize = 16;
constexpr qreal ringOpacity = 0.3;
} // namespace

DashedAddButton::DashedAddButton(Outline outline, const QString& toolTip, QWidget* parent)
    : QAbstractButton(parent)
    , m_outline(outline)
{
    setFixedSize(outlineSize, outlineSize);
    setToolTip(toolTip);
    setAccessibleName(toolTip);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize DashedAddButton::sizeHint() const
{
    return { outlineSize, outlineSize };
}

void DashedAddButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QColor secondary = ScreenColors::secondaryText(pal);

    // Drawn inside the bounds: the stroke is centred on an outline inset by half its width.
    const QRectF ringRect
        = QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    if (m_hovered || isDown() || hasFocus()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ScreenColors::withOpacity(pal.color(QPalette::WindowText), isDown() ? 0.10 : 0.05));
        if (m_outline == Outline::circle)
            painter.drawEllipse(ringRect);
        else
            painter.drawRoundedRect(ringRect, squareCornerRadius, squareCornerRadius);
    }
    QPen pen(ScreenColors::withOpacity(secondary, hasFocus() ? 0.8 : ringOpacity), lineWidth);
    // Dash lengths of a QPen are in units of the line width.
    pen.setDashPattern({ dashLength / lineWidth, dashLength / lineWidth });
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (m_outline == Outline::circle)
        painter.drawEllipse(ringRect);
    else
        painter.drawRoundedRect(ringRect, squareCornerRadius, squareCornerRadius);

    const QPixmap plus = SymbolIcon::glyph(Symbol::plus, plusGlyphSize, secondary, devicePixelRatioF());
    if (!plus.isNull()) {
        const QSizeF logical = plus.deviceIndependentSize();
        painter.drawPixmap(
            QPointF((width() - logical.width()) / 2.0, (height() - logical.height()) / 2.0), plus);
    }
}

void DashedAddButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DashedAddButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void DashedAddButton::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    scrollIntoViewOnKeyboardFocus(this, event);
}
