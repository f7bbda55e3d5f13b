// The whole STEP reader (parse, units, products, shape builder with face tessellation, PMI)
// against reading the same bytes from disk, side by side: on the largest sample file when the
// reference data lies beside the checkout, and on a synthetic part made here: a styled solid
// whose shell is a plate of planar faces sharing their edges, one in eight with a round hole.
// Files are written once to /tmp and then read from the page cache.
#include "io/cad/StepReader.h"

#include "BenchFiles.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace {

QByteArray syntheticPart(int faces)
{
    // Rounds to the nearest square grid, at least one cell wide: 10000 faces give k = 100 exactly,
    // while 100000 give k = 316 and so 316 * 316 = 99856 faces.
    const int k = std::max(1, int(std::lround(std::sqrt(double(faces)))));
    QByteArray out;
    // Room for about 1000 bytes a face is taken at once, so that appending entity by entity
    // doesn't keep regrowing a buffer of many megabytes.
    out.reserve(qsizetype(k) * k * 1000);
    out += "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n";
    int id = 0;
    // Appends one entity and returns its number for later references. Calls may be nested: an
    // argument is complete before the outer body runs, so an inner entity is written first and has
    // the lower number. Entities that are referred to thus stand before those that refer to them.
    auto add = [&](const QByteArray& body) {
        out += '#' + QByteArray::number(++id) + '=' + body + ";\n";
        return id;
    };
    auto r = [](int i) { return "#" + QByteArray::number(i); };
    auto n = [](double v) { return QByteArray::number(v, 'f', 3); };
    auto point = [&](double x, double y) { return add("CARTESIAN_POINT('',(" + n(x) + "," + n(y) + ",0.))"); };
    const int unit = add("(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.))");
    const int context = add("(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((" + r(unit) +
                            "))REPRESENTATION_CONTEXT('',''))");
    const int dx = add("DIRECTION('',(1.,0.,0.))"), dy = add("DIRECTION('',(0.,1.,0.))"), dz = add("DIRECTION('',(0.,0.,1.))");
    const int vx = add("VECTOR(''," + r(dx) + ",1.)"), vy = add("VECTOR(''," + r(dy) + ",1.)");
    const int origin = add("AXIS2_PLACEMENT_3D(''," + r(point(0, 0)) + "," + r(dz) + "," + r(dx) + ")");
    const int plane = add("PLANE(''," + r(origin) + ")");
    // Corners of the grid row by row, 10 units apart: corner (i, j) sits at j * (k + 1) + i,
    // because k cells in a row need k + 1 corners.
    std::vector<int> vertex(std::size_t((k + 1) * (k + 1)));
    for (int j = 0; j <= k; ++j)
        for (int i = 0; i <= k; ++i) vertex[std::size_t(j * (k + 1) + i)] = add("VERTEX_POINT(''," + r(point(10.0 * i, 10.0 * j)) + ")");
    auto V = [&](int i, int j) { return vertex[std::size_t(j * (k + 1) + i)]; };
    // The two edge arrays have different strides. Horizontal edges come k to a row in k + 1 rows,
    // vertical ones k + 1 to a row in k rows; mixing up the strides would join the wrong edges
    // without an index error, as both arrays have the same size.
    std::vector<int> h(std::size_t(k * (k + 1))), v(std::size_t((k + 1) * k));
    for (int j = 0; j <= k; ++j)
        for (int i = 0; i < k; ++i)
            h[std::size_t(j * k + i)] = add("EDGE_CURVE(''," + r(V(i, j)) + "," + r(V(i + 1, j)) + "," +
                                            r(add("LINE(''," + r(point(10.0 * i, 10.0 * j)) + "," + r(vx) + ")")) + ",.T.)");
    for (int j = 0; j < k; ++j)
        for (int i = 0; i <= k; ++i)
            v[std::size_t(j * (k + 1) + i)] = add("EDGE_CURVE(''," + r(V(i, j)) + "," + r(V(i, j + 1)) + "," +
                                                  r(add("LINE(''," + r(point(10.0 * i, 10.0 * j)) + "," + r(vy) + ")")) + ",.T.)");
    QByteArray faceList;
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i) {
            // Each use of an edge gets its own oriented wrapper around the shared curve. The four
            // calls in the loop below may run in any order, which changes the entity numbers but
            // not what they refer to.
            auto oe = [&](int edge, bool forward) { return r(add("ORIENTED_EDGE('',*,*," + r(edge) + (forward ? ",.T.)" : ",.F.)"))); };
            // Bottom and right edge forward, top and left backward: cell (0, 0) runs (0,0),
            // (10,0), (10,10), (0,10), which is counter-clockwise about the plane's +Z. The top
            // edge used backward here is the bottom edge used forward by the cell above, so
            // neighbours share it in opposite directions.
            const QByteArray loop = "(" + oe(h[std::size_t(j * k + i)], true) + "," + oe(v[std::size_t(j * (k + 1) + i + 1)], true) +
                                    "," + oe(h[std::size_t((j + 1) * k + i)], false) + "," + oe(v[std::size_t(j * (k + 1) + i)], false) + ")";
            QByteArray bounds = r(add("FACE_OUTER_BOUND(''," + r(add("EDGE_LOOP(''," + loop + ")")) + ",.T.)"));
            // Cells 3, 11, 19 and so on get a hole, 1250 of them for k = 100. A grid of one cell
            // has none.
            if ((j * k + i) % 8 == 3) {
                // The circle has its centre in the middle of the 10 by 10 cell and radius 2, so it
                // stays clear of the border.
                const int centre = add("AXIS2_PLACEMENT_3D(''," + r(point(10.0 * i + 5, 10.0 * j + 5)) + "," + r(dz) + "," + r(dx) + ")");
                // The one vertex must lie on the circle: in cell (0, 0) the centre is (5, 5) and
                // the vertex (7, 5), exactly the radius away. It serves as both start and end of
                // the closed edge.
                const int hv = add("VERTEX_POINT(''," + r(point(10.0 * i + 7, 10.0 * j + 5)) + ")");
                const int he = add("EDGE_CURVE(''," + r(hv) + "," + r(hv) + "," + r(add("CIRCLE(''," + r(centre) + ",2.)")) + ",.T.)");
                // Taken backward, so that the hole turns against the outer loop.
                bounds += "," + r(add("FACE_BOUND(''," + r(add("EDGE_LOOP('',(" + oe(he, false) + "))")) + ",.T.)"));
            }
            faceList += (faceList.isEmpty() ? "" : ",") + r(add("ADVANCED_FACE('',(" + bounds + ")," + r(plane) + ",.T.)"));
        }
    const int shell = add("CLOSED_SHELL('',(" + faceList + "))");
    const int solid = add("MANIFOLD_SOLID_BREP('Plate'," + r(shell) + ")");
    const int colour = add("COLOUR_RGB('',0.2,0.4,0.8)");
    const int fill = add("FILL_AREA_STYLE('',(" + r(add("FILL_AREA_STYLE_COLOUR(''," + r(colour) + ")")) + "))");
    const int side = add("SURFACE_SIDE_STYLE('',(" + r(add("SURFACE_STYLE_FILL_AREA(" + r(fill) + ")")) + "))");
    // The end of the style chain: colour, fill, surface side and usage are wrapped in one another,
    // and this item ties them to the solid.
    add("STYLED_ITEM('',(" + r(add("PRESENTATION_STYLE_ASSIGNMENT((" + r(add("SURFACE_STYLE_USAGE(.BOTH.," + r(side) + ")")) + "))")) +
        ")," + r(solid) + ")");
    // Joins the solid to the context that holds the millimetre unit; this is where the coordinates
    // get their scale.
    add("ADVANCED_BREP_SHAPE_REPRESENTATION('Plate',(" + r(origin) + "," + r(solid) + ")," + r(context) + ")");
    out += "ENDSEC;\nEND-ISO-10303-21;\n";
    return out;
}

