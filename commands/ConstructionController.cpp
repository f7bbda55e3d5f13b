/*
 * Turns the selected object, the picked point and dialog answers into new scene objects, and
 * handles annotations and the tolerance summary. A typical command reads the selection, tests its
 * kind with a small predicate, calls a geometry kernel and hands the result to the viewer;
 * refusals go to the status bar or a message box. Pointers to scene objects are short-lived: the
 * scene may change during a dialog and its list may move when an object is added, so ids or copies
 * are carried over such steps. A negative id means no object.
 */
#include "commands/ConstructionController.h"

#include "app/MainWindow.h"
#include "app/ReportDockController.h"
#include "app/SceneTreeController.h"
#include "app/TreeItemKind.h"
#include "commands/FeatureCheckSummary.h"
#include "geometry/AlignmentKernels.h"
#include "geometry/ConstructionGeometry.h"
#include "geometry/CubicBspline.h"
#include "geometry/FitVisuals.h"
#include "geometry/MeshSmoothing.h"
#include "geometry/PlaneLineFits.h"
#include "geometry/PolygonMesh.h"
#include "metrology/ToleranceUnits.h"
#include "viewer/GLViewer.h"
#include "viewer/ViewerSceneController.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

QString fixed4(double v) { return QString::number(v, 'f', 4); }

// Positions are packed as x, y, z, so point i starts at 3 * i: point 2 is read from entries 6, 7
// and 8. The index isn't checked and must be below the point count.
QVector3D pointAt(const PointCloud& cloud, std::size_t i)
{
    const float* p = cloud.positions.constData() + 3 * i;
    return QVector3D(p[0], p[1], p[2]);
}

QVector3D firstPoint(const SceneObject& o) { return pointAt(o.cloud, 0); }
QVector3D secondPoint(const SceneObject& o) { return pointAt(o.cloud, 1); }
// Needs a cloud that isn't empty, as the index is the count less one. The line predicates below
// ask for two points and so cover this.
QVector3D lastPoint(const SceneObject& o) { return pointAt(o.cloud, o.cloud.pointCount() - 1); }

// The kinds the commands recognise; each test is exactly what its command relies on.
// A line set whose first segment is used (a fitted plane's wireframe counts too).
bool isSegmentLine(const SceneObject& o) { return o.renderMode == SceneObject::Lines && o.cloud.pointCount() >= 2; }
// An unfitted object whose first and last points span the line.
bool isUnfittedLine(const SceneObject& o) { return o.fit.type == FitResult::None && o.cloud.pointCount() >= 2; }
// A plain line set between two objects: never a fitted wireframe.
bool isLine(const SceneObject& o) { return isSegmentLine(o) && o.fit.type == FitResult::None; }
// The fit type alone decides, so a plane counts whether it was fitted to points or built by
// addPlaneObject.
bool isPlane(const SceneObject& o) { return o.fit.type == FitResult::Plane; }
bool isCircle(const SceneObject& o) { return o.fit.type == FitResult::Circle; }

float boundsDiagonal(const PointCloud& cloud) { return (cloud.boundsMax - cloud.boundsMin).length(); }

// The bounds must be updated after the positions are set, because sceneExtent and boundsDiagonal
// read the stored bounds and not the points.
PointCloud twoPointCloud(const QVector3D& a, const QVector3D& b)
{
    PointCloud cloud;
    cloud.positions = {a.x(), a.y(), a.z(), b.x(), b.y(), b.z()};
    cloud.updateBounds();
    return cloud;
}

}  // namespace

GLViewer* ConstructionController::viewer() const { return window->viewer; }

// Gives a pointer into the scene's own list, or null without a selection. Use it before a dialog
// is opened or an object is added; after that, look the object up again by its id.
const SceneObject* ConstructionController::selectedObject() const
{
    const std::int32_t id = viewer()->selectedObjectId();
    return id < 0 ? nullptr : viewer()->scene().findObject(id);
}

// The points selected within the object or, when none are, its whole cloud. The result is the
// caller's own, so it stays usable while a dialog is open or the scene grows. It is empty just
// when the object has no points.
PointCloud ConstructionController::workingPoints(const SceneObject& object) const
{
    PointCloud points = viewer()->extractSelectedPoints(object.id);
    if (points.pointCount() == 0) points = object.cloud;
    return points;
}

void ConstructionController::showStatus(const QString& text, int ms) const
{
    window->statusBar()->showMessage(text, ms);
}

// Returns the id chosen by name, or -1 when the dialog is cancelled or nothing is chosen. Names
// and ids are filled side by side, and an id that isn't found is left out of both, so a place in
// one list is the same place in the other.
std::int32_t ConstructionController::chooseObject(const QString& title, const QString& label,
                                                  const QVector<std::int32_t>& candidates) const
{
    QStringList names;
    QVector<std::int32_t> ids;
    for (const std::int32_t id : candidates) {
        if (const SceneObject* o = viewer()->scene().findObject(id)) {
            names << o->name;
            ids << id;
        }
    }
    bool ok = false;
    const QString chosen = QInputDialog::getItem(window, title, label, names, 0, false, &ok);
    if (!ok || chosen.isEmpty()) return -1;
    // Objects may share a name: the first of them in scene order stands for the name.
    const qsizetype at = names.indexOf(chosen);
    return at < 0 ? -1 : ids[at];
}

// Offers the scene objects that `accepts` allows and returns the chosen id. With no candidates it
// shows `none` and returns -1; a cancelled dialog gives -1 without a message, so callers just
// return. Passing -1 as `excluded` leaves no object out. The predicate is tested before the
// dialog, so callers must find and test the object again afterwards.
std::int32_t ConstructionController::chooseSceneObject(const QString& title, const QString& label,
                                                       const QString& none, std::int32_t excluded,
                                                       const std::function<bool(const SceneObject&)>& accepts) const
{
    QVector<std::int32_t> candidates;
    for (const SceneObject& o : viewer()->scene().objects)
        if (o.id != excluded && accepts(o)) candidates << o.id;
    if (candidates.isEmpty()) {
        showStatus(none, 4000);
        return -1;
    }
    return chooseObject(title, label, candidates);
}

// Adds a two-point line and notes its length: (0,0,0) to (3,4,0) reads "Length: 5.0000". The
// negative id of a failed add is passed on, and nothing is noted then.
std::int32_t ConstructionController::addLineObject(const QString& name, const QVector3D& a, const QVector3D& b)
{
    const std::int32_t id = viewer()->addObject(name, twoPointCloud(a, b), SceneObject::Lines);
    if (id < 0) return id;
    viewer()->setObjectDetails(id, MainWindow::tr("Length: %1").arg(fixed4((b - a).length())));
    window->reportDockController->refreshProperties();
    return id;
}

