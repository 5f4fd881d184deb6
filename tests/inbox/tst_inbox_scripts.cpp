// The page styling of the inbox: what the scripts do to the page, when they run, and the
// decision between dark and light.
#include "InboxTestSupport.h"
#include "inbox/InboxProfile.h"
#include "inbox/PageInboxWebView.h"
#include "inbox/PageScripts.h"
#include "inbox/WebInboxPane.h"
#include "support/FakeBusinessSuite.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeManager.h"

#include <QApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <memory>

using namespace Qt::StringLiterals;
using InboxTest::countElements;
using InboxTest::evaluate;
using InboxTest::showInbox;

class InboxScriptsTest : public QObject
{
    Q_OBJECT

private:
    FakeBusinessSuite m_suite;

    // The delays of the top-bar hider's re-runs waiting in timers, in the order they were asked.
    static QList<qint64> reRunDelays(const ManualScheduler& timers)
    {
        QList<qint64> delays;
        for (const ManualScheduler::Call& call : timers.pending()) {
            if (call.delay != PageInboxWebView::loadTimeout)
                delays.append(call.delay.count());
        }
        return delays;
    }

    static QList<qint64> oneSeries()
    {
        QList<qint64> delays;
        for (auto delay : PageScripts::topBarHiderReRunDelays)
            delays.append(delay.count());
        return delays;
    }

    // How often the top-bar style element was added to the document the page holds.
    static int styleRuns(QWebEnginePage* page)
    {
        return evaluate(page, u"window.__styleRunsAt.length"_s).toInt();
    }

    // Announces a theme change as the theme manager does after a toggle.
    static void announceThemeChange() { Q_EMIT ThemeManager::shared().themeChanged(); }

    static void setMode(const char* mode, const QPalette& shown)
    {
        ThemeManager::shared().setAppearanceMode(QString::fromLatin1(mode));
        QApplication::setPalette(shown);
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::setUpApplication();
        QVERIFY(m_suite.start());
        m_suite.useAsBusinessSuite();
        setMode(ThemeManager::lightMode, ThemeManager::lightPalette());
    }

    void cleanup() { setMode(ThemeManager::lightMode, ThemeManager::lightPalette()); }

    void cleanupTestCase() { InboxProfile::release(); }

    void topBarHiddenAndRailCollapsedAfterLoad()
    {
        auto pane = showInbox(u"100"_s);
        QWebEnginePage* page = pane->webView()->page();
        InboxTest::LoadWatcher loads(page);
        QVERIFY(loads.waitForEnded());
        QVERIFY(loads.lastSucceeded);

        QTRY_COMPARE(countElements(page, PageScripts::topBarHiderElementId), 1);
        QCOMPARE(
            evaluate(page, u"document.getElementById('__tsr_topbar_hide').parentNode === document.head"_s),
            true);
        QCOMPARE(evaluate(page, u"getComputedStyle(document.getElementById('navBar')).display"_s), u"none"_s);
        QCOMPARE(evaluate(page, u"getComputedStyle(document.getElementById('navBar')).height"_s), u"0px"_s);
        for (const auto* id : { "sideNav", "bizSideNav", "leftRail", "leftNav" }) {
            const QString element
                = u"getComputedStyle(document.getElementById('%1'))"_s.arg(QString::fromLatin1(id));
            QCOMPARE(evaluate(page, element + u".visibility"_s), u"hidden"_s);
            QCOMPARE(evaluate(page, element + u".pointerEvents"_s), u"none"_s);
            QCOMPARE(evaluate(page, element + u".overflow"_s), u"hidden"_s);
            QCOMPARE(evaluate(page, element + u".width"_s), u"0px"_s);
            QCOMPARE(evaluate(page, element + u".minWidth"_s), u"0px"_s);
            QCOMPARE(evaluate(page, element + u".maxWidth"_s), u"0px"_s);
            QCOMPARE(evaluate(page,
                         u"document.getElementById('%1').getBoundingClientRect().width"_s.arg(
                             QString::fromLatin1(id)))
                         .toDouble(),
                0.0);
        }
        // Light mode: no dark element.
        QCOMPARE(countElements(page, PageScripts::darkModeElementId), 0);
    }

