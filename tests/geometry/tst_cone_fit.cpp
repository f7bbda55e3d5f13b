// The least-squares cone: certified NIST reference fits, a noisy synthetic cone, the start on the
// far side of the apex, degenerate clouds and the wireframe.
#include "common/SharedData.h"
#include "geometry/ConeFit.h"
#include "geometry/FitTestShapes.h"
#include "geometry/NistReference.h"

#include <QtTest/QtTest>
#include <cmath>
#include <random>

using namespace fitshapes;

Q_DECLARE_METATYPE(PointCloud)

namespace {

V fromQ(QVector3D q) { return {q.x(), q.y(), q.z()}; }

// Points on a cone with apex `apex`, unit axis `axis` and half-angle `theta`, heights h0 .. h1
// from the apex, with Gaussian noise of `sigma` along the surface normal.
PointCloud coneCloud(V apex, V axis, double theta, double h0, double h1, int rings, int perRing, double sigma,
                     unsigned seed = 7)
{
    V e1, e2;
    frame(axis, e1, e2);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    PointCloud c;
    for (int i = 0; i < rings; ++i) {
        const double h = h0 + (h1 - h0) * i / (rings - 1);
        for (int j = 0; j < perRing; ++j) {
            const double phi = 2 * kPi * (j + 0.37 * i) / perRing;
            const V radial = add(mul(e1, std::cos(phi)), mul(e2, std::sin(phi)));
            const V normal = add(mul(radial, std::cos(theta)), mul(axis, -std::sin(theta)));
            V p = add(add(apex, mul(axis, h)), mul(radial, h * std::tan(theta)));
            p = add(p, mul(normal, sigma > 0 ? noise(rng) : 0.0));
            append(c, p.x, p.y, p.z);
        }
    }
    return finish(c);
}

// Points on a tilted cylinder of radius `radius` over heights 0 .. length, with Gaussian radial
// noise of `sigma`.
PointCloud cylinderCloud(V axis, double radius, double length, double sigma)
{
    V e1, e2;
    frame(axis, e1, e2);
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, sigma);
    PointCloud c;
    for (int i = 0; i < 15; ++i)
        for (int j = 0; j < 40; ++j) {
            const double phi = 2 * kPi * (j + 0.37 * i) / 40, r = radius + noise(rng);
            const V p = add(mul(axis, length * i / 14), add(mul(e1, r * std::cos(phi)), mul(e2, r * std::sin(phi))));
            append(c, p.x + 3 * radius, p.y - radius, p.z);
        }
    return finish(c);
}

}  // namespace

class TestConeFit : public QObject {
    Q_OBJECT
private slots:
    void certifiedReferenceFits_data();
    void certifiedReferenceFits();
    void syntheticCones_data();
    void syntheticCones();
    void degenerateClouds_data();
    void degenerateClouds();
    void wireframe();
};

void TestConeFit::certifiedReferenceFits_data()
{
    QTest::addColumn<QString>("name");
    for (const char* n : {"con13", "con22", "con24", "con28"}) QTest::newRow(n) << n;
}

