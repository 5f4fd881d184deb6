// bench_app [--runs N] [--app PATH] [--verbose]
// Whole-process figures of Tessaro against bare Qt programs, measured in one run and printed
// with their ratios:
//   - process start to window shown: Tessaro (stored account, nothing selected) against
//     bare_widgets_window;
//   - process start to inbox loaded with a Page selected at start: Tessaro against bare_webview
//     loading the same fake inbox;
//   - memory with one inbox open: PSS and RSS summed over the process and all its descendants
//     (the web engine's zygote, renderer and GPU processes), from /proc/<pid>/smaps_rollup;
//   - switching to a second Page of the account: its load time against the first load, and
//     whether a web view or a renderer process was added.
// Tessaro's times come from its TESSARO_BENCH_MARKERS lines (screens/BenchMarkers.h); the
// Page is chosen with TESSARO_BENCH_SELECT_PAGE. Run it in a throwaway home with its own X
// server, which also holds the stored account and its keyring items:
//   tests/support/isolated xvfb build/bench/app/bench_app

#include "records/Account.h"
#include "records/PageConfig.h"
#include "storage/DataStore.h"
#include "support/FakeBusinessSuite.h"
#include "support/FakeGraphServer.h"
#include "support/FakeSupportServer.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QSettings>
#include <QTimer>

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

const QString firstPageId = u"104200000000101"_s;
const QString secondPageId = u"104200000000102"_s;
constexpr int markerTimeoutMs = 60000;
// Long enough for the page scripts' first re-runs and the renderer's settling after the load.
constexpr int memorySettleMs = 3000;
// Every program starts on a machine left idle this long. Started at once after the previous
// program's exit (a web-engine tree frees some hundreds of MiB), a start here took 10 to 40 ms
// longer, and in this order that fell on Tessaro's window start every round.
constexpr int startSettleMs = 1000;

double steadyMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

struct Marker
{
    QString event;
    double clock = 0;
    QHash<QString, QString> fields;
};

// "<who>: <event> <ms> clock=<ms> key=value ..."
std::optional<Marker> parseMarker(const QString& line)
{
    if (!line.startsWith(u"tessaro: "_s) && !line.startsWith(u"bare: "_s))
        return std::nullopt;
    const QStringList parts = line.section(u": "_s, 1).split(u' ', Qt::SkipEmptyParts);
    if (parts.size() < 3)
        return std::nullopt;
    Marker marker;
    marker.event = parts.at(0);
    for (const QString& part : parts.mid(2)) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq > 0)
            marker.fields.insert(part.left(eq), part.mid(eq + 1));
    }
    bool ok = false;
    marker.clock = marker.fields.value(u"clock"_s).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return marker;
}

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

QHash<qint64, QList<qint64>> childrenByParent()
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

