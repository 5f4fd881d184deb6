// Links, new windows, back and forward, finding text and the context menu of the inbox.
#include "InboxTestSupport.h"
#include "inbox/InboxFindBar.h"
#include "inbox/InboxProfile.h"
#include "inbox/InboxWebPage.h"
#include "inbox/InboxWebView.h"
#include "inbox/WebInboxPane.h"
#include "screens/InboxActions.h"
#include "support/FakeBusinessSuite.h"
#include "support/OpenedLinks.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeManager.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineFindTextResult>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <memory>

using namespace Qt::StringLiterals;
using InboxTest::evaluate;
using Item = InboxWebView::MenuItem;

Q_DECLARE_METATYPE(InboxWebView::MenuContext)

class InboxLinksTest : public QObject
{
    Q_OBJECT

private:
    static constexpr int timeoutMs = InboxTest::loadTimeoutMs;

    FakeBusinessSuite m_suite;
    std::unique_ptr<WebInboxPane> m_pane;

    QWebEnginePage* page() const { return m_pane->webView()->page(); }
    QUrl linksUrl() const { return m_suite.url(u"/links"_s); }
    QList<QWebEngineView*> popups() const
    {
        return m_pane->findChildren<QWebEngineView*>(QString::fromLatin1(InboxWebPage::popupObjectName));
    }

    // The centre of the element with the id, in the pane's coordinates.
    QPoint centreOf(const QString& id) const
    {
        const QPoint centre = InboxTest::elementCentre(page(), id);
        return centre.isNull() ? centre : m_pane->webView()->mapTo(m_pane.get(), centre);
    }

    // A real click, routed by the window: pane -> web view -> page. Its time stamp lies past the
    // double-click interval, so it never pairs with the click before. The engine may drop input
    // to a new document until its first paint, which can come after the load ended; a click the
    // page did not see at all is sent again.
    void click(const QString& id, Qt::MouseButton button = Qt::LeftButton)
    {
        const QString seen = u"window.__events.some(function (e) { return e.startsWith('mousedown@'); })"_s;
        for (int attempt = 0; attempt < 10; ++attempt) {
            evaluate(page(), u"window.__events = []"_s);
            QTest::mouseClick(
                m_pane->windowHandle(), button, {}, centreOf(id), QApplication::doubleClickInterval() + 50);
            if (QTest::qWaitFor([&] { return evaluate(page(), seen).toBool(); }, 1000))
                return;
        }
        QFAIL(qPrintable(u"the page saw no click on "_s + id));
    }

    // Once the load has ended and the pane's loading overlay, which takes every click, is gone.
    bool loaded(InboxTest::LoadWatcher& loads) const
    {
        WebInboxPane* pane = m_pane.get();
        return loads.waitForEnded()
            && InboxTest::waitFor(pane, &InboxPane::loadingChanged, [pane] { return !pane->isLoading(); });
    }