    // Each finished load runs the hider now and asks for re-runs after 0.5, 1.5, 3, 6 and 10 s;
    // a reload adds a second series and cancels nothing, each re-run acts on the document the page
    // holds when it runs, and the document never holds more than one element per id.
    void reRunsFollowTheirDelaysAndAreNeverCancelled()
    {
        setMode(ThemeManager::darkMode, ThemeManager::darkPalette());
        ManualScheduler timers;
        auto pane = showInbox(u"101"_s, timers.scheduler());
        QWebEnginePage* page = pane->webView()->page();
        InboxTest::LoadWatcher loads(page);
        QVERIFY(loads.waitForEnded());
        QVERIFY(loads.lastSucceeded);
        QCOMPARE(styleRuns(page), 1);
        QCOMPARE(reRunDelays(timers), oneSeries());
        for (const ManualScheduler::Call& call : timers.pending()) {
            if (call.delay != PageInboxWebView::loadTimeout)
                QCOMPARE(call.context.data(), page);
        }

        pane->reload();
        QVERIFY(loads.waitForEnded(2));
        QVERIFY(loads.lastSucceeded);
        QCOMPARE(styleRuns(page), 1);
        QCOMPARE(reRunDelays(timers), oneSeries() + oneSeries());

        // Both series, on the reloaded document.
        timers.runPending();
        QCOMPARE(styleRuns(page), 1 + 2 * int(PageScripts::topBarHiderReRunDelays.size()));
        QCOMPARE(reRunDelays(timers), QList<qint64>());
        QCOMPARE(countElements(page, PageScripts::topBarHiderElementId), 1);
        QCOMPARE(countElements(page, PageScripts::darkModeElementId), 1);
        // Each run replaces the element, which so moves behind the dark one.
        QCOMPARE(evaluate(page, u"document.head.lastElementChild.id"_s), u"__tsr_topbar_hide"_s);
    }

    void darkOnOffOn()
    {
        // Following the system while the application shows dark: dark after the load.
        setMode(ThemeManager::systemMode, ThemeManager::darkPalette());
        auto pane = showInbox(u"102"_s);
        QWebEnginePage* page = pane->webView()->page();
        InboxTest::LoadWatcher loads(page);
        QVERIFY(loads.waitForEnded());
        QCOMPARE(countElements(page, PageScripts::darkModeElementId), 1);
        QCOMPARE(evaluate(page, u"getComputedStyle(document.documentElement).filter"_s),
            u"invert(0.88) hue-rotate(180deg)"_s);
        QCOMPARE(evaluate(page, u"getComputedStyle(document.body).backgroundColor"_s), u"rgb(26, 26, 26)"_s);

        // The toggle turns the application light, and its signal, a little later, the page.
        QSignalSpy themeChanged(&ThemeManager::shared(), &ThemeManager::themeChanged);
        ThemeManager::shared().toggleTheme();
        QCOMPARE(ThemeManager::shared().appearanceMode(), QString::fromLatin1(ThemeManager::lightMode));
        QCOMPARE(countElements(page, PageScripts::darkModeElementId), 1);
        QTRY_COMPARE(themeChanged.size(), 1);
        QCOMPARE(countElements(page, PageScripts::darkModeElementId), 0);
        QCOMPARE(countElements(page, PageScripts::topBarHiderElementId), 1);
        QCOMPARE(evaluate(page, u"getComputedStyle(document.documentElement).filter"_s), u"none"_s);
        // The removal script on a page without the dark element changes nothing.
        announceThemeChange();
        QCOMPARE(evaluate(page, u"document.head.querySelectorAll('style').length"_s).toInt(), 2);

        setMode(ThemeManager::darkMode, ThemeManager::darkPalette());
        announceThemeChange();
        announceThemeChange();
        QCOMPARE(countElements(page, PageScripts::darkModeElementId), 1);

        // A mode change reaches the page at once, and again at the next finished load.
        setMode(ThemeManager::lightMode, ThemeManager::lightPalette());
        QTRY_COMPARE(countElements(page, PageScripts::darkModeElementId), 0);
        pane->reload();
        QVERIFY(loads.waitForEnded(2));
        QCOMPARE(countElements(page, PageScripts::topBarHiderElementId), 1);
        QCOMPARE(countElements(page, PageScripts::darkModeElementId), 0);
    }

    void darkFollowsEveryChangeOfAppearance()
    {
        auto pane = showInbox(u"103"_s);
        QWebEnginePage* page = pane->webView()->page();
        InboxTest::LoadWatcher loads(page);
        QVERIFY(loads.waitForEnded());
        QCOMPARE(countElements(page, PageScripts::darkModeElementId), 0);
        // The theme panel's mode buttons, which toggle nothing.
        ThemeManager::shared().setAppearanceMode(QString::fromLatin1(ThemeManager::darkMode));
        QTRY_COMPARE(countElements(page, PageScripts::darkModeElementId), 1);
        ThemeManager::shared().setAppearanceMode(QString::fromLatin1(ThemeManager::lightMode));
        QTRY_COMPARE(countElements(page, PageScripts::darkModeElementId), 0);
    }

