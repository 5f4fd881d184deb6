// bench_app [--runs N] [--homes DIR] [--app PATH] [--verbose]
// Whole-process figures of Tessaro, measured side by side in one run and printed with their
// ratios:
//   - process start to window shown, nothing selected: Tessaro with one stored Page against
//     bare_widgets_window, bare_gl_window (the same window with the shared OpenGL context that
//     Qt::AA_ShareOpenGLContexts makes) and bare_engine_window (the web engine loaded as well);
//   - the same start with 1,000 Pages in one account, and with 1,000 accounts of two Pages
//     each, every token and proxy password in the keyring, against the start with one Page;
//   - memory for each stored Page of the shown account: the process's PSS with the 1,000-Page
//     account selected, less that with the one-Page account selected, over 999;
//   - process start to inbox loaded, the Page selected as the window shows: Tessaro against
//     bare_webview loading the same fake inbox, warm (the home of the previous rounds) and cold
//     (a new home each round, so a new web profile and new caches for both programs);
//   - memory with one inbox open: PSS and RSS summed over the process and all its descendants
//     (the web engine's zygote, renderer and GPU processes), from /proc/<pid>/smaps_rollup;
//   - switching to a second Page of the account: its load time against the first load, and
//     whether a web view or a renderer process was added.
//
// Tessaro's moments come from its start-up log category (QT_LOGGING_RULES=tessaro.startup.debug=
// true), the bare programs' from the category "bare"; every program gets a QT_MESSAGE_PATTERN
// that puts the steady clock on each line. Accounts and Pages are selected by the window driver
// (tests/support/driver), preloaded into the real executable. Every home with stored records
// has its own session bus and keyring, so that each start finds only its own items. Filling the
// keyrings takes minutes (GNOME Keyring rewrites its file for every item); --homes keeps them in
// DIR for the next run. Run it in a throwaway home with its own X server:
//   tests/support/isolated xvfb build/bench/app/bench_app [--homes /var/tmp/tessaro-bench-homes]

#include "StorageTestKeyring.h"
#include "bench/support/ProcessTree.h"
#include "support/FakeBusinessSuite.h"
#include "support/FakeGraphServer.h"
#include "support/FakeSupportServer.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QSet>
#include <QTextStream>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <signal.h>
#include <time.h>

using namespace Qt::StringLiterals;
using ProcessTree::measureTree;
using ProcessTree::TreeFigures;

namespace {

const QString firstPageId = u"104200000000101"_s;
const QString secondPageId = u"104200000000102"_s;
constexpr int markerTimeoutMs = 60000;
// Long enough for the page scripts' first re-runs and the renderer's settling after the load,
// and for a rail of 1,000 Pages to have drawn its pictures.
constexpr int memorySettleMs = 3000;
// Every program starts on a machine left idle this long. Started at once after the previous
// program's exit (a web-engine tree frees some hundreds of MiB), a start here took 10 to 40 ms
// longer, and in this order that fell on Tessaro's window start every round.
constexpr int startSettleMs = 1000;
// A Page picture as the Graph API serves one for a badge ("picture?type=large").
constexpr int pictureSide = 200;
const QString keyringPassword = u"pw"_s;
const char* const messagePattern = "%{category} %{time boot} %{message}";

double steadyMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// One line of a program's log: "<category> <steady clock, s> <message>".
struct Marker
{
    QString category;
    QString message;
    double clock = 0;
    QHash<QString, QString> fields; // the message's key=value words
};

std::optional<Marker> parseMarker(const QString& line)
{
    const QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() < 3)
        return std::nullopt;
    Marker marker;
    bool ok = false;
    marker.clock = parts.at(1).toDouble(&ok) * 1000.0;
    if (!ok)
        return std::nullopt;
    marker.category = parts.at(0);
    marker.message = parts.mid(2).join(u' ');
    for (const QString& part : parts.mid(2)) {
        const qsizetype eq = part.indexOf(u'=');
        if (eq > 0)
            marker.fields.insert(part.left(eq), part.mid(eq + 1));
    }
    return marker;
}

// What a program says, and how a marker of it is recognised.
struct Event
{
    QString category;
    QString message; // the start of the message
    QString page = {}; // when set, its "page" field
    bool matches(const Marker& marker) const
    {
        return marker.category == category && marker.message.startsWith(message)
            && (page.isEmpty() || marker.fields.value(u"page"_s) == page);
    }
    QString text() const
    {
        return category + u": "_s + message + (page.isEmpty() ? QString() : u" page="_s + page);
    }
};

