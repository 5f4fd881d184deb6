#include "FakeNotificationServer.h"

#include <QAtomicInt>
#include <QDBusMessage>
#include <QDBusVirtualObject>

using namespace Qt::StringLiterals;

namespace {
const QString service = u"org.freedesktop.Notifications"_s;
const QString path = u"/org/freedesktop/Notifications"_s;

QString nextConnectionName()
{
    static QAtomicInt counter;
    return u"tessaro-fake-notifications-"_s + QString::number(counter.fetchAndAddRelaxed(1));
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
        if (message.interface() != service || message.member() != u"GetServerInformation"_s)
            return false;
        ++m_server.m_calls;
        if (m_server.m_error) {
            connection.send(message.createErrorReply(m_server.m_error->name, m_server.m_error->message));
        } else {
            connection.send(message.createReply(
                QVariantList { u"Tessaro test notifications"_s, u"Orlund"_s, u"1.0"_s, u"1.2"_s }));
        }
        return true;
    }

private:
    FakeNotificationServer& m_server;
};

FakeNotificationServer::FakeNotificationServer(QObject* parent)
    : QObject(parent)
    , m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, nextConnectionName()))
    , m_object(new FakeNotificationObject(*this))
{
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
