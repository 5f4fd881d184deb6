#pragma once

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <functional>

// The daily plain-text log in <data>/Tessaro/logs, one file per machine and day, fed by Qt's
// logging: a logger, once made, receives every message of the process (qCInfo, qCWarning,
// qCCritical on the categories of LogCategories.h, and Qt's own warnings) through one message
// handler, which also passes each message on to the handler that was there before (standard
// error). Lines read "[yyyy-MM-dd HH:mm:ss] [LEVEL] message"; the levels are
//     info → INFO, warning → WARNING, critical and fatal → ERROR;
// debug messages, and the web pages' console ("js"), go to standard error only. Secrets (access
// tokens, authorization values, passwords in addresses) are masked before any output.
// While several loggers exist, the newest one writes the file; a logger going away hands the
// messages back to the one before it.
class AppLogger
{
public:
    using Clock = std::function<QDateTime()>;

    static AppLogger& shared();

    static QDateTime systemClock();
    static QString standardLogsDirectory();

    explicit AppLogger(Clock clock = systemClock, QString logsDirectory = standardLogsDirectory());
    ~AppLogger();

    AppLogger(const AppLogger&) = delete;
    AppLogger& operator=(const AppLogger&) = delete;

    // The path of today's file (by the logger's clock); the folder is made if it is missing.
    QString currentLogPath() const;
    QString readCurrentLog() const;

    // Returns once every line logged so far is in the file. Lines are written as they are
    // logged, so this only waits for a write under way on another thread.
    void flush();

private:
    static void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
    void append(QtMsgType type, const QString& message);
    void takeTime();
    bool fileIsCurrent() const;
    bool openFileFor(const QDate& day);
    QString logPathFor(const QDate& day) const;

    Clock m_clock;
    QString m_logsDirectory;

    // Guarded by the handler's mutex.
    QFile m_file;
    QDate m_fileDay;
    qint64 m_stampSecond = -1;
    QDate m_stampDay;
    QString m_stampText;
};
