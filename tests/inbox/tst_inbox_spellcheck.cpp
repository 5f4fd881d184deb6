// Spell checking in the inbox: every profile checks Vietnamese and English, with dictionaries
// the build converted and put where the engine looks, and a word typed into a reply box in an
// inbox profile is marked as the dictionaries say.
#include "InboxTestSupport.h"
#include "inbox/InboxNetwork.h"
#include "inbox/InboxProfile.h"
#include "support/FakeBusinessSuite.h"
#include "support/TestEnvironment.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QTest>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QStringList languages { u"vi_VN"_s, u"en_US"_s };

// Where the middle of `word` lies in the element, in the page's coordinates, or null. For a
// textarea the text is measured with the element's font, since its text has no nodes.
const auto wordPointScript = uR"js(
(function (id, word) {
    var element = document.getElementById(id);
    if (element.tagName === 'TEXTAREA') {
        var at = element.value.indexOf(word);
        if (at < 0)
            return null;
        var style = getComputedStyle(element);
        var context = document.createElement('canvas').getContext('2d');
        context.font = style.font;
        var box = element.getBoundingClientRect();
        var left = box.left + element.clientLeft + parseFloat(style.paddingLeft);
        var top = box.top + element.clientTop + parseFloat(style.paddingTop);
        return [left + context.measureText(element.value.slice(0, at) + word.slice(0, word.length / 2)).width,
            top + parseFloat(style.fontSize) * 0.6];
    }
    var walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (var node = walker.nextNode(); node; node = walker.nextNode()) {
        var found = node.data.indexOf(word);
        if (found < 0)
            continue;
        var range = document.createRange();
        range.setStart(node, found);
        range.setEnd(node, found + word.length);
        var rect = range.getBoundingClientRect();
        return [rect.left + rect.width / 2, rect.top + rect.height / 2];
    }
    return null;
})('%1', '%2')
)js"_s;

} // namespace

class InboxSpellCheckTest : public QObject
{
    Q_OBJECT

private:
    FakeBusinessSuite m_suite;

    struct ContextMenu
    {
        bool shown = false;
        QString misspelledWord;
        QStringList suggestions;
    };

    // What the page's context menu says of the word under a right click at `point`.
    static ContextMenu contextMenuAt(QWebEngineView& view, QPoint point)
    {
        ContextMenu menu;
        QMetaObject::Connection connection
            = connect(&view, &QWidget::customContextMenuRequested, &view, [&](const QPoint&) {
                  const QWebEngineContextMenuRequest* request = view.lastContextMenuRequest();
                  menu.shown = true;
                  menu.misspelledWord = request->misspelledWord();
                  menu.suggestions = request->spellCheckerSuggestions();
              });
        QTest::mouseClick(view.windowHandle(), Qt::RightButton, {}, point);
        InboxTest::waitFor(
            &view, &QWidget::customContextMenuRequested, [&] { return menu.shown; }, 5000);
        disconnect(connection);
        return menu;
    }

