#include "geometry/FitVisuals.h"

#include "geometry/LinearAlgebra.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    std::uint8_t r, g, b;
};
constexpr Rgb kFitColour{0, 200, 255};
constexpr Rgb kEllipseColour{255, 170, 0};

class LineSet {
public:
    LineSet(int segments, Rgb colour) : colour_(colour)
    {
        cloud_.positions.reserve(6 * segments);
        cloud_.colors.reserve(6 * segments);
    }
    void segment(const QVector3D& a, const QVector3D& b)
    {
        point(a);
        point(b);
    }
    PointCloud finish()
    {
        cloud_.updateBounds();
        return std::move(cloud_);
    }

private:
    void point(const QVector3D& p)
    {
        cloud_.positions << p.x() << p.y() << p.z();
        cloud_.colors << colour_.r << colour_.g << colour_.b;
    }
    PointCloud cloud_;
    Rgb colour_;
};

// Element floor(k / 2) of the sorted values (the upper middle for an even count).
double upperMedian(std::vector<double>& values)
{
    const auto mid = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end());
    return *mid;
}

}  // namespace

PointCloud buildPlaneVisual(const PlaneFit& plane, const PointCloud& sized)
{
    const QVector3D extent = sized.boundsMax - sized.boundsMin;
    const float largest = std::max({0.0f, extent.x(), extent.y(), extent.z()});
    const float side = std::max(1.0f, 1.15f * largest);
    const float half = side / 2.0f;
    const QVector3D n = plane.normal.normalized();
    QVector3D u, v;
    makeOrthonormalBasis(n, u, v);
    const QVector3D c = plane.centroid;
    const int lines = std::max(4, int(std::sqrt(2000.0)));
    LineSet out(2 * lines, kFitColour);
    for (int i = 0; i < lines; ++i) {
        const float t = float(i) * side / float(lines - 1) - half;
        out.segment(c + t * u - half * v, c + t * u + half * v);
        out.segment(c - half * u + t * v, c + half * u + t * v);
    }
    return out.finish();
}

PointCloud buildSphereVisual(const SphereFit& sphere)
{
    const QVector3D c = sphere.centre;
    const float r = sphere.radius;
    constexpr int kSteps = 72;
    LineSet out(20 * kSteps, kFitColour);
    auto ringPoint = [&](double theta, double phi) {
        return c + r * QVector3D(float(std::cos(theta) * std::cos(phi)),
                                 float(std::sin(theta) * std::cos(phi)), float(std::sin(phi)));
    };
    auto meridianPoint = [&](double theta, double lambda) {
        return c + r * QVector3D(float(std::cos(theta) * std::cos(lambda)),
                                 float(std::cos(theta) * std::sin(lambda)), float(std::sin(theta)));
    };
    for (int i = 1; i <= 8; ++i) {
        const double phi = i * kPi / 9.0 - kPi / 2.0;
        for (int j = 0; j < kSteps; ++j)
            out.segment(ringPoint(j * 2.0 * kPi / kSteps, phi), ringPoint((j + 1) * 2.0 * kPi / kSteps, phi));
    }
    for (int i = 0; i < 12; ++i) {
        const double lambda = i * kPi / 12.0;
        for (int j = 0; j < kSteps; ++j)
            out.segment(meridianPoint(j * 2.0 * kPi / kSteps, lambda),
                        meridianPoint((j + 1) * 2.0 * kPi / kSteps, lambda));
    }
    return out.finish();
}

PointCloud buildCylinderVisual(const CylinderFit& cylinder, const PointCloud& fitted)
{
    const QVector3D d = cylinder.axisDirection.normalized();
    QVector3D e1, e2;
    makeOrthonormalBasis(d, e1, e2);
    const QVector3D P = cylinder.axisPoint;
    const float R = cylinder.radius;

    float tmin = -1.0f, tmax = 1.0f;
    const std::size_t n = fitted.pointCount();
    if (n > 0) {
        // The drawn length follows the points on the surface, not stray ones beyond it.
        std::vector<float> t(n);
        std::vector<double> e(n);
        const float* p = fitted.positions.constData();
        for (std::size_t i = 0; i < n; ++i, p += 3) {
            const QVector3D q(p[0], p[1], p[2]);
            t[i] = QVector3D::dotProduct(q - P, d);
            const float rho = (q - (P + t[i] * d)).length();
            e[i] = std::fabs(double(rho) - double(R));
        }
        std::vector<double> work(e);
        const double median = upperMedian(work);
        for (double& x : work) x = std::fabs(x - median);
        const double mad = upperMedian(work);
        const double limit = std::max(0.01 * double(R), median + 3.0 * std::max(1e-9, mad));
        tmin = std::numeric_limits<float>::max();
        tmax = std::numeric_limits<float>::lowest();
        for (std::size_t i = 0; i < n; ++i) {
            if (e[i] <= limit) {
                tmin = std::min(tmin, t[i]);
                tmax = std::max(tmax, t[i]);
            }
        }
        if (!(tmin < tmax)) {
            tmin = std::numeric_limits<float>::max();
            tmax = std::numeric_limits<float>::lowest();
            for (float x : t) {
                tmin = std::min(tmin, x);
                tmax = std::max(tmax, x);
            }
        }
    }

    constexpr int kSteps = 96;
    const float twoPi = float(2.0 * kPi);
    LineSet out(2 * kSteps + 12, kFitColour);
    for (const float t : {tmin, tmax}) {
        const QVector3D centre = P + t * d;
        for (int j = 0; j < kSteps; ++j) {
            const float a0 = float(j) * twoPi / float(kSteps);
            const float a1 = float(j + 1) * twoPi / float(kSteps);
            out.segment(centre + R * (std::cos(a0) * e1 + std::sin(a0) * e2),
                        centre + R * (std::cos(a1) * e1 + std::sin(a1) * e2));
        }
    }
    for (int i = 0; i < 12; ++i) {
        const float a = float(i) * twoPi / 12.0f;
        const QVector3D r = R * (std::cos(a) * e1 + std::sin(a) * e2);
        out.segment(P + tmin * d + r, P + tmax * d + r);
    }
    return out.finish();
}

PointCloud buildEllipseVisual(const EllipseFit& ellipse)
{
    if (!ellipse.valid) return PointCloud();
    const QVector3D C = ellipse.centre, M = ellipse.majorAxis, N = ellipse.minorAxis;
    const double a = ellipse.semiMajor, b = ellipse.semiMinor;
    auto at = [&](double theta) {
        return C + float(a * std::cos(theta)) * M + float(b * std::sin(theta)) * N;
    };
    constexpr int kSteps = 360;
    LineSet out(kSteps, kEllipseColour);
    for (int i = 0; i < kSteps; ++i) out.segment(at(i * 2.0 * kPi / kSteps), at((i + 1) * 2.0 * kPi / kSteps));
    return out.finish();
}
