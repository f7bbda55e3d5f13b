#include "geometry/CircleFit.h"
#include "geometry/ConeCost.h"
#include "geometry/CylinderFit.h"
#include "geometry/EllipseFit.h"
#include "geometry/FixedChunkSums.h"
#include "geometry/FixedSeedRandom.h"
#include "geometry/LinearAlgebra.h"
#include "geometry/ParaboloidFit.h"
#include "geometry/PlaneLineFits.h"
#include "geometry/SphereFit.h"
#include "geometry/FitTestShapes.h"

#include <QtTest/QtTest>
#include <cmath>
#include <random>

using namespace fitshapes;

class TestFits : public QObject {
    Q_OBJECT
private slots:
    void fixedSeedDrawMatchesReferenceRule();
    void planeTooFewPoints();
    void planeOfNoisyTiltedPatch();
    void planeOfExactPoints_data();
    void planeOfExactPoints();
    void lineTooFewPoints();
    void lineOfTwoPoints();
    void lineOfNoisySegment();
    void circle2DCollinearIsSingular();
    void circle2DOfKnownCircle();
    void circle2DRefinement();
    void ransacOfThreePoints();
    void ransacIgnoresOutliersAndRepeats();
    void ransacRejectsCircleLeftWithoutInliers();
    void cylinderTooFewPoints();
    void cylinderOfTiltedSurfaces_data();
    void cylinderOfTiltedSurfaces();
    void cylinderCostAndRefinementGuards();
    void fitsSameOnAnyThreadCount();
    void cylinderIsLeastSquaresOfAllPoints_data();
    void cylinderIsLeastSquaresOfAllPoints();
    void ellipseTooFewPoints();
    void ellipseOfKnownShapes_data();
    void ellipseOfKnownShapes();
    void ellipseOfExactCircleHasPerpendicularAxes();
    void ellipseOfHyperbolaIsInvalid();
    void coneCostOfKnownCone();
    void sphereResidualOfCubeCorners();
    void paraboloidAlongAxisSubsamples();
    void paraboloidTooFewPoints();
    void paraboloidOfKnownSurfaces_data();
    void paraboloidOfKnownSurfaces();
    void paraboloidOfPlaneHasNoVertex();
    void paraboloidMirrorInAnyUnit_data();
    void paraboloidMirrorInAnyUnit();
};

namespace {

struct CylinderTruth {
    V point, dir;
    double radius;
};

// Points on a cylinder over 0 <= t <= length with Gaussian radial noise; a share of them are
// outliers pushed off the surface by at least half the radius.
PointCloud makeCylinder(const CylinderTruth& c, double length, int count, double noise,
                        double outlierShare, unsigned seed)
{
    V e1, e2;
    frame(c.dir, e1, e2);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(0, 1);
    std::normal_distribution<double> g(0, noise);
    PointCloud cloud;
    for (int i = 0; i < count; ++i) {
        const double t = length * uni(rng), a = 2 * kPi * uni(rng);
        double r = c.radius + g(rng);
        if (uni(rng) < outlierShare) r = c.radius * (uni(rng) < 0.5 ? 0.1 + 0.4 * uni(rng) : 1.5 + uni(rng));
        const V p = add(add(c.point, mul(c.dir, t)), add(mul(e1, r * std::cos(a)), mul(e2, r * std::sin(a))));
        append(cloud, p.x, p.y, p.z);
    }
    return finish(cloud);
}

}  // namespace

// The draw rule is the one libstdc++ (GCC 11 and later) uses for a 32-bit generator, which gives an
// independent reference; the hand-written rule is what keeps other standard libraries in step.
void TestFits::fixedSeedDrawMatchesReferenceRule()
{
    std::mt19937 g = makeFixedSeedGenerator();
    // The 10000th output of a default-seeded MT19937 is the published check value; with the
    // fixed seed we only need the generator to be the standard engine.
    std::mt19937 check;
    check.discard(9999);
    QCOMPARE(std::uint32_t(check()), 4123659995u);
#if defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE >= 11
    std::mt19937 ref = makeFixedSeedGenerator();
    for (std::uint32_t n : {1u, 2u, 3u, 7u, 1000u, 0x80000001u, 0xFFFFFFFFu}) {
        std::uniform_int_distribution<std::uint32_t> dist(0, n - 1);
        for (int i = 0; i < 2000; ++i) {
            const std::uint32_t a = drawUniformIndex(g, n);
            const std::uint32_t b = dist(ref);
            if (a != b) QFAIL(qPrintable(QStringLiteral("n=%1 draw %2: %3 vs %4").arg(n).arg(i).arg(a).arg(b)));
        }
    }
#else
    for (int i = 0; i < 1000; ++i) QVERIFY(drawUniformIndex(g, 7u) < 7u);
#endif
}

void TestFits::planeTooFewPoints()
{
    PointCloud c;
    append(c, 0, 0, 0);
    append(c, 1, 1, 1);
    c.positions << 5.0f << 5.0f;  // trailing incomplete triple is not a point
    const PlaneFit f = fitPlanePca(c);
    QVERIFY(!f.valid);
    QCOMPARE(f.normal, QVector3D(0, 0, 1));
    QCOMPARE(f.centroid, QVector3D(0, 0, 0));
    QCOMPARE(f.rms, 0.0f);
}

