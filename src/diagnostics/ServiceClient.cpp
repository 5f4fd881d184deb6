#include "ServiceClient.h"

#include "DeviceIdentity.h"
#include "LogCategories.h"
#include "ReplySizeLimit.h"
#include "TransportFailureText.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QSettings>
#include <QUrl>

using namespace Qt::StringLiterals;

#ifndef TESSARO_SUPPORT_SERVER_URL
#error "TESSARO_SUPPORT_SERVER_URL must name the default support server"
#endif

namespace {
const QString logPrefix = u"ServiceClient: "_s;
// Replies are read whole into memory; the server's JSON answers are a few hundred bytes.
constexpr qint64 replyLimit = 4 * 1024 * 1024;

AppError serviceError(int code, const QString& message)
{
    return AppError { QString::fromLatin1(ServiceClient::serviceDomain), code, message };
}

AppError jsonError(int code, const QString& message)
{
    return AppError { QString::fromLatin1(ServiceClient::jsonDomain), code, message };
}

// An address typed into the preference could carry a user name and password; they are neither
// sent nor written to the log.
QString withoutUserInfo(const QString& urlString)
{
    const QUrl url(urlString, QUrl::StrictMode);
    if (!url.isValid() || url.userInfo().isEmpty())
        return urlString;
    return url.toString(QUrl::RemoveUserInfo);
}

// Transport failures (connection, time-out, host, TLS, proxy) come before any HTTP status;
// QNetworkReply numbers them below 200.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && static_cast<int>(error) < 200;
}

// The support server is reached directly or through the system's proxy; there is no proxy of
// an account to name.
const TransportWording supportWording { u"máy chủ hỗ trợ"_s, u"máy chủ hỗ trợ"_s, u"proxy của hệ thống"_s,
    u" trong cài đặt mạng của hệ thống"_s };

QNetworkReply* startRequest(QNetworkAccessManager& network, const QNetworkRequest& request,
    const QString& method, const std::optional<QByteArray>& body)
{
    if (method == u"GET"_s && !body)
        return network.get(request);
    if (method == u"POST"_s)
        return network.post(request, body.value_or(QByteArray()));
    return network.sendCustomRequest(request, method.toLatin1(), body.value_or(QByteArray()));
}

// The error envelope of a non-2xx reply: none when the body is not an object whose "error" and
// "message" are text (or absent).
std::optional<QString> envelopeMessage(const QByteArray& body, int status)
{
    const Result<QJsonObject> object = ServiceJson::object(body);
    if (!object)
        return std::nullopt;
    const auto error = ServiceJson::optionalString(*object, u"error"_s);
    const auto message = ServiceJson::optionalString(*object, u"message"_s);
    if (!error || !message)
        return std::nullopt;
    if (*error)
        return **error;
    if (*message)
        return **message;
    return u"Lỗi ("_s + QString::number(status) + u')';
}
} // namespace

// The application's own proxy decision (the system's settings), made once a request as the
// manager would make it, remembering which servers it sends through a proxy: behind an HTTP
// proxy, a refused or closed connection is the proxy's, and Qt does not say so.
class ServiceClient::ProxyChoices : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(query);
        const bool proxied = !proxies.isEmpty() && proxies.constFirst().type() != QNetworkProxy::NoProxy;
        if (proxied)
            m_proxied.insert(origin(query.url()));
        else
            m_proxied.remove(origin(query.url()));
        return proxies;
    }

    bool goesThroughProxy(const QUrl& url) const { return m_proxied.contains(origin(url)); }

private:
    static QString origin(const QUrl& url)
    {
        return url
            .adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
            .toString();
    }

    QSet<QString> m_proxied;
};

ServiceClient& ServiceClient::shared()
{
    // Lives for the whole process; never destroyed, so no request outlives its network manager.
    static ServiceClient* instance = new ServiceClient();
    return *instance;
}

ServiceClient::ServiceClient()
    : ServiceClient(QSettings(u"Orlund"_s, u"Tessaro"_s)
                        .value(QString::fromLatin1(serverUrlSettingKey), defaultServerUrl())
                        .toString())
{
}

QString ServiceClient::defaultServerUrl()
{
    return QStringLiteral(TESSARO_SUPPORT_SERVER_URL);
}

ServiceClient::ServiceClient(QString serverUrl, std::chrono::milliseconds timeout)
    : m_serverUrl(std::move(serverUrl))
    , m_timeout(timeout)
    , m_network(std::make_unique<QNetworkAccessManager>())
    , m_proxyChoices(new ProxyChoices)
{
    m_network->setProxyFactory(m_proxyChoices);
}

ServiceClient::~ServiceClient() = default;

