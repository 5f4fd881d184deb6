#pragma once

#include <QNetworkProxy>
#include <QObject>
#include <QString>
#include <QThread>
#include <chrono>
#include <memory>

class ForwardingProxyWorker;
struct ForwardingProxySessions;

// An HTTP proxy on 127.0.0.1 for the web engine: every browser session answers its Basic
// challenge with a pair only the application knows, and each request goes on along its session's
// route (the account's own proxy, direct, or the application's proxy settings). One request or one
// CONNECT tunnel per client connection.
class ForwardingProxy : public QObject
{
    Q_OBJECT

public:
    struct Credentials
    {
        QString user;
        QString password;
    };

    // Listens on 127.0.0.1 at a free port and serves connections on a thread of its own, so that
    // no byte of the inbox's traffic and no proxy lookup passes through the GUI thread.
    // connectTimeout bounds the connection (and CONNECT handshake) to the next hop.
    explicit ForwardingProxy(
        std::chrono::milliseconds connectTimeout = std::chrono::seconds(20), QObject* parent = nullptr);
    // Stops the thread and closes every connection.
    ~ForwardingProxy() override;

    // 0 when it could not listen.
    quint16 port() const { return m_port; }

    // Made on first ask for the key, random, for this run only.
    Credentials credentials(const QString& sessionKey);

    // Where the session's requests go. HttpProxy: only through the account's proxy (host, port,
    // user, password), never direct; one without a host or port fails every request. DefaultProxy
    // (a session never set): the application's proxy settings, for each request. NoProxy: direct.
    // A different route closes the session's open connections; the same route changes nothing.
    // True when the route changed.
    bool setUpstream(const QString& sessionKey, const QNetworkProxy& upstream);

Q_SIGNALS:
    // A request of the session failed at its account's proxy (HttpProxy routes only): what failed,
    // in Vietnamese, naming the proxy as host:port. Emitted from the proxy's thread.
    void upstreamFailed(const QString& sessionKey, const QString& message);
    // A request of the session on another route could not reach host (or the desktop's proxy
    // for it): what failed, in Vietnamese. Emitted from the proxy's thread.
    void connectionFailed(const QString& sessionKey, const QString& host, const QString& message);

private:
    std::unique_ptr<ForwardingProxySessions> m_sessions;
    QThread m_thread;
    ForwardingProxyWorker* m_worker = nullptr;
    quint16 m_port = 0;
};
