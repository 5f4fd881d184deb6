// bench_inbox_sessions [--loads N] [--switches N]
// Figures of the browser sessions and the live Pages, each measured in a process of its own and
// printed together:
//   - switching the inbox between Pages of two accounts with sessions of their own, from the
//     switch to the page loaded, against the first load of a Page (the web engine starting) and
//     against the first load of a Page in a session not opened before (the target: a switch at
//     most 1.0 x the first load);
//   - the memory of the whole process tree (PSS, the web engine's helpers included) with the
//     inboxes of 5 accounts opened one after another in the pane, against one account's (the
//     target: at most 1.5 x, and flat);
//   - switching to a live Page (one kept loaded), to the next frame the page draws, against
//     two bare web views in a stacked widget (the target: at most 1.0 x), and the memory with
//     one to four live Pages of one account (the target: four at most 2 x one);
//   - a page of 20 parts loaded through the forwarding proxy with no upstream proxy, against the
//     same page loaded by the engine directly, each from a fresh engine with no cache (the
//     target: at most 1.05 x).
// Run it in a throwaway home with its own X server:
//   tests/support/isolated xvfb build/bench/inbox/bench_inbox_sessions
#include "bench/support/ProcessTree.h"
#include "inbox/ForwardingProxy.h"
#include "inbox/InboxNetwork.h"
#include "inbox/InboxPane.h"
#include "inbox/PageInboxWebView.h"
#include "inbox/WebInboxPane.h"
#include "support/FakeBusinessSuite.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeManager.h"

#include <QApplication>
#include <QAuthenticator>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QNetworkProxyFactory>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <numeric>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

constexpr int sessionCount = 5;
constexpr int partCount = 20;

