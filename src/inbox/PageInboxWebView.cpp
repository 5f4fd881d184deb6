#include "PageInboxWebView.h"

#include "ClippedWebViewContainer.h"
#include "InboxProfile.h"
#include "PageScripts.h"
#include "theme/ThemeManager.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Shows the page's script panels as message boxes and offers no panel of its own: no prompt,
// no file chooser, no second window.
class InboxWebPage final : public QWebEnginePage
{
public:
    InboxWebPage(QWebEngineProfile* profile, QWebEngineView* view)
        : QWebEnginePage(profile, view)
    {
    }

protected:
    void javaScriptAlert(const QUrl&, const QString& message) override
    {
        QMessageBox panel(panelParent());
        panel.setText(message);
        QPushButton* ok
            = panel.addButton(QString::fromUtf8(PageInboxWebView::alertButtonText), QMessageBox::AcceptRole);
        panel.setDefaultButton(ok);
        panel.setEscapeButton(ok);
        runPanel(panel, ok);
    }

    bool javaScriptConfirm(const QUrl&, const QString& message) override
    {
        // The engine routes a page's "leave this page?" question through here with its own
        // English text; the inbox lets such navigations go through without asking.
        if (message == leavePageQuestion())
            return true;
        QMessageBox panel(panelParent());
        panel.setText(message);
        QPushButton* ok = panel.addButton(
            QString::fromUtf8(PageInboxWebView::confirmOkButtonText), QMessageBox::AcceptRole);
        QPushButton* cancel = panel.addButton(
            QString::fromUtf8(PageInboxWebView::confirmCancelButtonText), QMessageBox::RejectRole);
        panel.setDefaultButton(ok);
        panel.setEscapeButton(cancel);
        return runPanel(panel, ok);
    }

    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }

    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override { return {}; }

    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    static QString leavePageQuestion()
    {
        return QCoreApplication::translate("QWebEnginePage",
            "Are you sure you want to leave this page? Changes that you made may not be saved.");
    }

    QWidget* panelParent() const
    {
        QWebEngineView* view = QWebEngineView::forPage(this);
        return view ? view->window() : nullptr;
    }

    // True when the first button was pressed.
    static bool runPanel(QMessageBox& panel, QAbstractButton* firstButton)
    {
        // The page's text is shown as it stands, never read as markup.
        panel.setTextFormat(Qt::PlainText);
        panel.setIcon(QMessageBox::NoIcon);
        panel.setWindowModality(Qt::ApplicationModal);
        panel.exec();
        return panel.clickedButton() == firstButton;
    }
};

void setDesktopUserAgent(QWebEngineView& view)
{
    view.page()->profile()->setHttpUserAgent(QString::fromLatin1(PageInboxWebView::desktopUserAgent));
}

} // namespace

PageInboxWebView::PageInboxWebView(
    const QString& pageId, const ThemeManager& theme, QWidget* parent, Scheduler schedule)
    : QObject(parent)
    , m_theme(theme)
    , m_schedule(std::move(schedule))
    , m_pageId(pageId)
    , m_homeUrl(inboxUrl(pageId))
{
    auto* view = new QWebEngineView;
    auto* page = new InboxWebPage(&InboxProfile::shared(), view);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    view->setPage(page);
    setDesktopUserAgent(*view);
    m_webView = view;
    m_container = new ClippedWebViewContainer(view, parent);

    connect(page, &QWebEnginePage::loadingChanged, this, &PageInboxWebView::onLoadingChanged);
    connect(page, &QWebEnginePage::newWindowRequested, this, &PageInboxWebView::onNewWindowRequested);
    connect(&theme, &ThemeManager::themeChanged, this, &PageInboxWebView::applyTheme);
    load(m_homeUrl);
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

void PageInboxWebView::setPageId(const QString& pageId)
{
    if (pageId == m_pageId)
        return;
    m_pageId = pageId;
    m_homeUrl = inboxUrl(pageId);
    if (m_webView)
        setDesktopUserAgent(*m_webView);
    load(m_homeUrl);
}

void PageInboxWebView::load(const QUrl& url)
{
    if (!m_webView)
        return;
    // A load that replaces one still under way starts no new navigation event, so the time-out
    // starts here as well.
    startLoadTimeout();
    m_webView->page()->load(url);
}

void PageInboxWebView::goHome()
{
    if (!m_webView)
        return;
    setDesktopUserAgent(*m_webView);
    load(m_homeUrl);
}

void PageInboxWebView::reload()
{
    if (m_webView)
        m_webView->page()->triggerAction(QWebEnginePage::Reload);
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
    if (!m_webView)
        return;
    m_webView->setFocus(Qt::ShortcutFocusReason);
    PageScripts::focusSearchField(m_webView->page());
}

void PageInboxWebView::applyZoom()
{
    if (m_webView)
        m_webView->page()->setZoomFactor(m_zoom);
}

void PageInboxWebView::applyTheme()
{
    if (m_webView)
        PageScripts::runDarkModeStep(m_webView->page(), m_theme);
}

void PageInboxWebView::onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        startLoadTimeout();
        setLoadingLater(true);
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        endLoadTimeout();
        setLoadingLater(false);
        onNavigationFinished();
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // Neither shown nor logged: the view shows whatever the engine shows.
        endLoadTimeout();
        setLoadingLater(false);
        break;
    }
}

void PageInboxWebView::onNavigationFinished()
{
    if (!m_webView)
        return;
    QWebEnginePage* page = m_webView->page();
    // The engine may forget the page zoom across a new document; the zoom the user chose holds.
    if (!qFuzzyCompare(page->zoomFactor(), m_zoom))
        applyZoom();
    const QUrl url = page->url();
    if (url.isEmpty())
        return;
    if (url.toString(QUrl::FullyEncoded).toLower().contains(businessSuiteHost()))
        PageScripts::injectTopBarHider(page, m_theme, m_schedule);
}

void PageInboxWebView::onNewWindowRequested(QWebEngineNewWindowRequest& request)
{
    // Not opened in a new view: the target replaces the inbox in this one.
    const QUrl url = request.requestedUrl();
    if (!url.isEmpty())
        load(url);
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
        if (timeout == m_loadTimeoutCount && m_webView)
            m_webView->page()->triggerAction(QWebEnginePage::Stop);
    });
}

void PageInboxWebView::endLoadTimeout()
{
    ++m_loadTimeoutCount;
}
