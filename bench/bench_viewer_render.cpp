// The viewer on a real window (run under xvfb-run): time from addObject to the first frame
// (octree build and upload), the median frame time while orbiting, the same number of points
// drawn by one plain glDrawArrays (the raw limit of the machine), and peak memory per point.
#include "viewer/ViewerSurfaceFormat.h"
#include "viewer/GLViewer.h"
#include "viewer/Octree.h"
#include "viewer/ProcessMemory.h"
#include "viewer/ViewerRenderController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSurfaceFormat>
#include "BenchClouds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double frameMs(GLViewer& v)
{
    QElapsedTimer t;
    t.start();
    v.makeCurrent();
    v.renderController->render();
    v.glFinish();
    v.doneCurrent();
    return double(t.nsecsElapsed()) / 1e6;
}

void BM_ViewerCloud(benchmark::State& state)
{
    const std::int64_t n = state.range(0);
    for (auto _ : state) {
        ProcessMemory before;
        queryProcessMemory(&before);
        auto viewer = std::make_unique<GLViewer>();
        viewer->resize(1280, 800);
        viewer->show();
        viewer->grabFramebuffer();  // context and initialisation
        PointCloud cloud = benchclouds::terrain(n);

        QElapsedTimer t;
        t.start();
        const int id = viewer->addObject(QStringLiteral("terrain"), std::move(cloud), 0);
        ProcessMemory added;
        queryProcessMemory(&added);
        const double firstFrame = frameMs(*viewer);
        const double addToFrame = double(t.nsecsElapsed()) / 1e6;
        GpuObject* gpu = viewer->findGpuObject(id);

        std::vector<double> orbit;
        std::int64_t drawn = 0;
        for (int f = 0; f < 60; ++f) {
            viewer->camera.yaw += 3.0f;
            orbit.push_back(frameMs(*viewer));
            if (f == 59)
                for (const auto& r : viewer->lodRanges) drawn += r.count;
        }
        if (gpu->octree.nodes.empty()) drawn = n;
        ProcessMemory orbited;
        queryProcessMemory(&orbited);

        // The raw limit: the same number of points in one plain draw call from the same buffer.
        std::vector<double> raw;
        for (int f = 0; f < 30; ++f) {
            QElapsedTimer r;
            r.start();
            viewer->makeCurrent();
            viewer->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            viewer->shaderProgram.bind();
            gpu->vertexArray.bind();
            viewer->glDrawArrays(GL_POINTS, 0, GLsizei(drawn));
            gpu->vertexArray.release();
            viewer->shaderProgram.release();
            viewer->glFinish();
            viewer->doneCurrent();
            raw.push_back(double(r.nsecsElapsed()) / 1e6);
        }

        ProcessMemory after;
        queryProcessMemory(&after);

        // The reference run for the batched draws: frames taking turns with and without them,
        // so that both meet the same load.
        std::vector<double> batchedOrbit, unbatchedOrbit;
        const std::int64_t pointsPerFence = viewer->renderController->pointsPerFence;
        for (int f = 0; f < 20; ++f) {
            viewer->camera.yaw += 3.0f;
            viewer->renderController->pointsPerFence = 0;
            unbatchedOrbit.push_back(frameMs(*viewer));
            viewer->renderController->pointsPerFence = pointsPerFence;
            batchedOrbit.push_back(frameMs(*viewer));
        }
        const double peakPerPoint = double(after.peakWorkingSet - before.workingSet) / double(n);
        // llvmpipe keeps the GPU buffers in process memory (12 bytes of positions and 4 colour
        // bytes per point) and, once drawing, the binned scenes of the draws in flight.
        // Up to the end of the upload nothing is drawn, so that peak less the buffers is the CPU
        // side; the held arrays are counted directly as well.
        const double addPeakPerPoint = double(added.peakWorkingSet - before.workingSet) / double(n);
        const double cpuPerPoint = addPeakPerPoint - 16.0;
        const SceneObject* obj = viewer->scene().findObject(id);
        const double heldPerPoint =
            double(obj->cloud.positions.size() * 4 + obj->cloud.colors.size() + obj->selectionMask.size() +
                   qsizetype(gpu->octree.order.size() * 4 + gpu->octree.nodes.capacity() * sizeof(OctreeNode))) /
            double(n);
        state.SetIterationTime(addToFrame / 1000.0);
        state.counters["add_to_first_frame_ms"] = addToFrame;
        state.counters["first_frame_ms"] = firstFrame;
        state.counters["orbit_median_ms"] = median(orbit);
        state.counters["raw_draw_median_ms"] = median(raw);
        state.counters["orbit_vs_raw"] = median(orbit) / std::max(1e-9, median(raw));
        state.counters["points_drawn"] = double(drawn);
        state.counters["peak_bytes_per_point"] = peakPerPoint;
        state.counters["batched_vs_unbatched_median"] =
            median(batchedOrbit) / std::max(1e-9, median(unbatchedOrbit));
        // What the window holds once the cloud is shown and has been orbited: the whole process.
        // The raw reference hands llvmpipe all its points in one call, which it bins far ahead of
        // its rasteriser threads, as the window does not; what the process holds after it is
        // counted on its own.
        state.counters["resident_after_orbit_mb"] = double(orbited.workingSet) / (1024.0 * 1024.0);
        state.counters["resident_after_raw_mb"] = double(after.workingSet) / (1024.0 * 1024.0);
        state.counters["resident_after_add_mb"] = double(added.workingSet) / (1024.0 * 1024.0);
        state.counters["upload_peak_bytes_per_point"] = addPeakPerPoint;
        state.counters["cpu_bytes_per_point"] = cpuPerPoint;
        state.counters["cpu_held_bytes_per_point"] = heldPerPoint;
    }
}
BENCHMARK(BM_ViewerCloud)->Arg(1000000)->Arg(10000000)->Arg(30000000)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ns per point of one build over `cloud`.
double octreeNsPerPoint(const PointCloud& cloud)
{
    QElapsedTimer t;
    t.start();
    Octree tree;
    tree.build(cloud.positions.constData(), std::size_t(cloud.positions.size()));
    benchmark::DoNotOptimize(tree.nodes.data());
    return double(t.nsecsElapsed()) / double(cloud.pointCount());
}

