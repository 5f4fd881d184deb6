// The inbox web view: the address, the user agent, the loading flag, the zoom, the commands,
// new-window requests, script panels and the load time-out.
#include "InboxTestSupport.h"
#include "inbox/ClippedWebViewContainer.h"
#include "inbox/InboxProfile.h"
#include "inbox/PageInboxWebView.h"
#include "inbox/WebInboxPane.h"
#include "support/FakeBusinessSuite.h"
#include "support/ManualScheduler.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMetaProperty>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>
#include <memory>

using namespace Qt::StringLiterals;
using InboxTest::evaluate;
using InboxTest::openInbox;

class InboxWebViewTest : public QObject
{
    Q_OBJECT

private:
    FakeBusinessSuite m_suite;

    static double devicePixelRatio(QWebEnginePage* page)
    {
        return evaluate(page, u"window.devicePixelRatio"_s).toDouble();
    }

    // "interactive ?query" once a page of /never has been read and waits for its picture.
    static QString stateOf(QWebEnginePage* page)
    {
        return evaluate(page,
            u"document.title === 'Never' ? document.readyState + ' ?' + location.search.slice(1) : ''"_s)
            .toString();
    }

    // Runs, in order, the load time-outs recorded so far (and nothing else).
    static void runLoadTimeouts(const QList<ManualScheduler::Call>& calls)
    {
        for (const ManualScheduler::Call& call : calls) {
            if (call.delay == PageInboxWebView::loadTimeout && call.context)
                call.work();
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::setUpApplication();
        QVERIFY(m_suite.start());
        m_suite.useAsBusinessSuite();
        ThemeManager::shared().setAppearanceMode(u"light"_s);
    }

    void cleanup() { m_suite.useAsBusinessSuite(); }

    void cleanupTestCase() { InboxProfile::release(); }

    void inboxAddress_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("pageId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("digits") << u"https://business.facebook.com"_s << u"1234567890"_s
                                << u"https://business.facebook.com/latest/inbox/all?asset_id=1234567890"_s;
        QTest::newRow("trailing slash") << u"https://business.facebook.com/"_s << u"42"_s
                                        << u"https://business.facebook.com/latest/inbox/all?asset_id=42"_s;
        QTest::newRow("characters percent-encoded")
            << u"https://business.facebook.com"_s << u"1 2&x=y#z/é%"_s
            << u"https://business.facebook.com/latest/inbox/all?asset_id=1%202%26x%3Dy%23z%2F%C3%A9%25"_s;
        QTest::newRow("no setting") << QString() << u"7"_s
                                    << u"https://business.facebook.com/latest/inbox/all?asset_id=7"_s;
        QTest::newRow("setting without host")
            << u"not an address"_s << u"7"_s
            << u"https://business.facebook.com/latest/inbox/all?asset_id=7"_s;
    }

    void inboxAddress()
    {
        QFETCH(QString, baseUrl);
        QFETCH(QString, pageId);
        QFETCH(QString, expected);
        QSettings settings;
        if (baseUrl.isNull())
            settings.remove(u"business_suite_base_url"_s);
        else
            settings.setValue(u"business_suite_base_url"_s, baseUrl);
        QCOMPARE(PageInboxWebView::inboxUrl(pageId).toString(QUrl::FullyEncoded), expected);
        QCOMPARE(PageInboxWebView::businessSuiteHost(), u"business.facebook.com"_s);
    }

    void requestCarriesPageIdAndDesktopUserAgent()
    {
        const QString pageId = u"12 3&x=#é"_s;
        m_suite.clearRequests();
        auto pane = openInbox(pageId);
        const auto requests = m_suite.requestsFor(u"/latest/inbox/all"_s);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].query.queryItemValue(u"asset_id"_s, QUrl::FullyDecoded), pageId);
        QCOMPARE(requests[0].userAgent, QByteArray(PageInboxWebView::desktopUserAgent));
        QCOMPARE(evaluate(pane->webView()->page(), u"navigator.userAgent"_s).toString(),
            QString::fromLatin1(PageInboxWebView::desktopUserAgent));
    }

    void loadingFlagChangesOneTurnAfterEachEvent()
    {
        auto pane = InboxTest::showInbox(u"300"_s);
        QWebEnginePage* page = pane->webView()->page();
        QCOMPARE(pane->isLoading(), true);
        QCOMPARE(pane->inboxWebView().isLoading(), true);
        QSignalSpy changes(pane.get(), &InboxPane::loadingChanged);
        QSignalSpy viewChanges(&pane->inboxWebView(), &PageInboxWebView::loadingChanged);
        QList<bool> atEvent;
        // Connected after the web view, so this sees the flag as the event left it.
        connect(page, &QWebEnginePage::loadingChanged, this,
            [&](const QWebEngineLoadingInfo&) { atEvent.append(pane->isLoading()); });
        QTRY_VERIFY(!pane->isLoading());
        pane->reload();
        QTRY_COMPARE(changes.size(), 3);
        QCOMPARE(changes[0][0].toBool(), false);
        QCOMPARE(changes[1][0].toBool(), true);
        QCOMPARE(changes[2][0].toBool(), false);
        QCOMPARE(viewChanges, changes);
        // started, finished, started (reload), finished: each seen before its flag change.
        QCOMPARE(atEvent, (QList<bool> { true, true, false, true }));
    }

    void isLoadingNotifiesThroughLoadingChanged()
    {
        const QMetaProperty property
            = InboxPane::staticMetaObject.property(InboxPane::staticMetaObject.indexOfProperty("isLoading"));
        QCOMPARE(property.notifySignal(), QMetaMethod::fromSignal(&InboxPane::loadingChanged));
        const QMetaProperty viewProperty = PageInboxWebView::staticMetaObject.property(
            PageInboxWebView::staticMetaObject.indexOfProperty("isLoading"));
        QCOMPARE(viewProperty.notifySignal(), QMetaMethod::fromSignal(&PageInboxWebView::loadingChanged));
    }

    void zoomBounds_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<double>("expected");
        QTest::newRow("ten in: exactly 2.0") << 10 << 2.0;
        QTest::newRow("eleven in: exactly 2.0") << 11 << 2.0;
        QTest::newRow("three in") << 3 << 1.0 + 0.1 + 0.1 + 0.1;
        QTest::newRow("five out: a hair above 0.5") << -5 << 1.0 - 0.1 - 0.1 - 0.1 - 0.1 - 0.1;
        QTest::newRow("six out: exactly 0.5") << -6 << 0.5;
        QTest::newRow("seven out: exactly 0.5") << -7 << 0.5;
    }

    void zoomBounds()
    {
        QFETCH(int, steps);
        QFETCH(double, expected);
        auto pane = openInbox(u"301"_s);
        for (int i = 0; i < std::abs(steps); ++i) {
            if (steps > 0)
                pane->zoomIn();
            else
                pane->zoomOut();
        }
        const double zoom = pane->inboxWebView().zoom();
        QCOMPARE(zoom, expected); // exact, not fuzzy
        if (steps == -5)
            QVERIFY(zoom > 0.5 && zoom < 0.5 + 1e-12);
        QVERIFY(qFuzzyCompare(pane->webView()->page()->zoomFactor(), expected));
        QTRY_VERIFY(qAbs(devicePixelRatio(pane->webView()->page()) - expected) < 0.01);
    }

    void resetZoomGoesBackToActualSize_data()
    {
        QTest::addColumn<int>("steps");
        QTest::newRow("from three in") << 3;
        QTest::newRow("from four out") << -4;
        QTest::newRow("already actual size") << 0;
    }

    void resetZoomGoesBackToActualSize()
    {
        QFETCH(int, steps);
        auto pane = openInbox(u"314"_s);
        QWebEnginePage* page = pane->webView()->page();
        for (int i = 0; i < std::abs(steps); ++i) {
            if (steps > 0)
                pane->zoomIn();
            else
                pane->zoomOut();
        }
        QTRY_VERIFY(qAbs(devicePixelRatio(page) - pane->inboxWebView().zoom()) < 0.01);
        pane->resetZoom();
        QCOMPARE(pane->inboxWebView().zoom(), 1.0);
        QCOMPARE(page->zoomFactor(), 1.0);
        QTRY_VERIFY(qAbs(devicePixelRatio(page) - 1.0) < 0.01);
        // And the steps count from there again.
        pane->zoomIn();
        QCOMPARE(pane->inboxWebView().zoom(), 1.0 + 0.1);
    }

    void focusSearchFieldPutsTheCaretInTheSearchBox()
    {
        auto pane = openInbox(u"315"_s);
        QWebEnginePage* page = pane->webView()->page();
        QCOMPARE(InboxTest::evaluate(page, u"document.activeElement.id"_s).toString(), QString());
        pane->focusSearchField();
        // Scripts run in the order sent: the focus script has run when this one answers.
        QCOMPARE(InboxTest::evaluate(page, u"document.activeElement.id"_s).toString(), u"searchField"_s);
        // The web view is its window's focus widget (the window itself need not be active).
        QWidget* focused = pane->window()->focusWidget();
        QVERIFY(focused && (focused == pane->webView() || pane->webView()->isAncestorOf(focused)));
    }

    void livePagesKeepTheirStateAndZoom()
    {
        auto pane = openInbox(u"302"_s);
        QWebEnginePage* first = pane->webView()->page();
        for (int i = 0; i < 3; ++i)
            pane->zoomIn();
        const double zoom = pane->inboxWebView().zoom();
        // What the user left on the Page: a draft in the page's own state.
        InboxTest::evaluate(first, u"window.__draft = 'Chào chị, em gửi báo giá'; 1"_s);

        pane->setPage(u"303"_s, QString());
        QWebEnginePage* second = pane->webView()->page();
        QVERIFY(second != first);
        InboxTest::LoadWatcher loads(second);
        QVERIFY(loads.waitForEnded());
        QCOMPARE(second->url().query(), u"asset_id=303"_s);
        QCOMPARE(pane->inboxWebView().zoom(), PageInboxWebView::zoomStart);

        // Back to the first: the same page as it was, no load, its own zoom.
        m_suite.clearRequests();
        pane->setPage(u"302"_s, QString());
        QCOMPARE(pane->webView()->page(), first);
        QCOMPARE(InboxTest::evaluate(first, u"window.__draft"_s).toString(), u"Chào chị, em gửi báo giá"_s);
        QCOMPARE(pane->inboxWebView().zoom(), zoom);
        QTRY_VERIFY(qAbs(devicePixelRatio(first) - zoom) < 0.01);
        QTRY_VERIFY(!pane->isLoading());
        QVERIFY(m_suite.requestsFor(u"/latest/inbox/all"_s).isEmpty());

        // The zoom holds across a host too, where the engine starts a new renderer.
        InboxTest::LoadWatcher firstLoads(first);
        pane->inboxWebView().load(m_suite.otherHostUrl(u"/login"_s));
        QVERIFY(firstLoads.waitForEnded());
        QTRY_VERIFY(qAbs(devicePixelRatio(first) - zoom) < 0.01);
        QCOMPARE(pane->inboxWebView().zoom(), zoom);
    }

    void beyondTheLimitTheLeastRecentPageGoes()
    {
        QSettings().setValue(QString::fromLatin1(PageInboxWebView::livePagesSettingKey), 2);
        auto pane = openInbox(u"320"_s);
        QPointer<QWebEnginePage> oldest = pane->webView()->page();
        pane->setPage(u"321"_s, QString());
        QPointer<QWebEnginePage> middle = pane->webView()->page();
        pane->setPage(u"320"_s, QString());
        QCOMPARE(pane->webView()->page(), oldest.data());
        // 321 is now the least recently shown: the third Page takes its place.
        pane->setPage(u"322"_s, QString());
        QVERIFY(!middle);
        QVERIFY(oldest);
        QSettings().remove(QString::fromLatin1(PageInboxWebView::livePagesSettingKey));
    }

    void sameIdAgainLoadsNothing()
    {
        auto pane = openInbox(u"304"_s);
        QWebEnginePage* page = pane->webView()->page();
        QSignalSpy changes(pane.get(), &InboxPane::loadingChanged);
        QStringList events;
        connect(page, &QWebEnginePage::loadingChanged, this, [&](const QWebEngineLoadingInfo& info) {
            events.append(u"%1 %2"_s.arg(int(info.status())).arg(info.url().query()));
        });
        m_suite.clearRequests();
        pane->setPage(u"304"_s, QString());
        QCOMPARE(pane->pageId(), u"304"_s);
        QCOMPARE(pane->webView()->page(), page);
        // Another Page right after, in a page of its own: a navigation the same id had started
        // would show on the first page.
        pane->setPage(u"305"_s, QString());
        QWebEnginePage* next = pane->webView()->page();
        QVERIFY(next != page);
        connect(next, &QWebEnginePage::loadingChanged, this, [&](const QWebEngineLoadingInfo& info) {
            events.append(u"%1 %2"_s.arg(int(info.status())).arg(info.url().query()));
        });
        InboxTest::LoadWatcher loads(next);
        QVERIFY(loads.waitForEnded());
        QTRY_COMPARE(changes.size(), 2);
        QCOMPARE(events,
            (QStringList { u"%1 asset_id=305"_s.arg(int(QWebEngineLoadingInfo::LoadStartedStatus)),
                u"%1 asset_id=305"_s.arg(int(QWebEngineLoadingInfo::LoadSucceededStatus)) }));
        const auto requests = m_suite.requestsFor(u"/latest/inbox/all"_s);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].query.queryItemValue(u"asset_id"_s), u"305"_s);
        QCOMPARE(pane->pageId(), u"305"_s);
        QCOMPARE(pane->inboxWebView().homeUrl(), PageInboxWebView::inboxUrl(u"305"_s));
    }

    void reloadCommandReloads()
    {
        auto pane = openInbox(u"306"_s);
        m_suite.clearRequests();
        InboxTest::LoadWatcher loads(pane->webView()->page());
        pane->reload();
        QVERIFY(loads.waitForEnded());
        QCOMPARE(m_suite.requestsFor(u"/latest/inbox/all"_s).size(), 1);
    }

    void newWindowLinkReplacesThePage()
    {
        auto pane = openInbox(u"307"_s);
        QWebEnginePage* page = pane->webView()->page();
        const int windowsBefore = int(QApplication::topLevelWidgets().size());
        const QVariantList box = evaluate(page, uR"js(
            (function () { var r = document.getElementById('newWindowLink').getBoundingClientRect();
                           return [r.left + r.width / 2, r.top + r.height / 2]; })())js"_s)
                                     .toList();
        QCOMPARE(box.size(), 2);
        // A real click, routed by the window: page point -> web view -> pane.
        const QPoint inWebView(int(box[0].toDouble()), int(box[1].toDouble()));
        const QPoint inPane = pane->webView()->mapTo(pane.get(), inWebView);
        QVERIFY(inPane.x() > ClippedWebViewContainer::mouseBlockerWidth);
        InboxTest::LoadWatcher loads(page);
        QTest::mouseClick(pane->windowHandle(), Qt::LeftButton, {}, inPane);
        QVERIFY(loads.waitForEnded());
        QCOMPARE(page->url(), m_suite.url(u"/elsewhere"_s));
        QCOMPARE(pane->webView()->page(), page);
        QCOMPARE(int(QApplication::topLevelWidgets().size()), windowsBefore);
        QCOMPARE(m_suite.requestsFor(u"/elsewhere"_s).size(), 1);

        pane->goHome();
        QVERIFY(loads.waitForEnded(2));
        QCOMPARE(page->url(), PageInboxWebView::inboxUrl(u"307"_s));
    }

    void scriptPanels_data()
    {
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<QString>("answer");
        QTest::newRow("OK") << u"OK"_s << u"true"_s;
        QTest::newRow("Hủy") << u"Hủy"_s << u"false"_s;
    }

    void scriptPanels()
    {
        QFETCH(QString, pressed);
        QFETCH(QString, answer);
        InboxTest::ScriptPanelAnswerer answerer(pressed);
        auto pane = openInbox(u"308"_s);
        m_suite.clearRequests();
        pane->inboxWebView().load(m_suite.url(u"/dialogs"_s));
        QTRY_COMPARE(pane->webView()->page()->title(), u"confirm:"_s + answer);
        QTRY_COMPARE(m_suite.requestsFor(u"/report"_s).size(), 1);
        QCOMPARE(m_suite.requestsFor(u"/report"_s)[0].query.queryItemValue(u"confirm"_s), answer);

        QCOMPARE(answerer.panels.size(), 2);
        QCOMPARE(answerer.panels[0].text, u"Tin nhắn đã được gửi <b>ngay</b>"_s);
        QCOMPARE(answerer.panels[0].buttons, QStringList { u"OK"_s });
        QCOMPARE(answerer.panels[1].text, u"Xóa cuộc trò chuyện này?"_s);
        QCOMPARE(answerer.panels[1].buttons, (QStringList { u"OK"_s, u"Hủy"_s }));
        for (const auto& panel : std::as_const(answerer.panels)) {
            QCOMPARE(panel.modality, Qt::ApplicationModal);
            QCOMPARE(panel.format, Qt::PlainText);
        }
    }

    void loadingFlagClearedAfterFailure_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("timesOut");
        QTest::addColumn<QString>("told");
        QTest::newRow("refused connection") << QString() << false << u"Máy chủ 127.0.0.1 từ chối kết nối."_s;
        QTest::newRow("never finishes: time-out") << u"/never"_s << true << u"không tải xong sau 60 giây."_s;
    }

    void loadingFlagClearedAfterFailure()
    {
        QFETCH(QString, path);
        QFETCH(bool, timesOut);
        QFETCH(QString, told);
        ManualScheduler timers;
        auto pane = openInbox(u"309"_s, timers.scheduler());
        InboxTest::LoadWatcher loads(pane->webView()->page());
        m_suite.clearRequests();
        pane->inboxWebView().load(timesOut ? m_suite.url(path) : FakeBusinessSuite::refusedUrl());
        QTRY_VERIFY(pane->isLoading());
        QVERIFY(pane->loadingOverlay()->isVisible());
        if (timesOut) {
            // The page has come and its picture hangs: only the time-out ends this load.
            QTRY_COMPARE(stateOf(pane->webView()->page()), u"interactive ?"_s);
            QCOMPARE(timers.pending().last().delay.count(), 60000);
            QCOMPARE(loads.ended, 0);
            runLoadTimeouts(timers.pending());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!pane->isLoading(), InboxTest::loadTimeoutMs);
        QVERIFY(!loads.lastSucceeded);
        QVERIFY(!pane->loadingOverlay()->isVisible());

        // Not the engine's English page: what failed, in the application's view, with a retry.
        QWidget* failure = pane->failureView();
        QTRY_VERIFY(failure->isVisible());
        QCOMPARE(failure->findChild<QLabel*>(u"failureTitle"_s)->text(),
            QString::fromUtf8(PageInboxWebView::loadFailureTitle));
        const QString text = failure->findChild<QLabel*>(u"failureText"_s)->text();
        QVERIFY2(text.contains(told), qPrintable(text));
        QVERIFY(failure->findChild<QAbstractButton*>(u"retryButton"_s)->isVisible());
        // A load that works takes it away.
        pane->goHome();
        QTRY_VERIFY_WITH_TIMEOUT(!failure->isVisible(), InboxTest::loadTimeoutMs);
    }

    void aLoadCutShortByTheNextKeepsTheFlagUntilTheNextEnds()
    {
        auto pane = openInbox(u"311"_s);
        QSignalSpy changes(pane.get(), &InboxPane::loadingChanged);
        m_suite.clearRequests();
        pane->inboxWebView().load(m_suite.url(u"/never"_s));
        QTRY_VERIFY(pane->isLoading());
        QTRY_COMPARE(m_suite.requestsFor(u"/never"_s).size(), 1);
        pane->setPage(u"312"_s, QString());
        QTRY_VERIFY_WITH_TIMEOUT(!pane->isLoading(), InboxTest::loadTimeoutMs);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(pane->webView()->page()->url(), PageInboxWebView::inboxUrl(u"312"_s));
    }

    void everyLoadHasItsOwnTimeOut()
    {
        ManualScheduler timers;
        auto pane = openInbox(u"313"_s, timers.scheduler());
        QWebEnginePage* page = pane->webView()->page();
        InboxTest::LoadWatcher loads(page);
        m_suite.clearRequests();
        pane->inboxWebView().load(m_suite.url(u"/never"_s));
        QTRY_VERIFY(pane->isLoading());
        QTRY_COMPARE(stateOf(page), u"interactive ?"_s);
        const QList<ManualScheduler::Call> beforeSecondLoad = timers.pending();

        // The second load replaces the first while it is under way.
        pane->inboxWebView().load(m_suite.url(u"/never?again"_s));
        QTRY_COMPARE(stateOf(page), u"interactive ?again"_s);
        QCOMPARE(timers.pending().last().delay.count(), PageInboxWebView::loadTimeout.count());
        runLoadTimeouts(beforeSecondLoad);
        // A script's answer comes after the page has handled whatever was sent to it before.
        evaluate(page, u"0"_s);
        QVERIFY(pane->isLoading());

        runLoadTimeouts(timers.pending());
        QTRY_VERIFY_WITH_TIMEOUT(!pane->isLoading(), InboxTest::loadTimeoutMs);
        QVERIFY(!loads.lastSucceeded);
        QCOMPARE(page->url(), m_suite.url(u"/never?again"_s));
    }

    void theWebViewTakesItsWidgetsAlong()
    {
        auto webView = std::make_unique<PageInboxWebView>(u"310"_s, QString(), ThemeManager::shared());
        const QPointer<ClippedWebViewContainer> container = webView->container();
        const QPointer<QWebEngineView> view = webView->webView();
        QVERIFY(container && view);
        QCOMPARE(view->parentWidget(), container.data());
        QCOMPARE(webView->pageId(), u"310"_s);
        QCOMPARE(webView->homeUrl(), PageInboxWebView::inboxUrl(u"310"_s));
        QCOMPARE(webView->zoom(), 1.0);
        webView.reset();
        QVERIFY(!container);
        QVERIFY(!view);
    }
};

QTEST_MAIN(InboxWebViewTest)
#include "tst_inbox_webview.moc"
