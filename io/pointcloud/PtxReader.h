#pragma once

#include "io/pointcloud/CoordinateShift.h"
#include "io/pointcloud/ReadProgress.h"
#include "scene/PointCloud.h"

#include <QString>

#include <optional>

// Leica PTX scan exports: every scan of the file, each moved into the common frame by its own
// 4x4 transform. Points recorded as 0 0 0 (no return) are left out; colours are kept when every
// point line carries x y z intensity r g b.
// `shift`, when given, is applied to every placed point in double before it becomes a float.
// `progress` hears of the bytes read and can stop the read ("Cancelled").
std::optional<PointCloud> readPtx(const QString& path, QString* error = nullptr, CoordinateShift* shift = nullptr,
                                  const ProgressCallback& progress = ProgressCallback());
