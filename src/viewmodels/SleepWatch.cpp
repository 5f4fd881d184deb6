#include "viewmodels/SleepWatch.h"

using namespace Qt::StringLiterals;

SleepWatch::SleepWatch(QDBusConnection bus, QObject* parent)
    : QObject(parent)
{
    // No service name: with one, Qt would look up its owner with a call that waits. Anybody on
    // the bus could send this signal; the worst it does is one early round.
    m_watching = bus.isConnected()
        && bus.connect(QString(), u"/org/freedesktop/login1"_s, u"org.freedesktop.login1.Manager"_s,
            u"PrepareForSleep"_s, this, SLOT(prepareForSleep(bool)));
}

void SleepWatch::prepareForSleep(bool sleeping)
{
    if (!sleeping)
        Q_EMIT wokeUp();
}
