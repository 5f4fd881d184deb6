/*
 * Drives AccountsViewModel against the process-wide DataStore in an isolated data folder and
 * compares the model's list, the store's list and the names written to accounts.json. A test seeds
 * the store through StoredSecrets before it creates the model, since the constructor reads the
 * list. It then calls the model, counts its signals with QSignalSpy where notices matter, and
 * mostly ends in verifyStoreMatches. The store outlives the tests, so init() empties it before
 * each one and no test depends on what another left behind.
 */
#include "diagnostics/DeviceIdentity.h"
#include "storage/DataStore.h"
#include "support/SampleRecords.h"
#include "support/StoredSecrets.h"
#include "support/TestEnvironment.h"
#include "viewmodels/AccountsViewModel.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Stored a day ago, so that an account added by a test is the newer one.
Account storedAccount(const QString& name)
{
    return sampleAccount(name, QDateTime::currentDateTimeUtc().addDays(-1));
}

// Reads the bytes from disk instead of asking the store, so that a check sees what was really
// written. A file that cannot be opened gives an empty array, which looks the same as an empty
// file.
QByteArray accountsFile()
{
    QFile file(TestEnvironment::dataFolder() + u"/accounts.json"_s);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the order of the array in the file. Text that does not parse, or is no array, gives an
// empty list, because array() of such a document is empty.
QStringList namesInFile()
{
    QStringList names;
    for (const QJsonValue& v : QJsonDocument::fromJson(accountsFile()).array())
        names << v[u"name"_s].toString();
    return names;
}
} // namespace

// Qt Test runs the private slots as tests: initTestCase() once, init() before each test and each
// data row, and a slot ending in _data supplies the rows of its namesake. verifyStoreMatches is an
// ordinary private method, so it is not run as a test.
class TestAccountsViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void creationReadsTheStoredListAndSelectsNothing_data();
    void creationReadsTheStoredListAndSelectsNothing();
    void addAccountNamesIt_data();
    void addAccountNamesIt();
    void addAccountRecordsTheDeviceStoresAndSelects();
    void updateAccountReplacesTheStoredAccount();
    void updateAccountStoresTheOwnSessionAsEdited_data();
    void updateAccountStoresTheOwnSessionAsEdited();
    void updateAccountWithAnUnknownIdChangesNothing();
    void deleteAccountMovesTheSelection_data();
    void deleteAccountMovesTheSelection();
    void deleteAccountRemovesItsPages();
    void selectAccountIsUnconditional();
    void loadAccountsRefreshesTheSelection();

private:
    void verifyStoreMatches(const AccountsViewModel& model);
    // The same store that a default-constructed model uses, which is why data saved here shows up
    // in the models and their writes can be read back here.
    DataStore& m_store = DataStore::shared();
};

void TestAccountsViewModel::initTestCase()
{
    // Checked before anything is written, because init() overwrites the saved accounts and pages
    // with empty lists. When this check fails, Qt Test does not run the test functions at all.
    QVERIFY(TestEnvironment::isIsolated());
    TestEnvironment::setUpApplication();
}

void TestAccountsViewModel::init()
{
    StoredSecrets::saveAccounts(m_store, {});
    StoredSecrets::savePages(m_store, {});
}

// Compares the whole records through the store, then the names through the raw file. A failed
// check returns from this helper only: the test is marked as failed, but the calling function goes
// on.
void TestAccountsViewModel::verifyStoreMatches(const AccountsViewModel& model)
{
    // List equality goes element by element, so the order of the accounts has to agree as well.
    QVERIFY(m_store.loadAccounts() == model.accounts());
    QStringList names;
    for (const Account& a : model.accounts())
        names << a.name;
    QCOMPARE(namesInFile(), names);
}

void TestAccountsViewModel::creationReadsTheStoredListAndSelectsNothing_data()
{
    QTest::addColumn<int>("stored");
    QTest::newRow("none stored") << 0;
    QTest::newRow("three stored") << 3;
}

void TestAccountsViewModel::creationReadsTheStoredListAndSelectsNothing()
{
    QFETCH(int, stored);
    QList<Account> accounts;
    for (int i = 0; i < stored; ++i)
        accounts << storedAccount(u"Account %1"_s.arg(i));
    StoredSecrets::saveAccounts(m_store, accounts);

    // Created after the save, because the constructor is what reads the list; the test makes no
    // call to loadAccounts().
    AccountsViewModel model;
    QVERIFY(model.accounts() == accounts);
    QVERIFY(!model.selectedAccount());
}

