// Fit throughput on large clouds. The plane fit is compared with a single-pass reference over
// the same floats (a bare loop of raw sums, not a library's routine); the cylinder fit reports its heap allocations, which must not grow with the
// point count.
#include "geometry/CylinderFit.h"
#include "geometry/FixedChunkSums.h"
#include "geometry/PlaneLineFits.h"
#include "geometry/LinearAlgebra.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <vector>
#include <cstdlib>
#include <random>

#include "BenchMallocCount.h"

namespace {

PointCloud makePlane(std::size_t n)
{
    PointCloud c;
    c.positions.resize(qsizetype(3 * n));
    float* p = c.positions.data();
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> side(-50, 50);
    std::normal_distribution<float> noise(0, 0.01f);
    for (std::size_t i = 0; i < n; ++i) {
        const float x = side(rng), y = side(rng);
        p[3 * i] = 100 + x;
        p[3 * i + 1] = -20 + y;
        p[3 * i + 2] = 5 + 0.1f * x - 0.2f * y + noise(rng);
    }
    c.updateBounds();
    return c;
}

PointCloud makeCylinder(std::size_t n)
{
    PointCloud c;
    c.positions.resize(qsizetype(3 * n));
    float* p = c.positions.data();
    std::mt19937 rng(2);
    std::uniform_real_distribution<double> uni(0, 1);
    std::normal_distribution<double> noise(0, 0.01);
    const double dx = 0.2, dy = 0.4, dz = 1.0, len = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double d[3] = {dx / len, dy / len, dz / len};
    // e1 = unit(x × d), e2 = d × e1
    double e1[3] = {0, -d[2], d[1]};
    const double l1 = std::sqrt(e1[1] * e1[1] + e1[2] * e1[2]);
    e1[1] /= l1;
    e1[2] /= l1;
    const double e2[3] = {d[1] * e1[2] - d[2] * e1[1], d[2] * e1[0] - d[0] * e1[2], d[0] * e1[1] - d[1] * e1[0]};
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 20 * uni(rng), a = 2 * M_PI * uni(rng);
        double r = 3 + noise(rng);
        if (uni(rng) < 0.05) r = 3 * (0.2 + 2 * uni(rng));
        for (int k = 0; k < 3; ++k)
            p[3 * i + k] = float(10 * (k + 1) + t * d[k] + r * (std::cos(a) * e1[k] + std::sin(a) * e2[k]));
    }
    c.updateBounds();
    return c;
}

const PointCloud& planeCloud()
{
    static const PointCloud c = makePlane(10'000'000);
    return c;
}

// One pass over every float, summed into independent accumulators so that memory, not the
// addition latency, sets the pace.
void BM_OnePass10M(benchmark::State& state)
{
    const PointCloud& c = planeCloud();
    const float* p = c.positions.constData();
    const std::size_t n = std::size_t(c.positions.size());
    for (auto _ : state) {
        double s[8] = {};
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8)
            for (int k = 0; k < 8; ++k) s[k] += double(p[i + k]);
        for (; i < n; ++i) s[0] += double(p[i]);
        benchmark::DoNotOptimize(s[0] + s[1] + s[2] + s[3] + s[4] + s[5] + s[6] + s[7]);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(n * sizeof(float)));
}
BENCHMARK(BM_OnePass10M)->Unit(benchmark::kMillisecond);

