#include "geometry/PlanarHull.h"

#include <QtTest/QtTest>
#include <cmath>

namespace {

PointCloud cloudOf(const QVector<QVector3D>& pts)
{
    PointCloud c;
    for (const QVector3D& p : pts) c.positions << p.x() << p.y() << p.z();
    return c;
}

}  // namespace

class TestPlanarHull : public QObject {
    Q_OBJECT
private slots:
    void knownHulls_data();
    void knownHulls();
    void notOk_data();
    void notOk();
    void loopRunsCounterClockwiseAboutNormal();
};

void TestPlanarHull::knownHulls_data()
{
    QTest::addColumn<PointCloud>("cloud");
    QTest::addColumn<int>("corners");
    QTest::addColumn<double>("perimeter");
    QTest::addColumn<double>("area");
    QTest::newRow("2x1 rectangle and centre")
        << cloudOf({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}, {1, 0.5f, 0}}) << 4 << 6.0 << 2.0;
    QTest::newRow("point on an edge")
        << cloudOf({{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {2, 1, 0}, {0, 1, 0}}) << 4 << 6.0 << 2.0;
    QTest::newRow("duplicated corner")
        << cloudOf({{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}) << 4 << 6.0 << 2.0;
    // A 3-4-5 triangle on a tilted plane far from the origin: lengths and area survive the tilt.
    const QVector3D o(1000, -200, 50), u = QVector3D(1, 1, 0).normalized(),
                    v = QVector3D(-1, 1, 1).normalized();
    QTest::newRow("tilted 3-4-5 triangle")
        << cloudOf({o, o + 3 * u, o + 4 * v, o + 1 * u + 1 * v}) << 3 << 12.0 << 6.0;
    QVector<QVector3D> disc;
    for (int i = 0; i < 360; ++i) {
        const double a = i * M_PI / 180;
        disc.append(QVector3D(float(5 * std::cos(a)), float(5 * std::sin(a)), 2));
        disc.append(QVector3D(float(2 * std::cos(3 * a)), float(1.5 * std::sin(a)), 2));
    }
    QTest::newRow("regular 360-gon with inner points")
        << cloudOf(disc) << 360 << 360 * 10 * std::sin(M_PI / 360) << 180 * 25 * std::sin(2 * M_PI / 360);
}

void TestPlanarHull::knownHulls()
{
    QFETCH(PointCloud, cloud);
    QFETCH(int, corners);
    QFETCH(double, perimeter);
    QFETCH(double, area);
    const PlanarHull h = planarConvexHull(cloud);
    QVERIFY(h.ok);
    QCOMPARE(h.indices.size(), qsizetype(corners));
    QVERIFY2(std::fabs(h.perimeter - perimeter) < 1e-4 * perimeter, qPrintable(QString::number(h.perimeter)));
    QVERIFY2(std::fabs(h.area - area) < 1e-4 * area, qPrintable(QString::number(h.area)));
    QVERIFY(std::fabs(h.normal.length() - 1.0f) < 1e-5f);
}

void TestPlanarHull::notOk_data()
{
    QTest::addColumn<PointCloud>("cloud");
    QTest::newRow("two points") << cloudOf({{0, 0, 0}, {1, 0, 0}});
    QTest::newRow("two identical and a third") << cloudOf({{1, 1, 1}, {1, 1, 1}, {3, 0, 2}});
    QTest::newRow("collinear") << cloudOf({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {5, 5, 0}});
    QTest::newRow("coincident") << cloudOf({{4, 4, 4}, {4, 4, 4}, {4, 4, 4}, {4, 4, 4}});
}

void TestPlanarHull::notOk()
{
    QFETCH(PointCloud, cloud);
    const PlanarHull h = planarConvexHull(cloud);
    QVERIFY(!h.ok);
    QVERIFY(h.indices.isEmpty());
    QCOMPARE(h.perimeter, 0.0);
    QCOMPARE(h.area, 0.0);
}

void TestPlanarHull::loopRunsCounterClockwiseAboutNormal()
{
    // A pentagon with two interior points: the loop turns left about the reported normal at
    // every corner.
    const PointCloud c = cloudOf({{0, 0, 1}, {4, 0, 1}, {5, 3, 1}, {2, 5, 1}, {-1, 3, 1}, {2, 2, 1}, {1, 1, 1}});
    const PlanarHull h = planarConvexHull(c);
    QVERIFY(h.ok);
    QCOMPARE(h.indices.size(), qsizetype(5));
    const auto at = [&](int i) {
        return QVector3D(c.positions[3 * i], c.positions[3 * i + 1], c.positions[3 * i + 2]);
    };
    for (int j = 0; j < 5; ++j) {
        const QVector3D a = at(h.indices[j]), b = at(h.indices[(j + 1) % 5]), d = at(h.indices[(j + 2) % 5]);
        QVERIFY(QVector3D::dotProduct(QVector3D::crossProduct(b - a, d - b), h.normal) > 0);
    }
    QVERIFY(!h.indices.contains(5) && !h.indices.contains(6));
    QVERIFY(std::fabs(h.area - 21.0) < 1e-4);
}

QTEST_MAIN(TestPlanarHull)
#include "tst_planar_hull.moc"
