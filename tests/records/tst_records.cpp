/*
 * Checks how JSON text is turned into account, page, customer profile and message template records
 * and back again. Documents are made by altering one member of a good object, passed to a decoder
 * that gives either a list of records or an error, and then compared by value, by error or, after
 * encoding, by exact text. The strictest checks read golden files from disk and expect the same
 * bytes once the records are written again. The tests share constants and small helpers but no
 * mutable state, so none of them depends on another having run first.
 */
#include "records/Account.h"
#include "records/CustomerProfile.h"
#include "records/JsonObjectReader.h"
#include "records/MessageTemplate.h"
#include "records/PageConfig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A bare object, so tests add the array brackets themselves. It has no ownBrowserSession, which
// lets the tests show what a record gets when that member is absent. Its values must stay in step
// with sampleAccount().
const QByteArray goodAccount = R"({
    "id": "6F9619FF-8B86-D011-B42D-00C04FC964FF",
    "name": "Lan",
    "proxyHost": "10.0.0.1",
    "proxyPort": 8080,
    "proxyUsername": "u",
    "proxyPassword": "",
    "proxyEnabled": true,
    "deviceId": "D1",
    "deviceName": "Máy của Lan",
    "createdAt": "2025-01-31T07:05:09Z"
})";

// pageToken and pageAvatarUrl are present but empty: an empty string is a valid value for them,
// while a missing or null member is refused.
const QByteArray goodPage = R"({
    "id": "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
    "accountId": "6F9619FF-8B86-D011-B42D-00C04FC964FF",
    "pageToken": "",
    "pageId": "104857600000001",
    "pageName": "Cửa hàng Ánh Dương",
    "pageAvatarUrl": "",
    "isConnected": true,
    "createdAt": "2025-01-31T07:05:09Z"
})";

