#pragma once

#include <QImage>
#include <QObject>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;

// Loads a picture from an address in the background and hands it to `done` on the main thread,
// decoded no larger than `size` device pixels as `mode` fits it there (ScaledPicture::decode); a
// null image when the transfer or the decoding fails. The transfer belongs
// to `context`: it is aborted, and `done` never runs, once `context` is gone. The address may
// carry an access token, so it is never logged.
namespace RemoteImageLoader {
QNetworkAccessManager& network();
void load(const QUrl& url, const QSize& size, Qt::AspectRatioMode mode, QObject* context,
    std::function<void(const QImage&)> done);
} // namespace RemoteImageLoader
