/*
 * Serves the portal's colour scheme setting over D-Bus from a worker thread, so a test can block
 * its main thread on a call and still get an answer. The exported settings object lives in that
 * thread and reads the portal's atomics, which the test changes from outside. start() creates
 * thread and object once and claims the bus name; stop() gives up only the registrations, so the
 * portal can be started again. The destructor ends the thread and the connection.
 */
#include "FakePortal.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString settingsInterface = u"org.freedesktop.portal.Settings"_s;
const QString appearanceNamespace = u"org.freedesktop.appearance"_s;
const QString colorSchemeKey = u"color-scheme"_s;
const QString notFoundError = u"org.freedesktop.portal.Error.NotFound"_s;

using SettingsMap = QMap<QString, QVariantMap>;

} // namespace

Q_DECLARE_METATYPE(SettingsMap)

// The exported Settings object; lives in the fake's own thread.
class FakePortalSettings : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
    Q_PROPERTY(uint version READ version CONSTANT)

public:
    explicit FakePortalSettings(FakePortal& portal)
        : m_portal(portal)
    {
    }

    uint version() const { return 2; }

public Q_SLOTS:
    QDBusVariant ReadOne(const QString& settingNamespace, const QString& key)
    {
        // Checked before the key, so callers get the error a missing method would give, and the
        // call is not counted. sendErrorReply() marks the reply as handled, so the empty return
        // value is not sent.
        if (!m_portal.m_readOneSupported.load()) {
            sendErrorReply(QDBusError::UnknownMethod, u"No such method 'ReadOne'"_s);
            return {};
        }
        if (!known(settingNamespace, key))
            return {};
        ++m_portal.m_readCount;
        return QDBusVariant(QVariant::fromValue(m_portal.colorScheme()));
    }

    // The deprecated form wraps the value in one more variant.
    QDBusVariant Read(const QString& settingNamespace, const QString& key)
    {
        if (!known(settingNamespace, key))
            return {};
        ++m_portal.m_readCount;
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(m_portal.colorScheme()))));
    }

    // An empty list asks for everything. The wildcard is compared as plain text, not expanded, and
    // a list that matches nothing yields an empty map rather than an error. The call is counted
    // either way.
    SettingsMap ReadAll(const QStringList& namespaces)
    {
        ++m_portal.m_readCount;
        SettingsMap all;
        if (namespaces.isEmpty() || namespaces.contains(appearanceNamespace)
            || namespaces.contains(u"org.freedesktop.*"_s))
            all.insert(
                appearanceNamespace, { { colorSchemeKey, QVariant::fromValue(m_portal.colorScheme()) } });
        return all;
    }

private:
    bool known(const QString& settingNamespace, const QString& key)
    {
        if (settingNamespace == appearanceNamespace && key == colorSchemeKey)
            return true;
        sendErrorReply(notFoundError, u"Requested setting not found"_s);
        return false;
    }

    FakePortal& m_portal;
};

FakePortal::FakePortal(uint colorScheme, QObject* parent)
    : QObject(parent)
    , m_colorScheme(colorScheme)
{
    static int instances = 0;
    // The name selects the connection in QtDBus's table, so it must differ between portals; the
    // first is "tessaro-fake-portal-1".
    m_connectionName = u"tessaro-fake-portal-"_s + QString::number(++instances);
    // QtDBus must know how to marshal this type before the object is exported, or ReadAll could
    // not return it.
    qDBusRegisterMetaType<SettingsMap>();
}

FakePortal::~FakePortal()
{
    stop();
    // The settings object is deleted by deleteLater as the thread finishes, so once wait() returns
    // nothing uses the reference to this portal any more.
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
    }
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool FakePortal::start()
{
    if (m_running)
        return true;
    if (!m_thread) {
        m_thread = new QThread;
        m_thread->setObjectName(u"FakePortal"_s);
        m_thread->start();
        // Created without a parent, because Qt refuses to move an object that has one to another
        // thread.
        m_settings = new FakePortalSettings(*this);
        m_settings->moveToThread(m_thread);
        connect(m_thread, &QThread::finished, m_settings, &QObject::deleteLater);
    }
    // The lambda writes to this local by reference, which works because the blocking call returns
    // only after it has run. Calling start() from the portal's own thread would deadlock.
    bool ok = false;
    // Registered from its own thread, so its calls are answered there.
    QMetaObject::invokeMethod(
        m_settings,
        [this, &ok] {
            // After a stop() the connection is still open under this name, and connectToBus()
            // returns it again.
            QDBusConnection bus
                = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
            ok = bus.isConnected()
                && bus.registerObject(portalPath, m_settings,
                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
                && bus.registerService(portalService);
        },
        Qt::BlockingQueuedConnection);
    m_running = ok;
    return ok;
}

void FakePortal::stop()
{
    if (!m_running)
        return;
    QDBusConnection bus(m_connectionName);
    bus.unregisterService(portalService);
    bus.unregisterObject(portalPath);
    m_running = false;
}

void FakePortal::setColorScheme(uint colorScheme)
{
    // Stored before the signal, so a client that reads back on SettingChanged gets the new value.
    // While stopped the value is only kept, to be served after the next start().
    m_colorScheme.store(colorScheme);
    if (!m_running)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface, u"SettingChanged"_s);
    // The extra QDBusVariant gives the signal the signature ssv; a bare uint would make it ssu.
    signal << appearanceNamespace << colorSchemeKey
           << QVariant::fromValue(QDBusVariant(QVariant::fromValue(colorScheme)));
    QDBusConnection(m_connectionName).send(signal);
}

#include "FakePortal.moc"
