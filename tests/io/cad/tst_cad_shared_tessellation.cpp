#include "io/cad/BsplineBasis.h"
#include "io/cad/LoopTriangulation.h"
#include "io/cad/TrimmedGrid.h"

#include <QtTest/QtTest>
#include <cmath>

Q_DECLARE_METATYPE(std::vector<double>)
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

double meshArea(const CadMesh& m)
{
    double a = 0.0;
    for (qsizetype t = 0; t + 2 < m.triangleIndices.size(); t += 3) {
        const float* p = m.meshVertices.constData() + 3 * m.triangleIndices[t];
        const float* q = m.meshVertices.constData() + 3 * m.triangleIndices[t + 1];
        const float* r = m.meshVertices.constData() + 3 * m.triangleIndices[t + 2];
        const double u[3] = {double(q[0]) - p[0], double(q[1]) - p[1], double(q[2]) - p[2]};
        const double v[3] = {double(r[0]) - p[0], double(r[1]) - p[1], double(r[2]) - p[2]};
        const double c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        a += 0.5 * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    }
    return a;
}

CadPolyline circle(float cx, float cy, float r, int n, float scale = 1.0f, bool clockwise = false)
{
    CadPolyline out;
    for (int i = 0; i < n; ++i) {
        const double t = (clockwise ? -1.0 : 1.0) * 2.0 * M_PI * i / n;
        out.push_back({float(cx + r * std::cos(t)) * scale, float(cy + r * std::sin(t)) * scale, 0.0f});
    }
    return out;
}

CadPolyline rect(float x0, float y0, float x1, float y1, float scale = 1.0f)
{
    return {{x0 * scale, y0 * scale, 0}, {x1 * scale, y0 * scale, 0}, {x1 * scale, y1 * scale, 0}, {x0 * scale, y1 * scale, 0}};
}

double polygonArea(const CadPolyline& p)
{
    double a = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const CadVec3 s = p[i], t = p[(i + 1) % p.size()];
        a += double(s.x) * t.y - double(t.x) * s.y;
    }
    return std::fabs(0.5 * a);
}

// Every triangle faces +z (counter-clockwise seen from above).
bool allFaceUp(const CadMesh& m)
{
    for (qsizetype t = 0; t + 2 < m.triangleIndices.size(); t += 3) {
        const float* p = m.meshVertices.constData() + 3 * m.triangleIndices[t];
        const float* q = m.meshVertices.constData() + 3 * m.triangleIndices[t + 1];
        const float* r = m.meshVertices.constData() + 3 * m.triangleIndices[t + 2];
        if ((double(q[0]) - p[0]) * (double(r[1]) - p[1]) - (double(q[1]) - p[1]) * (double(r[0]) - p[0]) < 0.0)
            return false;
    }
    return true;
}

}  // namespace

class TestCadSharedTessellation : public QObject {
    Q_OBJECT
private slots:
    void knots_data();
    void knots();
    void basisIsAPartitionOfUnity_data();
    void basisIsAPartitionOfUnity();
    void basisIsSafeOutsideItsContract();

    void planarLoops_data();
    void planarLoops();
    void manyHolesCutWherever_data();
    void manyHolesCutWherever();
    void squareVariantsGiveTwoTriangles_data();
    void squareVariantsGiveTwoTriangles();

    void trimmedGrid_data();
    void trimmedGrid();
};

