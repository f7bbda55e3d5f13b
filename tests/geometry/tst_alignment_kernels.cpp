#include "geometry/AlignmentKernels.h"

#include <QtTest/QtTest>
#include <cmath>
#include <random>

namespace {

// Rotation matrix (row-major) of a unit quaternion.
Mat3 rotationFromQuaternion(double w, double x, double y, double z)
{
    const double n = std::sqrt(w * w + x * x + y * y + z * z);
    w /= n; x /= n; y /= n; z /= n;
    return {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y),
             2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
             2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}};
}

QVector3D applyRigid(const Mat3& r, const QVector3D& s, const QVector3D& t, const QVector3D& p)
{
    const double d[3] = {double(p.x()) - s.x(), double(p.y()) - s.y(), double(p.z()) - s.z()};
    double q[3];
    for (int i = 0; i < 3; ++i) q[i] = r[3 * i] * d[0] + r[3 * i + 1] * d[1] + r[3 * i + 2] * d[2];
    return QVector3D(float(q[0] + t.x()), float(q[1] + t.y()), float(q[2] + t.z()));
}

PointCloud cloudOf(const QVector<QVector3D>& pts)
{
    PointCloud c;
    for (const QVector3D& p : pts) {
        c.positions << p.x() << p.y() << p.z();
        c.colors << std::uint8_t(c.colors.size() % 251) << 7 << 200;
    }
    c.updateBounds();
    return c;
}

bool near(const Vec3d& a, const QVector3D& b, double tolerance = 1e-6)
{
    return std::fabs(a[0] - b.x()) < tolerance && std::fabs(a[1] - b.y()) < tolerance && std::fabs(a[2] - b.z()) < tolerance;
}

// A 10 x 5 x 4 block from the origin: its corners and face centres.
QVector<QVector3D> blockPoints()
{
    QVector<QVector3D> out;
    for (float x : {0.0f, 5.0f, 10.0f})
        for (float y : {0.0f, 2.5f, 5.0f})
            for (float z : {0.0f, 2.0f, 4.0f}) out.append(QVector3D(x, y, z));
    return out;
}

}  // namespace

class TestAlignmentKernels : public QObject {
    Q_OBJECT
private slots:
    void subsampleIndexRule_data();
    void subsampleIndexRule();
    void nearestTakesLowestIndexOfTies();
    void rigidTransformRecoversKnownMotion_data();
    void rigidTransformRecoversKnownMotion();
    void rigidTransformQuarterTurn();
    void cloudTransformsKeepColoursAndDropPartialPoint();
    void mirrorReflectsAcrossPlane();
    void datum321ByPlanes_data();
    void datum321ByPlanes();
};

void TestAlignmentKernels::subsampleIndexRule_data()
{
    QTest::addColumn<int>("n");
    for (int n : {0, 10, 2000, 2001, 4000, 6000, 123457}) QTest::newRow(qPrintable(QString::number(n))) << n;
}

void TestAlignmentKernels::subsampleIndexRule()
{
    QFETCH(int, n);
    QVector<QVector3D> pts;
    for (int i = 0; i < n; ++i) pts.append(QVector3D(float(i), 0, 0));
    const QVector<QVector3D> out = subsamplePoints(pts);
    QCOMPARE(out.size(), qsizetype(std::min(n, 2000)));
    for (int i = 0; i < out.size(); ++i) {
        const qint64 expected = n <= 2000 ? i : qint64(std::floor(double(i) * double(n) / 2000.0));
        QCOMPARE(qint64(out[i].x()), expected);
    }
    if (n == 4000) QCOMPARE(out.last().x(), 3998.0f);
    if (n == 2001) QCOMPARE(out.last().x(), 1999.0f);
}

void TestAlignmentKernels::nearestTakesLowestIndexOfTies()
{
    QVector<QVector3D> pts;
    for (int i = 0; i < 10; ++i) pts.append(QVector3D(float(i), 1, 1));
    pts[3] = pts[7] = QVector3D(-4, 2, 9);
    QCOMPARE(nearestPointIndex(QVector3D(-4, 2, 9), pts), 3);
    QCOMPARE(nearestPointIndex(QVector3D(5.2f, 1, 1), pts), 5);
    QCOMPARE(nearestPointIndex(QVector3D(1, 2, 3), {}), 0);
}

