#include "geometry/AlignmentKernels.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

constexpr qsizetype kSubsampleLimit = 2000;

}  // namespace

QVector<QVector3D> subsamplePoints(const QVector<QVector3D>& points)
{
    const qsizetype n = points.size();
    if (n <= kSubsampleLimit) return points;
    QVector<QVector3D> out;
    out.reserve(kSubsampleLimit);
    const double step = double(n) / double(kSubsampleLimit);
    for (qsizetype i = 0; i < kSubsampleLimit; ++i) {
        const std::uint64_t index = std::uint64_t(double(i) * step);
        out.append(points[qsizetype(index)]);
    }
    return out;
}

int nearestPointIndex(const QVector3D& query, const QVector<QVector3D>& points)
{
    const int n = int(points.size());
    float best = FLT_MAX;
    int bestIndex = 0;
    for (int i = 0; i < n; ++i) {
        const QVector3D& p = points[i];
        const float dx = p.x() - query.x();
        const float dy = p.y() - query.y();
        const float dz = p.z() - query.z();
        const float d2 = dy * dy + dx * dx + dz * dz;
        if (d2 < best) {
            best = d2;
            bestIndex = i;
        }
    }
    return bestIndex;
}

QMatrix4x4 rigidTransformFromAxes(const Mat3& rotation, const QVector3D& source,
                                  const QVector3D& target)
{
    QMatrix4x4 m;
    const double s[3] = {double(source.x()), double(source.y()), double(source.z())};
    const double t[3] = {double(target.x()), double(target.y()), double(target.z())};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m(r, c) = float(rotation[3 * r + c]);
        const double rs = rotation[3 * r] * s[0] + rotation[3 * r + 1] * s[1] +
                          rotation[3 * r + 2] * s[2];
        m(r, 3) = float(t[r] - rs);
    }
    return m;
}

QVector<QVector3D> transformPoints(const QVector<QVector3D>& points, const QMatrix4x4& m)
{
    QVector<QVector3D> out;
    out.reserve(points.size());
    for (const QVector3D& p : points) out.append(m.map(p));
    return out;
}

PointCloud transformCloud(const PointCloud& cloud, const QMatrix4x4& m)
{
    PointCloud out;
    out.colors = cloud.colors;
    const qsizetype n = qsizetype(cloud.pointCount());
    out.positions.resize(n * 3);
    const float* src = cloud.positions.constData();
    float* dst = out.positions.data();
    for (qsizetype i = 0; i < n; ++i) {
        const QVector3D q = m.map(QVector3D(src[3 * i], src[3 * i + 1], src[3 * i + 2]));
        dst[3 * i] = q.x();
        dst[3 * i + 1] = q.y();
        dst[3 * i + 2] = q.z();
    }
    out.updateBounds();
    return out;
}

PointCloud mirrorCloud(const PointCloud& cloud, const QVector3D& origin, const QVector3D& normal)
{
    PointCloud out;
    out.colors = cloud.colors;
    const QVector3D unit = normal.normalized();
    const qsizetype n = qsizetype(cloud.pointCount());
    out.positions.resize(n * 3);
    const float* src = cloud.positions.constData();
    float* dst = out.positions.data();
    for (qsizetype i = 0; i < n; ++i) {
        const QVector3D p(src[3 * i], src[3 * i + 1], src[3 * i + 2]);
        const float g = 2.0f * QVector3D::dotProduct(p - origin, unit);
        const QVector3D q = p - g * unit;
        dst[3 * i] = q.x();
        dst[3 * i + 1] = q.y();
        dst[3 * i + 2] = q.z();
    }
    out.updateBounds();
    return out;
}

