#pragma once

#include "scene/PointCloud.h"

#include <QVector3D>

// Form-deviation kernels of the GD&T checks. The reference (plane normal, axis direction) is taken
// as given: callers pass unit vectors and move the reference themselves to find the minimum zone.

// Largest minus smallest signed distance (p - origin)·normal; needs at least one point.
double planeDeviationRange(const PointCloud& cloud, const QVector3D& origin, const QVector3D& normal);

// Largest distance of the points from the axis line; 0 for no points.
double maxAxisDistance(const PointCloud& cloud, const QVector3D& origin, const QVector3D& direction);

// Largest minus smallest distance from the axis line; needs at least one point.
double axisDistanceRange(const PointCloud& cloud, const QVector3D& origin, const QVector3D& direction);
