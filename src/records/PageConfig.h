#pragma once

#include "core/AppError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

// One Facebook Page added to one account, with the token it was added with. Identified by `id`,
// assigned once when the Page is added; operator== compares every member. `pageName`
// and `pageAvatarUrl` are snapshots of the Graph answer at that moment (the url is empty when
// the answer had no picture).
struct PageConfig
{
    QUuid id;
    QUuid accountId;
    QString pageToken;
    QString pageId;
    QString pageName;
    QString pageAvatarUrl;
    bool isConnected = true;
    QDateTime createdAt; // UTC

    QJsonObject toJson() const;
    static Result<PageConfig> fromJson(const QJsonValue& value);

    // Value equality, every member; where identity is meant, compare the ids.
    bool operator==(const PageConfig&) const = default;
};

// A JSON document whose top level is an array of Page entries; one bad element fails the whole array.
Result<QList<PageConfig>> decodePageConfigs(const QByteArray& json);
// Indented JSON, members sorted by name.
QByteArray encodePageConfigs(const QList<PageConfig>& pages);
