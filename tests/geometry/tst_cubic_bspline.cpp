#include "geometry/CubicBspline.h"

#include <QtTest/QtTest>
#include <cmath>
#include <functional>

namespace {

using Surface = std::function<QVector3D(double, double)>;

// Points of a parametric surface on a jittered grid of (u, v) in [u0, u1] x [0, 1].
void sampleSurface(const Surface& f, int rows, double u0, double u1, PointCloud& cloud,
                   QVector<double>& us, QVector<double>& vs)
{
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < rows; ++j) {
            const double u = u0 + (u1 - u0) * (i + 0.3 * std::sin(7.0 * j)) / (rows - 1);
            const double v = (j + 0.3 * std::cos(5.0 * i)) / (rows - 1);
            const double uc = std::clamp(u, u0, u1), vc = std::clamp(v, 0.0, 1.0);
            const QVector3D p = f(uc, vc);
            cloud.positions << p.x() << p.y() << p.z();
            us << uc;
            vs << vc;
        }
}

PointCloud cloudOf(const QVector<QVector3D>& pts)
{
    PointCloud c;
    for (const QVector3D& p : pts) c.positions << p.x() << p.y() << p.z();
    return c;
}

}  // namespace

class TestCubicBspline : public QObject {
    Q_OBJECT
private slots:
    void knots();
    void partitionOfUnity_data();
    void partitionOfUnity();
    void curveEndsAndExtrapolation();
    void surfaceFitsKnownSurfaces_data();
    void surfaceFitsKnownSurfaces();
    void unreachedControlPointsFollowTheData();
    void surfaceErrors_data();
    void surfaceErrors();
    void curveFitsArc();
    void curveControlCountClamp_data();
    void curveControlCountClamp();
    void curveGapFollowsTheData();
    void curveErrors();
};

void TestCubicBspline::knots()
{
    QCOMPARE(clampedUniformKnots(4), QVector<double>({0, 0, 0, 0, 1, 1, 1, 1}));
    QCOMPARE(clampedUniformKnots(6), QVector<double>({0, 0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1}));
}

void TestCubicBspline::partitionOfUnity_data()
{
    QTest::addColumn<int>("n");
    for (int n : {4, 5, 7, 12, 20}) QTest::newRow(qPrintable(QString::number(n))) << n;
}

void TestCubicBspline::partitionOfUnity()
{
    QFETCH(int, n);
    const QVector<double> k = clampedUniformKnots(n);
    // Every parameter reaches its span through a curve evaluation: a curve whose control points
    // are all (1, 1, 1) must evaluate to (1, 1, 1) everywhere in [0, 1].
    CubicBsplineCurve ones;
    ones.valid = true;
    ones.controlCount = n;
    ones.controlPoints.fill(QVector3D(1, 1, 1), n);
    QVector<double> basis;
    for (int i = 0; i <= 997; ++i) {
        const double t = i / 997.0;
        int s = 3;
        while (s < n - 1 && t >= k[s + 1]) ++s;
        cubicBsplineBasis(s, t, k, basis);
        QCOMPARE(basis.size(), qsizetype(4));
        double sum = 0;
        for (double b : basis) {
            QVERIFY(b >= -1e-15);
            sum += b;
        }
        QVERIFY2(std::fabs(sum - 1.0) < 1e-12, qPrintable(QString("t=%1 sum=%2").arg(t).arg(sum)));
        QVERIFY((evaluateCubicBsplineCurve(ones, t) - QVector3D(1, 1, 1)).length() < 1e-6f);
    }
}

void TestCubicBspline::curveEndsAndExtrapolation()
{
    CubicBsplineCurve c;
    c.valid = true;
    c.controlCount = 5;
    c.controlPoints = {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 0, 4}, {4, 5, 6}};
    QCOMPARE(evaluateCubicBsplineCurve(c, 0.0), QVector3D(0, 0, 0));
    QCOMPARE(evaluateCubicBsplineCurve(c, 1.0), QVector3D(4, 5, 6));
    // Past 1 the last span's polynomial continues: it leaves the end point along the last leg.
    const QVector3D beyond = evaluateCubicBsplineCurve(c, 1.05);
    QVERIFY((beyond - QVector3D(4, 5, 6)).length() > 0.1f);
    QVERIFY(QVector3D::dotProduct(beyond - QVector3D(4, 5, 6), QVector3D(1, 5, 2)) > 0);
}

