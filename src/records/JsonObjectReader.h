#pragma once

#include "diagnostics/AppError.h"
#include "records/JsonTree.h"
#include "records/JsonWriter.h"

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

// Codes of the "Json" error domain, shared by the records and the Graph API client.
namespace JsonError {
enum Code {
    Syntax = 1, // the text is not JSON
    WrongTopLevel = 2, // valid JSON, but not the array/object expected
    MissingMember = 3,
    WrongType = 4,
    InvalidValue = 5, // right JSON type, but not a UUID / date-time / integral number
};
AppError make(Code code, const QString& message);
} // namespace JsonError

// Strict reading of one JSON object: every getter checks presence and type, and the first
// failure is kept (later getters then return empty values and record nothing). Nested readers
// share the root's error slot, so a record is read top to bottom and checked once at the end:
//
//     JsonObjectReader r(value, u"Account"_s);
//     a.name = r.string(u"name");
//     if (r.failed()) return std::unexpected(r.error());
class JsonObjectReader
{
public:
    // `what` names the record in error messages ("Account", "PageInfo").
    JsonObjectReader(const JsonTree::Value& value, QString what);
    JsonObjectReader(const JsonObjectReader& other);
    JsonObjectReader& operator=(const JsonObjectReader&) = delete;

    bool failed() const { return m_error->has_value(); }
    const AppError& error() const { return **m_error; }

    // Required members: absent or null is an error.
    QString string(QStringView key);
    bool boolean(QStringView key);
    qint64 integer(QStringView key);
    QUuid uuid(QStringView key);
    QDateTime dateTime(QStringView key);
    JsonTree::Value array(QStringView key);
    JsonObjectReader object(QStringView key);

    // Optional members: absent or null gives no value; present with the wrong type is an error.
    std::optional<QString> optionalString(QStringView key);
    std::optional<qint64> optionalInteger(QStringView key);
    std::optional<QStringList> optionalStringList(QStringView key);
    std::optional<JsonObjectReader> optionalObject(QStringView key);

    // A reader for one element of an array got from array(); the element must be an object.
    JsonObjectReader element(const JsonTree::Value& value, qsizetype index, QStringView what);

private:
    JsonObjectReader(const JsonTree::Value& value, QString path, std::optional<AppError>* sharedError);

    JsonTree::Value required(QStringView key);
    JsonTree::Value optional(QStringView key);
    void fail(JsonError::Code code, QStringView key, const QString& problem);
    // A required string member read by `parse` (an optional of T); `form` says what it must look like.
    template <typename T, typename Parse> T parsedString(QStringView key, Parse parse, const QString& form);

    JsonTree::Value m_object;
    QString m_path;
    std::optional<AppError> m_ownError;
    std::optional<AppError>* m_error;
};

// The exact wire forms of the records.
namespace RecordJson {
// Canonical 8-4-4-4-12 hexadecimal UUID, either case, no braces.
std::optional<QUuid> parseUuid(QStringView text);
std::optional<QUuid> parseUuid(QByteArrayView text);
// Upper case, no braces.
QString formatUuid(const QUuid& id);
// Only "yyyy-MM-ddTHH:mm:ssZ".
std::optional<QDateTime> parseDateTime(QStringView text);
std::optional<QDateTime> parseDateTime(QByteArrayView text);
// UTC, whole seconds. A point in time that cannot be written in that form (invalid, or a year
// outside 1..9999) is written as the epoch, so one bad value can never make a whole file unreadable.
QString formatDateTime(const QDateTime& when);
// An integral JSON number: an integer written without fraction or exponent that fits 64 bits,
// or any other number with no fraction inside the range where doubles hold every integer exactly.
std::optional<qint64> toIntegral(const JsonTree::Value& value);

// A document whose top level must be an array of objects, each read by T::fromJson(JsonTree::Value).
template <typename T> Result<QList<T>> decodeArray(const QByteArray& json);
// Each value written by T::writeJson(JsonWriter&).
template <typename T> QByteArray encodeArray(const QList<T>& values);
// Reads one record from a Qt JSON value (a slower path for callers that hold one).
template <typename T> Result<T> fromQJsonValue(const QJsonValue& value);

Result<JsonTree> parseTopLevelArray(const QByteArray& json);
AppError inElement(qsizetype index, const AppError& error);
QByteArray wrapInArray(const QJsonValue& value);
} // namespace RecordJson

template <typename T> Result<QList<T>> RecordJson::decodeArray(const QByteArray& json)
{
    auto tree = parseTopLevelArray(json);
    if (!tree)
        return std::unexpected(tree.error());
    const JsonTree::Value array = tree->root();
    QList<T> values;
    values.reserve(array.size());
    JsonTree::Value item = array.firstChild();
    for (qsizetype i = 0; i < array.size(); ++i, item = item.nextSibling()) {
        auto value = T::fromJson(item);
        if (!value)
            return std::unexpected(inElement(i, value.error()));
        values.append(std::move(*value));
    }
    return values;
}

template <typename T> QByteArray RecordJson::encodeArray(const QList<T>& values)
{
    JsonWriter writer(values.size() * 400 + 4);
    writer.beginArray();
    for (const T& value : values)
        value.writeJson(writer);
    writer.endArray();
    return writer.take();
}

template <typename T> Result<T> RecordJson::fromQJsonValue(const QJsonValue& value)
{
    auto tree = JsonTree::parse(wrapInArray(value));
    if (!tree)
        return std::unexpected(tree.error());
    return T::fromJson(tree->root().firstChild());
}
