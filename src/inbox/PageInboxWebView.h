#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

#include <chrono>
#include <functional>
#include <optional>

class AppNotifications;
class ClippedWebViewContainer;
class QAbstractButton;
class QMessageBox;
class QWebEngineLoadingInfo;
class QWebEngineNewWindowRequest;
class ThemeManager;

// The embedded browser that shows one Page's Business Suite inbox. A value describing the view,
// made anew by its owner for each Page id; the owner makes one Coordinator, then the view once
// (makeView), then calls updateView with each new description. The web view itself is made
// once and reused for every Page.
class PageInboxWebView
{
public:
    // The owner's loading flag, written one event-loop turn after each navigation event.
    using LoadingBinding = std::function<void(bool)>;

    PageInboxWebView(QString pageId, LoadingBinding isLoading);

    QString pageId;
    LoadingBinding isLoading;

    // Sent as the user agent: the Business Suite serves its full inbox only to desktop browsers.
    static constexpr auto desktopUserAgent =
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/125.0.0.0 Safari/537.36";
    static constexpr auto baseUrlSettingKey = "business_suite_base_url";
    static constexpr auto defaultBaseUrl = "https://business.facebook.com";
    static constexpr auto inboxPath = "/latest/inbox/all";

    static constexpr double zoomStart = 1.0;
    static constexpr double zoomStep = 0.1;
    static constexpr double zoomMin = 0.5;
    static constexpr double zoomMax = 2.0;

    // The Business Suite address from the settings, falling back to the default when the
    // setting is missing or not an address with a host.
    static QUrl businessSuiteBaseUrl();
    // Its host name, lower case: the one the styling after a load checks for.
    static QString businessSuiteHost();
    // The inbox of a Page; the id is percent-encoded into the query, so any id gives an address.
    static QUrl inboxUrl(const QString& pageId);
    QUrl inboxURL() const { return inboxUrl(pageId); }

    class Coordinator;

    Coordinator* makeCoordinator(QObject* owner = nullptr) const;
    // The create step: a new web view wrapped in its clipping container, loading the inbox.
    ClippedWebViewContainer* makeView(Coordinator& coordinator) const;
    // The update step: loads the inbox of a new Page id into the same web view; nothing at all
    // for the id already shown.
    void updateView(ClippedWebViewContainer& container, Coordinator& coordinator) const;
};

// Navigation and script-panel delegate of the web view, observer of the five web-view
// notifications, keeper of the zoom. Lives as long as the view that made it.
class PageInboxWebView::Coordinator : public QObject
{
    Q_OBJECT

public:
    // Given the panel about to be shown, answers the button to treat as pressed instead of
    // showing it. Lets tests answer script panels without a real modal dialog.
    using ScriptPanelHook = std::function<QAbstractButton*(QMessageBox& panel)>;

    static constexpr auto alertButtonText = "OK";
    static constexpr auto confirmOkButtonText = "OK";
    static constexpr auto confirmCancelButtonText = "Hủy";

    explicit Coordinator(PageInboxWebView parent, QObject* owner = nullptr);
    Coordinator(PageInboxWebView parent, AppNotifications& notifications, const ThemeManager& theme,
        QObject* owner = nullptr);

    PageInboxWebView parent;
    QPointer<QWebEngineView> mainWebView;
    QString currentPageId;
    std::optional<QUrl> homeURL;
    double currentZoom = PageInboxWebView::zoomStart;

    // Every load gives up after this long (60 s). Settable for tests; applies to loads started
    // after the change.
    static std::chrono::milliseconds loadTimeout();
    static void setLoadTimeout(std::chrono::milliseconds timeout);

    static void setScriptPanelHook(ScriptPanelHook hook);

    void setupNotifications();
    // Loads an address with the load time-out.
    void load(const QUrl& url);

    // Called by the web page.
    void runAlertPanel(const QString& message);
    bool runConfirmPanel(const QString& message);

public Q_SLOTS:
    void handleZoomIn();
    void handleZoomOut();
    void handleReload();
    void handleGoHome();
    void handleThemeChanged();

private:
    void attach(QWebEngineView* view);
    void applyZoom(QWebEngineView& view);
    void onLoadingChanged(const QWebEngineLoadingInfo& info);
    void onNavigationFinished();
    void onNewWindowRequested(QWebEngineNewWindowRequest& request);
    void setLoadingLater(bool loading);
    bool runPanel(QMessageBox& panel, QAbstractButton* firstButton);

    AppNotifications& m_notifications;
    const ThemeManager& m_theme;
    QTimer m_loadTimer;

    friend class PageInboxWebView;
};
