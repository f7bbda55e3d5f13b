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

QTEST_MAIN(TestAlignmentKernels)
#include "tst_alignment_kernels.moc"
