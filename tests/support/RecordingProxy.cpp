#include "RecordingProxy.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Pipes everything one socket reads to the other; when either side closes, both close.
void pipe(QTcpSocket* from, QTcpSocket* to)
{
    QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
    QObject::connect(from, &QTcpSocket::disconnected, to, [from, to] {
        to->write(from->readAll());
        to->disconnectFromHost();
    });
}

} // namespace

RecordingProxy::RecordingProxy(QObject* parent)
    : QObject(parent)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = m_server.nextPendingConnection())
            handle(client);
    });
}

RecordingProxy::~RecordingProxy() = default;

void RecordingProxy::requireCredentials(const QString& user, const QString& password)
{
    m_expectedAuthorization = "Basic " + (user + u':' + password).toUtf8().toBase64();
}

bool RecordingProxy::isLoopbackHost(const QString& host) const
{
    return host == u"127.0.0.1"_s || host == u"localhost"_s || m_loopbackNames.contains(host);
}

void RecordingProxy::clear()
{
    m_requestLines.clear();
    m_authorizations.clear();
    m_challenges = 0;
}

void RecordingProxy::handle(QTcpSocket* client)
{
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    // Reads request heads one after another (a client may send the next request on the same
    // connection after a 407); once a request is forwarded or tunnelled the connection is
    // handed over and no longer read here.
    auto* buffer = new QByteArray;
    connect(client, &QObject::destroyed, client, [buffer] { delete buffer; });
    connect(client, &QTcpSocket::readyRead, this, [this, client, buffer] {
        if (client->property("handedOver").toBool())
            return;
        buffer->append(client->readAll());
        qsizetype end;
        while (!client->property("handedOver").toBool() && (end = buffer->indexOf("\r\n\r\n")) >= 0) {
            const QByteArray head = buffer->left(end);
            buffer->remove(0, end + 4);
            processHead(client, head);
        }
    });
}

void RecordingProxy::processHead(QTcpSocket* client, const QByteArray& head)
{
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray& line : lines)
        line = line.trimmed();
    const QByteArray requestLine = lines.value(0);
    lines.removeFirst();
    m_requestLines.append(QString::fromUtf8(requestLine));
    Q_EMIT requestSeen(QString::fromUtf8(requestLine));

    QByteArray authorization;
    QList<QByteArray> headerLines;
    for (const QByteArray& line : std::as_const(lines)) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed();
        if (name.compare("Proxy-Authorization", Qt::CaseInsensitive) == 0)
            authorization = line.mid(colon + 1).trimmed();
        else if (name.compare("Proxy-Connection", Qt::CaseInsensitive) != 0 && !line.isEmpty())
            headerLines.append(line);
    }
    m_authorizations.append(authorization);

    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3) {
        refuse(client, 400, "Bad Request");
        return;
    }
    if (!m_expectedAuthorization.isEmpty() && authorization != m_expectedAuthorization) {
        ++m_challenges;
        refuse(client, 407, "Proxy Authentication Required",
            "Proxy-Authenticate: Basic realm=\"tessaro-test\"\r\n");
        return;
    }
    if (parts[0] == "CONNECT")
        tunnel(client, parts[1]);
    else
        forward(client, parts[0], parts[1], parts[2], headerLines);
}

void RecordingProxy::refuse(
    QTcpSocket* client, int status, const QByteArray& reason, const QByteArray& extraHeaders)
{
    client->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n" + extraHeaders
        + "Content-Length: 0\r\n\r\n");
}

void RecordingProxy::forward(QTcpSocket* client, const QByteArray& method, const QByteArray& target,
    const QByteArray& version, const QList<QByteArray>& headerLines)
{
    const QUrl url = QUrl::fromEncoded(target, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"http"_s || !isLoopbackHost(url.host())) {
        refuse(client, 403, "Forbidden");
        return;
    }
    client->setProperty("handedOver", true);
    auto* upstream = new QTcpSocket(client);
    QByteArray request = method + ' ' + url.path(QUrl::FullyEncoded).toUtf8();
    if (request.endsWith(' '))
        request += '/';
    if (url.hasQuery())
        request += '?' + url.query(QUrl::FullyEncoded).toUtf8();
    request += ' ' + version + "\r\n";
    for (const QByteArray& line : headerLines)
        if (!line.startsWith("Connection:") && !line.startsWith("connection:"))
            request += line + "\r\n";
    // As a proxy must (RFC 9110, 7.6.3): the server can tell forwarded requests from direct ones.
    request += "Via: " + QByteArray(viaValue) + "\r\n";
    // One request per upstream connection: the answer ends when the server closes.
    request += "Connection: close\r\n\r\n";
    connect(upstream, &QTcpSocket::connected, upstream, [upstream, request] { upstream->write(request); });
    pipe(upstream, client);
    connect(upstream, &QTcpSocket::errorOccurred, client, [client] { client->disconnectFromHost(); });
    upstream->connectToHost(QHostAddress::LocalHost, quint16(url.port(80)));
}

void RecordingProxy::tunnel(QTcpSocket* client, const QByteArray& authority)
{
    const qsizetype colon = authority.lastIndexOf(':');
    const QString host = QString::fromUtf8(authority.left(colon));
    bool ok = false;
    const int port = authority.mid(colon + 1).toInt(&ok);
    if (colon < 0 || !ok || port <= 0 || port > 65535 || !isLoopbackHost(host)) {
        refuse(client, 403, "Forbidden");
        return;
    }
    client->setProperty("handedOver", true);
    auto* upstream = new QTcpSocket(client);
    connect(upstream, &QTcpSocket::connected, client, [client, upstream] {
        client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        pipe(upstream, client);
        pipe(client, upstream);
        if (client->bytesAvailable() > 0)
            upstream->write(client->readAll());
    });
    connect(upstream, &QTcpSocket::errorOccurred, client, [this, client, upstream] {
        if (upstream->state() != QAbstractSocket::ConnectedState)
            refuse(client, 502, "Bad Gateway");
    });
    upstream->connectToHost(QHostAddress::LocalHost, quint16(port));
}
