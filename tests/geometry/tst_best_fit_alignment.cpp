#include "AlignmentTestShapes.h"
#include "geometry/AlignmentKernels.h"
#include "geometry/BestFitAlignment.h"
#include "geometry/HornRotation.h"
#include "geometry/PointKdTree.h"

#include <QtTest/QtTest>
#include <cfloat>
#include <cmath>
#include <random>

using namespace alignshapes;

Q_DECLARE_METATYPE(PointCloud)

namespace {

QVector<QVector3D> pointsOf(const PointCloud& c)
{
    QVector<QVector3D> out;
    for (qsizetype i = 0; i + 2 < c.positions.size(); i += 3)
        out.append(QVector3D(c.positions[i], c.positions[i + 1], c.positions[i + 2]));
    return out;
}

float scanSquared(const QVector3D& q, const QVector<QVector3D>& pts)
{
    const QVector3D& p = pts[nearestPointIndex(q, pts)];
    const float dx = p.x() - q.x(), dy = p.y() - q.y(), dz = p.z() - q.z();
    return dy * dy + dx * dx + dz * dz;
}

PointCloud randomCloud(int n, unsigned seed, float extent)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-extent, extent);
    PointCloud c;
    for (int i = 0; i < n; ++i) c.positions << d(rng) << d(rng) << 0.1f * d(rng);
    c.updateBounds();
    return c;
}

// A turn about an axis through `centre`, then a shift.
QMatrix4x4 turnAbout(float degrees, const QVector3D& axis, const QVector3D& centre, const QVector3D& shift)
{
    QMatrix4x4 m;
    m.translate(shift + centre);
    m.rotate(degrees, axis);
    m.translate(-centre);
    return m;
}

QMatrix4x4 quarterTurn(const QVector3D& axis, const QVector3D& shift)
{
    QMatrix4x4 m;
    m.translate(shift);
    m.rotate(90.0f, axis);
    return m;
}

}  // namespace

class TestBestFitAlignment : public QObject {
    Q_OBJECT
private slots:
    void kdTreeAnswersAsTheScan_data();
    void kdTreeAnswersAsTheScan();
    void jacobiEigen4Decomposes_data();
    void jacobiEigen4Decomposes();
    void hornRecoversRotation_data();
    void hornRecoversRotation();
    void randomSubsampleIsDistinctOrderedAndFixed_data();
    void randomSubsampleIsDistinctOrderedAndFixed();
    void largestDistanceEqualsScan_data();
    void largestDistanceEqualsScan();
    void registrationBringsCopiesBack_data();
    void registrationBringsCopiesBack();
    void secondScanLandsOnReference_data();
    void secondScanLandsOnReference();
    void scansWithKnownMotionLandInPlace_data();
    void scansWithKnownMotionLandInPlace();
    void keepsTheStartWhenNothingIsBetter();
    void tooFewPointsFail_data();
    void tooFewPointsFail();
};

void TestBestFitAlignment::kdTreeAnswersAsTheScan_data()
{
    QTest::addColumn<PointCloud>("cloud");
    QTest::addColumn<int>("threads");
    PointCloud doubled = gridPlate(30, 20);
    doubled.positions += gridPlate(30, 20).positions;  // every point twice: ties everywhere
    PointCloud same;
    for (int i = 0; i < 50; ++i) same.positions << 1.0f << 2.0f << 3.0f;
    PointCloud line;
    for (int i = 0; i < 300; ++i) line.positions << 0.5f * float(i % 97) << 0.0f << 0.0f;
    QTest::newRow("random") << randomCloud(5000, 1, 10.0f) << 1;
    QTest::newRow("grid with every point twice") << doubled << 1;
    QTest::newRow("all points equal") << same << 1;
    QTest::newRow("one point") << randomCloud(1, 2, 1.0f) << 1;
    QTest::newRow("collinear with repeats") << line << 1;
    QTest::newRow("random 100k, built on 4 threads") << randomCloud(100000, 3, 50.0f) << 4;
}

