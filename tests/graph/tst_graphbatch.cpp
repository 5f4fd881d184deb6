#include "graph/MetaGraphClient.h"
#include "support/FakeGraphServer.h"
#include "support/TestEnvironment.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSettings>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString batchPath = u"/v25.0/"_s;

QString pageId(int i)
{
    return u"1048576%1"_s.arg(i, 8, 10, QChar(u'0'));
}

// Awkward for a form and a query: "+", "/", "=" and "&" must arrive as written.
QString tokenOf(int i)
{
    return u"EAAB+tok/en=%1&x"_s.arg(i);
}

QDateTime at(int minute)
{
    return QDateTime(QDate(2026, 12, 18), QTime(10, minute), Qt::UTC);
}

MetaGraphClient::BatchOperation conversationsOf(int i)
{
    return { pageId(i) + u"/conversations?fields=unread_count,updated_time"_s, tokenOf(i) };
}

template <typename T> QString describe(const Result<T>& result)
{
    return result
        ? u"success"_s
        : result.error().domain + u' ' + QString::number(result.error().code) + u' ' + result.error().message;
}

using Headers = QList<QPair<QByteArray, QByteArray>>;

Headers header(const QByteArray& name, const QByteArray& value)
{
    return { { name, value } };
}

} // namespace

Q_DECLARE_METATYPE(FakeGraphServer::Reply)

class GraphBatchTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void threePagesInOnePost();
    void operationsFailOnTheirOwn_data();
    void operationsFailOnTheirOwn();
    void batchFailsAsAWhole_data();
    void batchFailsAsAWhole();
    void longListsAreSplit();
    void usageHeadersAreRead_data();
    void usageHeadersAreRead();
    void latestMessageDecodes();

private:
    FakeGraphServer m_graph;
};

void GraphBatchTest::initTestCase()
{
    QVERIFY(TestEnvironment::isIsolated());
    TestEnvironment::setUpApplication();
    for (int i = 0; i < 120; ++i)
        m_graph.addPageToken(tokenOf(i), pageId(i), u"Page %1"_s.arg(i));
}

void GraphBatchTest::init()
{
    m_graph.useAsGraphApi();
    m_graph.clearRequests();
    m_graph.clearReplies();
    m_graph.setBatchHeaders({});
    for (int i = 0; i < 120; ++i)
        m_graph.setConversations(pageId(i), { { u"t_%1"_s.arg(i), i % 3, at(i % 60), {}, {}, {} } });
}

void GraphBatchTest::threePagesInOnePost()
{
    m_graph.setConversations(
        pageId(1), { { u"t_10"_s, 2, at(0), {}, {}, {} }, { u"t_11"_s, 0, at(5), {}, {}, {} } });
    MetaGraphClient client(tokenOf(0));
    const auto answers
        = QCoro::waitFor(client.batch({ conversationsOf(0), conversationsOf(1), conversationsOf(2) }));
    QVERIFY2(answers, qPrintable(describe(answers)));

    const auto posts = m_graph.requestsTo(batchPath);
    QCOMPARE(m_graph.requests().size(), 1);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts[0].method, "POST");
    QCOMPARE(posts[0].operations.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(posts[0].operations[i].path, u"/v25.0/"_s + pageId(i) + u"/conversations"_s);
        QCOMPARE(posts[0].operations[i].queryValue(u"access_token"_s), tokenOf(i));
    }

    QCOMPARE(answers->size(), 3);
    for (const auto& answer : *answers) {
        QVERIFY(answer.completed);
        QCOMPARE(answer.code, 200);
        QVERIFY(!answer.error);
    }
    const auto conversations = MetaGraphClient::decodeConversations(answers->at(1).body);
    QVERIFY(conversations);
    QCOMPARE(conversations->size(), 2);
    // Latest first, as the service orders them; "+0000" offsets read as UTC.
    QCOMPARE(conversations->at(0).id, u"t_11"_s);
    QCOMPARE(conversations->at(0).unreadCount, 0);
    QCOMPARE(conversations->at(1).id, u"t_10"_s);
    QCOMPARE(conversations->at(1).unreadCount, 2);
    QCOMPARE(conversations->at(1).updatedTime, at(0));
}