void TestCadSharedTessellation::knots_data()
{
    QTest::addColumn<std::vector<double>>("knots");
    QTest::addColumn<std::vector<int>>("mults");
    QTest::addColumn<int>("expected");
    QTest::addColumn<std::vector<double>>("result");
    QTest::newRow("expanded") << std::vector<double>{0, 1} << std::vector<int>{4, 4} << 8
                              << std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1};
    QTest::newRow("multiplicities short") << std::vector<double>{0, 1} << std::vector<int>{4} << 8 << std::vector<double>{};
    QTest::newRow("already expanded") << std::vector<double>{0, 0, 1, 1} << std::vector<int>{} << 4
                                      << std::vector<double>{0, 0, 1, 1};
    QTest::newRow("wrong total") << std::vector<double>{0, 1} << std::vector<int>{3, 4} << 8 << std::vector<double>{};
    QTest::newRow("negative multiplicity") << std::vector<double>{0, 1, 2} << std::vector<int>{5, -1, 4} << 8
                                           << std::vector<double>{};
    QTest::newRow("huge multiplicity") << std::vector<double>{0, 1} << std::vector<int>{2000000000, 2000000000}
                                       << 8 << std::vector<double>{};
}

void TestCadSharedTessellation::knots()
{
    QFETCH(std::vector<double>, knots);
    QFETCH(std::vector<int>, mults);
    QFETCH(int, expected);
    QFETCH(std::vector<double>, result);
    QCOMPARE(expandKnots(knots, mults, expected), result);
    QCOMPARE(uniformKnots(5, 2), (std::vector<double>{0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1}));
}

void TestCadSharedTessellation::basisIsAPartitionOfUnity_data()
{
    QTest::addColumn<double>("u");
    QTest::addColumn<int>("hot");  // index holding 1, or -1
    QTest::newRow("start") << 0.0 << 0;
    QTest::newRow("inner") << 0.37 << -1;
    QTest::newRow("on a knot") << 1.0 / 3 << -1;
    QTest::newRow("end") << 1.0 << 4;
}

void TestCadSharedTessellation::basisIsAPartitionOfUnity()
{
    QFETCH(double, u);
    QFETCH(int, hot);
    const std::vector<double> U = uniformKnots(5, 2);
    std::vector<double> N;
    bsplineBasis(5, 2, U, u, N);
    QCOMPARE(int(N.size()), 5);
    double sum = 0;
    for (double v : N) {
        QVERIFY(v >= -1e-12);
        sum += v;
    }
    QVERIFY(std::fabs(sum - 1.0) < 1e-12);
    if (hot >= 0) QVERIFY(std::fabs(N[std::size_t(hot)] - 1.0) < 1e-12);
}

void TestCadSharedTessellation::basisIsSafeOutsideItsContract()
{
    std::vector<double> N;
    const std::vector<double> U = uniformKnots(4, 3);
    bsplineBasis(4, 3, U, -5.0, N);  // below U[p]: taken as U[p]
    QCOMPARE(N[0], 1.0);
    bsplineBasis(4, 3, U, std::nan(""), N);
    QCOMPARE(N[0], 1.0);
    bsplineBasis(2, 3, U, 0.5, N);  // fewer control points than degree + 1
    QCOMPARE(N, (std::vector<double>{0, 0}));
    bsplineBasis(4, 3, {0, 1}, 0.5, N);  // knot vector too short
    QCOMPARE(N, (std::vector<double>(4, 0.0)));
    bsplineBasis(4, 3, {1, 1, 1, 1, 0, 0, 0, 0}, 0.5, N);  // decreasing
    QCOMPARE(N, (std::vector<double>(4, 0.0)));
    bsplineBasis(-1, 2, U, 0.5, N);
    QVERIFY(N.empty());
}

