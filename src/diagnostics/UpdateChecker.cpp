#include "UpdateChecker.h"

#include "LogCategories.h"
#include "ServiceClient.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

Result<UpdateInfo> UpdateInfo::fromJson(const QByteArray& body)
{
    const Result<QJsonObject> object = ServiceJson::object(body);
    if (!object)
        return std::unexpected(object.error());
    UpdateInfo info;
    for (auto [key, field] :
        { std::pair { u"version"_s, &info.version }, { u"url"_s, &info.url }, { u"notes"_s, &info.notes } }) {
        Result<QString> value = ServiceJson::requiredString(*object, key);
        if (!value)
            return std::unexpected(value.error());
        *field = *value;
    }
    return info;
}

QCoro::Task<Result<UpdateInfo>> ServiceClient::checkUpdate()
{
    // No query and no body: the server learns neither the version nor the machine.
    return performRequest<UpdateInfo>(endpointUrl(u"/api/update/check"_s), u"GET"_s);
}

UpdateChecker::UpdateChecker(ServiceClient& client, QObject* parent)
    : QObject(parent)
    , m_client(client)
{
}

UpdateChecker::UpdateChecker(QObject* parent)
    : UpdateChecker(ServiceClient::shared(), parent)
{
}

void UpdateChecker::setShowUpdateAlert(bool show)
{
    if (m_showUpdateAlert == show)
        return;
    m_showUpdateAlert = show;
    Q_EMIT showUpdateAlertChanged();
}

void UpdateChecker::checkForUpdates()
{
    QCoro::connect(m_client.checkUpdate(), this, [this](const Result<UpdateInfo>& result) {
        if (!result) {
            qCCritical(lcDiagnostics).noquote() << u"Lỗi kiểm tra cập nhật: "_s + result.error().message;
            Q_EMIT checkFinished(false);
            return;
        }
        if (!isNewerVersion(result->version, QString::fromLatin1(currentVersion))) {
            Q_EMIT checkFinished(false);
            return;
        }
        // The data first, so the alert has its message when it is drawn.
        if (m_updateInfo != *result) {
            m_updateInfo = *result;
            Q_EMIT updateInfoChanged();
        }
        setShowUpdateAlert(true);
        Q_EMIT checkFinished(true);
    });
}

namespace {
// Whole signed decimal integers only; pieces with other characters, or too large, are dropped.
QList<qint64> versionNumbers(const QString& version)
{
    static const QRegularExpression integer(u"^[+-]?[0-9]+$"_s);
    QList<qint64> numbers;
    for (const QString& piece : version.split(u'.', Qt::SkipEmptyParts)) {
        if (!integer.match(piece).hasMatch())
            continue;
        bool ok = false;
        const qint64 number = piece.toLongLong(&ok, 10);
        if (ok)
            numbers.append(number);
    }
    return numbers;
}
} // namespace

bool UpdateChecker::isNewerVersion(const QString& version, const QString& current)
{
    const QList<qint64> a = versionNumbers(version);
    const QList<qint64> b = versionNumbers(current);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 x = i < a.size() ? a[i] : 0;
        const qint64 y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x > y;
    }
    return false;
}
