#include "AccountScreensFixture.h"
#include "app/AboutDialog.h"
#include "app/ContentView.h"
#include "app/TessaroApp.h"
#include "inbox/InboxPane.h"
#include "screens/AccountRail.h"
#include "screens/DataNotices.h"
#include "screens/FooterBar.h"
#include "screens/InboxActions.h"
#include "screens/MainWidget.h"
#include "screens/MessageBar.h"
#include "screens/PageRail.h"
#include "screens/RailToolButton.h"
#include "storage/DataStore.h"
#include "storage/KeychainService.h"
#include "support/FakeBusinessSuite.h"
#include "support/SampleRecords.h"
#include "support/StoredSecrets.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeManager.h"
#include "viewmodels/AccountsViewModel.h"
#include "viewmodels/PagesViewModel.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWindow>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// An action's keys in a stable order, as the portable text of each.
QStringList keysOf(const QAction* action)
{
    QStringList keys;
    for (const QKeySequence& key : action->shortcuts())
        keys << key.toString(QKeySequence::PortableText);
    keys.sort();
    return keys;
}

// Counts the close events a widget accepts.
class CloseWatch : public QObject
{
public:
    explicit CloseWatch(QWidget& widget) { widget.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// A path under which no data folder can be made: a file stands at it. Its "/data" is the folder
// that fails.
QString blockedDataFolder()
{
    const QString blocked = TestEnvironment::dataFolder() + u"/blocked"_s;
    QFile file(blocked);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot make the blocking file");
    return blocked;
}

int visibleTopLevelWindows()
{
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->isWindow() && !qobject_cast<QMenu*>(w))
            ++count;
    }
    return count;
}

// The colour of the symbol's most opaque pixel (its strokes are drawn translucent).
QColor inkOf(const QPixmap& pixmap)
{
    // Not premultiplied, so that a faint pixel still carries the colour it was drawn in.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QRgb ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > qAlpha(ink))
                ink = image.pixel(x, y);
        }
    }
    return QColor(ink);
}
} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void applicationSetUp();
    void launchShowsStoredAccountsAndTheEmptyState();
    void launchActionsRunOnceWhenTheContentIsFirstShown();
    void selectingAnAccountLoadsItsPagesOnce();
    void editingTheSelectedAccountKeepsPagesAndInbox();
    void deletingTheSelectedAccount_data();
    void deletingTheSelectedAccount();
    void addingAnAccountSelectsItWithItsEmptyPageList();
    void selectingAPageShowsItsInboxAndDeletingFallsBack();
    void aDeletionCanBeUndoneFromItsBar_data();
    void aDeletionCanBeUndoneFromItsBar();
    void theUndoOfferEndsWithItsTimer();
    void anUnsavedChangeIsToldUntilItIsSaved();
    void anUnreadableFileIsToldWithItsKeptCopy();
    void closingWithUnsavedChangesAsksFirst();
    void eachAccountsInboxUsesItsBrowserSession();
    void theWindowOpensWhereItWas_data();
    void theWindowOpensWhereItWas();
    void theWindowKeepsItsPlaceAcrossRuns_data();
    void theWindowKeepsItsPlaceAcrossRuns();
    void theMinimumFitsHalfASmallScreen();
    void theLastSelectionComesBack_data();
    void theLastSelectionComesBack();
    void theWindowShowsTheApplicationsIcon();
    void theMenusHoldTheCommandsWithTheirKeys();
    void zoomKeysActOnTheShownInbox_data();
    void zoomKeysActOnTheShownInbox();
    void loadKeysActOnTheShownInbox_data();
    void loadKeysActOnTheShownInbox();
    void searchKeyFocusesTheInboxSearchField();
    void railButtonsAndMenuShareTheActions();
    void inboxCommandsWithoutAnInboxDoNothing();
    void ctrlDigitSelectsThePageInTheRailsOrder();
    void quitClosesTheWindow();
    void aboutDialogShowsVersionAndLicencesAndClosesWithEscape();
    void ctrlNOpensNoSecondWindow();
    void theAccentFollowsModeAndPreset();
    void columnsHoldTheRailsOverTheFooter();

private:
    void store(const QList<Account>& accounts, const QList<PageConfig>& pages);
    void launch();
    // Shows the inbox of one stored Page, loaded and with the keyboard focus, in the active window.
    InboxPane* openInbox(const QString& pageId);
    MainWidget& mainWidget() const { return m_app->contentView().mainWidget(); }
    AccountsViewModel& accounts() const { return mainWidget().accountsViewModel(); }
    PagesViewModel& pages() const { return mainWidget().pagesViewModel(); }

    FakeBusinessSuite m_businessSuite;
    std::unique_ptr<TessaroApp> m_app;
};

void TestMainWindow::initTestCase()
{
    QVERIFY(TestEnvironment::isIsolated());
    TessaroApp::setUpApplication();
    QVERIFY(m_businessSuite.start());
    m_businessSuite.useAsBusinessSuite();
    // Picture downloads must not leave the machine: nothing listens at this address.
    QSettings().setValue(u"graph_api_base_url"_s, FakeBusinessSuite::refusedUrl().toString());
}

void TestMainWindow::init()
{
    ThemeManager::shared().setAppearanceMode(u"light"_s);
    ThemeManager::shared().setActivePresetId(u"emerald"_s);
    store({}, {});
    // Each test starts as a first run of the window.
    QSettings settings;
    for (const char* key : { TessaroApp::windowGeometryKey, TessaroApp::windowMaximizedKey,
             MainWidget::selectedAccountKey, MainWidget::selectedPageKey })
        settings.remove(QLatin1StringView(key));
}

void TestMainWindow::cleanup()
{
    m_app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestMainWindow::store(const QList<Account>& accounts, const QList<PageConfig>& pages)
{
    StoredSecrets::saveAccounts(DataStore::shared(), accounts);
    StoredSecrets::savePages(DataStore::shared(), pages);
    // Cached pictures: loading the Pages starts no download.
    for (const PageConfig& page : pages)
        DataStore::shared().saveAvatarData(page.pageId, QByteArray("picture"));
}

void TestMainWindow::launch()
{
    m_app = std::make_unique<TessaroApp>();
    m_app->show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_app->window()));
}

