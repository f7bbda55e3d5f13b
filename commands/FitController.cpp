#include "commands/FitController.h"

#include "app/MainWindow.h"
#include "app/ReportDockController.h"
#include "commands/FitDialog.h"
#include "geometry/AlignmentKernels.h"
#include "geometry/BestFitAlignment.h"
#include "geometry/ConeFit.h"
#include "geometry/EllipseFit.h"
#include "geometry/FitVisuals.h"
#include "geometry/ParaboloidFit.h"
#include "metrology/ToleranceUnits.h"
#include "viewer/GLViewer.h"
#include "viewer/ViewerToolController.h"

#include <QInputDialog>
#include <QStatusBar>

#include <cmath>

namespace {

QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

struct Triple {
    QString x, y, z;
};
Triple triple(const QVector3D& v, int decimals)
{
    return {fixed(v.x(), decimals), fixed(v.y(), decimals), fixed(v.z(), decimals)};
}
// A position as the user reads it: the scene's origin offset added back in double.
Triple position(const Scene& scene, const QVector3D& p, int decimals)
{
    const std::array<double, 3> u = scene.toUser(p);
    return {fixed(u[0], decimals), fixed(u[1], decimals), fixed(u[2], decimals)};
}

// What an accepted review stores: the scene record, the measured value, the texts.
struct FitOutcome {
    QString name;
    FitResult fit;
    double measured = 0.0;
    QString details;
    QString status;
    PointCloud visual;
};

FitOutcome outcomeOf(const FitDialog& dialog, const Scene& scene)
{
    FitOutcome o;
    const int excluded = dialog.excludedCount();
    const int included = int(dialog.points.pointCount()) - excluded;
    const QString in = QString::number(included), out = QString::number(excluded);
    switch (dialog.kind) {
    case FitPlane: {
        const PlaneFit& f = dialog.plane;
        o.name = MainWindow::tr("Plane fit");
        o.fit = {FitResult::Plane, f.centroid, f.normal, 0.0f, double(f.rms)};
        o.measured = f.maxDistance;
        const Triple n = triple(f.normal, 4), c = position(scene, f.centroid, 3);
        o.details = MainWindow::tr("Normal: (%1, %2, %3)\nPoint: (%4, %5, %6)\nRMS: %7\nMax: %8\nIncluded: %9, excluded: %10")
                        .arg(n.x, n.y, n.z, c.x, c.y, c.z, fixed(f.rms, 4), fixed(f.maxDistance, 4), in, out);
        o.status = MainWindow::tr("Plane fit: RMS %1, max %2 (excluded %3)")
                       .arg(fixed(f.rms, 4), fixed(f.maxDistance, 4), QString::number(excluded));
        o.visual = buildPlaneVisual(f, dialog.points);
        break;
    }
    case FitSphere: {
        const SphereFit& f = dialog.sphere;
        o.name = MainWindow::tr("Sphere fit");
        o.fit = {FitResult::Sphere, f.centre, QVector3D(0.0f, 0.0f, 1.0f), f.radius, double(f.rms)};
        o.measured = f.maxResidual;
        const Triple c = position(scene, f.centre, 3);
        o.details = MainWindow::tr("Center: (%1, %2, %3)\nRadius: %4\nRMS: %5\nMax: %6\nIncluded: %7, excluded: %8")
                        .arg(c.x, c.y, c.z, fixed(f.radius, 4), fixed(f.rms, 4), fixed(f.maxResidual, 4), in, out);
        o.status = MainWindow::tr("Sphere fit: R %1, RMS %2 (excluded %3)")
                       .arg(fixed(f.radius, 4), fixed(f.rms, 4), QString::number(excluded));
        o.visual = buildSphereVisual(f);
        break;
    }
    case FitCylinder: {
        const CylinderFit& f = dialog.cylinder;
        o.name = MainWindow::tr("Cylinder fit");
        o.fit = {FitResult::Cylinder, f.axisPoint, f.axisDirection, f.radius, double(f.rms)};
        o.measured = f.maxResidual;
        const Triple p = position(scene, f.axisPoint, 3), d = triple(f.axisDirection, 3);
        o.details = MainWindow::tr("Axis point: (%1, %2, %3)\nAxis dir: (%4, %5, %6)\nRadius: %7\nRMS: %8\nMax: %9\n"
                                   "Included: %10, excluded: %11")
                        .arg(p.x, p.y, p.z, d.x, d.y, d.z, fixed(f.radius, 4), fixed(f.rms, 4), fixed(f.maxResidual, 4),
                             in, out);
        o.status = MainWindow::tr("Cylinder fit: R %1, RMS %2 (excluded %3)")
                       .arg(fixed(f.radius, 4), fixed(f.rms, 4), QString::number(excluded));
        o.visual = buildCylinderVisual(f, dialog.points);
        break;
    }
    case FitCircle: {
        const Circle3D& f = dialog.circle;
        const QVector3D normal = f.normal.normalized();
        o.name = MainWindow::tr("Circle fit");
        o.fit = {FitResult::Circle, f.centre, normal, f.radius, double(dialog.includedRms)};
        o.measured = dialog.includedMax;
        const Triple c = position(scene, f.centre, 3), n = triple(normal, 3);
        o.details = MainWindow::tr("Center: (%1, %2, %3)\nNormal: (%4, %5, %6)\nRadius: %7\nRMS: %8\nMax: %9\n"
                                   "Included: %10, excluded: %11")
                        .arg(c.x, c.y, c.z, n.x, n.y, n.z, fixed(f.radius, 4), fixed(dialog.includedRms, 4),
                             fixed(dialog.includedMax, 4), in, out);
        o.status = MainWindow::tr("Circle fit: R %1, RMS %2 (excluded %3)")
                       .arg(fixed(f.radius, 4), fixed(dialog.includedRms, 4), QString::number(excluded));
        o.visual = circlePolyline(f);
        break;
    }
    }
    return o;
}

bool dialogModelValid(const FitDialog& d)
{
    switch (d.kind) {
    case FitPlane: return d.plane.valid;
    case FitSphere: return d.sphere.valid;
    case FitCylinder: return d.cylinder.valid;
    case FitCircle: return d.circle.valid;
    }
    return false;
}

}  // namespace

