// The page styling of the inbox: what the scripts do to the page, when they run, and the
// decision between dark and light.
#include "InboxTestSupport.h"
#include "support/FakeBusinessSuite.h"
#include "support/TestEnvironment.h"

#include "diagnostics/AppNotifications.h"
#include "inbox/InboxContainerView.h"
#include "inbox/InboxProfile.h"
#include "inbox/PageScripts.h"
#include "theme/ThemeManager.h"

#include <QApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTest>
#include <QWebEngineView>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using InboxTest::countElements;
using InboxTest::evaluate;

class InboxScriptsTest : public QObject
{
    Q_OBJECT

private:
    FakeBusinessSuite m_suite;

    std::unique_ptr<InboxContainerView> openInbox(const QString& pageId)
    {
        auto pane = std::make_unique<InboxContainerView>(pageId);
        pane->resize(1000, 700);
        pane->show();
        return pane;
    }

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

    void cleanup()
    {
        setMode(ThemeManager::lightMode, ThemeManager::lightPalette());
    }

    void cleanupTestCase()
    {
        InboxProfile::release();
    }

    void topBarHiddenAndRailCollapsedAfterLoad()
    {
        auto pane = openInbox(u"100"_s);
        QWebEnginePage* page = pane->webView()->page();
        InboxTest::LoadWatcher loads(page);
        QVERIFY(loads.waitForEnded());
        QVERIFY(loads.lastSucceeded);

        QTRY_COMPARE(countElements(page, PageScripts::topBarHiderElementId), 1);
        QCOMPARE(evaluate(page, u"document.getElementById('__tsr_topbar_hide').parentNode === document.head"_s), true);
        QCOMPARE(evaluate(page, u"getComputedStyle(document.getElementById('navBar')).display"_s), u"none"_s);
        QCOMPARE(evaluate(page, u"getComputedStyle(document.getElementById('navBar')).height"_s), u"0px"_s);
        for (const auto* id : {"sideNav", "bizSideNav", "leftRail", "leftNav"}) {
            const QString element = u"getComputedStyle(document.getElementById('%1'))"_s.arg(QString::fromLatin1(id));
            QCOMPARE(evaluate(page, element + u".visibility"_s), u"hidden"_s);
            QCOMPARE(evaluate(page, element + u".pointerEvents"_s), u"none"_s);
            QCOMPARE(evaluate(page, element + u".overflow"_s), u"hidden"_s);
            QCOMPARE(evaluate(page, element + u".width"_s), u"0px"_s);
            QCOMPARE(evaluate(page, element + u".minWidth"_s), u"0px"_s);
            QCOMPARE(evaluate(page, element + u".maxWidth"_s), u"0px"_s);
            QCOMPARE(evaluate(page, u"document.getElementById('%1').getBoundingClientRect().width"_s
                    .arg(QString::fromLatin1(id))).toDouble(), 0.0);
        }
        // Light mode: no dark element.
        QCOMPARE(countElements(page, PageScripts::darkModeElementId), 0);
    }

    // Each finished load runs the hider now and after 0.5, 1.5, 3, 6 and 10 s; a reload within
    // those ten seconds adds a second series and cancels nothing, and the document never holds
    // more than one element per id.
    void reRunsFollowTheirDelaysAndAreNeverCancelled()
    {
        setMode(ThemeManager::darkMode, ThemeManager::darkPalette());
        auto pane = openInbox(u"101"_s);
        QWebEnginePage* page = pane->webView()->page();
        QList<qint64> finishedAt;
        connect(page, &QWebEnginePage::loadingChanged, this, [&](const QWebEngineLoadingInfo& info) {
            if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
                finishedAt.append(QDateTime::currentMSecsSinceEpoch());
        });
        QTRY_COMPARE_WITH_TIMEOUT(finishedAt.size(), 1, 15000);
        // Between the 1.5 s and the 3 s run, early enough for a slow machine to finish the reload.
        InboxTest::waitUntil(QDeadlineTimer(finishedAt[0] + 1700 - QDateTime::currentMSecsSinceEpoch()));
        AppNotifications::shared().postReload();
        QTRY_COMPARE_WITH_TIMEOUT(finishedAt.size(), 2, 15000);
        const qint64 first = finishedAt[0];
        const qint64 second = finishedAt[1];
        QVERIFY2(second - first < 2900, "the reload must finish before the first series' 3 s run");

        InboxTest::waitUntil(QDeadlineTimer(second + 10700 - QDateTime::currentMSecsSinceEpoch()));

        QList<qint64> expected {first + 3000, first + 6000, first + 10000};
        expected.append(second);
        for (auto delay : PageScripts::topBarHiderReRunDelays)
            expected.append(second + delay.count());
        std::sort(expected.begin(), expected.end());

        const QJsonArray runs = QJsonDocument::fromJson(
            evaluate(page, u"JSON.stringify(window.__styleRunsAt)"_s).toString().toUtf8()).array();
        QCOMPARE(runs.size(), expected.size());
        for (qsizetype i = 0; i < runs.size(); ++i) {
            const qint64 at = qint64(runs[i].toDouble());
            QVERIFY2(qAbs(at - expected[i]) < 300,
                qPrintable(u"run %1 at %2 ms, expected %3 ms"_s.arg(i).arg(at - second).arg(expected[i] - second)));
        }

        QCOMPARE(countElements(page, PageScripts::topBarHiderElementId), 1);
        QCOMPARE(countElements(page, PageScripts::darkModeElementId), 1);
        // Each run replaces the element, which so moves behind the dark one.
        QCOMPARE(evaluate(page, u"document.head.lastElementChild.id"_s), u"__tsr_topbar_hide"_s);
    }

