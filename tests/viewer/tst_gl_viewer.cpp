// Real window on the display: VASTREL_UI_TEST
#include "common/GlTestMain.h"
#include "viewer/GLViewer.h"
#include "viewer/PointColoring.h"
#include "viewer/ViewerRenderController.h"
#include "common/LimitedChild.h"
#include "viewer/ViewerSceneController.h"

#include <QApplication>
#include <QSignalSpy>
#include <QSurfaceFormat>
#include <QtTest/QtTest>
#include <memory>

namespace {

// A square of two triangles in the plane z = h, in one colour.
PointCloud square(float half, float h, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    PointCloud c;
    c.positions = {-half, -half, h, half, -half, h, half, half, h, -half, half, h};
    c.colors = {r, g, b, r, g, b, r, g, b, r, g, b};
    c.updateBounds();
    return c;
}

const QVector<std::uint32_t> kSquareIndices{0, 1, 2, 0, 2, 3};

PointCloud cloudOf(int n, float spread = 10.0f)
{
    PointCloud c;
    c.positions.resize(3 * qsizetype(n));
    std::uint32_t s = 12345;
    for (auto& v : c.positions) {
        s = s * 1664525u + 1013904223u;
        v = float(s >> 8) / float(1 << 24) * spread;
    }
    c.updateBounds();
    return c;
}

// Everything the viewer announces, in order.
struct SignalLog {
    QStringList events;
    explicit SignalLog(GLViewer& v)
    {
        QObject::connect(&v, &GLViewer::sceneChanged, [this]() { events << QStringLiteral("scene"); });
        QObject::connect(&v, &GLViewer::selectionChanged,
                         [this](int id) { events << QStringLiteral("select %1").arg(id); });
        QObject::connect(&v, &GLViewer::historyChanged, [this]() { events << QStringLiteral("history"); });
        QObject::connect(&v, &GLViewer::framesChanged, [this]() { events << QStringLiteral("frames"); });
    }
};

QVector<float> readBuffer(GLViewer& v, QOpenGLBuffer& buffer, qsizetype floats, qintptr offsetBytes = 0)
{
    QVector<float> out(floats);
    v.makeCurrent();
    buffer.bind();
    v.glGetBufferSubData(buffer.type(), offsetBytes, GLsizeiptr(floats) * 4, out.data());
    buffer.release();
    v.doneCurrent();
    return out;
}

// Colour bytes of `points` vertices from vertex `first` on (four bytes a vertex).
QVector<std::uint8_t> readColors(GLViewer& v, QOpenGLBuffer& buffer, qsizetype points, qintptr first = 0)
{
    QVector<std::uint8_t> out(points * qsizetype(kColorBytesPerPoint));
    v.makeCurrent();
    buffer.bind();
    v.glGetBufferSubData(buffer.type(), first * qintptr(kColorBytesPerPoint), GLsizeiptr(out.size()), out.data());
    buffer.release();
    v.doneCurrent();
    return out;
}

}  // namespace

class TestGLViewer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void addBeforeFirstShowIsUploadedAtInitialisation();
    void addObjectContract();
    void undoHistory();
    void undoRedoInstallSnapshots();
    void removeObject();
    void toleranceRecoloursAndIsUndoable();
    void triangleIndicesPastPointCountAreDropped();
    void octreeThreshold_data();
    void octreeThreshold();
    void chunkedUploadKeepsOctreeOrder();
    void uploadRefusedByMemoryLeavesSceneAsItWas();
    void frameBudgetBoundsDrawnPoints();
    void batchedDrawsKeepPixels_data();
    void batchedDrawsKeepPixels();
    void depthTestSurvivesLabels();
    void framesAndActiveFrame();
    void groupVisibilityWithParentCycle();

private:
    std::unique_ptr<GLViewer> viewer;
    void showViewer()
    {
        viewer->resize(400, 300);
        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
        viewer->grabFramebuffer();
        QVERIFY(viewer->glReady);
    }
};

void TestGLViewer::init()
{
    viewer = std::make_unique<GLViewer>();
}

void TestGLViewer::cleanup()
{
    viewer.reset();
}

