#include "storage/DataStore.h"
#include "support/FakeGraphServer.h"
#include "support/LogLines.h"
#include "support/ManualScheduler.h"
#include "support/SampleRecords.h"
#include "support/StoredSecrets.h"
#include "support/TestEnvironment.h"
#include "viewmodels/NetworkWatch.h"
#include "viewmodels/SleepWatch.h"
#include "viewmodels/UnreadPoller.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString batchPath = u"/v25.0/"_s;

// A customer's earlier conversation, some hours ago.
FakeGraphServer::Conversation earlier(const QString& id, int unread, int hoursAgo)
{
    return { id, unread,
        QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - hoursAgo * 3600, Qt::UTC),
        FakeGraphServer::senderId(u"Khách"_s), u"Khách"_s, u"Cho mình hỏi giá"_s };
}

// The conversation ids or Page ids a batch asked for, in order.
QStringList askedFor(const FakeGraphServer::Request& batch)
{
    QStringList ids;
    for (const FakeGraphServer::Request& operation : batch.operations)
        ids.append(operation.path.section(u'/', 2, 2));
    return ids;
}

bool asksForConversations(const FakeGraphServer::Request& batch)
{
    return !batch.operations.isEmpty() && batch.operations.first().path.endsWith(u"/conversations"_s);
}

// The pauses the poller has logged, in seconds, in order.
QList<int> loggedPauses()
{
    static const QRegularExpression pause(u"^Unread polling of account \\S+ pauses for (\\d+) s$"_s);
    QList<int> pauses;
    for (const LogLines::Line& line : LogLines::today())
        if (const auto match = pause.match(line.message); match.hasMatch())
            pauses.append(match.captured(1).toInt());
    return pauses;
}

// NetworkManager's State property, as the daemon offers it on the bus.
class FakeNetworkManager : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.NetworkManager")
    Q_PROPERTY(uint State READ state)

public:
    FakeNetworkManager(QObject* parent, uint state)
        : QDBusAbstractAdaptor(parent)
        , m_state(state)
    {
    }
    uint state() const { return m_state; }

private:
    uint m_state;
};

} // namespace

class UnreadPollerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void oneCallPerAccountPerRound();
    void newMessagesAfterTheBaseline_data();
    void newMessagesAfterTheBaseline();
    void tokenRejectedOnceThenAccepted_data();
    void tokenRejectedOnceThenAccepted();
    void backsOffAndRecovers_data();
    void backsOffAndRecovers();
    void offlineSendsNothingUntilOnline();
    void pollNowNeverOverlapsARound();
    void theShownPageEveryTick();
    void settingOffSendsNothing();
    void wakingFromSleepPollsAtOnce();
    void networkManagersStateTellsOnline();

private:
    // `accounts` accounts of `pages` Pages each, stored with their tokens and known to the
    // server, each Page with one read and one unread conversation.
    QList<PageConfig> storeWorld(int accounts, int pages);
    QList<FakeGraphServer::Request> batches() const { return m_graph.requestsTo(batchPath); }
    QList<FakeGraphServer::Request> conversationBatches() const;
    // Runs one tick (15 s) at a time, `ticks` times.
    void advance(int ticks);

    DataStore& m_store = DataStore::shared();
    FakeGraphServer m_graph;
    ManualScheduler m_clock;
    int m_nextPage = 0;
};

void UnreadPollerTest::initTestCase()
{
    QVERIFY(TestEnvironment::isIsolated());
    TestEnvironment::setUpApplication();
    QVERIFY(m_graph.port() != 0);
}

void UnreadPollerTest::init()
{
    m_graph.useAsGraphApi();
    m_graph.clearRequests();
    m_graph.clearReplies();
    m_graph.setBatchHeaders({});
    m_graph.setHoldAnswers(false);
    m_clock = ManualScheduler();
    StoredSecrets::saveAccounts(m_store, {});
    StoredSecrets::savePages(m_store, {});
    LogLines::clearToday();
}

void UnreadPollerTest::cleanup()
{
    QSettings().remove(u"unread_polling"_s);
}

