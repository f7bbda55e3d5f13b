/*
 * Measures time and peak memory of the two readers of session files, the full session reader and
 * the point scan, on two files of about 100 MiB in the temporary folder. runRead writes a file
 * when it is missing or too short, then resets the process's memory peak, reads, and records how
 * far the peak rose. The four benchmarks are the pairings of two file contents with two readers,
 * and those with the same content share one file.
 */
#include "io/pointcloud/XitPointScan.h"
#include "io/pointcloud/XitSessionReader.h"
#include "tests/io/pointcloud/XitBuilder.h"

#include <QDir>
#include <QFile>
#include "BenchMemory.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <random>
#include <string>

// Reading or refusing 100 MB session files: random bytes, and one valid block repeated. Reports
// the peak resident memory of each read (the peak is reset before it) against the file size.
namespace {

constexpr qint64 kFileSize = 100ll * 1024 * 1024;

QString tempPath(const char* name)
{
    return QDir::tempPath() + QStringLiteral("/vastrel-bench-") + QLatin1String(name);
}

// Fills the file in chunks of about 1 MiB, so the benchmark itself doesn't hold 100 MiB. `unit`
// matters only when `random` is false, and must then not be empty, or the chunk would never fill
// up.
void writeFile(const QString& path, const QByteArray& unit, bool random)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (random) {
        // The fixed seed gives the same bytes each time, so runs can be compared.
        std::mt19937_64 rng(7);
        QByteArray chunk(1 << 20, '\0');
        for (qint64 done = 0; done < kFileSize; done += chunk.size()) {
            for (int i = 0; i < chunk.size(); i += 8) {
                const std::uint64_t v = rng();
                std::memcpy(chunk.data() + i, &v, 8);
            }
            f.write(chunk);
        }
        return;
    }
    QByteArray chunk;
    // The chunk grows by whole units until it reaches 1 MiB, so no block is cut, neither at a
    // chunk's border nor at the end. The file may therefore end up somewhat larger than kFileSize.
    while (chunk.size() < (1 << 20))
        chunk.append(unit);
    for (qint64 done = 0; done < kFileSize; done += chunk.size())
        f.write(chunk);
}

QByteArray validBlock()
{
    using namespace xitbuild;
    // The builder appends in the order of the calls, so that order is the byte layout; moving a
    // call changes the block.
    XitBuilder b;
    b.zeros(4).object("Collection", "Pts", 1);
    for (int i = 0; i < 4; ++i)
        b.target(QStringLiteral("T%1").arg(i), i + 1.5, 2.5, 3.5);
    b.zeros(2).object("Cylinder", "Cyl1", 9).created().zeros(20).fitBlock(
        {"Cylinder Fit Results", "Translation: x = 1, y = 2, z = 3", "Radius = 5", "Length = 20",
         "Rotation: rx = 90, ry = 0, rz = 0"});
    b.zeros(2).object("Container", "CylPts", 9).zeros(4).u16(2).target("C1", 1, 1, 1).target("C2", 2, 2, 2);
    b.zeros(4).string("Sph9").zeros(30).created().fitBlock({"Ball Fit Results", "Center: x=9,y=9,z=9", "Radius=3"});
    b.refObject(25, 6, "Frm1").createdWithMatrix(frameRows(1, 2, 3), 0, 0);
    b.zeros(2).object("Circle", "K1", 9).createdWithMatrix(frameRows(4, 5, 6), 4, 90);
    b.zeros(2).object("PointToObjectRel", "R", 5).zeros(16).i32be(5).i32be(7);
    return b.data;
}



void runRead(benchmark::State& state, const char* name, bool random, bool session)
{
    const QString path = tempPath(name);
    // A file of at least full size is used again, a shorter one, such as after an interrupted
    // write, is made anew. After a change to validBlock the old file must be deleted, or it is
    // still the one read.
    if (!QFile::exists(path) || QFile(path).size() < kFileSize)
        writeFile(path, validBlock(), random);
    long peak = 0;
    std::size_t points = 0;
    for (auto _ : state) {
        benchmem::resetPeak();
        // Taken right after the reset, so the difference below is what this read adds to the
        // memory already in use.
        const long before = benchmem::peakKiB();
        if (session) {
            XitSession s;
            QString error;
            // The result isn't checked, because refusing a file is one of the cases to measure.
            readXitSession(path, s, &error);
            points = s.cloud.pointCount();
            state.counters["figures"] = double(s.figures.size());
        } else {
            const std::optional<PointCloud> cloud = readXitPoints(path, nullptr);
            // A refused file counts as 0 points and doesn't fail the benchmark.
            points = cloud ? cloud->pointCount() : 0;
        }
        peak = std::max(peak, benchmem::peakKiB() - before);
    }
    state.counters["points"] = double(points);
    state.counters["peak_MiB"] = double(peak) / 1024.0;
    state.counters["file_MiB"] = double(kFileSize) / (1024.0 * 1024.0);
}

void BM_SessionRandom(benchmark::State& s) { runRead(s, "random.xit", true, true); }
void BM_SessionRepeated(benchmark::State& s) { runRead(s, "repeated.xit", false, true); }
void BM_PointScanRandom(benchmark::State& s) { runRead(s, "random.xit", true, false); }
void BM_PointScanRepeated(benchmark::State& s) { runRead(s, "repeated.xit", false, false); }

}  // namespace

// One iteration is enough for a file of this size, and the peak then belongs to a single read.
BENCHMARK(BM_SessionRandom)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SessionRepeated)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PointScanRandom)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PointScanRepeated)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