void TestCadSharedTessellation::planarLoops_data()
{
    QTest::addColumn<CadPolyline>("outer");
    QTest::addColumn<QVector<CadPolyline>>("holes");
    QTest::addColumn<double>("area");
    QTest::addColumn<int>("triangles");  // -1: not checked

    const CadPolyline plate = rect(0, 0, 100, 50);
    const CadPolyline h1 = circle(25, 25, 10, 72), h2 = circle(75, 25, 10, 72, 1.0f, true);
    QTest::newRow("L shape") << CadPolyline{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}}
                             << QVector<CadPolyline>{} << 3.0 << 4;
    QTest::newRow("collinear points") << CadPolyline{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}} << QVector<CadPolyline>{} << 0.0
                                      << 0;
    QTest::newRow("plate with two holes") << plate << QVector<CadPolyline>{h1, h2}
                                          << 5000.0 - polygonArea(h1) - polygonArea(h2) << -1;
    QTest::newRow("clockwise plate, hole given first order") << CadPolyline(plate.rbegin(), plate.rend())
                                                             << QVector<CadPolyline>{h2} << 5000.0 - polygonArea(h2) << -1;
    // Both holes see the same corner of the outer loop: the second bridge must not cross the first.
    QTest::newRow("two holes bridged to one corner")
        << rect(0, 0, 10, 30) << QVector<CadPolyline>{circle(5, 8, 3, 72), circle(5, 22, 3, 72)}
        << 300.0 - 2 * polygonArea(circle(5, 8, 3, 72)) << -1;
    QTest::newRow("square hole touching nothing") << rect(0, 0, 10, 10) << QVector<CadPolyline>{rect(4, 4, 6, 6)}
                                                  << 96.0 << 8;
    // A plate in metres with a 0.4 mm fillet-sized notch: the same shape as in millimetres.
    const float m = 0.001f;
    QTest::newRow("metre plate, small holes")
        << rect(0, 0, 0.1f, 0.05f) << QVector<CadPolyline>{circle(25, 25, 0.4f, 72, m), circle(75, 25, 0.4f, 72, m)}
        << 0.005 - 2 * polygonArea(circle(25, 25, 0.4f, 72, m)) << -1;
    QTest::newRow("tiny face in metres") << rect(0, 0, 0.0005f, 0.0005f) << QVector<CadPolyline>{} << 2.5e-7 << 2;
    QTest::newRow("hole outside is ignored") << rect(0, 0, 10, 10) << QVector<CadPolyline>{rect(20, 20, 30, 30)}
                                             << 100.0 << 2;
}

void TestCadSharedTessellation::planarLoops()
{
    QFETCH(CadPolyline, outer);
    QFETCH(QVector<CadPolyline>, holes);
    QFETCH(double, area);
    QFETCH(int, triangles);
    CadMesh mesh;
    triangulatePlanarLoops(outer, std::vector<CadPolyline>(holes.begin(), holes.end()), mesh);
    QCOMPARE(mesh.meshVertices.size(), mesh.triangleIndices.size() * 3);
    if (triangles >= 0) QCOMPARE(int(mesh.triangleIndices.size() / 3), triangles);
    QVERIFY2(std::fabs(meshArea(mesh) - area) <= 1e-5 * std::max(area, 1e-12) + 1e-12,
             qPrintable(QStringLiteral("area %1, expected %2").arg(meshArea(mesh), 0, 'g', 10).arg(area, 0, 'g', 10)));
    // Triangles of a counter-clockwise outer loop face +z; a clockwise one gives -z.
    if (area > 0 && polygonArea(outer) > 0) {
        double s = 0;
        for (std::size_t i = 0; i < outer.size(); ++i)
            s += double(outer[i].x) * outer[(i + 1) % outer.size()].y - double(outer[(i + 1) % outer.size()].x) * outer[i].y;
        CadMesh flipped = mesh;
        if (s < 0)
            for (qsizetype t = 0; t + 2 < flipped.triangleIndices.size(); t += 3)
                std::swap(flipped.triangleIndices[t], flipped.triangleIndices[t + 1]);
        QVERIFY(allFaceUp(flipped));
    }
}

void TestCadSharedTessellation::manyHolesCutWherever_data()
{
    QTest::addColumn<float>("dx");
    QTest::addColumn<float>("dy");
    QTest::newRow("in place") << 0.0f << 0.0f;
    QTest::newRow("moved") << 1234.5f << -987.25f;
}

