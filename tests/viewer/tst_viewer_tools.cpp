// Real window on the display: VASTREL_UI_TEST
#include "ViewerTestKit.h"
#include "viewer/ViewerSceneController.h"
#include "viewer/ViewerToolController.h"

#include <QSignalSpy>
#include <memory>

using namespace viewertest;

namespace {

PickResult hitAt(const QVector3D& p, std::int32_t objectId = 1)
{
    PickResult r;
    r.hit = true;
    r.objectId = objectId;
    r.index = 0;
    r.x = p.x();
    r.y = p.y();
    r.z = p.z();
    return r;
}

QVector<QVector3D> pointsOf(const PointCloud& c)
{
    QVector<QVector3D> out;
    for (std::size_t i = 0; i < c.pointCount(); ++i)
        out << QVector3D(c.positions[qsizetype(3 * i)], c.positions[qsizetype(3 * i + 1)],
                         c.positions[qsizetype(3 * i + 2)]);
    return out;
}

// Datum points of a part in the world's positive octant: three on the floor z = 0, two on the
// front y = 0, one on the end face x = 0 (the datum corner is the origin, no picked point);
// then two more points of the part.
const QVector<QVector3D> kPart{{1, 1, 0}, {4, 1, 0}, {2, 4, 0}, {1, 0, 1}, {4, 0, 1.5f}, {0, 2, 1},
                               {5, 5, 2}, {3, 2, 1}};

// Where the part's points land in a frame with the 3-2-1 datum of kPart: the corner on the
// origin, the floor's and the front's normals out of the material (down and forward) along the
// frame's z and y, the third axis along the part's x.
QVector3D inDatumFrame(const QVector3D& p) { return QVector3D(p.x(), -p.y(), -p.z()); }

bool isOrthonormal(const Frame& f)
{
    const float e = 1e-5f;
    return std::fabs(f.xAxis.length() - 1) < e && std::fabs(f.yAxis.length() - 1) < e &&
           std::fabs(f.zAxis.length() - 1) < e && std::fabs(QVector3D::dotProduct(f.xAxis, f.yAxis)) < e &&
           std::fabs(QVector3D::dotProduct(f.xAxis, f.zAxis)) < e &&
           (QVector3D::crossProduct(f.zAxis, f.xAxis) - f.yAxis).length() < e;
}

}  // namespace

class TestViewerTools : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void polylineByClicks();
    void distanceMeasure();
    void align321MapsMovedPartBackByClicks();
    void align321OntoSkewedFrameKeepsShape();
    void align321Refusals_data();
    void align321Refusals();
    void frameFromPoints_data();
    void frameFromPoints();
    void construct_data();
    void construct();

private:
    std::unique_ptr<GLViewer> viewer;
};

void TestViewerTools::init()
{
    viewer = std::make_unique<GLViewer>();
    viewer->setFollowSelection(false);
    QVERIFY(showAndInitialise(*viewer));
}

void TestViewerTools::cleanup() { viewer.reset(); }

void TestViewerTools::polylineByClicks()
{
    const QVector<QVector3D> pts{{-4, 0, 0}, {-2, 1, 0}, {0, 0, 0}, {2, 1, 0}, {4, 0, 0}};
    viewer->addObject(QStringLiteral("c"), cloudFrom(pts), 0);
    viewer->addObject(QStringLiteral("d"), cloudFrom({{40, 40, 40}}), 0);
    fixCamera(*viewer);
    viewer->toolController->setLineMode(true);
    for (const QVector3D& p : pts) QTest::mouseClick(viewer.get(), Qt::LeftButton, {}, pixelOf(*viewer, p));
    QCOMPARE(viewer->linePoints, pts);
    QSignalSpy mode(viewer.get(), &GLViewer::lineModeChanged);
    QTest::keyClick(viewer.get(), Qt::Key_Return);
    QCOMPARE(mode.count(), 1);
    QVERIFY(!viewer->lineMode && viewer->linePoints.isEmpty());
    const SceneObject& line = viewer->scene().objects.last();
    QCOMPARE(line.name, QStringLiteral("Line 3"));
    QCOMPARE(line.renderMode, int(SceneObject::Lines));
    QCOMPARE(line.cloud.pointCount(), std::size_t(8));
    QCOMPARE(pointsOf(line.cloud)[2], pts[1]);
    QCOMPARE(pointsOf(line.cloud)[3], pts[2]);
    QCOMPARE(line.cloud.colors.mid(21), (QVector<std::uint8_t>{255, 220, 60}));
    QCOMPARE(viewer->selectedObjectId(), line.id);

    // One point only: the mode ends and nothing is created.
    viewer->toolController->setLineMode(true);
    viewer->linePoints = {{0, 0, 0}};
    viewer->finishLine();
    QCOMPARE(viewer->scene().objects.size(), 3);
    QVERIFY(!viewer->lineMode);
}

