#include "io/pointcloud/XitFigureVisuals.h"

#include <QtTest/QtTest>

Q_DECLARE_METATYPE(QVector3D)

namespace {

XitFigure figure(const QString& kind, const QString& name)
{
    XitFigure f;
    f.kind = kind;
    f.name = name;
    return f;
}

bool near(const QVector3D& a, const QVector3D& b) { return (a - b).length() <= 1e-4f; }

}  // namespace

class TestXitFigureVisuals : public QObject {
    Q_OBJECT
private slots:
    void figureObjects_data();
    void figureObjects();
    void planeGridSegments();
    void worldFrame_data();
    void worldFrame();
    void scaling();
};

void TestXitFigureVisuals::figureObjects_data()
{
    QTest::addColumn<XitFigure>("input");
    QTest::addColumn<bool>("built");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("details");
    QTest::addColumn<int>("points");
    QTest::addColumn<QVector3D>("boundsMin");
    QTest::addColumn<QVector3D>("boundsMax");

    XitFigure ball = figure("Ball", "B1");
    ball.center = QVector3D(1, 2, 3);
    ball.radius = 2;
    QTest::newRow("ball") << ball << true << "Ball B1" << "R: 2.0000" << 2880 << QVector3D(-1, 0, 1)
                          << QVector3D(3, 4, 5);
    // The sweep shows only in the text: the outline is always closed.
    XitFigure circle = figure("Circle", "C%1");
    circle.radius = 3;
    circle.sweepDegrees = 90;
    QTest::newRow("circle, quarter sweep") << circle << true << "Circle C%1" << "R: 3.0000, sweep: 90.0" << 720
                                           << QVector3D(-3, -3, 0) << QVector3D(3, 3, 0);
    XitFigure line = figure("Line", "L");
    line.center = QVector3D(1, 0, 0);
    line.normal = QVector3D(0, -1, 0);
    line.length = 8;
    QTest::newRow("line") << line << true << "Line L" << "L: 8.0000" << 2 << QVector3D(1, -8, 0)
                          << QVector3D(1, 0, 0);
    XitFigure cylinder = figure("Cylinder", "Z");
    cylinder.center = QVector3D(0, 0, 5);
    cylinder.radius = 1.25f;
    cylinder.length = 10;
    QTest::newRow("cylinder from its centre along the axis")
        << cylinder << true << "Cylinder Z" << "R: 1.2500, L: 10.0000" << 408 << QVector3D(-1.25f, -1.25f, 5)
        << QVector3D(1.25f, 1.25f, 15);
    XitFigure plane = figure("Plane", "P");
    plane.center = QVector3D(0, 0, 2);
    plane.normal = QVector3D(0, 0.6f, 0.8f);
    plane.halfWidth = 5;
    plane.halfHeight = 3;
    QTest::newRow("plane") << plane << true << "Plane P" << "normal: 0.0000, 0.6000, 0.8000" << 20
                           << QVector3D(-5, -3, 2) << QVector3D(5, 3, 2);
    QTest::newRow("kind in lower case") << figure("ball", "b") << false << "" << "" << 0 << QVector3D()
                                        << QVector3D();
    QTest::newRow("unknown kind") << figure("Cone", "K") << false << "" << "" << 0 << QVector3D() << QVector3D();
}

void TestXitFigureVisuals::figureObjects()
{
    QFETCH(XitFigure, input);
    QFETCH(bool, built);
    QFETCH(QString, name);
    QFETCH(QString, details);
    QFETCH(int, points);
    QFETCH(QVector3D, boundsMin);
    QFETCH(QVector3D, boundsMax);
    XitFigureObject o;
    QCOMPARE(buildXitFigureObject(input, o), built);
    if (!built) {
        QVERIFY(o.name.isEmpty());
        QCOMPARE(o.cloud.pointCount(), std::size_t(0));
        return;
    }
    QCOMPARE(o.name, name);
    QCOMPARE(o.details, details);
    QCOMPARE(int(o.cloud.pointCount()), points);
    QVERIFY2(near(o.cloud.boundsMin, boundsMin) && near(o.cloud.boundsMax, boundsMax),
             qPrintable(QString("%1 %2 %3 / %4 %5 %6")
                            .arg(o.cloud.boundsMin.x()).arg(o.cloud.boundsMin.y()).arg(o.cloud.boundsMin.z())
                            .arg(o.cloud.boundsMax.x()).arg(o.cloud.boundsMax.y()).arg(o.cloud.boundsMax.z())));
    // Lines have no colours; every other wireframe is coloured throughout.
    QCOMPARE(o.cloud.colors.size(), input.kind == "Line" ? 0 : 3 * points);
}

