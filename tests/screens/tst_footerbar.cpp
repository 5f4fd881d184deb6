#include "OutsideText.h"
#include "diagnostics/AppLogger.h"
#include "diagnostics/DeviceIdentity.h"
#include "diagnostics/ServiceClient.h"
#include "screens/FooterBar.h"
#include "screens/LinkOpener.h"
#include "support/FakeSupportServer.h"
#include "support/LogLines.h"
#include "support/OpenedLinks.h"
#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QString telegram = u"https://telegram.example.invalid/tessaro"_s;

// Every link set, whatever the build leaves empty.
QList<FooterBar::SocialLink> testLinks()
{
    QList<FooterBar::SocialLink> links = FooterBar::defaultSocialLinks();
    for (FooterBar::SocialLink& link : links)
        link.url
            = link.id == u"telegram"_s ? telegram : u"https://"_s + link.id + u".example.invalid/tessaro"_s;
    return links;
}

QStringList shownIds(const FooterBar& bar)
{
    QStringList ids;
    for (const FooterBar::SocialLink& link : bar.socialLinks()) {
        if (bar.linkButton(link.id))
            ids.append(link.id);
    }
    return ids;
}

// `count` lines of the log format, each ending in a line feed.
QString logLines(int count, int width)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        const QString head = u"[2025-01-31 14:05:09] [INFO] dòng "_s + QString::number(i) + u' ';
        text += head + QString(std::max<qsizetype>(0, width - head.size()), u'x') + u'\n';
    }
    return text;
}
} // namespace