void TestViewerTools::distanceMeasure()
{
    const QVector3D a(0, 0, 0), b(1.23456f, -2, 0.5f);
    const std::int32_t id = viewer->addObject(QStringLiteral("c"), cloudFrom({a, b}), 0);
    viewer->setMeasureMode(true);
    QSignalSpy first(viewer.get(), &GLViewer::measurePointSet);
    QSignalSpy done(viewer.get(), &GLViewer::measureCompleted);
    QSignalSpy scene(viewer.get(), &GLViewer::sceneChanged);
    viewer->toolController->addMeasurePoint(hitAt(a, id));
    QCOMPARE(first.count(), 1);
    QCOMPARE(viewer->scene().objects.size(), 1);
    viewer->toolController->addMeasurePoint(hitAt(b, id));
    QCOMPARE(done.count(), 1);
    QCOMPARE(scene.count(), 2);  // by the add, then once more after details and value
    const SceneObject& d = viewer->scene().objects.last();
    const float len = (b - a).length();
    QCOMPARE(d.name, QStringLiteral("Distance"));
    QCOMPARE(d.measured, double(len));
    QCOMPARE(done.first().at(0).toFloat(), len);
    QCOMPARE(d.details, QStringLiteral("Distance: %1\nA: (0.0000, 0.0000, 0.0000)\nB: (1.2346, -2.0000, 0.5000)")
                            .arg(QString::number(double(len), 'f', 4)));
    QCOMPARE(d.cloud.colors, (QVector<std::uint8_t>{255, 255, 255, 255, 255, 255}));
    QVERIFY(viewer->measureMode && !viewer->measureHasFirst);
    QVERIFY(!viewer->currentPick().hit);

    viewer->toolController->addMeasurePoint(hitAt(b, id));
    viewer->toolController->addMeasurePoint(hitAt(b, id));
    QCOMPARE(viewer->scene().objects.last().measured, 0.0);
}

// The part is moved by a known rigid transform; picking its six datum points by mouse in the
// view maps it back onto the world frame.
void TestViewerTools::align321MapsMovedPartBackByClicks()
{
    QMatrix4x4 moved;
    moved.translate(1.5f, -1.0f, 0.8f);
    moved.rotate(30.0f, QVector3D(1, 2, 3).normalized());
    QVector<QVector3D> placed;
    for (const QVector3D& p : kPart) placed << moved.map(p);
    const std::int32_t other = viewer->addObject(QStringLiteral("other"), cloudFrom({{-6, -6, -6}}), 0);
    const std::int32_t id = viewer->addObject(QStringLiteral("part"), cloudFrom(placed), 0);
    viewer->resize(800, 600);
    QTest::qWait(50);
    viewer->fitView();
    viewer->animation.active = false;
    viewer->selectObject(id);
    QSignalSpy progress(viewer.get(), &GLViewer::align321Progress);
    QSignalSpy completed(viewer.get(), &GLViewer::align321Completed);
    viewer->toolController->setAlign321Mode(true);
    QVERIFY(viewer->align321Mode);

    // A point of another object is ignored.
    QTest::mouseClick(viewer.get(), Qt::LeftButton, {}, pixelOf(*viewer, QVector3D(-6, -6, -6)));
    QCOMPARE(progress.count(), 0);
    QVERIFY(viewer->findGpuObject(other) != nullptr);

    for (int i = 0; i < 6; ++i) {
        QTest::mouseClick(viewer.get(), Qt::LeftButton, {}, pixelOf(*viewer, placed[i]));
        if (i < 5) QCOMPARE(viewer->align321Points.last(), placed[i]);
    }
    QCOMPARE(progress.count(), 6);
    QCOMPARE(completed.count(), 1);
    QVERIFY(!viewer->align321Mode);
    QCOMPARE(viewer->align321ObjectId, -1);
    const QVector<QVector3D> back = pointsOf(viewer->scene().findObject(id)->cloud);
    for (int i = 0; i < kPart.size(); ++i)
        QVERIFY2((back[i] - inDatumFrame(kPart[i])).length() < 1e-4f, qPrintable(QString::number(i)));
    viewer->sceneController->undo();
    QCOMPARE(pointsOf(viewer->scene().findObject(id)->cloud), placed);
}

