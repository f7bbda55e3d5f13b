// Undo snapshots are whole-scene copies: with implicitly shared geometry a copy of a scene holding
// a 10-million-point cloud, followed by an edit of one small object, must not touch the big arrays.
#include "scene/Scene.h"

#include "BenchMemory.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {


Scene makeScene(qsizetype points)
{
    Scene s;
    PointCloud big;
    big.positions.resize(points * 3);
    big.colors.resize(points * 3);
    float* p = big.positions.data();
    for (qsizetype i = 0; i < points * 3; ++i) p[i] = float(i % 1000) * 0.01f;
    big.updateBounds();
    s.addObject(QStringLiteral("scan"), std::move(big), 0);
    PointCloud marker;
    marker.positions = {1, 2, 3};
    marker.updateBounds();
    s.addObject(QStringLiteral("marker"), std::move(marker), 2);
    return s;
}

void BM_SnapshotAndEditSmallObject(benchmark::State& state)
{
    Scene live = makeScene(qsizetype(state.range(0)));
    const long before = benchmem::residentKiB();
    for (auto _ : state) {
        Scene snapshot = live;  // what the undo stack stores
        Scene edited = live;
        edited.objects[1].name = QStringLiteral("renamed");
        edited.objects[1].cloud.positions[0] += 1.0f;
        benchmark::DoNotOptimize(snapshot.objects.constData());
        benchmark::DoNotOptimize(edited.objects.constData());
    }
    state.counters["rss_growth_KiB"] = double(benchmem::residentKiB() - before);
}
BENCHMARK(BM_SnapshotAndEditSmallObject)->Arg(10'000'000)->Unit(benchmark::kMicrosecond);

void BM_ThirtySnapshotsMemory(benchmark::State& state)
{
    Scene live = makeScene(10'000'000);
    for (auto _ : state) {
        const long before = benchmem::residentKiB();
        QVector<Scene> undo;
        for (int i = 0; i < 30; ++i) {
            undo.append(live);
            live.objects[1].cloud.positions[0] += 1.0f;
        }
        state.counters["KiB_for_30_snapshots"] = double(benchmem::residentKiB() - before);
        benchmark::DoNotOptimize(undo.constData());
    }
}
BENCHMARK(BM_ThirtySnapshotsMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
