// The browser data of the inbox: one named profile on disk, shared by every Page, whose cookies
// outlive the view and the profile object.
#include "InboxTestSupport.h"
#include "inbox/InboxProfile.h"
#include "inbox/PageInboxWebView.h"
#include "inbox/WebInboxPane.h"
#include "support/FakeBusinessSuite.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeManager.h"

#include <QDir>
#include <QNetworkCookie>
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

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::setUpApplication();
        QVERIFY(m_suite.start());
        m_suite.useAsBusinessSuite();
        ThemeManager::shared().setAppearanceMode(u"light"_s);
    }

    void cleanupTestCase() { InboxProfile::release(); }

    void oneNamedProfileOnDiskForEveryPage()
    {
        auto first = showInbox(u"1"_s);
        auto second = showInbox(u"2"_s);
        QWebEngineProfile* profile = first->webView()->page()->profile();
        QCOMPARE(profile, &InboxProfile::shared());
        QCOMPARE(second->webView()->page()->profile(), profile);
        QCOMPARE(profile->storageName(), u"Tessaro"_s);
        QVERIFY(!profile->isOffTheRecord());
        QCOMPARE(profile->persistentStoragePath(), TestEnvironment::dataFolder() + u"/webengine"_s);
        QCOMPARE(profile->persistentCookiesPolicy(), QWebEngineProfile::ForcePersistentCookies);
        QCOMPARE(profile->httpCacheType(), QWebEngineProfile::DiskHttpCache);
        QCOMPARE(profile->httpUserAgent(), QString::fromLatin1(PageInboxWebView::desktopUserAgent));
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
