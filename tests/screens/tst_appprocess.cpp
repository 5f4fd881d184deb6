// The application as it is started from the desktop: its own executable in a process of its own.

#include "StorageTestKeyring.h"
#include "records/Account.h"
#include "records/PageConfig.h"
#include "storage/DataStore.h"
#include "support/LogLines.h"
#include "support/SampleRecords.h"
#include "support/StoredSecrets.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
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
    void aSecondStartBringsTheFirstForwardAndEnds();
    void aLockHeldOutOfReachSaysSoAndWritesNothing_data();
    void aLockHeldOutOfReachSaysSoAndWritesNothing();
    void aLockLeftByACrashedRunDoesNotBlockAStart();

private:
    // The environment a started executable gets: its own plugin folder, plain log lines, and the
    // start-up and single-instance moments on standard error.
    static QProcessEnvironment appEnvironment(QProcessEnvironment environment);
    // Starts the executable (`program`, the built one unless given) and waits for its first frame,
    // which it reports in its start-up log category; what it prints goes to `output`.
    bool startApp(QProcess& app, QByteArray& output, QProcessEnvironment environment,
        const QString& program = QStringLiteral(TESSARO_APP_PATH));
    // Reads what `app` prints into `output` until it has printed `line` or has ended.
    static bool waitForLine(QProcess& app, QByteArray& output, const QByteArray& line);
    // Every file of the data folder but the logs: its name, modification time and content hash.
    static QStringList dataFiles();
};

QProcessEnvironment TestAppProcess::appEnvironment(QProcessEnvironment environment)
{
    // The executable finds its own plugin folder; the tests' plugin path would hide a missing one.
    environment.remove(u"QT_PLUGIN_PATH"_s);
    environment.remove(u"QT_MESSAGE_PATTERN"_s);
    environment.insert(u"QT_LOGGING_RULES"_s, u"tessaro.startup.debug=true;tessaro.instance.debug=true"_s);
    return environment;
}

bool TestAppProcess::waitForLine(QProcess& app, QByteArray& output, const QByteArray& line)
{
    // Ended without the line, or timed out: either way the line decides.
    [[maybe_unused]] const bool done = QTest::qWaitFor(
        [&] {
            app.waitForReadyRead(50);
            output += app.readAllStandardError();
            return output.contains(line) || app.state() == QProcess::NotRunning;
        },
        60'000);
    output += app.readAllStandardError();
    return output.contains(line);
}

QStringList TestAppProcess::dataFiles()
{
    const QDir folder(TestEnvironment::dataFolder());
    QStringList files;
    QDirIterator it(folder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = folder.relativeFilePath(path);
        if (name.startsWith(u"logs/"_s))
            continue;
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
        files.append(name + u' ' + it.fileInfo().lastModified().toString(Qt::ISODateWithMs) + u' '
            + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()));
    }
    files.sort();
    return files;
}

