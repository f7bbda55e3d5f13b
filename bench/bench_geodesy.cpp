#include "metrology/CrsCatalog.h"
#include "metrology/Geodesy.h"

#include <benchmark/benchmark.h>
#include <vector>

// The per-point cost of the georeferenced read-out (tangent offset -> geodetic -> grid), which a
// table of selected points pays for every row it shows.
static void BM_LocalOffsetToGrid(benchmark::State& state)
{
    const CrsDefinition& crs = crsCatalog()[2];
    const LocalGeodeticOrigin origin = makeLocalGeodeticOrigin(crs, {{55.75, 37.6173, 150.0}});
    const int n = int(state.range(0));
    std::vector<double> offsets(std::size_t(n) * 3);
    for (int i = 0; i < n; ++i) {
        offsets[std::size_t(i) * 3] = (i % 1000) * 0.37;
        offsets[std::size_t(i) * 3 + 1] = (i / 1000) * 0.41;
        offsets[std::size_t(i) * 3 + 2] = (i % 17) * 0.1;
    }
    for (auto _ : state) {
        double sum = 0.0;
        for (int i = 0; i < n; ++i) {
            const double* o = &offsets[std::size_t(i) * 3];
            const std::array<double, 3> p = localOffsetToCrs(origin, crs, o[0], o[1], o[2]);
            sum += p[0] + p[1] + p[2];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LocalOffsetToGrid)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
