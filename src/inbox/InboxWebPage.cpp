#include "InboxWebPage.h"

#include "InboxProfile.h"
#include "InboxWebView.h"
#include "PageInboxWebView.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrlQuery>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <array>

using namespace Qt::StringLiterals;

namespace {
// Facebook's own hosts, each with its subdomains: the site, its short and messaging domains,
// its content and script servers, Meta's account pages and Instagram, which the Business Suite
// also manages.
constexpr std::array facebookDomains { "facebook.com", "fb.com", "fb.me", "messenger.com", "fbcdn.net",
    "fbsbx.com", "facebook.net", "meta.com", "instagram.com", "cdninstagram.com" };

// Schemes the engine uses for its own documents (a blank window, a picture in memory).
constexpr std::array engineSchemes { "about", "data", "blob" };
} // namespace

bool InboxWebPage::isFacebookHost(const QString& host)
{
    const QString name = host.toLower();
    if (name.isEmpty())
        return false;
    if (name == PageInboxWebView::businessSuiteHost())
        return true;
    for (const char* domain : facebookDomains) {
        const QLatin1StringView suffix(domain);
        if (name == suffix || (name.endsWith(suffix) && name.at(name.size() - suffix.size() - 1) == u'.'))
            return true;
    }
    return false;
}

bool InboxWebPage::isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

QUrl InboxWebPage::shimTarget(const QUrl& url)
{
    const QString host = url.host().toLower();
    if (!isWebAddress(url) || (host != u"l.facebook.com"_s && host != u"lm.facebook.com"_s)
        || url.path() != u"/l.php"_s)
        return url;
    const QUrl target(QUrlQuery(url).queryItemValue(u"u"_s, QUrl::FullyDecoded));
    return target.isValid() && !target.isEmpty() ? target : url;
}

InboxWebPage::LinkTarget InboxWebPage::linkTarget(const QUrl& url)
{
    if (url.isEmpty())
        return LinkTarget::ThisPage;
    const QUrl target = shimTarget(url);
    if (isWebAddress(target))
        return isFacebookHost(target.host()) ? LinkTarget::ThisPage : LinkTarget::Browser;
    const QString scheme = target.scheme().toLower();
    for (const char* engineScheme : engineSchemes) {
        if (scheme == QLatin1StringView(engineScheme))
            return LinkTarget::ThisPage;
    }
    return LinkTarget::Refused;
}

bool InboxWebPage::openInBrowser(const QUrl& url)
{
    if (!isWebAddress(url))
        return false;
    return QDesktopServices::openUrl(url);
}

InboxWebPage::InboxWebPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
{
    InboxProfile::pageCreated(profile);
    // Decided here rather than in createWindow(), which is not told the address.
    connect(this, &QWebEnginePage::newWindowRequested, this, &InboxWebPage::onNewWindowRequested);
}

InboxWebPage::~InboxWebPage()
{
    InboxProfile::pageDeleted(profile());
}

void InboxWebPage::javaScriptAlert(const QUrl&, const QString& message)
{
    QMessageBox panel(panelParent());
    panel.setText(message);
    QPushButton* ok
        = panel.addButton(QString::fromUtf8(PageInboxWebView::alertButtonText), QMessageBox::AcceptRole);
    panel.setDefaultButton(ok);
    panel.setEscapeButton(ok);
    runPanel(panel, ok);
}

bool InboxWebPage::javaScriptConfirm(const QUrl&, const QString& message)
{
    // The engine routes a page's "leave this page?" question through here with its own English
    // text; the inbox lets such navigations go through without asking.
    if (message == leavePageQuestion())
        return true;
    QMessageBox panel(panelParent());
    panel.setText(message);
    QPushButton* ok
        = panel.addButton(QString::fromUtf8(PageInboxWebView::confirmOkButtonText), QMessageBox::AcceptRole);
    QPushButton* cancel = panel.addButton(
        QString::fromUtf8(PageInboxWebView::confirmCancelButtonText), QMessageBox::RejectRole);
    panel.setDefaultButton(ok);
    panel.setEscapeButton(cancel);
    return runPanel(panel, ok);
}

bool InboxWebPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*)
{
    return false;
}