// Diagonal of the box around all objects that have points: boxes from (0,0,0) to (3,4,0) and from
// (0,0,0) to (0,0,12) together give 13. A scene without points gives 1, but one that holds a
// single point gives 0, which callers that derive a length from it must handle.
float ConstructionController::sceneExtent() const
{
    // The limits start inverted, so that the first box with points replaces them in all three
    // axes.
    QVector3D lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    bool any = false;
    for (const SceneObject& o : viewer()->scene().objects) {
        // An object without points has no meaningful bounds and would distort the box.
        if (o.cloud.pointCount() == 0) continue;
        any = true;
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], o.cloud.boundsMin[k]);
            hi[k] = std::max(hi[k], o.cloud.boundsMax[k]);
        }
    }
    return any ? (hi - lo).length() : 1.0f;
}

// Adds a plane that isn't fitted to points, drawn as a wireframe whose size comes from `sized`.
// Callers pass a normal of unit length. Storing the fit on the new object is what makes isPlane
// accept it, so the result can serve as input to the other plane commands.
std::int32_t ConstructionController::addPlaneObject(const QString& name, const QVector3D& point,
                                                    const QVector3D& normal, const PointCloud& sized)
{
    PlaneFit plane;
    plane.valid = true;
    plane.normal = normal;
    plane.centroid = point;
    const std::int32_t id = viewer()->addObject(name, buildPlaneVisual(plane, sized), SceneObject::Lines);
    // Found again by id, as the fit can be filled in only once the object is in the scene; a
    // failed add finds nothing and is skipped.
    if (SceneObject* added = viewer()->scene().findObject(id)) {
        // Completes the object just added: part of the same undo step.
        added->fit = {FitResult::Plane, point, normal, 0.0f, 0.0};
        window->reportDockController->refreshProperties();
    }
    return id;
}

namespace {
// Status texts shared by several commands.
QString pickFirst() { return MainWindow::tr("Pick a point first"); }
QString zeroLine() { return MainWindow::tr("Line has zero length"); }
QString zeroPlaneNormal() { return MainWindow::tr("Plane normal has zero length"); }
QString zeroCircleNormal() { return MainWindow::tr("Circle normal has zero length"); }
QString objectGone() { return MainWindow::tr("The object is no longer in the scene"); }
}  // namespace

// The shared start of commands that need both a suitable object and a picked point. The object is
// tested first, so one message appears even when both are missing. On null the message has already
// been shown and the caller just returns.
const SceneObject* ConstructionController::selectedWithPick(bool (*isKind)(const SceneObject&),
                                                           const QString& select) const
{
    const SceneObject* object = selectedObject();
    if (object == nullptr || !isKind(*object)) {
        showStatus(select, 4000);
        return nullptr;
    }
    if (!viewer()->hasPickedPoint()) {
        showStatus(pickFirst(), 4000);
        return nullptr;
    }
    return object;
}

// Uses the first and last points, so a line of several segments gives the middle between its ends
// and not a point along its path: ends (0,0,0) and (4,2,0) give (2,1,0).
void ConstructionController::constructMidpoint()
{
    const SceneObject* line = selectedObject();
    if (line == nullptr || !isUnfittedLine(*line)) {
        showStatus(MainWindow::tr("Select a line object first"), 4000);
        return;
    }
    const QVector3D m = (firstPoint(*line) + lastPoint(*line)) * 0.5f;
    viewer()->addPointObject(MainWindow::tr("Midpoint"), m);
    showStatus(MainWindow::tr("Constructed midpoint"), 3000);
}

void ConstructionController::constructPrimitiveCenter()
{
    const SceneObject* primitive = selectedObject();
    if (primitive == nullptr || primitive->fit.type == FitResult::None) {
        showStatus(MainWindow::tr("Select a fitted primitive (plane/sphere/cylinder)"), 4000);
        return;
    }
    // p0 is taken as it stands for whichever fit type the object has; a circle passes the test
    // above as well.
    viewer()->addPointObject(MainWindow::tr("Center"), primitive->fit.p0);
    showStatus(MainWindow::tr("Constructed primitive center"), 3000);
}

void ConstructionController::constructFitLine()
{
    const SceneObject* source = selectedObject();
    if (source == nullptr) {
        showStatus(MainWindow::tr("Select an object first"), 4000);
        return;
    }
    // Fits the selected points if there are some, else the whole object, so a line can be fitted
    // to a part of a cloud.
    const LineFit fit = fitLinePca(workingPoints(*source));
    if (!fit.valid) {
        showStatus(MainWindow::tr("Fit failed"), 4000);
        return;
    }
    const std::int32_t id = addLineObject(MainWindow::tr("Fitted line"), fit.start, fit.end);
    if (id < 0) return;
    // addLineObject has already set the length as details; these set the residuals for the same
    // object, hence the second refresh.
    viewer()->setObjectDetails(id, MainWindow::tr("RMS: %1\nMax: %2").arg(fixed4(fit.rms), fixed4(fit.maxDistance)));
    window->reportDockController->refreshProperties();
}

// Draws from the picked point to its foot on the line. With a line from (0,0,0) to (10,0,0) and a
// pick at (3,4,0) the result runs from (3,4,0) to (3,0,0).
void ConstructionController::constructPerpToLine()
{
    const SceneObject* line = selectedWithPick(isSegmentLine, MainWindow::tr("Select a line first"));
    if (line == nullptr) return;
    const QVector3D a = firstPoint(*line), b = secondPoint(*line), p = viewer()->pickedPoint();
    // Comes before the tests that follow, since a line without length has no direction to project
    // onto.
    if (!unitVector(b - a)) {
        showStatus(zeroLine(), 4000);
        return;
    }
    // A point on the line is its own foot, and the new line would have no length.
    if (pointLiesOnLine(p, a, b)) {
        showStatus(MainWindow::tr("Point lies on the line"), 4000);
        return;
    }
    addLineObject(MainWindow::tr("Perpendicular line"), p, projectOntoLine(p, a, b));
}

// The new line has the length of the selected one's first segment and its middle at the picked
// point: a segment of length 10 along X and a pick at (0,5,0) give (-5,5,0) to (5,5,0).
void ConstructionController::constructParallelLine()
{
    const SceneObject* line = selectedWithPick(isSegmentLine, MainWindow::tr("Select a line first"));
    if (line == nullptr) return;
    const QVector3D d = secondPoint(*line) - firstPoint(*line);
    const std::optional<QVector3D> u = unitVector(d);
    if (!u) {
        showStatus(zeroLine(), 4000);
        return;
    }
    const QVector3D p = viewer()->pickedPoint();
    const float h = d.length() * 0.5f;
    addLineObject(MainWindow::tr("Parallel line"), p - h * *u, p + h * *u);
}

