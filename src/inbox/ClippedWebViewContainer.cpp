#include "ClippedWebViewContainer.h"

#include "MouseBlocker.h"

#include <QResizeEvent>
#include <QWebEngineView>

ClippedWebViewContainer::ClippedWebViewContainer(QWebEngineView* webView, QWidget* parent)
    : QWidget(parent)
    , m_webView(webView)
    , m_mouseBlocker(new MouseBlocker)
{
    // A child widget is clipped to its parent's rectangle, so laying the web view out past the
    // left edge is all the clipping that is needed.
    m_webView->setParent(this);
    m_mouseBlocker->setParent(this);
    m_mouseBlocker->raise();
    layOut();
}

void ClippedWebViewContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void ClippedWebViewContainer::layOut()
{
    if (m_webView)
        m_webView->setGeometry(-sidebarClip, 0, width() + sidebarClip, height());
    m_mouseBlocker->setGeometry(0, 0, mouseBlockerWidth, height());
}