const Event appWindowShown { u"tessaro.startup"_s, u"window shown"_s };
const Event appInboxLoaded { u"tessaro.startup"_s, u"first inbox page loaded:"_s };
const Event accountSelected { u"tessaro.driver"_s, u"account selected"_s };
Event pageSelected(const QString& page)
{
    return { u"tessaro.driver"_s, u"page selected"_s, page };
}
Event inboxLoaded(const QString& page)
{
    return { u"tessaro.driver"_s, u"inbox loaded"_s, page };
}
const Event bareWindowShown { u"bare"_s, u"window shown"_s };
const Event bareViewMade { u"bare"_s, u"view made"_s };
const Event barePageLoaded { u"bare"_s, u"page loaded"_s };

void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

[[noreturn]] void die(const QString& what)
{
    std::fprintf(stderr, "bench_app: %s\n", what.toUtf8().constData());
    std::exit(1);
}

// One started program: its start time on the steady clock, its log lines, and its stop.
class ChildRun
{
public:
    ChildRun(QString name, const QString& program, const QStringList& arguments,
        const QProcessEnvironment& environment)
        : m_name(std::move(name))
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

    // The next marker of the event, waiting for it when needed; the run fails without it.
    Marker expect(const Event& event)
    {
        QElapsedTimer timer;
        timer.start();
        while (true) {
            for (; m_next < m_markers.size(); ++m_next) {
                if (event.matches(m_markers.at(m_next)))
                    return m_markers.at(m_next++);
            }
            if (m_process.state() == QProcess::NotRunning || timer.elapsed() > markerTimeoutMs)
                fail(m_name + u" said no \""_s + event.text() + u"\""_s);
            // An event loop, not a blocking wait: the fake servers answer from this thread.
            QEventLoop loop;
            QObject::connect(&m_process, &QProcess::readyReadStandardError, &loop, &QEventLoop::quit);
            QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(100, &loop, &QEventLoop::quit);
            loop.exec();
            readLines();
        }
    }

    // Milliseconds from the start of the process to the event.
    double since(const Event& event) { return expect(event).clock - startedAt; }

    [[noreturn]] void fail(const QString& what)
    {
        std::fprintf(stderr, "bench_app: %s\nlast lines of its output:\n%s\n", what.toUtf8().constData(),
            m_lines.mid(std::max<qsizetype>(0, m_lines.size() - 15)).join(u'\n').toUtf8().constData());
        stop();
        std::exit(1);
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

    QString m_name;
    QProcess m_process;
    QByteArray m_buffer;
    QStringList m_lines;
    QList<Marker> m_markers;
    qsizetype m_next = 0;
};

// A home folder for Tessaro: its XDG folders and, when it has one, its own session bus with a
// keyring, which the process that owns this object ends.
class Home
{
public:
    Home(const QString& root, const QProcessEnvironment& base)
        : m_root(root)
        , m_environment(base)
    {
        for (const QString& folder :
            { u"home/.local/share"_s, u"home/.config"_s, u"home/.cache"_s, u"run"_s })
            QDir().mkpath(m_root + u'/' + folder);
        QFile::setPermissions(m_root + u"/run"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_environment.insert(u"HOME"_s, m_root + u"/home"_s);
        m_environment.insert(u"XDG_DATA_HOME"_s, m_root + u"/home/.local/share"_s);
        m_environment.insert(u"XDG_CONFIG_HOME"_s, m_root + u"/home/.config"_s);
        m_environment.insert(u"XDG_CACHE_HOME"_s, m_root + u"/home/.cache"_s);
    }

    // The bench's own home (tests/support/isolated made it), on the bench's bus.
    explicit Home(const QProcessEnvironment& base)
        : m_root(QDir::homePath())
        , m_environment(base)
    {
    }

    ~Home()
    {
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished(5000);
        }
        if (m_temporary)
            QDir(m_root).removeRecursively();
    }

    // Removed with this object.
    void setTemporary() { m_temporary = true; }

    QString dataFolder() const
    {
        return m_environment.value(u"XDG_DATA_HOME"_s, QDir::homePath() + u"/.local/share"_s) + u"/Tessaro"_s;
    }
    QString configFile() const
    {
        return m_environment.value(u"XDG_CONFIG_HOME"_s, QDir::homePath() + u"/.config"_s)
            + u"/Orlund/Tessaro.conf"_s;
    }
    const QProcessEnvironment& environment() const { return m_environment; }
    QString marker() const { return m_root + u"/seeded"_s; }

