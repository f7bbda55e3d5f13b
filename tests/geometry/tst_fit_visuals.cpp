#include "geometry/FitVisuals.h"
#include "geometry/FitTestShapes.h"

#include <QtTest/QtTest>
#include <cmath>

using namespace fitshapes;

namespace {

QVector3D pointOf(const PointCloud& c, int i)
{
    return QVector3D(c.positions[3 * i], c.positions[3 * i + 1], c.positions[3 * i + 2]);
}

bool allColoured(const PointCloud& c, int r, int g, int b)
{
    if (!c.hasFullColors()) return false;
    for (qsizetype i = 0; i < c.colors.size(); i += 3)
        if (c.colors[i] != r || c.colors[i + 1] != g || c.colors[i + 2] != b) return false;
    return true;
}

}  // namespace

class TestFitVisuals : public QObject {
    Q_OBJECT
private slots:
    void counts_data();
    void counts();
    void planePatchFollowsBounds_data();
    void planePatchFollowsBounds();
    void sphereRingsAndPoles();
    void cylinderSpansSurfacePoints();
    void cylinderOfOneOrNoPoints();
    void ellipseOutlineCloses();
};

void TestFitVisuals::counts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");
    QTest::newRow("plane") << 0 << 176 << 0 << 200 << 255;
    QTest::newRow("sphere") << 1 << 2880 << 0 << 200 << 255;
    QTest::newRow("cylinder") << 2 << 408 << 0 << 200 << 255;
    QTest::newRow("ellipse") << 3 << 720 << 255 << 170 << 0;
    QTest::newRow("invalid ellipse") << 4 << 0 << 0 << 0 << 0;
}

void TestFitVisuals::counts()
{
    QFETCH(int, kind);
    QFETCH(int, points);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);
    PointCloud sized;
    append(sized, 0, 0, 0);
    append(sized, 2, 3, 1);
    sized.updateBounds();
    PlaneFit plane;
    plane.valid = true;
    SphereFit sphere{true, {1, 2, 3}, 2.0f, 0, 0};
    CylinderFit cylinder;
    cylinder.valid = true;
    cylinder.radius = 1.5f;
    EllipseFit ellipse;
    ellipse.valid = kind == 3;
    ellipse.semiMajor = 3;
    ellipse.semiMinor = 1;
    PointCloud c;
    switch (kind) {
    case 0: c = buildPlaneVisual(plane, sized); break;
    case 1: c = buildSphereVisual(sphere); break;
    case 2: c = buildCylinderVisual(cylinder, sized); break;
    default: c = buildEllipseVisual(ellipse); break;
    }
    QCOMPARE(int(c.pointCount()), points);
    QCOMPARE(c.positions.size(), c.colors.size());
    if (points > 0) {
        QVERIFY(allColoured(c, red, green, blue));
        QVERIFY(c.boundsMax.x() > c.boundsMin.x());
    } else {
        QCOMPARE(c.boundsMin, QVector3D());
        QCOMPARE(c.boundsMax, QVector3D());
    }
}

void TestFitVisuals::planePatchFollowsBounds_data()
{
    QTest::addColumn<QVector3D>("extent");
    QTest::addColumn<float>("side");
    QTest::newRow("single point") << QVector3D(0, 0, 0) << 1.0f;
    QTest::newRow("10 x 4 x 0.1") << QVector3D(10, 4, 0.1f) << 11.5f;
}

void TestFitVisuals::planePatchFollowsBounds()
{
    QFETCH(QVector3D, extent);
    QFETCH(float, side);
    PointCloud sized;
    append(sized, 1, 1, 1);
    append(sized, 1 + extent.x(), 1 + extent.y(), 1 + extent.z());
    sized.updateBounds();
    PlaneFit plane;
    plane.valid = true;
    plane.normal = QVector3D(0, 0, 2);  // normalised by the builder
    plane.centroid = QVector3D(5, -1, 2);
    const PointCloud c = buildPlaneVisual(plane, sized);
    QCOMPARE(int(c.pointCount()), 176);
    // Every vertex lies in the plane, inside the square of the given side, and the edges are drawn.
    float reachU = 0, reachV = 0;
    for (int i = 0; i < 176; ++i) {
        const QVector3D d = pointOf(c, i) - plane.centroid;
        QVERIFY(std::fabs(d.z()) < 1e-6f);
        reachU = std::max(reachU, std::fabs(d.x()));
        reachV = std::max(reachV, std::fabs(d.y()));
    }
    QVERIFY(std::fabs(reachU - side / 2) < 1e-5f && std::fabs(reachV - side / 2) < 1e-5f);
    // The first segment is the line at t = -side/2; consecutive lines are side / 43 apart.
    const QVector3D first = pointOf(c, 0) - pointOf(c, 1);
    QVERIFY(std::fabs(first.length() - side) < 1e-5f);
    const QVector3D step = pointOf(c, 4) - pointOf(c, 0);
    QVERIFY(std::fabs(step.length() - side / 43) < 1e-5f);
}

