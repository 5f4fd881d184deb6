#pragma once

#include "core/AppError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Reserved record: declared with its JSON form, not used by any operation yet. Identified by
// `id`; equality and hashing cover all eight fields.
struct CustomerProfile
{
    QString id;
    std::optional<QString> name;
    std::optional<QString> phone;
    std::optional<QString> email;
    std::optional<QString> birthday;
    std::optional<QString> address;
    std::optional<QString> notes;
    std::optional<QStringList> tags;

    // Members without a value are left out.
    QJsonObject toJson() const;
    // A missing member or JSON null gives no value.
    static Result<CustomerProfile> fromJson(const QJsonValue& value);

    bool operator==(const CustomerProfile&) const = default;
};

size_t qHash(const CustomerProfile& profile, size_t seed = 0) noexcept;

Result<QList<CustomerProfile>> decodeCustomerProfiles(const QByteArray& json);
QByteArray encodeCustomerProfiles(const QList<CustomerProfile>& profiles);
