#include "inbox/ForwardingProxy.h"

#include "diagnostics/LogCategories.h"
#include "diagnostics/TransportFailureText.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

// The table of sessions, shared by the GUI thread (which sets it) and the proxy's thread (which
// reads it for every request).
struct ForwardingProxySessions
{
    struct Session
    {
        ForwardingProxy::Credentials credentials;
        QNetworkProxy route { QNetworkProxy::DefaultProxy };
        // Raised with every change of route, so that only connections made before it are closed.
        quint64 generation = 0;
    };

    // What a connection takes from the table once its pair is known.
    struct Match
    {
        QString sessionKey;
        QNetworkProxy route;
        quint64 generation = 0;
    };

    Session& sessionLocked(const QString& key)
    {
        auto it = sessions.find(key);
        if (it == sessions.end()) {
            Session session;
            session.credentials = { randomHex(8), randomHex(16) };
            it = sessions.insert(key, session);
        }
        return *it;
    }

    std::optional<Match> match(const QString& user, const QString& password) const
    {
        const QMutexLocker locker(&mutex);
        for (auto it = sessions.cbegin(); it != sessions.cend(); ++it)
            if (it->credentials.user == user && it->credentials.password == password)
                return Match { it.key(), it->route, it->generation };
        return std::nullopt;
    }

    static QString randomHex(int bytes)
    {
        QByteArray data(bytes, Qt::Uninitialized);
        for (char& byte : data)
            byte = char(QRandomGenerator::system()->bounded(256));
        return QString::fromLatin1(data.toHex());
    }

    mutable QMutex mutex;
    QHash<QString, Session> sessions;
    quint64 nextGeneration = 0;
};

namespace {

constexpr qsizetype headLimit = 64 * 1024;
// How much one side may have pending before the other is no longer read.
constexpr qint64 bufferLimit = 256 * 1024;
constexpr qint64 chunk = 64 * 1024;

} // namespace

// The next hop of one request.
struct ForwardingProxyHop
{
    QNetworkProxy proxy { QNetworkProxy::NoProxy };
    // The account's own proxy: its failures are reported.
    bool account = false;
};

namespace {

ForwardingProxyHop hopFor(const QNetworkProxy& route, const QUrl& url)
{
    switch (route.type()) {
    case QNetworkProxy::HttpProxy:
        // Rebuilt so that the capabilities are the defaults (the name goes to the proxy, unresolved).
        return { QNetworkProxy(QNetworkProxy::HttpProxy, route.hostName(), route.port(), route.user(),
                     route.password()),
            true };
    case QNetworkProxy::NoProxy:
    case QNetworkProxy::Socks5Proxy:
        return { route, false };
    default:
        break;
    }
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    for (const QNetworkProxy& proxy : proxies)
        if (proxy.type() == QNetworkProxy::HttpProxy || proxy.type() == QNetworkProxy::Socks5Proxy
            || proxy.type() == QNetworkProxy::NoProxy)
            return { proxy, false };
    return {};
}

// The QNetworkReply code nearest to a socket error at the account's proxy.
int proxyFailureCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    default:
        return QNetworkReply::UnknownProxyError;
    }
}

QString proxyName(const QNetworkProxy& proxy)
{
    return proxy.hostName() + u':' + QString::number(proxy.port());
}

QString accountFailureText(int code, const QString& description, const QNetworkProxy& proxy)
{
    const TransportWording wording { u"hộp thư"_s, u"máy chủ hộp thư"_s,
        u"proxy "_s + proxyName(proxy) + u" của tài khoản"_s, u" trong phần sửa tài khoản"_s };
    return transportFailureText(code, description, /*viaProxy*/ true, wording);
}

// The QNetworkReply code nearest to a socket error on the way to a host, directly or through
// the desktop's proxy.
int connectionFailureCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

QString connectionFailureText(
    int code, const QString& description, const QString& host, const QNetworkProxy& hop)
{
    const bool viaProxy = hop.type() == QNetworkProxy::HttpProxy || hop.type() == QNetworkProxy::Socks5Proxy;
    const TransportWording wording { host, u"máy chủ "_s + host,
        viaProxy ? u"proxy "_s + proxyName(hop) + u" của máy tính"_s : u"proxy của máy tính"_s,
        u" trong cài đặt mạng của máy tính"_s };
    return transportFailureText(code, description, viaProxy, wording);
}

