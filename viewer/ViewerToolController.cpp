/*
 * Gathers picked points in the viewer's own fields and turns them into new objects, a new frame or
 * a realigned object. For 3-2-1, frames and constructions, an add method appends the point,
 * reports progress and calls the matching finish method once enough are there; finishing clears
 * the points whether or not it succeeded. Measuring handles both of its clicks in one method, and
 * line mode just extends a preview with no last point. New geometry enters the scene through the
 * viewer's addObject and replaceObjectGeometry, and frames through the scene controller.
 */
#include "viewer/ViewerToolController.h"

#include "geometry/AlignmentKernels.h"
#include "geometry/Circle3D.h"
#include "geometry/FitVisuals.h"
#include "viewer/FrameMath.h"
#include "viewer/GLViewer.h"
#include "viewer/ViewerSceneController.h"

#include <array>

namespace {

QVector3D pointOf(const PickResult& hit) { return QVector3D(hit.x, hit.y, hit.z); }

// Gives every point the same colour, which keeps positions and colours at three values per point.
// The bounds are computed last because they depend on the finished positions.
PointCloud cloudOfPoints(const QVector<QVector3D>& points, std::uint8_t r, std::uint8_t g,
                         std::uint8_t b)
{
    PointCloud cloud;
    cloud.positions.reserve(3 * points.size());
    cloud.colors.reserve(3 * points.size());
    for (const QVector3D& p : points) {
        cloud.positions << p.x() << p.y() << p.z();
        cloud.colors << r << g << b;
    }
    cloud.updateBounds();
    return cloud;
}

// These counts must match the size checks in finishConstruct; with fewer points it would clear the
// mode without building anything.
int constructPointsNeeded(int mode) { return mode == 0 ? 0 : (mode == 1 ? 2 : 3); }

}  // namespace

void ViewerToolController::setLineMode(bool on)
{
    GLViewer* v = viewer;
    v->lineMode = on;
    // Only switching off empties the points; the preview is then rebuilt from the empty list, so
    // the old line does not stay on screen.
    if (!on) {
        v->linePoints.clear();
        v->makeCurrent();
        v->rebuildLinePreview();
        v->doneCurrent();
    }
    emit v->lineModeChanged(on);
    v->update();
}

void ViewerToolController::addLinePoint(const PickResult& hit)
{
    GLViewer* v = viewer;
    v->linePoints.append(pointOf(hit));
    v->makeCurrent();
    v->rebuildLinePreview();
    v->doneCurrent();
    v->update();
}

void ViewerToolController::addMeasurePoint(const PickResult& hit)
{
    GLViewer* v = viewer;
    const QVector3D p = pointOf(hit);
    // The first click just stores its point; the second one creates the object and ends the pair.
    if (!v->measureHasFirst) {
        v->measureFirst = p;
        v->measureHasFirst = true;
        emit v->measurePointSet();
        return;
    }
    const QVector3D a = v->measureFirst;
    // The length is the same with or without the origin offset, which cancels in the difference:
    // (0, 0, 0) to (3, 4, 0) gives 5.
    const float d = (p - a).length();
    const std::int32_t id = v->addObject(GLViewer::tr("Distance"), cloudOfPoints({a, p}, 255, 255, 255),
                                         SceneObject::Lines);
    v->setObjectMeasured(id, double(d));
    auto fixed = [](double value) { return QString::number(value, 'f', 4); };
    // The ends as the user reads them, the scene's origin offset added back.
    const std::array<double, 3> ua = v->scene().toUser(a), ub = v->scene().toUser(p);
    v->setObjectDetails(id, GLViewer::tr("Distance: %1\nA: (%2, %3, %4)\nB: (%5, %6, %7)")
                                .arg(fixed(double(d)), fixed(ua[0]), fixed(ua[1]), fixed(ua[2]), fixed(ub[0]),
                                     fixed(ub[1]), fixed(ub[2])));
    // Cleared before the signals, so the next click starts a new measurement.
    v->measureHasFirst = false;
    emit v->sceneChanged();
    emit v->measureCompleted(d);
    v->update();
}

void ViewerToolController::setAlign321Mode(bool on)
{
    GLViewer* v = viewer;
    if (!on) {
        resetAlign321();
        return;
    }
    v->align321Points.clear();
    // The target is fixed when the mode starts, so selecting something else later does not
    // redirect the alignment.
    v->align321ObjectId = v->selectedId;
    if (v->align321ObjectId == -1) {
        v->align321Mode = false;
        emit v->align321Message(GLViewer::tr("Select an object first"));
        emit v->align321ModeChanged(false);
        return;
    }
    v->align321Mode = true;
    emit v->align321ModeChanged(true);
    v->update();
}

