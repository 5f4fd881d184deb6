#include "AppNotifications.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

AppNotifications& AppNotifications::shared()
{
    static AppNotifications* instance = [] {
        auto* n = new AppNotifications;
        if (auto* app = QCoreApplication::instance())
            n->moveToThread(app->thread());
        return n;
    }();
    return *instance;
}

template <typename Fn>
void AppNotifications::onMain(const char* name, Fn&& emitIt)
{
    auto post = [this, name, emitIt = std::forward<Fn>(emitIt)] {
        emitIt();
        Q_EMIT posted(QString::fromLatin1(name));
    };
    if (QThread::currentThread() == thread())
        post();
    else
        QMetaObject::invokeMethod(this, std::move(post), Qt::QueuedConnection);
}

void AppNotifications::postGoHome() { onMain(webViewGoHome, [this] { Q_EMIT goHome(); }); }
void AppNotifications::postReload() { onMain(webViewReload, [this] { Q_EMIT reload(); }); }
void AppNotifications::postZoomIn() { onMain(webViewZoomIn, [this] { Q_EMIT zoomIn(); }); }
void AppNotifications::postZoomOut() { onMain(webViewZoomOut, [this] { Q_EMIT zoomOut(); }); }
void AppNotifications::postThemeChanged()
{
    onMain(webViewThemeChanged, [this] { Q_EMIT themeChanged(); });
}
