#pragma once

#include <QString>

#include "InboxPane.h"
#include "PageInboxWebView.h"

class QLabel;
class QWebEngineView;

// The inbox pane of the selected Page: the web view, and over it, while a page loads, a
// translucent overlay saying the inbox is loading. A new Page id reuses the same web view.
class InboxContainerView : public InboxPane
{
    Q_OBJECT

public:
    static constexpr auto loadingText = "Đang tải hộp thư...";

    explicit InboxContainerView(const QString& pageId, QWidget* parent = nullptr);

    QString pageId() const override { return m_pageId; }
    void setPageId(const QString& pageId) override;

    bool isLoading() const override { return m_isLoading; }
    QWidget* webViewWidget() const override;

    void goHome() override;
    void reload() override;
    void zoomIn() override;
    void zoomOut() override;
    void resetZoom() override;

    PageInboxWebView::Coordinator& coordinator() const { return *m_coordinator; }
    ClippedWebViewContainer* webViewContainer() const { return m_webViewContainer; }
    QWebEngineView* webView() const;
    QWidget* loadingOverlay() const { return m_loadingOverlay; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PageInboxWebView describeWebView();
    void setLoading(bool loading);

    QString m_pageId;
    // Starts true: the first load begins at once and the overlay shows until it ends.
    bool m_isLoading = true;
    PageInboxWebView::Coordinator* m_coordinator = nullptr;
    ClippedWebViewContainer* m_webViewContainer = nullptr;
    QWidget* m_loadingOverlay = nullptr;
};
