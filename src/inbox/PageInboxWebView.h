#pragma once

#include "InboxPane.h"
#include "core/Scheduler.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <vector>

class ClippedWebViewContainer;
class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineView;
class QWidget;
class ThemeManager;

// The embedded browser that shows the Business Suite inbox of one Page at a time. It makes one
// web view, inside its clipping container, and reuses it for every Page; its page belongs to the
// browser profile of the Page's session (see InboxProfile) and is replaced only when the session
// changes. Its traffic takes the session's route (see InboxNetwork). It keeps the zoom the
// user chose, leaves links and windows to InboxWebPage, answers the page's script panels with
// message boxes, gives up on a load after loadTimeout and tells when a load failed at the
// account's proxy.
class PageInboxWebView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)

public:
    // Sent as the user agent: the Business Suite serves its full inbox only to desktop browsers.
    static constexpr auto desktopUserAgent
        = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
          "Chrome/125.0.0.0 Safari/537.36";
    static constexpr auto baseUrlSettingKey = "business_suite_base_url";
    // How many Pages of the session shown stay loaded, the shown one included: switching back to
    // one shows it as it was, its open conversation and unsent reply too.
    static constexpr auto livePagesSettingKey = "live_pages";
    static constexpr int defaultLivePages = 4;
    static constexpr auto defaultBaseUrl = "https://business.facebook.com";
    static constexpr auto inboxPath = "/latest/inbox/all";

    static constexpr double zoomStart = 1.0;
    static constexpr double zoomStep = 0.1;
    static constexpr double zoomMin = 0.5;
    static constexpr double zoomMax = 2.0;

    // Every load, including one that replaces a load still under way, is stopped this long
    // after it started unless it has ended by then.
    static constexpr std::chrono::milliseconds loadTimeout = std::chrono::seconds(60);

    static constexpr auto proxyFailureTitle = "Không tải được hộp thư qua proxy của tài khoản";
    static constexpr auto loadFailureTitle = "Không tải được hộp thư";

    static constexpr auto alertButtonText = "OK";
    static constexpr auto confirmOkButtonText = "OK";
    static constexpr auto confirmCancelButtonText = "Hủy";

    // Makes the web view, in its container as a child widget of parent, and starts loading the
    // inbox of pageId in the session. theme must outlive this object; its
    // themeChanged() re-runs the dark-mode step on the page. schedule runs the load time-outs and
    // the top-bar hider's timed re-runs. With a session key that is not valid the view gets no
    // page, loads nothing and its commands do nothing.
    PageInboxWebView(const QString& pageId, const InboxSession& session, const ThemeManager& theme,
        QWidget* parent = nullptr, Scheduler schedule = eventLoopScheduler());
    // Deletes the container and its web view too, whichever widget they are children of.
    ~PageInboxWebView() override;

    // The Business Suite address from the settings, falling back to the default when the
    // setting is missing or not an address with a host.
    static QUrl businessSuiteBaseUrl();
    // Its host name, lower case: the one the styling after a load checks for.
    static QString businessSuiteHost();
    // The inbox of a Page; the id is percent-encoded into the query, so any id gives an address.
    static QUrl inboxUrl(const QString& pageId);

    QString pageId() const { return m_pageId; }
    QString sessionKey() const { return m_session.key; }
    // Loads the inbox of another Page into the same web view; nothing at all for the Page and
    // session shown. Another session's Page gets a new page of that session's profile, which
    // replaces (and deletes) the previous one; a new proxy for the session takes effect before
    // the load.
    void setPage(const QString& pageId, const InboxSession& session);
    // Where goHome() goes: the inbox of the Page shown, addressed when the Page was set.
    QUrl homeUrl() const { return m_homeUrl; }

    double zoom() const { return m_zoom; }
    // Follows each navigation event one event-loop turn later; true from construction, since
    // the first load starts at once.
    bool isLoading() const { return m_isLoading; }

    // Why the inbox is not shown, in Vietnamese: the session's proxy failed during the last load
    // or since (naming the proxy), or the last load failed (the host could not be reached, the
    // engine gave up, it took longer than loadTimeout). Empty when nothing failed.
    struct Failure
    {
        QString title;
        QString message;
        bool isEmpty() const { return message.isEmpty(); }
        bool operator==(const Failure&) const = default;
    };
    Failure failure() const { return m_shownFailure; }

    ClippedWebViewContainer* container() const;
    QWebEngineView* webView() const;

    // Loads an address, with the load time-out.
    void load(const QUrl& url);

public Q_SLOTS:
    void goHome();
    void reload();
    // By zoomStep within [zoomMin, zoomMax], not rounded: ten steps from 1.0 overshoot 2.0 by a
    // hair and the bound clips them.
    void zoomIn();
    void zoomOut();
    // Back to the actual size, zoomStart.
    void resetZoom();
    // Keyboard focus to the page, and in it to the conversation search field.
    void focusSearchField();

Q_SIGNALS:
    void loadingChanged(bool isLoading);
    void failureChanged(const PageInboxWebView::Failure& failure);

private:
    // A page of the Page shown in the session, shown and kept live.
    struct LivePage
    {
        QString pageId;
        QPointer<QWebEnginePage> page;
        bool loading = false;
    };
    void installPage(const QString& sessionKey);
    void releasePages();
    LivePage* liveEntry(const QWebEnginePage* page);
    static qsizetype livePageLimit();
    void onProxyFailure(const QString& message);
    void showFailure(const Failure& failure);
    Failure failureOfLoad(const QWebEngineLoadingInfo& info) const;
    void applyZoom();
    void applyTheme();
    void onLoadingChanged(QWebEnginePage* page, const QWebEngineLoadingInfo& info);
    void onNavigationFinished(QWebEnginePage* page);
    void setLoadingLater(bool loading);
    void startLoadTimeout();
    void endLoadTimeout();

    const ThemeManager& m_theme;
    Scheduler m_schedule;
    QPointer<ClippedWebViewContainer> m_container;
    QPointer<QWebEngineView> m_webView;
    // The page shown, one of the live pages; none for an invalid session key.
    QPointer<QWebEnginePage> m_page;
    // The Pages of the session shown that stay loaded, the one shown last; their pages are
    // owned here.
    std::vector<LivePage> m_live;
    // The zoom of each Page shown before, the one shown excepted (m_zoom).
    QHash<QString, double> m_zoomOfPage;
    QString m_pageId;
    InboxSession m_session;
    QUrl m_homeUrl;
    // A navigation of the page has started and not ended.
    bool m_navigating = false;
    // What failed at the proxy since the navigation started, what failed on the way to each host
    // (by host name) since then, whether the time-out stopped it, and what is shown.
    QString m_proxyFailureOfLoad;
    QHash<QString, QString> m_connectionFailuresOfLoad;
    bool m_timedOut = false;
    Failure m_shownFailure;
    double m_zoom = zoomStart;
    bool m_isLoading = true;
    // Numbers the time-outs: only the one started last may stop a load.
    std::uint64_t m_loadTimeoutCount = 0;
};
