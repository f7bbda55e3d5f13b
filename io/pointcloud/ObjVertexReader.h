#pragma once

#include "io/pointcloud/CoordinateShift.h"
#include "io/pointcloud/ReadProgress.h"
#include "scene/PointCloud.h"

#include <QString>

#include <optional>

// The vertex lines ("v x y z [r g b]") of a Wavefront OBJ file; faces, normals, texture
// coordinates and materials are not read. Vertex colours are taken as 0-1 values when no
// component in the whole file exceeds 1, otherwise as 0-255 values.
// `shift`, when given, is applied to every vertex in double before it becomes a float.
// `progress` hears of the bytes read and can stop the read ("Cancelled").
std::optional<PointCloud> readObjVertices(const QString& path, QString* error = nullptr,
                                          CoordinateShift* shift = nullptr,
                                          const ProgressCallback& progress = ProgressCallback());
