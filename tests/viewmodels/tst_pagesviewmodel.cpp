/*
 * Drives PagesViewModel against a DataStore and a fake Graph server that lives in the test
 * process. Adding a Page checks its token with the server, puts the token into the keyring and the
 * entry into pages.json, and then fetches the picture in the background. The server runs on the
 * test's own thread, so requests move on only while waitFor, a QTRY macro or a spy's wait() turns
 * the event loop. Downloads can outlive the call that started them, so tests that start one
 * generally wait for its file, notice or log line before they end. To show that nothing was
 * started, some tests start a later, known download and check that it is the only one.
 */
#include "StorageTestKeyring.h"
#include "graph/MetaGraphClient.h"
#include "storage/DataStore.h"
#include "storage/KeychainService.h"
#include "support/FakeGraphServer.h"
#include "support/LogLines.h"
#include "support/RecordingProxy.h"
#include "support/SampleRecords.h"
#include "support/StoredSecrets.h"
#include "support/TestEnvironment.h"
#include "viewmodels/PagesViewModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
// A token with characters that change under percent-encoding, so every written form of it is
// looked for. One per case: the fake server keeps what it was told about a token.
QString secretToken(const QString& tag)
{
    // The word "secret" has no character that percent-encoding changes, so a search for it finds
    // the token in plain and in encoded text alike.
    return u"EAAGsecret+tok/en="_s + tag;
}

// Stored a day ago, so that a Page added by a test is the newer one.
PageConfig storedPage(const Account& account, const QString& pageId)
{
    return samplePage(account, pageId, QDateTime::currentDateTimeUtc().addDays(-1));
}

QString picturePath(const QString& id)
{
    return DataStore::shared().localAvatarPath(id);
}

QString picturePathOnServer(const QString& id)
{
    // The version prefix has to agree with the one the client sends, because the server's record
    // is compared by full path.
    return u"/v25.0/"_s + id + u"/picture"_s;
}

// Port 0 lets the system choose a free port. The probe closes when the function returns, so
// nothing listens on that port any more and a connection to it is refused.
QString refusedBase()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return u"http://127.0.0.1:%1"_s.arg(probe.serverPort());
}

// Picks log lines by the start of their message and keeps their order, so that a test can count
// one kind of line apart from the rest.
QList<LogLines::Line> linesStartingWith(const QString& prefix)
{
    QList<LogLines::Line> lines;
    for (const LogLines::Line& line : LogLines::today()) {
        if (line.message.startsWith(prefix))
            lines << line;
    }
    return lines;
}

// The picture requests the server has seen, in order.
QStringList pictureRequests(const FakeGraphServer& graph)
{
    QStringList paths;
    for (const FakeGraphServer::Request& request : graph.requests()) {
        // Goes by the ending, so a request for the image itself, such as /content/1801.jpg, is not
        // counted as a further picture request.
        if (request.path.endsWith(u"/picture"_s))
            paths << request.path;
    }
    return paths;
}

// The raw bytes serve two purposes: showing that a refused add left the file as it was, and
// looking for token text on disk. A file that cannot be opened reads as empty.
QByteArray pagesFile()
{
    QFile file(TestEnvironment::dataFolder() + u"/pages.json"_s);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

// One server and one store serve all the tests. What the server was told about tokens stays from
// test to test, so tests use Page ids or tokens of their own.
class TestPagesViewModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void loadingAnAccountWithoutPagesStartsNothing();
    void loadingKeepsOrDropsTheSelection();
    void addPageStoresSelectsAndFetchesThePicture_data();
    void addPageStoresSelectsAndFetchesThePicture();
    void addPageWhoseTokenCheckFails_data();
    void addPageWhoseTokenCheckFails();
    void addPageWithTheKeyringLocked_data();
    void addPageWithTheKeyringLocked();
    void addPageRefusesAPageTheAccountHas();
    void theSamePageInTwoAccounts();
    void addPagesStoresThemAllInOrder();
    void addPagesKeepsTheOthersWhenSomeFail_data();
    void addPagesKeepsTheOthersWhenSomeFail();
    void downloadsStartOnlyForUncachedPictures();
    void aLateDownloadStillWritesItsFile_data();
    void aLateDownloadStillWritesItsFile();
    void aDownloadOutlivingItsStoreIsDropped();
    void aFailedPictureDownloadIsLogged_data();
    void aFailedPictureDownloadIsLogged();
    void theMainThreadKeepsTurningWhileTheGraphApiIsSlow();
    void deletePageMovesTheSelection_data();
    void deletePageMovesTheSelection();

private:
    void verifyStoreMatches(const PagesViewModel& model);

    DataStore& m_store = DataStore::shared();
    FakeGraphServer m_graph;
};

void TestPagesViewModel::initTestCase()
{
    // init() empties the saved lists and deletes the picture folder, so the isolated folder has to
    // be confirmed first. A failure here keeps the tests from running.
    QVERIFY(TestEnvironment::isIsolated());
    TestEnvironment::setUpApplication();
    // Port 0 would mean that the server is not listening, and the tests would then fail one by one
    // for a reason hard to see.
    QVERIFY(m_graph.port() != 0);
}

void TestPagesViewModel::init()
{
    // Set again before each test, because the rows for a refused connection and a time-out point
    // the API address elsewhere.
    m_graph.useAsGraphApi();
    m_graph.setDelay(0ms);
    m_graph.clearRequests();
    StoredSecrets::saveAccounts(m_store, {});
    StoredSecrets::savePages(m_store, {});
    // A cached picture keeps its download from starting, so leftovers would change what the next
    // test sees.
    QDir(TestEnvironment::dataFolder() + u"/avatars"_s).removeRecursively();
    // Several tests require an empty log or an exact number of lines.
    LogLines::clearToday();
}

void TestPagesViewModel::verifyStoreMatches(const PagesViewModel& model)
{
    // Needs a loaded account. The check comes first because the next line dereferences the
    // optional, which must not be empty.
    QVERIFY(model.currentAccountId());
    // Compares the current account's Pages only; tests that care about other accounts read the
    // whole list from the store.
    QVERIFY(m_store.pages(*model.currentAccountId()) == model.pages());
}

