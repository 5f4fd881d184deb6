#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <functional>
#include <optional>

class QTcpSocket;

// The Graph API on 127.0.0.1 (a free port), answering as the real service does:
//   /v25.0/me                       the id, name and picture of what the token stands for
//   /v25.0/me/accounts              the Pages of a User token ({"data": [...], "paging": ...})
//   /v25.0/<id>/picture             302 to /content/<id>.jpg
//   /content/<id>.jpg               the picture bytes (image/jpeg unless set otherwise)
//   /v25.0/<page-id>/conversations  the Page's conversations, latest first (unread_count,
//                                   updated_time), with the Page's own token
//   /v25.0/<conversation-id>/messages  its latest message (message, from), with its Page's token
//   POST /v25.0/ (or /v25.0)        a batch: form fields access_token (the fallback token) and
//                                   batch (a JSON array of up to 50 {method, relative_url}), each
//                                   answered as the request of its own would be, in a JSON array
// Tokens are looked up in a table (User, Page, expired, or an arbitrary answer); an unknown
// token gets the 190 "Cannot parse access token" envelope. Every request is recorded.
class FakeGraphServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    struct Page
    {
        QString id;
        QString name;
        QString accessToken;
        // The url member of the picture; none leaves "picture" out.
        std::optional<QString> pictureUrl;
    };

    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json; charset=UTF-8";
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    // One conversation of a Page, with its latest message.
    struct Conversation
    {
        QString id;
        int unreadCount = 0;
        QDateTime updatedTime;
        QString senderId;
        QString senderName;
        QString text;
    };

    struct Request
    {
        QString path;
        QString query; // as sent, still percent-encoded
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray method = "GET";
        // For a batch: its operations, each as a request of its own (path and query).
        QList<Request> operations;

        // The decoded value of a query parameter (the only one of that name); empty when absent.
        QString queryValue(const QString& name) const;
        // All values of a query parameter, decoded.
        QStringList queryValues(const QString& name) const;
        QByteArray header(const QByteArray& name) const;
    };

    explicit FakeGraphServer(QObject* parent = nullptr);
    ~FakeGraphServer() override;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>", no trailing slash and no version path.
    QString baseUrl() const;
    // Points the "graph_api_base_url" preference at this server.
    void useAsGraphApi() const;
    // Stops listening and drops every open connection; requests then fail to connect.
    void stop();

    // A User token: /me answers the person, /me/accounts the Pages (possibly none).
    void addUserToken(
        const QString& token, const QString& userId, const QString& userName, const QList<Page>& pages);
    // A Page token: /me answers the Page; /me/accounts gives the (#100) error as the real service does.
    void addPageToken(const QString& token, const QString& pageId, const QString& pageName,
        std::optional<QString> pictureUrl = std::nullopt);
    // An expired token: every route answers 400 with the 190 / 463 envelope.
    void addExpiredToken(const QString& token);
    // Whatever this token asks, answer this (route empty), or only on one route ("me",
    // "accounts", "picture").
    void setReply(const QString& token, const Reply& reply, const QString& route = {});
    // Forgets every answer given with setReply. Routes "conversations" and "messages" take one
    // too, and "batch" one for a batch whose own token is this one.
    void clearReplies() { m_replies.clear(); }
    // Whatever this token asks on `route` ("me", "accounts", "picture"), answer 200 with a JSON
    // object of `size` bytes (a name of "a"s), written piece by piece as the client takes them,
    // so the server itself never holds it; with `announceLength` false it has no Content-Length
    // and ends with the connection.
    void setLargeReply(const QString& token, const QString& route, qint64 size, bool announceLength);
    // Large replies whose client closed the connection before their last byte.
    int cutShortReplies() const { return m_cutShortReplies; }
    // Bytes served for /content/<id>.jpg; without it a small JPEG is served.
    void setPicture(const QString& id, const QByteArray& bytes, const QByteArray& contentType = "image/jpeg");

    // The Page's conversations, in any order (they are served latest first). Conversation ids
    // are unique across Pages, as the service's are.
    void setConversations(const QString& pageId, const QList<Conversation>& conversations);
    QList<Conversation> conversations(const QString& pageId) const;
    // A customer writes: the conversation (made when missing) moves to now (or just after its
    // latest time), its unread count grows by one, and `text` from `sender` becomes its latest
    // message. The sender's id is made from the name.
    void addIncomingMessage(
        const QString& pageId, const QString& conversationId, const QString& sender, const QString& text);
    // The Page itself writes in a conversation: its time moves on, the unread count stays.
    void addPageReply(const QString& pageId, const QString& conversationId, const QString& text);
    // Operations with this token answer null in a batch (the server did not run them).
    void setIncompleteInBatch(const QString& token, bool incomplete = true);
    // Headers the batch reply itself carries (usage headers, say).
    void setBatchHeaders(const QList<QPair<QByteArray, QByteArray>>& headers) { m_batchHeaders = headers; }
    // The id `addIncomingMessage` gives a sender of this name.
    static QString senderId(const QString& sender);

    // Answers come this much later (the connection stays open meanwhile).
    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }
    // Requests are read and recorded, never answered.
    void setNeverAnswer(bool never) { m_neverAnswer = never; }
    // Requests are read and recorded, then their connection is closed without an answer.
    void setCloseWithoutAnswer(bool close) { m_closeWithoutAnswer = close; }
    // Answers wait until releaseHeldAnswers(), so a test decides when a request ends.
    void setHoldAnswers(bool hold) { m_holdAnswers = hold; }
    void releaseHeldAnswers();

    // Asks this server once itself and waits for the answer (false after `timeoutMs`): a request
    // sent before the call has been recorded by then. Its own request is left out of the log.
    bool roundTrip(int timeoutMs = 5000);

    // The address the Graph API would give as a picture url of this id on this server.
    QString pictureURL(const QString& id) const;

    QList<Request> requests() const { return m_requests; }
    QList<Request> requestsTo(const QString& path) const;
    void clearRequests() { m_requests.clear(); }

    static Reply errorEnvelope(
        int status, int code, const QString& message, const QString& type = QStringLiteral("OAuthException"));
    // A small valid JPEG.
    static QByteArray samplePicture();

