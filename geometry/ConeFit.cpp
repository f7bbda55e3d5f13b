#include "geometry/ConeFit.h"
#include "geometry/Double3.h"

#include "geometry/ConeCost.h"
#include "geometry/LinearAlgebra.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwoPi = 6.28318530717958647692;
constexpr double kMinHalfAngle = 0.001;
constexpr double kMaxHalfAngle = 1.5697963267948967;  // pi/2 - 0.001
constexpr int kMaxIterations = 40;

QVector3D pointAt(const float* xyz, std::size_t i) { return QVector3D(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]); }

// A unit vector is left as it is, so an eigenvector already normalised keeps its last bits.
QVector3D unitOrSelf(const QVector3D& a)
{
    const float len = a.length();
    return std::fabs(len - 1.0f) <= 1e-5f ? a : a / len;
}

struct AxisCandidate {
    QVector3D axis;
    double slope = 0.0;      // radius gained per unit of height
    double intercept = 0.0;  // radius at the centroid's height
};

// Fits r = t h + b along `axis` through `centre`; false when the heights do not spread or the
// radius does not change with them. `score` is the rms of that line fit.
bool radiusLine(const float* xyz, std::size_t n, const QVector3D& centre, const QVector3D& axis,
                AxisCandidate& out, double& score)
{
    double sh = 0.0, shh = 0.0, sr = 0.0, shr = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const QVector3D d = pointAt(xyz, i) - centre;
        const float h = QVector3D::dotProduct(d, axis);
        const double r = double((d - h * axis).length());
        sh += h;
        shh += double(h) * double(h);
        sr += r;
        shr += double(h) * r;
    }
    const double count = double(n);
    const double det = count * shh - sh * sh;
    if (std::fabs(det) < 1e-12) return false;
    const double t = (count * shr - sr * sh) / det;
    const double b = (sr - t * sh) / count;
    if (std::fabs(t) < 1e-6) return false;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const QVector3D d = pointAt(xyz, i) - centre;
        const float h = QVector3D::dotProduct(d, axis);
        const double e = double((d - h * axis).length()) - (t * h + b);
        sum += e * e;
    }
    score = std::sqrt(sum / count);
    out = {axis, t, b};
    return true;
}

// The refinement works in double: with the residuals in single precision the fit stops 50 to 250
// times farther from the certified least-squares cones than the float rounding of the stored
// points alone allows.
D3 pointD(const float* xyz, std::size_t i) { return ::pointAt(xyz + 3 * i); }

struct ConeReference {
    D3 a0, u, v;  // start axis and the basis its tilts are taken in
};

D3 axisOf(const ConeReference& ref, const ConeParameters& p)
{
    const D3 a = ref.a0 + p[3] * ref.u + p[4] * ref.v;
    return (1.0 / norm(a)) * a;
}

// Sum of the squared residuals r cos(theta) - h sin(theta).
double coneCostD(const ConeReference& ref, const float* xyz, std::size_t n, const ConeParameters& p)
{
    const D3 axis = axisOf(ref, p);
    const D3 apex{p[0], p[1], p[2]};
    const double c = std::cos(p[5]), s = std::sin(p[5]);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const D3 d = pointD(xyz, i) - apex;
        const double h = dot(d, axis);
        const double e = norm(d - h * axis) * c - h * s;
        sum += e * e;
    }
    return sum;
}

}  // namespace

