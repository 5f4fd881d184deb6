#include "screens/SafeAvatarView.h"

#include "diagnostics/AppNotifications.h"
#include "screens/BadgeLetter.h"
#include "screens/RemoteImageLoader.h"
#include "storage/DataStore.h"
#include "theme/ThemeManager.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
constexpr qreal letterScale = 0.4;
}

SafeAvatarView::SafeAvatarView(const QString& id, const QString& name, qreal size,
    const std::optional<QUrl>& fallbackUrl, AvatarShape shape, DataStore& store, ThemeManager& theme,
    AppNotifications& notifications, QWidget* parent)
    : QWidget(parent)
    , m_id(id)
    , m_name(name)
    , m_size(size)
    , m_fallbackUrl(fallbackUrl)
    , m_shape(shape)
    , m_store(store)
    , m_theme(theme)
{
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&notifications, &AppNotifications::avatarDownloaded, this, [this](const QString& savedId) {
        if (savedId == m_id)
            loadLocalImage();
    });
    connect(&theme, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    loadLocalImage();
}

void SafeAvatarView::setId(const QString& id)
{
    if (id == m_id)
        return;
    m_id = id;
    loadLocalImage();
}

void SafeAvatarView::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    update();
}

void SafeAvatarView::setFallbackUrl(const std::optional<QUrl>& url)
{
    if (url == m_fallbackUrl)
        return;
    m_fallbackUrl = url;
    m_remoteImage.reset();
    startRemoteLoadIfNeeded();
    update();
    Q_EMIT contentChanged();
}

SafeAvatarView::Content SafeAvatarView::content() const
{
    if (m_localImage)
        return Content::cachedPicture;
    if (m_fallbackUrl && m_remoteImage)
        return Content::remotePicture;
    return Content::placeholder;
}

QString SafeAvatarView::placeholderLetter() const
{
    return badgeLetter(m_name, u"?"_s);
}

QSize SafeAvatarView::sizeHint() const
{
    return size();
}

QSize SafeAvatarView::keptSize(const QSize& pictureSize) const
{
    // What covers the square on the densest screen; a smaller picture stays as it is.
    const qreal side = std::ceil(m_size * qApp->devicePixelRatio());
    if (pictureSize.width() <= side || pictureSize.height() <= side)
        return pictureSize;
    return pictureSize.scaled(QSize(int(side), int(side)), Qt::KeepAspectRatioByExpanding);
}

QImage SafeAvatarView::reduced(const QImage& picture) const
{
    const QSize kept = keptSize(picture.size());
    return kept == picture.size() ? picture
                                  : picture.scaled(kept, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void SafeAvatarView::loadLocalImage()
{
    std::optional<QImage> image;
    const QString path = m_store.localAvatarURL(m_id);
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        // Decoded straight to the size it is drawn at: a rail of many Pages keeps no full-size
        // pictures.
        if (const QSize full = reader.size(); full.isValid() && keptSize(full) != full)
            reader.setScaledSize(keptSize(full));
        const QImage decoded = reader.read();
        if (!decoded.isNull())
            image = reduced(decoded);
    }
    m_localImage = image;
    startRemoteLoadIfNeeded();
    update();
    Q_EMIT contentChanged();
}

void SafeAvatarView::startRemoteLoadIfNeeded()
{
    if (m_localImage || !m_fallbackUrl || m_requestedUrl == m_fallbackUrl)
        return;
    delete m_transferOwner;
    m_transferOwner = new QObject(this);
    m_requestedUrl = m_fallbackUrl;
    const QUrl url = *m_fallbackUrl;
    RemoteImageLoader::load(url, m_transferOwner, [this, url](const QImage& image) {
        if (m_fallbackUrl != url)
            return;
        if (image.isNull())
            m_remoteImage.reset();
        else
            m_remoteImage = reduced(image);
        update();
        Q_EMIT contentChanged();
    });
}

QPainterPath SafeAvatarView::clipPath() const
{
    QPainterPath path;
    const QRectF square(0, 0, m_size, m_size);
    if (m_shape.kind == AvatarShape::Kind::circle)
        path.addEllipse(square);
    else
        path.addRoundedRect(square, m_shape.cornerRadius, m_shape.cornerRadius);
    return path;
}

void SafeAvatarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, m_size, m_size);
    const QPainterPath path = clipPath();

    const QImage* picture = nullptr;
    if (m_localImage)
        picture = &*m_localImage;
    else if (m_fallbackUrl && m_remoteImage)
        picture = &*m_remoteImage;

    if (picture) {
        // Uniformly scaled to cover the square; the clip cuts off the overflow.
        const qreal scale = std::max(m_size / picture->width(), m_size / picture->height());
        const QSizeF drawn(picture->width() * scale, picture->height() * scale);
        const QRectF target(square.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
        painter.setClipPath(path);
        painter.drawImage(target, *picture);
        return;
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(m_theme.currentPrimaryLightNSColor(palette()));
    painter.drawPath(path);
    QFont font = this->font();
    font.setPixelSize(std::max(1, qRound(m_size * letterScale)));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(m_theme.currentPrimaryNSColor(palette()));
    painter.drawText(square, Qt::AlignCenter, placeholderLetter());
}
