// Real window on the display: VASTREL_UI_TEST
#include "ViewerTestKit.h"
#include "viewer/PointColoring.h"
#include "viewer/ViewerRenderController.h"
#include "viewer/ViewerSceneController.h"

#include <QSignalSpy>
#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace viewertest;

namespace {

// Five points along x from -4 to 4, coloured, in view of the fixed camera.
PointCloud row()
{
    return cloudFrom({{-4, 0, 0}, {-2, 0, 0}, {0, 0, 0}, {2, 0, 0}, {4, 0, 0}});
}

// A side x side grid over -3..3 in the plane z = 0.5, coloured.
PointCloud grid(int side)
{
    // Points are stored row by row with x running fastest, so point (i, j) has index j * side + i.
    // side must be at least 2, because the spacing divides by side - 1: 40 gives steps of 6/39,
    // about 0.15.
    PointCloud c;
    c.positions.reserve(3 * side * side);
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            c.positions << -3.0f + 6.0f * float(i) / float(side - 1)
                        << -3.0f + 6.0f * float(j) / float(side - 1) << 0.5f;
    // One byte per coordinate gives three colour bytes per point. The uniform 60 stays far from
    // the highlight's red of 255, so a plain grid point can't pass for a highlighted one.
    c.colors = QVector<std::uint8_t>(c.positions.size(), 60);
    // The positions were written straight into the vector, so the bounds have to be brought up to
    // date by hand.
    c.updateBounds();
    return c;
}

// Any non-zero byte counts as selected. The indices come out ascending and in cloud order, so the
// result compares directly with the sorted list from highlightedPoints.
QVector<int> maskedPoints(const SceneObject& obj)
{
    QVector<int> out;
    for (int i = 0; i < obj.selectionMask.size(); ++i)
        if (obj.selectionMask[i] != 0) out << i;
    return out;
}

// The points the highlight draws, read back from the GPU as sorted point indices (a point drawn
// twice shows twice); empty, with a failure, when attribute 0 does not read the positions of the
// highlighted object's current GPU copy.
QVector<int> highlightedPoints(GLViewer& v)
{
    const HighlightGeometry& h = v.highlightGeometry;
    QVector<int> out;
    // An empty highlight returns before any GL call and equals the maskedPoints result of an empty
    // selection.
    if (h.vertexCount == 0) return out;
    const GpuObject* gpu = v.findGpuObject(h.objectId);
    if (gpu == nullptr) {
        qWarning("highlight of an object without a GPU copy");
        // -1 is no valid point index, so this result differs from whatever maskedPoints returns
        // and the caller's check fails.
        return {-1};
    }
    std::vector<std::uint32_t> indices(std::size_t(h.indexCount));
    GLint source = 0;
    v.makeCurrent();
    // The copy-read target is not part of vertex array state, so reading the index buffer through
    // it leaves the element buffer binding of the highlight's vertex array alone.
    v.glBindBuffer(GL_COPY_READ_BUFFER, h.indexBuffer.bufferId());
    v.glGetBufferSubData(GL_COPY_READ_BUFFER, 0, GLsizeiptr(indices.size() * 4), indices.data());
    v.glBindBuffer(GL_COPY_READ_BUFFER, 0);
    v.glBindVertexArray(h.vertexArray.objectId());
    // The buffer behind attribute 0 is recorded in the vertex array, so that array has to be bound
    // while it is queried.
    v.glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &source);
    v.glBindVertexArray(0);
    v.doneCurrent();
    if (GLuint(source) != gpu->positionBuffer.bufferId()) {
        qWarning("highlight reads another buffer");
        return {-1};
    }
    // The highlight is drawn in two parts, single vertices from the index buffer and runs of
    // consecutive vertices. Both are gathered in one list; a run with first 5 and count 3 adds 5,
    // 6 and 7.
    QVector<std::uint32_t> vertices(indices.begin(), indices.end());
    for (std::size_t r = 0; r < h.runFirsts.size(); ++r)
        for (int k = 0; k < h.runCounts[r]; ++k) vertices << std::uint32_t(h.runFirsts[r] + k);
    // With an octree, vertex k on the GPU is cloud point order[k]; without one, vertex and cloud
    // indices are the same. Masks use cloud indices, so the vertices are translated before
    // comparing.
    const bool octreeOrder = !gpu->octree.nodes.empty();
    for (std::uint32_t k : vertices) out << int(octreeOrder ? gpu->octree.order[k] : k);
    std::sort(out.begin(), out.end());
    // vertexCount has to equal the indexed vertices plus the run lengths. A mismatch adds -1,
    // which makes the comparison with the mask fail.
    if (out.size() != h.vertexCount) out << -1;
    return out;
}