bool isHopByHop(QByteArrayView name)
{
    for (const char* hopByHop : { "Proxy-Authorization", "Proxy-Connection", "Connection", "Keep-Alive" })
        if (name.compare(QByteArrayView(hopByHop), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

class ForwardingProxyConnection;

class ForwardingProxyWorker : public QObject
{
public:
    ForwardingProxyWorker(
        ForwardingProxy* owner, ForwardingProxySessions* sessions, std::chrono::milliseconds connectTimeout)
        : m_owner(owner)
        , m_sessions(sessions)
        , m_connectTimeout(connectTimeout)
    {
        connect(&server, &QTcpServer::newConnection, this, [this] { accept(); });
    }

    std::optional<ForwardingProxySessions::Match> match(const QString& user, const QString& password) const
    {
        return m_sessions->match(user, password);
    }
    std::chrono::milliseconds connectTimeout() const { return m_connectTimeout; }
    void reportFailure(const QString& sessionKey, const QString& message)
    {
        Q_EMIT m_owner->upstreamFailed(sessionKey, message);
    }
    void reportConnectionFailure(const QString& sessionKey, const QString& host, const QString& message)
    {
        Q_EMIT m_owner->connectionFailed(sessionKey, host, message);
    }
    void closeSession(const QString& sessionKey, quint64 generation);

    QTcpServer server { this };

private:
    void accept();

    ForwardingProxy* m_owner;
    ForwardingProxySessions* m_sessions;
    std::chrono::milliseconds m_connectTimeout;
    std::vector<QPointer<ForwardingProxyConnection>> m_connections;
};

// One client connection: its request head, then one forwarded request or one tunnel.
class ForwardingProxyConnection : public QObject
{
public:
    ForwardingProxyConnection(QTcpSocket* client, ForwardingProxyWorker* worker)
        : QObject(worker)
        , m_worker(worker)
        , m_client(client)
    {
        client->setParent(this);
        client->setReadBufferSize(bufferLimit);
        m_timer.setSingleShot(true);
        m_timer.setInterval(worker->connectTimeout());
        connect(&m_timer, &QTimer::timeout, this, [this] {
            fail(m_hop.account ? QNetworkReply::ProxyTimeoutError : QNetworkReply::TimeoutError,
                u"Connection timed out"_s);
        });
        connect(client, &QTcpSocket::readyRead, this, [this] {
            if (m_state == State::ReadingHead)
                readHead();
            else if (m_state == State::AwaitingHead || m_state == State::Piping)
                pumpRequest();
        });
        connect(client, &QTcpSocket::bytesWritten, this, [this] {
            if (m_state == State::Piping)
                pump(m_upstream, m_client);
        });
        connect(client, &QTcpSocket::disconnected, this, [this] { clientGone(); });
        connect(client, &QTcpSocket::errorOccurred, this, [this] {
            if (m_client->state() == QAbstractSocket::UnconnectedState)
                clientGone();
        });
        if (client->bytesAvailable() > 0)
            readHead();
    }

    // Whether the connection belongs to the session and was routed before the given change.
    bool routedBefore(const QString& sessionKey, quint64 generation) const
    {
        return m_authenticated && m_sessionKey == sessionKey && m_generation < generation;
    }

    void close()
    {
        m_state = State::Closing;
        m_timer.stop();
        m_client->disconnect(this);
        m_client->abort();
        if (m_upstream) {
            m_upstream->disconnect(this);
            m_upstream->abort();
        }
        finish();
    }

private:
    enum class State { ReadingHead, Connecting, AwaitingHead, Piping, Closing };

    void readHead()
    {
        m_buffer.append(m_client->read(headLimit + 4 - m_buffer.size()));
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_buffer.size() > headLimit)
                answer(431, "Request Header Fields Too Large");
            return;
        }
        const QByteArray head = m_buffer.left(end);
        m_buffer.remove(0, end + 4);
        process(head);
    }

    void process(const QByteArray& head)
    {
        QList<QByteArray> lines = head.split('\n');
        for (QByteArray& line : lines)
            if (line.endsWith('\r'))
                line.chop(1);
        const QList<QByteArray> parts = lines.takeFirst().split(' ');
        if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty()) {
            answer(400, "Bad Request");
            return;
        }
        QByteArray authorization;
        for (const QByteArray& line : std::as_const(lines)) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) {
                answer(400, "Bad Request");
                return;
            }
            const QByteArray name = line.left(colon).trimmed();
            if (name.compare("Proxy-Authorization", Qt::CaseInsensitive) == 0)
                authorization = line.mid(colon + 1).trimmed();
            else if (!isHopByHop(name))
                m_headerLines.append(line);
        }
        if (!authenticate(authorization)) {
            qCDebug(lcInbox) << "Forwarding proxy: a request without a known pair, challenged";
            answer(407, "Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"Tessaro\"\r\n");
            return;
        }
        if (parts[0] == "CONNECT")
            tunnel(parts[1]);
        else
            forward(parts[0], parts[1], parts[2]);
    }

    bool authenticate(const QByteArray& authorization)
    {
        const qsizetype space = authorization.indexOf(' ');
        if (space <= 0 || authorization.left(space).compare("Basic", Qt::CaseInsensitive) != 0)
            return false;
        const auto result = QByteArray::fromBase64Encoding(
            authorization.mid(space + 1).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        if (!result)
            return false;
        const QByteArray& decoded = *result;
        const qsizetype colon = decoded.indexOf(':');
        if (colon < 0)
            return false;
        const auto match = m_worker->match(
            QString::fromUtf8(decoded.left(colon)), QString::fromUtf8(decoded.mid(colon + 1)));
        if (!match)
            return false;
        m_authenticated = true;
        m_sessionKey = match->sessionKey;
        m_route = match->route;
        m_generation = match->generation;
        return true;
    }

    void tunnel(const QByteArray& authority)
    {
        const qsizetype colon = authority.lastIndexOf(':');
        QByteArray host = authority.left(colon);
        if (host.startsWith('[') && host.endsWith(']'))
            host = host.mid(1, host.size() - 2);
        bool ok = false;
        const int port = authority.mid(colon + 1).toInt(&ok);
        if (colon <= 0 || host.isEmpty() || !ok || port <= 0 || port > 65535) {
            answer(400, "Bad Request");
            return;
        }
        QUrl url;
        url.setScheme(u"https"_s);
        url.setHost(QString::fromUtf8(host));
        url.setPort(port);
        m_tunnel = true;
        if (!startHop(url))
            return;
        if (m_hop.account) {
            // Its own CONNECT, with the account's credentials at once: Qt's would send them only
            // after the proxy's challenge, one more round trip to the proxy for every tunnel.
            m_request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n"
                + accountAuthorization() + "\r\n";
            m_upstream->setProxy(QNetworkProxy::NoProxy);
            m_upstream->connectToHost(m_hop.proxy.hostName(), m_hop.proxy.port());
            return;
        }
        m_upstream->setProxy(m_hop.proxy);
        m_upstream->connectToHost(url.host(), quint16(port));
    }

    // The account's credentials for its proxy, as a header line; empty without a user.
    QByteArray accountAuthorization() const
    {
        if (m_hop.proxy.user().isEmpty())
            return {};
        return "Proxy-Authorization: Basic "
            + (m_hop.proxy.user() + u':' + m_hop.proxy.password()).toUtf8().toBase64() + "\r\n";
    }

    void forward(const QByteArray& method, const QByteArray& target, const QByteArray& version)
    {
        const QUrl url = QUrl::fromEncoded(target, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().compare(u"http"_s, Qt::CaseInsensitive) != 0
            || url.host().isEmpty()) {
            answer(400, "Bad Request");
            return;
        }
        if (!startHop(url))
            return;
        const bool viaProxy = m_hop.proxy.type() == QNetworkProxy::HttpProxy;
        QByteArray request = method + ' ';
        if (viaProxy) {
            request += target;
        } else {
            QByteArray path
                = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
            if (!path.startsWith('/'))
                path.prepend('/');
            request += path;
        }
        request += ' ' + version + "\r\n";
        m_bodyRemaining = 0;
        for (const QByteArray& line : std::as_const(m_headerLines)) {
            request += line + "\r\n";
            const qsizetype colon = line.indexOf(':');
            const QByteArray name = line.left(colon).trimmed();
            if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
                m_bodyRemaining = -1;
            else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0 && m_bodyRemaining == 0)
                m_bodyRemaining = qMax(0LL, line.mid(colon + 1).trimmed().toLongLong());
        }
        if (viaProxy)
            request += accountAuthorization();
        // One request per connection: the answer ends when the next hop closes.
        request += "Connection: close\r\n\r\n";
        m_request = request;
        if (viaProxy) {
            m_upstream->setProxy(QNetworkProxy::NoProxy);
            m_upstream->connectToHost(m_hop.proxy.hostName(), m_hop.proxy.port());
        } else {
            m_upstream->setProxy(m_hop.proxy);
            m_upstream->connectToHost(url.host(), quint16(url.port(80)));
        }
    }

    // Chooses the next hop and makes its socket; false when the request has been answered.
    bool startHop(const QUrl& url)
    {
        m_hop = hopFor(m_route, url);
        m_targetHost = url.host();
        if (m_hop.account && (m_hop.proxy.hostName().isEmpty() || m_hop.proxy.port() == 0)) {
            fail(QNetworkReply::ProxyNotFoundError, u"The account's proxy has no address"_s);
            return false;
        }
        m_state = State::Connecting;
        m_upstream = new QTcpSocket(this);
        m_upstream->setReadBufferSize(bufferLimit);
        connect(m_upstream, &QTcpSocket::connected, this, [this] { upstreamConnected(); });
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] {
            if (m_state == State::AwaitingHead)
                checkAnswerHead();
            else if (m_state == State::Piping)
                pump(m_upstream, m_client);
        });
        connect(m_upstream, &QTcpSocket::bytesWritten, this, [this] {
            if (m_state == State::AwaitingHead || m_state == State::Piping)
                pumpRequest();
        });
        connect(m_upstream, &QTcpSocket::disconnected, this, [this] { upstreamGone(); });
        connect(m_upstream, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (m_state == State::Connecting)
                failOnSocket(error);
            else if (m_upstream->state() == QAbstractSocket::UnconnectedState)
                upstreamGone();
        });
        m_timer.start();
        return true;
    }

    void upstreamConnected()
    {
        if (m_state != State::Connecting)
            return;
        if (m_tunnel && m_hop.account) {
            // The time limit holds until the proxy has answered the CONNECT; what the client
            // sent after its head waits for the tunnel.
            m_upstream->write(m_request);
            m_request.clear();
            m_state = State::AwaitingHead;
            return;
        }
        m_timer.stop();
        if (m_tunnel) {
            m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            m_upstream->write(m_buffer);
            m_state = State::Piping;
        } else {
            m_upstream->write(m_request + requestBody(m_buffer));
            m_state = State::AwaitingHead;
        }
        m_buffer.clear();
        m_request.clear();
        pumpRequest();
        if (m_state == State::Piping)
            pump(m_upstream, m_client);
    }

    // The answer's head is checked (a proxy's 407 would otherwise reach the browser as ours) and
    // told to close: the browser must not send a next request on this connection.
    void checkAnswerHead()
    {
        const QByteArray start = m_upstream->peek(headLimit + 4);
        const qsizetype end = start.indexOf("\r\n\r\n");
        if (end < 0 && start.size() <= headLimit)
            return;
        if (end < 0 && m_tunnel) {
            fail(QNetworkReply::UnknownProxyError, u"The proxy's answer to CONNECT has no end"_s);
            return;
        }
        m_state = State::Piping;
        if (end < 0) {
            pump(m_upstream, m_client);
            return;
        }
        QList<QByteArray> lines = start.left(end).split('\n');
        const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
        if (m_tunnel) {
            openTunnel(status, end + 4);
            return;
        }
        if (m_hop.proxy.type() == QNetworkProxy::HttpProxy && status.size() >= 2
            && status[0].startsWith("HTTP/") && status[1] == "407") {
            m_state = State::AwaitingHead;
            fail(QNetworkReply::ProxyAuthenticationRequiredError, u"Proxy requires authentication"_s);
            return;
        }
        m_upstream->skip(end + 4);
        QByteArray head;
        for (QByteArray& line : lines) {
            if (line.endsWith('\r'))
                line.chop(1);
            if (head.isEmpty() || !isHopByHop(line.left(line.indexOf(':')).trimmed()))
                head += line + "\r\n";
        }
        m_client->write(head + "Connection: close\r\n\r\n");
        pump(m_upstream, m_client);
    }

    // The account's proxy answered the CONNECT: the tunnel opens on a 2xx, anything else is the
    // proxy's failure.
    void openTunnel(const QList<QByteArray>& status, qsizetype headSize)
    {
        const bool isHttp = status.size() >= 2 && status[0].startsWith("HTTP/");
        if (!isHttp || !status[1].startsWith('2')) {
            m_state = State::AwaitingHead;
            const bool rejected = isHttp && status[1] == "407";
            fail(rejected ? int(QNetworkReply::ProxyAuthenticationRequiredError)
                          : int(QNetworkReply::UnknownProxyError),
                QString::fromLatin1(status.join(' ')));
            return;
        }
        m_timer.stop();
        m_upstream->skip(headSize);
        m_client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        m_upstream->write(m_buffer);
        m_buffer.clear();
        pumpRequest();
        pump(m_upstream, m_client);
    }

    // Only the request's own body goes on: whatever the client sends after it is not forwarded.
    QByteArray requestBody(QByteArray data)
    {
        if (m_bodyRemaining < 0)
            return data;
        data.truncate(m_bodyRemaining);
        m_bodyRemaining -= data.size();
        return data;
    }

    void pumpRequest()
    {
        // Nothing of a tunnel goes on before it is open.
        if (m_tunnel && m_state != State::Piping)
            return;
        if (!m_upstream || m_upstream->state() != QAbstractSocket::ConnectedState)
            return;
        while (m_client->bytesAvailable() > 0 && m_upstream->bytesToWrite() < bufferLimit
            && m_bodyRemaining != 0)
            m_upstream->write(requestBody(m_client->read(chunk)));
    }

    void pump(QTcpSocket* from, QTcpSocket* to)
    {
        if (!from || !to || to->state() != QAbstractSocket::ConnectedState)
            return;
        while (from->bytesAvailable() > 0 && to->bytesToWrite() < bufferLimit)
            to->write(from->read(chunk));
    }

    void clientGone()
    {
        if (m_state == State::Piping && m_upstream
            && m_upstream->state() == QAbstractSocket::ConnectedState) {
            m_state = State::Closing;
            m_upstream->write(requestBody(m_client->readAll()));
            m_upstream->disconnectFromHost();
        } else if (m_upstream && m_state != State::Closing) {
            m_state = State::Closing;
            m_upstream->disconnect(this);
            m_upstream->abort();
        }
        m_state = State::Closing;
        m_timer.stop();
        finishIfDone();
    }

    void upstreamGone()
    {
        if (m_state == State::Connecting) {
            failOnSocket(m_upstream->error());
            return;
        }
        if (m_state == State::AwaitingHead) {
            if (m_upstream->bytesAvailable() == 0) {
                fail(m_hop.account ? QNetworkReply::ProxyConnectionClosedError
                                   : QNetworkReply::RemoteHostClosedError,
                    u"Connection closed before an answer"_s);
                return;
            }
            // An answer cut short in its head: passed on as it is.
            m_state = State::Piping;
        }
        if (m_state == State::Piping) {
            m_state = State::Closing;
            if (m_client->state() == QAbstractSocket::ConnectedState) {
                m_client->write(m_upstream->readAll());
                m_client->disconnectFromHost();
            }
        }
        finishIfDone();
    }

    void failOnSocket(QAbstractSocket::SocketError error)
    {
        fail(m_hop.account ? proxyFailureCode(error) : connectionFailureCode(error),
            m_upstream->errorString());
    }

    // The next hop failed before the answer began: 502, and the account's proxy is named.
    void fail(int code, const QString& description)
    {
        if (m_state == State::Closing)
            return;
        m_state = State::Closing;
        m_timer.stop();
        if (m_upstream) {
            m_upstream->disconnect(this);
            m_upstream->abort();
        }
        if (!m_hop.account) {
            qCWarning(lcInbox).noquote() << "Forwarding proxy: a request failed on its way:" << description;
            const QString message = connectionFailureText(code, description, m_targetHost, m_hop.proxy);
            m_worker->reportConnectionFailure(m_sessionKey, m_targetHost, message);
            answer(502, "Bad Gateway", {}, message.toUtf8());
            return;
        }
        const QString message = accountFailureText(code, description, m_hop.proxy);
        qCWarning(lcInbox).noquote() << "Forwarding proxy: a request of session" << m_sessionKey
                                     << "failed at its proxy" << proxyName(m_hop.proxy) << ":" << description;
        m_worker->reportFailure(m_sessionKey, message);
        answer(502, "Bad Gateway", {}, message.toUtf8());
    }

    void answer(
        int status, QByteArrayView reason, QByteArrayView extraHeaders = {}, const QByteArray& body = {})
    {
        m_state = State::Closing;
        QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason.toByteArray() + "\r\n"
            + extraHeaders.toByteArray();
        if (!body.isEmpty())
            response += "Content-Type: text/plain; charset=utf-8\r\n";
        response
            += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        // What the client sent on is dropped here: left unread, it would make the close a reset that
        // can cost the client the answer.
        m_client->readAll();
        m_client->write(response);
        m_client->disconnectFromHost();
        finishIfDone();
    }

    void finishIfDone()
    {
        if (m_client->state() == QAbstractSocket::UnconnectedState
            && (!m_upstream || m_upstream->state() == QAbstractSocket::UnconnectedState))
            finish();
    }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        deleteLater();
    }

    ForwardingProxyWorker* m_worker;
    QTcpSocket* m_client;
    QTcpSocket* m_upstream = nullptr;
    QTimer m_timer { this };
    State m_state = State::ReadingHead;
    QByteArray m_buffer;
    QList<QByteArray> m_headerLines;
    QByteArray m_request;
    // What is left of a plain request's body; -1 for a tunnel or a body without a length.
    qint64 m_bodyRemaining = -1;
    bool m_tunnel = false;
    bool m_authenticated = false;
    bool m_finished = false;
    QString m_sessionKey;
    QString m_targetHost;
    QNetworkProxy m_route;
    quint64 m_generation = 0;
    ForwardingProxyHop m_hop;
};