// The process and every process below it, with their memory.
TreeFigures measureTree(qint64 root)
{
    TreeFigures figures;
    const QHash<qint64, QList<qint64>> children = childrenByParent();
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

void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// One started program: its start time on the steady clock, its marker lines, and its stop.
class ChildRun
{
public:
    ChildRun(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
    {
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process, [this] { readLines(); });
        settle(startSettleMs);
        startedAt = steadyMilliseconds();
        m_process.start();
    }

    ~ChildRun() { stop(); }

    double startedAt = 0;

    qint64 pid() const { return m_process.processId(); }

    // The next marker of this event that matches, waiting for it when needed.
    std::optional<Marker> waitFor(const QString& event, const std::function<bool(const Marker&)>& matches = {})
    {
        QElapsedTimer timer;
        timer.start();
        while (true) {
            for (; m_next < m_markers.size(); ++m_next) {
                const Marker& marker = m_markers.at(m_next);
                if (marker.event == event && (!matches || matches(marker)))
                    return m_markers.at(m_next++);
            }
            if (m_process.state() == QProcess::NotRunning || timer.elapsed() > markerTimeoutMs)
                return std::nullopt;
            // An event loop, not a blocking wait: the fake servers answer from this thread.
            QEventLoop loop;
            QObject::connect(&m_process, &QProcess::readyReadStandardError, &loop, &QEventLoop::quit);
            QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            loop.exec();
            readLines();
        }
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        const QList<qint64> tree = measureTree(pid()).pids;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        // The web engine's helpers leave once their browser process is gone; the next run
        // starts without them.
        QElapsedTimer timer;
        timer.start();
        for (qint64 child : tree) {
            while (::kill(pid_t(child), 0) == 0 && timer.elapsed() < 5000)
                settle(20);
        }
    }

    QString lastLines() const { return m_lines.mid(std::max<qsizetype>(0, m_lines.size() - 15)).join(u'\n'); }

private:
    void readLines()
    {
        m_buffer += m_process.readAllStandardError();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_buffer.left(end));
            m_buffer.remove(0, end + 1);
            m_lines.append(line);
            if (const auto marker = parseMarker(line))
                m_markers.append(*marker);
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    QList<Marker> m_markers;
    qsizetype m_next = 0;
};

[[noreturn]] void fail(const QString& what, ChildRun& run)
{
    std::fprintf(stderr, "bench_app: %s\nlast lines of its output:\n%s\n", what.toUtf8().constData(),
        run.lastLines().toUtf8().constData());
    run.stop();
    std::exit(1);
}

Marker expect(ChildRun& run, const QString& program, const QString& event,
    const std::function<bool(const Marker&)>& matches = {})
{
    const auto marker = run.waitFor(event, matches);
    if (!marker) {
        const QString hint = program == u"tessaro"_s
            ? u" (the executable must call BenchMarkers::install, as src/main.cpp does)"_s
            : QString();
        fail(program + u" printed no \""_s + event + u"\" marker"_s + hint, run);
    }
    return *marker;
}

std::function<bool(const Marker&)> forPage(const QString& pageId)
{
    return [pageId](const Marker& marker) { return marker.fields.value(u"page"_s) == pageId; };
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype mid = values.size() / 2;
    return values.size() % 2 ? values.at(mid) : (values.at(mid - 1) + values.at(mid)) / 2;
}

struct Samples
{
    std::map<QString, QList<double>> values;
    void add(const QString& name, double value) { values[name].append(value); }
    double operator[](const QString& name) const
    {
        const auto found = values.find(name);
        return found == values.end() ? 0 : median(found->second);
    }
    double fastest(const QString& name) const
    {
        const auto found = values.find(name);
        if (found == values.end() || found->second.isEmpty())
            return 0;
        return *std::min_element(found->second.cbegin(), found->second.cend());
    }
    QString spread(const QString& name) const
    {
        const auto found = values.find(name);
        if (found == values.end() || found->second.isEmpty())
            return {};
        const auto [low, high] = std::minmax_element(found->second.cbegin(), found->second.cend());
        return QString::number(*low, 'f', 0) + u"-"_s + QString::number(*high, 'f', 0);
    }
};

// Writes what a user would have after adding two Pages to one account: both lists, the tokens
// in the keyring, the cached pictures, and the three hosts.
void seedHome(const FakeGraphServer& graph, const FakeBusinessSuite& businessSuite, const FakeSupportServer& support)
{
    graph.useAsGraphApi();
    businessSuite.useAsBusinessSuite();
    QSettings().setValue(u"zorbit_server_url"_s, support.baseURL());
    QSettings().sync();

    const QDateTime now = QDateTime::currentDateTimeUtc();
    Account account;
    account.id = QUuid::createUuid();
    account.name = u"Cửa hàng Hoa Sen"_s;
    account.deviceId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    account.deviceName = u"bench"_s;
    account.createdAt = now;
    DataStore::shared().saveAccounts({ account });

    QList<PageConfig> pages;
    for (const auto& [pageId, name] : { std::pair { firstPageId, u"Thời Trang Hoa Sen"_s },
             std::pair { secondPageId, u"Cà Phê Phố Cổ"_s } }) {
        PageConfig page;
        page.id = QUuid::createUuid();
        page.accountId = account.id;
        page.pageToken = u"EAATessaroBench"_s + pageId;
        page.pageId = pageId;
        page.pageName = name;
        page.pageAvatarUrl = graph.pictureURL(pageId);
        page.createdAt = now;
        pages.append(page);
        DataStore::shared().saveAvatarData(pageId, FakeGraphServer::samplePicture());
    }
    DataStore::shared().savePages(pages);
}

// The one-minute load average: the figures are only as steady as the machine was.
QString loadAverage()
{
    QFile file(u"/proc/loadavg"_s);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().split(' ').value(0)) : u"?"_s;
}

// The machine's CPU times so far (/proc/stat): busy, and stolen by the hypervisor for other guests.
struct CpuTimes
{
    qint64 busy = 0;
    qint64 stolen = 0;
};

