#include "inbox/ForwardingProxy.h"
#include "support/RecordingProxy.h"

#include <QNetworkProxyFactory>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString hiddenName = u"inbox.tessaro.invalid"_s;

// The origin: answers each request head with "origin <request line>" and closes (though its
// answer says keep-alive), or echoes everything back.
class Origin : public QObject
{
public:
    explicit Origin(bool echo = false)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this, echo] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                auto* buffer = new QByteArray;
                connect(socket, &QObject::destroyed, socket, [buffer] { delete buffer; });
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, echo] {
                    if (echo) {
                        socket->write(socket->readAll());
                        return;
                    }
                    buffer->append(socket->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    heads.append(buffer->left(end));
                    const QByteArray body = "origin " + buffer->left(buffer->indexOf("\r\n"));
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                        + "\r\nConnection: keep-alive\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }

    QList<QByteArray> heads;

private:
    QTcpServer m_server;
};

// The route of the application's proxy settings for URL lookups (the forwarder's); the tests'
// own sockets go direct.
class UrlProxyFactory : public QNetworkProxyFactory
{
public:
    explicit UrlProxyFactory(const QNetworkProxy& proxy)
        : m_proxy(proxy)
    {
    }
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        if (query.queryType() == QNetworkProxyQuery::UrlRequest)
            return { m_proxy };
        return { QNetworkProxy(QNetworkProxy::NoProxy) };
    }

private:
    QNetworkProxy m_proxy;
};

QByteArray authorizationLine(const ForwardingProxy::Credentials& pair)
{
    return "Proxy-Authorization: Basic " + (pair.user + u':' + pair.password).toUtf8().toBase64() + "\r\n";
}

QByteArray basic(const QString& user, const QString& password)
{
    return "Basic " + (user + u':' + password).toUtf8().toBase64();
}

// What the forwarder answers to `request`, once it has closed the connection.
QByteArray exchange(quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    QByteArray received;
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { received += socket.readAll(); });
    QSignalSpy closed(&socket, &QTcpSocket::disconnected);
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write(request);
    if (closed.isEmpty())
        closed.wait(10000);
    return received + socket.readAll();
}

// A plain GET or a CONNECT tunnel carrying one, to `authority`, with the given header lines.
QByteArray request(bool tunnel, const QByteArray& authority, const QByteArray& headerLines)
{
    const QByteArray get = "GET /hello?x=1 HTTP/1.1\r\nHost: " + authority + "\r\n";
    if (tunnel)
        return "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n" + headerLines + "\r\n"
            + get + "\r\n";
    return "GET http://" + authority + "/hello?x=1 HTTP/1.1\r\nHost: " + authority + "\r\n" + headerLines
        + "Proxy-Connection: keep-alive\r\nConnection: keep-alive\r\n\r\n";
}

QNetworkProxy accountProxy(quint16 port, const QString& user, const QString& password)
{
    return QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, port, user, password);
}

} // namespace

class TestForwardingProxy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QNetworkProxyFactory::setApplicationProxyFactory(nullptr); }

    void throughAccountProxy_data();
    void throughAccountProxy();
    void otherRoutes_data();
    void otherRoutes();
    void refusesUnknownPairs_data();
    void refusesUnknownPairs();
    void refusesOversizedHeads();
    void keepsSessionsApart();
    void reportsAccountProxyFailures_data();
    void reportsAccountProxyFailures();
    void newRouteClosesTunnels();
    void carriesLargeTransfers();
};

void TestForwardingProxy::throughAccountProxy_data()
{
    QTest::addColumn<bool>("tunnel");
    QTest::addColumn<QString>("host");
    QTest::newRow("plain") << false << u"127.0.0.1"_s;
    QTest::newRow("tunnel") << true << u"127.0.0.1"_s;
    // Only the account's proxy knows the name: the forwarder hands it on unresolved.
    QTest::newRow("plain, name") << false << hiddenName;
    QTest::newRow("tunnel, name") << true << hiddenName;
}

