#pragma once

#include <functional>

class QObject;
class QWidget;

namespace FirstFrame {
// Calls `shown` once, one event-loop turn after the top-level `window` is first exposed on
// screen: its widgets paint while that expose is handled, so by then the frame is out. Works
// whether or not the window is shown yet; nothing is called once `context` is gone.
void watch(QWidget& window, QObject* context, std::function<void()> shown);
} // namespace FirstFrame