void TestCubicBspline::surfaceFitsKnownSurfaces_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("nu");
    QTest::addColumn<float>("tolerance");
    QTest::newRow("tilted plane") << 0 << 4 << 1e-5f;
    QTest::newRow("bicubic polynomial") << 1 << 6 << 1e-5f;
    QTest::newRow("z = x^2 - y^2") << 2 << 5 << 1e-5f;
    QTest::newRow("wave, 10x10") << 3 << 10 << 2e-3f;
}

void TestCubicBspline::surfaceFitsKnownSurfaces()
{
    QFETCH(int, which);
    QFETCH(int, nu);
    QFETCH(float, tolerance);
    const Surface f = [which](double u, double v) {
        const double x = 4 * u - 2, y = 3 * v - 1;
        double z = 0;
        switch (which) {
        case 0: z = 0.3 * x - 0.7 * y + 2; break;
        case 1: z = 0.1 * x * x * x - 0.2 * x * y * y + 0.5 * y; break;
        case 2: z = x * x - y * y; break;
        default: z = 0.2 * std::sin(2 * x) * std::cos(2 * y); break;
        }
        return QVector3D(float(x), float(y), float(z));
    };
    PointCloud cloud;
    QVector<double> us, vs;
    sampleSurface(f, 30, 0, 1, cloud, us, vs);
    CubicBsplineSurface s;
    QString error;
    QVERIFY2(fitCubicBsplineSurface(cloud, us, vs, nu, nu, s, &error), qPrintable(error));
    QVERIFY(s.valid);
    QCOMPARE(s.nu, nu);
    QCOMPARE(s.controlPoints.size(), qsizetype(nu * nu));
    QVERIFY2(s.maxResidual < tolerance, qPrintable(QString::number(s.maxResidual)));
    QVERIFY(s.rms <= s.maxResidual);
    // Off the sampled parameters too.
    for (double u : {0.0, 0.13, 0.5, 0.77, 1.0})
        for (double v : {0.0, 0.41, 0.9, 1.0})
            QVERIFY((evaluateCubicBsplineSurface(s, u, v) - f(u, v)).length() < 2 * tolerance);
}

void TestCubicBspline::unreachedControlPointsFollowTheData()
{
    // Points only cover u in [0, 0.35]: control columns 5 to 7 of an 8 x 8 grid see no point.
    // They must continue the data's plane, not fall to the origin.
    const Surface plane = [](double u, double v) {
        return QVector3D(float(10 + u), float(-3 + 2 * v), float(5 + 2 * u + 3 * v));
    };
    PointCloud cloud;
    QVector<double> us, vs;
    sampleSurface(plane, 20, 0, 0.35, cloud, us, vs);
    CubicBsplineSurface s;
    QVERIFY(fitCubicBsplineSurface(cloud, us, vs, 8, 8, s));
    QVERIFY(s.maxResidual < 1e-4f);
    for (double u : {0.5, 0.8, 1.0})
        for (double v : {0.0, 0.5, 1.0})
            QVERIFY2((evaluateCubicBsplineSurface(s, u, v) - plane(u, v)).length() < 1e-3f,
                     qPrintable(QString("u=%1 v=%2").arg(u).arg(v)));
}

void TestCubicBspline::surfaceErrors_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("uCount");
    QTest::addColumn<int>("nu");
    QTest::addColumn<int>("nv");
    QTest::addColumn<QString>("message");
    QTest::newRow("grid 3x5") << 10 << 10 << 3 << 5 << "Control grid must be at least 4x4";
    QTest::newRow("15 points for 4x4") << 15 << 15 << 4 << 4 << "Too few points for 4x4 control grid";
    QTest::newRow("24 points for 5x5") << 24 << 24 << 5 << 5 << "Too few points for 5x5 control grid";
    QTest::newRow("short u list") << 40 << 39 << 4 << 4 << "Parameter lists must have one entry per point";
    QTest::newRow("long u list") << 40 << 41 << 4 << 4 << "Parameter lists must have one entry per point";
}

