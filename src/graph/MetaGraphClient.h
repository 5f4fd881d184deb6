#pragma once

#include "core/AppError.h"
#include "graph/MetaGraphTimeouts.h"
#include "graph/PageInfo.h"
#include "records/Account.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QUrl>
#include <chrono>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The application's only client of the Facebook Graph API (version v25.0). One client serves
// one access token and, optionally, one account whose HTTP proxy it then uses. An account whose
// proxy is switched on without a host or a port in 1..65535 fails every request (never direct).
// A request that outlasts one of `timeouts` fails as a time-out.
//
// Every failure comes back as an AppError: domain "MetaGraph" for unsuccessful answers (with
// the user-facing message; an expired or revoked token, error 190 with a subcode, says to add
// the Page again with a new token), "Network" for transport failures (code =
// QNetworkReply::NetworkError, message = a Vietnamese text saying what to check: the network,
// the proxy, the time-out) and "Json" for undecodable bodies. Page names longer than 200
// characters are cut to 200. No message ever carries the token: texts that could hold the
// request address are masked before they leave the client.
//
// Lifetime: a caller keeps the client alive until the task it started has finished. If the
// client is deleted anyway, its requests are aborted and the task ends with a "Network"
// OperationCanceledError; it never touches the deleted object. Tasks resume on the thread the
// client lives on (the main thread in the application).
class MetaGraphClient : public QObject
{
    Q_OBJECT

public:
    // One Page of a User token (an entry of `/me/accounts`).
    struct ResolvedPage
    {
        QString id;
        QString name;
        QString accessToken; // the Page token
        std::optional<QString> avatarUrl;

        bool operator==(const ResolvedPage&) const = default;
    };

    // Body of a picture answer, unchanged. (A struct rather than a bare QByteArray: with g++ 12,
    // awaiting a task of std::expected<QByteArray, …> does not compile.)
    struct AvatarData
    {
        QByteArray bytes;
        QString contentType;

        bool operator==(const AvatarData&) const = default;
    };

    // One request of a batch: `relativeUrl` after the version path, without its token
    // ("104857600000001/conversations?fields=unread_count,updated_time"); `accessToken` is
    // appended as its access_token, or, when empty, the client's own token stands in.
    struct BatchOperation
    {
        QString relativeUrl;
        QString accessToken;
        QString method = QStringLiteral("GET");
    };

    // How close the app, the Page or the business is to its rate limit, from the usage headers
    // (X-App-Usage, X-Page-Usage, X-Business-Use-Case-Usage): the highest of their percentages,
    // and the longest time to regain access any of them names.
    struct Usage
    {
        int highestPercent = 0;
        std::chrono::minutes regainAccess { 0 };

        // The higher of both figures of each.
        Usage merged(const Usage& other) const;
        bool operator==(const Usage&) const = default;
    };

    // The answer to one operation of a batch. `completed` false: the server answered null (it
    // did not run it); the rest is then empty but `usage`. Otherwise `code` is its HTTP status,
    // `body` its JSON and, outside 2xx, `error` its Graph error as for a request of its own.
    // `usage` merges the batch reply's usage headers with the operation's own.
    struct BatchAnswer
    {
        bool completed = false;
        int code = 0;
        QList<QPair<QString, QString>> headers;
        QByteArray body;
        std::optional<AppError> error;
        Usage usage;
    };

    // One conversation of `/{page-id}/conversations?fields=unread_count,updated_time`.
    struct ConversationSummary
    {
        QString id;
        int unreadCount = 0;
        QDateTime updatedTime; // UTC; invalid when the answer had none
    };

    // The latest message of `/{conversation-id}/messages?fields=message,from&limit=1`.
    struct LatestMessage
    {
        QString id;
        QString text;
        QString senderId;
        QString senderName;
    };

