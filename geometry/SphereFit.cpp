#include "geometry/SphereFit.h"

#include <cmath>

double sphereResidualSum(const PointCloud& cloud, const SphereParameters& parameters)
{
    const std::size_t n = cloud.pointCount();
    const float* p = cloud.positions.constData();
    const double cx = parameters[0], cy = parameters[1], cz = parameters[2], r = parameters[3];
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i, p += 3) {
        const double dx = double(p[0]) - cx, dy = double(p[1]) - cy, dz = double(p[2]) - cz;
        const double e = std::sqrt(dx * dx + dy * dy + dz * dz) - r;
        sum += e * e;
    }
    return sum;
}