void TestGLViewer::addBeforeFirstShowIsUploadedAtInitialisation()
{
    // No context exists yet: the add must not touch OpenGL, and the upload happens when the
    // view initialises.
    const int id = viewer->addObject(QStringLiteral("plate"), square(2.0f, 1.0f, 255, 0, 0),
                                     SceneObject::Mesh, kSquareIndices);
    QVERIFY(id > 0);
    QCOMPARE(viewer->gpuObjects.size(), std::size_t(1));
    QVERIFY(!viewer->gpuObjects[0]->vertexArray.isCreated());
    showViewer();
    QCOMPARE(viewer->gpuObjects[0]->indexCount, 6);
    const QImage img = viewer->grabFramebuffer();
    const QColor c = img.pixelColor(img.width() / 2, img.height() / 2);
    QVERIFY2(c.red() > 100 && c.green() < 60 && c.blue() < 60, qPrintable(c.name()));
}

void TestGLViewer::addObjectContract()
{
    showViewer();
    SignalLog log(*viewer);
    QCOMPARE(viewer->addObject(QStringLiteral("empty"), PointCloud{}, 0), -1);
    QVERIFY(log.events.isEmpty());
    QVERIFY(viewer->document.undoStack.isEmpty());

    const int id = viewer->addPointObject(QStringLiteral("P"), QVector3D(1, 2, 3));
    QCOMPARE(log.events, (QStringList{QStringLiteral("history"), QStringLiteral("scene"),
                                      QStringLiteral("select %1").arg(id)}));
    QCOMPARE(viewer->selectedObjectId(), id);
    QCOMPARE(viewer->camera.radius, 0.001f);
    const SceneObject* obj = viewer->scene().findObject(id);
    QVERIFY(obj);
    QCOMPARE(obj->renderMode, int(SceneObject::Marker));
    QCOMPARE(obj->cloud.colors, (QVector<std::uint8_t>{255, 220, 60}));

    // The completing setters take no snapshot and signal nothing.
    log.events.clear();
    viewer->setObjectDetails(id, QStringLiteral("d"));
    viewer->setObjectMeasured(id, 2.5);
    viewer->setObjectMetadata(id, MeasurementMetadata{});
    viewer->setObjectDetails(999, QStringLiteral("x"));
    QVERIFY(log.events.isEmpty());
    QCOMPARE(viewer->document.undoStack.size(), 1);
    QCOMPARE(viewer->scene().findObject(id)->measured, 2.5);
    QCOMPARE(viewer->addPointGroup(QStringLiteral("g"), 999, {1}), -1);
    QVERIFY(log.events.isEmpty());
}

void TestGLViewer::undoHistory()
{
    SignalLog log(*viewer);
    for (int i = 0; i < 31; ++i) viewer->addGroup(QStringLiteral("g%1").arg(i), -1);
    SceneDocument& doc = viewer->document;
    QCOMPARE(doc.undoStack.size(), 30);
    QCOMPARE(doc.undoStack.first().groups.size(), 1);  // the empty scene is gone

    viewer->sceneController->undo();
    viewer->sceneController->undo();
    QCOMPARE(doc.redoStack.size(), 2);
    QCOMPARE(viewer->scene().groups.size(), 29);
    viewer->sceneController->redo();
    QCOMPARE(viewer->scene().groups.size(), 30);
    QCOMPARE(doc.undoStack.size(), 29);
    QCOMPARE(doc.redoStack.size(), 1);

    viewer->addGroup(QStringLiteral("new"), -1);
    QVERIFY(doc.redoStack.isEmpty());

    doc.undoSuspended = true;
    log.events.clear();
    viewer->sceneController->pushUndo();
    QVERIFY(log.events.isEmpty());
    doc.undoSuspended = false;

    doc.undoStack.clear();
    viewer->sceneController->undo();
    viewer->sceneController->redo();
    QVERIFY(log.events.isEmpty());
}