// The build should cost the same per point whatever the cloud's size: the 1M cloud is the
// reference run, the ratio compares the larger one with it. The two take turns, so that both
// meet the same load on a shared machine.
void BM_OctreeBuild(benchmark::State& state)
{
    const PointCloud small = benchclouds::terrain(1000000);
    const PointCloud large = benchclouds::terrain(state.range(0));
    for (auto _ : state) {
        std::vector<double> reference, ns;
        for (int round = 0; round < 5; ++round) {
            for (int r = 0; r < 3; ++r) reference.push_back(octreeNsPerPoint(small));
            ns.push_back(octreeNsPerPoint(large));
        }
        std::sort(reference.begin(), reference.end());
        std::sort(ns.begin(), ns.end());
        state.counters["ns_per_point_min"] = ns.front();
        state.counters["ns_per_point_median"] = median(ns);
        state.counters["ref_1M_ns_per_point_min"] = reference.front();
        state.counters["ref_1M_ns_per_point_median"] = median(reference);
        state.counters["vs_1M_min"] = ns.front() / reference.front();
        state.counters["vs_1M_median"] = median(ns) / median(reference);
    }
    state.counters["threads"] = double(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
}
BENCHMARK(BM_OctreeBuild)->Arg(10000000)->Arg(30000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A frame of a cloud with every point selected against the plain frame of the same cloud (the
// reference run), orbiting; the highlight keeps to the points the cloud's draw covers.
void BM_HighlightFrame(benchmark::State& state)
{
    const std::int64_t n = state.range(0);
    for (auto _ : state) {
        auto viewer = std::make_unique<GLViewer>();
        viewer->setFollowSelection(false);
        viewer->resize(1280, 800);
        viewer->show();
        viewer->grabFramebuffer();
        const int id = viewer->addObject(QStringLiteral("terrain"), benchclouds::terrain(n), 0);
        viewer->selectObject(id);
        frameMs(*viewer);
        auto orbit = [&](std::vector<double>& ms) {
            for (int f = 0; f < 40; ++f) {
                viewer->camera.yaw += 3.0f;
                ms.push_back(frameMs(*viewer));
            }
            std::sort(ms.begin(), ms.end());
        };
        std::vector<double> plain, lit, litUnspared;
        orbit(plain);
        viewer->document.scene.findObject(id)->selectionMask.fill(1);
        viewer->makeCurrent();
        viewer->rebuildSelectionHighlight();
        viewer->doneCurrent();
        orbit(lit);
        viewer->renderController->spareHighlightedRuns = false;
        orbit(litUnspared);
        viewer->renderController->spareHighlightedRuns = true;
        state.SetIterationTime(median(lit) / 1000.0);
        state.counters["plain_min_ms"] = plain.front();
        state.counters["plain_median_ms"] = median(plain);
        state.counters["selected_min_ms"] = lit.front();
        state.counters["selected_median_ms"] = median(lit);
        state.counters["vs_plain_min"] = lit.front() / std::max(1e-9, plain.front());
        state.counters["vs_plain_median"] = median(lit) / std::max(1e-9, median(plain));
        state.counters["unspared_vs_plain_median"] = median(litUnspared) / std::max(1e-9, median(plain));
        state.counters["highlighted"] = double(viewer->highlightClip.highlighted());
    }
}
BENCHMARK(BM_HighlightFrame)->Arg(10000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    setViewerDefaultSurfaceFormat();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
