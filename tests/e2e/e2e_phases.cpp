#include "e2e_phases.h"

#include "app/ContentView.h"
#include "app/TessaroApp.h"
#include "diagnostics/AppLogger.h"
#include "diagnostics/ServiceClient.h"
#include "e2e_ui.h"
#include "e2e_world.h"
#include "inbox/InboxPane.h"
#include "inbox/PageScripts.h"
#include "screens/AccountBadge.h"
#include "screens/AccountDetailDialog.h"
#include "screens/AccountRail.h"
#include "screens/AddPageDialog.h"
#include "screens/CachedAvatar.h"
#include "screens/FooterBar.h"
#include "screens/MainWidget.h"
#include "screens/PageBadge.h"
#include "screens/PageRail.h"
#include "screens/RailToolButton.h"
#include "screens/SymbolIcon.h"
#include "screens/ThemePanel.h"
#include "storage/DataStore.h"
#include "support/OpenedLinks.h"
#include "support/StoredSecrets.h"
#include "theme/ThemeManager.h"
#include "viewmodels/AccountsViewModel.h"
#include "viewmodels/PagesViewModel.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkCookie>
#include <QNetworkProxyFactory>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace E2E {
namespace {

// Long enough for a cold web engine on a busy machine; the steps wait for conditions, so a
// fast run never waits this long.
constexpr int loadTimeoutMs = 45'000;
constexpr int networkTimeoutMs = 20'000;
// A script evaluated in the page, or a web-view notification reaching it.
constexpr int pageTimeoutMs = 20'000;
// The browser writes new cookies out every 30 seconds.
constexpr int loginWriteTimeoutMs = 60'000;
// After the last step has closed the window, the application must end well before this.
constexpr int quitDeadlineMs = 30'000;

// The control of `root` named `controlName`, or the step fails saying which one is missing.
#define FIND_CONTROL(Type, var, root, controlName)                                                           \
    Type* var = control<Type>(root, controlName);                                                            \
    QVERIFY2(var, qPrintable(u"no single shown control named \""_s + (controlName) + u'"'))
#define CLICK_CONTROL(root, controlName)                                                                     \
    do {                                                                                                     \
        FIND_CONTROL(QWidget, target_, root, controlName);                                                   \
        click(target_);                                                                                      \
    } while (false)

const QString addAccountName = u"Thêm tài khoản"_s;
const QString addPageName = u"Thêm Page"_s;

bool fileContains(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
}

QUrl environmentUrl(const char* name)
{
    return QUrl(qEnvironmentVariable(name));
}

// One user session in the running application. Each step is a test function, in order; once a
// step has failed the rest are skipped, since each builds on the one before.
class Session : public QObject
{
    Q_OBJECT

public:
    explicit Session(TessaroApp& app)
        : m_app(app)
    {
        connect(&m_app, &TessaroApp::contentShown, this, [this] { ++m_launches; });
    }

protected:
    MainWidget& mainWidget() const { return m_app.contentView().mainWidget(); }
    AccountsViewModel& accounts() const { return mainWidget().accountsViewModel(); }
    PagesViewModel& pages() const { return mainWidget().pagesViewModel(); }
    AccountRail* sidebar() const { return qobject_cast<AccountRail*>(mainWidget().accountRail()); }
    PageRail* pageList() const { return qobject_cast<PageRail*>(mainWidget().pageRail()); }
    FooterBar* footer() const { return qobject_cast<FooterBar*>(mainWidget().footerBar()); }
    ThemeManager& theme() const { return m_app.themeManager(); }
    QWebEngineView* webView() const
    {
        InboxPane* inbox = mainWidget().inboxContainer();
        return inbox ? qobject_cast<QWebEngineView*>(inbox->webViewWidget()) : nullptr;
    }

    void launchShowsTheWindow()
    {
        // Each phase starts here, just after Qt Test has installed its message handler over
        // the application's.
        AppLogger::shared().install();
        QVERIFY(QTest::qWaitForWindowExposed(&m_app.window()));
        QTRY_COMPARE(m_launches, 1); // one turn after the first frame
        QVERIFY(sidebar() && pageList() && footer());
    }

