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
#include <algorithm>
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

QString FakeGraphServer::senderId(const QString& sender)
{
    return u"6100"_s + QString::number(qHash(sender, 7) % 100000000000ULL);
}

void FakeGraphServer::setConversations(const QString& pageId, const QList<Conversation>& conversations)
{
    m_conversations.insert(pageId, conversations);
}

QList<FakeGraphServer::Conversation> FakeGraphServer::conversations(const QString& pageId) const
{
    return m_conversations.value(pageId);
}

FakeGraphServer::Conversation& FakeGraphServer::conversation(
    const QString& pageId, const QString& conversationId)
{
    QList<Conversation>& list = m_conversations[pageId];
    for (Conversation& conversation : list)
        if (conversation.id == conversationId)
            return conversation;
    list.append(Conversation { conversationId, 0, {}, {}, {}, {} });
    return list.last();
}

namespace {
// Now, or a second after `previous` when that is not earlier than now: every message moves
// its conversation's time forward, however fast a test writes them.
QDateTime nextTime(const QDateTime& previous)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    return previous.isValid() && previous >= now ? previous.addSecs(1) : now;
}
} // namespace

void FakeGraphServer::addIncomingMessage(
    const QString& pageId, const QString& conversationId, const QString& sender, const QString& text)
{
    Conversation& entry = conversation(pageId, conversationId);
    entry.updatedTime = nextTime(entry.updatedTime);
    entry.unreadCount += 1;
    entry.senderId = senderId(sender);
    entry.senderName = sender;
    entry.text = text;
}

void FakeGraphServer::addPageReply(const QString& pageId, const QString& conversationId, const QString& text)
{
    Conversation& entry = conversation(pageId, conversationId);
    entry.updatedTime = nextTime(entry.updatedTime);
    entry.senderId = pageId;
    const auto token = std::find_if(m_tokens.cbegin(), m_tokens.cend(),
        [&pageId](const TokenEntry& t) { return t.kind == TokenEntry::PageToken && t.id == pageId; });
    entry.senderName = token != m_tokens.cend() ? token->name : pageId;
    entry.text = text;
}

void FakeGraphServer::setIncompleteInBatch(const QString& token, bool incomplete)
{
    if (incomplete)
        m_incompleteTokens.insert(token);
    else
        m_incompleteTokens.remove(token);
}

QString FakeGraphServer::pageOfConversation(const QString& conversationId) const
{
    for (auto it = m_conversations.cbegin(); it != m_conversations.cend(); ++it)
        for (const Conversation& conversation : *it)
            if (conversation.id == conversationId)
                return it.key();
    return {};
}

FakeGraphServer::Reply FakeGraphServer::conversationsAnswer(const QString& pageId) const
{
    QList<Conversation> list = m_conversations.value(pageId);
    std::stable_sort(list.begin(), list.end(),
        [](const Conversation& a, const Conversation& b) { return a.updatedTime > b.updatedTime; });
    QJsonArray data;
    for (const Conversation& conversation : std::as_const(list).first(std::min<qsizetype>(list.size(), 25)))
        data.append(
            QJsonObject { { u"id"_s, conversation.id }, { u"unread_count"_s, conversation.unreadCount },
                { u"updated_time"_s, conversation.updatedTime.toString(u"yyyy-MM-ddTHH:mm:ss'+0000'"_s) } });
    QJsonObject body { { u"data"_s, data } };
    if (!list.isEmpty())
        body.insert(u"paging"_s,
            QJsonObject {
                { u"cursors"_s,
                    QJsonObject { { u"before"_s, u"QVFIUbefore"_s }, { u"after"_s, u"QVFIUafter"_s } } },
                { u"next"_s,
                    QString(baseUrl() + versionPrefix + pageId + u"/conversations?after=QVFIUafter"_s) } });
    return Reply { 200, json(body), "application/json; charset=UTF-8", {} };
}

FakeGraphServer::Reply FakeGraphServer::messagesAnswer(const QString& conversationId) const
{
    QJsonArray data;
    const QString pageId = pageOfConversation(conversationId);
    for (const Conversation& conversation : m_conversations.value(pageId))
        if (conversation.id == conversationId && !conversation.senderId.isEmpty())
            data.append(QJsonObject { { u"id"_s,
                                          QString(u"m_"_s + conversationId + u'_'
                                              + conversation.updatedTime.toString(u"HHmmss"_s)) },
                { u"message"_s, conversation.text },
                { u"from"_s,
                    QJsonObject { { u"id"_s, conversation.senderId }, { u"name"_s, conversation.senderName },
                        { u"email"_s, QString(conversation.senderId + u"@facebook.com"_s) } } } });
    return Reply { 200, json(QJsonObject { { u"data"_s, data } }), "application/json; charset=UTF-8", {} };
}

