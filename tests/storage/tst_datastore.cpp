#include "StorageTestKeyring.h"
#include "diagnostics/AppLogger.h"
#include "storage/DataStore.h"
#include "storage/KeychainService.h"
#include "support/FileSizeLimit.h"
#include "support/SampleRecords.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

Account makeAccount(const QString& name, const QString& password = {})
{
    Account a;
    a.id = QUuid::createUuid();
    a.name = name;
    a.proxyHost = u"127.0.0.1"_s;
    a.proxyPort = 3128;
    a.proxyUsername = u"user"_s;
    a.proxyPassword = password;
    a.proxyEnabled = !password.isEmpty();
    a.deviceId = u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s;
    a.deviceName = u"Máy của Lan"_s;
    a.createdAt = QDateTime(QDate(2025, 1, 31), QTime(7, 5, 9), Qt::UTC);
    return a;
}

PageConfig makePage(const Account& account, const QString& pageId, const QString& token)
{
    PageConfig p;
    p.id = QUuid::createUuid();
    p.accountId = account.id;
    p.pageToken = token;
    p.pageId = pageId;
    p.pageName = u"Trang "_s + pageId;
    p.pageAvatarUrl = u"https://example.invalid/"_s + pageId + u".jpg"_s;
    p.createdAt = QDateTime(QDate(2025, 2, 1), QTime(8, 0, 0), Qt::UTC);
    return p;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QJsonArray readArray(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path)).array();
}

template <typename T> T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

// A secret as one text, so that a comparison shows a value and a failure alike.
QString shown(const Result<QString>& read)
{
    return read ? *read : u"<error "_s + QString::number(read.error().code) + u">"_s;
}

QStringList names(const QList<Account>& accounts)
{
    QStringList n;
    for (const Account& a : accounts)
        n << a.name;
    return n;
}

} // namespace

class TestDataStore : public QObject
{
    Q_OBJECT

private:
    KeychainService keychain;
    QString folder;
    std::unique_ptr<DataStore> store;

