#include "diagnostics/NotificationService.h"
#include "support/FakeNotificationServer.h"
#include "support/LogLines.h"
#include "support/TestEnvironment.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>

using namespace Qt::StringLiterals;

using Line = LogLines::Line;

// Another client of the bus sending the server's signals in its place. Each send is followed by
// a marker signal to the test's own connection; a sender's signals arrive in order, so when the
// marker is seen the signal before it has been handled.
class Impostor : public QObject
{
    Q_OBJECT

public:
    Impostor()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"tessaro-test-impostor"_s))
    {
        QDBusConnection::sessionBus().connect(
            QString(), markerPath, markerInterface, u"Marker"_s, this, SLOT(markerSeen()));
        // A round trip to the bus, so the match rule is in place before the marker is sent.
        QDBusConnection::sessionBus().interface()->isServiceRegistered(u"org.freedesktop.DBus"_s);
    }
    ~Impostor() override { QDBusConnection::disconnectFromBus(m_bus.name()); }

    bool invokeAction(uint id, const QString& actionKey)
    {
        QDBusMessage message = QDBusMessage::createSignal(
            u"/org/freedesktop/Notifications"_s, u"org.freedesktop.Notifications"_s, u"ActionInvoked"_s);
        message << id << actionKey;
        QSignalSpy seen(this, &Impostor::marker);
        m_bus.send(message);
        m_bus.send(QDBusMessage::createSignal(markerPath, markerInterface, u"Marker"_s));
        return seen.wait(10'000);
    }

Q_SIGNALS:
    void marker();

private Q_SLOTS:
    void markerSeen() { Q_EMIT marker(); }

private:
    static inline const QString markerPath = u"/com/orlund/TessaroTest"_s;
    static inline const QString markerInterface = u"com.orlund.TessaroTest"_s;
    QDBusConnection m_bus;
};

namespace {
const QString appIcon = u"com.orlund.Tessaro"_s;
const Line granted { u"INFO"_s, u"NotificationService: Quyền thông báo đã được cấp."_s };
} // namespace

