#pragma once

#include "geometry/LinearAlgebra.h"
#include "scene/PointCloud.h"
#include "scene/SceneRecords.h"

#include <QMatrix4x4>
#include <QVector>
#include <QVector3D>

// Building blocks of best-fit and 3-2-1 alignment and of the mirror command. Inputs are left
// unchanged; every result is a new value.

// At most 2000 points, taken at evenly spaced indices (the first always), never averaged.
QVector<QVector3D> subsamplePoints(const QVector<QVector3D>& points);

// Brute-force nearest point by squared distance; the lowest index wins ties; 0 for an empty list.
int nearestPointIndex(const QVector3D& query, const QVector<QVector3D>& points);

// p' = R (p - source) + target, with R row-major.
QMatrix4x4 rigidTransformFromAxes(const Mat3& rotation, const QVector3D& source,
                                  const QVector3D& target);

QVector<QVector3D> transformPoints(const QVector<QVector3D>& points, const QMatrix4x4& m);

// Positions mapped (complete triples only), colours copied unchanged, bounds recomputed.
PointCloud transformCloud(const PointCloud& cloud, const QMatrix4x4& m);

// Reflection across the plane through `origin` with normal `normal` (any length; a zero normal
// copies the cloud). Colours copied unchanged, bounds recomputed.
PointCloud mirrorCloud(const PointCloud& cloud, const QVector3D& origin, const QVector3D& normal);

// The 3-2-1 datum of six picked points as a metrologist reads it: the primary plane through the
// first three, the secondary plane perpendicular to it through the fourth and fifth, the
// tertiary plane perpendicular to both through the sixth; the origin where the three meet. The
// primary and secondary normals point out of the material (away from `materialCentroid`),
// whatever the order of the clicks; the third axis completes a right-handed frame, so it points
// out of the material too wherever a corner allows it (at a corner whose three outward normals
// turn the other way no rigid motion can make all three point out). A centroid on a datum plane
// leaves that normal as the clicks give it.
struct Datum321 {
    enum Status { Valid, CollinearPrimary, SecondaryAlongNormal };
    Status status = CollinearPrimary;
    Vec3d origin{{0.0, 0.0, 0.0}};
    Vec3d x{{1.0, 0.0, 0.0}};  // the tertiary plane's normal
    Vec3d y{{0.0, 1.0, 0.0}};  // the secondary plane's normal
    Vec3d z{{0.0, 0.0, 1.0}};  // the primary plane's normal
};
// Fewer than six points: CollinearPrimary. Refused as collinear when the primary cross product
// is shorter than 1e-6, as along the normal when the secondary line's in-plane part is.
Datum321 datum321(const QVector<QVector3D>& picks, const Vec3d& materialCentroid);

// The rigid motion carrying the datum's origin onto `origin` and its x, y, z onto the unit axes
// fx, fy, fz; R and t computed in double.
QMatrix4x4 datumOntoFrame(const Datum321& datum, const QVector3D& origin, const QVector3D& fx, const QVector3D& fy,
                          const QVector3D& fz);

// Double centroid of the cloud's finite points; (0, 0, 0) when there is none.
Vec3d finiteCentroid(const PointCloud& cloud);

// A fitted primitive moved rigidly with its object's points: point mapped, direction turned and
// kept unit; radius and RMS unchanged. A record without a fit is returned as it is.
FitResult transformFitResult(const FitResult& fit, const QMatrix4x4& m);
