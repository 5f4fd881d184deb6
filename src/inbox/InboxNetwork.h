#pragma once

#include <QNetworkProxy>
#include <QString>

class ForwardingProxy;
class QAuthenticator;

// How the inbox's pages reach the network. The web engine takes one proxy for the whole process,
// when it starts, and none per profile: every page sends all its traffic to the forwarding proxy
// on 127.0.0.1, which knows a session by the credentials only that session's pages answer its
// challenge with, and takes the session's requests on along the session's route.
namespace InboxNetwork {

// Starts the forwarding proxy, then the engine with it as its only proxy; must run before the
// engine is used. Later calls do nothing.
void prepareEngine();

// The forwarding proxy (prepareEngine() first).
ForwardingProxy& forwarder();

// Sets the route of a session's requests (see InboxSession::proxy); true when it changed, which
// has closed the session's open connections.
bool setRoute(const QString& sessionKey, const QNetworkProxy& proxy);

// Answers the forwarding proxy's challenge to a page of the session. A challenge from any other
// proxy is left unanswered, so the request fails.
void answerProxyAuthentication(
    const QString& sessionKey, const QString& proxyHost, QAuthenticator* authenticator);

} // namespace InboxNetwork
