#include "screens/LinkOpener.h"

#include <QDesktopServices>

using namespace Qt::StringLiterals;

namespace {
std::function<void(const QUrl&)>& handler()
{
    static std::function<void(const QUrl&)> instance;
    return instance;
}
} // namespace

bool LinkOpener::isOpenable(const QUrl& url)
{
    return url.isValid() && (url.scheme() == u"http"_s || url.scheme() == u"https"_s)
        && !url.host().isEmpty();
}

bool LinkOpener::open(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!isOpenable(url))
        return false;
    if (handler())
        handler()(url);
    else
        QDesktopServices::openUrl(url);
    return true;
}

void LinkOpener::setHandlerForTesting(std::function<void(const QUrl&)> replacement)
{
    handler() = std::move(replacement);
}
