#pragma once

#include "core/AppError.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <tuple>
#include <type_traits>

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

// The top-level array or object of a JSON text; a syntax error says where it is.
Result<QJsonValue> parseJson(const QByteArray& utf8);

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
    JsonObjectReader(const QJsonValue& value, QString what);
    JsonObjectReader(const JsonObjectReader& other);
    JsonObjectReader& operator=(const JsonObjectReader&) = delete;

    bool failed() const { return m_error->has_value(); }
    const AppError& error() const { return **m_error; }

    // Required members: absent or null is an error.
    QString string(QStringView key);
    bool boolean(QStringView key);
    // A whole number that fits 64 bits.
    qint64 integer(QStringView key);
    // In the forms RecordJson writes them.
    QUuid uuid(QStringView key);
    QDateTime dateTime(QStringView key);
    QJsonArray array(QStringView key);
    JsonObjectReader object(QStringView key);

    // Optional members: absent or null gives no value; present with the wrong type is an error.
    std::optional<QString> optionalString(QStringView key);
    std::optional<qint64> optionalInteger(QStringView key);
    std::optional<QStringList> optionalStringList(QStringView key);
    std::optional<JsonObjectReader> optionalObject(QStringView key);

    // A reader for one element of an array got from array(); the element must be an object.
    JsonObjectReader element(const QJsonValue& value, qsizetype index, QStringView what);

    // One record field, read by its type.
    void read(QStringView key, QString& field) { field = string(key); }
    void read(QStringView key, bool& field) { field = boolean(key); }
    void read(QStringView key, qint64& field) { field = integer(key); }
    void read(QStringView key, QUuid& field) { field = uuid(key); }
    void read(QStringView key, QDateTime& field) { field = dateTime(key); }
    void read(QStringView key, std::optional<QString>& field) { field = optionalString(key); }
    void read(QStringView key, std::optional<QStringList>& field) { field = optionalStringList(key); }

private:
    JsonObjectReader(const QJsonValue& value, QString path, std::optional<AppError>* sharedError);

    QJsonValue required(QStringView key);
    QJsonValue optional(QStringView key);
    void fail(JsonError::Code code, QStringView key, const QString& problem);

    QJsonObject m_object;
    QString m_path;
    std::optional<AppError> m_ownError;
    std::optional<AppError>* m_error;
};

// The records' JSON forms: each record names its stored members once, in a tuple of Fields, and
// that list both reads and writes it.
namespace RecordJson {
// Upper case, no braces. Read back in either case, never with braces.
QString formatUuid(const QUuid& id);
// "yyyy-MM-ddTHH:mm:ssZ", UTC, whole seconds, the only form read back. A point in time that cannot
// be written so (invalid, or a year outside 1..9999) is written as the epoch, so that one bad
// value can never make a whole file unreadable.
QString formatDateTime(const QDateTime& when);

template <typename Record, typename T> struct Field
{
    QStringView key;
    T Record::*member;
};

// A field's value as it is written; a field without a value is left out.
template <typename T> void put(QJsonObject& object, QStringView key, const T& value)
{
    if constexpr (std::is_same_v<T, QUuid>)
        object.insert(key, formatUuid(value));
    else if constexpr (std::is_same_v<T, QDateTime>)
        object.insert(key, formatDateTime(value));
    else if constexpr (std::is_same_v<T, QStringList>)
        object.insert(key, QJsonArray::fromStringList(value));
    else
        object.insert(key, value);
}
template <typename T> void put(QJsonObject& object, QStringView key, const std::optional<T>& value)
{
    if (value)
        put(object, key, *value);
}

template <typename Record, typename... T>
QJsonObject write(const Record& record, const std::tuple<Field<Record, T>...>& fields)
{
    QJsonObject object;
    std::apply([&](const auto&... field) { (put(object, field.key, record.*field.member), ...); }, fields);
    return object;
}

// `what` names the record in error messages.
template <typename Record, typename... T>
Result<Record> read(const QJsonValue& value, QString what, const std::tuple<Field<Record, T>...>& fields)
{
    JsonObjectReader reader(value, std::move(what));
    Record record;
    std::apply([&](const auto&... field) { (reader.read(field.key, record.*field.member), ...); }, fields);
    if (reader.failed())
        return std::unexpected(reader.error());
    return record;
}

Result<QJsonArray> parseTopLevelArray(const QByteArray& json);
AppError inElement(qsizetype index, const AppError& error);

// A document whose top level must be an array of objects, each read by T::fromJson(QJsonValue).
template <typename T> Result<QList<T>> decodeArray(const QByteArray& json)
{
    const auto parsed = parseTopLevelArray(json);
    if (!parsed)
        return std::unexpected(parsed.error());
    const QJsonArray& array = *parsed;
    QList<T> values;
    values.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        auto value = T::fromJson(array.at(i));
        if (!value)
            return std::unexpected(inElement(i, value.error()));
        values.append(std::move(*value));
    }
    return values;
}

// Each value written by T::toJson(); indented, members sorted by name.
template <typename T> QByteArray encodeArray(const QList<T>& values)
{
    QJsonArray array;
    for (const T& value : values)
        array.append(value.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}
} // namespace RecordJson