void TestBestFitAlignment::kdTreeAnswersAsTheScan()
{
    QFETCH(PointCloud, cloud);
    QFETCH(int, threads);
    const QVector<QVector3D> pts = pointsOf(cloud);
    const PointKdTree tree = buildPointKdTree(cloud.positions.constData(), qint64(cloud.pointCount()), threads);
    QCOMPARE(tree.size(), int(pts.size()));
    QVector<QVector3D> queries = pointsOf(randomCloud(300, 9, 60.0f));
    for (int i = 0; i < pts.size(); i += std::max<int>(1, int(pts.size()) / 200)) queries << pts[i];
    for (const QVector3D& q : queries) {
        float d2 = -1.0f;
        const int index = kdTreeNearest(tree, q, &d2);
        QCOMPARE(index, nearestPointIndex(q, pts));
        QCOMPARE(d2, scanSquared(q, pts));
        QVERIFY(kdTreeHasPointWithin(tree, q, d2));
        if (d2 > 0.0f) QVERIFY(!kdTreeHasPointWithin(tree, q, std::nextafter(d2, 0.0f)));
        // The searches that start from a hint or end at a limit give the same point.
        const std::int32_t slot = kdTreeNearestSlot(tree, q);
        for (std::int32_t hint : {0, tree.size() / 2, tree.size() - 1}) {
            float near2 = -1.0f;
            QCOMPARE(kdTreeNearestSlotNear(tree, q, hint, &near2), slot);
            QCOMPARE(near2, d2);
        }
        float within2 = -1.0f;
        QCOMPARE(kdTreeNearestSlotWithin(tree, q, d2, &within2), slot);
        QCOMPARE(within2, d2);
        if (d2 > 0.0f) QCOMPARE(kdTreeNearestSlotWithin(tree, q, std::nextafter(d2, 0.0f)), -1);
        // The k nearest, as the scan orders them: by distance, then by index.
        QVector<QPair<float, int>> byScan;
        for (int i = 0; i < pts.size(); ++i) {
            const QVector3D& p = pts[i];
            const float dx = p.x() - q.x(), dy = p.y() - q.y(), dz = p.z() - q.z();
            byScan.append({dy * dy + dx * dx + dz * dz, i});
        }
        const qsizetype kMost = std::min<qsizetype>(5, byScan.size());
        std::partial_sort(byScan.begin(), byScan.begin() + kMost, byScan.end());
        std::int32_t found[5];
        float found2[5];
        const int k = kdTreeNearestSlots(tree, q, 5, found, found2);
        QCOMPARE(k, int(kMost));
        for (int j = 0; j < k; ++j) {
            QCOMPARE(tree.indices[found[j]], byScan[j].second);
            QCOMPARE(found2[j], byScan[j].first);
        }
    }
    QCOMPARE(kdTreeNearest(PointKdTree{}, QVector3D()), -1);
}

void TestBestFitAlignment::jacobiEigen4Decomposes_data()
{
    QTest::addColumn<QVector<double>>("matrix");
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> d(-3, 3);
    QVector<double> random(16);
    for (int r = 0; r < 4; ++r)
        for (int c = r; c < 4; ++c) random[4 * r + c] = random[4 * c + r] = d(rng);
    QTest::newRow("random symmetric") << random;
    QTest::newRow("diagonal") << QVector<double>{2, 0, 0, 0, 0, -5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 7};
    // Two nearly equal largest eigenvalues, as a nearly rotation-symmetric part gives.
    QTest::newRow("close pair") << QVector<double>{4, 1e-9, 0, 0, 1e-9, 4 + 1e-10, 0, 0, 0, 0, -4, 0.5, 0, 0, 0.5, -4};
    QTest::newRow("zero") << QVector<double>(16, 0.0);
}

void TestBestFitAlignment::jacobiEigen4Decomposes()
{
    QFETCH(QVector<double>, matrix);
    Mat4 a{};
    std::copy(matrix.begin(), matrix.end(), a.begin());
    const EigenDecomposition4 e = jacobiEigen4(a);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double back = 0.0, gram = 0.0;
            for (int k = 0; k < 4; ++k) {
                back += e.vectors[4 * r + k] * e.values[k] * e.vectors[4 * c + k];
                gram += e.vectors[4 * k + r] * e.vectors[4 * k + c];
            }
            QVERIFY2(std::fabs(back - a[4 * r + c]) < 1e-12, qPrintable(QString("%1,%2").arg(r).arg(c)));
            QVERIFY(std::fabs(gram - (r == c ? 1.0 : 0.0)) < 1e-12);
        }
}

