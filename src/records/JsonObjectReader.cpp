#include "records/JsonObjectReader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

AppError JsonError::make(Code code, const QString& message)
{
    return AppError { u"Json"_s, code, message };
}

JsonObjectReader::JsonObjectReader(const JsonTree::Value& value, QString what)
    : JsonObjectReader(value, std::move(what), nullptr)
{
}

JsonObjectReader::JsonObjectReader(
    const JsonTree::Value& value, QString path, std::optional<AppError>* sharedError)
    : m_object(value)
    , m_path(std::move(path))
    , m_error(sharedError ? sharedError : &m_ownError)
{
    if (!failed() && !value.isObject()) {
        *m_error = JsonError::make(JsonError::WrongType, m_path % u": expected an object"_s);
        m_object = {};
    }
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

JsonTree::Value JsonObjectReader::required(QStringView key)
{
    if (failed())
        return {};
    const JsonTree::Value value = m_object.member(key);
    if (!value.isValid())
        fail(JsonError::MissingMember, key, u"is missing"_s);
    else if (value.isNull())
        fail(JsonError::WrongType, key, u"is null"_s);
    return failed() ? JsonTree::Value() : value;
}

JsonTree::Value JsonObjectReader::optional(QStringView key)
{
    if (failed())
        return {};
    const JsonTree::Value value = m_object.member(key);
    return value.isNull() ? JsonTree::Value() : value;
}

QString JsonObjectReader::string(QStringView key)
{
    const JsonTree::Value value = required(key);
    if (!value.isValid())
        return {};
    if (!value.isString()) {
        fail(JsonError::WrongType, key, u"must be a string"_s);
        return {};
    }
    return value.toString();
}

bool JsonObjectReader::boolean(QStringView key)
{
    const JsonTree::Value value = required(key);
    if (!value.isValid())
        return false;
    if (!value.isBool()) {
        fail(JsonError::WrongType, key, u"must be a boolean"_s);
        return false;
    }
    return value.toBool();
}

qint64 JsonObjectReader::integer(QStringView key)
{
    const JsonTree::Value value = required(key);
    if (!value.isValid())
        return 0;
    if (!value.isNumber()) {
        fail(JsonError::WrongType, key, u"must be a number"_s);
        return 0;
    }
    const auto integral = RecordJson::toIntegral(value);
    if (!integral) {
        fail(JsonError::InvalidValue, key, u"must be an integral number"_s);
        return 0;
    }
    return *integral;
}

template <typename T, typename Parse>
T JsonObjectReader::parsedString(QStringView key, Parse parse, const QString& form)
{
    const JsonTree::Value value = required(key);
    if (!value.isValid())
        return {};
    if (!value.isString()) {
        fail(JsonError::WrongType, key, u"must be a string"_s);
        return {};
    }
    // An escaped form is read through a QString; these forms need no escapes, so that is rare.
    const std::optional<T> parsed
        = value.hasEscapes() ? parse(QStringView(value.toString())) : parse(value.rawString());
    if (!parsed) {
        fail(JsonError::InvalidValue, key, u"is not "_s + form);
        return {};
    }
    return *parsed;
}

QUuid JsonObjectReader::uuid(QStringView key)
{
    return parsedString<QUuid>(key, [](auto text) { return RecordJson::parseUuid(text); },
        u"a UUID in the form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"_s);
}

QDateTime JsonObjectReader::dateTime(QStringView key)
{
    return parsedString<QDateTime>(key, [](auto text) { return RecordJson::parseDateTime(text); },
        u"a date-time in the form yyyy-MM-ddTHH:mm:ssZ"_s);
}

JsonTree::Value JsonObjectReader::array(QStringView key)
{
    const JsonTree::Value value = required(key);
    if (value.isValid() && !value.isArray()) {
        fail(JsonError::WrongType, key, u"must be an array"_s);
        return {};
    }
    return value;
}

JsonObjectReader JsonObjectReader::object(QStringView key)
{
    const JsonTree::Value value = required(key);
    if (value.isValid() && !value.isObject())
        fail(JsonError::WrongType, key, u"must be an object"_s);
    return JsonObjectReader(value, m_path % u'.' % key, m_error);
}

std::optional<QString> JsonObjectReader::optionalString(QStringView key)
{
    const JsonTree::Value value = optional(key);
    if (!value.isValid())
        return std::nullopt;
    if (!value.isString()) {
        fail(JsonError::WrongType, key, u"must be a string or null"_s);
        return std::nullopt;
    }
    return value.toString();
}

std::optional<qint64> JsonObjectReader::optionalInteger(QStringView key)
{
    const JsonTree::Value value = optional(key);
    if (!value.isValid())
        return std::nullopt;
    const auto integral = RecordJson::toIntegral(value);
    if (!integral) {
        fail(value.isNumber() ? JsonError::InvalidValue : JsonError::WrongType, key,
            u"must be an integral number or null"_s);
        return std::nullopt;
    }
    return integral;
}

std::optional<QStringList> JsonObjectReader::optionalStringList(QStringView key)
{
    const JsonTree::Value value = optional(key);
    if (!value.isValid())
        return std::nullopt;
    if (!value.isArray()) {
        fail(JsonError::WrongType, key, u"must be an array of strings or null"_s);
        return std::nullopt;
    }
    QStringList list;
    list.reserve(value.size());
    JsonTree::Value item = value.firstChild();
    for (qsizetype i = 0; i < value.size(); ++i, item = item.nextSibling()) {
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
    const JsonTree::Value value = optional(key);
    if (!value.isValid())
        return std::nullopt;
    if (!value.isObject()) {
        fail(JsonError::WrongType, key, u"must be an object or null"_s);
        return std::nullopt;
    }
    return JsonObjectReader(value, m_path % u'.' % key, m_error);
}

JsonObjectReader JsonObjectReader::element(const JsonTree::Value& value, qsizetype index, QStringView what)
{
    return JsonObjectReader(value, m_path % u'[' % QString::number(index) % u"] "_s % what, m_error);
}

namespace {

char16_t unit(QChar c)
{
    return c.unicode();
}

char16_t unit(char c)
{
    return char16_t(quint8(c));
}

constexpr auto hexDigits = [] {
    std::array<qint8, 128> table {};
    table.fill(-1);
    for (int c = '0'; c <= '9'; ++c)
        table[c] = qint8(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        table[c] = qint8(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        table[c] = qint8(c - 'A' + 10);
    return table;
}();

template <typename Char> int hexDigit(Char c)
{
    const char16_t u = unit(c);
    return u < 128 ? hexDigits[u] : -1;
}

template <typename Text> std::optional<QUuid> parseUuidText(const Text& text)
{
    if (text.size() != 36)
        return std::nullopt;
    uchar bytes[16];
    int n = 0;
    for (qsizetype i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (unit(text[i]) != u'-')
                return std::nullopt;
            continue;
        }
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[++i]);
        if (high < 0 || low < 0 || i == 8 || i == 13 || i == 18 || i == 23)
            return std::nullopt;
        bytes[n++] = uchar(high << 4 | low);
    }
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(bytes), 16));
}

// Reads `count` decimal digits at `pos`; -1 when any of them is not a digit.
template <typename Text> int digits(const Text& text, qsizetype pos, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t u = unit(text[pos + i]);
        if (u < u'0' || u > u'9')
            return -1;
        value = value * 10 + (u - u'0');
    }
    return value;
}