void TestFits::planeOfNoisyTiltedPatch()
{
    const V n = unit({0.3, -0.5, 0.8});
    V e1, e2;
    frame(n, e1, e2);
    const V centre{12.0, -4.0, 7.5};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> side(-5, 5);
    std::normal_distribution<double> noise(0, 0.01);
    PointCloud c;
    for (int i = 0; i < 5000; ++i) {
        const V p = add(add(add(centre, mul(e1, side(rng))), mul(e2, side(rng))), mul(n, noise(rng)));
        append(c, p.x, p.y, p.z);
    }
    const PlaneFit f = fitPlanePca(c);
    QVERIFY(f.valid);
    QVERIFY2(axisAngle(f.normal, toQ(n)) < 1e-3, "normal");
    // The centroid wanders in the plane with the sampling, not across it.
    QVERIFY(std::fabs(QVector3D::dotProduct(f.centroid - toQ(centre), toQ(n))) < 1e-3f);
    QVERIFY((f.centroid - toQ(centre)).length() < 0.2f);
    QVERIFY(std::fabs(f.rms - 0.01f) < 0.001f);
    QVERIFY(f.maxDistance > 0.025f && f.maxDistance < 0.06f);
}

void TestFits::planeOfExactPoints_data()
{
    QTest::addColumn<QVector<float>>("xyz");
    QTest::addColumn<QVector3D>("normal");
    QTest::addColumn<QVector3D>("centroid");
    QTest::newRow("three points") << QVector<float>{0, 0, 0, 2, 0, 0, 0, 2, 0}
                                  << QVector3D(0, 0, 1) << QVector3D(2.f / 3, 2.f / 3, 0);
    QTest::newRow("grid at z=5") << QVector<float>{0, 0, 5, 1, 0, 5, 0, 1, 5, 1, 1, 5, 3, 2, 5}
                                 << QVector3D(0, 0, 1) << QVector3D(1, 0.8f, 5);
    QTest::newRow("wall x=-2") << QVector<float>{-2, 0, 0, -2, 4, 0, -2, 0, 3, -2, 4, 3}
                               << QVector3D(1, 0, 0) << QVector3D(-2, 2, 1.5f);
}

void TestFits::planeOfExactPoints()
{
    QFETCH(QVector<float>, xyz);
    QFETCH(QVector3D, normal);
    QFETCH(QVector3D, centroid);
    PointCloud c;
    c.positions = xyz;
    const PlaneFit f = fitPlanePca(c);
    QVERIFY(f.valid);
    QVERIFY(axisAngle(f.normal, normal) < 1e-6);
    QVERIFY(std::fabs(f.normal.length() - 1.0f) < 1e-6f);
    QVERIFY((f.centroid - centroid).length() < 1e-6f);
    QVERIFY(f.rms < 1e-6f);
    QVERIFY(f.maxDistance < 1e-6f);
}

void TestFits::lineTooFewPoints()
{
    PointCloud c;
    append(c, 3, 4, 5);
    const LineFit f = fitLinePca(c);
    QVERIFY(!f.valid);
    QCOMPARE(f.direction, QVector3D(1, 0, 0));
    QCOMPARE(f.point, QVector3D(0, 0, 0));
    QCOMPARE(f.start, QVector3D(0, 0, 0));
    QCOMPARE(f.end, QVector3D(0, 0, 0));
}

void TestFits::lineOfTwoPoints()
{
    PointCloud c;
    append(c, 1, 2, 3);
    append(c, 4, 6, 3);
    const LineFit f = fitLinePca(c);
    QVERIFY(f.valid);
    QVERIFY(axisAngle(f.direction, QVector3D(0.6f, 0.8f, 0)) < 1e-6);
    QCOMPARE(f.point, QVector3D(2.5f, 4, 3));
    // start and end follow the projection on the direction, whichever sign it has.
    const bool forward = f.direction.x() > 0;
    QVERIFY((f.start - (forward ? QVector3D(1, 2, 3) : QVector3D(4, 6, 3))).length() < 1e-5f);
    QVERIFY((f.end - (forward ? QVector3D(4, 6, 3) : QVector3D(1, 2, 3))).length() < 1e-5f);
    QVERIFY(f.rms < 1e-6f);
}

void TestFits::lineOfNoisySegment()
{
    const V d = unit({1, 2, -2});
    V e1, e2;
    frame(d, e1, e2);
    const V p0{-3, 1, 2};
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 0.02);
    PointCloud c;
    for (int i = 0; i <= 2000; ++i) {
        const double t = -10.0 + 20.0 * i / 2000.0;
        const V p = add(add(add(p0, mul(d, t)), mul(e1, noise(rng))), mul(e2, noise(rng)));
        append(c, p.x, p.y, p.z);
    }
    const LineFit f = fitLinePca(c);
    QVERIFY(f.valid);
    QVERIFY(axisAngle(f.direction, toQ(d)) < 1e-3);
    QVERIFY((f.point - toQ(p0)).length() < 0.01f);
    // Perpendicular distances of 2-D Gaussian noise: rms = sigma * sqrt(2).
    QVERIFY(std::fabs(f.rms - 0.02f * std::sqrt(2.0f)) < 0.002f);
    QVERIFY(std::fabs((f.end - f.start).length() - 20.0f) < 0.05f);
    QVERIFY(QVector3D::dotProduct(f.end - f.start, f.direction) > 0);
}

void TestFits::circle2DCollinearIsSingular()
{
    const std::vector<double> u{0, 1, 2}, v{0, 1, 2};
    double cu = 7, cv = 7, r = 7, rms = 7;
    QVERIFY(!fitCircle2D(u, v, cu, cv, r, rms));
    QCOMPARE(cu, 7.0);
    QCOMPARE(r, 7.0);
}

void TestFits::circle2DOfKnownCircle()
{
    std::vector<double> u, v;
    for (int i = 0; i < 7; ++i) {  // a 120 degree arc
        const double a = 0.3 + i * (2 * kPi / 3) / 6;
        u.push_back(-2.0 + 3.5 * std::cos(a));
        v.push_back(5.0 + 3.5 * std::sin(a));
    }
    double cu = 0, cv = 0, r = 0, rms = 1;
    QVERIFY(fitCircle2D(u, v, cu, cv, r, rms));
    QVERIFY(std::fabs(cu + 2.0) < 1e-9);
    QVERIFY(std::fabs(cv - 5.0) < 1e-9);
    QVERIFY(std::fabs(r - 3.5) < 1e-9);
    QVERIFY(rms < 1e-9);
}

