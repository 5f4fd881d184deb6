#pragma once

#include "core/AppError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

// One login identity with its HTTP proxy and device identity. Identified by `id`, which is
// assigned once at creation and never changed; operator== compares every member, so an edited
// account no longer equals the original: where identity is meant, compare the ids.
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
    // The inbox keeps this account's Facebook login apart from the others'. False is the one
    // session shared by all accounts, which an account stored before this member existed keeps.
    bool ownBrowserSession = false;

    QJsonObject toJson() const;
    static Result<Account> fromJson(const QJsonValue& value);

    // Value equality, every member; where identity is meant, compare the ids.
    bool operator==(const Account&) const = default;
};

// A JSON document whose top level is an array of accounts; one bad element fails the whole array.
Result<QList<Account>> decodeAccounts(const QByteArray& json);
// Indented JSON, members sorted by name.
QByteArray encodeAccounts(const QList<Account>& accounts);