bool TestAppProcess::startApp(
    QProcess& app, QByteArray& output, QProcessEnvironment environment, const QString& program)
{
    app.setProcessEnvironment(appEnvironment(std::move(environment)));
    app.start(program, {});
    return app.waitForStarted(10'000) && waitForLine(app, output, "tessaro.startup: window shown");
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

    // The unread polling reads every Page's token after the first frame, as it must to ask for
    // their conversations; without it, nothing else does.
    QSettings().setValue(u"unread_polling"_s, false);
    QSettings().sync();
    const auto pollingBack = qScopeGuard([] { QSettings().remove(u"unread_polling"_s); });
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

// The first process keeps its window and its files; the second asks it to come forward over the
// session bus and ends without a window of its own and without writing a file.
void TestAppProcess::aSecondStartBringsTheFirstForwardAndEnds()
{
    StoredSecrets::saveAccounts(DataStore::shared(), { sampleAccount(u"Cửa hàng"_s) });
    QProcess first;
    QByteArray firstOutput;
    QVERIFY2(startApp(first, firstOutput, QProcessEnvironment::systemEnvironment()), firstOutput.constData());
    QVERIFY2(waitForLine(first, firstOutput, "tessaro.instance: bus name taken"), firstOutput.constData());
    const QStringList files = dataFiles();
    QVERIFY(!files.filter(QRegularExpression(u"^accounts\\.json "_s)).isEmpty());

    QProcess second;
    second.setProcessEnvironment(appEnvironment(QProcessEnvironment::systemEnvironment()));
    second.start(QStringLiteral(TESSARO_APP_PATH), {});
    QVERIFY(second.waitForFinished(30'000));
    const QByteArray secondOutput = second.readAllStandardError();
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(secondOutput.contains("đã được đưa lên trước; lần mở này kết thúc."), secondOutput.constData());
    QVERIFY2(!secondOutput.contains("window shown"), secondOutput.constData());

    const QByteArray activated = u"cửa sổ đang mở được đưa lên trước."_s.toUtf8();
    QVERIFY2(waitForLine(first, firstOutput, activated), firstOutput.constData());
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(dataFiles(), files);

    first.terminate();
    QVERIFY(first.waitForFinished(15'000));
    QCOMPARE(first.exitCode(), 0);
    const QList<LogLines::Line> log = LogLines::today();
    QVERIFY(std::any_of(log.cbegin(), log.cend(), [](const LogLines::Line& line) {
        return line.level == u"INFO"_s
            && line.message.startsWith(u"SingleInstance: Tessaro được mở thêm một lần"_s);
    }));
}

void TestAppProcess::aLockHeldOutOfReachSaysSoAndWritesNothing_data()
{
    QTest::addColumn<bool>("withBus");
    // The holder runs in another session that shares the home: nobody owns the name on this bus.
    QTest::newRow("nobody owns the name") << true;
    QTest::newRow("no session bus") << false;
}

// A live process other than a Tessaro of this session holds the lock (here the test itself):
// the start opens no window, says why in a message box and writes nothing until it is ended.
void TestAppProcess::aLockHeldOutOfReachSaysSoAndWritesNothing()
{
    QFETCH(bool, withBus);
    StoredSecrets::saveAccounts(DataStore::shared(), { sampleAccount(u"Cửa hàng"_s) });
    QLockFile lock(TestEnvironment::dataFolder() + u"/tessaro.lock"_s);
    QVERIFY(lock.tryLock(0));
    const QStringList files = dataFiles();

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!withBus)
        environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + folder.filePath(u"no-bus"_s));
    QProcess app;
    app.setProcessEnvironment(appEnvironment(environment));
    app.start(QStringLiteral(TESSARO_APP_PATH), {});
    QVERIFY(app.waitForStarted(10'000));
    QByteArray output;
    const QByteArray said = u"; Tessaro báo cho người dùng và không mở cửa sổ."_s.toUtf8();
    QVERIFY2(waitForLine(app, output, said), output.constData());
    const QByteArray holder = "tiến trình " + QByteArray::number(QCoreApplication::applicationPid()) + ' ';
    QVERIFY2(output.contains(holder), output.constData());
    // The box waits for the user.
    QCOMPARE(app.state(), QProcess::Running);

    ::kill(pid_t(app.processId()), SIGTERM);
    QVERIFY(app.waitForFinished(15'000));
    output += app.readAllStandardError();
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QVERIFY(app.exitCode() != 0);
    QVERIFY2(!output.contains("window shown"), output.constData());
    QCOMPARE(dataFiles(), files);
    QVERIFY(lock.isLocked());
}

// A run that was killed leaves its lock file behind; the next start takes it over.
void TestAppProcess::aLockLeftByACrashedRunDoesNotBlockAStart()
{
    const QString lockPath = TestEnvironment::dataFolder() + u"/tessaro.lock"_s;
    QProcess crashed;
    QByteArray output;
    QVERIFY2(startApp(crashed, output, QProcessEnvironment::systemEnvironment()), output.constData());
    crashed.kill();
    QVERIFY(crashed.waitForFinished(15'000));
    QCOMPARE(crashed.exitStatus(), QProcess::CrashExit);
    QVERIFY(QFileInfo::exists(lockPath));

    QProcess app;
    output.clear();
    QVERIFY2(startApp(app, output, QProcessEnvironment::systemEnvironment()), output.constData());
    QVERIFY2(waitForLine(app, output, "tessaro.instance: bus name taken"), output.constData());
    app.terminate();
    QVERIFY(app.waitForFinished(15'000));
    QCOMPARE(app.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(lockPath));
}

QTEST_GUILESS_MAIN(TestAppProcess)
#include "tst_appprocess.moc"