void TestFits::circle2DRefinement()
{
    std::vector<double> u, v;
    for (int i = 0; i < 9; ++i) {  // a 60 degree arc
        const double a = 1.0 + i * (kPi / 3) / 8;
        u.push_back(300.0 + 12.0 * std::cos(a));
        v.push_back(-40.0 + 12.0 * std::sin(a));
    }
    // From a rough start it reaches the circle.
    double cu = 296, cv = -37, r = 9, rms = 1;
    QVERIFY(refineCircle2DLm(u, v, cu, cv, r, rms));
    QVERIFY2(std::fabs(cu - 300.0) < 1e-9 && std::fabs(cv + 40.0) < 1e-9 && std::fabs(r - 12.0) < 1e-9,
             qPrintable(QStringLiteral("%1 %2 %3").arg(cu, 0, 'g', 15).arg(cv, 0, 'g', 15).arg(r, 0, 'g', 15)));
    QVERIFY(rms < 1e-9);
    // Too few points or no usable start: nothing changes.
    double keepU = 1, keepV = 2, keepR = 3, keepRms = 4;
    QVERIFY(!refineCircle2DLm({0, 1}, {0, 1}, keepU, keepV, keepR, keepRms));
    keepR = 0;
    QVERIFY(!refineCircle2DLm(u, v, keepU, keepV, keepR, keepRms));
    QCOMPARE(keepU, 1.0);
    QCOMPARE(keepR, 0.0);
    QCOMPARE(keepRms, 4.0);
}

void TestFits::ransacOfThreePoints()
{
    const std::vector<double> u{1, -1, 0}, v{0, 0, 1};
    double cu = 9, cv = 9, r = 9, rms = 9;
    std::vector<std::uint8_t> mask;
    QVERIFY(fitCircle2DRansac(u, v, cu, cv, r, mask, rms));
    QVERIFY(std::fabs(cu) < 1e-12 && std::fabs(cv) < 1e-12);
    QVERIFY(std::fabs(r - 1.0) < 1e-12);
    QCOMPARE(mask, (std::vector<std::uint8_t>{1, 1, 1}));
    QVERIFY(rms < 1e-12);

    // Too few points: nothing written.
    double keep = 42;
    QVERIFY(!fitCircle2DRansac({0, 1}, {0, 1}, keep, keep, keep, mask, keep));
    QCOMPARE(keep, 42.0);
}

void TestFits::ransacIgnoresOutliersAndRepeats()
{
    std::vector<double> u, v;
    for (int i = 0; i < 100; ++i) {
        const double a = 2 * kPi * i / 100;
        u.push_back(4.0 + 2.0 * std::cos(a));
        v.push_back(-1.0 + 2.0 * std::sin(a));
    }
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> far(8, 15);
    for (int i = 0; i < 10; ++i) {
        u.push_back(far(rng));
        v.push_back(far(rng));
    }
    double cu = 0, cv = 0, r = 0, rms = 1;
    std::vector<std::uint8_t> mask;
    QVERIFY(fitCircle2DRansac(u, v, cu, cv, r, mask, rms));
    QVERIFY(std::fabs(cu - 4.0) < 1e-9 && std::fabs(cv + 1.0) < 1e-9);
    QVERIFY(std::fabs(r - 2.0) < 1e-9);
    QVERIFY(rms < 1e-9);
    QCOMPARE(mask.size(), std::size_t(110));
    for (int i = 0; i < 110; ++i) QCOMPARE(int(mask[i]), i < 100 ? 1 : 0);

    double cu2 = 0, cv2 = 0, r2 = 0, rms2 = 1;
    std::vector<std::uint8_t> mask2;
    QVERIFY(fitCircle2DRansac(u, v, cu2, cv2, r2, mask2, rms2));
    QCOMPARE(cu2, cu);
    QCOMPARE(cv2, cv);
    QCOMPARE(r2, r);
    QCOMPARE(rms2, rms);
    QCOMPARE(mask2, mask);
}

// A thin band whose best three-point circle keeps inliers the algebraic refit then loses: such a
// circle describes none of the points and must not be reported as a fit.
void TestFits::ransacRejectsCircleLeftWithoutInliers()
{
    const std::vector<double> u{6.2824, 5.8992, 4.2933, 9.9195, 9.9270, 1.7228};
    const std::vector<double> v{0.2869, 0.0593, 0.1010, 0.1141, 0.1556, 0.0224};
    double cu = 5, cv = 5, r = 5, rms = 5;
    std::vector<std::uint8_t> mask{9};
    QVERIFY(!fitCircle2DRansac(u, v, cu, cv, r, mask, rms));
    QCOMPARE(cu, 5.0);
    QCOMPARE(r, 5.0);
    QCOMPARE(rms, 5.0);
    QCOMPARE(mask, std::vector<std::uint8_t>{9});
}

void TestFits::cylinderTooFewPoints()
{
    PointCloud c;
    for (int i = 0; i < 5; ++i) append(c, std::cos(i), std::sin(i), i);
    const CylinderFit f = fitCylinderRobust(c);
    QVERIFY(!f.valid);
    QCOMPARE(f.axisDirection, QVector3D(0, 0, 1));
    QCOMPARE(f.radius, 0.0f);
}

