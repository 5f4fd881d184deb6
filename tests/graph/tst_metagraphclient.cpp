/*
 * Drives MetaGraphClient over real loopback connections against a fake Graph server and checks
 * what comes back, which requests were sent and how failures are reported. Before a test runs, a
 * fresh server is started and the client's base address is pointed at it through QSettings;
 * afterwards both are undone, so a test may override the setting freely. A typical test registers
 * a token or a canned reply, builds a client, runs one coroutine to its end with QCoro::waitFor,
 * then compares the result and the server's request log. Proxy tests put a recording proxy in
 * between, and its log tells whether traffic took that route.
 */
#include "graph/MetaGraphClient.h"
#include "support/AppErrorToString.h"
#include "support/FakeGraphServer.h"
#include "support/RecordingProxy.h"
#include "support/TestEnvironment.h"

#include <QCoroTask>
#include <QNetworkReply>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Known to the fake server in every test, because init registers it as a page. A test that wants
// another answer uses a token of its own and leaves this registration alone.
const QString pageToken = u"EAABpageTOKEN0123456789abcdef"_s;
// Means nothing to the server until a test registers it, either with a canned accounts reply or as
// a user who has no pages.
const QString userToken = u"EAABuserTOKEN0123456789abcdef"_s;
const QString expiredToken = u"EAABexpiredTOKEN0123456789"_s;
// Everything a query value must not carry raw, and one character outside ASCII.
const QString awkwardToken = u"EAAB&fields=x=1+2/3 4%25~é?#;"_s;

// Builds an account in which only the proxy settings vary. The port is a qint64, so that values
// outside the valid range, such as -1 and 65536, reach the client unchanged and its own range
// check is what gets tested.
Account proxyAccount(
    const QString& host, qint64 port, bool enabled, const QString& user = {}, const QString& password = {})
{
    Account a;
    a.id = QUuid::createUuid();
    a.name = u"Lan"_s;
    a.proxyHost = host;
    a.proxyPort = port;
    a.proxyEnabled = enabled;
    a.proxyUsername = user;
    a.proxyPassword = password;
    return a;
}

// Turns a result into text for an assertion message. The success branch matters: the text may be
// built even when the check holds, and error() must be read only on a failed result.
template <typename T> QString describe(const Result<T>& result)
{
    return result
        ? u"success"_s
        : result.error().domain + u' ' + QString::number(result.error().code) + u' ' + result.error().message;
}

} // namespace

// Qt Test finds the private slots by name. It calls initTestCase once, and init and cleanup around
// every test function and every data row, so rows share neither a server nor settings. A slot
// ending in _data fills the table for the slot of the same name without the suffix.
class MetaGraphClientTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void baseUrlSetting_data();
    void baseUrlSetting();
    void pageInfoOfPageToken();
    void unsuccessfulAnswers_data();
    void unsuccessfulAnswers();
    void invalidAddresses();
    void answersAreReadUpToALimit_data();
    void answersAreReadUpToALimit();
    void managedPagesMapping();
    void managedPagesEmptyAndPageToken();
    void pictureFollowsRedirectAndKeepsBytes();
    void tokenTravelsAsOneQueryValue();
    void cacheAnswersWithServerStopped();
    void failureLeavesCacheEmpty();
    void transportFailureIsNotRemembered();
    void proxyRule_data();
    void proxyRule();
    void httpsGoesThroughProxyByConnect();
    void proxyCredentialsOfferedOn407();
    void wrongProxyCredentialsFail();
    void failuresSayWhatToCheck_data();
    void failuresSayWhatToCheck();
    void silentServerTimesOut_data();
    void silentServerTimesOut();
    void slowServerWithinTimeoutSucceeds();
    void deletedClientEndsTask();
    void noTokenInAnyErrorMessage();
    void redactMasksEveryForm();
    void resolvedPageIdentity();

private:
    // Owned here and non-null from init to cleanup, except in noTokenInAnyErrorMessage, which
    // destroys it halfway to get an address where nobody listens.
    std::unique_ptr<FakeGraphServer> m_server;
};

void MetaGraphClientTest::initTestCase()
{
    TestEnvironment::setUpApplication();
}

// Starts each test and each data row with an empty request log, which is why tests can compare
// total request counts. If the port check fails, Qt Test skips the test function, so no test runs
// against a server that isn't listening.
void MetaGraphClientTest::init()
{
    m_server = std::make_unique<FakeGraphServer>();
    QVERIFY(m_server->port() != 0);
    m_server->useAsGraphApi();
    m_server->addPageToken(
        pageToken, u"104857600000001"_s, u"Cửa hàng Ánh Dương"_s, m_server->pictureURL(u"104857600000001"_s));
    m_server->addExpiredToken(expiredToken);
}

// Runs after failed tests too. Removing the key keeps an address written by one test from reaching
// the next; reset does nothing when the test has already destroyed the server.
void MetaGraphClientTest::cleanup()
{
    m_server.reset();
    QSettings().remove(u"graph_api_base_url"_s);
}

void MetaGraphClientTest::baseUrlSetting_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<QString>("base");
    QTest::newRow("default") << QVariant() << u"https://graph.facebook.com/v25.0"_s;
    QTest::newRow("empty") << QVariant(QString()) << u"https://graph.facebook.com/v25.0"_s;
    QTest::newRow("plain") << QVariant(u"http://127.0.0.1:8"_s) << u"http://127.0.0.1:8/v25.0"_s;
    QTest::newRow("trailing slashes") << QVariant(u"https://h.example//"_s) << u"https://h.example/v25.0"_s;
}

void MetaGraphClientTest::baseUrlSetting()
{
    QFETCH(QVariant, setting);
    QFETCH(QString, base);
    // The setting already holds the fake server's address at this point, so the default row has to
    // remove the key; merely not writing it would test the wrong value.
    if (setting.isValid())
        QSettings().setValue(u"graph_api_base_url"_s, setting);
    else
        QSettings().remove(u"graph_api_base_url"_s);
    // The static function and a freshly built client must agree, as other tests change the setting
    // and then rely on a new client picking it up.
    QCOMPARE(MetaGraphClient::graphBaseUrl(), base);
    QCOMPARE(MetaGraphClient(u"t"_s).baseUrl(), base);
}

