#include "diagnostics/LauncherBadge.h"
#include "support/TestEnvironment.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString path = QString::fromLatin1(LauncherBadge::objectPath);
const QString interface = QString::fromLatin1(LauncherBadge::interfaceName);
const QString appUri = u"application://com.orlund.Tessaro.desktop"_s;

QVariantMap unwrapped(const QVariant& properties)
{
    QVariantMap map = qdbus_cast<QVariantMap>(properties);
    for (QVariant& value : map) {
        if (value.canConvert<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
    }
    return map;
}

QVariantMap countProperties(qint64 count)
{
    return { { u"count"_s, count }, { u"count-visible"_s, count > 0 } };
}
} // namespace

// A dock on a connection of its own: records every Update it sees on the bus.
class DockListener : public QObject
{
    Q_OBJECT

public:
    DockListener()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"tessaro-test-dock"_s))
    {
        m_bus.connect(QString(), path, interface, u"Update"_s, this, SLOT(record(QDBusMessage)));
        // A round trip to the bus, so the match rule is in place before anything is sent.
        m_bus.interface()->isServiceRegistered(u"org.freedesktop.DBus"_s);
    }
    ~DockListener() override { QDBusConnection::disconnectFromBus(m_bus.name()); }

    QDBusConnection& bus() { return m_bus; }
    QList<QDBusMessage> updates;

public Q_SLOTS:
    void record(const QDBusMessage& message) { updates.append(message); }

private:
    QDBusConnection m_bus;
};

class TestLauncherBadge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::setUpApplication();
        QVERIFY2(TestEnvironment::isIsolated(), "needs the private session bus of tests/support/isolated");
    }

    void announcesEachChangeOnce()
    {
        DockListener dock;
        LauncherBadge badge;
        for (const int count : { 0, 3, 3, 5, 0, -2, 1 })
            badge.setCount(count);

        // Any announcement of an unchanged count would come before the last one.
        QTRY_COMPARE_WITH_TIMEOUT(dock.updates.size(), 4, 10'000);
        const QList<qint64> expected { 3, 5, 0, 1 };
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QDBusMessage& update = dock.updates.at(i);
            QCOMPARE(update.service(), QDBusConnection::sessionBus().baseService());
            QCOMPARE(update.path(), path);
            QCOMPARE(update.interface(), interface);
            QCOMPARE(update.member(), u"Update"_s);
            QCOMPARE(update.signature(), u"sa{sv}"_s);
            QCOMPARE(update.arguments().at(0).toString(), appUri);
            const QVariantMap properties = unwrapped(update.arguments().at(1));
            QCOMPARE(properties, countProperties(expected.at(i)));
            QCOMPARE(properties.value(u"count"_s).metaType(), QMetaType::fromType<qint64>());
        }
        QCOMPARE(badge.count(), 1);
    }

    void answersQueryWithTheCurrentCount()
    {
        DockListener dock;
        LauncherBadge badge;
        badge.setCount(7);

        // The badge answers from this thread's event loop, so the call must not block it.
        const QDBusMessage query = QDBusMessage::createMethodCall(
            QDBusConnection::sessionBus().baseService(), path, interface, u"Query"_s);
        QDBusPendingCallWatcher watcher(dock.bus().asyncCall(query));
        QSignalSpy finished(&watcher, &QDBusPendingCallWatcher::finished);
        QVERIFY(finished.wait(10'000));
        const QDBusMessage reply = watcher.reply();
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(reply.signature(), u"sa{sv}"_s);
        QCOMPARE(reply.arguments().at(0).toString(), appUri);
        QCOMPARE(unwrapped(reply.arguments().at(1)), countProperties(7));
    }
};

QTEST_GUILESS_MAIN(TestLauncherBadge)
#include "tst_launcherbadge.moc"
