#include "screens/SymbolIcon.h"

#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

using namespace Qt::StringLiterals;

namespace {
QString resourcePath(const QString& name)
{
    return u":/symbols/"_s + name + u".svg"_s;
}

QPixmap render(const QString& name, const QSize& deviceSize, const QColor& color)
{
    QSvgRenderer svg(resourcePath(name));
    if (!svg.isValid())
        return {};
    svg.setAspectRatioMode(Qt::KeepAspectRatio);
    QImage image(deviceSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter, QRectF(QPointF(), deviceSize));
    // What the drawing covers takes the colour, its alpha the coverage.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    return QPixmap::fromImage(std::move(image));
}

// Paints its symbol in its colour, the same in every mode: a widget that shows the symbol
// disabled gives it the disabled colour.
class SymbolIconEngine : public QIconEngine
{
public:
    SymbolIconEngine(QString name, QColor color)
        : m_name(std::move(name))
        , m_color(std::move(color))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        const int side = std::min(rect.width(), rect.height());
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap glyph = SymbolIcon::glyph(m_name, side, m_color, ratio);
        painter->drawPixmap(
            QPointF(rect.x() + (rect.width() - side) / 2.0, rect.y() + (rect.height() - side) / 2.0), glyph);
    }

    // In device pixels: QIcon asks for its size times the pixel ratio and sets the ratio itself.
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        return SymbolIcon::glyph(m_name, std::min(size.width(), size.height()), m_color, 1.0);
    }

    QIconEngine* clone() const override { return new SymbolIconEngine(m_name, m_color); }
    QString key() const override { return u"TessaroSymbol"_s; }

private:
    QString m_name;
    QColor m_color;
};
} // namespace

namespace SymbolIcon {

QPixmap glyph(const QString& name, int pixelSize, const QColor& color, qreal devicePixelRatio)
{
    if (pixelSize <= 0 || !(devicePixelRatio > 0))
        return {};
    const QSize deviceSize = QSize(pixelSize, pixelSize) * devicePixelRatio;
    // Widgets draw their symbols at every paint; the SVG is rendered once for each look.
    const QString key = u"tessaro-symbol/"_s + name + u'/' + QString::number(pixelSize) + u'@'
        + QString::number(devicePixelRatio) + u'/' + QString::number(color.rgba(), 16);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    pixmap = render(name, deviceSize, color);
    if (pixmap.isNull())
        return {};
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

QIcon icon(const QString& name, const QColor& color)
{
    if (!QFile::exists(resourcePath(name)))
        return {};
    return QIcon(new SymbolIconEngine(name, color));
}

} // namespace SymbolIcon
