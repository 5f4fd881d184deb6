// The whole application as a user meets it: the real program under a private X server and
// keyring, on the fake Graph API, Business Suite host and support server, driven through its
// widgets. This process keeps the fakes running and starts the application twice as a process
// of its own (the same executable, see e2e_phases.cpp): the first run builds a workspace and
// quits, the second starts on it and finds everything as it was. Afterwards no secret may
// stand in any file the application wrote.
#include "StorageTestKeyring.h"
#include "e2e_phases.h"
#include "e2e_world.h"
#include "inbox/PageInboxWebView.h"
#include "storage/DataStore.h"
#include "support/FakeBusinessSuite.h"
#include "support/FakeGraphServer.h"
#include "support/FakeSupportServer.h"
#include "support/RecordingProxy.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace E2E;

namespace {

// One run of the application; its steps wait for conditions, so this is only the bound.
constexpr int phaseTimeoutMs = 120'000;

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

QString tokenOf(const QUrl& url)
{
    return QUrlQuery(url).queryItemValue(u"access_token"_s, QUrl::FullyDecoded);
}

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QJsonArray readJsonArray(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

struct Secret
{
    const char* label;
    QString text;
};

// What must never be written down outside the keyring.
QList<Secret> secrets()
{
    const QString credentials = QString::fromLatin1((proxyUser + u':' + proxyPassword).toUtf8().toBase64());
    return {
        { "the User token", userToken },
        { "the kept Page's token", keptPage.token },
        { "the deleted Page's token", deletedPage.token },
        { "the proxy password", proxyPassword },
        { "the proxy credentials", credentials },
    };
}

// A request the proxy received: where it was to go and whether it carried the account's
// proxy credentials.
struct ProxiedRequest
{
    QUrl url;
    bool authorized = false;
};

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void phaseOneBuildsTheWorkspace();
    void phaseTwoFindsEverythingAsItWas();
    void noSecretInAnyFileTheApplicationWrote();
    void theKeyringHoldsOnlyTheLiveSecrets();

private:
    void runPhase(int phase);
    QList<ProxiedRequest> proxiedRequests() const;
    QStringList authorizedTokensTo(const QString& path) const;
    QStringList tokensSentTo(const QString& path) const;
    void clearRecords();

    FakeGraphServer m_graph;
    FakeBusinessSuite m_suite;
    FakeSupportServer m_support;
    RecordingProxy m_proxy;
    bool m_phaseOnePassed = false;
    bool m_phaseTwoPassed = false;
};

void TestEndToEnd::initTestCase()
{
    QVERIFY2(TestEnvironment::isIsolated(), "run through tests/support/isolated");
    QVERIFY(m_suite.start());
    QVERIFY(m_graph.port() != 0 && m_support.port() != 0 && m_proxy.port() != 0);

    const auto page = [this](const FacebookPage& p) {
        return FakeGraphServer::Page { p.id, p.name, p.token, m_graph.pictureURL(p.id) };
    };
    m_graph.addUserToken(userToken, userId, userName, { page(keptPage), page(deletedPage) });
    for (const FacebookPage& p : { keptPage, deletedPage })
        m_graph.addPageToken(p.token, p.id, p.name, m_graph.pictureURL(p.id));
    m_proxy.requireCredentials(proxyUser, proxyPassword);

    QSettings settings;
    settings.setValue(u"graph_api_base_url"_s, m_graph.baseUrl());
    settings.setValue(QString::fromLatin1(PageInboxWebView::baseUrlSettingKey), m_suite.baseUrl().toString());
    settings.setValue(u"zorbit_server_url"_s, m_support.baseUrl());
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);
}