void ConstructionController::constructNormalLineToPlane()
{
    const SceneObject* plane = selectedWithPick(isPlane, MainWindow::tr("Select a plane first"));
    if (plane == nullptr) return;
    const std::optional<QVector3D> n = unitVector(plane->fit.dir);
    if (!n) {
        showStatus(zeroPlaneNormal(), 4000);
        return;
    }
    // A fifth of the scene's diagonal, half of it on each side of the pick: a diagonal of 500
    // gives a line of 100 reaching 50 each way.
    float length = 0.2f * sceneExtent();
    // A scene with one point, or with points all in one place, has no extent; a length of 1 keeps
    // the line from collapsing.
    if (length < 0.001f) length = 1.0f;
    const QVector3D p = viewer()->pickedPoint();
    const float h = length * 0.5f;
    addLineObject(MainWindow::tr("Normal line"), p - h * *n, p + h * *n);
}

// Draws a line through the pick along an axis of the active frame, not of the world. 0 stands for
// X, 1 for Y, and other values for Z.
void ConstructionController::constructAxisLine(int axis)
{
    if (!viewer()->hasPickedPoint()) {
        showStatus(pickFirst(), 4000);
        return;
    }
    const Scene& scene = viewer()->scene();
    const Frame* frame = scene.findFrame(scene.activeFrame);
    // Without an active frame the command ends with no message.
    if (frame == nullptr) return;
    const QVector3D raw = axis == 0 ? frame->xAxis : axis == 1 ? frame->yAxis : frame->zAxis;
    const std::optional<QVector3D> a = unitVector(raw);
    if (!a) {
        showStatus(MainWindow::tr("Frame axis has zero length"), 4000);
        return;
    }
    // The same length rule as in constructNormalLineToPlane, so both kinds of line come out
    // equally long in one scene.
    float length = 0.2f * sceneExtent();
    if (length < 0.001f) length = 1.0f;
    const QVector3D p = viewer()->pickedPoint();
    const float h = length * 0.5f;
    const QString letter = axis == 0 ? QStringLiteral("X") : axis == 1 ? QStringLiteral("Y") : QStringLiteral("Z");
    addLineObject(MainWindow::tr("Axis line %1").arg(letter), p - h * *a, p + h * *a);
}

// Keeps the selected plane's direction and size and moves it to pass through the picked point.
void ConstructionController::constructParallelPlane()
{
    const SceneObject* plane = selectedWithPick(isPlane, MainWindow::tr("Select a plane first"));
    if (plane == nullptr) return;
    const std::optional<QVector3D> n = unitVector(plane->fit.dir);
    if (!n) {
        showStatus(zeroPlaneNormal(), 4000);
        return;
    }
    const PointCloud sized = plane->cloud;  // the scene's list may move while the result is added
    addPlaneObject(MainWindow::tr("Parallel plane"), viewer()->pickedPoint(), *n, sized);
}

// The line's direction becomes the normal of the new plane, which passes through the picked point.
// The line's own cloud decides how large the plane is drawn.
void ConstructionController::constructPlaneNormalToLine()
{
    const SceneObject* line = selectedWithPick(isSegmentLine, MainWindow::tr("Select a line first"));
    if (line == nullptr) return;
    const std::optional<QVector3D> d = unitVector(secondPoint(*line) - firstPoint(*line));
    if (!d) {
        showStatus(zeroLine(), 4000);
        return;
    }
    // A copy, as in constructParallelPlane, because `line` points into the list that the new
    // object is added to.
    const PointCloud sized = line->cloud;
    addPlaneObject(MainWindow::tr("Normal plane"), viewer()->pickedPoint(), *d, sized);
}

void ConstructionController::offsetPlane()
{
    const SceneObject* plane = selectedObject();
    if (plane == nullptr || !isPlane(*plane)) {
        showStatus(MainWindow::tr("Select a plane first"), 4000);
        return;
    }
    // Tested ahead of the dialog, so that nobody is asked for a distance that can't be applied.
    const std::optional<QVector3D> n = unitVector(plane->fit.dir);
    if (!n) {
        showStatus(zeroPlaneNormal(), 4000);
        return;
    }
    // The id is kept because the pointer may no longer hold once the dialog has been open; the
    // plane is found and tested again below.
    const std::int32_t planeId = plane->id;
    bool ok = false;
    // The distance is in the scene unit, the unit the plane is stored in.
    const double distance = QInputDialog::getDouble(window, MainWindow::tr("Offset plane"),
                                                    MainWindow::tr("Distance along normal:"), 10.0, -1e9, 1e9,
                                                    toleranceInputDecimals(window->sceneUnit), &ok,
                                                    Qt::WindowFlags(), 1.0);
    if (!ok) return;
    plane = viewer()->scene().findObject(planeId);
    if (plane == nullptr || !isPlane(*plane)) {
        showStatus(objectGone(), 4000);
        return;
    }
    // A negative distance goes against the normal: from (0,0,5) with normal (0,0,1), 10 gives
    // (0,0,15) and -10 gives (0,0,-5).
    const QVector3D centre = plane->fit.p0 + float(distance) * *n;
    const PointCloud sized = plane->cloud;
    addPlaneObject(MainWindow::tr("Offset plane"), centre, *n, sized);
    showStatus(MainWindow::tr("Constructed offset plane"), 3000);
}