void TestBestFitAlignment::hornRecoversRotation_data()
{
    QTest::addColumn<QVector<double>>("quaternion");  // w, x, y, z of the true rotation
    QTest::addColumn<bool>("planar");
    QTest::addColumn<bool>("ring");
    QTest::newRow("flat plate in place") << QVector<double>{1, 0, 0, 0} << true << false;
    QTest::newRow("flat plate turned 30 deg") << QVector<double>{std::cos(0.2618), 0, 0, std::sin(0.2618)} << true << false;
    QTest::newRow("3-D general") << QVector<double>{0.3, -0.5, 0.7, 0.2} << false << false;
    QTest::newRow("half turn about x") << QVector<double>{0, 1, 0, 0} << false << false;
    QTest::newRow("nearly symmetric ring, 10 deg") << QVector<double>{std::cos(0.0873), 0, 0, std::sin(0.0873)} << false << true;
}

void TestBestFitAlignment::hornRecoversRotation()
{
    QFETCH(QVector<double>, quaternion);
    QFETCH(bool, planar);
    QFETCH(bool, ring);
    const Mat3 truth = rotationFromQuaternion({{quaternion[0], quaternion[1], quaternion[2], quaternion[3]}});
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> d(-1, 1);
    // Centred source points a and their images b = R a, in double precision.
    QVector<Vec3d> a;
    for (int i = 0; i < 200; ++i) {
        if (ring) {
            const double t = 0.0314159 * i;
            a.append(Vec3d{{5 * std::cos(t), 5.0001 * std::sin(t), 0.01 * d(rng)}});
        } else {
            a.append(Vec3d{{4 * d(rng), 2 * d(rng), planar ? 0.0 : d(rng)}});
        }
    }
    Mat3 s{};
    for (const Vec3d& p : a) {
        Vec3d b{};
        for (int r = 0; r < 3; ++r) b[r] = truth[3 * r] * p[0] + truth[3 * r + 1] * p[1] + truth[3 * r + 2] * p[2];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) s[3 * r + c] += p[r] * b[c];
    }
    const Mat3 found = hornRotation(s);
    for (int k = 0; k < 9; ++k) QVERIFY2(std::fabs(found[k] - truth[k]) < 1e-9, qPrintable(QString::number(k)));
}

void TestBestFitAlignment::randomSubsampleIsDistinctOrderedAndFixed_data()
{
    QTest::addColumn<int>("n");
    for (int n : {0, 5, 2000, 2001, 1000000}) QTest::newRow(qPrintable(QString::number(n))) << n;
}

void TestBestFitAlignment::randomSubsampleIsDistinctOrderedAndFixed()
{
    QFETCH(int, n);
    // x = the stored index (exact in float up to 2^24), y = its column in a 1000-wide grid.
    PointCloud c;
    c.positions.reserve(3 * n);
    for (int i = 0; i < n; ++i) c.positions << float(i) << float(i % 1000) << 0.0f;
    const QVector<QVector3D> sample = randomSubsamplePoints(c);
    QCOMPARE(sample.size(), qsizetype(std::min(n, 2000)));
    QCOMPARE(randomSubsamplePoints(c), sample);
    QSet<int> columns;
    for (int i = 0; i < sample.size(); ++i) {
        if (n <= 2000) QCOMPARE(sample[i].x(), float(i));
        if (i > 0) QVERIFY(sample[i].x() > sample[i - 1].x());
        columns.insert(int(sample[i].y()));
    }
    // A stride of n / 2000 = 500 over 1000-wide rows would take two columns.
    if (n == 1000000) QVERIFY2(columns.size() > 500, qPrintable(QString::number(columns.size())));
}

void TestBestFitAlignment::largestDistanceEqualsScan_data()
{
    QTest::addColumn<PointCloud>("moving");
    QTest::addColumn<PointCloud>("reference");
    QTest::addColumn<int>("threads");
    PointCloud outlier = randomCloud(10000, 5, 10.0f);
    outlier.positions[3 * 6789 + 2] = 40.0f;
    PointCloud withNan = randomCloud(1000, 8, 10.0f);
    withNan.positions[4] = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("random, 1 thread") << randomCloud(10000, 5, 10.0f) << randomCloud(2000, 6, 10.0f) << 1;
    // Ranges of 65536 points or more are split over the threads.
    QTest::newRow("random, 3 threads") << randomCloud(200000, 5, 10.0f) << randomCloud(150, 6, 10.0f) << 3;
    QTest::newRow("one far outlier") << outlier << randomCloud(2000, 6, 10.0f) << 3;
    QTest::newRow("copy of the reference") << randomCloud(3000, 6, 10.0f) << randomCloud(3000, 6, 10.0f) << 2;
    QTest::newRow("a non-finite point is not a distance") << withNan << randomCloud(500, 6, 10.0f) << 1;
}

