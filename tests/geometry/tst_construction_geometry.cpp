/*
 * Exercises the construction kernels (unit vectors, intersections, projections, the point-on-line
 * test, vector groups, hull perimeters and mirroring) against results worked out by hand. The
 * table-driven tests take their inputs and expected values from the matching _data slot, with an
 * empty optional or list standing for "no result". Several cases are repeated at other scales or
 * far from the origin, because the kernels' tolerances have to follow the size of the geometry and
 * not one fixed unit. The helpers in the unnamed namespace compare points, print them on failure
 * and build clouds.
 */
#include "geometry/AlignmentKernels.h"
#include "geometry/ConstructionGeometry.h"

#include <QtTest/QtTest>
#include <cmath>
#include <optional>

using Points = QVector<QVector3D>;
// Lets the optional serve as the type of a test column. Points needs no such line, as Qt already
// handles its own containers of known types.
Q_DECLARE_METATYPE(std::optional<QVector3D>)

namespace {

// b is the expected point. The limit is absolute up to a length of 1 and relative beyond it: with
// tol 1e-4, an expected point 5000 from the origin may be missed by 0.5, which leaves room for
// float rounding in large coordinates.
bool near(const QVector3D& a, const QVector3D& b, float tol = 1e-4f)
{
    return (a - b).length() <= tol * std::max(1.0f, b.length());
}

QString show(const Points& points)
{
    QStringList parts;
    for (const QVector3D& p : points) parts << QStringLiteral("(%1, %2, %3)").arg(p.x()).arg(p.y()).arg(p.z());
    return parts.join(QLatin1Char(' '));
}

PointCloud cloudOf(const Points& points)
{
    PointCloud c;
    for (const QVector3D& p : points) c.positions << p.x() << p.y() << p.z();
    // The bounds are derived from the positions, so they are refreshed once these are complete.
    c.updateBounds();
    return c;
}

}  // namespace

class TestConstructionGeometry : public QObject {
    Q_OBJECT
private slots:
    void unitVectors_data();
    void unitVectors();
    void linePlane_data();
    void linePlane();
    void planePlane_data();
    void planePlane();
    void circleLine_data();
    void circleLine();
    void projections_data();
    void projections();
    void pointOnLine_data();
    void pointOnLine();
    void floatPointsAlongALineLieOnIt();
    void vectorGroupStatistics();
    void vectorGroupCentroidIsDoublePrecision();
    void hullPerimeterSegments();
    void mirroredMeshKeepsOutwardFaces();
};

void TestConstructionGeometry::unitVectors_data()
{
    QTest::addColumn<QVector3D>("v");
    QTest::addColumn<std::optional<QVector3D>>("unit");
    QTest::newRow("unit stays") << QVector3D(0, 1, 0) << std::optional<QVector3D>(QVector3D(0, 1, 0));
    QTest::newRow("long") << QVector3D(3, 0, 4) << std::optional<QVector3D>(QVector3D(0.6f, 0, 0.8f));
    // Below the 1e-5 that in-place normalisation ignores, above the 1e-9 guard.
    QTest::newRow("5 micro") << QVector3D(5e-6f, 0, 0) << std::optional<QVector3D>(QVector3D(1, 0, 0));
    QTest::newRow("2e-9") << QVector3D(0, 0, -2e-9f) << std::optional<QVector3D>(QVector3D(0, 0, -1));
    QTest::newRow("below the guard") << QVector3D(5e-10f, 0, 0) << std::optional<QVector3D>();
    QTest::newRow("zero") << QVector3D() << std::optional<QVector3D>();
}

void TestConstructionGeometry::unitVectors()
{
    QFETCH(QVector3D, v);
    QFETCH(std::optional<QVector3D>, unit);
    const std::optional<QVector3D> got = unitVector(v);
    // Presence is compared first, and a failed QCOMPARE leaves the function. The dereference of
    // got below is therefore reached only when both optionals hold a value.
    QCOMPARE(got.has_value(), unit.has_value());
    if (unit) QVERIFY2(near(*got, *unit, 1e-6f), qPrintable(show({*got})));
}