void TestMainWindow::applicationSetUp()
{
    QCOMPARE(QCoreApplication::organizationName(), u"Orlund"_s);
    QCOMPARE(QCoreApplication::applicationName(), u"Tessaro"_s);
    QCOMPARE(QCoreApplication::applicationVersion(), u"1.2.0"_s);
    QCOMPARE(QApplication::style()->name(), u"fusion"_s);
    launch();
    QVERIFY(m_app->window().windowTitle().isEmpty());
    QCOMPARE(m_app->updateChecker(), nullptr);
}

void TestMainWindow::launchShowsStoredAccountsAndTheEmptyState()
{
    store({ sampleAccount(u"A"_s), sampleAccount(u"B"_s) }, {});
    launch();

    QCOMPARE(accounts().accounts().size(), 2);
    QVERIFY(!accounts().selectedAccount());
    QVERIFY(!pages().currentAccountId());
    QVERIFY(!mainWidget().isShowingInbox());
    QVERIFY(mainWidget().emptyState()->isVisible());

    auto* symbol = mainWidget().emptyState()->findChild<QLabel*>(u"emptyStateSymbol"_s);
    auto* title = mainWidget().emptyState()->findChild<QLabel*>(u"emptyStateTitle"_s);
    auto* subtitle = mainWidget().emptyState()->findChild<QLabel*>(u"emptyStateSubtitle"_s);
    QVERIFY(symbol && title && subtitle);
    QVERIFY(!symbol->pixmap().isNull());
    QCOMPARE(symbol->pixmap().deviceIndependentSize().toSize(), QSize(48, 48));
    QCOMPARE(title->text(), u"Chọn một Page để mở hộp thư"_s);
    QCOMPARE(title->font().pixelSize(), 15);
    QCOMPARE(title->font().weight(), QFont::Medium);
    QCOMPARE(subtitle->text(), u"Hộp thư sẽ hiển thị trực tiếp từ Facebook"_s);
    QCOMPARE(subtitle->font().pixelSize(), 12);
    // Top to bottom: symbol, title, subtitle, centred in the inbox area.
    QVERIFY(symbol->geometry().bottom() < title->geometry().top());
    QVERIFY(title->geometry().bottom() < subtitle->geometry().top());
    const int middle = mainWidget().emptyState()->height() / 2;
    QVERIFY(symbol->geometry().top() < middle && subtitle->geometry().bottom() > middle);
}

void TestMainWindow::launchActionsRunOnceWhenTheContentIsFirstShown()
{
    m_app = std::make_unique<TessaroApp>();
    QStringList ran;
    m_app->addLaunchAction([&] { ran << u"update check"_s; });
    m_app->addLaunchAction([&] { ran << u"notification permission"_s; });
    QSignalSpy shown(m_app.get(), &TessaroApp::contentShown);
    QVERIFY(ran.isEmpty());

    m_app->show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_app->window()));
    // They wait for the first frame to be out.
    QTRY_COMPARE(ran, QStringList({ u"update check"_s, u"notification permission"_s }));
    QCOMPARE(shown.count(), 1);

    m_app->window().hide();
    m_app->show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_app->window()));
    QCOMPARE(ran.size(), 2);
    QCOMPARE(shown.count(), 1);
}

void TestMainWindow::selectingAnAccountLoadsItsPagesOnce()
{
    const Account a = sampleAccount(u"A"_s);
    const PageConfig p1 = samplePage(a, u"101"_s);
    store({ a }, { p1 });
    launch();

    accounts().selectAccount(accounts().accounts().first());
    QCOMPARE(pages().currentAccountId(), a.id);
    QCOMPARE(ids(pages().pages()), ids(QList<PageConfig>({ p1 })));

    // Selecting it again reads nothing: a Page stored behind the model's back stays unseen.
    const PageConfig p2 = samplePage(a, u"102"_s);
    store({ a }, { p1, p2 });
    QSignalSpy pagesChanged(&pages(), &PagesViewModel::pagesChanged);
    accounts().selectAccount(accounts().accounts().first());
    QCOMPARE(pagesChanged.count(), 0);
    QCOMPARE(pages().pages().size(), 1);
}

void TestMainWindow::editingTheSelectedAccountKeepsPagesAndInbox()
{
    const Account a = sampleAccount(u"A"_s);
    const PageConfig p1 = samplePage(a, u"201"_s);
    store({ a }, { p1 });
    launch();
    accounts().selectAccount(a);
    pages().selectPage(p1);
    QVERIFY(mainWidget().isShowingInbox());
    InboxPane* inbox = mainWidget().inboxContainer();

    QSignalSpy pagesChanged(&pages(), &PagesViewModel::pagesChanged);
    Account edited = *accounts().selectedAccount();
    edited.name = u"A, renamed"_s;
    accounts().updateAccount(edited);
    QCOMPARE(accounts().selectedAccount()->name, edited.name);
    QCOMPARE(pagesChanged.count(), 0);
    QCOMPARE(pages().selectedPage()->id, p1.id);
    QCOMPARE(mainWidget().inboxContainer(), inbox);
    QVERIFY(mainWidget().isShowingInbox());
}

void TestMainWindow::deletingTheSelectedAccount_data()
{
    QTest::addColumn<int>("accountCount");
    QTest::newRow("of three") << 3;
    QTest::newRow("the only one") << 1;
}

