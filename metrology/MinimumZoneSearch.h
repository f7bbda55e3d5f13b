#pragma once

#include "scene/PointCloud.h"

#include <QVector3D>

// Minimum-zone form values: the narrowest zone of the form's shape that holds every point, the
// given reference (a least-squares fit) being only where the search starts.
//
// Each zone is a Chebyshev (minimax) fit. About the current reference the points' deviations are
// taken to first order in the reference's parameters and the smallest zone of that model is
// solved as a linear programme within a trust region; the reference moves when the candidates'
// zone, measured exactly, gets narrower. The candidates are the points extreme at the references
// passed over every point so far (overall, in cells spread over the part, and beyond the
// candidates' zone); such a pass is made only where no move narrows the candidates' zone, and the
// search ends once it finds no point beyond that zone: the candidates' zone is then the zone over
// all points. The same points give the same value on any number of threads. Deviations are
// formed in double about the points' centroid, so far-from-origin parts lose nothing; points
// that are not finite are left out. Every function needs at least one finite point and gives 0
// without one.

// Straightness: the diameter of the smallest cylinder holding the points (for points in one plane
// this is the distance of the two parallel lines in that plane).
double minimumStraightness(const PointCloud& points, const QVector3D& linePoint, const QVector3D& direction);
// Flatness: the distance of the two parallel planes.
double minimumFlatness(const PointCloud& points, const QVector3D& origin, const QVector3D& normal);
// Circularity: the radial distance of the two concentric circles about axes along the given one
// (the points are measured across that axis direction, which stays fixed).
double minimumCircularity(const PointCloud& points, const QVector3D& centre, const QVector3D& axis);
// Cylindricity: the radial distance of the two coaxial cylinders.
double minimumCylindricity(const PointCloud& points, const QVector3D& axisPoint, const QVector3D& axis);