// Text that does not parse gives an empty object and no error, so callers must pass text known to
// be a valid object.
QJsonObject parseObject(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// The good object with one member replaced by a raw JSON value (or removed when raw is empty).
QByteArray withMember(const QByteArray& good, const QString& key, const QByteArray& raw)
{
    QJsonObject object = parseObject(good);
    // Removing the key first keeps it from appearing twice when a new value is added. For a key
    // the object does not have this does nothing, and the splice below then adds an extra member.
    object.remove(key);
    QByteArray doc = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // The value is spliced in as text because going through QJsonValue would lose its spelling:
    // 8080.0 or an escaped solidus would be normalised before the decoder saw it. Compact output
    // ends in the closing brace, so chopping one character turns {"a":1} into {"a":1 and the
    // splice makes {"a":1,"k":raw}. At least one other member must remain, or the comma would
    // follow the opening brace.
    if (!raw.isEmpty()) {
        doc.chop(1);
        doc += ",\"" + key.toUtf8() + "\":" + raw + '}';
    }
    // The result is a one-element array, which is why errors about it speak of element 0.
    return '[' + doc + ']';
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// The value that goodAccount should decode to. proxyPassword and ownBrowserSession keep their
// defaults, matching the empty password and the absent member in that text.
Account sampleAccount()
{
    Account a;
    a.id = QUuid::fromString(u"6f9619ff-8b86-d011-b42d-00c04fc964ff"_s);
    a.name = u"Lan"_s;
    a.proxyHost = u"10.0.0.1"_s;
    a.proxyPort = 8080;
    a.proxyUsername = u"u"_s;
    a.proxyEnabled = true;
    a.deviceId = u"D1"_s;
    a.deviceName = u"Máy của Lan"_s;
    a.createdAt = utc(2025, 1, 31, 7, 5, 9);
    return a;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test: it fills
// the table for the slot of the same name, which then runs once per row, so the two names must
// match.
class RecordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodeDocuments_data();
    void decodeDocuments();
    void decodedAccountHasEveryField();
    void ownBrowserSessionIsOptional_data();
    void ownBrowserSessionIsOptional();
    void encodeWritesCanonicalForms();
    void fractionOfSecondIsDroppedOnWrite();
    void unknownMemberIsDroppedAfterSave();
    void emptyAvatarUrlIsWrittenAsEmptyString();
    void equalityComparesEveryMember();
    void customerProfileOptionalMembers();
    void customerProfileEqualityCoversAllFields();
    void messageTemplate();
    void errorCodes_data();
    void errorCodes();
    void jsonSyntax_data();
    void jsonSyntax();
    void stringsDecode();
    void writtenLayout();
    void unwritableDateIsTheEpoch_data();
    void unwritableDateIsTheEpoch();
    void recordFromQJsonValue();
    void goldenFilesReencodeUnchanged_data();
    void goldenFilesReencodeUnchanged();
    void legacyGoldenFileReadsAsSharedSession();
};

// The record column picks the decoder, and ok says whether the whole document must be accepted.
void RecordsTest::decodeDocuments_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");

    const QByteArray acc = '[' + goodAccount + ']';
    QTest::newRow("account: good") << u"Account"_s << acc << true;
    QTest::newRow("page: good") << u"PageConfig"_s << '[' + goodPage + ']' << true;
    // No records is a valid document, unlike the empty text in the last row.
    QTest::newRow("empty array") << u"Account"_s << QByteArray("[]") << true;
    QTest::newRow("compact, escaped solidus")
        << u"PageConfig"_s
        << withMember(goodPage, u"pageAvatarUrl"_s, R"("https:\/\/scontent.example\/a.jpg")") << true;
    QTest::newRow("extra member ignored")
        << u"Account"_s << withMember(goodAccount, u"notes"_s, "\"x\"") << true;

    // These members are required: each gets one row where it is missing and one where it is null,
    // and both must fail. ownBrowserSession is left out because it may be absent or null.
    const QStringList accountKeys { u"id"_s, u"name"_s, u"proxyHost"_s, u"proxyPort"_s, u"proxyUsername"_s,
        u"proxyPassword"_s, u"proxyEnabled"_s, u"deviceId"_s, u"deviceName"_s, u"createdAt"_s };
    for (const QString& key : accountKeys) {
        QTest::addRow("account: missing %s", qPrintable(key))
            << u"Account"_s << withMember(goodAccount, key, {}) << false;
        QTest::addRow("account: null %s", qPrintable(key))
            << u"Account"_s << withMember(goodAccount, key, "null") << false;
    }
    const QStringList pageKeys { u"id"_s, u"accountId"_s, u"pageToken"_s, u"pageId"_s, u"pageName"_s,
        u"pageAvatarUrl"_s, u"isConnected"_s, u"createdAt"_s };
    for (const QString& key : pageKeys) {
        QTest::addRow("page: missing %s", qPrintable(key))
            << u"PageConfig"_s << withMember(goodPage, key, {}) << false;
        QTest::addRow("page: null %s", qPrintable(key))
            << u"PageConfig"_s << withMember(goodPage, key, "null") << false;
    }

    // Takes the number as text so that its exact spelling reaches the decoder. A port must be a
    // whole number that fits a signed 64-bit integer; decoding sets no narrower range, so -1 is
    // accepted.
    const auto port = [&](const char* raw) { return withMember(goodAccount, u"proxyPort"_s, raw); };
    QTest::newRow("port: string") << u"Account"_s << port("\"8080\"") << false;
    QTest::newRow("port: fraction") << u"Account"_s << port("8080.5") << false;
    QTest::newRow("port: integral double") << u"Account"_s << port("8080.0") << true;
    QTest::newRow("port: exponent integral") << u"Account"_s << port("8.08e3") << true;
    QTest::newRow("port: negative") << u"Account"_s << port("-1") << true;
    // This is 2^63 - 1, the largest signed 64-bit value; the next row is one higher and must fail
    // rather than wrap or be rounded.
    QTest::newRow("port: largest 64-bit") << u"Account"_s << port("9223372036854775807") << true;
    QTest::newRow("port: beyond 64-bit") << u"Account"_s << port("9223372036854775808") << false;
    QTest::newRow("port: inexact double") << u"Account"_s << port("1e300") << false;
    // 1e19 is whole, but larger than 2^63 - 1, which is about 9.22e18.
    QTest::newRow("port: exponent past 64-bit") << u"Account"_s << port("1e19") << false;
    // Qt reads a whole number that fits 64 bits as an integer whatever its written form.
    QTest::newRow("port: whole double past 2^53") << u"Account"_s << port("9007199254740994.0") << true;
    QTest::newRow("port: double at 2^53") << u"Account"_s << port("9007199254740992.0") << true;
    QTest::newRow("port: bool") << u"Account"_s << port("true") << false;

    // Types are not converted into each other: 1 is not true, 5 is not a name and "true" is not a
    // boolean.
    QTest::newRow("enabled: number") << u"Account"_s << withMember(goodAccount, u"proxyEnabled"_s, "1")
                                     << false;
    QTest::newRow("name: number") << u"Account"_s << withMember(goodAccount, u"name"_s, "5") << false;
    QTest::newRow("connected: string")
        << u"PageConfig"_s << withMember(goodPage, u"isConnected"_s, "\"true\"") << false;

    // A UUID is read in either letter case, but only as 36 characters grouped 8-4-4-4-12.
    // QUuid::fromString() also takes braces, so it is not strict enough as the only check.
    const auto id = [&](const char* raw) { return withMember(goodAccount, u"id"_s, raw); };
    QTest::newRow("uuid: lower case")
        << u"Account"_s << id("\"6f9619ff-8b86-d011-b42d-00c04fc964ff\"") << true;
    QTest::newRow("uuid: nil") << u"Account"_s << id("\"00000000-0000-0000-0000-000000000000\"") << true;
    QTest::newRow("uuid: braces") << u"Account"_s << id("\"{6F9619FF-8B86-D011-B42D-00C04FC964FF}\"")
                                  << false;
    QTest::newRow("uuid: no dashes") << u"Account"_s << id("\"6F9619FF8B86D011B42D00C04FC964FF\"") << false;
    QTest::newRow("uuid: short") << u"Account"_s << id("\"6F9619FF-8B86-D011-B42D-00C04FC964F\"") << false;
    QTest::newRow("uuid: not hex") << u"Account"_s << id("\"6F9619FF-8B86-D011-B42D-00C04FC964FG\"") << false;
    // The length is still 36 with four dashes; only the place of the first dash is wrong, so
    // counting characters or dashes would not catch it.
    QTest::newRow("uuid: dash moved")
        << u"Account"_s << id("\"6F9619FF8-B86-D011-B42D-00C04FC964FF\"") << false;
    QTest::newRow("uuid: page accountId")
        << u"PageConfig"_s << withMember(goodPage, u"accountId"_s, "\"not-a-uuid\"") << false;

    // Dates are read in one form of exactly 20 characters, in UTC with a capital Z. Other ISO 8601
    // spellings of the same instant are refused, even +00:00.
    const auto when = [&](const char* raw) { return withMember(goodAccount, u"createdAt"_s, raw); };
    QTest::newRow("date: fraction") << u"Account"_s << when("\"2025-01-31T07:05:09.750Z\"") << false;
    QTest::newRow("date: offset") << u"Account"_s << when("\"2025-01-31T07:05:09+00:00\"") << false;
    QTest::newRow("date: no zone") << u"Account"_s << when("\"2025-01-31T07:05:09\"") << false;
    QTest::newRow("date: lower z") << u"Account"_s << when("\"2025-01-31T07:05:09z\"") << false;
    QTest::newRow("date: space") << u"Account"_s << when("\"2025-01-31 07:05:09Z\"") << false;
    QTest::newRow("date: no seconds") << u"Account"_s << when("\"2025-01-31T07:05Z\"") << false;
    // The right shape is not enough, the day must exist: 30 February fails, while 29 February 2024
    // below passes because 2024 is a leap year.
    QTest::newRow("date: 30 Feb") << u"Account"_s << when("\"2025-02-30T07:05:09Z\"") << false;
    QTest::newRow("date: hour 24") << u"Account"_s << when("\"2025-01-31T24:00:00Z\"") << false;
    QTest::newRow("date: leap day") << u"Account"_s << when("\"2024-02-29T23:59:59Z\"") << true;
    // The same instant as in goodAccount, as seconds since 1970; a number is still not a date
    // here.
    QTest::newRow("date: number") << u"Account"_s << when("1738307109") << false;

    // One bad element fails the whole document, so a caller does not get the good records before
    // it.
    QTest::newRow("second element bad") << u"Account"_s << '[' + goodAccount + ",{\"id\":1}]" << false;
    QTest::newRow("element not object") << u"Account"_s << '[' + goodAccount + ",5]" << false;
    QTest::newRow("top level object") << u"Account"_s << goodAccount << false;
    QTest::newRow("not JSON") << u"Account"_s << QByteArray("[{") << false;
    QTest::newRow("empty text") << u"PageConfig"_s << QByteArray() << false;
}

void RecordsTest::decodeDocuments()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    // The decoders return lists of different record types, so each branch repeats the same checks.
    // error() is read only when there is no value.
    if (record == u"Account"_s) {
        const auto result = decodeAccounts(json);
        QVERIFY2(result.has_value() == ok, qPrintable(result ? u"decoded"_s : result.error().message));
        if (!ok)
            QCOMPARE(result.error().domain, u"Json"_s);
    } else {
        const auto result = decodePageConfigs(json);
        QVERIFY2(result.has_value() == ok, qPrintable(result ? u"decoded"_s : result.error().message));
        if (!ok)
            QCOMPARE(result.error().domain, u"Json"_s);
    }
}

