#include "app/ContentView.h"
#include "app/TessaroApp.h"
#include "app/UnreadWatch.h"
#include "diagnostics/LauncherBadge.h"
#include "diagnostics/NotificationService.h"
#include "screens/AccountBadge.h"
#include "screens/MainWidget.h"
#include "screens/PageBadge.h"
#include "screens/PageRail.h"
#include "screens/UnreadBubble.h"
#include "storage/DataStore.h"
#include "storage/KeychainService.h"
#include "support/FakeGraphServer.h"
#include "support/FakeNotificationServer.h"
#include "support/ManualScheduler.h"
#include "support/SampleRecords.h"
#include "support/StoredSecrets.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeManager.h"
#include "viewmodels/AccountsViewModel.h"
#include "viewmodels/PagesViewModel.h"
#include "viewmodels/UnreadPoller.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
FakeGraphServer::Conversation waiting(const QString& id, int unread)
{
    return { id, unread, QDateTime::currentDateTimeUtc().addSecs(-3600),
        FakeGraphServer::senderId(u"Khách"_s), u"Khách"_s, u"Cho mình hỏi giá"_s };
}
} // namespace

class TestUnreadWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void countsReachTheRailsTheTitleAndTheLauncher();
    void aNewMessageIsAnnouncedUnlessMuted();
    void clickingTheNotificationOpensItsPage();
    void aRejectedTokenMarksItsPage();

private:
    QList<PageBadge*> pageBadges() const;
    // Runs the poller's ticks until `done` holds.
    template <typename F> bool pollUntil(F done);
    MainWidget& mainWidget() const { return m_app->contentView().mainWidget(); }

    FakeGraphServer m_graph;
    std::unique_ptr<FakeNotificationServer> m_server;
    KeychainService m_keychain;
    std::unique_ptr<DataStore> m_store;
    std::unique_ptr<TessaroApp> m_app;
    std::unique_ptr<ManualScheduler> m_clock;
    std::unique_ptr<UnreadPoller> m_poller;
    std::unique_ptr<NotificationService> m_service;
    std::unique_ptr<LauncherBadge> m_launcher;
    std::unique_ptr<UnreadWatch> m_watch;

    Account m_lan;
    Account m_minh;
    QList<PageConfig> m_pages;
};

void TestUnreadWatch::initTestCase()
{
    QVERIFY(TestEnvironment::isIsolated());
    TessaroApp::setUpApplication();
    m_graph.useAsGraphApi();
}

void TestUnreadWatch::init()
{
    QSettings().remove(QLatin1StringView(UnreadWatch::mutedPagesKey));
    const QString folder = TestEnvironment::dataFolder() + u"/unread"_s;
    QDir(folder).removeRecursively();
    m_store = std::make_unique<DataStore>(folder, m_keychain);
    m_lan = sampleAccount(u"Lan"_s);
    m_minh = sampleAccount(u"Minh"_s);
    m_pages.clear();
    const QList<std::pair<const Account*, int>> layout { { &m_lan, 2 }, { &m_lan, 0 }, { &m_minh, 1 } };
    for (const auto& [account, unread] : layout) {
        const QString pageId = QString::number(910 + m_pages.size());
        PageConfig page = samplePage(*account, pageId);
        page.pageName = u"Trang "_s + pageId;
        page.pageToken = u"EAAUnread"_s + pageId;
        m_graph.addPageToken(page.pageToken, pageId, page.pageName);
        QList<FakeGraphServer::Conversation> conversations;
        for (int i = 0; i < 3; ++i)
            conversations.append(waiting(u"t_%1_%2"_s.arg(pageId).arg(i), i < unread ? 1 : 0));
        m_graph.setConversations(pageId, conversations);
        m_pages.append(page);
    }
    StoredSecrets::saveAccounts(*m_store, { m_lan, m_minh });
    StoredSecrets::savePages(*m_store, m_pages);

    m_server = std::make_unique<FakeNotificationServer>();
    QVERIFY(m_server->isRegistered());
    m_app = std::make_unique<TessaroApp>(ThemeManager::shared(), *m_store);
    m_app->show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_app->window()));
    m_clock = std::make_unique<ManualScheduler>();
    m_poller = std::make_unique<UnreadPoller>(*m_store, m_clock->scheduler());
    m_service = std::make_unique<NotificationService>();
    QSignalSpy answered(m_service.get(), &NotificationService::permissionAnswered);
    m_service->requestPermission();
    QVERIFY(answered.wait());
    m_launcher = std::make_unique<LauncherBadge>();
    m_watch = std::make_unique<UnreadWatch>(
        mainWidget(), m_app->window(), *m_store, *m_poller, *m_service, *m_launcher);
}

void TestUnreadWatch::cleanup()
{
    m_watch.reset();
    m_launcher.reset();
    m_service.reset();
    m_poller.reset();
    m_app.reset();
    m_store.reset();
    m_server.reset();
}

QList<PageBadge*> TestUnreadWatch::pageBadges() const
{
    return mainWidget().pageRail()->findChildren<PageBadge*>();
}

template <typename F> bool TestUnreadWatch::pollUntil(F done)
{
    // Two rounds at most; between ticks, time for the answers to arrive.
    for (int tick = 0; tick <= 2 * UnreadPoller::ticksPerRound; ++tick) {
        m_clock->runPending();
        if (QTest::qWaitFor(done, 500))
            return true;
    }
    return false;
}

