// The inbox web view and its coordinator: the address, the user agent, the loading flag, the
// zoom, the commands, new-window requests and script panels.
#include "InboxTestSupport.h"
#include "support/FakeBusinessSuite.h"
#include "support/TestEnvironment.h"

#include "diagnostics/AppNotifications.h"
#include "inbox/ClippedWebViewContainer.h"
#include "inbox/InboxContainerView.h"
#include "inbox/InboxProfile.h"
#include "inbox/PageInboxWebView.h"
#include "theme/ThemeManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineView>

#include <memory>

using namespace Qt::StringLiterals;
using InboxTest::evaluate;
using Coordinator = PageInboxWebView::Coordinator;

namespace {
struct SeenPanel
{
    QString text;
    QStringList buttons;
    Qt::WindowModality modality;
    Qt::TextFormat format;
};
}

class InboxWebViewTest : public QObject
{
    Q_OBJECT

private:
    FakeBusinessSuite m_suite;

    std::unique_ptr<InboxContainerView> openInbox(const QString& pageId)
    {
        auto pane = std::make_unique<InboxContainerView>(pageId);
        pane->resize(1000, 700);
        pane->show();
        InboxTest::LoadWatcher loads(pane->webView()->page());
        if (!loads.waitForEnded())
            qWarning("the inbox did not load");
        QDeadlineTimer deadline(5000);
        while (pane->isLoading() && !deadline.hasExpired())
            QTest::qWait(10);
        return pane;
    }

    static double devicePixelRatio(QWebEnginePage* page)
    {
        return evaluate(page, u"window.devicePixelRatio"_s).toDouble();
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::setUpApplication();
        QVERIFY(m_suite.start());
        m_suite.useAsBusinessSuite();
        ThemeManager::shared().setAppearanceMode(u"light"_s);
        QCOMPARE(Coordinator::loadTimeout(), std::chrono::milliseconds(60000));
    }

    void cleanup()
    {
        Coordinator::setLoadTimeout(std::chrono::seconds(60));
        Coordinator::setScriptPanelHook({});
        m_suite.useAsBusinessSuite();
    }

    void cleanupTestCase()
    {
        InboxProfile::release();
    }

