// Reading speed of the PCD, OBJ-vertex and PTX readers on generated 10-million-point files (made
// once in /tmp, read from the page cache), against one plain read loop over the same bytes. The
// _Import rows read as the import road does, with a coordinate shift that looks at the first point
// and finds nothing to subtract; the _Utm row reads a scan placed at UTM coordinates, which the
// shift brings back near the origin.
#include "io/pointcloud/ObjVertexReader.h"
#include "io/pointcloud/PcdReader.h"
#include "io/pointcloud/PtxReader.h"

#include "tests/common/LzfEncoder.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr long kPoints = 10'000'000;

float coordinate(long i, int axis) { return float((i * (7 + axis * 3)) % 100003) * 0.001f - 50.0f; }

QString makeFile(const char* name, void (*writer)(std::FILE*))
{
    const QString path = QStringLiteral("/tmp/vastrel-bench-readers-b-%1").arg(QLatin1String(name));
    if (QFileInfo(path).size() > 0) return path;
    std::FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!f) return path;
    writer(f);
    std::fclose(f);
    return path;
}

void writeBinaryPcd(std::FILE* f)
{
    std::fprintf(f, "VERSION 0.7\nFIELDS x y z rgb\nSIZE 4 4 4 4\nTYPE F F F U\nCOUNT 1 1 1 1\nWIDTH %ld\n"
                    "HEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS %ld\nDATA binary\n", kPoints, kPoints);
    std::vector<char> chunk;
    for (long i = 0; i < kPoints; ++i) {
        float r[3] = {coordinate(i, 0), coordinate(i, 1), coordinate(i, 2)};
        const std::uint32_t rgb = std::uint32_t(i * 2654435761u) & 0xffffffu;
        char rec[16];
        std::memcpy(rec, r, 12);
        std::memcpy(rec + 12, &rgb, 4);
        chunk.insert(chunk.end(), rec, rec + 16);
        if (chunk.size() >= (1u << 20)) {
            std::fwrite(chunk.data(), 1, chunk.size(), f);
            chunk.clear();
        }
    }
    std::fwrite(chunk.data(), 1, chunk.size(), f);
}

// The same points as writeBinaryPcd, field-major and LZF-compressed.
void writeCompressedPcd(std::FILE* f)
{
    std::fprintf(f, "VERSION 0.7\nFIELDS x y z rgb\nSIZE 4 4 4 4\nTYPE F F F U\nCOUNT 1 1 1 1\nWIDTH %ld\n"
                    "HEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS %ld\nDATA binary_compressed\n", kPoints, kPoints);
    std::vector<std::uint32_t> columns(std::size_t(kPoints) * 4);
    for (long i = 0; i < kPoints; ++i) {
        for (int a = 0; a < 3; ++a) {
            const float v = coordinate(i, a);
            std::memcpy(&columns[std::size_t(a * kPoints + i)], &v, 4);
        }
        columns[std::size_t(3 * kPoints + i)] = std::uint32_t(i * 2654435761u) & 0xffffffu;
    }
    const auto packed = lzfencoder::compress(reinterpret_cast<const unsigned char*>(columns.data()), columns.size() * 4);
    const std::uint32_t sizes[2] = {std::uint32_t(packed.size()), std::uint32_t(columns.size() * 4)};
    std::fwrite(sizes, 4, 2, f);
    std::fwrite(packed.data(), 1, packed.size(), f);
}

void writeObj(std::FILE* f)
{
    std::fprintf(f, "# generated\no cloud\n");
    for (long i = 0; i < kPoints; ++i)
        std::fprintf(f, "v %.4f %.4f %.4f %.4f %.4f %.4f\n", coordinate(i, 0), coordinate(i, 1), coordinate(i, 2),
                     double(i % 256) / 255.0, double((i / 7) % 256) / 255.0, double((i / 13) % 256) / 255.0);
}

