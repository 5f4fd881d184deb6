#include "AccountScreensFixture.h"
#include "diagnostics/AppNotifications.h"
#include "inbox/InboxPane.h"
#include "screens/AccountRail.h"
#include "app/ContentView.h"
#include "screens/FooterBar.h"
#include "screens/MainWidget.h"
#include "screens/PageRail.h"
#include "app/TessaroApp.h"
#include "storage/DataStore.h"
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
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QTest>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// The names posted so far, leaving out the picture notices the store sends on its own.
QStringList commandNotifications(const QSignalSpy& spy)
{
    QStringList names;
    for (const QList<QVariant>& args : spy) {
        if (args.first().toString() != QLatin1StringView(AppNotifications::avatarDownloadedName))
            names << args.first().toString();
    }
    return names;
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
    void windowCannotShrinkBelowTheMinimum();
    void theMenuHasTheChatCommandsAndNoNewWindow();
    void menuShortcutsPostTheirNotifications_data();
    void menuShortcutsPostTheirNotifications();
    void ctrlNOpensNoSecondWindow();
    void theAccentFollowsModeAndPreset();
    void columnsHoldTheRailsOverTheFooter();

private:
    void store(const QList<Account>& accounts, const QList<PageConfig>& pages);
    void launch();
    MainWidget& split() const { return m_app->contentView().mainWidget(); }
    AccountsViewModel& accounts() const { return split().accountsViewModel(); }
    PagesViewModel& pages() const { return split().pagesViewModel(); }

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
    QVERIFY(!split().isShowingInbox());
    QVERIFY(split().emptyState()->isVisible());

    auto* symbol = split().emptyState()->findChild<QLabel*>(u"emptyStateSymbol"_s);
    auto* title = split().emptyState()->findChild<QLabel*>(u"emptyStateTitle"_s);
    auto* subtitle = split().emptyState()->findChild<QLabel*>(u"emptyStateSubtitle"_s);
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
    const int middle = split().emptyState()->height() / 2;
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
    QVERIFY(split().isShowingInbox());
    InboxPane* inbox = split().inboxContainer();

    QSignalSpy pagesChanged(&pages(), &PagesViewModel::pagesChanged);
    Account edited = *accounts().selectedAccount();
    edited.name = u"A, renamed"_s;
    accounts().updateAccount(edited);
    QCOMPARE(accounts().selectedAccount()->name, edited.name);
    QCOMPARE(pagesChanged.count(), 0);
    QCOMPARE(pages().selectedPage()->id, p1.id);
    QCOMPARE(split().inboxContainer(), inbox);
    QVERIFY(split().isShowingInbox());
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
    QVERIFY(split().isShowingInbox());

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
    QVERIFY(!split().isShowingInbox());
    QVERIFY(split().emptyState()->isVisible());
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
    QVERIFY(split().emptyState()->isVisible());

    pages().selectPage(p2);
    QVERIFY(split().isShowingInbox());
    InboxPane* inbox = split().inboxContainer();
    QCOMPARE(inbox->pageId(), u"502"_s);
    QVERIFY(inbox->isVisible());
    QVERIFY(inbox->width() >= MainWidget::inboxMinimumWidth);
    QTRY_VERIFY(!m_businessSuite.requestsFor(u"/latest/inbox/all"_s).isEmpty());
    QCOMPARE(m_businessSuite.requestsFor(u"/latest/inbox/all"_s).last().query.queryItemValue(u"asset_id"_s),
        u"502"_s);

    // The first remaining Page opens in the same pane.
    pages().deletePage(p2);
    QCOMPARE(pages().selectedPage()->id, p1.id);
    QCOMPARE(split().inboxContainer(), inbox);
    QCOMPARE(inbox->pageId(), u"501"_s);

    pages().deletePage(p1);
    QVERIFY(!split().isShowingInbox());
    QVERIFY(split().emptyState()->isVisible());
}

void TestMainWindow::windowCannotShrinkBelowTheMinimum()
{
    launch();
    QMainWindow& window = m_app->window();
    const int menuBarHeight = window.menuBar()->sizeHint().height();
    QCOMPARE(window.minimumSize(), QSize(900, 560 + menuBarHeight));

    window.resize(300, 200);
    QCOMPARE(window.size(), QSize(900, 560 + menuBarHeight));
    QTRY_COMPARE(split().size(), QSize(900, 560));
}