void TestConstructionGeometry::linePlane_data()
{
    QTest::addColumn<QVector3D>("a");
    QTest::addColumn<QVector3D>("b");
    QTest::addColumn<QVector3D>("q");
    QTest::addColumn<QVector3D>("n");
    QTest::addColumn<std::optional<QVector3D>>("hit");
    // The line is infinite: z rises by 1 per step from a to b, so the plane z = 5 is met at step
    // 4, well past b. Of q, only its height matters here.
    QTest::newRow("beyond the end") << QVector3D(0, 0, 1) << QVector3D(1, 0, 2) << QVector3D(7, 7, 5)
                                    << QVector3D(0, 0, 1) << std::optional<QVector3D>(QVector3D(4, 0, 5));
    // On the line y stays 1000, so 0.6 * 1000 + 0.8 * (z - 10) = 0 gives z = 10 - 750 = -740.
    QTest::newRow("tilted, far off") << QVector3D(1000, 1000, 0) << QVector3D(1000, 1000, 1) << QVector3D(0, 0, 10)
                                     << QVector3D(0, 0.6f, 0.8f)
                                     << std::optional<QVector3D>(QVector3D(1000, 1000, 10 - 750));
    QTest::newRow("parallel") << QVector3D(0, 0, 1) << QVector3D(1, 1, 1) << QVector3D(0, 0, 5)
                              << QVector3D(0, 0, 1) << std::optional<QVector3D>();
    // A line inside the plane meets it everywhere, so no single point is reported, just as for a
    // parallel line that misses it.
    QTest::newRow("in the plane") << QVector3D(0, 0, 5) << QVector3D(1, 0, 5) << QVector3D(0, 0, 5)
                                  << QVector3D(0, 0, 1) << std::optional<QVector3D>();
}

void TestConstructionGeometry::linePlane()
{
    QFETCH(QVector3D, a);
    QFETCH(QVector3D, b);
    QFETCH(QVector3D, q);
    QFETCH(QVector3D, n);
    QFETCH(std::optional<QVector3D>, hit);
    const std::optional<QVector3D> got = intersectLinePlane(a, b, q, n);
    QCOMPARE(got.has_value(), hit.has_value());
    if (hit) QVERIFY2(near(*got, *hit), qPrintable(show({*got})));
}

void TestConstructionGeometry::planePlane_data()
{
    QTest::addColumn<QVector3D>("qA");
    QTest::addColumn<QVector3D>("nA");
    QTest::addColumn<float>("extentA");
    QTest::addColumn<QVector3D>("qB");
    QTest::addColumn<QVector3D>("nB");
    QTest::addColumn<float>("extentB");
    QTest::addColumn<Points>("segment");  // empty: parallel
    // Two plates of an L-bracket far from the origin: the segment lies at the plates, as long as
    // the larger plate.
    QTest::newRow("bracket far off") << QVector3D(5000, 3000, 200) << QVector3D(0, 0, 1) << 40.0f
                                     << QVector3D(5000, 3010, 210) << QVector3D(0, 1, 0) << 60.0f
                                     << Points{{5030, 3010, 200}, {4970, 3010, 200}};
    // Far apart: 1.5 times the distance on either side of the midpoint's foot.
    QTest::newRow("far apart") << QVector3D(0, 0, 0) << QVector3D(0, 0, 1) << 2.0f << QVector3D(0, 40, 30)
                               << QVector3D(0, 1, 0) << 2.0f << Points{{75, 40, 0}, {-75, 40, 0}};
    // Parallelism must ignore the sign of the normals, and the next row shows that coincident
    // planes give no segment either.
    QTest::newRow("opposite normals") << QVector3D(0, 0, 0) << QVector3D(0, 0, 1) << 2.0f << QVector3D(0, 0, 5)
                                      << QVector3D(0, 0, -1) << 2.0f << Points{};
    QTest::newRow("coincident") << QVector3D(0, 0, 0) << QVector3D(1, 0, 0) << 2.0f << QVector3D(0, 3, 3)
                                << QVector3D(1, 0, 0) << 2.0f << Points{};
}