void TestEndToEnd::runPhase(int phase)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Same HOME, bus and display as this process; no proxy of the machine may carry the
    // application's loopback traffic elsewhere.
    for (const char* name : { "http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY",
             "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY" })
        environment.remove(QString::fromLatin1(name));
    environment.insert(QString::fromLatin1(Env::phase), QString::number(phase));
    environment.insert(QString::fromLatin1(Env::proxyPort), QString::number(m_proxy.port()));
    environment.insert(QString::fromLatin1(Env::graphUrl), m_graph.baseUrl());
    environment.insert(QString::fromLatin1(Env::businessSuiteUrl), m_suite.baseUrl().toString());
    environment.insert(QString::fromLatin1(Env::supportUrl), m_support.baseUrl());

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray pending;
    const QByteArray prefix = "  [phase " + QByteArray::number(phase) + "] ";
    const auto forward = [&](bool all) {
        pending += process.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            std::fputs(QByteArray(prefix + pending.left(end + 1)).constData(), stdout);
            pending.remove(0, end + 1);
        }
        if (all && !pending.isEmpty()) {
            std::fputs(QByteArray(prefix + pending + '\n').constData(), stdout);
            pending.clear();
        }
        std::fflush(stdout);
    };
    connect(&process, &QProcess::readyReadStandardOutput, this, [&] { forward(false); });

    QElapsedTimer clock;
    clock.start();
    process.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY2(process.waitForStarted(10'000), qPrintable(process.errorString()));
    // The fakes answer from this process's event loop, which must keep running meanwhile.
    const bool ended
        = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, phaseTimeoutMs);
    if (!ended) {
        process.kill();
        process.waitForFinished(5'000);
    }
    forward(true);
    qInfo("phase %d: %lld ms", phase, clock.elapsed());
    QVERIFY2(ended, "the application did not end in time");
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
}

QList<ProxiedRequest> TestEndToEnd::proxiedRequests() const
{
    const QByteArray credentials = "Basic " + (proxyUser + u':' + proxyPassword).toUtf8().toBase64();
    const QStringList lines = m_proxy.requestLines();
    const QList<QByteArray> authorizations = m_proxy.authorizations();
    QList<ProxiedRequest> requests;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QStringList parts = lines.at(i).split(u' ');
        requests.append({ QUrl(parts.value(1)), authorizations.value(i) == credentials });
    }
    return requests;
}

QStringList TestEndToEnd::authorizedTokensTo(const QString& path) const
{
    QStringList tokens;
    for (const ProxiedRequest& request : proxiedRequests()) {
        if (request.authorized && request.url.path() == path)
            tokens.append(tokenOf(request.url));
    }
    tokens.sort();
    return tokens;
}

QStringList TestEndToEnd::tokensSentTo(const QString& path) const
{
    QStringList tokens;
    for (const FakeGraphServer::Request& request : m_graph.requestsTo(path))
        tokens.append(request.queryValue(u"access_token"_s));
    tokens.sort();
    return tokens;
}

void TestEndToEnd::clearRecords()
{
    m_graph.clearRequests();
    m_suite.clearRequests();
    m_support.clearRequests();
    m_proxy.clear();
}