void TestCadSharedTessellation::manyHolesCutWherever()
{
    // A plate with 20 holes: two rows of nine rounded slots beside a square one, the slots'
    // straight sides ending on the line of the square hole's sides and of a step in the plate's
    // edge. The bridge from each slot runs along that line through corners of the holes beside
    // it. Moved elsewhere, the plate must give the same triangles.
    QFETCH(float, dx);
    QFETCH(float, dy);
    // Plate coordinates (x, y) stand at (y, -x) in the plane z = 0, so that the rays the holes
    // are bridged along run along x.
    auto at = [](double x, double y, float ox, float oy) { return CadVec3{float(y) + oy, -float(x) + ox, 0.0f}; };
    auto slot = [&](double x, double y0, double y1, float ox, float oy) {
        CadPolyline out;  // width 0.5, half circles over the top from the left, under the bottom back
        for (int k = 0; k <= 36; ++k) {
            const double t = M_PI - M_PI * k / 36;
            out.push_back(at(x + 0.25 + 0.25 * std::cos(t), y1 + 0.25 * std::sin(t), ox, oy));
        }
        for (int k = 0; k <= 36; ++k) {
            const double t = -M_PI * k / 36;
            out.push_back(at(x + 0.25 + 0.25 * std::cos(t), y0 + 0.25 * std::sin(t), ox, oy));
        }
        return out;
    };
    auto plate = [&](float ox, float oy, CadPolyline& outer, std::vector<CadPolyline>& holes) {
        outer = {at(0, 0, ox, oy), at(0, -94.5, ox, oy), at(186.64, -94.5, ox, oy), at(186.64, -18, ox, oy),
                 at(186.815, -18, ox, oy), at(186.815, 0, ox, oy)};
        holes.clear();
        const double rows[2][2] = {{-18, -3}, {-83, -68}};
        for (const auto& row : rows) {
            for (int k = 0; k < 9; ++k) holes.push_back(slot(177.565 - 5 * k, row[0], row[1], ox, oy));
            holes.push_back({at(178.815, row[0], ox, oy), at(178.815, row[1], ox, oy), at(181.815, row[1], ox, oy),
                             at(181.815, row[0], ox, oy)});
        }
    };
    CadPolyline outer;
    std::vector<CadPolyline> holes;
    plate(0, 0, outer, holes);
    double exact = polygonArea(outer);
    for (const CadPolyline& h : holes) exact -= polygonArea(h);
    CadMesh here;
    triangulatePlanarLoops(outer, holes, here);
    plate(dx, dy, outer, holes);
    CadMesh there;
    triangulatePlanarLoops(outer, holes, there);
    QVERIFY2(std::fabs(meshArea(there) - exact) <= 1e-4 * exact,
             qPrintable(QStringLiteral("area %1 of %2").arg(meshArea(there)).arg(exact)));
    QCOMPARE(there.triangleIndices.size(), here.triangleIndices.size());
}

