#include "OutsideText.h"
#include "diagnostics/ServiceClient.h"
#include "diagnostics/UpdateChecker.h"
#include "screens/UpdatePrompt.h"
#include "support/FakeSupportServer.h"
#include "support/OpenedLinks.h"
#include "support/TestEnvironment.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

class TestUpdatePrompt : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeSupportServer> server;
    std::unique_ptr<ServiceClient> client;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<UpdateChecker> checker;
    UpdatePrompt* prompt = nullptr;
    // What would have opened in the browser.
    OpenedLinks links;
    QList<QUrl>& opened = links.urls;

    void check()
    {
        QSignalSpy finished(checker.get(), &UpdateChecker::checkFinished);
        checker->checkForUpdates();
        QVERIFY(finished.wait(10'000));
    }

    void press(const QString& text)
    {
        QMessageBox* alert = prompt->alert();
        QVERIFY(alert);
        for (QAbstractButton* button : alert->buttons()) {
            if (button->text() == text) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        }
        QFAIL("no such button");
    }

private Q_SLOTS:
    void initTestCase() { TestEnvironment::setUpApplication(); }

    void init()
    {
        server = std::make_unique<FakeSupportServer>();
        client = std::make_unique<ServiceClient>(server->baseUrl());
        window = std::make_unique<QWidget>();
        window->resize(600, 400);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        checker = std::make_unique<UpdateChecker>(*client);
        prompt = new UpdatePrompt(*checker, window.get());
        opened.clear();
    }

    void cleanup()
    {
        window.reset();
        checker.reset();
        client.reset();
        server.reset();
    }

    void newerVersionRaisesTheAlert()
    {
        server->setUpdateInfo(
            u"1.3.0"_s, u"https://example.invalid/tessaro-1.3.0"_s, u"<b>Sửa lỗi</b>\nNhanh hơn"_s);
        check();

        QMessageBox* alert = prompt->alert();
        QVERIFY(alert);
        QVERIFY(alert->isVisible());
        QCOMPARE(alert->windowModality(), Qt::WindowModal);
        QCOMPARE(alert->windowTitle(), u"Bản Cập Nhật Mới"_s);
        QCOMPARE(alert->text(), u"Phiên bản mới: 1.3.0\n\nNội dung:\n<b>Sửa lỗi</b>\nNhanh hơn"_s);
        QCOMPARE(alert->textFormat(), Qt::PlainText);
        // Placed by the platform's button order: the cancel role and the default button.
        QCOMPARE(alert->buttons().size(), 2);
        QCOMPARE(alert->escapeButton()->text(), u"Để sau"_s);
        QCOMPARE(alert->buttonRole(alert->escapeButton()), QMessageBox::RejectRole);
        QCOMPARE(alert->defaultButton()->text(), u"Cập nhật ngay"_s);

        press(u"Cập nhật ngay"_s);
        QCOMPARE(opened, QList<QUrl> { QUrl(u"https://example.invalid/tessaro-1.3.0"_s) });
        QVERIFY(!checker->showUpdateAlert());
        QTRY_VERIFY(!prompt->alert());
    }

    void serversTextsShowAsText_data() { OutsideText::hostileRows(); }
    void serversTextsShowAsText()
    {
        QFETCH(QString, text);
        server->setUpdateInfo(u"1.3.0"_s, u"https://example.invalid/dl"_s, text);
        check();
        QMessageBox* alert = prompt->alert();
        QVERIFY(alert);
        QCOMPARE(alert->textFormat(), Qt::PlainText);
        QCOMPARE(alert->text(), u"Phiên bản mới: 1.3.0\n\nNội dung:\n"_s + text);
        QCOMPARE(alert->informativeText(), QString());
        QCOMPARE(alert->windowTitle(), u"Bản Cập Nhật Mới"_s);
    }

    void equalVersionRaisesNothing()
    {
        server->setUpdateInfo(u"1.2.0"_s, u"https://example.invalid/dl"_s, u"-"_s);
        check();
        QVERIFY(!prompt->alert());
        QVERIFY(!checker->showUpdateAlert());
    }

    void laterOnlyCloses()
    {
        server->setUpdateInfo(u"2.0"_s, u"https://example.invalid/dl"_s, u"-"_s);
        check();
        press(u"Để sau"_s);
        QCOMPARE(opened, QList<QUrl>());
        QVERIFY(!checker->showUpdateAlert());
        QVERIFY(checker->updateInfo().has_value());
    }

    void updateNowOpensOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("not a url") << u"tải về tại đây"_s;
        QTest::newRow("file") << u"file:///tmp/tessaro.sh"_s;
        QTest::newRow("custom scheme") << u"tessaro-helper://install"_s;
        QTest::newRow("script") << u"javascript:alert(1)"_s;
    }
    void updateNowOpensOnlyWebAddresses()
    {
        QFETCH(QString, url);
        server->setUpdateInfo(u"1.2.1"_s, url, u"-"_s);
        check();
        QVERIFY(prompt->alert());
        press(u"Cập nhật ngay"_s);
        QCOMPARE(opened, QList<QUrl>());
        QVERIFY(!checker->showUpdateAlert());
    }

    void messageWithoutAReply()
    {
        QCOMPARE(
            UpdatePrompt::message(std::nullopt), u"Đã có phiên bản mới. Bạn có muốn cập nhật ngay không?"_s);
    }
};

QTEST_MAIN(TestUpdatePrompt)
#include "tst_updateprompt.moc"
