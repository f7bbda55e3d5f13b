#include "geometry/PlaneLineFits.h"
#include "geometry/PolygonMesh.h"

#include <QtTest/QtTest>
#include <algorithm>
#include <cmath>
#include <map>
#include <random>

namespace {

struct Frame {
    QVector3D origin{0, 0, 0}, u{1, 0, 0}, v{0, 1, 0};
};

QVector3D place(const Frame& f, double x, double y)
{
    return f.origin + float(x) * f.u + float(y) * f.v;
}

void append(PointCloud& c, const QVector3D& p) { c.positions << p.x() << p.y() << p.z(); }

// Plane coordinates of the stored float points, in double, in the frame they were made in.
std::vector<Point2D> planeCoordinates(const PointCloud& c, const Frame& f)
{
    std::vector<Point2D> out;
    for (std::size_t i = 0; i < c.pointCount(); ++i) {
        const double d[3] = {double(c.positions[3 * i]) - f.origin.x(), double(c.positions[3 * i + 1]) - f.origin.y(),
                             double(c.positions[3 * i + 2]) - f.origin.z()};
        out.push_back({d[0] * f.u.x() + d[1] * f.u.y() + d[2] * f.u.z(), d[0] * f.v.x() + d[1] * f.v.y() + d[2] * f.v.z()});
    }
    return out;
}

// Checks what makes a triangle list a Delaunay triangulation of the point set with slivers
// peeled off its outline: every circumcircle empty, every edge used at most twice, one piece
// without holes (Euler count over the points used), the hull's area but for the peeled slivers,
// and no triangle on the open outline standing less than a fifth of the median edge above it.
void checkDelaunay(const PointCloud& cloud, const Frame& frame, const QVector<int>& tris, std::uint32_t open)
{
    const std::vector<Point2D> p = planeCoordinates(cloud, frame);
    const std::size_t n = p.size();
    const PlanarHull hull = planarConvexHull(cloud);
    QVERIFY(hull.ok);

    double area = 0;
    std::map<std::pair<int, int>, int> uses;
    std::vector<double> lengths;
    std::vector<char> used(n, 0);
    for (qsizetype t = 0; t < tris.size(); t += 3) {
        const Point2D &a = p[std::size_t(tris[t])], &b = p[std::size_t(tris[t + 1])], &c = p[std::size_t(tris[t + 2])];
        const double bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
        const double d = 2 * (bx * cy - by * cx);
        area += std::fabs(d) / 4;
        const double ux = (cy * (bx * bx + by * by) - by * (cx * cx + cy * cy)) / d;
        const double uy = (bx * (cx * cx + cy * cy) - cx * (bx * bx + by * by)) / d;
        const double r2 = ux * ux + uy * uy;
        for (std::size_t k = 0; k < n; ++k) {
            const double dx = p[k].x - a.x - ux, dy = p[k].y - a.y - uy;
            if (dx * dx + dy * dy < r2 * (1 - 1e-4))
                QFAIL(qPrintable(QString("point %1 inside circumcircle of triangle %2").arg(k).arg(t / 3)));
        }
        for (int e = 0; e < 3; ++e) {
            const int i = tris[t + e], j = tris[t + (e + 1) % 3];
            ++uses[{std::min(i, j), std::max(i, j)}];
            lengths.push_back(std::hypot(p[std::size_t(i)].x - p[std::size_t(j)].x, p[std::size_t(i)].y - p[std::size_t(j)].y));
            used[std::size_t(i)] = 1;
        }
    }
    QVERIFY2(area <= hull.area * (1 + 1e-6) && area > hull.area * (1 - 1e-2),
             qPrintable(QString("%1 vs %2").arg(area).arg(hull.area)));
    std::size_t once = 0;
    for (const auto& e : uses) {
        QVERIFY(e.second == 1 || e.second == 2);
        if (e.second == 1) ++once;
    }
    QCOMPARE(std::size_t(open), once);
    const std::size_t usedCount = std::size_t(std::count(used.begin(), used.end(), 1));
    QCOMPARE(std::size_t(tris.size() / 3), 2 * usedCount - 2 - once);

    std::sort(lengths.begin(), lengths.end());
    const double median = lengths[lengths.size() / 2];
    for (qsizetype t = 0; t < tris.size(); t += 3) {
        const Point2D &a = p[std::size_t(tris[t])], &b = p[std::size_t(tris[t + 1])], &c = p[std::size_t(tris[t + 2])];
        const double area2 = std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
        for (int e = 0; e < 3; ++e) {
            const int i = tris[t + e], j = tris[t + (e + 1) % 3];
            if (uses[{std::min(i, j), std::max(i, j)}] != 1) continue;
            const double base = std::hypot(p[std::size_t(i)].x - p[std::size_t(j)].x, p[std::size_t(i)].y - p[std::size_t(j)].y);
            QVERIFY2(area2 / base >= 0.2 * median * (1 - 1e-9), qPrintable(QString("sliver %1").arg(t / 3)));
        }
    }
}

// Every face turns counter-clockwise about the normal of the points' best-fit plane.
void checkWinding(const PointCloud& cloud, const QVector<int>& tris)
{
    const PlaneFit plane = fitPlanePca(cloud);
    QVERIFY(plane.valid);
    const auto at = [&](int i) {
        return QVector3D(cloud.positions[3 * i], cloud.positions[3 * i + 1], cloud.positions[3 * i + 2]);
    };
    int reversed = 0;
    for (qsizetype t = 0; t < tris.size(); t += 3) {
        const QVector3D a = at(tris[t]);
        const QVector3D faceNormal = QVector3D::crossProduct(at(tris[t + 1]) - a, at(tris[t + 2]) - a);
        if (QVector3D::dotProduct(faceNormal, plane.normal) <= 0.0f) ++reversed;
    }
    QCOMPARE(reversed, 0);
}

}  // namespace

