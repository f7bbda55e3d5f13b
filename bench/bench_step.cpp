// STEP parse and face tessellation against reading the same bytes into memory, side by side: a
// synthetic sheet of planar faces that share their vertices and edges like a real B-rep (a
// quarter of them with a round hole, one in fifty a half cylinder), at several sizes to
// show that the cost grows linearly, and the largest sample file when the reference data lies
// beside the checkout. Files are written once to /tmp and then read from the page cache.
#include "io/cad/StepFaceSweep.h"
#include "io/cad/StepParser.h"

#include "BenchFiles.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <cstdio>

namespace {

// A grid of k x k faces in the plane z = 0 (k*k rounded to the requested count).
QByteArray syntheticStep(int faces)
{
    const int k = std::max(1, int(std::lround(std::sqrt(double(faces)))));
    QByteArray out;
    out.reserve(qsizetype(faces) * 900);
    out += "ISO-10303-21;\nHEADER;\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\nDATA;\n";
    int id = 0;
    auto add = [&](const QByteArray& body) {
        out += '#';
        out += QByteArray::number(++id);
        out += '=';
        out += body;
        out += ";\n";
        return id;
    };
    auto r = [](int i) { return "#" + QByteArray::number(i); };
    auto n = [](double v) { return QByteArray::number(v, 'f', 4); };
    const int dx = add("DIRECTION('',(1.,0.,0.))"), dy = add("DIRECTION('',(0.,1.,0.))"), dz = add("DIRECTION('',(0.,0.,1.))");
    const int vx = add("VECTOR('',#" + QByteArray::number(dx) + ",1.)"), vy = add("VECTOR('',#" + QByteArray::number(dy) + ",1.)");
    const int origin = add("CARTESIAN_POINT('',(0.,0.,0.))");
    const int plane = add("PLANE(''," + r(add("AXIS2_PLACEMENT_3D(''," + r(origin) + "," + r(dz) + "," + r(dx) + ")")) + ")");
    std::vector<int> vertex((k + 1) * (k + 1));
    for (int j = 0; j <= k; ++j)
        for (int i = 0; i <= k; ++i)
            vertex[std::size_t(j * (k + 1) + i)] = add("VERTEX_POINT(''," + r(add("CARTESIAN_POINT('',(" + n(10.0 * i) + "," + n(10.0 * j) + ",0.))")) + ")");
    auto V = [&](int i, int j) { return vertex[std::size_t(j * (k + 1) + i)]; };
    // Horizontal edge (i, j)-(i+1, j) and vertical edge (i, j)-(i, j+1), each on its own line.
    std::vector<int> hEdge(std::size_t(k * (k + 1))), vEdge(std::size_t((k + 1) * k));
    for (int j = 0; j <= k; ++j)
        for (int i = 0; i < k; ++i) {
            const int line = add("LINE(''," + r(add("CARTESIAN_POINT('',(" + n(10.0 * i) + "," + n(10.0 * j) + ",0.))")) + "," + r(vx) + ")");
            hEdge[std::size_t(j * k + i)] = add("EDGE_CURVE(''," + r(V(i, j)) + "," + r(V(i + 1, j)) + "," + r(line) + ",.T.)");
        }
    for (int j = 0; j < k; ++j)
        for (int i = 0; i <= k; ++i) {
            const int line = add("LINE(''," + r(add("CARTESIAN_POINT('',(" + n(10.0 * i) + "," + n(10.0 * j) + ",0.))")) + "," + r(vy) + ")");
            vEdge[std::size_t(j * (k + 1) + i)] = add("EDGE_CURVE(''," + r(V(i, j)) + "," + r(V(i, j + 1)) + "," + r(line) + ",.T.)");
        }
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i) {
            const int e0 = add("ORIENTED_EDGE('',*,*," + r(hEdge[std::size_t(j * k + i)]) + ",.T.)");
            const int e1 = add("ORIENTED_EDGE('',*,*," + r(vEdge[std::size_t(j * (k + 1) + i + 1)]) + ",.T.)");
            const int e2 = add("ORIENTED_EDGE('',*,*," + r(hEdge[std::size_t((j + 1) * k + i)]) + ",.F.)");
            const int e3 = add("ORIENTED_EDGE('',*,*," + r(vEdge[std::size_t(j * (k + 1) + i)]) + ",.F.)");
            const int bound = add("FACE_OUTER_BOUND(''," + r(add("EDGE_LOOP('',(" + r(e0) + "," + r(e1) + "," + r(e2) + "," + r(e3) + "))")) + ",.T.)");
            const int cell = j * k + i;
            if (cell % 50 == 49) {
                // A half cylinder of radius 5 over the cell, on its two horizontal edges; its arcs
                // run against their circles.
                auto place = [&](double x) {
                    return add("AXIS2_PLACEMENT_3D(''," + r(add("CARTESIAN_POINT('',(" + n(x) + "," + n(10.0 * j + 5) + ",0.))")) + "," + r(dx) + "," + r(dy) + ")");
                };
                const int cyl = add("CYLINDRICAL_SURFACE(''," + r(place(10.0 * i)) + ",5.)");
                const int arc0 = add("EDGE_CURVE(''," + r(V(i, j)) + "," + r(V(i, j + 1)) + "," + r(add("CIRCLE(''," + r(place(10.0 * i)) + ",5.)")) + ",.F.)");
                const int arc1 = add("EDGE_CURVE(''," + r(V(i + 1, j)) + "," + r(V(i + 1, j + 1)) + "," + r(add("CIRCLE(''," + r(place(10.0 * i + 10)) + ",5.)")) + ",.F.)");
                const int a1 = add("ORIENTED_EDGE('',*,*," + r(arc1) + ",.T.)"), a0 = add("ORIENTED_EDGE('',*,*," + r(arc0) + ",.F.)");
                const int loop = add("EDGE_LOOP('',(" + r(e0) + "," + r(a1) + "," + r(e2) + "," + r(a0) + "))");
                add("ADVANCED_FACE('',(" + r(add("FACE_OUTER_BOUND(''," + r(loop) + ",.T.)")) + ")," + r(cyl) + ",.T.)");
                continue;
            }
            if (cell % 4 == 1) {
                const int centre = add("AXIS2_PLACEMENT_3D(''," + r(add("CARTESIAN_POINT('',(" + n(10.0 * i + 5) + "," + n(10.0 * j + 5) + ",0.))")) + "," + r(dz) + "," + r(dx) + ")");
                const int circle = add("CIRCLE(''," + r(centre) + ",2.)");
                const int hv = add("VERTEX_POINT(''," + r(add("CARTESIAN_POINT('',(" + n(10.0 * i + 7) + "," + n(10.0 * j + 5) + ",0.))")) + ")");
                const int he = add("EDGE_CURVE(''," + r(hv) + "," + r(hv) + "," + r(circle) + ",.T.)");
                const int hole = add("FACE_BOUND(''," + r(add("EDGE_LOOP('',(" + r(add("ORIENTED_EDGE('',*,*," + r(he) + ",.F.)")) + "))")) + ",.T.)");
                add("ADVANCED_FACE('',(" + r(bound) + "," + r(hole) + ")," + r(plane) + ",.T.)");
                continue;
            }
            add("ADVANCED_FACE('',(" + r(bound) + ")," + r(plane) + ",.T.)");
        }
    out += "ENDSEC;\nEND-ISO-10303-21;\n";
    return out;
}

