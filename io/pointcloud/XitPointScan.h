#pragma once

#include "io/pointcloud/ReadProgress.h"
#include "scene/PointCloud.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The named points of a session file (.xit), found without following its object structure: every
// short point-like string item is a candidate, with its coordinates at one of two fixed distances
// behind the name, chosen by a vote over all candidates.
std::optional<PointCloud> readXitPoints(const QString& path, QString* error = nullptr,
                                        const ProgressCallback& progress = ProgressCallback());
// The same scan over bytes already in memory.
std::optional<PointCloud> scanXitPoints(const QByteArray& bytes, QString* error = nullptr);