    // A session bus that activates nothing, and GNOME Keyring on it, unlocked.
    void startBusAndKeyring()
    {
        const QString config = m_root + u"/bus.conf"_s;
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            die(u"cannot write "_s + config);
        file.write(
            u"<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><keep_umask/><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n"_s.arg(m_root + u"/run"_s)
                .toUtf8());
        file.close();
        m_bus.setProgram(u"dbus-daemon"_s);
        m_bus.setArguments({ u"--config-file="_s + config, u"--nofork"_s, u"--print-address=1"_s });
        m_bus.start();
        if (!m_bus.waitForReadyRead(10000))
            die(u"the session bus of "_s + m_root + u" did not start"_s);
        const QString address = QString::fromUtf8(m_bus.readLine().trimmed());
        m_environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, address);
        m_environment.insert(u"XDG_RUNTIME_DIR"_s, m_root + u"/run"_s);

        QProcess keyring;
        keyring.setProcessEnvironment(m_environment);
        keyring.start(u"gnome-keyring-daemon"_s, { u"--unlock"_s, u"--components=secrets"_s });
        keyring.write(keyringPassword.toUtf8());
        keyring.closeWriteChannel();
        keyring.waitForFinished(10000);
        QDBusConnection bus = QDBusConnection::connectToBus(address, m_root);
        QElapsedTimer timer;
        timer.start();
        while (!bus.interface() || !bus.interface()->isServiceRegistered(u"org.freedesktop.secrets"_s)) {
            if (timer.elapsed() > 10000)
                die(u"the keyring of "_s + m_root + u" did not start"_s);
            settle(50);
        }
        QDBusConnection::disconnectFromBus(m_root);
    }

private:
    QString m_root;
    QProcessEnvironment m_environment;
    QProcess m_bus;
    bool m_temporary = false;
};

// Stored records as the data store writes them: both lists (secrets left empty), the cached
// pictures, and the secrets for the keyring.
struct Records
{
    QJsonArray accounts;
    QJsonArray pages;
    QStringList graphIds;
    QList<std::pair<QString, QString>> secrets; // keyring account, value
};

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

Records makeRecords(int accountCount, int pagesPerAccount, bool proxyPasswords, QStringList graphIds = {})
{
    Records records;
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    qint64 nextGraphId = 104300000000000;
    for (int a = 0; a < accountCount; ++a) {
        const QUuid accountId = QUuid::createUuid();
        records.accounts.append(QJsonObject {
            { u"createdAt"_s, now },
            { u"deviceId"_s, uuidText(QUuid::createUuid()) },
            { u"deviceName"_s, u"Máy bàn"_s },
            { u"id"_s, uuidText(accountId) },
            { u"name"_s, QString(u"Tài khoản "_s + QString::number(a + 1)) },
            { u"proxyEnabled"_s, proxyPasswords },
            // Nothing listens there; an account's proxy is used only by its Graph requests.
            { u"proxyHost"_s, proxyPasswords ? u"127.0.0.1"_s : QString() },
            { u"proxyPassword"_s, QString() },
            { u"proxyPort"_s, proxyPasswords ? 9 : 0 },
            { u"proxyUsername"_s, proxyPasswords ? QString(u"user"_s + QString::number(a + 1)) : QString() },
        });
        if (proxyPasswords)
            records.secrets.append(
                { u"proxy_pass_"_s + uuidText(accountId), u"proxy-pass-"_s + QString::number(a) });
        for (int p = 0; p < pagesPerAccount; ++p) {
            const QUuid pageId = QUuid::createUuid();
            const QString graphId
                = graphIds.isEmpty() ? QString::number(nextGraphId++) : graphIds.takeFirst();
            records.pages.append(QJsonObject {
                { u"accountId"_s, uuidText(accountId) },
                { u"createdAt"_s, now },
                { u"id"_s, uuidText(pageId) },
                { u"isConnected"_s, true },
                { u"pageAvatarUrl"_s, QString(u"http://127.0.0.1:9/content/"_s + graphId + u".jpg"_s) },
                { u"pageId"_s, graphId },
                { u"pageName"_s, QString(u"Trang bán hàng "_s + graphId.right(4)) },
                { u"pageToken"_s, QString() },
            });
            records.graphIds.append(graphId);
            records.secrets.append({ u"page_token_"_s + uuidText(pageId), u"EAATessaroBench"_s + graphId });
        }
    }
    return records;
}

