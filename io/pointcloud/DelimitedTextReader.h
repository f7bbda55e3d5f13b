#pragma once

#include "io/pointcloud/DelimitedTextAnalysis.h"
#include "scene/PointCloud.h"

#include <QString>
#include <optional>

// Reads a whole delimited point file with the given columns. Bad, short and comment lines are
// skipped; colours are kept only when every point has them.
std::optional<PointCloud> readDelimitedPoints(const QString& path, const DelimitedImportOptions& options,
                                              QString* error);
