#pragma once

#include <QNetworkProxy>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtPlugin>

// The browser session a Page's inbox lives in, and how that session reaches the network.
struct InboxSession
{
    // A session that follows the desktop's proxy settings; key only, for the shared session and
    // accounts without a proxy.
    InboxSession(
        QString sessionKey = {}, QNetworkProxy sessionProxy = QNetworkProxy(QNetworkProxy::DefaultProxy))
        : key(std::move(sessionKey))
        , proxy(std::move(sessionProxy))
    {
    }

    // Empty: the shared session of every Page without one of its own; otherwise letters,
    // digits and hyphens, e.g. an account id.
    QString key;
    // Every request of the session goes through this HTTP proxy (user and password included)
    // and nowhere else; an HttpProxy without a host fails them all. DefaultProxy: the
    // application's proxy settings.
    QNetworkProxy proxy;

    bool operator==(const InboxSession& other) const { return key == other.key && proxy == other.proxy; }
};

// What the rest of the application knows of the selected Page's inbox pane. The pane itself
// (WebInboxPane) lives in the inbox library, the only one that links the web engine; that
// library is a Qt plugin, loaded after the window's first frame or when the first pane is made,
// so the window comes up without the engine.
class InboxPane : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)

public:
    // The pane for pageId in the browser session, or nullptr (and an ERROR log line) when the
    // inbox library cannot be loaded or the session key is not valid. The first call loads the
    // library, or waits for it when it is still loading.
    static InboxPane* create(const QString& pageId, const InboxSession& session, QWidget* parent);
    // Deletes a session's browser profile, unless a pane still shows one of its Pages, and its
    // cookies, storage and cache on disk: for an account that is gone. Nothing for the empty key.
    // Loads the inbox library like create().
    static void removeSession(const QString& sessionKey);
    // Deletes the folders of every account session that is not in keep: what a deletion left
    // when the program ended before it became final. Only folders named like account ids are
    // looked at; needs no part of the inbox library.
    static void removeLeftoverSessions(const QStringList& keep);
    // Where a session's cookies and storage, and its cache, live: "Tessaro/webengine" in the
    // user's data and cache folders for the shared session, "Tessaro/webengine/<key>" for another.
    static QString sessionStoragePath(const QString& sessionKey = {});
    static QString sessionCachePath(const QString& sessionKey = {});
    // Starts loading the inbox library on a thread of its own, so that the first pane finds it
    // loaded; does nothing once started.
    static void preload();

    virtual QString pageId() const = 0;
    virtual QString sessionKey() const = 0;
    // Shows another Page in the same pane. In the same session the web view and its renderer
    // stay; another session's Page gets a new page of that session's profile, and the previous
    // page goes, with its renderer. A session whose proxy changed loads its Page again through
    // the new one.
    virtual void setPage(const QString& pageId, const InboxSession& session) = 0;
    virtual bool isLoading() const = 0;
    // The web view inside the pane (a QWebEngineView), for those that look at the page.
    virtual QWidget* webViewWidget() const = 0;

public Q_SLOTS:
    // The window's inbox commands.
    virtual void goHome() = 0;
    virtual void reload() = 0;
    virtual void zoomIn() = 0;
    virtual void zoomOut() = 0;
    virtual void resetZoom() = 0;
    virtual void focusSearchField() = 0;
    // Back and forward in the page's history.
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    // Shows the bar that finds text in the page, its field focused.
    virtual void find() = 0;

Q_SIGNALS:
    void loadingChanged(bool isLoading);
    // Each time a page of the inbox has finished loading, as the web view reports it.
    void pageLoadFinished(bool ok);

protected:
    using QWidget::QWidget;
};

// The interface of the inbox library's plugin object.
class InboxPaneFactory
{
public:
    virtual ~InboxPaneFactory() = default;
    virtual InboxPane* createPane(const QString& pageId, const InboxSession& session, QWidget* parent) = 0;
    virtual void removeSession(const QString& sessionKey) = 0;
};

#define InboxPaneFactory_iid "com.orlund.Tessaro.InboxPaneFactory/3"
Q_DECLARE_INTERFACE(InboxPaneFactory, InboxPaneFactory_iid)
