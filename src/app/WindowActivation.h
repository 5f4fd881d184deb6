#pragma once

class QWidget;

namespace WindowActivation {
// Shows the window, out of its minimised state, above the others and with the focus, as far as
// the window manager lets an application do so.
void bringForward(QWidget& window);
} // namespace WindowActivation
