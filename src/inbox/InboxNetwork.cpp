#include "InboxNetwork.h"

#include "ForwardingProxy.h"
#include "diagnostics/LogCategories.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QWebEngineProfile>

using namespace Qt::StringLiterals;

namespace {

constexpr auto chromiumFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";
constexpr auto forwarderHost = "127.0.0.1";
// Where nothing listens: without the forwarding proxy, every page fails rather than going direct.
constexpr quint16 closedPort = 1;

ForwardingProxy*& instance()
{
    static ForwardingProxy* proxy = nullptr;
    return proxy;
}

} // namespace

void InboxNetwork::prepareEngine()
{
    if (instance())
        return;
    instance() = new ForwardingProxy(std::chrono::seconds(20), QCoreApplication::instance());
    quint16 port = instance()->port();
    if (port == 0) {
        qCCritical(lcInbox) << "Không mở được cổng cục bộ cho hộp thư; hộp thư sẽ không tải được.";
        port = closedPort;
    }
    // The engine reads its switches once, when it starts; they are given for that moment only,
    // so that no program started later (another browser built on the same engine) inherits them.
    const QByteArray previous = qgetenv(chromiumFlagsVariable);
    const bool hadPrevious = qEnvironmentVariableIsSet(chromiumFlagsVariable);
    QByteArray flags = previous;
    flags += " --proxy-server=http://" + QByteArray(forwarderHost) + ':' + QByteArray::number(port);
    // The engine goes direct to loopback addresses unless told otherwise.
    flags += " --proxy-bypass-list=<-loopback>";
    // The live Pages of a session, all on the Business Suite, share one renderer process.
    flags += " --process-per-site";
    // A proxy carries no UDP: WebRTC keeps to connections through it.
    flags += " --force-webrtc-ip-handling-policy=disable_non_proxied_udp";
    qputenv(chromiumFlagsVariable, flags);
    QWebEngineProfile::defaultProfile();
    if (hadPrevious)
        qputenv(chromiumFlagsVariable, previous);
    else
        qunsetenv(chromiumFlagsVariable);
}

ForwardingProxy& InboxNetwork::forwarder()
{
    prepareEngine();
    return *instance();
}

bool InboxNetwork::setRoute(const QString& sessionKey, const QNetworkProxy& proxy)
{
    return forwarder().setUpstream(sessionKey, proxy);
}

void InboxNetwork::answerProxyAuthentication(
    const QString& sessionKey, const QString& proxyHost, QAuthenticator* authenticator)
{
    if (proxyHost != QLatin1StringView(forwarderHost) || !instance()) {
        qCWarning(lcInbox).noquote() << u"Một proxy lạ đòi đăng nhập, không trả lời: "_s + proxyHost;
        return;
    }
    const ForwardingProxy::Credentials credentials = instance()->credentials(sessionKey);
    authenticator->setUser(credentials.user);
    authenticator->setPassword(credentials.password);
}
