#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// For as long as it lives, the http and https addresses handed to QDesktopServices::openUrl
// land here instead of in the desktop's browser (QDesktopServices::setUrlHandler).
class OpenedLinks : public QObject
{
    Q_OBJECT

public:
    OpenedLinks();
    ~OpenedLinks() override;

    QList<QUrl> urls;

    Q_INVOKABLE void open(const QUrl& url) { urls.append(url); }
};