class TestPolygonMesh : public QObject {
    Q_OBJECT
private slots:
    void circumcircle();
    void delaunayDisc_data();
    void delaunayDisc();
    void finelySpacedGridInMetres();
    void noisyGridHasNoFins_data();
    void noisyGridHasNoFins();
    void smallCases_data();
    void smallCases();
    void trimmingKeepsOutlineDropsGapSpans();
    void failureLeavesOutputs();
};

void TestPolygonMesh::circumcircle()
{
    double x = 7, y = 7, r2 = 7;
    QVERIFY(circumcircle2D({0, 0}, {2, 0}, {0, 2}, x, y, r2));
    QCOMPARE(x, 1.0);
    QCOMPARE(y, 1.0);
    QCOMPARE(r2, 2.0);
    x = y = r2 = 7;
    QVERIFY(!circumcircle2D({0, 0}, {1, 1}, {3, 3}, x, y, r2));
    QCOMPARE(x + y + r2, 21.0);
    QCOMPARE(distance2D({{0, 0}, {3, 4}}, 0, 1), 5.0);
}

void TestPolygonMesh::delaunayDisc_data()
{
    QTest::addColumn<double>("radius");
    QTest::addColumn<QVector3D>("origin");
    QTest::addColumn<QVector3D>("tilt");
    QTest::newRow("unit disc") << 1.0 << QVector3D(0, 0, 0) << QVector3D(0, 0, 1);
    QTest::newRow("tilted disc in mm") << 250.0 << QVector3D(120, -40, 30) << QVector3D(1, 2, 2);
    // About 0.1 mm between neighbours, stored in metres far from the origin.
    QTest::newRow("3 mm disc in metres") << 3e-3 << QVector3D(2.5f, -1, 0.8f) << QVector3D(-1, 0.5f, 3);
}

void TestPolygonMesh::delaunayDisc()
{
    QFETCH(double, radius);
    QFETCH(QVector3D, origin);
    QFETCH(QVector3D, tilt);
    Frame f;
    f.origin = origin;
    const QVector3D n = tilt.normalized();
    f.u = QVector3D::crossProduct(n, std::fabs(n.x()) < 0.9f ? QVector3D(1, 0, 0) : QVector3D(0, 1, 0)).normalized();
    f.v = QVector3D::crossProduct(n, f.u).normalized();
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> d(-1, 1);
    PointCloud cloud;
    while (cloud.pointCount() < 3000) {
        const double x = d(rng), y = d(rng);
        if (x * x + y * y <= 1) append(cloud, place(f, radius * x, radius * y));
    }
    QVector<int> tris;
    QString error;
    std::uint32_t open = 0;
    QVERIFY2(triangulatePolygonMesh(cloud, tris, &error, 50, &open), qPrintable(error));
    checkDelaunay(cloud, f, tris, open);
    checkWinding(cloud, tris);
}

