#pragma once

#include <QDBusConnection>
#include <QObject>

// Whether the computer is on a network, as NetworkManager tells on `bus` (the system bus in the
// application): its State property, asked once without waiting, then its StateChanged signal.
// Only "asleep" and "disconnected" count as offline: a network with no known route out, or no
// NetworkManager at all, counts as online, so that a wrong guess costs a failed request rather
// than every notification.
class NetworkWatch : public QObject
{
    Q_OBJECT

public:
    explicit NetworkWatch(QDBusConnection bus, QObject* parent = nullptr);

    bool isOnline() const { return m_online; }

Q_SIGNALS:
    void onlineChanged(bool online);

private Q_SLOTS:
    void stateChanged(uint state);

private:
    bool m_online = true;
};