void TestEndToEnd::phaseOneBuildsTheWorkspace()
{
    clearRecords();
    runPhase(1);
    if (QTest::currentTestFailed())
        return;

    // Every token check reached the Graph API through the account's proxy, with its credentials.
    const QString me = u"/v25.0/me"_s;
    const QString managedPages = u"/v25.0/me/accounts"_s;
    QCOMPARE(tokensSentTo(managedPages), (QStringList { userToken, userToken }));
    QCOMPARE(tokensSentTo(me), sorted({ keptPage.token, deletedPage.token }));
    QCOMPARE(authorizedTokensTo(managedPages), tokensSentTo(managedPages));
    QCOMPARE(authorizedTokensTo(me), tokensSentTo(me));
    // So did the picture download of each added Page.
    for (const FacebookPage& page : { keptPage, deletedPage })
        QVERIFY(authorizedTokensTo(u"/v25.0/"_s + page.id + u"/picture"_s).contains(page.token));
    // The proxy carried the Graph requests and the account's inbox, and nothing else; the
    // Business Suite host saw no request of the inbox but through it, with its credentials.
    for (const ProxiedRequest& request : proxiedRequests()) {
        QCOMPARE(request.url.host(), u"127.0.0.1"_s);
        QVERIFY2(request.url.port() == int(m_graph.port()) || request.url.port() == int(m_suite.port()),
            qPrintable(request.url.toString()));
    }
    QVERIFY(!m_suite.requests().isEmpty());
    for (const FakeBusinessSuite::Request& request : m_suite.requests())
        QVERIFY2(request.via == RecordingProxy::viaValue, qPrintable(request.path));
    for (const ProxiedRequest& request : proxiedRequests()) {
        if (request.url.port() == int(m_suite.port()))
            QVERIFY2(request.authorized, qPrintable(request.url.toString()));
    }

    // The inboxes came from the Business Suite host as a desktop browser asks for them. One
    // browser profile serves every Page: each inbox after the login carries its cookie, none
    // before it does.
    QCOMPARE(m_suite.requestsFor(loginPath).size(), 1);
    QStringList inboxes; // asset ids, "+" marking the requests that carried the login
    bool loggedIn = false;
    for (const FakeBusinessSuite::Request& request : m_suite.requests()) {
        if (request.path == loginPath)
            loggedIn = true;
        if (request.path != inboxPath)
            continue;
        QCOMPARE(request.userAgent, QByteArray(PageInboxWebView::desktopUserAgent));
        QCOMPARE(request.cookie.contains("tsr_login=yes"), loggedIn);
        inboxes.append(request.query.queryItemValue(u"asset_id"_s) + (loggedIn ? u"+"_s : QString()));
    }
    // Opened, back home after the login, the second Page; the first comes back after the
    // delete as it was left, live, without a load.
    QCOMPARE(inboxes, (QStringList { keptPage.id, keptPage.id + u'+', deletedPage.id + u'+' }));

    // The update check at launch, and the day's log sent on request.
    QCOMPARE(m_support.requestsTo(QString::fromLatin1(FakeSupportServer::updatePath)).size(), 1);
    const auto uploads = m_support.requestsTo(QString::fromLatin1(FakeSupportServer::uploadPath));
    QCOMPARE(uploads.size(), 1);
    QCOMPARE(uploads.first().method, QByteArray("POST"));
    const QJsonObject body = QJsonDocument::fromJson(uploads.first().body).object();
    const QString uuid = body.value(u"uuid"_s).toString();
    const QString filename = body.value(u"filename"_s).toString();
    const QString content = body.value(u"content"_s).toString();
    QVERIFY(!uuid.isEmpty());
    QVERIFY2(filename.startsWith(uuid) && filename.endsWith(u".log"_s), qPrintable(filename));
    QVERIFY2(content.contains(u"NotificationService: "_s), qPrintable(content));
    // What was sent is the log as it stood then; lines written since only follow it.
    QVERIFY(readAll(TestEnvironment::dataFolder() + u"/logs/"_s + filename).startsWith(content));
    for (const Secret& secret : secrets())
        QVERIFY2(!uploads.first().body.contains(secret.text.toUtf8()), secret.label);

    m_phaseOnePassed = true;
}

namespace {
// The cookie file of the one account's own browser session: webengine/<account id>/Cookies.
QString accountSessionCookies()
{
    const QString webengine = TestEnvironment::dataFolder() + u"/webengine"_s;
    QDirIterator it(webengine, { u"Cookies"_s }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).absolutePath() != webengine)
            return path;
    }
    return webengine + u"/<account>/Cookies"_s;
}
} // namespace

void TestEndToEnd::phaseTwoFindsEverythingAsItWas()
{
    if (!m_phaseOnePassed)
        QSKIP("The first run did not pass.");
    // Without cached pictures, showing the Page column fetches them again, with the tokens the
    // second run reads from the keyring.
    QDir avatars(TestEnvironment::dataFolder() + u"/avatars"_s);
    QVERIFY(avatars.exists(keptPage.id + u".jpg"_s));
    QVERIFY(avatars.removeRecursively());
    // The first run stayed until the browser had written the login to disk; ending the
    // application must not have taken it away.
    // The account was made in this version, so its inbox has a browser session of its own.
    QFile cookies(accountSessionCookies());
    QVERIFY2(cookies.open(QIODevice::ReadOnly), qPrintable(cookies.fileName()));
    QVERIFY2(cookies.readAll().contains("tsr_login"), "the login cookie is not on disk after the first run");

    clearRecords();
    runPhase(2);
    if (QTest::currentTestFailed())
        return;

    // The kept Page's picture was asked for with its stored token, through the proxy, whose
    // password the second run also read from the keyring.
    const QString picture = u"/v25.0/"_s + keptPage.id + u"/picture"_s;
    QVERIFY(tokensSentTo(picture).contains(keptPage.token));
    QVERIFY(authorizedTokensTo(picture).contains(keptPage.token));
    QVERIFY(tokensSentTo(u"/v25.0/"_s + deletedPage.id + u"/picture"_s).isEmpty());

    // The inbox opened logged in: the cookies of the first run came along.
    const auto inboxes = m_suite.requestsFor(inboxPath);
    QVERIFY(!inboxes.isEmpty());
    for (const FakeBusinessSuite::Request& request : inboxes) {
        QCOMPARE(request.query.queryItemValue(u"asset_id"_s), keptPage.id);
        QVERIFY2(request.cookie.contains("tsr_login=yes"), request.cookie.constData());
        QVERIFY2(request.cookie.contains("tsr_script=yes"), request.cookie.constData());
    }
    QCOMPARE(m_support.requestsTo(QString::fromLatin1(FakeSupportServer::uploadPath)).size(), 0);
    m_phaseTwoPassed = true;
}

