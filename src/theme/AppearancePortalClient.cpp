#include "theme/AppearancePortalClient.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

using namespace Qt::StringLiterals;

namespace {

// A running portal answers at once; this only bounds a portal that hangs at start.
constexpr int readTimeoutMs = 1000;

QDBusMessage settingsCall(const char* method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(AppearancePortalClient::service),
        QString::fromLatin1(AppearancePortalClient::path),
        QString::fromLatin1(AppearancePortalClient::settingsInterface), QString::fromLatin1(method));
    call << QString::fromLatin1(AppearancePortalClient::appearanceNamespace)
         << QString::fromLatin1(AppearancePortalClient::colorSchemeKey);
    return call;
}

// Portals before version 2 have only Read, which wraps the value in one more variant.
bool isMissingReadOne(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ErrorMessage
        && reply.errorName() == QDBusError::errorString(QDBusError::UnknownMethod);
}

} // namespace

AppearancePortalClient::AppearancePortalClient(QObject* parent)
    : QObject(parent)
    , m_bus(u"tessaro-unconnected"_s)
{
}

AppearancePortalClient::~AppearancePortalClient() = default;

void AppearancePortalClient::start()
{
    if (m_started || !QCoreApplication::instance())
        return;
    m_started = true;
    m_bus = QDBusConnection::sessionBus();
    if (!m_bus.isConnected())
        return;

    const QString serviceName = QString::fromLatin1(service);
    m_bus.connect(serviceName, QString::fromLatin1(path), QString::fromLatin1(settingsInterface),
        u"SettingChanged"_s, this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));

    // A portal that starts or stops later still counts.
    m_watcher = new QDBusServiceWatcher(serviceName, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { readInBackground(); });
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
        [this] { setPreference(Preference::NoPreference); });

    if (m_bus.interface() && m_bus.interface()->isServiceRegistered(serviceName))
        readNow();
    else
        readInBackground();
}

void AppearancePortalClient::readNow()
{
    QDBusMessage reply = m_bus.call(settingsCall("ReadOne"), QDBus::Block, readTimeoutMs);
    if (isMissingReadOne(reply))
        reply = m_bus.call(settingsCall("Read"), QDBus::Block, readTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
        setPreference(preferenceFromValue(reply.arguments().constFirst()));
}

void AppearancePortalClient::readInBackground()
{
    // Asked without waiting, so a portal that has to be started first does not hold up the window.
    auto ask = [this](const char* method, auto&& onReply) {
        auto* watcher
            = new QDBusPendingCallWatcher(m_bus.asyncCall(settingsCall(method), readTimeoutMs * 5), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [watcher, onReply = std::forward<decltype(onReply)>(onReply)] {
                watcher->deleteLater();
                onReply(watcher->reply());
            });
    };
    auto apply = [this](const QDBusMessage& reply) {
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            setPreference(preferenceFromValue(reply.arguments().constFirst()));
    };
    ask("ReadOne", [this, ask, apply](const QDBusMessage& reply) {
        if (isMissingReadOne(reply))
            ask("Read", apply);
        else
            apply(reply);
    });
}

void AppearancePortalClient::onSettingChanged(
    const QString& settingNamespace, const QString& key, const QDBusVariant& value)
{
    if (settingNamespace == QLatin1StringView(appearanceNamespace)
        && key == QLatin1StringView(colorSchemeKey))
        setPreference(preferenceFromValue(QVariant::fromValue(value)));
}

void AppearancePortalClient::setPreference(Preference preference)
{
    if (preference == m_preference)
        return;
    m_preference = preference;
    Q_EMIT preferenceChanged(preference);
}

AppearancePortalClient::Preference AppearancePortalClient::preferenceFromValue(const QVariant& value)
{
    QVariant v = value;
    while (v.metaType() == QMetaType::fromType<QDBusVariant>())
        v = qvariant_cast<QDBusVariant>(v).variant();
    bool ok = false;
    const uint scheme = v.toUInt(&ok);
    if (!ok)
        return Preference::NoPreference;
    switch (scheme) {
    case 1:
        return Preference::PreferDark;
    case 2:
        return Preference::PreferLight;
    default:
        return Preference::NoPreference;
    }
}
