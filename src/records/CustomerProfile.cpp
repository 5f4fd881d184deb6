#include "records/CustomerProfile.h"

#include "records/JsonObjectReader.h"

#include <QHashFunctions>

using namespace Qt::StringLiterals;
using RecordJson::Field;

namespace {

// The stored members, for reading and writing alike.
constexpr std::tuple fields {
    Field { u"address", &CustomerProfile::address },
    Field { u"birthday", &CustomerProfile::birthday },
    Field { u"email", &CustomerProfile::email },
    Field { u"id", &CustomerProfile::id },
    Field { u"name", &CustomerProfile::name },
    Field { u"notes", &CustomerProfile::notes },
    Field { u"phone", &CustomerProfile::phone },
    Field { u"tags", &CustomerProfile::tags },
};

template <typename T> size_t hashOptional(const std::optional<T>& value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHash(false, seed);
}

} // namespace

QJsonObject CustomerProfile::toJson() const
{
    return RecordJson::write(*this, fields);
}

Result<CustomerProfile> CustomerProfile::fromJson(const QJsonValue& value)
{
    return RecordJson::read(value, u"CustomerProfile"_s, fields);
}

size_t qHash(const CustomerProfile& c, size_t seed) noexcept
{
    seed = qHash(c.id, seed);
    for (const auto* field : { &c.name, &c.phone, &c.email, &c.birthday, &c.address, &c.notes })
        seed = hashOptional(*field, seed);
    return hashOptional(c.tags, seed);
}

Result<QList<CustomerProfile>> decodeCustomerProfiles(const QByteArray& json)
{
    return RecordJson::decodeArray<CustomerProfile>(json);
}

QByteArray encodeCustomerProfiles(const QList<CustomerProfile>& profiles)
{
    return RecordJson::encodeArray(profiles);
}
