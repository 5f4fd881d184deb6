/*
 * Answers HTTP requests on a local port from tables keyed by path, and logs each one for tests to
 * inspect. A request is recorded first, then answered by a streamed large reply if its path has
 * one, else by the configured reply, else by a 404 page. Tests may change the tables between
 * requests, as they are looked up anew each time.
 */
#include "FakeSupportServer.h"

#include "FakeGraphServer.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

// When a header is repeated, the first value wins. An empty result can also mean a header sent
// with no value; hasHeader() tells the two apart.
QByteArray FakeSupportServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool FakeSupportServer::Request::hasHeader(const QByteArray& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

FakeSupportServer::FakeSupportServer(QObject* parent)
    : QAbstractHttpServer(parent)
{
    // Port 0 lets the system choose a free port, so servers can run side by side; baseUrl()
    // depends on the port kept here.
    m_port = listen(QHostAddress::LocalHost, 0);
    setUpdateInfo(
        QString::fromLatin1(TESSARO_VERSION), u"https://example.invalid/download"_s, u"Không có gì mới."_s);
    setReply(QString::fromLatin1(uploadPath), Reply { 200, R"({"success":true,"message":"ok"})" });
}

QString FakeSupportServer::baseUrl() const
{
    return u"http://127.0.0.1:"_s + QString::number(m_port);
}

// Replaces an earlier reply for the path. A large reply set for the same path takes precedence
// over it.
void FakeSupportServer::setReply(const QString& path, const Reply& reply)
{
    m_replies.insert(path, reply);
}

void FakeSupportServer::setUpdateInfo(const QString& version, const QString& url, const QString& notes)
{
    const QJsonObject info { { u"version"_s, version }, { u"url"_s, url }, { u"notes"_s, notes } };
    // Goes through setReply(), so whichever of the two is called last for this path decides the
    // answer.
    setReply(
        QString::fromLatin1(updatePath), Reply { 200, QJsonDocument(info).toJson(QJsonDocument::Compact) });
}

void FakeSupportServer::setLargeReply(const QString& path, qint64 size, bool announceLength)
{
    m_largeReplies.insert(path, { size, announceLength });
}

QList<FakeSupportServer::Request> FakeSupportServer::requestsTo(const QString& path) const
{
    QList<Request> matching;
    for (const Request& request : m_requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

bool FakeSupportServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    static const QHash<QHttpServerRequest::Method, QByteArray> methods {
        { QHttpServerRequest::Method::Get, "GET" },
        { QHttpServerRequest::Method::Post, "POST" },
        { QHttpServerRequest::Method::Put, "PUT" },
        { QHttpServerRequest::Method::Delete, "DELETE" },
        { QHttpServerRequest::Method::Head, "HEAD" },
        { QHttpServerRequest::Method::Options, "OPTIONS" },
        { QHttpServerRequest::Method::Patch, "PATCH" },
    };
    // The path excludes the query, so "/api/update/check?a=1" still finds the reply stored for
    // "/api/update/check".
    const QString path = request.url().path();
    // Logged before anything is sent, so a client that has its answer can rely on the entry being
    // there. Methods outside the table are logged as "OTHER".
    m_requests.append(Request { methods.value(request.method(), "OTHER"), path, request.url().query(),
        request.headers(), request.body() });

    if (const auto large = m_largeReplies.constFind(path); large != m_largeReplies.cend()) {
        // A further request on a socket marked as streaming is logged but starts no second stream,
        // whose bytes would mix with the first body.
        if (!socket->property("streaming").toBool())
            streamLargeReply(socket, large->first, large->second, [this] { ++m_cutShortReplies; });
        Q_EMIT requestReceived();
        return true;
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    const auto found = m_replies.constFind(path);
    if (found == m_replies.cend()) {
        responder.write("<html><body><h1>404 Not Found</h1></body></html>", "text/html",
            QHttpServerResponder::StatusCode::NotFound);
    } else {
        // The cast lets a test send a status number that the enum does not name.
        responder.write(
            found->body, found->contentType, static_cast<QHttpServerResponder::StatusCode>(found->status));
    }
    Q_EMIT requestReceived();
    return true;
}

void FakeSupportServer::missingHandler(const QHttpServerRequest&, QTcpSocket*)
{
    // handleRequest answers every request.
}
