#pragma once

#include "core/AppError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

// One login identity with its HTTP proxy and device identity. Identified, compared and hashed
// by `id` alone: an edited account still equals the original (the main window relies on this to
// notice only a change of the selected id). `id` is assigned once at creation and never changed.
struct Account
{
    QUuid id;
    QString name;
    QString proxyHost;
    qint64 proxyPort = 0;
    QString proxyUsername;
    QString proxyPassword;
    bool proxyEnabled = false;
    QString deviceId;
    QString deviceName;
    QDateTime createdAt; // UTC

    QJsonObject toJson() const;
    static Result<Account> fromJson(const QJsonValue& value);

    // Value equality, every member; where identity is meant, compare the ids.
    bool operator==(const Account&) const = default;
};

// A JSON document whose top level is an array of accounts; one bad element fails the whole array.
Result<QList<Account>> decodeAccounts(const QByteArray& json);
// Indented JSON, members sorted by name.
QByteArray encodeAccounts(const QList<Account>& accounts);
