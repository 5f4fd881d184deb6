#include "records/MessageTemplate.h"

#include "records/JsonObjectReader.h"

#include <QHashFunctions>

using namespace Qt::StringLiterals;
using RecordJson::Field;

namespace {

// The stored members, for reading and writing alike.
constexpr std::tuple fields {
    Field { u"content", &MessageTemplate::content },
    Field { u"title", &MessageTemplate::title },
};

} // namespace

QJsonObject MessageTemplate::toJson() const
{
    return RecordJson::write(*this, fields);
}

Result<MessageTemplate> MessageTemplate::fromJson(const QJsonValue& value)
{
    return RecordJson::read(value, u"MessageTemplate"_s, fields);
}

size_t qHash(const MessageTemplate& message, size_t seed) noexcept
{
    return qHashMulti(seed, message.title, message.content);
}

Result<QList<MessageTemplate>> decodeMessageTemplates(const QByteArray& json)
{
    return RecordJson::decodeArray<MessageTemplate>(json);
}

QByteArray encodeMessageTemplates(const QList<MessageTemplate>& templates)
{
    return RecordJson::encodeArray(templates);
}