void TestFits::cylinderOfTiltedSurfaces_data()
{
    QTest::addColumn<double>("length");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("outliers");
    QTest::addColumn<double>("maxAngle");
    // Clean and long: every point is an inlier of the first circle.
    QTest::newRow("long clean") << 30.0 << 2000 << 0.0 << 1e-3;
    // Short (length 4, radius 2) with 5% outliers: a wrong principal axis sees a band whose
    // RANSAC circle keeps a few points with a smaller rms than the true cross-section.
    QTest::newRow("short 5% outliers") << 4.0 << 400 << 0.05 << 5e-3;
    QTest::newRow("long 5% outliers") << 12.0 << 3000 << 0.05 << 2e-3;
    // Large clouds compare their starts on a draw of the points, then refine on all of them.
    QTest::newRow("short 5% outliers, 6000 points") << 4.0 << 6000 << 0.05 << 5e-3;
}

void TestFits::cylinderOfTiltedSurfaces()
{
    QFETCH(double, length);
    QFETCH(int, count);
    QFETCH(double, outliers);
    QFETCH(double, maxAngle);
    const CylinderTruth truth{{1, 2, 3}, unit({0.2, 0.4, 1.0}), 2.0};
    const double noise = 0.01;
    const PointCloud cloud = makeCylinder(truth, length, count, noise, outliers, 5);
    const CylinderFit f = fitCylinderRobust(cloud);
    QVERIFY(f.valid);
    QVERIFY(std::fabs(f.axisDirection.length() - 1.0f) < 2e-5f);
    if (outliers > 0) {
        // Outliers are the review's to leave out; the fit is that of every point it is given,
        // so refining the true cylinder on all of them finds no lower sum than the fit's.
        QVector3D point = toQ(truth.point), dir = toQ(truth.dir);
        double radius = truth.radius;
        for (int round = 0; round < 4; ++round) refineCylinderLm(cloud, {}, point, dir, radius);
        CylinderReference ref;
        ref.d0 = dir;
        makeOrthonormalBasis(dir, ref.e1, ref.e2);
        ref.centroid = point;
        QVector<QVector3D> pts;
        for (std::size_t i = 0; i < cloud.pointCount(); ++i)
            pts << QVector3D(cloud.positions[3 * i], cloud.positions[3 * i + 1], cloud.positions[3 * i + 2]);
        const double nearTruth = cylinderCost(ref, pts, {0, 0, 0, 0, radius});
        const double fitted = double(count) * double(f.rms) * double(f.rms);
        QVERIFY2(fitted <= nearTruth * (1 + 1e-4), qPrintable(QStringLiteral("%1 %2").arg(fitted).arg(nearTruth)));
        QVERIFY2(axisAngle(f.axisDirection, dir) < 1e-4, qPrintable(QString::number(axisAngle(f.axisDirection, dir))));
        QVERIFY(std::fabs(double(f.radius) - radius) < 1e-4);
        QVERIFY(f.maxResidual > 0.5f * float(truth.radius));  // the outliers enter the statistics
        return;
    }
    QVERIFY2(axisAngle(f.axisDirection, toQ(truth.dir)) < maxAngle,
             qPrintable(QString::number(axisAngle(f.axisDirection, toQ(truth.dir)))));
    // The axis point lies on the true axis.
    const V w = add(V{f.axisPoint.x(), f.axisPoint.y(), f.axisPoint.z()}, mul(truth.point, -1));
    const V off = add(w, mul(truth.dir, -dot(w, truth.dir)));
    QVERIFY(std::sqrt(dot(off, off)) < 0.01);
    QVERIFY(std::fabs(f.radius - 2.0f) < 0.005f);
    QVERIFY2(std::fabs(f.rms - noise) < 0.2 * noise, qPrintable(QString::number(f.rms)));
    QVERIFY(f.maxResidual < 6 * noise);
}

void TestFits::cylinderCostAndRefinementGuards()
{
    const CylinderTruth truth{{0, 0, 0}, {0, 0, 1}, 1.5};
    const PointCloud cloud = makeCylinder(truth, 5.0, 50, 0.0, 0.0, 9);
    CylinderReference ref;
    ref.d0 = QVector3D(0, 0, 1);
    makeOrthonormalBasis(ref.d0, ref.e1, ref.e2);
    ref.centroid = QVector3D(0.5f, -0.25f, 2.0f);
    QVector<QVector3D> pts;
    for (std::size_t i = 0; i < cloud.pointCount(); ++i)
        pts << QVector3D(cloud.positions[3 * i], cloud.positions[3 * i + 1], cloud.positions[3 * i + 2]);
    // The axis through the origin: a, b undo the centroid offset in the (e1, e2) plane.
    const double a = -QVector3D::dotProduct(ref.centroid, ref.e1);
    const double b = -QVector3D::dotProduct(ref.centroid, ref.e2);
    QVERIFY(cylinderCost(ref, pts, {a, b, 0, 0, 1.5}) < 1e-9);
    QVERIFY(std::fabs(cylinderCost(ref, pts, {a, b, 0, 0, 1.0}) - 50 * 0.25) < 1e-4);
    QCOMPARE(cylinderCost(ref, {}, {a, b, 0, 0, 1.0}), 0.0);

    // Five marked points are too few to refine: nothing moves.
    std::vector<std::uint8_t> mask(cloud.pointCount(), 0);
    for (int i = 0; i < 5; ++i) mask[i] = 1;
    QVector3D point(0.1f, 0, 0), dir(0, 0.1f, 1);
    double radius = 1.2;
    refineCylinderLm(cloud, mask, point, dir, radius);
    QCOMPARE(point, QVector3D(0.1f, 0, 0));
    QCOMPARE(dir, QVector3D(0, 0.1f, 1));
    QCOMPARE(radius, 1.2);
    // With every point it converges onto the true cylinder from a rough start.
    refineCylinderLm(cloud, {}, point, dir, radius);
    QVERIFY(std::fabs(radius - 1.5) < 1e-4);
    QVERIFY(axisAngle(dir, QVector3D(0, 0, 1)) < 1e-4);
    QVERIFY(std::hypot(point.x(), point.y()) < 1e-3);
}