QString syntheticPath(int faces)
{
    return benchfiles::writtenOnce(QStringLiteral("vastrel-bench-step-%1").arg(faces), QStringLiteral(".stp"),
                                   [faces] { return syntheticStep(faces); });
}

QString largestSample() { return benchfiles::largestSample(QStringLiteral("step")); }

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What reading the file costs before any parsing: the baseline the figures below compare with.
void readIntoMemory(benchmark::State& state, const QString& path)
{
    qint64 bytes = 0;
    for (auto _ : state) {
        const QByteArray data = readAll(path);
        benchmark::DoNotOptimize(data.constData());
        bytes = data.size();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

void parse(benchmark::State& state, const QString& path, bool tessellate)
{
    qint64 bytes = 0;
    std::size_t entities = 0, triangles = 0;
    for (auto _ : state) {
        const QByteArray data = readAll(path);
        bytes = data.size();
        qsizetype b, e;
        if (!findStepDataSection(data, b, e)) {
            state.SkipWithError("no DATA section");
            return;
        }
        const StepStore store = StepStore::fromDataSection(data.mid(b, e - b));
        entities = store.entities.size();
        if (tessellate) {
            CadMesh mesh;
            tessellateAllStepFaces(store, mesh);
            triangles = std::size_t(mesh.triangleIndices.size() / 3);
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["entities"] = double(entities);
    if (tessellate) state.counters["triangles"] = double(triangles);
}

void BM_SyntheticRead(benchmark::State& s) { readIntoMemory(s, syntheticPath(int(s.range(0)))); }
void BM_SyntheticParse(benchmark::State& s) { parse(s, syntheticPath(int(s.range(0))), false); }
void BM_SyntheticParseTessellate(benchmark::State& s) { parse(s, syntheticPath(int(s.range(0))), true); }

void BM_SampleRead(benchmark::State& s)
{
    const QString path = largestSample();
    if (path.isEmpty()) return s.SkipWithError("sample files not found beside the checkout");
    readIntoMemory(s, path);
}

void BM_SampleParse(benchmark::State& s)
{
    const QString path = largestSample();
    if (path.isEmpty()) return s.SkipWithError("sample files not found beside the checkout");
    parse(s, path, false);
}

void BM_SampleParseTessellate(benchmark::State& s)
{
    const QString path = largestSample();
    if (path.isEmpty()) return s.SkipWithError("sample files not found beside the checkout");
    parse(s, path, true);
}

// The parsed store's bytes against the file's, for the synthetic sheet and every STEP file of
// the reference data (samples/step and cad-extra/step): the worst ratio and the total.
void BM_StoreBytesPerFileByte(benchmark::State& state)
{
    QStringList paths{syntheticPath(25000)};
    const QString env = qEnvironmentVariable("VASTREL_SHARED_DIR");
    const QString shared = env.isEmpty() ? QStringLiteral(VASTREL_BENCH_SOURCE_DIR "/../shared") : env;
    for (const QString& folder : {QStringLiteral("/samples/step"), QStringLiteral("/samples/cad-extra/step")})
        for (const QFileInfo& fi : QDir(shared + folder).entryInfoList(QDir::Files)) paths << fi.filePath();
    double worst = 0.0, fileBytes = 0.0, storeBytes = 0.0;
    for (auto _ : state) {
        worst = fileBytes = storeBytes = 0.0;
        for (const QString& path : paths) {
            const QByteArray data = readAll(path);
            qsizetype b, e;
            if (!findStepDataSection(data, b, e)) continue;
            const StepStore store = StepStore::fromDataSection(data.mid(b, e - b));
            const double held = double(store.heldBytes());
            if (qEnvironmentVariableIsSet("STEP_STORE_BYTES"))
                std::fprintf(stderr, "%-32s %10lld bytes, store %6.2f x\n", qPrintable(QFileInfo(path).fileName()),
                             (long long)data.size(), held / double(data.size()));
            worst = std::max(worst, held / double(data.size()));
            fileBytes += double(data.size());
            storeBytes += held;
        }
    }
    state.counters["worst ratio"] = worst;
    state.counters["total ratio"] = fileBytes > 0.0 ? storeBytes / fileBytes : 0.0;
    state.counters["files"] = double(paths.size());
}

}  // namespace

BENCHMARK(BM_StoreBytesPerFileByte)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyntheticRead)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyntheticParse)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyntheticParseTessellate)->Arg(25000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleParseTessellate)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