void TestBestFitAlignment::largestDistanceEqualsScan()
{
    QFETCH(PointCloud, moving);
    QFETCH(PointCloud, reference);
    QFETCH(int, threads);
    QMatrix4x4 m;
    m.translate(0.3f, -0.2f, 0.1f);
    m.rotate(5.0f, QVector3D(0, 0, 1));
    const QVector<QVector3D> ref = pointsOf(reference);
    const QVector<QVector3D> mov = pointsOf(moving);
    float scan = 0.0f, someSquared = 0.0f;
    for (qsizetype i = 0; i < mov.size(); ++i) {
        const QVector3D q = m.map(mov[i]);
        if (!std::isfinite(q.x()) || !std::isfinite(q.y()) || !std::isfinite(q.z())) continue;
        const float d2 = scanSquared(q, ref);
        scan = std::max(scan, std::sqrt(d2));
        if (i == 17) someSquared = d2;
    }
    const PointKdTree tree = buildPointKdTree(ref, threads);
    QCOMPARE(largestNearestDistance(moving, m, tree, 0.0f, threads), scan);
    // A distance known to occur speeds the scan up and leaves the result as it is.
    QCOMPARE(largestNearestDistance(moving, m, tree, someSquared, threads), scan);
}

void TestBestFitAlignment::registrationBringsCopiesBack_data()
{
    QTest::addColumn<PointCloud>("reference");
    QTest::addColumn<QMatrix4x4>("motion");  // reference -> moving
    QTest::addColumn<int>("maxIterations");
    const PointCloud part = asymmetricPart(3000);
    // A stride sample of this row-major plate would be two columns: an exact copy must still
    // report a largest distance of 0, and stay in place (no spurious quarter turn): one step on
    // the sample, one on the refining points.
    QTest::newRow("gridded flat plate in place") << gridPlate(1000, 1000) << QMatrix4x4() << 2;
    QTest::newRow("quarter turn about x, shifted") << part << quarterTurn({1, 0, 0}, {5, -3, 2}) << 6;
    QTest::newRow("quarter turn about y, shifted") << part << quarterTurn({0, 1, 0}, {-4, 1, 7}) << 6;
    QTest::newRow("quarter turn about z, shifted") << part << quarterTurn({0, 0, 1}, {2, 2, -9}) << 6;
    QTest::newRow("small cloud on all its points") << asymmetricPart(1500, 3) << quarterTurn({1, 1, 0}, {1, 0, 0}) << 6;
}

void TestBestFitAlignment::registrationBringsCopiesBack()
{
    QFETCH(PointCloud, reference);
    QFETCH(QMatrix4x4, motion);
    QFETCH(int, maxIterations);
    const PointCloud moving = moved(reference, motion);
    const BestFitResult r = bestFitAlignment(moving, reference, 4);
    QVERIFY(r.valid);
    QVERIFY2(r.iterations >= 1 && r.iterations <= maxIterations, qPrintable(QString::number(r.iterations)));
    QVERIFY2(r.rms < 1e-4f, qPrintable(QString::number(double(r.rms))));
    QVERIFY2(r.maxDistance < 1e-3f, qPrintable(QString::number(double(r.maxDistance))));
    const PointCloud back = transformCloud(moving, r.transform);
    QVERIFY2(largestPairDistance(back, reference) < 1e-3f, qPrintable(QString::number(double(largestPairDistance(back, reference)))));
    QCOMPARE(back.colors, reference.colors);
    // The same input gives the same result on any number of threads.
    const BestFitResult single = bestFitAlignment(moving, reference, 1);
    QCOMPARE(single.transform, r.transform);
    QCOMPARE(single.maxDistance, r.maxDistance);
}