void TestGLViewer::undoRedoInstallSnapshots()
{
    showViewer();
    const int a = viewer->addObject(QStringLiteral("a"), cloudOf(100), 0);
    const int b = viewer->addObject(QStringLiteral("b"), cloudOf(50), 0);
    viewer->addPointGroup(QStringLiteral("pg"), a, {1, 2});
    GpuObject* before = viewer->gpuObjects[0].get();
    SignalLog log(*viewer);
    viewer->sceneController->undo();  // the point group goes
    QCOMPARE(log.events, (QStringList{QStringLiteral("scene"), QStringLiteral("frames"),
                                      QStringLiteral("select -1"), QStringLiteral("history")}));
    QVERIFY(viewer->scene().pointGroups.isEmpty());
    QCOMPARE(viewer->selectedObjectId(), -1);
    QVERIFY(!viewer->hasPickedPoint());
    QCOMPARE(viewer->gpuObjects.size(), std::size_t(2));
    QVERIFY(viewer->gpuObjects[0].get() != before);
    QCOMPARE(viewer->gpuObjects[1]->objectId, b);
    QCOMPARE(viewer->gpuObjects[1]->pointCount, 50);
    viewer->sceneController->redo();
    QCOMPARE(viewer->scene().pointGroups.size(), 1);
    QCOMPARE(viewer->document.redoStack.size(), 0);
}

void TestGLViewer::removeObject()
{
    showViewer();
    const int a = viewer->addObject(QStringLiteral("a"), cloudOf(10), 0);
    const int b = viewer->addObject(QStringLiteral("b"), cloudOf(10), 0);
    viewer->addPointGroup(QStringLiteral("pa"), a, {0});
    viewer->addPointGroup(QStringLiteral("pb"), b, {0});
    SignalLog log(*viewer);
    viewer->removeObject(a);  // b is selected
    QCOMPARE(log.events, (QStringList{QStringLiteral("history"), QStringLiteral("scene"),
                                      QStringLiteral("select %1").arg(b)}));
    QCOMPARE(viewer->scene().pointGroups.size(), 1);
    QCOMPARE(viewer->scene().pointGroups[0].objectId, b);
    QCOMPARE(viewer->gpuObjects.size(), std::size_t(1));
    QCOMPARE(viewer->gpuObjects[0]->objectId, b);
    log.events.clear();
    viewer->removeObject(b);
    QCOMPARE(log.events.last(), QStringLiteral("select -1"));
    QVERIFY(viewer->gpuObjects.empty());
    log.events.clear();
    viewer->removeObject(b);
    QVERIFY(log.events.isEmpty());
}

void TestGLViewer::toleranceRecoloursAndIsUndoable()
{
    showViewer();
    PointCloud c = cloudOf(20);
    c.colors = QVector<std::uint8_t>(60, 10);
    const int id = viewer->addObject(QStringLiteral("c"), std::move(c), 0);
    viewer->setObjectMeasured(id, 10.5);
    SignalLog log(*viewer);
    viewer->setObjectTolerance(id, Tolerance{true, 10.0, 0.1, 0.1});
    QCOMPARE(log.events, QStringList{QStringLiteral("history")});
    GpuObject* gpu = viewer->findGpuObject(id);
    QVector<std::uint8_t> colors = readColors(*viewer, gpu->colorBuffer, 20);
    QCOMPARE(QVector<std::uint8_t>(colors.mid(19 * 4, 4)), (QVector<std::uint8_t>{255, 64, 64, 255}));
    viewer->setObjectTolerance(id, Tolerance{});
    colors = readColors(*viewer, gpu->colorBuffer, 1);
    QCOMPARE(int(colors[0]), 10);
    viewer->sceneController->undo();
    QVERIFY(viewer->scene().findObject(id)->tol.has);
}

void TestGLViewer::triangleIndicesPastPointCountAreDropped()
{
    showViewer();
    // A damaged file: the second triangle names vertex 7 of a 4-vertex mesh, and a stray
    // index trails.
    const QVector<std::uint32_t> indices{0, 1, 2, 0, 1, 7, 2, 3, 0, 1};
    const int id = viewer->addObject(QStringLiteral("m"), square(1.0f, 0.0f, 9, 9, 9), SceneObject::Mesh, indices);
    GpuObject* gpu = viewer->findGpuObject(id);
    QCOMPARE(gpu->indexCount, 6);
    QCOMPARE(gpu->normalCount, 4);
    QVector<std::uint32_t> onGpu(6);
    viewer->makeCurrent();
    gpu->vertexArray.bind();
    viewer->glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, 24, onGpu.data());
    gpu->vertexArray.release();
    viewer->doneCurrent();
    QCOMPARE(onGpu, (QVector<std::uint32_t>{0, 1, 2, 2, 3, 0}));
    viewer->grabFramebuffer();  // draws without reading past the buffers
}