void TestAccountsViewModel::addAccountNamesIt_data()
{
    QTest::addColumn<int>("accountsBefore");
    QTest::addColumn<int>("deletedBefore");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty, first account") << 0 << 0 << QString() << u"Tài khoản 1"_s;
    // Three accounts are added and the first and last deleted, which leaves one. The expected
    // number is that one plus one, so 2; a counter that kept running would give 4.
    QTest::newRow("empty, after two of three deleted") << 3 << 2 << QString() << u"Tài khoản 2"_s;
    // A single space counts as a given name: it is neither trimmed nor replaced by a numbered one.
    QTest::newRow("one space stays") << 1 << 0 << u" "_s << u" "_s;
    QTest::newRow("given name") << 1 << 0 << u"Bán hàng"_s << u"Bán hàng"_s;
}

void TestAccountsViewModel::addAccountNamesIt()
{
    QFETCH(int, accountsBefore);
    QFETCH(int, deletedBefore);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    AccountsViewModel model;
    for (int i = 0; i < accountsBefore; ++i)
        model.addAccount(QString(), QString(), 0, QString(), QString(), false);
    // Delete the first and the last, so that "Tài khoản 2" is left: the new name repeats it.
    for (int i = 0; i < deletedBefore; ++i)
        model.deleteAccount(i % 2 == 0 ? model.accounts().first() : model.accounts().last());

    // The result is not awaited, so the checks below require an add without a proxy password to be
    // complete, file included, when the call returns.
    model.addAccount(name, QString(), 0, QString(), QString(), false);
    QCOMPARE(model.accounts().last().name, expected);
    QCOMPARE(model.selectedAccount()->id, model.accounts().last().id);
    verifyStoreMatches(model);
}

void TestAccountsViewModel::addAccountRecordsTheDeviceStoresAndSelects()
{
    AccountsViewModel model;
    QSignalSpy accountsChanged(&model, &AccountsViewModel::accountsChanged);
    QSignalSpy selectionChanged(&model, &AccountsViewModel::selectedAccountChanged);
    // With a second of slack, a createdAt cut down to whole seconds still passes the lower bound
    // checked further down.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);

    // waitFor turns the event loop until the task has ended and hands back its bool, so the checks
    // below start after the password has reached the keychain.
    QVERIFY(QCoro::waitFor(
        model.addAccount(u"Một"_s, u"proxy.local"_s, 3128, u"user"_s, u"secret-pass"_s, true)));
    // The second trailing false is the own-session flag. The call before leaves that argument out
    // and so takes the default.
    QVERIFY(QCoro::waitFor(model.addAccount(u"Hai"_s, QString(), 0, QString(), QString(), false, false)));

    // One notice of each kind per add: no intermediate state is announced, not even while the
    // password is being stored.
    QCOMPARE(accountsChanged.count(), 2);
    QCOMPARE(selectionChanged.count(), 2);
    QCOMPARE(model.accounts().size(), 2);
    const Account first = model.accounts().first();
    const Account second = model.accounts().last();
    QCOMPARE(first.name, u"Một"_s);
    QCOMPARE(first.proxyHost, u"proxy.local"_s);
    QCOMPARE(first.proxyPort, 3128);
    QCOMPARE(first.proxyUsername, u"user"_s);
    // The password went to the keychain, not into the list.
    QCOMPARE(first.proxyPassword, QString());
    // Read back through the account's own record, which shows that the stored password can still
    // be found although the list holds an empty one.
    QCOMPARE(StoredSecrets::proxyPassword(m_store, first), u"secret-pass"_s);
    QVERIFY(first.proxyEnabled);
    QCOMPARE(first.deviceId, machineIdentifier());
    QCOMPARE(first.deviceName, DeviceIdentity::computerName());
    QVERIFY(!first.deviceName.isEmpty());
    QCOMPARE(second.deviceId, first.deviceId);
    QVERIFY(second.id != first.id);
    // A new account has a browser session of its own unless the caller says otherwise.
    QVERIFY(first.ownBrowserSession);
    QVERIFY(!second.ownBrowserSession);
    QVERIFY(first.createdAt >= before && first.createdAt <= QDateTime::currentDateTimeUtc());
    // Compares the whole record, so the selection has to be the finished account and not an
    // earlier draft with the same id.
    QVERIFY(*model.selectedAccount() == second);
    verifyStoreMatches(model);
    // The password went to the keyring, not into the file.
    QVERIFY(!accountsFile().contains("secret-pass"));
}