void FitController::fitPrimitive(int kind)
{
    MainWindow* w = window;
    GLViewer* viewer = w->viewer;
    const FitKind fitKind = kind == 0 ? FitPlane : kind == 1 ? FitSphere : kind == 2 ? FitCylinder : FitCircle;
    const SceneObject* source = viewer->scene().findObject(viewer->selectedObjectId());
    if (source == nullptr) {
        w->statusBar()->showMessage(MainWindow::tr("Select an object to fit"), 4000);
        return;
    }
    PointCloud reviewed = viewer->extractSelectedPoints(source->id);
    if (reviewed.pointCount() == 0) reviewed = source->cloud;

    FitDialog dialog(fitKind, reviewed, w, viewer->scene().originOffset, toleranceInputDecimals(w->sceneUnit));
    if (dialog.exec() != QDialog::Accepted) return;
    if (!dialogModelValid(dialog)) {
        w->statusBar()->showMessage(MainWindow::tr("Fit failed"), 4000);
        return;
    }

    FitOutcome outcome = outcomeOf(dialog, viewer->scene());
    const std::int32_t id = viewer->addObject(outcome.name, std::move(outcome.visual), SceneObject::Lines);
    if (SceneObject* added = viewer->scene().findObject(id)) {
        // Completes the object just added: part of the same undo step.
        added->fit = outcome.fit;
        // The drawn object is the ideal shape; form checks need the points it was fitted to.
        added->fitPoints = dialog.includedPoints().positions;
        viewer->setObjectMeasured(id, outcome.measured);
        viewer->setObjectDetails(id, outcome.details);
    }
    w->statusBar()->showMessage(outcome.status, 8000);
    // Selecting the new object refreshed the panel before its fit, value and details were set.
    w->reportDockController->refreshProperties();
    if (id >= 0) w->notifyTutorial(QStringLiteral("fit-created"));
}

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr int kParaboloidGrid = 40;

bool finite(const QVector3D& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }

// The selected points of the selected object, all of its points when none is selected; false
// (with the message shown) when nothing is selected.
bool pointsToFit(MainWindow* w, PointCloud& points)
{
    GLViewer* viewer = w->viewer;
    const SceneObject* source = viewer->scene().findObject(viewer->selectedObjectId());
    if (source == nullptr) {
        w->statusBar()->showMessage(MainWindow::tr("Select an object to fit"), 4000);
        return false;
    }
    points = viewer->extractSelectedPoints(source->id);
    if (points.pointCount() == 0) points = source->cloud;
    return true;
}

void fitFailed(MainWindow* w) { w->statusBar()->showMessage(MainWindow::tr("Fit failed"), 4000); }

// Adds the shape as one undo step, then its details; false when nothing was added.
bool addFitted(MainWindow* w, const QString& name, PointCloud shape, int renderMode, const QString& details,
               QVector<std::uint32_t> triangles = {})
{
    const std::int32_t id = w->viewer->addObject(name, std::move(shape), renderMode, std::move(triangles));
    if (id < 0) return false;
    w->viewer->setObjectDetails(id, details);
    w->reportDockController->refreshProperties();
    return true;
}