// Clouds of several sum chunks are summed chunk by chunk in a fixed order, whatever the number
// of threads that work on them.
void TestFits::fitsSameOnAnyThreadCount()
{
    const CylinderTruth truth{{1, 2, 3}, unit({0.2, 0.4, 1.0}), 2.0};
    const PointCloud cloud = makeCylinder(truth, 6.0, 40000, 0.01, 0.0, 3);
    QVERIFY(cloud.pointCount() > 2 * kSumChunkPoints);
    setSumChunkThreadLimit(1);
    const CylinderFit one = fitCylinderRobust(cloud);
    const PlaneFit plane = fitPlanePca(cloud);
    for (int threads : {2, 3, 0}) {
        setSumChunkThreadLimit(threads);
        const PlaneFit p = fitPlanePca(cloud);
        QCOMPARE(p.normal, plane.normal);
        QCOMPARE(p.centroid, plane.centroid);
        QCOMPARE(p.rms, plane.rms);
        QCOMPARE(p.maxDistance, plane.maxDistance);
        const CylinderFit f = fitCylinderRobust(cloud);
        QVERIFY(f.valid && one.valid);
        QCOMPARE(f.axisPoint, one.axisPoint);
        QCOMPARE(f.axisDirection, one.axisDirection);
        QCOMPARE(f.radius, one.radius);
        QCOMPARE(f.rms, one.rms);
        QCOMPARE(f.maxResidual, one.maxResidual);
    }
    setSumChunkThreadLimit(0);
    QVERIFY(std::fabs(one.radius - 2.0f) < 0.01f);
}

void TestFits::cylinderIsLeastSquaresOfAllPoints_data()
{
    QTest::addColumn<double>("radius");
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("span");  // of the angle, in degrees
    QTest::addColumn<int>("rings");
    QTest::addColumn<int>("perRing");
    QTest::addColumn<double>("form");  // rms of the form error
    QTest::addColumn<double>("tolerance");  // on location and radius
    // Form error of a few hundredths: an inlier band of 1% of the extent cuts into it.
    QTest::newRow("form error 0.02 on 126 points") << 1.0 << 3.0 << 360.0 << 7 << 18 << 0.02 << 1e-4;
    // Few points on a short patch: no principal axis lies near the cylinder's.
    QTest::newRow("9 points on a short oblique patch") << 10.0 << 12.0 << 30.0 << 3 << 3 << 0.0 << 2e-3;
    QTest::newRow("9 points on a half cylinder") << 5.0 << 8.0 << 180.0 << 3 << 3 << 0.0 << 1e-4;
}

// The points carry a form error with no share along the derivatives of the residuals, so the
// cylinder they were made from is their least-squares cylinder.
void TestFits::cylinderIsLeastSquaresOfAllPoints()
{
    QFETCH(double, radius);
    QFETCH(double, length);
    QFETCH(double, span);
    QFETCH(int, rings);
    QFETCH(int, perRing);
    QFETCH(double, form);
    QFETCH(double, tolerance);
    const V point{5, -3, 10}, dir = unit({0.55, -0.45, 0.7});
    V e1, e2;
    frame(dir, e1, e2);
    std::vector<double> theta, t, e;
    std::mt19937 rng(21);
    std::normal_distribution<double> g(0, 1);
    for (int j = 0; j < rings; ++j)
        for (int k = 0; k < perRing; ++k) {
            const double step = span >= 360.0 ? span / perRing : span / (perRing - 1);
            theta.push_back((0.3 + k * step) * kPi / 180.0 + 0.05 * j);
            t.push_back(-0.5 * length + length * j / (rings - 1));
            e.push_back(g(rng));
        }
    const std::size_t n = theta.size();
    std::vector<std::vector<double>> columns(5, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        columns[0][i] = std::cos(theta[i]);
        columns[1][i] = std::sin(theta[i]);
        columns[2][i] = t[i] * std::cos(theta[i]);
        columns[3][i] = t[i] * std::sin(theta[i]);
        columns[4][i] = 1.0;
    }
    if (form > 0) orthogonalFormError(e, columns, form);
    else std::fill(e.begin(), e.end(), 0.0);
    PointCloud cloud;
    double worst = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double r = radius + e[i];
        const V p = add(add(point, mul(dir, t[i])), add(mul(e1, r * std::cos(theta[i])), mul(e2, r * std::sin(theta[i]))));
        append(cloud, p.x, p.y, p.z);
        worst = std::max(worst, std::fabs(e[i]));
    }
    cloud.updateBounds();

    const CylinderFit f = fitCylinderRobust(cloud);
    QVERIFY(f.valid);
    const V w = add(V{f.axisPoint.x(), f.axisPoint.y(), f.axisPoint.z()}, mul(point, -1));
    const V off = add(w, mul(dir, -dot(w, dir)));
    const QString figures = QStringLiteral("radius %1  location %2  angle %3  rms %4")
                                .arg(double(f.radius), 0, 'g', 9)
                                .arg(std::sqrt(dot(off, off)))
                                .arg(axisAngle(f.axisDirection, toQ(dir)))
                                .arg(double(f.rms));
    QVERIFY2(std::fabs(f.radius - radius) < tolerance, qPrintable(figures));
    QVERIFY2(std::sqrt(dot(off, off)) < tolerance, qPrintable(figures));
    QVERIFY2(axisAngle(f.axisDirection, toQ(dir)) < tolerance / length, qPrintable(figures));
    // Every point counts: the figures are those of the whole form error.
    QVERIFY2(std::fabs(f.rms - form) < 0.01 * form + 1e-5, qPrintable(figures));
    QVERIFY2(std::fabs(f.maxResidual - worst) < 0.01 * worst + 1e-5, qPrintable(figures));
}