void TestEndToEnd::noSecretInAnyFileTheApplicationWrote()
{
    if (!m_phaseOnePassed)
        QSKIP("The first run did not pass.");
    const QString home = QDir::homePath();
    // The keyring's own files are encrypted; everything else must be free of secrets.
    const QString keyrings = home + u"/.local/share/keyrings/"_s;
    QStringList scanned;
    QStringList leaks;
    QDirIterator files(home, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.startsWith(keyrings))
            continue;
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray bytes = file.readAll();
        scanned.append(QDir(home).relativeFilePath(path));
        for (const Secret& secret : secrets()) {
            const QByteArray utf8 = secret.text.toUtf8();
            const QByteArray utf16(
                reinterpret_cast<const char*>(secret.text.utf16()), secret.text.size() * 2);
            if (bytes.contains(utf8) || bytes.contains(utf16))
                leaks.append(QDir(home).relativeFilePath(path) + u": "_s + QString::fromLatin1(secret.label));
        }
    }
    QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(u"; "_s)));

    // The search saw what the application wrote: its data files, its log, the browser profile.
    const QString data = QDir(home).relativeFilePath(TestEnvironment::dataFolder());
    for (const QString& expected : QStringList { data + u"/accounts.json"_s, data + u"/pages.json"_s,
             QDir(home).relativeFilePath(accountSessionCookies()) })
        QVERIFY2(scanned.contains(expected), qPrintable(expected));
    QVERIFY(std::any_of(scanned.cbegin(), scanned.cend(), [&](const QString& path) {
        return path.startsWith(data + u"/logs/"_s) && path.endsWith(u".log"_s);
    }));
    QVERIFY(QDir(keyrings).exists());
    qInfo("searched %lld files", qlonglong(scanned.size()));
}

void TestEndToEnd::theKeyringHoldsOnlyTheLiveSecrets()
{
    if (!m_phaseOnePassed)
        QSKIP("The first run did not pass.");
    // The stored records name the items; the deleted Page's token went with it.
    const QJsonArray accounts = readJsonArray(TestEnvironment::dataFolder() + u"/accounts.json"_s);
    const QJsonArray pages = readJsonArray(TestEnvironment::dataFolder() + u"/pages.json"_s);
    QCOMPARE(accounts.size(), 1);
    QCOMPARE(pages.size(), 1);
    QCOMPARE(accounts.first()[u"proxyPassword"_s].toString(), QString());
    QCOMPARE(pages.first()[u"pageToken"_s].toString(), QString());
    QCOMPARE(pages.first()[u"pageId"_s].toString(), keptPage.id);

    const QHash<QString, QString> expected {
        { QString::fromLatin1(DataStore::pageTokenPrefix) + pages.first()[u"id"_s].toString(),
            keptPage.token },
        { QString::fromLatin1(DataStore::proxyPasswordPrefix) + accounts.first()[u"id"_s].toString(),
            proxyPassword },
    };
    QCOMPARE(StorageTestKeyring::serviceItems(), expected);
}

int main(int argc, char* argv[])
{
    if (const QByteArray phase = qgetenv(Env::phase); !phase.isEmpty())
        return E2E::runApplicationPhase(phase.toInt(), argc, argv);

    QCoreApplication application(argc, argv);
    TestEnvironment::setUpApplication();
    TestEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e.moc"
