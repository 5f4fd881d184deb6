// The inbox pane: the clipped web view, the mouse-blocking strip and the loading overlay.
#include "InboxTestSupport.h"
#include "inbox/ClippedWebViewContainer.h"
#include "inbox/InboxProfile.h"
#include "inbox/MouseBlocker.h"
#include "inbox/WebInboxPane.h"
#include "support/FakeBusinessSuite.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeManager.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWebEngineView>
#include <QWheelEvent>
#include <memory>

using namespace Qt::StringLiterals;
using InboxTest::evaluate;

class InboxContainerTest : public QObject
{
    Q_OBJECT

private:
    FakeBusinessSuite m_suite;
    std::unique_ptr<WebInboxPane> m_pane;

    QStringList pageEvents()
    {
        return evaluate(m_pane->webView()->page(), u"window.__events.join(' ')"_s)
            .toString()
            .split(u' ', Qt::SkipEmptyParts);
    }

    static bool isWithin(QWidget* widget, QWidget* ancestor)
    {
        for (; widget; widget = widget->parentWidget()) {
            if (widget == ancestor)
                return true;
        }
        return false;
    }

    void wheelAt(const QPoint& inPane)
    {
        // Delivered as the application delivers it: to the front-most widget under the point.
        QWidget* target = m_pane->childAt(inPane);
        QVERIFY(target);
        const QPointF local = target->mapFrom(m_pane.get(), QPointF(inPane));
        QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::setUpApplication();
        QVERIFY(m_suite.start());
        m_suite.useAsBusinessSuite();
        ThemeManager::shared().setAppearanceMode(u"light"_s);
        m_pane = InboxTest::showInbox(u"500"_s, eventLoopScheduler(), QSize(900, 600));
        QVERIFY(QTest::qWaitForWindowExposed(m_pane.get()));
        m_pane->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_pane.get()));
    }

    void cleanupTestCase()
    {
        m_pane.reset();
        InboxProfile::release();
    }

    // Runs first, while the first load is still under way.
    void overlayCoversThePaneWhileLoading()
    {
        QVERIFY(m_pane->isLoading());
        QWidget* overlay = m_pane->loadingOverlay();
        QVERIFY(overlay->isVisible());
        QCOMPARE(overlay->geometry(), m_pane->rect());
        // Over the page and the blocked strip alike.
        QVERIFY(isWithin(m_pane->childAt(10, 300), overlay));
        QVERIFY(isWithin(m_pane->childAt(450, 300), overlay));
        auto* text = overlay->findChild<QLabel*>();
        QVERIFY(text);
        QCOMPARE(text->text(), u"Đang tải hộp thư..."_s);
        QCOMPARE(text->font().pixelSize(), 13);

        InboxTest::LoadWatcher loads(m_pane->webView()->page());
        QVERIFY(loads.waitForEnded());
        QTRY_VERIFY(!m_pane->isLoading());
        QVERIFY(!overlay->isVisible());
        QVERIFY(isWithin(m_pane->childAt(10, 300), m_pane->webViewContainer()->mouseBlocker()));
        QVERIFY(isWithin(m_pane->childAt(40, 300), m_pane->webView()));

        // Another Page shows the overlay again until its inbox has loaded.
        m_pane->setPage(u"501"_s, QString());
        InboxTest::LoadWatcher nextLoads(m_pane->webView()->page());
        QTRY_VERIFY(m_pane->isLoading());
        QVERIFY(overlay->isVisible());
        QVERIFY(nextLoads.waitForEnded());
        QTRY_VERIFY(!overlay->isVisible());
    }

    void geometryKeptOnResize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("900 x 600") << QSize(900, 600);
        QTest::newRow("narrow") << QSize(320, 480);
        QTest::newRow("wide") << QSize(1500, 900);
        QTest::newRow("back") << QSize(900, 600);
    }

    void geometryKeptOnResize()
    {
        QFETCH(QSize, size);
        m_pane->resize(size);
        QTRY_COMPARE(m_pane->size(), size);
        ClippedWebViewContainer* container = m_pane->webViewContainer();
        QCOMPARE(container->geometry(), m_pane->rect());
        QCOMPARE(m_pane->webView()->geometry(), QRect(-60, 0, size.width() + 60, size.height()));
        QCOMPARE(m_pane->webView()->geometry().right(), container->rect().right());
        QCOMPARE(container->mouseBlocker()->geometry(), QRect(0, 0, 30, size.height()));
        // The page shows from its x = 60 on: its point 60 sits at the pane's left edge.
        QCOMPARE(m_pane->webView()->mapTo(m_pane.get(), QPoint(60, 0)), QPoint(0, 0));
        QTRY_COMPARE(evaluate(m_pane->webView()->page(), u"window.innerWidth"_s).toInt(), size.width() + 60);
    }

    void mouseInTheStrip_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("x");
        QTest::addColumn<QStringList>("reaching");
        const QStringList none;
        QTest::newRow("click at 10") << u"click"_s << 10 << none;
        QTest::newRow("click at 40") << u"click"_s << 40
                                     << QStringList { u"mousedown"_s, u"mouseup"_s, u"click"_s };
        QTest::newRow("right click at 10") << u"right click"_s << 10 << none;
        QTest::newRow("right click at 40")
            << u"right click"_s << 40 << QStringList { u"mousedown"_s, u"contextmenu"_s };
        QTest::newRow("drag at 10") << u"drag"_s << 10 << none;
        QTest::newRow("drag at 40") << u"drag"_s << 40 << QStringList { u"mousedown"_s, u"mouseup"_s };
        QTest::newRow("double click at 10") << u"double click"_s << 10 << none;
        QTest::newRow("double click at 40") << u"double click"_s << 40 << QStringList { u"dblclick"_s };
        QTest::newRow("scroll at 10") << u"scroll"_s << 10 << none;
        QTest::newRow("scroll at 40") << u"scroll"_s << 40 << QStringList { u"wheel"_s };
        QTest::newRow("just inside, at 29") << u"click"_s << 29 << none;
        QTest::newRow("just outside, at 30")
            << u"click"_s << 30 << QStringList { u"mousedown"_s, u"click"_s };
    }

    void mouseInTheStrip()
    {
        QFETCH(QString, action);
        QFETCH(int, x);
        QFETCH(QStringList, reaching);
        QWebEnginePage* page = m_pane->webView()->page();
        evaluate(page, u"window.__events = []"_s);
        m_pane->webView()->setFocus();
        QWindow* window = m_pane->windowHandle();
        const QPoint at(x, 300);
        if (action == u"click"_s) {
            QTest::mouseClick(window, Qt::LeftButton, {}, at);
        } else if (action == u"right click"_s) {
            // Plain page content gets no context menu (see InboxWebView), so nothing grabs the
            // sentinel's click.
            QTest::mouseClick(window, Qt::RightButton, {}, at);
        } else if (action == u"drag"_s) {
            QTest::mousePress(window, Qt::LeftButton, {}, at);
            QTest::mouseMove(window, at + QPoint(0, 20));
            QTest::mouseRelease(window, Qt::LeftButton, {}, at + QPoint(0, 20));
        } else if (action == u"double click"_s) {
            QTest::mouseDClick(window, Qt::LeftButton, {}, at);
        } else if (action == u"scroll"_s) {
            wheelAt(at);
        }
        if (x < 30 && action == u"click"_s)
            QCOMPARE(QApplication::focusWidget(), m_pane->webViewContainer()->mouseBlocker());

        // A click far from the strip, after the action: once it shows in the page, everything
        // the action let through has arrived too. Its time stamp lies past the double-click
        // interval, so it never pairs with the action's last click.
        const QPoint sentinel(600, 450);
        QTest::mouseClick(window, Qt::LeftButton, {}, sentinel, QApplication::doubleClickInterval() + 50);
        const QString sentinelClick = u"click@%1,%2"_s.arg(sentinel.x() + 60).arg(sentinel.y());
        QTRY_VERIFY(pageEvents().contains(sentinelClick));

        QStringList seen;
        for (const QString& event : pageEvents()) {
            if (!event.endsWith(u"@%1,%2"_s.arg(sentinel.x() + 60).arg(sentinel.y())))
                seen.append(event);
        }
        if (reaching.isEmpty()) {
            QVERIFY2(seen.isEmpty(), qPrintable(seen.join(u' ')));
            return;
        }
        for (const QString& type : reaching) {
            // Page coordinates: 60 more than the pane's.
            QVERIFY2(
                std::any_of(seen.begin(), seen.end(),
                    [&](const QString& event) { return event.startsWith(type + u"@%1,"_s.arg(x + 60)); }),
                qPrintable(type + u" missing in: "_s + seen.join(u' ')));
        }
    }
};

QTEST_MAIN(InboxContainerTest)
#include "tst_inbox_container.moc"