QByteArray samplePicture()
{
    static const QByteArray bytes = [] {
        QImage image(pictureSide, pictureSide, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, pictureSide, pictureSide);
        gradient.setColorAt(0, QColor(0x1f, 0x8a, 0x70));
        gradient.setColorAt(1, QColor(0xf2, 0xb1, 0x34));
        painter.fillRect(image.rect(), gradient);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRect(50, 50, 100, 100));
        painter.end();
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPG", 85))
            die(u"cannot encode a JPEG picture (is Qt's image format plugin there?)"_s);
        return jpeg;
    }();
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        die(u"cannot write "_s + path);
}

// The lists, the pictures and the hosts of a home; the secrets go to its keyring separately.
void writeRecords(const Home& home, const Records& records, const QHash<QString, QString>& settings)
{
    writeFile(home.dataFolder() + u"/accounts.json"_s, QJsonDocument(records.accounts).toJson());
    writeFile(home.dataFolder() + u"/pages.json"_s, QJsonDocument(records.pages).toJson());
    for (const QString& graphId : records.graphIds)
        writeFile(home.dataFolder() + u"/avatars/"_s + graphId + u".jpg"_s, samplePicture());
    QByteArray config = "[General]\n";
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        config += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
    writeFile(home.configFile(), config);
}

// Stores the secrets in the keyring of the home's bus, through a copy of this program that
// runs on that bus (libsecret talks to the bus of its process).
void storeSecrets(const Home& home, const Records& records)
{
    QProcess store;
    store.setProcessEnvironment(home.environment());
    store.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    store.start(QCoreApplication::applicationFilePath(), { u"--store-secrets"_s });
    for (const auto& [account, value] : records.secrets)
        store.write((account + u'\t' + value + u'\n').toUtf8());
    store.closeWriteChannel();
    // GNOME Keyring writes its whole file for every item: minutes for thousands.
    if (!store.waitForFinished(-1) || store.exitCode() != 0)
        die(u"storing the keyring items failed"_s);
}

// bench_app --store-secrets: "<account>\t<secret>" lines from standard input, each stored as
// Tessaro stores one (attributes service and account).
int storeSecretsFromInput()
{
    QTextStream input(stdin);
    QString line;
    int stored = 0;
    while (input.readLineInto(&line)) {
        const QStringList parts = line.split(u'\t');
        if (parts.size() != 2)
            continue;
        if (!StorageTestKeyring::store(parts.at(0), parts.at(1))) {
            std::fprintf(stderr, "bench_app: storing %s failed\n", qPrintable(parts.at(0)));
            return 1;
        }
        ++stored;
    }
    return stored > 0 ? 0 : 1;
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
    QList<double> of(const QString& name) const
    {
        const auto found = values.find(name);
        return found == values.end() ? QList<double>() : found->second;
    }
    double operator[](const QString& name) const { return median(of(name)); }
    double fastest(const QString& name) const
    {
        const QList<double> all = of(name);
        return all.isEmpty() ? 0 : *std::min_element(all.cbegin(), all.cend());
    }
    QString spread(const QString& name) const
    {
        const QList<double> all = of(name);
        if (all.isEmpty())
            return {};
        const auto [low, high] = std::minmax_element(all.cbegin(), all.cend());
        return QString::number(*low, 'f', 0) + u"-"_s + QString::number(*high, 'f', 0);
    }
    // The median of the rounds' own ratios: both programs of a round ran within seconds of each
    // other, so this moves less with the machine's slower and faster minutes than the ratio of
    // the two medians does.
    double pairedRatio(const QString& app, const QString& base) const
    {
        const QList<double> apps = of(app);
        const QList<double> bases = of(base);
        QList<double> ratios;
        for (qsizetype i = 0; i < std::min(apps.size(), bases.size()); ++i) {
            if (bases.at(i) > 0)
                ratios.append(apps.at(i) / bases.at(i));
        }
        return median(ratios);
    }
};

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

double stolenPercent(const CpuTimes& start, const CpuTimes& end)
{
    const qint64 busy = end.busy - start.busy;
    return busy > 0 ? 100.0 * double(end.stolen - start.stolen) / double(busy) : 0;
}