void TestAlignmentKernels::rigidTransformRecoversKnownMotion_data()
{
    QTest::addColumn<int>("seed");
    for (int s = 1; s <= 4; ++s) QTest::newRow(qPrintable(QString("motion %1").arg(s))) << s;
}

void TestAlignmentKernels::rigidTransformRecoversKnownMotion()
{
    QFETCH(int, seed);
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::uniform_real_distribution<double> d(-1, 1);
    const Mat3 r = rotationFromQuaternion(d(rng), d(rng), d(rng), d(rng));
    QVector<QVector3D> source;
    for (int i = 0; i < 500; ++i)
        source.append(QVector3D(float(5 * d(rng) + 100), float(2 * d(rng) - 40), float(d(rng))));
    QVector3D s(0, 0, 0);
    for (const QVector3D& p : source) s += p / float(source.size());
    const QVector3D t(float(10 * d(rng)), float(10 * d(rng)), float(10 * d(rng)));

    const QMatrix4x4 m = rigidTransformFromAxes(r, s, t);
    QVERIFY((m.map(s) - t).length() < 1e-4f);
    const QVector<QVector3D> moved = transformPoints(source, m);
    QCOMPARE(moved.size(), source.size());
    for (int i = 0; i < source.size(); ++i) {
        const QVector3D expected = applyRigid(r, s, t, source[i]);
        QVERIFY2((moved[i] - expected).length() < 1e-4f, qPrintable(QString::number(i)));
        // Distances survive a rigid motion.
        if (i > 0)
            QVERIFY(std::fabs((moved[i] - moved[0]).length() - (source[i] - source[0]).length()) < 1e-4f);
    }

    const Mat3 identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    const QMatrix4x4 shift = rigidTransformFromAxes(identity, s, t);
    QVERIFY((shift.map(QVector3D(1, 2, 3)) - (QVector3D(1, 2, 3) + t - s)).length() < 1e-4f);
}

void TestAlignmentKernels::rigidTransformQuarterTurn()
{
    const Mat3 rz = {{0, -1, 0, 1, 0, 0, 0, 0, 1}};
    const QMatrix4x4 m = rigidTransformFromAxes(rz, QVector3D(1, 0, 0), QVector3D(0, 0, 0));
    QCOMPARE(m.map(QVector3D(1, 0, 0)), QVector3D(0, 0, 0));
    QCOMPARE(m.map(QVector3D(2, 0, 0)), QVector3D(0, 1, 0));
    QCOMPARE(m.row(3), QVector4D(0, 0, 0, 1));
}

void TestAlignmentKernels::cloudTransformsKeepColoursAndDropPartialPoint()
{
    PointCloud c;
    c.positions = {1, 2, 3, -1, 0, 4, 99};  // the seventh float is not a point
    c.colors = {10, 20, 30, 40, 50, 60};
    QMatrix4x4 m;
    m.translate(1, 1, 1);
    for (const PointCloud& out : {transformCloud(c, m), mirrorCloud(c, QVector3D(0, 0, 0), QVector3D(0, 0, 2))}) {
        QCOMPARE(out.positions.size(), qsizetype(6));
        QCOMPARE(out.colors, c.colors);
        QVERIFY(!out.positions.contains(99.0f) && !out.positions.contains(100.0f) &&
                !out.positions.contains(-99.0f));
    }
    const PointCloud moved = transformCloud(c, m);
    QCOMPARE(moved.boundsMin, QVector3D(0, 1, 4));
    QCOMPARE(moved.boundsMax, QVector3D(2, 3, 5));

    PointCloud partial;
    partial.positions = {1, 2};
    partial.colors = {1, 2, 3};
    const PointCloud empty = transformCloud(partial, m);
    QVERIFY(empty.positions.isEmpty());
    QCOMPARE(empty.colors, partial.colors);
    QCOMPARE(empty.boundsMax, QVector3D(0, 0, 0));
}

