// Best-fit alignment on large clouds: a 10M-point and a 1M-point scan onto a 1M-point reference
// on 8 threads, moved as the command moves it (registration, then the whole cloud transformed
// once), with how far the result leaves the sheet's centre and corners from their place; and the
// largest distance checked against a brute-force scan of the full reference on a 100k case.
#include "geometry/AlignmentKernels.h"
#include "geometry/BestFitAlignment.h"
#include "geometry/PointKdTree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;

// Points on a rolling 200 x 120 surface with a raised block in one corner (no symmetry, so one
// start candidate fits), drawn from the given stream.
PointCloud surface(std::int64_t n, std::uint64_t seed)
{
    PointCloud c;
    c.positions.resize(qsizetype(3 * n));
    std::uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
    auto next = [&s]() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return float(s >> 40) / float(1 << 24);
    };
    float* p = c.positions.data();
    for (std::int64_t i = 0; i < n; ++i) {
        const float x = next() * 200.0f, y = next() * 120.0f;
        float z = 4.0f * std::sin(x * 0.11f) * std::cos(y * 0.17f);
        if (x > 170.0f && y > 90.0f) z += 8.0f;
        p[3 * i] = x;
        p[3 * i + 1] = y;
        p[3 * i + 2] = z;
    }
    c.updateBounds();
    return c;
}

QMatrix4x4 scanPlacement()
{
    QMatrix4x4 m;
    m.translate(50.0f, -30.0f, 10.0f);
    m.rotate(90.0f, QVector3D(0, 0, 1));
    m.rotate(20.0f, QVector3D(1, 0, 0));
    return m;
}

const PointCloud& reference1M()
{
    static const PointCloud c = surface(1000000, 1);
    return c;
}

const PointCloud& scan10M()
{
    static const PointCloud c = transformCloud(surface(10000000, 2), scanPlacement());
    return c;
}

const PointCloud& scan1M()
{
    static const PointCloud c = transformCloud(surface(1000000, 2), scanPlacement());
    return c;
}

// Largest distance from its place of the sheet's centre and corners after the registration.
float placementError(const QMatrix4x4& found)
{
    const QMatrix4x4 error = found * scanPlacement();
    float worst = 0.0f;
    for (const QVector3D& p : {QVector3D(100, 60, 0), QVector3D(0, 0, 0), QVector3D(200, 0, 0), QVector3D(0, 120, 0),
                               QVector3D(200, 120, 8)})
        worst = std::max(worst, (error.map(p) - p).length());
    return worst;
}

void runBestFit(benchmark::State& state, const PointCloud& moving)
{
    const PointCloud& reference = reference1M();
    BestFitResult first;
    bool haveFirst = false;
    for (auto _ : state) {
        const BestFitResult r = bestFitAlignment(moving, reference, kThreads);
        PointCloud placed = transformCloud(moving, r.transform);
        benchmark::DoNotOptimize(placed.positions.data());
        if (!haveFirst) {
            first = r;
            haveFirst = true;
        } else if (!(r.transform == first.transform) || r.maxDistance != first.maxDistance ||
                   r.rms != first.rms || r.iterations != first.iterations) {
            state.SkipWithError("the result changed between runs");
            break;
        }
    }
    state.counters["threads"] = kThreads;
    state.counters["rms"] = first.rms;
    state.counters["max"] = first.maxDistance;
    state.counters["iters"] = first.iterations;
    state.counters["valid"] = first.valid ? 1 : 0;
    state.counters["placementError"] = placementError(first.transform);
}

void BM_BestFit10MOnto1M(benchmark::State& state) { runBestFit(state, scan10M()); }
BENCHMARK(BM_BestFit10MOnto1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

void BM_BestFit1MOnto1M(benchmark::State& state) { runBestFit(state, scan1M()); }
BENCHMARK(BM_BestFit1MOnto1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);

// The brute-force largest distance: every moving point against every reference point with the
// kernel's linear scan, split over threads.
float bruteForceLargest(const PointCloud& moving, const QMatrix4x4& m, const QVector<QVector3D>& ref)
{
    const qsizetype n = qsizetype(moving.pointCount());
    std::vector<float> maxima(kThreads, 0.0f);
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            const float* src = moving.positions.constData();
            for (qsizetype i = t; i < n; i += kThreads) {
                const QVector3D q = m.map(QVector3D(src[3 * i], src[3 * i + 1], src[3 * i + 2]));
                const QVector3D& p = ref[nearestPointIndex(q, ref)];
                const float dx = p.x() - q.x(), dy = p.y() - q.y(), dz = p.z() - q.z();
                maxima[std::size_t(t)] = std::max(maxima[std::size_t(t)], std::sqrt(dy * dy + dx * dx + dz * dz));
            }
        });
    for (std::thread& w : workers) w.join();
    return *std::max_element(maxima.begin(), maxima.end());
}

void BM_LargestDistance100kAgainstScan(benchmark::State& state)
{
    const PointCloud reference = surface(100000, 3);
    PointCloud moving = surface(100000, 4);
    moving.positions[3 * 777 + 2] += 2.5f;  // one point off the surface
    QMatrix4x4 m;
    m.translate(0.2f, -0.1f, 0.05f);
    QVector<QVector3D> ref;
    for (std::size_t i = 0; i < reference.pointCount(); ++i)
        ref.append(QVector3D(reference.positions[qsizetype(3 * i)], reference.positions[qsizetype(3 * i + 1)],
                             reference.positions[qsizetype(3 * i + 2)]));
    const float expected = bruteForceLargest(moving, m, ref);
    float found = 0.0f;
    for (auto _ : state) {
        const PointKdTree tree = buildPointKdTree(reference.positions.constData(), std::int64_t(reference.pointCount()), kThreads);
        found = largestNearestDistance(moving, m, tree, 0.0f, kThreads);
        benchmark::DoNotOptimize(found);
    }
    if (found != expected) state.SkipWithError("the largest distance differs from the brute-force scan");
    state.counters["max"] = found;
    state.counters["bruteForceMax"] = expected;
}
BENCHMARK(BM_LargestDistance100kAgainstScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
