// Real window on the display: VASTREL_UI_TEST
#include "ViewerTestKit.h"
#include "viewer/ViewerInputController.h"
#include "viewer/ViewerToolController.h"

#include <QSignalSpy>
#include <QWheelEvent>
#include <memory>

using namespace viewertest;

// Drives a shown viewer with simulated mouse, wheel and key events, then reads its public state
// and signals. Many tests call fixCamera after adding or replacing geometry, so that the pixels
// they click are known when the event arrives.
class TestViewerInput : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void clickOrDrag_data();
    void clickOrDrag();
    void shiftIsTestedBeforeCtrl();
    void pickRadiusAndDepth_data();
    void pickRadiusAndDepth();
    void missSelectsObjectByBox();
    void wheelZoomStopsAnimation();
    void escapeOrder_data();
    void escapeOrder();
    void doubleClickFinishesLineWithoutPicking();

private:
    std::unique_ptr<GLViewer> viewer;
    // Window position of most clicks. Several tests place the cloud's point (0, 0, 0) under it,
    // others the empty middle of a box.
    const QPoint centre{200, 150};
};

// Qt Test runs init and cleanup around each test function, and again for each data row, so every
// row starts with a new viewer and an empty scene.
void TestViewerInput::init()
{
    viewer = std::make_unique<GLViewer>();
    viewer->setFollowSelection(false);
    QVERIFY(showAndInitialise(*viewer));
}

void TestViewerInput::cleanup() { viewer.reset(); }

void TestViewerInput::clickOrDrag_data()
{
    // The moves are offsets from the press position, not steps from the previous move: {1, 0}, {2,
    // 1} ends 2 right and 1 down.
    QTest::addColumn<QVector<QPoint>>("moves");
    QTest::addColumn<bool>("click");
    QTest::newRow("3 px right") << QVector<QPoint>{{3, 0}} << true;
    QTest::newRow("2 + 1 px") << QVector<QPoint>{{1, 0}, {2, 1}} << true;
    QTest::newRow("4 px right") << QVector<QPoint>{{4, 0}} << false;
    // The horizontal and vertical parts are added up: 2 + 2 = 4 is a drag, although the straight
    // distance is only 2.83. The 2 + 1 row gives 3 and is still a click.
    QTest::newRow("2 + 2 px") << QVector<QPoint>{{2, 2}} << false;
    // The release is back at the press position, so the largest distance reached during the drag
    // decides, not the last one.
    QTest::newRow("out 4 and back") << QVector<QPoint>{{4, 0}, {0, 0}} << false;
}

void TestViewerInput::clickOrDrag()
{
    QFETCH(QVector<QPoint>, moves);
    QFETCH(bool, click);
    const std::int32_t id = viewer->addObject(QStringLiteral("c"), cloudFrom({{0, 0, 0}, {3, 3, 3}}), 0);
    fixCamera(*viewer);
    const float yaw = viewer->camera.yaw;
    QSignalSpy picked(viewer.get(), &GLViewer::pointPicked);

    QTest::mousePress(viewer.get(), Qt::LeftButton, {}, centre);
    QPoint last = centre;
    for (const QPoint& m : moves) {
        last = centre + m;
        QTest::mouseMove(viewer.get(), last);
    }
    // Orbit acts from the first pixel, click or not.
    QCOMPARE(viewer->camera.yaw, yaw - 0.3f * float(last.x() - centre.x()));
    // The moves have already turned the camera. Putting it back before the release means that the
    // pick depends only on the click or drag decision, not on where the orbit left the points.
    viewer->animation.active = false;
    viewer->camera = OrbitCamera{};
    QTest::mouseRelease(viewer.get(), Qt::LeftButton, {}, last);
    QCOMPARE(picked.count(), click ? 1 : 0);
    if (click) {
        // The signal carries the object id first and the point index second; index 0 is the point
        // at the origin.
        QCOMPARE(picked.first().at(0).toInt(), id);
        QCOMPARE(picked.first().at(1).toInt(), 0);
        QVERIFY(viewer->currentPick().hit);
    }
    QVERIFY(!viewer->rotating);
}