void TestFitVisuals::sphereRingsAndPoles()
{
    const SphereFit s{true, {1, 2, 3}, 2.0f, 0, 0};
    const PointCloud c = buildSphereVisual(s);
    QCOMPARE(int(c.pointCount()), 2880);
    for (int i = 0; i < 2880; ++i) QVERIFY(std::fabs((pointOf(c, i) - s.centre).length() - 2.0f) < 1e-5f);
    // First ring at -70 degrees; no ring point at a pole.
    QVERIFY(std::fabs(pointOf(c, 0).z() - float(3 + 2 * std::sin(-70 * kPi / 180))) < 1e-5f);
    for (int i = 0; i < 8 * 144; ++i) QVERIFY(std::fabs(pointOf(c, i).z() - 3) < 2 * std::sin(71 * kPi / 180));
    // The great circles pass through both poles.
    bool north = false, south = false;
    for (int i = 8 * 144; i < 2880; ++i) {
        north |= (pointOf(c, i) - QVector3D(1, 2, 5)).length() < 1e-5f;
        south |= (pointOf(c, i) - QVector3D(1, 2, 1)).length() < 1e-5f;
    }
    QVERIFY(north && south);
}

// Surface points over 0 <= t <= 10 plus a few stray ones at t = 20 far off the surface: the
// wireframe spans the surface points only.
void TestFitVisuals::cylinderSpansSurfacePoints()
{
    const V dir = unit({0, 1, 1});
    V e1, e2;
    frame(dir, e1, e2);
    const V base{1, 0, 0};
    PointCloud pts;
    for (int i = 0; i <= 100; ++i) {
        const double t = 0.1 * i, a = 0.7 * i;
        const V p = add(add(base, mul(dir, t)), add(mul(e1, 2 * std::cos(a)), mul(e2, 2 * std::sin(a))));
        append(pts, p.x, p.y, p.z);
    }
    for (int i = 0; i < 4; ++i) {
        const V p = add(add(base, mul(dir, 20.0)), mul(e1, 6.0 + i));
        append(pts, p.x, p.y, p.z);
    }
    CylinderFit f;
    f.valid = true;
    f.axisPoint = toQ(base);
    f.axisDirection = toQ(dir);
    f.radius = 2.0f;
    const PointCloud c = buildCylinderVisual(f, pts);
    QCOMPARE(int(c.pointCount()), 408);
    QVERIFY(allColoured(c, 0, 200, 255));
    auto heightOf = [&](int i) { return QVector3D::dotProduct(pointOf(c, i) - f.axisPoint, f.axisDirection); };
    for (int i = 0; i < 192; ++i) QVERIFY(std::fabs(heightOf(i)) < 1e-4f);
    for (int i = 192; i < 384; ++i) QVERIFY(std::fabs(heightOf(i) - 10) < 1e-4f);
    for (int i = 384; i < 408; i += 2) {
        QVERIFY(std::fabs(heightOf(i)) < 1e-4f && std::fabs(heightOf(i + 1) - 10) < 1e-4f);
        const QVector3D g = pointOf(c, i) - f.axisPoint;
        QVERIFY(std::fabs(g.length() - 2) < 1e-4f);
    }
}

void TestFitVisuals::cylinderOfOneOrNoPoints()
{
    CylinderFit f;
    f.valid = true;
    f.radius = 1.0f;
    PointCloud none;
    PointCloud c = buildCylinderVisual(f, none);
    QCOMPARE(int(c.pointCount()), 408);
    QVERIFY(std::fabs(pointOf(c, 0).z() + 1) < 1e-6f && std::fabs(pointOf(c, 192).z() - 1) < 1e-6f);

    PointCloud one;
    append(one, 0, 1, 4);
    c = buildCylinderVisual(f, one);
    QCOMPARE(int(c.pointCount()), 408);
    for (int i = 0; i < 384; ++i) QVERIFY(std::fabs(pointOf(c, i).z() - 4) < 1e-6f);
    for (int i = 384; i < 408; i += 2) QCOMPARE(pointOf(c, i), pointOf(c, i + 1));
}

void TestFitVisuals::ellipseOutlineCloses()
{
    EllipseFit e;
    e.valid = true;
    e.centre = QVector3D(1, 1, 1);
    e.majorAxis = QVector3D(0, 1, 0);
    e.minorAxis = QVector3D(0, 0, 1);
    e.semiMajor = 3;
    e.semiMinor = 1;
    const PointCloud c = buildEllipseVisual(e);
    QCOMPARE(int(c.pointCount()), 720);
    QVERIFY((pointOf(c, 0) - pointOf(c, 719)).length() < 1e-5f);
    QVERIFY((pointOf(c, 0) - QVector3D(1, 4, 1)).length() < 1e-6f);
    for (int i = 1; i < 719; i += 2) QCOMPARE(pointOf(c, i), pointOf(c, i + 1));
    for (int i = 0; i < 720; ++i) {
        const QVector3D d = pointOf(c, i) - e.centre;
        QVERIFY(std::fabs(d.y() * d.y() / 9 + d.z() * d.z() - 1) < 1e-5f);
    }
}

QTEST_MAIN(TestFitVisuals)
#include "tst_fit_visuals.moc"