void TestPagesViewModel::loadingAnAccountWithoutPagesStartsNothing()
{
    const Account a = sampleAccount(u"A"_s);
    const Account b = sampleAccount(u"B"_s);
    const PageConfig b1 = storedPage(b, u"1001"_s);
    StoredSecrets::saveAccounts(m_store, { a, b });
    StoredSecrets::savePages(m_store, { b1 });
    // The server has to know the token, or B's download would fail and the notice awaited below
    // would not come.
    m_graph.addPageToken(b1.pageToken, b1.pageId, b1.pageName);
    PagesViewModel model;
    QVERIFY(!model.currentAccountId());
    QVERIFY(model.pages().isEmpty());

    // An account without Pages still becomes the current one; only the list stays empty.
    model.loadPages(a.id);
    QCOMPARE(model.currentAccountId(), a.id);
    QVERIFY(model.pages().isEmpty());
    // B's download takes the way any download of A's would have taken, behind it: once B's
    // picture is stored, anything started for A has been asked for.
    QSignalSpy pictureNotices(&m_store, &DataStore::avatarSaved);
    model.loadPages(b.id);
    QTRY_VERIFY(pictureNotices.contains(QList<QVariant> { u"1001"_s }));
    QCOMPARE(pictureRequests(m_graph), QStringList { picturePathOnServer(u"1001"_s) });

    // Brings back the state of a new model: no account, no Pages, no selection.
    model.clearPages();
    QVERIFY(!model.currentAccountId());
    QVERIFY(model.pages().isEmpty());
    QVERIFY(!model.selectedPage());
}

void TestPagesViewModel::loadingKeepsOrDropsTheSelection()
{
    const Account a = sampleAccount(u"A"_s);
    const Account b = sampleAccount(u"B"_s);
    const PageConfig a1 = storedPage(a, u"1101"_s);
    const PageConfig b1 = storedPage(b, u"1102"_s);
    StoredSecrets::saveAccounts(m_store, { a, b });
    StoredSecrets::savePages(m_store, { a1, b1 });
    // With the pictures cached, loading starts no download, so the tokens need not be registered
    // with the server.
    for (const PageConfig& page : { a1, b1 })
        m_store.saveAvatarData(page.pageId, "cached");
    PagesViewModel model;

    model.loadPages(a.id);
    // The copy has the id of a1 but another name, which makes it possible to tell whether a reload
    // keeps the selected value or replaces it with the stored one.
    PageConfig selectedCopy = a1;
    selectedCopy.pageName = u"as the dialog saw it"_s;
    model.selectPage(selectedCopy);
    // Still in the list: the selection keeps its own value.
    model.loadPages(a.id);
    QCOMPARE(model.selectedPage()->pageName, u"as the dialog saw it"_s);

    QSignalSpy selectionChanged(&model, &PagesViewModel::selectedPageChanged);
    model.loadPages(b.id);
    QVERIFY(!model.selectedPage());
    // One notice for the whole switch: the selection is dropped once and nothing is selected in
    // its place.
    QCOMPARE(selectionChanged.count(), 1);
    QCOMPARE(ids(model.pages()), ids(QList<PageConfig>({ b1 })));

    model.selectPage(b1);
    model.clearPages();
    QVERIFY(!model.selectedPage());
}

void TestPagesViewModel::addPageStoresSelectsAndFetchesThePicture_data()
{
    QTest::addColumn<bool>("withPicture");
    QTest::newRow("answer with a picture") << true;
    QTest::newRow("answer without a picture") << false;
}

void TestPagesViewModel::addPageStoresSelectsAndFetchesThePicture()
{
    QFETCH(bool, withPicture);
    const Account a = sampleAccount(u"A"_s);
    const Account b = sampleAccount(u"B"_s);
    const PageConfig a1 = storedPage(a, u"1201"_s);
    const PageConfig b1 = storedPage(b, u"1202"_s);
    const PageConfig b2 = storedPage(b, u"1203"_s);
    StoredSecrets::saveAccounts(m_store, { a, b });
    StoredSecrets::savePages(m_store, { a1, b1, b2 });
    // Only the new Page is left without a picture, so the file, notice and request checked below
    // can belong to it alone.
    for (const PageConfig& page : { a1, b1, b2 })
        m_store.saveAvatarData(page.pageId, "cached");

    // A different id, and with it a different token, per row, since the server remembers what it
    // was told.
    const QString pageId = withPicture ? u"1204"_s : u"1205"_s;
    const QString token = secretToken(pageId);
    const QString pictureUrl = m_graph.pictureURL(pageId);
    // Without a picture the answer has no address for one. The download asks by Page id, so both
    // rows end with the same stored bytes.
    m_graph.addPageToken(
        token, pageId, u"Shop Hoa"_s, withPicture ? std::optional<QString>(pictureUrl) : std::nullopt);
    const QByteArray pictureBytes = "picture of " + pageId.toLatin1();
    m_graph.setPicture(pageId, pictureBytes);

    PagesViewModel model;
    model.loadPages(a.id);
    // The spies come after loadPages(), so they count what the add does and not what the load did.
    QSignalSpy verifying(&model, &PagesViewModel::isVerifyingChanged);
    QSignalSpy changed(&model, &PagesViewModel::changed);
    QSignalSpy pictureNotices(&m_store, &DataStore::avatarSaved);

    QCoro::waitFor(model.addPage(token, a));
    // One change when the check begins and one when it ends.
    QCOMPARE(verifying.count(), 2);
    QVERIFY(!model.isVerifying());
    QVERIFY(!model.verifyError());

    QCOMPARE(model.pages().size(), 2);
    const PageConfig added = model.pages().last();
    QCOMPARE(added.accountId, a.id);
    QCOMPARE(added.pageId, pageId);
    QCOMPARE(added.pageName, u"Shop Hoa"_s);
    // The list holds an empty token; the real one has to be found in the keyring, which the next
    // line checks.
    QCOMPARE(added.pageToken, QString());
    QCOMPARE(StoredSecrets::token(m_store, added), token);
    // An address missing from the answer is kept as an empty string.
    QCOMPARE(added.pageAvatarUrl, withPicture ? pictureUrl : QString());
    QVERIFY(added.isConnected);
    QVERIFY(qAbs(added.createdAt.secsTo(QDateTime::currentDateTimeUtc())) <= 2);
    QVERIFY(*model.selectedPage() == added);
    verifyStoreMatches(model);

    // Other accounts keep their order; this account's entries come last.
    const QList<PageConfig> all = m_store.loadPages();
    // The store began as a1, b1, b2 and now holds b1, b2, a1, added: the entries of the current
    // account are taken out and put back as a block at the end.
    QCOMPARE(ids(all), ids(QList<PageConfig>({ b1, b2, a1, added })));
    QVERIFY(!pagesFile().contains("secret"));
    // The key is written even in the row where the address is empty.
    QVERIFY(pagesFile().contains("\"pageAvatarUrl\""));

    // The picture follows in the background.
    QTRY_VERIFY(QFileInfo::exists(picturePath(pageId)));
    QFile picture(picturePath(pageId));
    QVERIFY(picture.open(QIODevice::ReadOnly));
    QCOMPARE(picture.readAll(), pictureBytes);
    // The spy was there before the add, so a total of 1 means that the picture's arrival is
    // announced by this signal and the add itself is not.
    QTRY_COMPARE(changed.count(), 1);
    QTRY_VERIFY(pictureNotices.contains(QList<QVariant> { pageId }));
    // One add leads to one picture request, whether or not the token check had brought an address.
    QCOMPARE(m_graph.requestsTo(picturePathOnServer(pageId)).size(), 1);
    QVERIFY(LogLines::today().isEmpty());
}