FakeGraphServer::Reply FakeGraphServer::batchAnswer(const QByteArray& form, Request& recorded) const
{
    QHash<QString, QString> fields;
    for (const QByteArray& pair : form.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            continue;
        QByteArray value = pair.mid(equals + 1);
        value.replace('+', ' ');
        fields.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(equals))),
            QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    const QString fallback = fields.value(u"access_token"_s);
    const QJsonDocument document = QJsonDocument::fromJson(fields.value(u"batch"_s).toUtf8());
    const QJsonArray operations = document.array();
    // Each operation as a request of its own, its token the fallback when it carries none.
    QList<QPair<QString, QUrlQuery>> parsed;
    for (const QJsonValue& operation : operations) {
        const QString relative = operation[u"relative_url"_s].toString();
        const qsizetype question = relative.indexOf(u'?');
        const QString encodedPath = versionPrefix + (question < 0 ? relative : relative.left(question));
        QUrlQuery query(question < 0 ? QString() : relative.mid(question + 1));
        if (!query.hasQueryItem(u"access_token"_s))
            query.addQueryItem(u"access_token"_s, QString::fromLatin1(QUrl::toPercentEncoding(fallback)));
        recorded.operations.append(Request { QUrl::fromPercentEncoding(encodedPath.toUtf8()),
            query.query(QUrl::FullyEncoded), {}, "GET", {} });
        parsed.append({ encodedPath, query });
    }

    if (fallback.isEmpty())
        return errorEnvelope(400, 2500, u"An access token is required to request this resource."_s);
    if (const auto forced = m_replies.constFind(u"batch\n"_s + fallback); forced != m_replies.cend())
        return *forced;
    const auto entry = m_tokens.constFind(fallback);
    if (entry == m_tokens.cend())
        return errorEnvelope(400, 190, u"Invalid OAuth access token - Cannot parse access token"_s);
    if (entry->kind == TokenEntry::Expired)
        return answerFor(*entry, u"batch"_s, {});
    if (!document.isArray())
        return errorEnvelope(400, 100, u"The parameter batch is required"_s);
    if (operations.size() > 50)
        return errorEnvelope(400, 100, u"Too many requests in batch message. Maximum batch size is 50"_s);

    QJsonArray answers;
    for (const auto& [encodedPath, query] : std::as_const(parsed)) {
        const QString path = QUrl::fromPercentEncoding(encodedPath.toUtf8());
        const QString token = query.queryItemValue(u"access_token"_s, QUrl::FullyDecoded);
        if (m_incompleteTokens.contains(token)) {
            answers.append(QJsonValue::Null);
            continue;
        }
        const Reply reply = answer(path, encodedPath, query);
        QJsonArray headers { QJsonObject {
            { u"name"_s, u"Content-Type"_s }, { u"value"_s, QString::fromLatin1(reply.contentType) } } };
        for (const auto& [name, value] : reply.headers)
            headers.append(QJsonObject {
                { u"name"_s, QString::fromLatin1(name) }, { u"value"_s, QString::fromUtf8(value) } });
        answers.append(QJsonObject { { u"code"_s, reply.status }, { u"headers"_s, headers },
            { u"body"_s, QString::fromUtf8(reply.body) } });
    }
    return Reply { 200, QJsonDocument(answers).toJson(QJsonDocument::Compact),
        "application/json; charset=UTF-8", m_batchHeaders };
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
    if (route == u"conversations"_s || route == u"messages"_s) {
        const QString pageId = route == u"conversations"_s ? objectId : pageOfConversation(objectId);
        if (entry.kind != TokenEntry::PageToken || entry.id != pageId)
            return errorEnvelope(
                400, 10, u"(#10) Requires pages_messaging permission to manage the object"_s);
        return route == u"conversations"_s ? conversationsAnswer(objectId) : messagesAnswer(objectId);
    }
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
    } else if (rest.endsWith(u"/conversations"_s) && rest.count(u'/') == 1) {
        route = u"conversations"_s;
        objectId = QUrl::fromPercentEncoding(rest.left(rest.size() - 14).toUtf8());
    } else if (rest.endsWith(u"/messages"_s) && rest.count(u'/') == 1) {
        route = u"messages"_s;
        objectId = QUrl::fromPercentEncoding(rest.left(rest.size() - 9).toUtf8());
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
    Request recorded { path, url.query(QUrl::FullyEncoded), request.headers(), "GET", {} };
    const bool isBatch = request.method() == QHttpServerRequest::Method::Post
        && (path == versionPrefix || path == versionPrefix.chopped(1));
    Reply batchReply;
    if (isBatch) {
        recorded.method = "POST";
        batchReply = batchAnswer(request.body(), recorded);
    }
    m_requests.append(recorded);
    if (!m_lastPaths.contains(socket))
        connect(socket, &QAbstractSocket::disconnected, this,
            [this, socket] { Q_EMIT connectionClosed(m_lastPaths.take(socket)); });
    m_lastPaths.insert(socket, path);
    const Reply reply = isBatch
        ? batchReply
        : answer(path, url.path(QUrl::FullyEncoded), QUrlQuery(url.query(QUrl::FullyEncoded)));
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
