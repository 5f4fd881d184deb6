#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// A small HTTP proxy on 127.0.0.1 (a free port) that records the request line of every
// request it gets ("GET http://127.0.0.1:1234/v25.0/me?... HTTP/1.1", "CONNECT 127.0.0.1:443
// HTTP/1.1"), forwards plain requests and tunnels CONNECT, both only to 127.0.0.1 (anything
// else is refused with 403). Forwarded requests carry "Via: <viaValue>". With credentials
// required, a request without the matching "Proxy-Authorization: Basic ..." gets 407 with a
// Basic challenge.
class RecordingProxy : public QObject
{
    Q_OBJECT

public:
    explicit RecordingProxy(QObject* parent = nullptr);
    ~RecordingProxy() override;

    static constexpr auto viaValue = "1.1 tessaro-recording-proxy";

    quint16 port() const { return m_server.serverPort(); }

    void requireCredentials(const QString& user, const QString& password);
    // Forwards and tunnels requests for this host name to 127.0.0.1 as well: a name nothing else
    // resolves, so a test can tell that a client hands the name to its proxy unresolved.
    void mapToLoopback(const QString& hostName) { m_loopbackNames.append(hostName); }

    QStringList requestLines() const { return m_requestLines; }
    // Proxy-Authorization values as received (empty entries for requests without one).
    QList<QByteArray> authorizations() const { return m_authorizations; }
    int challenges() const { return m_challenges; }
    void clear();

Q_SIGNALS:
    void requestSeen(const QString& line);

private:
    void handle(QTcpSocket* client);
    void processHead(QTcpSocket* client, const QByteArray& head);
    void forward(QTcpSocket* client, const QByteArray& method, const QByteArray& target,
        const QByteArray& version, const QList<QByteArray>& headerLines);
    void tunnel(QTcpSocket* client, const QByteArray& authority);
    void refuse(
        QTcpSocket* client, int status, const QByteArray& reason, const QByteArray& extraHeaders = {});

    bool isLoopbackHost(const QString& host) const;

    QTcpServer m_server;
    QStringList m_loopbackNames;
    QByteArray m_expectedAuthorization;
    QStringList m_requestLines;
    QList<QByteArray> m_authorizations;
    int m_challenges = 0;
};