// The fitted height surface over the points' range, 40 x 40 vertices, two triangles per cell.
void paraboloidMesh(const ParaboloidFit& f, PointCloud& mesh, QVector<std::uint32_t>& triangles)
{
    const QuadricCoefficients& c = f.coefficients;
    mesh.positions.resize(3 * kParaboloidGrid * kParaboloidGrid);
    for (int i = 0; i < kParaboloidGrid; ++i) {
        const double s = double(f.vMin) + (double(f.vMax) - double(f.vMin)) * i / (kParaboloidGrid - 1);
        for (int j = 0; j < kParaboloidGrid; ++j) {
            const double t = double(f.uMin) + (double(f.uMax) - double(f.uMin)) * j / (kParaboloidGrid - 1);
            const double q = c[0] * t * t + c[1] * t * s + c[2] * s * s + c[3] * t + c[4] * s + c[5];
            const QVector3D p = f.origin + float(t) * f.uAxis + float(s) * f.vAxis + float(q) * f.axis;
            const int k = kParaboloidGrid * i + j;
            mesh.positions[3 * k] = p.x();
            mesh.positions[3 * k + 1] = p.y();
            mesh.positions[3 * k + 2] = p.z();
        }
    }
    mesh.updateBounds();
    triangles.clear();
    triangles.reserve(6 * (kParaboloidGrid - 1) * (kParaboloidGrid - 1));
    for (std::uint32_t i = 0; i + 1 < kParaboloidGrid; ++i)
        for (std::uint32_t j = 0; j + 1 < kParaboloidGrid; ++j) {
            const std::uint32_t k = kParaboloidGrid * i + j;
            triangles << k << k + 1 << k + kParaboloidGrid << k + 1 << k + kParaboloidGrid + 1 << k + kParaboloidGrid;
        }
}

}  // namespace

void FitController::fitCone()
{
    PointCloud points;
    if (!pointsToFit(window, points)) return;
    const ConeFit cone = fitConeSurface(points);
    if (!cone.valid || !finite(cone.apex) || !finite(cone.axis) || !std::isfinite(cone.rms)) {
        fitFailed(window);
        return;
    }
    const double degrees = double(cone.halfAngle) * kDegreesPerRadian;
    const Triple apex = position(window->viewer->scene(), cone.apex, 3);
    const QString details = MainWindow::tr("Half-angle: %1°\nApex: (%2, %3, %4)\nRMS: %5\nMax: %6")
                                .arg(fixed(degrees, 3), apex.x, apex.y, apex.z, fixed(cone.rms, 4),
                                     fixed(cone.maxResidual, 4));
    // A cone whose points span no height draws nothing and says nothing.
    if (!addFitted(window, MainWindow::tr("Cone fit"), buildConeVisual(cone), SceneObject::Lines, details)) return;
    window->statusBar()->showMessage(MainWindow::tr("Cone fit: half-angle %1°").arg(fixed(degrees, 3)), 5000);
}

void FitController::fitEllipse()
{
    PointCloud points;
    if (!pointsToFit(window, points)) return;
    const EllipseFit e = fitEllipseInPlane(points);
    if (!e.valid || !finite(e.centre) || !std::isfinite(e.rms) || !std::isfinite(e.maxDistance)) {
        fitFailed(window);
        return;
    }
    const Triple centre = position(window->viewer->scene(), e.centre, 3);
    const QString details = MainWindow::tr("Major: %1, minor: %2\nCenter: (%3, %4, %5)\nRMS: %6\nMax: %7")
                                .arg(fixed(e.semiMajor, 4), fixed(e.semiMinor, 4), centre.x, centre.y, centre.z,
                                     fixed(e.rms, 4), fixed(e.maxDistance, 4));
    if (!addFitted(window, MainWindow::tr("Ellipse fit"), buildEllipseVisual(e), SceneObject::Lines, details)) return;
    window->statusBar()->showMessage(
        MainWindow::tr("Ellipse fit: %1 x %2").arg(fixed(e.semiMajor, 3), fixed(e.semiMinor, 3)), 5000);
}

