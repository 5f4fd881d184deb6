#pragma once

#include <QWidget>

// A transparent strip that swallows clicks, drags, moves and scrolling, so the page cannot be
// used along the left edge of the inbox; a click in it takes keyboard focus off the page.
// Other mouse events pass up to the container, never down to the page.
class MouseBlocker : public QWidget
{
    Q_OBJECT

public:
    explicit MouseBlocker(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};