void TestGLViewer::octreeThreshold_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("renderMode");
    QTest::addColumn<bool>("octree");
    QTest::newRow("250,000 points: whole") << 250000 << 0 << false;
    QTest::newRow("250,001 points: octree") << 250001 << 0 << true;
    QTest::newRow("line set never") << 300000 << 1 << false;
}

void TestGLViewer::octreeThreshold()
{
    QFETCH(int, points);
    QFETCH(int, renderMode);
    QFETCH(bool, octree);
    showViewer();
    const int id = viewer->addObject(QStringLiteral("c"), cloudOf(points), renderMode);
    GpuObject* gpu = viewer->findGpuObject(id);
    QCOMPARE(!gpu->octree.nodes.empty(), octree);
    if (octree) {
        QCOMPARE(gpu->octree.nodes[0].count, points);
        QCOMPARE(gpu->octree.nodes[0].firstChild, 1);
    }
    viewer->makeCurrent();
    gpu->positionBuffer.bind();
    GLint64 size = 0;
    viewer->glGetBufferParameteri64v(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    gpu->positionBuffer.release();
    viewer->doneCurrent();
    QCOMPARE(qint64(size), qint64(points) * 12);
}

void TestGLViewer::chunkedUploadKeepsOctreeOrder()
{
    showViewer();
    const int n = 2500001;  // the last chunk holds 500,001 points
    PointCloud c = cloudOf(n);
    c.colors.resize(3 * qsizetype(n));
    for (qsizetype i = 0; i < c.colors.size(); ++i) c.colors[i] = std::uint8_t(i % 251);
    const PointCloud copy = c;
    const int id = viewer->addObject(QStringLiteral("big"), std::move(c), 0);
    GpuObject* gpu = viewer->findGpuObject(id);
    const auto& order = gpu->octree.order;
    QCOMPARE(std::size_t(order.size()), std::size_t(n));
    for (qintptr k : {qintptr(0), qintptr(999999), qintptr(1000000), qintptr(2000000), qintptr(n - 1)}) {
        const QVector<float> p = readBuffer(*viewer, gpu->positionBuffer, 3, k * 12);
        const QVector<std::uint8_t> col = readColors(*viewer, gpu->colorBuffer, 1, k);
        const qsizetype src = qsizetype(order[qsizetype(k)]);
        for (int a = 0; a < 3; ++a) {
            QCOMPARE(p[a], copy.positions[3 * src + a]);
            QCOMPARE(col[a], copy.colors[3 * src + a]);
        }
    }
}

// The memory for the octree of a large cloud is refused (a soft address-space limit just above
// what the process holds, lifted again at once): the object is not added, the user is told why,
// and the scene, its history and the view are those of before.
void TestGLViewer::uploadRefusedByMemoryLeavesSceneAsItWas()
{
#if defined(__linux__)
    if (limitedchild::underAddressSanitizer()) QSKIP("address-space limits do not apply under AddressSanitizer");
    showViewer();
    const int kept = viewer->addObject(QStringLiteral("small"), cloudOf(100), 0);
    QVERIFY(kept > 0);
    const int undoDepth = int(viewer->document.undoStack.size());
    // 96 MB of positions; the octree build asks for 256 MB more, far beyond what earlier tests
    // may have left free in the heap.
    PointCloud big = cloudOf(8000000);
    PointCloud again = big;
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_AS, &old), 0);
    rlimit tight = old;
    tight.rlim_cur = rlim_t(limitedchild::addressSpaceInUse() + (48ll << 20));
    QCOMPARE(setrlimit(RLIMIT_AS, &tight), 0);
    QString error;
    const int id = viewer->addObject(QStringLiteral("big"), std::move(big), 0, {}, &error);
    QCOMPARE(setrlimit(RLIMIT_AS, &old), 0);
    QCOMPARE(id, -1);
    QCOMPARE(error, QStringLiteral("Not enough memory to show 8000000 points"));
    QCOMPARE(viewer->scene().objects.size(), qsizetype(1));
    QCOMPARE(viewer->scene().objects[0].id, kept);
    QCOMPARE(int(viewer->document.undoStack.size()), undoDepth);
    QCOMPARE(viewer->gpuObjects.size(), std::size_t(1));
    // The same cloud goes in once the memory is there.
    QVERIFY(viewer->addObject(QStringLiteral("big"), std::move(again), 0) > 0);
