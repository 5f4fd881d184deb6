#pragma once

#include <QString>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// A serial work queue on one named thread: work items run one after another, in submission
// order. sync() waits for its item; async() returns at once.
class SerialQueue
{
public:
    explicit SerialQueue(const QString& label, QThread::Priority priority = QThread::NormalPriority);
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void sync(const std::function<void()>& work);
    void async(std::function<void()> work);

    // Waits until every item submitted so far has run.
    void drain();

    QString label() const { return m_label; }
    bool isCurrent() const;

private:
    void run();

    QString m_label;
    QThread* m_thread = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_items;
    bool m_stopping = false;
};
