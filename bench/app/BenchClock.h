#pragma once

#include <QByteArray>
#include <QEvent>
#include <QLoggingCategory>
#include <QObject>
#include <QTimer>
#include <QWindow>
#include <functional>

// The moments of the bare programs, in the logging category "bare" (on by default), as Tessaro
// reports its own in "tessaro.startup": bench_app gives every program the same
// QT_MESSAGE_PATTERN, which puts the steady clock on each line.
namespace BenchClock {

inline const QLoggingCategory& category()
{
    static const QLoggingCategory instance("bare");
    return instance;
}

inline void mark(const char* event, const QByteArray& details = {})
{
    qCInfo(category, "%s%s%s", event, details.isEmpty() ? "" : " ", details.constData());
}

// Calls back once, one event-loop turn after the window is first exposed: the widgets paint
// while the expose event is handled, so by then the first frame is out.
class FirstFrameWatcher : public QObject
{
public:
    FirstFrameWatcher(QWindow* window, std::function<void()> shown)
        : QObject(window)
        , m_shown(std::move(shown))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = static_cast<QWindow*>(watched);
        if (event->type() == QEvent::Expose && window->isExposed() && m_shown) {
            window->removeEventFilter(this);
            QTimer::singleShot(0, this, [shown = std::move(m_shown)] { shown(); });
            m_shown = nullptr;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_shown;
};

} // namespace BenchClock
