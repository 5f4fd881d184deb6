#pragma once

#include <QImage>
#include <QString>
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

// A square avatar that shows the picture cached for `id`, else the first letter of `name` on the
// accent wash. It never loads anything from the network: the Page list model downloads missing
// pictures through the account's Graph client into the cache, and the avatar rereads the cache
// when the store announces a new picture for its own id, and for no other. A picture is kept at
// the size it is drawn in the screen's pixels, never at full size.
class CachedAvatar : public QWidget
{
    Q_OBJECT

public:
    enum class Content { cachedPicture, placeholder };

    CachedAvatar(const QString& id, const QString& name, qreal size, AvatarShape shape, DataStore& store,
        ThemeManager& theme, QWidget* parent = nullptr);

    QString id() const { return m_id; }
    void setId(const QString& id);
    QString name() const { return m_name; }
    void setName(const QString& name);
    AvatarShape shape() const { return m_shape; }

    Content content() const;
    std::optional<QImage> localImage() const { return m_localImage; }
    QString placeholderLetter() const;

    QSize sizeHint() const override;

    // Rereads the cached picture of `id`.
    void loadLocalImage();

Q_SIGNALS:
    // What the avatar shows may have changed (a cached picture arrived or went).
    void contentChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The square a picture is decoded to cover, in device pixels.
    QSize pictureSize() const;
    void decodeAgainForTheScreen();
    QPainterPath clipPath() const;

    QString m_id;
    QString m_name;
    qreal m_size;
    AvatarShape m_shape;
    DataStore& m_store;
    ThemeManager& m_theme;

    std::optional<QImage> m_localImage;
    // The device pixel ratio the picture was decoded for.
    qreal m_pictureRatio = 1;
};
