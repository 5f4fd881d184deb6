#pragma once

#include <QPointer>
#include <QWebEngineView>
#include <QWidget>

class MouseBlocker;

// Holds the inbox web view 60 points wider than itself and 60 points to the left, clipped to
// its own bounds, so the Business Suite's side-navigation strip never shows; a 30-point mouse
// blocker lies over the left edge of what remains. Only ever made around a web view.
class ClippedWebViewContainer : public QWidget
{
    Q_OBJECT

public:
    static constexpr int sidebarClip = 60;
    static constexpr int mouseBlockerWidth = 30;

    // Takes ownership of the web view.
    explicit ClippedWebViewContainer(QWebEngineView* webView, QWidget* parent = nullptr);

    QWebEngineView* webView() const { return m_webView; }
    MouseBlocker* mouseBlocker() const { return m_mouseBlocker; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    QPointer<QWebEngineView> m_webView;
    MouseBlocker* m_mouseBlocker;
};
