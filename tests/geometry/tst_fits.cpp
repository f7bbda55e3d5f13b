#include "geometry/CircleFit.h"
#include "geometry/FixedSeedRandom.h"
#include "geometry/PlaneLineFits.h"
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
    void ransacOfThreePoints();
    void ransacIgnoresOutliersAndRepeats();
};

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

QTEST_MAIN(TestFits)
#include "tst_fits.moc"
