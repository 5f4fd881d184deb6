#include "PageInboxWebView.h"

#include "ClippedWebViewContainer.h"
#include "ForwardingProxy.h"
#include "InboxNetwork.h"
#include "InboxProfile.h"
#include "InboxWebPage.h"
#include "InboxWebView.h"
#include "PageScripts.h"
#include "theme/ThemeManager.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QSettings>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>

using namespace Qt::StringLiterals;

PageInboxWebView::PageInboxWebView(const QString& pageId, const InboxSession& session,
    const ThemeManager& theme, QWidget* parent, Scheduler schedule)
    : QObject(parent)
    , m_theme(theme)
    , m_schedule(std::move(schedule))
    , m_pageId(pageId)
    , m_session(session)
    , m_homeUrl(inboxUrl(pageId))
{
    // Asking for the forwarding proxy starts it, and the engine with it, before any of the
    // engine's objects exists.
    connect(&InboxNetwork::forwarder(), &ForwardingProxy::upstreamFailed, this,
        [this](const QString& sessionKey, const QString& message) {
            if (sessionKey == m_session.key)
                onProxyFailure(message);
        });
    connect(&InboxNetwork::forwarder(), &ForwardingProxy::connectionFailed, this,
        [this](const QString& sessionKey, const QString& host, const QString& message) {
            if (sessionKey == m_session.key && m_navigating)
                m_connectionFailuresOfLoad.insert(host.toLower(), message);
        });
    if (InboxProfile::isValidSessionKey(session.key))
        InboxNetwork::setRoute(session.key, session.proxy);
    auto* view = new InboxWebView;
    m_webView = view;
    m_container = new ClippedWebViewContainer(view, parent);
    connect(&theme, &ThemeManager::themeChanged, this, &PageInboxWebView::applyTheme);
    // Every switch between light and dark, the theme panel's mode buttons and the desktop's own
    // preference included, not only the toggle.
    connect(&theme, &ThemeManager::displayAppearanceChanged, this, &PageInboxWebView::applyTheme);
    installPage(session.key);
    m_isLoading = m_page != nullptr;
    load(m_homeUrl);
}

void PageInboxWebView::installPage(const QString& sessionKey)
{
    QWebEngineProfile* profile = InboxProfile::forSession(sessionKey);
    if (!profile) {
        m_page = nullptr;
        return;
    }
    // Owned here, not by the view, which would delete the page it shows when given another.
    auto* page = new InboxWebPage(profile, this);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    // A file dropped on the page goes to what the page offers for it (the reply box), never
    // replaces the inbox.
    page->settings()->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    page->setZoomFactor(m_zoom);
    connect(page, &QWebEnginePage::loadingChanged, this,
        [this, page](const QWebEngineLoadingInfo& info) { onLoadingChanged(page, info); });
    connect(page, &QWebEnginePage::proxyAuthenticationRequired, this,
        [sessionKey](const QUrl&, QAuthenticator* authenticator, const QString& proxyHost) {
            InboxNetwork::answerProxyAuthentication(sessionKey, proxyHost, authenticator);
        });
    m_live.push_back({ m_pageId, page, true });
    m_webView->setPage(page);
    m_page = page;
    // Beyond the limit the Page shown least recently goes, with its renderer's share.
    const qsizetype limit = livePageLimit();
    while (qsizetype(m_live.size()) > limit) {
        QPointer<QWebEnginePage> oldest = m_live.front().page;
        m_live.erase(m_live.begin());
        delete oldest.data();
    }
}

void PageInboxWebView::releasePages()
{
    // The session no longer shown keeps no renderer, and its last signals change nothing here.
    for (const LivePage& live : m_live) {
        if (live.page) {
            live.page->disconnect(this);
            delete live.page.data();
        }
    }
    m_live.clear();
    m_page = nullptr;
}

PageInboxWebView::LivePage* PageInboxWebView::liveEntry(const QWebEnginePage* page)
{
    for (LivePage& live : m_live) {
        if (live.page == page)
            return &live;
    }
    return nullptr;
}

qsizetype PageInboxWebView::livePageLimit()
{
    return std::max(1, QSettings().value(QString::fromLatin1(livePagesSettingKey), defaultLivePages).toInt());
}

PageInboxWebView::~PageInboxWebView()
{
    // The view goes first: it must not show a page that is gone.
    delete m_container;
    releasePages();
}