QList<PageConfig> UnreadPollerTest::storeWorld(int accounts, int pages)
{
    QList<Account> accountList;
    QList<PageConfig> pageList;
    for (int a = 0; a < accounts; ++a) {
        const Account account = sampleAccount(u"Tài khoản %1"_s.arg(a));
        accountList.append(account);
        for (int p = 0; p < pages; ++p) {
            PageConfig page = samplePage(account, u"1042%1"_s.arg(++m_nextPage, 11, 10, QChar(u'0')));
            page.pageToken = u"EAAB+page/token="_s + page.pageId;
            m_graph.addPageToken(page.pageToken, page.pageId, page.pageName);
            m_graph.setConversations(page.pageId,
                { earlier(u"t_"_s + page.pageId + u"_read"_s, 0, 3),
                    earlier(u"t_"_s + page.pageId + u"_unread"_s, 2, 2) });
            pageList.append(page);
        }
    }
    StoredSecrets::saveAccounts(m_store, accountList);
    StoredSecrets::savePages(m_store, pageList);
    return pageList;
}

QList<FakeGraphServer::Request> UnreadPollerTest::conversationBatches() const
{
    QList<FakeGraphServer::Request> out;
    for (const FakeGraphServer::Request& batch : batches())
        if (asksForConversations(batch))
            out.append(batch);
    return out;
}

void UnreadPollerTest::advance(int ticks)
{
    for (int i = 0; i < ticks; ++i) {
        QCOMPARE(m_clock.pending().size(), 1);
        QCOMPARE(m_clock.pending().first().delay, UnreadPoller::tickInterval);
        m_clock.runPending();
    }
}

void UnreadPollerTest::oneCallPerAccountPerRound()
{
    // 100 Pages in 5 accounts.
    QList<PageConfig> pages = storeWorld(5, 20);
    UnreadPoller poller(m_store, m_clock.scheduler());
    QSignalSpy countsChanged(&poller, &UnreadPoller::unreadCountsChanged);
    QCOMPARE(m_clock.pending().size(), 1);
    QCOMPARE(m_clock.pending().first().delay, 0ms);
    m_clock.runPending();

    QTRY_VERIFY(
        std::ranges::all_of(pages, [&](const PageConfig& p) { return poller.unreadCount(p.id) == 1; }));
    QCOMPARE(batches().size(), 5);
    QCOMPARE(m_graph.requests().size(), 5);
    for (const FakeGraphServer::Request& batch : batches())
        QCOMPARE(batch.operations.size(), 20);
    QVERIFY(!countsChanged.isEmpty());

    // The list is read again at every tick: a removed Page is dropped at once, an added one is
    // in the next round.
    const PageConfig removed = pages.takeFirst();
    PageConfig added = samplePage(sampleAccount(u"-"_s), u"104299999999999"_s);
    added.accountId = removed.accountId;
    added.pageToken = u"EAAB+added"_s;
    m_graph.addPageToken(added.pageToken, added.pageId, added.pageName);
    m_graph.setConversations(added.pageId, { earlier(u"t_added_"_s + added.pageId, 4, 1) });
    QList<PageConfig> stored = m_store.loadPages();
    stored.removeIf([&](const PageConfig& p) { return p.id == removed.id; });
    stored.append(added);
    StoredSecrets::savePages(m_store, stored);
    countsChanged.clear();

    advance(3);
    QCOMPARE(poller.unreadCount(removed.id), 0);
    QCOMPARE(countsChanged.size(), 1);
    QVERIFY(m_graph.roundTrip());
    QCOMPARE(batches().size(), 5);

    advance(1);
    QTRY_COMPARE(poller.unreadCount(added.id), 1);
    QCOMPARE(batches().size(), 10);
    int withAdded = 0;
    for (qsizetype i = 5; i < 10; ++i) {
        const QStringList asked = askedFor(batches().at(i));
        QCOMPARE(asked.size(), 20);
        QVERIFY(!asked.contains(removed.pageId));
        withAdded += asked.contains(added.pageId) ? 1 : 0;
    }
    QCOMPARE(withAdded, 1);
}

void UnreadPollerTest::newMessagesAfterTheBaseline_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("countChanges");

    // Every row also has the customer of an unread conversation write again ("Còn hàng không?"),
    // which changes no count: it is announced after the row's own change is dealt with.
    QTest::newRow("a customer writes in a read conversation")
        << u"customer"_s << QStringList { u"Chào shop"_s, u"Còn hàng không?"_s } << true;
    QTest::newRow("the Page replies in an unread one")
        << u"page reply"_s << QStringList { u"Còn hàng không?"_s } << false;
    QTest::newRow("read on the phone") << u"read"_s << QStringList { u"Còn hàng không?"_s } << true;
    QTest::newRow("nothing else") << QString() << QStringList { u"Còn hàng không?"_s } << false;
}

