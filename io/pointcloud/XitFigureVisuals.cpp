/*
 * Turns the figures and frames of a session file into what the scene can show.
 * buildXitFigureObject picks a branch by kind and copies the record into the matching fit struct
 * for the shared fit visuals; lines and planes are drawn by axisSegment and planePatchGrid here.
 * Scaling changes the records in place, so objects built before it keep the old unit in both
 * wireframe and details text.
 */
#include "io/pointcloud/XitFigureVisuals.h"

#include "geometry/CylinderFit.h"
#include "geometry/EllipseFit.h"
#include "geometry/FitVisuals.h"
#include "geometry/SphereFit.h"

#include <QCoreApplication>
#include <cmath>

namespace {

// Texts are looked up in the "ImportController" context, so translations have to be filed there;
// without one the source text comes back.
QString tr(const char* text) { return QCoreApplication::translate("ImportController", text); }

QString fixed4(float v) { return QString::number(double(v), 'f', 4); }

// A line or a cylinder axis: from the centre along the (unnormalised) normal for the length.
PointCloud axisSegment(const XitFigure& f)
{
    PointCloud cloud;
    // Centre (1, 0, 0), normal (0, 0, 1) and length 5 end at (1, 0, 5); a normal of length 2 would
    // double the segment.
    const QVector3D end = f.center + f.length * f.normal;
    cloud.positions = {f.center.x(), f.center.y(), f.center.z(), end.x(), end.y(), end.z()};
    cloud.updateBounds();
    return cloud;
}

}  // namespace

bool buildXitFigureObject(const XitFigure& f, XitFigureObject& out)
{
    if (f.kind == QLatin1String("Ball")) {
        SphereFit sphere;
        sphere.valid = true;
        sphere.centre = f.center;
        sphere.radius = f.radius;
        out.name = tr("Ball %1").arg(f.name);
        out.cloud = buildSphereVisual(sphere);
        out.details = tr("R: %1").arg(fixed4(f.radius));
    } else if (f.kind == QLatin1String("Circle")) {
        EllipseFit ellipse;
        ellipse.valid = true;
        ellipse.centre = f.center;
        ellipse.normal = f.normal;
        ellipse.majorAxis = f.xAxis;
        ellipse.minorAxis = f.yAxis;
        ellipse.semiMajor = f.radius;
        ellipse.semiMinor = f.radius;
        out.name = tr("Circle %1").arg(f.name);
        out.cloud = buildEllipseVisual(ellipse);
        // No sweep is passed to the ellipse, so one below 360 degrees shows up in this text alone.
        out.details = tr("R: %1, sweep: %2").arg(fixed4(f.radius)).arg(QString::number(double(f.sweepDegrees), 'f', 1));
    } else if (f.kind == QLatin1String("Line")) {
        out.name = tr("Line %1").arg(f.name);
        out.cloud = axisSegment(f);
        out.details = tr("L: %1").arg(fixed4(f.length));
    } else if (f.kind == QLatin1String("Cylinder")) {
        CylinderFit cylinder;
        cylinder.valid = true;
        cylinder.axisPoint = f.center;
        cylinder.axisDirection = f.normal;
        cylinder.radius = f.radius;
        out.name = tr("Cylinder %1").arg(f.name);
        out.cloud = buildCylinderVisual(cylinder, axisSegment(f));
        out.details = tr("R: %1, L: %2").arg(fixed4(f.radius)).arg(fixed4(f.length));
    } else if (f.kind == QLatin1String("Plane")) {
        out.name = tr("Plane %1").arg(f.name);
        out.cloud = planePatchGrid(f.center, f.xAxis, f.yAxis, f.halfWidth, f.halfHeight);
        out.details = tr("normal: %1, %2, %3")
                          .arg(fixed4(f.normal.x()))
                          .arg(fixed4(f.normal.y()))
                          .arg(fixed4(f.normal.z()));
    } else {
        return false;
    }
    return true;
}

PointCloud planePatchGrid(const QVector3D& centre, const QVector3D& xAxis, const QVector3D& yAxis,
                          float halfWidth, float halfHeight)
{
    PointCloud cloud;
    cloud.positions.reserve(60);
    cloud.colors.reserve(60);
    const auto add = [&cloud](const QVector3D& p) {
        cloud.positions << p.x() << p.y() << p.z();
        cloud.colors << 0 << 200 << 255;
    };
    const QVector3D hx = halfWidth * xAxis;
    const QVector3D hy = halfHeight * yAxis;
    // v takes -1, -0.5, 0, 0.5 and 1. Each pass adds one segment along xAxis and one along yAxis,
    // so 5 passes give 20 points, the 60 values reserved above. The order of the add calls
    // matters, as points pair up two by two.
    for (int d = 0; d <= 4; ++d) {
        const float v = float(d) * 0.5f - 1.0f;
        add(centre - hx + v * hy);
        add(centre + hx + v * hy);
        add(centre + v * hx - hy);
        add(centre + v * hx + hy);
    }
    cloud.updateBounds();
    return cloud;
}

void scaleXitFiguresAndFrames(QVector<XitFigure>& figures, QVector<XitFrame>& frames, double factor)
{
    const float f = float(factor);
    for (XitFigure& figure : figures) {
        figure.center *= f;
        figure.radius *= f;
        figure.length *= f;
        figure.halfWidth *= f;
        figure.halfHeight *= f;
    }
    for (XitFrame& frame : frames)
        frame.origin *= f;
}

bool isXitWorldFrame(const XitFrame& frame)
{
    const QVector3D& o = frame.origin;
    const auto nearOne = [](float v) { return std::fabs(double(v) - 1.0) <= 1e-6; };
    // Only the diagonal of the axes is compared, which is enough for unit axes: a component near 1
    // leaves next to nothing for the other two. The name has to match too, so another frame lying
    // on the origin is not taken for the world frame.
    return std::hypot(double(o.x()), double(o.y()), double(o.z())) < 1e-6 && nearOne(frame.xAxis.x()) &&
           nearOne(frame.yAxis.y()) && nearOne(frame.zAxis.z()) &&
           frame.name.compare(QLatin1String("WORLD"), Qt::CaseInsensitive) == 0;
}
