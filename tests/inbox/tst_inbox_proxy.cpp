// Each session's inbox traffic goes through its account's proxy, with the account's password,
// and nowhere else: a real web view and the forwarding proxy against the fake Business Suite
// host, with one recording proxy per account.
#include "InboxTestSupport.h"
#include "inbox/InboxProfile.h"
#include "inbox/WebInboxPane.h"
#include "support/FakeBusinessSuite.h"
#include "support/RecordingProxy.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeManager.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>
#include <QWebSocketServer>
#include <memory>

using namespace Qt::StringLiterals;
using InboxTest::showInbox;

namespace {

QNetworkProxy proxyAt(quint16 port, const QString& user, const QString& password)
{
    return QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, port, user, password);
}

QByteArray basic(const QString& user, const QString& password)
{
    return "Basic " + (user + u':' + password).toUtf8().toBase64();
}

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

class InboxProxyTest : public QObject
{
    Q_OBJECT

private:
    FakeBusinessSuite m_suite;
    RecordingProxy m_proxyA;
    RecordingProxy m_proxyB;

    InboxSession sessionA(const QString& key) const
    {
        return InboxSession(key, proxyAt(m_proxyA.port(), u"anna"_s, u"a-secret"_s));
    }
    InboxSession sessionB(const QString& key) const
    {
        return InboxSession(key, proxyAt(m_proxyB.port(), u"binh"_s, u"b-secret"_s));
    }

    int inboxRequestsFor(const QString& pageId) const
    {
        int count = 0;
        for (const FakeBusinessSuite::Request& request : m_suite.requestsFor(u"/latest/inbox/all"_s))
            count += request.query.queryItemValue(u"asset_id"_s) == pageId;
        return count;
    }

    // Waits until the stand-in has seen one more inbox request for the Page and the pane has
    // finished loading.
    bool loadsInbox(WebInboxPane& pane, const QString& pageId, int before)
    {
        return QTest::qWaitFor(
            [&] { return inboxRequestsFor(pageId) > before && !pane.isLoading(); }, InboxTest::loadTimeoutMs);
    }

    // Loads an address in the pane and waits for its end.
    static bool loadAndWait(WebInboxPane& pane, const QUrl& url)
    {
        InboxTest::LoadWatcher loads(pane.webView()->page());
        pane.inboxWebView().load(url);
        return loads.waitForEnded();
    }

    QByteArray lastInboxCookie(const QString& pageId) const
    {
        QByteArray cookie = "(none)";
        for (const FakeBusinessSuite::Request& request : m_suite.requestsFor(u"/latest/inbox/all"_s)) {
            if (request.query.queryItemValue(u"asset_id"_s) == pageId)
                cookie = request.cookie;
        }
        return cookie;
    }

