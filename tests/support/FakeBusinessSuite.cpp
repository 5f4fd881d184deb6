#include "FakeBusinessSuite.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerResponse>
#include <QSettings>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

namespace {

const QByteArray htmlType = "text/html; charset=utf-8";

// Records, as early as possible in the document, when the inbox's top-bar style element is
// added, and which mouse events reach the document.
const auto recorderScript = uR"js(
window.__styleRunsAt = [];
window.__events = [];
new MutationObserver(function (records) {
    records.forEach(function (record) {
        record.addedNodes.forEach(function (node) {
            if (node.id === '__tsr_topbar_hide')
                window.__styleRunsAt.push(Date.now());
        });
    });
}).observe(document.documentElement, { childList: true, subtree: true });
['mousedown', 'mouseup', 'click', 'contextmenu', 'wheel', 'dblclick'].forEach(function (type) {
    document.addEventListener(type, function (event) {
        window.__events.push(type + '@' + event.clientX + ',' + event.clientY);
    }, true);
});
)js"_s;

const auto inboxStyle = uR"css(
html, body { margin: 0; height: 100%; font: 14px "DejaVu Sans", "Noto Sans", sans-serif; color: #1c1e21; background: #f0f2f5; }
body { display: flex; flex-direction: column; }
[data-testid="mbs_nav_bar"] { height: 56px; flex: none; display: flex; align-items: center; padding: 0 16px;
    background: #1c2b33; color: #fff; font-weight: bold; }
.main { flex: 1; display: flex; min-height: 0; }
.edge { width: 60px; flex: none; background: #e4e6eb; }
[data-testid="mbs_side_nav"], [data-testid="BizWeb.SideNav"], div[data-pagelet="LeftRail"], div[data-pagelet="left_nav"] {
    width: 56px; flex: none; background: #dfe3ea; }
.list { width: 300px; flex: none; background: #fff; border-right: 1px solid #dadde1; overflow: hidden; }
.list h2 { margin: 0; padding: 16px; font-size: 18px; }
.list input { display: block; box-sizing: border-box; width: calc(100% - 32px); margin: 0 16px 12px; padding: 8px 12px; border: none; border-radius: 18px; background: #f0f2f5; font: inherit; }
.conv { display: flex; gap: 10px; padding: 10px 16px; align-items: center; }
.conv.active { background: #e7f3ff; }
.avatar { width: 40px; height: 40px; border-radius: 50%; flex: none; }
.who { font-weight: bold; }
.snippet { color: #65676b; font-size: 13px; }
.chat { flex: 1; display: flex; flex-direction: column; background: #fff; }
.chat header { padding: 14px 16px; border-bottom: 1px solid #dadde1; font-weight: bold; }
.messages { flex: 1; padding: 16px; display: flex; flex-direction: column; gap: 8px; }
.bubble { max-width: 60%; padding: 8px 12px; border-radius: 18px; background: #e4e6eb; }
.bubble.mine { align-self: flex-end; background: #0866ff; color: #fff; }
.composer { margin: 12px 16px; padding: 10px 14px; border: 1px solid #ccd0d5; border-radius: 20px; color: #8a8d91; }
)css"_s;

QString inboxDocument(const QString& title, const QString& assetId)
{
    static const auto body = uR"html(
<div data-testid="mbs_nav_bar" id="navBar">Meta Business Suite</div>
<div class="main">
  <div class="edge" id="edge"></div>
  <div data-testid="mbs_side_nav" id="sideNav">nav</div>
  <div data-testid="BizWeb.SideNav" id="bizSideNav">nav</div>
  <div data-pagelet="LeftRail" id="leftRail">rail</div>
  <div data-pagelet="left_nav" id="leftNav">rail</div>
  <div class="list">
    <h2>Hộp thư</h2>
    <input id="searchField" type="search" placeholder="Tìm kiếm trong hộp thư">
    <div class="conv active"><div class="avatar" style="background:#f5a623"></div><div><div class="who">Nguyễn Thị Mai</div><div class="snippet">Shop ơi, váy này còn size M không?</div></div></div>
    <div class="conv"><div class="avatar" style="background:#7ed321"></div><div><div class="who">Trần Văn Hùng</div><div class="snippet">Cảm ơn shop nhé!</div></div></div>
    <div class="conv"><div class="avatar" style="background:#4a90e2"></div><div><div class="who">Lê Hoàng Anh</div><div class="snippet">Khi nào giao hàng ạ?</div></div></div>
  </div>
  <div class="chat">
    <header>Nguyễn Thị Mai · <span id="assetId">%1</span></header>
    <div class="messages">
      <div class="bubble">Shop ơi, váy này còn size M không?</div>
      <div class="bubble mine">Dạ còn ạ, chị muốn lấy màu nào?</div>
      <div class="bubble">Màu xanh nhé. <a id="newWindowLink" href="/elsewhere" target="_blank">Xem ảnh</a></div>
    </div>
    <div class="composer">Trả lời trên Messenger...</div>
  </div>
</div>
)html"_s;
    return u"<!doctype html><html><head><meta charset=\"utf-8\"><title>"_s + title.toHtmlEscaped()
        + u"</title><script>"_s + recorderScript + u"</script><style>"_s + inboxStyle
        + u"</style></head><body>"_s + body.arg(assetId.toHtmlEscaped()) + u"</body></html>"_s;
}

QString simpleDocument(const QString& title, const QString& bodyHtml, const QString& script = {})
{
    return u"<!doctype html><html><head><meta charset=\"utf-8\"><title>"_s + title + u"</title><script>"_s
        + recorderScript + script + u"</script></head><body>"_s + bodyHtml + u"</body></html>"_s;
}

QHttpServerResponse html(const QString& document)
{
    return QHttpServerResponse(htmlType, document.toUtf8());
}

} // namespace

FakeBusinessSuite::FakeBusinessSuite(QObject* parent)
    : QObject(parent)
{
    m_server.route(u"/latest/inbox/all"_s, [this](const QHttpServerRequest& request) {
        record(request);
        const QString assetId = request.query().queryItemValue(u"asset_id"_s, QUrl::FullyDecoded);
        return html(inboxDocument(u"Hộp thư "_s + assetId, assetId));
    });
    m_server.route(u"/login"_s, [this](const QHttpServerRequest& request) {
        record(request);
        return html(inboxDocument(u"Đăng nhập"_s, QString()));
    });
    m_server.route(u"/elsewhere"_s, [this](const QHttpServerRequest& request) {
        record(request);
        return html(simpleDocument(u"Elsewhere"_s, u"<h1>Ảnh sản phẩm</h1>"_s));
    });
    m_server.route(u"/links"_s, [this](const QHttpServerRequest& request) {
        record(request);
        const QString other = otherHostUrl(u"/elsewhere"_s).toString();
        const QString shim = u"https://l.facebook.com/l.php?u="_s
            + QString::fromLatin1(QUrl::toPercentEncoding(other + u"?shim"_s));
        // Clear of the inbox's left edge, which the pane hides and blocks.
        const QString body = uR"html(
<div style="margin-left: 200px">
<p id="text">kiwi, kiwi và kiwi</p>
<p><a id="outsideLink" href="%1">Trang khác</a></p>
<p><a id="outsideBlankLink" href="%1?blank" target="_blank">Trang khác, cửa sổ mới</a></p>
<p><a id="shimLink" href="%2">Qua Facebook</a></p>
<p><button id="outsideOpenButton" onclick="window.open('%1?open', 'other', 'width=400,height=300')">Mở</button></p>
<p><a id="mailLink" href="mailto:shop@example.com">Thư</a> <a id="fileLink" href="file:///etc/hostname">Tệp</a></p>
<p><button id="popupButton" onclick="window.open('/popup', 'login', 'width=420,height=560')">Đăng nhập</button></p>
<p><a id="insideLink" href="/elsewhere">Trong trang</a></p>
<p><input id="field" value="chữ"></p>
<p><img id="picture" width="40" height="40" src="data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="></p>
</div>
)html"_s;
        return html(simpleDocument(u"Links"_s, body.arg(other.toHtmlEscaped(), shim.toHtmlEscaped())));
    });
    m_server.route(u"/popup"_s, [this](const QHttpServerRequest& request) {
        record(request);
        return html(simpleDocument(u"Popup"_s, u"<p>Cửa sổ đăng nhập</p>"_s));
    });
    m_server.route(u"/dialogs"_s, [this](const QHttpServerRequest& request) {
        record(request);
        return html(simpleDocument(u"Dialogs"_s, u"<p>Hộp thoại</p>"_s, uR"js(
window.addEventListener('load', function () {
    setTimeout(function () {
        alert('Tin nhắn đã được gửi <b>ngay</b>');
        var answer = confirm('Xóa cuộc trò chuyện này?');
        document.title = 'confirm:' + answer;
        fetch('/report?confirm=' + answer);
    }, 0);
});
)js"_s));
    });
    m_server.route(u"/report"_s, [this](const QHttpServerRequest& request) {
        record(request);
        return QHttpServerResponse(QByteArray("text/plain"), QByteArray("ok"));
    });
    m_server.route(u"/set-cookie"_s, [this](const QHttpServerRequest& request) {
        record(request);
        QHttpServerResponse response = html(simpleDocument(
            u"Cookie"_s, u"<p>Đã đăng nhập</p>"_s, u"document.cookie = 'tsr_script=yes; path=/';"_s));
        // A session cookie, as a login sets it: kept on disk only because the profile forces it.
        // "?as=NAME" logs in as NAME instead of "yes".
        const QString name = request.query().queryItemValue(u"as"_s);
        const QByteArray login = name.isEmpty() ? QByteArray("yes") : QUrl::toPercentEncoding(name);
        response.addHeader(QByteArray("Set-Cookie"), "tsr_login=" + login + "; Path=/; HttpOnly");
        return response;
    });
    m_server.route(u"/attach"_s, [this](const QHttpServerRequest& request) {
        record(request);
        return html(simpleDocument(
            u"Attach"_s, u"<input type=\"file\" id=\"file\" style=\"width: 400px; height: 120px\">"_s, uR"js(
document.addEventListener('change', function (event) {
    var file = event.target.files[0];
    var form = new FormData();
    form.append('file', file);
    fetch('/upload', { method: 'POST', body: form }).then(function () { document.title = 'sent:' + file.name; });
});
)js"_s));
    });
    m_server.route(u"/upload"_s, [this](const QHttpServerRequest& request) {
        record(request);
        return QHttpServerResponse(QByteArray("text/plain"), QByteArray("ok"));
    });
    m_server.route(u"/attachment"_s, [this](const QHttpServerRequest& request) {
        record(request);
        QHttpServerResponse response(QByteArray("application/pdf"), QByteArray(attachmentBytes));
        response.setHeader(
            QByteArray("Content-Disposition"), QByteArray("attachment; filename=\"hoa-don.pdf\""));
        return response;
    });
    m_server.route(u"/never"_s, [this](const QHttpServerRequest& request) {
        record(request);
        return html(
            simpleDocument(u"Never"_s, u"<p>Đang chờ</p><img src=\""_s + hangingUrl().toString() + u"\">"_s));
    });
    m_server.route(u"/compose"_s, [this](const QHttpServerRequest& request) {
        record(request);
        return html(simpleDocument(u"Compose"_s,
            u"<div id=\"reply\" contenteditable=\"true\" spellcheck=\"true\" style=\"width:600px;"_s
            u"min-height:40px;padding:8px;font:20px sans-serif\"></div>"_s
            u"<textarea id=\"note\" style=\"width:600px;height:60px;font:20px sans-serif\"></textarea>"_s));
    });
    m_server.setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        record(request);
        responder.write(QHttpServerResponder::StatusCode::NotFound);
    });

    // Accepts and then stays silent: the connections stay open until the fake goes away.
    connect(&m_silentServer, &QTcpServer::newConnection, this, [this] {
        while (m_silentServer.hasPendingConnections())
            m_silentServer.nextPendingConnection();
    });
}

FakeBusinessSuite::~FakeBusinessSuite() = default;

bool FakeBusinessSuite::start()
{
    m_port = m_server.listen(QHostAddress::LocalHost, 0);
    return m_port != 0 && m_silentServer.listen(QHostAddress::LocalHost, 0);
}

QUrl FakeBusinessSuite::baseUrl() const
{
    return QUrl(u"http://127.0.0.1:%1"_s.arg(m_port));
}

QUrl FakeBusinessSuite::url(const QString& pathAndQuery) const
{
    return QUrl(baseUrl().toString() + pathAndQuery);
}

QUrl FakeBusinessSuite::otherHostUrl(const QString& pathAndQuery) const
{
    return QUrl(u"http://localhost:%1"_s.arg(m_port) + pathAndQuery);
}

QUrl FakeBusinessSuite::hangingUrl() const
{
    return QUrl(u"http://127.0.0.1:%1/hang.png"_s.arg(m_silentServer.serverPort()));
}

QUrl FakeBusinessSuite::refusedUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(u"http://127.0.0.1:%1/"_s.arg(port));
}

void FakeBusinessSuite::useAsBusinessSuite() const
{
    QSettings().setValue(u"business_suite_base_url"_s, baseUrl().toString());
}

QList<FakeBusinessSuite::Request> FakeBusinessSuite::requestsFor(const QString& path) const
{
    QList<Request> matching;
    for (const Request& request : m_requests) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

void FakeBusinessSuite::record(const QHttpServerRequest& request)
{
    Request seen;
    const QByteArray host = request.value(QByteArray("Host"));
    seen.host
        = QString::fromLatin1(host.left(host.lastIndexOf(':') >= 0 ? host.lastIndexOf(':') : host.size()));
    seen.path = request.url().path();
    seen.query = request.query();
    seen.userAgent = request.value(QByteArray("User-Agent"));
    seen.cookie = request.value(QByteArray("Cookie"));
    seen.via = request.value(QByteArray("Via"));
    seen.body = request.body();
    m_requests.append(seen);
    Q_EMIT requestReceived(seen);
}
