#include "diagnostics/AppLogger.h"
#include "storage/DataStore.h"
#include "storage/KeychainService.h"
#include "support/TestEnvironment.h"

#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

// Runs on a session bus without a usable secret service (TESSARO_NO_KEYRING=1), or with no
// session bus (TESSARO_TEST_NO_SESSION_BUS=1).
class TestStorageWithoutKeyring : public QObject
{
    Q_OBJECT

private:
    KeychainService keychain;

    static QString readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::setUpApplication();
        if (!TestEnvironment::isIsolated() || qEnvironmentVariableIsEmpty("TESSARO_NO_KEYRING"))
            QSKIP("needs tests/support/isolated with TESSARO_NO_KEYRING=1");
        // The same checks with no session bus at all: the address leads nowhere.
        if (!qEnvironmentVariableIsEmpty("TESSARO_TEST_NO_SESSION_BUS"))
            qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + qgetenv("TESSARO_TEST_TMP") + "/no-such-bus");
    }

    void keychainCallsFail()
    {
        const Result<void> saved = QCoro::waitFor(keychain.save(u"proxy_pass_x"_s, u"value-never-logged"_s));
        QVERIFY(!saved);
        // D-Bus activation may start a keyring daemon that holds no collection: it has nothing.
        const auto loaded = QCoro::waitFor(keychain.load(u"proxy_pass_x"_s));
        QVERIFY(!loaded || !loaded->has_value());
        // Whether the activated daemon answers "nothing there" or fails, the call ends.
        QCoro::waitFor(keychain.remove(u"proxy_pass_x"_s));

        const QString log = AppLogger::shared().readCurrentLog();
        QVERIFY2(log.contains(u"] [ERROR] KeychainService: Lỗi lưu key 'proxy_pass_x': "_s), qPrintable(log));
        QVERIFY(!log.contains(u"value-never-logged"_s));
    }

    void dataFilesStayFreeOfSecrets()
    {
        const QString folder = TestEnvironment::dataFolder();
        DataStore store(folder, keychain);
        Account account;
        account.id = QUuid::createUuid();
        account.name = u"Lan"_s;
        account.proxyPassword = u"proxy-secret-unstored"_s;
        account.createdAt = QDateTime::currentDateTimeUtc();
        PageConfig page;
        page.id = QUuid::createUuid();
        page.accountId = account.id;
        page.pageToken = u"EAA-token-unstored"_s;
        page.pageId = u"1"_s;
        page.createdAt = QDateTime::currentDateTimeUtc();

        store.saveAccounts({ account });
        store.savePages({ page });
        QVERIFY(!QCoro::waitFor(store.setProxyPassword(account.id, account.proxyPassword)));
        QVERIFY(!QCoro::waitFor(store.setPageToken(page.id, page.pageToken)));
        QCoro::waitFor(store.deletePage(QUuid::createUuid()));

        // The lists work without a keychain.
        QCOMPARE(store.loadAccounts().at(0).name, u"Lan"_s);
        QCOMPARE(store.pages(account.id).size(), 1);

        QVERIFY(QFile::exists(folder + u"/accounts.json"_s));
        QVERIFY(QFile::exists(folder + u"/pages.json"_s));
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString content = readAll(it.next());
            QVERIFY2(!content.contains(u"unstored"_s), qPrintable(it.filePath()));
        }

        DataStore restarted(folder, keychain);
        QCOMPARE(restarted.loadAccounts().at(0).proxyPassword, QString());
        QCOMPARE(restarted.loadAccounts().at(0).name, u"Lan"_s);
    }
};

QTEST_GUILESS_MAIN(TestStorageWithoutKeyring)
#include "tst_storage_nokeyring.moc"