void ForwardingProxyWorker::accept()
{
    std::erase_if(m_connections,
        [](const QPointer<ForwardingProxyConnection>& connection) { return connection.isNull(); });
    while (QTcpSocket* client = server.nextPendingConnection())
        m_connections.emplace_back(new ForwardingProxyConnection(client, this));
}

void ForwardingProxyWorker::closeSession(const QString& sessionKey, quint64 generation)
{
    for (const QPointer<ForwardingProxyConnection>& connection : std::vector(m_connections))
        if (connection && connection->routedBefore(sessionKey, generation))
            connection->close();
}

ForwardingProxy::ForwardingProxy(std::chrono::milliseconds connectTimeout, QObject* parent)
    : QObject(parent)
    , m_sessions(std::make_unique<ForwardingProxySessions>())
{
    m_thread.setObjectName(u"ForwardingProxy"_s);
    m_worker = new ForwardingProxyWorker(this, m_sessions.get(), connectTimeout);
    if (m_worker->server.listen(QHostAddress::LocalHost, 0))
        m_port = m_worker->server.serverPort();
    else
        qCWarning(lcInbox).noquote() << "Forwarding proxy: cannot listen on 127.0.0.1:"
                                     << m_worker->server.errorString();
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

ForwardingProxy::~ForwardingProxy()
{
    m_thread.quit();
    m_thread.wait();
}

ForwardingProxy::Credentials ForwardingProxy::credentials(const QString& sessionKey)
{
    const QMutexLocker locker(&m_sessions->mutex);
    return m_sessions->sessionLocked(sessionKey).credentials;
}

bool ForwardingProxy::setUpstream(const QString& sessionKey, const QNetworkProxy& upstream)
{
    quint64 generation = 0;
    {
        const QMutexLocker locker(&m_sessions->mutex);
        ForwardingProxySessions::Session& session = m_sessions->sessionLocked(sessionKey);
        if (session.route == upstream)
            return false;
        session.route = upstream;
        session.generation = generation = ++m_sessions->nextGeneration;
    }
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, sessionKey, generation] { worker->closeSession(sessionKey, generation); },
        Qt::QueuedConnection);
    return true;
}
