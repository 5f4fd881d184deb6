#include "records/PageConfig.h"

#include "records/JsonObjectReader.h"

using namespace Qt::StringLiterals;

QJsonObject PageConfig::toJson() const
{
    return QJsonObject {
        { u"id"_s, RecordJson::formatUuid(id) },
        { u"accountId"_s, RecordJson::formatUuid(accountId) },
        { u"pageToken"_s, pageToken },
        { u"pageId"_s, pageId },
        { u"pageName"_s, pageName },
        { u"pageAvatarUrl"_s, pageAvatarUrl },
        { u"isConnected"_s, isConnected },
        { u"createdAt"_s, RecordJson::formatDateTime(createdAt) },
    };
}

Result<PageConfig> PageConfig::fromJson(const QJsonValue& value)
{
    return RecordJson::fromQJsonValue<PageConfig>(value);
}

Result<PageConfig> PageConfig::fromJson(const JsonTree::Value& value)
{
    JsonObjectReader r(value, u"PageConfig"_s);
    PageConfig p;
    p.id = r.uuid(u"id");
    p.accountId = r.uuid(u"accountId");
    p.pageToken = r.string(u"pageToken");
    p.pageId = r.string(u"pageId");
    p.pageName = r.string(u"pageName");
    p.pageAvatarUrl = r.string(u"pageAvatarUrl");
    p.isConnected = r.boolean(u"isConnected");
    p.createdAt = r.dateTime(u"createdAt");
    if (r.failed())
        return std::unexpected(r.error());
    return p;
}

void PageConfig::writeJson(JsonWriter& w) const
{
    // Sorted by name, as QJsonObject orders them.
    w.beginObject();
    w.value("accountId", RecordJson::formatUuid(accountId));
    w.value("createdAt", RecordJson::formatDateTime(createdAt));
    w.value("id", RecordJson::formatUuid(id));
    w.value("isConnected", isConnected);
    w.value("pageAvatarUrl", pageAvatarUrl);
    w.value("pageId", pageId);
    w.value("pageName", pageName);
    w.value("pageToken", pageToken);
    w.endObject();
}

size_t qHash(const PageConfig& page, size_t seed) noexcept
{
    return qHash(page.id, seed);
}

Result<QList<PageConfig>> decodePageConfigs(const QByteArray& json)
{
    return RecordJson::decodeArray<PageConfig>(json);
}

QByteArray encodePageConfigs(const QList<PageConfig>& pages)
{
    return RecordJson::encodeArray(pages);
}