// An exact message is given where the text is fixed. The rows with an empty one settle for any
// description and leave the rest to the checks for token text and for the log line.
void TestPagesViewModel::addPageWhoseTokenCheckFails_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("expectedMessage"); // empty: any non-empty description
    QTest::newRow("expired token")
        << u"expired"_s << u"Token của trang đã hết hạn hoặc bị thu hồi. Hãy thêm lại trang với token mới."_s;
    QTest::newRow("unknown token") << u"unknown"_s
                                   << u"Invalid OAuth access token - Cannot parse access token"_s;
    QTest::newRow("server echoes the token") << u"echo"_s << QString();
    QTest::newRow("500 with empty body") << u"500"_s << u"Lỗi kết nối (500)."_s;
    QTest::newRow("404 with a page") << u"404"_s << u"Lỗi kết nối (404)."_s;
    QTest::newRow("answer without name") << u"undecodable"_s << QString();
    QTest::newRow("connection refused") << u"refused"_s << QString();
    QTest::newRow("time-out") << u"timeout"_s << QString();
}

void TestPagesViewModel::addPageWhoseTokenCheckFails()
{
    QFETCH(QString, failure);
    QFETCH(QString, expectedMessage);
    const Account a = sampleAccount(u"A"_s);
    const PageConfig a1 = storedPage(a, u"1301"_s);
    StoredSecrets::saveAccounts(m_store, { a });
    StoredSecrets::savePages(m_store, { a1 });
    m_store.saveAvatarData(a1.pageId, "cached");

    // The row's name becomes part of the token, without its spaces, so a reply registered for one
    // row cannot answer another.
    const QString token = secretToken(QString::fromLatin1(QTest::currentDataTag()).remove(u' '));
    // Declared outside the branch that uses it, so that it still exists while the model's request
    // is running.
    SilentServer silent;
    MetaGraphTimeouts timeouts;
    // Each branch prepares the failure its row names. The "unknown" row needs no preparation,
    // since a token the server was not told about is enough, and a mistyped row name stops the
    // test at the last branch.
    if (failure == u"expired"_s)
        m_graph.addExpiredToken(token);
    else if (failure == u"echo"_s)
        m_graph.setReply(token,
            FakeGraphServer::errorEnvelope(
                400, 190, u"Malformed access token "_s + token + u" for /me?access_token="_s + token));
    else if (failure == u"500"_s)
        m_graph.setReply(token, FakeGraphServer::Reply { 500, {}, "text/plain", {} });
    else if (failure == u"404"_s)
        m_graph.setReply(token, FakeGraphServer::Reply { 404, "<html>Not Found</html>", "text/html", {} });
    else if (failure == u"undecodable"_s)
        m_graph.setReply(token, FakeGraphServer::Reply { 200, R"({"id":"1302"})", "application/json", {} });
    else if (failure == u"refused"_s)
        QSettings().setValue(u"graph_api_base_url"_s, refusedBase());
    else if (failure == u"timeout"_s) {
        silent.useAsGraphApi();
        // Short limits keep this row quick. They have to be set before the model is built, because
        // they are handed to its constructor.
        timeouts = MetaGraphTimeouts { 300ms, 600ms };
    } else if (failure != u"unknown"_s)
        QFAIL("unknown row");

    PagesViewModel model(m_store, nullptr, timeouts);
    model.loadPages(a.id);
    // A selection is made beforehand so that a failed add can be seen to leave it alone.
    model.selectPage(a1);
    const QByteArray fileBefore = pagesFile();

    QCoro::waitFor(model.addPage(token, a));
    QVERIFY(!model.isVerifying());
    QVERIFY(model.verifyError());
    const QString description = *model.verifyError();
    QVERIFY(!description.isEmpty());
    if (!expectedMessage.isEmpty())
        QCOMPARE(description, expectedMessage);

    const QList<LogLines::Line> lines = LogLines::today();
    // Exactly one line per failure, with the same text that the dialog gets.
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().level, u"ERROR"_s);
    QCOMPARE(lines.first().message, u"PagesVM: Lỗi khi thêm trang: "_s + description);

    // No form of the token reaches the dialog or the log.
    for (const QString& form : { token, MetaGraphClient::encodeToken(token), u"secret"_s }) {
        // The fixed word is searched for as well as the plain and the encoded token, which also
        // catches a partly cut or differently written form that still contains it.
        QVERIFY2(!description.contains(form), qPrintable(description));
        QVERIFY2(!lines.first().message.contains(form), qPrintable(lines.first().message));
    }

    QCOMPARE(ids(model.pages()), ids(QList<PageConfig>({ a1 })));
    QCOMPARE(model.selectedPage()->id, a1.id);
    // Byte for byte: the failed add must not reorder or otherwise change the stored entries.
    QCOMPARE(pagesFile(), fileBefore);
    QCOMPARE(ids(m_store.loadPages()), ids(QList<PageConfig>({ a1 })));
    // A picture download would have been sent before addPage ended.
    QVERIFY(m_graph.roundTrip());
    QCOMPARE(pictureRequests(m_graph), QStringList());
}

void TestPagesViewModel::addPageWithTheKeyringLocked_data()
{
    QTest::addColumn<bool>("proxyLogin");
    // With a proxy login the locked keyring stops the add before the token is checked. Without one
    // the check goes through, and the add fails when the token is to be stored.
    QTest::newRow("proxy password unreadable") << true;
    QTest::newRow("token not storable") << false;
}