QUrl PageInboxWebView::businessSuiteBaseUrl()
{
    const QUrl fallback(QString::fromLatin1(defaultBaseUrl));
    const QUrl configured(
        QSettings().value(QString::fromLatin1(baseUrlSettingKey), fallback.toString()).toString());
    if (!configured.isValid() || configured.host().isEmpty())
        return fallback;
    return configured;
}

QString PageInboxWebView::businessSuiteHost()
{
    return businessSuiteBaseUrl().host().toLower();
}

QUrl PageInboxWebView::inboxUrl(const QString& pageId)
{
    QUrl url = businessSuiteBaseUrl();
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QString::fromLatin1(inboxPath));
    url.setQuery(u"asset_id="_s + QString::fromLatin1(QUrl::toPercentEncoding(pageId)));
    url.setFragment({});
    return url;
}

ClippedWebViewContainer* PageInboxWebView::container() const
{
    return m_container;
}

QWebEngineView* PageInboxWebView::webView() const
{
    return m_webView;
}

void PageInboxWebView::setPage(const QString& pageId, const InboxSession& session)
{
    if (pageId == m_pageId && session == m_session)
        return;
    // Before any load, so that none of its requests takes the previous route.
    const bool newRoute
        = InboxProfile::isValidSessionKey(session.key) && InboxNetwork::setRoute(session.key, session.proxy);
    if (session.key != m_session.key || newRoute)
        releasePages();
    // The zoom the user chose stays with each Page.
    m_zoomOfPage.insert(m_pageId, m_zoom);
    m_zoom = m_zoomOfPage.value(pageId, zoomStart);
    m_pageId = pageId;
    m_homeUrl = inboxUrl(pageId);
    m_session = session;
    m_proxyFailureOfLoad.clear();
    m_connectionFailuresOfLoad.clear();
    m_timedOut = false;
    ++m_loadTimeoutCount;
    showFailure({});
    if (!m_webView)
        return;

    // A live Page comes back exactly as it was: no load.
    for (auto live = m_live.begin(); live != m_live.end(); ++live) {
        if (live->pageId != pageId || !live->page)
            continue;
        LivePage shown = *live;
        m_live.erase(live);
        m_live.push_back(shown);
        m_page = shown.page;
        m_webView->setPage(m_page);
        applyZoom();
        m_navigating = shown.loading;
        setLoadingLater(shown.loading);
        if (shown.loading)
            startLoadTimeout();
        return;
    }
    installPage(session.key);
    // Without a page nothing loads.
    if (!m_page)
        setLoadingLater(false);
    load(m_homeUrl);
}

void PageInboxWebView::load(const QUrl& url)
{
    if (!m_page)
        return;
    // A load that replaces one still under way starts no new navigation event, so the time-out
    // starts here as well.
    startLoadTimeout();
    m_page->load(url);
}

void PageInboxWebView::goHome()
{
    load(m_homeUrl);
}

void PageInboxWebView::reload()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Reload);
}

void PageInboxWebView::zoomIn()
{
    m_zoom = std::min(m_zoom + zoomStep, zoomMax);
    applyZoom();
}

void PageInboxWebView::zoomOut()
{
    m_zoom = std::max(m_zoom - zoomStep, zoomMin);
    applyZoom();
}

void PageInboxWebView::resetZoom()
{
    m_zoom = zoomStart;
    applyZoom();
}

void PageInboxWebView::focusSearchField()
{
    if (!m_page || !m_webView)
        return;
    m_webView->setFocus(Qt::ShortcutFocusReason);
    PageScripts::focusSearchField(m_page);
}

void PageInboxWebView::applyZoom()
{
    if (m_page)
        m_page->setZoomFactor(m_zoom);
}

void PageInboxWebView::applyTheme()
{
    for (const LivePage& live : m_live) {
        if (live.page)
            PageScripts::runDarkModeStep(live.page, m_theme);
    }
}

void PageInboxWebView::onLoadingChanged(QWebEnginePage* page, const QWebEngineLoadingInfo& info)
{
    if (LivePage* live = liveEntry(page))
        live->loading = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
    // A Page kept live behind the one shown only keeps its styling and zoom.
    if (page != m_page) {
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            onNavigationFinished(page);
        return;
    }
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        startLoadTimeout();
        setLoadingLater(true);
        m_navigating = true;
        m_proxyFailureOfLoad.clear();
        m_connectionFailuresOfLoad.clear();
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        endLoadTimeout();
        setLoadingLater(false);
        onNavigationFinished(page);
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        endLoadTimeout();
        setLoadingLater(false);
        break;
    }
    if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
        m_navigating = false;
        showFailure(failureOfLoad(info));
        m_timedOut = false;
    }
}