void TestMainWindow::deletingTheSelectedAccount()
{
    QFETCH(int, accountCount);
    QList<Account> stored;
    QList<PageConfig> storedPages;
    for (int i = 0; i < accountCount; ++i) {
        stored << sampleAccount(u"Account %1"_s.arg(i));
        storedPages << samplePage(stored.last(), QString::number(300 + i));
    }
    store(stored, storedPages);
    launch();

    const Account doomed = stored.last();
    accounts().selectAccount(doomed);
    pages().selectPage(storedPages.last());
    QVERIFY(mainWidget().isShowingInbox());

    accounts().deleteAccount(doomed);
    if (accountCount > 1) {
        QCOMPARE(accounts().selectedAccount()->id, stored.first().id);
        QCOMPARE(pages().currentAccountId(), stored.first().id);
        QCOMPARE(ids(pages().pages()), ids(QList<PageConfig>({ storedPages.first() })));
    } else {
        QVERIFY(!accounts().selectedAccount());
        QVERIFY(!pages().currentAccountId());
        QVERIFY(pages().pages().isEmpty());
    }
    QVERIFY(!pages().selectedPage());
    QVERIFY(!mainWidget().isShowingInbox());
    QVERIFY(mainWidget().emptyState()->isVisible());
}

void TestMainWindow::addingAnAccountSelectsItWithItsEmptyPageList()
{
    const Account a = sampleAccount(u"A"_s);
    store({ a }, { samplePage(a, u"401"_s) });
    launch();
    accounts().selectAccount(a);
    QCOMPARE(pages().pages().size(), 1);

    accounts().addAccount(u"New"_s, QString(), 0, QString(), QString(), false);
    QCOMPARE(accounts().selectedAccount()->name, u"New"_s);
    QCOMPARE(pages().currentAccountId(), accounts().selectedAccount()->id);
    QVERIFY(pages().pages().isEmpty());
}

void TestMainWindow::selectingAPageShowsItsInboxAndDeletingFallsBack()
{
    const Account a = sampleAccount(u"A"_s);
    const PageConfig p1 = samplePage(a, u"501"_s);
    const PageConfig p2 = samplePage(a, u"502"_s);
    store({ a }, { p1, p2 });
    launch();
    accounts().selectAccount(a);
    QVERIFY(mainWidget().emptyState()->isVisible());

    pages().selectPage(p2);
    QVERIFY(mainWidget().isShowingInbox());
    InboxPane* inbox = mainWidget().inboxContainer();
    QCOMPARE(inbox->pageId(), u"502"_s);
    QVERIFY(inbox->isVisible());
    QVERIFY(inbox->width() >= MainWidget::inboxMinimumWidth);
    QTRY_VERIFY(!m_businessSuite.requestsFor(u"/latest/inbox/all"_s).isEmpty());
    QCOMPARE(m_businessSuite.requestsFor(u"/latest/inbox/all"_s).last().query.queryItemValue(u"asset_id"_s),
        u"502"_s);

    // The first remaining Page opens in the same pane.
    pages().deletePage(p2);
    QCOMPARE(pages().selectedPage()->id, p1.id);
    QCOMPARE(mainWidget().inboxContainer(), inbox);
    QCOMPARE(inbox->pageId(), u"501"_s);

    pages().deletePage(p1);
    QVERIFY(!mainWidget().isShowingInbox());
    QVERIFY(mainWidget().emptyState()->isVisible());
}

void TestMainWindow::aDeletionCanBeUndoneFromItsBar_data()
{
    QTest::addColumn<bool>("wholeAccount");
    QTest::addColumn<QString>("told");
    QTest::newRow("Page") << false << u"Đã xóa Page “Trang 602”."_s;
    QTest::newRow("account") << true << u"Đã xóa tài khoản “Lan” cùng 2 Page."_s;
}

void TestMainWindow::aDeletionCanBeUndoneFromItsBar()
{
    QFETCH(bool, wholeAccount);
    QFETCH(QString, told);
    const Account other = sampleAccount(u"Minh"_s);
    Account lan = sampleAccount(u"Lan"_s);
    lan.proxyEnabled = true;
    lan.proxyUsername = u"lan"_s;
    lan.proxyPassword = u"pw-lan"_s;
    PageConfig p1 = samplePage(lan, u"601"_s);
    PageConfig p2 = samplePage(lan, u"602"_s);
    p2.pageName = u"Trang 602"_s;
    p1.pageToken = u"EAA-601"_s;
    p2.pageToken = u"EAA-602"_s;
    store({ other, lan }, { p1, p2 });
    launch();
    accounts().selectAccount(lan);
    pages().selectPage(p2);

    const DataNotices& notices = mainWidget().dataNotices();
    QVERIFY(!notices.isVisible());
    if (wholeAccount)
        accounts().deleteAccount(lan);
    else
        pages().deletePage(p2);
    QVERIFY(notices.undoBar()->isVisible());
    QCOMPARE(notices.undoBar()->text(), told);

    auto* undo = notices.undoBar()->findChild<QPushButton*>(u"undoButton"_s);
    QCOMPARE(undo->text(), u"Hoàn tác"_s);
    QTest::mouseClick(undo, Qt::LeftButton);
    QVERIFY(!notices.isVisible());

    // Back in its place and selected, with its secrets.
    QCOMPARE(ids(accounts().accounts()), ids(QList<Account> { other, lan }));
    QCOMPARE(accounts().selectedAccount()->id, lan.id);
    QCOMPARE(ids(pages().pages()), ids(QList<PageConfig> { p1, p2 }));
    // A restored Page opens again; a restored account shows its Pages.
    if (wholeAccount) {
        QVERIFY(!pages().selectedPage());
    } else {
        QCOMPARE(pages().selectedPage()->id, p2.id);
        QVERIFY(mainWidget().isShowingInbox());
    }
    QVERIFY(!DataStore::shared().lastDeletion());

    // What the next start reads, once the keychain has its items back.
    KeychainService keychain;
    const auto nextStart
        = [&] { return std::make_unique<DataStore>(TestEnvironment::dataFolder(), keychain); };
    QCOMPARE(ids(nextStart()->loadAccounts()), ids(QList<Account> { other, lan }));
    QTRY_COMPARE(StoredSecrets::token(*nextStart(), p2), u"EAA-602"_s);
    QTRY_COMPARE(StoredSecrets::token(*nextStart(), p1), u"EAA-601"_s);
    QTRY_COMPARE(StoredSecrets::proxyPassword(*nextStart(), lan), u"pw-lan"_s);
}

