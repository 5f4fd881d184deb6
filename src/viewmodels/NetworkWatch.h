#pragma once

#include <QObject>

// Whether the computer is on a network, from QNetworkInformation's default backend (on Linux,
// NetworkManager). Only a backend that says "disconnected" counts as offline: a network with
// no known route out or no backend at all counts as online, so that a wrong guess costs a failed
// request rather than every notification.
class NetworkWatch : public QObject
{
    Q_OBJECT

public:
    explicit NetworkWatch(QObject* parent = nullptr);

    bool isOnline() const { return m_online; }

Q_SIGNALS:
    void onlineChanged(bool online);

private:
    void update();

    bool m_online = true;
};
