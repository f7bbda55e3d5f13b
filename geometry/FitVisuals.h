#pragma once

#include "geometry/CylinderFit.h"
#include "geometry/EllipseFit.h"
#include "geometry/PlaneLineFits.h"
#include "geometry/SphereFit.h"
#include "scene/PointCloud.h"

// Wireframes of fitted primitives as line sets (points two by two are segments), every point
// coloured. The callers pass valid plane, sphere and cylinder fits; an invalid ellipse gives an
// empty cloud.

// 44 lines each way over a square of side max(1, 1.15 x the largest extent of `sized`'s
// stored bounds), centred on the centroid: 176 points.
PointCloud buildPlaneVisual(const PlaneFit& plane, const PointCloud& sized);
// 8 latitude rings and 12 great circles of 72 segments: 2880 points.
PointCloud buildSphereVisual(const SphereFit& sphere);
// Two end circles of 96 segments at the axial extent of the points near the surface, and 12
// generators: 408 points.
PointCloud buildCylinderVisual(const CylinderFit& cylinder, const PointCloud& fitted);
// The outline in 360 segments: 720 points.
PointCloud buildEllipseVisual(const EllipseFit& ellipse);