// Lets the user select either partner first and returns both in fixed roles. `isOther` must not
// accept what isLine accepts; isPlane and isCircle fulfil this, as they require a fit and isLine
// requires none. Read `line` and `other` only after a true result, for they may be set even when
// the final test fails.
bool ConstructionController::chooseLineAndOther(bool (*isOther)(const SceneObject&), const QString& select,
                                                const QString& title, const QString& none, const SceneObject*& line,
                                                const SceneObject*& other) const
{
    const SceneObject* selected = selectedObject();
    if (selected == nullptr) {
        showStatus(select, 4000);
        return false;
    }
    const std::int32_t selectedId = selected->id;
    // Both kinds are noted before the dialog, while the pointer still holds.
    const bool selectedIsLine = isLine(*selected), selectedIsOther = isOther(*selected);
    const std::int32_t secondId =
        chooseSceneObject(title, MainWindow::tr("Second object:"), none, selectedId, [&](const SceneObject& o) {
            // Accepts just the missing partner: planes when a line is selected, lines when a plane
            // is. If the selected object is neither, no candidate is left and the user sees the
            // `none` text.
            return (selectedIsLine && isOther(o)) || (selectedIsOther && isLine(o));
        });
    if (secondId < 0) return false;
    const Scene& scene = viewer()->scene();
    const SceneObject* first = scene.findObject(selectedId);
    const SceneObject* second = scene.findObject(secondId);
    // Puts the two into their roles whichever was selected: with a plane selected, the line is the
    // second object.
    line = selectedIsLine ? first : second;
    other = selectedIsLine ? second : first;
    // The scene may have changed during the dialog, so both are tested again for presence and
    // kind.
    if (line == nullptr || other == nullptr || !isLine(*line) || !isOther(*other)) {
        showStatus(objectGone(), 4000);
        return false;
    }
    return true;
}

void ConstructionController::intersectLinePlane()
{
    const SceneObject* line = nullptr;
    const SceneObject* plane = nullptr;
    if (!chooseLineAndOther(isPlane, MainWindow::tr("Select a line or a plane first"), MainWindow::tr("Line and plane"),
                            MainWindow::tr("No matching second object (line/plane)"), line, plane))
        return;
    // First and last points, unlike the first segment used by the perpendicular and parallel
    // commands: a line set of several segments acts here as the straight line between its ends.
    const QVector3D a = firstPoint(*line), b = lastPoint(*line);
    if (!unitVector(b - a)) {
        showStatus(zeroLine(), 4000);
        return;
    }
    const std::optional<QVector3D> n = unitVector(plane->fit.dir);
    if (!n) {
        showStatus(zeroPlaneNormal(), 4000);
        return;
    }
    // The leading :: is needed because this method has the same name as the geometry function and
    // would hide it. No result is reported as a parallel line.
    const std::optional<QVector3D> hit = ::intersectLinePlane(a, b, plane->fit.p0, *n);
    if (!hit) {
        showStatus(MainWindow::tr("Line is parallel to the plane"), 4000);
        return;
    }
    viewer()->addPointObject(MainWindow::tr("Intersection"), *hit);
    showStatus(MainWindow::tr("Constructed line-plane intersection"), 3000);
}

void ConstructionController::intersectPlanePlane()
{
    const SceneObject* selected = selectedObject();
    if (selected == nullptr || !isPlane(*selected)) {
        showStatus(MainWindow::tr("Select a plane first"), 4000);
        return;
    }
    const std::int32_t selectedId = selected->id;
    // The selected plane is left out of the list, as it can't be cut with itself.
    const std::int32_t secondId =
        chooseSceneObject(MainWindow::tr("Plane and plane"), MainWindow::tr("Second plane:"),
                          MainWindow::tr("Need another plane object"), selectedId, isPlane);
    if (secondId < 0) return;
    const SceneObject* planeA = viewer()->scene().findObject(selectedId);
    const SceneObject* planeB = viewer()->scene().findObject(secondId);
    if (planeA == nullptr || planeB == nullptr || !isPlane(*planeA) || !isPlane(*planeB)) {
        showStatus(objectGone(), 4000);
        return;
    }
    const std::optional<QVector3D> nA = unitVector(planeA->fit.dir), nB = unitVector(planeB->fit.dir);
    if (!nA || !nB) {
        showStatus(zeroPlaneNormal(), 4000);
        return;
    }
    // Each plane goes in with the diagonal of its drawn bounds, since a point and a normal alone
    // say nothing of its size.
    const std::optional<Segment3D> line = intersectPlanes(planeA->fit.p0, *nA, boundsDiagonal(planeA->cloud),
                                                          planeB->fit.p0, *nB, boundsDiagonal(planeB->cloud));
    if (!line) {
        showStatus(MainWindow::tr("Planes are parallel"), 4000);
        return;
    }
    PointCloud cloud = twoPointCloud(line->a, line->b);
    // One red, green and blue byte triple for each point, so a cloud of two points needs six
    // values.
    cloud.colors = {0, 200, 255, 0, 200, 255};
    viewer()->addObject(MainWindow::tr("Intersection line"), std::move(cloud), SceneObject::Lines);
    showStatus(MainWindow::tr("Constructed plane-plane intersection line"), 3000);
}

void ConstructionController::intersectCircleLine()
{
    const SceneObject* line = nullptr;
    const SceneObject* circle = nullptr;
    if (!chooseLineAndOther(isCircle, MainWindow::tr("Select a circle or a line first"),
                            MainWindow::tr("Circle and line"), MainWindow::tr("No matching second object (circle/line)"),
                            line, circle))
        return;
    const QVector3D a = firstPoint(*line), b = lastPoint(*line);
    if (!unitVector(b - a)) {
        showStatus(zeroLine(), 4000);
        return;
    }
    const std::optional<QVector3D> n = unitVector(circle->fit.dir);
    if (!n) {
        showStatus(zeroCircleNormal(), 4000);
        return;
    }
    // As with the plane, :: selects the geometry function and not this method. An empty list means
    // that the line misses the circle.
    const QVector<QVector3D> hits = ::intersectCircleLine(a, b, circle->fit.p0, *n, circle->fit.radius);
    if (hits.isEmpty()) {
        showStatus(MainWindow::tr("No intersection between line and circle"), 4000);
        return;
    }
    // Each hit becomes a point object of its own under the same name.
    for (const QVector3D& p : hits) viewer()->addPointObject(MainWindow::tr("Intersection"), p);
    showStatus(MainWindow::tr("Circle-line intersections: %1").arg(hits.size()), 3000);
}