void MetaGraphClientTest::pageInfoOfPageToken()
{
    MetaGraphClient client(pageToken);
    const auto info = QCoro::waitFor(client.fetchPageInfo());
    QVERIFY2(info, qPrintable(describe(info)));
    QCOMPARE(info->id, u"104857600000001"_s);
    QCOMPARE(info->name, u"Cửa hàng Ánh Dương"_s);
    QCOMPARE(info->pictureUrl, m_server->pictureURL(u"104857600000001"_s));

    // One request is expected, and its query is checked twice: by decoded values, then as raw
    // text. The raw check pins the commas in the field list as unencoded and the token as coming
    // after the fields.
    const auto requests = m_server->requests();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].path, u"/v25.0/me"_s);
    QCOMPARE(requests[0].queryValue(u"fields"_s), u"id,name,picture"_s);
    QCOMPARE(requests[0].queryValue(u"access_token"_s), pageToken);
    QVERIFY(requests[0].query.startsWith(u"fields=id,name,picture&access_token="_s));
}

// The table separates two fallback texts. A body that decodes as an error envelope, even {} or an
// empty error object, gives "Lỗi Graph API (status)"; a body that does not decode gives "Lỗi kết
// nối (status).". In both cases the HTTP status serves as the code when the envelope supplies
// none.
void MetaGraphClientTest::unsuccessfulAnswers_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    const QString graph = u"MetaGraph"_s;
    const QByteArray envelope
        = R"({"error":{"message":"(#4) Application request limit reached","type":"OAuthException","code":4,"fbtrace_id":"x"}})";
    // The same rows run for all three operations, so error handling has to stay common to them,
    // including the picture request, whose successful answer isn't JSON. The UTF-8 copy of the
    // name is kept in a variable because addRow receives a bare pointer into it.
    for (const QString& op : { u"me"_s, u"accounts"_s, u"picture"_s }) {
        const QByteArray o = op.toUtf8();
        QTest::addRow("%s: envelope, 400", o.data())
            << op << 400 << envelope << graph << 4 << u"(#4) Application request limit reached"_s;
        QTest::addRow("%s: envelope kept whatever the status", o.data())
            << op << 503 << envelope << graph << 4 << u"(#4) Application request limit reached"_s;
        QTest::addRow("%s: 500 empty body", o.data())
            << op << 500 << QByteArray() << graph << 500 << u"Lỗi kết nối (500)."_s;
        QTest::addRow("%s: 403 type only", o.data())
            << op << 403 << QByteArray(R"({"error":{"type":"OAuthException"}})") << graph << 403
            << u"Lỗi Graph API (403)"_s;
        QTest::addRow("%s: empty error object", o.data())
            << op << 400 << QByteArray(R"({"error":{}})") << graph << 400 << u"Lỗi Graph API (400)"_s;
        QTest::addRow("%s: empty object", o.data())
            << op << 404 << QByteArray("{}") << graph << 404 << u"Lỗi Graph API (404)"_s;
        QTest::addRow("%s: not JSON", o.data())
            << op << 502 << QByteArray("<html>Bad gateway</html>") << graph << 502 << u"Lỗi kết nối (502)."_s;
    }
    QTest::newRow("me: message only")
        << u"me"_s << 401 << QByteArray(R"({"error":{"message":"Nope"}})") << graph << 401 << u"Nope"_s;
    // Code and message fall back separately: the code 190 comes from the envelope, while the
    // missing message is replaced by a text carrying the HTTP status 400.
    QTest::newRow("me: code only") << u"me"_s << 400 << QByteArray(R"({"error":{"code":190}})") << graph
                                   << 190 << u"Lỗi Graph API (400)"_s;
    // One member of the wrong type spoils the whole envelope. The string "190" is not converted to
    // a number, so the code becomes the status 400 and the text is the one for undecodable bodies.
    QTest::newRow("me: code not a number") << u"me"_s << 400 << QByteArray(R"({"error":{"code":"190"}})")
                                           << graph << 400 << u"Lỗi kết nối (400)."_s;
    QTest::newRow("me: error not an object")
        << u"me"_s << 400 << QByteArray(R"({"error":"bad"})") << graph << 400 << u"Lỗi kết nối (400)."_s;
    QTest::newRow("me: array body") << u"me"_s << 400 << QByteArray("[]") << graph << 400
                                    << u"Lỗi kết nối (400)."_s;
    QTest::newRow("me: status 301 without location")
        << u"me"_s << 304 << QByteArray() << graph << 304 << u"Lỗi kết nối (304)."_s;

    // For rows with this domain the code column is only a filler, and the message column names a
    // fragment the error must contain, usually the offending key.
    const QString json = u"Json"_s;
    QTest::newRow("me: 200 without name")
        << u"me"_s << 200 << QByteArray(R"({"id":"1"})") << json << 0 << u"name"_s;
    QTest::newRow("me: 200 name not a string")
        << u"me"_s << 200 << QByteArray(R"({"id":"1","name":5})") << json << 0 << u"name"_s;
    // A picture object with data but no url fails the page info request, whereas the managed pages
    // list accepts the same shape and leaves the avatar unset, as managedPagesMapping shows.
    QTest::newRow("me: 200 picture without url")
        << u"me"_s << 200 << QByteArray(R"({"id":"1","name":"n","picture":{"data":{}}})") << json << 0
        << u"url"_s;
    QTest::newRow("me: 200 not JSON") << u"me"_s << 200 << QByteArray("OK") << json << 0 << u"JSON"_s;
    QTest::newRow("accounts: 200 without data")
        << u"accounts"_s << 200 << QByteArray(R"({"paging":{}})") << json << 0 << u"data"_s;
    QTest::newRow("accounts: 200 page without token")
        << u"accounts"_s << 200 << QByteArray(R"({"data":[{"id":"1","name":"n"}]})") << json << 0
        << u"access_token"_s;
}

void MetaGraphClientTest::unsuccessfulAnswers()
{
    QFETCH(QString, operation);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, domain);
    QFETCH(int, code);
    QFETCH(QString, message);

    const QString token = u"EAABanswerTOKEN"_s;
    // The canned reply is registered for the token without naming an operation, so the same call
    // serves whichever request the row selects.
    m_server->setReply(token, FakeGraphServer::Reply { status, body, "application/json", {} });
    MetaGraphClient client(token);
    // Each branch copies its error here because the three calls return results of different value
    // types; the checks after the branches can then be shared. Whatever is neither "me" nor
    // "accounts" runs the picture request.
    AppError error;
    if (operation == u"me"_s) {
        const auto result = QCoro::waitFor(client.fetchPageInfo());
        QVERIFY2(!result, "expected a failure");
        error = result.error();
    } else if (operation == u"accounts"_s) {
        const auto result = QCoro::waitFor(client.fetchManagedPages());
        QVERIFY2(!result, "expected a failure");
        error = result.error();
    } else {
        const auto result = QCoro::waitFor(client.fetchCustomerAvatarData(u"42"_s));
        QVERIFY2(!result, "expected a failure");
        error = result.error();
    }
    QCOMPARE(error.domain, domain);
    // Decoding errors are compared loosely: the text only has to mention the key, and the code
    // only has to be non-zero. Graph errors must match in domain, code and text.
    if (domain == u"Json"_s) {
        QVERIFY2(error.message.contains(message), qPrintable(error.message));
        QVERIFY(error.code != 0);
    } else {
        QCOMPARE(error, (AppError { domain, code, message }));
    }
}

