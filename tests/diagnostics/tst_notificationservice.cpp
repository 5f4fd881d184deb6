#include "diagnostics/NotificationService.h"
#include "support/FakeNotificationServer.h"
#include "support/LogLines.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

using Line = LogLines::Line;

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
        QCOMPARE(LogLines::today(),
            (QList<Line> { { u"INFO"_s, u"NotificationService: Quyền thông báo đã được cấp."_s } }));
    }

    void everyRequestLogsAgain()
    {
        FakeNotificationServer server;
        QVERIFY(server.isRegistered());
        NotificationService service;
        QVERIFY(request(service));
        QVERIFY(request(service));
        const Line granted { u"INFO"_s, u"NotificationService: Quyền thông báo đã được cấp."_s };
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
};

QTEST_GUILESS_MAIN(TestNotificationService)
#include "tst_notificationservice.moc"