// Nothing is added and the model says why; once unlocked, the same add succeeds.
void TestPagesViewModel::addPageWithTheKeyringLocked()
{
    QFETCH(bool, proxyLogin);
    Account a = sampleAccount(u"A"_s);
    // With a login, the proxy's password must come from the keyring before the token is checked.
    RecordingProxy proxy;
    proxy.requireCredentials(u"user"_s, u"pw"_s);
    // The row without a login also switches the proxy off, so its request goes straight to the
    // fake server.
    a.proxyEnabled = proxyLogin;
    a.proxyHost = u"127.0.0.1"_s;
    a.proxyPort = proxy.port();
    a.proxyUsername = proxyLogin ? u"user"_s : QString();
    a.proxyPassword = proxyLogin ? u"pw"_s : QString();
    // Saved while the keyring is still open, because the proxy password is stored there.
    StoredSecrets::saveAccounts(m_store, { a });
    const QString token = u"PAGE-LOCKED-1451"_s;
    m_graph.addPageToken(token, u"1451"_s, u"Shop Khóa"_s);

    KeychainService keychain;
    // Opens the same folder as the shared store and so finds the account saved above. Being
    // declared before the model, it is destroyed after it.
    DataStore store(TestEnvironment::dataFolder(), keychain);
    QVERIFY(StorageTestKeyring::lockDefaultCollection());
    // A failed check returns early, and the guard then opens the keyring for the tests that
    // follow. On the normal path it runs once more after the unlock further down.
    auto unlock = qScopeGuard([] { StorageTestKeyring::unlockDefaultCollection(); });
    PagesViewModel model(store);
    model.loadPages(a.id);
    QCoro::waitFor(model.addPage(token, a));
    QVERIFY(model.verifyError());
    // Looks for the locked message inside the text, since the model may put words of its own
    // around it.
    QVERIFY2(
        model.verifyError()->contains(KeychainService::lockedMessage()), qPrintable(*model.verifyError()));
    QVERIFY(model.pages().isEmpty());
    QVERIFY(store.loadPages().isEmpty());

    QVERIFY(StorageTestKeyring::unlockDefaultCollection());
    // The same token and account as before: the failed attempt must not leave an entry behind that
    // makes this one a duplicate.
    QCoro::waitFor(model.addPage(token, a));
    // value_or keeps the message argument valid in the passing case, when there is no error to
    // dereference.
    QVERIFY2(!model.verifyError(), qPrintable(model.verifyError().value_or(QString())));
    QCOMPARE(model.pages().size(), 1);
    QCOMPARE(StoredSecrets::token(store, model.pages().first()), token);
    // Its picture download ends here, not in the next test.
    QTRY_VERIFY(QFileInfo::exists(store.localAvatarPath(u"1451"_s)));
}

void TestPagesViewModel::addPageRefusesAPageTheAccountHas()
{
    const Account a = sampleAccount(u"A"_s);
    const PageConfig a1 = storedPage(a, u"1401"_s);
    StoredSecrets::saveAccounts(m_store, { a });
    StoredSecrets::savePages(m_store, { a1 });
    m_store.saveAvatarData(a1.pageId, "cached");
    // Another token for a Page the account already has, so the duplicate has to be recognized by
    // Page id and not by token.
    m_graph.addPageToken(u"another-token-1401"_s, u"1401"_s, u"Tiệm Bánh"_s, m_graph.pictureURL(u"1401"_s));

    PagesViewModel model;
    model.loadPages(a.id);
    QSignalSpy verifying(&model, &PagesViewModel::isVerifyingChanged);
    const QByteArray fileBefore = pagesFile();

    QCoro::waitFor(model.addPage(u"another-token-1401"_s, a));
    // The Page is named as the server reported it for this token.
    QCOMPARE(model.verifyError(), u"Page \"Tiệm Bánh\" đã tồn tại trong tài khoản này."_s);
    QVERIFY(!model.isVerifying());
    // The check runs even for a duplicate, because addPage learns the Page id only from the answer
    // to the token.
    QCOMPARE(verifying.count(), 2);
    QCOMPARE(ids(model.pages()), ids(QList<PageConfig>({ a1 })));
    // The refusal does not select the entry that is already there.
    QVERIFY(!model.selectedPage());
    QCOMPARE(pagesFile(), fileBefore);

    // A later success clears the message. Its picture download, sent after any the refusal
    // could have started, is the only one.
    m_graph.addPageToken(u"token-1402"_s, u"1402"_s, u"Tiệm Hoa"_s);
    QSignalSpy pictureNotices(&m_store, &DataStore::avatarSaved);
    QCoro::waitFor(model.addPage(u"token-1402"_s, a));
    QVERIFY(!model.verifyError());
    QTRY_VERIFY(pictureNotices.contains(QList<QVariant> { u"1402"_s }));
    QCOMPARE(pictureRequests(m_graph), QStringList { picturePathOnServer(u"1402"_s) });
    // Refusing a duplicate counts as an answer to the user and not as an error, so the log stays
    // empty.
    QVERIFY(LogLines::today().isEmpty());
}

void TestPagesViewModel::theSamePageInTwoAccounts()
{
    const Account a = sampleAccount(u"A"_s);
    const Account b = sampleAccount(u"B"_s);
    StoredSecrets::saveAccounts(m_store, { a, b });
    // One token registration serves both accounts.
    m_graph.addPageToken(u"token-1501"_s, u"1501"_s, u"Chung"_s);

    PagesViewModel model;
    model.loadPages(a.id);
    QCoro::waitFor(model.addPage(u"token-1501"_s, a));
    QVERIFY(!model.verifyError());
    model.loadPages(b.id);
    // The Page just added to A was selected; it is not in B's list, so the switch drops it.
    QVERIFY(!model.selectedPage());
    QCoro::waitFor(model.addPage(u"token-1501"_s, b));
    QVERIFY(!model.verifyError());

    const QList<PageConfig> all = m_store.loadPages();
    QCOMPARE(all.size(), 2);
    // The same Page id is allowed once per account. The entries are told apart by their own ids,
    // which the next line checks.
    QCOMPARE(all[0].pageId, all[1].pageId);
    QVERIFY(all[0].id != all[1].id);
    QCOMPARE(all[0].accountId, a.id);
    QCOMPARE(all[1].accountId, b.id);
    verifyStoreMatches(model);
    // The file is named by Page id, so both entries share one picture.
    QTRY_VERIFY(QFileInfo::exists(picturePath(u"1501"_s)));
}