Q_SIGNALS:
    void requestReceived(const QString& path);
    // A client has closed a connection; `lastPath` was the last request on it.
    void connectionClosed(const QString& lastPath);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct TokenEntry
    {
        enum Kind { User, PageToken, Expired } kind = User;
        QString id;
        QString name;
        std::optional<QString> pictureUrl;
        QList<Page> pages;
    };

    Reply answer(const QString& path, const QString& encodedPath, const QUrlQuery& query) const;
    Reply batchAnswer(const QByteArray& form, Request& recorded) const;
    Reply conversationsAnswer(const QString& pageId) const;
    Reply messagesAnswer(const QString& conversationId) const;
    // The Page that has this conversation, or empty.
    QString pageOfConversation(const QString& conversationId) const;
    Conversation& conversation(const QString& pageId, const QString& conversationId);
    Reply answerFor(const TokenEntry& entry, const QString& route, const QString& objectId) const;
    void send(const QPointer<QTcpSocket>& socket, const Reply& reply, bool close);

    quint16 m_port = 0;
    QHash<QString, TokenEntry> m_tokens;
    QHash<QString, Reply> m_replies; // key: route + '\n' + token
    QHash<QString, QPair<QByteArray, QByteArray>> m_pictures;
    QHash<QString, QPair<qint64, bool>> m_largeReplies; // key: route + '\n' + token
    int m_cutShortReplies = 0;
    QList<Request> m_requests;
    std::chrono::milliseconds m_delay { 0 };
    bool m_neverAnswer = false;
    bool m_closeWithoutAnswer = false;
    bool m_holdAnswers = false;
    struct HeldAnswer
    {
        QPointer<QTcpSocket> socket;
        Reply reply;
        bool close = false;
    };
    QList<HeldAnswer> m_held;
    QHash<QTcpSocket*, QString> m_lastPaths;
    QHash<QString, QList<Conversation>> m_conversations; // by Page id
    QSet<QString> m_incompleteTokens;
    QList<QPair<QByteArray, QByteArray>> m_batchHeaders;
};

// Answers 200 on `socket` with a JSON object of `size` bytes (a name of "a"s), written piece by
// piece as the peer takes them; with `announceLength` false there is no Content-Length and the
// connection ends the body. `cutShort` runs when the peer closes the connection before the end.
// The fake servers use it for their large replies.
void streamLargeReply(QTcpSocket* socket, qint64 size, bool announceLength, std::function<void()> cutShort);

// A TCP peer on 127.0.0.1 that accepts connections and never says a word: a Graph API host
// that has stopped answering.
class SilentServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit SilentServer(QObject* parent = nullptr);

    QString baseUrl() const;
    void useAsGraphApi() const;
    int connectionCount() const { return m_connections; }

private:
    int m_connections = 0;
};
