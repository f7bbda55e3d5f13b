#pragma once

#include "scene/PointCloud.h"

#include <QVector>
#include <QVector3D>
#include <cstdint>
#include <optional>

// The geometry of the construction commands: unit directions, intersections, projections, the
// vector group and the hull perimeter as line sets, and the triangles of a mirrored mesh. Points
// and results are floats; dot products and divisions that decide a result are double.

// v divided by its length when the length is at least `minLength`, else nothing. Always divides,
// so a short but usable direction still becomes a unit vector.
std::optional<QVector3D> unitVector(const QVector3D& v, double minLength = 1e-9);

// The point where the infinite line through a and b meets the plane through q with unit normal n;
// nothing when |(b - a) . n| < 1e-9 (parallel, the line in the plane included).
std::optional<QVector3D> intersectLinePlane(const QVector3D& a, const QVector3D& b, const QVector3D& q,
                                            const QVector3D& n);

struct Segment3D {
    QVector3D a;
    QVector3D b;
};

// The line common to two planes (points q, unit normals n) as a segment: centred on the foot of the
// midpoint of qA and qB on the line, half as long as the larger of the planes' extents (their
// drawn sizes) but at least 1.5 |qA - qB|, so it reaches across both. Nothing when
// |nA x nB|^2 < 1e-12 (parallel or coincident planes).
std::optional<Segment3D> intersectPlanes(const QVector3D& qA, const QVector3D& nA, float extentA, const QVector3D& qB,
                                         const QVector3D& nB, float extentB);

// Points of the infinite line through a and b on the circle (centre c, unit normal n, radius r):
// a crossing of the circle's plane within 1e-4 r of the circle counts once; a line in the plane
// (within 1e-4 r of it) meets it twice, once when tangent. Empty when they do not meet. The tests
// are relative to r and to |b - a|, so they hold alike in every unit.
QVector<QVector3D> intersectCircleLine(const QVector3D& a, const QVector3D& b, const QVector3D& c, const QVector3D& n,
                                       float r);

// Foot of p on the plane through q with unit normal n.
QVector3D projectOntoPlane(const QVector3D& p, const QVector3D& q, const QVector3D& n);
// Nearest point of the circle to p; a point on the axis goes in a fixed direction derived from n.
QVector3D projectOntoCircle(const QVector3D& p, const QVector3D& c, const QVector3D& n, float r);
// Foot of p on the infinite line through a and b; a when the two coincide.
QVector3D projectOntoLine(const QVector3D& p, const QVector3D& a, const QVector3D& b);
// Whether p lies on the infinite line through a and b, in double: its distance from the line is
// at most 1e-6 of |b - a|, or within the rounding of the float coordinates themselves (a few
// units in the last place of the largest of them), whichever is larger.
bool pointLiesOnLine(const QVector3D& p, const QVector3D& a, const QVector3D& b);

// Segments from one origin to the first (at most) 2000 points, with their length statistics.
struct VectorGroup {
    PointCloud segments;  // origin, point, ... ; no colours
    int count = 0;
    double meanLength = 0.0;
    double minLength = 0.0;
    double maxLength = 0.0;
};
constexpr int kVectorGroupLimit = 2000;
// The origin is `origin` when given, else the centroid of all points (summed in double).
// count 0 for an empty cloud.
VectorGroup buildVectorGroup(const PointCloud& points, const std::optional<QVector3D>& origin);

// The closed convex hull of a cloud in its best-fit plane, as a line set of one segment per edge.
struct HullPerimeter {
    bool ok = false;
    PointCloud segments;  // no colours
    double perimeter = 0.0;
    double area = 0.0;
};
HullPerimeter buildHullPerimeter(const PointCloud& points);

// A reflection reverses handedness: the triangles of a mirrored mesh, each with two corners
// swapped so that its faces still point outwards. Indices past the last full triangle are kept.
QVector<std::uint32_t> mirroredTriangles(const QVector<std::uint32_t>& indices);