template <typename Text> std::optional<QDateTime> parseDateTimeText(const Text& text)
{
    // yyyy-MM-ddTHH:mm:ssZ
    const auto at = [&text](qsizetype i) { return unit(text[i]); };
    if (text.size() != 20 || at(4) != u'-' || at(7) != u'-' || at(10) != u'T' || at(13) != u':'
        || at(16) != u':' || at(19) != u'Z')
        return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

std::optional<QUuid> RecordJson::parseUuid(QStringView text)
{
    return parseUuidText(text);
}

std::optional<QUuid> RecordJson::parseUuid(QByteArrayView text)
{
    return parseUuidText(text);
}

std::optional<QDateTime> RecordJson::parseDateTime(QStringView text)
{
    return parseDateTimeText(text);
}

std::optional<QDateTime> RecordJson::parseDateTime(QByteArrayView text)
{
    return parseDateTimeText(text);
}

QString RecordJson::formatUuid(const QUuid& id)
{
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    const QByteArray bytes = id.toRfc4122();
    char16_t out[36];
    int o = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out[o++] = u'-';
        out[o++] = hex[quint8(bytes[i]) >> 4];
        out[o++] = hex[quint8(bytes[i]) & 0xF];
    }
    return QString(reinterpret_cast<const QChar*>(out), 36);
}

QString RecordJson::formatDateTime(const QDateTime& when)
{
    // Whole seconds since the epoch, floored so that a fraction before 1970 still drops down.
    constexpr qint64 firstSecond = -62135596800; // 0001-01-01T00:00:00Z
    constexpr qint64 lastSecond = 253402300799; // 9999-12-31T23:59:59Z
    qint64 secs = when.isValid() ? when.toMSecsSinceEpoch() : 0;
    secs = secs >= 0 ? secs / 1000 : -((-secs + 999) / 1000);
    if (secs < firstSecond || secs > lastSecond)
        secs = 0;
    qint64 days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    const qint64 daySecs = secs - days * 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian, H. Hinnant's algorithm).
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 doe = days - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    const int year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
    const int hour = int(daySecs / 3600), minute = int(daySecs / 60 % 60), second = int(daySecs % 60);

    char16_t out[20];
    const auto put = [&out](int pos, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10)
            out[pos + i] = char16_t(u'0' + value % 10);
    };
    put(0, year, 4);
    out[4] = u'-';
    put(5, month, 2);
    out[7] = u'-';
    put(8, day, 2);
    out[10] = u'T';
    put(11, hour, 2);
    out[13] = u':';
    put(14, minute, 2);
    out[16] = u':';
    put(17, second, 2);
    out[19] = u'Z';
    return QString(reinterpret_cast<const QChar*>(out), 20);
}

std::optional<qint64> RecordJson::toIntegral(const JsonTree::Value& value)
{
    if (!value.isNumber())
        return std::nullopt;
    if (value.type() == JsonTree::Type::Integer)
        return value.toInteger();
    const double d = value.toDouble();
    constexpr double exactLimit = 9007199254740992.0; // 2^53
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > exactLimit)
        return std::nullopt;
    return static_cast<qint64>(d);
}

Result<JsonTree> RecordJson::parseTopLevelArray(const QByteArray& json)
{
    auto tree = JsonTree::parse(json);
    if (!tree)
        return std::unexpected(tree.error());
    if (!tree->root().isArray())
        return std::unexpected(JsonError::make(JsonError::WrongTopLevel, u"The data is not a JSON array"_s));
    return tree;
}

AppError RecordJson::inElement(qsizetype index, const AppError& error)
{
    AppError wrapped = error;
    wrapped.message = u"element "_s % QString::number(index) % u": "_s % error.message;
    return wrapped;
}

QByteArray RecordJson::wrapInArray(const QJsonValue& value)
{
    return QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
}
