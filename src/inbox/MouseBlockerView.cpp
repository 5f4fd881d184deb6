#include "MouseBlockerView.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QWheelEvent>

MouseBlockerView::MouseBlockerView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // Moves without a button pressed are delivered, and swallowed, too.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
}

namespace {
// Left and right presses end here; other buttons take the plain widget path upwards.
bool isSwallowedPress(const QMouseEvent& event)
{
    return event.button() == Qt::LeftButton || event.button() == Qt::RightButton;
}
}

void MouseBlockerView::mousePressEvent(QMouseEvent* event)
{
    event->setAccepted(isSwallowedPress(*event));
}

void MouseBlockerView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->setAccepted(isSwallowedPress(*event));
}

void MouseBlockerView::mouseReleaseEvent(QMouseEvent* event)
{
    event->setAccepted(event->button() == Qt::LeftButton);
}

void MouseBlockerView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

void MouseBlockerView::enterEvent(QEnterEvent* event)
{
    event->accept();
}

void MouseBlockerView::wheelEvent(QWheelEvent* event)
{
    event->accept();
}
