#include "diagnostics/ServiceClient.h"
#include "diagnostics/UpdateChecker.h"
#include "support/FakeSupportServer.h"
#include "support/LogLines.h"
#include "support/TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

using Line = LogLines::Line;

class TestUpdateChecker : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeSupportServer> server;
    std::unique_ptr<ServiceClient> client;

    // Runs one check to its end; returns whether it raised the alert.
    bool runCheck(UpdateChecker& checker)
    {
        QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
        checker.checkForUpdates();
        if (!finished.wait(10'000))
            return false;
        return finished.constFirst().constFirst().toBool();
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::setUpApplication(); }

    void init()
    {
        server = std::make_unique<FakeSupportServer>();
        client = std::make_unique<ServiceClient>(server->baseUrl());
        LogLines::clearToday();
    }

    void cleanup()
    {
        client.reset();
        server.reset();
    }

    void isNewerVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        QTest::newRow("patch up") << u"1.2.1"_s << u"1.2.0"_s << true;
        QTest::newRow("equal") << u"1.2.0"_s << u"1.2.0"_s << false;
        QTest::newRow("missing piece is 0") << u"1.2"_s << u"1.2.0"_s << false;
        QTest::newRow("minor beats patch") << u"1.3"_s << u"1.2.9"_s << true;
        QTest::newRow("numbers, not text") << u"1.10.0"_s << u"1.9.9"_s << true;
        QTest::newRow("major only") << u"2"_s << u"1.9.9"_s << true;
        QTest::newRow("fourth piece") << u"1.2.0.1"_s << u"1.2.0"_s << true;
        QTest::newRow("older") << u"1.1.9"_s << u"1.2.0"_s << false;
        QTest::newRow("suffix piece dropped") << u"1.3.0-beta"_s << u"1.2.0"_s << true;
        QTest::newRow("suffix piece dropped, not newer") << u"1.2.0-beta"_s << u"1.2.0"_s << false;
        QTest::newRow("leading v drops the major") << u"v1.3"_s << u"1.2.0"_s << true;
        QTest::newRow("empty") << QString() << u"1.2.0"_s << false;
        QTest::newRow("only dots") << u"..."_s << u"0"_s << false;
        QTest::newRow("empty pieces skipped") << u"1..3"_s << u"1.2.9"_s << true;
        QTest::newRow("explicit plus sign") << u"+1.2.1"_s << u"1.2.0"_s << true;
        QTest::newRow("negative piece") << u"1.-1"_s << u"1"_s << false;
        QTest::newRow("blank inside a piece dropped") << u"1. 3"_s << u"1.2"_s << false;
        QTest::newRow("too large for an integer dropped") << u"99999999999999999999.0"_s << u"1"_s << false;
    }
    void isNewerVersion()
    {
        QFETCH(QString, version);
        QFETCH(QString, current);
        QFETCH(bool, newer);
        QCOMPARE(UpdateChecker::isNewerVersion(version, current), newer);
    }

    void currentVersionIsTheProjectVersion()
    {
        QCOMPARE(QString::fromLatin1(UpdateChecker::currentVersion), u"1.2.0"_s);
    }

    void newerVersionRaisesTheAlert()
    {
        server->setUpdateInfo(u"1.2.1"_s, u"https://example.invalid/dl"_s, u"Sửa lỗi nhỏ."_s);
        UpdateChecker checker(*client);
        QSignalSpy shown(&checker, &UpdateChecker::showUpdateAlertChanged);
        bool infoAtAlert = false;
        connect(&checker, &UpdateChecker::showUpdateAlertChanged, this,
            [&] { infoAtAlert = checker.updateInfo().has_value(); });

        QVERIFY(runCheck(checker));
        QVERIFY(checker.showUpdateAlert());
        QCOMPARE(shown.size(), 1);
        QVERIFY(infoAtAlert);
        QCOMPARE(checker.updateInfo(),
            (UpdateInfo { u"1.2.1"_s, u"https://example.invalid/dl"_s, u"Sửa lỗi nhỏ."_s }));
        QCOMPARE(LogLines::today(), QList<Line>());

        // Closing keeps the reply; the next showing asks again.
        checker.setShowUpdateAlert(false);
        QVERIFY(checker.updateInfo().has_value());
        QVERIFY(runCheck(checker));
        QVERIFY(checker.showUpdateAlert());
        QCOMPARE(server->requests().size(), 2);
    }

    void equalVersionShowsAndLogsNothing()
    {
        server->setUpdateInfo(u"1.2.0"_s, u"https://example.invalid/dl"_s, u"-"_s);
        UpdateChecker checker(*client);
        QSignalSpy shown(&checker, &UpdateChecker::showUpdateAlertChanged);
        QVERIFY(!runCheck(checker));
        QCOMPARE(shown.size(), 0);
        QVERIFY(!checker.showUpdateAlert());
        QVERIFY(!checker.updateInfo().has_value());
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(LogLines::today(), QList<Line>());
    }

    void failedCheckLeavesTwoLines()
    {
        server->setReply(
            QString::fromLatin1(FakeSupportServer::updatePath), { 502, R"({"error":"Bảo trì"})" });
        UpdateChecker checker(*client);
        QVERIFY(!runCheck(checker));
        QVERIFY(!checker.showUpdateAlert());
        QCOMPARE(LogLines::today(),
            (QList<Line> {
                { u"ERROR"_s,
                    u"ServiceClient: Yêu cầu GET tới "_s + server->baseUrl()
                        + u"/api/update/check thất bại: Bảo trì"_s },
                { u"ERROR"_s, u"Lỗi kiểm tra cập nhật: Bảo trì"_s },
            }));
    }

    void checkForUpdatesReturnsAtOnce()
    {
        UpdateChecker checker(*client);
        QSignalSpy finished(&checker, &UpdateChecker::checkFinished);
        checker.checkForUpdates();
        QCOMPARE(finished.size(), 0);
        QCOMPARE(server->requests().size(), 0);
        QVERIFY(finished.wait(10'000));
    }
};

QTEST_GUILESS_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