void TestPagesViewModel::addPagesStoresThemAllInOrder()
{
    const Account a = sampleAccount(u"A"_s);
    const PageConfig a1 = storedPage(a, u"1551"_s);
    StoredSecrets::saveAccounts(m_store, { a });
    StoredSecrets::savePages(m_store, { a1 });
    m_store.saveAvatarData(a1.pageId, "cached");
    // The ids run 1553, 1552, 1554 on purpose: a result sorted by id would differ from the order
    // picked.
    const QList<MetaGraphClient::ResolvedPage> picked {
        { u"1553"_s, u"Ba"_s, secretToken(u"1553"_s), {} },
        { u"1552"_s, u"Hai"_s, secretToken(u"1552"_s), {} },
        { u"1554"_s, u"Bốn"_s, secretToken(u"1554"_s), {} },
    };
    for (const MetaGraphClient::ResolvedPage& page : picked)
        m_graph.addPageToken(page.accessToken, page.id, page.name);

    PagesViewModel model;
    model.loadPages(a.id);
    QSignalSpy verifying(&model, &PagesViewModel::isVerifyingChanged);
    QSignalSpy selection(&model, &PagesViewModel::selectedPageChanged);
    QSignalSpy pictureNotices(&m_store, &DataStore::avatarSaved);
    QCoro::waitFor(model.addPages(picked, a));
    QVERIFY2(!model.verifyError(), qPrintable(model.verifyError().value_or(QString())));
    QVERIFY(!model.isVerifying());
    // The whole batch counts as one check: on at the start, off at the end, with no flicker
    // between the Pages.
    QCOMPARE(verifying.count(), 2);

    // After the Page the account had, in the order they were picked, each with its own token.
    const QList<PageConfig> pages = model.pages();
    // The one Page the account had plus the three picked.
    QCOMPARE(pages.size(), 4);
    QCOMPARE(pages.first().id, a1.id);
    for (int i = 0; i < picked.size(); ++i) {
        // Shifted by one for the Page that was there before: picked 0, which is 1553, is expected
        // at index 1.
        const PageConfig& added = pages.at(i + 1);
        QCOMPARE(added.pageId, picked.at(i).id);
        QCOMPARE(added.pageName, picked.at(i).name);
        QCOMPARE(added.accountId, a.id);
        QCOMPARE(added.pageToken, QString());
        QCOMPARE(StoredSecrets::token(m_store, added), picked.at(i).accessToken);
        // The n-th token check carries the n-th picked token, so the checks go out in order, once
        // per Page, before any repeat could shift the index.
        QCOMPARE(
            m_graph.requestsTo(u"/v25.0/me"_s).at(i).queryValue(u"access_token"_s), picked.at(i).accessToken);
    }
    verifyStoreMatches(model);
    QVERIFY(!pagesFile().contains("secret"));
    // The first one added is selected, once.
    QCOMPARE(selection.count(), 1);
    QCOMPARE(model.selectedPage()->id, pages.at(1).id);
    // The pictures may arrive in any order, so each is looked for by its id. Waiting here also
    // keeps the downloads out of the next test.
    for (const MetaGraphClient::ResolvedPage& page : picked)
        QTRY_VERIFY(pictureNotices.contains(QList<QVariant> { page.id }));
    QVERIFY(LogLines::today().isEmpty());
}

void TestPagesViewModel::addPagesKeepsTheOthersWhenSomeFail_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("failing"); // ids of the Pages that fail
    // "<locked>" stands for a description that holds the keychain's locked message.
    QTest::addColumn<QString>("expectedMessage");
    QTest::newRow("the Graph check of one")
        << u"expired"_s << QStringList { u"1562"_s }
        << u"Không thêm được Page \"Hai\": Token của trang đã hết hạn hoặc bị thu hồi. Hãy thêm lại "
           u"trang với token mới."_s;
    // Pages that fail for the same reason share one sentence that lists their names.
    QTest::newRow("the Graph check of two, one reason")
        << u"expired"_s << QStringList { u"1561"_s, u"1563"_s }
        << u"Không thêm được các Page \"Một\", \"Ba\": Token của trang đã hết hạn hoặc bị thu hồi. "
           u"Hãy thêm lại trang với token mới."_s;
    // Different reasons give one line per Page, joined by a line break in the order picked.
    QTest::newRow("two, each its reason")
        << u"expired or unknown"_s << QStringList { u"1561"_s, u"1563"_s }
        << u"Không thêm được Page \"Một\": Token của trang đã hết hạn hoặc bị thu hồi. Hãy thêm lại "
           u"trang với token mới.\nKhông thêm được Page \"Ba\": Invalid OAuth access token - Cannot "
           u"parse access token"_s;
    QTest::newRow("the keychain refuses one token")
        << u"locked"_s << QStringList { u"1562"_s }
        << u"Không thêm được Page \"Hai\": Không lưu được token của trang: <locked>"_s;
    // The password is needed before any token can be checked, so here the three Pages fail
    // together with one shared message.
    QTest::newRow("the proxy password unreadable")
        << u"proxy locked"_s << QStringList { u"1561"_s, u"1562"_s, u"1563"_s }
        << u"Không thêm được các Page \"Một\", \"Hai\", \"Ba\": <locked>"_s;
    QTest::newRow("one the account has") << u"duplicate"_s << QStringList { u"1562"_s }
                                         << u"Không thêm được Page \"Hai\": Đã có trong tài khoản này."_s;
}

