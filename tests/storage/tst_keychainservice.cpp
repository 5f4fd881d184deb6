#include "StorageTestKeyring.h"
#include "diagnostics/AppLogger.h"
#include "storage/KeychainService.h"
#include "support/TestEnvironment.h"

#include <QCoroTask>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
template <typename T> T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

const QString none = u"<none>"_s;

// A read as one text, so that a comparison shows a value, its absence and a failure alike.
QString shown(const Result<std::optional<QString>>& read)
{
    if (!read)
        return u"<error "_s + QString::number(read.error().code) + u">"_s;
    return read->value_or(none);
}
} // namespace

// Against the real Secret Service of the private session that tests/support/isolated starts.
class TestKeychainService : public QObject
{
    Q_OBJECT

private:
    KeychainService keychain;

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::setUpApplication();
        if (!TestEnvironment::isIsolated())
            QSKIP("writes to the keyring: run through tests/support/isolated");
    }
    void init()
    {
        StorageTestKeyring::unlockDefaultCollection();
        QVERIFY(StorageTestKeyring::removeAllItems());
    }
    void cleanup() { StorageTestKeyring::unlockDefaultCollection(); }

    void saveLoadRemove_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("token") << u"EAAGm0PX4ZCpsBAJ9ZB2abc"_s;
        QTest::newRow("vietnamese") << u"Mật khẩu: đường số 9"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("embedded nul") << QString(u"a\0b"_s);
        QTest::newRow("long") << QString(20000, u'x');
    }
    void saveLoadRemove()
    {
        QFETCH(QString, value);
        const QString key = u"page_token_6F9619FF-8B86-D011-B42D-00C04FC964FF"_s;

        QVERIFY(await(keychain.save(key, value)));
        const auto loaded = await(keychain.load(key));
        QVERIFY(loaded && loaded->has_value());
        QCOMPARE(**loaded, value);
        QCOMPARE((*loaded)->isNull(), false);

        QVERIFY(await(keychain.remove(key)));
        QCOMPARE(shown(await(keychain.load(key))), none);
        QVERIFY(await(keychain.remove(key)));
        QVERIFY(await(keychain.remove(u"never_stored"_s)));
    }

    void secondSaveReplacesFirst()
    {
        const QString key = u"proxy_pass_1"_s;
        QVERIFY(await(keychain.save(key, u"first"_s)));
        QVERIFY(await(keychain.save(key, u"second"_s)));
        QCOMPARE(shown(await(keychain.load(key))), u"second"_s);
        QCOMPARE(StorageTestKeyring::itemsFor(key).size(), 1);
    }

    // Items written by other tools under the same attributes are the same items.
    void itemsAreFoundByTheirAttributes()
    {
        QVERIFY(await(keychain.save(u"proxy_pass_2"_s, u"v"_s)));
        const QList<StorageTestKeyring::Item> items = StorageTestKeyring::itemsFor(u"proxy_pass_2"_s);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].attributes.value(u"service"_s), u"com.orlund.Tessaro"_s);
        QCOMPARE(items[0].attributes.value(u"account"_s), u"proxy_pass_2"_s);
        QCOMPARE(items[0].collection, StorageTestKeyring::defaultCollectionPath());

        QVERIFY(StorageTestKeyring::store(u"page_token_written_elsewhere"_s, u"from secret-tool"_s));
        QVERIFY(StorageTestKeyring::storeForeignItem(u"another.service"_s, u"page_token_foreign"_s, u"x"_s));
        QCOMPARE(shown(await(keychain.load(u"page_token_written_elsewhere"_s))), u"from secret-tool"_s);
        QCOMPARE(shown(await(keychain.load(u"page_token_foreign"_s))), none);
    }

    void valueWithoutUtf8FormIsRefused()
    {
        const QString loneSurrogate(QChar(0xD800));
        const Result<void> saved = await(keychain.save(u"k"_s, loneSurrogate));
        QVERIFY(!saved);
        QCOMPARE(saved.error().code, int(KeychainService::failed));
        QCOMPARE(shown(await(keychain.load(u"k"_s))), none);
    }

    // A locked collection is reported at once (no prompt can be answered here), nothing stored is
    // touched, and the same calls succeed once it is unlocked.
    void lockedCollectionFailsAtOnceAndKeepsItsItems()
    {
        QVERIFY(await(keychain.save(u"proxy_pass_locked"_s, u"old-secret-value"_s)));
        QVERIFY(StorageTestKeyring::lockDefaultCollection());

        const auto read = await(keychain.load(u"proxy_pass_locked"_s));
        QVERIFY(!read);
        QCOMPARE(read.error().code, int(KeychainService::locked));
        QCOMPARE(read.error().message, KeychainService::lockedMessage());
        const Result<void> saved = await(keychain.save(u"proxy_pass_locked"_s, u"new-secret-value"_s));
        QVERIFY(!saved);
        QCOMPARE(saved.error().code, int(KeychainService::locked));
        const Result<void> removed = await(keychain.remove(u"proxy_pass_locked"_s));
        QVERIFY(!removed);
        QCOMPARE(removed.error().code, int(KeychainService::locked));

        const QString log = AppLogger::shared().readCurrentLog();
        const QString prefix = u"[ERROR] KeychainService: Lỗi lưu key 'proxy_pass_locked': "_s;
        QVERIFY2(log.contains(prefix), qPrintable(log));
        QVERIFY(!log.contains(u"secret-value"_s));

        QVERIFY(StorageTestKeyring::unlockDefaultCollection());
        QCOMPARE(shown(await(keychain.load(u"proxy_pass_locked"_s))), u"old-secret-value"_s);
        QVERIFY(await(keychain.save(u"proxy_pass_locked"_s, u"new-secret-value"_s)));
        QCOMPARE(StorageTestKeyring::storedValue(u"proxy_pass_locked"_s), u"new-secret-value"_s);
    }

    // The GUI thread keeps turning while the service works: every call returns before it is answered.
    void callsReturnBeforeTheServiceAnswers()
    {
        auto task = keychain.save(u"proxy_pass_async"_s, u"v"_s);
        QVERIFY(!task.isReady());
        QVERIFY(await(std::move(task)));
        auto read = keychain.load(u"proxy_pass_async"_s);
        QVERIFY(!read.isReady());
        QCOMPARE(shown(await(std::move(read))), u"v"_s);
    }
};

QTEST_GUILESS_MAIN(TestKeychainService)
#include "tst_keychainservice.moc"