void TestMainWindow::theUndoOfferEndsWithItsTimer()
{
    const Account a = sampleAccount(u"A"_s);
    const PageConfig page = samplePage(a, u"701"_s);
    store({ a }, { page });
    launch();
    accounts().selectAccount(a);
    pages().deletePage(page);
    const DataNotices& notices = mainWidget().dataNotices();
    QVERIFY(notices.undoBar()->isVisible());

    auto* timer = notices.findChild<QTimer*>(u"undoTimer"_s);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), DataNotices::undoSeconds * 1000);
    timer->setInterval(0);
    timer->start();
    QTRY_VERIFY(!notices.isVisible());
    // Final now: nothing is left to undo, and nothing of it stays in memory.
    QVERIFY(!DataStore::shared().lastDeletion());
    QVERIFY(pages().pages().isEmpty());
}

void TestMainWindow::anUnsavedChangeIsToldUntilItIsSaved()
{
    const QString blocked = blockedDataFolder();
    KeychainService keychain;
    DataStore store(blocked + u"/data"_s, keychain);
    MainWidget widget(store);
    widget.show();
    const DataNotices& notices = widget.dataNotices();
    QVERIFY(!notices.isVisible());

    widget.accountsViewModel().addAccount(u"Lan"_s, QString(), 0, QString(), QString(), false);
    MessageBar* bar = notices.unsavedBar();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->text(),
        u"Chưa lưu được danh sách tài khoản vào thư mục “%1/data”: ổ đĩa có thể đã đầy, thư mục chỉ "
        u"đọc hoặc không có quyền ghi. Thay đổi vẫn được giữ trong lúc Tessaro đang mở và sẽ được "
        u"lưu ở lần lưu tiếp theo."_s.arg(blocked));
    QVERIFY(!bar->closeButton()->isVisible());
    // The change is there for the session.
    QCOMPARE(widget.accountsViewModel().accounts().size(), 1);

    auto* retry = bar->findChild<QPushButton*>();
    QCOMPARE(retry->text(), u"Thử lại"_s);
    QTest::mouseClick(retry, Qt::LeftButton);
    QVERIFY(bar->isVisible());

    QVERIFY(QFile::remove(blocked));
    QTest::mouseClick(retry, Qt::LeftButton);
    QVERIFY(!notices.isVisible());
    DataStore nextStart(blocked + u"/data"_s, keychain);
    QCOMPARE(nextStart.loadAccounts().size(), 1);
    QDir(blocked).removeRecursively();
}

void TestMainWindow::anUnreadableFileIsToldWithItsKeptCopy()
{
    const QString folder = TestEnvironment::dataFolder() + u"/unreadable"_s;
    QDir().mkpath(folder);
    QFile file(folder + u"/accounts.json"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[{\"id\": ");
    file.close();
    KeychainService keychain;
    DataStore store(folder, keychain);
    MainWidget widget(store);
    widget.show();

    const QStringList kept = store.keptAsideFiles();
    QCOMPARE(kept.size(), 1);
    MessageBar* bar = widget.dataNotices().keptAsideBar();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->text(),
        u"Không đọc được danh sách tài khoản (tệp hỏng hoặc sai định dạng), nên danh sách bắt đầu "
        u"trống. Bản cũ được giữ lại tại “%1”."_s.arg(kept[0]));
    QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
    QVERIFY(!widget.dataNotices().isVisible());
    QDir(folder).removeRecursively();
}

void TestMainWindow::closingWithUnsavedChangesAsksFirst()
{
    const QString blocked = blockedDataFolder();
    KeychainService keychain;
    DataStore store(blocked + u"/data"_s, keychain);
    TessaroApp app(ThemeManager::shared(), store);
    app.show();
    QVERIFY(QTest::qWaitForWindowExposed(&app.window()));
    app.contentView().mainWidget().accountsViewModel().addAccount(
        u"Lan"_s, QString(), 0, QString(), QString(), false);

    const auto answer = [&](const QString& button) {
        QMessageBox* box = nullptr;
        for (QMessageBox* shown : app.window().findChildren<QMessageBox*>(u"unsavedQuitBox"_s)) {
            if (shown->isVisible())
                box = shown;
        }
        QVERIFY(box);
        QCOMPARE(box->text(), u"Một số thay đổi chưa lưu được vào ổ đĩa."_s);
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == button)
                b->click();
        }
    };
    app.window().close();
    QVERIFY(app.window().isVisible());
    answer(u"Ở lại"_s);
    QVERIFY(app.window().isVisible());

    app.window().close();
    answer(u"Vẫn thoát"_s);
    QVERIFY(!app.window().isVisible());

    // With room again, closing saves and asks nothing.
    TessaroApp again(ThemeManager::shared(), store);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again.window()));
    QVERIFY(QFile::remove(blocked));
    again.window().close();
    QVERIFY(!again.window().isVisible());
    QVERIFY(store.unsavedFiles().isEmpty());
    QDir(blocked).removeRecursively();
}