// The Pages that fail are named, the others are stored; a Page the account has is not asked for.
void TestPagesViewModel::addPagesKeepsTheOthersWhenSomeFail()
{
    QFETCH(QString, failure);
    QFETCH(QStringList, failing);
    QFETCH(QString, expectedMessage);
    Account a = sampleAccount(u"A"_s);
    // With a login, the proxy's password comes from the keyring before any token is checked.
    RecordingProxy proxy;
    // The other rows leave the account without a proxy, and their requests go straight to the fake
    // server.
    if (failure == u"proxy locked"_s) {
        proxy.requireCredentials(u"user"_s, u"pw"_s);
        a.proxyEnabled = true;
        a.proxyHost = u"127.0.0.1"_s;
        a.proxyPort = proxy.port();
        a.proxyUsername = u"user"_s;
        a.proxyPassword = u"pw"_s;
    }
    // Has to come before the keyring is locked below, since saving the account stores the proxy
    // password.
    StoredSecrets::saveAccounts(m_store, { a });
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).remove(u' ');
    const QList<MetaGraphClient::ResolvedPage> picked {
        { u"1561"_s, u"Một"_s, secretToken(tag + u"-1561"_s), {} },
        { u"1562"_s, u"Hai"_s, secretToken(tag + u"-1562"_s), {} },
        { u"1563"_s, u"Ba"_s, secretToken(tag + u"-1563"_s), {} },
    };
    // The third Page's token of "expired or unknown" is one the service does not know.
    for (const MetaGraphClient::ResolvedPage& page : picked) {
        // Registers the tokens as valid at first; the branches below then turn the ones that
        // should fail into expired tokens.
        if (failure != u"expired or unknown"_s || page.id != u"1563"_s)
            m_graph.addPageToken(page.accessToken, page.id, page.name);
    }
    QList<PageConfig> had;
    if (failure == u"expired"_s) {
        for (const QString& id : failing)
            m_graph.addExpiredToken(secretToken(tag + u'-' + id));
    } else if (failure == u"expired or unknown"_s) {
        m_graph.addExpiredToken(picked.at(0).accessToken);
    } else if (failure == u"duplicate"_s) {
        // The account owns this Page beforehand. Its picture is cached, so loading it starts no
        // download.
        had << storedPage(a, u"1562"_s);
        m_store.saveAvatarData(u"1562"_s, "cached");
    }

    // The application's keychain is asked again for every token; one of its own would remember.
    KeychainService keychain;
    DataStore store(TestEnvironment::dataFolder(), keychain);
    // Empty except in the duplicate row. Written before the keyring is locked, because saving
    // Pages stores their tokens.
    StoredSecrets::savePages(store, had);
    auto unlock = qScopeGuard([] { StorageTestKeyring::unlockDefaultCollection(); });
    if (failure == u"proxy locked"_s)
        QVERIFY(StorageTestKeyring::lockDefaultCollection());
    if (failure == u"locked"_s) {
        // Locked while the second Page is checked, open again once the third is asked for: only
        // the second Page's token finds the keyring locked.
        connect(&m_graph, &FakeGraphServer::requestReceived, this, [&] {
            // The token tells which Page is being checked. The request for 1561 changes nothing,
            // the one for 1562 locks the keyring so that its token cannot be stored, and the one
            // for 1563 opens it in time for its own token.
            const QString token = m_graph.requests().last().queryValue(u"access_token"_s);
            if (token == picked.at(1).accessToken)
                QVERIFY(StorageTestKeyring::lockDefaultCollection());
            else if (token == picked.at(2).accessToken)
                QVERIFY(StorageTestKeyring::unlockDefaultCollection());
        });
    }
    // The handler holds references to local variables such as picked, while the server and this
    // object live on. The connection therefore has to end with this function, also when a check
    // returns early.
    auto disconnectServer = qScopeGuard([this] { disconnect(&m_graph, nullptr, this, nullptr); });

    PagesViewModel model(store);
    model.loadPages(a.id);
    QCoro::waitFor(model.addPages(picked, a));
    QVERIFY(!model.isVerifying());
    QVERIFY(model.verifyError());
    // indexOf gives -1 when the row has no placeholder, and the message must then match exactly.
    // Otherwise the text before the placeholder has to match, and the rest only has to contain the
    // locked message.
    if (const qsizetype locked = expectedMessage.indexOf(u"<locked>"_s); locked >= 0) {
        QVERIFY2(
            model.verifyError()->startsWith(expectedMessage.left(locked)), qPrintable(*model.verifyError()));
        QVERIFY(model.verifyError()->mid(locked).contains(KeychainService::lockedMessage()));
    } else {
        QCOMPARE(*model.verifyError(), expectedMessage);
    }
    QVERIFY(!model.verifyError()->contains(u"secret"_s));

    QStringList storedIds;
    for (const PageConfig& page : store.pages(a.id))
        storedIds << page.pageId;
    // Builds the expected order: what the account had, then the picked Pages that did not fail. In
    // the duplicate row that is 1562, 1561, 1563.
    QStringList expectedIds;
    for (const PageConfig& page : std::as_const(had))
        expectedIds << page.pageId;
    for (const MetaGraphClient::ResolvedPage& page : picked) {
        if (!failing.contains(page.id))
            expectedIds << page.id;
    }
    QCOMPARE(storedIds, expectedIds);
    QVERIFY(store.pages(a.id) == model.pages());
    for (const PageConfig& page : model.pages()) {
        // Pages the account had before carry a token from the sample record, so only the new ones
        // are compared with the picked tokens.
        if (!ids(had).contains(page.id))
            QCOMPARE(StoredSecrets::token(store, page), secretToken(tag + u'-' + page.pageId));
    }
    // The first Page added is selected; none when none was.
    const auto firstAdded = std::find_if(picked.cbegin(), picked.cend(),
        [&](const MetaGraphClient::ResolvedPage& page) { return !failing.contains(page.id); });
    // Only the proxy row fails for all three and ends here. With 1561 and 1563 failing, the Page
    // expected to be selected is 1562.
    if (firstAdded == picked.cend())
        QVERIFY(!model.selectedPage());
    else
        QCOMPARE(model.selectedPage()->pageId, firstAdded->id);

    // A failure is logged with the Page's name; a Page the account has is refused without a
    // question, and without a log line.
    QStringList logged;
    for (const LogLines::Line& line : linesStartingWith(u"PagesVM: Lỗi khi thêm trang "_s))
        logged << line.message;
    if (failure == u"duplicate"_s) {
        QVERIFY(logged.isEmpty());
        // Two checks for three Pages: addPages is given the ids up front, so a duplicate can be
        // turned away without a request, unlike in addPage.
        QCOMPARE(m_graph.requestsTo(u"/v25.0/me"_s).size(), 2);
    } else {
        // One log line per failed Page, even where the message for the user joins several Pages in
        // one sentence.
        QCOMPARE(logged.size(), failing.size());
        for (const MetaGraphClient::ResolvedPage& page : picked) {
            if (failing.contains(page.id))
                QVERIFY(std::any_of(logged.cbegin(), logged.cend(), [&](const QString& line) {
                    return line.startsWith(u"PagesVM: Lỗi khi thêm trang "_s + page.name + u": "_s);
                }));
        }
        QVERIFY(!logged.join(u' ').contains(u"secret"_s));
    }
    // The pictures of the Pages added arrive before the store goes.
    for (const PageConfig& page : model.pages())
        QTRY_VERIFY(QFileInfo::exists(store.localAvatarPath(page.pageId)));
}

void TestPagesViewModel::downloadsStartOnlyForUncachedPictures()
{
    const Account a = sampleAccount(u"A"_s);
    const QList<PageConfig> pages { storedPage(a, u"1601"_s), storedPage(a, u"1602"_s),
        storedPage(a, u"1603"_s) };
    StoredSecrets::saveAccounts(m_store, { a });
    StoredSecrets::savePages(m_store, pages);
    for (const PageConfig& page : pages)
        m_graph.addPageToken(page.pageToken, page.pageId, page.pageName);
    // The delay keeps the first picture from arriving before the check that loading has not waited
    // for it.
    m_graph.setDelay(200ms);

    PagesViewModel model;
    QSignalSpy changed(&model, &PagesViewModel::changed);
    QSignalSpy pictureNotices(&m_store, &DataStore::avatarSaved);
    model.loadPages(a.id);
    // Started, not waited for.
    QVERIFY(!QFileInfo::exists(picturePath(u"1601"_s)));
    for (const PageConfig& page : pages)
        QTRY_VERIFY(QFileInfo::exists(picturePath(page.pageId)));
    // One notice per picture, not one for the whole batch.
    QTRY_COMPARE(changed.count(), 3);
    QTRY_COMPARE(pictureNotices.count(), 3);
    for (const PageConfig& page : pages) {
        const QList<FakeGraphServer::Request> asked = m_graph.requestsTo(picturePathOnServer(page.pageId));
        QCOMPARE(asked.size(), 1);
        // Each with its own Page's token.
        QCOMPARE(asked.first().queryValue(u"access_token"_s), page.pageToken);
        QCOMPARE(asked.first().queryValue(u"type"_s), u"normal"_s);
    }

    // All cached: nothing starts. Then only the last Page's picture is missing; its download
    // comes after any the model could have started for the others, in either load.
    m_graph.clearRequests();
    model.loadPages(a.id);
    // Taking the file away is enough to make the picture count as missing on the next load.
    QVERIFY(QFile::remove(picturePath(u"1603"_s)));
    // Cleared before the load, so that wait() and first() below refer to the new download.
    pictureNotices.clear();
    model.loadPages(a.id);
    QVERIFY(pictureNotices.wait());
    // The first notice after the reload has to be for 1603; a needless download of 1601 or 1602
    // would also show in the request list below.
    QCOMPARE(pictureNotices.first().first().toString(), u"1603"_s);
    QCOMPARE(pictureRequests(m_graph), QStringList { picturePathOnServer(u"1603"_s) });
}

