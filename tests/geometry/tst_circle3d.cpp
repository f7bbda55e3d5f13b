/*
 * Checks that circleThroughPoints recovers a known circle from three points on it, rejects points
 * that fix no circle and takes the sign of the normal from the point order, and that
 * circlePolyline turns a circle into a coloured, closed loop of line segments. Qt Test runs a slot
 * once for each row of the _data slot that shares its name. The polyline tests fill Circle3D by
 * hand, so they do not depend on the three-point construction.
 */
#include "geometry/Circle3D.h"

#include "geometry/LinearAlgebra.h"

#include <QtTest/QtTest>
#include <cmath>

class TestCircle3D : public QObject {
    Q_OBJECT
private slots:
    void throughThreePoints_data();
    void throughThreePoints();
    void degenerateInputIsInvalid_data();
    void degenerateInputIsInvalid();
    void orderFixesNormalSign();
    void polyline();
    void polylineOfUnusableCircleIsEmpty();
};

void TestCircle3D::throughThreePoints_data()
{
    QTest::addColumn<QVector3D>("centre");
    QTest::addColumn<QVector3D>("normal");
    QTest::addColumn<float>("radius");
    // Relative to the radius, and looser for the small circles because their centre coordinates
    // are far larger than they are: near 1.5 neighbouring floats lie about 1.2e-7 apart, already
    // 1.2e-4 of a 1e-3 radius.
    QTest::addColumn<float>("relTolerance");
    QTest::newRow("unit circle") << QVector3D(0, 0, 0) << QVector3D(0, 0, 1) << 1.0f << 1e-6f;
    QTest::newRow("tilted") << QVector3D(10, -5, 2) << QVector3D(1, -2, 0.5f).normalized() << 3.7f << 1e-5f;
    // Cross products of 1e-6 and 4e-8: real circles that must not be taken for collinear points.
    QTest::newRow("1 mm in metres") << QVector3D(1.5f, -0.5f, 0.25f) << QVector3D(0, 1, 1).normalized()
                                    << 1e-3f << 1e-3f;
    QTest::newRow("0.2 mm in metres") << QVector3D(0.01f, 0.02f, 0) << QVector3D(0.3f, 0.1f, 1).normalized()
                                      << 2e-4f << 1e-3f;
}

void TestCircle3D::throughThreePoints()
{
    QFETCH(QVector3D, centre);
    QFETCH(QVector3D, normal);
    QFETCH(float, radius);
    QFETCH(float, relTolerance);
    QVector3D e1, e2;
    makeOrthonormalBasis(normal, e1, e2);
    const auto on = [&](float deg) {
        const float a = deg * float(M_PI) / 180.0f;
        return centre + radius * (std::cos(a) * e1 + std::sin(a) * e2);
    };
    // The rising angles turn from e1 towards e2, so the basis must be right-handed about the
    // normal: the check below allows no sign flip, and a reversed normal would be 2 away.
    const Circle3D c = circleThroughPoints(on(10), on(100), on(250));
    QVERIFY(c.valid);
    QVERIFY2((c.centre - centre).length() < relTolerance * radius,
             qPrintable(QString::number((c.centre - centre).length())));
    QVERIFY(std::fabs(c.radius - radius) < relTolerance * radius);
    QVERIFY((c.normal - normal).length() < 1e-3f);
    QVERIFY(std::fabs(c.normal.length() - 1.0f) < 1e-5f);
}

void TestCircle3D::degenerateInputIsInvalid_data()
{
    QTest::addColumn<QVector3D>("a");
    QTest::addColumn<QVector3D>("b");
    QTest::addColumn<QVector3D>("c");
    QTest::newRow("collinear") << QVector3D(0, 0, 0) << QVector3D(1, 1, 1) << QVector3D(3, 3, 3);
    QTest::newRow("two equal") << QVector3D(1, 2, 3) << QVector3D(1, 2, 3) << QVector3D(0, 5, 1);
    QTest::newRow("all equal") << QVector3D(4, 4, 4) << QVector3D(4, 4, 4) << QVector3D(4, 4, 4);
}