void TestPolygonMesh::finelySpacedGridInMetres()
{
    // A 40 x 40 grid at 0.1 mm in metres: every square splits into two triangles.
    Frame f;
    f.origin = QVector3D(1.25f, 0.5f, 0.75f);
    PointCloud cloud;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) append(cloud, place(f, i * 1e-4, j * 1e-4));
    QVector<int> tris;
    std::uint32_t open = 0;
    QVERIFY(triangulatePolygonMesh(cloud, tris, nullptr, 8, &open));
    QCOMPARE(tris.size() / 3, qsizetype(2 * 39 * 39));
    QCOMPARE(open, std::uint32_t(4 * 39));
    std::map<std::pair<int, int>, int> uses;
    for (qsizetype t = 0; t < tris.size(); t += 3)
        for (int e = 0; e < 3; ++e) ++uses[{std::min(tris[t + e], tris[t + (e + 1) % 3]), std::max(tris[t + e], tris[t + (e + 1) % 3])}];
    for (const auto& e : uses) QVERIFY(e.second <= 2);
    checkWinding(cloud, tris);
}

void TestPolygonMesh::noisyGridHasNoFins_data()
{
    QTest::addColumn<double>("spacing");
    QTest::addColumn<bool>("acrossThePlane");  // the noise in the height, else within the plane
    QTest::newRow("in-plane noise") << 1.0 << false;
    QTest::newRow("height noise") << 1.0 << true;
    QTest::newRow("in-plane noise, metres") << 1e-3 << false;
    QTest::newRow("in-plane noise, micrometres") << 1e3 << false;
}

// A 30 x 30 grid with noise of 0.05 spacings: the points of a straight side that lie a hair
// inside the line of their neighbours are no reason for zero-width fins along it. Every square
// still makes two triangles and the outline has its 4 x 29 edges.
void TestPolygonMesh::noisyGridHasNoFins()
{
    QFETCH(double, spacing);
    QFETCH(bool, acrossThePlane);
    Frame f;
    f.origin = QVector3D(3, -2, 5);
    f.u = QVector3D(0.6f, 0.8f, 0);
    f.v = QVector3D(0, 0, 1);
    const QVector3D normal = QVector3D::crossProduct(f.u, f.v);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> noise(-0.05, 0.05);
    PointCloud cloud;
    for (int i = 0; i < 30; ++i)
        for (int j = 0; j < 30; ++j) {
            const double a = noise(rng), b = noise(rng);
            QVector3D q = acrossThePlane ? place(f, i * spacing, j * spacing) + float(a * spacing) * normal
                                         : place(f, (i + a) * spacing, (j + b) * spacing);
            append(cloud, q);
        }
    QVector<int> tris;
    std::uint32_t open = 0;
    QVERIFY(triangulatePolygonMesh(cloud, tris, nullptr, 8, &open));
    QCOMPARE(open, std::uint32_t(4 * 29));
    QCOMPARE(tris.size() / 3, qsizetype(2 * 29 * 29));
    checkWinding(cloud, tris);
    // The outline is the grid's own rim: every rim point ends an open edge, so smoothing holds it,
    // and no inner point does.
    std::map<std::pair<int, int>, int> uses;
    for (qsizetype t = 0; t < tris.size(); t += 3)
        for (int e = 0; e < 3; ++e) {
            const int a = tris[t + e], b = tris[t + (e + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    std::vector<char> onOutline(900, 0);
    for (const auto& e : uses)
        if (e.second == 1) onOutline[std::size_t(e.first.first)] = onOutline[std::size_t(e.first.second)] = 1;
    for (int k = 0; k < 900; ++k) {
        const int i = k / 30, j = k % 30;
        QCOMPARE(bool(onOutline[std::size_t(k)]), i == 0 || i == 29 || j == 0 || j == 29);
    }
}

void TestPolygonMesh::smallCases_data()
{
    QTest::addColumn<QVector<QVector3D>>("points");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("triangles");
    QTest::addColumn<int>("open");
    QTest::newRow("right triangle") << QVector<QVector3D>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}} << 8.0 << "" << 1 << 3;
    QTest::newRow("unit square") << QVector<QVector3D>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}} << 8.0 << "" << 2 << 4;
    QTest::newRow("two points") << QVector<QVector3D>{{0, 0, 0}, {1, 0, 0}} << 8.0 << "Need at least 3 points" << 0 << 0;
    QTest::newRow("collinear") << QVector<QVector3D>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}} << 8.0
                               << "Triangulation produced no triangles" << 0 << 0;
    QTest::newRow("all equal") << QVector<QVector3D>(5, QVector3D(3, 3, 3)) << 8.0 << "Points are degenerate (no area)"
                               << 0 << 0;
    // Diagonals are 1.41 times the median edge: a factor of 1 still means 1.5 and keeps them.
    QVector<QVector3D> grid;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) grid.append(QVector3D(float(i), float(j), 0.0f));
    QTest::newRow("grid, factor 1") << grid << 1.0 << "" << 32 << 16;
    QVector<QVector3D> dup = grid;
    dup.append(dup[12]);
    QTest::newRow("duplicate point") << dup << 8.0 << "" << 32 << 16;
}

