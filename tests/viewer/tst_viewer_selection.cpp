// Real window on the display: VASTREL_UI_TEST
#include "ViewerTestKit.h"
#include "viewer/PointColoring.h"
#include "viewer/ViewerSceneController.h"

#include <QSignalSpy>
#include <memory>

using namespace viewertest;

namespace {

// Five points along x from -4 to 4, coloured, in view of the fixed camera.
PointCloud row()
{
    return cloudFrom({{-4, 0, 0}, {-2, 0, 0}, {0, 0, 0}, {2, 0, 0}, {4, 0, 0}});
}

QStringList objectNames(const Scene& scene)
{
    QStringList names;
    for (const SceneObject& o : scene.objects) names << o.name;
    return names;
}

}  // namespace

class TestViewerSelection : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void rectangleSelection();
    void brushAddsOnlyOnSelectedObject();
    void clearCountExtract();
    void split_data();
    void split();
    void splitCopiesColourModeToGpu();
    void splitMoveRemapsPointGroups();

private:
    std::unique_ptr<GLViewer> viewer;
};

void TestViewerSelection::init()
{
    viewer = std::make_unique<GLViewer>();
    viewer->setFollowSelection(false);
    QVERIFY(showAndInitialise(*viewer));
}

void TestViewerSelection::cleanup() { viewer.reset(); }

void TestViewerSelection::rectangleSelection()
{
    const std::int32_t few = viewer->addObject(QStringLiteral("few"), cloudFrom({{-4, 0, 0}}), 0);
    const std::int32_t many =
        viewer->addObject(QStringLiteral("many"), cloudFrom({{3, 0, 0}, {4, 0, 0}, {4, 1, 0}}), 0);
    fixCamera(*viewer);
    viewer->selectObject(-1);
    QSignalSpy points(viewer.get(), &GLViewer::pointSelectionChanged);
    QSignalSpy selection(viewer.get(), &GLViewer::selectionChanged);

    // Two pixels wide: nothing at all.
    viewer->selectionRect = {{0, 0, 2, 300}};
    viewer->selectionController->selectInRect();
    QCOMPARE(points.count(), 0);
    QCOMPARE(selection.count(), 0);

    // Over both clouds: the one with more points inside becomes selected, its mask (never set
    // before) is sized, and every point inside is selected.
    viewer->selectionRect = {{400, 300, 0, 0}};
    viewer->selectionController->selectInRect();
    QCOMPARE(viewer->selectedObjectId(), many);
    QCOMPARE(selection.count(), 1);
    QCOMPARE(points.count(), 1);
    QCOMPARE(viewer->selectedPointCount(many), 3);
    QCOMPARE(viewer->selectedPointCount(few), 0);

    // Again over the same points: nothing changes, so no pointSelectionChanged.
    viewer->selectionController->selectInRect();
    QCOMPARE(points.count(), 1);
}

void TestViewerSelection::brushAddsOnlyOnSelectedObject()
{
    const std::int32_t id = viewer->addObject(QStringLiteral("row"), row(), 0);
    fixCamera(*viewer);
    SceneObject* obj = viewer->scene().findObject(id);
    obj->selectionMask = QVector<std::uint8_t>(5, 0);
    const QPoint centre = pixelOf(*viewer, {0, 0, 0});
    viewer->selectObject(-1);
    viewer->selectionController->selectInBrush(centre.x(), centre.y());
    QCOMPARE(viewer->selectedPointCount(id), 0);

    viewer->selectObject(id);
    QSignalSpy points(viewer.get(), &GLViewer::pointSelectionChanged);
    viewer->selectionController->selectInBrush(centre.x(), centre.y());
    QCOMPARE(viewer->selectedPointCount(id), 1);
    QCOMPARE(points.count(), 1);
    viewer->selectionController->selectInBrush(centre.x(), centre.y());  // nothing new
    QCOMPARE(points.count(), 1);
    // A mask of the wrong length is no selection, and the brush leaves it alone.
    obj = viewer->scene().findObject(id);
    obj->selectionMask = QVector<std::uint8_t>(3, 1);
    viewer->selectionController->selectInBrush(centre.x(), centre.y());
    QCOMPARE(viewer->selectedPointCount(id), 0);
    QCOMPARE(obj->selectionMask.size(), 3);
}

void TestViewerSelection::clearCountExtract()
{
    const std::int32_t id = viewer->addObject(QStringLiteral("row"), row(), 0);
    SceneObject* obj = viewer->scene().findObject(id);
    obj->selectionMask = {0, 1, 0, 7, 0};
    QCOMPARE(viewer->selectedPointCount(id), 2);
    const PointCloud part = viewer->extractSelectedPoints(id);
    QCOMPARE(part.positions, (QVector<float>{-2, 0, 0, 2, 0, 0}));
    QCOMPARE(part.colors, (QVector<std::uint8_t>{10, 20, 30, 30, 20, 30}));
    QCOMPARE(part.boundsMin, QVector3D(-2, 0, 0));
    QCOMPARE(viewer->extractSelectedPoints(999).pointCount(), std::size_t(0));

    QSignalSpy points(viewer.get(), &GLViewer::pointSelectionChanged);
    viewer->selectObject(-1);
    viewer->clearPointSelection();  // nothing selected: still announced
    QCOMPARE(points.count(), 1);
    QCOMPARE(viewer->selectedPointCount(id), 2);
    viewer->selectObject(id);
    viewer->clearPointSelection();
    QCOMPARE(points.count(), 2);
    QCOMPARE(viewer->selectedPointCount(id), 0);
}