void TestCadSharedTessellation::squareVariantsGiveTwoTriangles_data()
{
    QTest::addColumn<CadPolyline>("loop");
    QTest::newRow("plain") << rect(0, 0, 1, 1);
    QTest::newRow("first point repeated at the end") << CadPolyline{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    QTest::newRow("doubled corner") << CadPolyline{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
}

void TestCadSharedTessellation::squareVariantsGiveTwoTriangles()
{
    QFETCH(CadPolyline, loop);
    CadMesh mesh;
    triangulatePlanarLoop(loop, mesh);
    QCOMPARE(mesh.triangleIndices.size(), 6);
    QCOMPARE(mesh.meshVertices.size(), 18);
    QVERIFY(std::fabs(meshArea(mesh) - 1.0) < 1e-9);
}

void TestCadSharedTessellation::trimmedGrid_data()
{
    QTest::addColumn<CadLoop2>("outer");
    QTest::addColumn<QVector<CadLoop2>>("holes");
    QTest::addColumn<double>("area");
    QTest::addColumn<int>("quads");  // whole grid quads expected, -1: not checked

    auto circle2 = [](double cx, double cy, double r, int n) {
        CadLoop2 l;
        for (int i = 0; i < n; ++i) l.push_back({cx + r * std::cos(2 * M_PI * i / n), cy + r * std::sin(2 * M_PI * i / n)});
        return l;
    };
    auto area2 = [](const CadLoop2& l) {
        double a = 0;
        for (std::size_t i = 0; i < l.size(); ++i)
            a += l[i].u * l[(i + 1) % l.size()].v - l[(i + 1) % l.size()].u * l[i].v;
        return std::fabs(0.5 * a);
    };
    const CadLoop2 disc = circle2(0.5, 0.5, 0.3, 90);
    QTest::newRow("untrimmed") << CadLoop2{} << QVector<CadLoop2>{} << 1.0 << 64;
    QTest::newRow("outer on the rectangle") << CadLoop2{{0, 0}, {1, 0}, {1, 1}, {0, 1}} << QVector<CadLoop2>{} << 1.0
                                            << -1;
    QTest::newRow("disc") << disc << QVector<CadLoop2>{} << area2(disc) << -1;
    QTest::newRow("hole") << CadLoop2{} << QVector<CadLoop2>{disc} << 1.0 - area2(disc) << -1;
    QTest::newRow("lower left quarter") << CadLoop2{{0, 0}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}} << QVector<CadLoop2>{}
                                        << 0.25 << 16;
    QTest::newRow("triangle, clockwise") << CadLoop2{{0, 0}, {0, 1}, {1, 0}} << QVector<CadLoop2>{} << 0.5 << -1;
    QTest::newRow("ring") << circle2(0.5, 0.5, 0.45, 120) << QVector<CadLoop2>{circle2(0.5, 0.5, 0.2, 60)}
                          << area2(circle2(0.5, 0.5, 0.45, 120)) - area2(circle2(0.5, 0.5, 0.2, 60)) << -1;
    QTest::newRow("hole inside one cell") << CadLoop2{} << QVector<CadLoop2>{circle2(0.0625, 0.0625, 0.03, 24)}
                                          << 1.0 - area2(circle2(0.0625, 0.0625, 0.03, 24)) << 63;
}

void TestCadSharedTessellation::trimmedGrid()
{
    QFETCH(CadLoop2, outer);
    QFETCH(QVector<CadLoop2>, holes);
    QFETCH(double, area);
    QFETCH(int, quads);
    CadMesh mesh;
    // A flat sheet of 10 x 10 over the unit square.
    const SurfacePointFn flat = [](double u, double v) { return CadVec3{float(10 * u), float(10 * v), 0.0f}; };
    QVERIFY(tessellateTrimmedGrid(0, 1, 8, 0, 1, 8, outer, std::vector<CadLoop2>(holes.begin(), holes.end()), flat, mesh));
    QVERIFY2(std::fabs(meshArea(mesh) - 100 * area) < 1e-4 * 100 * area,
             qPrintable(QStringLiteral("area %1, expected %2").arg(meshArea(mesh)).arg(100 * area)));
    QVERIFY(allFaceUp(mesh));
    if (quads >= 0) {
        int quadCount = 0;  // four vertices, two triangles sharing v and v+2
        for (qsizetype t = 0; t + 5 < mesh.triangleIndices.size(); t += 3)
            if (mesh.triangleIndices[t + 3] == mesh.triangleIndices[t] &&
                mesh.triangleIndices[t + 4] == mesh.triangleIndices[t + 2] && mesh.triangleIndices[t + 5] == mesh.triangleIndices[t] + 3) {
                ++quadCount;
                t += 3;
            }
        QCOMPARE(quadCount, quads);
    }
    CadMesh untouched;
    QVERIFY(!tessellateTrimmedGrid(0, 0, 8, 0, 1, 8, {}, {}, flat, untouched));
    QVERIFY(!tessellateTrimmedGrid(0, 1, 0, 0, 1, 8, {}, {}, flat, untouched));
    QVERIFY(untouched.meshVertices.isEmpty());
}

QTEST_GUILESS_MAIN(TestCadSharedTessellation)
#include "tst_cad_shared_tessellation.moc"