void TestViewerInput::shiftIsTestedBeforeCtrl()
{
    const std::int32_t id = viewer->addObject(QStringLiteral("c"), cloudFrom({{0, 0, 0}, {3, 3, 3}}), 0);
    fixCamera(*viewer);
    QSignalSpy changed(viewer.get(), &GLViewer::pointSelectionChanged);
    QTest::mousePress(viewer.get(), Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, centre);
    QVERIFY(viewer->brushSelecting);
    QVERIFY(!viewer->rectSelecting && !viewer->rotating);
    QCOMPARE(changed.count(), 1);  // the brush applies at the press already
    // Only the point at the origin lies under the brush; (3, 3, 3) must stay out of it.
    QCOMPARE(viewer->selectedPointCount(id), 1);
    QTest::mouseRelease(viewer.get(), Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, centre);
    QVERIFY(!viewer->brushSelecting);

    QTest::mousePress(viewer.get(), Qt::LeftButton, Qt::ControlModifier, centre);
    QVERIFY(viewer->rectSelecting && !viewer->brushSelecting);
    // A new rectangle starts with both corners at the press position. The extra parentheses keep
    // the commas inside the braces from splitting the macro's arguments.
    QCOMPARE(viewer->selectionRect, (std::array<std::int32_t, 4>{{200, 150, 200, 150}}));
    QTest::mouseMove(viewer.get(), centre + QPoint(30, 20));
    // The first corner stays at the press and the second follows the cursor: 200 + 30 and 150 +
    // 20.
    QCOMPARE(viewer->selectionRect, (std::array<std::int32_t, 4>{{200, 150, 230, 170}}));
    QTest::mouseRelease(viewer.get(), Qt::LeftButton, Qt::ControlModifier, centre + QPoint(30, 20));
    QVERIFY(!viewer->rectSelecting);

    QTest::mousePress(viewer.get(), Qt::RightButton, {}, centre);
    QVERIFY(viewer->panning);
    QTest::mouseRelease(viewer.get(), Qt::RightButton, {}, centre);
    QVERIFY(!viewer->panning);
}

void TestViewerInput::pickRadiusAndDepth_data()
{
    QTest::addColumn<float>("nearOffset");
    QTest::addColumn<int>("expected");
    // Point 0 lies exactly 8.0 px left of the click and farther away; point 1 lies nearer, to
    // the right, at the given offset.
    QTest::newRow("nearer point 8.1 px away is no candidate") << 8.1f << 0;
    // Candidates lie within 8 px, compared as squares: 7.9 gives 62.41, under 64, while the 8.1 of
    // the other row gives 65.61.
    QTest::newRow("nearer point 7.9 px away wins by depth") << 7.9f << 1;
}

void TestViewerInput::pickRadiusAndDepth()
{
    QFETCH(float, nearOffset);
    QFETCH(int, expected);
    // This geometry is only there to get an object and a camera. The real points are computed from
    // that camera and put in afterwards.
    const std::int32_t id = viewer->addObject(QStringLiteral("c"), cloudFrom({{0, 0, 0}, {1, 1, 1}}), 0);
    fixCamera(*viewer);
    const float d = viewer->camera.distance;
    // Two units beyond the camera's distance and, through the -1, on the left side; the nearer
    // point below is two units in front of it.
    const QVector3D farPoint = pointAtOffset(*viewer, centre, 8.0f, d + 2.0f, -1.0f);
    const QPointF sFar = screenOf(*viewer, farPoint);
    const float dxFar = float(sFar.x()) - float(centre.x());
    const float dyFar = float(sFar.y()) - float(centre.y());
    // Rounding in the projection could push the point over the edge. The two checks make sure that
    // it is still within 8 px, as 64 is 8 squared, and yet so close to the limit that the row
    // tests the limit itself.
    QVERIFY(dxFar * dxFar + dyFar * dyFar <= 64.0f);
    QVERIFY(dxFar * dxFar + dyFar * dyFar > 63.99f);
    const QVector3D nearPoint = pointAtOffset(*viewer, centre, nearOffset, d - 2.0f);
    // The order fixes the indices that the rows expect: 0 for the farther point, 1 for the nearer
    // one.
    PointCloud cloud = cloudFrom({farPoint, nearPoint}, false);
    viewer->replaceObjectGeometry(id, cloud);
    // The offsets hold only for the camera they were computed with, so it is set again after the
    // geometry was replaced.
    fixCamera(*viewer);

    QSignalSpy picked(viewer.get(), &GLViewer::pointPicked);
    QTest::mouseClick(viewer.get(), Qt::LeftButton, {}, centre);
    QCOMPARE(picked.count(), 1);
    QCOMPARE(picked.first().at(1).toInt(), expected);
    const PickResult& pick = viewer->currentPick();
    QCOMPARE(pick.index, expected);
    QVERIFY(!pick.hasColor);
    QCOMPARE(viewer->selectedObjectId(), id);
}