    // Types the words as a Vietnamese keyboard does: the input method commits each word whole,
    // and the space after it.
    static void type(QWidget* target, const QString& text)
    {
        for (const QString& word : text.split(u' ')) {
            QInputMethodEvent commit;
            commit.setCommitString(word + u' ');
            QCoreApplication::sendEvent(target, &commit);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::setUpApplication();
        QVERIFY(m_suite.start());
        m_suite.useAsBusinessSuite();
    }

    void cleanupTestCase() { InboxProfile::release(); }

    void everyProfileChecksVietnameseAndEnglish_data()
    {
        QTest::addColumn<QString>("sessionKey");
        QTest::newRow("shared") << QString();
        QTest::newRow("session") << u"6f9619ff-8b86-d011-b42d-00c04fc964ff"_s;
    }

    void everyProfileChecksVietnameseAndEnglish()
    {
        QFETCH(QString, sessionKey);
        QWebEngineProfile* profile = InboxProfile::forSession(sessionKey);
        QVERIFY(profile);
        QVERIFY(profile->isSpellCheckEnabled());
        QCOMPARE(profile->spellCheckLanguages(), languages);
    }

    // The engine looks beside the executable when nothing points it elsewhere.
    void theDictionariesLieBesideTheProgram()
    {
        QVERIFY(qEnvironmentVariableIsEmpty("QTWEBENGINE_DICTIONARIES_PATH"));
        for (const QString& language : languages) {
            const QFileInfo dictionary(QCoreApplication::applicationDirPath()
                + u"/qtwebengine_dictionaries/"_s + language + u".bdic"_s);
            QVERIFY2(dictionary.isFile() && dictionary.size() > 0, qPrintable(dictionary.filePath()));
        }
    }

    void typedWordsAreCheckedInBothLanguages_data()
    {
        QTest::addColumn<QString>("element");
        QTest::newRow("reply box") << u"reply"_s;
        QTest::newRow("textarea") << u"note"_s;
    }

    void typedWordsAreCheckedInBothLanguages()
    {
        QFETCH(QString, element);
        QWebEngineView view;
        auto* page = new QWebEnginePage(&InboxProfile::shared(), &view);
        // Its requests go through the forwarding proxy, as the inbox's do.
        connect(page, &QWebEnginePage::proxyAuthenticationRequired, page,
            [](const QUrl&, QAuthenticator* authenticator, const QString& proxyHost) {
                InboxNetwork::answerProxyAuthentication({}, proxyHost, authenticator);
            });
        view.setPage(page);
        view.setContextMenuPolicy(Qt::CustomContextMenu);
        view.resize(800, 400);
        InboxTest::LoadWatcher loads(view.page());
        view.load(m_suite.url(u"/compose"_s));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(loads.waitForEnded());
        QVERIFY(loads.lastSucceeded);
        view.activateWindow();
        view.setFocus();
        QTRY_VERIFY(view.focusProxy() && view.focusProxy()->hasFocus());
        QCOMPARE(InboxTest::evaluate(view.page(),
                     u"var e = document.getElementById('%1'); e.focus(); document.activeElement === e"_s.arg(
                         element)),
            QVariant(true));

        const QString typed = u"xin chào customer Thankss"_s;
        type(view.focusProxy(), typed);
        const QString textScript
            = u"(function (e) { return (e.value === undefined ? e.textContent : e.value)"_s
              u".replace(/\\u00a0/g, ' ').trim(); })(document.getElementById('%1'))"_s.arg(element);
        QTRY_COMPARE(InboxTest::evaluate(view.page(), textScript).toString(), typed);
        const auto pointOf = [&](const QString& word) {
            const QVariantList point
                = InboxTest::evaluate(view.page(), wordPointScript.arg(element, word)).toList();
            return point.size() == 2 ? QPointF(point[0].toDouble(), point[1].toDouble()).toPoint()
                                     : QPoint(-1, -1);
        };
        const QPoint typo = pointOf(u"Thankss"_s);
        QVERIFY(typo.x() >= 0);

        // The checker marks words a moment after they are typed; once the typo is marked, the
        // words before it have been checked too.
        ContextMenu menu;
        QTRY_VERIFY_WITH_TIMEOUT((menu = contextMenuAt(view, typo)).misspelledWord == u"Thankss"_s, 15000);
        QVERIFY2(menu.suggestions.contains(u"Thanks"_s), qPrintable(menu.suggestions.join(u", "_s)));

        for (const QString& word : { u"xin"_s, u"chào"_s, u"customer"_s }) {
            const QPoint at = pointOf(word);
            QVERIFY2(at.x() >= 0, qPrintable(word));
            menu = contextMenuAt(view, at);
            QVERIFY2(menu.shown, qPrintable(word));
            QVERIFY2(
                menu.misspelledWord.isEmpty(), qPrintable(word + u" is marked: "_s + menu.misspelledWord));
        }
    }
};

QTEST_MAIN(InboxSpellCheckTest)
#include "tst_inbox_spellcheck.moc"