void TestConstructionGeometry::planePlane()
{
    QFETCH(QVector3D, qA);
    QFETCH(QVector3D, nA);
    QFETCH(float, extentA);
    QFETCH(QVector3D, qB);
    QFETCH(QVector3D, nB);
    QFETCH(float, extentB);
    QFETCH(Points, segment);
    // The segment is centred on the foot of the midpoint between qA and qB, and its half-length is
    // the larger of half the greater extent and 1.5 times the distance. Bracket: the distance is
    // about 14.1, so 60 / 2 = 30 beats 21.2 and x runs from 5030 to 4970 around 5000. Far apart:
    // the distance is 50, so 75 beats 1. The order of the ends is compared too.
    const std::optional<Segment3D> got = intersectPlanes(qA, nA, extentA, qB, nB, extentB);
    QCOMPARE(got.has_value(), !segment.isEmpty());
    // Both sides are empty here, so there is nothing left to compare and segment[0] must not be
    // read.
    if (!got) return;
    QVERIFY2(near(got->a, segment[0]) && near(got->b, segment[1]), qPrintable(show({got->a, got->b})));
}

void TestConstructionGeometry::circleLine_data()
{
    QTest::addColumn<QVector3D>("a");
    QTest::addColumn<QVector3D>("b");
    QTest::addColumn<Points>("hits");
    QTest::addColumn<float>("scale");  // every length of the row times this: the same case in another unit
    // Circle: centre (1, 2, 3), normal z, radius 5.
    QTest::newRow("through the centre, in the plane")
        << QVector3D(-9, 2, 3) << QVector3D(11, 2, 3) << Points{{-4, 2, 3}, {6, 2, 3}} << 1.0f;
    // The line y = 7 touches the circle at its top, and the double root must come back as one
    // point, not two equal ones.
    QTest::newRow("tangent") << QVector3D(-9, 7, 3) << QVector3D(11, 7, 3) << Points{{1, 7, 3}} << 1.0f;
    QTest::newRow("in the plane, outside") << QVector3D(-9, 8, 3) << QVector3D(11, 8, 3) << Points{} << 1.0f;
    QTest::newRow("crossing on the circle") << QVector3D(6, 2, 0) << QVector3D(6, 2, 1) << Points{{6, 2, 3}} << 1.0f;
    // A line through the plane has one crossing, which counts if its distance from the centre is
    // within 1e-4 R = 5e-4 of the radius. Here it is off by 4e-4; in the next row it is off by
    // 6e-4 and misses.
    QTest::newRow("crossing within 1e-4 R") << QVector3D(6.0004f, 2, 0) << QVector3D(6.0004f, 2, 1)
                                            << Points{{6.0004f, 2, 3}} << 1.0f;
    QTest::newRow("crossing 1.2e-4 R outside") << QVector3D(6.0006f, 2, 0) << QVector3D(6.0006f, 2, 1) << Points{}
                                               << 1.0f;
    QTest::newRow("crossing through the centre") << QVector3D(1, 2, 0) << QVector3D(1, 2, 1) << Points{} << 1.0f;
    QTest::newRow("parallel, off the plane") << QVector3D(-9, 2, 4) << QVector3D(11, 2, 4) << Points{} << 1.0f;
    // The same circle in metres of a 5 mm radius: a line 0.9 mm outside misses, one 0.0004 mm
    // outside still touches, a short line in the plane still meets it twice.
    QTest::newRow("metres, 0.9 mm outside") << QVector3D(6.9f, 2, 0) << QVector3D(6.9f, 2, 1) << Points{} << 1e-3f;
    QTest::newRow("metres, within 1e-4 R") << QVector3D(6.0004f, 2, 0) << QVector3D(6.0004f, 2, 1)
                                           << Points{{6.0004f, 2, 3}} << 1e-3f;
    // The two points are only 1e-4 apart after scaling, and the hits lie far beyond them: neither
    // a short direction vector nor the ends of the line may suppress a hit.
    QTest::newRow("metres, in the plane") << QVector3D(-9, 2, 3) << QVector3D(-8.9f, 2, 3)
                                          << Points{{-4, 2, 3}, {6, 2, 3}} << 1e-3f;
    // The crossing is 9.5 from the centre at x = 1, against a radius of 5, and both grow by the
    // same factor.
    QTest::newRow("micrometres, 0.9 R outside") << QVector3D(10.5f, 2, 0) << QVector3D(10.5f, 2, 1) << Points{}
                                                << 1e3f;
    QTest::newRow("micrometres, crossing on the circle")
        << QVector3D(6, 2, 0) << QVector3D(6, 2, 1) << Points{{6, 2, 3}} << 1e3f;
}