    void inboxAddress_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("pageId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("digits") << u"https://business.facebook.com"_s << u"1234567890"_s
                                << u"https://business.facebook.com/latest/inbox/all?asset_id=1234567890"_s;
        QTest::newRow("trailing slash") << u"https://business.facebook.com/"_s << u"42"_s
                                        << u"https://business.facebook.com/latest/inbox/all?asset_id=42"_s;
        QTest::newRow("characters percent-encoded") << u"https://business.facebook.com"_s << u"1 2&x=y#z/é%"_s
            << u"https://business.facebook.com/latest/inbox/all?asset_id=1%202%26x%3Dy%23z%2F%C3%A9%25"_s;
        QTest::newRow("no setting") << QString() << u"7"_s
                                    << u"https://business.facebook.com/latest/inbox/all?asset_id=7"_s;
        QTest::newRow("setting without host") << u"not an address"_s << u"7"_s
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
        auto pane = std::make_unique<InboxContainerView>(u"300"_s);
        pane->show();
        QWebEnginePage* page = pane->webView()->page();
        QCOMPARE(pane->isLoading(), true);
        QSignalSpy changes(pane.get(), &InboxContainerView::isLoadingChanged);
        QList<bool> atEvent;
        // Connected after the coordinator, so this sees the flag as the event left it.
        connect(page, &QWebEnginePage::loadingChanged, this, [&](const QWebEngineLoadingInfo&) {
            atEvent.append(pane->isLoading());
        });
        QTRY_VERIFY(!pane->isLoading());
        AppNotifications::shared().postReload();
        QTRY_COMPARE(changes.size(), 3);
        QCOMPARE(changes[0][0].toBool(), false);
        QCOMPARE(changes[1][0].toBool(), true);
        QCOMPARE(changes[2][0].toBool(), false);
        // started, finished, started (reload), finished: each seen before its flag change.
        QCOMPARE(atEvent, (QList<bool> {true, true, false, true}));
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
                AppNotifications::shared().postZoomIn();
            else
                AppNotifications::shared().postZoomOut();
        }
        const double zoom = pane->coordinator().currentZoom;
        QCOMPARE(zoom, expected); // exact, not fuzzy
        if (steps == -5)
            QVERIFY(zoom > 0.5 && zoom < 0.5 + 1e-12);
        QVERIFY(qFuzzyCompare(pane->webView()->page()->zoomFactor(), expected));
        QTRY_VERIFY(qAbs(devicePixelRatio(pane->webView()->page()) - expected) < 0.01);
    }

    void zoomKeptAcrossPageSwitch()
    {
        auto pane = openInbox(u"302"_s);
        QWebEnginePage* page = pane->webView()->page();
        for (int i = 0; i < 3; ++i)
            AppNotifications::shared().postZoomIn();
        const double zoom = pane->coordinator().currentZoom;
        InboxTest::LoadWatcher loads(page);
        pane->setPageId(u"303"_s);
        QVERIFY(loads.waitForEnded());
        QCOMPARE(page->url().query(), u"asset_id=303"_s);
        QCOMPARE(pane->coordinator().currentZoom, zoom);
        QTRY_VERIFY(qAbs(devicePixelRatio(page) - zoom) < 0.01);

        // Also across a host, where the engine starts a new renderer.
        pane->coordinator().load(m_suite.otherHostUrl(u"/login"_s));
        QVERIFY(loads.waitForEnded(2));
        QTRY_VERIFY(qAbs(devicePixelRatio(page) - zoom) < 0.01);
        QCOMPARE(pane->coordinator().currentZoom, zoom);
    }

    void updateWithSameIdMakesNoRequest()
    {
        auto pane = openInbox(u"304"_s);
        QSignalSpy changes(pane.get(), &InboxContainerView::isLoadingChanged);
        m_suite.clearRequests();
        pane->setPageId(u"304"_s);
        QTest::qWait(400);
        QCOMPARE(m_suite.requestsFor(u"/latest/inbox/all"_s).size(), 0);
        QCOMPARE(changes.size(), 0);

        InboxTest::LoadWatcher loads(pane->webView()->page());
        pane->setPageId(u"305"_s);
        QVERIFY(loads.waitForEnded());
        QTest::qWait(200);
        const auto requests = m_suite.requestsFor(u"/latest/inbox/all"_s);
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].query.queryItemValue(u"asset_id"_s), u"305"_s);
        QCOMPARE(pane->coordinator().homeURL, PageInboxWebView::inboxUrl(u"305"_s));
    }

    void reloadCommandReloads()
    {
        auto pane = openInbox(u"306"_s);
        m_suite.clearRequests();
        InboxTest::LoadWatcher loads(pane->webView()->page());
        AppNotifications::shared().postReload();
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
                           return [r.left + r.width / 2, r.top + r.height / 2]; })())js"_s).toList();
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

        AppNotifications::shared().postGoHome();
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
        QList<SeenPanel> panels;
        Coordinator::setScriptPanelHook([&](QMessageBox& panel) -> QAbstractButton* {
            SeenPanel seen {panel.text(), {}, panel.windowModality(), panel.textFormat()};
            QAbstractButton* choice = nullptr;
            for (QAbstractButton* button : panel.buttons()) {
                seen.buttons.append(button->text());
                if (button->text() == pressed || panel.buttons().size() == 1)
                    choice = button;
            }
            panels.append(seen);
            return choice;
        });
        auto pane = openInbox(u"308"_s);
        m_suite.clearRequests();
        pane->coordinator().load(m_suite.url(u"/dialogs"_s));
        QTRY_COMPARE(pane->webView()->page()->title(), u"confirm:"_s + answer);
        QTRY_COMPARE(m_suite.requestsFor(u"/report"_s).size(), 1);
        QCOMPARE(m_suite.requestsFor(u"/report"_s)[0].query.queryItemValue(u"confirm"_s), answer);

        QCOMPARE(panels.size(), 2);
        QCOMPARE(panels[0].text, u"Tin nhắn đã được gửi <b>ngay</b>"_s);
        QCOMPARE(panels[0].buttons, QStringList {u"OK"_s});
        QCOMPARE(panels[1].text, u"Xóa cuộc trò chuyện này?"_s);
        QCOMPARE(panels[1].buttons, (QStringList {u"OK"_s, u"Hủy"_s}));
        for (const SeenPanel& panel : panels) {
            QCOMPARE(panel.modality, Qt::ApplicationModal);
            QCOMPARE(panel.format, Qt::PlainText);
        }
    }

    void loadingFlagClearedAfterFailure_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<bool>("timesOut");
        QTest::newRow("refused connection") << FakeBusinessSuite::refusedUrl() << false;
        QTest::newRow("never finishes: time-out") << m_suite.url(u"/never"_s) << true;
    }

    void loadingFlagClearedAfterFailure()
    {
        QFETCH(QUrl, url);
        QFETCH(bool, timesOut);
        Coordinator::setLoadTimeout(std::chrono::milliseconds(1000));
        auto pane = openInbox(u"309"_s);
        InboxTest::LoadWatcher loads(pane->webView()->page());
        QElapsedTimer clock;
        clock.start();
        pane->coordinator().load(url);
        QTRY_VERIFY(pane->isLoading());
        QVERIFY(pane->loadingOverlay()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!pane->isLoading(), 5000);
        QVERIFY(!loads.lastSucceeded);
        QVERIFY(!pane->loadingOverlay()->isVisible());
        if (timesOut)
            QVERIFY2(clock.elapsed() >= 950, qPrintable(QString::number(clock.elapsed())));
    }

    void aLoadCutShortByTheNextKeepsTheFlagUntilTheNextEnds()
    {
        auto pane = openInbox(u"311"_s);
        QSignalSpy changes(pane.get(), &InboxContainerView::isLoadingChanged);
        pane->coordinator().load(m_suite.url(u"/never"_s));
        QTRY_VERIFY(pane->isLoading());
        QTest::qWait(300);
        pane->setPageId(u"312"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!pane->isLoading(), 5000);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(pane->webView()->page()->url(), PageInboxWebView::inboxUrl(u"312"_s));
    }

    void everyLoadHasItsOwnTimeOut()
    {
        Coordinator::setLoadTimeout(std::chrono::milliseconds(1000));
        auto pane = openInbox(u"313"_s);
        QElapsedTimer clock;
        clock.start();
        pane->coordinator().load(m_suite.url(u"/never"_s));
        QTest::qWait(600);
        pane->coordinator().load(m_suite.url(u"/never?again"_s));
        QTest::qWait(700);
        QVERIFY(pane->isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(!pane->isLoading(), 5000);
        QVERIFY2(clock.elapsed() >= 1550, qPrintable(QString::number(clock.elapsed())));
    }

    void commandsWithoutAWebViewDoNothing()
    {
        Coordinator coordinator(PageInboxWebView(u"310"_s, {}));
        coordinator.setupNotifications();
        AppNotifications::shared().postZoomIn();
        AppNotifications::shared().postZoomOut();
        AppNotifications::shared().postZoomOut();
        AppNotifications::shared().postReload();
        AppNotifications::shared().postGoHome();
        AppNotifications::shared().postThemeChanged();
        QCOMPARE(coordinator.currentZoom, 1.0);
        QVERIFY(!coordinator.homeURL);
    }
};

QTEST_MAIN(InboxWebViewTest)
#include "tst_inbox_webview.moc"
