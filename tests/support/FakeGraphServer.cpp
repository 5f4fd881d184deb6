#include "FakeGraphServer.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString versionPrefix = u"/v25.0/"_s;
const QString roundTripPath = u"/round-trip"_s;

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject pictureObject(const QString& url, bool silhouette)
{
    return QJsonObject { { u"data"_s,
        QJsonObject { { u"height"_s, 50 }, { u"is_silhouette"_s, silhouette }, { u"url"_s, url },
            { u"width"_s, 50 } } } };
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

QString FakeGraphServer::Request::queryValue(const QString& name) const
{
    const QStringList values = queryValues(name);
    return values.size() == 1 ? values.first() : QString();
}

QStringList FakeGraphServer::Request::queryValues(const QString& name) const
{
    return QUrlQuery(query).allQueryItemValues(name, QUrl::FullyDecoded);
}

QByteArray FakeGraphServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

FakeGraphServer::FakeGraphServer(QObject* parent)
    : QAbstractHttpServer(parent)
{
    m_port = listen(QHostAddress::LocalHost, 0);
}

FakeGraphServer::~FakeGraphServer() = default;

QString FakeGraphServer::baseUrl() const
{
    return u"http://127.0.0.1:"_s + QString::number(m_port);
}

void FakeGraphServer::useAsGraphApi() const
{
    QSettings().setValue(u"graph_api_base_url"_s, baseUrl());
}

void FakeGraphServer::stop()
{
    for (QTcpServer* server : servers())
        server->close();
    for (QTcpSocket* socket : findChildren<QTcpSocket*>())
        socket->abort();
}

void FakeGraphServer::addUserToken(
    const QString& token, const QString& userId, const QString& userName, const QList<Page>& pages)
{
    m_tokens.insert(token, TokenEntry { TokenEntry::User, userId, userName, pictureURL(userId), pages });
}

void FakeGraphServer::addPageToken(
    const QString& token, const QString& pageId, const QString& pageName, std::optional<QString> pictureUrl)
{
    m_tokens.insert(token, TokenEntry { TokenEntry::PageToken, pageId, pageName, std::move(pictureUrl), {} });
}

void FakeGraphServer::addExpiredToken(const QString& token)
{
    m_tokens.insert(token, TokenEntry { TokenEntry::Expired, {}, {}, {}, {} });
}

void FakeGraphServer::setReply(const QString& token, const Reply& reply, const QString& route)
{
    m_replies.insert(route + u'\n' + token, reply);
}

void FakeGraphServer::setLargeReply(
    const QString& token, const QString& route, qint64 size, bool announceLength)
{
    m_largeReplies.insert(route + u'\n' + token, { size, announceLength });
}

void FakeGraphServer::setPicture(const QString& id, const QByteArray& bytes, const QByteArray& contentType)
{
    m_pictures.insert(id, { bytes, contentType });
}

QString FakeGraphServer::pictureURL(const QString& id) const
{
    return baseUrl() + u"/content/"_s + QString::fromLatin1(QUrl::toPercentEncoding(id)) + u".jpg"_s;
}

void FakeGraphServer::releaseHeldAnswers()
{
    for (const HeldAnswer& held : std::exchange(m_held, {}))
        send(held.socket, held.reply, held.close);
}

bool FakeGraphServer::roundTrip(int timeoutMs)
{
    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(QNetworkRequest(QUrl(baseUrl() + roundTripPath)));
    const bool answered = QTest::qWaitFor([reply] { return reply->isFinished(); }, timeoutMs);
    m_requests.removeIf([](const Request& request) { return request.path == roundTripPath; });
    return answered;
}

QList<FakeGraphServer::Request> FakeGraphServer::requestsTo(const QString& path) const
{
    QList<Request> matching;
    for (const Request& request : m_requests)
        if (request.path == path)
            matching.append(request);
    return matching;
}

FakeGraphServer::Reply FakeGraphServer::errorEnvelope(
    int status, int code, const QString& message, const QString& type)
{
    const QJsonObject error { { u"message"_s, message }, { u"type"_s, type }, { u"code"_s, code },
        { u"fbtrace_id"_s, u"AbCdEfGhIjK"_s } };
    return Reply { status, json(QJsonObject { { u"error"_s, error } }), "application/json; charset=UTF-8",
        {} };
}

QByteArray FakeGraphServer::samplePicture()
{
    static const unsigned char bytes[] = { 0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00,
        0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x06, 0x04, 0x05,
        0x06, 0x05, 0x04, 0x06, 0x06, 0x05, 0x06, 0x07, 0x07, 0x06, 0x08, 0x0a, 0x10, 0x0a, 0x0a, 0x09, 0x09,
        0x0a, 0x14, 0x0e, 0x0f, 0x0c, 0x10, 0x17, 0x14, 0x18, 0x18, 0x17, 0x14, 0x16, 0x16, 0x1a, 0x1d, 0x25,
        0x1f, 0x1a, 0x1b, 0x23, 0x1c, 0x16, 0x16, 0x20, 0x2c, 0x20, 0x23, 0x26, 0x27, 0x29, 0x2a, 0x29, 0x19,
        0x1f, 0x2d, 0x30, 0x2d, 0x28, 0x30, 0x25, 0x28, 0x29, 0x28, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x07, 0x07,
        0x07, 0x0a, 0x08, 0x0a, 0x13, 0x0a, 0x0a, 0x13, 0x28, 0x1a, 0x16, 0x1a, 0x28, 0x28, 0x28, 0x28, 0x28,
        0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28,
        0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28,
        0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0x28, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00,
        0x04, 0x00, 0x04, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xc4, 0x00, 0x15,
        0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x05, 0xff, 0xc4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xc4, 0x00, 0x15, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x06, 0xff, 0xc4, 0x00, 0x14,
        0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0xff, 0xda, 0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0x80, 0x00,
        0x88, 0xf7, 0xff, 0xd9 };
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

FakeGraphServer::Reply FakeGraphServer::answerFor(
    const TokenEntry& entry, const QString& route, const QString& objectId) const
{
    if (entry.kind == TokenEntry::Expired) {
        Reply expired = errorEnvelope(400, 190,
            u"Error validating access token: Session has expired on Thursday, 17-Dec-26 10:00:00 PST."_s);
        QJsonObject body = QJsonDocument::fromJson(expired.body).object();
        QJsonObject error = body.value(u"error"_s).toObject();
        error.insert(u"error_subcode"_s, 463);
        body.insert(u"error"_s, error);
        expired.body = json(body);
        return expired;
    }
    if (route == u"picture"_s)
        return Reply { 302, {}, "text/html; charset=utf-8",
            { { "Location", pictureURL(objectId).toUtf8() } } };
    if (route == u"me"_s) {
        QJsonObject me { { u"id"_s, entry.id }, { u"name"_s, entry.name } };
        if (entry.pictureUrl)
            me.insert(u"picture"_s, pictureObject(*entry.pictureUrl, entry.kind == TokenEntry::User));
        return Reply { 200, json(me), "application/json; charset=UTF-8", {} };
    }
    // accounts
    if (entry.kind == TokenEntry::PageToken)
        return errorEnvelope(
            400, 100, u"(#100) Tried accessing nonexisting field (accounts) on node type (Page)"_s);
    QJsonArray data;
    for (const Page& page : entry.pages) {
        QJsonObject item { { u"id"_s, page.id }, { u"name"_s, page.name },
            { u"access_token"_s, page.accessToken } };
        if (page.pictureUrl)
            item.insert(u"picture"_s, pictureObject(*page.pictureUrl, false));
        data.append(item);
    }
    QJsonObject body { { u"data"_s, data } };
    if (!entry.pages.isEmpty())
        body.insert(u"paging"_s,
            QJsonObject { { u"cursors"_s,
                QJsonObject { { u"before"_s, u"QVFIUbefore"_s }, { u"after"_s, u"QVFIUafter"_s } } } });
    return Reply { 200, json(body), "application/json; charset=UTF-8", {} };
}

FakeGraphServer::Reply FakeGraphServer::answer(
    const QString& path, const QString& encodedPath, const QUrlQuery& query) const
{
    if (path.startsWith(u"/content/"_s) && path.endsWith(u".jpg"_s)) {
        const QString id = path.mid(9, path.size() - 13);
        const auto picture = m_pictures.value(id, { samplePicture(), "image/jpeg" });
        return Reply { 200, picture.first, picture.second, {} };
    }
    if (!path.startsWith(versionPrefix))
        return Reply { 404, "<html><body>Not Found</body></html>", "text/html", {} };

    // Routed on the path as sent, so an encoded "/" inside an id stays inside it.
    const QString rest = encodedPath.mid(versionPrefix.size());
    QString route;
    QString objectId;
    if (rest == u"me"_s) {
        route = u"me"_s;
    } else if (rest == u"me/accounts"_s) {
        route = u"accounts"_s;
    } else if (rest.endsWith(u"/picture"_s) && rest.count(u'/') == 1) {
        route = u"picture"_s;
        objectId = QUrl::fromPercentEncoding(rest.left(rest.size() - 8).toUtf8());
    } else {
        return errorEnvelope(
            400, 2500, u"Unknown path components: /"_s + QUrl::fromPercentEncoding(rest.toUtf8()));
    }

    const QStringList tokens = query.allQueryItemValues(u"access_token"_s, QUrl::FullyDecoded);
    if (tokens.isEmpty())
        return errorEnvelope(
            400, 2500, u"An active access token must be used to query information about the current user."_s);
    const QString token = tokens.first();
    if (const auto forRoute = m_replies.constFind(route + u'\n' + token); forRoute != m_replies.cend())
        return *forRoute;
    if (const auto forAll = m_replies.constFind(u'\n' + token); forAll != m_replies.cend())
        return *forAll;
    const auto entry = m_tokens.constFind(token);
    if (entry == m_tokens.cend())
        return errorEnvelope(400, 190, u"Invalid OAuth access token - Cannot parse access token"_s);
    return answerFor(*entry, route, objectId);
}

void FakeGraphServer::send(const QPointer<QTcpSocket>& socket, const Reply& reply, bool close)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray head
        = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    head += "Content-Type: " + reply.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        head += name + ": " + value + "\r\n";
    if (close)
        head += "Connection: close\r\n";
    head += "\r\n";
    socket->write(head + reply.body);
    if (close)
        socket->disconnectFromHost();
}

bool FakeGraphServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // Qt 6.4's QAbstractHttpServer now and then hands one request over twice. A request on a
    // connection this server is already closing is such a repeat, and is dropped.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState
        || socket->property("streaming").toBool())
        return true;
    const QUrl url = request.url();
    const QString path = url.path(QUrl::FullyDecoded);
    const Request recorded { path, url.query(QUrl::FullyEncoded), request.headers() };
    m_requests.append(recorded);
    if (!m_lastPaths.contains(socket))
        connect(socket, &QAbstractSocket::disconnected, this,
            [this, socket] { Q_EMIT connectionClosed(m_lastPaths.take(socket)); });
    m_lastPaths.insert(socket, path);
    const Reply reply = answer(path, url.path(QUrl::FullyEncoded), QUrlQuery(url.query(QUrl::FullyEncoded)));
    // A repeated redirect would reach the client inside the answer it follows the redirect to;
    // redirects close their connection instead, and the client follows on a new one.
    const bool close = recorded.header("Connection").compare("close", Qt::CaseInsensitive) == 0
        || (reply.status >= 300 && reply.status < 400);
    Q_EMIT requestReceived(path);

    if (m_neverAnswer)
        return true;
    if (m_closeWithoutAnswer && path != roundTripPath) {
        socket->disconnectFromHost();
        return true;
    }
    if (!m_largeReplies.isEmpty()) {
        const QString rest = url.path(QUrl::FullyEncoded).mid(versionPrefix.size());
        const QString route = rest == u"me"_s ? u"me"_s
            : rest == u"me/accounts"_s        ? u"accounts"_s
            : rest.endsWith(u"/picture"_s)    ? u"picture"_s
                                              : QString();
        const QString token
            = QUrlQuery(url.query(QUrl::FullyEncoded)).queryItemValue(u"access_token"_s, QUrl::FullyDecoded);
        if (const auto large = m_largeReplies.constFind(route + u'\n' + token);
            large != m_largeReplies.cend()) {
            streamLargeReply(socket, large->first, large->second, [this] { ++m_cutShortReplies; });
            return true;
        }
    }
    const QPointer<QTcpSocket> target(socket);
    if (m_holdAnswers && path != roundTripPath)
        m_held.append(HeldAnswer { target, reply, close });
    else if (m_delay.count() > 0)
        QTimer::singleShot(m_delay, this, [this, target, reply, close] { send(target, reply, close); });
    else
        send(target, reply, close);
    return true;
}

