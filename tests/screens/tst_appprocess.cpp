// The application as it is started from the desktop: its own executable in a process of its own.

#include "StorageTestKeyring.h"
#include "records/Account.h"
#include "records/PageConfig.h"
#include "storage/DataStore.h"
#include "support/LogLines.h"
#include "support/SampleRecords.h"
#include "support/StoredSecrets.h"
#include "support/TestEnvironment.h"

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
    void theBuiltExecutableFindsItsInboxLibrary();
    void withoutItsInboxLibraryTheWindowStaysAndSaysWhy();
    void showingTheWindowAndListingPagesNeedsNoKeychain();

private:
    // Starts the executable (`program`, the built one unless given) and waits for its first frame,
    // which it reports in its start-up log category; what it prints goes to `output`.
    bool startApp(QProcess& app, QByteArray& output, QProcessEnvironment environment,
        const QString& program = QStringLiteral(TESSARO_APP_PATH));
};

bool TestAppProcess::startApp(
    QProcess& app, QByteArray& output, QProcessEnvironment environment, const QString& program)
{
    // The executable finds its own plugin folder; the tests' plugin path would hide a missing one.
    environment.remove(u"QT_PLUGIN_PATH"_s);
    environment.remove(u"QT_MESSAGE_PATTERN"_s);
    environment.insert(u"QT_LOGGING_RULES"_s, u"tessaro.startup.debug=true"_s);
    app.setProcessEnvironment(environment);
    app.start(program, {});
    if (!app.waitForStarted(10'000))
        return false;
    return QTest::qWaitFor(
               [&] {
                   app.waitForReadyRead(50);
                   output += app.readAllStandardError();
                   return output.contains("tessaro.startup: window shown")
                       || app.state() == QProcess::NotRunning;
               },
               60'000)
        && output.contains("tessaro.startup: window shown");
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

// As built, without the tests' plugin path: the executable finds the inbox plugin on its own.
void TestAppProcess::theBuiltExecutableFindsItsInboxLibrary()
{
    const Account account = sampleAccount(u"Cửa hàng"_s);
    const PageConfig page = samplePage(account, u"104200000000102"_s);
    StoredSecrets::saveAccounts(DataStore::shared(), { account });
    StoredSecrets::savePages(DataStore::shared(), { page });
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LD_PRELOAD"_s, QStringLiteral(TESSARO_WINDOW_DRIVER_PATH));
    environment.insert(u"TESSARO_DRIVER_PAGES"_s, page.pageId);

    QProcess app;
    QByteArray output;
    QVERIFY2(startApp(app, output, environment), output.constData());
    const QByteArray selected = "tessaro.driver: page selected page=" + page.pageId.toLatin1();
    QVERIFY2(QTest::qWaitFor([&] {
        app.waitForReadyRead(50);
        output += app.readAllStandardError();
        return output.contains(selected) || app.state() == QProcess::NotRunning;
    }),
        output.constData());
    app.terminate();
    QVERIFY(app.waitForFinished(15'000));
    output += app.readAllStandardError();
    QVERIFY2(output.contains("tessaro.startup: inbox library loaded"), output.constData());
    QVERIFY2(!output.contains("libtessaro_inbox.so"), output.constData());
}

void TestAppProcess::withoutItsInboxLibraryTheWindowStaysAndSaysWhy()
{
    const Account account = sampleAccount(u"Cửa hàng"_s);
    const PageConfig page = samplePage(account, u"104200000000101"_s);
    StoredSecrets::saveAccounts(DataStore::shared(), { account });
    StoredSecrets::savePages(DataStore::shared(), { page });

    // A copy of the executable in a folder of its own: it still finds the libraries it links
    // (through its run path), but not the inbox plugin it looks for beside them.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString program = folder.filePath(u"tessaro"_s);
    QVERIFY(QFile::copy(QStringLiteral(TESSARO_APP_PATH), program));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LD_PRELOAD"_s, QStringLiteral(TESSARO_WINDOW_DRIVER_PATH));
    environment.insert(u"TESSARO_DRIVER_PAGES"_s, page.pageId);

    QProcess app;
    QByteArray output;
    QVERIFY2(startApp(app, output, environment, program), output.constData());
    // Said once the window has handled the selection, the pane's failure included.
    const QByteArray selected = "tessaro.driver: page selected page=" + page.pageId.toLatin1();
    QVERIFY2(QTest::qWaitFor([&] {
        app.waitForReadyRead(50);
        output += app.readAllStandardError();
        return output.contains(selected) || app.state() == QProcess::NotRunning;
    }),
        output.constData());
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

// Start, the launch actions and an account's Page list run without one call to the keychain,
// counted on the session bus from outside the process.
void TestAppProcess::showingTheWindowAndListingPagesNeedsNoKeychain()
{
    Account account = sampleAccount(u"Proxy"_s);
    account.proxyEnabled = true;
    account.proxyHost = u"127.0.0.1"_s;
    account.proxyPort = 9;
    account.proxyUsername = u"user"_s;
    account.proxyPassword = u"stored-pw"_s;
    QList<PageConfig> pages;
    for (int i = 0; i < 3; ++i) {
        pages.append(samplePage(account, QString::number(104200000000201LL + i)));
        // Cached pictures: nothing needs a token to show the list.
        DataStore::shared().saveAvatarData(pages.last().pageId, "picture");
    }
    StoredSecrets::saveAccounts(DataStore::shared(), { account });
    StoredSecrets::savePages(DataStore::shared(), pages);

    StorageTestKeyring::CallMonitor monitor;
    QVERIFY(monitor.isMonitoring());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"LD_PRELOAD"_s, QStringLiteral(TESSARO_WINDOW_DRIVER_PATH));
    environment.insert(u"TESSARO_DRIVER_ACCOUNT"_s, u"1"_s);
    QProcess app;
    QByteArray output;
    QVERIFY2(startApp(app, output, environment), output.constData());
    QVERIFY2(QTest::qWaitFor([&] {
        app.waitForReadyRead(50);
        output += app.readAllStandardError();
        return output.contains("tessaro.driver: account selected pages=3")
            || app.state() == QProcess::NotRunning;
    }),
        output.constData());
    app.terminate();
    QVERIFY(app.waitForFinished(15'000));
    QCOMPARE(app.exitCode(), 0);

    // Counted after the process has ended: every call it made has reached the bus by then.
    QCOMPARE(monitor.calls(), 0);
}

QTEST_GUILESS_MAIN(TestAppProcess)
#include "tst_appprocess.moc"
