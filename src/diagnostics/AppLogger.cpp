#include "AppLogger.h"

#include "DeviceIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <algorithm>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {
// The one message handler of the process and the loggers it writes to. Never destroyed: other
// threads may still log while the program's statics go away.
struct Handler
{
    QMutex mutex;
    QList<AppLogger*> loggers; // the one installed last at the end
    QtMessageHandler previous = nullptr;
};

Handler& handler()
{
    static auto* instance = new Handler;
    return *instance;
}

// Set while this thread holds the handler's mutex: a message raised meanwhile (a file or
// settings warning) goes on to standard error only, instead of waiting on the mutex it holds.
thread_local bool t_handling = false;

class HandlerLock
{
public:
    HandlerLock()
        : m_lock(&handler().mutex)
    {
        t_handling = true;
    }
    ~HandlerLock() { t_handling = false; }
    HandlerLock(const HandlerLock&) = delete;
    HandlerLock& operator=(const HandlerLock&) = delete;

private:
    QMutexLocker<QMutex> m_lock;
};

// Set while this thread passes a message on to the handler below this one. A handler that was
// installed over this one and later stepped back (Qt Test's does so when its run ends) may hand
// messages back up to this one: those are dropped rather than passed round again.
thread_local bool t_passingOn = false;

const char* levelName(QtMsgType type)
{
    switch (type) {
    case QtInfoMsg:
        return "INFO";
    case QtWarningMsg:
        return "WARNING";
    case QtDebugMsg:
        return "DEBUG";
    case QtCriticalMsg:
    case QtFatalMsg:
        break;
    }
    return "ERROR";
}

// Debug output is a developer's aid, turned on by logging rules, and the web pages' console
// quotes page content (customers' messages among it): both stay out of the file users send.
bool belongsInFile(QtMsgType type, const QMessageLogContext& context)
{
    return type != QtDebugMsg && qstrcmp(context.category, "js") != 0;
}

QString maskSecrets(QString text)
{
    constexpr auto caseless = QRegularExpression::CaseInsensitiveOption;
    // A query value, a form field or a JSON member, percent-encoded or not.
    static const QRegularExpression accessToken(
        u"(access_token(?:=|%3D|[\"']?\\s*:\\s*[\"']?))[^&\\s#\"',;}]+"_s, caseless);
    static const QRegularExpression authorization(
        u"(authorization[\"']?\\s*[:=]\\s*[\"']?(?:bearer|oauth|basic)\\s+)[^\\s\"',;]+"_s, caseless);
    static const QRegularExpression addressPassword(
        u"([a-z][a-z0-9+.-]*://[^/\\s:@]*:)[^/\\s@]+@"_s, caseless);
    static const QRegularExpression graphToken(u"EAA[0-9A-Za-z_-]{20,}"_s);

    // Most messages carry none of these; the searches below cost more than these checks.
    if (text.contains(u"access_token"_s, Qt::CaseInsensitive))
        text.replace(accessToken, u"\\1***"_s);
    if (text.contains(u"authorization"_s, Qt::CaseInsensitive))
        text.replace(authorization, u"\\1***"_s);
    if (text.contains(u"://"_s))
        text.replace(addressPassword, u"\\1***@"_s);
    if (text.contains(u"EAA"_s))
        text.replace(graphToken, u"***"_s);
    return text;
}

bool breaksALine(char16_t c)
{
    // The C0 controls but the tab, DEL, the C1 controls (NEL among them), and the Unicode line
    // and paragraph separators: what an editor or a terminal may take for a line break or a
    // command.
    return (c < 0x20 && c != u'\t') || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// One message is one line: a name or a server's text with a line break in it can never pass
// for a line of its own. Such characters are written as visible escapes.
QString escapeControls(const QString& message)
{
    if (std::none_of(message.cbegin(), message.cend(), [](QChar c) { return breaksALine(c.unicode()); }))
        return message;
    QString escaped;
    escaped.reserve(message.size() + 8);
    for (const QChar c : message) {
        const char16_t code = c.unicode();
        if (!breaksALine(code))
            escaped += c;
        else if (code == u'\n')
            escaped += u"\\n"_s;
        else if (code == u'\r')
            escaped += u"\\r"_s;
        else if (code < 0x80)
            escaped += u"\\x"_s + QString::number(code, 16).rightJustified(2, u'0');
        else
            escaped += u"\\u"_s + QString::number(code, 16).rightJustified(4, u'0');
    }
    return escaped;
}
} // namespace