// The highlight colour 1.0, 0.55, 0.1 under the drawn point.
bool orangeAt(const QImage& image, const GLViewer& v, const float* p)
{
    // As bytes the colour is 255, 0.55 * 255 = 140.25 and 0.1 * 255 = 25.5, so green and blue are
    // allowed one step of rounding either way.
    const QPointF s = screenOf(v, QVector3D(p[0], p[1], p[2]));
    const QColor c = image.pixelColor(int(s.x()), int(s.y()));
    return c.red() == 255 && std::abs(c.green() - 140) <= 1 && std::abs(c.blue() - 26) <= 1;
}

QStringList objectNames(const Scene& scene)
{
    QStringList names;
    for (const SceneObject& o : scene.objects) names << o.name;
    return names;
}

}  // namespace

// Qt Test runs init before and cleanup after each test function, and again for each row of a _data
// function, so objects, selection and undo steps don't carry over from one case to the next.
class TestViewerSelection : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void rectangleSelection();
    void brushAddsOnlyOnSelectedObject();
    void clearCountExtract();
    void highlightShowsExactlySelection_data();
    void highlightShowsExactlySelection();
    void highlightWithinCloudDraw_data();
    void highlightWithinCloudDraw();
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
    // A failed check in init makes Qt Test skip the test function, so no test body runs on a
    // viewer that was not initialised.
    QVERIFY(showAndInitialise(*viewer));
}

void TestViewerSelection::cleanup() { viewer.reset(); }

void TestViewerSelection::rectangleSelection()
{
    const std::int32_t few = viewer->addObject(QStringLiteral("few"), cloudFrom({{-4, 0, 0}}), 0);
    const std::int32_t many =
        viewer->addObject(QStringLiteral("many"), cloudFrom({{3, 0, 0}, {4, 0, 0}, {4, 1, 0}}), 0);
    fixCamera(*viewer);
    // Deselecting comes before the spies are created, so signals it may send don't enter the
    // counts below.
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
    // The corners are given bottom right first, (400, 300) to (0, 0), so this also covers a
    // rectangle dragged backwards.
    viewer->selectionController->selectInRect();
    QCOMPARE(viewer->selectedObjectId(), many);
    QCOMPARE(selection.count(), 1);
    QCOMPARE(points.count(), 1);
    QCOMPARE(viewer->selectedPointCount(many), 3);
    // The single point at x = -4 lies inside the rectangle too, but one call selects points in one
    // object, and one point loses to three.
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
    // The mask is sized by hand to the five points, so the zero count after the first brush stroke
    // comes from no object being selected, not from a missing mask.
    obj->selectionMask = QVector<std::uint8_t>(5, 0);
    const QPoint centre = pixelOf(*viewer, {0, 0, 0});
    viewer->selectObject(-1);
    viewer->selectionController->selectInBrush(centre.x(), centre.y());
    QCOMPARE(viewer->selectedPointCount(id), 0);

    viewer->selectObject(id);
    QSignalSpy points(viewer.get(), &GLViewer::pointSelectionChanged);
    viewer->selectionController->selectInBrush(centre.x(), centre.y());
    // The neighbours lie 2 units away along x, outside the brush at this camera, so just the
    // centre point is hit.
    QCOMPARE(viewer->selectedPointCount(id), 1);
    QCOMPARE(points.count(), 1);
    viewer->selectionController->selectInBrush(centre.x(), centre.y());  // nothing new
    QCOMPARE(points.count(), 1);
    // A mask of the wrong length is no selection, and the brush leaves it alone.
    obj = viewer->scene().findObject(id);
    obj->selectionMask = QVector<std::uint8_t>(3, 1);
    viewer->selectionController->selectInBrush(centre.x(), centre.y());
    // The three set bytes don't count, because the mask length differs from the five points of the
    // cloud.
    QCOMPARE(viewer->selectedPointCount(id), 0);
    QCOMPARE(obj->selectionMask.size(), 3);
}

