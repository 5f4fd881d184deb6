#include "screens/RoundedPanel.h"

#include <QPainter>

RoundedPanel::RoundedPanel(qreal cornerRadius, ColorSource fill, QWidget* parent)
    : QWidget(parent)
    , m_cornerRadius(cornerRadius)
    , m_fill(std::move(fill))
{
}

void RoundedPanel::setFill(ColorSource fill)
{
    m_fill = std::move(fill);
    update();
}

void RoundedPanel::setBorder(ColorSource border, qreal width)
{
    m_border = std::move(border);
    m_borderWidth = width;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal inset = m_border ? m_borderWidth / 2 : 0;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(m_border ? QPen(m_border(palette()), m_borderWidth) : QPen(Qt::NoPen));
    painter.setBrush(m_fill ? m_fill(palette()) : QColor(Qt::transparent));
    painter.drawRoundedRect(box, m_cornerRadius, m_cornerRadius);
}
