#pragma once

#include "InboxPane.h"
#include "PageInboxWebView.h"
#include "core/Scheduler.h"

#include <QString>

class ClippedWebViewContainer;
class InboxFindBar;
class QWebEngineView;

// The inbox pane of the selected Page: the web view; over it, when a load failed, a view in the
// application's colours that says what failed and offers to try again (never the engine's own
// English error page); and over both, while a page loads, a
// translucent overlay saying the inbox is loading. Another Page reuses the same web view.
class WebInboxPane : public InboxPane
{
    Q_OBJECT

public:
    static constexpr auto loadingText = "Đang tải hộp thư...";
    static constexpr auto retryButtonText = "Thử lại";

    // schedule runs the web view's delayed work (see PageInboxWebView).
    WebInboxPane(const QString& pageId, const InboxSession& session, QWidget* parent = nullptr,
        Scheduler schedule = eventLoopScheduler());

    QString pageId() const override { return m_inboxWebView->pageId(); }
    QString sessionKey() const override { return m_inboxWebView->sessionKey(); }
    void setPage(const QString& pageId, const InboxSession& session) override;

    bool isLoading() const override { return m_inboxWebView->isLoading(); }
    QWidget* webViewWidget() const override;

    void goHome() override;
    void reload() override;
    void zoomIn() override;
    void zoomOut() override;
    void resetZoom() override;
    void focusSearchField() override;
    void goBack() override;
    void goForward() override;
    void find() override;

    PageInboxWebView& inboxWebView() const { return *m_inboxWebView; }
    ClippedWebViewContainer* webViewContainer() const;
    QWebEngineView* webView() const;
    QWidget* loadingOverlay() const { return m_loadingOverlay; }
    QWidget* failureView() const { return m_failureView; }
    QWidget* downloadsBar() const { return m_downloadsBar; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showLoading(bool loading);
    void placeDownloadsBar();
    void showFailure(const PageInboxWebView::Failure& failure);

    PageInboxWebView* m_inboxWebView = nullptr;
    QWidget* m_loadingOverlay = nullptr;
    QWidget* m_failureView = nullptr;
    QWidget* m_downloadsBar = nullptr;
    // Made when first asked for.
    InboxFindBar* m_findBar = nullptr;
};
