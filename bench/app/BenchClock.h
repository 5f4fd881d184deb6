#pragma once

#include <QByteArray>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWindow>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

// The time stamps of the bare programs, in the form Tessaro prints them with
// TESSARO_BENCH_MARKERS=1 (screens/BenchMarkers): "<who>: <event> <ms since process start>
// clock=<CLOCK_MONOTONIC ms> [details]", one line on standard error.
namespace BenchClock {

inline double millisecondsOf(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// Field 22 of /proc/self/stat: the process start in clock ticks since boot.
inline double processStartMilliseconds()
{
    static const double start = [] {
        QFile stat(QStringLiteral("/proc/self/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            return 0.0;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        constexpr int startTimeField = 22 - 3;
        if (fields.size() <= startTimeField)
            return 0.0;
        return fields.at(startTimeField).toDouble() * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }();
    return start;
}

inline void mark(const char* who, const char* event, const QByteArray& details = {})
{
    const double since = millisecondsOf(CLOCK_BOOTTIME) - processStartMilliseconds();
    std::fprintf(stderr, "%s: %s %.1f clock=%.1f%s%s\n", who, event, since, millisecondsOf(CLOCK_MONOTONIC),
        details.isEmpty() ? "" : " ", details.constData());
    std::fflush(stderr);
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

}
