#include "MouseBlocker.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QWheelEvent>

MouseBlocker::MouseBlocker(QWidget* parent)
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
} // namespace

void MouseBlocker::mousePressEvent(QMouseEvent* event)
{
    event->setAccepted(isSwallowedPress(*event));
}

void MouseBlocker::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->setAccepted(isSwallowedPress(*event));
}

void MouseBlocker::mouseReleaseEvent(QMouseEvent* event)
{
    event->setAccepted(event->button() == Qt::LeftButton);
}

void MouseBlocker::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

void MouseBlocker::enterEvent(QEnterEvent* event)
{
    event->accept();
}

void MouseBlocker::wheelEvent(QWheelEvent* event)
{
    event->accept();
}