void TestAccountsViewModel::updateAccountReplacesTheStoredAccount()
{
    const QList<Account> accounts { storedAccount(u"A"_s), storedAccount(u"B"_s) };
    StoredSecrets::saveAccounts(m_store, accounts);
    AccountsViewModel model;
    // Selected before the spy exists, so that this change is not counted below.
    model.selectAccount(accounts[0]);

    // Editing another account leaves the selection alone.
    QSignalSpy selectionChanged(&model, &AccountsViewModel::selectedAccountChanged);
    // An edited copy keeps the id of the original, and that id is what the model finds the stored
    // element by.
    Account b = accounts[1];
    b.name = u"B2"_s;
    model.updateAccount(b);
    // Still at index 1: the account is replaced in place and not moved to the end.
    QCOMPARE(model.accounts()[1].name, u"B2"_s);
    QCOMPARE(selectionChanged.count(), 0);
    verifyStoreMatches(model);

    // Editing the selected one shows the new values under the same id.
    Account a = accounts[0];
    a.name = u"A2"_s;
    a.proxyEnabled = true;
    model.updateAccount(a);
    // The spy spans both edits, so the count goes from 0 after B to 1 after A.
    QCOMPARE(selectionChanged.count(), 1);
    QVERIFY(*model.selectedAccount() == a);
    QCOMPARE(model.selectedAccount()->id, accounts[0].id);
    QCOMPARE(model.accounts().size(), 2);
    verifyStoreMatches(model);
}

// The four rows cover both values, kept and changed. A flag carried over from the stored account
// fails the two changed rows, and one reset to a fixed default fails two rows as well.
void TestAccountsViewModel::updateAccountStoresTheOwnSessionAsEdited_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("edited");
    QTest::newRow("shared kept") << false << false;
    QTest::newRow("shared to own") << false << true;
    QTest::newRow("own kept") << true << true;
    QTest::newRow("own to shared") << true << false;
}

void TestAccountsViewModel::updateAccountStoresTheOwnSessionAsEdited()
{
    QFETCH(bool, stored);
    QFETCH(bool, edited);
    Account account = storedAccount(u"A"_s);
    account.ownBrowserSession = stored;
    StoredSecrets::saveAccounts(m_store, { account });
    AccountsViewModel model;
    // Makes sure that the flag came through saving and loading before the edit is judged.
    QCOMPARE(model.accounts().first().ownBrowserSession, stored);

    // With the name changed too, the rows where the flag stays as it was still have an edit to
    // write.
    account.name = u"A2"_s;
    account.ownBrowserSession = edited;
    QVERIFY(QCoro::waitFor(model.updateAccount(account)));
    QCOMPARE(model.accounts().first().ownBrowserSession, edited);
    verifyStoreMatches(model);
    // Looks the key up in the file itself. A missing key gives an undefined value, which is not
    // equal to false, so the shared case must be written out and not just omitted.
    const QJsonValue written
        = QJsonDocument::fromJson(accountsFile()).array().first()[u"ownBrowserSession"_s];
    QCOMPARE(written, QJsonValue(edited));
}

void TestAccountsViewModel::updateAccountWithAnUnknownIdChangesNothing()
{
    StoredSecrets::saveAccounts(m_store, { storedAccount(u"A"_s) });
    AccountsViewModel model;
    // Kept for comparing contents. Equal contents alone would not reveal a rewrite with the same
    // bytes, which is why the file's time is checked as well.
    const QByteArray fileBefore = accountsFile();
    // Dated an hour back, so that any write, however soon, shows in the time.
    const QDateTime writtenBefore = QDateTime::currentDateTimeUtc().addSecs(-3600);
    {
        // The time can be set only on an open file, and ReadWrite opens it without truncating it.
        // The inner scope closes the file before the model acts.
        QFile file(TestEnvironment::dataFolder() + u"/accounts.json"_s);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(writtenBefore, QFileDevice::FileModificationTime));
    }
    QSignalSpy accountsChanged(&model, &AccountsViewModel::accountsChanged);

    model.updateAccount(storedAccount(u"stranger"_s));
    QCOMPARE(accountsChanged.count(), 0);
    QCOMPARE(model.accounts().size(), 1);
    QCOMPARE(accountsFile(), fileBefore);
    QCOMPARE(QFileInfo(TestEnvironment::dataFolder() + u"/accounts.json"_s).lastModified(), writtenBefore);
}

void TestAccountsViewModel::deleteAccountMovesTheSelection_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selected"); // -1: none
    QTest::addColumn<int>("deleted");
    QTest::addColumn<int>("expectedSelection"); // index in the list after the delete, -1: none
    // Indexes 0 and 2 of the old list remain and the selection goes to the new index 0, the first
    // account left, not to the one that moved into the gap.
    QTest::newRow("selected of three") << 3 << 1 << 1 << 0;
    // The old index 1 has moved up to 0 and becomes the selection.
    QTest::newRow("selected first of three") << 3 << 0 << 0 << 0;
    QTest::newRow("the only account") << 1 << 0 << 0 << -1;
    // The selection stays on the same account, whose index drops from 2 to 1 because an earlier
    // element went.
    QTest::newRow("not the selected one") << 3 << 2 << 0 << 1;
    // Deleting does not select anything when nothing was selected before.
    QTest::newRow("nothing selected") << 2 << -1 << 0 << -1;
}