void TestViewerSelection::clearCountExtract()
{
    const std::int32_t id = viewer->addObject(QStringLiteral("row"), row(), 0);
    SceneObject* obj = viewer->scene().findObject(id);
    // The 7 checks that any non-zero byte means selected, not just 1. Points 1 and 3 are chosen,
    // at x = -2 and x = 2.
    obj->selectionMask = {0, 1, 0, 7, 0};
    QCOMPARE(viewer->selectedPointCount(id), 2);
    const PointCloud part = viewer->extractSelectedPoints(id);
    QCOMPARE(part.positions, (QVector<float>{-2, 0, 0, 2, 0, 0}));
    // The first colour byte differs between the two points, 10 and 30, so colours taken from the
    // wrong point would show.
    QCOMPARE(part.colors, (QVector<std::uint8_t>{10, 20, 30, 30, 20, 30}));
    // The bounds belong to the extracted points: the minimum x is -2, not the -4 of the whole row.
    QCOMPARE(part.boundsMin, QVector3D(-2, 0, 0));
    QCOMPARE(viewer->extractSelectedPoints(999).pointCount(), std::size_t(0));

    QSignalSpy points(viewer.get(), &GLViewer::pointSelectionChanged);
    viewer->selectObject(-1);
    viewer->clearPointSelection();  // nothing selected: still announced
    QCOMPARE(points.count(), 1);
    // Clearing acts on the selected object; with none selected, this object's mask keeps its two
    // points.
    QCOMPARE(viewer->selectedPointCount(id), 2);
    viewer->selectObject(id);
    viewer->clearPointSelection();
    QCOMPARE(points.count(), 2);
    QCOMPARE(viewer->selectedPointCount(id), 0);
}

void TestViewerSelection::highlightShowsExactlySelection_data()
{
    QTest::addColumn<int>("side");
    QTest::newRow("points in octree order on the GPU") << 520;
    QTest::newRow("points in cloud order on the GPU") << 40;
}

// After every way the selection changes the highlight draws exactly the selected points, each
// once, from the object's current GPU copy, in the highlight colour.
void TestViewerSelection::highlightShowsExactlySelection()
{
    QFETCH(int, side);
    const std::int32_t id = viewer->addObject(QStringLiteral("grid"), grid(side), 0);
    fixCamera(*viewer);
    viewer->selectObject(id);
    // Checks that each row really covers its case: 520 x 520 = 270400 points get an octree, 40 x
    // 40 = 1600 do not. The later side < 100 tests tell the two rows apart in the same way.
    QCOMPARE(viewer->findGpuObject(id)->octree.nodes.empty(), side < 100);
    // The object is looked up on each call, since splitting and undoing change the scene's objects
    // and a kept reference could dangle.
    auto obj = [&]() -> const SceneObject& { return *viewer->scene().findObject(id); };
    auto same = [&]() { return highlightedPoints(*viewer) == maskedPoints(obj()); };

    const QPoint centre = pixelOf(*viewer, {0, 0, 0.5f});
    viewer->selectionController->selectInBrush(centre.x(), centre.y());
    QVERIFY(viewer->selectedPointCount(id) > 0);
    QVERIFY(same());
    viewer->selectionController->selectInBrush(centre.x() + 12, centre.y() + 5);  // overlapping
    QVERIFY(same());

    viewer->selectionRect = {{60, 40, 190, 160}};
    viewer->selectionController->selectInRect();
    QVERIFY(viewer->selectedPointCount(id) > 1000 || side < 100);
    QVERIFY(same());
    // Points drawn through the index list and through runs alike show the colour.
    const QImage image = viewer->grabFramebuffer();
    const HighlightGeometry& h = viewer->highlightGeometry;
    const GpuObject* gpu = viewer->findGpuObject(id);
    // This pointer goes into the cloud's own storage, so it is used just for the pixel checks,
    // before the split below changes the cloud.
    const float* positions = obj().cloud.positions.constData();
    auto pointAt = [&](std::uint32_t k) {
        return positions + 3 * std::size_t(gpu->octree.nodes.empty() ? k : gpu->octree.order[k]);
    };
    if (!h.runFirsts.empty()) QVERIFY(orangeAt(image, *viewer, pointAt(std::uint32_t(h.runFirsts[0]))));
    if (h.indexCount > 0) {
        std::uint32_t first = 0;
        viewer->makeCurrent();
        viewer->glBindBuffer(GL_COPY_READ_BUFFER, h.indexBuffer.bufferId());
        viewer->glGetBufferSubData(GL_COPY_READ_BUFFER, 0, 4, &first);
        viewer->glBindBuffer(GL_COPY_READ_BUFFER, 0);
        viewer->doneCurrent();
        QVERIFY(orangeAt(image, *viewer, pointAt(first)));
    }
    // On the dense grid the rectangle has to yield at least one run, otherwise the run check above
    // would be skipped unnoticed.
    QVERIFY(!h.runFirsts.empty() || side < 100);
    // A point near the grid's corner, outside the rectangle, must keep its own colour; this shows
    // that orangeAt can also say no.
    const float corner[3] = {2.9f, 2.9f, 0.5f};
    QVERIFY(!orangeAt(image, *viewer, corner));

    viewer->clearPointSelection();
    QCOMPARE(viewer->highlightGeometry.vertexCount, 0);
    viewer->selectionController->selectInBrush(centre.x(), centre.y());
    QVERIFY(same());

    // Undo brings the cloud back with a new GPU copy; its selection shows once it is selected.
    const QVector<int> before = maskedPoints(obj());
    // Mode 1 moves the selected points out into a new object, so the source's cloud changes and
    // undo has to restore both its points and its mask.
    viewer->splitSelection(id, 1);
    viewer->sceneController->undo();
    QCOMPARE(maskedPoints(obj()), before);
    QCOMPARE(viewer->highlightGeometry.vertexCount, 0);
    viewer->selectObject(id);
    QVERIFY(same());
    viewer->selectionController->selectInBrush(centre.x() - 30, centre.y());
    QVERIFY(same());
    // Strictly more points than before: the brush adds to the restored mask instead of starting a
    // new one.
    QVERIFY(int(viewer->selectedPointCount(id)) > before.size());
}