void TestAlignmentKernels::mirrorReflectsAcrossPlane()
{
    PointCloud one;
    one.positions = {1, 2, 3};
    QCOMPARE(mirrorCloud(one, QVector3D(0, 0, 0), QVector3D(0, 0, 2)).positions,
             QVector<float>({1, 2, -3}));

    // A tilted plane: the midpoint of each point and its image lies on the plane, the segment is
    // along the normal, and mirroring twice gives the point back.
    const QVector3D o(3, -1, 2), n = QVector3D(1, 2, -0.5f).normalized();
    QVector<QVector3D> pts;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(-5, 5);
    for (int i = 0; i < 50; ++i) pts.append(QVector3D(d(rng), d(rng), d(rng)));
    const PointCloud c = cloudOf(pts);
    const PointCloud m1 = mirrorCloud(c, o, n * 3.0f);
    const PointCloud m2 = mirrorCloud(m1, o, n);
    QCOMPARE(m1.colors, c.colors);
    for (int i = 0; i < pts.size(); ++i) {
        const QVector3D img(m1.positions[3 * i], m1.positions[3 * i + 1], m1.positions[3 * i + 2]);
        const QVector3D back(m2.positions[3 * i], m2.positions[3 * i + 1], m2.positions[3 * i + 2]);
        QVERIFY(std::fabs(QVector3D::dotProduct((img + pts[i]) / 2 - o, n)) < 1e-4f);
        QVERIFY(QVector3D::crossProduct(img - pts[i], n).length() < 1e-4f);
        QVERIFY((back - pts[i]).length() < 1e-4f);
    }
    // A zero normal leaves the cloud as it is.
    QCOMPARE(mirrorCloud(c, o, QVector3D(0, 0, 0)).positions, c.positions);
}

void TestAlignmentKernels::datum321ByPlanes_data()
{
    QTest::addColumn<QVector<QVector3D>>("picks");
    QTest::addColumn<int>("status");
    QTest::addColumn<QVector3D>("corner");  // where the three datum planes meet
    QTest::addColumn<QVector3D>("x");       // the datum's axes, each out of the material where it can be
    QTest::addColumn<QVector3D>("y");
    QTest::addColumn<QVector3D>("z");
    const QVector<QVector3D> bottom{{1, 1, 0}, {9, 1, 0}, {5, 4, 0}}, front{{2, 0, 1}, {8, 0, 3}};
    const QVector3D endFace(0, 2.5f, 2);
    // The bottom, front and near end meet at a corner whose outward normals turn left-handed: the
    // primary and secondary point out, the third axis completes the frame.
    QTest::newRow("sixth point on the end face") << (bottom + front + QVector<QVector3D>{endFace}) << int(Datum321::Valid)
                                                 << QVector3D(0, 0, 0) << QVector3D(1, 0, 0) << QVector3D(0, -1, 0)
                                                 << QVector3D(0, 0, -1);
    QTest::newRow("primary picked clockwise") << (QVector<QVector3D>{bottom[0], bottom[2], bottom[1]} + front + QVector<QVector3D>{endFace})
                                              << int(Datum321::Valid) << QVector3D(0, 0, 0) << QVector3D(1, 0, 0)
                                              << QVector3D(0, -1, 0) << QVector3D(0, 0, -1);
    QTest::newRow("secondary picked backwards") << (bottom + QVector<QVector3D>{front[1], front[0], endFace})
                                                << int(Datum321::Valid) << QVector3D(0, 0, 0) << QVector3D(1, 0, 0)
                                                << QVector3D(0, -1, 0) << QVector3D(0, 0, -1);
    QTest::newRow("sixth point off the other datums' edge") << (bottom + front + QVector<QVector3D>{{0, 4, 3.5f}})
                                                            << int(Datum321::Valid) << QVector3D(0, 0, 0) << QVector3D(1, 0, 0)
                                                            << QVector3D(0, -1, 0) << QVector3D(0, 0, -1);
    // Top, back and far end: all three outward normals fit one right-handed frame.
    QTest::newRow("top, back and far end") << QVector<QVector3D>{{1, 1, 4}, {5, 4, 4}, {9, 1, 4}, {8, 5, 1}, {2, 5, 3}, {10, 2, 1}}
                                           << int(Datum321::Valid) << QVector3D(10, 5, 4) << QVector3D(1, 0, 0)
                                           << QVector3D(0, 1, 0) << QVector3D(0, 0, 1);
    // The secondary line need not lie in the primary plane, nor run along the secondary's edge.
    QTest::newRow("secondary picks above the floor") << (bottom + QVector<QVector3D>{{3, 0, 3.5f}, {7, 0, 0.5f}, endFace})
                                                     << int(Datum321::Valid) << QVector3D(0, 0, 0) << QVector3D(1, 0, 0)
                                                     << QVector3D(0, -1, 0) << QVector3D(0, 0, -1);
    QTest::newRow("collinear primary") << QVector<QVector3D>{{1, 1, 0}, {4, 1, 0}, {7, 1, 0}, {2, 0, 1}, {8, 0, 3}, endFace}
                                       << int(Datum321::CollinearPrimary) << QVector3D() << QVector3D() << QVector3D() << QVector3D();
    QTest::newRow("secondary along the normal") << (bottom + QVector<QVector3D>{{2, 0, 1}, {2, 0, 3}, endFace})
                                                << int(Datum321::SecondaryAlongNormal) << QVector3D() << QVector3D()
                                                << QVector3D() << QVector3D();
    QTest::newRow("five points") << (bottom + front) << int(Datum321::CollinearPrimary) << QVector3D() << QVector3D()
                                 << QVector3D() << QVector3D();
}