void TestMainWindow::eachAccountsInboxUsesItsBrowserSession()
{
    Account own = sampleAccount(u"Riêng"_s);
    own.ownBrowserSession = true;
    const Account shared = sampleAccount(u"Chung"_s);
    const PageConfig ownPage = samplePage(own, u"801"_s);
    const PageConfig sharedPage = samplePage(shared, u"802"_s);
    store({ own, shared }, { ownPage, sharedPage });
    launch();
    const QString ownKey = own.id.toString(QUuid::WithoutBraces);
    // Where the inbox keeps a session's cookies and storage.
    const auto sessionFolder
        = [](const QString& key) { return QDir(TestEnvironment::dataFolder() + u"/webengine/"_s + key); };

    accounts().selectAccount(shared);
    pages().selectPage(sharedPage);
    QCOMPARE(mainWidget().inboxContainer()->sessionKey(), QString());
    accounts().selectAccount(own);
    pages().selectPage(ownPage);
    QCOMPARE(mainWidget().inboxContainer()->sessionKey(), ownKey);

    // Switched off in the editor: the shown inbox moves to the shared session.
    Account edited = own;
    edited.ownBrowserSession = false;
    accounts().updateAccount(edited);
    QCOMPARE(mainWidget().inboxContainer()->sessionKey(), QString());
    accounts().updateAccount(own);
    QCOMPARE(mainWidget().inboxContainer()->sessionKey(), ownKey);
    QTRY_VERIFY(sessionFolder(ownKey).exists());

    // Deleted: the session stays while the deletion can be undone, and goes once it is final.
    accounts().deleteAccount(own);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(sessionFolder(ownKey).exists());
    auto* timer = mainWidget().dataNotices().findChild<QTimer*>(u"undoTimer"_s);
    timer->setInterval(0);
    timer->start();
    QTRY_VERIFY(!sessionFolder(ownKey).exists());
    QVERIFY(sessionFolder(QString()).exists());
}

void TestMainWindow::theWindowOpensWhereItWas_data()
{
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<bool>("fits");
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QTest::newRow("stored fits") << QRect(screen.topLeft() + QPoint(30, 20), QSize(700, 600)) << true;
    // Where a second monitor was.
    QTest::newRow("stored off-screen") << QRect(screen.right() + 200, screen.top() + 50, 900, 700) << false;
    QTest::newRow("none stored") << QRect() << false;
}

void TestMainWindow::theWindowOpensWhereItWas()
{
    QFETCH(QRect, stored);
    QFETCH(bool, fits);
    if (stored.isValid())
        QSettings().setValue(QLatin1StringView(TessaroApp::windowGeometryKey), stored);
    launch();
    const QMainWindow& window = m_app->window();
    const QRect screen = window.screen()->availableGeometry();
    QVERIFY(screen.contains(window.frameGeometry()));
    if (fits) {
        QCOMPARE(window.geometry(), stored);
        return;
    }
    // The default: as large as it may be on this screen, in its middle.
    QCOMPARE(window.size(),
        QSize(1280, 800)
            .boundedTo(screen.size() * 0.9)
            .expandedTo(window.minimumSize())
            .boundedTo(screen.size()));
    QVERIFY((window.geometry().center() - screen.center()).manhattanLength() <= 2);
}

void TestMainWindow::theWindowKeepsItsPlaceAcrossRuns_data()
{
    QTest::addColumn<bool>("maximized");
    QTest::newRow("normal") << false;
    QTest::newRow("maximized") << true;
}

void TestMainWindow::theWindowKeepsItsPlaceAcrossRuns()
{
    QFETCH(bool, maximized);
    launch();
    const QRect placed(60, 40, 1000, 700);
    m_app->window().setGeometry(placed);
    QTRY_COMPARE(m_app->window().geometry(), placed);
    if (maximized)
        m_app->window().setWindowState(Qt::WindowMaximized);
    QVERIFY(m_app->window().close());
    m_app.reset();

    launch();
    QCOMPARE(m_app->window().normalGeometry(), placed);
    QCOMPARE(m_app->window().isMaximized(), maximized);
}

void TestMainWindow::theMinimumFitsHalfASmallScreen()
{
    launch();
    QMainWindow& window = m_app->window();
    const int menuBarHeight = window.menuBar()->sizeHint().height();
    const QSize ownMinimum(640, 340 + menuBarHeight);
    // Never beyond the screen, whatever its scale factor.
    const QSize expected = ownMinimum.boundedTo(window.screen()->availableGeometry().size());
    QCOMPARE(window.minimumSize(), expected);
    // Half of a 1366×768 screen, less a frame and a title bar, holds it; the rails and the inbox
    // fit in that width.
    QVERIFY(ownMinimum.width() <= 683 - 16 && ownMinimum.height() <= 740 - 40);
    // All of such a screen at a scale of 2, 683 × 384, holds it too.
    QVERIFY(ownMinimum.width() <= 683 && ownMinimum.height() <= 384);
    QVERIFY(AccountRail::railWidth + PageRail::railWidth + 2 + MainWidget::inboxMinimumWidth
        <= MainWidget::minimumWidth);

    window.resize(300, 200);
    QCOMPARE(window.size(), expected);
    if (expected == ownMinimum)
        QTRY_COMPARE(mainWidget().size(), QSize(640, 340));
}

void TestMainWindow::theLastSelectionComesBack_data()
{
    QTest::addColumn<bool>("accountStays");
    QTest::addColumn<bool>("pageStays");
    QTest::newRow("both still there") << true << true;
    QTest::newRow("the Page is gone") << true << false;
    QTest::newRow("the account is gone") << false << false;
}

void TestMainWindow::theLastSelectionComesBack()
{
    QFETCH(bool, accountStays);
    QFETCH(bool, pageStays);
    const Account a = sampleAccount(u"A"_s);
    const Account b = sampleAccount(u"B"_s);
    const PageConfig p1 = samplePage(a, u"701"_s);
    const PageConfig p2 = samplePage(a, u"702"_s);
    store({ a, b }, { p1, p2 });
    launch();
    accounts().selectAccount(a);
    pages().selectPage(p2);
    QVERIFY(mainWidget().isShowingInbox());
    m_app.reset();
    // Ids only: no token reaches the settings.
    QSettings().sync();
    QFile settingsFile(QSettings().fileName());
    QVERIFY(settingsFile.open(QIODevice::ReadOnly));
    QVERIFY(!settingsFile.readAll().contains(p2.pageToken.toUtf8()));

    store(accountStays ? QList<Account> { a, b } : QList<Account> { b },
        pageStays ? QList<PageConfig> { p1, p2 } : QList<PageConfig> { p1 });
    m_app = std::make_unique<TessaroApp>();
    // The account is selected at once, from the lists on disk; its Page waits for the first
    // frame, as the web engine does.
    QCOMPARE(accounts().selectedAccount().has_value(), accountStays);
    if (accountStays) {
        QCOMPARE(accounts().selectedAccount()->id, a.id);
        QCOMPARE(pages().currentAccountId(), a.id);
    }
    QVERIFY(!pages().selectedPage());
    QVERIFY(!mainWidget().inboxContainer());

    QSignalSpy shown(m_app.get(), &TessaroApp::contentShown);
    m_app->show();
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(pages().selectedPage().has_value(), pageStays);
    QCOMPARE(mainWidget().isShowingInbox(), pageStays);
    if (pageStays)
        QCOMPARE(mainWidget().inboxContainer()->pageId(), p2.pageId);
}

