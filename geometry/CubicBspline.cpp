/*
 * Evaluates cubic B-spline curves and surfaces and fits them to points by linear least squares.
 * Fitting and evaluation build their knots with the same function and go through the same span
 * search and basis recursion, so a fitted control point means the same in both. A fit gives each
 * point a parameter, adds its basis products to the normal equations, adds a faint pull toward an
 * affine trend, solves the dense system, and then measures the residuals with the public
 * evaluators. Surface parameters come from the caller, while the curve derives its own from the
 * order of the points. The output argument is written once everything has succeeded.
 */
#include "geometry/CubicBspline.h"

#include "geometry/LinearAlgebra.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Weight of the pull toward the prior. Where data reaches a control point it is negligible beside
// the basis products; where none does, the row holds nothing but this term and solves to the prior
// itself.
constexpr double kRidge = 1e-9;

using Basis = std::array<double, 4>;

// Knot i of the n + 4 knots for n control points: four zeros, evenly spaced inner knots, four
// ones. For n = 6 the row is 0 0 0 0 1/3 2/3 1 1 1 1. The repeated ends make the spline start and
// end on its outer control points.
double knotValue(int i, int n)
{
    if (i >= n) return 1.0;
    if (i <= 3) return 0.0;
    return double(i - 3) / double(n - 3);
}

std::vector<double> knotsFor(int n)
{
    // The clamp keeps a strongly negative n from turning into a huge unsigned size; it yields an
    // empty list instead.
    std::vector<double> k(std::size_t(std::max(n + 4, 0)));
    for (int i = 0; i < int(k.size()); ++i) k[std::size_t(i)] = knotValue(i, n);
    return k;
}

// Finds s in 3..n-1 with u[s] <= t < u[s+1] by bisection. The end tests come first because no
// half-open span contains t = 1, and they also send parameters outside the range to the first or
// last span. For n = 6 and t = 0.8, mid 4 is too low, then mid 5 holds, as 2/3 <= 0.8 < 1.
int findSpan(double t, int n, const double* u)
{
    if (t >= u[n]) return n - 1;
    if (t <= u[3]) return 3;
    int low = 3, high = n;
    int mid = (low + high) / 2;
    while (t < u[mid] || t >= u[mid + 1]) {
        if (t < u[mid])
            high = mid;
        else
            low = mid;
        mid = (low + high) / 2;
    }
    return mid;
}

Basis basisAt(int s, double t, const double* u)
{
    Basis nb{{1.0, 0.0, 0.0, 0.0}};
    double left[4] = {0, 0, 0, 0};
    double right[4] = {0, 0, 0, 0};
    for (int j = 1; j <= 3; ++j) {
        left[j] = t - u[s + 1 - j];
        right[j] = u[s + j] - t;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            const double d = right[r + 1] + left[j - r];
            // d is the width of a knot interval. Repeated knots can make it zero, and that term
            // then counts as zero instead of dividing.
            const double temp = d == 0.0 ? 0.0 : nb[std::size_t(r)] / d;
            nb[std::size_t(r)] = saved + right[r + 1] * temp;
            saved = left[j - r] * temp;
        }
        nb[std::size_t(j)] = saved;
    }
    return nb;
}

// Greville abscissa of control point i: the parameter at which a B-spline whose control points
// lie on a line (or plane) reproduces that line exactly.
double greville(int i, const std::vector<double>& knots)
{
    // For six control points, i = 0 gives 0, i = 1 gives (0 + 0 + 1/3) / 3 = 1/9 and i = 5 gives
    // 1.
    return (knots[std::size_t(i + 1)] + knots[std::size_t(i + 2)] + knots[std::size_t(i + 3)]) / 3.0;
}

float distanceTo(const float* p, const QVector3D& q)
{
    return std::hypot(p[0] - q.x(), p[1] - q.y(), p[2] - q.z());
}