void TestViewerSelection::highlightWithinCloudDraw_data()
{
    QTest::addColumn<float>("distance");
    QTest::addColumn<bool>("all");
    QTest::newRow("near, rectangle") << 10.0f << false;
    QTest::newRow("near, everything") << 10.0f << true;
    QTest::newRow("far and thinned out, rectangle") << 300.0f << false;
    QTest::newRow("far and thinned out, everything") << 300.0f << true;
}

// A frame shows the highlight only on the points the cloud's own draw covers, and leaving the
// highlighted runs out of the cloud's draw changes no pixel.
void TestViewerSelection::highlightWithinCloudDraw()
{
    QFETCH(float, distance);
    QFETCH(bool, all);
    const std::int32_t id = viewer->addObject(QStringLiteral("grid"), grid(520), 0);
    fixCamera(*viewer);
    // Set after fixCamera, which would otherwise decide the distance, and before pixelOf, so that
    // the pixel matches the final view.
    viewer->camera.distance = distance;
    viewer->selectObject(id);
    const QPoint c = pixelOf(*viewer, {0, 0, 0.5f});
    if (all) {
        // fill keeps the mask's present length, so the mask must be sized already; an empty one
        // would fail the selected > 0 check below. Writing the mask directly bypasses the
        // selection controller, so the highlight is rebuilt by hand with the GL context current.
        viewer->document.scene.findObject(id)->selectionMask.fill(1);
        viewer->makeCurrent();
        viewer->rebuildSelectionHighlight();
        viewer->doneCurrent();
    } else {
        // Far away the grid covers few pixels, so the rectangle shrinks to 11 x 7 pixels, from 127
        // x 123 near by. It still has to be wider than the two pixels that rectangleSelection
        // shows to be ignored.
        const int r = distance > 50.0f ? 2 : 60;
        viewer->selectionRect = {{c.x() - r, c.y() - r, c.x() + r + 7, c.y() + r + 3}};
        viewer->selectionController->selectInRect();
    }
    const std::int64_t selected = viewer->selectedPointCount(id);
    QVERIFY(selected > 0);

    // Grabbing renders a frame, and the ranges and clip read below belong to that frame, so they
    // are checked before the second grab.
    const QImage spared = viewer->grabFramebuffer();
    std::int64_t drawn = 0;
    for (const LodRange& r : viewer->lodRanges) drawn += r.count;
    QVERIFY(viewer->highlightClipped);
    const HighlightClip& clip = viewer->highlightClip;
    QVERIFY(clip.highlighted() <= std::min(drawn, selected));
    QVERIFY(clip.highlighted() > 0);
    // Fewer than a quarter of the 270400 points, 67600, may be drawn; otherwise the far rows would
    // not test a thinned-out cloud.
    if (distance > 50.0f) QVERIFY2(drawn < 270400 / 4, qPrintable(QString::number(drawn)));
    if (all) {
        // With everything selected the highlight covers each drawn point, which leaves no run for
        // the cloud's own draw.
        QCOMPARE(clip.highlighted(), drawn);
        QVERIFY(clip.cloudFirsts.empty());
    }
    int orange = 0;
    for (int y = 0; y < spared.height(); ++y)
        for (int x = 0; x < spared.width(); ++x) {
            const QColor px = spared.pixelColor(x, y);
            orange += px.red() == 255 && std::abs(px.green() - 140) <= 1 ? 1 : 0;
        }
    QVERIFY(orange > 0);

    // With sparing off, the cloud is drawn in full and the highlight has to cover the same pixels,
    // so both images must be equal.
    viewer->renderController->spareHighlightedRuns = false;
    const QImage plain = viewer->grabFramebuffer();
    viewer->renderController->spareHighlightedRuns = true;
    QCOMPARE(spared, plain);
}

