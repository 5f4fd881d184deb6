#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The memory and CPU time of a process and of every process below it (the web engine's zygote, renderer and
// GPU processes), from /proc/<pid>/smaps_rollup, for the benchmarks.
namespace ProcessTree {

using namespace Qt::StringLiterals;

struct TreeFigures
{
    double pssMiB = 0;
    double rssMiB = 0;
    // Written pages that no other process maps (heaps, mostly): unlike PSS, it does not move
    // with whatever else happens to run on the machine.
    double privateDirtyMiB = 0;
    QList<qint64> pids;
    QSet<qint64> renderers;
    // "<type> <PSS MiB>" per process: the browser process first, then the web engine's helpers.
    QStringList perProcess;
};

inline QHash<qint64, QList<qint64>> childrenByParent()
{
    QHash<qint64, QList<qint64>> children;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(u"/proc/"_s + entry + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children[fields.at(1).toLongLong()].append(pid);
    }
    return children;
}

// The process, and unless `alone` every process below it, with their memory.
inline TreeFigures measureTree(qint64 root, bool alone = false)
{
    TreeFigures figures;
    const QHash<qint64, QList<qint64>> children = alone ? QHash<qint64, QList<qint64>>() : childrenByParent();
    QList<qint64> queue { root };
    while (!queue.isEmpty()) {
        const qint64 pid = queue.takeFirst();
        figures.pids.append(pid);
        queue.append(children.value(pid));

        const QString dir = u"/proc/"_s + QString::number(pid);
        double pss = 0;
        QFile rollup(dir + u"/smaps_rollup"_s);
        if (rollup.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : rollup.readAll().split('\n')) {
                const QList<QByteArray> parts = line.simplified().split(' ');
                if (parts.size() < 2)
                    continue;
                if (parts.at(0) == "Rss:")
                    figures.rssMiB += parts.at(1).toDouble() / 1024.0;
                else if (parts.at(0) == "Pss:")
                    pss = parts.at(1).toDouble() / 1024.0;
                else if (parts.at(0) == "Private_Dirty:")
                    figures.privateDirtyMiB += parts.at(1).toDouble() / 1024.0;
            }
        }
        figures.pssMiB += pss;
        // Chromium rewrites its helpers' command lines into one space-separated title.
        QString type = u"main"_s;
        QFile cmdline(dir + u"/cmdline"_s);
        if (cmdline.open(QIODevice::ReadOnly)) {
            const QByteArray line = cmdline.readAll().replace('\0', ' ');
            const qsizetype at = line.indexOf("--type=");
            if (at >= 0)
                type = QString::fromLatin1(line.mid(at + 7, line.indexOf(' ', at) - at - 7));
        }
        if (type == u"renderer"_s)
            figures.renderers.insert(pid);
        figures.perProcess.append(type + u' ' + QString::number(pss, 'f', 1));
    }
    return figures;
}

// utime + stime of `pid` and every process below it, and of the children it waited for, in
// clock ticks.
inline qint64 treeCpuTicks(qint64 root)
{
    QHash<qint64, qint64> parents;
    QHash<qint64, qint64> ticks;
    for (const QString& entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(u"/proc/"_s + entry + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The fields after the command name, which may hold spaces, in parentheses.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 15)
            continue;
        parents.insert(pid, fields[1].toLongLong());
        ticks.insert(pid,
            fields[11].toLongLong() + fields[12].toLongLong() + fields[13].toLongLong()
                + fields[14].toLongLong());
    }
    qint64 sum = 0;
    for (auto it = ticks.cbegin(); it != ticks.cend(); ++it) {
        for (qint64 p = it.key(); p > 1; p = parents.value(p, 0)) {
            if (p == root) {
                sum += it.value();
                break;
            }
        }
    }
    return sum;
}

} // namespace ProcessTree
