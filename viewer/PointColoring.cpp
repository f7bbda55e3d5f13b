#include "viewer/PointColoring.h"

#include "geometry/ParallelFor.h"
#include "io/pointcloud/PointArrays.h"

#include <algorithm>

PointColoring pointColoringFor(const SceneObject& object)
{
    PointColoring c;
    if (!object.tol.has) c.toleranceState = 0;
    else c.toleranceState = tolerancePasses(object.tol, object.measured) ? 1 : 2;
    c.colorMode = object.colorMode;
    if (c.colorMode == 0 && !object.cloud.hasFullColors()) c.colorMode = 1;
    const QVector3D& lo = object.cloud.boundsMin;
    const QVector3D& hi = object.cloud.boundsMax;
    c.zMin = lo.z();
    c.zMax = hi.z();
    c.zRange = std::max(1e-6f, c.zMax - c.zMin);
    c.xMin = lo.x();
    c.yMin = lo.y();
    c.xRange = std::max(1e-6f, hi.x() - lo.x());
    c.yRange = std::max(1e-6f, hi.y() - lo.y());
    return c;
}

QVector3D pointColor(const PointCloud& cloud, const PointColoring& coloring, std::size_t index)
{
    float rgb[3];
    const std::uint8_t* colors = cloud.hasFullColors() ? cloud.colors.constData() : nullptr;
    PointColoring c = coloring;
    if (c.colorMode == 0 && colors == nullptr) c.colorMode = 1;
    pointColorInto(cloud.positions.constData(), colors, c, index, rgb);
    return QVector3D(rgb[0], rgb[1], rgb[2]);
}

void computeColorsRange(const SceneObject& object, const PointColoring& coloring, std::size_t begin,
                        std::size_t end, std::uint8_t* out)
{
    const float* positions = object.cloud.positions.constData();
    const std::uint8_t* colors =
        object.cloud.hasFullColors() ? object.cloud.colors.constData() : nullptr;
    PointColoring c = coloring;
    if (c.colorMode == 0 && colors == nullptr) c.colorMode = 1;
    for (std::size_t i = begin; i < end; ++i)
        pointColorBytesInto(positions, colors, c, i, out + kColorBytesPerPoint * i);
}

QVector<std::uint8_t> computeColors(const SceneObject& object, bool* outOfMemory)
{
    if (outOfMemory) *outOfMemory = false;
    const std::size_t n = object.cloud.pointCount();
    if (n == 0) return {};
    // Every element is written below.
    QVector<std::uint8_t> out = pointarrays::uninitialisedArray<std::uint8_t>(qsizetype(kColorBytesPerPoint * n));
    if (out.isEmpty()) {
        if (outOfMemory) *outOfMemory = true;
        return out;
    }
    const PointColoring coloring = pointColoringFor(object);
    std::uint8_t* data = out.data();
    parallelFor(n, [&](std::size_t begin, std::size_t end) {
        computeColorsRange(object, coloring, begin, end, data);
    });
    return out;
}
