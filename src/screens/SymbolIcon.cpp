#include "screens/SymbolIcon.h"

#include "screens/GlyphCache.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
enum class IconKind { oneColour, badge, picture };

// Near-white pixels are the mark of a badge.
bool isNearWhite(QRgb pixel)
{
    return std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)}) > 215;
}

IconKind classify(const QImage& image)
{
    int lowest = 255;
    int highest = 0;
    bool hasWhite = false;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            if (qAlpha(pixel) < 200)
                continue; // edges blend with the background
            if (isNearWhite(pixel)) {
                hasWhite = true;
                continue;
            }
            const int lightness = qGray(pixel);
            lowest = std::min(lowest, lightness);
            highest = std::max(highest, lightness);
        }
    }
    const bool evenShade = highest - lowest < 70;
    if (evenShade)
        return hasWhite ? IconKind::badge : IconKind::oneColour;
    return IconKind::picture;
}

// A crescent, drawn like a one-colour symbol.
QPixmap drawnMoon(int pixelSize, const QColor& color, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(pixelSize, pixelSize) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = pixelSize;
    QPainterPath disc;
    disc.addEllipse(QRectF(s * 0.14, s * 0.14, s * 0.74, s * 0.74));
    QPainterPath bite;
    bite.addEllipse(QRectF(s * 0.40, s * 0.02, s * 0.62, s * 0.62));
    painter.fillPath(disc.subtracted(bite), color);
    return pixmap;
}

QString glyphKey(const QString& names, int pixelSize, const QColor& color, qreal devicePixelRatio)
{
    return names + u'/' + QString::number(pixelSize) + u'/' + QString::number(color.rgba(), 16) + u'/'
        + QString::number(devicePixelRatio);
}

QPixmap renderGlyph(const QString& names, int pixelSize, const QColor& color, qreal devicePixelRatio)
{
    // Breeze and the other common themes have the moon only as a full-colour picture (and the
    // theme loader turns "x-symbolic" into "x"), which reads as a grey dot at this size.
    if (names == Symbol::moon)
        return drawnMoon(pixelSize, color, devicePixelRatio);
    const QIcon icon = SymbolIcon::themed(names);
    if (icon.isNull())
        return {};
    const QPixmap source = icon.pixmap(QSize(pixelSize, pixelSize), devicePixelRatio);
    if (source.isNull())
        return {};
    QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
    switch (classify(image)) {
    case IconKind::picture:
        return source;
    case IconKind::oneColour: {
        QPixmap tinted(source.size());
        tinted.setDevicePixelRatio(source.devicePixelRatio());
        tinted.fill(Qt::transparent);
        QPainter painter(&tinted);
        painter.drawPixmap(0, 0, source);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRect(QPoint(0, 0), source.size()), color);
        return tinted;
    }
    case IconKind::badge:
        break;
    }
    // The shape takes the colour; the white mark becomes a hole, blended at its edges.
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int whiteness = std::clamp((std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)}) - 120) * 255 / 100, 0, 255);
            const int alpha = qAlpha(pixel) * (255 - whiteness) / 255 * color.alpha() / 255;
            line[x] = qRgba(color.red(), color.green(), color.blue(), alpha);
        }
    }
    QPixmap knocked = QPixmap::fromImage(image);
    knocked.setDevicePixelRatio(source.devicePixelRatio());
    return knocked;
}

}

namespace SymbolIcon {

void ensureFallbackTheme()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == u"hicolor"_s)
        QIcon::setFallbackThemeName(u"breeze"_s);
    // Without a desktop theme Qt searches hicolor first, which never has these symbols, and
    // reading it is most of the first lookup's cost. The fallback inherits hicolor anyway.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == u"hicolor"_s)
        QIcon::setThemeName(QIcon::fallbackThemeName());
    // Platforms without a desktop theme (offscreen, minimal) search only the resources; add the
    // XDG icon folders so the themes installed on the system are found there too.
    QStringList paths = QIcon::themeSearchPaths();
    bool changed = false;
    for (const QString& dataDir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = QDir(dataDir).filePath(u"icons"_s);
        if (!paths.contains(icons) && QDir(icons).exists()) {
            paths.append(icons);
            changed = true;
        }
    }
    if (changed)
        QIcon::setThemeSearchPaths(paths);
}

QIcon themed(const QString& names)
{
    ensureFallbackTheme();
    for (const QString& name : names.split(u'|', Qt::SkipEmptyParts)) {
        QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull())
            return icon;
    }
    return {};
}

QPixmap glyph(const QString& names, int pixelSize, const QColor& color, qreal devicePixelRatio)
{
    ensureFallbackTheme();
    GlyphCache& cache = GlyphCache::shared();
    // A desktop that changes its icon theme gets the new theme's symbols from then on.
    static QString themeInUse = QIcon::themeName();
    if (QIcon::themeName() != themeInUse) {
        themeInUse = QIcon::themeName();
        cache.reset(GlyphCache::themeSignature());
    }
    const QString key = glyphKey(names, pixelSize, color, devicePixelRatio);
    if (QPixmap cached = cache.find(key); !cached.isNull())
        return cached;
    QPixmap rendered = renderGlyph(names, pixelSize, color, devicePixelRatio);
    if (!rendered.isNull())
        cache.insert(key, rendered);
    return rendered;
}

}
