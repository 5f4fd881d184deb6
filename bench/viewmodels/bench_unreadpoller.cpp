// bench_unreadpoller [--minutes N]
// Figures of the unread polling, measured in one run:
//   - Graph calls in one polling round with 100 stored Pages in 5 accounts (the stand-in Graph
//     server counts them);
//   - from a new customer message on the stand-in server to the poller's announcement, on the
//     event loop's real clock (the target: one polling round, 60 s, plus 2 s);
//   - the CPU time of Tessaro's whole process tree, idle with its window shown and nothing
//     selected, over N minutes (default 10) with the same 100 Pages stored: with polling on,
//     and with the preference "unread_polling" off, and their ratio (the target: at most 1.1).
// Run it in a throwaway home with its own X server:
//   tests/support/isolated xvfb build/bench/viewmodels/bench_unreadpoller [--minutes 10]

#include "bench/support/ProcessTree.h"
#include "storage/DataStore.h"
#include "storage/KeychainService.h"
#include "support/FakeGraphServer.h"
#include "support/ManualScheduler.h"
#include "support/SampleRecords.h"
#include "support/StoredSecrets.h"
#include "support/TestEnvironment.h"
#include "viewmodels/UnreadPoller.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {
constexpr int accountCount = 5;
constexpr int pagesPerAccount = 20;
const QString batchPath = u"/v25.0/"_s;

void spin(std::chrono::milliseconds span)
{
    QDeadlineTimer deadline(span);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Spins until `done` holds or `limit` has passed; false on the limit.
template <typename F> bool spinUntil(F done, std::chrono::milliseconds limit)
{
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct Stored
{
    QList<PageConfig> pages;
};

Stored storePages(DataStore& store, FakeGraphServer& graph)
{
    Stored stored;
    QList<Account> accounts;
    for (int a = 0; a < accountCount; ++a) {
        accounts.append(sampleAccount(u"Tài khoản %1"_s.arg(a + 1)));
        for (int p = 0; p < pagesPerAccount; ++p) {
            const QString pageId = QString::number(104857600000000 + a * 100 + p);
            PageConfig page = samplePage(accounts.last(), pageId);
            page.pageToken = u"EAABenchPage"_s + pageId;
            graph.addPageToken(page.pageToken, pageId, page.pageName);
            graph.setConversations(pageId,
                { { u"t_"_s + pageId, 1, QDateTime::currentDateTimeUtc().addSecs(-3600),
                    FakeGraphServer::senderId(u"Khách"_s), u"Khách"_s, u"Chào shop"_s } });
            stored.pages.append(page);
        }
    }
    StoredSecrets::saveAccounts(store, accounts);
    StoredSecrets::savePages(store, stored.pages);
    return stored;
}

struct RoundCalls
{
    int quiet = 0;
    int withNews = 0;
};

RoundCalls callsInOneRound(DataStore& store, FakeGraphServer& graph)
{
    ManualScheduler manual;
    UnreadPoller poller(store, manual.scheduler());
    graph.clearRequests();
    // The first tick is a round of every account; then a second round, one where a customer of
    // every Page has written, so that it asks for the latest messages too.
    manual.runPending();
    spin(2s);
    const int first = int(graph.requestsTo(batchPath).size());
    for (const PageConfig& page : store.loadPages())
        graph.addIncomingMessage(page.pageId, u"t_"_s + page.pageId, u"Lan"_s, u"Alo"_s);
    graph.clearRequests();
    for (int tick = 0; tick < UnreadPoller::ticksPerRound; ++tick) {
        manual.runPending();
        spin(500ms);
    }
    spin(2s);
    return { first, int(graph.requestsTo(batchPath).size()) };
}

double secondsToAnnouncement(DataStore& store, FakeGraphServer& graph, const Stored& stored)
{
    graph.clearRequests();
    UnreadPoller poller(store, eventLoopScheduler());
    bool announced = false;
    QObject::connect(&poller, &UnreadPoller::newMessage, [&] { announced = true; });
    // The baseline first: a full round answered.
    if (!spinUntil([&] { return graph.requestsTo(batchPath).size() >= accountCount; }, 90s))
        return -1;
    spin(1s);
    // A moment within the round, not at its start.
    spin(std::chrono::milliseconds(7000 + (QDateTime::currentMSecsSinceEpoch() % 20000)));
    graph.addIncomingMessage(
        stored.pages[37].pageId, u"t_"_s + stored.pages[37].pageId, u"Lan"_s, u"Còn size M không ạ?"_s);
    QElapsedTimer clock;
    clock.start();
    if (!spinUntil([&] { return announced; }, 120s))
        return -1;
    return clock.elapsed() / 1000.0;
}

// The CPU seconds of Tessaro's process tree over `minutes` once its window is up.
double idleCpuSeconds(bool polling, int minutes)
{
    QSettings().setValue(u"unread_polling"_s, polling);
    QSettings().sync();
    QProcess app;
    app.setProgram(QStringLiteral(TESSARO_APP_PATH));
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start();
    if (!app.waitForStarted())
        return -1;
    // Started and settled: the window, the launch actions, the first round.
    spin(20s);
    const qint64 before = ProcessTree::treeCpuTicks(app.processId());
    spin(std::chrono::minutes(minutes));
    const qint64 after = ProcessTree::treeCpuTicks(app.processId());
    app.terminate();
    app.waitForFinished(10000);
    return double(after - before) / double(::sysconf(_SC_CLK_TCK));
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    TestEnvironment::setUpApplication();
    if (!TestEnvironment::isIsolated()) {
        std::fprintf(stderr, "run it through tests/support/isolated xvfb\n");
        return 2;
    }
    int minutes = 10;
    const QStringList args = QCoreApplication::arguments();
    if (const qsizetype at = args.indexOf(u"--minutes"_s); at >= 0 && at + 1 < args.size())
        minutes = args.at(at + 1).toInt();

    FakeGraphServer graph;
    graph.useAsGraphApi();
    // The launch's update check finds nobody there, on this machine.
    QSettings().setValue(u"zorbit_server_url"_s, u"http://127.0.0.1:9"_s);
    DataStore& store = DataStore::shared();
    const Stored stored = storePages(store, graph);

    std::printf("%d Pages in %d accounts\n", accountCount * pagesPerAccount, accountCount);
    const RoundCalls calls = callsInOneRound(store, graph);
    std::printf("Graph calls in a polling round: %d (target: at most %d)\n", calls.quiet, accountCount);
    std::printf("Graph calls in a round where every Page has news: %d\n", calls.withNews);
    std::fflush(stdout);
    std::printf("new message to announcement: %.1f s (target: at most %.0f s)\n",
        secondsToAnnouncement(store, graph, stored),
        std::chrono::duration<double>(UnreadPoller::tickInterval * UnreadPoller::ticksPerRound).count() + 2);
    std::fflush(stdout);

    const double on = idleCpuSeconds(true, minutes);
    std::printf("idle CPU over %d min, polling on:  %.2f s\n", minutes, on);
    std::fflush(stdout);
    const double off = idleCpuSeconds(false, minutes);
    std::printf("idle CPU over %d min, polling off: %.2f s\n", minutes, off);
    const double tick = 1.0 / double(::sysconf(_SC_CLK_TCK));
    if (off >= tick)
        std::printf("ratio on/off: %.2f (target: at most 1.1)\n", on / off);
    else
        std::printf("ratio on/off: none (polling off used less than one clock tick, %.3f s; on costs "
                    "%.1f ms a minute)\n",
            tick, on * 1000 / minutes);
    return 0;
}
