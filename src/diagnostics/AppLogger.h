#pragma once

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QtGlobal>
#include <functional>

// The daily plain-text log in <data>/Tessaro/logs, one file per machine and day, fed by Qt's
// logging: once installed, a logger receives every message of the process (qCInfo, qCWarning,
// qCCritical on the categories of LogCategories.h, and Qt's own warnings) through one message
// handler, which also passes each message on to the handler below it (standard error). Lines
// read "[yyyy-MM-dd HH:mm:ss] [LEVEL] message"; the levels are
//     info → INFO, warning → WARNING, critical and fatal → ERROR;
// debug messages, and the web pages' console ("js"), go to standard error only. Secrets (access
// tokens, authorization values, passwords in addresses) are masked before any output.
// The logger installed last writes the file; once it is destroyed, the one installed before it
// writes again.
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

    // Installs the message handler over the one installed now, and makes this the logger that
    // writes. Call it again after another handler has been installed over this one (Qt Test's
    // own, for one): that handler does not pass messages on.
    void install();

    // The path of today's file (by the logger's clock); the folder is made if it is missing.
    QString currentLogPath() const;
    QString readCurrentLog() const;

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
