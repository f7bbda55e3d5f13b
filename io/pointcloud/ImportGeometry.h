#pragma once

#include "io/pointcloud/CoordinateShift.h"
#include "scene/PointCloud.h"

#include <QVector>
#include <cstdint>

// Unit conversion of imported geometry on its way into the scene.

// Multiplies every coordinate by `factor` rounded to float, in place, and refreshes the bounds.
// The arrays are not copied: the caller owns the only reference to them.
void scaleCloud(PointCloud& cloud, double factor);

// A cloud from CAD arrays in file units: each coordinate multiplied by `factor` in double
// precision, then `shift` (in scene units, may be null) applied; the colours kept only when they
// hold exactly three bytes per vertex.
PointCloud cloudFromCadArrays(double factor, const QVector<float>& coordinates,
                              const QVector<std::uint8_t>& colors, CoordinateShift* shift = nullptr);

// The largest |coordinate|, in scene units, that an object may hold: beyond it (and for a value
// that is not finite) the bounds, the camera and the grid would be lost, the squares and sums
// they take in float overflowing. It is the largest offset an import subtracts, so that no
// point a shifted import keeps is beyond it.
constexpr float kFarthestPlaceable = 1e15f;

// Leaves out, in place, every vertex with a coordinate that is not finite or lies beyond
// kFarthestPlaceable, with what hangs on it: its colour, the other end of its segment (`renderMode`
// 1, consecutive pairs) and the triangles or segments of `indices` that use it, the indices of
// the rest renumbered. Returns how many vertices were themselves unplaceable (what the user is
// told); the bounds are refreshed when any vertex went.
// A cloud with none costs one pass that changes nothing.
qsizetype leaveOutUnplaceablePoints(PointCloud& cloud, int renderMode, QVector<std::uint32_t>& indices);
