#pragma once

#include <QList>
#include <QString>

// The lines of today's log file, read back after every pending write has landed.
namespace LogLines {
struct Line
{
    QString level;
    QString message;
    bool operator==(const Line&) const = default;
};

// "[time] [LEVEL] message" entries of today's file; a continuation line (from a message with
// line feeds) is joined to the entry before it. Warnings are left out: the application's own
// entries are INFO and ERROR, and Qt's warnings depend on the platform the test runs on.
QList<Line> today();

// Removes today's file after the pending writes.
void clearToday();

// "[LEVEL] message": a line as failure messages show it.
QString text(const Line& line);
} // namespace LogLines

// Printed by QCOMPARE on failure.
char* toString(const LogLines::Line& line);
