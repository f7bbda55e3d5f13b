#pragma once

#include "scene/PointCloud.h"

#include <QVector3D>

// A circle in space: the construct-circle tool builds it from three picked points and stores it
// as a circle fit; its wireframe is a closed polyline.
struct Circle3D {
    bool valid = false;
    QVector3D centre{0.0f, 0.0f, 0.0f};
    QVector3D normal{0.0f, 0.0f, 1.0f};  // unit, (b - a) x (c - a) normalised
    float radius = 0.0f;
};

// The circle through a, b and c; not valid when the points are collinear or coincident.
Circle3D circleThroughPoints(const QVector3D& a, const QVector3D& b, const QVector3D& c);

// The circle as a line set of 96 segments coloured (0, 200, 255); empty for an invalid circle or a
// radius of 0 or less.
PointCloud circlePolyline(const Circle3D& circle);