void MetaGraphClientTest::invalidAddresses()
{
    MetaGraphClient client(pageToken);
    // An empty id is rejected before anything is sent. The check on the first logged request
    // further down depends on this, since a request from this call would have been logged ahead of
    // it.
    QCOMPARE(QCoro::waitFor(client.fetchCustomerAvatarData(QString())).error(),
        (AppError { u"MetaGraph"_s, 400, u"Invalid URL"_s }));

    // An id that would leave its path segment stays inside it.
    QVERIFY(QCoro::waitFor(client.fetchCustomerAvatarData(u"me/accounts?x="_s)));
    // The log shows the path decoded. The question mark appears inside it, so it was sent
    // percent-encoded; sent raw, it would have ended the path and turned the rest into a query.
    QCOMPARE(m_server->requests().first().path, u"/v25.0/me/accounts?x=/picture"_s);

    // The client is built after the setting is changed. All three operations must then report the
    // same error for a base address that isn't a usable URL.
    QSettings().setValue(u"graph_api_base_url"_s, u"not a url"_s);
    MetaGraphClient broken(pageToken);
    const AppError invalid { u"MetaGraph"_s, 400, u"Invalid URL"_s };
    QCOMPARE(QCoro::waitFor(broken.fetchPageInfo()).error(), invalid);
    QCOMPARE(QCoro::waitFor(broken.fetchManagedPages()).error(), invalid);
    QCOMPARE(QCoro::waitFor(broken.fetchCustomerAvatarData(u"1"_s)).error(), invalid);
}

// Announced and unannounced lengths both appear, because a client that looked only at
// Content-Length would miss an oversized body sent without one. The 5 MiB picture exceeds the 4
// MiB allowed for JSON answers but is within the 16 MiB for pictures, so it shows that the two
// limits are separate.
void MetaGraphClientTest::answersAreReadUpToALimit_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("announceLength");
    QTest::addColumn<int>("limitMiB"); // 0: within the limit
    // Typed as qint64 so that products such as 100 * mib have the type of the size column; Qt Test
    // requires the data to match the column's type and does not convert it.
    const qint64 mib = 1024 * 1024;
    QTest::newRow("me, 100 MiB announced") << u"me"_s << 100 * mib << true << 4;
    QTest::newRow("me, 100 MiB unannounced") << u"me"_s << 100 * mib << false << 4;
    QTest::newRow("accounts, 64 MiB unannounced") << u"accounts"_s << 64 * mib << false << 4;
    QTest::newRow("picture, 64 MiB announced") << u"picture"_s << 64 * mib << true << 16;
    QTest::newRow("picture, 100 MiB unannounced") << u"picture"_s << 100 * mib << false << 16;
    QTest::newRow("me, 3 MiB") << u"me"_s << 3 * mib << true << 0;
    QTest::newRow("picture, 5 MiB") << u"picture"_s << 5 * mib << false << 0;
}

void MetaGraphClientTest::answersAreReadUpToALimit()
{
    QFETCH(QString, operation);
    QFETCH(qint64, size);
    QFETCH(bool, announceLength);
    QFETCH(int, limitMiB);

    const QString token = u"EAABlargeTOKEN"_s;
    m_server->setLargeReply(token, operation, size, announceLength);
    MetaGraphClient client(token);
    // Stays empty on success, which lets one variable carry both outcomes past the branches. The
    // accounts branch has no success case, since its only row is over the limit.
    std::optional<AppError> error;
    if (operation == u"me"_s) {
        const auto result = QCoro::waitFor(client.fetchPageInfo());
        if (result) // The name is capped; the answer's is megabytes long.
            QCOMPARE(result->name, QString(200, u'a'));
        else
            error = result.error();
    } else if (operation == u"accounts"_s) {
        const auto result = QCoro::waitFor(client.fetchManagedPages());
        QVERIFY(!result);
        error = result.error();
    } else {
        const auto result = QCoro::waitFor(client.fetchCustomerAvatarData(u"42"_s));
        if (result)
            QCOMPARE(result->bytes.size(), size);
        else
            error = result.error();
    }

    // Within the limit, no reply may have been cut short. The message expression tests the
    // optional before reading it, so it is valid whichever way the check goes.
    if (limitMiB == 0) {
        QVERIFY2(!error, qPrintable(error ? error->message : QString()));
        QCOMPARE(m_server->cutShortReplies(), 0);
        return;
    }
    // The text names the limit that applied, so a picture row must say 16 MiB and a JSON row 4
    // MiB; mixing up the two limits would fail here even though the code is the same.
    QVERIFY(error);
    QCOMPARE(*error,
        (AppError { u"MetaGraph"_s, MetaGraphClient::tooLargeCode,
            u"Phản hồi từ Graph API lớn hơn giới hạn "_s + QString::number(limitMiB)
                + u" MiB nên đã bị dừng."_s }));
    // The client dropped the connection instead of taking the rest (the sizes are well beyond
    // what the sockets buffer).
    // The server learns of the abort when its next write fails, later on a busy machine.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->cutShortReplies(), 1, 30000);
}

