#include "screens/GlyphCache.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {
constexpr quint32 fileMagic = 0x54534731; // "TSG1"
// Far more than the screens ever draw, and larger than any symbol: a file past these is not one
// of ours.
constexpr qint32 maximumEntries = 4096;
constexpr qint32 maximumSide = 512;
constexpr int saveDelayMs = 2000;
}

GlyphCache::GlyphCache(QString path, QString signature)
    : m_path(std::move(path))
    , m_signature(std::move(signature))
{
}

GlyphCache& GlyphCache::shared()
{
    static GlyphCache cache = [] {
        GlyphCache made(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                + u"/Tessaro/symbols.cache"_s,
            themeSignature());
        made.m_savesItself = true;
        return made;
    }();
    return cache;
}

QString GlyphCache::themeSignature()
{
    QStringList parts { QString::fromLatin1(qVersion()), QStringLiteral(TESSARO_VERSION), QIcon::themeName(),
        QIcon::fallbackThemeName() };
    for (const QString& searchPath : QIcon::themeSearchPaths()) {
        parts.append(searchPath);
        for (const QString& theme : { QIcon::themeName(), QIcon::fallbackThemeName() }) {
            const QFileInfo index(searchPath + u'/' + theme + u"/index.theme"_s);
            if (index.exists())
                parts.append(theme + u'@' + QString::number(index.lastModified().toMSecsSinceEpoch()));
        }
    }
    return parts.join(u'\n');
}

QPixmap GlyphCache::find(const QString& key)
{
    loadOnce();
    if (const auto found = m_pixmaps.constFind(key); found != m_pixmaps.cend())
        return *found;
    const auto stored = m_images.constFind(key);
    if (stored == m_images.cend())
        return {};
    QPixmap pixmap = QPixmap::fromImage(*stored);
    m_pixmaps.insert(key, pixmap);
    return pixmap;
}

void GlyphCache::insert(const QString& key, const QPixmap& pixmap)
{
    loadOnce();
    m_pixmaps.insert(key, pixmap);
    if (pixmap.width() > maximumSide || pixmap.height() > maximumSide || m_images.size() >= maximumEntries)
        return; // kept for this run only
    m_images.insert(key, pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
    scheduleSave();
}

qsizetype GlyphCache::count()
{
    loadOnce();
    return m_images.size();
}

void GlyphCache::reset(const QString& signature)
{
    m_signature = signature;
    m_pixmaps.clear();
    m_images.clear();
    // The file belongs to the old signature; it is read no more and replaced at the next save.
    m_loaded = true;
}

void GlyphCache::loadOnce()
{
    if (m_loaded)
        return;
    m_loaded = true;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QDataStream in(&file);
    in.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    QString signature;
    qint32 count = 0;
    in >> magic >> signature >> count;
    if (in.status() != QDataStream::Ok || magic != fileMagic || signature != m_signature || count < 0
        || count > maximumEntries)
        return;
    QHash<QString, QImage> images;
    for (qint32 i = 0; i < count; ++i) {
        QString key;
        qint32 width = 0;
        qint32 height = 0;
        qreal ratio = 0;
        QByteArray pixels;
        in >> key >> width >> height >> ratio >> pixels;
        if (in.status() != QDataStream::Ok || width <= 0 || height <= 0 || width > maximumSide
            || height > maximumSide || !(ratio > 0 && ratio <= 16)
            || pixels.size() != qsizetype(width) * height * 4)
            return; // drawn anew rather than half used
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < height; ++y)
            std::memcpy(image.scanLine(y), pixels.constData() + qsizetype(y) * width * 4, size_t(width) * 4);
        image.setDevicePixelRatio(ratio);
        images.insert(key, image);
    }
    m_images = std::move(images);
}

void GlyphCache::scheduleSave()
{
    if (!m_savesItself || m_saveScheduled || !QCoreApplication::instance())
        return;
    m_saveScheduled = true;
    // A file that cannot be written costs the next start its time, nothing else.
    const auto saveIfDue = [this] {
        if (!m_saveScheduled)
            return;
        m_saveScheduled = false;
        save();
    };
    // One write for the burst of glyphs a window draws at once, or on the way out if sooner.
    QTimer::singleShot(saveDelayMs, QCoreApplication::instance(), saveIfDue);
    if (!m_savesOnQuit) {
        m_savesOnQuit = true;
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, QCoreApplication::instance(),
            saveIfDue);
    }
}

bool GlyphCache::save()
{
    // What the file holds stays in it.
    loadOnce();
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return false;
    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QDataStream stream(&out);
    stream.setVersion(QDataStream::Qt_6_4);
    const qint32 count = qint32(std::min<qsizetype>(m_images.size(), maximumEntries));
    stream << fileMagic << m_signature << count;
    qint32 written = 0;
    for (auto it = m_images.cbegin(); it != m_images.cend() && written < count; ++it, ++written) {
        const QImage& image = *it;
        QByteArray pixels;
        pixels.reserve(qsizetype(image.width()) * image.height() * 4);
        for (int y = 0; y < image.height(); ++y)
            pixels.append(reinterpret_cast<const char*>(image.constScanLine(y)), qsizetype(image.width()) * 4);
        stream << it.key() << qint32(image.width()) << qint32(image.height()) << image.devicePixelRatio() << pixels;
    }
    return stream.status() == QDataStream::Ok && out.commit();
}
