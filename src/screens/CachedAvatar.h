#pragma once

#include <QImage>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <optional>

class DataStore;
class ThemeManager;

// The outline an avatar is clipped to.
struct AvatarShape
{
    enum class Kind { roundedRectangle, circle };

    Kind kind = Kind::circle;
    qreal cornerRadius = 0;

    static AvatarShape roundedRectangle(qreal cornerRadius)
    {
        return { Kind::roundedRectangle, cornerRadius };
    }
    static AvatarShape circle() { return { Kind::circle, 0 }; }
};

// A square avatar that prefers the picture cached for `id`, else the picture at `fallbackUrl`
// (only shown, never cached), else the first letter of `name` on the accent wash. It rereads
// the cache when the store announces a new picture for its own id, and for no other. A picture
// is kept at the size it is drawn in the screen's pixels, never at full size.
class CachedAvatar : public QWidget
{
    Q_OBJECT

public:
    enum class Content { cachedPicture, remotePicture, placeholder };

    CachedAvatar(const QString& id, const QString& name, qreal size, const std::optional<QUrl>& fallbackUrl,
        AvatarShape shape, DataStore& store, ThemeManager& theme, QWidget* parent = nullptr);

    QString id() const { return m_id; }
    void setId(const QString& id);
    QString name() const { return m_name; }
    void setName(const QString& name);
    std::optional<QUrl> fallbackUrl() const { return m_fallbackUrl; }
    void setFallbackUrl(const std::optional<QUrl>& url);
    AvatarShape shape() const { return m_shape; }

    Content content() const;
    std::optional<QImage> localImage() const { return m_localImage; }
    QString placeholderLetter() const;

    QSize sizeHint() const override;

    // Rereads the cached picture of `id`.
    void loadLocalImage();

Q_SIGNALS:
    // What the avatar shows may have changed (a cached or remote picture arrived or went).
    void contentChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void startRemoteLoadIfNeeded();
    // The square a picture is decoded to cover, in device pixels.
    QSize pictureSize() const;
    void decodeAgainForTheScreen();
    QPainterPath clipPath() const;

    QString m_id;
    QString m_name;
    qreal m_size;
    std::optional<QUrl> m_fallbackUrl;
    AvatarShape m_shape;
    DataStore& m_store;
    ThemeManager& m_theme;

    std::optional<QImage> m_localImage;
    std::optional<QImage> m_remoteImage;
    // The device pixel ratio the picture was decoded for.
    qreal m_pictureRatio = 1;
    // The fallback address a transfer was started for, so each address is loaded once.
    std::optional<QUrl> m_requestedUrl;
    QObject* m_transferOwner = nullptr;
};