#else
    QSKIP("address-space limits are a Linux test here");
#endif
}

void TestGLViewer::frameBudgetBoundsDrawnPoints()
{
    showViewer();
    viewer->addObject(QStringLiteral("big"), cloudOf(3000000, 1.0f), 0);
    viewer->camera.distance = 1.0e-3f;  // the eye inside the cloud: every node wants all its points
    viewer->grabFramebuffer();
    std::int64_t drawn = 0;
    for (const auto& r : viewer->lodRanges) drawn += r.count;
    QCOMPARE(drawn, std::int64_t(2500000));
    // The merged runs hand the same points to one multi-draw.
    std::int64_t merged = 0;
    for (auto c : viewer->lodCounts) merged += c;
    QCOMPARE(merged, drawn);
    QVERIFY(viewer->lodFirsts.size() <= viewer->lodRanges.size());
}

void TestGLViewer::batchedDrawsKeepPixels_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<float>("distance");
    QTest::addColumn<bool>("selected");
    QTest::newRow("octree, whole cloud in view") << 400000 << 25.0f << false;
    QTest::newRow("octree, eye inside the cloud") << 400000 << 0.5f << false;
    QTest::newRow("octree, every third point selected") << 400000 << 12.0f << true;
    QTest::newRow("no octree") << 120000 << 20.0f << false;
    QTest::newRow("no octree, every third point selected") << 120000 << 20.0f << true;
}

// Points drawn in fenced batches give the frame of one draw over the same runs, pixel for pixel,
// from several sides; a batch far smaller than a run splits runs as well as lists of them.
void TestGLViewer::batchedDrawsKeepPixels()
{
    QFETCH(int, points);
    QFETCH(float, distance);
    QFETCH(bool, selected);
    showViewer();
    viewer->setFollowSelection(false);
    PointCloud cloud = cloudOf(points);
    cloud.colors.resize(3 * qsizetype(points));
    for (qsizetype i = 0; i < cloud.colors.size(); ++i)
        cloud.colors[i] = std::uint8_t(cloud.positions[i] * 25.5f);
    const int id = viewer->addObject(QStringLiteral("c"), std::move(cloud), 0);
    QVERIFY(id > 0);
    QCOMPARE(viewer->findGpuObject(id)->octree.nodes.empty(), points < 250001);
    if (selected) {
        viewer->selectObject(id);
        QVector<std::uint8_t>& mask = viewer->document.scene.findObject(id)->selectionMask;
        for (qsizetype i = 0; i < mask.size(); i += 3) mask[i] = 1;
        viewer->makeCurrent();
        viewer->rebuildSelectionHighlight();
        viewer->doneCurrent();
    }
    viewer->camera.target = QVector3D(5, 5, 5);
    viewer->camera.distance = distance;
    const QRgb background = qRgb(31, 33, 38);
    for (const float yaw : {45.0f, 160.0f, 290.0f}) {
        viewer->camera.yaw = yaw;
        viewer->renderController->pointsPerFence = 0;
        const QImage whole = viewer->grabFramebuffer();
        viewer->renderController->pointsPerFence = 1000;
        const QImage batched = viewer->grabFramebuffer();
        QCOMPARE(viewer->highlightClipped, selected);
        int lit = 0;
        for (int y = 0; y < whole.height(); y += 4)
            for (int x = 0; x < whole.width(); x += 4) lit += whole.pixel(x, y) != background ? 1 : 0;
        QVERIFY2(lit > 100, qPrintable(QString::number(lit)));
        QVERIFY2(batched == whole, qPrintable(QStringLiteral("yaw %1").arg(yaw)));
    }
}