// Least squares of p ≈ c0 + c1 s + c2 w over the points (nParams = 2 drops w). The ridge pulls
// every control point toward this affine prior instead of toward the origin, so a control point
// that no point reaches continues the data's overall trend. Singular parameters fall back to the
// centroid.
void affinePrior(const float* xyz, std::size_t count, const double* s, const double* w,
                 int nParams, double coeff[3][3])
{
    double a[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    double rhs[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < count; ++i) {
        // w is not read when nParams is 2, which lets the curve fit pass a null pointer for it.
        const double basis[3] = {1.0, s[i], nParams > 2 ? w[i] : 0.0};
        for (int r = 0; r < nParams; ++r) {
            for (int c = 0; c < nParams; ++c) a[r * nParams + c] += basis[r] * basis[c];
            for (int k = 0; k < 3; ++k) rhs[r * 3 + k] += basis[r] * double(xyz[3 * i + std::size_t(k)]);
        }
    }
    // Row 0 of rhs is the plain coordinate sum, since its basis value is 1. The fallback must be
    // stored before the solve, which leaves its solution in rhs.
    double centroid[3] = {0, 0, 0};
    if (count > 0)
        for (int k = 0; k < 3; ++k) centroid[k] = rhs[k] / double(count);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) coeff[r][k] = r == 0 ? centroid[k] : 0.0;
    if (!solveDenseSystem(a, nParams, rhs)) return;
    for (int r = 0; r < nParams; ++r)
        for (int k = 0; k < 3; ++k) coeff[r][k] = rhs[r * 3 + k];
}

void assignIfAsked(QString* error, const QString& text)
{
    if (error) *error = text;
}

}  // namespace

QVector<double> clampedUniformKnots(int n)
{
    const std::vector<double> k = knotsFor(n);
    return QVector<double>(k.begin(), k.end());
}

// The span is taken as given: knots from span - 2 to span + 3 are read, so all of these must
// exist.
void cubicBsplineBasis(int span, double t, const QVector<double>& knots, QVector<double>& out)
{
    out.resize(4);
    const Basis b = basisAt(span, t, knots.constData());
    for (int k = 0; k < 4; ++k) out[k] = b[std::size_t(k)];
}

QVector3D evaluateCubicBsplineSurface(const CubicBsplineSurface& surface, double u, double v)
{
    const int nu = surface.nu, nv = surface.nv;
    // Tests the sizes but not the valid flag, because the fit calls this before setting it. Bad
    // sizes give the zero vector.
    if (nu < 4 || nv < 4 || surface.controlPoints.size() != qsizetype(nu) * nv) return QVector3D();
    const std::vector<double> ku = knotsFor(nu);
    const std::vector<double> kv = knotsFor(nv);
    const int su = findSpan(u, nu, ku.data());
    const int sv = findSpan(v, nv, kv.data());
    const Basis mu = basisAt(su, u, ku.data());
    const Basis nvb = basisAt(sv, v, kv.data());
    QVector3D sum(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < 4; ++k)
        for (int l = 0; l < 4; ++l) {
            const float w = float(mu[std::size_t(k)] * nvb[std::size_t(l)]);
            // Control points are stored with v running fastest. With nv = 5, su = 4 and sv = 3,
            // rows 1 to 4 and columns 0 to 3 are blended, from index 5 to index 23. A parameter
            // outside 0..1 continues the polynomial of the end span.
            sum += w * surface.controlPoints[(su - 3 + k) * nv + (sv - 3 + l)];
        }
    return sum;
}

QVector3D evaluateCubicBsplineCurve(const CubicBsplineCurve& curve, double t)
{
    const int m = curve.controlCount;
    if (m < 4 || curve.controlPoints.size() != m) return QVector3D();
    const std::vector<double> knots = knotsFor(m);
    const int s = findSpan(t, m, knots.data());
    const Basis b = basisAt(s, t, knots.data());
    QVector3D sum(0.0f, 0.0f, 0.0f);
    for (int k = 0; k < 4; ++k) sum += float(b[std::size_t(k)]) * curve.controlPoints[s - 3 + k];
    return sum;
}