void UnreadPollerTest::newMessagesAfterTheBaseline()
{
    QFETCH(QString, change);
    QFETCH(QStringList, texts);
    QFETCH(bool, countChanges);

    const PageConfig page = storeWorld(1, 1).first();
    const QString read = u"t_"_s + page.pageId + u"_read"_s;
    const QString unread = u"t_"_s + page.pageId + u"_unread"_s;
    const QString again = u"t_"_s + page.pageId + u"_again"_s;
    QList<FakeGraphServer::Conversation> conversations = m_graph.conversations(page.pageId);
    conversations.append(earlier(again, 1, 5));
    m_graph.setConversations(page.pageId, conversations);

    UnreadPoller poller(m_store, m_clock.scheduler());
    QSignalSpy countsChanged(&poller, &UnreadPoller::unreadCountsChanged);
    QSignalSpy messages(&poller, &UnreadPoller::newMessage);
    m_clock.runPending();
    // The first answer is the baseline: its unread conversations are no news.
    QTRY_COMPARE(poller.unreadCount(page.id), 2);
    QCOMPARE(countsChanged.size(), 1);

    if (change == u"customer"_s) {
        m_graph.addIncomingMessage(page.pageId, read, u"Lan"_s, u"Chào shop"_s);
    } else if (change == u"page reply"_s) {
        m_graph.addPageReply(page.pageId, unread, u"Dạ shop chào bạn"_s);
    } else if (change == u"read"_s) {
        QList<FakeGraphServer::Conversation> now = m_graph.conversations(page.pageId);
        for (FakeGraphServer::Conversation& conversation : now)
            if (conversation.id == unread) {
                conversation.unreadCount = 0;
                conversation.updatedTime = conversation.updatedTime.addSecs(60);
            }
        m_graph.setConversations(page.pageId, now);
    }
    m_graph.addIncomingMessage(page.pageId, again, u"Minh"_s, u"Còn hàng không?"_s);
    advance(UnreadPoller::ticksPerRound);

    // One latest-message request for the changed conversations of the round: no announcement
    // follows once the last one of the round is there.
    QTRY_COMPARE(messages.size(), texts.size());
    QStringList announced;
    for (const QList<QVariant>& arguments : messages) {
        QCOMPARE(qvariant_cast<PageConfig>(arguments.at(0)).id, page.id);
        announced.append(arguments.at(2).toString());
    }
    std::ranges::sort(announced);
    std::ranges::sort(texts);
    QCOMPARE(announced, texts);
    for (const QList<QVariant>& arguments : messages)
        QCOMPARE(
            arguments.at(1).toString(), arguments.at(2).toString() == u"Chào shop"_s ? u"Lan"_s : u"Minh"_s);
    QCOMPARE(countsChanged.size(), countChanges ? 2 : 1);

    // The baseline round asked for no message; the second asked only for changed conversations.
    const auto all = batches();
    QCOMPARE(all.size(), 3);
    QVERIFY(asksForConversations(all.at(0)) && asksForConversations(all.at(1)));
    QStringList expected { again };
    if (change == u"customer"_s)
        expected.prepend(read);
    if (change == u"page reply"_s)
        expected.prepend(unread);
    QStringList asked = askedFor(all.at(2));
    std::ranges::sort(asked);
    std::ranges::sort(expected);
    QCOMPARE(asked, expected);
}

void UnreadPollerTest::tokenRejectedOnceThenAccepted_data()
{
    QTest::addColumn<int>("expiredPage");
    // The first Page's token is also the batch's own: the whole batch is refused, and the next
    // tick tries again with the other Page's.
    QTest::newRow("the batch's own token") << 0;
    QTest::newRow("another Page's token") << 1;
}