    // Waits until the inbox pane shows the loaded Business Suite inbox of `page`.
    void waitForInbox(const FacebookPage& page)
    {
        InboxPane* inbox = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (inbox = mainWidget().inboxContainer()) && mainWidget().isShowingInbox(), 10'000);
        auto* view = qobject_cast<QWebEngineView*>(inbox->webViewWidget());
        QVERIFY(view);
        QTRY_VERIFY_WITH_TIMEOUT(
            !inbox->isLoading() && view->title() == u"Hộp thư "_s + page.id, loadTimeoutMs);
        const QUrl url = view->url();
        const QUrl suite = environmentUrl(Env::businessSuiteUrl);
        QCOMPARE(url.host(), suite.host());
        QCOMPARE(url.port(), suite.port());
        QCOMPARE(url.path(), inboxPath);
        QCOMPARE(QUrlQuery(url).queryItemValue(u"asset_id"_s), page.id);
        // The page scripts ran on the Business Suite host.
        QTRY_VERIFY_WITH_TIMEOUT(
            pageHasElement(view->page(), PageScripts::topBarHiderElementId), pageTimeoutMs);
    }

    void openThemePanel(ThemePanel*& panel)
    {
        CLICK_CONTROL(sidebar(), u"Cấu hình Giao diện màu sắc"_s);
        QTRY_VERIFY(QApplication::activePopupWidget()
            && (panel = QApplication::activePopupWidget()->findChild<ThemePanel*>()));
        QVERIFY(QTest::qWaitForWindowExposed(panel->window()));
        QVERIFY(sidebar()->themePopup());
    }

    void closeThemePanel(ThemePanel* panel)
    {
        QTest::keyClick(panel->window(), Qt::Key_Escape);
        QTRY_VERIFY(!sidebar()->themePopup());
    }

    // What the user's click on the window's close button leads to.
    void closeTheWindow()
    {
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(!QApplication::activePopupWidget());
        QVERIFY(m_app.window().close());
        QVERIFY(!m_app.window().isVisible());
    }

    TessaroApp& m_app;

private Q_SLOTS:
    void init()
    {
        if (m_broken)
            QSKIP("An earlier step failed.");
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            m_broken = true;
    }

private:
    bool m_broken = false;
    int m_launches = 0;
};

class PhaseOne : public Session
{
    Q_OBJECT

public:
    PhaseOne(TessaroApp& app, const QList<QUrl>& openedLinks)
        : Session(app)
        , m_openedLinks(openedLinks)
    {
    }

private:
    // Opens the add-page dialog, pastes the User token, verifies it and adds `pick` of its two Pages.
    void addPageFromTheUserToken(const FacebookPage& pick)
    {
        CLICK_CONTROL(pageList(), addPageName);
        AddPageDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = shownWindow<AddPageDialog>()));
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        FIND_CONTROL(QPlainTextEdit, editor, dialog, u"ACCESS TOKEN"_s);
        paste(editor, userToken);
        QCOMPARE(editor->toPlainText(), userToken);
        QGuiApplication::clipboard()->clear();
        CLICK_CONTROL(dialog, u"Xác minh Token"_s);