    QString file(const QString& name) const { return folder + u'/' + name; }
    // A new store on the same folder: what the next start of the application sees.
    void restart() { store = std::make_unique<DataStore>(folder, keychain); }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::setUpApplication();
        if (!TestEnvironment::isIsolated())
            QSKIP("writes to the keyring and the data folder: run through tests/support/isolated");
        folder = TestEnvironment::dataFolder() + u"/store"_s;
    }
    void init()
    {
        // Notices queued by the previous test are delivered before this one listens.
        QCoreApplication::sendPostedEvents();
        StorageTestKeyring::unlockDefaultCollection();
        QVERIFY(StorageTestKeyring::removeAllItems());
        QDir(folder).removeRecursively();
        restart();
    }

    // Runs first: the shared store is the one of a first start.
    void firstStartCreatesFolderAndNothingElse()
    {
        const QString dataFolder = TestEnvironment::dataFolder();
        QDir(dataFolder).removeRecursively();
        DataStore& shared = DataStore::shared();
        QCOMPARE(&shared, &DataStore::shared());

        QVERIFY(shared.loadAccounts().isEmpty());
        QVERIFY(shared.loadPages().isEmpty());
        QVERIFY(QFileInfo(dataFolder).isDir());
        QCOMPARE(shared.storageDirectory(), dataFolder);
        QVERIFY(!QFile::exists(dataFolder + u"/accounts.json"_s));

        // Nothing was cached, so a file appearing now is read by the next load.
        const Account outside = makeAccount(u"Ngoài"_s);
        writeFile(dataFolder + u"/accounts.json"_s, encodeAccounts({ outside }));
        QCOMPARE(ids(shared.loadAccounts()), ids(QList<Account> { outside }));

        const Account added = makeAccount(u"Mới"_s);
        shared.saveAccounts({ outside, added });
        QCOMPARE(readArray(dataFolder + u"/accounts.json"_s).size(), 2);
    }

    // Accounts, Pages and their pictures are readable by their owner alone, also in a folder an
    // earlier version made with the default mode.
    void filesAndFoldersAreTheOwnersAlone()
    {
        constexpr auto folderMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
        constexpr auto fileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
            | QFileDevice::WriteUser;
        QDir().mkpath(folder);
        QFile::setPermissions(folder,
            folderMode | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                | QFileDevice::ExeOther);
        restart();
        const Account account = makeAccount(u"Riêng"_s);
        store->saveAccounts({ account });
        store->savePages({ makePage(account, u"77"_s, QString()) });
        store->saveAvatarData(u"77"_s, "picture");

        QCOMPARE(QFile::permissions(folder), folderMode);
        QCOMPARE(QFile::permissions(folder + u"/avatars"_s), folderMode);
        for (const QString& file : { u"/accounts.json"_s, u"/pages.json"_s, u"/avatars/77.jpg"_s })
            QCOMPARE(QFile::permissions(folder + file), fileMode);
    }

    void emptyArrayIsCached()
    {
        writeFile(file(u"accounts.json"_s), "[]");
        QVERIFY(store->loadAccounts().isEmpty());
        writeFile(file(u"accounts.json"_s), encodeAccounts({ makeAccount(u"Ngoài"_s) }));
        QVERIFY(store->loadAccounts().isEmpty());
    }

    void undecodableFileIsSetAsideAtLoad_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("invalid JSON") << QByteArray("[{\"id\": ");
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("object, not array") << QByteArray("{}");
        QTest::newRow("record missing a member")
            << QByteArray(R"([{"id": "6F9619FF-8B86-D011-B42D-00C04FC964FF"}])");
    }
    void undecodableFileIsSetAsideAtLoad()
    {
        QFETCH(QByteArray, content);
        // The token of a Page that only the unreadable file still lists.
        const PageConfig unlisted = makePage(makeAccount(u"A"_s), u"9"_s, QString());
        QVERIFY(StorageTestKeyring::store(DataStore::pageTokenKey(unlisted.id), u"EAAkept"_s));
        writeFile(file(u"pages.json"_s), content);
        QSignalSpy keptAside(store.get(), &DataStore::fileKeptAside);
        QVERIFY(store->loadPages().isEmpty());

        // Set aside at once, so that the window can name the copy.
        const QStringList kept = QDir(folder).entryList({ u"pages.json.unreadable-*"_s }, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QVERIFY(QRegularExpression(u"^pages\\.json\\.unreadable-\\d{8}-\\d{6}$"_s).match(kept[0]).hasMatch());
        QCOMPARE(readFile(file(kept[0])), content);
        QVERIFY(!QFile::exists(file(u"pages.json"_s)));
        QCOMPARE(store->keptAsideFiles(), QStringList { file(kept[0]) });
        QCOMPARE(keptAside.size(), 1);
        QCOMPARE(keptAside[0], (QVariantList { u"pages.json"_s, file(kept[0]) }));
        const QString log = AppLogger::shared().readCurrentLog();
        QCOMPARE(log.count(u"[ERROR] DataStore: "_s + u"Không đọc được 'pages.json'"_s), 1);
        QVERIFY(log.contains(file(kept[0])));

        // The empty list stays for the session and is written as any other.
        const Account owner = makeAccount(u"A"_s);
        const PageConfig added = makePage(owner, u"100000000000001"_s, u"EAAtoken1"_s);
        store->savePages({ added });
        QVERIFY(await(store->deletePage(added.id)));
        const QJsonArray written = readArray(file(u"pages.json"_s));
        QCOMPARE(written.size(), 0);
        QCOMPARE(QDir(folder).entryList({ u"pages.json.unreadable-*"_s }, QDir::Files).size(), 1);
        QCOMPARE(keptAside.size(), 1);

        // Nothing of the records in the kept copy leaves the keychain.
        QCOMPARE(StorageTestKeyring::storedValue(DataStore::pageTokenKey(unlisted.id)), u"EAAkept"_s);
        QDir(TestEnvironment::dataFolder() + u"/logs"_s).removeRecursively();
    }

    // A write that fails (here: the process may not write more than a few bytes per file, as on
    // a full disk) leaves the previous file as it was and keeps the change in memory; the next
    // write that works takes the failed list along.
    void failedWriteKeepsTheFileAndTheChange()
    {
        const QList<Account> before { makeAccount(u"Lan"_s), makeAccount(u"Minh"_s) };
        store->saveAccounts(before);
        const QByteArray stored = readFile(file(u"accounts.json"_s));
        QList<Account> after = before;
        for (int i = 0; i < 20; ++i)
            after.append(makeAccount(u"Tài khoản "_s + QString::number(i)));
        QSignalSpy unsavedChanged(store.get(), &DataStore::unsavedFilesChanged);
        {
            const FileSizeLimit full(qint64(stored.size()) + 512);
            store->saveAccounts(after);
            QCOMPARE(readFile(file(u"accounts.json"_s)), stored);
            QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList { u"accounts.json"_s }));
            QCOMPARE(store->unsavedFiles(), QStringList { u"accounts.json"_s });
            QCOMPARE(unsavedChanged.size(), 1);
            QCOMPARE(ids(store->loadAccounts()), ids(after));

            // Still full: a small list is written, the large one fails again and stays listed.
            store->savePages({ makePage(after[0], u"1"_s, QString()) });
            QCOMPARE(readArray(file(u"pages.json"_s)).size(), 1);
            QCOMPARE(readFile(file(u"accounts.json"_s)), stored);
            QCOMPARE(store->unsavedFiles(), QStringList { u"accounts.json"_s });
            QCOMPARE(unsavedChanged.size(), 1);
        }
        // Room again: the next save of the other list writes this one too.
        store->savePages({});
        QVERIFY(store->unsavedFiles().isEmpty());
        QCOMPARE(unsavedChanged.size(), 2);
        restart();
        QCOMPARE(ids(store->loadAccounts()), ids(after));
    }

    void failedWriteIsTriedAgainOnRequest()
    {
        // The data folder cannot be made: a file stands where its parent should be.
        writeFile(folder + u"/blocked"_s, "not a folder");
        DataStore blocked(folder + u"/blocked/data"_s, keychain);
        const Account account = makeAccount(u"Lan"_s);
        blocked.saveAccounts({ account });
        QCOMPARE(blocked.unsavedFiles(), QStringList { u"accounts.json"_s });
        QCOMPARE(ids(blocked.loadAccounts()), ids(QList<Account> { account }));
        blocked.retrySaving();
        QCOMPARE(blocked.unsavedFiles(), QStringList { u"accounts.json"_s });

        QFile::remove(folder + u"/blocked"_s);
        blocked.retrySaving();
        QVERIFY(blocked.unsavedFiles().isEmpty());
        QCOMPARE(readArray(folder + u"/blocked/data/accounts.json"_s).size(), 1);
    }

    // The lists never carry secrets: not in the files, not in what a load returns.
    void filesArePrettySortedAndHoldNoSecrets()
    {
        const Account account = makeAccount(u"Lan"_s, u"proxy-secret-1"_s);
        const PageConfig page = makePage(account, u"100000000000001"_s, u"EAAtoken-secret-1"_s);
        store->saveAccounts({ account });
        store->savePages({ page });
        QVERIFY(await(store->setProxyPassword(account.id, u"proxy-secret-1"_s)));
        QVERIFY(await(store->setPageToken(page.id, u"EAAtoken-secret-1"_s)));

        const QByteArray accountsBytes = readFile(file(u"accounts.json"_s));
        QVERIFY(accountsBytes.contains("\n    {\n        \"createdAt\": \"2025-01-31T07:05:09Z\",\n"));
        const QJsonObject a = readArray(file(u"accounts.json"_s)).at(0).toObject();
        QCOMPARE(a.keys(),
            (QStringList { u"createdAt"_s, u"deviceId"_s, u"deviceName"_s, u"id"_s, u"name"_s,
                u"ownBrowserSession"_s, u"proxyEnabled"_s, u"proxyHost"_s, u"proxyPassword"_s, u"proxyPort"_s,
                u"proxyUsername"_s }));
        QCOMPARE(a.value(u"proxyPassword"_s), QJsonValue(u""_s));
        const QJsonObject p = readArray(file(u"pages.json"_s)).at(0).toObject();
        QCOMPARE(p.value(u"pageToken"_s), QJsonValue(u""_s));
        QVERIFY(!readFile(file(u"pages.json"_s)).contains("secret"));
        QCOMPARE(store->loadAccounts().at(0).proxyPassword, QString());
        QCOMPARE(store->loadPages().at(0).pageToken, QString());

        QCOMPARE(
            StorageTestKeyring::storedValue(DataStore::proxyPasswordKey(account.id)), u"proxy-secret-1"_s);
        QCOMPARE(StorageTestKeyring::storedValue(DataStore::pageTokenKey(page.id)), u"EAAtoken-secret-1"_s);

        restart();
        QCOMPARE(shown(await(store->proxyPassword(account.id))), u"proxy-secret-1"_s);
        QCOMPARE(shown(await(store->pageToken(page.id))), u"EAAtoken-secret-1"_s);
        QCOMPARE(shown(await(store->pageToken(QUuid::createUuid()))), QString());
    }

    // Files of earlier versions carry secrets: they are kept until they are in the keychain, where
    // an item already there wins.
    void secretInAFileMovesIntoTheKeychain()
    {
        Account fromFile = makeAccount(u"Cũ"_s, u"pw-from-file"_s);
        Account kept = makeAccount(u"Có sẵn"_s, u"stale-in-file"_s);
        PageConfig page = makePage(fromFile, u"7"_s, u"token-from-file"_s);
        writeFile(file(u"accounts.json"_s), encodeAccounts({ fromFile, kept }));
        writeFile(file(u"pages.json"_s), encodePageConfigs({ page }));
        QVERIFY(StorageTestKeyring::store(DataStore::proxyPasswordKey(kept.id), u"from-keychain"_s));

        StorageTestKeyring::CallMonitor monitor;
        QVERIFY(monitor.isMonitoring());
        const QList<Account> loaded = store->loadAccounts();
        QCOMPARE(loaded.at(0).proxyPassword, QString());
        QCOMPARE(shown(await(store->proxyPassword(fromFile.id))), u"pw-from-file"_s);
        QCOMPARE(shown(await(store->proxyPassword(kept.id))), u"from-keychain"_s);
        QCOMPARE(shown(await(store->pageToken(page.id))), u"token-from-file"_s);

        // A save before the move keeps the value where it was.
        store->saveAccounts(loaded);
        QVERIFY(readFile(file(u"accounts.json"_s)).contains("pw-from-file"));

        await(store->moveFileSecretsToKeychain());
        QCOMPARE(
            StorageTestKeyring::storedValue(DataStore::proxyPasswordKey(fromFile.id)), u"pw-from-file"_s);
        QCOMPARE(StorageTestKeyring::storedValue(DataStore::proxyPasswordKey(kept.id)), u"from-keychain"_s);
        QCOMPARE(StorageTestKeyring::storedValue(DataStore::pageTokenKey(page.id)), u"token-from-file"_s);
        for (const QString& name : { u"accounts.json"_s, u"pages.json"_s }) {
            const QByteArray bytes = readFile(file(name));
            QVERIFY(!bytes.contains("from-file"));
            QVERIFY(!bytes.contains("stale-in-file"));
        }
        restart();
        QCOMPARE(names(store->loadAccounts()), (QStringList { u"Cũ"_s, u"Có sẵn"_s }));
        QCOMPARE(shown(await(store->proxyPassword(fromFile.id))), u"pw-from-file"_s);

        // Nothing left to move: no keychain call at all.
        monitor.reset();
        await(store->moveFileSecretsToKeychain());
        store->loadPages();
        QCOMPARE(monitor.calls(), 0);
    }

    void clearedSecretRemovesItsItem()
    {
        const Account account = makeAccount(u"Lan"_s, u"pw"_s);
        store->saveAccounts({ account });
        QVERIFY(await(store->setProxyPassword(account.id, u"pw"_s)));
        QVERIFY(await(store->setProxyPassword(account.id, QString())));
        QCOMPARE(StorageTestKeyring::storedValue(DataStore::proxyPasswordKey(account.id)), std::nullopt);
        QCOMPARE(shown(await(store->proxyPassword(account.id))), QString());
    }

    void deletingAnAccountRemovesItsPagesAndItems()
    {
        const Account gone = makeAccount(u"Xóa"_s, u"pw-gone"_s);
        const Account stays = makeAccount(u"Giữ"_s, u"pw-stays"_s);
        const QList<PageConfig> gonePages { makePage(gone, u"11"_s, u"t11"_s),
            makePage(gone, u"12"_s, u"t12"_s), makePage(gone, u"13"_s, u"t13"_s) };
        const PageConfig other = makePage(stays, u"21"_s, u"t21"_s);
        store->saveAccounts({ gone, stays });
        store->savePages({ gonePages[0], other, gonePages[1], gonePages[2] });
        for (const Account& a : { gone, stays })
            QVERIFY(await(store->setProxyPassword(a.id, a.proxyPassword)));
        for (const PageConfig& p : { gonePages[0], other, gonePages[1], gonePages[2] }) {
            QVERIFY(await(store->setPageToken(p.id, p.pageToken)));
            store->saveAvatarData(p.pageId, "jpeg");
        }

        auto deleting = store->deleteAccount(gone.id);
        // The lists change at once; the keychain follows.
        QCOMPARE(names(store->loadAccounts()), QStringList { u"Giữ"_s });
        QCOMPARE(ids(store->loadPages()), ids(QList<PageConfig> { other }));
        QVERIFY(store->pages(gone.id).isEmpty());
        QVERIFY(await(std::move(deleting)));

        for (const PageConfig& p : gonePages) {
            QCOMPARE(StorageTestKeyring::storedValue(DataStore::pageTokenKey(p.id)), std::nullopt);
            QVERIFY(QFile::exists(store->localAvatarPath(p.pageId)));
        }
        QCOMPARE(StorageTestKeyring::storedValue(DataStore::proxyPasswordKey(gone.id)), std::nullopt);
        QCOMPARE(StorageTestKeyring::storedValue(DataStore::pageTokenKey(other.id)), u"t21"_s);
        QCOMPARE(StorageTestKeyring::storedValue(DataStore::proxyPasswordKey(stays.id)), u"pw-stays"_s);

        restart();
        QCOMPARE(names(store->loadAccounts()), QStringList { u"Giữ"_s });
        QCOMPARE(ids(store->loadPages()), ids(QList<PageConfig> { other }));
        QCOMPARE(shown(await(store->pageToken(other.id))), u"t21"_s);
    }

    void deletingUnknownIdsChangesNothing()
    {
        const Account account = makeAccount(u"Lan"_s, u"pw"_s);
        const PageConfig page = makePage(account, u"1"_s, u"t"_s);
        store->saveAccounts({ account });
        store->savePages({ page });
        QVERIFY(await(store->setPageToken(page.id, u"t"_s)));
        QVERIFY(await(store->deleteAccount(QUuid::createUuid())));
        QVERIFY(await(store->deletePage(QUuid::createUuid())));
        QCOMPARE(ids(store->loadAccounts()), ids(QList<Account> { account }));
        QCOMPARE(ids(store->pages(account.id)), ids(QList<PageConfig> { page }));
        QCOMPARE(StorageTestKeyring::storedValue(DataStore::pageTokenKey(page.id)), u"t"_s);
    }

    void deletingAPageRemovesEntryAndToken()
    {
        const Account account = makeAccount(u"Lan"_s);
        const PageConfig first = makePage(account, u"1"_s, u"t1"_s);
        const PageConfig second = makePage(account, u"2"_s, u"t2"_s);
        store->savePages({ first, second });
        QVERIFY(await(store->setPageToken(first.id, u"t1"_s)));
        QVERIFY(await(store->deletePage(first.id)));
        QCOMPARE(ids(store->pages(account.id)), ids(QList<PageConfig> { second }));
        QCOMPARE(StorageTestKeyring::storedValue(DataStore::pageTokenKey(first.id)), std::nullopt);
        QCOMPARE(shown(await(store->pageToken(first.id))), QString());
        restart();
        QCOMPARE(ids(store->loadPages()), ids(QList<PageConfig> { second }));
    }

    void undoPutsRecordsAndSecretsBackInPlace_data()
    {
        QTest::addColumn<bool>("wholeAccount");
        QTest::addColumn<bool>("awaitRemoval");
        QTest::newRow("Page, after the keychain removal") << false << true;
        QTest::newRow("Page, during the keychain removal") << false << false;
        QTest::newRow("account, after the keychain removal") << true << true;
        QTest::newRow("account, during the keychain removal") << true << false;
    }
    void undoPutsRecordsAndSecretsBackInPlace()
    {
        QFETCH(bool, wholeAccount);
        QFETCH(bool, awaitRemoval);
        const Account first = makeAccount(u"Đầu"_s, u"pw-first"_s);
        const Account gone = makeAccount(u"Xóa"_s, u"pw-gone"_s);
        const Account last = makeAccount(u"Cuối"_s);
        const QList<Account> accounts { first, gone, last };
        const QList<PageConfig> pages { makePage(gone, u"11"_s, u"t11"_s), makePage(first, u"21"_s, u"t21"_s),
            makePage(gone, u"12"_s, u"t12"_s), makePage(last, u"31"_s, u"t31"_s) };
        store->saveAccounts(accounts);
        store->savePages(pages);
        for (const Account& a : { first, gone })
            QVERIFY(await(store->setProxyPassword(a.id, a.proxyPassword)));
        for (const PageConfig& p : pages)
            QVERIFY(await(store->setPageToken(p.id, p.pageToken)));
        // The next start reads the secrets from the keychain, not from this run's memory.
        restart();

        auto deleting = wholeAccount ? store->deleteAccount(gone.id) : store->deletePage(pages[2].id);
        const std::optional<DataStore::RemovedRecords> removed = store->lastDeletion();
        QVERIFY(removed);
        QCOMPARE(removed->account.has_value(), wholeAccount);
        QCOMPARE(ids(removed->pages),
            ids(wholeAccount ? QList<PageConfig> { pages[0], pages[2] } : QList<PageConfig> { pages[2] }));
        if (awaitRemoval) {
            QVERIFY(await(std::move(deleting)));
            QCOMPARE(StorageTestKeyring::storedValue(DataStore::pageTokenKey(pages[2].id)), std::nullopt);
        }

        QVERIFY(await(store->undoLastDeletion()));
        // The lists are whole again at once, in their order.
        QCOMPARE(ids(store->loadAccounts()), ids(accounts));
        QCOMPARE(ids(store->loadPages()), ids(pages));
        QVERIFY(!store->lastDeletion());
        if (!awaitRemoval)
            QVERIFY(await(std::move(deleting)));

        restart();
        QCOMPARE(ids(store->loadAccounts()), ids(accounts));
        QCOMPARE(ids(store->loadPages()), ids(pages));
        for (const PageConfig& p : pages)
            QCOMPARE(shown(await(store->pageToken(p.id))), p.pageToken);
        QCOMPARE(shown(await(store->proxyPassword(gone.id))), u"pw-gone"_s);
        QCOMPARE(StorageTestKeyring::serviceItems().size(), 6);
    }

    // Only the last deletion can be undone, and only until it is forgotten.
    void onlyTheLastDeletionIsUndone()
    {
        const Account account = makeAccount(u"Lan"_s);
        const QList<PageConfig> pages { makePage(account, u"1"_s, u"t1"_s),
            makePage(account, u"2"_s, u"t2"_s) };
        store->savePages(pages);
        for (const PageConfig& p : pages)
            QVERIFY(await(store->setPageToken(p.id, p.pageToken)));

        QVERIFY(await(store->deletePage(pages[0].id)));
        QVERIFY(await(store->deletePage(pages[1].id)));
        // An unknown id removes nothing, so the last deletion stays the one to undo.
        QVERIFY(await(store->deletePage(QUuid::createUuid())));
        QVERIFY(await(store->undoLastDeletion()));
        QCOMPARE(ids(store->loadPages()), ids(QList<PageConfig> { pages[1] }));
        QCOMPARE(StorageTestKeyring::storedValue(DataStore::pageTokenKey(pages[0].id)), std::nullopt);
        QCOMPARE(StorageTestKeyring::storedValue(DataStore::pageTokenKey(pages[1].id)), u"t2"_s);

        QVERIFY(await(store->deletePage(pages[1].id)));
        store->forgetLastDeletion();
        QVERIFY(!store->lastDeletion());
        QVERIFY(await(store->undoLastDeletion()));
        QVERIFY(store->loadPages().isEmpty());
        QVERIFY(StorageTestKeyring::serviceItems().isEmpty());
    }

    void avatarNames_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("graph id") << u"102938475610293"_s << u"102938475610293.jpg"_s;
        QTest::newRow("solidus and full stop") << u"12/34.5"_s << u"12_34_5.jpg"_s;
        QTest::newRow("parent folder") << u"../../x"_s << u"______x.jpg"_s;
        QTest::newRow("kept characters") << u"aZ_09-"_s << u"aZ_09-.jpg"_s;
        QTest::newRow("accented letter") << u"é1"_s << u"_1.jpg"_s;
        QTest::newRow("combined accent") << u"e\u0301"_s << u"_.jpg"_s;
    }
    void avatarNames()
    {
        QFETCH(QString, id);
        QFETCH(QString, fileName);
        const QString path = store->localAvatarPath(id);
        QCOMPARE(path, folder + u"/avatars/"_s + fileName);
        QVERIFY(QFileInfo(folder + u"/avatars"_s).isDir());
    }

    void savedPictureIsUnchangedAndAnnouncedLater()
    {
        const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
        QSignalSpy spy(store.get(), &DataStore::avatarSaved);
        store->saveAvatarData(u"12/34"_s, png);
        QCOMPARE(spy.size(), 0);
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), u"12/34"_s);
        QCOMPARE(readFile(folder + u"/avatars/12_34.jpg"_s), png);

        // A write that fails is announced all the same.
        QDir().mkpath(folder + u"/avatars/blocked.jpg/inside"_s);
        store->saveAvatarData(u"blocked"_s, png);
        QVERIFY(spy.wait(2000));
        QCOMPARE(spy.at(1).at(0).toString(), u"blocked"_s);
    }

    // Lists of any size make no keychain call; a changed secret is one write, and a secret read
    // once is not read again.
    void keychainCallsFollowChangesNotListSize()
    {
        const Account account = makeAccount(u"Lan"_s, u"pw"_s);
        QList<PageConfig> pages;
        for (int i = 0; i < 50; ++i)
            pages.append(makePage(account, QString::number(1000 + i), QString()));

        StorageTestKeyring::CallMonitor monitor;
        QVERIFY(monitor.isMonitoring());
        store->saveAccounts({ account });
        store->savePages(pages);
        restart();
        QCOMPARE(store->pages(account.id).size(), 50);
        QCOMPARE(store->loadAccounts().size(), 1);
        QVERIFY(await(store->deletePage(QUuid::createUuid())));
        const int afterDelete = monitor.calls();
        monitor.reset();
        store->savePages(pages);
        store->saveAccounts({ account });
        QCOMPARE(monitor.calls(), 0);

        QVERIFY(await(store->setPageToken(pages[3].id, u"token-3"_s)));
        const int perWrite = monitor.calls();
        QVERIFY(perWrite > 0);
        monitor.reset();
        QCOMPARE(shown(await(store->pageToken(pages[3].id))), u"token-3"_s);
        QCOMPARE(monitor.calls(), 0);
        restart();
        QCOMPARE(shown(await(store->pageToken(pages[3].id))), u"token-3"_s);
        const int perRead = monitor.calls();
        monitor.reset();
        QCOMPARE(shown(await(store->pageToken(pages[3].id))), u"token-3"_s);
        QCOMPARE(monitor.calls(), 0);
        qInfo("Secret Service calls: %d per write, %d per first read, %d for a delete of an absent item",
            perWrite, perRead, afterDelete);
    }

    // A locked keyring fails what needs a secret at once and clears nothing; after unlocking, the
    // same operations succeed.
    void lockedKeyringClearsNothing()
    {
        const Account account = makeAccount(u"Lan"_s, u"pw-locked-away"_s);
        const PageConfig page = makePage(account, u"1"_s, u"token-locked-away"_s);
        store->saveAccounts({ account });
        store->savePages({ page });
        QVERIFY(await(store->setProxyPassword(account.id, account.proxyPassword)));
        QVERIFY(await(store->setPageToken(page.id, page.pageToken)));

        QVERIFY(StorageTestKeyring::lockDefaultCollection());
        restart();
        QList<Account> accounts = store->loadAccounts();
        accounts[0].name = u"Lan đổi tên"_s;
        store->saveAccounts(accounts);
        store->savePages(store->loadPages());
        const Result<QString> token = await(store->pageToken(page.id));
        QVERIFY(!token);
        QCOMPARE(token.error().code, int(KeychainService::locked));
        const Result<void> cleared = await(store->setProxyPassword(account.id, QString()));
        QVERIFY(!cleared);
        QCOMPARE(cleared.error().code, int(KeychainService::locked));
        // A delete with the keyring locked removes nothing of what is stored.
        await(store->deletePage(QUuid::createUuid()));

        QVERIFY(StorageTestKeyring::unlockDefaultCollection());
        QCOMPARE(shown(await(store->pageToken(page.id))), u"token-locked-away"_s);
        QCOMPARE(shown(await(store->proxyPassword(account.id))), u"pw-locked-away"_s);
        QCOMPARE(names(store->loadAccounts()), QStringList { u"Lan đổi tên"_s });
        QVERIFY(!AppLogger::shared().readCurrentLog().contains(u"locked-away"_s));
        QDir(TestEnvironment::dataFolder() + u"/logs"_s).removeRecursively();
    }

    void noSecretTextInAnyFileAfterAFullRound()
    {
        QStringList secrets;
        auto secret = [&secrets](const QString& what) {
            secrets << what + u"-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
            return secrets.last();
        };
        QList<Account> accounts { makeAccount(u"A"_s, secret(u"pw"_s)), makeAccount(u"B"_s, secret(u"pw"_s)),
            makeAccount(u"C"_s) };
        // Records handed over with their secrets: the store writes them without.
        store->saveAccounts(accounts);
        for (const Account& a : std::as_const(accounts))
            QVERIFY(await(store->setProxyPassword(a.id, a.proxyPassword)));
        QList<PageConfig> pages;
        for (const Account& a : accounts) {
            for (int i = 0; i < 3; ++i)
                pages.append(makePage(a, QString::number(i), secret(u"EAA"_s)));
        }
        store->savePages(pages);
        for (const PageConfig& p : std::as_const(pages))
            QVERIFY(await(store->setPageToken(p.id, p.pageToken)));
        QVERIFY(await(store->setProxyPassword(accounts[2].id, secret(u"pw"_s))));
        QVERIFY(await(store->setProxyPassword(accounts[0].id, secret(u"pw"_s))));
        QVERIFY(await(store->deletePage(pages[4].id)));
        QVERIFY(await(store->deleteAccount(accounts[1].id)));
        pages = store->loadPages();
        pages.append(makePage(accounts[0], u"9"_s, secret(u"EAA"_s)));
        store->savePages(pages);
        QVERIFY(await(store->setPageToken(pages.last().id, pages.last().pageToken)));
        store->saveAvatarData(u"9"_s, "picture");
        QVERIFY(await(store->deleteAccount(accounts[0].id)));
        restart();
        QCOMPARE(names(store->loadAccounts()), QStringList { u"C"_s });

        int filesSeen = 0;
        QDirIterator it(
            TestEnvironment::dataFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QByteArray bytes = readFile(it.next());
            ++filesSeen;
            for (const QString& s : std::as_const(secrets))
                QVERIFY2(!bytes.contains(s.toUtf8()), qPrintable(it.filePath()));
        }
        QVERIFY(filesSeen >= 3);
    }
};

QTEST_GUILESS_MAIN(TestDataStore)
#include "tst_datastore.moc"