PageInboxWebView::Failure PageInboxWebView::failureOfLoad(const QWebEngineLoadingInfo& info) const
{
    // A proxy that failed answers the page with an error of its own, which may even count as
    // loaded; what the forwarding proxy reported decides.
    if (!m_proxyFailureOfLoad.isEmpty())
        return { QString::fromUtf8(proxyFailureTitle), m_proxyFailureOfLoad };
    const QString title = QString::fromUtf8(loadFailureTitle);
    const QString host = info.url().host().toLower();
    const QString checkAndRetry = u" Hãy kiểm tra kết nối mạng rồi bấm “Thử lại”."_s;
    if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus) {
        if (!m_timedOut)
            return {};
        return { title,
            u"Hộp thư không tải xong sau %1 giây."_s.arg(
                std::chrono::duration_cast<std::chrono::seconds>(loadTimeout).count())
                + checkAndRetry };
    }
    const bool failed = info.status() == QWebEngineLoadingInfo::LoadFailedStatus;
    const bool httpStatus = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain;
    constexpr int badGateway = 502;
    // The host of the page itself could not be reached: the forwarding proxy said why, and
    // answered the page with a 502 of its own or a refused tunnel.
    if (const auto known = m_connectionFailuresOfLoad.constFind(host);
        known != m_connectionFailuresOfLoad.cend()
        && (failed || (httpStatus && info.errorCode() == badGateway)))
        return { title, *known };
    // A page that answered with an HTTP error shows that page; a load replaced by another
    // (net::ERR_ABORTED) failed nothing.
    constexpr int aborted = -3;
    if (!failed || httpStatus || info.errorCode() == aborted)
        return {};
    const QString where = host.isEmpty() ? info.url().toDisplayString() : host;
    switch (info.errorCode()) {
    case -106: // net::ERR_INTERNET_DISCONNECTED
        return { title, u"Máy tính đang không có kết nối mạng."_s + checkAndRetry };
    case -105: // net::ERR_NAME_NOT_RESOLVED
        return { title, u"Không tìm thấy máy chủ "_s + where + u'.' + checkAndRetry };
    default:
        break;
    }
    if (info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain)
        return {
            title,
            u"Kết nối tới "_s + where
                + u" không an toàn: chứng chỉ của máy chủ không hợp lệ. Hãy kiểm tra mạng và proxy đang dùng."_s
        };
    return { title,
        u"Không tải được trang từ "_s + where + u" ("_s + info.errorString() + u")."_s + checkAndRetry };
}

void PageInboxWebView::onProxyFailure(const QString& message)
{
    m_proxyFailureOfLoad = message;
    // A failure after the load (the page's own requests) is told at once; during the load, when
    // it ends.
    if (!m_navigating)
        showFailure({ QString::fromUtf8(proxyFailureTitle), message });
}

void PageInboxWebView::showFailure(const Failure& failure)
{
    if (failure == m_shownFailure)
        return;
    m_shownFailure = failure;
    Q_EMIT failureChanged(failure);
}

void PageInboxWebView::onNavigationFinished(QWebEnginePage* page)
{
    if (!page)
        return;
    // The engine may forget the page zoom across a new document; the zoom the user chose holds.
    const double zoom = page == m_page ? m_zoom : m_zoomOfPage.value(liveEntry(page)->pageId, zoomStart);
    if (!qFuzzyCompare(page->zoomFactor(), zoom))
        page->setZoomFactor(zoom);
    const QUrl url = page->url();
    if (url.isEmpty())
        return;
    if (url.toString(QUrl::FullyEncoded).toLower().contains(businessSuiteHost()))
        PageScripts::injectTopBarHider(page, m_theme, m_schedule);
}

void PageInboxWebView::setLoadingLater(bool loading)
{
    QMetaObject::invokeMethod(
        this,
        [this, loading] {
            if (m_isLoading == loading)
                return;
            m_isLoading = loading;
            Q_EMIT loadingChanged(loading);
        },
        Qt::QueuedConnection);
}

void PageInboxWebView::startLoadTimeout()
{
    const std::uint64_t timeout = ++m_loadTimeoutCount;
    m_schedule(loadTimeout, this, [this, timeout] {
        // Stopping ends the navigation as failed, which clears the loading flag.
        if (timeout == m_loadTimeoutCount && m_page) {
            m_timedOut = true;
            m_page->triggerAction(QWebEnginePage::Stop);
        }
    });
}

void PageInboxWebView::endLoadTimeout()
{
    ++m_loadTimeoutCount;
}