        // Two Pages: nothing is picked until the user picks one.
        QWidget* keptRow = nullptr;
        QWidget* deletedRow = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (keptRow = control(dialog, keptPage.name)) && (deletedRow = control(dialog, deletedPage.name)),
            networkTimeoutMs);
        QCOMPARE(dialog->tokenType(), AddPageDialog::TokenType::userToken);
        FIND_CONTROL(QPushButton, add, dialog, addPageName);
        QVERIFY(!add->isEnabled());
        click(pick.id == keptPage.id ? keptRow : deletedRow);
        QTRY_VERIFY(add->isEnabled());
        QVERIFY(dialog->selectedResolvedPage() && dialog->selectedResolvedPage()->id == pick.id);

        click(add);
        QTRY_VERIFY_WITH_TIMEOUT(!shownWindow<AddPageDialog>(), networkTimeoutMs);
        QTRY_VERIFY(control<PageBadge>(pageList(), pick.name));
        QVERIFY(pages().selectedPage() && pages().selectedPage()->pageId == pick.id);
        // The picture downloaded in the background takes the place of the letter.
        FIND_CONTROL(PageBadge, badge, pageList(), pick.name);
        QTRY_VERIFY_WITH_TIMEOUT(badge->avatar()->localImage().has_value(), networkTimeoutMs);
    }

    const QList<QUrl>& m_openedLinks;
    QWebEngineView* m_view = nullptr;
    LoadLog* m_loads = nullptr;
    QStringList m_cookies;

