#include "records/MessageTemplate.h"

#include "records/JsonObjectReader.h"

#include <QHashFunctions>

using namespace Qt::StringLiterals;

QJsonObject MessageTemplate::toJson() const
{
    return QJsonObject { { u"title"_s, title }, { u"content"_s, content } };
}

Result<MessageTemplate> MessageTemplate::fromJson(const QJsonValue& value)
{
    return RecordJson::fromQJsonValue<MessageTemplate>(value);
}

Result<MessageTemplate> MessageTemplate::fromJson(const JsonTree::Value& value)
{
    JsonObjectReader r(value, u"MessageTemplate"_s);
    MessageTemplate m;
    m.title = r.string(u"title");
    m.content = r.string(u"content");
    if (r.failed())
        return std::unexpected(r.error());
    return m;
}

void MessageTemplate::writeJson(JsonWriter& w) const
{
    w.beginObject();
    w.value("content", content);
    w.value("title", title);
    w.endObject();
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
