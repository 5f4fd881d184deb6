// What a log line costs its caller, and whether 100,000 lines from 4 threads all arrive whole
// and in per-thread order. Run inside a throwaway HOME (every line also goes to standard error):
//   tests/support/isolated none build/bench/diagnostics/bench_applogger 2>/dev/null
#include "diagnostics/AppLogger.h"
#include "diagnostics/LogCategories.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace Qt::StringLiterals;

static void BM_LogCall(benchmark::State& state)
{
    const QString message = u"PagesVM: Lỗi tải avatar trang Cửa hàng Ánh Dương: Lỗi kết nối (500)."_s;
    for (auto _ : state)
        qCCritical(lcDiagnostics).noquote() << message;
}
BENCHMARK(BM_LogCall)->Repetitions(5)->ReportAggregatesOnly(true);

static void checkFourThreads()
{
    QFile::remove(AppLogger::shared().currentLogPath());
    constexpr int threads = 4, perThread = 25000;
    QList<QThread*> workers;
    for (int t = 0; t < threads; ++t) {
        workers << QThread::create([t] {
            for (int i = 0; i < perThread; ++i)
                qCInfo(lcDiagnostics).noquote() << u"W"_s + QString::number(t) + u' ' + QString::number(i);
        });
        workers.back()->start();
    }
    for (QThread* w : workers) {
        w->wait();
        delete w;
    }

    QFile f(AppLogger::shared().currentLogPath());
    f.open(QIODevice::ReadOnly);
    const QList<QByteArray> lines = f.readAll().split('\n');
    int next[threads] = {};
    int whole = 0, outOfOrder = 0;
    static const QRegularExpression shape(u"^\\[[^\\]]+\\] \\[INFO\\] W(\\d) (\\d+)$"_s);
    for (const QByteArray& raw : lines) {
        if (raw.isEmpty())
            continue;
        const auto m = shape.match(QString::fromUtf8(raw));
        if (!m.hasMatch())
            continue;
        ++whole;
        const int t = m.captured(1).toInt();
        if (m.captured(2).toInt() != next[t]++)
            ++outOfOrder;
    }
    std::printf("4 threads x %d lines: %d of %d lines whole, %d out of per-thread order\n", perThread, whole,
        threads * perThread, outOfOrder);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"Orlund"_s);
    QCoreApplication::setApplicationName(u"Tessaro"_s);
    AppLogger::shared().install();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    checkFourThreads();
    return 0;
}
