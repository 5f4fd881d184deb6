#pragma once

#include <QImage>
#include <QUrl>
#include <QWidget>

class ThemeManager;

// The Page picture of the add-page dialog: loaded from an address when it forms one, shown
// resized to the square with rounded corners; while it loads, when it fails, or with no
// address, the initial tile: the name's first letter ("P" for none) on the accent wash.
class RemoteAvatar : public QWidget
{
    Q_OBJECT

public:
    RemoteAvatar(const QString& address, const QString& name, int size, ThemeManager& theme,
        QWidget* parent = nullptr);

    bool showsPicture() const { return !m_image.isNull(); }
    QString initial() const;
    qreal cornerRadius() const;

Q_SIGNALS:
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    int m_size;
    ThemeManager& m_theme;
    QImage m_image;
};
