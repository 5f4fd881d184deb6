#pragma once

#include "core/AppError.h"
#include "graph/MetaGraphTimeouts.h"
#include "graph/PageInfo.h"
#include "records/Account.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QUrl>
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
    };

    // `limit`: the most bytes the answer may have; a longer one is aborted.
    QCoro::Task<Result<Answer>> get(QUrl url, qint64 limit);
    Result<Answer> checkReply(QNetworkReply* reply, bool timedOut) const;
    AppError transportError(int code, const QString& description) const;

    QString m_pageToken;
    QString m_graphBaseUrl;
    MetaGraphTimeouts m_timeouts;
    QNetworkAccessManager* m_network;
    bool m_invalidProxy = false;
    std::optional<QString> m_cachedPageId;
    std::optional<PageInfo> m_cachedPageInfo;
};

size_t qHash(const MetaGraphClient::ResolvedPage& page, size_t seed = 0) noexcept;