// The common exit after success, failure or cancelling. With the target at -1, a later
// finishAlign321 call takes its cancelled branch.
void ViewerToolController::resetAlign321()
{
    GLViewer* v = viewer;
    v->align321Points.clear();
    v->align321ObjectId = -1;
    v->align321Mode = false;
    emit v->align321ModeChanged(false);
    v->update();
}

void ViewerToolController::addAlign321Point(const PickResult& hit)
{
    GLViewer* v = viewer;
    // A point on another object is ignored and does not advance the count.
    if (hit.objectId != v->align321ObjectId) return;
    v->align321Points.append(pointOf(hit));
    emit v->align321Progress(int(v->align321Points.size()));
    // Three points for the primary plane, two for the secondary line and one more complete the
    // set.
    if (v->align321Points.size() == 6) finishAlign321();
    v->update();
}

void ViewerToolController::finishAlign321()
{
    GLViewer* v = viewer;
    const QVector<QVector3D> p = v->align321Points;
    // Finishing early, with five points for instance, cancels the alignment and leaves the object
    // where it was.
    if (p.size() != 6 || v->align321ObjectId == -1) {
        emit v->align321Message(GLViewer::tr("3-2-1 alignment cancelled"));
        resetAlign321();
        return;
    }
    const Scene& scene = v->document.scene;
    const SceneObject* target = scene.findObject(v->align321ObjectId);
    // The material lies on the side of each datum plane where the object's points are.
    const Datum321 datum = datum321(p, target ? finiteCentroid(target->cloud) : Vec3d{{0.0, 0.0, 0.0}});
    if (datum.status == Datum321::CollinearPrimary) {
        emit v->align321Message(GLViewer::tr("Primary plane is degenerate (collinear points)"));
        // Leaving the mode discards all six points, so the user has to start again from the first.
        setAlign321Mode(false);
        return;
    }
    if (datum.status == Datum321::SecondaryAlongNormal) {
        emit v->align321Message(GLViewer::tr("Secondary line is parallel to the primary normal"));
        setAlign321Mode(false);
        return;
    }

    // The target axes are made orthonormal: a skewed frame (as a file may hold) would otherwise
    // turn R into a shear.
    QVector3D origin(0.0f, 0.0f, 0.0f), fx(1.0f, 0.0f, 0.0f), fy(0.0f, 1.0f, 0.0f), fz(0.0f, 0.0f, 1.0f);
    // Without an active frame, the world origin and axes set above remain the target.
    if (const Frame* f = scene.findFrame(scene.activeFrame)) {
        origin = f->origin;
        orthonormalFrameBasis(f->xAxis, f->zAxis, fx, fy, fz);
    }
    const QMatrix4x4 m = datumOntoFrame(datum, origin, fx, fy, fz);
    if (const SceneObject* obj = scene.findObject(v->align321ObjectId)) {
        // The id and the transformed fit are taken before the geometry is replaced, and the object
        // is looked up again afterwards, so nothing relies on obj still being valid.
        const std::int32_t id = obj->id;
        const FitResult fit = transformFitResult(obj->fit, m);
        v->replaceObjectGeometry(id, transformCloud(obj->cloud, m));
        // A fit left behind its own points would be a wrong result; same undo step.
        if (SceneObject* moved = v->document.scene.findObject(id)) moved->fit = fit;
    }
    emit v->align321Completed();
    resetAlign321();
}

void ViewerToolController::addFramePoint(const PickResult& hit)
{
    GLViewer* v = viewer;
    v->framePoints.append(pointOf(hit));
    emit v->framePointProgress(int(v->framePoints.size()), v->framePointsNeeded);
    // With framePointsNeeded at 0, a stray point finishes at once and is discarded, since neither
    // branch of finishFramePoints accepts that count.
    if (v->framePoints.size() >= v->framePointsNeeded) finishFramePoints();
}

