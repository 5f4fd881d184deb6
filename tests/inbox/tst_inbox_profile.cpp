// The browser data of the inbox: one named profile on disk, shared by every Page without a
// session of its own, and one per session key; their cookies outlive the view and the profile
// object and never cross from one session to another.
#include "InboxTestSupport.h"
#include "inbox/InboxProfile.h"
#include "inbox/PageInboxWebView.h"
#include "inbox/WebInboxPane.h"
#include "support/FakeBusinessSuite.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeManager.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkCookie>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <memory>

using namespace Qt::StringLiterals;
using InboxTest::showInbox;

class InboxProfileTest : public QObject
{
    Q_OBJECT

private:
    FakeBusinessSuite m_suite;

    static QString cacheFolder()
    {
        return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + u"/Tessaro"_s;
    }

    // Sets the fake login cookies in the pane's session, once its first load has ended.
    bool setCookies(WebInboxPane& pane)
    {
        QWebEnginePage* page = pane.webView()->page();
        QStringList added;
        connect(page->profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded, this,
            [&](const QNetworkCookie& cookie) { added.append(QString::fromLatin1(cookie.name())); });
        InboxTest::LoadWatcher loads(page);
        if (!loads.waitForEnded())
            return false;
        pane.inboxWebView().load(m_suite.url(u"/set-cookie"_s));
        if (!loads.waitForEnded(2))
            return false;
        return QTest::qWaitFor(
            [&] { return added.contains(u"tsr_login"_s) && added.contains(u"tsr_script"_s); });
    }

    // The Cookie header of a new pane's first inbox request in the session.
    QByteArray cookieSentBy(const QString& sessionKey)
    {
        m_suite.clearRequests();
        auto pane = showInbox(u"9"_s, eventLoopScheduler(), QSize(1000, 700), sessionKey);
        InboxTest::LoadWatcher loads(pane->webView()->page());
        if (!loads.waitForEnded())
            return "(not loaded)";
        const auto requests = m_suite.requestsFor(u"/latest/inbox/all"_s);
        return requests.size() == 1 ? requests[0].cookie : QByteArray("(no single request)");
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::setUpApplication();
        QVERIFY(m_suite.start());
        m_suite.useAsBusinessSuite();
        ThemeManager::shared().setAppearanceMode(u"light"_s);
    }

    void cleanupTestCase() { InboxProfile::release(); }

    void oneProfileForEveryPageOfTheSharedSession()
    {
        auto first = showInbox(u"1"_s);
        auto second = showInbox(u"2"_s);
        QCOMPARE(first->webView()->page()->profile(), &InboxProfile::shared());
        QCOMPARE(second->webView()->page()->profile(), &InboxProfile::shared());
    }

    void eachSessionHasANamedProfileOnDisk_data()
    {
        QTest::addColumn<QString>("sessionKey");
        QTest::addColumn<QString>("storageName");
        QTest::addColumn<QString>("folder");
        QTest::newRow("shared") << QString() << u"Tessaro"_s << u"/webengine"_s;
        const QString key = u"6f9619ff-8b86-d011-b42d-00c04fc964ff"_s;
        QTest::newRow("session") << key << u"Tessaro-"_s + key << u"/webengine/"_s + key;
    }

    void eachSessionHasANamedProfileOnDisk()
    {
        QFETCH(QString, sessionKey);
        QFETCH(QString, storageName);
        QFETCH(QString, folder);
        auto pane = showInbox(u"5"_s, eventLoopScheduler(), QSize(1000, 700), sessionKey);
        QWebEngineProfile* profile = pane->webView()->page()->profile();
        QCOMPARE(pane->sessionKey(), sessionKey);
        QCOMPARE(profile, InboxProfile::forSession(sessionKey));
        QCOMPARE(profile->storageName(), storageName);
        QVERIFY(!profile->isOffTheRecord());
        QCOMPARE(profile->persistentStoragePath(), TestEnvironment::dataFolder() + folder);
        QCOMPARE(profile->cachePath(), cacheFolder() + folder);
        QCOMPARE(profile->persistentCookiesPolicy(), QWebEngineProfile::ForcePersistentCookies);
        QCOMPARE(profile->httpCacheType(), QWebEngineProfile::DiskHttpCache);
        QCOMPARE(profile->httpUserAgent(), QString::fromLatin1(PageInboxWebView::desktopUserAgent));
    }