void ConstructionController::projectPointOnObject()
{
    if (!viewer()->hasPickedPoint()) {
        showStatus(MainWindow::tr("Pick a point first (click a point in the cloud)"), 4000);
        return;
    }
    // Copied before the dialog, so a later change of the pick can't affect the result.
    const QVector3D p = viewer()->pickedPoint();
    // One predicate serves as the filter of the list and as the test after the dialog, so the two
    // can't drift apart.
    const auto isTarget = [](const SceneObject& o) { return isPlane(o) || isCircle(o) || isLine(o); };
    const std::int32_t targetId =
        chooseSceneObject(MainWindow::tr("Projection"), MainWindow::tr("Target object:"),
                          MainWindow::tr("No target objects (plane/circle/line)"), -1, isTarget);
    if (targetId < 0) return;
    const SceneObject* target = viewer()->scene().findObject(targetId);
    if (target == nullptr || !isTarget(*target)) {
        showStatus(objectGone(), 4000);
        return;
    }
    QVector3D projected;
    // Lines are handled apart because they have no fit to read a centre or normal from; their
    // direction comes from the end points.
    if (isLine(*target)) {
        projected = projectOntoLine(p, firstPoint(*target), lastPoint(*target));
    } else {
        const std::optional<QVector3D> n = unitVector(target->fit.dir);
        if (!n) {
            showStatus(isPlane(*target) ? zeroPlaneNormal() : zeroCircleNormal(), 4000);
            return;
        }
        // The test above leaves just planes and circles here, so whatever isn't a plane is
        // projected onto a circle and needs the radius too.
        projected = isPlane(*target) ? projectOntoPlane(p, target->fit.p0, *n)
                                     : projectOntoCircle(p, target->fit.p0, *n, target->fit.radius);
    }
    viewer()->addPointObject(MainWindow::tr("Projection"), projected);
    showStatus(MainWindow::tr("Constructed projection point"), 3000);
}

// Reflects the whole object through a chosen plane, whatever points are selected in it, and keeps
// its render mode.
void ConstructionController::mirrorObject()
{
    const SceneObject* selected = selectedObject();
    if (selected == nullptr) {
        showStatus(MainWindow::tr("Select an object to mirror"), 4000);
        return;
    }
    // The id is taken before the dialog; the source is found again with it afterwards.
    const std::int32_t sourceId = selected->id;
    // The selected object may itself be a plane and still serve as the mirror.
    const std::int32_t planeId = chooseSceneObject(MainWindow::tr("Mirror"), MainWindow::tr("Mirror plane:"),
                                                   MainWindow::tr("Need a plane object as mirror plane"), -1, isPlane);
    if (planeId < 0) return;
    const SceneObject* source = viewer()->scene().findObject(sourceId);
    const SceneObject* plane = viewer()->scene().findObject(planeId);
    if (source == nullptr || plane == nullptr || !isPlane(*plane)) {
        showStatus(objectGone(), 4000);
        return;
    }
    const std::optional<QVector3D> n = unitVector(plane->fit.dir);
    if (!n) {
        showStatus(zeroPlaneNormal(), 4000);
        return;
    }
    PointCloud mirrored = mirrorCloud(source->cloud, plane->fit.p0, *n);
    // A reflection reverses the sense in which a triangle's corners turn, so the indices go
    // through a step of their own and aren't simply copied.
    QVector<std::uint32_t> triangles = mirroredTriangles(source->indices);
    const QString name = MainWindow::tr("Mirror of %1").arg(source->name);
    // Name and render mode are read before the object is added, as `source` may no longer be valid
    // once the list has grown.
    const int renderMode = source->renderMode;
    viewer()->addObject(name, std::move(mirrored), renderMode, std::move(triangles));
    showStatus(MainWindow::tr("Constructed mirrored object"), 3000);
}

void ConstructionController::constructVectorGroup()
{
    const SceneObject* source = selectedObject();
    if (source == nullptr) {
        showStatus(MainWindow::tr("Select an object first"), 4000);
        return;
    }
    const PointCloud points = workingPoints(*source);
    if (points.pointCount() == 0) return;
    // Stays empty without a pick, which leaves the choice of the start point to buildVectorGroup.
    std::optional<QVector3D> origin;
    if (viewer()->hasPickedPoint()) origin = viewer()->pickedPoint();
    VectorGroup group = buildVectorGroup(points, origin);
    // Only the segments are moved out; the count and lengths used below are separate fields and
    // stay readable.
    const std::int32_t id = viewer()->addObject(MainWindow::tr("Vector group"), std::move(group.segments),
                                                SceneObject::Lines);
    if (id < 0) return;
    viewer()->setObjectDetails(id, MainWindow::tr("Vectors: %1\nMean length: %2\nMin: %3\nMax: %4")
                                       .arg(QString::number(group.count), fixed4(group.meanLength),
                                            fixed4(group.minLength), fixed4(group.maxLength)));
    window->reportDockController->refreshProperties();
    showStatus(MainWindow::tr("Vector group: %1 vectors").arg(group.count), 4000);
}

void ConstructionController::constructPerimeter()
{
    const SceneObject* source = selectedObject();
    if (source == nullptr) {
        showStatus(MainWindow::tr("Select an object first"), 4000);
        return;
    }
    // Works on the selected points if there are some, so the outline of a part of a cloud can be
    // measured.
    HullPerimeter hull = buildHullPerimeter(workingPoints(*source));
    if (!hull.ok) {
        showStatus(MainWindow::tr("Hull failed"), 4000);
        return;
    }
    const std::int32_t id = viewer()->addObject(MainWindow::tr("Hull perimeter"), std::move(hull.segments),
                                                SceneObject::Lines);
    if (id < 0) return;
    // Perimeter and area are still valid after the segments have been moved into the scene.
    viewer()->setObjectDetails(id,
                               MainWindow::tr("Perimeter: %1\nArea: %2").arg(fixed4(hull.perimeter), fixed4(hull.area)));
    window->reportDockController->refreshProperties();
    showStatus(MainWindow::tr("Perimeter: %1, area: %2").arg(fixed4(hull.perimeter), fixed4(hull.area)), 5000);
}

void ConstructionController::addAnnotation()
{
    QVector3D position;
    const SceneObject* selected = selectedObject();
    // A picked point goes before the selected object. The object gives the middle of its bounding
    // box: bounds (0,0,0) to (10,4,2) put the note at (5,2,1). The place is settled before the
    // dialog, so `selected` isn't needed after it.
    if (viewer()->hasPickedPoint()) {
        position = viewer()->pickedPoint();
    } else if (selected != nullptr && selected->cloud.pointCount() > 0) {
        position = (selected->cloud.boundsMin + selected->cloud.boundsMax) * 0.5f;
    } else {
        showStatus(MainWindow::tr("Pick a point or select an object"), 4000);
        return;
    }
    bool ok = false;
    const QString text = QInputDialog::getText(window, MainWindow::tr("Add annotation"), MainWindow::tr("Text:"),
                                               QLineEdit::Normal, MainWindow::tr("Note"), &ok);
    if (!ok || text.isEmpty()) return;
    const std::int32_t id = viewer()->addAnnotation(text, position);
    // The new note becomes the selected one, so deleteAnnotation right after it removes this note
    // unless another annotation is current in the tree.
    window->selectedAnnotationId = id;
    window->sceneTreeController->rebuildTree();
    showStatus(MainWindow::tr("Annotation added"), 3000);
}

