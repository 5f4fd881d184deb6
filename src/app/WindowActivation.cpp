#include "app/WindowActivation.h"

#include <QWidget>

void WindowActivation::bringForward(QWidget& window)
{
    window.show();
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.raise();
    window.activateWindow();
}