// Compares member by member, so a failure points at the member that differs.
void RecordsTest::decodedAccountHasEveryField()
{
    const auto result = decodeAccounts('[' + goodAccount + ']');
    QVERIFY(result);
    QCOMPARE(result->size(), 1);
    const Account& a = result->first();
    const Account e = sampleAccount();
    QCOMPARE(a.id, e.id);
    QCOMPARE(a.name, e.name);
    QCOMPARE(a.proxyHost, e.proxyHost);
    QCOMPARE(a.proxyPort, e.proxyPort);
    QCOMPARE(a.proxyUsername, e.proxyUsername);
    // A null QString equals an empty one, so this holds whichever of the two the decoder makes
    // from "".
    QCOMPARE(a.proxyPassword, QString());
    QCOMPARE(a.proxyEnabled, true);
    QCOMPARE(a.deviceId, e.deviceId);
    QCOMPARE(a.deviceName, e.deviceName);
    QCOMPARE(a.createdAt, e.createdAt);
    // QDateTime equality compares instants, so the line above would also pass for the same moment
    // held in local time. The UTC spec needs its own check.
    QCOMPARE(a.createdAt.timeSpec(), Qt::UTC);
    QCOMPARE(a.ownBrowserSession, false);

    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. A port that
    // passed through a double would come back as 9007199254740992.
    const auto big = decodeAccounts(withMember(goodAccount, u"proxyPort"_s, "9007199254740993"));
    QVERIFY(big);
    QCOMPARE(big->first().proxyPort, Q_INT64_C(9007199254740993));
}