// A single-pass reference, not any library's routine: the double mean and covariance from one
// pass of raw sums on one thread, with none of the centring or checks a library's own routine
// adds. The plane fit's ratios are against this floor: a ratio near 1 means the fit costs about
// one bare pass, not that it matches a peer's routine.
std::array<double, 9> singlePassMeanCovariance(const PointCloud& c)
{
    const float* p = c.positions.constData();
    const std::size_t n = c.pointCount();
    double s[9] = {};
    for (std::size_t i = 0; i < n; ++i, p += 3) {
        const double x = p[0], y = p[1], z = p[2];
        s[0] += x;
        s[1] += y;
        s[2] += z;
        s[3] += x * x;
        s[4] += x * y;
        s[5] += x * z;
        s[6] += y * y;
        s[7] += y * z;
        s[8] += z * z;
    }
    const double dn = double(n);
    std::array<double, 9> r{};
    for (int k = 0; k < 3; ++k) r[std::size_t(k)] = s[k] / dn;
    r[3] = s[3] / dn - r[0] * r[0];
    r[4] = s[4] / dn - r[0] * r[1];
    r[5] = s[5] / dn - r[0] * r[2];
    r[6] = s[6] / dn - r[1] * r[1];
    r[7] = s[7] / dn - r[1] * r[2];
    r[8] = s[8] / dn - r[2] * r[2];
    return r;
}

template <class F>
std::vector<double> sortedMs(int runs, F&& f)
{
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

void BM_PlaneFit10M(benchmark::State& state)
{
    const PointCloud& c = planeCloud();
    for (auto _ : state) {
        const std::vector<double> reference =
            sortedMs(9, [&]() { benchmark::DoNotOptimize(singlePassMeanCovariance(c)[8]); });
        const std::vector<double> fit = sortedMs(9, [&]() { benchmark::DoNotOptimize(fitPlanePca(c).rms); });
        state.SetIterationTime(fit[4] / 1000.0);
        state.counters["min_ms"] = fit.front();
        state.counters["median_ms"] = fit[4];
        state.counters["single_pass_ref_min_ms"] = reference.front();
        state.counters["single_pass_ref_median_ms"] = reference[4];
        state.counters["vs_single_pass_ref_min"] = fit.front() / reference.front();
        state.counters["vs_single_pass_ref_median"] = fit[4] / reference[4];
    }
}
BENCHMARK(BM_PlaneFit10M)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The fit on eight threads against the same fit on one thread (the reference run); both must
// give the same cylinder to the last bit.
void BM_CylinderFit1M(benchmark::State& state)
{
    const PointCloud c = makeCylinder(std::size_t(state.range(0)));
    auto timed = [&c](int threads, CylinderFit& fit) {
        setSumChunkThreadLimit(threads);
        std::vector<double> ms;
        for (int r = 0; r < 3; ++r) {
            const auto t0 = std::chrono::steady_clock::now();
            fit = fitCylinderRobust(c);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        }
        setSumChunkThreadLimit(0);
        std::sort(ms.begin(), ms.end());
        return ms;
    };
    CylinderFit one, all;
    const std::vector<double> reference = timed(1, one);
    long long allocations = 0;
    for (auto _ : state) {
        const long long before = g_mallocs;
        const std::vector<double> ms = timed(8, all);
        allocations = (g_mallocs - before) / 3;
        state.SetIterationTime(ms[1] / 1000.0);
        state.counters["min_ms"] = ms.front();
        state.counters["median_ms"] = ms[1];
        state.counters["one_thread_min_ms"] = reference.front();
        state.counters["one_thread_median_ms"] = reference[1];
        state.counters["vs_one_thread_median"] = ms[1] / reference[1];
    }
    const bool same = one.axisPoint == all.axisPoint && one.axisDirection == all.axisDirection &&
                      one.radius == all.radius && one.rms == all.rms && one.maxResidual == all.maxResidual;
    state.counters["same_as_one_thread"] = same ? 1.0 : 0.0;
    state.counters["allocations"] = double(allocations);
    state.counters["radius"] = all.radius;
}
BENCHMARK(BM_CylinderFit1M)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
// The centroid and covariance passes alone: the share of the plane fit taken by the two
// point-order sums before the distance pass.
static void BM_CentroidCovariance10M(benchmark::State& state)
{
    const PointCloud& c = planeCloud();
    for (auto _ : state) {
        auto f = computeCentroidCovariance(c);
        benchmark::DoNotOptimize(f.covariance[0]);
    }
}
BENCHMARK(BM_CentroidCovariance10M)->Unit(benchmark::kMillisecond);
