#include "records/JsonObjectReader.h"

using namespace Qt::StringLiterals;

AppError JsonError::make(Code code, const QString& message)
{
    return AppError { u"Json"_s, code, message };
}

Result<QJsonValue> parseJson(const QByteArray& utf8)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(JsonError::make(JsonError::Syntax,
            u"The data is not valid JSON: "_s % error.errorString() % u" at offset "_s
                % QString::number(error.offset)));
    if (document.isArray())
        return QJsonValue(document.array());
    return QJsonValue(document.object());
}

namespace {

std::optional<QUuid> parseUuid(const QString& text)
{
    // Qt also reads the braced form, which is not ours; it gives the nil UUID for what it cannot read.
    static const QString nil = QUuid().toString(QUuid::WithoutBraces);
    if (text.size() != nil.size())
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull() && text != nil)
        return std::nullopt;
    return id;
}

std::optional<QDateTime> parseDateTime(const QString& text)
{
    // Qt's ISO reader takes more forms than the one written (fractions, offsets, 24:00); only
    // what is written again unchanged is that form.
    const QDateTime when = QDateTime::fromString(text, Qt::ISODate);
    if (!when.isValid() || when.timeSpec() != Qt::UTC || when.toString(Qt::ISODate) != text)
        return std::nullopt;
    return when;
}

// Qt reads every whole number that fits 64 bits as an exact integer, and gives 0 from
// toInteger() for any other number.
std::optional<qint64> integral(const QJsonValue& value)
{
    const qint64 number = value.toInteger();
    if (number == 0 && value.toDouble() != 0)
        return std::nullopt;
    return number;
}

} // namespace

JsonObjectReader::JsonObjectReader(const QJsonValue& value, QString what)
    : JsonObjectReader(value, std::move(what), nullptr)
{
}

JsonObjectReader::JsonObjectReader(
    const QJsonValue& value, QString path, std::optional<AppError>* sharedError)
    : m_object(value.toObject())
    , m_path(std::move(path))
    , m_error(sharedError ? sharedError : &m_ownError)
{
    if (!failed() && !value.isObject())
        *m_error = JsonError::make(JsonError::WrongType, m_path % u": expected an object"_s);
}

JsonObjectReader::JsonObjectReader(const JsonObjectReader& other)
    : m_object(other.m_object)
    , m_path(other.m_path)
    , m_ownError(other.m_ownError)
    , m_error(other.m_error == &other.m_ownError ? &m_ownError : other.m_error)
{
}

void JsonObjectReader::fail(JsonError::Code code, QStringView key, const QString& problem)
{
    if (!failed())
        *m_error = JsonError::make(code, m_path % u": \""_s % key % u"\" "_s % problem);
}

QJsonValue JsonObjectReader::required(QStringView key)
{
    if (failed())
        return QJsonValue::Undefined;
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined())
        fail(JsonError::MissingMember, key, u"is missing"_s);
    else if (value.isNull())
        fail(JsonError::WrongType, key, u"is null"_s);
    return failed() ? QJsonValue(QJsonValue::Undefined) : value;
}

QJsonValue JsonObjectReader::optional(QStringView key)
{
    if (failed())
        return QJsonValue::Undefined;
    const QJsonValue value = m_object.value(key);
    return value.isNull() ? QJsonValue(QJsonValue::Undefined) : value;
}

QString JsonObjectReader::string(QStringView key)
{
    const QJsonValue value = required(key);
    if (value.isUndefined())
        return {};
    if (!value.isString()) {
        fail(JsonError::WrongType, key, u"must be a string"_s);
        return {};
    }
    return value.toString();
}

bool JsonObjectReader::boolean(QStringView key)
{
    const QJsonValue value = required(key);
    if (value.isUndefined())
        return false;
    if (!value.isBool()) {
        fail(JsonError::WrongType, key, u"must be a boolean"_s);
        return false;
    }
    return value.toBool();
}

qint64 JsonObjectReader::integer(QStringView key)
{
    const QJsonValue value = required(key);
    if (value.isUndefined())
        return 0;
    if (!value.isDouble()) {
        fail(JsonError::WrongType, key, u"must be a number"_s);
        return 0;
    }
    const auto number = integral(value);
    if (!number) {
        fail(JsonError::InvalidValue, key, u"must be an integral number"_s);
        return 0;
    }
    return *number;
}

