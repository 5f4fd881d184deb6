#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

// Runs work once after a delay, on the event loop of context's thread, unless context is gone by
// then. Classes with delayed work take one, so that a test can run that work at once and exactly
// when it chooses; the application passes eventLoopScheduler().
using Scheduler
    = std::function<void(std::chrono::milliseconds delay, QObject* context, std::function<void()> work)>;

inline Scheduler eventLoopScheduler()
{
    return [](std::chrono::milliseconds delay, QObject* context, std::function<void()> work) {
        QTimer::singleShot(delay, context, std::move(work));
    };
}