void TestConstructionGeometry::circleLine()
{
    QFETCH(QVector3D, a);
    QFETCH(QVector3D, b);
    QFETCH(Points, hits);
    QFETCH(float, scale);
    const Points got = intersectCircleLine(scale * a, scale * b, scale * QVector3D(1, 2, 3), QVector3D(0, 0, 1),
                                           5.0f * scale);
    // The sizes must agree before the loop indexes got. Hits are matched by position, so two of
    // them are expected in the direction from a to b, such as x = -4 before x = 6.
    QCOMPARE(got.size(), hits.size());
    for (int i = 0; i < hits.size(); ++i)
        QVERIFY2(near(got[i], scale * hits[i], 1e-4f * scale), qPrintable(show(got)));
}

void TestConstructionGeometry::projections_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QVector3D>("p");
    QTest::addColumn<QVector3D>("expected");
    QTest::newRow("plane") << "plane" << QVector3D(3, 4, 9) << QVector3D(3, 4, 5);
    // The point first drops to (10, 2, 3) in the circle's plane, then moves along the ray from the
    // centre to radius 5: 1 + 5 = 6.
    QTest::newRow("circle") << "circle" << QVector3D(10, 2, 7) << QVector3D(6, 2, 3);
    // On the axis: towards (1, 0, 0) x normal, a fixed in-plane direction.
    QTest::newRow("circle axis") << "circle" << QVector3D(1, 2, 9) << QVector3D(1, -3, 3);
    // The foot is not clamped to the end at x = 4.
    QTest::newRow("line beyond its end") << "line" << QVector3D(20, 5, 0) << QVector3D(20, 0, 0);
    // With both ends equal there is no direction to project along, so the result is the line's own
    // point. This kind reaches the final else of the test.
    QTest::newRow("degenerate line") << "point line" << QVector3D(20, 5, 0) << QVector3D(1, 1, 1);
}

void TestConstructionGeometry::projections()
{
    QFETCH(QString, kind);
    QFETCH(QVector3D, p);
    QFETCH(QVector3D, expected);
    QVector3D got;
    if (kind == "plane") got = projectOntoPlane(p, QVector3D(0, 0, 5), QVector3D(0, 0, 1));
    else if (kind == "circle") got = projectOntoCircle(p, QVector3D(1, 2, 3), QVector3D(0, 0, 1), 5.0f);
    else if (kind == "line") got = projectOntoLine(p, QVector3D(0, 0, 0), QVector3D(4, 0, 0));
    else got = projectOntoLine(p, QVector3D(1, 1, 1), QVector3D(1, 1, 1));
    QVERIFY2(near(got, expected), qPrintable(show({got})));
}

void TestConstructionGeometry::pointOnLine_data()
{
    QTest::addColumn<float>("scale");   // the line (1, 2, 3) .. (8, -1, 5) times this
    QTest::addColumn<double>("along");  // where the point's foot lies, as a fraction of the line
    QTest::addColumn<double>("off");    // its distance from the line, as a fraction of the length
    QTest::addColumn<bool>("on");
    QTest::newRow("on, inside") << 1.0f << 0.3 << 0.0 << true;
    QTest::newRow("on, beyond an end") << 1.0f << 2.5 << 0.0 << true;
    QTest::newRow("1e-7 of the length off") << 1.0f << 0.3 << 1e-7 << true;
    QTest::newRow("1e-5 of the length off") << 1.0f << 0.3 << 1e-5 << false;
    QTest::newRow("micrometres, 1e-7 off") << 1e4f << 0.6 << 1e-7 << true;
    QTest::newRow("micrometres, 1e-5 off") << 1e4f << 0.6 << 1e-5 << false;
    QTest::newRow("metres, 1e-7 off") << 1e-3f << 0.6 << 1e-7 << true;
    QTest::newRow("metres, 1e-5 off") << 1e-3f << 0.6 << 1e-5 << false;
}

