#pragma once

#include "scene/PointCloud.h"

#include <QVector3D>
#include <array>

// The cost the cone fit command minimises. Parameters: apex x, y, z, the tilts alpha and beta
// of the axis against the reference direction d0 (axis = normalise(d0 + alpha e1 + beta e2),
// with (e1, e2) = makeOrthonormalBasis(d0)) and the half-angle in radians.
using ConeParameters = std::array<double, 6>;

// Sum over the points of (r cos(half-angle) - h sin(half-angle))^2, h the height of the point
// along the axis from the apex and r its distance from the axis; 0 for no points.
double coneCost(const QVector3D& d0, const QVector3D& e1, const QVector3D& e2,
                const PointCloud& cloud, const ConeParameters& parameters);