void TestCircle3D::degenerateInputIsInvalid()
{
    QFETCH(QVector3D, a);
    QFETCH(QVector3D, b);
    QFETCH(QVector3D, c);
    const Circle3D r = circleThroughPoints(a, b, c);
    QVERIFY(!r.valid);
    // An invalid result still has defined fields. QVector3D compares exactly here, so a
    // half-computed value left behind fails.
    QCOMPARE(r.centre, QVector3D(0, 0, 0));
    QCOMPARE(r.normal, QVector3D(0, 0, 1));
    QCOMPARE(r.radius, 0.0f);
}

void TestCircle3D::orderFixesNormalSign()
{
    const QVector3D a(1, 0, 0), b(0, 1, 0), c(-1, 0, 0);
    // (b - a) x (c - a) = (-1, 1, 0) x (-2, 0, 0) = (0, 0, 2), hence +Z. Swapping b and c reverses
    // the product.
    const Circle3D abc = circleThroughPoints(a, b, c);
    QCOMPARE(abc.normal, QVector3D(0, 0, 1));
    QCOMPARE(abc.radius, 1.0f);
    QVERIFY(abc.centre.length() < 1e-6f);
    QCOMPARE(circleThroughPoints(a, c, b).normal, QVector3D(0, 0, -1));
}

void TestCircle3D::polyline()
{
    Circle3D c;
    c.valid = true;
    c.centre = QVector3D(1, 2, 3);
    c.normal = QVector3D(0, 0, 1);
    c.radius = 2;
    const PointCloud p = circlePolyline(c);
    // 96 segments of two vertices each: a joint is stored twice, as the end of one segment and the
    // start of the next.
    QCOMPARE(p.pointCount(), std::size_t(192));
    QCOMPARE(p.colors.size(), qsizetype(192 * 3));
    for (qsizetype i = 0; i < p.colors.size(); i += 3)
        QVERIFY(p.colors[i] == 0 && p.colors[i + 1] == 200 && p.colors[i + 2] == 255);
    const QVector3D first(p.positions[0], p.positions[1], p.positions[2]);
    QVERIFY((first - QVector3D(1, 0, 3)).length() < 1e-5f);  // centre + radius (0, -1, 0)
    for (std::size_t i = 0; i < p.pointCount(); ++i) {
        const QVector3D q(p.positions[3 * i], p.positions[3 * i + 1], p.positions[3 * i + 2]);
        QVERIFY(std::fabs((q - c.centre).length() - 2.0f) < 1e-5f);
        QCOMPARE(q.z(), 3.0f);
        if (i % 2 == 1 && i + 1 < p.pointCount())  // segments join end to start
            QCOMPARE(q, QVector3D(p.positions[3 * i + 3], p.positions[3 * i + 4], p.positions[3 * i + 5]));
    }
    // The loop skips the last vertex, whose partner is the first. This joint gets a tolerance,
    // since sine and cosine of a full turn need not round back to the start.
    const QVector3D last(p.positions[191 * 3], p.positions[191 * 3 + 1], p.positions[191 * 3 + 2]);
    QVERIFY((last - first).length() < 1e-5f);
    QVERIFY((p.boundsMin - QVector3D(-1, 0, 3)).length() < 1e-5f);
    QVERIFY((p.boundsMax - QVector3D(3, 4, 3)).length() < 1e-5f);
}

void TestCircle3D::polylineOfUnusableCircleIsEmpty()
{
    // Each circle fails on one count alone: this one has a radius but no valid flag, the other has
    // the flag but keeps its default radius.
    Circle3D invalid;
    invalid.radius = 5;
    Circle3D zero;
    zero.valid = true;
    for (const Circle3D& c : {invalid, zero}) {
        const PointCloud p = circlePolyline(c);
        QVERIFY(p.positions.isEmpty() && p.colors.isEmpty());
        QCOMPARE(p.boundsMin, QVector3D(0, 0, 0));
        QCOMPARE(p.boundsMax, QVector3D(0, 0, 0));
    }
}

QTEST_MAIN(TestCircle3D)
#include "tst_circle3d.moc"
