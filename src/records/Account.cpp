#include "records/Account.h"

#include "records/JsonObjectReader.h"

using namespace Qt::StringLiterals;

QJsonObject Account::toJson() const
{
    return QJsonObject {
        { u"id"_s, RecordJson::formatUuid(id) },
        { u"name"_s, name },
        { u"proxyHost"_s, proxyHost },
        { u"proxyPort"_s, proxyPort },
        { u"proxyUsername"_s, proxyUsername },
        { u"proxyPassword"_s, proxyPassword },
        { u"proxyEnabled"_s, proxyEnabled },
        { u"deviceId"_s, deviceId },
        { u"deviceName"_s, deviceName },
        { u"createdAt"_s, RecordJson::formatDateTime(createdAt) },
    };
}

Result<Account> Account::fromJson(const QJsonValue& value)
{
    return RecordJson::fromQJsonValue<Account>(value);
}

Result<Account> Account::fromJson(const JsonTree::Value& value)
{
    JsonObjectReader r(value, u"Account"_s);
    Account a;
    a.id = r.uuid(u"id");
    a.name = r.string(u"name");
    a.proxyHost = r.string(u"proxyHost");
    a.proxyPort = r.integer(u"proxyPort");
    a.proxyUsername = r.string(u"proxyUsername");
    a.proxyPassword = r.string(u"proxyPassword");
    a.proxyEnabled = r.boolean(u"proxyEnabled");
    a.deviceId = r.string(u"deviceId");
    a.deviceName = r.string(u"deviceName");
    a.createdAt = r.dateTime(u"createdAt");
    if (r.failed())
        return std::unexpected(r.error());
    return a;
}

void Account::writeJson(JsonWriter& w) const
{
    // Sorted by name, as QJsonObject orders them.
    w.beginObject();
    w.value("createdAt", RecordJson::formatDateTime(createdAt));
    w.value("deviceId", deviceId);
    w.value("deviceName", deviceName);
    w.value("id", RecordJson::formatUuid(id));
    w.value("name", name);
    w.value("proxyEnabled", proxyEnabled);
    w.value("proxyHost", proxyHost);
    w.value("proxyPassword", proxyPassword);
    w.value("proxyPort", proxyPort);
    w.value("proxyUsername", proxyUsername);
    w.endObject();
}

size_t qHash(const Account& account, size_t seed) noexcept
{
    return qHash(account.id, seed);
}

Result<QList<Account>> decodeAccounts(const QByteArray& json)
{
    return RecordJson::decodeArray<Account>(json);
}

QByteArray encodeAccounts(const QList<Account>& accounts)
{
    return RecordJson::encodeArray(accounts);
}
