/*
 * Plays the desktop notification service for tests and keeps what clients send it. A call arriving
 * on the server's own bus connection goes to an exported virtual object, which chooses the answer
 * by member name from state held in the server: a configured error, the capability list, or an id
 * from record(). Signals go out over the same connection when a test asks for them.
 */
#include "FakeNotificationServer.h"

#include <QAtomicInt>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>

using namespace Qt::StringLiterals;

namespace {
const QString service = u"org.freedesktop.Notifications"_s;
const QString path = u"/org/freedesktop/Notifications"_s;

// connectToBus() hands back the existing connection when a name is already in use, so each server
// needs its own; the first is "tessaro-fake-notifications-0".
QString nextConnectionName()
{
    static QAtomicInt counter;
    return u"tessaro-fake-notifications-"_s + QString::number(counter.fetchAndAddRelaxed(1));
}

// Demarshals the a{sv} argument, then replaces wrapped values in place. One level is removed: a
// variant inside a variant stays wrapped.
QVariantMap unwrapped(const QVariant& hints)
{
    QVariantMap map = qdbus_cast<QVariantMap>(hints);
    for (QVariant& value : map) {
        if (value.canConvert<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
    }
    return map;
}
} // namespace

class FakeNotificationObject : public QDBusVirtualObject
{
public:
    explicit FakeNotificationObject(FakeNotificationServer& server)
        : m_server(server)
    {
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false makes QtDBus answer with an error. A call sent without an interface,
        // which D-Bus permits, ends here too.
        if (message.interface() != service)
            return false;
        if (message.member() == u"GetServerInformation"_s)
            connection.send(serverInformation(message));
        else if (message.member() == u"GetCapabilities"_s)
            connection.send(message.createReply(QVariant(m_server.m_capabilities)));
        else if (message.member() == u"Notify"_s)
            connection.send(notify(message));
        else
            return false;
        return true;
    }

private:
    QDBusMessage serverInformation(const QDBusMessage& message)
    {
        // Counted before the error check, so calls answered with an error count as well.
        ++m_server.m_calls;
        if (m_server.m_error)
            return message.createErrorReply(m_server.m_error->name, m_server.m_error->message);
        return message.createReply(
            QVariantList { u"Tessaro test notifications"_s, u"Orlund"_s, u"1.0"_s, u"1.2"_s });
    }

    QDBusMessage notify(const QDBusMessage& message)
    {
        const QVariantList args = message.arguments();
        if (m_server.m_notifyError)
            return message.createErrorReply(m_server.m_notifyError->name, m_server.m_notifyError->message);
        // The signature has eight complete types, so past this check the indexes 0 to 7 are in
        // range. A refused call is not recorded.
        if (message.signature() != u"susssasa{sv}i"_s || args.size() != 8)
            return message.createErrorReply(QDBusError::InvalidArgs, u"Notify wants susssasa{sv}i"_s);
        FakeNotificationServer::Notification notification {
            .appName = args[0].toString(),
            .replacesId = args[1].toUInt(),
            .appIcon = args[2].toString(),
            .summary = args[3].toString(),
            .body = args[4].toString(),
            .actions = args[5].toStringList(),
            .hints = unwrapped(args[6]),
            .expireTimeout = args[7].toInt(),
        };
        return message.createReply(QVariant(m_server.record(std::move(notification))));
    }

    FakeNotificationServer& m_server;
};

FakeNotificationServer::FakeNotificationServer(QObject* parent)
    : QObject(parent)
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, nextConnectionName()))
    , m_object(new FakeNotificationObject(*this))
{
    // The object goes up before the name is claimed, so a client that sees the name appear can
    // call it at once.
    m_registered = m_bus.isConnected() && m_bus.registerVirtualObject(path, m_object)
        && m_bus.registerService(service);
}

FakeNotificationServer::~FakeNotificationServer()
{
    if (m_bus.isConnected()) {
        m_bus.unregisterService(service);
        m_bus.unregisterObject(path);
        QDBusConnection::disconnectFromBus(m_bus.name());
    }
    delete m_object;
}

void FakeNotificationServer::answerWithError(const QString& name, const QString& message)
{
    m_error = Error { name, message };
}

void FakeNotificationServer::answerNotifyWithError(const QString& name, const QString& message)
{
    m_notifyError = Error { name, message };
}

// Ids start at 1 and are not reused after a close. Two plain calls get 1 and 2; a call replacing 1
// gets 1 again; after close(1), a call replacing 1 gets 3.
uint FakeNotificationServer::record(Notification notification)
{
    // As the protocol asks: a notification replacing one still open keeps its id.
    if (notification.replacesId != 0 && m_open.contains(notification.replacesId)) {
        notification.id = notification.replacesId;
    } else {
        notification.id = ++m_lastId;
        m_open.append(notification.id);
    }
    // Replacements are appended too, one entry per accepted call. The entry is stored before
    // notified(), so a directly connected slot can read it, though the caller has no reply yet.
    m_notifications.append(notification);
    Q_EMIT notified();
    return notification.id;
}

void FakeNotificationServer::invokeAction(uint id, const QString& actionKey)
{
    emitSignal(u"ActionInvoked"_s, { id, actionKey });
}

void FakeNotificationServer::close(uint id, uint reason)
{
    // Forgotten before the signal goes out, so a later Notify replacing this id gets a new one. An
    // id that is not open still produces the signal.
    m_open.removeAll(id);
    emitSignal(u"NotificationClosed"_s, { id, reason });
}

void FakeNotificationServer::emitSignal(const QString& name, const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createSignal(path, service, name);
    message.setArguments(arguments);
    m_bus.send(message);
}