void ConstructionController::deleteAnnotation()
{
    std::int32_t id = window->selectedAnnotationId;
    // The tree's current item goes before the remembered id, but only if it is an annotation.
    // Without the kind test, the id of another kind of item could be taken for that of a note.
    if (const QTreeWidgetItem* item = window->tree ? window->tree->currentItem() : nullptr)
        if (item->data(0, Qt::UserRole).toInt() == TreeItemKind::Annotation)
            id = item->data(0, Qt::UserRole + 1).toInt();
    QVector<Annotation>& annotations = viewer()->scene().annotations;
    const auto found =
        std::find_if(annotations.cbegin(), annotations.cend(), [id](const Annotation& a) { return a.id == id; });
    if (id < 0 || found == annotations.cend()) {
        showStatus(MainWindow::tr("Select an annotation"), 4000);
        return;
    }
    // Kept as an index, because an iterator belongs to the list's present storage, which Qt
    // replaces when a list detaches from a shared copy.
    const qsizetype at = found - annotations.cbegin();
    // The undo state must be saved while the note is still in the scene, or undoing couldn't bring
    // it back.
    viewer()->sceneController->pushUndo();
    viewer()->scene().annotations.removeAt(at);
    // Clears the remembered id, so that it doesn't go on naming a note that is gone.
    if (window->selectedAnnotationId == id) window->selectedAnnotationId = -1;
    emit viewer()->sceneChanged();
    viewer()->update();
    window->sceneTreeController->rebuildTree();
}

void ConstructionController::showFeatureChecks()
{
    const FeatureCheckSummary summary = summariseFeatureChecks(viewer()->scene());
    // No lines means that nothing was checked, which is told apart from a summary with 0 passed
    // and 0 failed.
    if (summary.lines.isEmpty()) {
        QMessageBox::information(window, MainWindow::tr("Feature checks"), MainWindow::tr("No tolerances set"),
                                 QMessageBox::Ok);
        return;
    }
    QMessageBox box(window);
    box.setWindowTitle(MainWindow::tr("Feature checks"));
    // A single failed check is enough for the warning icon.
    box.setIcon(summary.failed > 0 ? QMessageBox::Warning : QMessageBox::Information);
    box.setText(MainWindow::tr("Passed: %1, failed: %2").arg(summary.passed).arg(summary.failed));
    box.setDetailedText(summary.lines.join(QLatin1Char('\n')));
    box.exec();
}

// ---- Meshes ----

void ConstructionController::constructPolygonMesh()
{
    const SceneObject* source = selectedObject();
    if (source == nullptr) {
        showStatus(MainWindow::tr("Select an object first"), 4000);
        return;
    }
    // Taken before the dialog opens, so the mesh is built from the points as they were when the
    // command began.
    PointCloud points = workingPoints(*source);
    bool ok = false;
    const double factor = QInputDialog::getDouble(window, MainWindow::tr("Polygonize"),
                                                  MainWindow::tr("Max edge (x median):"), 8.0, 1.5, 50.0, 1, &ok,
                                                  Qt::WindowFlags(), 1.0);
    if (!ok) return;
    QVector<int> triangles;
    QString error;
    std::uint32_t open = 0;
    if (!triangulatePolygonMesh(points, triangles, &error, factor, &open)) {
        QMessageBox::warning(window, MainWindow::tr("Polygonize"), error);
        return;
    }
    // The kernel returns signed indices while scene objects hold unsigned ones, so they are
    // converted one by one.
    QVector<std::uint32_t> indices(triangles.size());
    std::transform(triangles.cbegin(), triangles.cend(), indices.begin(), [](int i) { return std::uint32_t(i); });
    const qsizetype triangleCount = triangles.size() / 3;
    // Read before the points are moved into the scene, since the moved-from cloud no longer tells
    // its size.
    const std::size_t pointCount = points.pointCount();
    const std::int32_t id = viewer()->addObject(MainWindow::tr("Polygonized mesh"), std::move(points), SceneObject::Mesh,
                                                std::move(indices));
    if (id < 0) return;
    viewer()->setObjectDetails(id, MainWindow::tr("%1 triangles, %2 points, boundary edges: %3")
                                       .arg(triangleCount)
                                       .arg(pointCount)
                                       .arg(open));
    window->reportDockController->refreshProperties();
    showStatus(MainWindow::tr("Created mesh: %1 triangles").arg(triangleCount), 5000);
}

void ConstructionController::smoothSelectedMesh()
{
    const SceneObject* source = selectedObject();
    // Having triangles is what counts as a mesh here, not the render mode.
    if (source == nullptr || source->indices.isEmpty()) {
        showStatus(MainWindow::tr("Select a mesh first"), 4000);
        return;
    }
    // Copies (shared, not duplicated) taken before the dialog: the scene may change while it is open.
    const PointCloud cloud = source->cloud;
    const QVector<std::uint32_t> triangles = source->indices;
    bool ok = false;
    const int iterations = QInputDialog::getInt(window, MainWindow::tr("Smooth mesh"), MainWindow::tr("Iterations:"), 5,
                                                1, 100, 1, &ok);
    if (!ok) return;
    // Smoothing shifts vertices and leaves the triangles alone, so the old index list is used
    // again below; this relies on the vertices keeping their number and order.
    MeshSmoothing smoothed = smoothMeshLaplacian(cloud, triangles, iterations);
    const std::int32_t id = viewer()->addObject(MainWindow::tr("Smoothed mesh"), std::move(smoothed.cloud),
                                                SceneObject::Mesh, triangles);
    if (id < 0) return;
    const QString displacement = fixed4(smoothed.maxDisplacement);
    viewer()->setObjectDetails(id, MainWindow::tr("Iterations: %1\nMax displacement: %2").arg(iterations).arg(displacement));
    window->reportDockController->refreshProperties();
    showStatus(MainWindow::tr("Smoothed mesh: max displacement %1").arg(displacement), 6000);
}

// ---- B-splines ----