    // Runs before any cookie is set in the shared session.
    void sessionsKeepTheirOwnCookies()
    {
        {
            auto pane = showInbox(u"6"_s, eventLoopScheduler(), QSize(1000, 700), u"a"_s);
            QVERIFY(setCookies(*pane));
        }
        InboxProfile::release();
        QTRY_VERIFY(QDir(InboxProfile::persistentStoragePath(u"a"_s)).exists(u"Cookies"_s));

        const QByteArray again = cookieSentBy(u"a"_s);
        QVERIFY2(again.contains("tsr_login=yes") && again.contains("tsr_script=yes"), again.constData());
        for (const QString& other : { u"b"_s, QString() }) {
            const QByteArray sent = cookieSentBy(other);
            QVERIFY2(!sent.startsWith('(') && !sent.contains("tsr_"), sent.constData());
        }
    }

    void switchingSessionsReplacesThePage()
    {
        auto pane = InboxTest::openInbox(u"7"_s);
        pane->zoomIn();
        QPointer<QWebEnginePage> shared = pane->webView()->page();

        pane->setPage(u"8"_s, u"c"_s);
        QWebEnginePage* page = pane->webView()->page();
        QCOMPARE(page->profile(), InboxProfile::forSession(u"c"_s));
        QCOMPARE(pane->sessionKey(), u"c"_s);
        QVERIFY(!shared);
        QTRY_VERIFY(pane->isLoading());
        QVERIFY(pane->loadingOverlay()->isVisible());
        InboxTest::LoadWatcher loads(page);
        QVERIFY(loads.waitForEnded());
        QTRY_VERIFY(!pane->isLoading());
        // Each Page keeps its own zoom.
        QVERIFY(qFuzzyCompare(page->zoomFactor(), PageInboxWebView::zoomStart));

        // Another Page of the same session gets a page of the same profile; the first stays.
        QPointer<QWebEnginePage> first = page;
        pane->setPage(u"9"_s, u"c"_s);
        QWebEnginePage* second = pane->webView()->page();
        QVERIFY(second != page);
        QVERIFY(first);
        QCOMPARE(second->profile(), page->profile());
        QTRY_COMPARE(second->url(), PageInboxWebView::inboxUrl(u"9"_s));
    }

    void leftoverSessionsOfDeletedAccountsGo()
    {
        const QString kept = u"0b6f1d2e-3c4a-4b5c-8d6e-7f8091a2b3c4"_s;
        const QString left = u"9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d"_s;
        const QString engines = u"Local Storage"_s;
        for (const QString& base : { InboxProfile::persistentStoragePath(), InboxProfile::cachePath() }) {
            for (const QString& folder : { kept, left, engines })
                QVERIFY(QDir(base).mkpath(folder + u"/leveldb"_s));
        }
        InboxPane::removeLeftoverSessions({ kept });
        for (const QString& base : { InboxProfile::persistentStoragePath(), InboxProfile::cachePath() }) {
            QVERIFY(QDir(base).exists(kept + u"/leveldb"_s));
            QVERIFY(!QDir(base).exists(left));
            // The shared session's own folders are never taken.
            QVERIFY(QDir(base).exists(engines + u"/leveldb"_s));
            QVERIFY(QDir(base + u'/' + kept).removeRecursively());
        }
    }