CpuTimes cpuTimes()
{
    QFile file(u"/proc/stat"_s);
    CpuTimes times;
    if (!file.open(QIODevice::ReadOnly))
        return times;
    // cpu user nice system idle iowait irq softirq steal ...
    const QList<QByteArray> fields = file.readLine().simplified().split(' ');
    for (int i = 1; i < std::min<qsizetype>(fields.size(), 9); ++i) {
        if (i != 4 && i != 5)
            times.busy += fields.at(i).toLongLong();
    }
    times.stolen = fields.value(8).toLongLong();
    return times;
}

QString argumentAfter(const QStringList& arguments, const QString& name, const QString& fallback)
{
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : fallback;
}

// The median of the rounds' own ratios: both programs of a round ran within a second of each
// other, so this moves less with the machine's slower and faster minutes than the ratio of the
// two medians does.
double pairedRatio(const Samples& samples, const QString& app, const QString& bare)
{
    const auto apps = samples.values.find(app);
    const auto bares = samples.values.find(bare);
    if (apps == samples.values.end() || bares == samples.values.end())
        return 0;
    QList<double> ratios;
    for (qsizetype i = 0; i < std::min(apps->second.size(), bares->second.size()); ++i) {
        if (bares->second.at(i) > 0)
            ratios.append(apps->second.at(i) / bares->second.at(i));
    }
    return median(ratios);
}

double stolenPercent(const CpuTimes& start, const CpuTimes& end)
{
    const qint64 busy = end.busy - start.busy;
    return busy > 0 ? 100.0 * double(end.stolen - start.stolen) / double(busy) : 0;
}

void printFastest(const char* label, const Samples& samples, const QString& app, const QString& bare)
{
    const double fastestApp = samples.fastest(app);
    const double fastestBare = samples.fastest(bare);
    std::printf("%-38s %-3s %8.1f %8.1f %6.2f\n", label, "ms", fastestApp, fastestBare,
        fastestBare > 0 ? fastestApp / fastestBare : 0);
}