void TestMainWindow::theWindowShowsTheApplicationsIcon()
{
    launch();
    // The icon the desktop entry names, as the packaging installs it.
    const QImage packaged = QIcon(QStringLiteral(TESSARO_PACKAGED_ICON)).pixmap(64).toImage();
    QVERIFY(!packaged.isNull());
    for (const QIcon& icon :
        { QApplication::windowIcon(), m_app->window().windowIcon(), m_app->window().windowHandle()->icon() })
        QCOMPARE(icon.pixmap(64).toImage(), packaged);
}

void TestMainWindow::theMenusHoldTheCommandsWithTheirKeys()
{
    launch();
    struct Entry
    {
        QString text;
        QStringList keys; // sorted; an empty text is a separator
    };
    const QList<std::pair<QString, QList<Entry>>> expected = {
        { u"Trò Chuyện"_s,
            {
                { u"Tìm kiếm cuộc trò chuyện"_s, { u"Ctrl+K"_s } },
                { u"Tìm trong trang"_s, { u"Ctrl+F"_s } },
                {},
                { u"Làm mới hộp thư"_s, { u"Ctrl+R"_s, u"F5"_s } },
                {},
                { u"Thoát"_s, { u"Ctrl+Q"_s } },
            } },
        { u"Xem"_s,
            {
                { u"Quay về Hộp thư"_s, { u"Alt+Home"_s } },
                { u"Quay lại"_s, { u"Alt+Left"_s } },
                { u"Đi tiếp"_s, { u"Alt+Right"_s } },
                {},
                { u"Phóng to"_s, { u"Ctrl++"_s, u"Ctrl+="_s } },
                { u"Thu nhỏ"_s, { u"Ctrl+-"_s } },
                { u"Kích thước thực"_s, { u"Ctrl+0"_s } },
            } },
        { u"Trợ giúp"_s, { { u"Giới thiệu Tessaro"_s, {} } } },
    };
    const QList<QAction*> menus = m_app->window().menuBar()->actions();
    QCOMPARE(menus.size(), expected.size());
    for (qsizetype m = 0; m < menus.size(); ++m) {
        const auto& [title, entries] = expected.at(m);
        QCOMPARE(menus[m]->text(), title);
        const QList<QAction*> actions = menus[m]->menu()->actions();
        QCOMPARE(actions.size(), entries.size());
        for (qsizetype e = 0; e < actions.size(); ++e) {
            QCOMPARE(actions[e]->isSeparator(), entries[e].text.isEmpty());
            QCOMPARE(actions[e]->text(), entries[e].text);
            QCOMPARE(keysOf(actions[e]), entries[e].keys);
            QVERIFY(actions[e]->isEnabled());
            if (!actions[e]->isSeparator())
                QCOMPARE(actions[e]->shortcutContext(), Qt::WindowShortcut);
        }
    }

    for (QAction* action : m_app->window().findChildren<QAction*>())
        QVERIFY2(action->shortcut() != QKeySequence(QKeySequence::New), qPrintable(action->text()));
}

InboxPane* TestMainWindow::openInbox(const QString& pageId)
{
    const Account a = sampleAccount(u"A"_s);
    const PageConfig page = samplePage(a, pageId);
    store({ a }, { page });
    launch();
    accounts().selectAccount(a);
    pages().selectPage(page);
    InboxPane* inbox = mainWidget().inboxContainer();
    if (!inbox)
        return nullptr;
    QSignalSpy loaded(inbox, &InboxPane::pageLoadFinished);
    m_app->window().activateWindow();
    if (!QTest::qWaitForWindowActive(&m_app->window()))
        return nullptr;
    if (loaded.isEmpty() && !loaded.wait(30000))
        return nullptr;
    // The keys are typed into the inbox, where the user's focus is.
    QWidget* view = inbox->webViewWidget();
    if (!QTest::qWaitFor([view] { return view->focusProxy() != nullptr; }))
        return nullptr;
    view->setFocus();
    if (!QTest::qWaitFor([view] { return QApplication::focusWidget() == view->focusProxy(); }))
        return nullptr;
    return inbox;
}

void TestMainWindow::zoomKeysActOnTheShownInbox_data()
{
    // The command the key gives, and the pane's own command that undoes one step of it.
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<int>("direction");
    QTest::newRow("Ctrl++") << QKeySequence(u"Ctrl++"_s) << 1;
    QTest::newRow("Ctrl+=") << QKeySequence(u"Ctrl+="_s) << 1;
    QTest::newRow("Ctrl+-") << QKeySequence(u"Ctrl+-"_s) << -1;
    QTest::newRow("Ctrl+0") << QKeySequence(u"Ctrl+0"_s) << 0;
}

