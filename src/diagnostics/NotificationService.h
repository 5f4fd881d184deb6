#pragma once

#include <QDBusConnection>
#include <QObject>

// Asks the desktop's notification server for permission to show notifications and records the
// answer in the log. On a freedesktop desktop there is no per-application grant: a server that
// answers GetServerInformation counts as granted, a D-Bus error as a failed request.
class NotificationService : public QObject
{
    Q_OBJECT

public:
    static NotificationService& shared();

    static constexpr auto serviceName = "org.freedesktop.Notifications";
    static constexpr auto objectPath = "/org/freedesktop/Notifications";

    explicit NotificationService(
        QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // Returns at once; the answer is logged when it arrives.
    void requestPermission();

Q_SIGNALS:
    // After the answer has been logged; for tests and the launch sequence.
    void permissionAnswered(bool granted);

private:
    QDBusConnection m_bus;
};