    void otherHostGetsNoStylingButTheDarkStep()
    {
        // The inbox itself cannot load here, so the only finished load is the other host's.
        QSettings().setValue(u"business_suite_base_url"_s, FakeBusinessSuite::refusedUrl().toString());
        ManualScheduler timers;
        auto pane = showInbox(u"103"_s, timers.scheduler());
        m_suite.useAsBusinessSuite();
        QWebEnginePage* page = pane->webView()->page();
        InboxTest::LoadWatcher loads(page);
        QVERIFY(loads.waitForEnded());
        QVERIFY(!loads.lastSucceeded);

        pane->inboxWebView().load(m_suite.otherHostUrl(u"/login"_s));
        QVERIFY(loads.waitForEnded(2));
        QVERIFY(loads.lastSucceeded);
        QCOMPARE(page->url().host(), u"localhost"_s);
        QCOMPARE(m_suite.requestsFor(u"/login"_s).last().host, u"localhost"_s);
        QCOMPARE(reRunDelays(timers), QList<qint64>());
        QCOMPARE(evaluate(page, u"document.querySelectorAll('style[id^=__tsr]').length"_s).toInt(), 0);
        QCOMPARE(evaluate(page, u"getComputedStyle(document.getElementById('navBar')).display"_s), u"flex"_s);
        QCOMPARE(styleRuns(page), 0);

        setMode(ThemeManager::darkMode, ThemeManager::darkPalette());
        announceThemeChange();
        QCOMPARE(countElements(page, PageScripts::darkModeElementId), 1);
        QCOMPARE(countElements(page, PageScripts::topBarHiderElementId), 0);
    }

    void reRunsAfterTheViewIsGoneDoNothing()
    {
        ManualScheduler timers;
        auto pane = showInbox(u"104"_s, timers.scheduler());
        InboxTest::LoadWatcher loads(pane->webView()->page());
        QVERIFY(loads.waitForEnded());
        QCOMPARE(reRunDelays(timers), oneSeries());
        pane.reset();
        for (const ManualScheduler::Call& call : timers.pending())
            QVERIFY(!call.context);
        timers.runPending();
    }

    void isDarkMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("showsDark");
        QTest::addColumn<bool>("expected");
        QTest::newRow("dark, whatever is shown") << u"dark"_s << false << true;
        QTest::newRow("light, whatever is shown") << u"light"_s << true << false;
        QTest::newRow("system, shown dark") << u"system"_s << true << true;
        QTest::newRow("system, shown light") << u"system"_s << false << false;
        QTest::newRow("unknown mode, shown dark") << u"sepia"_s << true << true;
        QTest::newRow("unknown mode, shown light") << u"sepia"_s << false << false;
    }

    void isDarkMode()
    {
        QFETCH(QString, mode);
        QFETCH(bool, showsDark);
        QFETCH(bool, expected);
        ThemeManager::shared().setAppearanceMode(mode);
        QApplication::setPalette(showsDark ? ThemeManager::darkPalette() : ThemeManager::lightPalette());
        QCOMPARE(PageScripts::isDarkMode(), expected);
    }

    void scriptsReplaceTheirElement()
    {
        // The three scripts, run by hand on a plain page, twice each.
        auto pane = showInbox(u"105"_s);
        QWebEnginePage* page = pane->webView()->page();
        InboxTest::LoadWatcher loads(page);
        QVERIFY(loads.waitForEnded());
        pane->inboxWebView().load(m_suite.url(u"/elsewhere"_s));
        QVERIFY(loads.waitForEnded(2));
        for (const QString* script : { &PageScripts::topBarHiderScript(), &PageScripts::darkModeScript() }) {
            page->runJavaScript(*script, QWebEngineScript::ApplicationWorld);
            page->runJavaScript(*script, QWebEngineScript::ApplicationWorld);
        }
        QTRY_COMPARE(countElements(page, PageScripts::darkModeElementId), 1);
        QCOMPARE(countElements(page, PageScripts::topBarHiderElementId), 1);
        page->runJavaScript(PageScripts::darkModeRemovalScript(), QWebEngineScript::ApplicationWorld);
        page->runJavaScript(PageScripts::darkModeRemovalScript(), QWebEngineScript::ApplicationWorld);
        QTRY_COMPARE(countElements(page, PageScripts::darkModeElementId), 0);
        QCOMPARE(countElements(page, PageScripts::topBarHiderElementId), 1);
    }
};

QTEST_MAIN(InboxScriptsTest)
#include "tst_inbox_scripts.moc"
