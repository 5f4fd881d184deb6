#include "graph/MetaGraphClient.h"

#include "diagnostics/ReplySizeLimit.h"
#include "diagnostics/TransportFailureText.h"
#include "records/JsonObjectReader.h"

#include <QCoreApplication>
#include <QHashFunctions>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <coroutine>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Replies are read whole into memory, so none may grow without bound: a Graph JSON answer is
// a few kilobytes, a Page picture well under a megabyte.
constexpr qint64 jsonReplyLimit = 4 * 1024 * 1024;
constexpr qint64 pictureReplyLimit = 16 * 1024 * 1024;
// A Page name is shown in lists and written to the data files; Facebook's own are far shorter.
constexpr qsizetype pageNameLimit = 200;

const QString baseUrlKey = u"graph_api_base_url"_s;
const QString defaultBaseUrl = u"https://graph.facebook.com"_s;
const QString tokenMask = u"***"_s;

AppError graphError(int code, const QString& message)
{
    return AppError { MetaGraphClient::errorDomain.toString(), code, message };
}

AppError invalidUrl()
{
    return graphError(400, u"Invalid URL"_s);
}

// A valid absolute http(s) address, or an empty QUrl.
QUrl formUrl(const QString& text)
{
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"https"_s && url.scheme() != u"http"_s))
        return {};
    return url;
}

// Waits for a reply to finish. Unlike awaiting the reply itself, this also resumes when the
// reply is deleted unfinished (its manager went with a deleted client), so no task is left
// hanging; that resumption is queued, so it never runs inside the destructor.
class ReplyFinished
{
public:
    explicit ReplyFinished(QNetworkReply* reply)
        : m_reply(reply)
    {
    }

    bool await_ready() const noexcept { return !m_reply || m_reply->isFinished(); }

    void await_suspend(std::coroutine_handle<> handle)
    {
        auto pending = std::make_shared<std::coroutine_handle<>>(handle);
        const auto resume = [pending] {
            if (const auto h = std::exchange(*pending, {}))
                h.resume();
        };
        QObject::connect(m_reply, &QNetworkReply::finished, m_reply, resume);
        QObject::connect(
            m_reply, &QObject::destroyed, QCoreApplication::instance(), resume, Qt::QueuedConnection);
    }

    void await_resume() const noexcept { }

private:
    QPointer<QNetworkReply> m_reply;
};

// What a transport failure means to the user, and what to check.
QString transportMessage(int code, const QString& description, bool viaProxy)
{
    static const TransportWording wording { u"Graph API"_s, u"máy chủ Graph API"_s, u"proxy của tài khoản"_s,
        {} };
    return transportFailureText(code, description, viaProxy, wording);
}

AppError tooLarge(qint64 limit)
{
    return graphError(MetaGraphClient::tooLargeCode,
        u"Phản hồi từ Graph API lớn hơn giới hạn "_s % QString::number(limit / (1024 * 1024))
            % u" MiB nên đã bị dừng."_s);
}

// At most pageNameLimit characters, never cutting a surrogate pair in two.
QString cappedName(QString name)
{
    if (name.size() <= pageNameLimit)
        return name;
    qsizetype end = pageNameLimit;
    if (name.at(end - 1).isHighSurrogate())
        --end;
    name.truncate(end);
    return name;
}

bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    // Qt turns 4xx and 5xx statuses into these (400 and 418 into ProtocolInvalidOperationError);
    // they are answers, not transport failures. A proxy's 407 stays a transport failure.
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)
        || error == QNetworkReply::ProtocolInvalidOperationError;
}

// The body of an unsuccessful answer: a Graph error envelope gives its message and code; any
// other body (not JSON, not an object, members of the wrong type) gives the connection message.
AppError errorForStatus(int status, const QByteArray& body)
{
    const QString statusText = QString::number(status);
    const auto document = parseJson(body);
    if (document) {
        JsonObjectReader wrapper(*document, u"FBErrorWrapper"_s);
        std::optional<QString> message;
        std::optional<qint64> code;
        std::optional<qint64> subcode;
        if (auto error = wrapper.optionalObject(u"error")) {
            message = error->optionalString(u"message");
            error->optionalString(u"type");
            code = error->optionalInteger(u"code");
            subcode = error->optionalInteger(u"error_subcode");
        }
        if (!wrapper.failed()) {
            // 190 with a subcode: a token that was valid once has expired or been revoked
            // (without one, 190 is a token that never was one, and the service's text says so).
            if (code == 190 && subcode)
                return graphError(
                    190, u"Token của trang đã hết hạn hoặc bị thu hồi. Hãy thêm lại trang với token mới."_s);
            const bool codeFits = code && *code >= std::numeric_limits<int>::min()
                && *code <= std::numeric_limits<int>::max();
            return graphError(codeFits ? int(*code) : status,
                message ? *message : u"Lỗi Graph API ("_s % statusText % u')');
        }
    }
    return graphError(status, u"Lỗi kết nối ("_s % statusText % u")."_s);
}

