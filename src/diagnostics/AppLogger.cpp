#include "AppLogger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include "DeviceIdentity.h"

using namespace Qt::StringLiterals;

AppLogger& AppLogger::shared()
{
    static AppLogger instance;
    return instance;
}

AppLogger::AppLogger()
    : m_queue(u"com.orlund.AppLogger"_s, QThread::LowPriority)
{
}

void AppLogger::setClockForTesting(std::function<QDateTime()> now)
{
    // Drain first: items already queued must not see the new clock mid-change.
    m_queue.sync([this, now = std::move(now)] { m_now = now; });
}

QDateTime AppLogger::now() const
{
    return m_now ? m_now() : QDateTime::currentDateTime();
}

QString AppLogger::logsDirectory() const
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString dir = base + u"/Tessaro/logs"_s;
    if (!QFileInfo::exists(dir))
        QDir().mkpath(dir);
    return dir;
}

QString AppLogger::currentLogURL() const
{
    const QString day = now().date().toString(u"dd-MM-yyyy"_s);
    return logsDirectory() + u'/' + getDeviceUUID() + u'-' + day + u".log"_s;
}

QString AppLogger::timestamp() const
{
    if (m_now)
        return m_now().toString(u"yyyy-MM-dd HH:mm:ss"_s);
    // Local-time conversion is the dearest part of a line; it changes once a second.
    thread_local qint64 cachedSecond = -1;
    thread_local QString cachedText;
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != cachedSecond) {
        cachedText = QDateTime::fromSecsSinceEpoch(second).toString(u"yyyy-MM-dd HH:mm:ss"_s);
        cachedSecond = second;
    }
    return cachedText;
}

void AppLogger::log(const QString& message, const QString& level)
{
    // The time stamp is the moment of the call; the file is chosen when the write runs.
    QString line = u'[' + timestamp() + u"] ["_s + level + u"] "_s + message + u'\n';
    QByteArray bytes = line.toUtf8();
    m_queue.async([this, bytes = std::move(bytes)] { write(bytes); });
}

void AppLogger::write(const QByteArray& line)
{
    const QString path = currentLogURL();
    if (!QFileInfo::exists(path)) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(line);
        file.commit();
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(line);
}

void AppLogger::flush()
{
    m_queue.drain();
}

QString AppLogger::readCurrentLog() const
{
    const QString path = currentLogURL();
    if (!QFileInfo::exists(path))
        return u"Chưa có log ghi nhận hôm nay."_s;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return u"Không thể đọc nội dung file log."_s;
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return u"Không thể đọc nội dung file log."_s;
    return text;
}
