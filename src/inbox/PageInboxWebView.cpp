#include "PageInboxWebView.h"

#include "ClippedWebViewContainer.h"
#include "InboxProfile.h"
#include "PageScripts.h"
#include "diagnostics/AppNotifications.h"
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

std::chrono::milliseconds g_loadTimeout = std::chrono::seconds(60);
PageInboxWebView::Coordinator::ScriptPanelHook g_scriptPanelHook;

// The page hands its script panels to the coordinator and offers no panel of its own: no
// prompt, no file chooser, no second window.
class InboxWebPage final : public QWebEnginePage
{
public:
    InboxWebPage(QWebEngineProfile* profile, PageInboxWebView::Coordinator* coordinator, QObject* parent)
        : QWebEnginePage(profile, parent)
        , m_coordinator(coordinator)
    {
    }

protected:
    void javaScriptAlert(const QUrl&, const QString& message) override
    {
        if (m_coordinator)
            m_coordinator->runAlertPanel(message);
    }

    bool javaScriptConfirm(const QUrl&, const QString& message) override
    {
        // The engine routes a page's "leave this page?" question through here with its own
        // English text; the inbox lets such navigations go through without asking.
        if (message == leavePageQuestion())
            return true;
        return m_coordinator && m_coordinator->runConfirmPanel(message);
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

    QPointer<PageInboxWebView::Coordinator> m_coordinator;
};

void setDesktopUserAgent(QWebEngineView& view)
{
    view.page()->profile()->setHttpUserAgent(QString::fromLatin1(PageInboxWebView::desktopUserAgent));
}

}

PageInboxWebView::PageInboxWebView(QString pageId, LoadingBinding isLoading)
    : pageId(std::move(pageId))
    , isLoading(std::move(isLoading))
{
}

QUrl PageInboxWebView::businessSuiteBaseUrl()
{
    const QUrl fallback(QString::fromLatin1(defaultBaseUrl));
    const QUrl configured(QSettings().value(QString::fromLatin1(baseUrlSettingKey), fallback.toString()).toString());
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

PageInboxWebView::Coordinator* PageInboxWebView::makeCoordinator(QObject* owner) const
{
    return new Coordinator(*this, owner);
}

ClippedWebViewContainer* PageInboxWebView::makeView(Coordinator& coordinator) const
{
    auto* view = new QWebEngineView;
    auto* page = new InboxWebPage(&InboxProfile::shared(), &coordinator, view);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    view->setPage(page);
    setDesktopUserAgent(*view);

    coordinator.attach(view);
    coordinator.currentPageId = pageId;
    coordinator.homeURL = inboxURL();
    coordinator.setupNotifications();
    coordinator.load(inboxURL());

    return new ClippedWebViewContainer(view);
}

void PageInboxWebView::updateView(ClippedWebViewContainer& container, Coordinator& coordinator) const
{
    if (coordinator.currentPageId == pageId)
        return;
    coordinator.currentPageId = pageId;
    coordinator.homeURL = inboxURL();
    coordinator.parent = *this;
    if (auto* view = container.webView()) {
        setDesktopUserAgent(*view);
        coordinator.load(inboxURL());
    }
}

PageInboxWebView::Coordinator::Coordinator(PageInboxWebView parent, QObject* owner)
    : Coordinator(std::move(parent), AppNotifications::shared(), ThemeManager::shared(), owner)
{
}

PageInboxWebView::Coordinator::Coordinator(PageInboxWebView parent, AppNotifications& notifications,
    const ThemeManager& theme, QObject* owner)
    : QObject(owner)
    , parent(std::move(parent))
    , m_notifications(notifications)
    , m_theme(theme)
{
    m_loadTimer.setSingleShot(true);
    connect(&m_loadTimer, &QTimer::timeout, this, [this] {
        // Stopping ends the navigation as failed, which clears the loading flag.
        if (QWebEngineView* view = mainWebView)
            view->page()->triggerAction(QWebEnginePage::Stop);
    });
}

std::chrono::milliseconds PageInboxWebView::Coordinator::loadTimeout()
{
    return g_loadTimeout;
}

void PageInboxWebView::Coordinator::setLoadTimeout(std::chrono::milliseconds timeout)
{
    g_loadTimeout = timeout;
}

void PageInboxWebView::Coordinator::setScriptPanelHook(ScriptPanelHook hook)
{
    g_scriptPanelHook = std::move(hook);
}

void PageInboxWebView::Coordinator::attach(QWebEngineView* view)
{
    mainWebView = view;
    QWebEnginePage* page = view->page();
    connect(page, &QWebEnginePage::loadingChanged, this, &Coordinator::onLoadingChanged);
    connect(page, &QWebEnginePage::newWindowRequested, this, &Coordinator::onNewWindowRequested);
}

void PageInboxWebView::Coordinator::setupNotifications()
{
    connect(&m_notifications, &AppNotifications::zoomIn, this, &Coordinator::handleZoomIn);
    connect(&m_notifications, &AppNotifications::zoomOut, this, &Coordinator::handleZoomOut);
    connect(&m_notifications, &AppNotifications::reload, this, &Coordinator::handleReload);
    connect(&m_notifications, &AppNotifications::goHome, this, &Coordinator::handleGoHome);
    connect(&m_notifications, &AppNotifications::themeChanged, this, &Coordinator::handleThemeChanged);
}

void PageInboxWebView::Coordinator::load(const QUrl& url)
{
    QWebEngineView* view = mainWebView;
    if (!view)
        return;
    // A load that replaces one still under way starts no new navigation event, so the time-out
    // restarts here as well.
    m_loadTimer.start(g_loadTimeout);
    view->page()->load(url);
}

void PageInboxWebView::Coordinator::handleZoomIn()
{
    QWebEngineView* view = mainWebView;
    if (!view)
        return;
    // Not rounded: ten steps from 1.0 overshoot 2.0 by a hair and the bound clips them.
    currentZoom = std::min(currentZoom + PageInboxWebView::zoomStep, PageInboxWebView::zoomMax);
    applyZoom(*view);
}

void PageInboxWebView::Coordinator::handleZoomOut()
{
    QWebEngineView* view = mainWebView;
    if (!view)
        return;
    currentZoom = std::max(currentZoom - PageInboxWebView::zoomStep, PageInboxWebView::zoomMin);
    applyZoom(*view);
}

void PageInboxWebView::Coordinator::applyZoom(QWebEngineView& view)
{
    view.page()->setZoomFactor(currentZoom);
}

void PageInboxWebView::Coordinator::handleReload()
{
    if (QWebEngineView* view = mainWebView)
        view->page()->triggerAction(QWebEnginePage::Reload);
}

void PageInboxWebView::Coordinator::handleGoHome()
{
    QWebEngineView* view = mainWebView;
    if (!view || !homeURL)
        return;
    setDesktopUserAgent(*view);
    load(*homeURL);
}

void PageInboxWebView::Coordinator::handleThemeChanged()
{
    if (QWebEngineView* view = mainWebView)
        PageScripts::runDarkModeStep(view->page(), m_theme);
}

void PageInboxWebView::Coordinator::onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        m_loadTimer.start(g_loadTimeout);
        setLoadingLater(true);
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        m_loadTimer.stop();
        setLoadingLater(false);
        onNavigationFinished();
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        // Neither shown nor logged: the view shows whatever the engine shows.
        m_loadTimer.stop();
        setLoadingLater(false);
        break;
    }
}