void TestViewerSelection::split_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QVector<std::uint8_t>>("mask");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QVector<int>>("counts");
    const QVector<std::uint8_t> part{1, 0, 1, 0, 0};
    const QVector<std::uint8_t> all{1, 1, 1, 1, 1};
    QTest::newRow("clone") << 0 << part << QStringList{"row", "row (selection)"} << QVector<int>{5, 2};
    QTest::newRow("move") << 1 << part << QStringList{"row", "row (selection)"} << QVector<int>{3, 2};
    QTest::newRow("move all removes the source") << 1 << all << QStringList{"row (selection)"} << QVector<int>{5};
    QTest::newRow("split") << 2 << part << QStringList{"row (selected)", "row (rest)"} << QVector<int>{2, 3};
    QTest::newRow("split all") << 2 << all << QStringList{"row (selected)"} << QVector<int>{5};
}

void TestViewerSelection::split()
{
    QFETCH(int, mode);
    QFETCH(QVector<std::uint8_t>, mask);
    QFETCH(QStringList, names);
    QFETCH(QVector<int>, counts);
    const std::int32_t id = viewer->addObject(QStringLiteral("row"), row(), 0);
    viewer->scene().findObject(id)->selectionMask = mask;
    viewer->scene().findObject(id)->groupId = 4;
    const Scene before = viewer->scene();
    const int undoBefore = int(viewer->document.undoStack.size());

    viewer->splitSelection(id, mode);
    QCOMPARE(objectNames(viewer->scene()), names);
    for (int i = 0; i < counts.size(); ++i) {
        const SceneObject& o = viewer->scene().objects[i];
        QCOMPARE(int(o.cloud.pointCount()), counts[i]);
        QCOMPARE(o.groupId, 4);
    }
    if (mode == 1 && counts.size() == 2)
        QCOMPARE(viewer->scene().objects[0].cloud.positions, (QVector<float>{-2, 0, 0, 2, 0, 0, 4, 0, 0}));
    QCOMPARE(int(viewer->document.undoStack.size()), undoBefore + 1);
    QVERIFY(!viewer->document.undoSuspended);

    viewer->sceneController->undo();
    QCOMPARE(objectNames(viewer->scene()), objectNames(before));
    QCOMPARE(viewer->scene().objects[0].cloud.positions, before.objects[0].cloud.positions);
    QCOMPARE(viewer->scene().objects[0].selectionMask, mask);
    QCOMPARE(viewer->scene().nextObjectId, before.nextObjectId);
    QCOMPARE(int(viewer->gpuObjects.size()), 1);
}

// The new objects take the source's colour mode, and their GPU colours show it.
void TestViewerSelection::splitCopiesColourModeToGpu()
{
    const std::int32_t id = viewer->addObject(QStringLiteral("row"), row(), 0);
    SceneObject* src = viewer->scene().findObject(id);
    src->colorMode = SceneObject::CoordinateColors;
    src->selectionMask = {1, 1, 0, 0, 1};
    QSignalSpy message(viewer.get(), &GLViewer::constructMessage);
    viewer->splitSelection(id, 2);
    QCOMPARE(viewer->scene().objects.size(), 2);
    for (const SceneObject& obj : viewer->scene().objects) {
        QCOMPARE(obj.colorMode, int(SceneObject::CoordinateColors));
        GpuObject* gpu = viewer->findGpuObject(obj.id);
        QVERIFY(gpu != nullptr);
        QCOMPARE(gpu->colorMode, int(SceneObject::CoordinateColors));
        const QVector<float> expected = computeColors(obj);
        QVector<float> onGpu(expected.size());
        viewer->makeCurrent();
        gpu->colorBuffer.bind();
        viewer->glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(onGpu.size()) * 4, onGpu.data());
        gpu->colorBuffer.release();
        viewer->doneCurrent();
        QCOMPARE(onGpu, expected);
    }
    QCOMPARE(message.count(), 0);

    // Without selected points: the message, and no undo step.
    const int undo = int(viewer->document.undoStack.size());
    viewer->splitSelection(viewer->scene().objects[0].id, 0);
    QCOMPARE(message.count(), 1);
    QCOMPARE(message.first().at(0).toString(), QStringLiteral("No points selected (Shift+drag to select)"));
    QCOMPARE(int(viewer->document.undoStack.size()), undo);
}

// Moving points out of an object keeps its point groups on the same remaining points.
void TestViewerSelection::splitMoveRemapsPointGroups()
{
    const std::int32_t id = viewer->addObject(QStringLiteral("row"), row(), 0);
    viewer->addPointGroup(QStringLiteral("g"), id, {0, 1, 3, 4, 9, -1});
    viewer->scene().findObject(id)->selectionMask = {0, 1, 1, 0, 0};
    viewer->splitSelection(id, 1);
    const PointGroup& g = viewer->scene().pointGroups.first();
    // Old 0, 3, 4 are the rest's 0, 1, 2; old 1 moved away; 9 and -1 never were points.
    QCOMPARE(g.indices, (QVector<std::int32_t>{0, 1, 2}));
    const SceneObject* rest = viewer->scene().findObject(id);
    QCOMPARE(rest->cloud.positions[3 * 1], 2.0f);
    viewer->sceneController->undo();
    QCOMPARE(viewer->scene().pointGroups.first().indices, (QVector<std::int32_t>{0, 1, 3, 4, 9, -1}));
}

VASTREL_VIEWER_TEST_MAIN(TestViewerSelection)
#include "tst_viewer_selection.moc"
