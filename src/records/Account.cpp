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

} // namespace

QJsonObject Account::toJson() const
{
    return RecordJson::write(*this, fields);
}

Result<Account> Account::fromJson(const QJsonValue& value)
{
    return RecordJson::read(value, u"Account"_s, fields);
}

Result<QList<Account>> decodeAccounts(const QByteArray& json)
{
    return RecordJson::decodeArray<Account>(json);
}

QByteArray encodeAccounts(const QList<Account>& accounts)
{
    return RecordJson::encodeArray(accounts);
}
