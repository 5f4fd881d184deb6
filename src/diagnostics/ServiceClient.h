#pragma once

#include "core/AppError.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
struct UpdateInfo;

// The client of the maker's support server: the update check and the support log upload go
// through one request frame, performRequest. Requests carry no credentials.
//
// A reply type T provides `static Result<T> fromJson(const QByteArray& body)`, which reads the
// body as a standard JSON reader would (required members present and of their type, unknown
// members ignored) and reports a reading failure as an AppError of domain "Json".
class ServiceClient
{
public:
    static ServiceClient& shared();

    static constexpr auto serverUrlSettingKey = "zorbit_server_url";
    static constexpr auto serviceDomain = "Service";
    static constexpr auto networkDomain = "Network";
    static constexpr auto jsonDomain = "Json";
    static constexpr std::chrono::milliseconds defaultTimeout { 60'000 };
    // The code of a "Service" failure for a reply longer than 4 MiB; such a reply is aborted,
    // never read whole.
    static constexpr int tooLargeCode = 413;

    // Reads the base URL from the preference "zorbit_server_url", else the built-in default.
    ServiceClient();
    // `timeout` is the idle time after which a request fails as timed out.
    explicit ServiceClient(QString serverUrl, std::chrono::milliseconds timeout = defaultTimeout);
    ~ServiceClient();

    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    // The maker's support server, set by the build.
    static QString defaultServerUrl();
    QString serverUrl() const { return m_serverUrl; }

    // The base URL (given "https://" when it does not start with "http", ignoring case and
    // surrounding blanks) followed by `path`; no slash added or removed.
    QString endpointUrl(const QString& path) const;

    template <typename T>
    QCoro::Task<Result<T>> performRequest(
        QString urlString, QString method, std::optional<QByteArray> body = {});

    QCoro::Task<Result<UpdateInfo>> checkUpdate();
    QCoro::Task<Result<void>> uploadLog(QString filename, QString content);

    QString machineIdentifier() const;

private:
    // A 2xx body. Kept in a struct: g++ 12 cannot await a Task<std::expected<QByteArray, E>>
    // (QCoro's handle comparison recurses into expected's operator==).
    struct Body
    {
        QByteArray bytes;
    };

    // Sends the request and handles everything up to a 2xx body; logs its own failures.
    QCoro::Task<Result<Body>> send(QString urlString, QString method, std::optional<QByteArray> body);
    void logDecodingFailure(const QString& urlString, const AppError& error);
    void logFailure(const QString& message);

    class ProxyChoices;

    QString m_serverUrl;
    std::chrono::milliseconds m_timeout;
    std::unique_ptr<QNetworkAccessManager> m_network;
    ProxyChoices* m_proxyChoices = nullptr; // owned by m_network
};

template <typename T>
QCoro::Task<Result<T>> ServiceClient::performRequest(
    QString urlString, QString method, std::optional<QByteArray> body)
{
    Result<Body> reply = co_await send(urlString, method, std::move(body));
    if (!reply)
        co_return std::unexpected(reply.error());
    Result<T> record = T::fromJson(reply->bytes);
    if (!record)
        logDecodingFailure(urlString, record.error());
    co_return record;
}

// Small readers for the reply records; each failure is a "Json" AppError with the reader's text.
namespace ServiceJson {
Result<QJsonObject> object(const QByteArray& body);
Result<QString> requiredString(const QJsonObject& object, const QString& key);
// A member that is absent or null is none; any other non-text value is a reading failure.
Result<std::optional<QString>> optionalString(const QJsonObject& object, const QString& key);
Result<bool> requiredBool(const QJsonObject& object, const QString& key);
} // namespace ServiceJson