void TestPolygonMesh::smallCases()
{
    QFETCH(QVector<QVector3D>, points);
    QFETCH(double, factor);
    QFETCH(QString, message);
    QFETCH(int, triangles);
    QFETCH(int, open);
    PointCloud cloud;
    for (const QVector3D& p : points) append(cloud, p);
    QVector<int> tris;
    QString error;
    std::uint32_t openCount = 0;
    const bool ok = triangulatePolygonMesh(cloud, tris, &error, factor, &openCount);
    QCOMPARE(ok, message.isEmpty());
    QCOMPARE(error, message);
    if (!ok) return;
    QCOMPARE(tris.size(), qsizetype(3 * triangles));
    QCOMPARE(int(openCount), open);
}

void TestPolygonMesh::trimmingKeepsOutlineDropsGapSpans()
{
    // Two 5 x 5 grids 16 spacings apart. The triangles spanning the gap have long edges that are
    // not on the hull (its corners are the four outer corners) and inner vertices, so they go;
    // with the factor 50 nothing is trimmed and the gap stays bridged.
    PointCloud cloud;
    for (int block = 0; block < 2; ++block)
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j) append(cloud, QVector3D(float(i + 20 * block), float(j), 1.0f));
    QVector<int> tris;
    std::uint32_t open = 0;
    QVERIFY(triangulatePolygonMesh(cloud, tris, nullptr, 8, &open));
    QCOMPARE(tris.size() / 3, qsizetype(64));
    QCOMPARE(open, std::uint32_t(32));
    for (qsizetype t = 0; t < tris.size(); t += 3)  // no triangle mixes the blocks
        QVERIFY((tris[t] < 25) == (tris[t + 1] < 25) && (tris[t] < 25) == (tris[t + 2] < 25));
    QVERIFY(triangulatePolygonMesh(cloud, tris, nullptr, 50, &open));
    // 50 points, 26 of them on the outline: 2 * 50 - 2 - 26 triangles.
    QCOMPARE(tris.size() / 3, qsizetype(72));
}

void TestPolygonMesh::failureLeavesOutputs()
{
    PointCloud cloud;
    append(cloud, {1, 1, 1});
    append(cloud, {1, 1, 1});
    append(cloud, {1, 1, 1});
    QVector<int> tris = {9, 9, 9};
    std::uint32_t open = 77;
    QVERIFY(!triangulatePolygonMesh(cloud, tris, nullptr, 8, &open));
    QCOMPARE(tris, QVector<int>({9, 9, 9}));
    QCOMPARE(open, std::uint32_t(77));
}

QTEST_MAIN(TestPolygonMesh)
#include "tst_polygon_mesh.moc"
