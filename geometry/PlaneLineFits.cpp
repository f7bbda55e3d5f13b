#include "geometry/PlaneLineFits.h"

#include "geometry/LinearAlgebra.h"

#include <algorithm>
#include <cmath>

namespace {

QVector3D eigenColumn(const EigenDecomposition& e, int k)
{
    return QVector3D(float(e.vectors[k]), float(e.vectors[3 + k]), float(e.vectors[6 + k]));
}

QVector3D toFloat(const Vec3d& v) { return QVector3D(float(v[0]), float(v[1]), float(v[2])); }

}  // namespace

PlaneFit fitPlanePca(const PointCloud& cloud)
{
    PlaneFit fit;
    const std::size_t n = cloud.pointCount();
    if (n < 3) return fit;
    const CentroidCovariance cc = computeCentroidCovariance(cloud);
    const EigenDecomposition eig = jacobiEigen3(cc.covariance);

    // Equal eigenvalues keep the lower column.
    int k = eig.values[0] > eig.values[1] ? 1 : 0;
    if (eig.values[k] > eig.values[2]) k = 2;
    const QVector3D column = eigenColumn(eig, k);
    if (column.length() < 1e-9f) return fit;

    const QVector3D normal = column.normalized();
    const QVector3D c = toFloat(cc.centroid);
    const float nx = normal.x(), ny = normal.y(), nz = normal.z();
    const float cx = c.x(), cy = c.y(), cz = c.z();
    const float* p = cloud.positions.constData();
    double sum = 0.0;
    float worst = 0.0f;
    for (std::size_t i = 0; i < n; ++i, p += 3) {
        const float d = (p[0] - cx) * nx + (p[1] - cy) * ny + (p[2] - cz) * nz;
        sum += double(d) * double(d);
        worst = std::max(worst, std::fabs(d));
    }
    fit.valid = true;
    fit.normal = normal;
    fit.centroid = c;
    fit.rms = float(std::sqrt(sum / double(n)));
    fit.maxDistance = worst;
    return fit;
}

LineFit fitLinePca(const PointCloud& cloud)
{
    LineFit fit;
    const std::size_t n = cloud.pointCount();
    if (n < 2) return fit;
    const CentroidCovariance cc = computeCentroidCovariance(cloud);
    const EigenDecomposition eig = jacobiEigen3(cc.covariance);

    int k = eig.values[1] > eig.values[0] ? 1 : 0;
    if (eig.values[2] > eig.values[k]) k = 2;
    const QVector3D column = eigenColumn(eig, k);
    if (column.length() < 1e-9f) return fit;

    const QVector3D dir = column.normalized();
    const QVector3D c = toFloat(cc.centroid);
    const float* const base = cloud.positions.constData();

    float tmin = 1e30f, tmax = -1e30f;
    const float* p = base;
    for (std::size_t i = 0; i < n; ++i, p += 3) {
        const float t = QVector3D::dotProduct(QVector3D(p[0], p[1], p[2]) - c, dir);
        tmin = std::min(tmin, t);
        tmax = std::max(tmax, t);
    }

    double sum = 0.0;
    float worst = 0.0f;
    p = base;
    for (std::size_t i = 0; i < n; ++i, p += 3) {
        const QVector3D q(p[0], p[1], p[2]);
        const float t = QVector3D::dotProduct(q - c, dir);
        const float d = (q - (c + t * dir)).length();
        sum += double(d) * double(d);
        worst = std::max(worst, d);
    }
    fit.valid = true;
    fit.point = c;
    fit.direction = dir;
    fit.start = c + tmin * dir;
    fit.end = c + tmax * dir;
    fit.rms = float(std::sqrt(sum / double(n)));
    fit.maxDistance = worst;
    return fit;
}
