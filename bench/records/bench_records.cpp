#include "records/PageConfig.h"

#include <QUuid>
#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int pageCount = 1'000;

QList<PageConfig> makePages()
{
    QList<PageConfig> pages;
    pages.reserve(pageCount);
    const QUuid account = QUuid::createUuid();
    const QDateTime start(QDate(2025, 1, 31), QTime(7, 5, 9), Qt::UTC);
    for (int i = 0; i < pageCount; ++i) {
        PageConfig p;
        p.id = QUuid::createUuid();
        p.accountId = account;
        p.pageId = QString::number(Q_INT64_C(104857600000000) + i);
        p.pageName = u"Cửa hàng Ánh Dương "_s + QString::number(i);
        p.pageAvatarUrl
            = u"https://scontent.example/v/t39.30808-1/p50x50/"_s + QString::number(i) + u".jpg"_s;
        p.createdAt = start.addSecs(i);
        pages.append(p);
    }
    return pages;
}

void BM_EncodePageConfigs(benchmark::State& state)
{
    const QList<PageConfig> pages = makePages();
    for (auto _ : state) {
        QByteArray json = encodePageConfigs(pages);
        benchmark::DoNotOptimize(json);
    }
    state.SetItemsProcessed(state.iterations() * pageCount);
}

void BM_DecodePageConfigs(benchmark::State& state)
{
    const QByteArray json = encodePageConfigs(makePages());
    for (auto _ : state) {
        auto pages = decodePageConfigs(json);
        if (!pages || pages->size() != pageCount)
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(pages);
    }
    state.SetItemsProcessed(state.iterations() * pageCount);
    state.counters["bytes"] = double(json.size());
}

} // namespace

BENCHMARK(BM_EncodePageConfigs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePageConfigs)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
