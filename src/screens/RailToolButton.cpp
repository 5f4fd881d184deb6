#include "screens/RailToolButton.h"

#include "screens/ScreenColors.h"
#include "screens/SymbolIcon.h"

#include <QAction>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

RailToolButton::RailToolButton(
    const QString& iconName, int glyphSize, const QString& toolTip, QWidget* parent)
    : QAbstractButton(parent)
    , m_iconName(iconName)
    , m_glyphSize(glyphSize)
{
    setFixedSize(m_boxSize, m_boxSize);
    setToolTip(toolTip);
    setAccessibleName(toolTip);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action->trigger();
    });
}

void RailToolButton::setIconName(const QString& iconName)
{
    if (iconName == m_iconName)
        return;
    m_iconName = iconName;
    update();
}

void RailToolButton::setAction(QAction* action)
{
    if (action == m_action)
        return;
    if (m_action)
        disconnect(m_action, nullptr, this, nullptr);
    m_action = action;
    if (!action)
        return;
    connect(action, &QAction::enabledChanged, this, &QWidget::setEnabled);
    setEnabled(action->isEnabled());
}

void RailToolButton::setBoxSize(int side)
{
    m_boxSize = side;
    setFixedSize(side, side);
}

QSize RailToolButton::sizeHint() const
{
    return { m_boxSize, m_boxSize };
}

void RailToolButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    if (m_hovered || isDown()) {
        // A faint rounded wash while the pointer is over the box, so the whole box reads as the target.
        painter.setPen(Qt::NoPen);
        painter.setBrush(ScreenColors::withOpacity(pal.color(QPalette::WindowText), isDown() ? 0.12 : 0.06));
        painter.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 6, 6);
    }
    const QColor color = m_hovered ? pal.color(QPalette::WindowText) : ScreenColors::secondaryText(pal);
    const QPixmap glyph = SymbolIcon::glyph(m_iconName, m_glyphSize, color, devicePixelRatioF());
    if (!glyph.isNull()) {
        const QSizeF logical = glyph.deviceIndependentSize();
        painter.drawPixmap(
            QPointF((width() - logical.width()) / 2.0, (height() - logical.height()) / 2.0), glyph);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void RailToolButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void RailToolButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
