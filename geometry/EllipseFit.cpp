#include "geometry/EllipseFit.h"

#include "geometry/LinearAlgebra.h"
#include "geometry/PlaneLineFits.h"

#include <QVector>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kOutlineSegments = 720;
constexpr double kTwoPi = 6.28318530717958647692;

struct Vec2 {
    double x, y;
};

// Eigenvector of the 2x2 form [[A, B/2], [B/2, C]] for the eigenvalue lambda.
Vec2 conicAxis(double A, double B, double C, double lambda)
{
    if (std::fabs(B) >= 1e-12) {
        if (std::fabs(B) > std::fabs(2.0 * (A - lambda))) return {B, 2.0 * (lambda - A)};
        return {2.0 * (lambda - C), B};
    }
    return std::fabs(lambda - C) > std::fabs(lambda - A) ? Vec2{1.0, 0.0} : Vec2{0.0, 1.0};
}

}  // namespace

EllipseFit fitEllipseInPlane(const PointCloud& cloud)
{
    EllipseFit fit;
    const std::size_t n = cloud.pointCount();
    if (n < 5) return fit;
    const PlaneFit plane = fitPlanePca(cloud);
    if (!plane.valid) return fit;
    QVector3D u, v;
    makeOrthonormalBasis(plane.normal, u, v);
    const QVector3D c = plane.centroid;
    const float* const xyz = cloud.positions.constData();
    auto planeCoords = [&](std::size_t i, double& x, double& y) {
        const QVector3D d = QVector3D(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]) - c;
        x = double(QVector3D::dotProduct(d, u));
        y = double(QVector3D::dotProduct(d, v));
    };

    // The conic's coefficients scale with the inverse square of the coordinates, so absolute
    // thresholds on them would reject a large ellipse in a fine unit. Working in coordinates
    // divided by a power of two near the spread is exact and makes every test relative.
    double spread = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double x, y;
        planeCoords(i, x, y);
        spread += x * x + y * y;
    }
    spread = std::sqrt(spread / double(n));
    if (!(spread > 0.0) || !std::isfinite(spread)) return fit;
    int exponent = 0;
    std::frexp(spread, &exponent);
    const double scale = std::ldexp(1.0, exponent);
    const double inv = std::ldexp(1.0, -exponent);

    double m[25] = {};
    double rhs[5] = {};
    for (std::size_t i = 0; i < n; ++i) {
        double x, y;
        planeCoords(i, x, y);
        x *= inv;
        y *= inv;
        const double phi[5] = {x * x, x * y, y * y, x, y};
        for (int r = 0; r < 5; ++r) {
            for (int k = r; k < 5; ++k) m[5 * r + k] += phi[r] * phi[k];
            rhs[r] += phi[r];
        }
    }
    for (int r = 0; r < 5; ++r)
        for (int k = 0; k < r; ++k) m[5 * r + k] = m[5 * k + r];
    if (!solveLinear5(m, rhs)) return fit;
    const double A = rhs[0], B = rhs[1], C = rhs[2], D = rhs[3], E = rhs[4];

    const double det = A * C - B * B / 4.0;
    if (std::fabs(det) < 1e-12) return fit;

    const double s = std::sqrt((A - C) * (A - C) + B * B);
    const double lambda1 = (A + C - s) / 2.0;
    const double lambda2 = (A + C + s) / 2.0;
    Vec2 a1 = conicAxis(A, B, C, lambda1);
    Vec2 a2 = conicAxis(A, B, C, lambda2);
    // A circle (B ~ 0, A == C) has every direction as an axis; the coordinate rule alone would
    // pick the same one twice and draw the ellipse as a segment.
    if (a1.x == a2.x && a1.y == a2.y) a2 = {a1.y, a1.x};
    const double l1 = std::hypot(a1.x, a1.y), l2 = std::hypot(a2.x, a2.y);
    if (l1 < 1e-12 || l2 < 1e-12) return fit;
    a1 = {a1.x / l1, a1.y / l1};
    a2 = {a2.x / l2, a2.y / l2};

    const double x0 = (B * E / 4.0 - C * D / 2.0) / det;
    const double y0 = (B * D / 4.0 - A * E / 2.0) / det;
    const double k = 1.0 - (A * x0 * x0 + B * x0 * y0 + C * y0 * y0 + D * x0 + E * y0);
    if (k / lambda1 <= 0.0 || k / lambda2 <= 0.0 || !std::isfinite(k / lambda1) ||
        !std::isfinite(k / lambda2))
        return fit;
    const double r1 = std::sqrt(k / lambda1) * scale;
    const double r2 = std::sqrt(k / lambda2) * scale;

    const bool secondIsMajor = r2 > r1;
    const Vec2 major = secondIsMajor ? a2 : a1;
    const Vec2 minor = secondIsMajor ? a1 : a2;
    fit.valid = true;
    fit.centre = c + float(x0 * scale) * u + float(y0 * scale) * v;
    fit.normal = plane.normal;
    fit.majorAxis = (float(major.x) * u + float(major.y) * v).normalized();
    fit.minorAxis = (float(minor.x) * u + float(minor.y) * v).normalized();
    fit.semiMajor = float(secondIsMajor ? r2 : r1);
    fit.semiMinor = float(secondIsMajor ? r1 : r2);

    QVector<QVector3D> outline(kOutlineSegments + 1);
    for (int j = 0; j <= kOutlineSegments; ++j) {
        const float t = float(j * kTwoPi / kOutlineSegments);
        outline[j] = fit.centre + (fit.semiMajor * std::cos(t)) * fit.majorAxis +
                     (fit.semiMinor * std::sin(t)) * fit.minorAxis;
    }
    QVector<QVector3D> edge(kOutlineSegments);
    QVector<float> edgeLength2(kOutlineSegments);
    for (int j = 0; j < kOutlineSegments; ++j) {
        edge[j] = outline[j + 1] - outline[j];
        edgeLength2[j] = QVector3D::dotProduct(edge[j], edge[j]);
    }
    double sum = 0.0;
    float worst = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const QVector3D p(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
        float best = 1e30f;
        for (int j = 0; j < kOutlineSegments; ++j) {
            const QVector3D w = p - outline[j];
            float tau = edgeLength2[j] > 0.0f ? QVector3D::dotProduct(w, edge[j]) / edgeLength2[j] : 0.0f;
            tau = std::clamp(tau, 0.0f, 1.0f);
            best = std::min(best, (p - (outline[j] + tau * edge[j])).length());
        }
        sum += double(best) * double(best);
        worst = std::max(worst, best);
    }
    fit.rms = float(std::sqrt(sum / double(n)));
    fit.maxDistance = worst;
    return fit;
}