void TestBestFitAlignment::secondScanLandsOnReference_data()
{
    QTest::addColumn<PointCloud>("reference");
    QTest::addColumn<PointCloud>("scan");  // another sampling of the same shape, in place
    QTest::addColumn<QVector<QVector3D>>("corners");
    QTest::addColumn<float>("tolerance");  // about the point spacing
    QTest::newRow("bracket") << asymmetricPart(30000, 1) << asymmetricPart(50000, 2)
                             << QVector<QVector3D>{{0, 0, 0}, {10, 4, 1}, {0, 4, 6}, {10, 0, 0}} << 0.2f;
    // Two 2000-point samples of this sheet differ by 2 degrees in their axes: a start taken from
    // them leaves the scan about 0.3 off after the iterations.
    QTest::newRow("rolling sheet") << rollingSheet(100000, 1) << rollingSheet(100000, 2)
                                   << QVector<QVector3D>{{0, 0, 0}, {200, 0, 0}, {0, 120, 0}, {200, 120, 8}} << 0.2f;
}

// Two independent samplings of one shape, the scan turned and shifted: the start comes from
// every point, so the scan lands on the reference to within the point spacing.
void TestBestFitAlignment::secondScanLandsOnReference()
{
    QFETCH(PointCloud, reference);
    QFETCH(PointCloud, scan);
    QFETCH(QVector<QVector3D>, corners);
    QFETCH(float, tolerance);
    QMatrix4x4 motion;
    motion.translate(-7, 4, 12);
    motion.rotate(35.0f, QVector3D(1, -2, 0.5f).normalized());
    const BestFitResult r = bestFitAlignment(moved(scan, motion), reference, 2);
    QVERIFY(r.valid);
    QVERIFY2(r.iterations < 40, qPrintable(QString::number(r.iterations)));
    const QMatrix4x4 error = r.transform * motion;
    for (const QVector3D& corner : corners) {
        const float off = (error.map(corner) - corner).length();
        QVERIFY2(off < tolerance, qPrintable(QString::number(double(off))));
    }
}

void TestBestFitAlignment::scansWithKnownMotionLandInPlace_data()
{
    QTest::addColumn<PointCloud>("scan");  // in its true place on the reference
    QTest::addColumn<QMatrix4x4>("motion");  // where it is moved before the registration
    QTest::addColumn<float>("leastShare");   // of the moving points paired
    QTest::addColumn<float>("mostShare");
    const QVector3D centre(50, 30, 0);
    const PointCloud second = bumpyPlate(2, 0.55f, 0.01f);
    QTest::newRow("exact copy, 40 deg") << bumpyPlate(1) << turnAbout(40, {1, 2, 3}, centre, {10, -5, 3}) << 0.99f << 1.0f;
    QTest::newRow("second scan, 10 deg") << second << turnAbout(10, {0.3f, -0.2f, 1}, centre, {2, 1, -1}) << 0.9f << 1.0f;
    QTest::newRow("second scan, 90 deg") << second << turnAbout(90, {0, 0, 1}, centre, {-4, 6, 2}) << 0.9f << 1.0f;
    QTest::newRow("second scan, 150 deg") << second << turnAbout(150, {0.2f, 0.1f, 1}, centre, {-20, 5, 4}) << 0.9f << 1.0f;
    // Partial scans lie near their place: the current pose is the start that finds them.
    QTest::newRow("60 % partial, 0.5 off") << bumpyPlate(3, 0.55f, 0.01f, 0.6f) << turnAbout(0, {0, 0, 1}, centre, {0.3f, 0.4f, 0})
                                         << 0.9f << 1.0f;
    QTest::newRow("60 % partial, turned 5 deg") << bumpyPlate(3, 0.55f, 0.01f, 0.6f)
                                              << turnAbout(5, {0, 0, 1}, {30, 30, 0}, {0, 0, 0}) << 0.9f << 1.0f;
    QTest::newRow("30 % partial") << bumpyPlate(4, 0.55f, 0.01f, 0.3f) << turnAbout(2, {0, 0, 1}, {15, 30, 0}, {0.3f, -0.2f, 0.1f})
                                  << 0.9f << 1.0f;
    PointCloud outliers = bumpyPlate(5, 0.55f, 0.01f);
    for (qsizetype i = 2; i < outliers.positions.size(); i += 3 * 20) outliers.positions[i] += 10.0f;
    QTest::newRow("5 % outliers 10 off") << outliers << turnAbout(30, {1, 0, 2}, centre, {5, 5, 5}) << 0.9f << 0.955f;
    PointCloud withNan = second;
    withNan.positions[3 * 100 + 1] = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("a NaN point among them") << withNan << turnAbout(20, {0, 1, 1}, centre, {1, 2, 3}) << 0.9f << 1.0f;
}