void GraphBatchTest::operationsFailOnTheirOwn_data()
{
    QTest::addColumn<FakeGraphServer::Reply>("reply");
    QTest::addColumn<bool>("incomplete");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("tokenRejected");
    QTest::addColumn<bool>("rateLimited");

    const auto expired = [] {
        FakeGraphServer::Reply reply = FakeGraphServer::errorEnvelope(400, 190, u"Session has expired"_s);
        reply.body.replace("\"code\":190", "\"code\":190,\"error_subcode\":463");
        return reply;
    };
    QTest::newRow("not run (null)") << FakeGraphServer::Reply {} << true << 0 << false << false;
    QTest::newRow("token expired") << expired() << false << 190 << true << false;
    QTest::newRow("token malformed") << FakeGraphServer::errorEnvelope(
        400, 190, u"Cannot parse access token"_s)
                                     << false << 190 << true << false;
    for (const int code : { 4, 17, 32, 613 })
        QTest::addRow("rate limited %d", code)
            << FakeGraphServer::errorEnvelope(400, code, u"(#%1) Too many calls"_s.arg(code)) << false << code
            << false << true;
    QTest::newRow("permission") << FakeGraphServer::errorEnvelope(403, 10, u"(#10) Permission"_s) << false
                                << 10 << false << false;
}

void GraphBatchTest::operationsFailOnTheirOwn()
{
    QFETCH(FakeGraphServer::Reply, reply);
    QFETCH(bool, incomplete);
    QFETCH(int, code);
    QFETCH(bool, tokenRejected);
    QFETCH(bool, rateLimited);

    if (incomplete)
        m_graph.setIncompleteInBatch(tokenOf(1));
    else
        m_graph.setReply(tokenOf(1), reply, u"conversations"_s);
    MetaGraphClient client(tokenOf(0));
    const auto answers
        = QCoro::waitFor(client.batch({ conversationsOf(0), conversationsOf(1), conversationsOf(2) }));
    m_graph.setIncompleteInBatch(tokenOf(1), false);
    QVERIFY2(answers, qPrintable(describe(answers)));
    QCOMPARE(answers->size(), 3);
    QVERIFY(answers->at(0).completed && !answers->at(0).error);
    QVERIFY(answers->at(2).completed && !answers->at(2).error);

    const auto& failed = answers->at(1);
    QCOMPARE(failed.completed, !incomplete);
    QCOMPARE(failed.error.has_value(), !incomplete);
    if (failed.error) {
        QCOMPARE(failed.error->domain, u"MetaGraph"_s);
        QCOMPARE(failed.error->code, code);
        QCOMPARE(MetaGraphClient::isTokenRejected(*failed.error), tokenRejected);
        QCOMPARE(MetaGraphClient::isRateLimited(*failed.error), rateLimited);
        QVERIFY(!failed.error->message.contains(u"tok/en"_s));
    }
}

void GraphBatchTest::batchFailsAsAWhole_data()
{
    QTest::addColumn<QString>("fallbackToken");
    QTest::addColumn<FakeGraphServer::Reply>("reply");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("code");

    const QString rejected = u"EAABunknown+fallback/token"_s;
    QTest::newRow("fallback token refused") << rejected << FakeGraphServer::Reply {} << u"MetaGraph"_s << 190;
    QTest::newRow("rate limited") << tokenOf(
        0) << FakeGraphServer::errorEnvelope(400, 4, u"(#4) Application request limit reached"_s)
                                  << u"MetaGraph"_s << 4;
    QTest::newRow("not an array") << tokenOf(0)
                                  << FakeGraphServer::Reply { 200, "{\"data\":[]}", "application/json", {} }
                                  << u"Json"_s << 2;
    // Past the 4 MiB limit of a JSON answer: aborted, never read whole.
    QTest::newRow("too large") << tokenOf(
        0) << FakeGraphServer::Reply { 200, QByteArray(5 * 1024 * 1024, ' ') + "[]", "application/json", {} }
                               << u"MetaGraph"_s << MetaGraphClient::tooLargeCode;
    QTest::newRow("refused connection") << tokenOf(0) << FakeGraphServer::Reply {} << u"Network"_s
                                        << int(QNetworkReply::ConnectionRefusedError);
}

void GraphBatchTest::batchFailsAsAWhole()
{
    QFETCH(QString, fallbackToken);
    QFETCH(FakeGraphServer::Reply, reply);
    QFETCH(QString, domain);
    QFETCH(int, code);

    if (domain == u"Network"_s) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        QSettings().setValue(u"graph_api_base_url"_s, u"http://127.0.0.1:%1"_s.arg(probe.serverPort()));
    } else if (!reply.body.isEmpty()) {
        m_graph.setReply(fallbackToken, reply, u"batch"_s);
    }
    MetaGraphClient client(fallbackToken);
    const auto answers = QCoro::waitFor(client.batch({ conversationsOf(0), conversationsOf(1) }));
    QVERIFY(!answers);
    QCOMPARE(answers.error().domain, domain);
    QCOMPARE(answers.error().code, code);
    QCOMPARE(MetaGraphClient::isRateLimited(answers.error()), code == 4 && domain == u"MetaGraph"_s);
    for (const QString& token : { fallbackToken, tokenOf(0), tokenOf(1) })
        QVERIFY2(!answers.error().message.contains(token) && !answers.error().message.contains(u"tok/en"_s),
            qPrintable(answers.error().message));
    if (domain == u"Network"_s)
        QVERIFY2(answers.error().message.contains(u"Graph API"_s), qPrintable(answers.error().message));
}