void TestXitFigureVisuals::planeGridSegments()
{
    const PointCloud grid = planePatchGrid(QVector3D(10, 0, 0), QVector3D(0, 1, 0), QVector3D(0, 0, 1), 5, 5);
    QCOMPARE(int(grid.pointCount()), 20);
    const float* p = grid.positions.constData();
    for (int d = 0; d <= 4; ++d, p += 12) {
        const float v = -5.0f + 2.5f * float(d);
        // One line along the x axis (here y) at height v, then one along the y axis (here z).
        QCOMPARE(QVector3D(p[0], p[1], p[2]), QVector3D(10, -5, v));
        QCOMPARE(QVector3D(p[3], p[4], p[5]), QVector3D(10, 5, v));
        QCOMPARE(QVector3D(p[6], p[7], p[8]), QVector3D(10, v, -5));
        QCOMPARE(QVector3D(p[9], p[10], p[11]), QVector3D(10, v, 5));
    }
    for (int i = 0; i < 20; ++i)
        QCOMPARE(QVector<int>({grid.colors[3 * i], grid.colors[3 * i + 1], grid.colors[3 * i + 2]}),
                 QVector<int>({0, 200, 255}));
    QCOMPARE(grid.boundsMin, QVector3D(10, -5, -5));
    QCOMPARE(grid.boundsMax, QVector3D(10, 5, 5));
}

void TestXitFigureVisuals::worldFrame_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVector3D>("origin");
    QTest::addColumn<float>("xx");
    QTest::addColumn<bool>("world");
    QTest::newRow("world in lower case") << "world" << QVector3D() << 1.0f << true;
    QTest::newRow("within 1e-6") << "WORLD" << QVector3D(5e-7f, 0, 0) << 1.0000005f << true;
    QTest::newRow("another name") << "Base" << QVector3D() << 1.0f << false;
    QTest::newRow("off the origin") << "WORLD" << QVector3D(0, 0, 1) << 1.0f << false;
    QTest::newRow("scaled axis") << "World" << QVector3D() << 2.0f << false;
}

void TestXitFigureVisuals::worldFrame()
{
    QFETCH(QString, name);
    QFETCH(QVector3D, origin);
    QFETCH(float, xx);
    QFETCH(bool, world);
    XitFrame f;
    f.name = name;
    f.origin = origin;
    f.xAxis.setX(xx);
    QCOMPARE(isXitWorldFrame(f), world);
}

void TestXitFigureVisuals::scaling()
{
    XitFigure circle = figure("Circle", "C");
    circle.center = QVector3D(0.001f, 0, 0.002f);
    circle.normal = QVector3D(0, 0.6f, 0.8f);
    circle.radius = 0.01f;
    circle.length = 0.5f;
    circle.halfWidth = 0.25f;
    circle.halfHeight = 0.125f;
    circle.sweepDegrees = 45;
    XitFrame frame;
    frame.origin = QVector3D(1, 2, 3);
    frame.xAxis = QVector3D(0.5f, 0, 0);
    QVector<XitFigure> figures{circle};
    QVector<XitFrame> frames{frame};
    scaleXitFiguresAndFrames(figures, frames, 1000.0);
    const XitFigure& f = figures[0];
    QCOMPARE(f.center, QVector3D(1, 0, 2));
    QCOMPARE(f.radius, 10.0f);
    QCOMPARE(f.length, 500.0f);
    QCOMPARE(f.halfWidth, 250.0f);
    QCOMPARE(f.halfHeight, 125.0f);
    QCOMPARE(f.normal, circle.normal);
    QCOMPARE(f.sweepDegrees, 45.0f);
    QCOMPARE(frames[0].origin, QVector3D(1000, 2000, 3000));
    QCOMPARE(frames[0].xAxis, QVector3D(0.5f, 0, 0));
    XitFigureObject o;
    QVERIFY(buildXitFigureObject(f, o));
    QCOMPARE(o.details, QString("R: 10.0000, sweep: 45.0"));
}

QTEST_MAIN(TestXitFigureVisuals)
#include "tst_xit_figure_visuals.moc"