    void removeSessionDeletesItsFolders()
    {
        const QString key = u"gone"_s;
        {
            auto pane = showInbox(u"10"_s, eventLoopScheduler(), QSize(1000, 700), key);
            QVERIFY(setCookies(*pane));
            // A page of the session is still there: nothing goes.
            InboxProfile::removeSession(key);
            QCOMPARE(pane->webView()->page()->profile(), InboxProfile::forSession(key));
        }
        QTRY_VERIFY(QDir(InboxProfile::persistentStoragePath(key)).exists(u"Cookies"_s));
        QPointer<QWebEngineProfile> profile = InboxProfile::forSession(key);
        InboxProfile::removeSession(key);
        QVERIFY(!profile);
        QTRY_VERIFY(!QFileInfo::exists(InboxProfile::persistentStoragePath(key)));
        QTRY_VERIFY(!QFileInfo::exists(InboxProfile::cachePath(key)));

        // Never the shared session.
        InboxProfile::removeSession(QString());
        QVERIFY(QFileInfo::exists(InboxProfile::persistentStoragePath()));
    }

    void invalidKeyMakesNoSession_data()
    {
        QTest::addColumn<QString>("sessionKey");
        QTest::newRow("parent") << u".."_s;
        QTest::newRow("path") << u"../x"_s;
        QTest::newRow("slash") << u"a/b"_s;
        QTest::newRow("braces") << u"{6f9619ff}"_s;
        QTest::newRow("space") << u"a b"_s;
    }

    void invalidKeyMakesNoSession()
    {
        QFETCH(QString, sessionKey);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Khóa phiên không hợp lệ"_s));
        // ".." names a folder that is there already.
        const bool storageThere = QFileInfo::exists(InboxProfile::persistentStoragePath(sessionKey));
        const bool cacheThere = QFileInfo::exists(InboxProfile::cachePath(sessionKey));
        WebInboxPane pane(u"11"_s, sessionKey);
        QVERIFY(!pane.isLoading());
        QVERIFY(!InboxProfile::isValidSessionKey(sessionKey));
        QCOMPARE(QFileInfo::exists(InboxProfile::persistentStoragePath(sessionKey)), storageThere);
        QCOMPARE(QFileInfo::exists(InboxProfile::cachePath(sessionKey)), cacheThere);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"^Khóa phiên không hợp lệ"_s));
        QVERIFY(!InboxProfile::forSession(sessionKey));
    }

    void cookiesOutliveTheViewAndTheProfile()
    {
        auto pane = showInbox(u"3"_s);
        QWebEnginePage* page = pane->webView()->page();
        QStringList added;
        connect(page->profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded, this,
            [&](const QNetworkCookie& cookie) { added.append(QString::fromLatin1(cookie.name())); });
        InboxTest::LoadWatcher loads(page);
        QVERIFY(loads.waitForEnded());
        pane->inboxWebView().load(m_suite.url(u"/set-cookie"_s));
        QVERIFY(loads.waitForEnded(2));
        QTRY_VERIFY(added.contains(u"tsr_login"_s) && added.contains(u"tsr_script"_s));

        pane.reset();
        InboxProfile::release();
        QTRY_VERIFY(QDir(InboxProfile::persistentStoragePath()).exists(u"Cookies"_s));

        m_suite.clearRequests();
        auto again = showInbox(u"4"_s);
        QVERIFY(again->webView()->page()->profile() == &InboxProfile::shared());
        InboxTest::LoadWatcher reloads(again->webView()->page());
        QVERIFY(reloads.waitForEnded());
        const auto requests = m_suite.requestsFor(u"/latest/inbox/all"_s);
        QCOMPARE(requests.size(), 1);
        QVERIFY2(requests[0].cookie.contains("tsr_login=yes"), requests[0].cookie.constData());
        QVERIFY2(requests[0].cookie.contains("tsr_script=yes"), requests[0].cookie.constData());
    }
};

QTEST_MAIN(InboxProfileTest)
#include "tst_inbox_profile.moc"
