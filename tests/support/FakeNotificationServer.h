#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// org.freedesktop.Notifications on the session bus, on a connection of its own so that calls
// make a real round trip through the bus. It answers GetServerInformation (or, when told to
// fail, returns a D-Bus error with the given name and message), GetCapabilities, and Notify,
// which it records and answers with increasing ids (the same id for a notification that
// replaces one still open). It emits ActionInvoked and NotificationClosed when told to.
class FakeNotificationServer : public QObject
{
    Q_OBJECT

public:
    // One Notify call as the server received it.
    struct Notification
    {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints; // values unwrapped from their D-Bus variants
        int expireTimeout = 0;
        uint id = 0; // the id the server answered with
    };

    explicit FakeNotificationServer(QObject* parent = nullptr);
    ~FakeNotificationServer() override;

    // Owns the bus name; false when the bus is unreachable or the name is taken.
    bool isRegistered() const { return m_registered; }

    void answerWithError(const QString& name, const QString& message);
    void answerNormally() { m_error.reset(); }
    // Notify fails with this error instead of showing anything.
    void answerNotifyWithError(const QString& name, const QString& message);

    // Number of GetServerInformation calls answered.
    int callCount() const { return m_calls; }

    // What GetCapabilities answers; by default "actions", "body", "body-markup".
    void setCapabilities(const QStringList& capabilities) { m_capabilities = capabilities; }

    // Notify calls in the order they came.
    const QList<Notification>& notifications() const { return m_notifications; }

    // Signals as a server sends them when the user clicks or a notification goes away.
    void invokeAction(uint id, const QString& actionKey);
    void close(uint id, uint reason = 2);

    // The connection's unique name, the sender of its answers and signals.
    QString uniqueName() const { return m_bus.baseService(); }

Q_SIGNALS:
    // After a Notify call was recorded.
    void notified();

private:
    friend class FakeNotificationObject;
    struct Error
    {
        QString name;
        QString message;
    };

    uint record(Notification notification);
    void emitSignal(const QString& name, const QVariantList& arguments);

    QDBusConnection m_bus;
    bool m_registered = false;
    std::optional<Error> m_error;
    std::optional<Error> m_notifyError;
    int m_calls = 0;
    QStringList m_capabilities { QStringLiteral("actions"), QStringLiteral("body"),
        QStringLiteral("body-markup") };
    QList<Notification> m_notifications;
    QList<uint> m_open;
    uint m_lastId = 0;
    class FakeNotificationObject* m_object = nullptr;
};