void TestViewerSelection::split_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QVector<std::uint8_t>>("mask");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QVector<int>>("counts");
    // Mode 0 copies the selected points and keeps the source whole, 1 takes them out of the
    // source, and 2 replaces the source by a selected and a rest object. An object that would have
    // no points is left out, hence the single names in the "all" rows. names and counts run in
    // parallel, in scene order.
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
    // A copy by value, so the split can't alter what the undone scene is compared with.
    const Scene before = viewer->scene();
    const int undoBefore = int(viewer->document.undoStack.size());

    viewer->splitSelection(id, mode);
    QCOMPARE(objectNames(viewer->scene()), names);
    for (int i = 0; i < counts.size(); ++i) {
        const SceneObject& o = viewer->scene().objects[i];
        QCOMPARE(int(o.cloud.pointCount()), counts[i]);
        QCOMPARE(o.groupId, 4);
    }
    // Skipped for "move all", where the source is gone. The remaining points keep their order: -2,
    // 2, 4.
    if (mode == 1 && counts.size() == 2)
        QCOMPARE(viewer->scene().objects[0].cloud.positions, (QVector<float>{-2, 0, 0, 2, 0, 0, 4, 0, 0}));
    // However many objects a split adds or removes, it is a single undo step, and recording is
    // switched on again afterwards.
    QCOMPARE(int(viewer->document.undoStack.size()), undoBefore + 1);
    QVERIFY(!viewer->document.undoSuspended);

    viewer->sceneController->undo();
    QCOMPARE(objectNames(viewer->scene()), objectNames(before));
    QCOMPARE(viewer->scene().objects[0].cloud.positions, before.objects[0].cloud.positions);
    QCOMPARE(viewer->scene().objects[0].selectionMask, mask);
    // Undo also takes back the ids handed out by the split, and the GPU copies of the undone
    // objects go away, leaving one.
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
        // The expected colours are computed on the CPU from the new object itself, so the GPU
        // buffer must match its own points and bounds, not those of the source.
        const QVector<std::uint8_t> expected = computeColors(obj);
        QVector<std::uint8_t> onGpu(expected.size());
        viewer->makeCurrent();
        gpu->colorBuffer.bind();
        viewer->glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(onGpu.size()), onGpu.data());
        gpu->colorBuffer.release();
        viewer->doneCurrent();
        QCOMPARE(onGpu, expected);
    }
    QCOMPARE(message.count(), 0);

    // Without selected points: the message, and no undo step.
    const int undo = int(viewer->document.undoStack.size());
    // The objects made by the split carry no selection, so this second call finds nothing to
    // split.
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
    // This reference points into the scene and is not used after the undo, which is why the group
    // is fetched anew below.
    const PointGroup& g = viewer->scene().pointGroups.first();
    // Old 0, 3, 4 are the rest's 0, 1, 2; old 1 moved away; 9 and -1 never were points.
    QCOMPARE(g.indices, (QVector<std::int32_t>{0, 1, 2}));
    const SceneObject* rest = viewer->scene().findObject(id);
    // Element 3 is the x of the second remaining point. That is old point 3 at x = 2, matching the
    // group's new index 1.
    QCOMPARE(rest->cloud.positions[3 * 1], 2.0f);
    viewer->sceneController->undo();
    // Undo restores the group's list as it was given, including 9 and -1, which the move had
    // dropped.
    QCOMPARE(viewer->scene().pointGroups.first().indices, (QVector<std::int32_t>{0, 1, 3, 4, 9, -1}));
}

VASTREL_GL_TEST_MAIN(TestViewerSelection)
#include "tst_viewer_selection.moc"
