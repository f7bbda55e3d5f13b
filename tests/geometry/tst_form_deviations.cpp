#include "geometry/FormDeviations.h"

#include <QtTest/QtTest>
#include <cmath>

namespace {

PointCloud cloudOf(std::initializer_list<QVector3D> pts)
{
    PointCloud c;
    for (const QVector3D& p : pts) c.positions << p.x() << p.y() << p.z();
    return c;
}

}  // namespace

class TestFormDeviations : public QObject {
    Q_OBJECT
private slots:
    void planeRange_data();
    void planeRange();
    void axisDistances_data();
    void axisDistances();
    void knownShapes();
};

void TestFormDeviations::planeRange_data()
{
    QTest::addColumn<PointCloud>("cloud");
    QTest::addColumn<double>("expected");
    QTest::newRow("on plane") << cloudOf({{1, 2, 0}, {-3, 5, 0}, {0, 0, 0}}) << 0.0;
    QTest::newRow("-0.25, 0, 0.5") << cloudOf({{1, 1, -0.25f}, {2, 0, 0}, {0, 3, 0.5f}}) << 0.75;
    PointCloud partial = cloudOf({{0, 0, 1}, {0, 0, 2}});
    partial.positions << 50;  // not a point
    QTest::newRow("trailing float") << partial << 1.0;
}

void TestFormDeviations::planeRange()
{
    QFETCH(PointCloud, cloud);
    QFETCH(double, expected);
    QCOMPARE(planeDeviationRange(cloud, QVector3D(0, 0, 0), QVector3D(0, 0, 1)), expected);
}

void TestFormDeviations::axisDistances_data()
{
    QTest::addColumn<PointCloud>("cloud");
    QTest::addColumn<double>("maxDistance");
    QTest::addColumn<double>("range");
    QTest::newRow("on one cylinder") << cloudOf({{2, 0, 1}, {0, 2, 5}, {-2, 0, 3}}) << 2.0 << 0.0;
    QTest::newRow("radii 1 and 3") << cloudOf({{1, 0, 0}, {0, -3, 9}}) << 3.0 << 2.0;
    PointCloud partial = cloudOf({{0, 1, 0}, {0, 0, 4}});
    partial.positions << 7;
    QTest::newRow("trailing float") << partial << 1.0 << 1.0;
}

void TestFormDeviations::axisDistances()
{
    QFETCH(PointCloud, cloud);
    QFETCH(double, maxDistance);
    QFETCH(double, range);
    QCOMPARE(maxAxisDistance(cloud, QVector3D(0, 0, 0), QVector3D(0, 0, 1)), maxDistance);
    QCOMPARE(axisDistanceRange(cloud, QVector3D(0, 0, 0), QVector3D(0, 0, 1)), range);
    QCOMPARE(maxAxisDistance(PointCloud(), QVector3D(0, 0, 0), QVector3D(0, 0, 1)), 0.0);
}

void TestFormDeviations::knownShapes()
{
    // A tilted cylinder of radius 5 with a three-lobed form error of ±0.02 and a tilted plane
    // with a bump of height 0.3: the kernels see exactly those zones.
    const QVector3D axisPoint(10, -4, 2), axis = QVector3D(1, 1, 2).normalized();
    const QVector3D e1 = QVector3D::crossProduct(axis, QVector3D(1, 0, 0)).normalized();
    const QVector3D e2 = QVector3D::crossProduct(axis, e1);
    PointCloud cyl, plane;
    for (int i = 0; i < 360; ++i) {
        const float a = float(i) * float(M_PI) / 180.0f;
        const float r = 5.0f + 0.02f * std::cos(3 * a);
        const QVector3D p = axisPoint + float(i % 7) * axis + r * (std::cos(a) * e1 + std::sin(a) * e2);
        cyl.positions << p.x() << p.y() << p.z();
        const float bump = i == 100 ? 0.3f : 0.0f;
        const QVector3D q = axisPoint + float(i % 19) * e1 + float(i / 19) * e2 + bump * axis;
        plane.positions << q.x() << q.y() << q.z();
    }
    QVERIFY(std::fabs(axisDistanceRange(cyl, axisPoint, axis) - 0.04) < 1e-4);
    QVERIFY(std::fabs(maxAxisDistance(cyl, axisPoint, axis) - 5.02) < 1e-4);
    QVERIFY(std::fabs(planeDeviationRange(plane, axisPoint, axis) - 0.3) < 1e-4);
}

QTEST_MAIN(TestFormDeviations)
#include "tst_form_deviations.moc"
