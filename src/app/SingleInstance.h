#pragma once

#include "core/Scheduler.h"

#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>

class QDBusMessage;
class QMessageBox;
class QWidget;

// One Tessaro at a time on a data folder, so that two windows never overwrite each other's files.
// The process that takes the folder's lock file keeps it for its whole run and, on the session bus,
// owns com.orlund.Tessaro and answers org.freedesktop.Application.Activate at /com/orlund/Tessaro
// by bringing its window forward. A later start asks it to do so and ends; when nothing on this
// session's bus answers (the other process runs in another session sharing the home, or there is
// no bus), a message box says why no window opens.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    static constexpr auto busName = "com.orlund.Tessaro";
    static constexpr auto objectPath = "/com/orlund/Tessaro";
    static constexpr auto lockFileName = "tessaro.lock";

    static constexpr auto runningElsewhereTitle = "Tessaro đang chạy";
    static constexpr auto runningElsewhereText = "Tessaro đang mở trong một phiên làm việc khác trên máy "
                                                 "này. Hãy đóng Tessaro ở đó rồi mở lại.";
    static constexpr auto closeButtonText = "Đóng";

    // A later start exits with 0 once the running process has answered, with this otherwise.
    static constexpr int notHandedOverStatus = 1;

    // The running process may not own its bus name yet: a later start asks again after each
    // retryDelay, `attempts` times in all (about two seconds), before it gives up.
    static constexpr auto retryDelay = std::chrono::milliseconds(250);
    static constexpr int attempts = 9;

    // `dataFolder` holds the lock file; `scheduler` runs the retries.
    explicit SingleInstance(
        const QString& dataFolder, Scheduler scheduler = eventLoopScheduler(), QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock without waiting: false when a live process holds it. A lock left by a process
    // that is gone is taken over. When the lock file cannot be made at all, the start goes on
    // unguarded (and says so in the log) rather than never opening.
    bool claim();

    // For the process that holds the lock: answers Activate by bringing `window` forward, and asks
    // for the bus name without waiting for the bus's answer.
    void serve(QWidget& window);

    // For a later start: asks the running process to come forward, without waiting. Once it has
    // answered the event loop ends; when nothing answers, the message box opens and the event
    // loop ends once it is closed.
    void handOver();

    // What a later start exits with: 0 once the running process has answered.
    int handOverStatus() const { return m_handedOver ? 0 : notHandedOverStatus; }

private:
    void requestName();
    void activate();
    void askToActivate(int attemptsLeft);
    void answered(const QDBusMessage& reply, int attemptsLeft);
    // Opens the message box; `why` says in the log what left the running process out of reach.
    void showRunningElsewhere(const QString& why);
    QString lockHolder() const;

    QLockFile m_lock;
    Scheduler m_scheduler;
    QPointer<QWidget> m_window;
    std::unique_ptr<QMessageBox> m_box;
    bool m_handedOver = false;
};