QString syntheticPath(int faces)
{
    // The face count is part of the name, so that the sizes don't overwrite one another.
    return benchfiles::writtenOnce(QStringLiteral("vastrel-bench-step-reader-%1").arg(faces), QStringLiteral(".stp"),
                                   [faces] { return syntheticPart(faces); });
}

QString largestSample() { return benchfiles::largestSample(QStringLiteral("step")); }

void readBytes(benchmark::State& state, const QString& path)
{
    qint64 bytes = 0;
    for (auto _ : state) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return state.SkipWithError("cannot open the file");
        const QByteArray data = f.readAll();
        benchmark::DoNotOptimize(data.constData());
        // Holds the size of one read; the total is worked out after the loop from the number of
        // iterations.
        bytes = data.size();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void readModel(benchmark::State& state, const QString& path, double faces)
{
    const qint64 bytes = QFileInfo(path).size();
    std::size_t triangles = 0;
    for (auto _ : state) {
        // A fresh mesh for each iteration, so that no iteration profits from memory kept by the
        // one before; building and freeing it is part of the time.
        CadMesh mesh;
        QString error;
        if (!readStep(path, mesh, &error)) return state.SkipWithError(qPrintable(error));
        triangles = std::size_t(mesh.triangleIndices.size() / 3);
        benchmark::DoNotOptimize(mesh.meshVertices.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["triangles"] = double(triangles);
    // The count is for one iteration, and the flag makes the library scale it by the iterations
    // before dividing by time: 10000 faces in half a second show as 20000 faces/s. A count of 0
    // leaves the counter out.
    if (faces > 0) state.counters["faces/s"] = benchmark::Counter(faces, benchmark::Counter::kIsIterationInvariantRate);
}

// Counts the keyword in the raw bytes without parsing, so it is an estimate for the rate alone. A
// file that can't be opened gives 0, which makes readModel drop the rate.
double sampleFaces(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return double(f.readAll().count("ADVANCED_FACE"));
}

void BM_SyntheticBytes(benchmark::State& s) { readBytes(s, syntheticPath(int(s.range(0)))); }
void BM_SyntheticReadStep(benchmark::State& s) { readModel(s, syntheticPath(int(s.range(0))), double(s.range(0))); }

void BM_SampleBytes(benchmark::State& s)
{
    const QString path = largestSample();
    if (path.isEmpty()) return s.SkipWithError("sample files not found beside the checkout");
    readBytes(s, path);
}

void BM_SampleReadStep(benchmark::State& s)
{
    const QString path = largestSample();
    if (path.isEmpty()) return s.SkipWithError("sample files not found beside the checkout");
    // sampleFaces reads the whole file before readModel starts its loop, so the first timed read
    // already finds it in the page cache.
    readModel(s, path, sampleFaces(path));
}

// Every STEP file of the samples and the further real files, one benchmark each, named after the
// file, so that a change to the tessellation can be timed on the files it matters to.
int registerSampleFiles()
{
    const QString env = qEnvironmentVariable("VASTREL_SHARED_DIR");
    const QString root = (env.isEmpty() ? QStringLiteral(VASTREL_BENCH_SOURCE_DIR "/../shared") : env) + QStringLiteral("/samples/");
    int count = 0;
    // A folder that doesn't exist lists no files and so adds no benchmarks. Sorting by name keeps
    // the order the same from run to run.
    for (const QString& folder : {QStringLiteral("step"), QStringLiteral("cad-extra/step")})
        for (const QFileInfo& fi : QDir(root + folder).entryInfoList(QDir::Files, QDir::Name)) {
            const QString path = fi.filePath();
            const std::string name = ("BM_SampleFile/" + fi.fileName()).toStdString();
            // The path is captured by value because the benchmark runs long after this function
            // has returned.
            benchmark::RegisterBenchmark(name.c_str(),
                                         [path](benchmark::State& s) { readModel(s, path, sampleFaces(path)); })
                ->Unit(benchmark::kMillisecond);
            ++count;
        }
    return count;
}

// The initialiser does the registering: it runs before main, so the benchmarks are known by the
// time the command line and its filter are read.
const int sampleFileBenchmarks = registerSampleFiles();

}  // namespace

BENCHMARK(BM_SyntheticBytes)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyntheticReadStep)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleReadStep)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
