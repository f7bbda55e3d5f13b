#include "geometry/ParaboloidFit.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint64_t kRefineSamples = 20000;

double evaluate(const QuadricCoefficients& q, double x, double y)
{
    return q[0] * x * x + q[1] * x * y + q[2] * y * y + q[3] * x + q[4] * y + q[5];
}

}  // namespace

bool fitParaboloidAlongAxis(const PointCloud& cloud, const Vec3d& origin, const QVector3D& axis,
                            AxisQuadric& out, std::uint64_t maxPoints)
{
    if (axis.length() < 1e-9f) return false;
    const QVector3D w = axis.normalized();
    QVector3D u, v;
    makeOrthonormalBasis(w, u, v);
    const std::uint64_t n = cloud.pointCount();
    if (n < 6) return false;
    const std::uint64_t stride = (maxPoints != 0 && n > maxPoints) ? (n + maxPoints - 1) / maxPoints : 1;
    const QVector3D o{float(origin[0]), float(origin[1]), float(origin[2])};
    const float* const xyz = cloud.positions.constData();
    auto frameCoords = [&](std::uint64_t i, double& x, double& y, double& z) {
        const QVector3D d = QVector3D(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]) - o;
        x = double(QVector3D::dotProduct(d, u));
        y = double(QVector3D::dotProduct(d, v));
        z = double(QVector3D::dotProduct(d, w));
    };

    double m[36] = {};
    double rhs[6] = {};
    double umin = 1e30, umax = -1e30, vmin = 1e30, vmax = -1e30;
    std::uint64_t samples = 0;
    for (std::uint64_t i = 0; i < n; i += stride, ++samples) {
        double x, y, z;
        frameCoords(i, x, y, z);
        umin = std::min(umin, x);
        umax = std::max(umax, x);
        vmin = std::min(vmin, y);
        vmax = std::max(vmax, y);
        const double phi[6] = {x * x, x * y, y * y, x, y, 1.0};
        for (int r = 0; r < 6; ++r) {
            for (int k = r; k < 6; ++k) m[6 * r + k] += phi[r] * phi[k];
            rhs[r] += phi[r] * z;
        }
    }
    for (int r = 0; r < 6; ++r)
        for (int k = 0; k < r; ++k) m[6 * r + k] = m[6 * k + r];
    QuadricCoefficients q;
    if (!solveLinear6(m, rhs, q.data())) return false;

    double sum = 0.0;
    for (std::uint64_t i = 0; i < n; i += stride) {
        double x, y, z;
        frameCoords(i, x, y, z);
        const double e = z - evaluate(q, x, y);
        sum += e * e;
    }
    out.valid = true;
    out.axis = w;
    out.uAxis = u;
    out.vAxis = v;
    out.coefficients = q;
    out.rms = std::sqrt(sum / double(samples));
    out.uMin = umin;
    out.uMax = umax;
    out.vMin = vmin;
    out.vMax = vmax;
    return true;
}

