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
    // The engine starts with its proxy before any of its objects exists.
    InboxNetwork::prepareEngine();
    connect(&InboxNetwork::forwarder(), &ForwardingProxy::upstreamFailed, this,
        [this](const QString& sessionKey, const QString& message) {
            if (sessionKey == m_session.key)
                onProxyFailure(message);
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
    QPointer<QWebEnginePage> previous = m_page;
    QWebEngineProfile* profile = InboxProfile::forSession(sessionKey);
    if (profile) {
        auto* page = new InboxWebPage(profile, m_webView);
        page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
        page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
        // The zoom the user chose holds across sessions as across Pages.
        page->setZoomFactor(m_zoom);
        connect(page, &QWebEnginePage::loadingChanged, this, &PageInboxWebView::onLoadingChanged);
        connect(page, &QWebEnginePage::proxyAuthenticationRequired, this,
            [sessionKey](const QUrl&, QAuthenticator* authenticator, const QString& proxyHost) {
                InboxNetwork::answerProxyAuthentication(sessionKey, proxyHost, authenticator);
            });
        m_webView->setPage(page);
        m_page = page;
    } else {
        m_page = nullptr;
    }
    // The session no longer shown keeps no renderer, and its last signals change nothing here.
    if (previous)
        previous->disconnect(this);
    delete previous.data();
}

PageInboxWebView::~PageInboxWebView()
{
    delete m_container;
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
    m_pageId = pageId;
    m_homeUrl = inboxUrl(pageId);
    // Before the load, so that none of its requests takes the previous route.
    if (InboxProfile::isValidSessionKey(session.key))
        InboxNetwork::setRoute(session.key, session.proxy);
    if (session.key != m_session.key && m_webView) {
        installPage(session.key);
        // The previous page's load ended with it; without a page nothing loads.
        if (!m_page)
            setLoadingLater(false);
    }
    m_session = session;
    m_proxyFailureOfLoad.clear();
    showProxyFailure({});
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
    if (m_page)
        PageScripts::runDarkModeStep(m_page, m_theme);
}

void PageInboxWebView::onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        startLoadTimeout();
        setLoadingLater(true);
        m_navigating = true;
        m_proxyFailureOfLoad.clear();
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        endLoadTimeout();
        setLoadingLater(false);
        onNavigationFinished();
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // Neither shown nor logged, unless the proxy failed: the view shows whatever the engine
        // shows.
        endLoadTimeout();
        setLoadingLater(false);
        break;
    }
    if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
        m_navigating = false;
        // A proxy that failed answers the page with an error of its own, which may even count
        // as loaded; what the proxy reported decides.
        showProxyFailure(m_proxyFailureOfLoad);
    }
}

void PageInboxWebView::onProxyFailure(const QString& message)
{
    m_proxyFailureOfLoad = message;
    // A failure after the load (the page's own requests) is told at once; during the load, when
    // it ends.
    if (!m_navigating)
        showProxyFailure(message);
}

void PageInboxWebView::showProxyFailure(const QString& message)
{
    if (message == m_shownProxyFailure)
        return;
    m_shownProxyFailure = message;
    Q_EMIT proxyFailureChanged(message);
}

void PageInboxWebView::onNavigationFinished()
{
    if (!m_page)
        return;
    QWebEnginePage* page = m_page;
    // The engine may forget the page zoom across a new document; the zoom the user chose holds.
    if (!qFuzzyCompare(page->zoomFactor(), m_zoom))
        applyZoom();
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
        if (timeout == m_loadTimeoutCount && m_page)
            m_page->triggerAction(QWebEnginePage::Stop);
    });
}

void PageInboxWebView::endLoadTimeout()
{
    ++m_loadTimeoutCount;
}