Result<PageInfo> decodePageInfo(const QByteArray& body)
{
    const auto document = parseJson(body);
    if (!document)
        return std::unexpected(document.error());
    JsonObjectReader r(*document, u"PageInfo"_s);
    PageInfo info;
    info.id = r.string(u"id");
    info.name = cappedName(r.string(u"name"));
    if (auto picture = r.optionalObject(u"picture")) {
        // Unlike a managed Page's picture, a present picture must carry data.url.
        JsonObjectReader data = picture->object(u"data");
        info.pictureUrl = data.string(u"url");
    }
    if (r.failed())
        return std::unexpected(r.error());
    return info;
}

Result<QList<MetaGraphClient::ResolvedPage>> decodeManagedPages(const QByteArray& body)
{
    const auto document = parseJson(body);
    if (!document)
        return std::unexpected(document.error());
    JsonObjectReader r(*document, u"FBAccountsResponse"_s);
    const QJsonArray data = r.array(u"data");
    QList<MetaGraphClient::ResolvedPage> pages;
    pages.reserve(data.size());
    for (qsizetype i = 0; i < data.size() && !r.failed(); ++i) {
        JsonObjectReader entry = r.element(data.at(i), i, u"FBAccountPage");
        MetaGraphClient::ResolvedPage page;
        page.id = entry.string(u"id");
        page.name = cappedName(entry.string(u"name"));
        page.accessToken = entry.string(u"access_token");
        if (auto picture = entry.optionalObject(u"picture"))
            if (auto pictureData = picture->optionalObject(u"data"))
                page.avatarUrl = pictureData->optionalString(u"url");
        pages.append(std::move(page));
    }
    if (r.failed())
        return std::unexpected(r.error());
    return pages;
}

} // namespace

MetaGraphClient::MetaGraphClient(
    QString pageToken, std::optional<Account> account, MetaGraphTimeouts timeouts, QObject* parent)
    : QObject(parent)
    , m_pageToken(std::move(pageToken))
    , m_graphBaseUrl(graphBaseUrl())
    , m_timeouts(timeouts)
    , m_network(new QNetworkAccessManager(this))
{
    m_network->setTransferTimeout(int(m_timeouts.withoutProgress.count()));
    // One HTTP proxy for plain requests and, by CONNECT, for TLS ones; without it the
    // manager keeps its default, which follows the application's (system) proxy settings.
    if (account && account->proxyEnabled) {
        const QString host = account->proxyHost.trimmed();
        if (!host.isEmpty() && account->proxyPort > 0 && account->proxyPort <= 65535) {
            m_network->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, host, quint16(account->proxyPort),
                account->proxyUsername, account->proxyPassword));
        } else {
            // A proxy switched on without a usable address: fail every request rather than
            // bypass the proxy the user asked for.
            m_invalidProxy = true;
        }
    }
}

MetaGraphClient::~MetaGraphClient() = default;

QString MetaGraphClient::graphBaseUrl()
{
    QString base = QSettings().value(baseUrlKey).toString().trimmed();
    if (base.isEmpty())
        base = defaultBaseUrl;
    while (base.endsWith(u'/'))
        base.chop(1);
    return base % versionPath;
}

QString MetaGraphClient::encodeToken(const QString& token)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(token));
}

