// Reading speed of the PLY and delimited-text readers on 10-million-point files made here in /tmp
// (written once, then read from the page cache). The raw loop reads the binary PLY's bytes in
// 1 MiB blocks with nothing else: the limit the binary reader is measured against. peak_MB is the
// resident-memory high-water mark during one read above what was resident before it; cloud_MB is
// the size of the cloud itself. The text readers parse on all cores, so their bytes per second
// are worked out from the wall-clock time, not from the calling thread's CPU time.
#include "io/pointcloud/DelimitedTextReader.h"
#include "io/pointcloud/LoaderRegistry.h"
#include "io/pointcloud/PlyReader.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <charconv>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kPoints = 10'000'000;

long statusKiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string k;
    while (status >> k) {
        if (k == key) {
            long v = 0;
            status >> v;
            return v;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

void resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

struct Point {
    float x, y, z;
    std::uint8_t r, g, b;
};

Point pointAt(std::mt19937& rng)
{
    std::uniform_real_distribution<float> d(-5000.0f, 5000.0f);
    return {d(rng), d(rng), d(rng) * 0.1f, std::uint8_t(rng()), std::uint8_t(rng()), std::uint8_t(rng())};
}

char* putFixed(char* p, float v)
{
    return std::to_chars(p, p + 32, v, std::chars_format::fixed, 3).ptr;
}

char* putInt(char* p, int v) { return std::to_chars(p, p + 8, v).ptr; }

// Writes the file once per process; later calls reuse it.
QString makeFile(const char* name, const std::string& header, bool binary, char sep, bool colours)
{
    const QString path = QStringLiteral("/tmp/vastrel-bench-%1").arg(QLatin1String(name));
    if (QFileInfo(path).size() > 0) return path;
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << header;
    std::mt19937 rng(7);
    std::vector<char> buf;
    buf.reserve(1 << 22);
    char line[128];
    for (qint64 i = 0; i < kPoints; ++i) {
        const Point pt = pointAt(rng);
        if (binary) {
            char rec[15];
            std::memcpy(rec, &pt.x, 4);
            std::memcpy(rec + 4, &pt.y, 4);
            std::memcpy(rec + 8, &pt.z, 4);
            rec[12] = char(pt.r);
            rec[13] = char(pt.g);
            rec[14] = char(pt.b);
            buf.insert(buf.end(), rec, rec + 15);
        } else {
            char* p = line;
            p = putFixed(p, pt.x);
            *p++ = sep;
            p = putFixed(p, pt.y);
            *p++ = sep;
            p = putFixed(p, pt.z);
            if (colours) {
                for (int c : {pt.r, pt.g, pt.b}) {
                    *p++ = sep;
                    p = putInt(p, c);
                }
            }
            *p++ = '\n';
            buf.insert(buf.end(), line, p);
        }
        if (buf.size() > (1u << 22) - 128) {
            out.write(buf.data(), std::streamsize(buf.size()));
            buf.clear();
        }
    }
    out.write(buf.data(), std::streamsize(buf.size()));
    return path;
}

std::string plyHeader(const char* format)
{
    return std::string("ply\nformat ") + format + " 1.0\nelement vertex " + std::to_string(kPoints)
        + "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\nproperty uchar green\n"
          "property uchar blue\nend_header\n";
}

QString binaryPly() { return makeFile("binary.ply", plyHeader("binary_little_endian"), true, ' ', true); }
QString asciiPly() { return makeFile("ascii.ply", plyHeader("ascii"), false, ' ', true); }
QString xyzFile() { return makeFile("points.xyz", "", false, ' ', false); }
QString csvFile() { return makeFile("points.csv", "x,y,z\n", false, ',', false); }

template <typename Read>
void runRead(benchmark::State& state, const QString& path, Read read)
{
    const qint64 bytes = QFileInfo(path).size();
    long peak = 0;
    double cloudMB = 0;
    for (auto _ : state) {
        const long before = statusKiB("VmRSS:");
        resetPeak();
        QString error;
        std::optional<PointCloud> cloud = read(path, &error);
        peak = std::max(peak, statusKiB("VmHWM:") - before);
        if (!cloud || cloud->pointCount() != std::size_t(kPoints)) {
            state.SkipWithError(qPrintable(QStringLiteral("read failed: %1").arg(error)));
            return;
        }
        cloudMB = double(cloud->positions.size() * 4 + cloud->colors.size()) / 1e6;
        benchmark::DoNotOptimize(cloud->boundsMax);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["file_MB"] = double(bytes) / 1e6;
    state.counters["cloud_MB"] = cloudMB;
    state.counters["peak_MB"] = double(peak) / 1024.0;
}

void BM_RawReadLoop(benchmark::State& state)
{
    const QString path = binaryPly();
    const qint64 bytes = QFileInfo(path).size();
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
        qint64 total = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n <= 0) break;
            total += n;
            benchmark::DoNotOptimize(buf.data());
        }
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_BinaryPly(benchmark::State& state)
{
    qint64 calls = 0;
    runRead(state, binaryPly(), [&calls](const QString& p, QString* e) {
        return readPly(p, e, [&calls](qint64, qint64) { return ++calls > 0; });
    });
    state.counters["progress_calls"] = benchmark::Counter(double(calls), benchmark::Counter::kAvgIterations);
}

void BM_AsciiPly(benchmark::State& state)
{
    runRead(state, asciiPly(), [](const QString& p, QString* e) { return readPly(p, e, ProgressCallback()); });
}

void BM_Xyz(benchmark::State& state)
{
    runRead(state, xyzFile(), [](const QString& p, QString* e) { return loadPointCloud(p, e); });
}

// As the import road reads: a coordinate shift that looks at the first point and, the cloud lying
// near the origin, subtracts nothing.
CoordinateShift importShift()
{
    return CoordinateShift({{0.0, 0.0, 0.0}}, CoordinateShift::kExactLimit, CoordinateShift::kOffsetStep);
}

void BM_BinaryPly_Import(benchmark::State& state)
{
    runRead(state, binaryPly(), [](const QString& p, QString* e) {
        CoordinateShift shift = importShift();
        return readPly(p, e, ProgressCallback(), &shift);
    });
}

void BM_Xyz_Import(benchmark::State& state)
{
    runRead(state, xyzFile(), [](const QString& p, QString* e) {
        CoordinateShift shift = importShift();
        return loadPointCloud(p, e, ProgressCallback(), &shift);
    });
}

void BM_Csv(benchmark::State& state)
{
    runRead(state, csvFile(), [](const QString& p, QString* e) { return loadPointCloud(p, e); });
}

}  // namespace

BENCHMARK(BM_RawReadLoop)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BinaryPly)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_AsciiPly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Xyz)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Csv)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BinaryPly_Import)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Xyz_Import)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
