#include "screens/CachedAvatar.h"

#include "screens/BadgeLetter.h"
#include "screens/ScaledPicture.h"
#include "storage/DataStore.h"
#include "theme/ThemeManager.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
constexpr qreal letterScale = 0.4;
}

CachedAvatar::CachedAvatar(const QString& id, const QString& name, qreal size, AvatarShape shape,
    DataStore& store, ThemeManager& theme, QWidget* parent)
    : QWidget(parent)
    , m_id(id)
    , m_name(name)
    , m_size(size)
    , m_shape(shape)
    , m_store(store)
    , m_theme(theme)
{
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&store, &DataStore::avatarSaved, this, [this](const QString& savedId) {
        if (savedId == m_id)
            loadLocalImage();
    });
    connect(&theme, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    loadLocalImage();
}

void CachedAvatar::setId(const QString& id)
{
    if (id == m_id)
        return;
    m_id = id;
    loadLocalImage();
}

void CachedAvatar::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    update();
}

CachedAvatar::Content CachedAvatar::content() const
{
    return m_localImage ? Content::cachedPicture : Content::placeholder;
}

QString CachedAvatar::placeholderLetter() const
{
    return badgeLetter(m_name, u"?"_s);
}

QSize CachedAvatar::sizeHint() const
{
    return size();
}

void CachedAvatar::loadLocalImage()
{
    std::optional<QImage> image;
    const QString path = m_store.localAvatarPath(m_id);
    m_pictureRatio = devicePixelRatioF();
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            QImage decoded = ScaledPicture::decode(file, pictureSize(), Qt::KeepAspectRatioByExpanding);
            if (!decoded.isNull())
                image = std::move(decoded);
        }
    }
    m_localImage = std::move(image);
    update();
    Q_EMIT contentChanged();
}

QSize CachedAvatar::pictureSize() const
{
    const int side = int(std::ceil(m_size * devicePixelRatioF()));
    return { side, side };
}

void CachedAvatar::decodeAgainForTheScreen()
{
    if (m_localImage && devicePixelRatioF() != m_pictureRatio)
        loadLocalImage();
}

QPainterPath CachedAvatar::clipPath() const
{
    QPainterPath path;
    const QRectF square(0, 0, m_size, m_size);
    if (m_shape.kind == AvatarShape::Kind::circle)
        path.addEllipse(square);
    else
        path.addRoundedRect(square, m_shape.cornerRadius, m_shape.cornerRadius);
    return path;
}

void CachedAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, m_size, m_size);
    const QPainterPath path = clipPath();

    if (const QImage* picture = m_localImage ? &*m_localImage : nullptr) {
        // Moved to a screen of another pixel ratio: drawn from what it has until the picture is
        // decoded again for that screen.
        if (devicePixelRatioF() != m_pictureRatio)
            QTimer::singleShot(0, this, &CachedAvatar::decodeAgainForTheScreen);
        // Uniformly scaled to cover the square; the clip cuts off the overflow.
        const qreal scale = std::max(m_size / picture->width(), m_size / picture->height());
        const QSizeF drawn(picture->width() * scale, picture->height() * scale);
        const QRectF target(square.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn);
        painter.setClipPath(path);
        painter.drawImage(target, *picture);
        return;
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(m_theme.accentWashColor(palette()));
    painter.drawPath(path);
    QFont font = this->font();
    font.setPixelSize(std::max(1, qRound(m_size * letterScale)));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(m_theme.accentTextColor(palette()));
    painter.drawText(square, Qt::AlignCenter, placeholderLetter());
}
