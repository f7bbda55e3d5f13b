#include "geometry/ConeCost.h"

#include <cmath>

double coneCost(const QVector3D& d0, const QVector3D& e1, const QVector3D& e2,
                const PointCloud& cloud, const ConeParameters& parameters)
{
    const QVector3D axis = (d0 + float(parameters[3]) * e1 + float(parameters[4]) * e2).normalized();
    const double c = std::cos(parameters[5]);
    const double s = std::sin(parameters[5]);
    const std::size_t n = cloud.pointCount();
    if (n == 0) return 0.0;
    const QVector3D apex{float(parameters[0]), float(parameters[1]), float(parameters[2])};
    const float* p = cloud.positions.constData();
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i, p += 3) {
        const QVector3D w = QVector3D(p[0], p[1], p[2]) - apex;
        const float h = QVector3D::dotProduct(w, axis);
        const float r = (w - h * axis).length();
        const double e = double(r) * c - double(h) * s;
        sum += e * e;
    }
    return sum;
}