void TestConstructionGeometry::pointOnLine()
{
    QFETCH(float, scale);
    QFETCH(double, along);
    QFETCH(double, off);
    QFETCH(bool, on);
    // The offsets are computed in double from the already rounded float ends, the same ones the
    // kernel receives. Rounding then enters only when p is converted, and does not blur the gap
    // between the 1e-7 and 1e-5 rows.
    const QVector3D a = scale * QVector3D(1, 2, 3), b = scale * QVector3D(8, -1, 5);
    const double ax = a.x(), ay = a.y(), az = a.z();
    const double dx = double(b.x()) - ax, dy = double(b.y()) - ay, dz = double(b.z()) - az;
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // (3, 7, 0) is across (7, -3, 2): the offset leaves the line at right angles.
    const double across = off * length / std::sqrt(58.0);
    const QVector3D p(float(ax + along * dx + 3 * across), float(ay + along * dy + 7 * across),
                      float(az + along * dz));
    QCOMPARE(pointLiesOnLine(p, a, b), on);
}

// Points made on a line in float sit a rounding away from it: every one of them lies on it.
void TestConstructionGeometry::floatPointsAlongALineLieOnIt()
{
    const QVector3D a(0.37f, -1.25f, 2.5f), b(9.81f, 3.3f, -4.75f);
    // Misses are counted instead of stopping at the first, so a failure reports how many of the
    // 1001 points were rejected.
    int off = 0;
    for (int i = 0; i <= 1000; ++i) {
        const float t = float(i) / 1000.0f;
        if (!pointLiesOnLine(a + t * (b - a), a, b)) ++off;
    }
    QCOMPARE(off, 0);
    QVERIFY(!pointLiesOnLine(QVector3D(5, 5, 5), a, b));
    QVERIFY(pointLiesOnLine(a, a, a));  // a zero-length line is its own point
}

void TestConstructionGeometry::vectorGroupStatistics()
{
    Points square{{-1, 0, 0}, {1, 0, 0}, {0, -2, 0}, {0, 2, 0}};
    // Without a given origin the centroid is used, here (0, 0, 0). The lengths are 1, 1, 2 and 2,
    // so the mean is 1.5.
    VectorGroup g = buildVectorGroup(cloudOf(square), std::nullopt);
    QCOMPARE(g.count, 4);
    QCOMPARE(g.meanLength, 1.5);
    QCOMPARE(g.minLength, 1.0);
    QCOMPARE(g.maxLength, 2.0);
    QCOMPARE(g.segments.pointCount(), std::size_t(8));
    QVERIFY(g.segments.colors.isEmpty());
    // Each point gives two vertices, and the first of a pair is the origin.
    QCOMPARE(QVector3D(g.segments.positions[0], g.segments.positions[1], g.segments.positions[2]), QVector3D());

    // A given origin stands for the centroid; only the first 2000 points count.
    Points many;
    // The first 2000 points are (3, 4, 0), at length 5. The others are about 100 away, so counting
    // even one of them would show in maxLength.
    for (int i = 0; i < 5000; ++i) many << QVector3D(i < 2000 ? 3.0f : 100.0f, 4.0f, 0.0f);
    g = buildVectorGroup(cloudOf(many), QVector3D(0, 0, 0));
    QCOMPARE(g.count, 2000);
    QCOMPARE(g.segments.pointCount(), std::size_t(4000));
    QCOMPARE(g.maxLength, 5.0);
    QCOMPARE(buildVectorGroup(PointCloud(), std::nullopt).count, 0);
}

void TestConstructionGeometry::vectorGroupCentroidIsDoublePrecision()
{
    // 1M points around 1000: a float running sum drifts by whole units.
    PointCloud cloud;
    // The sum of x nears 1e9, where neighbouring floats are 64 apart. Adding 1000 to a float sum
    // there would really add 1024, since only multiples of 64 fit.
    const int n = 1000000;
    cloud.positions.resize(3 * n);
    for (int i = 0; i < n; ++i) {
        cloud.positions[3 * i] = 1000.0f + float(i % 7) * 0.1f;
        cloud.positions[3 * i + 1] = 1000.0f;
        cloud.positions[3 * i + 2] = -1000.0f;
    }
    cloud.updateBounds();
    double meanX = 0.0;
    for (int i = 0; i < n; ++i) meanX += double(cloud.positions[3 * i]);
    meanX /= n;
    const VectorGroup g = buildVectorGroup(cloud, std::nullopt);
    // The origin in use is read back from the start of the first segment. The limit of 1e-3 below
    // leaves room for storing it as float, whose spacing near 1000 is about 6e-5.
    const QVector3D origin(g.segments.positions[0], g.segments.positions[1], g.segments.positions[2]);
    QVERIFY2(std::fabs(double(origin.x()) - meanX) < 1e-3, qPrintable(show({origin})));
    QCOMPARE(origin.y(), 1000.0f);
    QCOMPARE(origin.z(), -1000.0f);
}