void TestCubicBspline::surfaceErrors()
{
    QFETCH(int, points);
    QFETCH(int, uCount);
    QFETCH(int, nu);
    QFETCH(int, nv);
    QFETCH(QString, message);
    PointCloud cloud;
    QVector<double> us, vs;
    for (int i = 0; i < points; ++i) {
        cloud.positions << float(i) << float(i % 3) << 0.0f;
        vs << (i % 7) / 6.0;
    }
    for (int i = 0; i < uCount; ++i) us << double(i) / std::max(1, uCount - 1);
    CubicBsplineSurface s;
    s.nu = 77;  // a failed fit leaves the record as it was
    QString error;
    QVERIFY(!fitCubicBsplineSurface(cloud, us, vs, nu, nv, s, &error));
    QCOMPARE(error, message);
    QCOMPARE(s.nu, 77);
    QVERIFY(!s.valid);
    QVERIFY(!fitCubicBsplineSurface(cloud, us, vs, nu, nv, s));  // no text asked for
}

void TestCubicBspline::curveFitsArc()
{
    // A half circle of radius 2 (chord-length parameters are then proportional to arc length).
    QVector<QVector3D> pts;
    for (int i = 0; i < 200; ++i) {
        const double a = M_PI * i / 199.0;
        pts.append(QVector3D(float(2 * std::cos(a)), float(2 * std::sin(a)), 1.0f));
    }
    CubicBsplineCurve c;
    QString error;
    QVERIFY2(fitCubicBsplineCurve(cloudOf(pts), 10, c, &error), qPrintable(error));
    QCOMPARE(c.controlCount, 10);
    QVERIFY2(c.maxResidual < 1e-3f, qPrintable(QString::number(c.maxResidual)));
    QVERIFY((evaluateCubicBsplineCurve(c, 0.0) - pts.first()).length() < 1e-3f);
    QVERIFY((evaluateCubicBsplineCurve(c, 1.0) - pts.last()).length() < 1e-3f);
    for (double t : {0.1, 0.37, 0.5, 0.93})
        QVERIFY(std::fabs(evaluateCubicBsplineCurve(c, t).toVector2D().length() - 2.0f) < 1e-3f);
}

void TestCubicBspline::curveControlCountClamp_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("used");
    QTest::newRow("2 becomes 4") << 30 << 2 << 4;
    QTest::newRow("50 of 30 points") << 30 << 50 << 30;
    QTest::newRow("20 of 4 points") << 4 << 20 << 4;
    QTest::newRow("as asked") << 30 << 7 << 7;
}

void TestCubicBspline::curveControlCountClamp()
{
    QFETCH(int, points);
    QFETCH(int, requested);
    QFETCH(int, used);
    QVector<QVector3D> pts;
    for (int i = 0; i < points; ++i)
        pts.append(QVector3D(float(i), float(std::sin(i * 0.7)), float(i % 3)));
    CubicBsplineCurve c;
    QVERIFY(fitCubicBsplineCurve(cloudOf(pts), requested, c));
    QCOMPARE(c.controlCount, used);
    QCOMPARE(c.controlPoints.size(), qsizetype(used));
    if (used == points) QVERIFY2(c.maxResidual < 1e-3f, qPrintable(QString::number(c.maxResidual)));
}

void TestCubicBspline::curveGapFollowsTheData()
{
    // Two dense runs along the line y = 5 with a long jump between them leave the middle control
    // points without any point; the curve must stay on the line across the gap.
    QVector<QVector3D> pts;
    for (int i = 0; i < 20; ++i) pts.append(QVector3D(0.005f * i, 5, 0));
    for (int i = 0; i < 20; ++i) pts.append(QVector3D(1.0f + 0.005f * i, 5, 0));
    CubicBsplineCurve c;
    QVERIFY(fitCubicBsplineCurve(cloudOf(pts), 20, c));
    for (double t : {0.3, 0.5, 0.7}) {
        const QVector3D p = evaluateCubicBsplineCurve(c, t);
        QVERIFY2(std::fabs(p.y() - 5.0f) < 1e-3f && std::fabs(p.z()) < 1e-3f,
                 qPrintable(QString("t=%1 y=%2").arg(t).arg(p.y())));
    }
}

void TestCubicBspline::curveErrors()
{
    CubicBsplineCurve c;
    c.controlCount = 9;
    QString error;
    QVERIFY(!fitCubicBsplineCurve(cloudOf({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), 4, c, &error));
    QCOMPARE(error, QString("Need at least 4 points"));
    QVERIFY(!fitCubicBsplineCurve(cloudOf(QVector<QVector3D>(6, QVector3D(1, 2, 3))), 4, c, &error));
    QCOMPARE(error, QString("Points are degenerate"));
    QCOMPARE(c.controlCount, 9);
    QVERIFY(!c.valid);
}

QTEST_MAIN(TestCubicBspline)
#include "tst_cubic_bspline.moc"