QString ServiceClient::endpointUrl(const QString& path) const
{
    const bool hasScheme = m_serverUrl.trimmed().toLower().startsWith(u"http"_s);
    const QString base = hasScheme ? m_serverUrl : u"https://"_s + m_serverUrl;
    return base + path;
}

QString ServiceClient::machineIdentifier() const
{
    return ::machineIdentifier();
}

void ServiceClient::logFailure(const QString& message)
{
    qCCritical(lcDiagnostics).noquote() << logPrefix + message;
}

void ServiceClient::logDecodingFailure(const QString& urlString, const AppError& error)
{
    logFailure(u"Lỗi giải mã phản hồi JSON từ "_s + withoutUserInfo(urlString) + u": "_s + error.message);
}

QCoro::Task<Result<ServiceClient::Body>> ServiceClient::send(
    QString urlString, QString method, std::optional<QByteArray> body)
{
    const QString shownURL = withoutUserInfo(urlString);
    QUrl url(urlString, QUrl::StrictMode);
    if (urlString.isEmpty() || !url.isValid()) {
        logFailure(u"URL không hợp lệ: "_s + shownURL);
        co_return std::unexpected(serviceError(400, u"URL không hợp lệ."_s));
    }
    url.setUserInfo({});

    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));
    request.setRawHeader("Content-Type", "application/json");

    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        startRequest(*m_network, request, method, body), [](QNetworkReply* r) { r->deleteLater(); });
    const ReplySizeLimit sizeLimit(reply.get(), replyLimit);
    co_await qCoro(reply.get()).waitForFinished();
    if (sizeLimit.exceeded()) {
        const QString message = u"Phản hồi từ máy chủ hỗ trợ lớn hơn giới hạn "_s
            + QString::number(replyLimit / (1024 * 1024)) + u" MiB nên đã bị dừng."_s;
        logFailure(u"Yêu cầu "_s + method + u" tới "_s + shownURL + u" thất bại: "_s + message);
        co_return std::unexpected(serviceError(tooLargeCode, message));
    }

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool isHttp = statusAttribute.isValid() && !isTransportError(reply->error());
    if (!isHttp && reply->error() != QNetworkReply::NoError) {
        // Qt's own text stays in the log for the maker; the user reads what to check.
        const QString description = reply->errorString();
        logFailure(u"Lỗi kết nối mạng khi gửi "_s + method + u" tới "_s + shownURL + u": "_s + description);
        // The transfer time-out ends the reply as cancelled; nothing else here cancels one.
        const int code = reply->error() == QNetworkReply::OperationCanceledError
            ? int(QNetworkReply::TimeoutError)
            : int(reply->error());
        co_return std::unexpected(AppError { QString::fromLatin1(networkDomain), code,
            transportFailureText(code, description, m_proxyChoices->goesThroughProxy(url), supportWording) });
    }
    if (!isHttp) {
        logFailure(u"Phản hồi từ máy chủ không hợp lệ cho "_s + shownURL);
        co_return std::unexpected(serviceError(500, u"Phản hồi từ máy chủ không hợp lệ."_s));
    }

    const int status = statusAttribute.toInt();
    QByteArray bytes = reply->readAll();
    if (status < 200 || status > 299) {
        const QString message
            = envelopeMessage(bytes, status).value_or(u"Lỗi kết nối ("_s + QString::number(status) + u")."_s);
        logFailure(u"Yêu cầu "_s + method + u" tới "_s + shownURL + u" thất bại: "_s + message);
        co_return std::unexpected(serviceError(status, message));
    }
    co_return Body { std::move(bytes) };
}

Result<QJsonObject> ServiceJson::object(const QByteArray& body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::unexpected(jsonError(parseError.error,
            parseError.errorString() + u" (offset "_s + QString::number(parseError.offset) + u')'));
    if (!document.isObject())
        return std::unexpected(jsonError(0, u"the reply is not a JSON object"_s));
    return document.object();
}

Result<QString> ServiceJson::requiredString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::unexpected(jsonError(0, u"the member \""_s + key + u"\" is missing"_s));
    if (!value.isString())
        return std::unexpected(jsonError(0, u"the member \""_s + key + u"\" is not a string"_s));
    return value.toString();
}

Result<std::optional<QString>> ServiceJson::optionalString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString())
        return std::unexpected(jsonError(0, u"the member \""_s + key + u"\" is not a string"_s));
    return std::optional<QString>(value.toString());
}

Result<bool> ServiceJson::requiredBool(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::unexpected(jsonError(0, u"the member \""_s + key + u"\" is missing"_s));
    if (!value.isBool())
        return std::unexpected(jsonError(0, u"the member \""_s + key + u"\" is not a boolean"_s));
    return value.toBool();
}
