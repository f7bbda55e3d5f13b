// Polygon mesh of a planar scan: 100,000 points must mesh well under two seconds, whether they
// arrive in random order or row by row as a scanner writes them.
#include "geometry/PolygonMesh.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

PointCloud tiltedPatch(int count, bool scanOrder)
{
    const QVector3D o(1200.0f, -350.0f, 80.0f);
    const QVector3D u = QVector3D(1, 0.2f, 0.3f).normalized();
    const QVector3D v = QVector3D::crossProduct(QVector3D(0.1f, -0.3f, 1).normalized(), u).normalized();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    PointCloud c;
    c.positions.reserve(3 * count);
    const int side = int(std::ceil(std::sqrt(double(count))));
    for (int i = 0; i < count; ++i) {
        float x, y;
        if (scanOrder) {
            x = (float(i % side) + 0.4f * d(rng)) * 0.5f;
            y = (float(i / side) + 0.4f * d(rng)) * 0.5f;
        } else {
            x = d(rng) * 0.5f * float(side);
            y = d(rng) * 0.5f * float(side);
        }
        const QVector3D p = o + x * u + y * v + 0.01f * d(rng) * QVector3D::crossProduct(u, v);
        c.positions << p.x() << p.y() << p.z();
    }
    c.updateBounds();
    return c;
}

void BM_PolygonMesh(benchmark::State& state)
{
    const PointCloud cloud = tiltedPatch(int(state.range(0)), state.range(1) != 0);
    std::size_t triangles = 0;
    for (auto _ : state) {
        QVector<int> tris;
        std::uint32_t open = 0;
        if (!triangulatePolygonMesh(cloud, tris, nullptr, 8.0, &open)) state.SkipWithError("mesh failed");
        triangles = std::size_t(tris.size() / 3);
        benchmark::DoNotOptimize(tris.constData());
    }
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_PolygonMesh)
    ->ArgNames({"points", "scanOrder"})
    ->Args({100'000, 0})
    ->Args({100'000, 1})
    ->Args({300'000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
