#pragma once

#include "io/pointcloud/XitRecords.h"
#include "scene/PointCloud.h"

#include <QString>
#include <QVector>
#include <QVector3D>

// How the fitted figures and frames of a session file (.xit) become scene content: one line-set
// wireframe per figure, named and described for the Objects tree, and the unit conversion of the
// figures and frames on their way in.

// The wireframe object of one figure. `cloud` is a line set (points two by two are segments).
struct XitFigureObject {
    QString name;
    PointCloud cloud;
    QString details;
};

// Builds the object of a "Ball", "Circle", "Line", "Cylinder" or "Plane" figure (case-sensitive);
// false, `out` untouched, for any other kind.
bool buildXitFigureObject(const XitFigure& figure, XitFigureObject& out);

// A plane patch as 10 segments: five lines along each axis over centre +- halfWidth x xAxis and
// +- halfHeight x yAxis, coloured (0, 200, 255).
PointCloud planePatchGrid(const QVector3D& centre, const QVector3D& xAxis, const QVector3D& yAxis,
                          float halfWidth, float halfHeight);

// Multiplies every length (centres, radii, lengths, half extents, frame origins) by `factor`
// rounded to float; directions and sweeps stay.
void scaleXitFiguresAndFrames(QVector<XitFigure>& figures, QVector<XitFrame>& frames, double factor);

// True for the session's own world frame (named "WORLD" in any case, at the origin with identity
// axes), which the scene already has.
bool isXitWorldFrame(const XitFrame& frame);
