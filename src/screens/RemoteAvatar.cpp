#include "screens/RemoteAvatar.h"

#include "screens/BadgeLetter.h"
#include "screens/ScaledPicture.h"
#include "theme/ThemeManager.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {
constexpr qreal letterScale = 0.4;
}

RemoteAvatar::RemoteAvatar(
    const PictureFetch& fetch, const QString& name, int size, ThemeManager& theme, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_size(size)
    , m_theme(theme)
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&theme, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    if (fetch) {
        m_loading = true;
        load(this, fetch, QSize(size, size) * devicePixelRatioF());
    }
}

QCoro::Task<> RemoteAvatar::load(QPointer<RemoteAvatar> avatar, PictureFetch fetch, QSize pixels)
{
    const Result<MetaGraphClient::AvatarData> data = co_await fetch();
    if (!avatar)
        co_return;
    QImage image;
    if (data) {
        QBuffer bytes;
        bytes.setData(data->bytes);
        bytes.open(QIODevice::ReadOnly);
        // Drawn stretched to the square.
        image = ScaledPicture::decode(bytes, pixels, Qt::IgnoreAspectRatio);
    }
    avatar->takePicture(image);
}

void RemoteAvatar::takePicture(const QImage& image)
{
    m_image = image;
    m_loading = false;
    update();
    Q_EMIT loadFinished();
}

QString RemoteAvatar::initial() const
{
    return badgeLetter(m_name, u"P"_s);
}

qreal RemoteAvatar::cornerRadius() const
{
    return m_size > 40 ? 8 : 6;
}

void RemoteAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF square(0, 0, m_size, m_size);
    QPainterPath clip;
    clip.addRoundedRect(square, cornerRadius(), cornerRadius());
    if (!m_image.isNull()) {
        painter.setClipPath(clip);
        painter.drawImage(square, m_image);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_theme.accentWashColor(palette()));
    painter.drawPath(clip);
    QFont font = this->font();
    font.setPixelSize(std::max(1, qRound(m_size * letterScale)));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(m_theme.accentTextColor(palette()));
    painter.drawText(square, Qt::AlignCenter, initial());
}