void TestAccountsViewModel::deleteAccountMovesTheSelection()
{
    QFETCH(int, count);
    QFETCH(int, selected);
    QFETCH(int, deleted);
    QFETCH(int, expectedSelection);
    QList<Account> accounts;
    for (int i = 0; i < count; ++i)
        accounts << storedAccount(u"Account %1"_s.arg(i));
    StoredSecrets::saveAccounts(m_store, accounts);
    AccountsViewModel model;
    if (selected >= 0)
        model.selectAccount(accounts[selected]);

    model.deleteAccount(accounts[deleted]);
    QCOMPARE(model.accounts().size(), count - 1);
    QVERIFY(!ids(model.accounts()).contains(accounts[deleted].id));
    // The -1 case is taken first, since it is a marker and not an index that may be used on the
    // list.
    if (expectedSelection < 0)
        QVERIFY(!model.selectedAccount());
    else
        QCOMPARE(model.selectedAccount()->id, model.accounts()[expectedSelection].id);
    verifyStoreMatches(model);
}

void TestAccountsViewModel::deleteAccountRemovesItsPages()
{
    const Account a = storedAccount(u"A"_s);
    const Account b = storedAccount(u"B"_s);
    StoredSecrets::saveAccounts(m_store, { a, b });
    PageConfig pa;
    pa.id = QUuid::createUuid();
    pa.accountId = a.id;
    pa.pageId = u"1"_s;
    pa.createdAt = QDateTime::currentDateTimeUtc();
    // A copy, so both entries have the same pageId and differ in id and accountId. A removal that
    // went by pageId would take B's entry too.
    PageConfig pb = pa;
    pb.id = QUuid::createUuid();
    pb.accountId = b.id;
    StoredSecrets::savePages(m_store, { pa, pb });

    AccountsViewModel model;
    model.deleteAccount(a);
    // Asks the store directly, because the accounts model is what has to clear the pages away; no
    // pages model takes part.
    QCOMPARE(ids(m_store.loadPages()), ids(QList<PageConfig>({ pb })));
    verifyStoreMatches(model);
}

void TestAccountsViewModel::selectAccountIsUnconditional()
{
    const Account a = storedAccount(u"A"_s);
    StoredSecrets::saveAccounts(m_store, { a });
    AccountsViewModel model;
    QSignalSpy selectionChanged(&model, &AccountsViewModel::selectedAccountChanged);

    model.selectAccount(a);
    QCOMPARE(selectionChanged.count(), 1);
    // The same account again: set again, nothing for an observer to see.
    model.selectAccount(a);
    QCOMPARE(selectionChanged.count(), 1);
    QCOMPARE(model.selectedAccount()->id, a.id);

    // An account that is not in the list is selected all the same.
    const Account stranger = storedAccount(u"stranger"_s);
    model.selectAccount(stranger);
    QCOMPARE(selectionChanged.count(), 2);
    QCOMPARE(model.selectedAccount()->id, stranger.id);
    // Selecting the stranger does not add it to the list.
    QCOMPARE(model.accounts().size(), 1);
}

void TestAccountsViewModel::loadAccountsRefreshesTheSelection()
{
    const Account a = storedAccount(u"A"_s);
    const Account b = storedAccount(u"B"_s);
    StoredSecrets::saveAccounts(m_store, { a, b });
    AccountsViewModel model;

    // A selected copy with old values is replaced by the stored element.
    Account stale = a;
    stale.name = u"stale"_s;
    // The stale copy has the id of a stored account but another name, so the reload has to match
    // by id and take over the stored values.
    model.selectAccount(stale);
    model.loadAccounts();
    QVERIFY(*model.selectedAccount() == a);

    // A selection that no longer exists is dropped, and nothing else is selected.
    model.selectAccount(storedAccount(u"gone"_s));
    model.loadAccounts();
    QVERIFY(!model.selectedAccount());
    // This load starts without a selection, and it must not pick the first account either.
    model.loadAccounts();
    QVERIFY(!model.selectedAccount());
}

// Builds a main() with a QCoreApplication, which is enough for event loop and signals without a
// display. The moc file follows because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(TestAccountsViewModel)
#include "tst_accountsviewmodel.moc"