namespace {

// Samples in each direction of a drawn surface: 32 * 32 = 1024 vertices and 31 * 31 * 2 = 1922
// triangles, whatever the number of points fitted.
constexpr int kSurfaceSamples = 32;
constexpr int kCurveSegments = 200;

// The error texts of the B-spline commands stay in English, as the kernel's do.
void bsplineWarning(MainWindow* window, const QString& title, const QString& text)
{
    QMessageBox::warning(window, title, text);
}

// Parameters of an unordered cloud: its coordinates in the best-fit plane scaled to [0, 1].
// False with the reason when the cloud spans no surface.
bool planeParameters(const PointCloud& points, QVector<double>& u, QVector<double>& v, QString& error)
{
    // The plane gives the two directions along which the points are measured; their height above
    // it plays no part in the parameters.
    const PlaneFit plane = fitPlanePca(points);
    if (!plane.valid) {
        error = QStringLiteral("Cannot fit a reference plane");
        return false;
    }
    const QVector3D m = plane.normal.normalized();
    // Crosses the normal with Z unless it is close to Z itself, where the product would be too
    // short to give a dependable direction; then Y is used. For the normal (0,0,1) this yields e1
    // = (-1,0,0) and e2 = (0,-1,0).
    QVector3D e1 = std::fabs(m.z()) < 0.9f ? QVector3D::crossProduct(m, QVector3D(0, 0, 1))
                                           : QVector3D::crossProduct(m, QVector3D(0, 1, 0));
    // With a normal of unit length the choice above can't give so short a vector; this catches a
    // normal of zero length.
    if (e1.length() < 1e-9f) e1 = QVector3D(1, 0, 0);
    e1.normalize();
    const QVector3D e2 = QVector3D::crossProduct(m, e1).normalized();
    const std::size_t n = points.pointCount();
    u.resize(qsizetype(n));
    v.resize(qsizetype(n));
    // Inverted limits, so the first point sets them. If no point does, the ranges stay negative
    // and the next test refuses the cloud.
    double sMin = 1e300, sMax = -1e300, tMin = 1e300, tMax = -1e300;
    for (std::size_t i = 0; i < n; ++i) {
        const QVector3D d = pointAt(points, i) - plane.centroid;
        const double s = double(QVector3D::dotProduct(d, e1)), t = double(QVector3D::dotProduct(d, e2));
        u[qsizetype(i)] = s;
        v[qsizetype(i)] = t;
        sMin = std::min(sMin, s);
        sMax = std::max(sMax, s);
        tMin = std::min(tMin, t);
        tMax = std::max(tMax, t);
    }
    // Written as a negated >= so that a range that isn't a number fails too, which a plain < would
    // let through. It also keeps the divisions below away from zero.
    if (!(sMax - sMin >= 1e-9) || !(tMax - tMin >= 1e-9)) {
        error = QStringLiteral("Points are degenerate");
        return false;
    }
    double uMean = 0.0, vMean = 0.0;
    for (qsizetype i = 0; i < u.size(); ++i) {
        // Scales to [0, 1]: with s running from -5 to 15, a point at 0 gets 0.25. The two
        // directions are scaled separately, so a long narrow cloud fills the whole square as well.
        u[i] = (u[i] - sMin) / (sMax - sMin);
        v[i] = (v[i] - tMin) / (tMax - tMin);
        uMean += u[i];
        vMean += v[i];
    }
    uMean /= double(n);
    vMean /= double(n);
    // The range test misses points along a slanted line, since they spread in both directions. The
    // covariance of u and v shows whether they really cover an area.
    double cuu = 0.0, cvv = 0.0, cuv = 0.0;
    for (qsizetype i = 0; i < u.size(); ++i) {
        cuu += (u[i] - uMean) * (u[i] - uMean);
        cvv += (v[i] - vMean) * (v[i] - vMean);
        cuv += (u[i] - uMean) * (v[i] - vMean);
    }
    cuu /= double(n);
    cvv /= double(n);
    cuv /= double(n);
    const double half = (cuu + cvv) / 2.0;
    // half + r and half - r are the eigenvalues of the 2 by 2 covariance matrix, the spreads along
    // and across the main direction. Rounding can make the radicand slightly negative, hence the
    // lower limit of 0.
    const double r = std::sqrt(std::max(0.0, half * half - (cuu * cvv - cuv * cuv)));
    // Refuses a cloud with almost no spread, or whose smaller spread is at most 1e-10 of the
    // larger. Three points with u = v = 0, 0.5 and 1 have 1/6 in all three sums, so the spreads
    // are 1/3 and 0 and they count as collinear.
    if (half + r < 1e-12 || (half + r) * 1e-10 >= half - r) {
        error = QStringLiteral("Points are degenerate (collinear)");
        return false;
    }
    return true;
}

}  // namespace

// Fits a surface to points in no particular order, with parameters taken from their best-fit
// plane. constructBsplineGrid is the counterpart for points stored row by row.
void ConstructionController::constructBsplineCloud()
{
    const SceneObject* source = selectedObject();
    if (source == nullptr) {
        showStatus(MainWindow::tr("Select an object first"), 4000);
        return;
    }
    const PointCloud points = workingPoints(*source);
    const std::size_t count = points.pointCount();
    // Half the square root of the point count, held to 4 to 12 controls a direction: 100 points
    // give 5, 16 points would give 2 and get 4, and from 576 points on it stays at 12.
    const int controls = std::clamp(int(std::floor(std::sqrt(double(count)) * 0.5)), 4, 12);
    QString error;
    QVector<double> u, v;
    CubicBsplineSurface surface;
    // The steps run in turn and stop at the first failure, which leaves its reason in `error` for
    // the one warning below. Success returns before that warning.
    if (count < 16) error = QStringLiteral("Need at least 16 points");
    else if (planeParameters(points, u, v, error) && fitCubicBsplineSurface(points, u, v, controls, controls, surface, &error)) {
        addBsplineSurfaceObject(surface);
        return;
    }
    bsplineWarning(window, MainWindow::tr("B-spline"), error);
}