// Only the first entry has a picture address. The others lack it in different ways (no picture, no
// data, no url, a null picture), and each must give an empty optional without failing the whole
// list. The unknown category key and the paging object must be ignored: the next link is not
// followed.
void MetaGraphClientTest::managedPagesMapping()
{
    const QByteArray body = R"({
        "data": [
            {"id": "1", "name": "Có ảnh", "access_token": "EAAB...page-token-1",
             "picture": {"data": {"height": 50, "is_silhouette": false, "url": "https://scontent.example/a.jpg", "width": 50}}},
            {"id": "2", "name": "Không picture", "access_token": "t2"},
            {"id": "3", "name": "Picture không data", "access_token": "t3", "picture": {}},
            {"id": "4", "name": "Data không url", "access_token": "t4", "picture": {"data": {"is_silhouette": true}}},
            {"id": "5", "name": "Picture null", "access_token": "t5", "picture": null, "category": "Shop"}
        ],
        "paging": {"cursors": {"before": "QVFIU", "after": "QVFIU"}, "next": "https://graph.example/next"}
    })";
    // The reply is tied to the accounts operation by the last argument, unlike the replies in
    // other tests that leave it out.
    m_server->setReply(
        userToken, FakeGraphServer::Reply { 200, body, "application/json", {} }, u"accounts"_s);
    MetaGraphClient client(userToken);
    const auto pages = QCoro::waitFor(client.fetchManagedPages());
    QVERIFY2(pages, qPrintable(describe(pages)));
    const QList<MetaGraphClient::ResolvedPage> expected {
        { u"1"_s, u"Có ảnh"_s, u"EAAB...page-token-1"_s, u"https://scontent.example/a.jpg"_s },
        { u"2"_s, u"Không picture"_s, u"t2"_s, std::nullopt },
        { u"3"_s, u"Picture không data"_s, u"t3"_s, std::nullopt },
        { u"4"_s, u"Data không url"_s, u"t4"_s, std::nullopt },
        { u"5"_s, u"Picture null"_s, u"t5"_s, std::nullopt },
    };
    QCOMPARE(*pages, expected);
    const auto request = m_server->requests().first();
    QCOMPARE(request.path, u"/v25.0/me/accounts"_s);
    QCOMPARE(request.queryValue(u"fields"_s), u"id,name,access_token,picture"_s);
    QCOMPARE(request.queryValue(u"access_token"_s), userToken);
}

// Covers three outcomes in turn: a user without pages gives a successful empty list, a user with
// two pages gives both in order, and a page token gives error 100. Callers can therefore tell "no
// pages" from "wrong kind of token".
void MetaGraphClientTest::managedPagesEmptyAndPageToken()
{
    m_server->addUserToken(userToken, u"900"_s, u"Nguyễn Văn A"_s, {});
    MetaGraphClient user(userToken);
    const auto none = QCoro::waitFor(user.fetchManagedPages());
    QVERIFY2(none, qPrintable(describe(none)));
    QVERIFY(none->isEmpty());

    m_server->addUserToken(u"EAABtwo"_s, u"901"_s, u"B"_s,
        { { u"11"_s, u"P1"_s, u"pt1"_s, m_server->pictureURL(u"11"_s) },
            { u"12"_s, u"P2"_s, u"pt2"_s, std::nullopt } });
    MetaGraphClient two(u"EAABtwo"_s);
    const auto pages = QCoro::waitFor(two.fetchManagedPages());
    QVERIFY2(pages, qPrintable(describe(pages)));
    QCOMPARE(pages->size(), 2);
    QCOMPARE(pages->at(0).avatarUrl, m_server->pictureURL(u"11"_s));
    QCOMPARE(pages->at(1).accessToken, u"pt2"_s);

    MetaGraphClient page(pageToken);
    const auto refused = QCoro::waitFor(page.fetchManagedPages());
    QVERIFY(!refused);
    QCOMPARE(refused.error(),
        (AppError { u"MetaGraph"_s, 100,
            u"(#100) Tried accessing nonexisting field (accounts) on node type (Page)"_s }));
}

void MetaGraphClientTest::pictureFollowsRedirectAndKeepsBytes()
{
    // The appended bytes include a NUL, CR LF and values that are not valid UTF-8, so any handling
    // of the picture as text would alter them. The explicit length 6 is needed because the literal
    // starts with the NUL and would otherwise be taken as empty.
    QByteArray bytes = FakeGraphServer::samplePicture();
    bytes.append(QByteArray("\x00\xff\xfe\r\n\x80", 6));
    m_server->setPicture(u"777"_s, bytes, "image/png");
    MetaGraphClient client(pageToken);
    const auto picture = QCoro::waitFor(client.fetchCustomerAvatarData(u"777"_s));
    QVERIFY2(picture, qPrintable(describe(picture)));
    QCOMPARE(picture->bytes, bytes);
    QCOMPARE(picture->contentType, u"image/png"_s);

    // One call by the caller makes two requests: the picture address and the redirect target. The
    // content type compared above belongs to the final answer; it stays image/png although the
    // target's path ends in .jpg.
    const auto requests = m_server->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].path, u"/v25.0/777/picture"_s);
    QVERIFY(requests[0].query.startsWith(u"type=normal&access_token="_s));
    QCOMPARE(requests[0].queryValue(u"access_token"_s), pageToken);
    QCOMPARE(requests[1].path, u"/content/777.jpg"_s);

    // The picture request must give the same replacement text for an expired token as the page
    // info request does; only its beginning is compared here.
    MetaGraphClient expired(expiredToken);
    const auto refused = QCoro::waitFor(expired.fetchCustomerAvatarData(u"777"_s));
    QVERIFY(!refused);
    QCOMPARE(refused.error().code, 190);
    QVERIFY(refused.error().message.startsWith(u"Token của trang đã hết hạn"_s));
}

void MetaGraphClientTest::tokenTravelsAsOneQueryValue()
{
    // Letters, digits and the four marks - . _ ~ pass unchanged. Everything else becomes
    // percent-encoded UTF-8: a space gives %20 and not a plus sign, and é gives the two bytes
    // %C3%A9.
    QCOMPARE(MetaGraphClient::encodeToken(u"AZaz09-._~"_s), u"AZaz09-._~"_s);
    QCOMPARE(MetaGraphClient::encodeToken(u"&=+/ ?#%é"_s), u"%26%3D%2B%2F%20%3F%23%25%C3%A9"_s);

    m_server->addPageToken(awkwardToken, u"55"_s, u"Awkward"_s);
    MetaGraphClient client(awkwardToken);
    const auto info = QCoro::waitFor(client.fetchPageInfo());
    QVERIFY2(info, qPrintable(describe(info)));
    QCOMPARE(info->id, u"55"_s);
    QVERIFY(QCoro::waitFor(client.fetchManagedPages()).error().code == 100);
    QVERIFY(QCoro::waitFor(client.fetchCustomerAvatarData(u"55"_s)));

    // Content addresses come from the server's redirect and aren't built by the client, so they
    // are left out. For the others, the awkward token contains "&fields=x"; sent raw it would add
    // a second fields value and shorten the token. The picture request has no fields at all, hence
    // at most one.
    for (const auto& request : m_server->requests()) {
        if (request.path.startsWith(u"/content/"_s))
            continue;
        QCOMPARE(request.queryValues(u"access_token"_s), QStringList { awkwardToken });
        QVERIFY2(request.queryValues(u"fields"_s).size() <= 1, qPrintable(request.query));
        QVERIFY(request.query.endsWith(u"access_token="_s + MetaGraphClient::encodeToken(awkwardToken)));
    }
    QCOMPARE(m_server->requests()[0].queryValue(u"fields"_s), u"id,name,picture"_s);
}

