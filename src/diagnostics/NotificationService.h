#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <optional>

class QDBusMessage;

// Desktop notifications through org.freedesktop.Notifications.
//
// Permission: on a freedesktop desktop there is no per-application grant, so a server that
// answers GetServerInformation counts as granted and a D-Bus error as a failed request; the
// answer is logged. Until the last answer granted permission, notify() drops its calls.
//
// Every call is asynchronous: the GUI thread never waits on the bus.
class NotificationService : public QObject
{
    Q_OBJECT

public:
    static NotificationService& shared();

    static constexpr auto serviceName = "org.freedesktop.Notifications";
    static constexpr auto objectPath = "/org/freedesktop/Notifications";
    // The application's desktop entry and theme icon name.
    static constexpr auto desktopEntry = "com.orlund.Tessaro";
    // Longest body shown, in characters, the closing ellipsis included.
    static constexpr int maxBodyLength = 200;

    explicit NotificationService(
        QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // Returns at once; the answer is logged when it arrives. Also asks for the server's
    // capabilities, to learn whether it reads markup in bodies.
    void requestPermission();

    // Shows a notification, replacing the one still open for the same key (one per Page).
    // title and body are shown as plain text on one line; the body is cut to maxBodyLength.
    // iconPath names a picture file; when it does not exist the application's icon is used.
    // Does nothing before permission was granted.
    void notify(const QString& key, const QString& title, const QString& body, const QString& iconPath);

Q_SIGNALS:
    // After the answer has been logged; for tests and the launch sequence.
    void permissionAnswered(bool granted);
    // The user clicked one of our notifications (its default action).
    void activated(const QString& key);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action, const QDBusMessage& message);
    void onNotificationClosed(uint id, uint reason, const QDBusMessage& message);

private:
    enum class Permission { Unknown, Granted, Refused };
    struct Request
    {
        QString title;
        QString body;
        QString iconPath;
    };
    // One per key: the id of its open notification, and the request waiting for the answer to
    // the one in flight, so a quick second call still replaces the first.
    struct KeyState
    {
        uint id = 0;
        bool inFlight = false;
        std::optional<Request> waiting;
    };

    void askCapabilities();
    void send(const QString& key, const Request& request);
    void shown(const QString& key, const QDBusMessage& reply);
    void forgetServer(const QString& newServer);
    bool fromServer(const QDBusMessage& message) const;

    QDBusConnection m_bus;
    Permission m_permission = Permission::Unknown;
    // Unknown until the server said; escaping is the safe guess.
    std::optional<bool> m_bodyMarkup;
    // The unique bus name that answered our last Notify: signals from anyone else are ignored.
    QString m_server;
    QHash<QString, KeyState> m_byKey;
    QHash<uint, QString> m_keys;
};
