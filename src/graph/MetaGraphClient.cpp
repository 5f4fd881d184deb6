#include "graph/MetaGraphClient.h"

#include "diagnostics/ReplySizeLimit.h"
#include "diagnostics/TransportFailureText.h"
#include "graph/AccountProxy.h"
#include "records/JsonObjectReader.h"

#include <QCoreApplication>
#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <algorithm>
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

// Graph's time stamps: "2026-12-18T10:00:00+0000" (an offset without a colon, which Qt's ISO
// reader does not take), in UTC.
QDateTime graphTime(const QString& text)
{
    QString iso = text;
    static const QRegularExpression compactOffset(u"([+-]\\d\\d)(\\d\\d)$"_s);
    iso.replace(compactOffset, u"\\1:\\2"_s);
    return QDateTime::fromString(iso, Qt::ISODate).toUTC();
}

// The percentages and the time to regain access of one usage header, whatever its nesting:
// X-App-Usage and X-Page-Usage are one object, X-Business-Use-Case-Usage holds arrays of them
// by business id.
void collectUsage(const QJsonValue& value, MetaGraphClient::Usage& usage)
{
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray())
            collectUsage(element, usage);
        return;
    }
    if (!value.isObject())
        return;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        if (key == u"call_count"_s || key == u"total_cputime"_s || key == u"total_time"_s
            || key == u"call_volume"_s || key == u"cpu_time"_s) {
            usage.highestPercent
                = std::max(usage.highestPercent, int(std::clamp(it->toDouble(), 0.0, 1000.0)));
        } else if (key == u"estimated_time_to_regain_access"_s) {
            const auto minutes = std::chrono::minutes(qint64(std::clamp(it->toDouble(), 0.0, 7.0 * 24 * 60)));
            usage.regainAccess = std::max(usage.regainAccess, minutes);
        } else {
            collectUsage(*it, usage);
        }
    }
}