void TestViewerInput::missSelectsObjectByBox()
{
    const std::int32_t id =
        viewer->addObject(QStringLiteral("c"), cloudFrom({{-2, -2, -2}, {2, 2, 2}}), 0);
    fixCamera(*viewer);
    // Clearing the selection first proves that the object selected below was selected by the
    // click, not by adding it.
    viewer->selectObject(-1);
    QSignalSpy picked(viewer.get(), &GLViewer::pointPicked);
    QTest::mouseClick(viewer.get(), Qt::LeftButton, {}, centre);  // the centre of the box, no point
    QCOMPARE(picked.count(), 1);
    // An object id of -1 tells listeners that no point was hit, even though the box then selects
    // the object.
    QCOMPARE(picked.first().at(0).toInt(), -1);
    QCOMPARE(viewer->selectedObjectId(), id);
    QVERIFY(!viewer->currentPick().hit);

    // In a tool mode a click on nothing changes nothing.
    viewer->startFramePoints(2);
    // Without this the object would still be selected from the first click, and a wrong selection
    // by box would go unnoticed.
    viewer->selectObject(-1);
    QTest::mouseClick(viewer.get(), Qt::LeftButton, {}, centre);
    QCOMPARE(picked.count(), 1);
    QCOMPARE(viewer->selectedObjectId(), -1);
    QVERIFY(viewer->framePoints.isEmpty());
}