private Q_SLOTS:
    void initTestCase()
    {
        launchShowsTheWindow();
        QVERIFY(accounts().accounts().isEmpty());
        QVERIFY(!accounts().selectedAccount());
        QVERIFY(!mainWidget().isShowingInbox());
        QVERIFY(mainWidget().emptyState()->isVisible());
        QVERIFY(pageList()->noAccountArrow()->isVisible());
    }

    void addAnAccountWithAProxy()
    {
        CLICK_CONTROL(sidebar(), addAccountName);
        AccountDetailDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = shownWindow<AccountDetailDialog>()));
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        FIND_CONTROL(QLineEdit, nameField, dialog, u"TÊN TÀI KHOẢN"_s);
        typeText(nameField, accountName);
        CLICK_CONTROL(dialog, u"CẤU HÌNH PROXY"_s);
        QLineEdit* host = nullptr;
        QTRY_VERIFY((host = control<QLineEdit>(dialog, u"Host (IP hoặc domain)"_s)));
        typeText(host, proxyHost);
        FIND_CONTROL(QLineEdit, port, dialog, u"Port"_s);
        typeText(port, qEnvironmentVariable(Env::proxyPort));
        FIND_CONTROL(QLineEdit, user, dialog, u"Username (tùy chọn)"_s);
        typeText(user, proxyUser);
        FIND_CONTROL(QLineEdit, password, dialog, u"Password"_s);
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        typeText(password, proxyPassword);

        FIND_CONTROL(QPushButton, save, dialog, addAccountName);
        QVERIFY(save->isEnabled());
        click(save);
        QTRY_VERIFY(!shownWindow<AccountDetailDialog>());

        QCOMPARE(accounts().accounts().size(), 1);
        const Account account = accounts().accounts().first();
        QCOMPARE(account.name, accountName);
        QVERIFY(account.proxyEnabled);
        QCOMPARE(account.proxyHost, proxyHost);
        QCOMPARE(account.proxyPort, qEnvironmentVariable(Env::proxyPort).toLongLong());
        QCOMPARE(account.proxyUsername, proxyUser);
        // Into the keyring, not into the list.
        QCOMPARE(account.proxyPassword, QString());
        QTRY_COMPARE(StoredSecrets::proxyPassword(DataStore::shared(), account), proxyPassword);

        // The new account is selected: its badge carries the proxy dot, its Page column is empty.
        FIND_CONTROL(AccountBadge, badge, sidebar(), accountName);
        QVERIFY(badge->isSelected());
        QVERIFY(badge->showsProxyDot());
        QTRY_VERIFY(control(pageList(), addPageName));
        QVERIFY(pageList()->badges().isEmpty());
    }

    void addAPageFromAUserToken()
    {
        addPageFromTheUserToken(keptPage);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(pages().pages().size(), 1);
        QCOMPARE(StoredSecrets::token(DataStore::shared(), pages().pages().first()), keptPage.token);
    }

    void itsInboxOpens()
    {
        waitForInbox(keptPage);
        if (QTest::currentTestFailed())
            return;
        m_view = webView();
        m_loads = new LoadLog(m_view->page());
        QVERIFY(qFuzzyCompare(m_view->zoomFactor(), 1.0));
    }

    void zoomInFromTheSidebar()
    {
        CLICK_CONTROL(sidebar(), u"Phóng to"_s);
        QTRY_VERIFY(qFuzzyCompare(m_view->zoomFactor(), 1.1));
    }

    void logInOnTheInboxHostAndGoHome()
    {
        connect(m_view->page()->profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie& cookie) { m_cookies.append(QString::fromLatin1(cookie.name())); });
        // The user logs in on the Business Suite host, whose login page sets the session cookie.
        m_view->page()->runJavaScript(u"location.assign('%1')"_s.arg(loginPath));
        QTRY_VERIFY_WITH_TIMEOUT(m_loads->succeeded(loginPath) == 1, loadTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_cookies.contains(u"tsr_login"_s) && m_cookies.contains(u"tsr_script"_s), pageTimeoutMs);

        CLICK_CONTROL(sidebar(), u"Quay về Hộp thư"_s);
        QTRY_VERIFY_WITH_TIMEOUT(m_loads->succeeded(inboxPath, keptPage.id) == 1, loadTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(m_view->title(), u"Hộp thư "_s + keptPage.id, pageTimeoutMs);
        // The zoom the user chose holds across the new document.
        QTRY_VERIFY(qFuzzyCompare(m_view->zoomFactor(), 1.1));
    }

    void toggleDarkFromTheSidebar()
    {
        QCOMPARE(theme().appearanceMode(), QString::fromLatin1(ThemeManager::defaultAppearanceMode));
        QVERIFY(!PageScripts::isDarkMode(theme()));
        QVERIFY(!pageHasElement(m_view->page(), PageScripts::darkModeElementId));

        CLICK_CONTROL(sidebar(), u"Chuyển chế độ Sáng/Tối"_s);
        QCOMPARE(theme().appearanceMode(), QString::fromLatin1(ThemeManager::darkMode));
        QCOMPARE(sidebar()->themeToggleButton()->iconName(), Symbol::sun);
        QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 128);
        // The page turns dark once the theme change reaches the web view.
        QTRY_VERIFY_WITH_TIMEOUT(
            pageHasElement(m_view->page(), PageScripts::darkModeElementId), pageTimeoutMs);
    }

    void addTheSecondPageThenDeleteIt()
    {
        addPageFromTheUserToken(deletedPage);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(pages().pages().size(), 2);
        // The same web view now shows the second Page's inbox.
        waitForInbox(deletedPage);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(webView(), m_view);

        FIND_CONTROL(PageBadge, badge, pageList(), deletedPage.name);
        QVERIFY(badge->isSelected());
        click(badge, Qt::RightButton);
        QMenu* menu = nullptr;
        QTRY_VERIFY((menu = openMenu()));
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QVERIFY(clickMenuItem(menu, QString::fromUtf8(PageBadge::deleteText)));

        // Gone at once, without a question; the remaining Page opens in the same web view.
        QTRY_VERIFY(!control<PageBadge>(pageList(), deletedPage.name));
        QVERIFY(!shownWindow<QMessageBox>());
        QCOMPARE(pages().pages().size(), 1);
        QCOMPARE(pages().pages().first().pageId, keptPage.id);
        QVERIFY(pages().selectedPage() && pages().selectedPage()->pageId == keptPage.id);
        waitForInbox(keptPage);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(webView(), m_view);
        FIND_CONTROL(PageBadge, kept, pageList(), keptPage.name);
        QVERIFY(kept->isSelected());
    }

    void uploadTheLogFromTheFooter()
    {
        CLICK_CONTROL(footer(), QString::fromUtf8(FooterBar::supportText));
        QMessageBox* alert = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((alert = shownWindow<QMessageBox>()), networkTimeoutMs);
        QVERIFY(QTest::qWaitForWindowExposed(alert));
        QCOMPARE(alert->windowTitle(), QString::fromUtf8(FooterBar::logAlertTitle));
        QVERIFY2(alert->text().startsWith(u"Gửi log hỗ trợ thành công!"_s), qPrintable(alert->text()));
        const QString uuid = ServiceClient::shared().machineIdentifier();
        QVERIFY(alert->text().contains(u"UUID: "_s + uuid));
        QCOMPARE(QGuiApplication::clipboard()->text(), uuid);

        CLICK_CONTROL(alert, QString::fromLatin1(FooterBar::logAlertButton));
        QTRY_VERIFY(!shownWindow<QMessageBox>());
        // "OK" leads on to the support chat, when the build sets one, through the test's handler.
        QList<QUrl> telegram;
        for (const FooterBar::SocialLink& link : footer()->socialLinks()) {
            if (link.id == u"telegram"_s)
                telegram.append(QUrl(link.url));
        }
        QCOMPARE(m_openedLinks, telegram);
        QVERIFY(!footer()->isUploadingLog());
    }

    void chooseAnotherPresetInTheThemePanel()
    {
        QVERIFY(theme().activePresetId() != chosenPresetId);
        ThemePanel* panel = nullptr;
        openThemePanel(panel);
        if (QTest::currentTestFailed())
            return;
        QString presetName;
        for (const ColorPreset& preset : theme().presets()) {
            if (preset.id == chosenPresetId)
                presetName = preset.name;
        }
        QVERIFY(!presetName.isEmpty());
        CLICK_CONTROL(panel, presetName);
        QCOMPARE(theme().activePresetId(), chosenPresetId);
        QCOMPARE(panel->shownPresetName(), presetName);
        closeThemePanel(panel);
    }

    void keepWorkingUntilTheLoginIsOnDisk()
    {
        // The browser keeps new cookies in memory and writes them out every 30 seconds; Qt
        // WebEngine does not always write them when the application ends. The user here stays
        // until the login is on disk, as anyone working in the inbox for half a minute does.
        const QString cookies = m_view->page()->profile()->persistentStoragePath() + u"/Cookies"_s;
        QTRY_VERIFY_WITH_TIMEOUT(fileContains(cookies, "tsr_login"), loginWriteTimeoutMs);
    }

    void quitByClosingTheWindow() { closeTheWindow(); }
};