void UnreadPollerTest::tokenRejectedOnceThenAccepted()
{
    QFETCH(int, expiredPage);
    const QList<PageConfig> pages = storeWorld(1, 2);
    const PageConfig& expired = pages.at(expiredPage);
    const PageConfig& valid = pages.at(1 - expiredPage);
    m_graph.addExpiredToken(expired.pageToken);

    UnreadPoller poller(m_store, m_clock.scheduler());
    QSignalSpy messages(&poller, &UnreadPoller::newMessage);
    QSignalSpy rejected(&poller, &UnreadPoller::tokenRejected);
    QSignalSpy accepted(&poller, &UnreadPoller::tokenAccepted);
    m_clock.runPending();
    QTRY_COMPARE(rejected.size(), 1);
    QCOMPARE(qvariant_cast<PageConfig>(rejected.first().first()).id, expired.id);
    if (expiredPage == 0)
        advance(1);
    QTRY_COMPARE(poller.unreadCount(valid.id), 1);

    // Still refused a round later: not announced again.
    m_graph.addIncomingMessage(valid.pageId, u"t_new_"_s + valid.pageId, u"Lan"_s, u"Chào shop"_s);
    advance(UnreadPoller::ticksPerRound);
    QTRY_COMPARE(messages.size(), 1);
    QCOMPARE(poller.unreadCount(valid.id), 2);
    QCOMPARE(rejected.size(), 1);
    QVERIFY(accepted.isEmpty());

    m_graph.addPageToken(expired.pageToken, expired.pageId, expired.pageName);
    advance(UnreadPoller::ticksPerRound);
    QTRY_COMPARE(accepted.size(), 1);
    QCOMPARE(qvariant_cast<PageConfig>(accepted.first().first()).id, expired.id);
    QCOMPARE(poller.unreadCount(expired.id), 1);
    QCOMPARE(rejected.size(), 1);
}

void UnreadPollerTest::backsOffAndRecovers_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QList<int>>("pauses"); // seconds, one per failed round in a row

    QTest::newRow("batch rate limited (#4)") << u"batch 4"_s << QList<int> { 120, 240, 480, 960, 960 };
    QTest::newRow("operation rate limited (#613)") << u"operation 613"_s << QList<int> { 120, 240 };
    QTest::newRow("operation rate limited (#17)") << u"operation 17"_s << QList<int> { 120 };
    QTest::newRow("app usage at 95 %") << u"usage"_s << QList<int> { 120, 240 };
    QTest::newRow("regain access in 7 min") << u"regain"_s << QList<int> { 420, 420, 480 };
    QTest::newRow("no answer") << u"transport"_s << QList<int> { 120, 240 };
}

void UnreadPollerTest::backsOffAndRecovers()
{
    QFETCH(QString, cause);
    QFETCH(QList<int>, pauses);

    const PageConfig page = storeWorld(1, 1).first();
    SilentServer silent;
    const auto breakIt = [&] {
        if (cause == u"batch 4"_s)
            m_graph.setReply(page.pageToken,
                FakeGraphServer::errorEnvelope(400, 4, u"(#4) Application request limit reached"_s),
                u"batch"_s);
        else if (cause.startsWith(u"operation"_s))
            m_graph.setReply(page.pageToken,
                FakeGraphServer::errorEnvelope(400, cause.section(u' ', 1).toInt(), u"Too many calls"_s),
                u"conversations"_s);
        else if (cause == u"usage"_s)
            m_graph.setBatchHeaders(
                { { "X-App-Usage", R"({"call_count":95,"total_cputime":20,"total_time":20})" } });
        else if (cause == u"regain"_s)
            m_graph.setBatchHeaders({ { "X-Business-Use-Case-Usage",
                R"({"1":[{"type":"pages","call_count":40,"total_cputime":10,"total_time":10,"estimated_time_to_regain_access":7}]})" } });
        else
            silent.useAsGraphApi();
    };
    // Requests that reached a server: the fake Graph API, or the silent one that lets them time out.
    const auto requestCount = [&] { return int(conversationBatches().size()) + silent.connectionCount(); };
    breakIt();

    UnreadPoller poller(m_store, m_clock.scheduler(), MetaGraphTimeouts { 200ms, 400ms });
    QSignalSpy messages(&poller, &UnreadPoller::newMessage);
    m_clock.runPending();
    for (qsizetype i = 0; i < pauses.size(); ++i) {
        QTRY_COMPARE(loggedPauses().size(), i + 1);
        QCOMPARE(loggedPauses().last(), pauses.at(i));
        const int before = requestCount();
        // Not one request before the pause is over (a tick is 15 s), one right after.
        advance(pauses.at(i) / 15);
        QVERIFY(m_graph.roundTrip());
        QCOMPARE(requestCount(), before);
        if (i + 1 == pauses.size()) {
            m_graph.clearReplies();
            m_graph.setBatchHeaders({});
            m_graph.useAsGraphApi();
            m_graph.addIncomingMessage(page.pageId, u"t_back_"_s + page.pageId, u"Lan"_s, u"Chào shop"_s);
        }
        advance(1);
        QTRY_COMPARE(requestCount(), before + 1);
    }

    // One clean round, and the normal pace is back. (Where the failing rounds were answered,
    // the new conversation is news, announced at the round's end.)
    QTRY_COMPARE(poller.unreadCount(page.id), 2);
    if (cause == u"usage"_s || cause == u"regain"_s)
        QTRY_COMPARE(messages.size(), 1);
    const int before = requestCount();
    advance(UnreadPoller::ticksPerRound - 1);
    QVERIFY(m_graph.roundTrip());
    QCOMPARE(requestCount(), before);
    advance(1);
    QTRY_COMPARE(requestCount(), before + 1);
    QCOMPARE(loggedPauses().size(), pauses.size());
    for (const LogLines::Line& line : LogLines::today())
        QVERIFY2(!line.message.contains(page.pageToken) && !line.message.contains(u"page/token"_s)
                && !line.message.contains(u"page%2Ftoken"_s),
            qPrintable(LogLines::text(line)));
}

