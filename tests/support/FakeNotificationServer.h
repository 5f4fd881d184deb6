#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <optional>

// org.freedesktop.Notifications on the session bus, on a connection of its own so that calls
// make a real round trip through the bus. It answers GetServerInformation, or, when told to
// fail, returns a D-Bus error with the given name and message.
class FakeNotificationServer : public QObject
{
    Q_OBJECT

public:
    explicit FakeNotificationServer(QObject* parent = nullptr);
    ~FakeNotificationServer() override;

    // Owns the bus name; false when the bus is unreachable or the name is taken.
    bool isRegistered() const { return m_registered; }

    void answerWithError(const QString& name, const QString& message);
    void answerNormally() { m_error.reset(); }

    int callCount() const { return m_calls; }

private:
    friend class FakeNotificationObject;
    struct Error
    {
        QString name;
        QString message;
    };

    QDBusConnection m_bus;
    bool m_registered = false;
    std::optional<Error> m_error;
    int m_calls = 0;
    class FakeNotificationObject* m_object = nullptr;
};