void TestPagesViewModel::aLateDownloadStillWritesItsFile_data()
{
    QTest::addColumn<bool>("destroyModel");
    QTest::newRow("after switching to another account") << false;
    QTest::newRow("after the model is gone") << true;
}

void TestPagesViewModel::aLateDownloadStillWritesItsFile()
{
    QFETCH(bool, destroyModel);
    const Account a = sampleAccount(u"A"_s);
    const Account b = sampleAccount(u"B"_s);
    const QString pageId = destroyModel ? u"1701"_s : u"1702"_s;
    const PageConfig a1 = storedPage(a, pageId);
    const PageConfig b1 = storedPage(b, u"1703"_s);
    StoredSecrets::saveAccounts(m_store, { a, b });
    StoredSecrets::savePages(m_store, { a1, b1 });
    m_store.saveAvatarData(b1.pageId, "cached");
    m_graph.addPageToken(a1.pageToken, a1.pageId, a1.pageName);
    // Long enough for the model to switch accounts or be destroyed while the answer is still
    // pending.
    m_graph.setDelay(500ms);
    QSignalSpy pictureNotices(&m_store, &DataStore::avatarSaved);

    // Held by pointer so that one row can destroy the model in the middle of its download.
    auto model = std::make_unique<PagesViewModel>();
    QSignalSpy changed(model.get(), &PagesViewModel::changed);
    model->loadPages(a.id);
    // Waits until the request has reached the server. Acting earlier could end the model before
    // there was a download to outlive it.
    QTRY_COMPARE(m_graph.requestsTo(picturePathOnServer(pageId)).size(), 1);
    if (destroyModel)
        model.reset();
    else
        model->loadPages(b.id);

    QTRY_VERIFY(QFileInfo::exists(picturePath(pageId)));
    // The notice comes from the store, so it arrives even when the model is gone.
    QTRY_VERIFY(pictureNotices.contains(QList<QVariant> { pageId }));
    if (!destroyModel) {
        // The model still announces the picture after the switch, but its list must stay that of
        // the other account.
        QTRY_COMPARE(changed.count(), 1);
        QCOMPARE(ids(model->pages()), ids(QList<PageConfig>({ b1 })));
    }
    QVERIFY(LogLines::today().isEmpty());
}

// A store of its own (not the application's, which is never destroyed) may be gone when the
// picture arrives: the picture is dropped, nothing touches the destroyed store.
void TestPagesViewModel::aDownloadOutlivingItsStoreIsDropped()
{
    const QString folder = TestEnvironment::dataFolder() + u"/own-store"_s;
    // init() clears only the picture folder of the shared store, so this folder has to be emptied
    // here.
    QDir(folder).removeRecursively();
    // Declared before the store that is built on it, so that it is destroyed after the store.
    KeychainService keychain;
    auto store = std::make_unique<DataStore>(folder, keychain);
    const Account a = sampleAccount(u"A"_s);
    const PageConfig a1 = storedPage(a, u"1801"_s);
    StoredSecrets::saveAccounts(*store, { a });
    StoredSecrets::savePages(*store, { a1 });
    m_graph.addPageToken(a1.pageToken, a1.pageId, a1.pageName);
    m_graph.setDelay(300ms);
    QSignalSpy pictureNotices(store.get(), &DataStore::avatarSaved);

    // The download's client closes its connection when the download has ended.
    QSignalSpy closed(&m_graph, &FakeGraphServer::connectionClosed);
    auto model = std::make_unique<PagesViewModel>(*store);
    model->loadPages(a.id);
    // The download must be under way before the model and the store go, or there would be nothing
    // left to drop.
    QTRY_COMPARE(m_graph.requestsTo(picturePathOnServer(a1.pageId)).size(), 1);
    // The model goes first because it was built on the store.
    model.reset();
    store.reset();

    const QString picture = u"/content/1801.jpg"_s;
    // The picture request leads on to a second one for the image itself. When that connection
    // closes, the download has run to its end, and the checks that nothing was stored mean
    // something.
    QTRY_VERIFY(closed.contains(QList<QVariant> { picture }));
    QCOMPARE(m_graph.requestsTo(picture).size(), 1);
    QVERIFY(pictureNotices.isEmpty());
    QVERIFY(!QFileInfo::exists(folder + u"/avatars/1801.jpg"_s));
    // Dropping the picture is not treated as an error, so nothing is logged.
    QVERIFY(LogLines::today().isEmpty());
}

void TestPagesViewModel::aFailedPictureDownloadIsLogged_data()
{
    QTest::addColumn<bool>("whileAdding");
    QTest::newRow("after loading") << false;
    QTest::newRow("after adding") << true;
}