// The form value of a batch: every character outside A-Z a-z 0-9 - . _ ~ percent-encoded, so
// that no "+" or "&" of a token is read as form syntax.
QByteArray formValue(const QString& value)
{
    return QUrl::toPercentEncoding(value);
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
    if (account) {
        const QNetworkProxy proxy = accountProxy(*account);
        // A proxy switched on without a usable address fails every request rather than
        // bypass the proxy the user asked for.
        if (isUnusableProxy(proxy))
            m_invalidProxy = true;
        else if (proxy.type() == QNetworkProxy::HttpProxy)
            m_network->setProxy(proxy);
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

QString MetaGraphClient::redactAll(const QString& text, const QStringList& secrets) const
{
    QString out = redact(text, m_pageToken);
    for (const QString& secret : secrets)
        out = redact(out, secret);
    return out;
}

AppError MetaGraphClient::transportError(
    int code, const QString& description, const QStringList& secrets) const
{
    // Only Qt's description can hold the request's address; the fixed texts hold no token.
    return AppError { transportErrorDomain.toString(), code,
        transportMessage(
            code, redactAll(description, secrets), m_network->proxy().type() == QNetworkProxy::HttpProxy) };
}

Result<MetaGraphClient::Answer> MetaGraphClient::checkReply(
    QNetworkReply* reply, bool timedOut, const QStringList& secrets) const
{
    const QNetworkReply::NetworkError error = reply->error();
    // Our own deadline and Qt's transfer time-out both end as a cancelled reply.
    if (timedOut || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        return std::unexpected(
            transportError(QNetworkReply::TimeoutError, u"The request timed out."_s, secrets));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (error != QNetworkReply::NoError && !(status.isValid() && isHttpStatusError(error)))
        return std::unexpected(transportError(error, reply->errorString(), secrets));
    if (!status.isValid())
        return std::unexpected(graphError(500, u"Phản hồi không hợp lệ."_s));
    const int code = status.toInt();
    Answer answer { reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toString(), {} };
    for (const auto& [name, value] : reply->rawHeaderPairs())
        answer.headers.append({ QString::fromLatin1(name), QString::fromUtf8(value) });
    if (code >= 200 && code <= 299)
        return answer;
    AppError failure = errorForStatus(code, answer.body);
    failure.message = redactAll(failure.message, secrets);
    return std::unexpected(failure);
}

QCoro::Task<Result<MetaGraphClient::Answer>> MetaGraphClient::get(QUrl url, qint64 limit)
{
    return send(std::move(url), std::nullopt, limit, QStringList());
}

QCoro::Task<Result<MetaGraphClient::Answer>> MetaGraphClient::send(
    QUrl url, std::optional<QByteArray> form, qint64 limit, QStringList secrets)
{
    if (m_invalidProxy)
        co_return std::unexpected(AppError { transportErrorDomain.toString(),
            QNetworkReply::ProxyNotFoundError, u"Proxy của tài khoản chưa có địa chỉ hoặc cổng hợp lệ."_s });

    QPointer<MetaGraphClient> self(this);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QPointer<QNetworkReply> reply;
    if (form) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/x-www-form-urlencoded"_s);
        reply = m_network->post(request, *form);
    } else {
        reply = m_network->get(request);
    }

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
                                       : checkReply(reply, timedOut, secrets);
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

MetaGraphClient::Usage MetaGraphClient::Usage::merged(const Usage& other) const
{
    return Usage { std::max(highestPercent, other.highestPercent),
        std::max(regainAccess, other.regainAccess) };
}

MetaGraphClient::Usage MetaGraphClient::usageOf(const QList<QPair<QString, QString>>& headers)
{
    Usage usage;
    for (const auto& [name, value] : headers) {
        if (name.compare(u"X-App-Usage"_s, Qt::CaseInsensitive) != 0
            && name.compare(u"X-Page-Usage"_s, Qt::CaseInsensitive) != 0
            && name.compare(u"X-Business-Use-Case-Usage"_s, Qt::CaseInsensitive) != 0)
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(value.toUtf8());
        collectUsage(
            document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()), usage);
    }
    return usage;
}

bool MetaGraphClient::isTokenRejected(const AppError& error)
{
    return error.domain == errorDomain && error.code == 190;
}

bool MetaGraphClient::isRateLimited(const AppError& error)
{
    static constexpr int codes[] = { 4, 17, 32, 341, 613 };
    return error.domain == errorDomain && std::ranges::find(codes, error.code) != std::end(codes);
}

Result<QList<MetaGraphClient::ConversationSummary>> MetaGraphClient::decodeConversations(
    const QByteArray& body)
{
    const auto document = parseJson(body);
    if (!document)
        return std::unexpected(document.error());
    JsonObjectReader r(*document, u"FBConversations"_s);
    const QJsonArray data = r.array(u"data");
    QList<ConversationSummary> conversations;
    conversations.reserve(data.size());
    for (qsizetype i = 0; i < data.size() && !r.failed(); ++i) {
        JsonObjectReader entry = r.element(data.at(i), i, u"FBConversation");
        ConversationSummary conversation;
        conversation.id = entry.string(u"id");
        conversation.unreadCount = int(std::clamp<qint64>(
            entry.optionalInteger(u"unread_count").value_or(0), 0, std::numeric_limits<int>::max()));
        if (const auto updated = entry.optionalString(u"updated_time"))
            conversation.updatedTime = graphTime(*updated);
        conversations.append(std::move(conversation));
    }
    if (r.failed())
        return std::unexpected(r.error());
    return conversations;
}

Result<QList<MetaGraphClient::LatestMessage>> MetaGraphClient::decodeLatestMessages(const QByteArray& body)
{
    const auto document = parseJson(body);
    if (!document)
        return std::unexpected(document.error());
    JsonObjectReader r(*document, u"FBMessages"_s);
    const QJsonArray data = r.array(u"data");
    QList<LatestMessage> messages;
    for (qsizetype i = 0; i < data.size() && !r.failed(); ++i) {
        JsonObjectReader entry = r.element(data.at(i), i, u"FBMessage");
        LatestMessage message;
        message.id = entry.string(u"id");
        // A message without text (a sticker, a picture) has none.
        message.text = entry.optionalString(u"message").value_or(QString());
        if (auto from = entry.optionalObject(u"from")) {
            message.senderId = from->string(u"id");
            message.senderName = from->optionalString(u"name").value_or(QString());
        }
        messages.append(std::move(message));
    }
    if (r.failed())
        return std::unexpected(r.error());
    return messages;
}

QCoro::Task<Result<QList<MetaGraphClient::BatchAnswer>>> MetaGraphClient::batch(
    QList<BatchOperation> operations)
{
    QPointer<MetaGraphClient> self(this);
    QList<BatchAnswer> answers;
    answers.reserve(operations.size());
    for (qsizetype start = 0; start < operations.size(); start += maxBatchSize) {
        if (!self)
            co_return std::unexpected(AppError { transportErrorDomain.toString(),
                QNetworkReply::OperationCanceledError, u"The request was cancelled."_s });
        auto part = co_await batchRequest(operations.mid(start, maxBatchSize));
        if (!part)
            co_return std::unexpected(part.error());
        answers.append(std::move(*part));
    }
    co_return answers;
}

QCoro::Task<Result<QList<MetaGraphClient::BatchAnswer>>> MetaGraphClient::batchRequest(
    QList<BatchOperation> operations)
{
    // The versioned base with a trailing slash: the batch endpoint is the API's root.
    const QUrl url = formUrl(m_graphBaseUrl % u'/');
    if (!url.isValid())
        co_return std::unexpected(invalidUrl());

    QStringList secrets;
    QJsonArray requests;
    for (const BatchOperation& operation : std::as_const(operations)) {
        QString relative = operation.relativeUrl;
        if (!operation.accessToken.isEmpty()) {
            relative += (relative.contains(u'?') ? u'&' : u'?') % u"access_token="_s
                % encodeToken(operation.accessToken);
            secrets.append(operation.accessToken);
        }
        requests.append(QJsonObject { { u"method"_s, operation.method }, { u"relative_url"_s, relative } });
    }
    const QByteArray form = "access_token=" + formValue(m_pageToken)
        + "&batch=" + formValue(QString::fromUtf8(QJsonDocument(requests).toJson(QJsonDocument::Compact)))
        + "&include_headers=true";

    const auto answer = co_await send(url, form, jsonReplyLimit, secrets);
    if (!answer)
        co_return std::unexpected(answer.error());

    const Usage replyUsage = usageOf(answer->headers);
    const auto failed = [&](const QString& problem) {
        return std::unexpected(AppError { u"Json"_s, JsonError::WrongTopLevel,
            redactAll(u"Phản hồi lô của Graph API không hợp lệ: "_s % problem, secrets) });
    };
    const QJsonDocument document = QJsonDocument::fromJson(answer->body);
    if (!document.isArray())
        co_return failed(u"không phải một mảng JSON."_s);
    const QJsonArray entries = document.array();
    if (entries.size() != operations.size())
        co_return failed(u"số câu trả lời khác số yêu cầu."_s);

    QList<BatchAnswer> answers;
    answers.reserve(entries.size());
    for (const QJsonValue& entry : entries) {
        BatchAnswer out;
        out.usage = replyUsage;
        if (!entry.isObject()) {
            // null: the server did not run this operation (a time-out or a failed dependency).
            answers.append(std::move(out));
            continue;
        }
        const QJsonObject object = entry.toObject();
        out.completed = true;
        out.code = object.value(u"code"_s).toInt();
        for (const QJsonValue& header : object.value(u"headers"_s).toArray())
            out.headers.append({ header[u"name"_s].toString(), header[u"value"_s].toString() });
        out.body = object.value(u"body"_s).toString().toUtf8();
        out.usage = replyUsage.merged(usageOf(out.headers));
        if (out.code < 200 || out.code > 299) {
            AppError failure = errorForStatus(out.code, out.body);
            failure.message = redactAll(failure.message, secrets);
            out.error = failure;
        }
        answers.append(std::move(out));
    }
    co_return answers;
}

size_t qHash(const MetaGraphClient::ResolvedPage& page, size_t seed) noexcept
{
    seed = qHashMulti(seed, page.id, page.name, page.accessToken, page.avatarUrl.has_value());
    return page.avatarUrl ? qHash(*page.avatarUrl, seed) : seed;
}