void TestFits::ellipseTooFewPoints()
{
    PointCloud c;
    for (int i = 0; i < 4; ++i) append(c, std::cos(i), std::sin(i), 0);
    const EllipseFit f = fitEllipseInPlane(c);
    QVERIFY(!f.valid);
    QCOMPARE(f.majorAxis, QVector3D(1, 0, 0));
    QCOMPARE(f.minorAxis, QVector3D(0, 1, 0));
    QCOMPARE(f.normal, QVector3D(0, 0, 1));
}

void TestFits::ellipseOfKnownShapes_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("offset");  // centre distance from the origin
    QTest::addColumn<bool>("tilted");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("noise");
    QTest::newRow("tilted circle") << 2.0 << 2.0 << 5.0 << true << 90 << 0.0;
    QTest::newRow("rotated 3x1 ellipse") << 3.0 << 1.0 << 4.0 << true << 400 << 0.005;
    // 30 mm by 10 mm in micrometres: a conic whose coefficients are all below 1e-8.
    QTest::newRow("micrometre ellipse") << 3.0e4 << 1.0e4 << 2.0e4 << true << 400 << 0.0;
    QTest::newRow("millimetre ellipse in metres") << 3.0e-3 << 1.0e-3 << 1.0 << true << 400 << 0.0;
}

void TestFits::ellipseOfKnownShapes()
{
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, offset);
    QFETCH(bool, tilted);
    QFETCH(int, count);
    QFETCH(double, noise);
    const V n = tilted ? unit({0.4, -0.3, 0.85}) : V{0, 0, 1};
    V e1, e2;
    frame(n, e1, e2);
    const double rot = tilted ? 0.6 : 0.0;  // major axis turned within the plane
    const V major = add(mul(e1, std::cos(rot)), mul(e2, std::sin(rot)));
    const V minor = cross(n, major);
    const V centre = mul(unit({1, 2, -1}), offset);
    std::mt19937 rng(21);
    std::normal_distribution<double> g(0, noise > 0 ? noise : 1);
    PointCloud c;
    for (int i = 0; i < count; ++i) {
        const double t = 2 * kPi * i / count;
        V p = add(add(centre, mul(major, a * std::cos(t))), mul(minor, b * std::sin(t)));
        if (noise > 0) p = add(p, mul(n, g(rng)));
        append(c, p.x, p.y, p.z);
    }
    const EllipseFit f = fitEllipseInPlane(c);
    QVERIFY(f.valid);
    const double scale = std::max(a, offset);
    const double tol = (noise > 0 ? 1e-3 : 2e-6) * scale;
    QVERIFY2((f.centre - toQ(centre)).length() < tol, qPrintable(QString::number((f.centre - toQ(centre)).length())));
    QVERIFY2(std::fabs(f.semiMajor - a) < tol, qPrintable(QString::number(f.semiMajor)));
    QVERIFY2(std::fabs(f.semiMinor - b) < tol, qPrintable(QString::number(f.semiMinor)));
    QVERIFY(f.semiMajor >= f.semiMinor);
    QVERIFY(axisAngle(f.normal, toQ(n)) < (noise > 0 ? 2e-3 : 1e-4));
    // The two axes are perpendicular unit vectors in the plane, also for a circle.
    QVERIFY(std::fabs(f.majorAxis.length() - 1) < 1e-5f && std::fabs(f.minorAxis.length() - 1) < 1e-5f);
    QVERIFY(std::fabs(QVector3D::dotProduct(f.majorAxis, f.minorAxis)) < 1e-5f);
    QVERIFY(std::fabs(QVector3D::dotProduct(f.majorAxis, f.normal)) < 1e-5f);
    if (a != b) QVERIFY(axisAngle(f.majorAxis, toQ(major)) < 1e-3);
    // The outline distance: the noise lies across the plane, so the rms is that noise.
    QVERIFY2(std::fabs(f.rms - noise) < (noise > 0 ? 0.1 * noise : 1e-3 * b),
             qPrintable(QString::number(f.rms)));
    QVERIFY(f.maxDistance >= f.rms);
}

// Integer points of a circle of radius 5: every sum is exact, so the conic has A == C and B == 0
// exactly, and both axes would come out as the same direction without the circle case.
void TestFits::ellipseOfExactCircleHasPerpendicularAxes()
{
    const int pts[12][2] = {{5, 0}, {4, 3}, {3, 4}, {0, 5}, {-3, 4}, {-4, 3},
                            {-5, 0}, {-4, -3}, {-3, -4}, {0, -5}, {3, -4}, {4, -3}};
    PointCloud c;
    for (const auto& p : pts) append(c, p[0], p[1], 0);
    const EllipseFit f = fitEllipseInPlane(c);
    QVERIFY(f.valid);
    QCOMPARE(f.semiMajor, 5.0f);
    QCOMPARE(f.semiMinor, 5.0f);
    QVERIFY(f.centre.length() < 1e-6f);
    QCOMPARE(std::fabs(QVector3D::dotProduct(f.majorAxis, f.minorAxis)), 0.0f);
    QVERIFY(std::fabs(f.majorAxis.length() - 1) < 1e-6f && std::fabs(f.minorAxis.length() - 1) < 1e-6f);
    QVERIFY(f.rms < 1e-3f);
}