namespace {

Vec3d vec(const QVector3D& p) { return {{double(p.x()), double(p.y()), double(p.z())}}; }
Vec3d minus(const Vec3d& a, const Vec3d& b) { return {{a[0] - b[0], a[1] - b[1], a[2] - b[2]}}; }
double dot(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3d cross(const Vec3d& a, const Vec3d& b)
{
    return {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}
Vec3d scaled(const Vec3d& a, double s) { return {{a[0] * s, a[1] * s, a[2] * s}}; }
double norm(const Vec3d& a) { return std::sqrt(dot(a, a)); }

// `normal` turned to point away from the centroid as seen from a point of its plane; left as it
// is when the centroid lies on the plane (to rounding), where no side holds the material.
Vec3d outward(const Vec3d& normal, const Vec3d& onPlane, const Vec3d& centroid)
{
    const Vec3d toCentroid = minus(centroid, onPlane);
    const double side = dot(toCentroid, normal);
    if (std::fabs(side) <= 1e-9 * norm(toCentroid)) return normal;
    return side > 0.0 ? scaled(normal, -1.0) : normal;
}

}  // namespace

Datum321 datum321(const QVector<QVector3D>& picks, const Vec3d& materialCentroid)
{
    Datum321 d;
    if (picks.size() < 6) return d;
    // The refusal tests as the single-precision picks give them.
    const QVector3D nf = QVector3D::crossProduct(picks[1] - picks[0], picks[2] - picks[0]);
    if (nf.length() < 1e-6f) return d;
    const QVector3D unitNormal = nf.normalized();
    QVector3D line = picks[4] - picks[3];
    line = line - QVector3D::dotProduct(line, unitNormal) * unitNormal;
    if (line.length() < 1e-6f) {
        d.status = Datum321::SecondaryAlongNormal;
        return d;
    }
    const Vec3d p1 = vec(picks[0]), p4 = vec(picks[3]), p6 = vec(picks[5]);
    Vec3d n = cross(minus(vec(picks[1]), p1), minus(vec(picks[2]), p1));
    n = scaled(n, 1.0 / norm(n));
    n = outward(n, p1, materialCentroid);
    Vec3d along = minus(vec(picks[4]), p4);
    along = minus(along, scaled(n, dot(along, n)));
    Vec3d s = cross(n, along);
    s = scaled(s, 1.0 / norm(s));
    s = outward(s, p4, materialCentroid);
    const Vec3d x = cross(s, n);
    // The three planes meet where each coordinate along its normal is that of its own points.
    d.origin = {{0.0, 0.0, 0.0}};
    for (int k = 0; k < 3; ++k)
        d.origin[std::size_t(k)] = dot(p1, n) * n[std::size_t(k)] + dot(p4, s) * s[std::size_t(k)] + dot(p6, x) * x[std::size_t(k)];
    d.x = x;
    d.y = s;
    d.z = n;
    d.status = Datum321::Valid;
    return d;
}

QMatrix4x4 datumOntoFrame(const Datum321& datum, const QVector3D& origin, const QVector3D& fx, const QVector3D& fy,
                          const QVector3D& fz)
{
    // R = Fx X^T + Fy Y^T + Fz Z^T; t = O - R P.
    const std::array<Vec3d, 3> from{{datum.x, datum.y, datum.z}};
    const std::array<Vec3d, 3> to{{vec(fx), vec(fy), vec(fz)}};
    double r[3][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j) r[i][j] += to[k][i] * from[k][j];
    QMatrix4x4 m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m(i, j) = float(r[i][j]);
        m(i, 3) = float(double(origin[i]) - (r[i][0] * datum.origin[0] + r[i][1] * datum.origin[1] +
                                             r[i][2] * datum.origin[2]));
    }
    return m;
}

Vec3d finiteCentroid(const PointCloud& cloud)
{
    Vec3d sum{{0.0, 0.0, 0.0}};
    std::uint64_t count = 0;
    const float* p = cloud.positions.constData();
    for (std::size_t i = 0; i < cloud.pointCount(); ++i) {
        const float* q = p + 3 * i;
        if (!std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2])) continue;
        for (int k = 0; k < 3; ++k) sum[std::size_t(k)] += double(q[k]);
        ++count;
    }
    return count == 0 ? sum : scaled(sum, 1.0 / double(count));
}

FitResult transformFitResult(const FitResult& fit, const QMatrix4x4& m)
{
    if (fit.type == FitResult::None) return fit;
    FitResult out = fit;
    out.p0 = m.map(fit.p0);
    const QVector3D dir = m.mapVector(fit.dir);
    out.dir = dir.length() > 0.0f ? dir.normalized() : dir;
    return out;
}
