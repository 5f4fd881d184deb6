#pragma once

#include "InboxPane.h"
#include "PageInboxWebView.h"
#include "core/Scheduler.h"

#include <QString>

class ClippedWebViewContainer;
class InboxFindBar;
class QWebEngineView;

// The inbox pane of the selected Page: the web view; over it, when a load failed at the account's
// proxy, a view that says so and offers to try again; and over both, while a page loads, a
// translucent overlay saying the inbox is loading. Another Page reuses the same web view.
class WebInboxPane : public InboxPane
{
    Q_OBJECT

public:
    static constexpr auto loadingText = "Đang tải hộp thư...";
    static constexpr auto proxyFailureTitle = "Không tải được hộp thư qua proxy của tài khoản";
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
    QWidget* proxyFailureView() const { return m_proxyFailureView; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showLoading(bool loading);
    void showProxyFailure(const QString& message);

    PageInboxWebView* m_inboxWebView = nullptr;
    QWidget* m_loadingOverlay = nullptr;
    QWidget* m_proxyFailureView = nullptr;
    // Made when first asked for.
    InboxFindBar* m_findBar = nullptr;
};