// A frame whose x axis leans into its z axis (as a file may hold) is used with orthonormal
// axes: the part keeps its shape, its outward primary normal becomes the frame's z axis and its
// datum corner lands on the frame's origin.
void TestViewerTools::align321OntoSkewedFrameKeepsShape()
{
    const std::int32_t id = viewer->addObject(QStringLiteral("part"), cloudFrom(kPart), 0);
    const QVector3D origin(2, 3, 4);
    viewer->sceneController->addFrame(QStringLiteral("skewed"), origin, QVector3D(1, 0, 0.6f),
                                      QVector3D(0, 1, 0), QVector3D(0, 0, 1), true);
    viewer->selectObject(id);
    viewer->toolController->setAlign321Mode(true);
    viewer->align321Points = kPart.mid(0, 6);
    viewer->toolController->finishAlign321();
    const QVector<QVector3D> out = pointsOf(viewer->scene().findObject(id)->cloud);
    for (int i = 0; i < kPart.size(); ++i)
        for (int j = i + 1; j < kPart.size(); ++j)
            QVERIFY(std::fabs((out[i] - out[j]).length() - (kPart[i] - kPart[j]).length()) < 1e-4f);
    // The frame made orthonormal keeps its z, and its x turned into the xy plane.
    for (int i = 0; i < kPart.size(); ++i)
        QVERIFY2((out[i] - origin - inDatumFrame(kPart[i])).length() < 1e-5f, qPrintable(QString::number(i)));
    // The primary normal out of the material, whichever way the three points were picked.
    const QVector3D n = QVector3D::crossProduct(out[1] - out[0], out[2] - out[0]).normalized();
    QVERIFY((n + QVector3D(0, 0, 1)).length() < 1e-5f);
    // The secondary line stays in the frame's xz plane.
    QVERIFY(std::fabs((out[4] - out[3]).y()) < 1e-5f);
}

void TestViewerTools::align321Refusals_data()
{
    QTest::addColumn<QVector<QVector3D>>("points");
    QTest::addColumn<QString>("message");
    QTest::newRow("collinear primary") << QVector<QVector3D>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 0}}
                                       << "Primary plane is degenerate (collinear points)";
    QTest::newRow("secondary along the normal") << QVector<QVector3D>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 2}, {0, 0, 0}}
                                                << "Secondary line is parallel to the primary normal";
    QTest::newRow("five points") << QVector<QVector3D>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}}
                                 << "3-2-1 alignment cancelled";
}

void TestViewerTools::align321Refusals()
{
    QFETCH(QVector<QVector3D>, points);
    QFETCH(QString, message);
    const std::int32_t id = viewer->addObject(QStringLiteral("part"), cloudFrom(kPart), 0);
    QSignalSpy messages(viewer.get(), &GLViewer::align321Message);
    viewer->selectObject(-1);
    viewer->toolController->setAlign321Mode(true);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.first().at(0).toString(), QStringLiteral("Select an object first"));
    QVERIFY(!viewer->align321Mode);

    viewer->selectObject(id);
    viewer->toolController->setAlign321Mode(true);
    viewer->align321Points = points;
    const int undo = int(viewer->document.undoStack.size());
    viewer->toolController->finishAlign321();
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.last().at(0).toString(), message);
    QVERIFY(!viewer->align321Mode);
    QVERIFY(viewer->align321Points.isEmpty());
    QCOMPARE(int(viewer->document.undoStack.size()), undo);
    QCOMPARE(pointsOf(viewer->scene().findObject(id)->cloud), kPart);
}

void TestViewerTools::frameFromPoints_data()
{
    QTest::addColumn<QVector<QVector3D>>("points");
    QTest::addColumn<QVector3D>("x");
    QTest::addColumn<QVector3D>("z");
    QTest::addColumn<QString>("message");
    QTest::newRow("two along x") << QVector<QVector3D>{{1, 1, 1}, {3, 1, 1}} << QVector3D(1, 0, 0)
                                 << QVector3D(0, 0, 1) << "";
    QTest::newRow("two along z: helper is y") << QVector<QVector3D>{{0, 0, 0}, {0, 0.1f, 2}}
                                              << QVector3D(0, 0.1f, 2).normalized()
                                              << QVector3D(0, 2, -0.1f).normalized() << "";
    QTest::newRow("three") << QVector<QVector3D>{{0, 0, 0}, {2, 0, 0}, {1, 1, 1}} << QVector3D(1, 0, 0)
                           << QVector3D(0, -1, 1).normalized() << "";
    QTest::newRow("two coincident") << QVector<QVector3D>{{1, 1, 1}, {1, 1, 1}} << QVector3D() << QVector3D()
                                    << "Frame: points are too close";
    QTest::newRow("three collinear") << QVector<QVector3D>{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}} << QVector3D()
                                     << QVector3D() << "Frame: degenerate points (collinear)";
}

