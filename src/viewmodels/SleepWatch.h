#pragma once

#include <QDBusConnection>
#include <QObject>

// Tells when the computer woke from suspend: systemd-logind's Manager announces
// PrepareForSleep(true) before and PrepareForSleep(false) after, on `bus` (the system bus in
// the application). Without logind nothing is ever announced.
class SleepWatch : public QObject
{
    Q_OBJECT

public:
    explicit SleepWatch(QDBusConnection bus, QObject* parent = nullptr);

    // Whether the signal could be subscribed to on the bus.
    bool isWatching() const { return m_watching; }

Q_SIGNALS:
    void wokeUp();

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    bool m_watching = false;
};
