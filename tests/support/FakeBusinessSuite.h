#pragma once

#include <QByteArray>
#include <QHttpServer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

// A stand-in for the Business Suite web host on 127.0.0.1, for the inbox tests and the demo.
// The same server is reachable under two host names: "127.0.0.1" (the Business Suite host the
// inbox is pointed at) and "localhost" (another host, such as a login page).
//
// Pages:
//   /latest/inbox/all?asset_id=ID  an inbox with the top bar and the four left-rail elements
//                                  the page scripts address, a new-window link, and recorders
//                                  (window.__styleRunsAt: when, in ms since the epoch, the
//                                  top-bar style element was added; window.__events: mouse
//                                  events seen by the document, "type@x,y")
//   /login                         the same elements, meant to be loaded on the other host
//   /elsewhere                     the new-window link's target
//   /links                         "kiwi" three times, and links and buttons by id: to the other
//                                  host (outsideLink, outsideBlankLink with target=_blank,
//                                  shimLink through Facebook's link shim, outsideOpenButton by
//                                  window.open), mailLink (mailto:), fileLink (file:),
//                                  popupButton (window.open of /popup as a dialog), insideLink
//                                  (/elsewhere); an editable field and a picture
//   /popup                         a small page for a window of its own
//   /dialogs                       calls alert, then confirm, and reports the answer in its
//                                  title ("confirm:true"/"confirm:false") and by a request to
//                                  /report?confirm=...
//   /set-cookie[?as=NAME]          sets the session cookie "tsr_login=yes" (or NAME) and, from
//                                  script, "tsr_script=yes"
//   /attachment                    a download: "hoa-don.pdf", attachmentBytes
//   /attach                        a file field (#file) whose file is posted to /upload at once;
//                                  the title then says "sent:NAME"
//   /never                         a page whose picture comes from a server that never answers,
//                                  so its load never finishes
//   /compose                       a reply box (an editable element, #reply, spell checked, as
//                                  the inbox's is) and a textarea (#note)
class FakeBusinessSuite : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QString host; // the Host header without the port
        QString path;
        QUrlQuery query;
        QByteArray userAgent;
        QByteArray cookie;
        // The Via header: which proxies the request came through; empty when it came direct.
        QByteArray via;
        QByteArray body;
    };

    static constexpr auto attachmentBytes = "%PDF-1.4 hóa đơn thử";

    explicit FakeBusinessSuite(QObject* parent = nullptr);
    ~FakeBusinessSuite() override;

    // Listens on 127.0.0.1, port 0. False when it cannot.
    bool start();

    quint16 port() const { return m_port; }
    // http://127.0.0.1:port: what "business_suite_base_url" is set to.
    QUrl baseUrl() const;
    // An address on the Business Suite host.
    QUrl url(const QString& pathAndQuery) const;
    // The same address on the other host name.
    QUrl otherHostUrl(const QString& pathAndQuery) const;
    // An address whose server accepts the connection and never answers.
    QUrl hangingUrl() const;
    // An address on 127.0.0.1 where nothing listens.
    static QUrl refusedUrl();

    // Writes "business_suite_base_url" into the application's settings.
    void useAsBusinessSuite() const;

    const QList<Request>& requests() const { return m_requests; }
    QList<Request> requestsFor(const QString& path) const;
    void clearRequests() { m_requests.clear(); }

Q_SIGNALS:
    void requestReceived(const FakeBusinessSuite::Request& request);

private:
    void record(const QHttpServerRequest& request);

    QHttpServer m_server;
    QTcpServer m_silentServer;
    quint16 m_port = 0;
    QList<Request> m_requests;
};