void RecordsTest::ownBrowserSessionIsOptional_data()
{
    QTest::addColumn<QByteArray>("raw"); // empty: the member is absent
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("own");
    // Absent in every file written before accounts had sessions of their own.
    QTest::newRow("absent") << QByteArray() << true << false;
    // Null counts as absent here and gives false, whereas for the required members it is an error.
    QTest::newRow("null") << QByteArray("null") << true << false;
    QTest::newRow("true") << QByteArray("true") << true << true;
    QTest::newRow("false") << QByteArray("false") << true << false;
    // In rows that must fail the own column is not looked at.
    QTest::newRow("string") << QByteArray("\"true\"") << false << false;
    QTest::newRow("number") << QByteArray("1") << false << false;
}

void RecordsTest::ownBrowserSessionIsOptional()
{
    QFETCH(QByteArray, raw);
    QFETCH(bool, ok);
    QFETCH(bool, own);
    const auto result = decodeAccounts(withMember(goodAccount, u"ownBrowserSession"_s, raw));
    QCOMPARE(result.has_value(), ok);
    // A wrong type is an error and does not fall back to false, and the message must name the
    // member. The return is needed because there is no record to look at.
    if (!ok) {
        QCOMPARE(result.error().domain, u"Json"_s);
        QCOMPARE(result.error().code, int(JsonError::WrongType));
        QVERIFY(result.error().message.contains(u"ownBrowserSession"_s));
        return;
    }
    QCOMPARE(result->first().ownBrowserSession, own);
    // Written either way, and read back as written.
    const QJsonObject written = result->first().toJson();
    // The member is written even when the text that was read did not have it, so a saved file
    // always states the choice.
    QCOMPARE(written.value(u"ownBrowserSession"_s), QJsonValue(own));
    QCOMPARE(Account::fromJson(written), result->first());
}

void RecordsTest::encodeWritesCanonicalForms()
{
    Account a = sampleAccount();
    a.proxyPort = Q_INT64_C(9007199254740993);
    const QByteArray json = encodeAccounts({ a });
    // sampleAccount() parses this id from lower case; it is written in upper case and without
    // braces.
    QVERIFY(json.contains("\"id\": \"6F9619FF-8B86-D011-B42D-00C04FC964FF\""));
    QVERIFY(json.contains("\"createdAt\": \"2025-01-31T07:05:09Z\""));
    QVERIFY(json.contains("\"proxyPort\": 9007199254740993"));
    // Each nesting level is indented by four spaces.
    QVERIFY(json.startsWith("[\n    {\n"));
    // Members sorted by name.
    QVERIFY(json.indexOf("\"createdAt\"") < json.indexOf("\"deviceId\""));
    // indexOf() gives -1 for text that is not there. The checks above have already found createdAt
    // and proxyPort, so these comparisons cannot pass because one of those two is missing.
    QVERIFY(json.indexOf("\"proxyUsername\"") > json.indexOf("\"proxyPort\""));

    // A local time is written in UTC.
    Account local = sampleAccount();
    // 14:05:09 at seven hours ahead of UTC is 07:05:09 UTC, the time expected in the text.
    local.createdAt = QDateTime(QDate(2025, 1, 31), QTime(14, 5, 9), Qt::OffsetFromUTC, 7 * 3600);
    QVERIFY(encodeAccounts({ local }).contains("\"2025-01-31T07:05:09Z\""));

    const auto back = decodeAccounts(json);
    QVERIFY(back);
    QCOMPARE(back->first().proxyPort, a.proxyPort);
    QCOMPARE(back->first().deviceName, a.deviceName);
}