void TestForwardingProxy::throughAccountProxy()
{
    QFETCH(bool, tunnel);
    QFETCH(QString, host);
    RecordingProxy upstream;
    upstream.requireCredentials(u"acct"_s, u"secret"_s);
    upstream.mapToLoopback(hiddenName);
    Origin origin;
    ForwardingProxy forwarder(5s);
    QVERIFY(forwarder.port() != 0);
    forwarder.setUpstream(u"a1"_s, accountProxy(upstream.port(), u"acct"_s, u"secret"_s));
    const ForwardingProxy::Credentials pair = forwarder.credentials(u"a1"_s);
    QCOMPARE(forwarder.credentials(u"a1"_s).password, pair.password);

    const QByteArray authority = host.toUtf8() + ':' + QByteArray::number(origin.port());
    const QByteArray received
        = exchange(forwarder.port(), request(tunnel, authority, authorizationLine(pair)));

    if (tunnel)
        QVERIFY2(received.startsWith("HTTP/1.1 200 Connection established\r\n\r\nHTTP/1.1 200 OK"), received);
    else
        QVERIFY2(received.startsWith("HTTP/1.1 200 OK"), received);
    QVERIFY2(received.endsWith("origin GET /hello?x=1 HTTP/1.1"), received);
    const QString expectedLine = tunnel
        ? u"CONNECT "_s + QString::fromUtf8(authority) + u" HTTP/1.1"_s
        : u"GET http://"_s + QString::fromUtf8(authority) + u"/hello?x=1 HTTP/1.1"_s;
    QVERIFY2(upstream.requestLines().contains(expectedLine), qPrintable(upstream.requestLines().join(u'\n')));
    // The account's credentials go with the first request: no challenge, no second round trip.
    QCOMPARE(upstream.authorizations(), QList<QByteArray> { basic(u"acct"_s, u"secret"_s) });
    QCOMPARE(upstream.challenges(), 0);
    QCOMPARE(origin.heads.size(), 1);
    QVERIFY(!origin.heads.first().contains("Proxy-Authorization"));
    // A plain request reaches the origin through the account's proxy, which says so.
    if (!tunnel)
        QVERIFY(origin.heads.first().contains(QByteArray("Via: " + QByteArray(RecordingProxy::viaValue))));
}

enum class Route { Unset, Direct, ApplicationProxy };

void TestForwardingProxy::otherRoutes_data()
{
    QTest::addColumn<bool>("tunnel");
    QTest::addColumn<Route>("route");
    QTest::newRow("never set, plain") << false << Route::Unset;
    QTest::newRow("never set, tunnel") << true << Route::Unset;
    QTest::newRow("direct, plain") << false << Route::Direct;
    QTest::newRow("direct, tunnel") << true << Route::Direct;
    QTest::newRow("application proxy, plain") << false << Route::ApplicationProxy;
    QTest::newRow("application proxy, tunnel") << true << Route::ApplicationProxy;
}

void TestForwardingProxy::otherRoutes()
{
    QFETCH(bool, tunnel);
    QFETCH(Route, route);
    RecordingProxy accountUpstream;
    RecordingProxy applicationUpstream;
    applicationUpstream.mapToLoopback(hiddenName);
    Origin origin;
    ForwardingProxy forwarder(5s);
    // Another session has a proxy of its own; this one never uses it.
    forwarder.setUpstream(u"other"_s, accountProxy(accountUpstream.port(), {}, {}));
    if (route == Route::Direct)
        forwarder.setUpstream(u"a1"_s, QNetworkProxy(QNetworkProxy::NoProxy));
    if (route == Route::ApplicationProxy)
        QNetworkProxyFactory::setApplicationProxyFactory(
            new UrlProxyFactory(accountProxy(applicationUpstream.port(), {}, {})));

    // Qt's proxy settings never apply to 127.0.0.1: the name only the proxy knows stands for it.
    const QByteArray host = route == Route::ApplicationProxy ? hiddenName.toUtf8() : "127.0.0.1";
    const QByteArray authority = host + ':' + QByteArray::number(origin.port());
    const QByteArray received = exchange(
        forwarder.port(), request(tunnel, authority, authorizationLine(forwarder.credentials(u"a1"_s))));

    QVERIFY2(received.endsWith("origin GET /hello?x=1 HTTP/1.1"), received);
    QCOMPARE(origin.heads.size(), 1);
    const QByteArray& head = origin.heads.first();
    QVERIFY2(head.startsWith("GET /hello?x=1 HTTP/1.1\r\n"), head);
    QVERIFY(!head.contains("Proxy-"));
    QVERIFY(accountUpstream.requestLines().isEmpty());
    QCOMPARE(applicationUpstream.requestLines().size(), route == Route::ApplicationProxy ? 1 : 0);
    if (!tunnel) {
        QVERIFY2(head.contains("\r\nConnection: close") && !head.contains("keep-alive"), head);
        // The browser is told not to send a next request on the connection.
        QVERIFY2(
            received.contains("\r\nConnection: close\r\n") && !received.contains("keep-alive"), received);
    }
}

