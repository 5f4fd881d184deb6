// Keychain calls and times of the data store's list operations against the real keyring.
// Writes many keyring items, so it runs only inside a private session bus:
//     tests/support/isolated none build/bench/storage/bench_datastore
// Sizes of the keyring-backed lists: TESSARO_BENCH_ACCOUNTS (default 100) and
// TESSARO_BENCH_PAGES (default 1000). GNOME Keyring rewrites its whole file on every item
// change, so filling it with N items takes time that grows with N squared (about 1.5 minutes
// for the defaults).
#include "storage/DataStore.h"
#include "storage/KeychainService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

KeychainService* keychain = nullptr;

struct Fixture
{
    QString name;
    int accounts = 0;
    int pages = 0;
    bool withSecrets = false;
    QString folder;
};
Fixture fifty; // one account with 50 Pages, secrets in the keyring
Fixture files; // 1,000 accounts and 10,000 Pages without secrets: the store's own work
Fixture keyring; // accounts with passwords and Pages with tokens, all in the keyring

Account makeAccount(int i, bool withSecret)
{
    Account a;
    a.id = QUuid::createUuid();
    a.name = u"Tài khoản "_s + QString::number(i);
    a.proxyHost = u"10.0.0."_s + QString::number(i % 250);
    a.proxyPort = 3128;
    a.proxyUsername = u"user"_s + QString::number(i);
    a.proxyPassword = withSecret ? u"proxy-pass-"_s + QString::number(i) : QString();
    a.proxyEnabled = withSecret;
    a.deviceId = u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s;
    a.deviceName = u"Máy bàn"_s;
    a.createdAt = QDateTime::currentDateTimeUtc();
    return a;
}

PageConfig makePage(const Account& owner, int i, bool withSecret)
{
    PageConfig p;
    p.id = QUuid::createUuid();
    p.accountId = owner.id;
    p.pageToken = withSecret ? u"EAAG"_s + QString::number(i) + u"x"_s.repeated(180) : QString();
    p.pageId = QString::number(100000000000000LL + i);
    p.pageName = u"Trang bán hàng "_s + QString::number(i);
    p.pageAvatarUrl = u"https://scontent.example.invalid/v/"_s + QString::number(i) + u".jpg"_s;
    p.createdAt = QDateTime::currentDateTimeUtc();
    return p;
}

const Fixture* filled = nullptr;

// Fills the fixture's lists on first use, after clearing the keyring of the previous
// fixture's items: a load reads every item of the service, so each fixture is measured alone.
void use(Fixture& fixture)
{
    if (filled == &fixture)
        return;
    if (auto items = keychain->loadAll()) {
        for (auto it = items->cbegin(); it != items->cend(); ++it)
            keychain->remove(it.key());
    }
    filled = &fixture;
    const int accountCount = fixture.accounts;
    const int pageCount = fixture.pages;
    const bool withSecrets = fixture.withSecrets;
    const QString& name = fixture.name;
    fixture.folder
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Tessaro/"_s + name;
    QDir(fixture.folder).removeRecursively();
    QList<Account> accounts;
    for (int i = 0; i < accountCount; ++i)
        accounts.append(makeAccount(i, withSecrets));
    QList<PageConfig> pages;
    for (int i = 0; i < pageCount; ++i)
        pages.append(makePage(accounts[i % accountCount], i, withSecrets));

    DataStore store(fixture.folder, *keychain);
    keychain->resetCallCounts();
    QElapsedTimer timer;
    timer.start();
    store.saveAccounts(accounts);
    store.savePages(pages);
    std::printf("fill %s: %d accounts, %d Pages, %d keychain calls, %lld ms\n", qPrintable(name),
        accountCount, pageCount, keychain->callCounts().total(), qint64(timer.elapsed()));
    std::fflush(stdout);
}

struct Calls
{
    KeychainService::CallCounts sum;
    void add()
    {
        const auto c = keychain->callCounts();
        sum.save += c.save, sum.load += c.load, sum.remove += c.remove, sum.loadAll += c.loadAll;
    }
    void report(benchmark::State& state) const
    {
        const double n = double(state.iterations());
        state.counters["keychain_calls"] = sum.total() / n;
        state.counters["saves"] = sum.save / n;
        state.counters["removes"] = sum.remove / n;
        state.counters["loadAll"] = sum.loadAll / n;
    }
};