// The datum of the block's planes, whatever the click order, and its motion onto a turned frame:
// the corner lands on the frame's origin and the block on the material side of each datum.
void TestAlignmentKernels::datum321ByPlanes()
{
    QFETCH(QVector<QVector3D>, picks);
    QFETCH(int, status);
    QFETCH(QVector3D, corner);
    QFETCH(QVector3D, x);
    QFETCH(QVector3D, y);
    QFETCH(QVector3D, z);
    const QVector<QVector3D> block = blockPoints();
    const Datum321 d = datum321(picks, finiteCentroid(cloudOf(block)));
    QCOMPARE(int(d.status), status);
    if (status != Datum321::Valid) return;
    QVERIFY(near(d.origin, corner));
    QVERIFY(near(d.x, x));
    QVERIFY(near(d.y, y));
    QVERIFY(near(d.z, z));
    const QVector3D origin(2, 3, 4), fx = QVector3D(1, 1, 0).normalized(), fy = QVector3D(-1, 1, 0).normalized(), fz(0, 0, 1);
    const QMatrix4x4 m = datumOntoFrame(d, origin, fx, fy, fz);
    QVERIFY((m.map(corner) - origin).length() < 1e-5f);
    QVERIFY((m.mapVector(x) - fx).length() < 1e-6f);
    QVERIFY((m.mapVector(y) - fy).length() < 1e-6f);
    QVERIFY((m.mapVector(z) - fz).length() < 1e-6f);
    // Each point keeps its coordinates along the datum's axes.
    for (const QVector3D& p : block) {
        const QVector3D q = m.map(p) - origin;
        const QVector3D along = p - corner;
        QVERIFY(std::fabs(QVector3D::dotProduct(q, fx) - QVector3D::dotProduct(along, x)) < 1e-4f);
        QVERIFY(std::fabs(QVector3D::dotProduct(q, fy) - QVector3D::dotProduct(along, y)) < 1e-4f);
        QVERIFY(std::fabs(QVector3D::dotProduct(q, fz) - QVector3D::dotProduct(along, z)) < 1e-4f);
        // Out of the material: the block lies below the primary and behind the secondary.
        QVERIFY(QVector3D::dotProduct(q, fz) < 1e-4f);
        QVERIFY(QVector3D::dotProduct(q, fy) < 1e-4f);
    }
}

QTEST_MAIN(TestAlignmentKernels)
#include "tst_alignment_kernels.moc"
