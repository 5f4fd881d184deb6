#include "SupportLogUpload.h"

#include "ServiceClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

Result<SimpleResponse> SimpleResponse::fromJson(const QByteArray& body)
{
    const Result<QJsonObject> object = ServiceJson::object(body);
    if (!object)
        return std::unexpected(object.error());
    const Result<bool> success = ServiceJson::requiredBool(*object, u"success"_s);
    if (!success)
        return std::unexpected(success.error());
    const Result<std::optional<QString>> message = ServiceJson::optionalString(*object, u"message"_s);
    if (!message)
        return std::unexpected(message.error());
    return SimpleResponse { *success, *message };
}

qsizetype SupportLogUpload::visibleLength(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString SupportLogUpload::contentForUpload(const QString& log)
{
    // A cluster holds at least one UTF-16 unit, so a short text needs no counting.
    if (log.size() <= sizeLimit || visibleLength(log) <= sizeLimit)
        return log;
    const QStringList pieces = log.split(u'\n');
    const QStringList kept = pieces.mid(std::max<qsizetype>(0, pieces.size() - linesKept));
    return QString::fromLatin1(truncatedMarker) + kept.join(u'\n');
}

QByteArray SupportLogUpload::requestBody(const QString& uuid, const QString& filename, const QString& content)
{
    const QJsonObject body { { u"uuid"_s, uuid }, { u"filename"_s, filename }, { u"content"_s, content } };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QCoro::Task<Result<void>> ServiceClient::uploadLog(QString filename, QString content)
{
    const QByteArray body = SupportLogUpload::requestBody(machineIdentifier(), filename, content);
    const Result<SimpleResponse> reply
        = co_await performRequest<SimpleResponse>(endpointUrl(u"/api/support/upload-log"_s), u"POST"_s, body);
    if (!reply)
        co_return std::unexpected(reply.error());
    if (!reply->success) {
        // The server's own words, as plain text, cut to a length an alert can show.
        QString message
            = reply->message.value_or(QString()).trimmed().left(SupportLogUpload::refusalMessageLimit);
        if (message.isEmpty())
            message = u"Máy chủ không nhận log."_s;
        logFailure(u"Máy chủ từ chối log hỗ trợ: "_s + message);
        co_return std::unexpected(AppError { QString::fromLatin1(serviceDomain), 200, message });
    }
    co_return {};
}
