#pragma once

#include "io/pointcloud/CoordinateShift.h"
#include "io/pointcloud/ReadProgress.h"
#include "io/pointcloud/DelimitedTextAnalysis.h"
#include "scene/PointCloud.h"

#include <QString>
#include <optional>

// Reads a whole delimited point file with the given columns. Bad, short and comment lines are
// skipped; colours are kept only when every point has them. `shift`, when given, is applied to
// every point in double before it becomes a float.
// `progress` hears of the bytes read and can stop the read ("Cancelled").
std::optional<PointCloud> readDelimitedPoints(const QString& path, const DelimitedImportOptions& options,
                                              QString* error, CoordinateShift* shift = nullptr,
                                              const ProgressCallback& progress = ProgressCallback());