void RecordsTest::fractionOfSecondIsDroppedOnWrite()
{
    PageConfig p;
    p.id = QUuid::createUuid();
    p.accountId = QUuid::createUuid();
    // The 750 milliseconds are cut off, not rounded: 09.750 is written as 09, not 10. The decoder
    // refuses fractions, so writing them would make a file that cannot be read back. A record with
    // milliseconds therefore does not compare equal after a round trip.
    p.createdAt = utc(2025, 1, 31, 7, 5, 9, 750);
    const QByteArray json = encodePageConfigs({ p });
    QVERIFY(json.contains("\"createdAt\": \"2025-01-31T07:05:09Z\""));
    const auto back = decodePageConfigs(json);
    QVERIFY(back);
    QCOMPARE(back->first().createdAt, utc(2025, 1, 31, 7, 5, 9));
    QCOMPARE(back->first().id, p.id);
    QCOMPARE(back->first().accountId, p.accountId);
}

// The decoder skips members it does not know and the record keeps no trace of them, so saving a
// file drops them.
void RecordsTest::unknownMemberIsDroppedAfterSave()
{
    const auto decoded = decodeAccounts(withMember(goodAccount, u"notes"_s, "\"x\""));
    QVERIFY(decoded);
    QVERIFY(!encodeAccounts(*decoded).contains("notes"));
}

void RecordsTest::emptyAvatarUrlIsWrittenAsEmptyString()
{
    // pageAvatarUrl is left unset. It must still be written as "", because a page without the
    // member, or with null, is refused on reading.
    PageConfig p;
    p.id = QUuid::createUuid();
    p.createdAt = utc(2025, 1, 31, 7, 5, 9);
    const QJsonObject object = p.toJson();
    QVERIFY(object.contains(u"pageAvatarUrl"_s));
    QVERIFY(object.value(u"pageAvatarUrl"_s).isString());
    QCOMPARE(object.value(u"pageAvatarUrl"_s).toString(), QString());
    QVERIFY(encodePageConfigs({ p }).contains("\"pageAvatarUrl\": \"\""));
}

void RecordsTest::equalityComparesEveryMember()
{
    Account a = sampleAccount();
    Account b = a;
    QVERIFY(a == b);
    b.proxyEnabled = !b.proxyEnabled;
    QVERIFY(a != b);
    // Going back to a before each change makes the next inequality rest on a single member.
    b = a;
    // Equality sees a single millisecond, although the written form holds whole seconds.
    b.createdAt = b.createdAt.addMSecs(1);
    QVERIFY(a != b);
    b = a;
    b.ownBrowserSession = !b.ownBrowserSession;
    QVERIFY(a != b);

    PageConfig p;
    p.id = QUuid::createUuid();
    PageConfig q = p;
    QVERIFY(p == q);
    q.pageName = u"x"_s;
    QVERIFY(p != q);
}

void RecordsTest::customerProfileOptionalMembers()
{
    CustomerProfile c;
    c.id = u"c1"_s;
    c.name = u"Minh"_s;
    c.tags = QStringList { u"vip"_s };
    const QJsonObject object = c.toJson();
    // An optional member without a value is left out of the object, not written as null. Reading
    // treats null and absence alike, as the text below shows with its null phone.
    QVERIFY(!object.contains(u"phone"_s));
    QCOMPARE(object.value(u"tags"_s).toArray().size(), 1);

    const auto read
        = decodeCustomerProfiles(R"([{"id":"c1","phone":null,"name":"Minh","tags":["vip"],"x":1}])");
    QVERIFY(read);
    QVERIFY(!read->first().phone.has_value());
    QCOMPARE(read->first(), c);

    // The first text has no id, which is required. The others have a wrong type: for phone, for
    // one entry of tags and for tags itself. One bad tag fails the whole profile.
    QVERIFY(!decodeCustomerProfiles(R"([{"name":"Minh"}])"));
    QVERIFY(!decodeCustomerProfiles(R"([{"id":"c1","phone":5}])"));
    QVERIFY(!decodeCustomerProfiles(R"([{"id":"c1","tags":["a",1]}])"));
    QVERIFY(!decodeCustomerProfiles(R"([{"id":"c1","tags":"a"}])"));
    const auto back = decodeCustomerProfiles(encodeCustomerProfiles({ c }));
    QVERIFY(back);
    QCOMPARE(back->first(), c);
}

