#include "graph/AccountProxy.h"

QNetworkProxy accountProxy(const Account& account)
{
    if (!account.proxyEnabled)
        return QNetworkProxy(QNetworkProxy::DefaultProxy);
    const QString host = account.proxyHost.trimmed();
    if (host.isEmpty() || account.proxyPort <= 0 || account.proxyPort > 65535)
        return QNetworkProxy(QNetworkProxy::HttpProxy);
    return QNetworkProxy(QNetworkProxy::HttpProxy, host, quint16(account.proxyPort), account.proxyUsername,
        account.proxyPassword);
}

bool isUnusableProxy(const QNetworkProxy& proxy)
{
    return proxy.type() == QNetworkProxy::HttpProxy && (proxy.hostName().isEmpty() || proxy.port() == 0);
}