AppLogger& AppLogger::shared()
{
    static AppLogger instance;
    return instance;
}

QDateTime AppLogger::systemClock()
{
    // UTC is cheap to read; the conversion to local time is made once a second.
    return QDateTime::currentDateTimeUtc();
}

QString AppLogger::standardLogsDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Tessaro/logs"_s;
}

AppLogger::AppLogger(Clock clock, QString logsDirectory)
    : m_clock(std::move(clock))
    , m_logsDirectory(std::move(logsDirectory))
{
}

void AppLogger::install()
{
    Handler& h = handler();
    HandlerLock lock;
    // Kept once installed: with no logger left, messages still go on, masked, to the handler
    // below.
    const QtMessageHandler below = qInstallMessageHandler(&AppLogger::handleMessage);
    if (below != &AppLogger::handleMessage)
        h.previous = below;
    h.loggers.removeOne(this);
    h.loggers.append(this);
}

AppLogger::~AppLogger()
{
    HandlerLock lock;
    handler().loggers.removeOne(this);
    m_file.close();
}

void AppLogger::handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (t_passingOn)
        return;
    Handler& h = handler();
    const QString masked = maskSecrets(message);
    QtMessageHandler next = nullptr;
    if (t_handling) {
        // This thread holds the mutex already; h.previous is set before anyone writes.
        next = h.previous;
    } else {
        HandlerLock lock;
        next = h.previous;
        if (!h.loggers.isEmpty() && belongsInFile(type, context))
            h.loggers.constLast()->append(type, masked);
    }
    if (next) {
        t_passingOn = true;
        next(type, context, masked);
        t_passingOn = false;
    }
}

void AppLogger::append(QtMsgType type, const QString& message)
{
    takeTime();
    if (!fileIsCurrent() && !openFileFor(m_stampDay))
        return;
    const QString line = u'[' + m_stampText + u"] ["_s + QLatin1StringView(levelName(type)) + u"] "_s
        + escapeControls(message) + u'\n';
    // The file is unbuffered: one write per line, so a line is whole even when the program
    // stops right after it.
    const QByteArray bytes = line.toUtf8();
    const qint64 written = m_file.write(bytes);
    // The part of a line that found no room (a full disk) is taken back, so the file keeps only
    // whole lines and the next one starts a line of its own.
    if (written > 0 && written < bytes.size())
        m_file.resize(m_file.size() - written);
}

void AppLogger::takeTime()
{
    const QDateTime now = m_clock();
    const qint64 second = now.toSecsSinceEpoch();
    if (second == m_stampSecond)
        return;
    const QDateTime local = now.toLocalTime();
    m_stampSecond = second;
    m_stampDay = local.date();
    m_stampText = local.toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

bool AppLogger::fileIsCurrent() const
{
    if (!m_file.isOpen() || m_fileDay != m_stampDay)
        return false;
    // A file removed (or replaced) since it was opened has no name left: its lines would be lost.
    struct stat status = {};
    return ::fstat(m_file.handle(), &status) == 0 && status.st_nlink > 0;
}

bool AppLogger::openFileFor(const QDate& day)
{
    m_file.close();
    QDir().mkpath(m_logsDirectory);
    // The log may quote what users and customers wrote: the folder is 0700, the files 0600.
    QFile::setPermissions(m_logsDirectory,
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
            | QFileDevice::WriteUser | QFileDevice::ExeUser);
    m_file.setFileName(logPathFor(day));
    m_fileDay = day;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    m_file.setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    return true;
}

QString AppLogger::logPathFor(const QDate& day) const
{
    return m_logsDirectory + u'/' + machineIdentifier() + u'-' + day.toString(u"dd-MM-yyyy"_s) + u".log"_s;
}

QString AppLogger::currentLogPath() const
{
    QDir().mkpath(m_logsDirectory);
    return logPathFor(m_clock().toLocalTime().date());
}

QString AppLogger::readCurrentLog() const
{
    const QString path = currentLogPath();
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