void spin(std::chrono::milliseconds span)
{
    QDeadlineTimer deadline(span);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

template <typename F> bool spinUntil(F done, std::chrono::milliseconds limit = 30s)
{
    QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "bench_inbox_sessions: %s\n", what);
    std::exit(1);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

double pssMiB()
{
    return ProcessTree::measureTree(QCoreApplication::applicationPid()).pssMiB;
}

qsizetype renderers()
{
    return ProcessTree::measureTree(QCoreApplication::applicationPid()).renderers.size();
}

// One process: the pane's first Page, then one Page of each further account's session, then
// switches between the last two accounts' Pages. Prints "first", "new-session", "switch" and
// "memory" lines, in ms and MiB.
int runSessions(int switches)
{
    FakeBusinessSuite suite;
    if (!suite.start())
        die("the stand-in host did not start");
    suite.useAsBusinessSuite();
    ThemeManager::shared().setAppearanceMode(u"light"_s);

    QElapsedTimer clock;
    bool loaded = false;
    const auto session = [](int index) { return InboxSession(u"bench-account-"_s + QString::number(index)); };
    const auto pageOf = [](int index) { return QString::number(1000 + index); };

    clock.start();
    WebInboxPane pane(pageOf(1), session(1));
    QObject::connect(&pane, &InboxPane::pageLoadFinished, &pane, [&] { loaded = true; });
    pane.resize(1000, 700);
    pane.show();
    if (!spinUntil([&] { return loaded; }))
        die("the first inbox did not load");
    std::printf("first %.1f\n", clock.nsecsElapsed() / 1e6);
    spin(2s);
    std::printf("memory 1 %.1f\n", pssMiB());
    std::printf("renderers 1 %lld\n", qlonglong(renderers()));

    const auto show = [&](int index) {
        loaded = false;
        clock.start();
        pane.setPage(pageOf(index), session(index));
        if (!spinUntil([&] { return loaded; }))
            die("an inbox did not load");
        return clock.nsecsElapsed() / 1e6;
    };
    for (int index = 2; index <= sessionCount; ++index) {
        std::printf("new-session %.1f\n", show(index));
        spin(2s);
        std::printf("memory %d %.1f\n", index, pssMiB());
        std::printf("renderers %d %lld\n", index, qlonglong(renderers()));
    }
    for (int round = 0; round < switches; ++round)
        std::printf("switch %.1f\n", show(round % 2 ? sessionCount : sessionCount - 1));
    std::fflush(stdout);
    return 0;
}

// Waits for the next frame the shown page of `view` draws, as its own script sees it; ms since
// `clock` started.
double nextFrame(QWebEnginePage* page, const QElapsedTimer& clock, int round)
{
    const QString mark = u"frame-%1"_s.arg(round);
    bool seen = false;
    const QMetaObject::Connection watch
        = QObject::connect(page, &QWebEnginePage::titleChanged, page, [&](const QString& title) {
              if (title == mark)
                  seen = true;
          });
    page->runJavaScript(u"requestAnimationFrame(() => { document.title = '%1'; })"_s.arg(mark));
    if (!spinUntil([&] { return seen; }))
        die("no frame after a switch");
    QObject::disconnect(watch);
    return clock.nsecsElapsed() / 1e6;
}

// One process: switching between two loaded Pages, Tessaro's live Pages against two bare web
// views in a stacked widget; then the memory with one to four live Pages of one account. Prints
// "bare-switch", "live-switch" and "live-memory" lines.
int runLive(int switches)
{
    FakeBusinessSuite suite;
    if (!suite.start())
        die("the stand-in host did not start");
    suite.useAsBusinessSuite();
    ThemeManager::shared().setAppearanceMode(u"light"_s);
    QElapsedTimer clock;

    {
        QWebEngineProfile profile(u"bench-bare"_s);
        QStackedWidget stack;
        stack.resize(1000, 700);
        QList<QWebEngineView*> views;
        for (int index = 0; index < 2; ++index) {
            auto* view = new QWebEngineView(&stack);
            view->setPage(new QWebEnginePage(&profile, view));
            bool done = false;
            QObject::connect(view, &QWebEngineView::loadFinished, view, [&] { done = true; });
            view->load(PageInboxWebView::inboxUrl(QString::number(2000 + index)));
            stack.addWidget(view);
            views.append(view);
            stack.show();
            if (!spinUntil([&] { return done; }))
                die("a bare view did not load");
        }
        for (int round = 0; round < switches; ++round) {
            QWebEngineView* next = views[(round + 1) % 2];
            clock.start();
            stack.setCurrentWidget(next);
            std::printf("bare-switch %.1f\n", nextFrame(next->page(), clock, round));
        }
    }

    WebInboxPane pane(u"3000"_s, InboxSession(u"bench-live"_s));
    bool loaded = false;
    QObject::connect(&pane, &InboxPane::pageLoadFinished, &pane, [&] { loaded = true; });
    pane.resize(1000, 700);
    pane.show();
    if (!spinUntil([&] { return loaded; }))
        die("the inbox did not load");
    spin(2s);
    std::printf("live-memory 1 %.1f\n", pssMiB());
    for (int index = 1; index < 4; ++index) {
        loaded = false;
        pane.setPage(QString::number(3000 + index), InboxSession(u"bench-live"_s));
        if (!spinUntil([&] { return loaded; }))
            die("an inbox did not load");
        spin(2s);
        std::printf("live-memory %d %.1f\n", index + 1, pssMiB());
    }
    for (int round = 0; round < switches; ++round) {
        const QString pageId = QString::number(3000 + 2 + round % 2);
        clock.start();
        pane.setPage(pageId, InboxSession(u"bench-live"_s));
        std::printf("live-switch %.1f\n", nextFrame(pane.webView()->page(), clock, round));
    }
    std::fflush(stdout);
    return 0;
}

// A certificate for 127.0.0.1 and its key, made by openssl in `folder`.
bool makeCertificate(const QString& folder, QSslCertificate& certificate, QSslKey& key)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    openssl.start(u"openssl"_s,
        { u"req"_s, u"-x509"_s, u"-newkey"_s, u"rsa:2048"_s, u"-nodes"_s, u"-days"_s, u"1"_s, u"-subj"_s,
            u"/CN=127.0.0.1"_s, u"-keyout"_s, folder + u"/key.pem"_s, u"-out"_s, folder + u"/cert.pem"_s });
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        return false;
    QFile certificateFile(folder + u"/cert.pem"_s);
    QFile keyFile(folder + u"/key.pem"_s);
    if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return false;
    certificate = QSslCertificate(&certificateFile, QSsl::Pem);
    key = QSslKey(&keyFile, QSsl::Rsa, QSsl::Pem);
    return !certificate.isNull() && !key.isNull();
}

