#pragma once

// Three doubles and the few operations the double-precision fits and zone searches need: their
// residuals and steps never pass through floats, while the points and results stay QVector3D.

#include <QVector3D>

#include <cmath>

struct D3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

inline D3 operator+(const D3& a, const D3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline D3 operator-(const D3& a, const D3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline D3 operator*(double s, const D3& a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(const D3& a, const D3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline D3 cross(const D3& a, const D3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double norm(const D3& a) { return std::sqrt(dot(a, a)); }
// The unit vector along a; `whenZero` for the zero vector.
inline D3 unit(const D3& a, const D3& whenZero = D3{})
{
    const double l = norm(a);
    return l > 0.0 ? (1.0 / l) * a : whenZero;
}
inline D3 widen(const QVector3D& q) { return {double(q.x()), double(q.y()), double(q.z())}; }
inline QVector3D narrow(const D3& d) { return QVector3D(float(d.x), float(d.y), float(d.z)); }
// The point at p[0..2].
inline D3 pointAt(const float* p) { return {double(p[0]), double(p[1]), double(p[2])}; }
