#pragma once

#include "io/pointcloud/CoordinateShift.h"
#include "io/pointcloud/ReadProgress.h"
#include "scene/PointCloud.h"

#include <QString>

#include <optional>

// Point Cloud Data files: DATA ascii, binary and binary_compressed, with x/y/z and the packed
// rgb field (or rgba, its alpha not kept) or separate r, g, b fields. Points with a non-finite
// coordinate (the holes of organised clouds) are left out. `shift`, when given, is applied to
// every point in double before it becomes a float.
// `progress` hears of the bytes read and can stop the read ("Cancelled").
std::optional<PointCloud> readPcd(const QString& path, QString* error = nullptr, CoordinateShift* shift = nullptr,
                                  const ProgressCallback& progress = ProgressCallback());