QString MetaGraphClient::redact(const QString& text, const QString& token)
{
    QString out = text;
    if (!token.isEmpty()) {
        // The token as written, as we encode it, and as a QUrl shows it back in each form.
        const QString encoded = encodeToken(token);
        QStringList forms { token, encoded };
        const QString prefix = u"http://h/?access_token="_s;
        const QUrl probe(prefix % encoded, QUrl::StrictMode);
        for (const auto format :
            { QUrl::PrettyDecoded, QUrl::FullyEncoded, QUrl::DecodeReserved, QUrl::EncodeSpaces }) {
            forms.append(probe.toString(format).mid(prefix.size()));
            forms.append(probe.query(format).mid(13)); // after "access_token="
        }
        forms.append(probe.toDisplayString().mid(prefix.size()));
        forms.append(QString::fromLatin1(QUrl::toPercentEncoding(token, "!$&'()*+,;=:@/?")));
        std::sort(forms.begin(), forms.end(),
            [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& form : std::as_const(forms))
            if (!form.isEmpty())
                out.replace(form, tokenMask);
    }
    static const QRegularExpression queryValue(u"(access_token=)[^&\\s#\"'<>]*"_s);
    out.replace(queryValue, u"\\1"_s % tokenMask);
    return out;
}

AppError MetaGraphClient::transportError(int code, const QString& description) const
{
    // Only Qt's description can hold the request's address; the fixed texts hold no token.
    return AppError { transportErrorDomain.toString(), code,
        transportMessage(
            code, redact(description, m_pageToken), m_network->proxy().type() == QNetworkProxy::HttpProxy) };
}

Result<MetaGraphClient::Answer> MetaGraphClient::checkReply(QNetworkReply* reply, bool timedOut) const
{
    const QNetworkReply::NetworkError error = reply->error();
    // Our own deadline and Qt's transfer time-out both end as a cancelled reply.
    if (timedOut || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        return std::unexpected(transportError(QNetworkReply::TimeoutError, u"The request timed out."_s));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (error != QNetworkReply::NoError && !(status.isValid() && isHttpStatusError(error)))
        return std::unexpected(transportError(error, reply->errorString()));
    if (!status.isValid())
        return std::unexpected(graphError(500, u"Phản hồi không hợp lệ."_s));
    const int code = status.toInt();
    Answer answer { reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toString() };
    if (code >= 200 && code <= 299)
        return answer;
    AppError failure = errorForStatus(code, answer.body);
    failure.message = redact(failure.message, m_pageToken);
    return std::unexpected(failure);
}

QCoro::Task<Result<MetaGraphClient::Answer>> MetaGraphClient::get(QUrl url, qint64 limit)
{
    if (m_invalidProxy)
        co_return std::unexpected(AppError { transportErrorDomain.toString(),
            QNetworkReply::ProxyNotFoundError, u"Proxy của tài khoản chưa có địa chỉ hoặc cổng hợp lệ."_s });

    QPointer<MetaGraphClient> self(this);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QPointer<QNetworkReply> reply = m_network->get(request);

    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    deadline.start(m_timeouts.whole);

    const ReplySizeLimit sizeLimit(reply, limit);
    co_await ReplyFinished(reply);

    if (!self || !reply)
        co_return std::unexpected(AppError { transportErrorDomain.toString(),
            QNetworkReply::OperationCanceledError, u"The request was cancelled."_s });
    deadline.stop();
    auto result = sizeLimit.exceeded() ? Result<Answer>(std::unexpected(tooLarge(limit)))
                                       : checkReply(reply, timedOut);
    reply->deleteLater();
    co_return result;
}

QCoro::Task<Result<PageInfo>> MetaGraphClient::fetchPageInfo()
{
    if (m_cachedPageInfo)
        co_return *m_cachedPageInfo;
    const QUrl url
        = formUrl(m_graphBaseUrl % u"/me?fields=id,name,picture&access_token="_s % encodeToken(m_pageToken));
    if (!url.isValid())
        co_return std::unexpected(invalidUrl());

    QPointer<MetaGraphClient> self(this);
    const QString token = m_pageToken;
    const auto answer = co_await get(url, jsonReplyLimit);
    if (!answer)
        co_return std::unexpected(answer.error());
    auto info = decodePageInfo(answer->body);
    if (!info) {
        AppError failure = info.error();
        failure.message = redact(failure.message, token);
        co_return std::unexpected(failure);
    }
    if (self) {
        m_cachedPageInfo = *info;
        m_cachedPageId = info->id;
    }
    co_return *info;
}

QCoro::Task<Result<QList<MetaGraphClient::ResolvedPage>>> MetaGraphClient::fetchManagedPages()
{
    const QUrl url = formUrl(m_graphBaseUrl
        % u"/me/accounts?fields=id,name,access_token,picture&access_token="_s % encodeToken(m_pageToken));
    if (!url.isValid())
        co_return std::unexpected(invalidUrl());

    const QString token = m_pageToken;
    const auto answer = co_await get(url, jsonReplyLimit);
    if (!answer)
        co_return std::unexpected(answer.error());
    auto pages = decodeManagedPages(answer->body);
    if (!pages) {
        AppError failure = pages.error();
        failure.message = redact(failure.message, token);
        co_return std::unexpected(failure);
    }
    co_return *pages;
}

QCoro::Task<Result<MetaGraphClient::AvatarData>> MetaGraphClient::fetchCustomerAvatarData(QString customerId)
{
    const QUrl url = customerId.isEmpty()
        ? QUrl()
        : formUrl(m_graphBaseUrl % u'/' % QString::fromLatin1(QUrl::toPercentEncoding(customerId))
            % u"/picture?type=normal&access_token="_s % encodeToken(m_pageToken));
    if (!url.isValid())
        co_return std::unexpected(invalidUrl());

    const auto answer = co_await get(url, pictureReplyLimit);
    if (!answer)
        co_return std::unexpected(answer.error());
    co_return AvatarData { answer->body, answer->contentType };
}

size_t qHash(const MetaGraphClient::ResolvedPage& page, size_t seed) noexcept
{
    seed = qHashMulti(seed, page.id, page.name, page.accessToken, page.avatarUrl.has_value());
    return page.avatarUrl ? qHash(*page.avatarUrl, seed) : seed;
}