    static constexpr QStringView errorDomain = u"MetaGraph";
    // The domain of a transport failure: nothing answered (refused, proxy failure, time-out).
    static constexpr QStringView transportErrorDomain = u"Network";
    static constexpr QStringView versionPath = u"/v25.0";
    // The code of a "MetaGraph" failure for an answer longer than its limit (4 MiB for JSON,
    // 16 MiB for a picture); the answer is aborted, never read whole.
    static constexpr int tooLargeCode = 413;

    MetaGraphClient(QString pageToken, std::optional<Account> account = std::nullopt,
        MetaGraphTimeouts timeouts = {}, QObject* parent = nullptr);
    ~MetaGraphClient() override;

    // `/me`: what the token stands for. The first success is kept and answers every later call
    // without the network.
    QCoro::Task<Result<PageInfo>> fetchPageInfo();
    // `/me/accounts`: the Pages a User token manages, in the order of the answer.
    QCoro::Task<Result<QList<ResolvedPage>>> fetchManagedPages();
    // The picture of a Graph object, following the redirect to the image.
    QCoro::Task<Result<AvatarData>> fetchCustomerAvatarData(QString customerId);

    // Graph batch requests: one POST to the versioned base per `maxBatchSize` operations, the
    // answers in the order of `operations`. Fails as a whole when a request fails (transport,
    // an unsuccessful answer to the batch itself, a reply over the size limit, a body that is
    // not the batch's JSON array); a failed operation fails only its own answer.
    QCoro::Task<Result<QList<BatchAnswer>>> batch(QList<BatchOperation> operations);

    // Bodies of batch answers.
    static Result<QList<ConversationSummary>> decodeConversations(const QByteArray& body);
    // No message: an empty list.
    static Result<QList<LatestMessage>> decodeLatestMessages(const QByteArray& body);
    // The usage headers among `headers` (names compared without case).
    static Usage usageOf(const QList<QPair<QString, QString>>& headers);
    // A Graph error for a token the service no longer accepts (190, expired, revoked or
    // malformed), and one for a rate limit (4, 17, 32, 341, 613).
    static bool isTokenRejected(const AppError& error);
    static bool isRateLimited(const AppError& error);

    static constexpr qsizetype maxBatchSize = 50;

    // "graph_api_base_url" (default "https://graph.facebook.com"), trailing slashes removed,
    // followed by "/v25.0".
    static QString graphBaseUrl();
    // The token as a query value: everything outside A-Z a-z 0-9 - . _ ~ percent-encoded.
    static QString encodeToken(const QString& token);

    // The base this client was made with.
    QString baseUrl() const { return m_graphBaseUrl; }

    // Replaces every form of `token` in `text` (and any access_token query value) with a mask.
    static QString redact(const QString& text, const QString& token);

private:
    struct Answer
    {
        QByteArray body;
        QString contentType;
        QList<QPair<QString, QString>> headers;
    };

    // `limit`: the most bytes the answer may have; a longer one is aborted.
    QCoro::Task<Result<Answer>> get(QUrl url, qint64 limit);
    // Without `form`, a GET; with it, a POST of that url-encoded form. `secrets`: tokens besides
    // the client's own that the request carries, masked in every message.
    QCoro::Task<Result<Answer>> send(
        QUrl url, std::optional<QByteArray> form, qint64 limit, QStringList secrets);
    Result<Answer> checkReply(QNetworkReply* reply, bool timedOut, const QStringList& secrets) const;
    AppError transportError(int code, const QString& description, const QStringList& secrets) const;
    QCoro::Task<Result<QList<BatchAnswer>>> batchRequest(QList<BatchOperation> operations);
    QString redactAll(const QString& text, const QStringList& secrets) const;

    QString m_pageToken;
    QString m_graphBaseUrl;
    MetaGraphTimeouts m_timeouts;
    QNetworkAccessManager* m_network;
    bool m_invalidProxy = false;
    std::optional<QString> m_cachedPageId;
    std::optional<PageInfo> m_cachedPageInfo;
};

size_t qHash(const MetaGraphClient::ResolvedPage& page, size_t seed = 0) noexcept;