void TestConstructionGeometry::hullPerimeterSegments()
{
    // A 2 x 2 square in the plane z = 2 with one point inside. The inner point must not become a
    // corner: four edges of length 2 give the perimeter 8 and eight vertices.
    const HullPerimeter hull = buildHullPerimeter(cloudOf({{-1, -1, 2}, {1, -1, 2}, {0, 0, 2}, {1, 1, 2}, {-1, 1, 2}}));
    QVERIFY(hull.ok);
    QCOMPARE(hull.perimeter, 8.0);
    QCOMPARE(hull.area, 4.0);
    QCOMPARE(hull.segments.pointCount(), std::size_t(8));
    // Closed: each segment starts where the previous one ended, the last ends at the first.
    const float* p = hull.segments.positions.constData();
    for (int k = 0; k < 4; ++k) {
        // The modulo closes the loop: for k = 3 the end is vertex 7 and the next start is vertex
        // 0.
        const int end = 2 * k + 1, next = (2 * k + 2) % 8;
        QCOMPARE(QVector3D(p[3 * end], p[3 * end + 1], p[3 * end + 2]),
                 QVector3D(p[3 * next], p[3 * next + 1], p[3 * next + 2]));
    }
    // Collinear points, and in the next line fewer than three points, span no area and must be
    // reported as not ok.
    QVERIFY(!buildHullPerimeter(cloudOf({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}})).ok);
    QVERIFY(!buildHullPerimeter(cloudOf({{0, 0, 0}, {1, 0, 0}})).ok);
}

void TestConstructionGeometry::mirroredMeshKeepsOutwardFaces()
{
    // A tetrahedron with outward faces, mirrored across x = -3.
    const PointCloud tetra = cloudOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    const QVector<std::uint32_t> faces{0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3, 7};  // a stray index at the end
    const PointCloud mirrored = mirrorCloud(tetra, QVector3D(-3, 0, 0), QVector3D(1, 0, 0));
    // A reflection reverses orientation, so the old index order would turn the faces inwards. The
    // index order has to be changed along with the points, while the list keeps its length and the
    // incomplete triangle at its end.
    const QVector<std::uint32_t> mirroredFaces = mirroredTriangles(faces);
    QCOMPARE(mirroredFaces.size(), faces.size());
    QCOMPARE(mirroredFaces.last(), 7u);
    auto at = [](const PointCloud& c, std::uint32_t i) {
        return QVector3D(c.positions[3 * i], c.positions[3 * i + 1], c.positions[3 * i + 2]);
    };
    // The original runs through the same check, which confirms that the input faces point outwards
    // before the mirrored ones are judged.
    for (const auto& [cloud, tri] : {std::pair{tetra, faces}, std::pair{mirrored, mirroredFaces}}) {
        QVector3D centre;
        for (std::uint32_t i = 0; i < 4; ++i) centre += at(cloud, i) / 4.0f;
        // Only whole triangles are visited: with 13 indices t stops at 9. The stray 7 is never
        // looked up, which matters because the cloud has just four points.
        for (int t = 0; t + 2 < tri.size(); t += 3) {
            const QVector3D a = at(cloud, tri[t]), b = at(cloud, tri[t + 1]), c = at(cloud, tri[t + 2]);
            // A face is outward if its normal points away from the mean of the corners. For 0, 2,
            // 1 the normal is (0, 0, -1) and the face centre lies 0.25 below that mean, so the dot
            // product is 0.25.
            const QVector3D normal = QVector3D::crossProduct(b - a, c - a);
            QVERIFY2(QVector3D::dotProduct(normal, (a + b + c) / 3.0f - centre) > 0.0f, "face points inwards");
        }
    }
    // Point 1 at x = 1 is 4 from the plane x = -3 and lands 4 beyond it, at -7.
    QCOMPARE(at(mirrored, 1), QVector3D(-7, 0, 0));
}

// Provides main. The test class is declared in this source file, so the moc output for its
// Q_OBJECT has to be included here, after the class.
QTEST_MAIN(TestConstructionGeometry)
#include "tst_construction_geometry.moc"
