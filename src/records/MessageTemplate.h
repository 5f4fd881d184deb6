#pragma once

#include "core/AppError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// Reserved record: declared with its JSON form, not used by any operation yet. Identified by
// `title`; equality and hashing cover both fields.
struct MessageTemplate
{
    QString title;
    QString content;

    QJsonObject toJson() const;
    static Result<MessageTemplate> fromJson(const QJsonValue& value);

    bool operator==(const MessageTemplate&) const = default;
};

size_t qHash(const MessageTemplate& message, size_t seed = 0) noexcept;

Result<QList<MessageTemplate>> decodeMessageTemplates(const QByteArray& json);
QByteArray encodeMessageTemplates(const QList<MessageTemplate>& templates);