// A load at start: a store with empty caches reads the file and all secrets.
void loadAtStart(benchmark::State& state, Fixture* fixture, bool pagesList)
{
    use(*fixture);
    Calls calls;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<DataStore>(fixture->folder, *keychain);
        keychain->resetCallCounts();
        state.ResumeTiming();
        benchmark::DoNotOptimize(pagesList ? store->loadPages().size() : store->loadAccounts().size());
        state.PauseTiming();
        calls.add();
        store.reset();
        state.ResumeTiming();
    }
    calls.report(state);
}

enum class Edit { renameOne, addOne };

// A save of the whole list after one edit; an added record carries a secret when the
// fixture's records do.
void saveAfterEdit(benchmark::State& state, Fixture* fixture, bool pagesList, Edit edit)
{
    use(*fixture);
    DataStore store(fixture->folder, *keychain);
    const QList<Account> accounts = store.loadAccounts();
    const QList<PageConfig> pages = store.loadPages();
    const bool withSecrets = !accounts.first().proxyPassword.isEmpty();
    Calls calls;
    int round = 0;
    for (auto _ : state) {
        keychain->resetCallCounts();
        if (pagesList) {
            QList<PageConfig> edited = pages;
            if (edit == Edit::addOne)
                edited.append(makePage(accounts.first(), 50000 + round, withSecrets));
            else
                edited[round % edited.size()].pageName = u"Đổi tên "_s + QString::number(round);
            store.savePages(edited);
            calls.add();
            if (edit == Edit::addOne) {
                state.PauseTiming();
                store.deletePage(edited.last().id);
                state.ResumeTiming();
            }
        } else {
            QList<Account> edited = accounts;
            if (edit == Edit::addOne)
                edited.append(makeAccount(50000 + round, withSecrets));
            else
                edited[round % edited.size()].name = u"Đổi tên "_s + QString::number(round);
            store.saveAccounts(edited);
            calls.add();
            if (edit == Edit::addOne) {
                state.PauseTiming();
                store.deleteAccount(edited.last().id);
                state.ResumeTiming();
            }
        }
        ++round;
    }
    calls.report(state);
}

void registerFixture(Fixture* fixture, int loadIterations)
{
    const QByteArray prefix = fixture->name.toUtf8() + '/';
    const QByteArray accounts = QByteArray::number(fixture->accounts);
    const QByteArray pages = QByteArray::number(fixture->pages);
    auto add = [&](const QByteArray& label, auto fn) {
        return benchmark::RegisterBenchmark(QByteArray(prefix + label).constData(), fn)
            ->Unit(benchmark::kMillisecond);
    };
    add("loadAccountsAtStart/" + accounts, [=](benchmark::State& s) {
        loadAtStart(s, fixture, false);
    })->Iterations(loadIterations);
    add("loadPagesAtStart/" + pages, [=](benchmark::State& s) {
        loadAtStart(s, fixture, true);
    })->Iterations(loadIterations);
    add("saveAccounts/renameOne/" + accounts,
        [=](benchmark::State& s) { saveAfterEdit(s, fixture, false, Edit::renameOne); });
    add("saveAccounts/addOne/" + accounts, [=](benchmark::State& s) {
        saveAfterEdit(s, fixture, false, Edit::addOne);
    })->Iterations(loadIterations);
    add("savePages/renameOne/" + pages,
        [=](benchmark::State& s) { saveAfterEdit(s, fixture, true, Edit::renameOne); });
    add("savePages/addOne/" + pages, [=](benchmark::State& s) {
        saveAfterEdit(s, fixture, true, Edit::addOne);
    })->Iterations(loadIterations);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"Orlund"_s);
    QCoreApplication::setApplicationName(u"Tessaro"_s);
    if (qEnvironmentVariableIsEmpty("TESSARO_TEST_TMP")) {
        std::fprintf(stderr,
            "bench_datastore writes many keyring items; run it as\n"
            "  tests/support/isolated none %s\n",
            argv[0]);
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    const int keyringAccounts = std::max(1, qEnvironmentVariableIntValue("TESSARO_BENCH_ACCOUNTS"));
    const int keyringPages = qEnvironmentVariableIntValue("TESSARO_BENCH_PAGES");

    KeychainService service;
    keychain = &service;
    fifty = { u"fifty"_s, 1, 50, true, {} };
    files = { u"files"_s, 1000, 10000, false, {} };
    keyring = { u"keyring"_s, qEnvironmentVariableIsSet("TESSARO_BENCH_ACCOUNTS") ? keyringAccounts : 100,
        qEnvironmentVariableIsSet("TESSARO_BENCH_PAGES") ? keyringPages : 1000, true, {} };

    registerFixture(&fifty, 10);
    registerFixture(&files, 10);
    registerFixture(&keyring, 5);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