// One process: a page with partCount parts, loaded `loads` times after two warm-up loads, by a
// fresh engine without cache, directly or through the forwarding proxy, over plain HTTP or TLS
// (the Business Suite's own, through tunnels). Prints "load" lines.
int runLoads(bool forwarded, bool tls, int loads)
{
    QHttpServer server;
    QTemporaryDir folder;
    if (tls) {
        QSslCertificate certificate;
        QSslKey key;
        if (!folder.isValid() || !makeCertificate(folder.path(), certificate, key))
            die("no certificate for the page server");
        server.sslSetup(certificate, key);
    }
    // Listening by itself, the server wraps each connection in TLS once set up for it.
    const quint16 port = server.listen(QHostAddress::LocalHost, 0);
    if (port == 0)
        die("the page server did not start");
    server.route(u"/page"_s, [] {
        QString body = u"<!doctype html><title>bench</title>"_s;
        for (int part = 0; part < partCount; ++part)
            body += u"<script src=\"/part/%1.js\"></script>"_s.arg(part);
        QHttpServerResponse response(QByteArray("text/html"), body.toUtf8());
        response.setHeader(QByteArray("Cache-Control"), QByteArray("no-store"));
        return response;
    });
    server.route(u"/part/<arg>"_s, [](const QString&) {
        QHttpServerResponse response(
            QByteArray("text/javascript"), QByteArray("var filler = '") + QByteArray(4096, 'x') + "';\n");
        response.setHeader(QByteArray("Cache-Control"), QByteArray("no-store"));
        return response;
    });

    // As the application does: whatever is not sent through a proxy of its own follows the
    // desktop's settings.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    if (forwarded)
        InboxNetwork::prepareEngine();
    QWebEngineProfile profile;
    profile.setHttpCacheType(QWebEngineProfile::NoCache);
    QWebEngineView view;
    auto* page = new QWebEnginePage(&profile, &view);
    // The page server's certificate is its own.
    QObject::connect(
        page, &QWebEnginePage::certificateError, page, [](const QWebEngineCertificateError& error) {
            QWebEngineCertificateError(error).acceptCertificate();
        });
    QObject::connect(page, &QWebEnginePage::proxyAuthenticationRequired, page,
        [](const QUrl&, QAuthenticator* authenticator, const QString& proxyHost) {
            InboxNetwork::answerProxyAuthentication(QString(), proxyHost, authenticator);
        });
    view.setPage(page);
    view.resize(800, 600);
    view.show();

    bool done = false;
    bool ok = false;
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [&](bool success) {
        done = true;
        ok = success;
    });
    QElapsedTimer clock;
    for (int round = -2; round < loads; ++round) {
        done = false;
        clock.start();
        page->load(QUrl(
            u"%1://127.0.0.1:%2/page?round=%3"_s.arg(tls ? u"https"_s : u"http"_s).arg(port).arg(round + 2)));
        if (!spinUntil([&] { return done; }) || !ok)
            die("the page did not load");
        const double ms = clock.nsecsElapsed() / 1e6;
        if (round >= 0)
            std::printf("load %.2f\n", ms);
    }
    std::fflush(stdout);
    delete page;
    return 0;
}