// The second call has to be answered from memory, since the server is stopped and the log still
// holds one request. The same client object is used throughout, which is what makes the cached
// answer available.
void MetaGraphClientTest::cacheAnswersWithServerStopped()
{
    MetaGraphClient client(pageToken);
    const auto first = QCoro::waitFor(client.fetchPageInfo());
    QVERIFY(first);
    m_server->stop();
    const auto second = QCoro::waitFor(client.fetchPageInfo());
    QVERIFY2(second, qPrintable(describe(second)));
    QCOMPARE(*second, *first);
    QCOMPARE(m_server->requests().size(), 1);

    // Only /me is cached: the network is down for everything else.
    const auto pages = QCoro::waitFor(client.fetchManagedPages());
    QVERIFY(!pages);
    QCOMPARE(pages.error().domain, u"Network"_s);
}

// The first answer is a 500 and the second a success on the same client. Two logged requests show
// that the failure was not stored; a cached error would have left the count at one.
void MetaGraphClientTest::failureLeavesCacheEmpty()
{
    const QString token = u"EAABlater"_s;
    m_server->setReply(token, FakeGraphServer::Reply { 500, {}, "text/plain", {} });
    MetaGraphClient client(token);
    QVERIFY(!QCoro::waitFor(client.fetchPageInfo()));
    m_server->setReply(
        token, FakeGraphServer::Reply { 200, R"({"id":"9","name":"Later"})", "application/json", {} });
    const auto info = QCoro::waitFor(client.fetchPageInfo());
    QVERIFY2(info, qPrintable(describe(info)));
    QCOMPARE(info->name, u"Later"_s);
    QCOMPARE(m_server->requests().size(), 2);
}

void MetaGraphClientTest::transportFailureIsNotRemembered()
{
    // Whether to ask again after nothing answered is the caller's choice (the token check does
    // not); the client asks the network every time.
    MetaGraphClient client(pageToken);
    // The failing call asks for accounts and the later one for /me, so the final count for the /me
    // path includes only the later request.
    m_server->setCloseWithoutAnswer(true);
    const auto failed = QCoro::waitFor(client.fetchManagedPages());
    QVERIFY(!failed);
    QCOMPARE(failed.error().domain, u"Network"_s);
    m_server->setCloseWithoutAnswer(false);
    const auto info = QCoro::waitFor(client.fetchPageInfo());
    QVERIFY2(info, qPrintable(describe(info)));
    QCOMPARE(m_server->requestsTo(u"/v25.0/me"_s).size(), 1);
}

void MetaGraphClientTest::proxyRule_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("host");
    QTest::addColumn<qint64>("port"); // -1000: the proxy's own port
    QTest::addColumn<QString>("outcome"); // "proxy", "direct" or "refused"
    // The proxy's port is not known until it is running, which happens in the test function, so
    // the table uses a marker. It is declared qint64, like the casts in the rows below, because
    // the data must match the column's type.
    const qint64 own = -1000;
    QTest::newRow("valid") << true << u"127.0.0.1"_s << own << u"proxy"_s;
    QTest::newRow("disabled") << false << u"127.0.0.1"_s << own << u"direct"_s;
    QTest::newRow("disabled without host") << false << QString() << qint64(0) << u"direct"_s;
    QTest::newRow("empty host") << true << QString() << own << u"refused"_s;
    QTest::newRow("blank host") << true << u"  "_s << own << u"refused"_s;
    QTest::newRow("port 0") << true << u"127.0.0.1"_s << qint64(0) << u"refused"_s;
    QTest::newRow("port -1") << true << u"127.0.0.1"_s << qint64(-1) << u"refused"_s;
    QTest::newRow("port 65536") << true << u"127.0.0.1"_s << qint64(65536) << u"refused"_s;
}

// A proxy that is enabled but unusable must stop the request altogether. Falling back to a direct
// connection would reveal the user's own address, so for refused rows both the server and the
// proxy must have seen nothing. Only a disabled proxy allows the direct route, and then its host
// and port aren't looked at.
void MetaGraphClientTest::proxyRule()
{
    QFETCH(bool, enabled);
    QFETCH(QString, host);
    QFETCH(qint64, port);
    QFETCH(QString, outcome);

    RecordingProxy proxy;
    // The marker -1000 is swapped for the real port; any other number, valid or not, goes to the
    // client as it stands.
    const qint64 proxyPort = port == -1000 ? proxy.port() : port;
    MetaGraphClient client(pageToken, proxyAccount(host, proxyPort, enabled));
    const auto info = QCoro::waitFor(client.fetchPageInfo());
    if (outcome == u"refused"_s) {
        QVERIFY(!info);
        QCOMPARE(info.error(),
            (AppError { u"Network"_s, int(QNetworkReply::ProxyNotFoundError),
                u"Proxy của tài khoản chưa có địa chỉ hoặc cổng hợp lệ."_s }));
        QVERIFY(!QCoro::waitFor(client.fetchCustomerAvatarData(u"1"_s)));
        // The server is exercised once before its log is read, so that an earlier request still on
        // its way isn't missed. The round trip must not itself appear in the log, as the expected
        // count is zero.
        QVERIFY(m_server->roundTrip());
        QCOMPARE(m_server->requests().size(), 0);
        QCOMPARE(proxy.requestLines(), QStringList());
        return;
    }
    QVERIFY2(info, qPrintable(describe(info)));
    QCOMPARE(m_server->requests().size(), 1);
    if (outcome == u"proxy"_s) {
        QCOMPARE(proxy.requestLines().size(), 1);
        const QString line = proxy.requestLines().first();
        // A client talking to an HTTP proxy puts the full address in the request line, whereas a
        // direct request names just the path. The absolute address therefore shows that the client
        // treated this peer as a proxy.
        QVERIFY2(line.startsWith(
                     u"GET "_s + m_server->baseUrl() + u"/v25.0/me?fields=id,name,picture&access_token="_s),
            qPrintable(line));
    } else {
        QCOMPARE(proxy.requestLines(), QStringList());
    }
}