void GraphBatchTest::longListsAreSplit()
{
    QList<MetaGraphClient::BatchOperation> operations;
    for (int i = 0; i < 120; ++i)
        operations.append(conversationsOf(i));
    MetaGraphClient client(tokenOf(0));
    const auto answers = QCoro::waitFor(client.batch(operations));
    QVERIFY2(answers, qPrintable(describe(answers)));

    const auto posts = m_graph.requestsTo(batchPath);
    QCOMPARE(posts.size(), 3);
    QCOMPARE(posts[0].operations.size(), 50);
    QCOMPARE(posts[1].operations.size(), 50);
    QCOMPARE(posts[2].operations.size(), 20);
    QCOMPARE(answers->size(), 120);
    for (int i = 0; i < 120; ++i) {
        const auto conversations = MetaGraphClient::decodeConversations(answers->at(i).body);
        QVERIFY(conversations && conversations->size() == 1);
        QCOMPARE(conversations->first().id, u"t_%1"_s.arg(i));
    }
}

void GraphBatchTest::usageHeadersAreRead_data()
{
    QTest::addColumn<Headers>("batchHeaders");
    QTest::addColumn<Headers>("operationHeaders");
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("regainMinutes");

    QTest::newRow("none") << Headers {} << Headers {} << 0 << 0;
    QTest::newRow("app usage on the batch")
        << header("x-app-usage", R"({"call_count":28,"total_cputime":95,"total_time":40})") << Headers {}
        << 95 << 0;
    QTest::newRow("page usage on an operation")
        << Headers {}
        << header("X-Page-Usage",
               R"({"call_count":91,"total_cputime":10,"total_time":10,"estimated_time_to_regain_access":7})")
        << 91 << 7;
    QTest::newRow("business use case usage") << header("X-Business-Use-Case-Usage",
        R"({"104857600000001":[{"type":"pages","call_count":100,"total_cputime":25,"total_time":25,"estimated_time_to_regain_access":19}]})")
                                             << header("X-App-Usage",
                                                    R"({"call_count":5,"total_cputime":5,"total_time":5})")
                                             << 100 << 19;
    QTest::newRow("unreadable") << header("X-App-Usage", "not json") << Headers {} << 0 << 0;
}

void GraphBatchTest::usageHeadersAreRead()
{
    QFETCH(Headers, batchHeaders);
    QFETCH(Headers, operationHeaders);
    QFETCH(int, percent);
    QFETCH(int, regainMinutes);

    m_graph.setBatchHeaders(batchHeaders);
    FakeGraphServer::Reply withHeaders { 200, R"({"data":[]})", "application/json; charset=UTF-8",
        operationHeaders };
    m_graph.setReply(tokenOf(1), withHeaders, u"conversations"_s);
    MetaGraphClient client(tokenOf(0));
    const auto answers = QCoro::waitFor(client.batch({ conversationsOf(0), conversationsOf(1) }));
    QVERIFY2(answers, qPrintable(describe(answers)));
    // The batch reply's usage reaches every answer; an operation's own only its answer.
    const MetaGraphClient::Usage merged = answers->at(0).usage.merged(answers->at(1).usage);
    QCOMPARE(merged.highestPercent, percent);
    QCOMPARE(merged.regainAccess, std::chrono::minutes(regainMinutes));
    QVERIFY(answers->at(0).usage.highestPercent <= answers->at(1).usage.highestPercent);
}

void GraphBatchTest::latestMessageDecodes()
{
    m_graph.addIncomingMessage(pageId(3), u"t_3"_s, u"Lan"_s, u"Chào shop"_s);
    MetaGraphClient client(tokenOf(3));
    const auto answers
        = QCoro::waitFor(client.batch({ { u"t_3/messages?fields=message,from&limit=1"_s, tokenOf(3) },
            { u"t_3/messages?fields=message,from&limit=1"_s, tokenOf(4) } }));
    QVERIFY2(answers, qPrintable(describe(answers)));
    const auto messages = MetaGraphClient::decodeLatestMessages(answers->at(0).body);
    QVERIFY(messages);
    QCOMPARE(messages->size(), 1);
    QCOMPARE(messages->first().text, u"Chào shop"_s);
    QCOMPARE(messages->first().senderName, u"Lan"_s);
    QCOMPARE(messages->first().senderId, FakeGraphServer::senderId(u"Lan"_s));
    // Another Page's token may not read this conversation.
    QVERIFY(answers->at(1).error);
}

QTEST_GUILESS_MAIN(GraphBatchTest)
#include "tst_graphbatch.moc"