void FakeGraphServer::missingHandler(const QHttpServerRequest&, QTcpSocket*)
{
    // handleRequest answers every request.
}

SilentServer::SilentServer(QObject* parent)
    : QTcpServer(parent)
{
    listen(QHostAddress::LocalHost, 0);
    connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = nextPendingConnection()) {
            ++m_connections;
            // Read and drop whatever comes, so the peer's writes never stall.
            connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        }
    });
}

QString SilentServer::baseUrl() const
{
    return u"http://127.0.0.1:"_s + QString::number(serverPort());
}

void SilentServer::useAsGraphApi() const
{
    QSettings().setValue(u"graph_api_base_url"_s, baseUrl());
}

void streamLargeReply(QTcpSocket* socket, qint64 size, bool announceLength, std::function<void()> cutShort)
{
    // A repeat of the request this connection already answers is dropped.
    socket->setProperty("streaming", true);
    const QByteArray prefix = R"({"id":"104857600000009","name":")";
    const QByteArray suffix = R"("})";
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=UTF-8\r\n";
    if (announceLength)
        head += "Content-Length: " + QByteArray::number(size) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head + prefix);

    auto remaining = std::make_shared<qint64>(size - prefix.size() - suffix.size());
    auto complete = std::make_shared<bool>(false);
    const auto more = [socket, remaining, complete, suffix] {
        static const QByteArray piece(64 * 1024, 'a');
        while (*remaining > 0 && socket->bytesToWrite() < 4 * piece.size()) {
            const qint64 n = std::min<qint64>(*remaining, piece.size());
            socket->write(piece.constData(), n);
            *remaining -= n;
        }
        if (*remaining <= 0 && !*complete) {
            *complete = true;
            socket->write(suffix);
            socket->disconnectFromHost();
        }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
    QObject::connect(
        socket, &QAbstractSocket::disconnected, socket, [complete, cutShort = std::move(cutShort)] {
            if (!*complete)
                cutShort();
        });
    more();
}