QUuid JsonObjectReader::uuid(QStringView key)
{
    const QString text = string(key);
    if (failed())
        return {};
    const auto id = parseUuid(text);
    if (!id) {
        fail(JsonError::InvalidValue, key,
            u"is not a UUID in the form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"_s);
        return {};
    }
    return *id;
}

QDateTime JsonObjectReader::dateTime(QStringView key)
{
    const QString text = string(key);
    if (failed())
        return {};
    const auto when = parseDateTime(text);
    if (!when) {
        fail(JsonError::InvalidValue, key, u"is not a date-time in the form yyyy-MM-ddTHH:mm:ssZ"_s);
        return {};
    }
    return *when;
}

QJsonArray JsonObjectReader::array(QStringView key)
{
    const QJsonValue value = required(key);
    if (!value.isUndefined() && !value.isArray())
        fail(JsonError::WrongType, key, u"must be an array"_s);
    return value.toArray();
}

JsonObjectReader JsonObjectReader::object(QStringView key)
{
    const QJsonValue value = required(key);
    if (!value.isUndefined() && !value.isObject())
        fail(JsonError::WrongType, key, u"must be an object"_s);
    return JsonObjectReader(value, m_path % u'.' % key, m_error);
}

std::optional<QString> JsonObjectReader::optionalString(QStringView key)
{
    const QJsonValue value = optional(key);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isString()) {
        fail(JsonError::WrongType, key, u"must be a string or null"_s);
        return std::nullopt;
    }
    return value.toString();
}

std::optional<qint64> JsonObjectReader::optionalInteger(QStringView key)
{
    const QJsonValue value = optional(key);
    if (value.isUndefined())
        return std::nullopt;
    const auto number = value.isDouble() ? integral(value) : std::nullopt;
    if (!number)
        fail(value.isDouble() ? JsonError::InvalidValue : JsonError::WrongType, key,
            u"must be an integral number or null"_s);
    return number;
}

std::optional<QStringList> JsonObjectReader::optionalStringList(QStringView key)
{
    const QJsonValue value = optional(key);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isArray()) {
        fail(JsonError::WrongType, key, u"must be an array of strings or null"_s);
        return std::nullopt;
    }
    const QJsonArray array = value.toArray();
    QStringList list;
    list.reserve(array.size());
    for (const QJsonValue& item : array) {
        if (!item.isString()) {
            fail(JsonError::WrongType, key, u"must hold only strings"_s);
            return std::nullopt;
        }
        list.append(item.toString());
    }
    return list;
}

std::optional<JsonObjectReader> JsonObjectReader::optionalObject(QStringView key)
{
    const QJsonValue value = optional(key);
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isObject()) {
        fail(JsonError::WrongType, key, u"must be an object or null"_s);
        return std::nullopt;
    }
    return JsonObjectReader(value, m_path % u'.' % key, m_error);
}

JsonObjectReader JsonObjectReader::element(const QJsonValue& value, qsizetype index, QStringView what)
{
    return JsonObjectReader(value, m_path % u'[' % QString::number(index) % u"] "_s % what, m_error);
}

QString RecordJson::formatUuid(const QUuid& id)
{
    return QString::fromLatin1(id.toByteArray(QUuid::WithoutBraces).toUpper());
}

QString RecordJson::formatDateTime(const QDateTime& when)
{
    QDateTime utc = when.toUTC();
    if (!utc.isValid() || utc.date().year() < 1 || utc.date().year() > 9999)
        utc = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    // Qt's ISO form leaves out the milliseconds, which floors them away.
    return utc.toString(Qt::ISODate);
}

Result<QJsonArray> RecordJson::parseTopLevelArray(const QByteArray& json)
{
    auto document = parseJson(json);
    if (!document)
        return std::unexpected(document.error());
    if (!document->isArray())
        return std::unexpected(JsonError::make(JsonError::WrongTopLevel, u"The data is not a JSON array"_s));
    return document->toArray();
}

AppError RecordJson::inElement(qsizetype index, const AppError& error)
{
    AppError wrapped = error;
    wrapped.message = u"element "_s % QString::number(index) % u": "_s % error.message;
    return wrapped;
}