void TestMainWindow::theMenuHasTheChatCommandsAndNoNewWindow()
{
    launch();
    const QList<QAction*> menus = m_app->window().menuBar()->actions();
    QCOMPARE(menus.size(), 1);
    QCOMPARE(menus.first()->text(), u"Trò Chuyện"_s);
    const QList<QAction*> entries = menus.first()->menu()->actions();
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries[0]->text(), u"Tìm kiếm cuộc trò chuyện"_s);
    QCOMPARE(entries[0]->shortcut(), QKeySequence(u"Ctrl+K"_s));
    QVERIFY(entries[1]->isSeparator());
    QCOMPARE(entries[2]->text(), u"Làm mới hộp thư"_s);
    QCOMPARE(entries[2]->shortcut(), QKeySequence(u"Ctrl+R"_s));
    QVERIFY(entries[0]->isEnabled() && entries[2]->isEnabled());

    for (QAction* action : m_app->window().findChildren<QAction*>())
        QVERIFY2(action->shortcut() != QKeySequence(QKeySequence::New), qPrintable(action->text()));
}

void TestMainWindow::menuShortcutsPostTheirNotifications_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("notification");
    QTest::newRow("Ctrl+K") << int(Qt::Key_K) << u"FocusSearchField"_s;
    QTest::newRow("Ctrl+R") << int(Qt::Key_R) << u"RefreshInbox"_s;
}

void TestMainWindow::menuShortcutsPostTheirNotifications()
{
    QFETCH(int, key);
    QFETCH(QString, notification);
    const Account a = sampleAccount(u"A"_s);
    const PageConfig p1 = samplePage(a, u"601"_s);
    store({ a }, { p1 });
    launch();
    accounts().selectAccount(a);
    pages().selectPage(p1);
    m_app->window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_app->window()));
    // The keys are typed into the inbox, where the user's focus is.
    QTRY_VERIFY(split().inboxContainer()->webViewWidget()->focusProxy());
    split().inboxContainer()->webViewWidget()->setFocus();
    QTRY_VERIFY(QApplication::focusWidget() == split().inboxContainer()->webViewWidget()->focusProxy());

    QSignalSpy posted(&AppNotifications::shared(), &AppNotifications::posted);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::ControlModifier);
    QTRY_COMPARE(commandNotifications(posted), QStringList { notification });
    QTest::qWait(50);
    QCOMPARE(commandNotifications(posted), QStringList { notification });
    QCOMPARE(pages().selectedPage()->id, p1.id);
    QCOMPARE(accounts().selectedAccount()->id, a.id);
}

void TestMainWindow::ctrlNOpensNoSecondWindow()
{
    launch();
    m_app->window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&m_app->window()));
    QSignalSpy posted(&AppNotifications::shared(), &AppNotifications::posted);
    QTest::keyClick(&m_app->window(), Qt::Key_N, Qt::ControlModifier);
    QTest::qWait(100);
    QCOMPARE(visibleTopLevelWindows(), 1);
    QVERIFY(commandNotifications(posted).isEmpty());
}

void TestMainWindow::theAccentFollowsModeAndPreset()
{
    launch();
    ThemeManager& theme = ThemeManager::shared();
    const auto highlightOf = [](QWidget* w) { return w->palette().color(QPalette::Highlight); };
    QWidget* content = &m_app->contentView();
    QWidget* inner = split().emptyState();
    QWidget* menuBar = m_app->window().menuBar();

    QCOMPARE(highlightOf(inner), hex(u"#0F5132"));
    theme.setActivePresetId(u"crimson"_s);
    for (QWidget* w : { content, inner, menuBar })
        QCOMPARE(highlightOf(w), hex(u"#A30000"));
    QCOMPARE(content->palette().color(QPalette::HighlightedText), theme.onAccentColor());

    theme.setAppearanceMode(u"dark"_s);
    for (QWidget* w : { content, inner, menuBar })
        QCOMPARE(highlightOf(w), hex(u"#EF4444"));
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
    auto* sidebar = qobject_cast<AccountRail*>(split().accountRail());
    auto* pageList = qobject_cast<PageRail*>(split().pageList());
    auto* footer = qobject_cast<FooterBar*>(split().footerBar());
    QVERIFY(sidebar && pageList && footer);
    for (QWidget* w : { static_cast<QWidget*>(sidebar), static_cast<QWidget*>(pageList), static_cast<QWidget*>(footer) })
        QCOMPARE(w->parentWidget(), &split());
    QTRY_COMPARE(sidebar->x(), 0);
    QVERIFY(pageList->x() > sidebar->geometry().right());
    QVERIFY(split().findChild<QStackedWidget*>(u"inboxArea"_s)->x() > pageList->geometry().right());
    QCOMPARE(footer->width(), split().width());
    QCOMPARE(footer->geometry().bottom(), split().rect().bottom());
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
