#include "viewmodels/SleepWatch.h"

using namespace Qt::StringLiterals;

SleepWatch::SleepWatch(QDBusConnection bus, QObject* parent)
    : QObject(parent)
{
    // Asynchronous on the bus: adding the match rule never waits for the bus daemon.
    m_watching = bus.isConnected()
        && bus.connect(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
            u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s, this, SLOT(prepareForSleep(bool)));
}

void SleepWatch::prepareForSleep(bool sleeping)
{
    if (!sleeping)
        Q_EMIT wokeUp();
}