// Scans of the plate, moved by a known motion, come back to their place: the rotation within
// 0.1 degree, the points within 0.1 RMS; the reported figures describe the kept pairs (their RMS
// about the nearest-point distance of two samplings 0.55 apart).
void TestBestFitAlignment::scansWithKnownMotionLandInPlace()
{
    QFETCH(PointCloud, scan);
    QFETCH(QMatrix4x4, motion);
    QFETCH(float, leastShare);
    QFETCH(float, mostShare);
    const PointCloud reference = bumpyPlate(1);
    const PointCloud moving = moved(scan, motion);
    const BestFitResult r = bestFitAlignment(moving, reference, 3);
    QVERIFY(r.valid);
    QVERIFY(!r.keptStart);
    const QMatrix4x4 error = r.transform * motion;
    const double cosine = std::clamp((double(error(0, 0)) + error(1, 1) + error(2, 2) - 1.0) / 2.0, -1.0, 1.0);
    const double degrees = std::acos(cosine) * 180.0 / M_PI;
    double sum = 0.0;
    int n = 0;
    for (const QVector3D& p : pointsOf(scan)) {
        if (!std::isfinite(p.y())) continue;
        sum += double((error.map(p) - p).lengthSquared());
        ++n;
    }
    const double rms = std::sqrt(sum / n);
    const QString figures = QString("off %1 deg, %2 RMS; reported RMS %3, max %4, %5 paired, %6 iterations")
                                .arg(degrees).arg(rms).arg(double(r.rms)).arg(double(r.maxDistance))
                                .arg(double(r.pairedShare)).arg(r.iterations);
    QVERIFY2(degrees < 0.1 && rms < 0.1, qPrintable(figures));
    QVERIFY2(std::isfinite(r.rms) && r.rms < 0.4f && std::isfinite(r.maxDistance), qPrintable(figures));
    QVERIFY2(r.pairedShare >= leastShare && r.pairedShare <= mostShare, qPrintable(figures));
    QCOMPARE(bestFitAlignment(moving, reference, 1).transform, r.transform);
}

// A scan already in its place is left there, and said to be.
void TestBestFitAlignment::keepsTheStartWhenNothingIsBetter()
{
    const PointCloud reference = bumpyPlate(1);
    PointCloud part = reference;
    part.positions.resize(3 * (part.positions.size() / 6));
    const BestFitResult r = bestFitAlignment(part, reference, 2);
    QVERIFY(r.valid);
    QVERIFY(r.keptStart);
    QCOMPARE(r.transform, QMatrix4x4());
    QCOMPARE(r.rms, 0.0f);
    QCOMPARE(r.maxDistance, 0.0f);
    QCOMPARE(r.pairedShare, 1.0f);
}

void TestBestFitAlignment::tooFewPointsFail_data()
{
    QTest::addColumn<int>("movingCount");
    QTest::addColumn<int>("referenceCount");
    QTest::addColumn<int>("finiteMoving");  // of the moving points, the rest NaN
    QTest::newRow("moving has 2") << 2 << 100 << 2;
    QTest::newRow("reference has 2") << 100 << 2 << 100;
    QTest::newRow("both empty") << 0 << 0 << 0;
    QTest::newRow("moving has 2 finite of 100") << 100 << 100 << 2;
}

void TestBestFitAlignment::tooFewPointsFail()
{
    QFETCH(int, movingCount);
    QFETCH(int, referenceCount);
    QFETCH(int, finiteMoving);
    PointCloud moving = asymmetricPart(movingCount);
    for (int i = finiteMoving; i < movingCount; ++i) moving.positions[3 * i + 2] = std::numeric_limits<float>::quiet_NaN();
    const BestFitResult r = bestFitAlignment(moving, asymmetricPart(referenceCount));
    QVERIFY(!r.valid);
    QCOMPARE(r.iterations, 0);
}

QTEST_MAIN(TestBestFitAlignment)
#include "tst_best_fit_alignment.moc"