    static QByteArray cookiesOnDisk(const QString& sessionKey)
    {
        QFile file(InboxProfile::persistentStoragePath(sessionKey) + u"/Cookies"_s);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QStringList linesWith(const RecordingProxy& proxy, const QString& text)
    {
        return proxy.requestLines().filter(text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::setUpApplication();
        QVERIFY(m_suite.start());
        m_suite.useAsBusinessSuite();
        ThemeManager::shared().setAppearanceMode(u"light"_s);
        m_proxyA.requireCredentials(u"anna"_s, u"a-secret"_s);
        m_proxyB.requireCredentials(u"binh"_s, u"b-secret"_s);
    }

    void cleanupTestCase() { InboxProfile::release(); }

    void init()
    {
        m_suite.clearRequests();
        m_proxyA.clear();
        m_proxyB.clear();
    }

    void eachSessionGoesOnlyThroughItsAccountsProxy()
    {
        auto pane = showInbox(u"21"_s, eventLoopScheduler(), QSize(1000, 700), sessionA(u"acct-a"_s));
        QVERIFY(loadsInbox(*pane, u"21"_s, 0));
        pane->setPage(u"22"_s, sessionB(u"acct-b"_s));
        QVERIFY(loadsInbox(*pane, u"22"_s, 0));
        pane->setPage(u"21"_s, sessionA(u"acct-a"_s));
        QVERIFY(loadsInbox(*pane, u"21"_s, 1));

        // Nothing reached the host directly, and each request came through one proxy only.
        QVERIFY(!m_suite.requests().isEmpty());
        for (const FakeBusinessSuite::Request& request : m_suite.requests())
            QVERIFY2(request.via == RecordingProxy::viaValue, qPrintable(request.path));
        QCOMPARE(m_proxyA.requestLines().size() + m_proxyB.requestLines().size(), m_suite.requests().size());
        QCOMPARE(linesWith(m_proxyA, u"asset_id=21"_s).size(), 2);
        QCOMPARE(linesWith(m_proxyA, u"asset_id=22"_s).size(), 0);
        QCOMPARE(linesWith(m_proxyB, u"asset_id=22"_s).size(), 1);
        QCOMPARE(linesWith(m_proxyB, u"asset_id=21"_s).size(), 0);
        // Each proxy got its account's password, and never the other's or the browser's own.
        QCOMPARE(m_proxyA.challenges() + m_proxyB.challenges(), 0);
        for (const QByteArray& authorization : m_proxyA.authorizations())
            QCOMPARE(authorization, basic(u"anna"_s, u"a-secret"_s));
        for (const QByteArray& authorization : m_proxyB.authorizations())
            QCOMPARE(authorization, basic(u"binh"_s, u"b-secret"_s));
    }

    void aWebSocketGoesThroughTheProxyToo()
    {
        QWebSocketServer sockets(u"stand-in"_s, QWebSocketServer::NonSecureMode);
        QVERIFY(sockets.listen(QHostAddress::LocalHost, 0));
        auto pane = showInbox(u"51"_s, eventLoopScheduler(), QSize(1000, 700), sessionA(u"acct-a"_s));
        QVERIFY(loadsInbox(*pane, u"51"_s, 0));
        const QString address = u"127.0.0.1:"_s + QString::number(sockets.serverPort());
        InboxTest::evaluate(
            pane->webView()->page(), u"window.__socket = new WebSocket('ws://%1/'); 1"_s.arg(address));
        QTRY_VERIFY_WITH_TIMEOUT(sockets.hasPendingConnections(), InboxTest::loadTimeoutMs);
        // A tunnel of the account's proxy, opened with its credentials.
        QVERIFY2(m_proxyA.requestLines().contains(u"CONNECT "_s + address + u" HTTP/1.1"_s),
            qPrintable(m_proxyA.requestLines().join(u'\n')));
        QVERIFY(linesWith(m_proxyB, address).isEmpty());
    }

    void webRtcSendsNoUdpAroundTheProxy()
    {
        QUdpSocket stun;
        QVERIFY(stun.bind(QHostAddress::LocalHost, 0));
        auto pane = showInbox(u"52"_s, eventLoopScheduler(), QSize(1000, 700), sessionA(u"acct-a"_s));
        QVERIFY(loadsInbox(*pane, u"52"_s, 0));
        QWebEnginePage* page = pane->webView()->page();
        InboxTest::evaluate(page, uR"js(
            window.__candidates = [];
            window.__gathered = false;
            const connection = new RTCPeerConnection({ iceServers: [{ urls: 'stun:127.0.0.1:%1' }] });
            connection.createDataChannel('probe');
            connection.onicecandidate = (event) => {
                if (event.candidate)
                    window.__candidates.push(event.candidate.candidate);
                else
                    window.__gathered = true;
            };
            connection.createOffer().then((offer) => connection.setLocalDescription(offer));
            window.__connection = connection;
            1)js"_s.arg(stun.localPort()));
        QTRY_VERIFY_WITH_TIMEOUT(
            InboxTest::evaluate(page, u"window.__gathered"_s).toBool(), InboxTest::loadTimeoutMs);
        const QStringList candidates = InboxTest::evaluate(page, u"window.__candidates"_s).toStringList();
        QVERIFY2(
            candidates.filter(u" udp "_s, Qt::CaseInsensitive).isEmpty(), qPrintable(candidates.join(u'\n')));
        QVERIFY(!stun.hasPendingDatagrams());
    }

    void twoLoginsStayLoggedInAcrossSwitchesAndRestarts()
    {
        {
            auto pane = showInbox(u"31"_s, eventLoopScheduler(), QSize(1000, 700), sessionA(u"login-a"_s));
            QVERIFY(loadsInbox(*pane, u"31"_s, 0));
            const bool ok = loadAndWait(*pane, m_suite.url(u"/set-cookie?as=anna"_s));
            if (!ok) {
                qWarning() << m_proxyA.requestLines();
                for (auto& r : m_suite.requests())
                    qWarning() << r.path << r.via;
                qWarning() << pane->webView()->url() << pane->isLoading();
            }
            QVERIFY(ok);
            pane->setPage(u"32"_s, sessionB(u"login-b"_s));
            QVERIFY(loadsInbox(*pane, u"32"_s, 0));
            QVERIFY(loadAndWait(*pane, m_suite.url(u"/set-cookie?as=binh"_s)));

            for (int round = 1; round <= 2; ++round) {
                pane->setPage(u"31"_s, sessionA(u"login-a"_s));
                QVERIFY(loadsInbox(*pane, u"31"_s, round));
                QVERIFY2(lastInboxCookie(u"31"_s).contains("tsr_login=anna"), lastInboxCookie(u"31"_s));
                pane->setPage(u"32"_s, sessionB(u"login-b"_s));
                QVERIFY(loadsInbox(*pane, u"32"_s, round));
                QVERIFY2(lastInboxCookie(u"32"_s).contains("tsr_login=binh"), lastInboxCookie(u"32"_s));
            }
        }
        // The profiles go and come back from disk, as at a restart.
        InboxProfile::release();
        // The engine writes the cookies out after the profile has gone.
        for (const QString& key : { u"login-a"_s, u"login-b"_s })
            QTRY_VERIFY_WITH_TIMEOUT(cookiesOnDisk(key).contains("tsr_login"), InboxTest::loadTimeoutMs);
        m_suite.clearRequests();
        auto pane = showInbox(u"31"_s, eventLoopScheduler(), QSize(1000, 700), sessionA(u"login-a"_s));
        QVERIFY(loadsInbox(*pane, u"31"_s, 0));
        QVERIFY2(lastInboxCookie(u"31"_s).contains("tsr_login=anna"), lastInboxCookie(u"31"_s));
        pane->setPage(u"32"_s, sessionB(u"login-b"_s));
        QVERIFY(loadsInbox(*pane, u"32"_s, 0));
        QVERIFY2(lastInboxCookie(u"32"_s).contains("tsr_login=binh"), lastInboxCookie(u"32"_s));
        for (const FakeBusinessSuite::Request& request : m_suite.requests())
            QVERIFY2(request.via == RecordingProxy::viaValue, qPrintable(request.path));
    }

    void aFailingProxyIsNamedAndNeverGoneAround_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("nothing listens") << true;
        QTest::newRow("wrong password") << false;
    }

    void aFailingProxyIsNamedAndNeverGoneAround()
    {
        QFETCH(bool, refused);
        const QString key = refused ? u"fail-refused"_s : u"fail-password"_s;
        const quint16 port = refused ? closedPort() : m_proxyA.port();
        const InboxSession failing(key, proxyAt(port, u"anna"_s, u"not-the-password"_s));
        auto pane = showInbox(u"41"_s, eventLoopScheduler(), QSize(1000, 700), failing);

        QWidget* failure = pane->failureView();
        QTRY_VERIFY_WITH_TIMEOUT(failure->isVisible(), InboxTest::loadTimeoutMs);
        QTRY_VERIFY(!pane->isLoading());
        const QLabel* message = failure->findChild<QLabel*>(u"failureText"_s);
        const QString text = message->text();
        // All of it shows, wrapped.
        QTRY_VERIFY(message->height() >= message->heightForWidth(message->width()));
        QVERIFY2(text.contains(u"proxy 127.0.0.1:"_s + QString::number(port), Qt::CaseInsensitive),
            qPrintable(text));
        QCOMPARE(failure->findChild<QLabel*>(u"failureTitle"_s)->text(),
            QString::fromUtf8(PageInboxWebView::proxyFailureTitle));
        QCOMPARE(inboxRequestsFor(u"41"_s), 0);

        // Trying again goes through the same proxy and fails the same way.
        auto* retry = failure->findChild<QAbstractButton*>(u"retryButton"_s);
        QCOMPARE(retry->text(), QString::fromUtf8(WebInboxPane::retryButtonText));
        InboxTest::LoadWatcher loads(pane->webView()->page());
        retry->click();
        QVERIFY(loads.waitForEnded());
        QTRY_VERIFY(!pane->isLoading());
        QVERIFY(failure->isVisible());
        QCOMPARE(inboxRequestsFor(u"41"_s), 0);

        // The account's proxy mended: the inbox loads through it and the view goes.
        pane->setPage(u"41"_s, sessionA(key));
        QVERIFY(loadsInbox(*pane, u"41"_s, 0));
        QVERIFY(!failure->isVisible());
        QVERIFY(!linesWith(m_proxyA, u"asset_id=41"_s).isEmpty());
    }
};

QTEST_MAIN(InboxProxyTest)
#include "tst_inbox_proxy.moc"