void ViewerToolController::finishFramePoints()
{
    GLViewer* v = viewer;
    const QVector<QVector3D> p = v->framePoints;
    const int needed = v->framePointsNeeded;
    bool create = false;
    QVector3D x, y, z;
    if (needed == 2 && p.size() >= 2) {
        x = p[1] - p[0];
        if (x.length() < 1e-6f) {
            emit v->frameMessage(GLViewer::tr("Frame: points are too close"));
        } else {
            x = x.normalized();
            // Two points fix only the x axis, so z is taken as close to world Z as possible. When
            // x lies within about 18 degrees of world Z, world Y stands in, because the projection
            // below would leave almost nothing to normalize.
            const QVector3D h = std::abs(x.z()) > 0.95f ? QVector3D(0.0f, 1.0f, 0.0f)
                                                        : QVector3D(0.0f, 0.0f, 1.0f);
            // Removing the part of h along x makes z perpendicular to it, and z cross x completes
            // a right-handed frame: x = (1, 0, 0) gives z = (0, 0, 1) and y = (0, 1, 0).
            z = (h - QVector3D::dotProduct(h, x) * x).normalized();
            y = QVector3D::crossProduct(z, x).normalized();
            create = true;
        }
    } else if (needed == 3 && p.size() >= 3) {
        x = p[1] - p[0];
        // The click order decides which way z points, and the third point ends up on the positive
        // y side. For (0, 0, 0), (2, 0, 0) and (1, 3, 0) the product is (0, 0, 6), so z is (0, 0,
        // 1).
        z = QVector3D::crossProduct(x, p[2] - p[0]);
        if (x.length() < 1e-6f || z.length() < 1e-6f) {
            emit v->frameMessage(GLViewer::tr("Frame: degenerate points (collinear)"));
        } else {
            x = x.normalized();
            z = z.normalized();
            y = QVector3D::crossProduct(z, x).normalized();
            create = true;
        }
    }
    if (create) {
        // The number is the frame count before adding, so with two frames present the new one is
        // "Frame 2".
        const QString name = GLViewer::tr("Frame %1").arg(v->document.scene.frames.size());
        v->sceneController->addFrame(name, p[0], x, y, z, true);
    }
    // Reached after failures too, so degenerate points must be picked again from the start;
    // progress 0 of 0 reports the end.
    v->framePointsNeeded = 0;
    v->framePoints.clear();
    emit v->framePointProgress(0, 0);
}

void ViewerToolController::addConstructPoint(const PickResult& hit)
{
    GLViewer* v = viewer;
    v->constructPoints.append(pointOf(hit));
    const int needed = constructPointsNeeded(v->constructMode);
    emit v->constructProgress(int(v->constructPoints.size()), needed);
    if (v->constructPoints.size() >= needed) finishConstruct();
}

void ViewerToolController::finishConstruct()
{
    GLViewer* v = viewer;
    const QVector<QVector3D> p = v->constructPoints;
    const int mode = v->constructMode;
    if (mode == 1 && p.size() >= 2) {
        v->addObject(GLViewer::tr("Constructed line"), cloudOfPoints({p[0], p[1]}, 255, 220, 60),
                     SceneObject::Lines);
    } else if (mode == 2 && p.size() >= 3) {
        // The product's length is twice the triangle's area, so this one test catches both
        // coinciding and collinear points.
        const QVector3D normal = QVector3D::crossProduct(p[1] - p[0], p[2] - p[0]);
        if (normal.length() < 1e-6f) {
            emit v->constructMessage(GLViewer::tr("Construct: points are collinear"));
        } else {
            // Three points define the plane exactly, hence the zero errors. The centroid field
            // holds the first point, not the mean of the three.
            PlaneFit plane;
            plane.valid = true;
            plane.normal = normal.normalized();
            plane.centroid = p[0];
            plane.rms = 0.0f;
            plane.maxDistance = 0.0f;
            // This cloud only tells buildPlaneVisual which points the plane belongs to and is not
            // added to the scene.
            PointCloud picked;
            for (const QVector3D& q : p) picked.positions << q.x() << q.y() << q.z();
            picked.updateBounds();
            const std::int32_t id = v->addObject(GLViewer::tr("Constructed plane"),
                                                 buildPlaneVisual(plane, picked), SceneObject::Lines);
            // The drawn lines alone do not carry the plane's parameters, so they are stored as the
            // new object's fit.
            if (SceneObject* obj = v->document.scene.findObject(id)) {
                obj->fit.type = FitResult::Plane;
                obj->fit.p0 = p[0];
                obj->fit.dir = plane.normal;
                obj->fit.radius = 0.0f;
                obj->fit.rms = 0.0;
            }
        }
    } else if (mode == 3 && p.size() >= 3) {
        const Circle3D circle = circleThroughPoints(p[0], p[1], p[2]);
        if (!circle.valid) {
            emit v->constructMessage(GLViewer::tr("Construct: points are collinear"));
        } else {
            const std::int32_t id = v->addObject(GLViewer::tr("Constructed circle"),
                                                 circlePolyline(circle), SceneObject::Lines);
            if (SceneObject* obj = v->document.scene.findObject(id)) {
                obj->fit.type = FitResult::Circle;
                obj->fit.p0 = circle.centre;
                obj->fit.dir = circle.normal;
                obj->fit.radius = circle.radius;
                obj->fit.rms = 0.0;
            }
        }
    }
    // One construction ends the mode, even when the points were collinear.
    v->constructMode = 0;
    v->constructPoints.clear();
    emit v->constructProgress(0, 0);
}
