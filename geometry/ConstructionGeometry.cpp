/*
 * Computes each result in double: float vectors are widened by d3, combined with the small V3
 * operators, and rounded back by f3 when the answer is stored. The functions keep no state between
 * calls, so they can be called in any order. Degenerate input is answered by the return value: an
 * empty optional, an empty list of hits, a default group or hull, or a fallback point. The two
 * builders at the end of the chain turn clouds into line sets, two points per segment, with their
 * statistics beside them.
 */
#include "geometry/ConstructionGeometry.h"

#include "geometry/LinearAlgebra.h"
#include "geometry/PlanarHull.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Double-precision working vector; products of float coordinates are summed here without losing
// the small differences that the parallel and on-line tests depend on.
struct V3 {
    double x, y, z;
};

V3 d3(const QVector3D& v) { return {double(v.x()), double(v.y()), double(v.z())}; }
QVector3D f3(const V3& v) { return QVector3D(float(v.x), float(v.y), float(v.z)); }
V3 operator-(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(const V3& a, const V3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(double s, const V3& v) { return {s * v.x, s * v.y, s * v.z}; }
double dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(const V3& a, const V3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

void appendPoint(QVector<float>& xyz, const QVector3D& p) { xyz << p.x() << p.y() << p.z(); }

}  // namespace

std::optional<QVector3D> unitVector(const QVector3D& v, double minLength)
{
    const V3 w = d3(v);
    const double length = std::sqrt(dot(w, w));
    // Written as a negated comparison so that a NaN length is refused too. The separate zero test
    // protects the division when the caller passes a minLength of zero or less.
    if (!(length >= minLength) || length == 0.0) return std::nullopt;
    return f3((1.0 / length) * w);
}

std::optional<QVector3D> intersectLinePlane(const QVector3D& a, const QVector3D& b, const QVector3D& q,
                                            const QVector3D& n)
{
    const V3 A = d3(a), D = d3(b) - A, N = d3(n);
    const double denom = dot(D, N);
    if (std::fabs(denom) < 1e-9) return std::nullopt;
    // t counts in steps of b - a and is not limited to 0..1. With a = (0,0,5), b = (0,0,3) and the
    // plane z = 0, denom is -2 and t = -5 / -2 = 2.5, which gives (0,0,0), beyond b.
    const double t = dot(d3(q) - A, N) / denom;
    return f3(A + t * D);
}

std::optional<Segment3D> intersectPlanes(const QVector3D& qA, const QVector3D& nA, float extentA, const QVector3D& qB,
                                         const QVector3D& nB, float extentB)
{
    const V3 na = d3(nA), nb = d3(nB), pa = d3(qA), pb = d3(qB);
    const V3 d = cross(na, nb);
    const double dd = dot(d, d);
    if (dd < 1e-12) return std::nullopt;
    const double hA = dot(na, pa), hB = dot(nb, pb);
    // p0 satisfies both plane equations and has no component along d. For x = 2 and y = 3, d is
    // (0,0,1) and the two cross products are (1,0,0) and (0,1,0), so p0 = (2,3,0).
    const V3 p0 = (1.0 / dd) * (hA * cross(nb, d) + hB * cross(d, na));
    const V3 u = (1.0 / std::sqrt(dd)) * d;
    const V3 mid = 0.5 * (pa + pb);
    const V3 centre = p0 + dot(mid - p0, u) * u;
    const V3 gap = pa - pb;
    // Distance from the centre to either end. Extents 10 and 4 with points 2 apart give max(5, 3)
    // = 5; with points 6 apart the gap decides, 9.
    const double half =
        std::max(0.5 * double(std::max(extentA, extentB)), 1.5 * std::sqrt(dot(gap, gap)));
    return Segment3D{f3(centre - half * u), f3(centre + half * u)};
}

QVector<QVector3D> intersectCircleLine(const QVector3D& a, const QVector3D& b, const QVector3D& c, const QVector3D& n,
                                       float r)
{
    QVector<QVector3D> hits;
    const V3 A = d3(a), D = d3(b) - A, C = d3(c), N = d3(n);
    // Every test is relative (to the circle's radius, to the line's length), so that a metre
    // scene decides as a millimetre one: 1e-4 R is 0.001 on a 10 mm circle in millimetres.
    const double near = 1e-4 * std::fabs(double(r));
    const double DD = dot(D, D);
    const double dn = dot(D, N);
    // The line crosses the plane at one point, which counts when its distance from the centre
    // matches r. Coincident a and b make both sides zero and fall through to the in-plane branch,
    // where the qq test stops them.
    if (std::fabs(dn) > 1e-7 * std::sqrt(DD)) {
        const V3 p = A + (dot(C - A, N) / dn) * D;
        const V3 off = p - C;
        if (std::fabs(std::sqrt(dot(off, off)) - double(r)) < near) hits << f3(p);
        return hits;
    }
    if (std::fabs(dot(A - C, N)) > near) return hits;
    QVector3D e1f, e2f;
    makeOrthonormalBasis(n, e1f, e2f);
    const V3 e1 = d3(e1f), e2 = d3(e2f);
    // In the circle's own 2D frame, |a + t d|^2 = r^2 is a quadratic in t. For r = 5 around the
    // origin, a = (-10,3) and d = (1,0): qq = 1, bb = -20, disc = 400 - 336 = 64, so t is 6 and 14
    // and the hits are (-4,3) and (4,3).
    const double a1 = dot(A - C, e1), a2 = dot(A - C, e2), d1 = dot(D, e1), d2 = dot(D, e2);
    const double qq = d1 * d1 + d2 * d2;
    if (!(qq > 0.0) || qq < 1e-7 * DD) return hits;
    const double bb = 2.0 * (d1 * a1 + d2 * a2);
    const double disc = bb * bb - 4.0 * qq * (a1 * a1 + a2 * a2 - double(r) * double(r));
    if (disc < 0.0) return hits;
    const double s = std::sqrt(disc);
    if (s < 1e-9) {
        hits << f3(A + (-bb / (2.0 * qq)) * D);
    } else {
        // qq is positive here, so the smaller t comes first and the hits are ordered in the
        // direction from a to b.
        hits << f3(A + ((-bb - s) / (2.0 * qq)) * D);
        hits << f3(A + ((s - bb) / (2.0 * qq)) * D);
    }
    return hits;
}

QVector3D projectOntoPlane(const QVector3D& p, const QVector3D& q, const QVector3D& n)
{
    const V3 P = d3(p), N = d3(n);
    return f3(P - dot(P - d3(q), N) * N);
}

QVector3D projectOntoCircle(const QVector3D& p, const QVector3D& c, const QVector3D& n, float r)
{
    const V3 P = d3(p), C = d3(c), N = d3(n);
    V3 w = (P - dot(P - C, N) * N) - C;
    const double length = std::sqrt(dot(w, w));
    if (length < 1e-9) {
        // The helper axis must not be nearly parallel to n, or the cross product would vanish;
        // hence Y once n leans close to X. For n = (0,0,1) the direction becomes (0,-1,0).
        const V3 h = std::fabs(n.x()) < 0.9f ? V3{1.0, 0.0, 0.0} : V3{0.0, 1.0, 0.0};
        w = cross(h, N);
        const double l = std::sqrt(dot(w, w));
        if (l > 0.0) w = (1.0 / l) * w;
    } else {
        w = (1.0 / length) * w;
    }
    return f3(C + double(r) * w);
}

QVector3D projectOntoLine(const QVector3D& p, const QVector3D& a, const QVector3D& b)
{
    const V3 A = d3(a), D = d3(b) - A;
    const double length = std::sqrt(dot(D, D));
    if (length < 1e-9) return a;
    const V3 u = (1.0 / length) * D;
    return f3(A + dot(d3(p) - A, u) * u);
}

bool pointLiesOnLine(const QVector3D& p, const QVector3D& a, const QVector3D& b)
{
    const V3 A = d3(a), D = d3(b) - A, W = d3(p) - A;
    const double length = std::sqrt(dot(D, D));
    const V3 across = cross(W, D);
    // |W x D| / |D| is the height of the parallelogram over the line. When a and b coincide, the
    // distance from a is used instead.
    const double distance = length > 0.0 ? std::sqrt(dot(across, across)) / length : std::sqrt(dot(W, W));
    double largest = 0.0;
    for (const QVector3D* v : {&p, &a, &b})
        for (int k = 0; k < 3; ++k) largest = std::max(largest, std::fabs(double((*v)[k])));
    // With coordinates near 1000 this is about 0.00095, far above the 0.00001 that a line of
    // length 10 would allow, so rounding decides there.
    const double rounding = 8.0 * double(FLT_EPSILON) * largest;
    return distance <= std::max(1e-6 * length, rounding);
}

VectorGroup buildVectorGroup(const PointCloud& points, const std::optional<QVector3D>& origin)
{
    VectorGroup group;
    const std::size_t n = points.pointCount();
    if (n == 0) return group;
    const float* xyz = points.positions.constData();
    QVector3D o;
    if (origin) {
        o = *origin;
    } else {
        // The centroid covers the whole cloud, although segments and statistics stop at
        // kVectorGroupLimit points.
        double sx = 0.0, sy = 0.0, sz = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            sx += double(xyz[3 * i]);
            sy += double(xyz[3 * i + 1]);
            sz += double(xyz[3 * i + 2]);
        }
        const double inv = 1.0 / double(n);
        o = QVector3D(float(sx * inv), float(sy * inv), float(sz * inv));
    }
    const int count = int(std::min<std::size_t>(n, std::size_t(kVectorGroupLimit)));
    QVector<float>& out = group.segments.positions;
    out.reserve(6 * count);
    // The empty cloud has already returned, so at least one length replaces the starting value of
    // lo and count is not zero in the mean.
    double sum = 0.0, lo = 1e300, hi = 0.0;
    for (int i = 0; i < count; ++i) {
        const QVector3D p(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
        appendPoint(out, o);
        appendPoint(out, p);
        const double length = double((p - o).length());
        sum += length;
        lo = std::min(lo, length);
        hi = std::max(hi, length);
    }
    group.segments.updateBounds();
    group.count = count;
    group.meanLength = sum / count;
    group.minLength = lo;
    group.maxLength = hi;
    return group;
}

HullPerimeter buildHullPerimeter(const PointCloud& points)
{
    HullPerimeter result;
    const PlanarHull hull = planarConvexHull(points);
    if (!hull.ok) return result;
    const float* xyz = points.positions.constData();
    const qsizetype m = hull.indices.size();
    QVector<float>& out = result.segments.positions;
    out.reserve(6 * m);
    for (qsizetype k = 0; k < m; ++k) {
        // The modulo closes the loop: hull 0, 1, 2 gives 0-1, 1-2, 2-0. Corners are stored twice
        // because each edge owns both its ends.
        for (const int idx : {hull.indices[k], hull.indices[(k + 1) % m]}) {
            const float* p = xyz + 3 * std::size_t(idx);
            out << p[0] << p[1] << p[2];
        }
    }
    result.segments.updateBounds();
    result.ok = true;
    result.perimeter = hull.perimeter;
    result.area = hull.area;
    return result;
}

QVector<std::uint32_t> mirroredTriangles(const QVector<std::uint32_t>& indices)
{
    QVector<std::uint32_t> out = indices;
    // Works on a copy, and the bound leaves a partial triangle alone: 0 1 2 3 4 5 6 becomes 0 2 1
    // 3 5 4 6.
    for (qsizetype i = 0; i + 2 < out.size(); i += 3) std::swap(out[i + 1], out[i + 2]);
    return out;
}