QString argumentAfter(const QStringList& arguments, const QString& name, const QString& fallback)
{
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : fallback;
}

QString verdictFor(double ratio, std::optional<double> target)
{
    if (!target)
        return {};
    return u"<= "_s + QString::number(*target, 'f', 2) + (ratio <= *target ? u" ok  "_s : u" over"_s);
}

// One line of a table: the medians of both, their ratio and the target when there is one, the
// round-by-round ratio, and the lowest and highest run of each.
void printRow(const char* label, const char* unit, const Samples& samples, const QString& app,
    const QString& base, std::optional<double> target)
{
    const double ratio = samples[base] > 0 ? samples[app] / samples[base] : 0;
    std::printf("%-40s %-3s %8.1f %8.1f %6.2f %6.2f  %-10s  %s | %s\n", label, unit, samples[app],
        samples[base], ratio, samples.pairedRatio(app, base), verdictFor(ratio, target).toUtf8().constData(),
        samples.spread(app).toUtf8().constData(), samples.spread(base).toUtf8().constData());
}

void printFastest(const char* label, const Samples& samples, const QString& app, const QString& base)
{
    const double fastestApp = samples.fastest(app);
    const double fastestBase = samples.fastest(base);
    std::printf("%-40s %-3s %8.1f %8.1f %6.2f\n", label, "ms", fastestApp, fastestBase,
        fastestBase > 0 ? fastestApp / fastestBase : 0);
}

