#pragma once

#include "io/pointcloud/CoordinateShift.h"
#include "io/pointcloud/ReadProgress.h"
#include "scene/PointCloud.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <optional>

// Reads one file; no cloud on failure, with a short English message in *error when given.
// `shift` (may be null) is what the import subtracts from every point before it becomes a float;
// `progress` hears of the bytes read and can stop the read ("Cancelled").
using PointCloudLoader = std::function<std::optional<PointCloud>(const QString& path, QString* error,
                                                                 CoordinateShift* shift, const ProgressCallback& progress)>;

struct LoaderEntry {
    QString displayName;     // as shown in the open-file filter
    QStringList extensions;  // lower case, without the dot
    PointCloudLoader loader;
};

// The point-cloud formats the program reads, in the order of the open-file filter.
const QList<LoaderEntry>& registry();

// Picks the reader by the file's lower-cased suffix and hands it the callback.
std::optional<PointCloud> loadPointCloud(const QString& path, QString* error,
                                         const ProgressCallback& progress = ProgressCallback(),
                                         CoordinateShift* shift = nullptr);

// The registry's delimited-text loader: analyses the file and reads it with the columns found.
std::optional<PointCloud> readDelimitedText(const QString& path, QString* error, CoordinateShift* shift = nullptr,
                                           const ProgressCallback& progress = ProgressCallback());