class PhaseTwo : public Session
{
    Q_OBJECT

public:
    using Session::Session;

private Q_SLOTS:
    void initTestCase()
    {
        launchShowsTheWindow();
        // The appearance comes back from the preferences before anything is clicked.
        QCOMPARE(theme().appearanceMode(), QString::fromLatin1(ThemeManager::darkMode));
        QCOMPARE(theme().activePresetId(), chosenPresetId);
        QVERIFY(QApplication::palette().color(QPalette::Window).lightness() < 128);
        QCOMPARE(sidebar()->themeToggleButton()->iconName(), Symbol::sun);
    }

    void theAccountIsBackWithItsProxy()
    {
        QCOMPARE(accounts().accounts().size(), 1);
        const Account account = accounts().accounts().first();
        QCOMPARE(account.name, accountName);
        QVERIFY(account.proxyEnabled);
        QCOMPARE(account.proxyHost, proxyHost);
        QCOMPARE(account.proxyPort, qEnvironmentVariable(Env::proxyPort).toLongLong());
        QCOMPARE(account.proxyUsername, proxyUser);
        // Read back from the keyring: the data file keeps it empty.
        QCOMPARE(StoredSecrets::proxyPassword(DataStore::shared(), account), proxyPassword);
        // Selected again, as it was when the first run ended.
        QVERIFY(accounts().selectedAccount() && accounts().selectedAccount()->id == account.id);
        FIND_CONTROL(AccountBadge, badge, sidebar(), accountName);
        QVERIFY(badge->isSelected());
        QVERIFY(badge->showsProxyDot());
    }

