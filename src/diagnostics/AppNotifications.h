#pragma once

#include <QObject>
#include <QString>

// What is left of the application-wide notification centre, on its way out: the theme manager
// posts themeChanged for the inbox page, and the inbox still listens for the four command
// signals, which nothing in the window posts any more (its commands are QActions,
// screens/InboxActions). Posting happens on the main thread; post*() called from another thread
// is forwarded there.
class AppNotifications : public QObject
{
    Q_OBJECT

public:
    static AppNotifications& shared();

    static constexpr auto webViewGoHome = "tsr.webview.goHome";
    static constexpr auto webViewReload = "tsr.webview.reload";
    static constexpr auto webViewZoomIn = "tsr.webview.zoomIn";
    static constexpr auto webViewZoomOut = "tsr.webview.zoomOut";
    static constexpr auto webViewThemeChanged = "tsr.webview.themeChanged";

    void postGoHome();
    void postReload();
    void postZoomIn();
    void postZoomOut();
    void postThemeChanged();

Q_SIGNALS:
    void goHome();
    void reload();
    void zoomIn();
    void zoomOut();
    void themeChanged();
    // Every notification, by name, for logs and tests.
    void posted(const QString& name);

private:
    AppNotifications() = default;
    template <typename Fn>
    void onMain(const char* name, Fn&& emitIt);
};
