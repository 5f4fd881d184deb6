#include "records/PageConfig.h"

#include "records/JsonObjectReader.h"

using namespace Qt::StringLiterals;
using RecordJson::Field;

namespace {

// The stored members, for reading and writing alike.
constexpr std::tuple fields {
    Field { u"accountId", &PageConfig::accountId },
    Field { u"createdAt", &PageConfig::createdAt },
    Field { u"id", &PageConfig::id },
    Field { u"isConnected", &PageConfig::isConnected },
    Field { u"pageAvatarUrl", &PageConfig::pageAvatarUrl },
    Field { u"pageId", &PageConfig::pageId },
    Field { u"pageName", &PageConfig::pageName },
    Field { u"pageToken", &PageConfig::pageToken },
};

} // namespace

QJsonObject PageConfig::toJson() const
{
    return RecordJson::write(*this, fields);
}

Result<PageConfig> PageConfig::fromJson(const QJsonValue& value)
{
    return RecordJson::read(value, u"PageConfig"_s, fields);
}

Result<QList<PageConfig>> decodePageConfigs(const QByteArray& json)
{
    return RecordJson::decodeArray<PageConfig>(json);
}

QByteArray encodePageConfigs(const QList<PageConfig>& pages)
{
    return RecordJson::encodeArray(pages);
}
