// Files the inbox receives: saved into the user's download folder under a name no file has, and
// listed in the pane with what can be done with them.
#include "InboxTestSupport.h"
#include "inbox/DownloadsBar.h"
#include "inbox/InboxDownloads.h"
#include "inbox/InboxProfile.h"
#include "inbox/WebInboxPane.h"
#include "support/FakeBusinessSuite.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

class InboxFilesTest : public QObject
{
    Q_OBJECT

private:
    FakeBusinessSuite m_suite;

    static QString downloads() { return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation); }

    static QByteArray contentOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

    void uniqueName_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList() << u"hoa-don.pdf"_s << u"hoa-don.pdf"_s;
        QTest::newRow("taken") << QStringList { u"hoa-don.pdf"_s } << u"hoa-don.pdf"_s
                               << u"hoa-don (1).pdf"_s;
        QTest::newRow("taken twice") << QStringList { u"a.tar.gz"_s, u"a (1).tar.gz"_s } << u"a.tar.gz"_s
                                     << u"a (2).tar.gz"_s;
        QTest::newRow("no suffix") << QStringList { u"README"_s } << u"README"_s << u"README (1)"_s;
        // A name with folders never leaves the download folder.
        QTest::newRow("folders") << QStringList() << u"../../.bashrc"_s << u".bashrc"_s;
        QTest::newRow("nothing") << QStringList() << u".."_s << u"tep-tai-ve"_s;
    }

    void uniqueName()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, suggested);
        QFETCH(QString, expected);
        QTemporaryDir folder;
        for (const QString& name : present) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QCOMPARE(InboxDownloads::uniqueName(folder.path(), suggested), expected);
    }

    void aPastedPictureReachesThePage()
    {
        auto pane = InboxTest::openInbox(u"602"_s);
        QWebEnginePage* page = pane->webView()->page();
        InboxTest::LoadWatcher loads(page);
        pane->inboxWebView().load(m_suite.url(u"/compose"_s));
        QVERIFY(loads.waitForEnded());
        InboxTest::evaluate(page,
            u"window.__pasted = [];"
            "document.addEventListener('paste', function (event) {"
            "  for (var i = 0; i < event.clipboardData.items.length; ++i)"
            "    window.__pasted.push(event.clipboardData.items[i].type);"
            "});"
            "document.getElementById('reply').focus(); 1"_s);
        QImage picture(24, 24, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QGuiApplication::clipboard()->setImage(picture);
        pane->webView()->setFocus();
        const auto pasted
            = [&] { return InboxTest::evaluate(page, u"window.__pasted.join(',')"_s).toString(); };
        // The engine may drop keys to a document that has not drawn yet: pressed again until seen.
        for (int attempt = 0; attempt < 10 && pasted().isEmpty(); ++attempt) {
            QTest::keyClick(pane->webView()->focusProxy(), Qt::Key_V, Qt::ControlModifier);
            if (QTest::qWaitFor([&] { return !pasted().isEmpty(); }, 1000))
                break;
        }
        QVERIFY2(pasted().contains(u"image/png"_s), qPrintable(pasted()));
    }

    void aDroppedFileReachesThePageAndTheInboxStays()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(u"anh-san-pham.txt"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("ảnh");
        file.close();
        auto pane = InboxTest::openInbox(u"603"_s);
        QWebEnginePage* page = pane->webView()->page();
        InboxTest::LoadWatcher loads(page);
        pane->inboxWebView().load(m_suite.url(u"/compose"_s));
        QVERIFY(loads.waitForEnded());
        const QUrl shown = page->url();
        InboxTest::evaluate(page,
            u"window.__dropped = [];"
            "document.getElementById('reply').addEventListener('dragover', function (event) {"
            "  event.preventDefault(); });"
            "document.getElementById('reply').addEventListener('drop', function (event) {"
            "  event.preventDefault();"
            "  for (var i = 0; i < event.dataTransfer.files.length; ++i)"
            "    window.__dropped.push(event.dataTransfer.files[i].name);"
            "}); 1"_s);
        const QPoint at = InboxTest::elementCentre(page, u"reply"_s);
        QVERIFY(!at.isNull());
        // The engine's widget, which fills the view and takes its drags.
        QWidget* target = pane->webView()->focusProxy();
        for (QWidget* child : pane->webView()->findChildren<QWidget*>()) {
            if (!target && QByteArray(child->metaObject()->className()).contains("RenderWidgetHostView"))
                target = child;
        }
        QVERIFY(target);
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(path) });
        const auto dropAt = [&](QPoint point) {
            QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &move);
            QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(target, &drop);
        };
        const auto dropped
            = [&] { return InboxTest::evaluate(page, u"window.__dropped.join(',')"_s).toString(); };
        for (int attempt = 0; attempt < 10 && dropped().isEmpty(); ++attempt) {
            dropAt(at);
            if (QTest::qWaitFor([&] { return !dropped().isEmpty(); }, 1000))
                break;
        }
        QCOMPARE(dropped(), u"anh-san-pham.txt"_s);

        // Beside the reply box, where nothing takes it: the inbox stays. A drop on the box after
        // it shows the first one was handled.
        const int endedBefore = loads.ended;
        dropAt(QPoint(at.x(), at.y() + 300));
        dropAt(at);
        QTRY_COMPARE(dropped(), u"anh-san-pham.txt,anh-san-pham.txt"_s);
        QCOMPARE(page->url(), shown);
        QCOMPARE(loads.ended, endedBefore);
    }

    void anAttachmentIsSavedUnderAFreeNameAndListed()
    {
        auto pane = InboxTest::openInbox(u"601"_s);
        QWidget* bar = pane->downloadsBar();
        QVERIFY(!bar->isVisible());
        const QString first = QDir(downloads()).filePath(u"hoa-don.pdf"_s);
        const QString second = QDir(downloads()).filePath(u"hoa-don (1).pdf"_s);
        QFile::remove(first);
        QFile::remove(second);

        // Both at once: the second is named before the first has a file.
        pane->webView()->page()->download(m_suite.url(u"/attachment"_s));
        pane->webView()->page()->download(m_suite.url(u"/attachment"_s));
        QTRY_COMPARE_WITH_TIMEOUT(contentOf(first), QByteArray(FakeBusinessSuite::attachmentBytes), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(contentOf(second), QByteArray(FakeBusinessSuite::attachmentBytes), 15000);
        // The first is still whole: nothing was written over.
        QCOMPARE(contentOf(first), QByteArray(FakeBusinessSuite::attachmentBytes));

        QTRY_VERIFY(bar->isVisible());
        QTRY_COMPARE(bar->findChildren<QWidget*>(u"downloadRow"_s).size(), 2);
        const QList<QLabel*> names = bar->findChildren<QLabel*>(u"downloadName"_s);
        QCOMPARE(names.first()->text(), u"hoa-don (1).pdf"_s);
        QTRY_COMPARE(bar->findChildren<QLabel*>(u"downloadState"_s).first()->text(), u"Đã tải xong"_s);
        const QList<QAbstractButton*> buttons = bar->findChildren<QAbstractButton*>();
        QStringList texts;
        for (QAbstractButton* button : buttons)
            texts.append(button->text());
        QVERIFY(texts.contains(QString::fromUtf8(DownloadsBar::openText)));
        QVERIFY(texts.contains(QString::fromUtf8(DownloadsBar::showInFolderText)));

        // Hidden until the next download.
        bar->findChild<QAbstractButton*>(u"hideDownloadsButton"_s)->click();
        QVERIFY(!bar->isVisible());
    }
};

QTEST_MAIN(InboxFilesTest)
#include "tst_inbox_files.moc"
