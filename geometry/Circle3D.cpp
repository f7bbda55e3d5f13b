#include "geometry/Circle3D.h"

#include "geometry/LinearAlgebra.h"

#include <cmath>

namespace {

// Divides by the length also where the Qt rule would zero a short vector: three points a fraction
// of a millimetre apart in a metre scene span a cross product far below 1e-5, yet they are a real
// circle. Lengths near 1 keep the Qt rule so ordinary input is untouched.
QVector3D unitEvenIfShort(const QVector3D& v)
{
    const float len = v.length();
    if (len > 0.0f && len <= 1e-5f) return QVector3D(v.x() / len, v.y() / len, v.z() / len);
    return v.normalized();
}

void pushPoint(PointCloud& out, const QVector3D& p)
{
    out.positions.append(p.x());
    out.positions.append(p.y());
    out.positions.append(p.z());
    out.colors.append(0);
    out.colors.append(200);
    out.colors.append(255);
}

}  // namespace

Circle3D circleThroughPoints(const QVector3D& a, const QVector3D& b, const QVector3D& c)
{
    const QVector3D u = b - a;
    const QVector3D v = c - a;
    const QVector3D n = crossProduct(u, v);
    if (n.length() < 1e-9f) return Circle3D();

    const QVector3D unitNormal = unitEvenIfShort(n);
    const QVector3D e1 = unitEvenIfShort(u);
    const QVector3D e2 = crossProduct(unitNormal, e1).normalized();

    const double xb = QVector3D::dotProduct(e1, u);
    const double yb = QVector3D::dotProduct(e2, u);
    const double xc = QVector3D::dotProduct(e1, v);
    const double yc = QVector3D::dotProduct(e2, v);
    const double d = 2.0 * (xb * yc - xc * yb);
    if (std::fabs(d) < 1e-12) return Circle3D();

    const double sb = xb * xb + yb * yb;
    const double sc = xc * xc + yc * yc;
    const double cx = (yc * sb - yb * sc) / d;
    const double cy = (xb * sc - xc * sb) / d;

    Circle3D r;
    r.centre = a + float(cx) * e1 + float(cy) * e2;
    r.radius = float(std::sqrt(cx * cx + cy * cy));
    r.normal = unitNormal;
    r.valid = true;
    return r;
}

PointCloud circlePolyline(const Circle3D& circle)
{
    PointCloud out;
    if (!circle.valid || !(circle.radius > 0.0f)) return out;

    const QVector3D n = circle.normal.normalized();
    const QVector3D h = std::fabs(n.x()) < 0.9f ? QVector3D(1, 0, 0) : QVector3D(0, 1, 0);
    const QVector3D u = crossProduct(h, n).normalized();
    const QVector3D v = crossProduct(n, u).normalized();

    constexpr int segments = 96;
    out.positions.reserve(segments * 6);
    out.colors.reserve(segments * 6);
    const auto at = [&](int i) {
        const float angle = float(double(i) * 2.0 * M_PI / double(segments));
        return circle.centre + circle.radius * (std::cos(angle) * u + std::sin(angle) * v);
    };
    for (int i = 0; i < segments; ++i) {
        pushPoint(out, at(i));
        pushPoint(out, at(i + 1));
    }
    out.updateBounds();
    return out;
}
