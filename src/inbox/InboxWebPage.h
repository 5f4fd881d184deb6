#pragma once

#include <QSize>
#include <QWebEnginePage>

class QAbstractButton;
class QMessageBox;
class QUrl;
class QWebEngineNewWindowRequest;
class QWebEngineProfile;
class QWebEngineView;

// A page of the inbox, or of a window the inbox opened. Shows the page's script panels as message
// boxes and offers no panel of its own: no prompt, no file chooser. Reports itself to its session
// (see InboxProfile), so that a profile with a page is never deleted.
//
// Links: one to a Facebook or Business Suite host navigates in the page; one to any other http
// or https host, clicked or opened as a new window, goes to the desktop's browser and leaves the
// page as it is; one of any other kind (mailto:, file:, ...) is refused and opened nowhere. A new
// window the page opens on a Facebook host (a login, a dialog) gets a small window of its own, in
// the same profile, which closes when its page asks to; a new tab on such a host replaces the page.
class InboxWebPage final : public QWebEnginePage
{
public:
    static constexpr auto chooseFilesTitle = "Chọn tệp để gửi";

    // The size of a new window that asks for none.
    static constexpr QSize popupSize { 520, 640 };
    static constexpr auto popupObjectName = "inboxPopup";

    enum class LinkTarget {
        // Navigates in the page (or, for the engine's own schemes and an empty address, is left
        // to the engine).
        ThisPage,
        // An http or https address on another host: the desktop's browser.
        Browser,
        Refused,
    };

    // facebook.com, fb.com, messenger.com and the other hosts of Facebook, with their
    // subdomains, and the Business Suite host (PageInboxWebView::businessSuiteHost()).
    static bool isFacebookHost(const QString& host);
    static bool isWebAddress(const QUrl& url);
    // The address behind Facebook's link shim (l.facebook.com/l.php?u=...), or url itself.
    static QUrl shimTarget(const QUrl& url);
    static LinkTarget linkTarget(const QUrl& url);
    // Hands an http or https address to the desktop's browser; anything else is not opened.
    static bool openInBrowser(const QUrl& url);

    InboxWebPage(QWebEngineProfile* profile, QObject* parent);
    ~InboxWebPage() override;

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& message) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& message, const QString& defaultValue,
        QString* result) override;
    QStringList chooseFiles(
        FileSelectionMode mode, const QStringList& oldFiles, const QStringList& acceptedMimeTypes) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    void onNewWindowRequested(QWebEngineNewWindowRequest& request);
    void openPopup(QWebEngineNewWindowRequest& request);
    static QString leavePageQuestion();
    QWidget* panelParent() const;
    // True when the first button was pressed.
    static bool runPanel(QMessageBox& panel, QAbstractButton* firstButton);

    // Shown in a window of its own, which the inbox (or another such window) opened.
    bool m_popup = false;
};