void TestPagesViewModel::aFailedPictureDownloadIsLogged()
{
    QFETCH(bool, whileAdding);
    const Account a = sampleAccount(u"A"_s);
    StoredSecrets::saveAccounts(m_store, { a });
    const QString pageId = whileAdding ? u"1801"_s : u"1802"_s;
    const QString token = secretToken(pageId);
    m_graph.addPageToken(token, pageId, u"Quán Cà Phê"_s);
    // The last argument limits the error to the picture request. The token check with the same
    // token still succeeds, which the row that adds the Page depends on.
    m_graph.setReply(token,
        FakeGraphServer::errorEnvelope(400, 100, u"Picture unavailable for token "_s + token), u"picture"_s);

    PagesViewModel model;
    QSignalSpy changed(&model, &PagesViewModel::changed);
    QString expectedPrefix;
    if (whileAdding) {
        model.loadPages(a.id);
        QCoro::waitFor(model.addPage(token, a));
        QVERIFY(!model.verifyError());
        expectedPrefix = u"PagesVM: Lỗi tải avatar khi thêm trang Quán Cà Phê: "_s;
    } else {
        PageConfig page = storedPage(a, pageId);
        page.pageName = u"Quán Cà Phê"_s;
        // The stored Page gets the token that the error reply is registered for; with the sample
        // token the download would not meet that reply.
        page.pageToken = token;
        StoredSecrets::savePages(m_store, { page });
        model.loadPages(a.id);
        model.selectPage(page);
        expectedPrefix = u"PagesVM: Lỗi tải avatar trang Quán Cà Phê: "_s;
    }
    // Taken for comparison at the end: a failed picture must leave the list and the selection as
    // they are.
    const QList<PageConfig> pagesBefore = model.pages();
    const auto selectedBefore = model.selectedPage();

    // The log line is the only visible sign that the download has failed, so the test waits for it
    // before it looks at the rest.
    QTRY_COMPARE(linesStartingWith(u"PagesVM: "_s).size(), 1);
    const LogLines::Line line = linesStartingWith(u"PagesVM: "_s).first();
    QCOMPARE(line.level, u"ERROR"_s);
    QVERIFY2(line.message.startsWith(expectedPrefix), qPrintable(line.message));
    // Some reason has to follow the prefix.
    QVERIFY(line.message.size() > expectedPrefix.size());
    // The server's error text repeats the token, so the line passes only if the token is taken out
    // before logging.
    QVERIFY2(!line.message.contains(u"secret"_s), qPrintable(line.message));

    QVERIFY(!QFileInfo::exists(picturePath(pageId)));
    QCOMPARE(changed.count(), 0);
    QVERIFY(model.pages() == pagesBefore);
    QVERIFY(model.selectedPage() == selectedBefore);
    // A missing picture does not count as a failed add, so the dialog gets no error.
    QVERIFY(!model.verifyError());
}

void TestPagesViewModel::theMainThreadKeepsTurningWhileTheGraphApiIsSlow()
{
    const Account a = sampleAccount(u"A"_s);
    StoredSecrets::saveAccounts(m_store, { a });
    m_graph.addPageToken(u"token-1901"_s, u"1901"_s, u"Chậm"_s);
    // The answer comes only when the test releases it: addPage cannot end before.
    m_graph.setHoldAnswers(true);
    // Stops the holding first and then lets the held answers go, so that requests coming later are
    // answered normally. It may run twice, here by hand and again by the guard.
    const auto releaseAnswers = [this] {
        m_graph.setHoldAnswers(false);
        m_graph.releaseHeldAnswers();
    };
    // init() does not reset the holding, so without this guard a failed check would leave the
    // following tests without answers.
    auto releaseOnFailure = qScopeGuard(releaseAnswers);

    PagesViewModel model;
    model.loadPages(a.id);
    // The task is kept and not awaited yet, so the test can look at the model while the check is
    // still open.
    QCoro::Task<> adding = model.addPage(u"token-1901"_s, a);
    // addPage hands control back at its first wait.
    QVERIFY(model.isVerifying());
    // The server runs on this thread: it sees the question only if the thread keeps turning.
    QTRY_COMPARE(m_graph.requestsTo(u"/v25.0/me"_s).size(), 1);
    bool turnedWhileVerifying = false;
    // The context object of the timer below. It is declared after the flag and so destroyed before
    // it, which cancels a pending timer if the test returns early.
    QObject mark;
    // A zero timer fires on a later pass of the event loop. It records whether the check was still
    // running at that moment, so a turn that comes after the end does not count.
    QTimer::singleShot(0, &mark, [&] { turnedWhileVerifying = model.isVerifying(); });
    QTRY_VERIFY(turnedWhileVerifying);

    // Has to come before the wait, which could not end while the answer is held back.
    releaseAnswers();
    QCoro::waitFor(adding);
    QVERIFY(!model.isVerifying());
    QVERIFY(!model.verifyError());
    QTRY_VERIFY(QFileInfo::exists(picturePath(u"1901"_s)));
}

void TestPagesViewModel::deletePageMovesTheSelection_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selected"); // -1: none
    QTest::addColumn<int>("deleted");
    QTest::addColumn<int>("expectedSelection"); // index after the delete, -1: none
    // Index 2 is selected and deleted, and the selection goes to index 0, the first Page left, and
    // not to the neighbour at index 1.
    QTest::newRow("selected of three") << 3 << 2 << 2 << 0;
    QTest::newRow("the last Page") << 1 << 0 << 0 << -1;
    // The same Page stays selected; its index drops from 2 to 1 because an earlier one was
    // deleted.
    QTest::newRow("not the selected one") << 3 << 2 << 0 << 1;
    QTest::newRow("nothing selected") << 2 << -1 << 1 << -1;
}

void TestPagesViewModel::deletePageMovesTheSelection()
{
    QFETCH(int, count);
    QFETCH(int, selected);
    QFETCH(int, deleted);
    QFETCH(int, expectedSelection);
    const Account a = sampleAccount(u"A"_s);
    const Account b = sampleAccount(u"B"_s);
    QList<PageConfig> pages;
    for (int i = 0; i < count; ++i)
        pages << storedPage(a, QString::number(2000 + i));
    const PageConfig b1 = storedPage(b, u"2100"_s);
    StoredSecrets::saveAccounts(m_store, { a, b });
    // The other account's Page comes first, so positions in the store's list are one higher than
    // in the model's. A delete that mixed up the two would remove the wrong entry.
    StoredSecrets::savePages(m_store, QList<PageConfig> { b1 } + pages);
    // Cached pictures keep the load from starting downloads, and the deleted Page's file is looked
    // for again at the end.
    for (const PageConfig& page : pages)
        m_store.saveAvatarData(page.pageId, "cached");

    PagesViewModel model;
    model.loadPages(a.id);
    if (selected >= 0)
        model.selectPage(pages[selected]);
    model.deletePage(pages[deleted]);

    QCOMPARE(model.pages().size(), count - 1);
    QVERIFY(!ids(model.pages()).contains(pages[deleted].id));
    // -1 stands for no selection and is handled apart, since it cannot be used as an index.
    if (expectedSelection < 0)
        QVERIFY(!model.selectedPage());
    else
        QCOMPARE(model.selectedPage()->id, model.pages()[expectedSelection].id);
    verifyStoreMatches(model);
    // Deleting from one account must leave the entries of the other in the store.
    QVERIFY(ids(m_store.loadPages()).contains(b1.id));
    // The cached picture stays.
    QVERIFY(QFileInfo::exists(picturePath(pages[deleted].pageId)));
}

// A QCoreApplication is enough here: the network, timers and signals need an event loop but no
// display. The moc file is included after it because the test class is declared in this source
// file.
QTEST_GUILESS_MAIN(TestPagesViewModel)
#include "tst_pagesviewmodel.moc"