void RecordsTest::customerProfileEqualityCoversAllFields()
{
    CustomerProfile a;
    a.id = u"c1"_s;
    CustomerProfile b = a;
    // Equal profiles must have equal hashes, or lookups in QSet and QHash would miss them.
    QCOMPARE(qHash(a), qHash(b));
    b.phone = QString();
    QVERIFY(a != b); // an empty phone is a value, unlike no phone
    b = a;
    // An empty list of tags also differs from no list at all.
    b.tags = QStringList {};
    QVERIFY(a != b);
    b = a;
    b.notes = u"n"_s;
    QVERIFY(a != b);
    // Unequal values may share a hash in general; this holds only if notes takes part in it.
    QVERIFY(qHash(a) != qHash(b));
}

void RecordsTest::messageTemplate()
{
    const MessageTemplate m { u"Chào"_s, u"Xin chào!"_s };
    const auto back = decodeMessageTemplates(encodeMessageTemplates({ m }));
    QVERIFY(back);
    QCOMPARE(back->first(), m);
    QCOMPARE(qHash(back->first()), qHash(m));
    // The parentheses around the braced value keep its comma from splitting the macro's arguments.
    QVERIFY(m != (MessageTemplate { u"Chào"_s, u"khác"_s }));
    // Both members are required, and null does not stand for empty text.
    QVERIFY(!decodeMessageTemplates(R"([{"title":"a"}])"));
    QVERIFY(!decodeMessageTemplates(R"([{"title":"a","content":null}])"));
}

// Pins the code and the exact wording of each error, so rewording a message means changing this
// table too.
void RecordsTest::errorCodes_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // Errors inside the array begin with the index of the element, counted from 0, and the record
    // type. An error about the top level has no such prefix.
    const QString element = u"element 0: Account: "_s;
    QTest::newRow("top level object")
        << goodAccount << int(JsonError::WrongTopLevel) << u"The data is not a JSON array"_s;
    QTest::newRow("element not object") << '[' + goodAccount + ",5]" << int(JsonError::WrongType)
                                        << u"element 1: Account: expected an object"_s;
    QTest::newRow("missing") << withMember(goodAccount, u"name"_s, {}) << int(JsonError::MissingMember)
                             << element + u"\"name\" is missing"_s;
    // A null member is present with the wrong type, so its code differs from that of a missing
    // one.
    QTest::newRow("null") << withMember(goodAccount, u"name"_s, "null") << int(JsonError::WrongType)
                          << element + u"\"name\" is null"_s;
    QTest::newRow("not a string") << withMember(goodAccount, u"name"_s, "5") << int(JsonError::WrongType)
                                  << element + u"\"name\" must be a string"_s;
    QTest::newRow("not a boolean") << withMember(goodAccount, u"proxyEnabled"_s, "1")
                                   << int(JsonError::WrongType)
                                   << element + u"\"proxyEnabled\" must be a boolean"_s;
    QTest::newRow("not a number") << withMember(goodAccount, u"proxyPort"_s, "\"1\"")
                                  << int(JsonError::WrongType)
                                  << element + u"\"proxyPort\" must be a number"_s;
    // WrongType is for the wrong kind of JSON value; InvalidValue is for the right kind with
    // unusable content, such as 1.5 for a port.
    QTest::newRow("fraction") << withMember(goodAccount, u"proxyPort"_s, "1.5")
                              << int(JsonError::InvalidValue)
                              << element + u"\"proxyPort\" must be an integral number"_s;
    QTest::newRow("uuid") << withMember(goodAccount, u"id"_s, "\"x\"") << int(JsonError::InvalidValue)
                          << element
            + u"\"id\" is not a UUID in the form XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX"_s;
    // The type is checked before the form: a number here is WrongType, while the string "x" above
    // is InvalidValue.
    QTest::newRow("uuid not a string") << withMember(goodAccount, u"id"_s, "1") << int(JsonError::WrongType)
                                       << element + u"\"id\" must be a string"_s;
    QTest::newRow("date") << withMember(goodAccount, u"createdAt"_s, "\"2025-01-31\"")
                          << int(JsonError::InvalidValue)
                          << element + u"\"createdAt\" is not a date-time in the form yyyy-MM-ddTHH:mm:ssZ"_s;
}

void RecordsTest::errorCodes()
{
    QFETCH(QByteArray, json);
    QFETCH(int, code);
    QFETCH(QString, message);
    const auto result = decodeAccounts(json);
    QVERIFY(!result);
    // Compares domain, code and message in one go; the extra parentheses guard the commas from the
    // macro.
    QCOMPARE(result.error(), (AppError { u"Json"_s, code, message }));
}