void TestForwardingProxy::refusesUnknownPairs_data()
{
    QTest::addColumn<bool>("tunnel");
    QTest::addColumn<QByteArray>("headerLines");
    QTest::newRow("none") << false << QByteArray();
    QTest::newRow("none, tunnel") << true << QByteArray();
    QTest::newRow("unknown pair") << false << "Proxy-Authorization: " + basic(u"a1"_s, u"guess"_s) + "\r\n";
    QTest::newRow("not basic") << true << QByteArray("Proxy-Authorization: Bearer abc\r\n");
    QTest::newRow("not base64") << false << QByteArray("Proxy-Authorization: Basic ***\r\n");
}

void TestForwardingProxy::refusesUnknownPairs()
{
    QFETCH(bool, tunnel);
    QFETCH(QByteArray, headerLines);
    RecordingProxy upstream;
    Origin origin;
    ForwardingProxy forwarder(5s);
    forwarder.setUpstream(u"a1"_s, accountProxy(upstream.port(), {}, {}));
    const ForwardingProxy::Credentials pair = forwarder.credentials(u"a1"_s);
    headerLines.replace("guess", pair.user.toUtf8());

    const QByteArray received = exchange(
        forwarder.port(), request(tunnel, "127.0.0.1:" + QByteArray::number(origin.port()), headerLines));

    QVERIFY2(received.startsWith("HTTP/1.1 407 Proxy Authentication Required\r\n"), received);
    QVERIFY(received.contains("\r\nProxy-Authenticate: Basic realm=\"Tessaro\"\r\n"));
    QVERIFY(received.endsWith("\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
    QVERIFY(upstream.requestLines().isEmpty());
    QVERIFY(origin.heads.isEmpty());
}

void TestForwardingProxy::refusesOversizedHeads()
{
    ForwardingProxy forwarder(5s);
    const QByteArray received = exchange(forwarder.port(),
        "GET http://127.0.0.1:1/ HTTP/1.1\r\n" + authorizationLine(forwarder.credentials({}))
            + "X-Filler: " + QByteArray(70 * 1024, 'a'));
    QVERIFY2(received.startsWith("HTTP/1.1 431 "), received);
}

void TestForwardingProxy::keepsSessionsApart()
{
    RecordingProxy upstreamA;
    RecordingProxy upstreamB;
    upstreamA.requireCredentials(u"ua"_s, u"pa"_s);
    upstreamB.requireCredentials(u"ub"_s, u"pb"_s);
    Origin origin;
    ForwardingProxy forwarder(5s);
    forwarder.setUpstream(u"a"_s, accountProxy(upstreamA.port(), u"ua"_s, u"pa"_s));
    forwarder.setUpstream(u"b"_s, accountProxy(upstreamB.port(), u"ub"_s, u"pb"_s));
    const QByteArray origins = "http://127.0.0.1:" + QByteArray::number(origin.port());

    for (const QString& key : { u"a"_s, u"b"_s }) {
        const QByteArray received = exchange(forwarder.port(),
            "GET " + origins + "/from-" + key.toUtf8() + " HTTP/1.1\r\n"
                + authorizationLine(forwarder.credentials(key)) + "\r\n");
        QVERIFY2(received.startsWith("HTTP/1.1 200 OK"), received);
    }

    QCOMPARE(upstreamA.requestLines(),
        QStringList { u"GET "_s + QString::fromUtf8(origins) + u"/from-a HTTP/1.1"_s });
    QCOMPARE(upstreamB.requestLines(),
        QStringList { u"GET "_s + QString::fromUtf8(origins) + u"/from-b HTTP/1.1"_s });
    QCOMPARE(upstreamA.authorizations(), QList<QByteArray> { basic(u"ua"_s, u"pa"_s) });
    QCOMPARE(upstreamB.authorizations(), QList<QByteArray> { basic(u"ub"_s, u"pb"_s) });
    QVERIFY(forwarder.credentials(u"a"_s).user != forwarder.credentials(u"b"_s).user);
}

enum class Failure { Refused, Rejected, Silent, NoAddress };

void TestForwardingProxy::reportsAccountProxyFailures_data()
{
    QTest::addColumn<bool>("tunnel");
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<QString>("expectedText");
    const QString refused = u"từ chối kết nối"_s;
    const QString rejected = u"yêu cầu mật khẩu"_s;
    QTest::newRow("refused, plain") << false << Failure::Refused << refused;
    QTest::newRow("refused, tunnel") << true << Failure::Refused << refused;
    QTest::newRow("rejected, plain") << false << Failure::Rejected << rejected;
    QTest::newRow("rejected, tunnel") << true << Failure::Rejected << rejected;
    QTest::newRow("silent, tunnel") << true << Failure::Silent << u"không trả lời"_s;
    QTest::newRow("no address") << true << Failure::NoAddress << u"Không tìm thấy proxy :0"_s;
}

void TestForwardingProxy::reportsAccountProxyFailures()
{
    QFETCH(bool, tunnel);
    QFETCH(Failure, failure);
    QFETCH(QString, expectedText);
    RecordingProxy upstream;
    upstream.requireCredentials(u"acct"_s, u"right"_s);
    Origin origin;
    ForwardingProxy forwarder(failure == Failure::Silent ? 500ms : 5s);
    QList<QStringList> failures;
    connect(&forwarder, &ForwardingProxy::upstreamFailed, this,
        [&failures](const QString& key, const QString& message) {
            failures.append({ key, message });
        });
    quint16 proxyPort = upstream.port();
    QTcpServer silent;
    if (failure == Failure::Refused || failure == Failure::Silent) {
        // A port nobody listens on any more, or one that takes connections and never answers.
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        proxyPort = silent.serverPort();
        if (failure == Failure::Refused)
            silent.close();
    }
    if (failure == Failure::NoAddress)
        forwarder.setUpstream(u"a1"_s, QNetworkProxy(QNetworkProxy::HttpProxy));
    else
        forwarder.setUpstream(u"a1"_s, accountProxy(proxyPort, u"acct"_s, u"wrong"_s));

    const QByteArray received = exchange(forwarder.port(),
        request(tunnel, "127.0.0.1:" + QByteArray::number(origin.port()),
            authorizationLine(forwarder.credentials(u"a1"_s))));

    QVERIFY2(received.startsWith("HTTP/1.1 502 Bad Gateway\r\n"), received);
    QVERIFY(received.contains("\r\nConnection: close\r\n"));
    QTRY_COMPARE(failures.size(), 1);
    QCOMPARE(failures.first().first(), u"a1"_s);
    const QString& message = failures.first().last();
    QVERIFY2(message.contains(expectedText), qPrintable(message));
    if (failure != Failure::NoAddress)
        QVERIFY2(message.contains(u"roxy 127.0.0.1:"_s + QString::number(proxyPort) + u" của tài khoản"_s),
            qPrintable(message));
    QVERIFY(received.endsWith(message.toUtf8()));
    QCOMPARE(upstream.challenges() > 0, failure == Failure::Rejected);
    QVERIFY(origin.heads.isEmpty());
}

void TestForwardingProxy::newRouteClosesTunnels()
{
    RecordingProxy upstream;
    Origin echo(true);
    ForwardingProxy forwarder(5s);
    const QNetworkProxy route = accountProxy(upstream.port(), {}, {});
    forwarder.setUpstream(u"a1"_s, route);
    QTcpSocket client;
    client.setProxy(QNetworkProxy::NoProxy);
    QByteArray received;
    connect(&client, &QTcpSocket::readyRead, &client, [&] { received += client.readAll(); });
    client.connectToHost(QHostAddress::LocalHost, forwarder.port());
    client.write("CONNECT 127.0.0.1:" + QByteArray::number(echo.port()) + " HTTP/1.1\r\n"
        + authorizationLine(forwarder.credentials(u"a1"_s)) + "\r\nping");
    QTRY_COMPARE(received, QByteArray("HTTP/1.1 200 Connection established\r\n\r\nping"));

    forwarder.setUpstream(u"a1"_s, route);
    forwarder.setUpstream(u"other"_s, QNetworkProxy(QNetworkProxy::NoProxy));
    client.write("pong");
    QTRY_VERIFY(received.endsWith("pingpong"));
    QCOMPARE(client.state(), QAbstractSocket::ConnectedState);

    forwarder.setUpstream(u"a1"_s, QNetworkProxy(QNetworkProxy::NoProxy));
    QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
}

void TestForwardingProxy::carriesLargeTransfers()
{
    Origin echo(true);
    ForwardingProxy forwarder(5s);
    QTcpSocket client;
    client.setProxy(QNetworkProxy::NoProxy);
    QByteArray received;
    connect(&client, &QTcpSocket::readyRead, &client, [&] { received += client.readAll(); });
    client.connectToHost(QHostAddress::LocalHost, forwarder.port());
    QByteArray payload(8 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 7 % 251);
    const QByteArray established = "HTTP/1.1 200 Connection established\r\n\r\n";
    client.write("CONNECT 127.0.0.1:" + QByteArray::number(echo.port()) + " HTTP/1.1\r\n"
        + authorizationLine(forwarder.credentials({})) + "\r\n" + payload);
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), established.size() + payload.size(), 30000);
    QVERIFY(received == established + payload);
}

QTEST_GUILESS_MAIN(TestForwardingProxy)
#include "tst_forwardingproxy.moc"