// Solves for all nu * nv control points at once, with x, y and z as three right-hand sides of one
// matrix. It refuses fewer points than control points, and out keeps its old content on failure.
bool fitCubicBsplineSurface(const PointCloud& cloud, const QVector<double>& uParams,
                            const QVector<double>& vParams, int nu, int nv,
                            CubicBsplineSurface& out, QString* error)
{
    if (nu < 4 || nv < 4) {
        assignIfAsked(error, QStringLiteral("Control grid must be at least 4x4"));
        return false;
    }
    const std::size_t count = cloud.pointCount();
    if (std::size_t(uParams.size()) != count || std::size_t(vParams.size()) != count) {
        assignIfAsked(error, QStringLiteral("Parameter lists must have one entry per point"));
        return false;
    }
    const std::size_t m = std::size_t(nu) * std::size_t(nv);
    if (count < m) {
        assignIfAsked(error, QStringLiteral("Too few points for %1x%2 control grid").arg(nu).arg(nv));
        return false;
    }

    const std::vector<double> ku = knotsFor(nu);
    const std::vector<double> kv = knotsFor(nv);
    // A full m x m matrix, so memory grows with the fourth power of the grid side: 20x20 needs
    // 160000 doubles, 64x64 nearly 17 million.
    std::vector<double> a(m * m, 0.0);
    std::vector<double> b(m * 3, 0.0);
    const float* xyz = cloud.positions.constData();
    std::size_t index[16];
    double value[16];
    for (std::size_t i = 0; i < count; ++i) {
        const double u = uParams[qsizetype(i)], v = vParams[qsizetype(i)];
        const int su = findSpan(u, nu, ku.data());
        const int sv = findSpan(v, nv, kv.data());
        const Basis mu = basisAt(su, u, ku.data());
        const Basis nvb = basisAt(sv, v, kv.data());
        int used = 0;
        for (int k = 0; k < 4; ++k)
            for (int l = 0; l < 4; ++l) {
                const double r = mu[std::size_t(k)] * nvb[std::size_t(l)];
                // Zeros are common at the borders: at u = 0 and v = 0 a single product remains and
                // the point touches one matrix entry.
                if (r == 0.0) continue;
                index[used] = std::size_t(su - 3 + k) * std::size_t(nv) + std::size_t(sv - 3 + l);
                value[used] = r;
                ++used;
            }
        // Entries outside the row's 16 positions are zero, so only those columns change.
        for (int p = 0; p < used; ++p) {
            double* row = a.data() + index[p] * m;
            for (int q = 0; q < used; ++q) row[index[q]] += value[q] * value[p];
            for (int k = 0; k < 3; ++k) b[index[p] * 3 + std::size_t(k)] += value[p] * double(xyz[3 * i + std::size_t(k)]);
        }
    }

    double prior[3][3];
    affinePrior(xyz, count, uParams.constData(), vParams.constData(), 3, prior);
    for (int i = 0; i < nu; ++i) {
        const double gu = greville(i, ku);
        for (int j = 0; j < nv; ++j) {
            const double gv = greville(j, kv);
            const std::size_t p = std::size_t(i) * std::size_t(nv) + std::size_t(j);
            // Matrix and right-hand side must get the same weight; together they act as one extra,
            // very weak equation saying that this control point equals the prior at its Greville
            // parameters.
            a[p * m + p] += kRidge;
            for (int k = 0; k < 3; ++k)
                b[p * 3 + std::size_t(k)] += kRidge * (prior[0][k] + prior[1][k] * gu + prior[2][k] * gv);
        }
    }
    if (!solveDenseSystem(a.data(), int(m), b.data())) {
        assignIfAsked(error, QStringLiteral("B-spline system is singular"));
        return false;
    }

    CubicBsplineSurface s;
    s.nu = nu;
    s.nv = nv;
    s.controlPoints.resize(qsizetype(m));
    for (std::size_t p = 0; p < m; ++p)
        s.controlPoints[qsizetype(p)] = QVector3D(float(b[3 * p]), float(b[3 * p + 1]), float(b[3 * p + 2]));
    double sumSq = 0.0, worst = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        // Measured at the parameters supplied for the point, not at the nearest place on the
        // surface, so the true distance can be smaller. The rounded float control points are used,
        // as later evaluation will.
        const double d = distanceTo(xyz + 3 * i,
                                    evaluateCubicBsplineSurface(s, uParams[qsizetype(i)], vParams[qsizetype(i)]));
        sumSq += d * d;
        worst = std::max(worst, d);
    }
    s.rms = float(std::sqrt(sumSq / double(count)));
    s.maxResidual = float(worst);
    s.valid = true;
    out = s;
    return true;
}