    void darkOnOffOn()
    {
        // Following the system while the application shows dark: dark after the load.
        setMode(ThemeManager::systemMode, ThemeManager::darkPalette());
        auto pane = openInbox(u"102"_s);
        QWebEnginePage* page = pane->webView()->page();
        InboxTest::LoadWatcher loads(page);
        QVERIFY(loads.waitForEnded());
        QTRY_COMPARE(countElements(page, PageScripts::darkModeElementId), 1);
        QCOMPARE(evaluate(page, u"getComputedStyle(document.documentElement).filter"_s),
            u"invert(0.88) hue-rotate(180deg)"_s);
        QCOMPARE(evaluate(page, u"getComputedStyle(document.body).backgroundColor"_s), u"rgb(26, 26, 26)"_s);

        setMode(ThemeManager::lightMode, ThemeManager::lightPalette());
        AppNotifications::shared().postThemeChanged();
        QTRY_COMPARE(countElements(page, PageScripts::darkModeElementId), 0);
        QCOMPARE(countElements(page, PageScripts::topBarHiderElementId), 1);
        QCOMPARE(evaluate(page, u"getComputedStyle(document.documentElement).filter"_s), u"none"_s);
        // The removal script on a page without the dark element changes nothing.
        AppNotifications::shared().postThemeChanged();
        QTRY_COMPARE(evaluate(page, u"document.head.querySelectorAll('style').length"_s).toInt(), 2);

        setMode(ThemeManager::darkMode, ThemeManager::darkPalette());
        AppNotifications::shared().postThemeChanged();
        AppNotifications::shared().postThemeChanged();
        QTRY_COMPARE(countElements(page, PageScripts::darkModeElementId), 1);
        QTest::qWait(100);
        QCOMPARE(countElements(page, PageScripts::darkModeElementId), 1);

        // A mode change nobody announces reaches the page at the next finished load only.
        setMode(ThemeManager::lightMode, ThemeManager::lightPalette());
        QTest::qWait(200);
        QCOMPARE(countElements(page, PageScripts::darkModeElementId), 1);
        AppNotifications::shared().postReload();
        QVERIFY(loads.waitForEnded(2));
        QTRY_COMPARE(countElements(page, PageScripts::topBarHiderElementId), 1);
        QCOMPARE(countElements(page, PageScripts::darkModeElementId), 0);
    }

    void otherHostGetsNoStylingButTheDarkStep()
    {
        // The inbox itself cannot load here, so the only finished load is the other host's.
        QSettings().setValue(u"business_suite_base_url"_s, FakeBusinessSuite::refusedUrl().toString());
        auto pane = openInbox(u"103"_s);
        m_suite.useAsBusinessSuite();
        QWebEnginePage* page = pane->webView()->page();
        InboxTest::LoadWatcher loads(page);
        QVERIFY(loads.waitForEnded());
        QVERIFY(!loads.lastSucceeded);

        pane->coordinator().load(m_suite.otherHostUrl(u"/login"_s));
        QVERIFY(loads.waitForEnded(2));
        QVERIFY(loads.lastSucceeded);
        QCOMPARE(page->url().host(), u"localhost"_s);
        QCOMPARE(m_suite.requestsFor(u"/login"_s).last().host, u"localhost"_s);
        QTest::qWait(700);
        QCOMPARE(evaluate(page, u"document.querySelectorAll('style[id^=__tsr]').length"_s).toInt(), 0);
        QCOMPARE(evaluate(page, u"getComputedStyle(document.getElementById('navBar')).display"_s), u"flex"_s);
        QCOMPARE(evaluate(page, u"window.__styleRunsAt.length"_s).toInt(), 0);

        setMode(ThemeManager::darkMode, ThemeManager::darkPalette());
        AppNotifications::shared().postThemeChanged();
        QTRY_COMPARE(countElements(page, PageScripts::darkModeElementId), 1);
        QCOMPARE(countElements(page, PageScripts::topBarHiderElementId), 0);
    }

    void reRunsAfterTheViewIsGoneDoNothing()
    {
        auto pane = openInbox(u"104"_s);
        InboxTest::LoadWatcher loads(pane->webView()->page());
        QVERIFY(loads.waitForEnded());
        pane.reset();
        QTest::qWait(700);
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
        auto pane = openInbox(u"105"_s);
        QWebEnginePage* page = pane->webView()->page();
        InboxTest::LoadWatcher loads(page);
        QVERIFY(loads.waitForEnded());
        pane->coordinator().load(m_suite.url(u"/elsewhere"_s));
        QVERIFY(loads.waitForEnded(2));
        for (const QString* script : {&PageScripts::topBarHiderScript(), &PageScripts::darkModeScript()}) {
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
