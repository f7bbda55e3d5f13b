// One GD&T evaluation, as the check's dialog runs it on every input change, on fitted objects
// that keep a million points: a noisy plate with a plane fit and a noisy bore with a cylinder
// fit. The form characteristics run their minimum-zone searches; the others one pass.
#include "geometry/PlaneLineFits.h"
#include "metrology/GdtEvaluation.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

const SceneObject& plate()
{
    static const SceneObject o = [] {
        SceneObject s;
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> side(-100, 100);
        std::normal_distribution<float> noise(0, 0.01f);
        s.fitPoints.resize(3 * 1000000);
        float* p = s.fitPoints.data();
        for (int i = 0; i < 1000000; ++i) {
            const float x = side(rng), y = side(rng);
            p[3 * i] = 200 + x;
            p[3 * i + 1] = -50 + y;
            p[3 * i + 2] = 10 + 0.002f * x - 0.001f * y + 0.0001f * x * y * 0.01f + noise(rng);
        }
        PointCloud c;
        c.positions = s.fitPoints;
        const PlaneFit f = fitPlanePca(c);
        s.fit = {FitResult::Plane, f.centroid, f.normal, 0.0f, double(f.rms)};
        s.cloud.positions = {100, -150, 10, 300, -150, 10, 300, 50, 10, 100, 50, 10};
        return s;
    }();
    return o;
}

const SceneObject& bore()
{
    static const SceneObject o = [] {
        SceneObject s;
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> angle(0, float(2 * M_PI)), height(0, 80);
        std::normal_distribution<float> noise(0, 0.005f);
        s.fitPoints.resize(3 * 1000000);
        float* p = s.fitPoints.data();
        for (int i = 0; i < 1000000; ++i) {
            const float a = angle(rng), z = height(rng);
            const float r = 25 + 0.0004f * z + noise(rng);
            p[3 * i] = 40 + r * std::cos(a);
            p[3 * i + 1] = 10 + r * std::sin(a);
            p[3 * i + 2] = z;
        }
        s.fit = {FitResult::Cylinder, QVector3D(40.01f, 9.99f, 40), QVector3D(0.001f, 0, 1).normalized(), 25.016f, 0.0};
        s.cloud.positions = {15, 10, 0, 65, 10, 80};
        return s;
    }();
    return o;
}

void evaluate(benchmark::State& state, const SceneObject& object, int characteristic)
{
    GdtInputs in;
    in.characteristic = characteristic;
    in.datumAxis = QVector3D(0, 0, 1);
    for (auto _ : state) {
        GdtResult r = evaluateGdt(object, in);
        benchmark::DoNotOptimize(r);
    }
}

void BM_PlateFlatness(benchmark::State& s) { evaluate(s, plate(), GdtFlatness); }
void BM_PlateStraightness(benchmark::State& s) { evaluate(s, plate(), GdtStraightness); }
void BM_PlatePerpendicularity(benchmark::State& s) { evaluate(s, plate(), GdtPerpendicularity); }
void BM_PlateProfile(benchmark::State& s) { evaluate(s, plate(), GdtProfileOfSurface); }
void BM_BoreCylindricity(benchmark::State& s) { evaluate(s, bore(), GdtCylindricity); }
void BM_BoreCircularity(benchmark::State& s) { evaluate(s, bore(), GdtCircularity); }
void BM_BoreRadialRunout(benchmark::State& s) { evaluate(s, bore(), GdtRadialRunout); }
// Points in no plane: the smallest cylinder.
void BM_BoreStraightness(benchmark::State& s) { evaluate(s, bore(), GdtStraightness); }

}  // namespace

BENCHMARK(BM_PlateFlatness)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlateStraightness)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlatePerpendicularity)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlateProfile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BoreCylindricity)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BoreCircularity)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BoreRadialRunout)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BoreStraightness)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