void TestGLViewer::depthTestSurvivesLabels()
{
    showViewer();
    // The near plate is drawn first, the far one after it; an annotation makes the frame paint
    // labels with QPainter, which switches the depth test off behind our back.
    viewer->addObject(QStringLiteral("near"), square(5.0f, 2.0f, 255, 0, 0), SceneObject::Mesh, kSquareIndices);
    viewer->addObject(QStringLiteral("far"), square(5.0f, 0.0f, 0, 0, 255), SceneObject::Mesh, kSquareIndices);
    viewer->addAnnotation(QStringLiteral("label"), QVector3D(5, 5, 5));
    viewer->setShowBoundsBox(false);
    for (int frame = 0; frame < 3; ++frame) {
        const QImage img = viewer->grabFramebuffer();
        const QColor c = img.pixelColor(img.width() / 2, img.height() / 2);
        QVERIFY2(c.red() > 100 && c.blue() < 60, qPrintable(QStringLiteral("frame %1: %2").arg(frame).arg(c.name())));
    }
}

void TestGLViewer::framesAndActiveFrame()
{
    showViewer();
    SignalLog log(*viewer);
    const int id = viewer->sceneController->addFrame(QStringLiteral("F"), QVector3D(1, 2, 3), QVector3D(0, 0, 0),
                                                     QVector3D(0, 2, 0), QVector3D(0, 0, 0), false);
    const Frame* f = viewer->scene().findFrame(id);
    QVERIFY(f);
    QCOMPARE(f->xAxis, QVector3D(1, 0, 0));
    QCOMPARE(f->yAxis, QVector3D(0, 1, 0));
    QCOMPARE(f->zAxis, QVector3D(0, 0, 1));
    QCOMPARE(log.events, (QStringList{QStringLiteral("history"), QStringLiteral("scene")}));
    QCOMPARE(viewer->frameAxesGeometry.vertexCount, 6);

    log.events.clear();
    viewer->sceneController->setActiveFrame(77);
    QCOMPARE(viewer->scene().activeFrame, 0);
    QCOMPARE(log.events, QStringList{QStringLiteral("frames")});
    QCOMPARE(viewer->gridGeometry.vertexCount, 86);

    const int turned = viewer->sceneController->addFrame(QStringLiteral("T"), QVector3D(1, 2, 3),
                                                         QVector3D(0, 1, 0), QVector3D(-1, 0, 0),
                                                         QVector3D(0, 0, 1), true);
    QCOMPARE(viewer->scene().activeFrame, turned);
    QVERIFY((viewer->worldToActiveFrame(QVector3D(1, 3, 3)) - QVector3D(1, 0, 0)).length() < 1e-6f);
    QVERIFY((viewer->camera.basisX - QVector3D(0, 1, 0)).length() < 1e-6f);
    QVERIFY(viewer->animation.active && viewer->animation.withAngles);
}

void TestGLViewer::groupVisibilityWithParentCycle()
{
    Scene& scene = viewer->scene();
    const int top = viewer->addGroup(QStringLiteral("top"), -1);
    const int child = viewer->addGroup(QStringLiteral("child"), top);
    const int grandChild = viewer->addGroup(QStringLiteral("grand"), child);
    const int a = viewer->addObject(QStringLiteral("a"), cloudOf(5), 0);
    const int b = viewer->addObject(QStringLiteral("b"), cloudOf(5), 0);
    const int loose = viewer->addObject(QStringLiteral("loose"), cloudOf(5), 0);
    viewer->setObjectGroup(a, grandChild);
    viewer->setObjectGroup(b, child);
    // A damaged project: the top group names its own grandchild as parent.
    scene.groups[0].parent = grandChild;
    const int undoBefore = viewer->document.undoStack.size();
    SignalLog log(*viewer);
    viewer->sceneController->setGroupVisible(top, false);
    QVERIFY(log.events.isEmpty() || log.events == QStringList{QStringLiteral("history")});
    QCOMPARE(viewer->document.undoStack.size(), undoBefore + 1);
    for (const SceneGroup& g : scene.groups) QVERIFY(!g.visible);
    QVERIFY(!scene.findObject(a)->visible);
    QVERIFY(!scene.findObject(b)->visible);
    QVERIFY(scene.findObject(loose)->visible);
    QVERIFY(!viewer->findGpuObject(a)->visible);
    QVERIFY(viewer->findGpuObject(loose)->visible);
    viewer->sceneController->setGroupVisible(12345, true);
    QCOMPARE(viewer->document.undoStack.size(), undoBefore + 1);
}

VASTREL_GL_TEST_MAIN(TestGLViewer)

#include "tst_gl_viewer.moc"