QStringList InboxWebPage::chooseFiles(FileSelectionMode mode, const QStringList& oldFiles, const QStringList&)
{
    // The desktop's own file dialog (through its portal where there is one); the page checks
    // the kinds of file it takes.
    QFileDialog dialog(panelParent(), QString::fromUtf8(chooseFilesTitle));
    dialog.setObjectName(u"chooseFilesDialog"_s);
    dialog.setFileMode(
        mode == FileSelectOpenMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!oldFiles.isEmpty())
        dialog.selectFile(oldFiles.first());
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

bool InboxWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // The application's own loads and the history go where they were sent.
    if (type == NavigationTypeTyped || type == NavigationTypeBackForward || type == NavigationTypeReload)
        return true;
    switch (linkTarget(url)) {
    case LinkTarget::ThisPage:
        return true;
    case LinkTarget::Refused:
        // Never to the desktop: the engine would hand mailto: and the like to it otherwise.
        return false;
    case LinkTarget::Browser:
        break;
    }
    // Frames inside the page (a preview, an embedded player) load wherever they come from; a
    // redirect or a form goes through, as the browser could not repeat it.
    if (!isMainFrame || (type != NavigationTypeLinkClicked && type != NavigationTypeOther))
        return true;
    openInBrowser(shimTarget(url));
    // A window the inbox opened empty and sent elsewhere has nothing left to show.
    if (m_popup && (this->url().isEmpty() || this->url() == QUrl(u"about:blank"_s)))
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT windowCloseRequested(); }, Qt::QueuedConnection);
    return false;
}

void InboxWebPage::onNewWindowRequested(QWebEngineNewWindowRequest& request)
{
    const QUrl url = request.requestedUrl();
    switch (linkTarget(url)) {
    case LinkTarget::Browser:
        openInBrowser(shimTarget(url));
        return;
    case LinkTarget::Refused:
        return;
    case LinkTarget::ThisPage:
        break;
    }
    const bool tab = request.destination() == QWebEngineNewWindowRequest::InNewTab
        || request.destination() == QWebEngineNewWindowRequest::InNewBackgroundTab;
    // A link with a target of its own replaces this page, as a plain link does.
    if (tab && isWebAddress(url)) {
        load(url);
        return;
    }
    openPopup(request);
}

void InboxWebPage::openPopup(QWebEngineNewWindowRequest& request)
{
    QWebEngineView* opener = QWebEngineView::forPage(this);
    // A child window of the opener's: it goes with the main window and stays above it.
    auto* view = new InboxWebView(opener ? opener->window() : nullptr);
    view->setObjectName(QString::fromLatin1(popupObjectName));
    view->setWindowFlag(Qt::Window);
    view->setAttribute(Qt::WA_DeleteOnClose);
    const QSize asked = request.requestedGeometry().size();
    view->resize(asked.isEmpty() ? popupSize : asked);
    // The same profile: the same cookies, so a login there is a login here.
    auto* page = new InboxWebPage(profile(), view);
    page->m_popup = true;
    connect(page, &QWebEnginePage::titleChanged, view, &QWidget::setWindowTitle);
    connect(page, &QWebEnginePage::windowCloseRequested, view, &QWidget::close);
    // The session's proxy sign-in is answered where the opener's is.
    connect(page, &QWebEnginePage::proxyAuthenticationRequired, this,
        [this](const QUrl& url, QAuthenticator* authenticator, const QString& proxyHost) {
            Q_EMIT proxyAuthenticationRequired(url, authenticator, proxyHost);
        });
    view->setPage(page);
    request.openIn(page);
    view->show();
}

QString InboxWebPage::leavePageQuestion()
{
    return QCoreApplication::translate("QWebEnginePage",
        "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

QWidget* InboxWebPage::panelParent() const
{
    QWebEngineView* view = QWebEngineView::forPage(this);
    return view ? view->window() : nullptr;
}

bool InboxWebPage::runPanel(QMessageBox& panel, QAbstractButton* firstButton)
{
    // The page's text is shown as it stands, never read as markup.
    panel.setTextFormat(Qt::PlainText);
    panel.setIcon(QMessageBox::NoIcon);
    panel.setWindowModality(Qt::ApplicationModal);
    panel.exec();
    return panel.clickedButton() == firstButton;
}
