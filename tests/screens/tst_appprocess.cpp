// The application as it is started from the desktop: its own executable in a process of its own.

#include "support/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include <signal.h>

using namespace Qt::StringLiterals;

class TestAppProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void aTerminationSignalEndsItCleanly_data();
    void aTerminationSignalEndsItCleanly();
};

void TestAppProcess::initTestCase()
{
    TestEnvironment::setUpApplication();
    QVERIFY(TestEnvironment::isIsolated());
    // The update check at launch finds nothing listening, on this machine only.
    QSettings().setValue(u"zorbit_server_url"_s, u"http://127.0.0.1:9"_s);
    QSettings().sync();
}

void TestAppProcess::aTerminationSignalEndsItCleanly_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM (logout)") << int(SIGTERM);
    QTest::newRow("SIGINT (Ctrl+C)") << int(SIGINT);
    QTest::newRow("SIGHUP (terminal closed)") << int(SIGHUP);
}

void TestAppProcess::aTerminationSignalEndsItCleanly()
{
    QFETCH(int, signal);
    const QString glyphs
        = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/Tessaro/symbols.cache"_s;
    QFile::remove(glyphs);

    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"TESSARO_BENCH_MARKERS"_s, u"1"_s);
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(TESSARO_APP_PATH), {});
    QVERIFY2(app.waitForStarted(10'000), qPrintable(app.errorString()));
    QByteArray output;
    QVERIFY(QTest::qWaitFor(
        [&] {
            app.waitForReadyRead(50);
            output += app.readAllStandardError();
            return output.contains("tessaro: window-shown") || app.state() == QProcess::NotRunning;
        },
        60'000));
    QVERIFY2(output.contains("tessaro: window-shown"), output.constData());

    // Well within the two seconds after which the glyphs would be written anyway.
    ::kill(pid_t(app.processId()), signal);
    QVERIFY(app.waitForFinished(15'000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
    // What it kept for later was written on the way out.
    QVERIFY(QFile::exists(glyphs));
}

QTEST_GUILESS_MAIN(TestAppProcess)
#include "tst_appprocess.moc"