// Runs this program with `arguments` and returns the values of its lines starting with `key`.
QHash<QString, QList<double>> child(const QStringList& arguments)
{
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    if (!process.waitForFinished(10 * 60 * 1000) || process.exitCode() != 0)
        die("a measuring run failed");
    QHash<QString, QList<double>> values;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() >= 2)
            values[QString::fromLatin1(words.first())].append(words.last().toDouble());
    }
    return values;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    TestEnvironment::setUpApplication();
    if (!TestEnvironment::isIsolated())
        die("run it through tests/support/isolated xvfb");
    const QStringList arguments = application.arguments();
    const auto option = [&](const QString& name, int fallback) {
        const qsizetype at = arguments.indexOf(name);
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1).toInt() : fallback;
    };
    const int loads = option(u"--loads"_s, 30);
    const int switches = option(u"--switches"_s, 10);
    if (arguments.contains(u"--sessions-run"_s))
        return runSessions(switches);
    if (arguments.contains(u"--live-run"_s))
        return runLive(switches);
    if (arguments.contains(u"--direct-run"_s) || arguments.contains(u"--forwarded-run"_s))
        return runLoads(arguments.contains(u"--forwarded-run"_s), arguments.contains(u"--tls"_s), loads);

    const QString count = QString::number(loads);
    // Two runs of each kind, taken in turn, so that a slow moment of the machine falls on all.
    QHash<QString, QList<double>> loadTimes;
    for (int run = 0; run < 2; ++run) {
        for (const QString& scheme : { u"http"_s, u"https"_s }) {
            for (const QString& way : { u"direct"_s, u"forwarded"_s }) {
                QStringList childArguments { u"--"_s + way + u"-run"_s, u"--loads"_s, count };
                if (scheme == u"https"_s)
                    childArguments.append(u"--tls"_s);
                loadTimes[scheme + u' ' + way] += child(childArguments).value(u"load"_s);
            }
        }
    }
    const QHash<QString, QList<double>> sessions
        = child({ u"--sessions-run"_s, u"--switches"_s, QString::number(switches) });
    const QHash<QString, QList<double>> live
        = child({ u"--live-run"_s, u"--switches"_s, QString::number(switches) });
    const QList<double> memory = sessions.value(u"memory"_s);
    if (memory.size() != sessionCount || loadTimes.size() != 4)
        die("a figure is missing");

    const double first = sessions.value(u"first"_s).value(0);
    const double newSession = median(sessions.value(u"new-session"_s));
    const double switchMs = median(sessions.value(u"switch"_s));
    std::printf("Switching between Pages of two accounts (median of %d): %.0f ms\n", switches, switchMs);
    std::printf("  first load of a Page, the engine starting: %.0f ms  ratio %.2f (target <= 1.0)\n", first,
        switchMs / first);
    std::printf("  first load of a Page in a new session (median of %d): %.0f ms  ratio %.2f\n",
        sessionCount - 1, newSession, switchMs / newSession);
    std::printf("Memory, PSS of the process tree, inboxes of accounts opened one after another:\n ");
    for (int index = 0; index < sessionCount; ++index)
        std::printf(" %d: %.0f MiB", index + 1, memory[index]);
    const double most = *std::max_element(memory.cbegin(), memory.cend());
    std::printf("\n  most / one account's: %.2f (target <= 1.5); last / second: %.2f\n", most / memory[0],
        memory[sessionCount - 1] / memory[1]);
    QStringList rendererCounts;
    for (double renderersThen : sessions.value(u"renderers"_s))
        rendererCounts.append(QString::number(int(renderersThen)));
    std::printf("  renderer processes after each: %s\n", qPrintable(rendererCounts.join(u", "_s)));
    const double bareSwitch = median(live.value(u"bare-switch"_s));
    const double liveSwitch = median(live.value(u"live-switch"_s));
    std::printf(
        "Switching to a live Page, to its next frame on screen (median of %d): %.1f ms; two bare web views "
        "in a stacked widget: %.1f ms  ratio %.2f (target <= 1.0)\n",
        switches, liveSwitch, bareSwitch, liveSwitch / bareSwitch);
    const QList<double> liveMemory = live.value(u"live-memory"_s);
    if (liveMemory.size() == 4)
        std::printf(
            "Memory with 1 to 4 live Pages of one account: %.0f, %.0f, %.0f, %.0f MiB  four / one %.2f "
            "(target <= 2)\n",
            liveMemory[0], liveMemory[1], liveMemory[2], liveMemory[3], liveMemory[3] / liveMemory[0]);
    std::printf("Page of %d parts, no cache (median of %d loads each):\n", partCount + 1, 2 * loads);
    for (const QString& scheme : { u"http"_s, u"https"_s }) {
        const double directMs = median(loadTimes.value(scheme + u" direct"_s));
        const double forwardedMs = median(loadTimes.value(scheme + u" forwarded"_s));
        std::printf(
            "  %-5s direct: %.1f ms  through the forwarding proxy: %.1f ms  ratio %.3f (target <= 1.05)\n",
            qPrintable(scheme), directMs, forwardedMs, forwardedMs / directMs);
    }
    return 0;
}
