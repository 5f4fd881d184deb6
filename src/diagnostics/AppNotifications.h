#pragma once

#include <QObject>
#include <QString>

// The application-wide notification centre: one signal per notification name. Posting happens
// on the main thread; post*() called from another thread is forwarded there.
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
    static constexpr auto avatarDownloadedName = "AvatarDownloaded";
    static constexpr auto focusSearchFieldName = "FocusSearchField";
    static constexpr auto refreshInboxName = "RefreshInbox";

    void postGoHome();
    void postReload();
    void postZoomIn();
    void postZoomOut();
    void postThemeChanged();
    void postAvatarDownloaded(const QString& id);
    void postFocusSearchField();
    void postRefreshInbox();

Q_SIGNALS:
    void goHome();
    void reload();
    void zoomIn();
    void zoomOut();
    void themeChanged();
    // user info {"id": id}
    void avatarDownloaded(const QString& id);
    void focusSearchField();
    void refreshInbox();
    // Every notification, by name, for logs and tests.
    void posted(const QString& name);

private:
    AppNotifications() = default;
    template <typename Fn>
    void onMain(const char* name, Fn&& emitIt);
};