void TestFits::ellipseOfHyperbolaIsInvalid()
{
    PointCloud c;
    for (int i = -10; i <= 10; ++i) {
        const double t = 0.15 * i;
        append(c, std::cosh(t), std::sinh(t), 0);
        append(c, -std::cosh(t), std::sinh(t), 0);
    }
    QVERIFY(!fitEllipseInPlane(c).valid);
}

// A cone of 25 degrees half-angle with its apex off the origin, reached through a tilted
// reference direction: on the true parameters the cost vanishes, and for a wrong half-angle
// psi' every point at height h contributes (h sin(psi - psi') / cos psi)^2.
void TestFits::coneCostOfKnownCone()
{
    const QVector3D d0 = QVector3D(0.2f, -0.1f, 1.0f).normalized();
    QVector3D e1, e2;
    makeOrthonormalBasis(d0, e1, e2);
    const double alpha = 0.12, beta = -0.07;
    const QVector3D axisF = (d0 + float(alpha) * e1 + float(beta) * e2).normalized();
    const V axis{axisF.x(), axisF.y(), axisF.z()};
    V f1, f2;
    frame(axis, f1, f2);
    const V apex{1.5, -2.0, 0.5};
    const double psi = 25.0 * kPi / 180.0;
    PointCloud c;
    double sumH2 = 0;
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 24; ++j) {
            const double h = 0.5 + 0.25 * i, r = h * std::tan(psi), t = 2 * kPi * j / 24;
            const V p = add(add(apex, mul(axis, h)), add(mul(f1, r * std::cos(t)), mul(f2, r * std::sin(t))));
            append(c, p.x, p.y, p.z);
            sumH2 += h * h;
        }
    const ConeParameters truth{apex.x, apex.y, apex.z, alpha, beta, psi};
    QVERIFY(coneCost(d0, e1, e2, c, truth) < 1e-9);
    ConeParameters wider = truth;
    wider[5] = psi + 0.02;
    const double expected = sumH2 * std::pow(std::sin(0.02) / std::cos(psi), 2);
    QVERIFY(std::fabs(coneCost(d0, e1, e2, c, wider) - expected) < 1e-4 * expected);
    QCOMPARE(coneCost(d0, e1, e2, PointCloud(), truth), 0.0);
}

void TestFits::sphereResidualOfCubeCorners()
{
    PointCloud c;
    for (int i = 0; i < 8; ++i) append(c, i & 1, (i >> 1) & 1, (i >> 2) & 1);
    const double r = std::sqrt(3.0) / 2;
    QVERIFY(sphereResidualSum(c, {0.5, 0.5, 0.5, r}) < 1e-24);
    QVERIFY(std::fabs(sphereResidualSum(c, {0.5, 0.5, 0.5, r + 0.1}) - 8 * 0.01) < 1e-12);
    QCOMPARE(sphereResidualSum(PointCloud(), {0, 0, 0, 1}), 0.0);
}

// Every third point lies on z = x^2 and the others 1 above it: only the stride-3 sample of a
// 20000-point limit over 50000 points sees an exact surface.
void TestFits::paraboloidAlongAxisSubsamples()
{
    PointCloud c;
    for (int i = 0; i < 50000; ++i) {
        const double x = -1.0 + 2.0 * ((i * 7919) % 50000) / 50000.0, y = -1.0 + 2.0 * (i % 211) / 210.0;
        append(c, y, -x, x * x + (i % 3 == 0 ? 0.0 : 1.0));  // frame of (0,0,1): u = +y, v = -x
    }
    AxisQuadric q;
    QVERIFY(fitParaboloidAlongAxis(c, Vec3d{{0, 0, 0}}, QVector3D(0, 0, 2), q, 20000));
    QVERIFY(q.valid);
    QVERIFY2(q.rms < 1e-5, qPrintable(QString::number(q.rms)));
    QVERIFY(std::fabs(q.coefficients[0] - 1.0) < 1e-4);
    QCOMPARE(q.axis, QVector3D(0, 0, 1));
    QVERIFY(fitParaboloidAlongAxis(c, Vec3d{{0, 0, 0}}, QVector3D(0, 0, 1), q, 0));
    QVERIFY(q.rms > 0.4);  // all points: two thirds sit 1 above the surface

    AxisQuadric untouched;
    untouched.rms = 7;
    QVERIFY(!fitParaboloidAlongAxis(c, Vec3d{{0, 0, 0}}, QVector3D(0, 0, 1e-10f), untouched, 0));
    QCOMPARE(untouched.rms, 7.0);
    QVERIFY(!untouched.valid);
}

void TestFits::paraboloidTooFewPoints()
{
    PointCloud c;
    for (int i = 0; i < 5; ++i) append(c, i, i * i, i);
    const ParaboloidFit f = fitParaboloidSurface(c);
    QVERIFY(!f.valid);
    QCOMPARE(f.axis, QVector3D(0, 0, 1));
    QVERIFY(f.elliptic);
}

void TestFits::paraboloidOfKnownSurfaces_data()
{
    QTest::addColumn<double>("ka");  // z' = ka x'^2 + kb y'^2 in a frame tilted by `tilt`
    QTest::addColumn<double>("kb");
    QTest::addColumn<double>("tilt");
    QTest::addColumn<double>("noise");
    QTest::newRow("z = x^2 + y^2") << 1.0 << 1.0 << 0.0 << 0.0;
    QTest::newRow("z = x^2 - y^2") << 1.0 << -1.0 << 0.0 << 0.0;
    QTest::newRow("z = -(x^2 + y^2)") << -1.0 << -1.0 << 0.0 << 0.0;
    // Off-centre and tilted, so the principal axis is not the paraboloid's and the tilt search
    // has to find it.
    QTest::newRow("tilted elliptic") << 0.5 << 0.2 << 0.15 << 0.0;
    QTest::newRow("tilted elliptic with noise") << 0.5 << 0.2 << 0.15 << 0.001;
}

