#include "screens/UnreadBubble.h"

#include "screens/ScreenColors.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
constexpr int mostShown = 99;
constexpr int textPixelSize = 10;
constexpr qreal textPadding = 4;
// Whole pixels around the pill, so the halo's antialiased edge is never cut off.
constexpr int margin = 2;
} // namespace

UnreadBubble::UnreadBubble(QWidget* badge)
    : QWidget(badge)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

QString UnreadBubble::text() const
{
    if (m_count <= 0)
        return {};
    return m_count > mostShown ? u"%1+"_s.arg(mostShown) : QString::number(m_count);
}

void UnreadBubble::setCount(int count)
{
    if (count == m_count)
        return;
    m_count = count;
    relayout();
    setVisible(m_count > 0);
    update();
}

void UnreadBubble::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_muted = muted;
    update();
}

void UnreadBubble::anchorTopRight(QPointF corner)
{
    m_corner = corner;
    relayout();
}

QFont UnreadBubble::textFont() const
{
    QFont font = this->font();
    font.setPixelSize(textPixelSize);
    font.setBold(true);
    return font;
}

qreal UnreadBubble::pillWidth() const
{
    const qreal textWidth = QFontMetricsF(textFont()).horizontalAdvance(text());
    return std::max(pillHeight, std::ceil(textWidth + 2 * textPadding));
}

void UnreadBubble::relayout()
{
    const qreal width = pillWidth();
    const int left = int(std::floor(m_corner.x() - width)) - margin;
    const int top = int(std::floor(m_corner.y())) - margin;
    const int right = int(std::ceil(m_corner.x())) + margin;
    const int bottom = int(std::ceil(m_corner.y() + pillHeight)) + margin;
    setGeometry(left, top, right - left, bottom - top);
}

void UnreadBubble::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        relayout();
    QWidget::changeEvent(event);
}

void UnreadBubble::paintEvent(QPaintEvent*)
{
    if (m_count <= 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QPalette& pal = palette();
    const qreal width = pillWidth();
    const QRectF pill(m_corner - QPointF(width, 0) - QPointF(pos()), QSizeF(width, pillHeight));
    painter.setPen(QPen(pal.color(QPalette::Window), haloWidth));
    painter.setBrush(m_muted ? ScreenColors::mutedUnreadFill(pal) : ScreenColors::unreadFill(pal));
    painter.drawRoundedRect(pill, pillHeight / 2, pillHeight / 2);
    painter.setFont(textFont());
    painter.setPen(ScreenColors::onUnreadFill(pal));
    painter.drawText(pill, Qt::AlignCenter, text());
}
