#include "screens/RemoteImageLoader.h"

#include "screens/ScaledPicture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
constexpr int transferTimeoutMs = 30'000;
}

namespace RemoteImageLoader {

QNetworkAccessManager& network()
{
    static QNetworkAccessManager* manager = [] {
        auto* nam = new QNetworkAccessManager(QCoreApplication::instance());
        nam->setTransferTimeout(transferTimeoutMs);
        return nam;
    }();
    return *manager;
}

void load(const QUrl& url, const QSize& size, Qt::AspectRatioMode mode, QObject* context,
    std::function<void(const QImage&)> done)
{
    if (!url.isValid() || url.isRelative()) {
        done(QImage());
        return;
    }
    QNetworkRequest request(url);
    // Picture addresses of the Graph API answer with a redirect to the image host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network().get(request);
    // Owned by the context: deleting the context aborts the transfer.
    reply->setParent(context);
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, size, mode, done = std::move(done)] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || (status != 0 && (status < 200 || status > 299))) {
            done(QImage());
            return;
        }
        QBuffer bytes;
        bytes.setData(reply->readAll());
        bytes.open(QIODevice::ReadOnly);
        done(ScaledPicture::decode(bytes, size, mode));
    });
}

} // namespace RemoteImageLoader