bool fitCubicBsplineCurve(const PointCloud& cloud, int requestedControlCount,
                          CubicBsplineCurve& out, QString* error)
{
    const std::size_t count = cloud.pointCount();
    if (count < 4) {
        assignIfAsked(error, QStringLiteral("Need at least 4 points"));
        return false;
    }
    // Brings the control count into 4..count: 10 requested for 7 points gives 7, while 2 or a
    // negative number gives 4.
    int m = requestedControlCount;
    if (std::size_t(std::max(m, 0)) > count)
        m = int(count);
    else if (m < 4)
        m = 4;

    const float* xyz = cloud.positions.constData();
    // Parameters follow the accumulated chord length, so the points must be in order along the
    // curve. Gaps of 1, 3 and 4 give 0, 1, 4, 8 and, after division by 8, 0, 0.125, 0.5, 1.
    std::vector<double> t(count, 0.0);
    for (std::size_t i = 1; i < count; ++i) {
        const float* prev = xyz + 3 * (i - 1);
        t[i] = t[i - 1] + double(distanceTo(xyz + 3 * i, QVector3D(prev[0], prev[1], prev[2])));
    }
    const double length = t[count - 1];
    // Points that all coincide have no length to divide by.
    if (length < 1e-9) {
        assignIfAsked(error, QStringLiteral("Points are degenerate"));
        return false;
    }
    for (double& ti : t) ti /= length;

    const std::size_t mm = std::size_t(m);
    const std::vector<double> knots = knotsFor(m);
    std::vector<double> a(mm * mm, 0.0);
    std::vector<double> b(mm * 3, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        const int s = findSpan(t[i], m, knots.data());
        const Basis nb = basisAt(s, t[i], knots.data());
        for (int p = 0; p < 4; ++p) {
            if (nb[std::size_t(p)] == 0.0) continue;
            const std::size_t ap = std::size_t(s - 3 + p);
            double* row = a.data() + ap * mm;
            // The same accumulation as for the surface, with one basis of four values; control
            // points outside s-3 to s get nothing from this point.
            for (int q = 0; q < 4; ++q) row[std::size_t(s - 3 + q)] += nb[std::size_t(q)] * nb[std::size_t(p)];
            for (int k = 0; k < 3; ++k) b[ap * 3 + std::size_t(k)] += nb[std::size_t(p)] * double(xyz[3 * i + std::size_t(k)]);
        }
    }

    double prior[3][3];
    affinePrior(xyz, count, t.data(), nullptr, 2, prior);
    for (std::size_t p = 0; p < mm; ++p) {
        const double g = greville(int(p), knots);
        a[p * mm + p] += kRidge;
        // The prior has two parameters here, so its third row stays out of the sum.
        for (int k = 0; k < 3; ++k) b[p * 3 + std::size_t(k)] += kRidge * (prior[0][k] + prior[1][k] * g);
    }
    if (!solveDenseSystem(a.data(), m, b.data())) {
        assignIfAsked(error, QStringLiteral("B-spline curve system is singular"));
        return false;
    }

    CubicBsplineCurve c;
    c.controlCount = m;
    c.controlPoints.resize(m);
    for (std::size_t p = 0; p < mm; ++p)
        c.controlPoints[qsizetype(p)] = QVector3D(float(b[3 * p]), float(b[3 * p + 1]), float(b[3 * p + 2]));
    double sumSq = 0.0, worst = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const double d = distanceTo(xyz + 3 * i, evaluateCubicBsplineCurve(c, t[i]));
        sumSq += d * d;
        worst = std::max(worst, d);
    }
    c.rms = float(std::sqrt(sumSq / double(count)));
    c.maxResidual = float(worst);
    c.valid = true;
    out = c;
    return true;
}
