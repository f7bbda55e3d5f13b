#include "io/pointcloud/LoaderRegistry.h"

#include "io/pointcloud/DelimitedTextAnalysis.h"
#include "io/pointcloud/DelimitedTextReader.h"
#include "io/pointcloud/ObjVertexReader.h"
#include "io/pointcloud/PcdReader.h"
#include "io/pointcloud/PlyReader.h"
#include "io/pointcloud/PtxReader.h"
#include "io/pointcloud/XitPointScan.h"

#include <QFileInfo>

const QList<LoaderEntry>& registry()
{
    // One row per format, in the order the open-file filter lists them; no two rows share an
    // extension.
    static const QList<LoaderEntry> table = {
        {QStringLiteral("PLY"), {QStringLiteral("ply")},
         [](const QString& path, QString* error, CoordinateShift* shift, const ProgressCallback& progress) {
             return readPly(path, error, progress, shift);
         }},
        {QStringLiteral("PCD"), {QStringLiteral("pcd")}, readPcd},
        {QStringLiteral("Leica PTX"), {QStringLiteral("ptx")}, readPtx},
        {QStringLiteral("OBJ vertices"), {QStringLiteral("obj")}, readObjVertices},
        {QStringLiteral("XYZ/CSV/TXT"),
         {QStringLiteral("xyz"), QStringLiteral("pts"), QStringLiteral("csv"), QStringLiteral("txt")},
         readDelimitedText},
        // Session points are bounded well below the coordinates a float rounds, so nothing is
        // ever subtracted from them.
        {QStringLiteral("Spatial Analyzer session"), {QStringLiteral("xit")},
         [](const QString& path, QString* error, CoordinateShift*, const ProgressCallback& progress) {
             return readXitPoints(path, error, progress);
         }},
    };
    return table;
}

std::optional<PointCloud> loadPointCloud(const QString& path, QString* error, const ProgressCallback& progress,
                                         CoordinateShift* shift)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const LoaderEntry& row : registry())
        if (row.extensions.contains(suffix)) return row.loader(path, error, shift, progress);
    if (error) *error = QStringLiteral("Unsupported format: .%1").arg(suffix);
    return std::nullopt;
}

std::optional<PointCloud> readDelimitedText(const QString& path, QString* error, CoordinateShift* shift,
                                           const ProgressCallback& progress)
{
    const DelimitedLayout layout = detectDelimitedLayout(path, 0, error);
    if (layout.columnCount < 1) return std::nullopt;
    // Taken without asking anyone, so the columns must be unambiguous: x, y and z need three
    // columns, and a header that names them otherwise is not overruled.
    if (layout.columnCount < 3) {
        if (error) *error = QStringLiteral("Need at least 3 columns (x, y, z), found %1").arg(layout.columnCount);
        return std::nullopt;
    }
    const QString conflict = delimitedColumnConflict(layout);
    if (!conflict.isEmpty()) {
        if (error) *error = conflict;
        return std::nullopt;
    }
    return readDelimitedPoints(path, layout.options, error, shift, progress);
}