void UnreadPollerTest::offlineSendsNothingUntilOnline()
{
    const QList<PageConfig> pages = storeWorld(2, 2);
    UnreadPoller poller(m_store, m_clock.scheduler());
    poller.setOnline(false);
    QVERIFY(!poller.isOnline());
    m_clock.runPending();
    advance(2 * UnreadPoller::ticksPerRound);
    QVERIFY(m_graph.roundTrip());
    QCOMPARE(m_graph.requests().size(), 0);
    QCOMPARE(poller.unreadCount(pages.first().id), 0);

    // Going online polls at once, without waiting for a tick.
    poller.setOnline(true);
    QTRY_COMPARE(poller.unreadCount(pages.last().id), 1);
    QCOMPARE(batches().size(), 2);
}

void UnreadPollerTest::pollNowNeverOverlapsARound()
{
    const PageConfig page = storeWorld(1, 1).first();
    UnreadPoller poller(m_store, m_clock.scheduler());
    m_graph.setHoldAnswers(true);
    m_clock.runPending();
    QTRY_COMPARE(batches().size(), 1);

    // The round is still out: neither pollNow() nor a due tick sends another.
    poller.pollNow();
    advance(UnreadPoller::ticksPerRound);
    QVERIFY(m_graph.roundTrip());
    QCOMPARE(batches().size(), 1);

    m_graph.setHoldAnswers(false);
    m_graph.releaseHeldAnswers();
    QTRY_COMPARE(poller.unreadCount(page.id), 1);
    m_graph.addIncomingMessage(page.pageId, u"t_now_"_s + page.pageId, u"Lan"_s, u"Chào shop"_s);
    poller.pollNow();
    QTRY_COMPARE(poller.unreadCount(page.id), 2);
    QCOMPARE(conversationBatches().size(), 2);
}

void UnreadPollerTest::theShownPageEveryTick()
{
    const QList<PageConfig> pages = storeWorld(1, 3);
    const PageConfig& shown = pages.at(1);
    UnreadPoller poller(m_store, m_clock.scheduler());
    QSignalSpy messages(&poller, &UnreadPoller::newMessage);
    poller.setShownPage(shown.id);
    m_clock.runPending();
    QTRY_COMPARE(poller.unreadCount(shown.id), 1);

    // Each tick has news on the shown Page; once it is announced, that tick's work is done.
    for (int tick = 1; tick <= UnreadPoller::ticksPerRound; ++tick) {
        m_graph.addIncomingMessage(
            shown.pageId, u"t_tick%1_"_s.arg(tick) + shown.pageId, u"Lan"_s, u"Tin %1"_s.arg(tick));
        advance(1);
        QTRY_COMPARE(messages.size(), tick);
        QCOMPARE(poller.unreadCount(shown.id), 1 + tick);
    }
    QList<qsizetype> sizes;
    for (const FakeGraphServer::Request& batch : conversationBatches())
        sizes.append(batch.operations.size());
    QCOMPARE(sizes, (QList<qsizetype> { 3, 1, 1, 1, 3 }));
    QCOMPARE(askedFor(conversationBatches().at(1)), QStringList { shown.pageId });

    // No Page on screen: only the rounds.
    poller.setShownPage(std::nullopt);
    advance(UnreadPoller::ticksPerRound - 1);
    QVERIFY(m_graph.roundTrip());
    QCOMPARE(conversationBatches().size(), 5);
}

