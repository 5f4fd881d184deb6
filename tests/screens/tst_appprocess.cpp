// The application as it is started from the desktop: its own executable in a process of its own.

#include "records/Account.h"
#include "records/PageConfig.h"
#include "storage/DataStore.h"
#include "support/LogLines.h"
#include "support/SampleRecords.h"
#include "support/StoredSecrets.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <signal.h>

using namespace Qt::StringLiterals;

class TestAppProcess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void aTerminationSignalEndsItCleanly_data();
    void aTerminationSignalEndsItCleanly();
    void withoutItsInboxLibraryTheWindowStaysAndSaysWhy();

private:
    // Starts the executable and waits for its first frame; the markers it prints go to `output`.
    bool startApp(QProcess& app, QByteArray& output, const QProcessEnvironment& environment);
};

bool TestAppProcess::startApp(QProcess& app, QByteArray& output, const QProcessEnvironment& environment)
{
    QProcessEnvironment withMarkers = environment;
    withMarkers.insert(u"TESSARO_BENCH_MARKERS"_s, u"1"_s);
    app.setProcessEnvironment(withMarkers);
    app.start(QStringLiteral(TESSARO_APP_PATH), {});
    if (!app.waitForStarted(10'000))
        return false;
    return QTest::qWaitFor(
               [&] {
                   app.waitForReadyRead(50);
                   output += app.readAllStandardError();
                   return output.contains("tessaro: window-shown") || app.state() == QProcess::NotRunning;
               },
               60'000)
        && output.contains("tessaro: window-shown");
}

void TestAppProcess::initTestCase()
{
    TestEnvironment::setUpApplication();
    QVERIFY(TestEnvironment::isIsolated());
    // The update check at launch, a Page's picture and its inbox find nothing listening, on
    // this machine only.
    for (const QString& key :
        { u"zorbit_server_url"_s, u"graph_api_base_url"_s, u"business_suite_base_url"_s })
        QSettings().setValue(key, u"http://127.0.0.1:9"_s);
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
    QProcess app;
    QByteArray output;
    QVERIFY2(startApp(app, output, QProcessEnvironment::systemEnvironment()), output.constData());

    ::kill(pid_t(app.processId()), signal);
    QVERIFY(app.waitForFinished(15'000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
}

void TestAppProcess::withoutItsInboxLibraryTheWindowStaysAndSaysWhy()
{
    const Account account = sampleAccount(u"Cửa hàng"_s);
    const PageConfig page = samplePage(account, u"104200000000101"_s);
    StoredSecrets::saveAccounts(DataStore::shared(), { account });
    StoredSecrets::savePages(DataStore::shared(), { page });

    // The application's libraries, all but the inbox one, found first through the search path.
    QTemporaryDir libraries;
    QVERIFY(libraries.isValid());
    const QDir built(QStringLiteral(TESSARO_LIBRARY_DIR));
    for (const QString& name : built.entryList({ u"libtessaro_*.so"_s }, QDir::Files)) {
        if (name != u"libtessaro_inbox.so"_s)
            QVERIFY(QFile::link(built.filePath(name), libraries.filePath(name)));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LD_LIBRARY_PATH"_s, libraries.path());
    environment.insert(u"TESSARO_BENCH_SELECT_PAGE"_s, page.pageId);

    QProcess app;
    QByteArray output;
    QVERIFY2(startApp(app, output, environment), output.constData());
    QVERIFY2(output.contains("tessaro: page-selected"), output.constData());
    QTest::qWait(500);
    QCOMPARE(app.state(), QProcess::Running);
    app.terminate();
    QVERIFY(app.waitForFinished(15'000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);

    const QList<LogLines::Line> log = LogLines::today();
    const bool said = std::any_of(log.cbegin(), log.cend(), [](const LogLines::Line& line) {
        return line.level == u"ERROR"_s && line.message.startsWith(u"Không tải được thư viện hộp thư: "_s)
            && line.message.contains(u"libtessaro_inbox.so"_s);
    });
    QStringList shown;
    for (const LogLines::Line& line : log)
        shown.append(LogLines::text(line));
    QVERIFY2(said, qPrintable(shown.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestAppProcess)
#include "tst_appprocess.moc"