// Here ok means only that the text is well-formed JSON. Decoding fails in the good rows too,
// because they hold no accounts.
void RecordsTest::jsonSyntax_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::newRow("nested") << QByteArray(
        R"( {"a": [1, -2.5e3, true, false, null, {"b": {}}, []], "c": "d"} )")
                            << true;
    QTest::newRow("escapes") << QByteArray(R"(["\" \\ \/ \b \f \n \r \t \u00e9 \ud83d\ude00"])") << true;
    // The literal is split because a hex escape takes in all hex digits that follow: without the
    // break, the letter a after \xad would become part of the escape.
    QTest::newRow("utf-8") << QByteArray("[\"C\xe1\xbb\xad"
                                         "a h\xc3\xa0ng \xf0\x9f\x98\x80\"]")
                           << true;
    QTest::newRow("zero") << QByteArray("[0, -0, 0.5, 1E+2]") << true;
    QTest::newRow("trailing comma") << QByteArray("[1,]") << false;
    QTest::newRow("leading zero") << QByteArray("[01]") << false;
    QTest::newRow("plus sign") << QByteArray("[+1]") << false;
    QTest::newRow("single quotes") << QByteArray("['a']") << false;
    QTest::newRow("unquoted key") << QByteArray("{a:1}") << false;
    QTest::newRow("short unicode escape") << QByteArray(R"(["\u12"])") << false;
    // The byte ff never occurs in UTF-8. The next two rows are an overlong two-byte form of the
    // solidus and the surrogate U+D800 put into bytes, both of which UTF-8 forbids.
    QTest::newRow("invalid utf-8") << QByteArray("[\"\xff\"]") << false;
    QTest::newRow("overlong utf-8") << QByteArray("[\"\xc0\xaf\"]") << false;
    QTest::newRow("encoded surrogate") << QByteArray("[\"\xed\xa0\x80\"]") << false;
    QTest::newRow("two values") << QByteArray("[] []") << false;
    QTest::newRow("unterminated") << QByteArray("[\"abc") << false;
    QTest::newRow("truncated literal") << QByteArray("[tru]") << false;
    QTest::newRow("NaN") << QByteArray("[NaN]") << false;
    // The spelling is valid, but the value is beyond the range of a double, which ends near
    // 1.8e308.
    QTest::newRow("huge") << QByteArray("[1e999]") << false;
    // The brackets balance, but 2000 levels is deeper than the reader accepts, and this is
    // reported as a syntax error.
    QTest::newRow("deep") << QByteArray(2000, '[') + QByteArray(2000, ']') << false;
    QTest::newRow("comment") << QByteArray("[1 /* x */]") << false;
    QTest::newRow("empty text") << QByteArray() << false;
}

void RecordsTest::jsonSyntax()
{
    // Whether the text is JSON at all; its elements are not accounts, which is another error.
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    const auto result = decodeAccounts(json);
    QVERIFY(!result);
    QCOMPARE(result.error().domain, u"Json"_s);
    // Passes only when exactly one of the two holds. For [1,] the code is Syntax and ok is false;
    // for [0, -0, 0.5, 1E+2] the code is another one and ok is true.
    QVERIFY2((result.error().code == JsonError::Syntax) != ok, qPrintable(result.error().message));
    if (!ok)
        QVERIFY2(result.error().message.contains(u"offset"_s), qPrintable(result.error().message));
}

void RecordsTest::stringsDecode()
{
    const auto page = decodePageConfigs(
        withMember(goodPage, u"pageName"_s, R"("\" \\ \/ \b \f \n \r \t \u00e9 \ud83d\ude00 C\u1eeda")"));
    QVERIFY(page);
    QCOMPARE(page->first().pageName, u"\" \\ / \b \f \n \r \t é 😀 Cửa"_s);
}

void RecordsTest::writtenLayout()
{
    // The golden files hold the layout of records; here, what they do not show.
    QCOMPARE(encodeAccounts({}), QByteArray("[\n]\n"));
    // Members without a value are left out, but tags holds an empty list, which is a value, so it
    // is written as an array with no entries.
    CustomerProfile empty { u"e"_s, {}, {}, {}, {}, {}, {}, QStringList {} };
    QCOMPARE(encodeCustomerProfiles({ empty }),
        QByteArray("[\n    {\n        \"id\": \"e\",\n        \"tags\": [\n        ]\n    }\n]\n"));
    // content comes before title because members are sorted by name, not kept in the order of the
    // struct.
    QCOMPARE(encodeMessageTemplates({ { u"t"_s, u"c"_s } }),
        QByteArray("[\n    {\n        \"content\": \"c\",\n        \"title\": \"t\"\n    }\n]\n"));

    // Text that has no UTF-8 form still comes back as it was.
    Account a = sampleAccount();
    // U+D800 is half of a surrogate pair and cannot be encoded in UTF-8. Its raw bytes are refused
    // on reading, as the syntax table shows, so it has to be written in another way to come back
    // unchanged.
    a.name = u"lone "_s + QChar(0xD800) + u" surrogate"_s;
    const auto back = decodeAccounts(encodeAccounts({ a }));
    QVERIFY(back);
    QCOMPARE(back->first().name, a.name);
}

// Dates that do not fit the written form with its four-digit year, or that hold no date at all.
void RecordsTest::unwritableDateIsTheEpoch_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::newRow("invalid") << QDateTime();
    QTest::newRow("year 10000") << utc(10000, 1, 1, 0, 0, 0);
    // QDate has no year 0, so the last second of year -1 is the moment just before year 1.
    QTest::newRow("before year 1") << utc(-1, 12, 31, 23, 59, 59);
}