void UnreadPollerTest::settingOffSendsNothing()
{
    storeWorld(1, 2);
    QSettings().setValue(u"unread_polling"_s, false);
    UnreadPoller poller(m_store, m_clock.scheduler());
    QVERIFY(!poller.isEnabled());
    poller.pollNow();
    poller.setOnline(false);
    poller.setOnline(true);
    QVERIFY(m_clock.pending().isEmpty());
    QVERIFY(m_graph.roundTrip());
    QCOMPARE(m_graph.requests().size(), 0);
}

void UnreadPollerTest::wakingFromSleepPollsAtOnce()
{
    // logind on the private session bus: another connection owning its name.
    QDBusConnection logind = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-logind"_s);
    QVERIFY(logind.isConnected());
    QVERIFY(logind.registerService(u"org.freedesktop.login1"_s));
    const auto prepareForSleep = [&logind](bool sleeping) {
        QDBusMessage signal = QDBusMessage::createSignal(
            u"/org/freedesktop/login1"_s, u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s);
        signal << sleeping;
        QVERIFY(logind.send(signal));
    };

    const PageConfig page = storeWorld(1, 1).first();
    UnreadPoller poller(m_store, m_clock.scheduler());
    SleepWatch watch(QDBusConnection::sessionBus());
    QVERIFY(watch.isWatching());
    QSignalSpy woke(&watch, &SleepWatch::wokeUp);
    connect(&watch, &SleepWatch::wokeUp, &poller, &UnreadPoller::pollNow);
    m_clock.runPending();
    QTRY_COMPARE(poller.unreadCount(page.id), 1);

    m_graph.addIncomingMessage(page.pageId, u"t_wake_"_s + page.pageId, u"Lan"_s, u"Chào shop"_s);
    prepareForSleep(true);
    prepareForSleep(false);
    QTRY_COMPARE(woke.size(), 1);
    QTRY_COMPARE(poller.unreadCount(page.id), 2);
    QCOMPARE(conversationBatches().size(), 2);
    QCOMPARE(woke.size(), 1);

    logind.unregisterService(u"org.freedesktop.login1"_s);
    QDBusConnection::disconnectFromBus(u"fake-logind"_s);
}

void UnreadPollerTest::networkManagersStateTellsOnline()
{
    // Without NetworkManager on the bus: online, and it stays so.
    {
        NetworkWatch watch(QDBusConnection::sessionBus());
        QVERIFY(watch.isOnline());
    }

    QDBusConnection daemon = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"fake-nm"_s);
    QVERIFY(daemon.isConnected());
    QObject manager;
    new FakeNetworkManager(&manager, 20); // NM_STATE_DISCONNECTED
    QVERIFY(daemon.registerObject(u"/org/freedesktop/NetworkManager"_s, &manager,
        QDBusConnection::ExportAdaptors | QDBusConnection::ExportAllProperties));
    QVERIFY(daemon.registerService(u"org.freedesktop.NetworkManager"_s));
    const auto announce = [&daemon](uint state) {
        QDBusMessage signal = QDBusMessage::createSignal(
            u"/org/freedesktop/NetworkManager"_s, u"org.freedesktop.NetworkManager"_s, u"StateChanged"_s);
        signal << state;
        QVERIFY(daemon.send(signal));
    };

    NetworkWatch watch(QDBusConnection::sessionBus());
    QSignalSpy changes(&watch, &NetworkWatch::onlineChanged);
    // Asked without waiting: the answer comes through the event loop.
    QVERIFY(watch.isOnline());
    QTRY_COMPARE(changes.size(), 1);
    QVERIFY(!watch.isOnline());
    announce(60); // NM_STATE_CONNECTED_SITE: a network, no known route out
    QTRY_COMPARE(changes.size(), 2);
    QVERIFY(watch.isOnline());
    announce(10); // NM_STATE_ASLEEP
    QTRY_COMPARE(changes.size(), 3);
    QVERIFY(!watch.isOnline());
    announce(70);
    QTRY_COMPARE(changes.size(), 4);
    QCOMPARE(changes.last().first().toBool(), true);

    daemon.unregisterService(u"org.freedesktop.NetworkManager"_s);
    QDBusConnection::disconnectFromBus(u"fake-nm"_s);
}

QTEST_GUILESS_MAIN(UnreadPollerTest)
#include "tst_unreadpoller.moc"
