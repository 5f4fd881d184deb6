#include "LogLines.h"

#include "diagnostics/AppLogger.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

QList<LogLines::Line> LogLines::today()
{
    QFile file(AppLogger::shared().currentLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression entry(
        u"^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] \\[([^\\]]*)\\] (.*)$"_s);
    QList<Line> lines;
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(u'\n'))
        text.chop(1);
    if (text.isEmpty())
        return {};
    for (const QString& row : text.split(u'\n')) {
        const QRegularExpressionMatch match = entry.match(row);
        if (match.hasMatch())
            lines.append(Line { match.captured(1), match.captured(2) });
        else if (!lines.isEmpty())
            lines.last().message += u'\n' + row;
        else
            lines.append(Line { QString(), row });
    }
    lines.removeIf([](const Line& line) { return line.level == u"WARNING"_s; });
    return lines;
}

void LogLines::clearToday()
{
    QFile::remove(AppLogger::shared().currentLogPath());
}

QString LogLines::text(const Line& line)
{
    return u'[' + line.level + u"] "_s + line.message;
}

char* toString(const LogLines::Line& line)
{
    return QTest::toString(LogLines::text(line));
}
