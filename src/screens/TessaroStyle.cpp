#include "screens/TessaroStyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {
// Two chevrons, as Fusion's "more" arrow: pointing to the end of a horizontal bar (right, or
// left in a right-to-left layout), or down for a vertical one. Drawn in the button text
// colour of the application palette at paint time, so a palette change is followed.
class OverflowArrowEngine : public QIconEngine
{
public:
    enum class Direction { Right, Left, Down };

    explicit OverflowArrowEngine(Direction direction)
        : m_direction(direction)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        const QPalette::ColorGroup group = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
        const qreal side = std::min(rect.width(), rect.height());
        if (side <= 0)
            return;
        // One chevron in a unit square pointing right, repeated; turned for the other directions.
        QPainterPath path;
        for (const qreal x : { 0.22, 0.52 }) {
            path.moveTo(x, 0.28);
            path.lineTo(x + 0.22, 0.5);
            path.lineTo(x, 0.72);
        }
        QTransform toRect;
        toRect.translate(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
        toRect.scale(side, side);
        if (m_direction == Direction::Left)
            toRect.translate(1, 0).scale(-1, 1);
        else if (m_direction == Direction::Down)
            toRect = QTransform(0, 1, 1, 0, 0, 0) * toRect;

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPen pen(QApplication::palette().color(group, QPalette::ButtonText), std::max(1.0, side / 10));
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(toRect.map(path));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pixmap(size * scale);
        pixmap.fill(Qt::transparent);
        pixmap.setDevicePixelRatio(scale);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new OverflowArrowEngine(m_direction); }
    QString key() const override { return u"TessaroOverflowArrow"_s; }

private:
    Direction m_direction;
};
} // namespace

TessaroStyle::TessaroStyle()
    : QProxyStyle(u"Fusion"_s)
{
}

QIcon TessaroStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    using Direction = OverflowArrowEngine::Direction;
    if (icon == SP_ToolBarVerticalExtensionButton)
        return QIcon(new OverflowArrowEngine(Direction::Down));
    if (icon == SP_ToolBarHorizontalExtensionButton) {
        const Qt::LayoutDirection layout
            = widget ? widget->layoutDirection() : QGuiApplication::layoutDirection();
        return QIcon(new OverflowArrowEngine(layout == Qt::RightToLeft ? Direction::Left : Direction::Right));
    }
    return QProxyStyle::standardIcon(icon, option, widget);
}