// For https the client must ask the proxy for a tunnel instead of sending it the full address. The
// CONNECT line carries only host and port, so the path and the token in the query never reach the
// proxy in readable form.
void MetaGraphClientTest::httpsGoesThroughProxyByConnect()
{
    RecordingProxy proxy;
    QSettings().setValue(
        u"graph_api_base_url"_s, QString(u"https://127.0.0.1:"_s + QString::number(m_server->port())));
    MetaGraphClient client(pageToken, proxyAccount(u"127.0.0.1"_s, proxy.port(), true));
    const auto info = QCoro::waitFor(client.fetchPageInfo());
    // The fake speaks plain HTTP, so the TLS handshake fails; the tunnel is what counts.
    QVERIFY(!info);
    QCOMPARE(info.error().domain, u"Network"_s);
    QVERIFY(!info.error().message.contains(pageToken));
    QCOMPARE(proxy.requestLines(),
        QStringList { u"CONNECT 127.0.0.1:"_s + QString::number(m_server->port()) + u" HTTP/1.1"_s });
}

void MetaGraphClientTest::proxyCredentialsOfferedOn407()
{
    RecordingProxy proxy;
    proxy.requireCredentials(u"lan"_s, u"s3cret:pass"_s);
    MetaGraphClient client(
        pageToken, proxyAccount(u"127.0.0.1"_s, proxy.port(), true, u"lan"_s, u"s3cret:pass"_s));
    const auto info = QCoro::waitFor(client.fetchPageInfo());
    QVERIFY2(info, qPrintable(describe(info)));
    // The password contains a colon on purpose. In Basic credentials the name ends at the first
    // colon, so "lan:s3cret:pass" still means the name lan with the password s3cret:pass.
    const QByteArray expected = "Basic " + QByteArray("lan:s3cret:pass").toBase64();
    QVERIFY(proxy.authorizations().contains(expected));
    // Asked first without credentials, the proxy challenged once and then got them.
    QCOMPARE(proxy.challenges(), 1);
    QCOMPARE(m_server->requests().size(), 1);
    // The picture's redirect goes through the same proxy with the same credentials.
    QVERIFY(QCoro::waitFor(client.fetchCustomerAvatarData(u"1"_s)));
}

// With a wrong password the client has to give up with an error rather than keep trying or go
// around the proxy. The number of challenges is only bounded from below, since how often the
// network layer repeats the attempt is not part of the contract.
void MetaGraphClientTest::wrongProxyCredentialsFail()
{
    RecordingProxy proxy;
    proxy.requireCredentials(u"lan"_s, u"right"_s);
    MetaGraphClient client(
        pageToken, proxyAccount(u"127.0.0.1"_s, proxy.port(), true, u"lan"_s, u"wrong-password"_s));
    const auto info = QCoro::waitFor(client.fetchPageInfo());
    QVERIFY(!info);
    QCOMPARE(info.error().domain, u"Network"_s);
    QCOMPARE(info.error().code, int(QNetworkReply::ProxyAuthenticationRequiredError));
    QVERIFY(!info.error().message.contains(u"wrong-password"_s));
    QVERIFY(proxy.challenges() >= 1);
    QCOMPARE(m_server->requests().size(), 0);
}

// The same network error code leads to different advice depending on whether the account has a
// proxy: a refused connection is blamed on the Graph server without one and on the proxy with one.
// Code 190 likewise has two texts, one for tokens that stopped working and one passed through from
// the service.
void MetaGraphClientTest::failuresSayWhatToCheck_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<AppError>("expected");
    const QString network = u"Network"_s;
    QTest::newRow("refused") << u"refused"_s
                             << AppError { network, int(QNetworkReply::ConnectionRefusedError),
                                    u"Máy chủ Graph API từ chối kết nối. Hãy kiểm tra kết nối mạng."_s };
    QTest::newRow("closed unanswered")
        << u"closed"_s
        << AppError { network, int(QNetworkReply::RemoteHostClosedError),
               u"Máy chủ Graph API đóng kết nối khi chưa trả lời. Hãy kiểm tra kết nối mạng rồi thử lại."_s };
    QTest::newRow("proxy refuses")
        << u"proxy refused"_s
        << AppError { network, int(QNetworkReply::ConnectionRefusedError),
               u"Proxy của tài khoản từ chối kết nối. Hãy kiểm tra địa chỉ và cổng proxy."_s };
    QTest::newRow("proxy closes unanswered")
        << u"proxy closes"_s
        << AppError { network, int(QNetworkReply::RemoteHostClosedError),
               u"Proxy của tài khoản đóng kết nối giữa chừng. Hãy kiểm tra proxy."_s };
    QTest::newRow("proxy wants a password")
        << u"proxy login"_s
        << AppError { network, int(QNetworkReply::ProxyAuthenticationRequiredError),
               u"Proxy của tài khoản yêu cầu mật khẩu, hoặc tên đăng nhập hay mật khẩu proxy không đúng. "
               u"Hãy kiểm tra thông tin đăng nhập proxy."_s };
    QTest::newRow("expired token")
        << u"expired"_s
        << AppError { u"MetaGraph"_s, 190,
               u"Token của trang đã hết hạn hoặc bị thu hồi. Hãy thêm lại trang với token mới."_s };
    QTest::newRow("revoked token")
        << u"revoked"_s
        << AppError { u"MetaGraph"_s, 190,
               u"Token của trang đã hết hạn hoặc bị thu hồi. Hãy thêm lại trang với token mới."_s };
    // A token that never was one: the service's own words.
    QTest::newRow("malformed token") << u"malformed"_s
                                     << AppError { u"MetaGraph"_s, 190,
                                            u"Invalid OAuth access token - Cannot parse access token"_s };
}

