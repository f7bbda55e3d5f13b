#include "geometry/FormDeviations.h"

#include <cfloat>

namespace {

QVector3D pointAt(const PointCloud& cloud, std::size_t i)
{
    const float* p = cloud.positions.constData() + 3 * i;
    return QVector3D(p[0], p[1], p[2]);
}

double axisDistance(const QVector3D& p, const QVector3D& origin, const QVector3D& direction)
{
    const QVector3D w = p - origin;
    const float t = QVector3D::dotProduct(w, direction);
    return double((w - t * direction).length());
}

}  // namespace

double planeDeviationRange(const PointCloud& cloud, const QVector3D& origin, const QVector3D& normal)
{
    double hi = -DBL_MAX, lo = DBL_MAX;
    const std::size_t n = cloud.pointCount();
    for (std::size_t i = 0; i < n; ++i) {
        const double d = QVector3D::dotProduct(pointAt(cloud, i) - origin, normal);
        if (d > hi) hi = d;
        if (d < lo) lo = d;
    }
    return hi - lo;
}

double maxAxisDistance(const PointCloud& cloud, const QVector3D& origin, const QVector3D& direction)
{
    double hi = 0.0;
    const std::size_t n = cloud.pointCount();
    for (std::size_t i = 0; i < n; ++i) {
        const double d = axisDistance(pointAt(cloud, i), origin, direction);
        if (d > hi) hi = d;
    }
    return hi;
}

double axisDistanceRange(const PointCloud& cloud, const QVector3D& origin, const QVector3D& direction)
{
    double hi = -DBL_MAX, lo = DBL_MAX;
    const std::size_t n = cloud.pointCount();
    for (std::size_t i = 0; i < n; ++i) {
        const double d = axisDistance(pointAt(cloud, i), origin, direction);
        if (d > hi) hi = d;
        if (d < lo) lo = d;
    }
    return hi - lo;
}