void TestFits::paraboloidOfKnownSurfaces()
{
    QFETCH(double, ka);
    QFETCH(double, kb);
    QFETCH(double, tilt);
    QFETCH(double, noise);
    const V w = unit({std::sin(tilt), 0.0, std::cos(tilt)});
    const V ex = unit(cross({0, 1, 0}, w));
    const V ey = cross(w, ex);
    const V vertex = tilt > 0 ? V{0.3, -0.2, 1.0} : V{0, 0, 0};
    const double shift = tilt > 0 ? 0.1 : 0.0;  // sample window off the vertex
    std::mt19937 rng(17);
    std::normal_distribution<double> g(0, noise > 0 ? noise : 1);
    PointCloud c;
    for (int i = -20; i <= 20; ++i)
        for (int j = -20; j <= 20; ++j) {
            const double x = 0.05 * i + shift, y = 0.05 * j;
            const double z = ka * x * x + kb * y * y + (noise > 0 ? g(rng) : 0.0);
            const V p = add(add(vertex, mul(ex, x)), add(mul(ey, y), mul(w, z)));
            append(c, p.x, p.y, p.z);
        }
    const ParaboloidFit f = fitParaboloidSurface(c);
    QVERIFY(f.valid);
    QCOMPARE(f.elliptic, ka * kb > 0);
    // Orientation makes A + C non-negative: the axis points into the opening (a saddle has
    // A + C = 0 and keeps either sign).
    const double sign = ka + kb < 0 ? -1.0 : 1.0;
    const V expectedAxis = mul(w, ka + kb == 0 ? (f.axis.z() < 0 ? -1.0 : 1.0) : sign);
    QVERIFY2(dot(V{f.axis.x(), f.axis.y(), f.axis.z()}, expectedAxis) > 1 - 1e-6,
             qPrintable(QString("%1 %2 %3").arg(f.axis.x()).arg(f.axis.y()).arg(f.axis.z())));
    QVERIFY(f.coefficients[0] + f.coefficients[2] >= 0);
    // Principal coefficients after the orientation: smaller first.
    const double small = ka * kb < 0 ? std::min(ka, kb) : std::min(std::fabs(ka), std::fabs(kb));
    const double large = ka * kb < 0 ? std::max(ka, kb) : std::max(std::fabs(ka), std::fabs(kb));
    const double tol = noise > 0 ? 0.02 : 1e-4;
    QVERIFY2(std::fabs(f.focalLength1 - 1 / (4 * small)) < tol * std::fabs(1 / (4 * small)),
             qPrintable(QString::number(f.focalLength1)));
    QVERIFY2(std::fabs(f.focalLength2 - 1 / (4 * large)) < tol * std::fabs(1 / (4 * large)),
             qPrintable(QString::number(f.focalLength2)));
    // The tilt search works on finite differences of a float-sampled rms: about 1e-3 of the span.
    QVERIFY2((f.vertex - toQ(vertex)).length() < (noise > 0 ? 5e-3f : tilt > 0 ? 1e-3f : 1e-4f),
             qPrintable(QString::number((f.vertex - toQ(vertex)).length())));
    QVERIFY2(f.rms < (noise > 0 ? 1.3 * noise : 1e-5), qPrintable(QString::number(f.rms)));
    QVERIFY(f.maxResidual >= f.rms);
    QVERIFY(f.uMax - f.uMin > 1.9f && f.vMax - f.vMin > 1.9f);
}

void TestFits::paraboloidOfPlaneHasNoVertex()
{
    PointCloud c;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 10; ++j) append(c, i, j, 0.5 * i - 0.25 * j + 3);
    const ParaboloidFit f = fitParaboloidSurface(c);
    QVERIFY(!f.valid);
    QVERIFY(std::fabs(f.coefficients[0]) < 1e-6 && std::fabs(f.coefficients[1]) < 1e-6 &&
            std::fabs(f.coefficients[2]) < 1e-6);
}

void TestFits::paraboloidMirrorInAnyUnit_data()
{
    QTest::addColumn<double>("perMillimetre");  // scene units in one millimetre
    QTest::newRow("micrometres") << 1000.0;
    QTest::newRow("millimetres") << 1.0;
    QTest::newRow("metres") << 1e-3;
}

// A shallow mirror, 10 mm in radius with a focal length of 2 m, in the three units: the same
// shape, so the same verdict and the same focal length in each.
void TestFits::paraboloidMirrorInAnyUnit()
{
    QFETCH(double, perMillimetre);
    const double radius = 10.0 * perMillimetre, focal = 2000.0 * perMillimetre;
    PointCloud c;
    for (int i = 0; i <= 12; ++i)
        for (int k = 0; k < (i == 0 ? 1 : 6 * i); ++k) {
            const double r = radius * i / 12.0, a = 2 * kPi * k / (i == 0 ? 1 : 6 * i);
            const double x = r * std::cos(a), y = r * std::sin(a);
            append(c, x, y, (x * x + y * y) / (4 * focal));
        }
    const ParaboloidFit f = fitParaboloidSurface(c);
    QVERIFY(f.valid);
    QVERIFY(f.elliptic);
    QVERIFY2(std::fabs(f.focalLength1 / focal - 1) < 1e-3, qPrintable(QString::number(f.focalLength1)));
    QVERIFY2(std::fabs(f.focalLength2 / focal - 1) < 1e-3, qPrintable(QString::number(f.focalLength2)));
    QVERIFY2(std::fabs(f.vertex.z()) < 1e-4 * radius, qPrintable(QString::number(f.vertex.z())));
}

QTEST_MAIN(TestFits)
#include "tst_fits.moc"
