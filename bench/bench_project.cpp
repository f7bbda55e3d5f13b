// Saving and opening a project that holds one 10-million-point coloured cloud. Goals: each under
// 10 s, peak memory under three times the file size. The peak resident size is reset before each
// measured step (Linux clear_refs), so the counters show what that step alone needed.
#include "output/ProjectFile.h"
#include "scene/Scene.h"

#include "BenchMemory.h"

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <fstream>
#include <string>

namespace {

constexpr qsizetype kPoints = 10'000'000;



Scene makeScene()
{
    Scene s;
    PointCloud c;
    c.positions.resize(kPoints * 3);
    c.colors.resize(kPoints * 3);
    float* p = c.positions.data();
    std::uint8_t* rgb = c.colors.data();
    // Scanner-like coordinates: micrometre steps over a part a few hundred millimetres across.
    std::uint32_t state = 12345;
    for (qsizetype i = 0; i < kPoints * 3; ++i) {
        state = state * 1664525u + 1013904223u;
        p[i] = float(int(state >> 8) % 400000) * 0.001f - 200.0f;
        rgb[i] = std::uint8_t(state >> 24);
    }
    c.updateBounds();
    s.addObject("scan", std::move(c), SceneObject::Points);
    return s;
}

struct Shared {
    QTemporaryDir dir;
    QString path() const { return dir.filePath("big.sav"); }
};

Shared& shared()
{
    static Shared s;
    return s;
}

void BM_SaveProject(benchmark::State& state)
{
    const QString path = shared().path();
    for (auto _ : state) {
        state.PauseTiming();
        Scene scene = makeScene();
        const long before = benchmem::statusKiB("VmRSS:");
        benchmem::resetPeak();
        state.ResumeTiming();
        QString error;
        if (!writeProjectFile(path, scene, units::MM, &error)) state.SkipWithError(qPrintable(error));
        state.PauseTiming();
        const double fileMiB = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
        state.counters["file_MiB"] = fileMiB;
        state.counters["peak_MiB"] = double(benchmem::statusKiB("VmHWM:")) / 1024.0;
        state.counters["extra_MiB"] = double(benchmem::statusKiB("VmHWM:") - before) / 1024.0;
        state.counters["peak_per_file"] = double(benchmem::statusKiB("VmHWM:")) / 1024.0 / fileMiB;
        state.ResumeTiming();
    }
}

void BM_OpenProject(benchmark::State& state)
{
    const QString path = shared().path();
    if (!QFileInfo::exists(path)) {
        Scene scene = makeScene();
        writeProjectFile(path, scene, units::MM);
    }
    for (auto _ : state) {
        state.PauseTiming();
        const long before = benchmem::statusKiB("VmRSS:");
        benchmem::resetPeak();
        state.ResumeTiming();
        QString error;
        std::optional<Scene> scene = loadProjectScene(path, units::MM, &error);
        if (!scene || scene->objects.value(0).cloud.pointCount() != std::size_t(kPoints))
            state.SkipWithError(qPrintable(error));
        state.PauseTiming();
        const double fileMiB = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
        state.counters["file_MiB"] = fileMiB;
        state.counters["peak_MiB"] = double(benchmem::statusKiB("VmHWM:")) / 1024.0;
        state.counters["extra_MiB"] = double(benchmem::statusKiB("VmHWM:") - before) / 1024.0;
        state.counters["peak_per_file"] = double(benchmem::statusKiB("VmHWM:")) / 1024.0 / fileMiB;
        state.counters["held_after_MiB"] = double(benchmem::statusKiB("VmRSS:") - before) / 1024.0;
        scene.reset();
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

BENCHMARK_MAIN();
