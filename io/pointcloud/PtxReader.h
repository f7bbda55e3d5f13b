#pragma once

#include "scene/PointCloud.h"

#include <QString>

#include <optional>

// Leica PTX scan exports: every scan of the file, each moved into the common frame by its own
// 4x4 transform. Points recorded as 0 0 0 (no return) are left out; colours are kept when every
// point line carries x y z intensity r g b.
std::optional<PointCloud> readPtx(const QString& path, QString* error = nullptr);