ConeFit fitConeSurface(const PointCloud& cloud)
{
    ConeFit fit;
    const std::size_t n = cloud.pointCount();
    if (n < 4) return fit;
    const float* const xyz = cloud.positions.constData();

    const CentroidCovariance cc = computeCentroidCovariance(cloud);
    const QVector3D centre(float(cc.centroid[0]), float(cc.centroid[1]), float(cc.centroid[2]));
    const EigenDecomposition eigen = jacobiEigen3(cc.covariance);
    AxisCandidate best;
    double bestScore = 1e30;
    bool found = false;
    for (int k = 0; k < 3; ++k) {
        QVector3D a(float(eigen.vectors[k]), float(eigen.vectors[3 + k]), float(eigen.vectors[6 + k]));
        if (a.length() < 1e-9f) continue;
        a = unitOrSelf(a);
        AxisCandidate candidate;
        double score = 0.0;
        if (!radiusLine(xyz, n, centre, a, candidate, score)) continue;
        if (score < bestScore) {
            bestScore = score;
            best = candidate;
            found = true;
        }
    }
    if (!found) return fit;

    // The apex is where the fitted radius reaches 0; the axis is turned so that the points lie
    // on its positive side, towards the opening.
    QVector3D a = best.axis;
    const QVector3D apex0 = centre + float(-best.intercept / best.slope) * a;
    double side = 0.0;
    for (std::size_t i = 0; i < n; ++i) side += double(QVector3D::dotProduct(pointAt(xyz, i) - apex0, a));
    if (side < 0.0) a = -a;
    ConeReference ref;
    {
        const QVector3D a0 = unitOrSelf(a);
        QVector3D u, v;
        makeOrthonormalBasis(a0, u, v);
        ref = {widen(a0), widen(u), widen(v)};
    }
    ConeParameters params{double(apex0.x()), double(apex0.y()), double(apex0.z()), 0.0, 0.0,
                          std::clamp(std::atan(std::fabs(best.slope)), kMinHalfAngle, kMaxHalfAngle)};
    double cost = coneCostD(ref, xyz, n, params);
    double lambda = 1e-4;

    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
        const D3 axis = axisOf(ref, params);
        const double c = std::cos(params[5]), s = std::sin(params[5]);
        const D3 apex{params[0], params[1], params[2]};
        double jtj[36] = {};
        double rhs[6] = {};
        for (std::size_t i = 0; i < n; ++i) {
            const D3 d = pointD(xyz, i) - apex;
            const double h = dot(d, axis);
            const D3 radial = d - h * axis;
            const double r = norm(radial);
            if (r < 1e-9) continue;
            const D3 e = (1.0 / r) * radial;
            const double f = r * c - h * s;
            const double row[6] = {
                axis.x * s - e.x * c,
                axis.y * s - e.y * c,
                axis.z * s - e.z * c,
                -h * c * dot(ref.u, e) - s * dot(ref.u, d),
                -h * c * dot(ref.v, e) - s * dot(ref.v, d),
                -r * s - h * c,
            };
            for (int p = 0; p < 6; ++p) {
                for (int q = 0; q < 6; ++q) jtj[6 * p + q] += row[p] * row[q];
                rhs[p] -= row[p] * f;
            }
        }
        for (int p = 0; p < 6; ++p) jtj[7 * p] += lambda;
        double step[6];
        if (!solveLinear6(jtj, rhs, step)) break;
        ConeParameters trial = params;
        for (int p = 0; p < 6; ++p) trial[std::size_t(p)] += step[p];
        trial[5] = std::clamp(trial[5], kMinHalfAngle, kMaxHalfAngle);
        const double trialCost = coneCostD(ref, xyz, n, trial);
        if (trialCost < cost) {
            const double decrease = cost - trialCost;
            params = trial;
            cost = trialCost;
            if ((trialCost + 1.0) * 1e-12 > decrease) break;
            lambda = std::max(1e-9, 0.3 * lambda);
        } else {
            lambda *= 10.0;
            if (lambda > 1e8) break;
        }
    }

    const D3 axis = axisOf(ref, params);
    const D3 apex{params[0], params[1], params[2]};
    const double c = std::cos(params[5]), s = std::sin(params[5]);
    double sum = 0.0, worst = 0.0, lo = 1e300, hi = -1e300;
    for (std::size_t i = 0; i < n; ++i) {
        const D3 d = pointD(xyz, i) - apex;
        const double h = dot(d, axis);
        const double e = norm(d - h * axis) * c - h * s;
        sum += e * e;
        worst = std::max(worst, std::fabs(e));
        lo = std::min(lo, h);
        hi = std::max(hi, h);
    }
    // Held at the narrowest angle the points ask for a cylinder, not a cone: the apex would lie
    // a thousand radii or more away and mean nothing, so there is no cone to report.
    fit.valid = std::isfinite(sum) && std::isfinite(apex.x + apex.y + apex.z) && params[5] > kMinHalfAngle;
    if (!fit.valid) return fit;
    fit.apex = narrow(apex);
    fit.axis = narrow(axis);
    fit.halfAngle = float(params[5]);
    fit.rms = float(std::sqrt(sum / double(n)));
    fit.maxResidual = float(worst);
    fit.minHeight = float(lo);
    fit.maxHeight = float(hi);
    return fit;
}

PointCloud buildConeVisual(const ConeFit& cone)
{
    PointCloud out;
    const bool upwards = std::fabs(cone.maxHeight) >= std::fabs(cone.minHeight);
    const double start = upwards ? 0.0 : double(cone.minHeight);
    const double end = upwards ? double(cone.maxHeight) : 0.0;
    const double length = end - start;
    if (!(length >= 1e-9)) return out;
    QVector3D u, v;
    makeOrthonormalBasis(cone.axis, u, v);
    const double tanTheta = std::tan(double(cone.halfAngle));
    const auto ringPoint = [&](double z, int m) {
        const double phi = kTwoPi * m / 48.0;
        const QVector3D centre = cone.apex + float(z) * cone.axis;
        const float radius = float(std::fabs(z) * tanTheta);
        return centre + radius * (float(std::cos(phi)) * u + float(std::sin(phi)) * v);
    };
    const auto push = [&out](const QVector3D& p) { out.positions << p.x() << p.y() << p.z(); };
    for (int k = 0; k <= 6; ++k) {
        const double z = start + k * length / 6.0;
        for (int m = 0; m < 48; ++m) {
            push(ringPoint(z, m));
            push(ringPoint(z, m + 1));
        }
    }
    const double farEnd = upwards ? end : start;
    for (int m = 0; m < 48; ++m) {
        push(cone.apex);
        push(ringPoint(farEnd, m));
    }
    out.colors.resize(out.positions.size());
    for (qsizetype i = 0; i < out.colors.size(); i += 3) {
        out.colors[i] = 255;
        out.colors[i + 1] = 170;
        out.colors[i + 2] = 0;
    }
    out.updateBounds();
    return out;
}
