#include "geometry/CylinderFit.h"

#include "geometry/CircleFit.h"
#include "geometry/LinearAlgebra.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

struct AxisFrame {
    QVector3D point;
    QVector3D direction;
};

AxisFrame frameOf(const CylinderReference& ref, const CylinderParameters& p)
{
    const QVector3D dir = (ref.d0 + float(p[2]) * ref.e1 + float(p[3]) * ref.e2).normalized();
    const QVector3D point = ref.centroid + float(p[0]) * ref.e1 + float(p[1]) * ref.e2;
    return {point, dir};
}

// Distance of q from the axis through `point` along the unit `dir`, single precision.
inline float axisDistance(const QVector3D& q, const QVector3D& point, const QVector3D& dir)
{
    const QVector3D v = q - point;
    const float s = QVector3D::dotProduct(v, dir);
    return (v - s * dir).length();
}

inline QVector3D pointAt(const float* p) { return QVector3D(p[0], p[1], p[2]); }

}  // namespace

double cylinderCost(const CylinderReference& reference, const QVector<QVector3D>& points,
                    const CylinderParameters& parameters)
{
    const AxisFrame f = frameOf(reference, parameters);
    const double r = parameters[4];
    double sum = 0.0;
    for (const QVector3D& q : points) {
        const double e = double(axisDistance(q, f.point, f.direction)) - r;
        sum += e * e;
    }
    return sum;
}

void refineCylinderLm(const PointCloud& cloud, const std::vector<std::uint8_t>& inliers,
                      QVector3D& axisPoint, QVector3D& axisDirection, double& radius)
{
    const std::size_t n = cloud.pointCount();
    const float* xyz = cloud.positions.constData();
    QVector<QVector3D> used;
    used.reserve(qsizetype(n));
    for (std::size_t i = 0; i < n; ++i)
        if (inliers.empty() || (i < inliers.size() && inliers[i] != 0)) used.append(pointAt(xyz + 3 * i));
    if (used.size() < 6) return;

    float sx = 0.0f, sy = 0.0f, sz = 0.0f;
    for (const QVector3D& q : used) {
        sx += q.x();
        sy += q.y();
        sz += q.z();
    }
    const float count = float(used.size());
    CylinderReference ref;
    ref.centroid = QVector3D(sx / count, sy / count, sz / count);
    ref.d0 = axisDirection.normalized();
    makeOrthonormalBasis(ref.d0, ref.e1, ref.e2);

    CylinderParameters x = {double(QVector3D::dotProduct(axisPoint - ref.centroid, ref.e1)),
                            double(QVector3D::dotProduct(axisPoint - ref.centroid, ref.e2)), 0.0,
                            0.0, radius};
    double lambda = 1e-4;
    double cost = cylinderCost(ref, used, x);

    for (int iteration = 0; iteration < 30; ++iteration) {
        const AxisFrame f = frameOf(ref, x);
        double jtj[25] = {};
        double g[5] = {};
        for (const QVector3D& q : used) {
            const QVector3D v = q - f.point;
            const float s = QVector3D::dotProduct(v, f.direction);
            const QVector3D w = v - s * f.direction;
            const float dist = w.length();
            if (dist < 1e-9f) continue;
            const QVector3D nrm = w / dist;
            const float n1 = QVector3D::dotProduct(nrm, ref.e1);
            const float n2 = QVector3D::dotProduct(nrm, ref.e2);
            const double rho = double(dist) - x[4];
            const double j[5] = {-double(n1), -double(n2), -double(s * n1), -double(s * n2), -1.0};
            for (int r = 0; r < 5; ++r) {
                for (int c = r; c < 5; ++c) jtj[5 * r + c] += j[r] * j[c];
                g[r] -= j[r] * rho;
            }
        }
        for (int r = 0; r < 5; ++r)
            for (int c = 0; c < r; ++c) jtj[5 * r + c] = jtj[5 * c + r];
        for (int k = 0; k < 5; ++k) jtj[6 * k] += lambda;
        double step[5];
        if (!solveLinear5Dense(jtj, g, step)) break;

        CylinderParameters candidate = x;
        for (int k = 0; k < 5; ++k) candidate[k] += step[k];
        const double candidateCost = cylinderCost(ref, used, candidate);
        if (candidateCost < cost) {
            const double decrease = cost - candidateCost;
            x = candidate;
            if (decrease < (candidateCost + 1.0) * 1e-12) break;
            cost = candidateCost;
            lambda = std::max(1e-9, 0.3 * lambda);
        } else {
            lambda *= 10.0;
            if (lambda > 1e6) break;
        }
    }

    const AxisFrame f = frameOf(ref, x);
    axisPoint = f.point;
    axisDirection = f.direction;
    radius = x[4];
}