void RecordsTest::unwritableDateIsTheEpoch()
{
    QFETCH(QDateTime, when);
    PageConfig p;
    p.createdAt = when;
    // The epoch takes the place of such a date, which keeps createdAt present and in the form that
    // reading requires.
    QVERIFY(encodePageConfigs({ p }).contains("\"createdAt\": \"1970-01-01T00:00:00Z\""));
}

void RecordsTest::recordFromQJsonValue()
{
    const QJsonObject object = parseObject(goodPage);
    const auto page = PageConfig::fromJson(QJsonValue(object));
    QVERIFY(page);
    QCOMPARE(page->pageName, u"Cửa hàng Ánh Dương"_s);
    // A value that is not an object gives an error, not a page with default members.
    QVERIFY(!PageConfig::fromJson(QJsonValue(5)));
    QJsonObject broken = object;
    broken.remove(u"pageId"_s);
    const auto missing = PageConfig::fromJson(QJsonValue(broken));
    QVERIFY(!missing);
    // The message must name the missing member even when a record is read alone, outside an array.
    QVERIFY(missing.error().message.contains(u"pageId"_s));
}

// The count guards against a golden file without records, which could also come back unchanged and
// prove nothing.
void RecordsTest::goldenFilesReencodeUnchanged_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("count");
    QTest::newRow("accounts") << u"accounts.json"_s << 3;
    QTest::newRow("pages") << u"pages.json"_s << 2;
}

void RecordsTest::goldenFilesReencodeUnchanged()
{
    // Files written by an earlier build: reading and writing them again must keep every byte.
    QFETCH(QString, file);
    QFETCH(int, count);
    // RECORDS_GOLDEN_DIR must be defined by the build as a string literal, since it is joined to
    // the slash at compile time.
    QFile golden(QStringLiteral(RECORDS_GOLDEN_DIR "/") + file);
    // Opened without QIODevice::Text, so line ends are not translated and the comparison is of the
    // real bytes.
    QVERIFY(golden.open(QIODevice::ReadOnly));
    const QByteArray bytes = golden.readAll();
    QByteArray again;
    if (file == u"accounts.json"_s) {
        const auto accounts = decodeAccounts(bytes);
        QVERIFY2(accounts, qPrintable(accounts ? QString() : accounts.error().message));
        QCOMPARE(accounts->size(), count);
        again = encodeAccounts(*accounts);
    } else {
        const auto pages = decodePageConfigs(bytes);
        QVERIFY2(pages, qPrintable(pages ? QString() : pages.error().message));
        QCOMPARE(pages->size(), count);
        again = encodePageConfigs(*pages);
    }
    // A change in member order, indentation, escaping or the final newline fails here, even if the
    // records still read back equal.
    QCOMPARE(again, bytes);
}

void RecordsTest::legacyGoldenFileReadsAsSharedSession()
{
    // accounts.json as written before accounts had sessions of their own: every account keeps the
    // shared one, and the file differs from today's golden file by that member alone.
    QFile legacy(QStringLiteral(RECORDS_GOLDEN_DIR "/accounts-legacy.json"));
    QVERIFY(legacy.open(QIODevice::ReadOnly));
    const QByteArray legacyBytes = legacy.readAll();
    // Makes sure the file still lacks the member; otherwise the checks below would say nothing
    // about older files.
    QVERIFY(!legacyBytes.contains("ownBrowserSession"));
    auto accounts = decodeAccounts(legacyBytes);
    QVERIFY2(accounts, qPrintable(accounts ? QString() : accounts.error().message));
    QCOMPARE(accounts->size(), 3);
    for (const Account& account : *accounts)
        QCOMPARE(account.ownBrowserSession, false);

    // In the current file the first account has a session of its own and the others do not.
    // Setting that one flag on the old records must therefore give the current file byte for byte,
    // with the member written as false for the rest.
    QFile current(QStringLiteral(RECORDS_GOLDEN_DIR "/accounts.json"));
    QVERIFY(current.open(QIODevice::ReadOnly));
    (*accounts)[0].ownBrowserSession = true;
    QCOMPARE(encodeAccounts(*accounts), current.readAll());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(RecordsTest)
#include "tst_records.moc"