// The reference gives q (the centroid on the axis), the axis towards the opening, s (distance
// from q to the surface) and the full apex angle in degrees. The points are stored as floats, so
// the limits are multiples of delta = max |coordinate| x 2^-24, over the spread for angles. The
// fit reaches them only with its residuals in double precision.
void TestConeFit::certifiedReferenceFits()
{
    VASTREL_REQUIRE_SHARED("samples/nist/Cone");
    QFETCH(QString, name);
    const QString base = testdata::sharedPath(QStringLiteral("samples/nist/Cone/%1").arg(name));
    PointCloud cloud;
    std::vector<V> exact;
    std::vector<double> ref;
    QVERIFY(nist::readPoints(base + ".ds", cloud, exact));
    QVERIFY(nist::readNumbers(base + ".fit", ref));
    QCOMPARE(ref.size(), std::size_t(8));

    double maxAbs = 0;
    V mean{0, 0, 0};
    for (const V& p : exact) {
        maxAbs = std::max({maxAbs, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
        mean = add(mean, mul(p, 1.0 / double(exact.size())));
    }
    double spread = 0;
    for (const V& p : exact) {
        const V d = add(p, mul(mean, -1));
        spread = std::max(spread, std::sqrt(dot(d, d)));
    }
    const double delta = maxAbs * std::ldexp(1.0, -24);

    const ConeFit fit = fitConeSurface(cloud);
    QVERIFY(fit.valid);
    const V qr{ref[0], ref[1], ref[2]}, dr{ref[3], ref[4], ref[5]};
    const double sr = ref[6], psiR = ref[7] / 2 * kPi / 180;
    const V apex = fromQ(fit.apex), dt = unit(fromQ(fit.axis));
    const double psiT = double(fit.halfAngle);
    // Foot of q_r on the fitted axis; the fitted cone's distance from its apex to the surface
    // is 0, so s at the foot is its height times sin(psi).
    const double footHeight = dot(add(qr, mul(apex, -1)), dt);
    const V foot = add(apex, mul(dt, footHeight));
    const V off = add(qr, mul(foot, -1));
    const double location = std::sqrt(dot(off, off));
    const V c = cross(dt, dr);
    const double angle = std::atan2(std::sqrt(dot(c, c)), dot(dt, dr));  // no sign flip
    const double size = std::fabs(footHeight * std::sin(psiT) - sr);
    const double apexAngle = std::fabs(2 * psiT - 2 * psiR);
    qInfo("%s: delta %.2e mm  location %.2e mm (%.2f delta)  axis %.2e rad (%.2f delta/spread)  "
          "s %.2e mm (%.2f delta)  apex angle %.2e rad (%.2f delta/spread)",
          qPrintable(name), delta, location, location / delta, angle, angle * spread / delta, size, size / delta,
          apexAngle, apexAngle * spread / delta);
    QVERIFY2(location <= 2.0 * delta, "location");
    QVERIFY2(angle <= delta / spread, "axis direction");
    QVERIFY2(size <= 2.0 * delta, "distance to the surface");
    QVERIFY2(apexAngle <= delta / spread, "apex angle");
}

void TestConeFit::syntheticCones_data()
{
    QTest::addColumn<PointCloud>("cloud");
    QTest::addColumn<QVector3D>("apex");
    QTest::addColumn<QVector3D>("axis");
    QTest::addColumn<double>("halfAngle");
    QTest::addColumn<double>("tolerance");  // on the apex and, over 100, on the angle
    const V apex{12, -30, 7};
    const V tilted = unit({0.3, -0.2, 1});
    const double deg25 = 25 * kPi / 180, deg30 = 30 * kPi / 180;
    QTest::newRow("30 degrees exact") << coneCloud(apex, tilted, deg30, 10, 60, 12, 40, 0) << toQ(apex)
                                      << toQ(tilted) << deg30 << 1e-3;
    QTest::newRow("25 degrees, noise 0.01") << coneCloud(apex, tilted, deg25, 20, 80, 15, 60, 0.01) << toQ(apex)
                                            << toQ(tilted) << deg25 << 0.02;
    // All points on the far side of the principal axis's start: the axis is turned round.
    const V down = mul(tilted, -1);
    QTest::newRow("opening the other way") << coneCloud(apex, down, deg25, 20, 80, 15, 60, 0.01) << toQ(apex)
                                           << toQ(down) << deg25 << 0.02;
    // Narrow but a cone: kept, not taken for a cylinder.
    const double deg2 = 2 * kPi / 180;
    QTest::newRow("2 degrees exact") << coneCloud(apex, tilted, deg2, 100, 400, 12, 40, 0) << toQ(apex)
                                     << toQ(tilted) << deg2 << 0.05;
}

void TestConeFit::syntheticCones()
{
    QFETCH(PointCloud, cloud);
    QFETCH(QVector3D, apex);
    QFETCH(QVector3D, axis);
    QFETCH(double, halfAngle);
    QFETCH(double, tolerance);
    const ConeFit fit = fitConeSurface(cloud);
    QVERIFY(fit.valid);
    QVERIFY2((fit.apex - apex).length() < tolerance, qPrintable(QString::number((fit.apex - apex).length())));
    QVERIFY(QVector3D::dotProduct(fit.axis, axis) > 1.0f - 1e-5f);
    QVERIFY(std::fabs(fit.halfAngle - halfAngle) < tolerance / 100);
    QVERIFY(fit.minHeight > 0.0f);  // the points lie on the positive side of the apex
    QVERIFY(std::isfinite(fit.rms) && fit.rms < 3 * tolerance);
    QVERIFY(fit.maxResidual >= fit.rms);
}

void TestConeFit::degenerateClouds_data()
{
    QTest::addColumn<PointCloud>("cloud");
    PointCloud three;
    for (int i = 0; i < 3; ++i) append(three, i, i * i, 1);
    QTest::newRow("3 points") << finish(three);
    PointCloud flat;  // a plane has no height along which a radius could grow
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 20; ++j) append(flat, i, j, 0);
    QTest::newRow("flat square") << finish(flat);
    PointCloud line;
    for (int i = 0; i < 30; ++i) append(line, i, 2 * i, -i);
    QTest::newRow("collinear") << finish(line);
    PointCloud same;
    for (int i = 0; i < 10; ++i) append(same, 1, 2, 3);
    QTest::newRow("one position") << finish(same);
    // A cylinder shows a radius that barely changes with the height: the narrowest cone is no
    // answer (its apex would lie millions of radii away), in any unit.
    for (double scale : {1.0, 1e-3, 1e3})
        QTest::addRow("noisy cylinder x %g", scale)
            << cylinderCloud(unit({0.2, 0.1, 1}), 10 * scale, 60 * scale, 0.01 * scale);
}

void TestConeFit::degenerateClouds()
{
    QFETCH(PointCloud, cloud);
    const ConeFit fit = fitConeSurface(cloud);
    if (fit.valid) {
        // A start may be found on a flat cloud; what comes out must still be a number.
        QVERIFY(std::isfinite(fit.apex.x()) && std::isfinite(fit.halfAngle) && std::isfinite(fit.rms));
    }
    QVERIFY(!fit.valid);
}

void TestConeFit::wireframe()
{
    const V apex{0, 0, 0}, axis{0, 0, 1};
    const ConeFit fit = fitConeSurface(coneCloud(apex, axis, 30 * kPi / 180, 5, 25, 6, 30, 0));
    QVERIFY(fit.valid);
    const PointCloud w = buildConeVisual(fit);
    QCOMPARE(w.pointCount(), std::size_t(2 * (7 * 48 + 48)));
    QVERIFY(w.hasFullColors());
    QCOMPARE(int(w.colors[1]), 170);
    // The last ring sits at the largest height with radius h tan(theta); generators end there.
    const float h = fit.maxHeight;
    QVERIFY(std::fabs(w.boundsMax.z() - h) < 1e-3f);
    QVERIFY(std::fabs(w.boundsMax.x() - h * std::tan(fit.halfAngle)) < 1e-2f);
    ConeFit flat = fit;
    flat.minHeight = flat.maxHeight = 0.0f;
    QCOMPARE(buildConeVisual(flat).pointCount(), std::size_t(0));
}

QTEST_MAIN(TestConeFit)
#include "tst_cone_fit.moc"