// One line of the table: the median of both programs, their ratio, the target when there is one,
// and the lowest and highest run of each.
void printRow(const char* label, const char* unit, const Samples& samples, const QString& app, const QString& bare,
    std::optional<double> target)
{
    const double ratio = samples[bare] > 0 ? samples[app] / samples[bare] : 0;
    QString verdict;
    if (target)
        verdict = u"<= "_s + QString::number(*target, 'f', 2) + (ratio <= *target ? u" ok  "_s : u" over"_s);
    std::printf("%-38s %-3s %8.1f %8.1f %6.2f  %-10s  %s | %s\n", label, unit, samples[app], samples[bare], ratio,
        verdict.toUtf8().constData(), samples.spread(app).toUtf8().constData(),
        samples.spread(bare).toUtf8().constData());
}

}

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    TestEnvironment::setUpApplication();
    const QStringList arguments = application.arguments();
    if (!TestEnvironment::isIsolated() || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_app: run it through tests/support/isolated xvfb, which gives it a throwaway "
                             "home, a keyring and an X server\n");
        return 2;
    }
    const int runs = std::max(1, argumentAfter(arguments, u"--runs"_s, u"5"_s).toInt());
    const QString app = argumentAfter(arguments, u"--app"_s, QStringLiteral(TESSARO_APP_PATH));
    const QString bareWidgets = QStringLiteral(BARE_WIDGETS_WINDOW_PATH);
    const QString bareEngine = QStringLiteral(BARE_ENGINE_WINDOW_PATH);
    const QString bareWebView = QStringLiteral(BARE_WEBVIEW_PATH);
    const bool verbose = arguments.contains(u"--verbose"_s);

    FakeGraphServer graph;
    FakeBusinessSuite businessSuite;
    FakeSupportServer support;
    if (graph.port() == 0 || !businessSuite.start() || support.port() == 0) {
        std::fprintf(stderr, "bench_app: cannot listen on 127.0.0.1\n");
        return 1;
    }
    for (const QString& pageId : { firstPageId, secondPageId })
        graph.addPageToken(u"EAATessaroBench"_s + pageId, pageId, pageId, graph.pictureURL(pageId));
    support.setUpdateInfo(QString::fromLatin1(TESSARO_VERSION), support.baseURL() + u"/download"_s, {});
    seedHome(graph, businessSuite, support);

    const QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    const auto tessaroEnvironment = [&base](const QString& select) {
        QProcessEnvironment environment = base;
        environment.insert(u"TESSARO_BENCH_MARKERS"_s, u"1"_s);
        if (!select.isEmpty())
            environment.insert(u"TESSARO_BENCH_SELECT_PAGE"_s, select);
        return environment;
    };
    const QString inboxUrl = businessSuite.url(u"/latest/inbox/all?asset_id="_s + firstPageId).toString();

    const QString loadAtStart = loadAverage();
    const CpuTimes cpuAtStart = cpuTimes();
    Samples samples;
    int newRenderers = 0;
    int webViewsAfterSwitch = 0;
    int renderersBefore = 0;
    int renderersAfter = 0;
    // Round 0 warms the disk cache and the web engine profile; its figures are dropped.
    for (int round = 0; round <= runs; ++round) {
        const bool counted = round > 0;
        const auto add = [&](const QString& name, double value) {
            if (counted)
                samples.add(name, value);
            if (verbose)
                std::fprintf(stderr, "round %d  %-22s %9.1f\n", round, name.toUtf8().constData(), value);
        };

        {
            ChildRun run(bareWidgets, {}, base);
            add(u"bare window"_s, expect(run, u"bare_widgets_window"_s, u"window-shown"_s).clock - run.startedAt);
        }
        {
            ChildRun run(bareEngine, {}, base);
            add(u"engine window"_s, expect(run, u"bare_engine_window"_s, u"window-shown"_s).clock - run.startedAt);
        }
        {
            ChildRun run(app, {}, tessaroEnvironment({}));
            add(u"app window"_s, expect(run, u"tessaro"_s, u"window-shown"_s).clock - run.startedAt);
        }
        {
            ChildRun run(bareWebView, { inboxUrl }, base);
            const Marker made = expect(run, u"bare_webview"_s, u"view-made"_s);
            const Marker loaded = expect(run, u"bare_webview"_s, u"page-loaded"_s);
            if (loaded.fields.value(u"ok"_s) != u"1"_s)
                fail(u"bare_webview could not load the inbox"_s, run);
            add(u"bare inbox"_s, loaded.clock - run.startedAt);
            add(u"bare selected"_s, made.clock - run.startedAt);
            settle(memorySettleMs);
            const TreeFigures memory = measureTree(run.pid());
            add(u"bare pss"_s, memory.pssMiB);
            add(u"bare rss"_s, memory.rssMiB);
            add(u"bare private"_s, memory.privateDirtyMiB);
            add(u"bare processes"_s, memory.pids.size());
            if (verbose)
                std::fprintf(stderr, "round %d  bare memory by process (PSS MiB): %s\n", round,
                    memory.perProcess.join(u", "_s).toUtf8().constData());
        }
        {
            ChildRun run(app, {}, tessaroEnvironment(firstPageId));
            const Marker selected = expect(run, u"tessaro"_s, u"page-selected"_s, forPage(firstPageId));
            const Marker loaded = expect(run, u"tessaro"_s, u"inbox-loaded"_s, forPage(firstPageId));
            add(u"app selected"_s, selected.clock - run.startedAt);
            if (loaded.fields.value(u"ok"_s) != u"1"_s)
                fail(u"tessaro could not load the inbox"_s, run);
            add(u"app inbox"_s, loaded.clock - run.startedAt);
            settle(memorySettleMs);
            const TreeFigures memory = measureTree(run.pid());
            add(u"app pss"_s, memory.pssMiB);
            add(u"app rss"_s, memory.rssMiB);
            add(u"app private"_s, memory.privateDirtyMiB);
            add(u"app processes"_s, memory.pids.size());
            if (verbose)
                std::fprintf(stderr, "round %d  app memory by process (PSS MiB): %s\n", round,
                    memory.perProcess.join(u", "_s).toUtf8().constData());
        }
        {
            ChildRun run(app, {}, tessaroEnvironment(firstPageId + u","_s + secondPageId));
            const Marker firstSelected = expect(run, u"tessaro"_s, u"page-selected"_s, forPage(firstPageId));
            const Marker firstLoaded = expect(run, u"tessaro"_s, u"inbox-loaded"_s, forPage(firstPageId));
            const QSet<qint64> before = measureTree(run.pid()).renderers;
            const Marker secondSelected = expect(run, u"tessaro"_s, u"page-selected"_s, forPage(secondPageId));
            const Marker secondLoaded = expect(run, u"tessaro"_s, u"inbox-loaded"_s, forPage(secondPageId));
            const QSet<qint64> after = measureTree(run.pid()).renderers;
            add(u"first load"_s, firstLoaded.clock - firstSelected.clock);
            add(u"second load"_s, secondLoaded.clock - secondSelected.clock);
            if (counted) {
                newRenderers = std::max(newRenderers, int(QSet<qint64>(after).subtract(before).size()));
                webViewsAfterSwitch = std::max(webViewsAfterSwitch, secondLoaded.fields.value(u"webviews"_s).toInt());
                renderersBefore = std::max(renderersBefore, int(before.size()));
                renderersAfter = std::max(renderersAfter, int(after.size()));
            }
        }
    }

    std::printf("Tessaro %s against bare Qt %s programs, median of %d runs after one warm-up round\n"
                "(private Xvfb, software rendering, the fake Business Suite inbox on 127.0.0.1; every\n"
                "program starts after %d ms of idle machine)\n\n",
        TESSARO_VERSION, qVersion(), runs, startSettleMs);
    std::printf("%-38s %-3s %8s %8s %6s  %-10s  %s\n", "", "", "Tessaro", "bare", "ratio", "target",
        "runs: Tessaro | bare");
    printRow("window shown, from process start", "ms", samples, u"app window"_s, u"bare window"_s, 1.5);
    std::printf("%-38s %-3s %8s %8s %6.2f\n", "  round by round (median of the ratios)", "", "", "",
        pairedRatio(samples, u"app window"_s, u"bare window"_s));
    printFastest("  fastest run of each", samples, u"app window"_s, u"bare window"_s);
    printRow("  against the bare window + web engine", "ms", samples, u"app window"_s, u"engine window"_s, {});
    printRow("inbox loaded, from process start", "ms", samples, u"app inbox"_s, u"bare inbox"_s, 1.2);
    std::printf("%-38s %-3s %8s %8s %6.2f\n", "  round by round (median of the ratios)", "", "", "",
        pairedRatio(samples, u"app inbox"_s, u"bare inbox"_s));
    printFastest("  fastest run of each", samples, u"app inbox"_s, u"bare inbox"_s);
    printRow("  of which until the Page is selected", "ms", samples, u"app selected"_s, u"bare selected"_s, {});
    printRow("memory, one inbox open: PSS sum", "MiB", samples, u"app pss"_s, u"bare pss"_s, 1.15);
    printRow("memory, one inbox open: RSS sum", "MiB", samples, u"app rss"_s, u"bare rss"_s, {});
    printRow("memory, one inbox open: private dirty", "MiB", samples, u"app private"_s, u"bare private"_s, {});
    printRow("processes (main + web engine helpers)", "", samples, u"app processes"_s, u"bare processes"_s, {});
    std::printf("\n\"bare window + web engine\": the bare window with the web engine libraries loaded and the shared\n"
                "OpenGL context the engine needs, no web view (%.2f times the bare window). \"until the Page is\n"
                "selected\": Tessaro's start until its inbox pane exists, the web engine (which Tessaro loads\n"
                "with the first pane) and its view included; the bare web view makes its view at once.\n"
                "RSS counts shared pages once per process; PSS shares them out among all processes of the\n"
                "machine that map them, so it drops while other web-engine programs run; the private dirty\n"
                "sum (heaps and other written pages of the tree alone) does not. Load average %s at the\n"
                "start, %s at the end; the hypervisor took %.0f%% of the time the machine's CPUs were busy\n"
                "during the runs (time a program waits for a CPU it was given: the higher, the noisier).\n"
                "\"fastest run of each\": the least disturbed run of either program; noise only adds time.\n\n",
        samples[u"bare window"_s] > 0 ? samples[u"engine window"_s] / samples[u"bare window"_s] : 0,
        loadAtStart.toUtf8().constData(), loadAverage().toUtf8().constData(), stolenPercent(cpuAtStart, cpuTimes()));

    const double first = samples[u"first load"_s];
    const double second = samples[u"second load"_s];
    std::printf("Switching to a second Page of the account (Tessaro)\n");
    std::printf("%-38s %-3s %8.1f                      %s\n", "first inbox, fresh web view: selected -> loaded", "ms",
        first, samples.spread(u"first load"_s).toUtf8().constData());
    std::printf("%-38s %-3s %8.1f          %6.2f  <= 1.00 %s  %s\n", "second inbox after the switch", "ms", second,
        first > 0 ? second / first : 0, second <= first ? "ok  " : "over",
        samples.spread(u"second load"_s).toUtf8().constData());
    std::printf("%-38s     %8d                  %s\n", "web views after the switch", webViewsAfterSwitch,
        webViewsAfterSwitch == 1 ? "ok" : "over");
    std::printf("%-38s     %4d -> %d, new: %d          %s\n", "renderer processes before -> after", renderersBefore,
        renderersAfter, newRenderers, newRenderers == 0 ? "ok" : "over");
    return 0;
}
