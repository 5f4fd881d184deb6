#include "records/Account.h"

#include "records/JsonObjectReader.h"

using namespace Qt::StringLiterals;
using RecordJson::Field;

namespace {

// The stored members, for reading and writing alike.
constexpr std::tuple fields {
    Field { u"createdAt", &Account::createdAt },
    Field { u"deviceId", &Account::deviceId },
    Field { u"deviceName", &Account::deviceName },
    Field { u"id", &Account::id },
    Field { u"name", &Account::name },
    Field { u"proxyEnabled", &Account::proxyEnabled },
    Field { u"proxyHost", &Account::proxyHost },
    Field { u"proxyPassword", &Account::proxyPassword },
    Field { u"proxyPort", &Account::proxyPort },
    Field { u"proxyUsername", &Account::proxyUsername },
};

// Optional, unlike the members above: a file written before it existed has no such member, and
// its accounts keep the shared session. Earlier versions read only the members above and pass
// over this one.
constexpr QStringView ownBrowserSessionKey = u"ownBrowserSession";

} // namespace

QJsonObject Account::toJson() const
{
    QJsonObject object = RecordJson::write(*this, fields);
    object.insert(ownBrowserSessionKey, ownBrowserSession);
    return object;
}

Result<Account> Account::fromJson(const QJsonValue& value)
{
    auto account = RecordJson::read(value, u"Account"_s, fields);
    if (!account)
        return account;
    const QJsonValue own = value.toObject().value(ownBrowserSessionKey);
    if (own.isUndefined() || own.isNull())
        return account;
    if (!own.isBool())
        return std::unexpected(JsonError::make(JsonError::WrongType,
            u"Account: \""_s + ownBrowserSessionKey + u"\" must be a boolean or absent"_s));
    account->ownBrowserSession = own.toBool();
    return account;
}

Result<QList<Account>> decodeAccounts(const QByteArray& json)
{
    return RecordJson::decodeArray<Account>(json);
}

QByteArray encodeAccounts(const QList<Account>& accounts)
{
    return RecordJson::encodeArray(accounts);
}