void printHeader(const char* title, const char* app, const char* base)
{
    std::printf("\n%s\n%-40s %-3s %8s %8s %6s %6s  %-10s  %s\n", title, "", "", app, base, "ratio", "rounds",
        "target", "runs");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.contains(u"--store-secrets"_s))
        return storeSecretsFromInput();
    TestEnvironment::setUpApplication();
    if (!TestEnvironment::isIsolated() || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr,
            "bench_app: run it through tests/support/isolated xvfb, which gives it a throwaway "
            "home, a keyring and an X server\n");
        return 2;
    }
    const int runs = std::max(1, argumentAfter(arguments, u"--runs"_s, u"5"_s).toInt());
    const QString app = argumentAfter(arguments, u"--app"_s, QStringLiteral(TESSARO_APP_PATH));
    const QString homes = argumentAfter(
        arguments, u"--homes"_s, qEnvironmentVariable("TESSARO_TEST_TMP") + u"/bench-homes"_s);
    const bool verbose = arguments.contains(u"--verbose"_s);

    FakeGraphServer graph;
    FakeBusinessSuite businessSuite;
    FakeSupportServer support;
    if (graph.port() == 0 || !businessSuite.start() || support.port() == 0)
        die(u"cannot listen on 127.0.0.1"_s);
    for (const QString& pageId : { firstPageId, secondPageId })
        graph.addPageToken(u"EAATessaroBench"_s + pageId, pageId, pageId, graph.pictureURL(pageId));
    support.setUpdateInfo(QString::fromLatin1(TESSARO_VERSION), support.baseUrl() + u"/download"_s, {});

    // Every program logs the same way; Tessaro's start-up category is on.
    QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
    base.insert(u"QT_MESSAGE_PATTERN"_s, QString::fromLatin1(messagePattern));
    base.insert(u"QT_LOGGING_RULES"_s, u"tessaro.startup.debug=true"_s);
    base.insert(u"QT_FORCE_STDERR_LOGGING"_s, u"1"_s);
    base.remove(u"QT_PLUGIN_PATH"_s);
    // Every start of Tessaro has the window driver preloaded, also when it is asked for nothing.
    const auto driven
        = [](QProcessEnvironment environment, const QString& variable = {}, const QString& value = {}) {
              environment.insert(u"LD_PRELOAD"_s, QStringLiteral(TESSARO_WINDOW_DRIVER_PATH));
              if (!variable.isEmpty())
                  environment.insert(variable, value);
              return environment;
          };

    // The inbox home: one account with the two Pages of the fake servers, on the bench's bus.
    const QHash<QString, QString> liveHosts { { u"graph_api_base_url"_s, graph.baseUrl() },
        { u"business_suite_base_url"_s, businessSuite.baseUrl().toString() },
        { u"zorbit_server_url"_s, support.baseUrl() } };
    Home inboxHome(base);
    const Records inboxRecords = makeRecords(1, 2, false, { firstPageId, secondPageId });
    writeRecords(inboxHome, inboxRecords, liveHosts);
    storeSecrets(inboxHome, inboxRecords);

    // The homes with many records, each with its own keyring, kept in `homes` once filled.
    struct Stored
    {
        QString name;
        int accounts;
        int pagesPerAccount;
        std::unique_ptr<Home> home;
    };
    std::vector<Stored> stored;
    stored.push_back({ u"one-page"_s, 1, 1, {} });
    stored.push_back({ u"thousand-pages"_s, 1, 1000, {} });
    stored.push_back({ u"thousand-accounts"_s, 1000, 2, {} });
    const QHash<QString, QString> deadHosts { { u"graph_api_base_url"_s, u"http://127.0.0.1:9"_s },
        { u"business_suite_base_url"_s, u"http://127.0.0.1:9"_s },
        { u"zorbit_server_url"_s, u"http://127.0.0.1:9"_s } };
    for (Stored& s : stored) {
        const QString root = homes + u'/' + s.name;
        const bool filled = QFile::exists(root + u"/seeded"_s);
        if (!filled)
            QDir(root).removeRecursively();
        s.home = std::make_unique<Home>(root, base);
        s.home->startBusAndKeyring();
        if (filled)
            continue;
        std::fprintf(stderr, "bench_app: filling %s (%d accounts, %d Pages each)...\n",
            s.name.toUtf8().constData(), s.accounts, s.pagesPerAccount);
        const Records records = makeRecords(s.accounts, s.pagesPerAccount, s.accounts > 1);
        writeRecords(*s.home, records, deadHosts);
        storeSecrets(*s.home, records);
        writeFile(s.home->marker(), QByteArray::number(records.secrets.size()) + " keyring items\n");
    }
    const Home& onePage = *stored[0].home;
    const Home& thousandPages = *stored[1].home;
    const Home& thousandAccounts = *stored[2].home;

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
                std::fprintf(stderr, "round %d  %-24s %9.1f\n", round, name.toUtf8().constData(), value);
        };
        const auto addMemory = [&](const QString& name, const TreeFigures& memory) {
            add(name + u" pss"_s, memory.pssMiB);
            add(name + u" rss"_s, memory.rssMiB);
            add(name + u" private"_s, memory.privateDirtyMiB);
            add(name + u" processes"_s, memory.pids.size());
            if (verbose)
                std::fprintf(stderr, "round %d  %s memory by process (PSS MiB): %s\n", round,
                    name.toUtf8().constData(), memory.perProcess.join(u", "_s).toUtf8().constData());
        };

        for (const auto& [name, program] :
            { std::pair { u"bare window"_s, QStringLiteral(BARE_WIDGETS_WINDOW_PATH) },
                std::pair { u"gl window"_s, QStringLiteral(BARE_GL_WINDOW_PATH) },
                std::pair { u"engine window"_s, QStringLiteral(BARE_ENGINE_WINDOW_PATH) } }) {
            ChildRun run(name, program, {}, base);
            add(name, run.since(bareWindowShown));
        }
        // The stored lists: the window, then the shown account's Pages in the rail.
        for (const auto& [name, home] :
            { std::pair { u"one page"_s, &onePage }, std::pair { u"thousand pages"_s, &thousandPages } }) {
            ChildRun run(name, app, {}, driven(home->environment(), u"TESSARO_DRIVER_ACCOUNT"_s, u"1"_s));
            add(name + u" window"_s, run.since(appWindowShown));
            run.expect(accountSelected);
            settle(memorySettleMs);
            const TreeFigures memory = measureTree(run.pid(), true);
            add(name + u" pss"_s, memory.pssMiB);
            add(name + u" private"_s, memory.privateDirtyMiB);
        }
        {
            ChildRun run(u"thousand accounts"_s, app, {}, driven(thousandAccounts.environment()));
            add(u"thousand accounts window"_s, run.since(appWindowShown));
        }

        {
            ChildRun run(u"bare_webview"_s, QStringLiteral(BARE_WEBVIEW_PATH), { inboxUrl }, base);
            add(u"bare selected"_s, run.since(bareViewMade));
            const Marker loaded = run.expect(barePageLoaded);
            if (loaded.fields.value(u"ok"_s) != u"1"_s)
                run.fail(u"bare_webview could not load the inbox"_s);
            add(u"bare inbox"_s, loaded.clock - run.startedAt);
            settle(memorySettleMs);
            addMemory(u"bare"_s, measureTree(run.pid()));
        }
        {
            ChildRun run(u"tessaro"_s, app, {},
                driven(inboxHome.environment(), u"TESSARO_DRIVER_PAGES"_s, firstPageId));
            add(u"app selected"_s, run.since(pageSelected(firstPageId)));
            const Marker loaded = run.expect(appInboxLoaded);
            if (!loaded.message.endsWith(u"ok"_s))
                run.fail(u"tessaro could not load the inbox"_s);
            add(u"app inbox"_s, loaded.clock - run.startedAt);
            settle(memorySettleMs);
            addMemory(u"app"_s, measureTree(run.pid()));
        }
        // A first start: a home that holds only the stored records (the keyring items are the
        // inbox home's, on the same bus) and the bare web view's in a home as new.
        {
            Home cold(homes + u"/cold-bare"_s, base);
            cold.setTemporary();
            ChildRun run(u"bare_webview (new home)"_s, QStringLiteral(BARE_WEBVIEW_PATH), { inboxUrl },
                cold.environment());
            const Marker loaded = run.expect(barePageLoaded);
            if (loaded.fields.value(u"ok"_s) != u"1"_s)
                run.fail(u"bare_webview could not load the inbox"_s);
            add(u"bare inbox cold"_s, loaded.clock - run.startedAt);
        }
        {
            Home cold(homes + u"/cold-app"_s, base);
            cold.setTemporary();
            writeRecords(cold, inboxRecords, liveHosts);
            ChildRun run(u"tessaro (new home)"_s, app, {},
                driven(cold.environment(), u"TESSARO_DRIVER_PAGES"_s, firstPageId));
            const Marker loaded = run.expect(appInboxLoaded);
            if (!loaded.message.endsWith(u"ok"_s))
                run.fail(u"tessaro could not load the inbox in a new home"_s);
            add(u"app inbox cold"_s, loaded.clock - run.startedAt);
        }
        {
            ChildRun run(u"tessaro (switch)"_s, app, {},
                driven(
                    inboxHome.environment(), u"TESSARO_DRIVER_PAGES"_s, firstPageId + u","_s + secondPageId));
            const Marker firstSelected = run.expect(pageSelected(firstPageId));
            const Marker firstLoaded = run.expect(inboxLoaded(firstPageId));
            const QSet<qint64> before = measureTree(run.pid()).renderers;
            const Marker secondSelected = run.expect(pageSelected(secondPageId));
            const Marker secondLoaded = run.expect(inboxLoaded(secondPageId));
            const QSet<qint64> after = measureTree(run.pid()).renderers;
            add(u"first load"_s, firstLoaded.clock - firstSelected.clock);
            add(u"second load"_s, secondLoaded.clock - secondSelected.clock);
            if (counted) {
                newRenderers = std::max(newRenderers, int(QSet<qint64>(after).subtract(before).size()));
                webViewsAfterSwitch
                    = std::max(webViewsAfterSwitch, secondLoaded.fields.value(u"webviews"_s).toInt());
                renderersBefore = std::max(renderersBefore, int(before.size()));
                renderersAfter = std::max(renderersAfter, int(after.size()));
            }
        }
    }

    std::printf("Tessaro %s against bare Qt %s programs, median of %d rounds after one warm-up round\n"
                "(private Xvfb, software rendering, the fake Business Suite inbox on 127.0.0.1; every\n"
                "program starts after %d ms of idle machine). \"ratio\": of the medians; \"rounds\": the\n"
                "median of each round's own ratio; runs: lowest-highest of each.\n",
        TESSARO_VERSION, qVersion(), runs, startSettleMs);

    printHeader("Start to window shown, nothing selected (Tessaro: one stored Page)", "Tessaro", "bare");
    printRow("against a bare widgets window", "ms", samples, u"one page window"_s, u"bare window"_s, 2.0);
    printFastest("  fastest run of each", samples, u"one page window"_s, u"bare window"_s);
    printRow("against a bare window with the engine", "ms", samples, u"one page window"_s, u"engine window"_s,
        0.5);
    printRow("the bare window with a shared GL context", "ms", samples, u"gl window"_s, u"bare window"_s, {});
    std::printf("%-40s %-3s %8.1f\n", "  so the shared GL context costs", "ms",
        samples[u"gl window"_s] - samples[u"bare window"_s]);

    printHeader(
        "Start to window shown with many stored records, every secret in the keyring", "many", "1 Page");
    printRow(
        "1,000 Pages in one account", "ms", samples, u"thousand pages window"_s, u"one page window"_s, 1.2);
    printRow("1,000 accounts of two Pages each", "ms", samples, u"thousand accounts window"_s,
        u"one page window"_s, 1.2);

    const double perPagePss
        = (samples[u"thousand pages pss"_s] - samples[u"one page pss"_s]) * 1024.0 / 999.0;
    const double perPagePrivate
        = (samples[u"thousand pages private"_s] - samples[u"one page private"_s]) * 1024.0 / 999.0;
    std::printf("\nMemory for each stored Page of the shown account (Tessaro's process, %d x %d pictures)\n",
        pictureSide, pictureSide);
    std::printf("%-40s %-3s %8.1f  %-10s  (1,000 Pages %.1f MiB, one Page %.1f MiB)\n", "PSS, per Page",
        "KiB", perPagePss, verdictFor(perPagePss, 20.0).toUtf8().constData(),
        samples[u"thousand pages pss"_s], samples[u"one page pss"_s]);
    std::printf("%-40s %-3s %8.1f\n", "private dirty, per Page", "KiB", perPagePrivate);

    printHeader("Start to inbox loaded, the Page selected as the window shows", "Tessaro", "web view");
    printRow("warm: the same home every round", "ms", samples, u"app inbox"_s, u"bare inbox"_s, 1.3);
    printFastest("  fastest run of each", samples, u"app inbox"_s, u"bare inbox"_s);
    printRow(
        "  of which until the Page is selected", "ms", samples, u"app selected"_s, u"bare selected"_s, {});
    printRow("cold: a new home every round", "ms", samples, u"app inbox cold"_s, u"bare inbox cold"_s, 1.3);
    printFastest("  fastest run of each", samples, u"app inbox cold"_s, u"bare inbox cold"_s);
    printRow("memory, one inbox open: PSS sum", "MiB", samples, u"app pss"_s, u"bare pss"_s, 1.15);
    printRow("memory, one inbox open: RSS sum", "MiB", samples, u"app rss"_s, u"bare rss"_s, {});
    printRow(
        "memory, one inbox open: private dirty", "MiB", samples, u"app private"_s, u"bare private"_s, {});
    printRow(
        "processes (main + web engine helpers)", "", samples, u"app processes"_s, u"bare processes"_s, {});

    std::printf(
        "\n\"until the Page is selected\": Tessaro's start until its inbox pane exists (the window is\n"
        "shown first, then the Page is selected), the web engine and its view included; the bare web\n"
        "view makes its view at once. RSS counts shared pages once per process; PSS shares them out\n"
        "among all processes of the machine that map them, so it drops while other web-engine\n"
        "programs run; the private dirty sum (heaps and other written pages of the tree alone) does\n"
        "not. Load average %s at the start, %s at the end; the hypervisor took %.0f%% of the time the\n"
        "machine's CPUs were busy during the runs (time a program waits for a CPU it was given: the\n"
        "higher, the noisier). \"fastest run of each\": the least disturbed run; noise only adds time.\n\n",
        loadAtStart.toUtf8().constData(), loadAverage().toUtf8().constData(),
        stolenPercent(cpuAtStart, cpuTimes()));

    const double first = samples[u"first load"_s];
    const double second = samples[u"second load"_s];
    std::printf("Switching to a second Page of the account (Tessaro)\n");
    std::printf("%-40s %-3s %8.1f                        %s\n",
        "first inbox, fresh web view: selected -> loaded", "ms", first,
        samples.spread(u"first load"_s).toUtf8().constData());
    std::printf("%-40s %-3s %8.1f          %6.2f  <= 1.00 %s  %s\n", "second inbox after the switch", "ms",
        second, first > 0 ? second / first : 0, second <= first ? "ok  " : "over",
        samples.spread(u"second load"_s).toUtf8().constData());
    std::printf("%-40s     %8d                    %s\n", "web views after the switch", webViewsAfterSwitch,
        webViewsAfterSwitch == 1 ? "ok" : "over");
    std::printf("%-40s     %4d -> %d, new: %d            %s\n", "renderer processes before -> after",
        renderersBefore, renderersAfter, newRenderers, newRenderers == 0 ? "ok" : "over");
    return 0;
}
