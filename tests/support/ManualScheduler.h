#pragma once

#include "core/Scheduler.h"

#include <QList>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

// A Scheduler whose delayed work runs only when the test says so: it records each call with its
// delay, and runPending() runs what is due (skipping work whose context object is gone).
class ManualScheduler
{
public:
    struct Call
    {
        std::chrono::milliseconds delay;
        QPointer<QObject> context;
        std::function<void()> work;
    };

    Scheduler scheduler()
    {
        return
            [calls = m_calls](std::chrono::milliseconds delay, QObject* context, std::function<void()> work) {
                calls->append(Call { delay, context, std::move(work) });
            };
    }

    const QList<Call>& pending() const { return *m_calls; }

    // Runs every call recorded so far, in order; work they schedule waits for the next run.
    void runPending()
    {
        const QList<Call> due = std::exchange(*m_calls, {});
        for (const Call& call : due)
            if (call.context)
                call.work();
    }

private:
    std::shared_ptr<QList<Call>> m_calls = std::make_shared<QList<Call>>();
};
