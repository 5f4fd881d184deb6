#include "DeviceIdentity.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {
// machine-id is 32 lower-case hex digits; written in the canonical 8-4-4-4-12 form, upper case.
QString machineIdAsUuid(const QByteArray& raw)
{
    const QString id = QString::fromLatin1(raw).trimmed();
    static const QRegularExpression hex32(u"^[0-9A-Fa-f]{32}$"_s);
    if (!hex32.match(id).hasMatch())
        return {};
    const QString u = id.toUpper();
    return u.mid(0, 8) + u'-' + u.mid(8, 4) + u'-' + u.mid(12, 4) + u'-' + u.mid(16, 4) + u'-'
        + u.mid(20, 12);
}

QString hardwareIdentifier(const QStringList& machineIdFiles)
{
    for (const QString& path : machineIdFiles) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString id = machineIdAsUuid(f.readAll());
        if (!id.isEmpty())
            return id;
    }
    return {};
}
} // namespace

QStringList DeviceIdentity::standardMachineIdFiles()
{
    return { u"/etc/machine-id"_s, u"/var/lib/dbus/machine-id"_s };
}

QString machineIdentifier(const QStringList& machineIdFiles)
{
    if (const QString hw = hardwareIdentifier(machineIdFiles); !hw.isEmpty())
        return hw;

    QSettings settings(u"Orlund"_s, u"Tessaro"_s);
    const QString key = QString::fromLatin1(DeviceIdentity::preferenceKey);
    const QVariant stored = settings.value(key);
    if (stored.isValid() && stored.canConvert<QString>() && !stored.toString().isEmpty())
        return stored.toString();

    const QString generated = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    settings.setValue(key, generated);
    settings.sync();
    return generated;
}

QString DeviceIdentity::computerName()
{
    // systemd-hostnamed knows the name the user gave the computer.
    QDBusInterface hostnamed(u"org.freedesktop.hostname1"_s, u"/org/freedesktop/hostname1"_s,
        u"org.freedesktop.hostname1"_s, QDBusConnection::systemBus());
    if (hostnamed.isValid()) {
        const QString pretty = hostnamed.property("PrettyHostname").toString().trimmed();
        if (!pretty.isEmpty())
            return pretty;
    }
    QFile info(u"/etc/machine-info"_s);
    if (info.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!info.atEnd()) {
            const QString line = QString::fromUtf8(info.readLine()).trimmed();
            if (!line.startsWith(u"PRETTY_HOSTNAME="_s))
                continue;
            QString value = line.mid(16);
            if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')
                && value.back() == value.front())
                value = value.mid(1, value.size() - 2);
            if (!value.trimmed().isEmpty())
                return value;
        }
    }
    return QSysInfo::machineHostName();
}
