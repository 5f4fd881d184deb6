#pragma once

#include "graph/MetaGraphClient.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>

class ThemeManager;

// The Page picture of the add-page dialog: the bytes `fetch` gives (a request of the dialog's
// Graph client, so through the account's proxy), shown resized to the square with rounded
// corners; while they load, when they fail or do not decode, or with no `fetch`, the initial
// tile: the name's first letter ("P" for none) on the accent wash. The avatar starts `fetch` at
// once and takes its answer only while it still exists.
class RemoteAvatar : public QWidget
{
    Q_OBJECT

public:
    using PictureFetch = std::function<QCoro::Task<Result<MetaGraphClient::AvatarData>>()>;

    RemoteAvatar(const PictureFetch& fetch, const QString& name, int size, ThemeManager& theme,
        QWidget* parent = nullptr);

    bool showsPicture() const { return !m_image.isNull(); }
    bool isLoading() const { return m_loading; }
    QString initial() const;
    qreal cornerRadius() const;

Q_SIGNALS:
    // The fetch has ended, with a picture or not.
    void loadFinished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Static, with everything by value: it outlives the avatar when the avatar goes first.
    static QCoro::Task<> load(QPointer<RemoteAvatar> avatar, PictureFetch fetch, QSize pixels);
    void takePicture(const QImage& image);

    QString m_name;
    int m_size;
    ThemeManager& m_theme;
    QImage m_image;
    bool m_loading = false;
};