void TestMainWindow::zoomKeysActOnTheShownInbox()
{
    QFETCH(QKeySequence, key);
    QFETCH(int, direction);
    InboxPane* inbox = openInbox(u"601"_s);
    QVERIFY(inbox);
    auto* view = qobject_cast<QWebEngineView*>(inbox->webViewWidget());
    QVERIFY(view);
    const qreal start = view->zoomFactor();
    if (direction == 0) {
        inbox->zoomIn();
        inbox->zoomIn();
        QTRY_VERIFY(view->zoomFactor() > start);
    }

    QTest::keySequence(QApplication::focusWidget(), key);
    if (direction > 0)
        QTRY_VERIFY(view->zoomFactor() > start);
    else if (direction < 0)
        QTRY_VERIFY(view->zoomFactor() < start);
    else
        QTRY_COMPARE(view->zoomFactor(), start);

    // One step, not more: the opposite command brings the start back.
    if (direction > 0)
        inbox->zoomOut();
    else if (direction < 0)
        inbox->zoomIn();
    QTRY_COMPARE(view->zoomFactor(), start);
    QCOMPARE(pages().selectedPage()->pageId, u"601"_s);
}

void TestMainWindow::loadKeysActOnTheShownInbox_data()
{
    // Away from the inbox, reloading asks for the page shown again; going home asks for the inbox.
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<QString>("path");
    QTest::newRow("F5") << QKeySequence(Qt::Key_F5) << u"/elsewhere"_s;
    QTest::newRow("Ctrl+R") << QKeySequence(u"Ctrl+R"_s) << u"/elsewhere"_s;
    QTest::newRow("Alt+Home") << QKeySequence(u"Alt+Home"_s) << u"/latest/inbox/all"_s;
}

void TestMainWindow::loadKeysActOnTheShownInbox()
{
    QFETCH(QKeySequence, key);
    QFETCH(QString, path);
    InboxPane* inbox = openInbox(u"602"_s);
    QVERIFY(inbox);
    auto* view = qobject_cast<QWebEngineView*>(inbox->webViewWidget());
    QVERIFY(view);
    QSignalSpy loaded(inbox, &InboxPane::pageLoadFinished);
    view->load(m_businessSuite.url(u"/elsewhere"_s));
    QVERIFY(loaded.wait(30000));
    QCOMPARE(view->url().path(), u"/elsewhere"_s);
    view->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), view->focusProxy());
    m_businessSuite.clearRequests();

    QTest::keySequence(QApplication::focusWidget(), key);
    QTRY_VERIFY(!m_businessSuite.requestsFor(path).isEmpty());
    QTRY_COMPARE(view->url().path(), path);
    QCOMPARE(pages().selectedPage()->pageId, u"602"_s);
}

void TestMainWindow::searchKeyFocusesTheInboxSearchField()
{
    InboxPane* inbox = openInbox(u"603"_s);
    QVERIFY(inbox);
    auto* view = qobject_cast<QWebEngineView*>(inbox->webViewWidget());
    QVERIFY(view);
    // Typed anywhere in the window, here on the rail.
    QWidget* rail = mainWidget().accountRail();
    rail->setFocus();
    QTest::keySequence(rail, QKeySequence(u"Ctrl+K"_s));
    // The page runs scripts in the order sent, so an answer comes after the shortcut's script.
    QString active;
    view->page()->runJavaScript(u"document.activeElement ? document.activeElement.id : ''"_s,
        QWebEngineScript::MainWorld, [&active](const QVariant& id) { active = id.toString(); });
    QTRY_COMPARE(active, u"searchField"_s);
}

void TestMainWindow::railButtonsAndMenuShareTheActions()
{
    launch();
    const InboxActions& actions = mainWidget().inboxActions();
    auto* rail = qobject_cast<AccountRail*>(mainWidget().accountRail());
    QVERIFY(rail);
    QCOMPARE(rail->homeButton()->action(), &actions.goHome());
    QCOMPARE(rail->reloadButton()->action(), &actions.reload());
    QCOMPARE(rail->zoomInButton()->action(), &actions.zoomIn());
    QCOMPARE(rail->zoomOutButton()->action(), &actions.zoomOut());
    const QList<QAction*> menuActions = m_app->window().findChild<QMenu*>(u"chatMenu"_s)->actions()
        + m_app->window().findChild<QMenu*>(u"viewMenu"_s)->actions();
    for (QAction* action : actions.all())
        QVERIFY2(menuActions.contains(action), qPrintable(action->text()));
}

void TestMainWindow::inboxCommandsWithoutAnInboxDoNothing()
{
    const Account a = sampleAccount(u"A"_s);
    store({ a }, { samplePage(a, u"603"_s) });
    launch();
    accounts().selectAccount(a);
    QVERIFY(!mainWidget().inboxActions().pane());
    // Each command returns at once when no pane is shown; the buttons stay as they are.
    for (QAction* action : mainWidget().inboxActions().all()) {
        QVERIFY(action->isEnabled());
        action->trigger();
    }
    QVERIFY(!pages().selectedPage());
    QVERIFY(!mainWidget().isShowingInbox());
    QVERIFY(qobject_cast<AccountRail*>(mainWidget().accountRail())->reloadButton()->isEnabled());
}

void TestMainWindow::ctrlDigitSelectsThePageInTheRailsOrder()
{
    const Account a = sampleAccount(u"A"_s);
    store({ a }, { samplePage(a, u"701"_s), samplePage(a, u"702"_s), samplePage(a, u"703"_s) });
    launch();
    accounts().selectAccount(a);
    const QList<PageConfig> order = pages().pages();
    QCOMPARE(order.size(), 3);
    // The first pane brings the web engine's window along; the keys go to the window after that.
    pages().selectPage(order.at(0));
    QVERIFY(mainWidget().isShowingInbox());
    m_app->window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_app->window()));

    // A shortcut acts while its key is handled, so each selection is made when keyClick returns.
    const QList<std::pair<Qt::Key, int>> keys = {
        { Qt::Key_2, 1 },
        { Qt::Key_3, 2 },
        { Qt::Key_9, 2 }, // past the last Page: the selection stays
        { Qt::Key_1, 0 },
    };
    for (const auto& [key, index] : keys) {
        QTest::keyClick(&m_app->window(), key, Qt::ControlModifier);
        QCOMPARE(pages().selectedPage()->id, order.at(index).id);
        QCOMPARE(mainWidget().inboxContainer()->pageId(), order.at(index).pageId);
    }
}

