// Picking and selection on a 10-million-point cloud in a real window (run under xvfb-run): one
// point pick, one brush step (a move of the held brush, highlight update included) and one
// rectangle selection, each as the user triggers it; also every point tested without the octree
// for comparison.
#include "viewer/GLViewer.h"
#include "viewer/ScreenPicking.h"
#include "viewer/ViewerSelectionController.h"

#include <QApplication>
#include <QSurfaceFormat>
#include "BenchClouds.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

constexpr std::int64_t kPoints = 10000000;

struct Fixture;
// One window and one cloud serve all benchmarks here, as setting up ten million points takes long.
// main empties the pointer before the application goes.
std::unique_ptr<Fixture> fixture;

struct Fixture {
    std::unique_ptr<GLViewer> viewer;
    std::int32_t id = -1;

    // Builds the window and cloud on the first call and returns the same ones afterwards. The
    // benchmarks call it ahead of their timed loops, so the set-up isn't measured. Selection marks
    // survive from one benchmark to the next; those that depend on a clean mask clear it
    // themselves.
    static Fixture& get()
    {
        if (!fixture) fixture = std::make_unique<Fixture>();
        Fixture& f = *fixture;
        if (!f.viewer) {
            f.viewer = std::make_unique<GLViewer>();
            f.viewer->setFollowSelection(false);
            f.viewer->resize(1280, 800);
            f.viewer->show();
            // Forces the OpenGL context and its initialisation before the cloud is added.
            f.viewer->grabFramebuffer();
            f.id = f.viewer->addObject(QStringLiteral("terrain"), benchclouds::terrain(kPoints), 0);
            f.viewer->animation.active = false;
            // Set after the cloud is added, so that the picks start from this pitch whatever
            // adding the object did to the view.
            f.viewer->camera.pitch = 50.0f;
        }
        return f;
    }
    // Looked up by id on each call, not kept as a pointer. The result is dereferenced unchecked,
    // so the cloud must already have been added.
    SceneObject& object() { return *viewer->scene().findObject(id); }
    // Resets the marks alone; the highlight on screen isn't rebuilt by this.
    void clearMask() { object().selectionMask.fill(0); }
};

void BM_PointPick(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    int k = 0;
    std::int64_t hits = 0;
    for (auto _ : state) {
        // Steps over the window without random numbers: x stays in 300 to 999 and y in 200 to 599.
        // The first picks are (300, 200) and (337, 253); the 37 and 53 pixel steps wrap at
        // different times, so the pixels spread out.
        const PickResult r = f.viewer->selectionController->pickPoint(300 + (k * 37) % 700, 200 + (k * 53) % 400);
        hits += r.hit ? 1 : 0;
        ++k;
    }
    state.counters["hit_share"] = double(hits) / double(std::max(1, k));
}
// The fixed count makes each run pick the same 50 pixels, which keeps hit_share comparable.
BENCHMARK(BM_PointPick)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_BrushStep(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    f.clearMask();
    f.viewer->selectObject(f.id);
    int x = 200;
    for (auto _ : state) {
        f.viewer->selectionController->selectInBrush(x, 400);
        x += 6;  // a moving cursor: every step meets points not yet selected
    }
    state.counters["selected"] = double(f.viewer->selectedPointCount(f.id));
}
// With 100 steps of 6 pixels the brush goes from x = 200 to 794 and so stays inside the 1280 pixel
// window.
BENCHMARK(BM_BrushStep)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_RectSelect(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    const int half = int(state.range(0));
    for (auto _ : state) {
        // Clearing ten million marks isn't part of a selection, so it is kept out of the time.
        // Without it, later iterations would meet points that are already selected.
        state.PauseTiming();
        f.clearMask();
        f.viewer->selectObject(f.id);
        // selectInRect takes no arguments, so the rectangle goes in through this member. The
        // factor 5 / 8 follows the 1280 by 800 window: a half width of 640 gives a half height of
        // 400 and covers it whole, while 100 gives 62 after integer division.
        f.viewer->selectionRect = {{640 - half, 400 - half * 5 / 8, 640 + half, 400 + half * 5 / 8}};
        state.ResumeTiming();
        f.viewer->selectionController->selectInRect();
    }
    state.counters["selected"] = double(f.viewer->selectedPointCount(f.id));
}
BENCHMARK(BM_RectSelect)->Arg(100)->Arg(400)->Arg(640)->Unit(benchmark::kMillisecond)->Iterations(10);