void MetaGraphClientTest::failuresSayWhatToCheck()
{
    QFETCH(QString, failure);
    QFETCH(AppError, expected);

    RecordingProxy proxy;
    std::optional<Account> account;
    QString token = pageToken;
    // Each branch changes only what its failure needs; a row without a proxy leaves the account
    // empty. The client is built after the branches, so it sees the changed setting, token and
    // account.
    if (failure == u"refused"_s) {
        // Listening first obtains a port that is free, and closing it leaves an address where
        // connections are refused. The port must be read before close, because a QTcpServer that
        // isn't listening reports port 0.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        QSettings().setValue(
            u"graph_api_base_url"_s, QString(u"http://127.0.0.1:"_s + QString::number(closed.serverPort())));
        closed.close();
    } else if (failure == u"closed"_s) {
        m_server->setCloseWithoutAnswer(true);
    } else if (failure == u"proxy refused"_s) {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        account = proxyAccount(u"127.0.0.1"_s, closed.serverPort(), true);
        closed.close();
    } else if (failure == u"proxy closes"_s) {
        // The proxy itself works here; it is the server behind it that hangs up. Seen from the
        // client the connection to the proxy ends without an answer, so the message points to the
        // proxy.
        m_server->setCloseWithoutAnswer(true);
        account = proxyAccount(u"127.0.0.1"_s, proxy.port(), true);
    } else if (failure == u"proxy login"_s) {
        proxy.requireCredentials(u"lan"_s, u"pw"_s);
        account = proxyAccount(u"127.0.0.1"_s, proxy.port(), true);
    } else if (failure == u"expired"_s) {
        token = expiredToken;
    } else if (failure == u"revoked"_s) {
        token = u"EAABrevokedTOKEN"_s;
        FakeGraphServer::Reply revoked = FakeGraphServer::errorEnvelope(400, 190,
            u"Error validating access token: The session has been invalidated because the user changed their password."_s);
        // Adds a subcode right after the code, turning "code":190 into
        // "code":190,"error_subcode":460. The search text has no space after the colon, so it
        // depends on the envelope being written as compact JSON.
        revoked.body.replace("\"code\":190", "\"code\":190,\"error_subcode\":460");
        m_server->setReply(token, revoked);
    } else if (failure == u"malformed"_s) {
        // Not registered with the server, so the reply is the fake's own answer to an unknown
        // token.
        token = u"EAABnotATOKEN"_s;
    }
    MetaGraphClient client(token, account);
    const auto info = QCoro::waitFor(client.fetchPageInfo());
    QVERIFY(!info);
    QCOMPARE(info.error(), expected);
}

// Each row makes one of the two limits short (700 ms) and the other long (10 s), so the short one
// has to be what ends the request.
void MetaGraphClientTest::silentServerTimesOut_data()
{
    QTest::addColumn<int>("transferMs");
    QTest::addColumn<int>("wholeMs");
    QTest::newRow("whole-request deadline") << 10'000 << 700;
    QTest::newRow("no progress") << 700 << 10'000;
}

void MetaGraphClientTest::silentServerTimesOut()
{
    QFETCH(int, transferMs);
    QFETCH(int, wholeMs);
    SilentServer silent;
    silent.useAsGraphApi();
    MetaGraphClient client(pageToken, std::nullopt,
        MetaGraphTimeouts { std::chrono::milliseconds(transferMs), std::chrono::milliseconds(wholeMs) });

    // Two marks on this thread's timers instead of a clock: the time-out comes after the first
    // (which also shows the event loop turning meanwhile) and long before the other.
    QTimer earlyMark;
    QTimer lateMark;
    earlyMark.setSingleShot(true);
    lateMark.setSingleShot(true);
    // In both rows the smaller limit is 700 ms, so the early mark falls at 500 ms. The late mark
    // at 5 s lies well before the 10 s limit; if only the long limit worked, that mark would have
    // fired by the time the call returned.
    earlyMark.start(std::min(transferMs, wholeMs) - 200);
    lateMark.start(5000);
    const auto info = QCoro::waitFor(client.fetchPageInfo());

    QVERIFY(!info);
    QCOMPARE(info.error(),
        (AppError { u"Network"_s, int(QNetworkReply::TimeoutError),
            u"Graph API không trả lời trong thời gian chờ. Hãy kiểm tra kết nối mạng rồi thử lại."_s }));
    // A single connection means the client did not quietly try again after timing out.
    QCOMPARE(silent.connectionCount(), 1);
    // A single-shot timer becomes inactive once it has fired, and it can fire only while the event
    // loop runs. An inactive early mark and an active late mark thus place the time-out between
    // 500 ms and 5 s.
    QVERIFY(!earlyMark.isActive());
    QVERIFY(lateMark.isActive());
}

void MetaGraphClientTest::slowServerWithinTimeoutSucceeds()
{
    // The answer comes after 300 ms, well inside both limits of 2 s and 3 s. This is the
    // counterpart of the time-out test: waiting alone must not count as failure.
    m_server->setDelay(300ms);
    MetaGraphClient client(pageToken, std::nullopt, MetaGraphTimeouts { 2s, 3s });
    const auto info = QCoro::waitFor(client.fetchPageInfo());
    QVERIFY2(info, qPrintable(describe(info)));
}

// Destroying the client must complete a pending task with a cancellation error instead of leaving
// its awaiter suspended forever.
void MetaGraphClientTest::deletedClientEndsTask()
{
    m_server->setNeverAnswer(true);
    auto* client = new MetaGraphClient(pageToken);
    auto task = client->fetchPageInfo();
    // Waits until the request has reached the server, so the client is deleted while a reply is
    // really outstanding. Deleting it earlier would test a request that might never have been
    // sent.
    QTRY_COMPARE(m_server->requests().size(), 1);
    delete client;
    // The task outlives the client and is moved into waitFor; from here on nothing may use the
    // client pointer.
    const auto info = QCoro::waitFor(std::move(task));
    QVERIFY(!info);
    QCOMPARE(info.error().domain, u"Network"_s);
    QCOMPARE(info.error().code, int(QNetworkReply::OperationCanceledError));
}

