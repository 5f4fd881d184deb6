#pragma once

#include "records/Account.h"
#include "records/PageConfig.h"

#include <QDateTime>
#include <QList>
#include <QUuid>

// Records as the model and window tests store them: a fresh id, fixed device fields, the Page's
// token and name made from its id.
inline Account sampleAccount(
    const QString& name, const QDateTime& createdAt = QDateTime::currentDateTimeUtc())
{
    Account account;
    account.id = QUuid::createUuid();
    account.name = name;
    account.deviceId = QStringLiteral("device");
    account.deviceName = QStringLiteral("computer");
    account.createdAt = createdAt;
    return account;
}

inline PageConfig samplePage(const Account& account, const QString& pageId,
    const QDateTime& createdAt = QDateTime::currentDateTimeUtc())
{
    PageConfig page;
    page.id = QUuid::createUuid();
    page.accountId = account.id;
    page.pageToken = QStringLiteral("token-") + pageId;
    page.pageId = pageId;
    page.pageName = QStringLiteral("Page ") + pageId;
    page.createdAt = createdAt;
    return page;
}

// The ids of records, in order: lists compared for which records they hold, whatever the stored
// copies carry (the store's lists come without secrets).
template <typename Record> QList<QUuid> ids(const QList<Record>& records)
{
    QList<QUuid> out;
    out.reserve(records.size());
    for (const Record& record : records)
        out.append(record.id);
    return out;
}