// The selection alone, without the highlight rebuild that follows it.
void BM_RectMarkOnly(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    const int half = int(state.range(0));
    // The projector and the cloud view are made once, which holds because neither the camera nor
    // the object list changes in the loop.
    const ScreenProjector proj = f.viewer->selectionController->projector();
    SceneObject& obj = f.object();
    const PickCloud cloud =
        ViewerSelectionController::pickCloud(*f.viewer->findGpuObject(f.id), obj);
    const ScreenRect r{float(640 - half), float(400 - half * 5 / 8), float(640 + half), float(400 + half * 5 / 8)};
    std::int64_t changed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.clearMask();
        state.ResumeTiming();
        // Writes straight into the object's mask, past the controller. As the mask was cleared
        // just before, the count is that of the full selection in each round.
        changed = markPointsInRect(proj, cloud, r, obj.selectionMask.data());
    }
    state.counters["selected"] = double(changed);
}
BENCHMARK(BM_RectMarkOnly)->Arg(100)->Arg(400)->Arg(640)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_HighlightRebuild(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    f.clearMask();
    SceneObject& obj = f.object();
    const std::int64_t n = state.range(0);
    // Spreads n marks evenly over the cloud: 1000 marks lie 10000 points apart, a million lie 10
    // apart, and ten million mark every point. n must not exceed kPoints, or the step becomes 0.
    for (std::int64_t i = 0; i < n; ++i) obj.selectionMask[qsizetype(i * (kPoints / n))] = 1;
    f.viewer->selectObject(f.id);
    for (auto _ : state) {
        f.viewer->makeCurrent();
        f.viewer->rebuildSelectionHighlight();
        // Waits for the graphics work to end; otherwise the time could stop while uploads are
        // still queued.
        f.viewer->glFinish();
        f.viewer->doneCurrent();
    }
}
BENCHMARK(BM_HighlightRebuild)->Arg(1000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(5);

// One frame drawn after a rectangle selection of the given half width (0: nothing selected).
void BM_FrameWithHighlight(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    const int half = int(state.range(0));
    f.clearMask();
    f.viewer->selectObject(f.id);
    if (half > 0) {
        f.viewer->selectionRect = {{640 - half, 400 - half * 5 / 8, 640 + half, 400 + half * 5 / 8}};
        f.viewer->selectionController->selectInRect();
    }
    for (auto _ : state) benchmark::DoNotOptimize(f.viewer->grabFramebuffer());
    state.counters["selected"] = double(f.viewer->selectedPointCount(f.id));
}
BENCHMARK(BM_FrameWithHighlight)->Arg(0)->Arg(100)->Arg(640)->Unit(benchmark::kMillisecond)->Iterations(10);

// The same pick testing every point, for comparison.
void BM_PointPickEveryPoint(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    const ScreenProjector proj = f.viewer->selectionController->projector();
    const SceneObject& obj = f.object();
    // The null third field stands for the missing octree, which leaves testing the points one by
    // one.
    const PickCloud cloud{obj.cloud.positions.constData(), obj.cloud.pointCount(), nullptr};
    for (auto _ : state) {
        std::int32_t index = -1;
        float depth = 0.0f;
        benchmark::DoNotOptimize(nearestPointNear(proj, cloud, 640.0f, 400.0f, 8.0f, index, depth));
    }
}
BENCHMARK(BM_PointPickEveryPoint)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv)
{
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    // Has to come before the application and its first window, so that their contexts are created
    // with this format.
    QSurfaceFormat::setDefaultFormat(format);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture.reset();  // the viewer goes before the application
    return 0;
}