void ConstructionController::constructBsplineGrid()
{
    const SceneObject* source = selectedObject();
    if (source == nullptr) {
        showStatus(MainWindow::tr("Select an object first"), 4000);
        return;
    }
    const PointCloud points = workingPoints(*source);
    const std::size_t count = points.pointCount();
    bool ok = false;
    // A square grid is the first guess: 1200 points suggest 35 rows, and never fewer than 2 are
    // suggested.
    const int suggestedRows = int(std::max<long>(2, std::lround(std::sqrt(double(count)))));
    const int rows = QInputDialog::getInt(window, MainWindow::tr("B-spline (grid)"), MainWindow::tr("Rows:"),
                                          suggestedRows, 2, 100000, 1, &ok);
    if (!ok) return;
    // The columns are suggested from the rows just entered: with 1200 points and 30 rows the
    // dialog offers 40, which fits exactly.
    const std::size_t perRow = count / std::size_t(rows);
    const int suggestedColumns = perRow < 2 ? 2 : int(std::min<std::size_t>(perRow, 100000));
    const int columns = QInputDialog::getInt(window, MainWindow::tr("B-spline (grid)"), MainWindow::tr("Columns:"),
                                             suggestedColumns, 2, 100000, 1, &ok);
    if (!ok) return;
    QString error;
    // Both counts must be at least 2, because the parameters divide by rows - 1 and columns - 1.
    // The product in the next test is formed in std::size_t, as the largest inputs, 100000 by
    // 100000, would overflow an int.
    if (rows < 2 || columns < 2) {
        error = QStringLiteral("Grid must be at least 2x2");
    } else if (count != std::size_t(rows) * std::size_t(columns)) {
        error = QStringLiteral("Point count (%1) does not match grid %2x%3").arg(count).arg(rows).arg(columns);
    } else {
        QVector<double> u(qsizetype(count), 0.0), v(qsizetype(count), 0.0);
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < columns; ++j) {
                // The points are expected row by row. u runs along the columns and v along the
                // rows: with 3 rows and 5 columns, the point at i = 1, j = 1 is number 6 and gets
                // u = 0.25 and v = 0.5.
                const qsizetype k = qsizetype(i) * columns + j;
                u[k] = double(j) / double(columns - 1);
                v[k] = double(i) / double(rows - 1);
            }
        // One control for every two points in a direction, held to 4 to 12: 10 columns give 5, and
        // 24 or more give 12.
        const int nu = std::clamp(columns / 2, 4, 12), nv = std::clamp(rows / 2, 4, 12);
        CubicBsplineSurface surface;
        if (fitCubicBsplineSurface(points, u, v, nu, nv, surface, &error)) {
            addBsplineSurfaceObject(surface);
            return;
        }
    }
    bsplineWarning(window, MainWindow::tr("B-spline"), error);
}

// The common end of both surface commands: samples the fitted surface on a regular grid, joins the
// samples to triangles and adds them as a mesh with the residuals of the fit.
void ConstructionController::addBsplineSurfaceObject(const CubicBsplineSurface& surface)
{
    PointCloud mesh;
    mesh.positions.reserve(3 * kSurfaceSamples * kSurfaceSamples);
    for (int i = 0; i < kSurfaceSamples; ++i)
        for (int j = 0; j < kSurfaceSamples; ++j) {
            // Dividing by the count less one makes the last sample fall exactly on 1, so the mesh
            // reaches the surface's border. j drives u and i drives v, which puts the samples in
            // rows of constant v.
            const QVector3D p = evaluateCubicBsplineSurface(surface, double(j) / (kSurfaceSamples - 1),
                                                            double(i) / (kSurfaceSamples - 1));
            mesh.positions << p.x() << p.y() << p.z();
        }
    mesh.updateBounds();
    QVector<std::uint32_t> triangles;
    triangles.reserve(6 * (kSurfaceSamples - 1) * (kSurfaceSamples - 1));
    for (std::uint32_t i = 0; i + 1 < kSurfaceSamples; ++i)
        for (std::uint32_t j = 0; j + 1 < kSurfaceSamples; ++j) {
            // The cell's first corner; the next sample in the row is k + 1, and the one in the
            // next row is k + kSurfaceSamples.
            const std::uint32_t k = i * kSurfaceSamples + j;
            // Two triangles to a cell, for the first cell 0, 1, 32 and 1, 33, 32. Both turn the
            // same way, so the faces of the mesh are oriented alike.
            triangles << k << k + 1 << k + kSurfaceSamples << k + 1 << k + kSurfaceSamples + 1 << k + kSurfaceSamples;
        }
    if (mesh.positions.isEmpty() || triangles.isEmpty()) {
        showStatus(QStringLiteral("B-spline surface is empty"), 4000);
        return;
    }
    const std::int32_t id = viewer()->addObject(MainWindow::tr("B-spline surface"), std::move(mesh), SceneObject::Mesh,
                                                std::move(triangles));
    if (id < 0) return;
    viewer()->setObjectDetails(id, MainWindow::tr("RMS: %1\nMax: %2\nControls: %3 x %4")
                                       .arg(fixed4(surface.rms), fixed4(surface.maxResidual))
                                       .arg(surface.nu)
                                       .arg(surface.nv));
    window->reportDockController->refreshProperties();
    showStatus(MainWindow::tr("B-spline surface: RMS %1, max %2").arg(fixed4(surface.rms), fixed4(surface.maxResidual)),
               6000);
}

void ConstructionController::constructBsplineCurve()
{
    const SceneObject* source = selectedObject();
    if (source == nullptr) {
        showStatus(MainWindow::tr("Select an object first"), 4000);
        return;
    }
    const PointCloud points = workingPoints(*source);
    const std::size_t count = points.pointCount();
    if (count < 4) {
        showStatus(QStringLiteral("Need at least 4 points"), 4000);
        return;
    }
    // A quarter of the point count, held to 4 to 20: 40 points give 10, and 80 or more give 20.
    // With the minimum of 4 points tested above, there are never more controls than points.
    const int controls = int(std::clamp<std::size_t>(count / 4, 4, 20));
    CubicBsplineCurve curve;
    QString error;
    if (!fitCubicBsplineCurve(points, controls, curve, &error)) {
        bsplineWarning(window, MainWindow::tr("B-spline curve"), error);
        return;
    }
    PointCloud line;
    if (curve.controlCount >= 2) {
        // Two points of three values for each of the 200 segments, 1200 values in all.
        line.positions.reserve(6 * kCurveSegments);
        QVector3D previous = evaluateCubicBsplineCurve(curve, 0.0);
        // The line set is stored as separate pairs of points, so an inner sample is written twice,
        // as the end of one segment and the start of the next. Its first and last points are the
        // curve's ends, which the line commands using those two points treat as a straight line.
        for (int i = 1; i <= kCurveSegments; ++i) {
            const QVector3D p = evaluateCubicBsplineCurve(curve, double(i) / kCurveSegments);
            line.positions << previous.x() << previous.y() << previous.z() << p.x() << p.y() << p.z();
            previous = p;
        }
        line.updateBounds();
    }
    const std::int32_t id = viewer()->addObject(MainWindow::tr("B-spline curve"), std::move(line), SceneObject::Lines);
    if (id < 0) return;
    viewer()->setObjectDetails(id, MainWindow::tr("Controls: %1\nRMS: %2\nMax: %3")
                                       .arg(curve.controlCount)
                                       .arg(fixed4(curve.rms), fixed4(curve.maxResidual)));
    window->reportDockController->refreshProperties();
    showStatus(MainWindow::tr("B-spline curve: RMS %1, max %2").arg(fixed4(curve.rms), fixed4(curve.maxResidual)), 5000);
}
