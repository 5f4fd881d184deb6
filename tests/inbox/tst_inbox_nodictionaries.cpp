// Without spelling dictionaries where the engine looks (this program is built where there are
// none): the inbox says so once in the log and works, unchecked.
#include "InboxTestSupport.h"
#include "inbox/InboxProfile.h"
#include "support/FakeBusinessSuite.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QWebEngineProfile>

using namespace Qt::StringLiterals;

class InboxWithoutDictionariesTest : public QObject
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
        QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + u"/qtwebengine_dictionaries"_s));
        QVERIFY(qEnvironmentVariableIsEmpty("QTWEBENGINE_DICTIONARIES_PATH"));
    }

    void cleanupTestCase() { InboxProfile::release(); }

    void oneWarningAndTheInboxesStillLoad()
    {
        const QRegularExpression warning(u"^Không tìm thấy từ điển chính tả vi_VN, en_US "_s);
        QTest::ignoreMessage(QtWarningMsg, warning);
        QTest::failOnWarning(warning);
        for (const QString& sessionKey : { QString(), u"b"_s }) {
            auto pane = InboxTest::showInbox(u"1"_s, eventLoopScheduler(), QSize(1000, 700), sessionKey);
            InboxTest::LoadWatcher loads(pane->webView()->page());
            QVERIFY(loads.waitForEnded());
            QVERIFY(loads.lastSucceeded);
            QWebEngineProfile* profile = pane->webView()->page()->profile();
            QVERIFY(!profile->isSpellCheckEnabled());
            QVERIFY(profile->spellCheckLanguages().isEmpty());
        }
    }
};

QTEST_MAIN(InboxWithoutDictionariesTest)
#include "tst_inbox_nodictionaries.moc"