void FitController::fitParaboloid()
{
    PointCloud points;
    if (!pointsToFit(window, points)) return;
    const ParaboloidFit f = fitParaboloidSurface(points);
    if (!f.valid || !finite(f.vertex) || !finite(f.origin) || !std::isfinite(f.rms) ||
        !std::isfinite(f.focalLength1) || !std::isfinite(f.focalLength2)) {
        fitFailed(window);
        return;
    }
    PointCloud mesh;
    QVector<std::uint32_t> triangles;
    paraboloidMesh(f, mesh, triangles);
    const Triple vertex = position(window->viewer->scene(), f.vertex, 3);
    const QString type = f.elliptic ? MainWindow::tr("elliptic") : MainWindow::tr("hyperbolic");
    const QString details = MainWindow::tr("Type: %1\nVertex: (%2, %3, %4)\np1: %5, p2: %6\nRMS: %7\nMax: %8")
                                .arg(type, vertex.x, vertex.y, vertex.z,
                                     fixed(f.focalLength1, 4), fixed(f.focalLength2, 4), fixed(f.rms, 4),
                                     fixed(f.maxResidual, 4));
    if (!addFitted(window, MainWindow::tr("Paraboloid fit"), std::move(mesh), SceneObject::Mesh, details,
                   std::move(triangles)))
        return;
    window->statusBar()->showMessage(
        MainWindow::tr("Paraboloid fit: p1 %1, p2 %2").arg(fixed(f.focalLength1, 4), fixed(f.focalLength2, 4)), 5000);
}

void FitController::alignBestFit()
{
    MainWindow* w = window;
    GLViewer* viewer = w->viewer;
    QStatusBar* status = w->statusBar();
    const std::int32_t movingId = viewer->selectedObjectId();
    if (movingId < 0) {
        status->showMessage(MainWindow::tr("Select the moving object first"), 4000);
        return;
    }
    QStringList names;
    QVector<std::int32_t> ids;
    for (const SceneObject& o : viewer->scene().objects) {
        if (o.id == movingId) continue;
        names << o.name;
        ids << o.id;
    }
    if (names.isEmpty()) {
        status->showMessage(MainWindow::tr("Need a reference object (open another cloud)"), 4000);
        return;
    }
    bool ok = false;
    const QString chosen = QInputDialog::getItem(w, MainWindow::tr("Best-fit alignment"),
                                                 MainWindow::tr("Reference object:"), names, 0, false, &ok);
    if (!ok || chosen.isEmpty()) return;
    const qsizetype row = names.indexOf(chosen);
    if (row < 0) return;
    const std::int32_t referenceId = ids[row];
    // The dialog ran an event loop: both objects are found again by id.
    const SceneObject* moving = viewer->scene().findObject(movingId);
    const SceneObject* reference = viewer->scene().findObject(referenceId);
    if (moving == nullptr || reference == nullptr) return;

    status->showMessage(MainWindow::tr("Computing best-fit alignment..."));
    // Paints the message now without handling any input while the work runs.
    status->repaint();
    const BestFitResult fit = bestFitAlignment(moving->cloud, reference->cloud);
    moving = viewer->scene().findObject(movingId);
    if (!fit.valid || moving == nullptr) {
        status->showMessage(MainWindow::tr("Alignment failed"), 4000);
        return;
    }
    const QString paired = fixed(100.0 * double(fit.pairedShare), 1);
    if (fit.keptStart) {
        // Nothing scored better than where the object lies: it stays there, and no undo step is taken.
        status->showMessage(MainWindow::tr("Best-fit: no position better than the current one found; the object "
                                           "stays in place (RMS %1, %2 % of points paired)")
                                .arg(fixed(double(fit.rms), 4), paired),
                            10000);
        return;
    }
    const FitResult movedFit = transformFitResult(moving->fit, fit.transform);
    viewer->replaceObjectGeometry(movingId, transformCloud(moving->cloud, fit.transform));
    // A fit left behind its own points would be a wrong result; same undo step.
    if (SceneObject* moved = viewer->scene().findObject(movingId)) moved->fit = movedFit;
    status->showMessage(MainWindow::tr("Best-fit: RMS %1, max %2, iters %3, %4 % of points paired")
                            .arg(fixed(double(fit.rms), 4), fixed(double(fit.maxDistance), 4))
                            .arg(fit.iterations)
                            .arg(paired),
                        10000);
}

void FitController::startAlign321()
{
    MainWindow* w = window;
    if (w->viewer->selectedObjectId() < 0) {
        w->statusBar()->showMessage(MainWindow::tr("Select the object to align first"), 4000);
        return;
    }
    w->viewer->toolController->setAlign321Mode(true);
    w->statusBar()->showMessage(MainWindow::tr("3-2-1: pick 3 points on the primary plane (then 2 line, then 1 origin)"),
                                8000);
}

void FitController::onAlign321Progress(int collected)
{
    QString text;
    if (collected <= 3) text = MainWindow::tr("3-2-1: primary plane points %1/3").arg(collected);
    else if (collected <= 5) text = MainWindow::tr("3-2-1: secondary line points %1/2").arg(collected - 3);
    else text = MainWindow::tr("3-2-1: origin point set, applying...");
    window->statusBar()->showMessage(text, 4000);
}

void FitController::onAlign321Completed()
{
    window->statusBar()->showMessage(MainWindow::tr("3-2-1 alignment applied (to active coordinate system)"), 6000);
    window->reportDockController->refreshProperties();
}