    static QStringList texts(const QMenu* menu)
    {
        QStringList list;
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator())
                list.append(action->text());
        }
        return list;
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::setUpApplication();
        QVERIFY(m_suite.start());
        m_suite.useAsBusinessSuite();
        ThemeManager::shared().setAppearanceMode(u"light"_s);
        m_pane = InboxTest::openInbox(u"501"_s);
        QVERIFY(!m_pane->isLoading());
    }

    void init()
    {
        InboxTest::LoadWatcher loads(page());
        m_pane->inboxWebView().load(linksUrl());
        QVERIFY(loaded(loads));
        QCOMPARE(page()->url(), linksUrl());
    }

    void cleanup()
    {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        QTRY_VERIFY(!QApplication::activePopupWidget());
        qDeleteAll(popups());
    }

    void cleanupTestCase()
    {
        m_pane.reset();
        InboxProfile::release();
    }

    void outsideLinkGoesToTheBrowser_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("query");
        QTest::newRow("link") << u"outsideLink"_s << QString();
        QTest::newRow("link with target=_blank") << u"outsideBlankLink"_s << u"?blank"_s;
        QTest::newRow("window.open") << u"outsideOpenButton"_s << u"?open"_s;
        QTest::newRow("through the link shim") << u"shimLink"_s << u"?shim"_s;
    }

    void outsideLinkGoesToTheBrowser()
    {
        QFETCH(QString, id);
        QFETCH(QString, query);
        OpenedLinks links;
        m_suite.clearRequests();
        click(id);
        QTRY_COMPARE_WITH_TIMEOUT(
            links.urls, QList<QUrl> { m_suite.otherHostUrl(u"/elsewhere"_s + query) }, timeoutMs);
        QCOMPARE(page()->url(), linksUrl());
        QVERIFY(popups().isEmpty());
        QVERIFY(m_suite.requestsFor(u"/elsewhere"_s).isEmpty());
    }

    void otherSchemesAreRefused_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("mailto") << u"mailLink"_s;
        QTest::newRow("file") << u"fileLink"_s;
    }

    void otherSchemesAreRefused()
    {
        QFETCH(QString, id);
        OpenedLinks links;
        // Whatever would reach the desktop lands here too.
        for (const QString& scheme : { u"mailto"_s, u"file"_s })
            QDesktopServices::setUrlHandler(scheme, &links, "open");
        const auto unset = qScopeGuard([] {
            for (const QString& scheme : { u"mailto"_s, u"file"_s })
                QDesktopServices::unsetUrlHandler(scheme);
        });
        click(id);
        // An outside link once the page has seen the first click: when that one is handed over,
        // the first had its turn.
        click(u"outsideLink"_s);
        QTRY_COMPARE_WITH_TIMEOUT(links.urls.size(), 1, timeoutMs);
        QCOMPARE(links.urls, QList<QUrl> { m_suite.otherHostUrl(u"/elsewhere"_s) });
        QCOMPARE(page()->url(), linksUrl());
    }

    void facebookPopupOpensInAWindowOfItsOwn()
    {
        OpenedLinks links;
        click(u"popupButton"_s);
        QTRY_COMPARE_WITH_TIMEOUT(popups().size(), 1, timeoutMs);
        QPointer<QWebEngineView> popup = popups().first();
        QTRY_COMPARE_WITH_TIMEOUT(popup->url(), m_suite.url(u"/popup"_s), timeoutMs);
        QVERIFY(popup->isWindow());
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->parentWidget(), m_pane->window());
        // The same session: the popup's login is the inbox's.
        QCOMPARE(popup->page()->profile(), page()->profile());
        QCOMPARE(page()->url(), linksUrl());
        QVERIFY(links.urls.isEmpty());

        evaluate(popup->page(), u"window.close()"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!popup, timeoutMs);
        QCOMPARE(page()->url(), linksUrl());
    }

    void backAndForward()
    {
        OpenedLinks links;
        const QUrl inside = m_suite.url(u"/elsewhere"_s);
        // Each step ends with its load, so that the history holds it before the next one.
        const auto step = [this](auto&& move, const QUrl& expected) {
            InboxTest::LoadWatcher loads(page());
            move();
            return loaded(loads) && page()->url() == expected;
        };
        QVERIFY(step([this] { click(u"insideLink"_s); }, inside));
        QVERIFY(links.urls.isEmpty());
        QVERIFY(step([this] { m_pane->goBack(); }, linksUrl()));
        QVERIFY(step([this] { m_pane->goForward(); }, inside));
        // The mouse's side buttons over the page.
        const QPoint inPage(500, 300);
        QVERIFY(
            step([&] { QTest::mouseClick(m_pane->windowHandle(), Qt::BackButton, {}, inPage); }, linksUrl()));
        QVERIFY(
            step([&] { QTest::mouseClick(m_pane->windowHandle(), Qt::ForwardButton, {}, inPage); }, inside));
    }

    void windowKeysGoBackAndForwardAndFind()
    {
        // The window's commands, with their keys, as the main window holds them.
        InboxActions actions;
        actions.setPane(m_pane.get());
        m_pane->addActions(actions.all());
        const auto remove = qScopeGuard([&] {
            for (QAction* action : actions.all())
                m_pane->removeAction(action);
        });
        m_pane->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_pane.get()));
        const QUrl inside = m_suite.url(u"/elsewhere"_s);
        const auto step = [this](auto&& move, const QUrl& expected) {
            InboxTest::LoadWatcher loads(page());
            move();
            return loaded(loads) && page()->url() == expected;
        };
        QVERIFY(step([this] { click(u"insideLink"_s); }, inside));
        QWindow* window = m_pane->windowHandle();
        QVERIFY(step([window] { QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier); }, linksUrl()));
        QVERIFY(step([window] { QTest::keyClick(window, Qt::Key_Right, Qt::AltModifier); }, inside));
        QTest::keyClick(window, Qt::Key_F, Qt::ControlModifier);
        auto* field = m_pane->findChild<QLineEdit*>(u"findField"_s);
        QVERIFY(field);
        QVERIFY(field->isVisible());
        QTest::keyClick(field, Qt::Key_Escape);
    }

    void findBarFindsAndClears()
    {
        std::optional<QWebEngineFindTextResult> last;
        connect(page(), &QWebEnginePage::findTextFinished, this,
            [&last](const QWebEngineFindTextResult& result) { last = result; });
        const auto disconnect = qScopeGuard([this] { page()->disconnect(this); });
        const auto seen = [&last](int active, int count) {
            return last && last->activeMatch() == active && last->numberOfMatches() == count;
        };

        m_pane->find();
        auto* field = m_pane->findChild<QLineEdit*>(u"findField"_s);
        QVERIFY(field);
        QVERIFY(field->isVisible());
        QCOMPARE(field->placeholderText(), QString::fromUtf8(InboxFindBar::placeholderText));
        QTest::keyClicks(field, u"kiwi"_s);
        QTRY_VERIFY_WITH_TIMEOUT(seen(1, 3), timeoutMs);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(seen(2, 3), timeoutMs);
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(seen(3, 3), timeoutMs);
        QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
        QTRY_VERIFY_WITH_TIMEOUT(seen(2, 3), timeoutMs);
        QCOMPARE(m_pane->findChild<QLabel*>(u"findCount"_s)->text(), u"2/3"_s);

        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(!field->isVisible());
        // The highlight is gone: the engine reports no match any more.
        QTRY_VERIFY_WITH_TIMEOUT(seen(0, 0), timeoutMs);

        // Opened again, it finds its text again.
        m_pane->find();
        QVERIFY(field->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(last && last->numberOfMatches() == 3, timeoutMs);
        QTest::keyClick(field, Qt::Key_Escape);
    }

    void menuItems_data()
    {
        using Request = QWebEngineContextMenuRequest;
        QTest::addColumn<InboxWebView::MenuContext>("context");
        QTest::addColumn<QList<Item>>("items");
        const QUrl web(u"https://example.com/a"_s);
        const QUrl picture(u"https://scontent.fbcdn.net/p.jpg"_s);
        const Request::EditFlags editing
            = Request::EditFlags(Request::CanCut) | Request::CanCopy | Request::CanPaste;
        const auto with = [](auto set) {
            InboxWebView::MenuContext context;
            set(context);
            return context;
        };
        QTest::newRow("nothing") << InboxWebView::MenuContext() << QList<Item> {};
        QTest::newRow("web link") << with([&](auto& c) { c.linkUrl = web; })
                                  << QList<Item> { Item::CopyLink, Item::OpenLink };
        QTest::newRow("mailto link") << with([](auto& c) { c.linkUrl = QUrl(u"mailto:a@b.vn"_s); })
                                     << QList<Item> { Item::CopyLink };
        QTest::newRow("editable field") << with([&](auto& c) {
            c.editable = true;
            c.editFlags = editing;
        }) << QList<Item> { Item::Cut, Item::Copy, Item::Paste };
        QTest::newRow("selected text")
            << with([](auto& c) { c.selectedText = u"chào"_s; }) << QList<Item> { Item::Copy };
        QTest::newRow("picture") << with([&](auto& c) {
            c.mediaUrl = picture;
            c.mediaType = Request::MediaTypeImage;
        }) << QList<Item> { Item::SaveImage };
        QTest::newRow("video") << with([&](auto& c) {
            c.mediaUrl = picture;
            c.mediaType = Request::MediaTypeVideo;
        }) << QList<Item> {};
        QTest::newRow("picture in a link") << with([&](auto& c) {
            c.linkUrl = web;
            c.mediaUrl = picture;
            c.mediaType = Request::MediaTypeImage;
        }) << QList<Item> { Item::CopyLink, Item::OpenLink, Item::SaveImage };
    }

    void menuItems()
    {
        QFETCH(InboxWebView::MenuContext, context);
        QFETCH(QList<Item>, items);
        QCOMPARE(InboxWebView::menuItems(context), items);
    }

    void aFileIsSentThroughTheDesktopsFileDialog()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"bao-gia.txt"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("Báo giá tháng 12");
        file.close();
        InboxTest::LoadWatcher loads(page());
        m_pane->inboxWebView().load(m_suite.url(u"/attach"_s));
        QVERIFY(loaded(loads));
        m_suite.clearRequests();

        // The dialog runs its own loop; it is answered from inside it, as a user would.
        QString caption;
        QTimer answer;
        answer.setInterval(20);
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            answer.stop();
            caption = dialog->windowTitle();
            dialog->selectFile(path);
            // Its own button, as a click would.
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        });
        answer.start();
        click(u"file"_s);
        QTRY_COMPARE_WITH_TIMEOUT(page()->title(), u"sent:bao-gia.txt"_s, 15000);
        QCOMPARE(caption, QString::fromUtf8(InboxWebPage::chooseFilesTitle));
        const auto uploads = m_suite.requestsFor(u"/upload"_s);
        QCOMPARE(uploads.size(), 1);
        QVERIFY(uploads.first().body.contains("Báo giá tháng 12"));
    }

    void rightClickShowsTheMenu_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("link") << u"outsideLink"_s
                              << QStringList { QString::fromUtf8(InboxWebView::copyLinkText),
                                     QString::fromUtf8(InboxWebView::openLinkText) };
        QTest::newRow("editable field")
            << u"field"_s
            << QStringList { QString::fromUtf8(InboxWebView::cutText),
                   QString::fromUtf8(InboxWebView::copyText), QString::fromUtf8(InboxWebView::pasteText) };
        QTest::newRow("picture") << u"picture"_s
                                 << QStringList { QString::fromUtf8(InboxWebView::saveImageText) };
    }

    void rightClickShowsTheMenu()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, texts);
        click(id, Qt::RightButton);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<QMenu*>(QApplication::activePopupWidget()), timeoutMs);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QCOMPARE(InboxLinksTest::texts(menu), texts);
        if (id != u"outsideLink"_s)
            return;
        OpenedLinks links;
        menu->actions().at(1)->trigger();
        menu->close();
        QCOMPARE(links.urls, QList<QUrl> { m_suite.otherHostUrl(u"/elsewhere"_s) });
    }
};

QTEST_MAIN(InboxLinksTest)
#include "tst_inbox_links.moc"