void TestUnreadWatch::countsReachTheRailsTheTitleAndTheLauncher()
{
    QVERIFY(pollUntil([&] { return m_launcher->count() == 3; }));
    // Shown as "(3) — Tessaro".
    QCOMPARE(m_app->window().windowTitle(), u"(3)"_s);

    QHash<QString, QString> accountBubbles;
    for (AccountBadge* badge : mainWidget().accountRail()->findChildren<AccountBadge*>())
        accountBubbles.insert(badge->account().name, badge->unreadBubble()->text());
    QCOMPARE(accountBubbles, (QHash<QString, QString> { { u"Lan"_s, u"2"_s }, { u"Minh"_s, u"1"_s } }));

    mainWidget().accountsViewModel().selectAccount(m_lan);
    QHash<QString, QString> pageBubbles;
    for (PageBadge* badge : pageBadges())
        pageBubbles.insert(badge->page().pageId, badge->unreadBubble()->text());
    QCOMPARE(pageBubbles, (QHash<QString, QString> { { u"910"_s, u"2"_s }, { u"911"_s, QString() } }));

    // A deleted Page's count leaves the sums.
    mainWidget().pagesViewModel().deletePage(m_pages[0]);
    QTRY_COMPARE(m_launcher->count(), 1);
    QCOMPARE(m_app->window().windowTitle(), u"(1)"_s);
}

void TestUnreadWatch::aNewMessageIsAnnouncedUnlessMuted()
{
    QVERIFY(pollUntil([&] { return m_launcher->count() == 3; }));
    mainWidget().accountsViewModel().selectAccount(m_lan);

    m_graph.addIncomingMessage(u"911"_s, u"t_911_0"_s, u"Hà"_s, u"Còn size M không ạ?"_s);
    QVERIFY(pollUntil([&] { return !m_server->notifications().isEmpty(); }));
    const FakeNotificationServer::Notification shown = m_server->notifications().first();
    QCOMPARE(shown.summary, u"Trang 911"_s);
    QCOMPARE(shown.body, u"Hà: Còn size M không ạ?"_s);
    // The Page's cached picture, once there is one.
    QCOMPARE(shown.hints.contains(u"image-path"_s), QFile::exists(m_store->localAvatarPath(u"911"_s)));

    // Muted from its badge's menu: stored, and its news is not announced.
    auto* rail = qobject_cast<PageRail*>(mainWidget().pageRail());
    Q_EMIT rail->muteRequested(m_pages[1], true);
    QCOMPARE(QSettings().value(QLatin1StringView(UnreadWatch::mutedPagesKey)).toStringList(),
        QStringList { m_pages[1].id.toString(QUuid::WithoutBraces) });
    m_graph.addIncomingMessage(u"911"_s, u"t_911_1"_s, u"Hà"_s, u"Alo shop"_s);
    m_graph.addIncomingMessage(u"912"_s, u"t_912_1"_s, u"Tuấn"_s, u"Ship tới Huế được không?"_s);
    QVERIFY(pollUntil([&] { return m_server->notifications().size() == 2; }));
    // The muted Page's message came in the same round, before the other one's.
    QCOMPARE(m_server->notifications().last().summary, u"Trang 912"_s);
    QCOMPARE(m_server->notifications().size(), 2);
}

void TestUnreadWatch::clickingTheNotificationOpensItsPage()
{
    QVERIFY(pollUntil([&] { return m_launcher->count() == 3; }));
    m_graph.addIncomingMessage(u"912"_s, u"t_912_2"_s, u"Tuấn"_s, u"Alo"_s);
    QVERIFY(pollUntil([&] { return !m_server->notifications().isEmpty(); }));
    QVERIFY(!mainWidget().pagesViewModel().selectedPage());

    QSignalSpy activated(m_service.get(), &NotificationService::activated);
    m_server->invokeAction(m_server->notifications().first().id, u"default"_s);
    QVERIFY(activated.wait());
    QCOMPARE(mainWidget().accountsViewModel().selectedAccount()->id, m_minh.id);
    QCOMPARE(mainWidget().pagesViewModel().selectedPage()->id, m_pages[2].id);
    QVERIFY(mainWidget().isShowingInbox());
}

void TestUnreadWatch::aRejectedTokenMarksItsPage()
{
    mainWidget().accountsViewModel().selectAccount(m_lan);
    m_graph.addExpiredToken(m_pages[1].pageToken);
    QVERIFY(pollUntil([&] {
        const QList<PageConfig> pages = mainWidget().pagesViewModel().pages();
        return pages.size() == 2 && !pages[1].isConnected;
    }));
    QVERIFY(mainWidget().pagesViewModel().pages()[0].isConnected);
    DataStore nextStart(m_store->storageDirectory(), m_keychain);
    QCOMPARE(nextStart.pages(m_lan.id)[1].isConnected, false);
}

int main(int argc, char* argv[])
{
    // Clicking a notification opens an inbox: the web engine wants the process prepared.
    TessaroApp::prepareProcess();
    QApplication app(argc, argv);
    TestEnvironment::setUpApplication();
    TestUnreadWatch test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_unreadwatch.moc"
