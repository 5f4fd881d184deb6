// Times of the data store's list operations, and the Secret Service calls that they and the
// secret operations make, against the real keyring of a private session bus:
//     tests/support/isolated none build/bench/storage/bench_datastore
// The calls are counted on the bus by a monitor, from outside the store.
#include "StorageTestKeyring.h"
#include "storage/DataStore.h"
#include "storage/KeychainService.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

KeychainService* keychain = nullptr;
StorageTestKeyring::CallMonitor* monitor = nullptr;

struct Fixture
{
    const char* name;
    int accounts = 0;
    int pagesPerAccount = 0;
    QString folder;
};

Account makeAccount(int i)
{
    Account a;
    a.id = QUuid::createUuid();
    a.name = u"Tài khoản "_s + QString::number(i);
    a.proxyHost = u"10.0.0."_s + QString::number(i % 250);
    a.proxyPort = 3128;
    a.proxyUsername = u"user"_s + QString::number(i);
    a.proxyEnabled = true;
    a.deviceId = u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s;
    a.deviceName = u"Máy bàn"_s;
    a.createdAt = QDateTime::currentDateTimeUtc();
    return a;
}

PageConfig makePage(const Account& owner, int i)
{
    PageConfig p;
    p.id = QUuid::createUuid();
    p.accountId = owner.id;
    p.pageId = QString::number(100000000000000LL + i);
    p.pageName = u"Trang bán hàng "_s + QString::number(i);
    p.pageAvatarUrl = u"https://scontent.example.invalid/"_s + p.pageId + u".jpg"_s;
    p.createdAt = QDateTime::currentDateTimeUtc();
    return p;
}

void prepare(Fixture& fixture)
{
    fixture.folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation) + u"/bench-"_s
        + QString::fromLatin1(fixture.name);
    QDir(fixture.folder).removeRecursively();
    DataStore store(fixture.folder, *keychain);
    QList<Account> accounts;
    QList<PageConfig> pages;
    for (int a = 0; a < fixture.accounts; ++a) {
        accounts.append(makeAccount(a));
        for (int p = 0; p < fixture.pagesPerAccount; ++p)
            pages.append(makePage(accounts.last(), int(pages.size())));
    }
    store.saveAccounts(accounts);
    store.savePages(pages);
}

// What a start does with the lists: both files read, the first account's Pages listed.
void startLists(benchmark::State& state, const Fixture* fixture)
{
    monitor->reset();
    for (auto _ : state) {
        DataStore store(fixture->folder, *keychain);
        const QList<Account> accounts = store.loadAccounts();
        benchmark::DoNotOptimize(store.pages(accounts.first().id));
    }
    state.counters["secretServiceCalls"] = monitor->calls();
}

// A rename of one account, and an added Page, as the view models write them.
void saveLists(benchmark::State& state, const Fixture* fixture)
{
    DataStore store(fixture->folder, *keychain);
    QList<Account> accounts = store.loadAccounts();
    QList<PageConfig> pages = store.loadPages();
    monitor->reset();
    int round = 0;
    for (auto _ : state) {
        accounts[0].name = u"Đổi tên "_s + QString::number(++round);
        store.saveAccounts(accounts);
        pages.append(makePage(accounts[0], 900000 + round));
        store.savePages(pages);
    }
    state.counters["secretServiceCalls"] = monitor->calls();
}

// One changed secret, and its first read at the next start.
void changeOneSecret(benchmark::State& state, const Fixture* fixture)
{
    int writes = 0;
    int reads = 0;
    int round = 0;
    for (auto _ : state) {
        const QUuid pageId = DataStore(fixture->folder, *keychain).loadPages().first().id;
        {
            DataStore store(fixture->folder, *keychain);
            monitor->reset();
            if (!QCoro::waitFor(store.setPageToken(pageId, u"EAAG-token-"_s + QString::number(++round))))
                state.SkipWithError("the keyring refused the token");
            writes += monitor->calls();
        }
        DataStore restarted(fixture->folder, *keychain);
        monitor->reset();
        benchmark::DoNotOptimize(QCoro::waitFor(restarted.pageToken(pageId)));
        reads += monitor->calls();
    }
    state.counters["callsPerWrite"] = benchmark::Counter(writes, benchmark::Counter::kAvgIterations);
    state.counters["callsPerFirstRead"] = benchmark::Counter(reads, benchmark::Counter::kAvgIterations);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"Orlund"_s);
    QCoreApplication::setApplicationName(u"Tessaro"_s);
    if (qEnvironmentVariableIsEmpty("TESSARO_TEST_TMP")) {
        std::fprintf(stderr,
            "bench_datastore writes keyring items; run it as\n  tests/support/isolated none %s\n", argv[0]);
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    KeychainService service;
    keychain = &service;
    StorageTestKeyring::CallMonitor callMonitor;
    if (!callMonitor.isMonitoring()) {
        std::fprintf(stderr, "bench_datastore: cannot monitor the session bus\n");
        return 2;
    }
    monitor = &callMonitor;

    static Fixture onePage { "onePage", 1, 1, {} };
    static Fixture oneAccount { "1000PagesInOneAccount", 1, 1000, {} };
    static Fixture manyAccounts { "1000AccountsOf2Pages", 1000, 2, {} };
    for (Fixture* fixture : { &onePage, &oneAccount, &manyAccounts }) {
        prepare(*fixture);
        const QByteArray prefix = QByteArray(fixture->name) + '/';
        benchmark::RegisterBenchmark(QByteArray(prefix + "startLists").constData(), startLists, fixture)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(QByteArray(prefix + "saveLists").constData(), saveLists, fixture)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("onePage/changeOneSecret", changeOneSecret, &onePage)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
