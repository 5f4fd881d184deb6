#include "viewmodels/NetworkWatch.h"

#include <QNetworkInformation>

NetworkWatch::NetworkWatch(QObject* parent)
    : QObject(parent)
{
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        return;
    QNetworkInformation* information = QNetworkInformation::instance();
    if (!information)
        return;
    connect(information, &QNetworkInformation::reachabilityChanged, this, &NetworkWatch::update);
    update();
}

void NetworkWatch::update()
{
    const QNetworkInformation* information = QNetworkInformation::instance();
    const bool online
        = !information || information->reachability() != QNetworkInformation::Reachability::Disconnected;
    if (online == m_online)
        return;
    m_online = online;
    Q_EMIT onlineChanged(online);
}
