#pragma once

#include <QImage>
#include <QObject>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

// Loads a picture from an address in the background and hands the decoded image to `done` on
// the main thread; a null image when the transfer or the decoding fails. The transfer belongs
// to `context`: it is aborted, and `done` never runs, once `context` is gone. The address may
// carry an access token, so it is never logged.
namespace RemoteImageLoader {
QNetworkAccessManager& network();
void load(const QUrl& url, QObject* context, std::function<void(const QImage&)> done);
}
