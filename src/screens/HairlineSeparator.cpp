#include "screens/HairlineSeparator.h"

#include "screens/ScreenColors.h"

#include <QPainter>

HairlineSeparator::HairlineSeparator(int lineLength, int margin, QWidget* parent)
    : QWidget(parent)
    , m_lineLength(lineLength)
    , m_margin(margin)
{
    setFixedHeight(1 + 2 * margin);
    if (lineLength > 0)
        setFixedWidth(lineLength);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize HairlineSeparator::sizeHint() const
{
    return { m_lineLength > 0 ? m_lineLength : 1, 1 + 2 * m_margin };
}

void HairlineSeparator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(QRect(0, m_margin, width(), 1), ScreenColors::separator(palette()));
}