    void thePageIsBackWithItsTokenFromTheKeyring()
    {
        QTRY_VERIFY(control<PageBadge>(pageList(), keptPage.name));
        QVERIFY(!control<PageBadge>(pageList(), deletedPage.name));
        QCOMPARE(pageList()->badges().size(), 1);
        QCOMPARE(pages().pages().size(), 1);
        const PageConfig page = pages().pages().first();
        QCOMPARE(page.pageId, keptPage.id);
        QCOMPARE(page.pageName, keptPage.name);
        QCOMPARE(StoredSecrets::token(DataStore::shared(), page), keptPage.token);
        // The Page open when the first run ended is open again.
        QVERIFY(pages().selectedPage() && pages().selectedPage()->pageId == keptPage.id);
        FIND_CONTROL(PageBadge, badge, pageList(), keptPage.name);
        QVERIFY(badge->isSelected());
    }

    void itsPictureIsFetchedWithTheStoredToken()
    {
        // The test removed the picture cache between the runs, so selecting the account again at
        // the start fetched the picture again through the account's proxy with the token from the keyring.
        const QString cached = DataStore::shared().localAvatarPath(keptPage.id);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(cached), networkTimeoutMs);
        FIND_CONTROL(PageBadge, badge, pageList(), keptPage.name);
        QTRY_VERIFY_WITH_TIMEOUT(badge->avatar()->localImage().has_value(), pageTimeoutMs);
    }

    void itsInboxOpensLoggedIn()
    {
        waitForInbox(keptPage);
        if (QTest::currentTestFailed())
            return;
        QWebEnginePage* page = webView()->page();
        // The cookie the login page set from its script came back from disk (the other one is
        // HTTP-only; the test process checks that the request carried it).
        const auto cookie = evaluate(page, u"document.cookie"_s);
        QVERIFY(cookie);
        QVERIFY2(cookie->toString().contains(u"tsr_script=yes"_s), qPrintable(cookie->toString()));
        QTRY_VERIFY_WITH_TIMEOUT(pageHasElement(page, PageScripts::darkModeElementId), pageTimeoutMs);
        QVERIFY(qFuzzyCompare(webView()->zoomFactor(), 1.0));
    }

    void theThemePanelShowsTheChosenPreset()
    {
        ThemePanel* panel = nullptr;
        openThemePanel(panel);
        if (QTest::currentTestFailed())
            return;
        QAbstractButton* swatch = panel->swatchButton(chosenPresetId);
        QVERIFY(swatch && swatch->isChecked());
        QAbstractButton* dark = panel->modeButton(QString::fromLatin1(ThemeManager::darkMode));
        QVERIFY(dark && dark->isChecked());
        closeThemePanel(panel);
    }

    void quitByClosingTheWindow() { closeTheWindow(); }
};

} // namespace

int runApplicationPhase(int phase, int argc, char* argv[])
{
    // From here to app.show() as main() does it.
    TessaroApp::prepareProcess();
    QApplication application(argc, argv);
    TessaroApp::setUpApplication();
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    // No address ever reaches the desktop's browser.
    OpenedLinks openedLinks;

    TessaroApp app;
    app.addStandardLaunchActions();
    std::unique_ptr<Session> session;
    if (phase == 1)
        session = std::make_unique<PhaseOne>(app, openedLinks.urls);
    else
        session = std::make_unique<PhaseTwo>(app);
    app.show();

    // The session plays inside the application's own event loop, so that closing the window
    // ends the application as it does for a user.
    int failures = -1;
    QTimer::singleShot(0, &app, [&] {
        failures = QTest::qExec(session.get(), QStringList { QCoreApplication::applicationFilePath() });
        if (failures != 0) {
            QCoreApplication::exit(1);
            return;
        }
        QTimer::singleShot(quitDeadlineMs, &app, [] {
            std::fputs("FAIL: closing the window did not end the application\n", stdout);
            std::fflush(stdout);
            QCoreApplication::exit(3);
        });
    });
    const int exitCode = application.exec();
    session.reset();
    return failures == 0 ? exitCode : 1;
}

} // namespace E2E

#include "e2e_phases.moc"