void TestViewerTools::frameFromPoints()
{
    QFETCH(QVector<QVector3D>, points);
    QFETCH(QVector3D, x);
    QFETCH(QVector3D, z);
    QFETCH(QString, message);
    viewer->sceneController->addFrame(QStringLiteral("other"), {}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, false);
    viewer->sceneController->addFrame(QStringLiteral("other 2"), {}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, false);
    QSignalSpy progress(viewer.get(), &GLViewer::framePointProgress);
    QSignalSpy messages(viewer.get(), &GLViewer::frameMessage);
    viewer->startFramePoints(int(points.size()));
    for (const QVector3D& p : points) viewer->toolController->addFramePoint(hitAt(p));
    QCOMPARE(progress.count(), 1 + points.size() + 1);
    QCOMPARE(progress.last().at(0).toInt(), 0);
    QCOMPARE(progress.last().at(1).toInt(), 0);
    QCOMPARE(viewer->framePointsNeeded, 0);
    const Scene& scene = viewer->scene();
    if (!message.isEmpty()) {
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.first().at(0).toString(), message);
        QCOMPARE(scene.frames.size(), 3);
        return;
    }
    QCOMPARE(scene.frames.size(), 4);
    const Frame& f = scene.frames.last();
    QCOMPARE(f.name, QStringLiteral("Frame 3"));
    QCOMPARE(scene.activeFrame, f.id);
    QCOMPARE(f.origin, points[0]);
    QVERIFY((f.xAxis - x).length() < 1e-5f);
    QVERIFY((f.zAxis - z).length() < 1e-5f);
    QVERIFY(isOrthonormal(f));
}

void TestViewerTools::construct_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QVector<QVector3D>>("points");
    QTest::addColumn<QString>("name");  // empty: refused
    QTest::addColumn<int>("fitType");
    QTest::addColumn<float>("radius");
    QTest::newRow("line") << 1 << QVector<QVector3D>{{0, 0, 0}, {1, 2, 3}} << "Constructed line" << 0 << 0.0f;
    QTest::newRow("line from one point twice") << 1 << QVector<QVector3D>{{1, 1, 1}, {1, 1, 1}} << "Constructed line" << 0 << 0.0f;
    QTest::newRow("plane") << 2 << QVector<QVector3D>{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}} << "Constructed plane" << 1 << 0.0f;
    QTest::newRow("plane collinear") << 2 << QVector<QVector3D>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}} << "" << 0 << 0.0f;
    QTest::newRow("circle") << 3 << QVector<QVector3D>{{2, 0, 0}, {0, 2, 0}, {-2, 0, 0}} << "Constructed circle" << 4 << 2.0f;
    QTest::newRow("circle collinear") << 3 << QVector<QVector3D>{{0, 0, 0}, {1, 1, 0}, {2, 2, 0}} << "" << 0 << 0.0f;
}

void TestViewerTools::construct()
{
    QFETCH(int, mode);
    QFETCH(QVector<QVector3D>, points);
    QFETCH(QString, name);
    QFETCH(int, fitType);
    QFETCH(float, radius);
    QSignalSpy progress(viewer.get(), &GLViewer::constructProgress);
    QSignalSpy messages(viewer.get(), &GLViewer::constructMessage);
    viewer->setConstructMode(mode);
    QCOMPARE(progress.last().at(1).toInt(), mode == 1 ? 2 : 3);
    for (const QVector3D& p : points) viewer->toolController->addConstructPoint(hitAt(p));
    QCOMPARE(viewer->constructMode, 0);
    QCOMPARE(progress.last().at(0).toInt(), 0);
    QCOMPARE(progress.last().at(1).toInt(), 0);
    if (name.isEmpty()) {
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.first().at(0).toString(), QStringLiteral("Construct: points are collinear"));
        QVERIFY(viewer->scene().objects.isEmpty());
        QVERIFY(viewer->document.undoStack.isEmpty());
        return;
    }
    QCOMPARE(viewer->scene().objects.size(), 1);
    const SceneObject& obj = viewer->scene().objects.first();
    QCOMPARE(obj.name, name);
    QCOMPARE(obj.renderMode, int(SceneObject::Lines));
    QCOMPARE(obj.fit.type, fitType);
    QCOMPARE(int(viewer->document.undoStack.size()), 1);
    if (mode == 1) {
        QCOMPARE(pointsOf(obj.cloud), (QVector<QVector3D>{points[0], points[1]}));
        QCOMPARE(obj.cloud.colors, (QVector<std::uint8_t>{255, 220, 60, 255, 220, 60}));
    } else if (mode == 2) {
        QCOMPARE(obj.fit.p0, points[0]);
        QVERIFY((obj.fit.dir - QVector3D(0, 0, 1)).length() < 1e-6f);
    } else {
        QVERIFY(obj.fit.p0.length() < 1e-5f);
        QVERIFY(std::fabs(obj.fit.radius - radius) < 1e-5f);
        QVERIFY((obj.fit.dir - QVector3D(0, 0, 1)).length() < 1e-5f);
    }
}

VASTREL_GL_TEST_MAIN(TestViewerTools)
#include "tst_viewer_tools.moc"