CylinderFit fitCylinderRobust(const PointCloud& cloud)
{
    CylinderFit fit;
    const std::size_t n = cloud.pointCount();
    if (n < 6) return fit;
    const CentroidCovariance cc = computeCentroidCovariance(cloud);
    const EigenDecomposition eig = jacobiEigen3(cc.covariance);
    const QVector3D c(float(cc.centroid[0]), float(cc.centroid[1]), float(cc.centroid[2]));
    const float* const xyz = cloud.positions.constData();

    std::vector<double> u(n), v(n);
    std::vector<std::uint8_t> mask, bestMask;
    bool found = false;
    std::size_t bestInliers = 0;
    double bestRms = std::numeric_limits<double>::max();
    double bestTau = 0.0, bestCu = 0.0, bestCv = 0.0, bestR = 0.0;
    QVector3D bestAxis, bestE1, bestE2;

    for (int k = 0; k < 3; ++k) {
        const QVector3D column(float(eig.vectors[k]), float(eig.vectors[3 + k]),
                               float(eig.vectors[6 + k]));
        if (column.length() < 1e-9f) continue;
        const QVector3D axis = column.normalized();
        QVector3D e1, e2;
        makeOrthonormalBasis(axis, e1, e2);
        for (std::size_t i = 0; i < n; ++i) {
            const QVector3D d = pointAt(xyz + 3 * i) - c;
            u[i] = double(QVector3D::dotProduct(d, e1));
            v[i] = double(QVector3D::dotProduct(d, e2));
        }
        double cu = 0, cv = 0, r = 0, rms = 0;
        if (!fitCircle2DRansac(u, v, cu, cv, r, mask, rms)) continue;
        // A wrong axis can fit a small circle to a handful of points with a tiny rms: the
        // circle that explains the most points wins, the rms only breaks ties.
        const std::size_t inliers = std::size_t(std::count(mask.begin(), mask.end(), 1));
        if (found && (inliers < bestInliers || (inliers == bestInliers && !(rms < bestRms))))
            continue;
        const auto [umin, umax] = std::minmax_element(u.begin(), u.end());
        const auto [vmin, vmax] = std::minmax_element(v.begin(), v.end());
        found = true;
        bestInliers = inliers;
        bestRms = rms;
        bestTau = std::max(1e-6, 0.01 * std::hypot(*umax - *umin, *vmax - *vmin));
        bestCu = cu;
        bestCv = cv;
        bestR = r;
        bestAxis = axis;
        bestE1 = e1;
        bestE2 = e2;
        bestMask.swap(mask);
    }
    if (!found) return fit;

    QVector3D axisDir = bestAxis;
    QVector3D axisPoint = c + float(bestCu) * bestE1 + float(bestCv) * bestE2;
    double radius = bestR;
    std::vector<std::uint8_t>& current = bestMask;
    std::vector<std::uint8_t>& next = mask;
    next.assign(n, 0);

    for (int pass = 0; pass < 4; ++pass) {
        refineCylinderLm(cloud, current, axisPoint, axisDir, radius);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const float dist = axisDistance(pointAt(xyz + 3 * i), axisPoint, axisDir);
            const bool in = std::fabs(double(dist) - radius) < bestTau;
            next[i] = in ? 1 : 0;
            kept += in ? 1 : 0;
        }
        if (kept < 6 || next == current) break;
        current.swap(next);
    }

    double sum = 0.0;
    float worst = 0.0f;
    std::size_t counted = 0;
    const float r = float(radius);
    for (std::size_t i = 0; i < n; ++i) {
        if (!current.empty() && current[i] == 0) continue;
        const float e = axisDistance(pointAt(xyz + 3 * i), axisPoint, axisDir) - r;
        sum += double(e) * double(e);
        worst = std::max(worst, std::fabs(e));
        ++counted;
    }
    fit.valid = true;
    fit.axisPoint = axisPoint;
    fit.axisDirection = axisDir;
    fit.radius = r;
    fit.rms = float(std::sqrt(sum / double(counted ? counted : n)));
    fit.maxResidual = worst;
    return fit;
}