void TestViewerInput::wheelZoomStopsAnimation()
{
    fixCamera(*viewer);
    // Set by hand, so the wheel has a running animation to stop; otherwise the next animation step
    // could overwrite the zoomed distance.
    viewer->animation.active = true;
    // An angle delta of -240 is two wheel notches of 120. Each divides the distance by 0.9, so 10
    // becomes 10 / 0.81, about 12.35.
    QWheelEvent wheel(QPointF(centre), viewer->mapToGlobal(QPointF(centre)), QPoint(), QPoint(0, -240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewer.get(), &wheel);
    QVERIFY(!viewer->animation.active);
    QVERIFY(std::fabs(viewer->camera.distance - 10.0f / 0.81f) < 1e-4f);
}

void TestViewerInput::escapeOrder_data()
{
    QTest::addColumn<QString>("modes");  // l line, m measure, a 3-2-1, f frame points, c construct
    QTest::addColumn<QString>("left");   // the modes still on after Escape
    QTest::newRow("line before measure") << "lm" << "m";
    QTest::newRow("measure before 3-2-1") << "ma" << "a";
    QTest::newRow("3-2-1 before frame points") << "af" << "f";
    QTest::newRow("frame points before construct") << "fc" << "c";
    QTest::newRow("construct alone") << "c" << "";
    // Escape has to stay unaccepted here, so that Qt can pass it on to a parent widget.
    QTest::newRow("nothing on: not handled") << "" << "";
}

void TestViewerInput::escapeOrder()
{
    QFETCH(QString, modes);
    QFETCH(QString, left);
    const std::int32_t id = viewer->addObject(QStringLiteral("c"), cloudFrom({{0, 0, 0}, {1, 1, 1}}), 0);
    // The two modes of a row must both be on when Escape arrives, and one key press ends just the
    // first of them.
    if (modes.contains('l')) {
        viewer->toolController->setLineMode(true);
        // Gives Escape an unfinished line to throw away; further down the points must be gone and
        // the scene must still hold one object.
        viewer->linePoints = {{0, 0, 0}};
    }
    if (modes.contains('m')) viewer->setMeasureMode(true);
    if (modes.contains('a')) {
        viewer->selectObject(id);
        viewer->toolController->setAlign321Mode(true);
        viewer->align321Points = {{0, 0, 0}};
    }
    if (modes.contains('f')) viewer->startFramePoints(3);
    if (modes.contains('c')) viewer->setConstructMode(2);
    // Created after the modes were switched on, so it counts only the signal that Escape causes.
    QSignalSpy lineSpy(viewer.get(), &GLViewer::lineModeChanged);

    // A hand-made event sent directly keeps its accepted flag readable after the call.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(viewer.get(), &escape);
    QCOMPARE(escape.isAccepted(), !modes.isEmpty());
    QCOMPARE(viewer->lineMode, left.contains('l'));
    QCOMPARE(viewer->measureMode, left.contains('m'));
    QCOMPARE(viewer->align321Mode, left.contains('a'));
    QCOMPARE(viewer->framePointsNeeded > 0, left.contains('f'));
    QCOMPARE(viewer->constructMode > 0, left.contains('c'));
    if (modes.contains('l')) {
        QCOMPARE(lineSpy.count(), 1);
        QVERIFY(viewer->linePoints.isEmpty());
        QCOMPARE(viewer->scene().objects.size(), 1);  // nothing created
    }
    // In the row "ma" the 3-2-1 mode survives Escape, so its points and object are checked only
    // where the key ended it.
    if (modes.contains('a') && !left.contains('a')) {
        QVERIFY(viewer->align321Points.isEmpty());
        QCOMPARE(viewer->align321ObjectId, -1);
    }
}

// The release after a double click belongs to the double click: it must not pick and so take
// the selection away from the new line.
void TestViewerInput::doubleClickFinishesLineWithoutPicking()
{
    const QVector3D a(-2, 0, 0), b(2, 0, 0);
    viewer->addObject(QStringLiteral("c"), cloudFrom({a, b}), 0);
    fixCamera(*viewer);
    viewer->toolController->setLineMode(true);
    const QPoint pa = pixelOf(*viewer, a), pb = pixelOf(*viewer, b);
    QTest::mouseClick(viewer.get(), Qt::LeftButton, {}, pa);
    QTest::mouseClick(viewer.get(), Qt::LeftButton, {}, pb);
    QCOMPARE(viewer->linePoints.size(), 2);
    // Starts after the two clicks that placed the line's points, so only picks from the double
    // click onwards are counted.
    QSignalSpy picked(viewer.get(), &GLViewer::pointPicked);
    QTest::mouseDClick(viewer.get(), Qt::LeftButton, {}, pb);
    QVERIFY(!viewer->lineMode);
    QCOMPARE(viewer->scene().objects.size(), 2);
    const std::int32_t line = viewer->scene().objects.last().id;
    QCOMPARE(viewer->scene().objects.last().name, QStringLiteral("Line 2"));
    QCOMPARE(viewer->selectedObjectId(), line);
    // Sent as a separate step, so the selection can be compared before and after the release.
    QTest::mouseRelease(viewer.get(), Qt::LeftButton, {}, pb);
    QCOMPARE(viewer->selectedObjectId(), line);
    QCOMPARE(picked.count(), 0);
    // The next click is an ordinary pick again.
    QTest::mouseClick(viewer.get(), Qt::LeftButton, {}, pb);
    // Just one release is swallowed: the count goes from 0 to 1 with the next full click.
    QCOMPARE(picked.count(), 1);
}

VASTREL_GL_TEST_MAIN(TestViewerInput)
#include "tst_viewer_input.moc"
