#pragma once

#include "SerialQueue.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>

// The daily plain-text log in <data>/Tessaro/logs, one file per machine and day. log() formats
// on the caller's thread and appends on the serial queue "com.orlund.AppLogger", in call order.
class AppLogger
{
public:
    static AppLogger& shared();

    static constexpr auto info = "INFO";
    static constexpr auto error = "ERROR";

    void log(const QString& message, const QString& level);
    void log(const QString& message, const char* level) { log(message, QString::fromLatin1(level)); }

    QString currentLogURL() const;
    QString readCurrentLog() const;
    QString logsDirectory() const;

    // Waits until every line logged so far is on disk.
    void flush();

    // Seam for tests: the clock used for time stamps and the day of the file name.
    void setClockForTesting(std::function<QDateTime()> now);

private:
    AppLogger();
    QDateTime now() const;
    QString timestamp() const;
    void write(const QByteArray& line);

    SerialQueue m_queue;
    std::function<QDateTime()> m_now;
};
