#pragma once

#include "scene/PointCloud.h"

#include <QVector3D>

// Form-deviation kernels: zone widths about a reference (plane normal, axis direction) taken as
// given, with unit vectors from the caller. The GD&T checks' minimum zones, where the reference
// itself is sought, are metrology/MinimumZoneSearch's.

// Largest minus smallest signed distance (p - origin)·normal; needs at least one point.
double planeDeviationRange(const PointCloud& cloud, const QVector3D& origin, const QVector3D& normal);

// Largest distance of the points from the axis line; 0 for no points.
double maxAxisDistance(const PointCloud& cloud, const QVector3D& origin, const QVector3D& direction);

// Largest minus smallest distance from the axis line; needs at least one point.
double axisDistanceRange(const PointCloud& cloud, const QVector3D& origin, const QVector3D& direction);