class TestNotificationService : public QObject
{
    Q_OBJECT

private:
    // Asks once and waits for the answer to be logged.
    static bool request(NotificationService& service)
    {
        QSignalSpy answered(&service, &NotificationService::permissionAnswered);
        service.requestPermission();
        return answered.wait(10'000);
    }

    // A service that was granted permission by the server.
    static std::unique_ptr<NotificationService> grantedService()
    {
        auto service = std::make_unique<NotificationService>();
        QSignalSpy answered(service.get(), &NotificationService::permissionAnswered);
        service->requestPermission();
        if (!answered.wait(10'000) || !answered.constFirst().constFirst().toBool())
            return nullptr;
        return service;
    }

    static QStringList bodies(const FakeNotificationServer& server)
    {
        QStringList list;
        for (const auto& notification : server.notifications())
            list.append(notification.body);
        return list;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::setUpApplication();
        QVERIFY2(TestEnvironment::isIsolated(), "needs the private session bus of tests/support/isolated");
    }

    void init() { LogLines::clearToday(); }

    void grantedWritesOneInfoLine()
    {
        FakeNotificationServer server;
        QVERIFY(server.isRegistered());
        NotificationService service;
        QSignalSpy answered(&service, &NotificationService::permissionAnswered);

        service.requestPermission();
        QCOMPARE(answered.size(), 0); // returns before the answer
        QVERIFY(answered.wait(10'000));
        QCOMPARE(answered.constFirst().constFirst().toBool(), true);
        QCOMPARE(server.callCount(), 1);
        QCOMPARE(LogLines::today(), (QList<Line> { granted }));
    }

    void everyRequestLogsAgain()
    {
        FakeNotificationServer server;
        QVERIFY(server.isRegistered());
        NotificationService service;
        QVERIFY(request(service));
        QVERIFY(request(service));
        QCOMPARE(LogLines::today(), (QList<Line> { granted, granted }));
    }

    void dbusErrorWritesOneErrorLine()
    {
        FakeNotificationServer server;
        QVERIFY(server.isRegistered());
        server.answerWithError(u"org.freedesktop.DBus.Error.AccessDenied"_s, u"Thông báo bị tắt"_s);
        NotificationService service;
        QSignalSpy answered(&service, &NotificationService::permissionAnswered);
        service.requestPermission();
        QVERIFY(answered.wait(10'000));
        QCOMPARE(answered.constFirst().constFirst().toBool(), false);
        QCOMPARE(LogLines::today(),
            (QList<Line> { { u"ERROR"_s, u"NotificationService: Lỗi yêu cầu quyền: Thông báo bị tắt"_s } }));
    }

    void notifySendsOutsideTextAsPlainText_data()
    {
        QTest::addColumn<bool>("bodyMarkup");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("summarySent");
        QTest::addColumn<QString>("bodySent");

        const QString a198(198, u'a');
        QTest::newRow("plain") << true << u"Lan Nguyễn"_s << u"Shop còn áo size M không?"_s << u"Lan Nguyễn"_s
                               << u"Shop còn áo size M không?"_s;
        QTest::newRow("bold tag") << true << u"Lan"_s << u"<b>gấp</b>"_s << u"Lan"_s
                                  << u"&lt;b&gt;gấp&lt;/b&gt;"_s;
        QTest::newRow("image tag") << true << u"Lan"_s << u"<img src=file:///etc/passwd>"_s << u"Lan"_s
                                   << u"&lt;img src=file:///etc/passwd&gt;"_s;
        QTest::newRow("entity") << true << u"Lan"_s << u"&amp; cộng"_s << u"Lan"_s << u"&amp;amp; cộng"_s;
        QTest::newRow("line breaks") << true << u"Lan\nNguyễn"_s << u"một\r\nhai\n\n  ba\rbốn\u2028năm"_s
                                     << u"Lan Nguyễn"_s << u"một hai ba bốn năm"_s;
        QTest::newRow("control characters")
            << true << u"Lan\u0007"_s << u"a\u0000b\u001bc"_s << u"Lan"_s << u"abc"_s;
        QTest::newRow("very long") << true << u"Lan"_s << QString(5000, u'x') << u"Lan"_s
                                   << QString(199, u'x') + u'…';
        // Cut before escaping: an entity is never cut in half, and a tag counts as what shows.
        QTest::newRow("tag at the cut")
            << true << u"Lan"_s << a198 + u"<b>đậm</b>"_s << u"Lan"_s << a198 + u"&lt;…"_s;
        QTest::newRow("emoji at the cut") << true << u"Lan"_s << a198 + u"😀😀"_s << u"Lan"_s << a198 + u'…';
        // Such a server shows the text as it is, so escaping would show the entities.
        QTest::newRow("server without body markup")
            << false << u"Lan"_s << u"<b>gấp</b> & nhanh"_s << u"Lan"_s << u"<b>gấp</b> & nhanh"_s;
        // The summary is plain text to every server: nothing to escape.
        QTest::newRow("markup in the title")
            << true << u"<b>Lan</b> & co"_s << u"chào"_s << u"<b>Lan</b> & co"_s << u"chào"_s;
    }

    void notifySendsOutsideTextAsPlainText()
    {
        QFETCH(bool, bodyMarkup);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, summarySent);
        QFETCH(QString, bodySent);
        FakeNotificationServer server;
        QVERIFY(server.isRegistered());
        if (!bodyMarkup)
            server.setCapabilities({ u"actions"_s, u"body"_s });
        const auto service = grantedService();
        QVERIFY(service);

        service->notify(u"page-1"_s, title, body, u"/nonexistent/page-1.jpg"_s);
        QTRY_COMPARE_WITH_TIMEOUT(server.notifications().size(), 1, 10'000);
        const FakeNotificationServer::Notification& sent = server.notifications().constFirst();
        QCOMPARE(sent.appName, u"Tessaro"_s);
        QCOMPARE(sent.replacesId, 0u);
        QCOMPARE(sent.appIcon, appIcon);
        QCOMPARE(sent.summary, summarySent);
        QCOMPARE(sent.body, bodySent);
        QCOMPARE(sent.actions, (QStringList { u"default"_s, u"Mở"_s }));
        QCOMPARE(sent.hints,
            (QVariantMap { { u"desktop-entry"_s, appIcon }, { u"category"_s, u"im.received"_s } }));
        QCOMPARE(sent.expireTimeout, -1);
    }

    void pagePictureIsTheIcon()
    {
        QTemporaryDir dir;
        const QString picture = dir.filePath(u"page-1.jpg"_s);
        QFile file(picture);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("jpeg");
        file.close();
        FakeNotificationServer server;
        QVERIFY(server.isRegistered());
        const auto service = grantedService();
        QVERIFY(service);

        service->notify(u"page-1"_s, u"Lan"_s, u"chào"_s, picture);
        QTRY_COMPARE_WITH_TIMEOUT(server.notifications().size(), 1, 10'000);
        const QString address = QUrl::fromLocalFile(picture).toString();
        const FakeNotificationServer::Notification& sent = server.notifications().constFirst();
        QCOMPARE(sent.appIcon, address);
        QCOMPARE(sent.hints.value(u"image-path"_s).toString(), address);
        QCOMPARE(sent.hints.value(u"desktop-entry"_s).toString(), appIcon);
    }

    void logNamesTheKeyOnly()
    {
        FakeNotificationServer server;
        QVERIFY(server.isRegistered());
        const auto service = grantedService();
        QVERIFY(service);

        service->notify(u"page-1"_s, u"Khách Bí Mật"_s, u"Số thẻ 4111 1111"_s, QString());
        QTRY_COMPARE_WITH_TIMEOUT(LogLines::today().size(), 2, 10'000);
        QCOMPARE(LogLines::today(),
            (QList<Line> { granted, { u"INFO"_s, u"NotificationService: Đã hiện thông báo page-1"_s } }));
    }

    void failedNotifyLogsTheErrorNameOnly()
    {
        FakeNotificationServer server;
        QVERIFY(server.isRegistered());
        server.answerNotifyWithError(u"org.example.Error.BadText"_s, u"Không hiện được: Số thẻ 4111 1111"_s);
        const auto service = grantedService();
        QVERIFY(service);

        service->notify(u"page-1"_s, u"Khách Bí Mật"_s, u"Số thẻ 4111 1111"_s, QString());
        QTRY_COMPARE_WITH_TIMEOUT(LogLines::today().size(), 2, 10'000);
        QCOMPARE(LogLines::today(),
            (QList<Line> { granted,
                { u"ERROR"_s,
                    u"NotificationService: Lỗi hiện thông báo page-1: org.example.Error.BadText"_s } }));
    }

    void sameKeyReplacesItsNotification()
    {
        FakeNotificationServer server;
        QVERIFY(server.isRegistered());
        const auto service = grantedService();
        QVERIFY(service);
        QSignalSpy activated(service.get(), &NotificationService::activated);

        // Asked again before the server answered: only the newest waits, and then replaces.
        service->notify(u"A"_s, u"Lan"_s, u"một"_s, QString());
        service->notify(u"A"_s, u"Lan"_s, u"hai"_s, QString());
        service->notify(u"A"_s, u"Lan"_s, u"ba"_s, QString());
        service->notify(u"B"_s, u"Minh"_s, u"chào"_s, QString());
        QTRY_COMPARE_WITH_TIMEOUT(server.notifications().size(), 3, 10'000);
        QCOMPARE(bodies(server), (QStringList { u"một"_s, u"chào"_s, u"ba"_s }));
        const uint a = server.notifications().at(0).id;
        const uint b = server.notifications().at(1).id;
        QCOMPARE(server.notifications().at(0).replacesId, 0u);
        QCOMPARE(server.notifications().at(1).replacesId, 0u);
        QCOMPARE(server.notifications().at(2).replacesId, a);

        service->notify(u"A"_s, u"Lan"_s, u"bốn"_s, QString());
        QTRY_COMPARE_WITH_TIMEOUT(server.notifications().size(), 4, 10'000);
        QCOMPARE(server.notifications().at(3).replacesId, a);

        // Once closed, the next one for the key is a new notification.
        server.close(a);
        server.invokeAction(b, u"default"_s); // signals from one sender arrive in order
        QVERIFY(activated.wait(10'000));
        service->notify(u"A"_s, u"Lan"_s, u"năm"_s, QString());
        QTRY_COMPARE_WITH_TIMEOUT(server.notifications().size(), 5, 10'000);
        QCOMPARE(server.notifications().at(4).replacesId, 0u);
        QVERIFY(server.notifications().at(4).id != a);
    }

    void activationNamesTheKeyOfOurNotification_data()
    {
        QTest::addColumn<QString>("ignored");
        QTest::newRow("nothing else") << QString();
        QTest::newRow("an id that is not ours") << u"unknown id"_s;
        QTest::newRow("another action") << u"other action"_s;
        QTest::newRow("a closed notification") << u"closed"_s;
        QTest::newRow("a sender that is not the server") << u"impostor"_s;
    }

    void activationNamesTheKeyOfOurNotification()
    {
        QFETCH(QString, ignored);
        FakeNotificationServer server;
        QVERIFY(server.isRegistered());
        const auto service = grantedService();
        QVERIFY(service);
        QSignalSpy activated(service.get(), &NotificationService::activated);
        service->notify(u"A"_s, u"Lan"_s, u"một"_s, QString());
        service->notify(u"B"_s, u"Minh"_s, u"hai"_s, QString());
        QTRY_COMPARE_WITH_TIMEOUT(server.notifications().size(), 2, 10'000);
        const uint a = server.notifications().at(0).id;
        const uint b = server.notifications().at(1).id;

        if (ignored == u"unknown id"_s) {
            server.invokeAction(a + b + 100, u"default"_s);
        } else if (ignored == u"other action"_s) {
            server.invokeAction(a, u"reply"_s);
        } else if (ignored == u"closed"_s) {
            server.close(a);
            server.invokeAction(a, u"default"_s);
        } else if (ignored == u"impostor"_s) {
            Impostor impostor;
            QVERIFY(impostor.invokeAction(a, u"default"_s));
        }
        // Arrives after the signals above: when it is seen, they were handled.
        server.invokeAction(b, u"default"_s);
        QVERIFY(activated.wait(10'000));
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.constFirst().constFirst().toString(), u"B"_s);
    }

    void nothingIsSentWithoutPermission_data()
    {
        QTest::addColumn<bool>("refusedFirst");
        QTest::newRow("before asking") << false;
        QTest::newRow("after a refusal") << true;
    }

    void nothingIsSentWithoutPermission()
    {
        QFETCH(bool, refusedFirst);
        FakeNotificationServer server;
        QVERIFY(server.isRegistered());
        NotificationService service;
        if (refusedFirst) {
            server.answerWithError(u"org.freedesktop.DBus.Error.AccessDenied"_s, u"Thông báo bị tắt"_s);
            QSignalSpy answered(&service, &NotificationService::permissionAnswered);
            service.requestPermission();
            QVERIFY(answered.wait(10'000));
            QCOMPARE(answered.constFirst().constFirst().toBool(), false);
            server.answerNormally();
        }

        service.notify(u"A"_s, u"Lan"_s, u"bỏ qua"_s, QString());
        // Granted now: the call made before is not sent late, only the one after.
        QVERIFY(request(service));
        service.notify(u"B"_s, u"Minh"_s, u"gửi"_s, QString());
        QTRY_COMPARE_WITH_TIMEOUT(server.notifications().size(), 1, 10'000);
        QCOMPARE(bodies(server), (QStringList { u"gửi"_s }));
    }
};

QTEST_GUILESS_MAIN(TestNotificationService)
#include "tst_notificationservice.moc"