class TestFooterBar : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeSupportServer> server;
    std::unique_ptr<ServiceClient> client;
    std::unique_ptr<QWidget> window;
    FooterBar* footer = nullptr;
    // What would have opened in the browser.
    OpenedLinks links;
    QList<QUrl>& opened = links.urls;

    void writeTodaysLog(const QString& text)
    {
        QFile file(AppLogger::shared().currentLogPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    // Runs one upload from the footer to its result.
    bool upload()
    {
        QSignalSpy finished(footer, &FooterBar::uploadFinished);
        footer->sendSupportLogs();
        return finished.wait(10'000) && finished.constFirst().constFirst().toBool();
    }

    QString uploadedContent() const
    {
        const auto requests = server->requestsTo(QString::fromLatin1(FakeSupportServer::uploadPath));
        if (requests.size() != 1)
            return u"<%1 uploads>"_s.arg(requests.size());
        return QJsonDocument::fromJson(requests.constFirst().body).object().value(u"content"_s).toString();
    }

    void replaceFooter(const QList<FooterBar::SocialLink>& social)
    {
        delete footer;
        footer = new FooterBar(*client, AppLogger::shared(), social, window.get());
        footer->setGeometry(0, 32, 1000, FooterBar::barHeight);
        footer->show();
    }

    void pressAlertButton(const QString& text)
    {
        QMessageBox* alert = footer->logAlert();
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
        window->resize(1000, 60);
        replaceFooter(testLinks());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        opened.clear();
        LogLines::clearToday();
    }

    void cleanup()
    {
        window.reset();
        footer = nullptr;
        client.reset();
        server.reset();
    }

    void idleBar()
    {
        QCOMPARE(footer->height(), 28);
        QCOMPARE(FooterBar::versionText(), u"Phiên bản v1.2.0"_s);
        QCOMPARE(footer->hoveredLink(), QString());
        QCOMPARE(footer->isUploadingLog(), false);
        QVERIFY(!footer->logAlert());

        FooterItemButton* support = footer->supportButton();
        QCOMPARE(support->toolTip(), u"Gửi log hỗ trợ kỹ thuật"_s);
        QCOMPARE(support->accessibleName(), u"Hỗ trợ"_s);
        QVERIFY(support->showsLabel());
        QVERIFY(support->isEnabled());

        QStringList ids;
        int previousRight = support->geometry().right();
        for (const FooterBar::SocialLink& link : footer->socialLinks()) {
            FooterItemButton* button = footer->linkButton(link.id);
            QVERIFY(button);
            ids.append(link.id);
            QCOMPARE(button->toolTip(), link.label + u" — "_s + link.url);
            QCOMPARE(button->accessibleName(), button->toolTip());
            QVERIFY(!button->showsLabel());
            QCOMPARE(button->horizontalPadding(), 6);
            QCOMPARE(button->contentColor(), support->contentColor());
            QVERIFY(button->geometry().left() > previousRight);
            previousRight = button->geometry().right();
        }
        QCOMPARE(ids, (QStringList { u"messenger"_s, u"telegram"_s, u"zalo"_s, u"website"_s, u"donate"_s }));
        // The links sit at the trailing edge, 8 points in.
        QCOMPARE(footer->width() - 1 - previousRight, 8);
    }

    void hoverRevealsOneLabelAtATime()
    {
        FooterItemButton* link = footer->linkButton(u"telegram"_s);
        const int idleWidth = link->width();

        QTest::mouseMove(link, link->rect().center());
        QTRY_COMPARE(footer->hoveredLink(), u"telegram"_s);
        QTRY_COMPARE(link->highlightProgress(), 1.0);
        QVERIFY(link->showsLabel());
        QCOMPARE(link->horizontalPadding(), 8);
        QCOMPARE(link->contentColor(), link->accent());
        QTRY_VERIFY(link->width() > idleWidth);
        for (const auto& other : footer->socialLinks()) {
            if (other.id != u"telegram"_s)
                QCOMPARE(footer->linkButton(other.id)->isHighlighted(), false);
        }

        FooterItemButton* support = footer->supportButton();
        QTest::mouseMove(support, support->rect().center());
        QTRY_COMPARE(footer->hoveredLink(), u"support"_s);
        QTRY_COMPARE(support->highlightProgress(), 1.0);
        QCOMPARE(support->contentColor(), support->accent());
        QTRY_COMPARE(link->highlightProgress(), 0.0);
        QVERIFY(!link->showsLabel());
        QTRY_COMPARE(link->width(), idleWidth);

        QTest::mouseMove(footer, QPoint(2, footer->height() / 2));
        QTRY_COMPARE(footer->hoveredLink(), QString());
        QTRY_COMPARE(support->highlightProgress(), 0.0);
    }

    void onlyWebAddressesGetALink_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("shown");
        QTest::newRow("https") << u"https://zalo.example.invalid/tessaro"_s << true;
        QTest::newRow("http") << u"http://example.invalid/page"_s << true;
        QTest::newRow("not set") << QString() << false;
        QTest::newRow("blank") << u"  "_s << false;
        QTest::newRow("does not parse") << u"https://exa mple.invalid"_s << false;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("custom scheme") << u"tessaro-helper://run"_s << false;
        QTest::newRow("mail") << u"mailto:support@example.invalid"_s << false;
        QTest::newRow("no host") << u"https:"_s << false;
    }
    void onlyWebAddressesGetALink()
    {
        QFETCH(QString, address);
        QFETCH(bool, shown);
        QList<FooterBar::SocialLink> social = testLinks();
        social[2].url = address;
        auto* bar = new FooterBar(*client, AppLogger::shared(), social, window.get());
        bar->setGeometry(0, 0, 1000, FooterBar::barHeight);
        bar->show();

        QStringList expected { u"messenger"_s, u"telegram"_s, u"website"_s, u"donate"_s };
        if (shown)
            expected.insert(2, u"zalo"_s);
        QCOMPARE(shownIds(*bar), expected);
        // No button for a hidden link, not even a disabled one.
        QCOMPARE(bar->findChildren<FooterItemButton*>().size(), 1 + expected.size());
        if (shown) {
            QTest::mouseClick(bar->linkButton(u"zalo"_s), Qt::LeftButton);
            QCOMPARE(opened, QList<QUrl> { QUrl(address) });
        }
        QCOMPARE(server->requests().size(), 0);
    }

    // The footer the window makes: the build's addresses, each link shown only when it is set to a
    // web address.
    void theBuildsAddressesReachTheirLinks()
    {
        const QHash<QString, QString> build {
            { u"messenger"_s, QStringLiteral(TESSARO_CONTACT_MESSENGER_URL) },
            { u"telegram"_s, QStringLiteral(TESSARO_CONTACT_TELEGRAM_URL) },
            { u"zalo"_s, QStringLiteral(TESSARO_CONTACT_ZALO_URL) },
            { u"website"_s, QStringLiteral(TESSARO_CONTACT_WEBSITE_URL) },
            { u"donate"_s, QStringLiteral(TESSARO_CONTACT_DONATE_URL) },
        };
        QStringList ids;
        QStringList expected;
        for (const FooterBar::SocialLink& link : FooterBar::defaultSocialLinks()) {
            ids.append(link.id);
            QCOMPARE(link.url, build.value(link.id));
            // Which addresses open is onlyWebAddressesGetALink's matter.
            if (LinkOpener::isOpenable(link.url))
                expected.append(link.id);
        }
        QCOMPARE(ids, (QStringList { u"messenger"_s, u"telegram"_s, u"zalo"_s, u"website"_s, u"donate"_s }));

        FooterBar bar(*client, AppLogger::shared(), FooterBar::defaultSocialLinks());
        QCOMPARE(shownIds(bar), expected);
        for (const FooterBar::SocialLink& link : bar.socialLinks())
            QCOMPARE(bar.linkButton(link.id)->toolTip(), link.label + u" — "_s + build.value(link.id));
    }

    void uploadBodyFollowsTheSizeRule_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("sent");
        const QString marker = u"[...truncated...]\n"_s;

        const QString exact = QString(49'999, u'a') + u'\n';
        QTest::newRow("exactly 50000 sent whole") << exact << exact;
        const QString oneMore = QString(25'000, u'b') + u'\n' + QString(25'000, u'c');
        QTest::newRow("50001 gets the marker") << oneMore << marker + oneMore;
        const QString many = logLines(300, 200);
        QVERIFY(many.size() > 50'000);
        const QStringList lines = many.split(u'\n');
        QTest::newRow("300 lines over the limit keep the last 199")
            << many << marker + QStringList(lines.mid(lines.size() - 200)).join(u'\n');
        const QString single = QString(60'000, u'z');
        QTest::newRow("one 60000-character line sent whole after the marker") << single << marker + single;
        // Vietnamese written with combining marks: more UTF-16 units than visible characters.
        const QString combining = QString(u"e\u0302\u0301"_s).repeated(30'000);
        QTest::newRow("visible characters, not code units") << combining << combining;
    }
    void uploadBodyFollowsTheSizeRule()
    {
        QFETCH(QString, log);
        QFETCH(QString, sent);
        writeTodaysLog(log);
        QVERIFY(upload());

        const auto requests = server->requestsTo(QString::fromLatin1(FakeSupportServer::uploadPath));
        QCOMPARE(requests.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(requests.constFirst().body).object();
        QCOMPARE(body.keys(), (QStringList { u"content"_s, u"filename"_s, u"uuid"_s }));
        QCOMPARE(body.value(u"uuid"_s).toString(), machineIdentifier());
        QCOMPARE(
            body.value(u"filename"_s).toString(), QFileInfo(AppLogger::shared().currentLogPath()).fileName());
        QVERIFY(body.value(u"filename"_s).toString().startsWith(machineIdentifier() + u'-'));
        QCOMPARE(body.value(u"content"_s).toString(), sent);
        if (sent.startsWith(u"[...truncated...]\n"_s) && log.endsWith(u'\n')) {
            QCOMPARE(sent.count(u'\n'), 1 + 199);
        }
    }

    void noLogTodaySendsTheFixedText()
    {
        QVERIFY(!QFile::exists(AppLogger::shared().currentLogPath()));
        QVERIFY(upload());
        QCOMPARE(uploadedContent(), u"Chưa có log ghi nhận hôm nay."_s);
    }

    void successCopiesTheIdentifierAndOKOpensTelegram_data()
    {
        QTest::addColumn<QString>("telegramUrl");
        QTest::addColumn<QString>("lastSentence");
        QTest::addColumn<QList<QUrl>>("openedByOK");
        QTest::newRow("Telegram set")
            << telegram << u"Gửi UUID này qua Telegram để nhận hỗ trợ."_s << QList<QUrl> { QUrl(telegram) };
        QTest::newRow("Telegram not set")
            << QString() << u"Gửi UUID này khi liên hệ bộ phận hỗ trợ."_s << QList<QUrl>();
    }
    void successCopiesTheIdentifierAndOKOpensTelegram()
    {
        QFETCH(QString, telegramUrl);
        QFETCH(QString, lastSentence);
        QFETCH(QList<QUrl>, openedByOK);
        QList<FooterBar::SocialLink> social = testLinks();
        social[1].url = telegramUrl;
        replaceFooter(social);
        QCOMPARE(footer->linkButton(u"telegram"_s) != nullptr, !telegramUrl.isEmpty());
        writeTodaysLog(u"[2025-01-31 14:05:09] [INFO] a\n"_s);
        QGuiApplication::clipboard()->setText(u"trước đó"_s);
        QSignalSpy finished(footer, &FooterBar::uploadFinished);

        FooterItemButton* support = footer->supportButton();
        QTest::mouseClick(support, Qt::LeftButton);
        QVERIFY(footer->isUploadingLog());
        QVERIFY(support->isBusy());
        QVERIFY(!support->isEnabled());
        QCOMPARE(support->toolTip(), u"Gửi log hỗ trợ kỹ thuật"_s);
        QTest::mouseClick(support, Qt::LeftButton);
        footer->sendSupportLogs();

        QVERIFY(finished.wait(10'000));
        QCOMPARE(finished.constFirst().constFirst().toBool(), true);
        QCOMPARE(server->requestsTo(QString::fromLatin1(FakeSupportServer::uploadPath)).size(), 1);
        QVERIFY(!footer->isUploadingLog());
        QVERIFY(!support->isBusy());
        QVERIFY(support->isEnabled());

        const QString uuid = machineIdentifier();
        const QString message = u"Gửi log hỗ trợ thành công!\n\nUUID: "_s + uuid
            + u"\n\nUUID đã được copy vào clipboard. "_s + lastSentence;
        QCOMPARE(footer->logAlertMessage(), message);
        QVERIFY(footer->logAlert());
        QMessageBox* alert = footer->logAlert();
        QVERIFY(alert);
        QVERIFY(alert->isVisible());
        QCOMPARE(alert->windowTitle(), u"Hỗ Trợ Kỹ Thuật"_s);
        QCOMPARE(alert->text(), message);
        QCOMPARE(alert->textFormat(), Qt::PlainText);
        QCOMPARE(alert->buttons().size(), 1);
        QCOMPARE(QGuiApplication::clipboard()->text(), uuid);
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->formats(), QStringList { u"text/plain"_s });

        pressAlertButton(u"OK"_s);
        QCOMPARE(opened, openedByOK);
        QTRY_VERIFY(!footer->logAlert());
        QCOMPARE(footer->logAlertMessage(), message);
        // The upload neither changed the log nor added to it.
        QCOMPARE(LogLines::today(), (QList<LogLines::Line> { { u"INFO"_s, u"a"_s } }));
    }

    void failureLeavesTheClipboardAndOKOnlyCloses()
    {
        server->setReply(
            QString::fromLatin1(FakeSupportServer::uploadPath), { 500, R"({"error":"Máy chủ bận"})" });
        QGuiApplication::clipboard()->setText(u"trước đó"_s);
        QVERIFY(!upload());

        QCOMPARE(footer->logAlertMessage(), u"Lỗi gửi log: Máy chủ bận"_s);
        QVERIFY(footer->logAlert());
        QCOMPARE(footer->logAlert()->text(), u"Lỗi gửi log: Máy chủ bận"_s);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"trước đó"_s);
        QVERIFY(!footer->isUploadingLog());

        pressAlertButton(u"OK"_s);
        QCOMPARE(opened, QList<QUrl>());
        QTRY_VERIFY(!footer->logAlert());
        // Only the client's line: the footer adds none of its own.
        const QList<LogLines::Line> lines = LogLines::today();
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.constFirst().message.startsWith(u"ServiceClient: Yêu cầu POST tới "_s));
    }

    void serversMessageShowsAsText_data() { OutsideText::hostileRows(); }
    void serversMessageShowsAsText()
    {
        QFETCH(QString, text);
        const QByteArray body = QJsonDocument(QJsonObject { { u"error"_s, text } }).toJson();
        server->setReply(QString::fromLatin1(FakeSupportServer::uploadPath), { 500, body });
        QVERIFY(!upload());
        QMessageBox* alert = footer->logAlert();
        QVERIFY(alert);
        QCOMPARE(alert->textFormat(), Qt::PlainText);
        QCOMPARE(alert->text(), u"Lỗi gửi log: "_s + text);
        QCOMPARE(alert->informativeText(), QString());
        alert->close();
    }

    void networkFailureSaysWhatToCheck()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString base = u"http://127.0.0.1:"_s + QString::number(closed.serverPort());
        closed.close();
        auto unreachable = std::make_unique<ServiceClient>(base);
        auto* bar = new FooterBar(*unreachable, AppLogger::shared(), testLinks(), window.get());
        QSignalSpy finished(bar, &FooterBar::uploadFinished);
        bar->sendSupportLogs();
        QVERIFY(finished.wait(10'000));
        QCOMPARE(bar->logAlertMessage(),
            u"Lỗi gửi log: Máy chủ hỗ trợ từ chối kết nối. Hãy kiểm tra kết nối mạng."_s);
        delete bar;
    }
};

QTEST_MAIN(TestFooterBar)
#include "tst_footerbar.moc"
