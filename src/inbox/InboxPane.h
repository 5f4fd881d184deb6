#pragma once

#include <QString>
#include <QWidget>
#include <QtPlugin>

// What the rest of the application knows of the selected Page's inbox pane. The pane itself
// (WebInboxPane) lives in the inbox library, the only one that links the web engine; that
// library is a Qt plugin, loaded after the window's first frame or when the first pane is made,
// so the window comes up without the engine.
class InboxPane : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)

public:
    // The pane for pageId, or nullptr (and an ERROR log line) when the inbox library cannot be
    // loaded. The first call loads the library, or waits for it when it is still loading.
    static InboxPane* create(const QString& pageId, QWidget* parent);
    // Starts loading the inbox library on a thread of its own, so that the first pane finds it
    // loaded; does nothing once started.
    static void preload();

    virtual QString pageId() const = 0;
    // Shows another Page in the same pane: the web view and its renderer stay.
    virtual void setPageId(const QString& pageId) = 0;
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
    virtual InboxPane* createPane(const QString& pageId, QWidget* parent) = 0;
};

#define InboxPaneFactory_iid "com.orlund.Tessaro.InboxPaneFactory/1"
Q_DECLARE_INTERFACE(InboxPaneFactory, InboxPaneFactory_iid)
