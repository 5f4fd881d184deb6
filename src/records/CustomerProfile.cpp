#include "records/CustomerProfile.h"

#include "records/JsonObjectReader.h"

#include <QHashFunctions>
#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace {

void putOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value)
{
    if (value)
        object.insert(key, *value);
}

template <typename T> size_t hashOptional(const std::optional<T>& value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHash(false, seed);
}

} // namespace

QJsonObject CustomerProfile::toJson() const
{
    QJsonObject object { { u"id"_s, id } };
    putOptional(object, u"name"_s, name);
    putOptional(object, u"phone"_s, phone);
    putOptional(object, u"email"_s, email);
    putOptional(object, u"birthday"_s, birthday);
    putOptional(object, u"address"_s, address);
    putOptional(object, u"notes"_s, notes);
    if (tags)
        object.insert(u"tags"_s, QJsonArray::fromStringList(*tags));
    return object;
}

Result<CustomerProfile> CustomerProfile::fromJson(const QJsonValue& value)
{
    return RecordJson::fromQJsonValue<CustomerProfile>(value);
}

Result<CustomerProfile> CustomerProfile::fromJson(const JsonTree::Value& value)
{
    JsonObjectReader r(value, u"CustomerProfile"_s);
    CustomerProfile c;
    c.id = r.string(u"id");
    c.name = r.optionalString(u"name");
    c.phone = r.optionalString(u"phone");
    c.email = r.optionalString(u"email");
    c.birthday = r.optionalString(u"birthday");
    c.address = r.optionalString(u"address");
    c.notes = r.optionalString(u"notes");
    c.tags = r.optionalStringList(u"tags");
    if (r.failed())
        return std::unexpected(r.error());
    return c;
}

void CustomerProfile::writeJson(JsonWriter& w) const
{
    // Sorted by name, as QJsonObject orders them.
    const auto put = [&w](std::string_view key, const std::optional<QString>& value) {
        if (value)
            w.value(key, *value);
    };
    w.beginObject();
    put("address", address);
    put("birthday", birthday);
    put("email", email);
    w.value("id", id);
    put("name", name);
    put("notes", notes);
    put("phone", phone);
    if (tags) {
        w.beginArray("tags");
        for (const QString& tag : *tags)
            w.value({}, tag);
        w.endArray();
    }
    w.endObject();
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
