#include "StorageTestKeyring.h"
#include "diagnostics/AppLogger.h"
#include "storage/KeychainService.h"
#include "support/TestEnvironment.h"

#include <QTest>

using namespace Qt::StringLiterals;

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
    void init() { QVERIFY(StorageTestKeyring::removeAllItems(keychain)); }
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

        QVERIFY(keychain.save(key, value));
        const std::optional<QString> loaded = keychain.load(key);
        QVERIFY(loaded.has_value());
        QCOMPARE(*loaded, value);
        QCOMPARE(loaded->isNull(), false);

        QVERIFY(keychain.remove(key));
        QCOMPARE(keychain.load(key), std::nullopt);
        QVERIFY(keychain.remove(key));
        QVERIFY(keychain.remove(u"never_stored"_s));
    }

    void secondSaveReplacesFirst()
    {
        const QString key = u"proxy_pass_1"_s;
        QVERIFY(keychain.save(key, u"first"_s));
        QVERIFY(keychain.save(key, u"second"_s));
        QCOMPARE(keychain.load(key), u"second"_s);
        QCOMPARE(StorageTestKeyring::itemsFor(key).size(), 1);
    }

    void itemCarriesServiceAndAccountInDefaultCollection()
    {
        QVERIFY(keychain.save(u"proxy_pass_2"_s, u"v"_s));
        const QList<StorageTestKeyring::Item> items = StorageTestKeyring::itemsFor(u"proxy_pass_2"_s);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].attributes.value(u"service"_s), u"com.orlund.Tessaro"_s);
        QCOMPARE(items[0].attributes.value(u"account"_s), u"proxy_pass_2"_s);
        QCOMPARE(items[0].collection, StorageTestKeyring::defaultCollectionPath());
    }

    void valueWithoutUtf8FormIsRefused()
    {
        const QString loneSurrogate(QChar(0xD800));
        QVERIFY(!keychain.save(u"k"_s, loneSurrogate));
        QCOMPARE(keychain.load(u"k"_s), std::nullopt);
    }

    void loadAllReadsTheServiceInOneCall()
    {
        for (int i = 0; i < 5; ++i)
            QVERIFY(keychain.save(u"page_token_"_s + QString::number(i), u"t"_s + QString::number(i)));
        QVERIFY(StorageTestKeyring::storeForeignItem(u"another.service"_s, u"page_token_0"_s, u"foreign"_s));
        keychain.resetCallCounts();

        const auto all = keychain.loadAll();
        QVERIFY(all.has_value());
        QCOMPARE(all->size(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(all->value(u"page_token_"_s + QString::number(i)), u"t"_s + QString::number(i));
        QCOMPARE(keychain.callCounts().loadAll, 1);
        QCOMPARE(keychain.callCounts().total(), 1);
    }

    // A locked collection that cannot be unlocked (no prompt can be shown here) refuses writes.
    void refusedSaveIsLoggedWithoutTheValue()
    {
        QVERIFY(keychain.save(u"proxy_pass_locked"_s, u"old-secret-value"_s));
        QVERIFY(StorageTestKeyring::lockDefaultCollection());

        QVERIFY(!keychain.save(u"proxy_pass_locked"_s, u"new-secret-value"_s));
        QCOMPARE(keychain.loadAll(), std::nullopt);

        AppLogger::shared().flush();
        const QString log = AppLogger::shared().readCurrentLog();
        const QString prefix = u"[ERROR] KeychainService: Lỗi lưu key 'proxy_pass_locked': "_s;
        QVERIFY2(log.contains(prefix), qPrintable(log));
        QVERIFY(!log.contains(u"secret-value"_s));

        QVERIFY(StorageTestKeyring::unlockDefaultCollection());
        QCOMPARE(keychain.load(u"proxy_pass_locked"_s), u"old-secret-value"_s);
    }
};

QTEST_GUILESS_MAIN(TestKeychainService)
#include "tst_keychainservice.moc"
