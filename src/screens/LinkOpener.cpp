#include "screens/LinkOpener.h"

#include <QDesktopServices>

using namespace Qt::StringLiterals;

bool LinkOpener::isOpenable(const QUrl& url)
{
    return url.isValid() && (url.scheme() == u"http"_s || url.scheme() == u"https"_s)
        && !url.host().isEmpty();
}

bool LinkOpener::isOpenable(const QString& address)
{
    return isOpenable(QUrl(address, QUrl::StrictMode));
}

bool LinkOpener::open(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!isOpenable(url))
        return false;
    QDesktopServices::openUrl(url);
    return true;
}
