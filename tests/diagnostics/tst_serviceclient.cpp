#include "diagnostics/DeviceIdentity.h"
#include "diagnostics/ServiceClient.h"
#include "diagnostics/UpdateChecker.h"
#include "support/AppErrorToString.h"
#include "support/FakeSupportServer.h"
#include "support/LogLines.h"
#include "support/RecordingProxy.h"
#include "support/TestEnvironment.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTest>

using namespace Qt::StringLiterals;

using Line = LogLines::Line;

class TestServiceClient : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<FakeSupportServer> server;

    static Line errorLine(const QString& message)
    {
        return Line { u"ERROR"_s, u"ServiceClient: "_s + message };
    }

    QString withPort(QString text) const { return text.replace(u"%PORT"_s, QString::number(server->port())); }

private Q_SLOTS:
    void initTestCase()
    {
        TestEnvironment::setUpApplication();
        QVERIFY(TestEnvironment::isIsolated());
    }

    void init()
    {
        server = std::make_unique<FakeSupportServer>();
        QVERIFY(server->port() != 0);
        LogLines::clearToday();
    }

    void cleanup() { server.reset(); }

    void serverURLIsReadOnceFromThePreference()
    {
        QSettings settings;
        settings.remove(QString::fromLatin1(ServiceClient::serverUrlSettingKey));
        QCOMPARE(ServiceClient().serverUrl(), ServiceClient::defaultServerUrl());

        settings.setValue(QString::fromLatin1(ServiceClient::serverUrlSettingKey), server->baseUrl());
        ServiceClient client;
        QCOMPARE(client.serverUrl(), server->baseUrl());
        settings.setValue(QString::fromLatin1(ServiceClient::serverUrlSettingKey), u"http://127.0.0.1:9"_s);
        QCOMPARE(client.serverUrl(), server->baseUrl());
        settings.remove(QString::fromLatin1(ServiceClient::serverUrlSettingKey));
    }

    void schemeRule_data()
    {
        QTest::addColumn<QString>("serverUrl");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("errorDomain"); // empty: success
        QTest::addColumn<int>("errorCode"); // -1: any
        QTest::addColumn<QString>("pathAtServer"); // empty: nothing arrives

        QTest::newRow("no scheme gets https")
            << u"127.0.0.1:%PORT"_s << u"https://127.0.0.1:%PORT/api/update/check"_s << u"Network"_s << -1
            << QString();
        QTest::newRow("plain http") << u"http://127.0.0.1:%PORT"_s
                                    << u"http://127.0.0.1:%PORT/api/update/check"_s << QString() << 0
                                    << u"/api/update/check"_s;
        QTest::newRow("upper-case scheme kept")
            << u"HTTP://127.0.0.1:%PORT"_s << u"HTTP://127.0.0.1:%PORT/api/update/check"_s << QString() << 0
            << u"/api/update/check"_s;
        QTest::newRow("leading blank kept, then invalid")
            << u" http://127.0.0.1:%PORT"_s << u" http://127.0.0.1:%PORT/api/update/check"_s << u"Service"_s
            << 400 << QString();
        // The address keeps its double slash; Qt's HTTP stack merges the two on the wire.
        QTest::newRow("trailing slash makes a double slash")
            << u"http://127.0.0.1:%PORT/"_s << u"http://127.0.0.1:%PORT//api/update/check"_s << QString() << 0
            << u"/api/update/check"_s;
        QTest::newRow("bare host starting with http has no scheme")
            << u"httpserver.test"_s << u"httpserver.test/api/update/check"_s << u"Network"_s << -1
            << QString();
    }
    void schemeRule()
    {
        QFETCH(QString, serverUrl);
        QFETCH(QString, endpoint);
        QFETCH(QString, errorDomain);
        QFETCH(int, errorCode);
        QFETCH(QString, pathAtServer);

        ServiceClient client(withPort(serverUrl), std::chrono::seconds(10));
        QCOMPARE(client.endpointUrl(u"/api/update/check"_s), withPort(endpoint));

        const Result<UpdateInfo> result = QCoro::waitFor(client.checkUpdate());
        if (errorDomain.isEmpty()) {
            QVERIFY2(result.has_value(), result.has_value() ? "" : qPrintable(result.error().message));
        } else {
            QVERIFY(!result.has_value());
            QCOMPARE(result.error().domain, errorDomain);
            if (errorCode != -1)
                QCOMPARE(result.error().code, errorCode);
        }
        const QStringList paths = [this] {
            QStringList all;
            for (const auto& request : server->requests())
                all.append(request.path);
            return all;
        }();
        QCOMPARE(paths, pathAtServer.isEmpty() ? QStringList() : QStringList { pathAtServer });
        QCOMPARE(LogLines::today().size(), errorDomain.isEmpty() ? 0 : 1);
    }

    void failures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("logMessage"); // %URL is the request's address

        QTest::newRow("404 error and message: error wins")
            << 404 << R"({"error":"Không tìm thấy","message":"dài hơn"})"_ba << u"Service"_s << 404
            << u"Không tìm thấy"_s << u"Yêu cầu GET tới %URL thất bại: Không tìm thấy"_s;
        QTest::newRow("404 message only")
            << 404 << R"({"message":"Chỉ có message","extra":1})"_ba << u"Service"_s << 404
            << u"Chỉ có message"_s << u"Yêu cầu GET tới %URL thất bại: Chỉ có message"_s;
        QTest::newRow("404 empty object") << 404 << "{}"_ba << u"Service"_s << 404 << u"Lỗi (404)"_s
                                          << u"Yêu cầu GET tới %URL thất bại: Lỗi (404)"_s;
        QTest::newRow("404 html page")
            << 404 << "<html><body>Not Found</body></html>"_ba << u"Service"_s << 404
            << u"Lỗi kết nối (404)."_s << u"Yêu cầu GET tới %URL thất bại: Lỗi kết nối (404)."_s;
        QTest::newRow("500 error of the wrong type")
            << 500 << R"({"error":42})"_ba << u"Service"_s << 500 << u"Lỗi kết nối (500)."_s
            << u"Yêu cầu GET tới %URL thất bại: Lỗi kết nối (500)."_s;
        QTest::newRow("503 array") << 503 << "[]"_ba << u"Service"_s << 503 << u"Lỗi kết nối (503)."_s
                                   << u"Yêu cầu GET tới %URL thất bại: Lỗi kết nối (503)."_s;
        QTest::newRow("200 lacking notes")
            << 200 << R"({"version":"1.3.0","url":"https://example.invalid"})"_ba << u"Json"_s << 0
            << u"the member \"notes\" is missing"_s
            << u"Lỗi giải mã phản hồi JSON từ %URL: the member \"notes\" is missing"_s;
        QTest::newRow("200 version not text")
            << 200 << R"({"version":1.3,"url":"u","notes":"n"})"_ba << u"Json"_s << 0
            << u"the member \"version\" is not a string"_s
            << u"Lỗi giải mã phản hồi JSON từ %URL: the member \"version\" is not a string"_s;
        QTest::newRow("200 not json") << 200 << "OK"_ba << u"Json"_s << int(QJsonParseError::IllegalValue)
                                      << u"illegal value (offset 1)"_s
                                      << u"Lỗi giải mã phản hồi JSON từ %URL: illegal value (offset 1)"_s;
    }
    void failures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, domain);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, logMessage);

        server->setReply(QString::fromLatin1(FakeSupportServer::updatePath), { status, body });
        ServiceClient client(server->baseUrl());
        const Result<UpdateInfo> result = QCoro::waitFor(client.checkUpdate());

        QVERIFY(!result.has_value());
        QCOMPARE(result.error(), (AppError { domain, code, message }));
        const QString url = server->baseUrl() + u"/api/update/check"_s;
        QCOMPARE(LogLines::today(), QList<Line> { errorLine(QString(logMessage).replace(u"%URL"_s, url)) });
    }

    void invalidURLFailsWithoutSending()
    {
        ServiceClient client(server->baseUrl());
        const QString url = u"http://exa mple/api/update/check"_s;
        const auto result = QCoro::waitFor(client.performRequest<UpdateInfo>(url, u"GET"_s));
        QCOMPARE(result.error(), (AppError { u"Service"_s, 400, u"URL không hợp lệ."_s }));
        QCOMPARE(LogLines::today(), QList<Line> { errorLine(u"URL không hợp lệ: "_s + url) });
    }

    void transportFailuresSayWhatToCheck_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << u"refused"_s << int(QNetworkReply::ConnectionRefusedError)
                                 << u"Máy chủ hỗ trợ từ chối kết nối. Hãy kiểm tra kết nối mạng."_s;
        QTest::newRow("closed before answering")
            << u"closed"_s << int(QNetworkReply::RemoteHostClosedError)
            << u"Máy chủ hỗ trợ đóng kết nối khi chưa trả lời. Hãy kiểm tra kết nối mạng rồi thử lại."_s;
        QTest::newRow("time-out")
            << u"silent"_s << int(QNetworkReply::TimeoutError)
            << u"Máy chủ hỗ trợ không trả lời trong thời gian chờ. Hãy kiểm tra kết nối mạng rồi thử lại."_s;
        // Qt reports a refusing HTTP proxy as a refused connection; the text names the proxy.
        QTest::newRow("system proxy refuses")
            << u"proxy refused"_s << int(QNetworkReply::ConnectionRefusedError)
            << u"Proxy của hệ thống từ chối kết nối. Hãy kiểm tra địa chỉ và cổng proxy trong cài đặt mạng "
               u"của hệ thống."_s;
        QTest::newRow("system proxy wants a password")
            << u"proxy password"_s << int(QNetworkReply::ProxyAuthenticationRequiredError)
            << u"Proxy của hệ thống yêu cầu mật khẩu, hoặc tên đăng nhập hay mật khẩu proxy không đúng. "
               u"Hãy kiểm tra thông tin đăng nhập proxy trong cài đặt mạng của hệ thống."_s;
    }
    void transportFailuresSayWhatToCheck()
    {
        QFETCH(QString, failure);
        QFETCH(int, code);
        QFETCH(QString, message);

        // A server that accepts and then closes at once, or never answers.
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost));
        if (failure == u"closed"_s) {
            connect(&peer, &QTcpServer::newConnection, &peer, [&peer] {
                while (QTcpSocket* socket = peer.nextPendingConnection())
                    socket->close();
            });
        }
        QString base = u"http://127.0.0.1:"_s + QString::number(peer.serverPort());
        if (failure == u"refused"_s)
            peer.close();

        // The system's proxy, as the application follows it. Qt never sends loopback addresses
        // through it, so the request names a reserved host that only the proxy would look up.
        RecordingProxy proxy;
        QTcpServer closedProxy;
        QVERIFY(closedProxy.listen(QHostAddress::LocalHost));
        const quint16 closedPort = closedProxy.serverPort();
        closedProxy.close();
        const QNetworkProxy before = QNetworkProxy::applicationProxy();
        const auto restore = qScopeGuard([&before] { QNetworkProxy::setApplicationProxy(before); });
        if (failure.startsWith(u"proxy"_s)) {
            if (failure == u"proxy password"_s)
                proxy.requireCredentials(u"người dùng"_s, u"mật khẩu"_s);
            const quint16 port = failure == u"proxy password"_s ? proxy.port() : closedPort;
            QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, port));
            base = u"http://support.tessaro.invalid"_s;
        }

        // The time-out is the client's own: short for the silent server, ample for the others.
        using namespace std::chrono_literals;
        ServiceClient client(base, failure == u"silent"_s ? 200ms : 10'000ms);
        QCOMPARE(ServiceClient::defaultTimeout, std::chrono::seconds(60));
        const auto result = QCoro::waitFor(client.checkUpdate());

        QVERIFY(!result.has_value());
        QCOMPARE(result.error(), (AppError { u"Network"_s, code, message }));
        // The log keeps Qt's own text for the maker.
        const QList<Line> lines = LogLines::today();
        QCOMPARE(lines.size(), 1);
        const QString head
            = u"ServiceClient: Lỗi kết nối mạng khi gửi GET tới "_s + base + u"/api/update/check: "_s;
        QVERIFY2(lines.constFirst().message.startsWith(head), qPrintable(lines.constFirst().message));
        QVERIFY(lines.constFirst().message.size() > head.size());
    }

    void replyThatIsNotHTTP()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write(R"({"version":"9","url":"u","notes":"n"})");
        file.close();
        ServiceClient client(u"unused"_s);
        const QString url = QUrl::fromLocalFile(file.fileName()).toString();
        const auto result = QCoro::waitFor(client.performRequest<UpdateInfo>(url, u"GET"_s));
        QCOMPARE(result.error(), (AppError { u"Service"_s, 500, u"Phản hồi từ máy chủ không hợp lệ."_s }));
        QCOMPARE(
            LogLines::today(), QList<Line> { errorLine(u"Phản hồi từ máy chủ không hợp lệ cho "_s + url) });
    }

    void updateCheckIsABareGETAndSuccessLogsNothing()
    {
        server->setUpdateInfo(u"1.3.0"_s, u"https://example.invalid/get"_s, u"Sửa lỗi."_s);
        ServiceClient client(server->baseUrl());
        const Result<UpdateInfo> result = QCoro::waitFor(client.checkUpdate());

        QVERIFY(result.has_value());
        QCOMPARE(*result, (UpdateInfo { u"1.3.0"_s, u"https://example.invalid/get"_s, u"Sửa lỗi."_s }));
        QCOMPARE(server->requests().size(), 1);
        const FakeSupportServer::Request request = server->requests().constFirst();
        QCOMPARE(request.method, "GET"_ba);
        QCOMPARE(request.path, u"/api/update/check"_s);
        QCOMPARE(request.query, QString());
        QCOMPARE(request.body, QByteArray());
        QCOMPARE(request.header("Content-Type"), "application/json"_ba);
        QVERIFY(!request.hasHeader("Authorization"));
        QVERIFY(!request.hasHeader("Cookie"));
        QCOMPARE(LogLines::today(), QList<Line>());
    }

    void userInfoInTheAddressIsNeitherSentNorLogged()
    {
        server->setReply(QString::fromLatin1(FakeSupportServer::updatePath), { 404, "{}" });
        ServiceClient client(u"http://someone:hunter2@127.0.0.1:"_s + QString::number(server->port()));
        QVERIFY(!QCoro::waitFor(client.checkUpdate()).has_value());

        QCOMPARE(server->requests().size(), 1);
        QVERIFY(!server->requests().constFirst().hasHeader("Authorization"));
        const QList<Line> lines = LogLines::today();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(!lines.constFirst().message.contains(u"hunter2"_s), qPrintable(lines.constFirst().message));
        QCOMPARE(lines.constFirst(),
            errorLine(
                u"Yêu cầu GET tới "_s + server->baseUrl() + u"/api/update/check thất bại: Lỗi (404)"_s));
    }

    void largeRepliesAreAborted_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("announceLength");
        QTest::newRow("update check, length announced")
            << QString::fromLatin1(FakeSupportServer::updatePath) << true;
        QTest::newRow("upload, no length") << QString::fromLatin1(FakeSupportServer::uploadPath) << false;
    }
    void largeRepliesAreAborted()
    {
        QFETCH(QString, path);
        QFETCH(bool, announceLength);
        // Far beyond the limit and beyond what the sockets buffer, so the rest is never sent.
        server->setLargeReply(path, qint64(64) * 1024 * 1024, announceLength);
        ServiceClient client(server->baseUrl());
        const bool upload = path == QString::fromLatin1(FakeSupportServer::uploadPath);
        std::optional<AppError> error;
        if (upload) {
            const Result<void> result = QCoro::waitFor(client.uploadLog(u"f.log"_s, u"c"_s));
            QVERIFY(!result);
            error = result.error();
        } else {
            const Result<UpdateInfo> result = QCoro::waitFor(client.checkUpdate());
            QVERIFY(!result);
            error = result.error();
        }
        const QString message = u"Phản hồi từ máy chủ hỗ trợ lớn hơn giới hạn 4 MiB nên đã bị dừng."_s;
        QCOMPARE(*error, (AppError { u"Service"_s, ServiceClient::tooLargeCode, message }));
        const QString line = QStringLiteral("Yêu cầu %1 tới %2%3 thất bại: %4")
                                 .arg(upload ? u"POST"_s : u"GET"_s, server->baseUrl(), path, message);
        QCOMPARE(LogLines::today(), QList<Line> { errorLine(line) });
        // The server learns of the abort when its next write fails, later on a busy machine.
        QTRY_COMPARE_WITH_TIMEOUT(server->cutShortReplies(), 1, 30000);
    }

    void uploadSendsTheThreeMembers()
    {
        ServiceClient client(server->baseUrl());
        const Result<void> result
            = QCoro::waitFor(client.uploadLog(u"X-01-02-2025.log"_s, u"[a] dòng\n\"b\"\n"_s));
        QVERIFY(result.has_value());

        const auto requests = server->requestsTo(QString::fromLatin1(FakeSupportServer::uploadPath));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.constFirst().method, "POST"_ba);
        QCOMPARE(requests.constFirst().header("Content-Type"), "application/json"_ba);
        const QJsonObject body = QJsonDocument::fromJson(requests.constFirst().body).object();
        QCOMPARE(body,
            (QJsonObject { { u"uuid"_s, machineIdentifier() }, { u"filename"_s, u"X-01-02-2025.log"_s },
                { u"content"_s, u"[a] dòng\n\"b\"\n"_s } }));
        QCOMPARE(client.machineIdentifier(), machineIdentifier());
        QCOMPARE(LogLines::today(), QList<Line>());
    }

    void uploadReplyForm_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("domain"); // empty: success
        QTest::addColumn<QString>("message"); // for a refusal
        QTest::newRow("success true") << R"({"success":true})"_ba << QString() << QString();
        QTest::newRow("success false with a message")
            << R"({"success":false,"message":"Thiết bị chưa đăng ký <b>x</b>"})"_ba << u"Service"_s
            << u"Thiết bị chưa đăng ký <b>x</b>"_s;
        QTest::newRow("success false without a message")
            << R"({"success":false})"_ba << u"Service"_s << u"Máy chủ không nhận log."_s;
        QTest::newRow("success missing") << R"({"message":"ok"})"_ba << u"Json"_s << QString();
        QTest::newRow("success not boolean") << R"({"success":"yes"})"_ba << u"Json"_s << QString();
        QTest::newRow("message not text") << R"({"success":true,"message":5})"_ba << u"Json"_s << QString();
    }
    void uploadReplyForm()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, domain);
        QFETCH(QString, message);
        server->setReply(QString::fromLatin1(FakeSupportServer::uploadPath), { 200, reply });
        ServiceClient client(server->baseUrl());
        const Result<void> result = QCoro::waitFor(client.uploadLog(u"f.log"_s, u"c"_s));
        const QList<Line> lines = LogLines::today();
        if (domain.isEmpty()) {
            QVERIFY(result.has_value());
            QCOMPARE(lines, QList<Line>());
            return;
        }
        QVERIFY(!result.has_value());
        QCOMPARE(result.error().domain, domain);
        QCOMPARE(lines.size(), 1);
        if (domain == u"Service"_s) {
            QCOMPARE(result.error(), (AppError { u"Service"_s, 200, message }));
            QCOMPARE(lines.constFirst(), errorLine(u"Máy chủ từ chối log hỗ trợ: "_s + message));
        } else {
            QCOMPARE(lines.constFirst(),
                errorLine(u"Lỗi giải mã phản hồi JSON từ "_s + server->baseUrl()
                    + u"/api/support/upload-log: "_s + result.error().message));
        }
    }
};

QTEST_GUILESS_MAIN(TestServiceClient)
#include "tst_serviceclient.moc"
