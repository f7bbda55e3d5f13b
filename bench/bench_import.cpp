// Opening a 10-million-point binary PLY through the import road in a real window (run under
// xvfb-run), against the reader alone followed by the viewer's add and first frame. Run each case
// in its own process (--benchmark_filter) so that the peak memory belongs to that case alone.
#include "app/MainWindow.h"
#include "app/UserPrompts.h"
#include "io/pointcloud/PlyReader.h"
#include "viewer/GLViewer.h"
#include "viewer/ProcessMemory.h"
#include "viewer/ViewerRenderController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::int64_t kPoints = 10'000'000;

// x, y, z float and red, green, blue bytes per vertex: 15 bytes, written in chunks.
QString writePly(const QTemporaryDir& dir, std::int64_t n)
{
    const QString path = dir.filePath(QStringLiteral("terrain.ply"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return QString();
    f.write("ply\nformat binary_little_endian 1.0\nelement vertex " + QByteArray::number(qint64(n)) +
            "\nproperty float x\nproperty float y\nproperty float z\n"
            "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n");
    std::vector<char> chunk;
    std::uint64_t s = 88172645463325252ull;
    const std::int64_t perChunk = 1 << 20;
    for (std::int64_t done = 0; done < n; done += perChunk) {
        const std::int64_t m = std::min(perChunk, n - done);
        chunk.resize(std::size_t(m * 15));
        char* out = chunk.data();
        for (std::int64_t i = 0; i < m; ++i) {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            const float v[3] = {float(s & 0xFFFF) * 0.01f, float((s >> 16) & 0xFFFF) * 0.01f,
                                float((s >> 32) & 0x3FF) * 0.01f};
            std::memcpy(out, v, 12);
            out[12] = char(s >> 40);
            out[13] = char(s >> 48);
            out[14] = char(s >> 56);
            out += 15;
        }
        f.write(chunk.data(), qint64(chunk.size()));
    }
    return path;
}

struct Input {
    QTemporaryDir dir;
    QString path;
};

Input& input()
{
    static Input in;
    if (in.path.isEmpty()) in.path = writePly(in.dir, kPoints);
    return in;
}

double firstFrameMs(GLViewer& v)
{
    QElapsedTimer t;
    t.start();
    v.makeCurrent();
    v.renderController->render();
    v.glFinish();
    v.doneCurrent();
    return double(t.nsecsElapsed()) / 1e6;
}

double mb(std::uint64_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

void report(benchmark::State& state, const ProcessMemory& before, double totalMs)
{
    ProcessMemory after;
    queryProcessMemory(&after);
    state.SetIterationTime(totalMs / 1000.0);
    state.counters["total_ms"] = totalMs;
    state.counters["peak_rss_mb"] = mb(after.peakWorkingSet);
    state.counters["peak_growth_mb"] = mb(after.peakWorkingSet - before.workingSet);
    state.counters["cloud_mb"] = mb(std::uint64_t(kPoints) * 15);
}

// The reader alone, then a bare viewer adds the cloud and draws its first frame.
void BM_ReaderThenViewer(benchmark::State& state)
{
    const QString path = input().path;
    for (auto _ : state) {
        auto viewer = std::make_unique<GLViewer>();
        viewer->resize(1280, 800);
        viewer->show();
        QCoreApplication::processEvents();
        viewer->grabFramebuffer();
        ProcessMemory before;
        queryProcessMemory(&before);

        QElapsedTimer t;
        t.start();
        std::optional<PointCloud> cloud = readPly(path, nullptr);
        const double readMs = double(t.nsecsElapsed()) / 1e6;
        if (!cloud) {
            state.SkipWithError("read failed");
            return;
        }
        viewer->addObject(QStringLiteral("terrain.ply"), std::move(*cloud), 0);
        cloud.reset();
        const double frameMs = firstFrameMs(*viewer);
        const double totalMs = double(t.nsecsElapsed()) / 1e6;
        state.counters["reader_ms"] = readMs;
        state.counters["first_frame_ms"] = frameMs;
        report(state, before, totalMs);
    }
}

// The whole road in the main window: progress dialog, reader, unit scaling (metres to mm, so the
// scaling pass runs), add, upload, audit, status, then the first frame.
void BM_OpenPathInWindow(benchmark::State& state)
{
    const QString path = input().path;
    QSettings().setValue(QStringLiteral("io/importUnit"), state.range(0) ? QStringLiteral("m") : QStringLiteral("auto"));
    QString failure;
    prompts::setWarningSink([&failure](const QString& title, const QString& text) { failure = title + ": " + text; });
    for (auto _ : state) {
        MainWindow w;
        w.show();
        QCoreApplication::processEvents();
        w.viewer->grabFramebuffer();
        ProcessMemory before;
        queryProcessMemory(&before);

        QElapsedTimer t;
        t.start();
        w.openPath(path);
        const double openMs = double(t.nsecsElapsed()) / 1e6;
        if (!failure.isEmpty() || w.viewer->scene().objects.size() != 1) {
            state.SkipWithError(failure.isEmpty() ? "nothing added" : qPrintable(failure));
            return;
        }
        const double frameMs = firstFrameMs(*w.viewer);
        const double totalMs = double(t.nsecsElapsed()) / 1e6;
        state.counters["open_path_ms"] = openMs;
        state.counters["first_frame_ms"] = frameMs;
        report(state, before, totalMs);
    }
    prompts::setWarningSink({});
}

}  // namespace

BENCHMARK(BM_ReaderThenViewer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPathInWindow)->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("VastrelBench"));
    QCoreApplication::setApplicationName(QStringLiteral("VastrelBenchImport"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
