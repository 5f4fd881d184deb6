#include "viewmodels/NetworkWatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace {
const QString service = u"org.freedesktop.NetworkManager"_s;
const QString path = u"/org/freedesktop/NetworkManager"_s;
const QString interface = u"org.freedesktop.NetworkManager"_s;

// NMState: NM_STATE_ASLEEP and NM_STATE_DISCONNECTED.
constexpr uint asleep = 10;
constexpr uint disconnected = 20;
} // namespace

NetworkWatch::NetworkWatch(QDBusConnection bus, QObject* parent)
    : QObject(parent)
{
    if (!bus.isConnected())
        return;
    // No service name: with one, Qt would look up its owner with a call that waits.
    bus.connect(QString(), path, interface, u"StateChanged"_s, this, SLOT(stateChanged(uint)));
    QDBusMessage get
        = QDBusMessage::createMethodCall(service, path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << interface << u"State"_s;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        if (!reply.isError())
            stateChanged(reply.value().variant().toUInt());
    });
}

void NetworkWatch::stateChanged(uint state)
{
    const bool online = state != asleep && state != disconnected;
    if (online == m_online)
        return;
    m_online = online;
    Q_EMIT onlineChanged(online);
}