void MetaGraphClientTest::noTokenInAnyErrorMessage()
{
    // Failures of every kind, each with a token full of characters that encode differently.
    const QString token = awkwardToken + u"SECRETPART"_s;
    QStringList messages;
    // A failed QVERIFY returns only from this lambda, and the test goes on without a message being
    // appended. The check on the number of messages further down catches that too.
    const auto collect = [&messages](const auto& result) {
        QVERIFY(!result);
        messages.append(result.error().message);
    };

    // The server echoes the token in its error message.
    m_server->setReply(token,
        FakeGraphServer::errorEnvelope(
            400, 190, u"Bad token "_s + token + u" in "_s + MetaGraphClient::encodeToken(token)));
    // The temporary client lives until the end of the full expression, so it still exists while
    // waitFor runs. Splitting this into two statements would destroy it first and produce a
    // cancellation instead of the intended failure.
    collect(QCoro::waitFor(MetaGraphClient(token).fetchPageInfo()));
    // A proxy challenge from the server itself, a redirect to an unknown scheme, a redirect
    // loop whose address carries the token, and a host challenge.
    for (const auto& reply : { FakeGraphServer::Reply { 407, "{}", "application/json",
                                   { { "Proxy-Authenticate", "Basic realm=\"x\"" } } },
             FakeGraphServer::Reply { 302, {}, "text/html", { { "Location", "ftp://127.0.0.1/x" } } },
             FakeGraphServer::Reply { 302, {}, "text/html",
                 { { "Location",
                     "/v25.0/me?access_token=" + MetaGraphClient::encodeToken(token).toUtf8() } } },
             FakeGraphServer::Reply {
                 401, "{}", "application/json", { { "WWW-Authenticate", "Basic realm=\"x\"" } } } }) {
        // Replaces the previous reply for the same token. Each round also builds a new client, so
        // nothing remembered from the round before can answer.
        m_server->setReply(token, reply);
        collect(QCoro::waitFor(MetaGraphClient(token).fetchPageInfo()));
    }
    // A decoding error.
    m_server->setReply(token, FakeGraphServer::Reply { 200, "{}", "application/json", {} });
    collect(QCoro::waitFor(MetaGraphClient(token).fetchPageInfo()));
    // Nobody listens: connection refused.
    const QString closedBase = m_server->baseUrl();
    // From here on the test must not touch m_server. The address is copied beforehand because it
    // comes from the server object.
    m_server.reset();
    QSettings().setValue(u"graph_api_base_url"_s, closedBase);
    collect(QCoro::waitFor(MetaGraphClient(token).fetchPageInfo()));
    collect(QCoro::waitFor(MetaGraphClient(token).fetchCustomerAvatarData(u"1"_s)));
    // A proxy that refuses, one that forbids, and a time-out.
    {
        RecordingProxy proxy;
        proxy.requireCredentials(u"u"_s, u"p"_s);
        // The proxy demands a login and the account has none, so the failure comes from the proxy;
        // that the Graph address is dead by now makes no difference.
        collect(QCoro::waitFor(
            MetaGraphClient(token, proxyAccount(u"127.0.0.1"_s, proxy.port(), true)).fetchManagedPages()));
    }
    {
        RecordingProxy proxy;
        QSettings().setValue(
            u"graph_api_base_url"_s, u"http://192.0.2.1:9"_s); // refused by the proxy, never contacted
        collect(QCoro::waitFor(
            MetaGraphClient(token, proxyAccount(u"127.0.0.1"_s, proxy.port(), true)).fetchPageInfo()));
        // One recorded line shows that the attempt went by way of the proxy and was made once.
        QCOMPARE(proxy.requestLines().size(), 1);
    }
    {
        SilentServer silent;
        silent.useAsGraphApi();
        // The 300 ms limit on the whole request runs out long before the 5 s allowed without
        // progress.
        collect(QCoro::waitFor(
            MetaGraphClient(token, std::nullopt, MetaGraphTimeouts { 5s, 300ms }).fetchPageInfo()));
    }

    // One message from the echoed token, four from the loop, one decoding error, two refused
    // connections, two proxy failures and one time-out make 11. A case that unexpectedly succeeds
    // lowers the number.
    QCOMPARE(messages.size(), 11);
    // The last form is the plain tail of the token. Its letters are the same in every encoding, so
    // it also catches a token that appears partly decoded and matches neither of the first two
    // forms.
    const QStringList forms { token, MetaGraphClient::encodeToken(token), u"SECRETPART"_s };
    for (const QString& message : std::as_const(messages)) {
        QVERIFY(!message.isEmpty());
        for (const QString& form : forms)
            QVERIFY2(!message.contains(form), qPrintable(message));
    }
    // The first message is the server's own text with the token in it. The asterisks show that the
    // token was masked inside that text, and that the text was not simply swapped for a fixed one.
    QVERIFY2(messages[0].contains(u"***"_s), qPrintable(messages[0]));
}

void MetaGraphClientTest::redactMasksEveryForm()
{
    const QString token = u"EAAB a+b&c=d/é"_s;
    const QUrl url(
        u"http://127.0.0.1:1/v25.0/me?fields=id&access_token="_s + MetaGraphClient::encodeToken(token));
    // QUrl renders the same address differently depending on the format: some forms leave the
    // token as EAAB%20a%2Bb%26c%3Dd%2F%C3%A9, others decode part of it. Masking only the raw and
    // the fully encoded token would let the mixed forms through.
    const QStringList texts {
        u"Error transferring "_s + url.toString() + u" - server replied: Not Found"_s,
        u"Error transferring "_s + url.toDisplayString() + u" - server replied"_s,
        url.toString(QUrl::FullyEncoded),
        url.toString(QUrl::DecodeReserved),
        u"raw "_s + token + u" end"_s,
        u"Host requires authentication for "_s + QString::fromLatin1(url.toEncoded()),
    };
    for (const QString& text : texts) {
        const QString redacted = MetaGraphClient::redact(text, token);
        // Looks for pieces of the token, not the whole, so a mask that stops at a space, a plus or
        // an ampersand and leaves the remainder in place is caught as well.
        QVERIFY2(!redacted.contains(u"a+b"_s) && !redacted.contains(u"a%2Bb"_s)
                && !redacted.contains(u"c=d"_s) && !redacted.contains(u"c%3Dd"_s)
                && !redacted.contains(u"EAAB"_s),
            qPrintable(redacted));
        QVERIFY(redacted.contains(u"***"_s));
    }
    // Text without a token comes back unchanged. An access_token parameter is masked even when its
    // value is a different token, and only up to the next ampersand, so y=1 survives.
    QCOMPARE(MetaGraphClient::redact(u"no secret here"_s, token), u"no secret here"_s);
    QCOMPARE(MetaGraphClient::redact(u"x?access_token=other&y=1"_s, token), u"x?access_token=***&y=1"_s);
}

void MetaGraphClientTest::resolvedPageIdentity()
{
    const MetaGraphClient::ResolvedPage a { u"1"_s, u"A"_s, u"t"_s, u"u"_s };
    MetaGraphClient::ResolvedPage b = a;
    QVERIFY(a == b);
    QCOMPARE(qHash(a), qHash(b));
    // Changes one field at a time from a fresh copy, so each field must count in both equality and
    // the hash. QSet would tolerate equal hashes for different pages; the hash check is stricter
    // and notices a field left out of it.
    for (int field = 0; field < 4; ++field) {
        b = a;
        switch (field) {
        case 0:
            b.id = u"2"_s;
            break;
        case 1:
            b.name = u"B"_s;
            break;
        case 2:
            b.accessToken = u"t2"_s;
            break;
        case 3:
            b.avatarUrl.reset();
            break;
        }
        QVERIFY(a != b);
        QVERIFY(qHash(a) != qHash(b));
    }
    // After the loop b still carries the last change, the cleared avatar, so it differs from a.
    // The duplicate a collapses and two entries remain.
    QCOMPARE(QSet<MetaGraphClient::ResolvedPage>({ a, a, b }).size(), 2);
}

// Supplies a main with a QCoreApplication and no GUI, which gives the network code its event loop.
// The generated moc file is included after it because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(MetaGraphClientTest)
#include "tst_metagraphclient.moc"