ParaboloidFit fitParaboloidSurface(const PointCloud& cloud)
{
    ParaboloidFit fit;
    const std::size_t n = cloud.pointCount();
    if (n < 6) return fit;
    const CentroidCovariance cc = computeCentroidCovariance(cloud);
    const EigenDecomposition eig = jacobiEigen3(cc.covariance);
    const Vec3d& o = cc.centroid;

    // Axis choice over every point: the principal axis whose height fit is tightest.
    AxisQuadric current;
    double bestRms = 1e30;
    bool found = false;
    for (int k = 0; k < 3; ++k) {
        const QVector3D column(float(eig.vectors[k]), float(eig.vectors[3 + k]),
                               float(eig.vectors[6 + k]));
        AxisQuadric candidate;
        if (!fitParaboloidAlongAxis(cloud, o, column, candidate, 0)) continue;
        if (candidate.rms < bestRms) {
            bestRms = candidate.rms;
            current = candidate;
            found = true;
        }
    }
    if (!found) return fit;

    const QVector3D chosenAxis = current.axis;
    if (fitParaboloidAlongAxis(cloud, o, chosenAxis, current, kRefineSamples)) {
        const QVector3D w0 = current.axis, u0 = current.uAxis, v0 = current.vAxis;
        double a = 0.0, b = 0.0, f0 = current.rms, lambda = 0.001;
        const double h = 1e-4;
        AxisQuadric probe;
        auto rmsAt = [&](double ta, double tb, double& rms) {
            const QVector3D axis = w0 + float(ta) * u0 + float(tb) * v0;
            if (!fitParaboloidAlongAxis(cloud, o, axis, probe, kRefineSamples)) return false;
            rms = probe.rms;
            return true;
        };
        for (int iteration = 0; iteration < 20; ++iteration) {
            if (f0 <= 1e-12) break;
            double fpa, fma, fpb, fmb, fpp, fpm, fmp, fmm;
            if (!rmsAt(a + h, b, fpa) || !rmsAt(a - h, b, fma) || !rmsAt(a, b + h, fpb) ||
                !rmsAt(a, b - h, fmb) || !rmsAt(a + h, b + h, fpp) || !rmsAt(a + h, b - h, fpm) ||
                !rmsAt(a - h, b + h, fmp) || !rmsAt(a - h, b - h, fmm))
                break;
            const double faa = (fpa - 2.0 * f0 + fma) / 1e-8;
            const double fbb = (fpb - 2.0 * f0 + fmb) / 1e-8;
            const double fab = (fpp - fpm - fmp + fmm) / 4e-8;
            const double haa = faa + lambda * (std::fabs(faa) + 1.0);
            const double hbb = fbb + lambda * (std::fabs(fbb) + 1.0);
            const double det = haa * hbb - fab * fab;
            if (std::fabs(det) < 1e-12) break;
            const double ga = (fpa - fma) / 2e-4;
            const double gb = (fpb - fmb) / 2e-4;
            double da = -(hbb * ga - fab * gb) / det;
            double db = -(haa * gb - fab * ga) / det;
            const double length = std::hypot(da, db);
            if (length > 0.02) {
                da *= 0.02 / length;
                db *= 0.02 / length;
            }
            double candidateRms = 0.0;
            if (!rmsAt(a + da, b + db, candidateRms)) break;
            if (candidateRms < f0 - 1e-14) {
                current = probe;
                if (length < 1e-7) break;
                a += da;
                b += db;
                f0 = candidateRms;
                lambda = std::max(1e-9, 0.3 * lambda);
            } else {
                lambda *= 10.0;
                if (lambda > 1e8) break;
            }
        }
        AxisQuadric all;
        const QVector3D refinedAxis = current.axis;
        if (fitParaboloidAlongAxis(cloud, o, refinedAxis, all, 0)) current = all;
    }

    QuadricCoefficients q = current.coefficients;
    QVector3D w = current.axis;
    if (q[0] + q[2] < 0.0) {
        w = -w;
        for (double& c : q) c = -c;
    }
    fit.coefficients = q;
    const double A = q[0], B = q[1], C = q[2], D = q[3], E = q[4];
    const double S = 4.0 * A * C - B * B;
    // The tests are made on coefficients of the shape seen at the scale of its own extent (a
    // power of two, so exact): A, B, C grow with that scale and 4 A C - B^2 with its square, so a
    // mirror is judged alike in micrometres, millimetres and metres.
    const double extent = 0.5 * std::hypot(current.uMax - current.uMin, current.vMax - current.vMin);
    int exponent = 0;
    std::frexp(extent > 0.0 && std::isfinite(extent) ? extent : 1.0, &exponent);
    const double scale = std::ldexp(1.0, exponent);
    if (std::fabs(S) * scale * scale < 1e-12) return fit;

    fit.valid = true;
    fit.origin = QVector3D(float(o[0]), float(o[1]), float(o[2]));
    fit.axis = w;
    fit.uAxis = current.uAxis;
    fit.vAxis = current.vAxis;
    const double x0 = (B * E - 2.0 * C * D) / S;
    const double y0 = (B * D - 2.0 * A * E) / S;
    const double z0 = evaluate(q, x0, y0);
    fit.vertex = fit.origin + float(x0) * fit.uAxis + float(y0) * fit.vAxis + float(z0) * w;

    const double root = std::sqrt((A - C) * (A - C) + B * B);
    const double k1 = (A + C - root) / 2.0, k2 = (A + C + root) / 2.0;
    fit.elliptic = k1 * k2 > 0.0;
    fit.focalLength1 = std::fabs(k1) * scale > 1e-12 ? 1.0 / (4.0 * k1) : 0.0;
    fit.focalLength2 = std::fabs(k2) * scale > 1e-12 ? 1.0 / (4.0 * k2) : 0.0;
    fit.uMin = float(current.uMin);
    fit.uMax = float(current.uMax);
    fit.vMin = float(current.vMin);
    fit.vMax = float(current.vMax);

    const float* p = cloud.positions.constData();
    double sum = 0.0;
    float worst = 0.0f;
    for (std::size_t i = 0; i < n; ++i, p += 3) {
        const QVector3D d = QVector3D(p[0], p[1], p[2]) - fit.origin;
        const double x = double(QVector3D::dotProduct(d, fit.uAxis));
        const double y = double(QVector3D::dotProduct(d, fit.vAxis));
        const double height = double(QVector3D::dotProduct(d, w));
        const double fx = 2.0 * A * x + B * y + D, fy = 2.0 * C * y + B * x + E;
        const double e = (height - evaluate(q, x, y)) / std::sqrt(1.0 + fx * fx + fy * fy);
        sum += e * e;
        worst = std::max(worst, float(std::fabs(e)));
    }
    fit.rms = float(std::sqrt(sum / double(n)));
    fit.maxResidual = worst;
    return fit;
}