void writePtx(std::FILE* f)
{
    std::fprintf(f, "1000\n%ld\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n10 20 30 1\n",
                 kPoints / 1000);
    for (long i = 0; i < kPoints; ++i)
        std::fprintf(f, "%.6f %.6f %.6f %.6f %ld %ld %ld\n", coordinate(i, 0), coordinate(i, 1), coordinate(i, 2),
                     0.5, i % 256, (i / 7) % 256, (i / 13) % 256);
}

// The same scan placed by its transform at a UTM easting and northing.
void writePtxUtm(std::FILE* f)
{
    std::fprintf(f, "1000\n%ld\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n289814.15 4320978.61 170.58 1\n",
                 kPoints / 1000);
    for (long i = 0; i < kPoints; ++i)
        std::fprintf(f, "%.6f %.6f %.6f %.6f %ld %ld %ld\n", coordinate(i, 0), coordinate(i, 1), coordinate(i, 2),
                     0.5, i % 256, (i / 7) % 256, (i / 13) % 256);
}

void report(benchmark::State& state, const QString& path)
{
    const double bytes = double(QFileInfo(path).size());
    state.SetBytesProcessed(std::int64_t(bytes) * std::int64_t(state.iterations()));
    state.counters["MB"] = bytes / 1e6;
}

template <std::optional<PointCloud> (*Read)(const QString&, QString*, CoordinateShift*, const ProgressCallback&)>
void readWith(benchmark::State& state, const QString& path, bool importRoad = false)
{
    for (auto _ : state) {
        QString error;
        CoordinateShift shift({{0.0, 0.0, 0.0}}, CoordinateShift::kExactLimit, CoordinateShift::kOffsetStep);
        auto cloud = Read(path, &error, importRoad ? &shift : nullptr, ProgressCallback());
        if (!cloud || cloud->pointCount() != std::size_t(kPoints)) {
            state.SkipWithError(qPrintable(QStringLiteral("read failed: ") + error));
            return;
        }
        benchmark::DoNotOptimize(cloud->positions.constData());
    }
    report(state, path);
}

void rawRead(benchmark::State& state, const QString& path)
{
    std::vector<char> buffer(std::size_t(4) << 20);
    for (auto _ : state) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot open");
            return;
        }
        qint64 total = 0;
        for (qint64 n; (n = f.read(buffer.data(), qint64(buffer.size()))) > 0;) total += n;
        benchmark::DoNotOptimize(total);
    }
    report(state, path);
}

void BM_RawRead_BinaryPcd(benchmark::State& s) { rawRead(s, makeFile("binary.pcd", writeBinaryPcd)); }
void BM_ReadPcd_Binary(benchmark::State& s) { readWith<readPcd>(s, makeFile("binary.pcd", writeBinaryPcd)); }
void BM_ReadPcd_Compressed(benchmark::State& s)
{
    readWith<readPcd>(s, makeFile("compressed.pcd", writeCompressedPcd));
}
void BM_ReadObj_Ascii(benchmark::State& s) { readWith<readObjVertices>(s, makeFile("vertices.obj", writeObj)); }
void BM_ReadPtx_Ascii(benchmark::State& s) { readWith<readPtx>(s, makeFile("scan.ptx", writePtx)); }
void BM_ReadPcd_Binary_Import(benchmark::State& s)
{
    readWith<readPcd>(s, makeFile("binary.pcd", writeBinaryPcd), true);
}
void BM_ReadPtx_Ascii_Import(benchmark::State& s) { readWith<readPtx>(s, makeFile("scan.ptx", writePtx), true); }
void BM_ReadPtx_Ascii_Utm(benchmark::State& s) { readWith<readPtx>(s, makeFile("scan-utm.ptx", writePtxUtm), true); }

}  // namespace

BENCHMARK(BM_RawRead_BinaryPcd)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadPcd_Binary)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadPcd_Compressed)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadObj_Ascii)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReadPtx_Ascii)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReadPcd_Binary_Import)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadPtx_Ascii_Import)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReadPtx_Ascii_Utm)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