void PageInboxWebView::Coordinator::onNavigationFinished()
{
    QWebEngineView* view = mainWebView;
    if (!view)
        return;
    // The engine may forget the page zoom across a new document; the zoom the user chose holds.
    if (!qFuzzyCompare(view->page()->zoomFactor(), currentZoom))
        applyZoom(*view);
    const QUrl url = view->page()->url();
    if (url.isEmpty())
        return;
    if (url.toString(QUrl::FullyEncoded).toLower().contains(PageInboxWebView::businessSuiteHost()))
        PageScripts::injectTopBarHider(view->page(), m_theme);
}

void PageInboxWebView::Coordinator::onNewWindowRequested(QWebEngineNewWindowRequest& request)
{
    // Not opened in a new view: the target replaces the inbox in this one.
    const QUrl url = request.requestedUrl();
    if (!url.isEmpty())
        load(url);
}

void PageInboxWebView::Coordinator::setLoadingLater(bool loading)
{
    QMetaObject::invokeMethod(
        this,
        [this, loading] {
            if (parent.isLoading)
                parent.isLoading(loading);
        },
        Qt::QueuedConnection);
}

void PageInboxWebView::Coordinator::runAlertPanel(const QString& message)
{
    QMessageBox panel(mainWebView ? mainWebView->window() : nullptr);
    panel.setText(message);
    QPushButton* ok = panel.addButton(QString::fromUtf8(alertButtonText), QMessageBox::AcceptRole);
    panel.setDefaultButton(ok);
    panel.setEscapeButton(ok);
    runPanel(panel, ok);
}

bool PageInboxWebView::Coordinator::runConfirmPanel(const QString& message)
{
    QMessageBox panel(mainWebView ? mainWebView->window() : nullptr);
    panel.setText(message);
    QPushButton* ok = panel.addButton(QString::fromUtf8(confirmOkButtonText), QMessageBox::AcceptRole);
    QPushButton* cancel = panel.addButton(QString::fromUtf8(confirmCancelButtonText), QMessageBox::RejectRole);
    panel.setDefaultButton(ok);
    panel.setEscapeButton(cancel);
    return runPanel(panel, ok);
}

bool PageInboxWebView::Coordinator::runPanel(QMessageBox& panel, QAbstractButton* firstButton)
{
    // The page's text is shown as it stands, never read as markup.
    panel.setTextFormat(Qt::PlainText);
    panel.setIcon(QMessageBox::NoIcon);
    panel.setWindowModality(Qt::ApplicationModal);
    QAbstractButton* pressed = nullptr;
    if (g_scriptPanelHook) {
        pressed = g_scriptPanelHook(panel);
    } else {
        panel.exec();
        pressed = panel.clickedButton();
    }
    return pressed == firstButton;
}