void TestMainWindow::quitClosesTheWindow()
{
    launch();
    m_app->window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_app->window()));
    CloseWatch closes(m_app->window());
    QTest::keyClick(&m_app->window(), Qt::Key_Q, Qt::ControlModifier);
    // Closed as the window's close button closes it, not only hidden: in a running application
    // the last window closed ends the event loop, and what is kept for later is written then.
    QCOMPARE(closes.count, 1);
    QVERIFY(!m_app->window().isVisible());
}

void TestMainWindow::aboutDialogShowsVersionAndLicencesAndClosesWithEscape()
{
    launch();
    QVERIFY(!m_app->aboutDialog());
    m_app->aboutAction().trigger();
    QPointer<AboutDialog> dialog = m_app->aboutDialog();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    QCOMPARE(dialog->windowTitle(), u"Giới thiệu Tessaro"_s);
    QCOMPARE(dialog->details()->textFormat(), Qt::PlainText);
    const QString text = dialog->details()->text();
    const QStringList parts
        = { u"Phiên bản 1.2.0"_s, u"độc quyền"_s, u"Qt %1"_s.arg(QString::fromLatin1(qVersion())), u"QCoro"_s,
              u"libsecret"_s, u"Lucide (ISC)"_s, u"Feather (MIT)"_s };
    for (const QString& part : parts)
        QVERIFY2(text.contains(part), qPrintable(part));
    // Asked again while open, the same dialog comes forward.
    m_app->aboutAction().trigger();
    QCOMPARE(m_app->aboutDialog(), dialog.data());

    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
    QTRY_VERIFY(!dialog);
    QVERIFY(!m_app->aboutDialog());
}

void TestMainWindow::ctrlNOpensNoSecondWindow()
{
    launch();
    m_app->window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_app->window()));
    // A shortcut acts while the key is handled, so what Ctrl+N does is done when keyClick returns.
    QTest::keyClick(&m_app->window(), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(visibleTopLevelWindows(), 1);
    QVERIFY(m_app->window().isVisible());
}

void TestMainWindow::theAccentFollowsModeAndPreset()
{
    launch();
    ThemeManager& theme = ThemeManager::shared();
    const auto highlightOf = [](QWidget* w) { return w->palette().color(QPalette::Highlight); };
    QWidget* content = &m_app->contentView();
    QWidget* inner = mainWidget().emptyState();
    QWidget* menuBar = m_app->window().menuBar();

    QCOMPARE(highlightOf(inner), hex(u"#0F5132"));
    theme.setActivePresetId(u"crimson"_s);
    for (QWidget* w : { content, inner, menuBar })
        QCOMPARE(highlightOf(w), hex(u"#A30000"));
    QCOMPARE(content->palette().color(QPalette::HighlightedText),
        theme.onAccentFillColor(m_app->window().palette()));

    // In dark, the accent as a fill that its text can be read on (raw, #EF4444 is too light for
    // white text).
    theme.setAppearanceMode(u"dark"_s);
    QTRY_VERIFY(isDarkPalette(m_app->window().palette()));
    const QColor darkFill = theme.accentFillColor(m_app->window().palette());
    for (QWidget* w : { content, inner, menuBar })
        QTRY_COMPARE(highlightOf(w), darkFill);
    QVERIFY(ThemeColors::contrastRatio(content->palette().color(QPalette::HighlightedText), darkFill)
        >= ThemeColors::textContrast);
    // The rest of the palette is the dark one of the application, which reaches the widgets one
    // event-loop turn later.
    QTRY_VERIFY(isDarkPalette(inner->palette()));
    // The empty state's symbol and texts are drawn again in the dark palette's secondary colour.
    const QColor secondary = inner->palette().color(QPalette::PlaceholderText);
    auto* title = inner->findChild<QLabel*>(u"emptyStateTitle"_s);
    QCOMPARE(title->palette().color(QPalette::WindowText), secondary);
    const QColor ink = inkOf(inner->findChild<QLabel*>(u"emptyStateSymbol"_s)->pixmap());
    // Unpremultiplying a faint pixel moves each channel by a few steps.
    QVERIFY2(AccountScreensTest::sameColour(ink, secondary, 4),
        qPrintable(ink.name() + u" against "_s + secondary.name()));

    theme.setActivePresetId(u"mint"_s);
    QCOMPARE(highlightOf(inner), hex(u"#6EE7B7"));
    QCOMPARE(content->palette().color(QPalette::HighlightedText), hex(u"#1F2937"));
}

void TestMainWindow::columnsHoldTheRailsOverTheFooter()
{
    launch();
    auto* sidebar = qobject_cast<AccountRail*>(mainWidget().accountRail());
    auto* pageList = qobject_cast<PageRail*>(mainWidget().pageRail());
    auto* footer = qobject_cast<FooterBar*>(mainWidget().footerBar());
    QVERIFY(sidebar && pageList && footer);
    for (QWidget* w :
        { static_cast<QWidget*>(sidebar), static_cast<QWidget*>(pageList), static_cast<QWidget*>(footer) })
        QCOMPARE(w->parentWidget(), &mainWidget());
    QTRY_COMPARE(sidebar->x(), 0);
    QVERIFY(pageList->x() > sidebar->geometry().right());
    QVERIFY(mainWidget().findChild<QStackedWidget*>(u"inboxArea"_s)->x() > pageList->geometry().right());
    QCOMPARE(footer->width(), mainWidget().width());
    QCOMPARE(footer->geometry().bottom(), mainWidget().rect().bottom());
}

int main(int argc, char* argv[])
{
    TessaroApp::prepareProcess();
    QApplication app(argc, argv);
    TestEnvironment::setUpApplication();
    TestMainWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
