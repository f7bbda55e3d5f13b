#include "io/pointcloud/ImportGeometry.h"

void scaleCloud(PointCloud& cloud, double factor)
{
    const float f = float(factor);
    float* p = cloud.positions.data();
    const qsizetype n = cloud.positions.size();
    for (qsizetype i = 0; i < n; ++i) p[i] *= f;
    if (n >= 3) cloud.updateBounds();
}

PointCloud cloudFromCadArrays(double factor, const QVector<float>& coordinates,
                              const QVector<std::uint8_t>& colors)
{
    PointCloud cloud;
    cloud.positions.resize(coordinates.size());
    const float* in = coordinates.constData();
    float* out = cloud.positions.data();
    for (qsizetype i = 0; i < coordinates.size(); ++i) out[i] = float(double(in[i]) * factor);
    if (colors.size() == coordinates.size()) cloud.colors = colors;
    if (cloud.pointCount() > 0) cloud.updateBounds();
    return cloud;
}
