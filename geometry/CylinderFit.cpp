#include "geometry/CylinderFit.h"
#include "geometry/Double3.h"

#include "geometry/CircleFit.h"
#include "geometry/FixedChunkSums.h"
#include "geometry/FixedSeedRandom.h"
#include "geometry/LinearAlgebra.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// The refinement works in double throughout: the points are widened once, and the residuals,
// the step system, the parameters and the axis they describe never pass through floats.

// makeOrthonormalBasis's rule, in double.
void basisOf(const D3& n, D3& u, D3& v)
{
    const D3 h = std::fabs(n.x) < 0.9 ? D3{1.0, 0.0, 0.0} : D3{0.0, 1.0, 0.0};
    u = unit(cross(n, h));
    v = unit(cross(n, u));
}

struct Reference {
    D3 d0, e1, e2, centroid;
};

struct AxisFrame {
    D3 point;
    D3 direction;
};

AxisFrame frameOf(const Reference& ref, const CylinderParameters& p)
{
    return {ref.centroid + p[0] * ref.e1 + p[1] * ref.e2, unit(ref.d0 + p[2] * ref.e1 + p[3] * ref.e2)};
}

// Distance of q from the axis through `point` along the unit `dir`.
inline double axisDistance(const D3& q, const D3& point, const D3& dir)
{
    const D3 v = q - point;
    const double s = dot(v, dir);
    return norm(v - s * dir);
}

}  // namespace

double cylinderCost(const CylinderReference& reference, const QVector<QVector3D>& points,
                    const CylinderParameters& parameters)
{
    const Reference ref{widen(reference.d0), widen(reference.e1), widen(reference.e2), widen(reference.centroid)};
    const AxisFrame f = frameOf(ref, parameters);
    const double r = parameters[4];
    double sum = 0.0;
    for (const QVector3D& q : points) {
        const double e = axisDistance(widen(q), f.point, f.direction) - r;
        sum += e * e;
    }
    return sum;
}

namespace {

// The Levenberg-Marquardt normal equations and the sum of squared radial residuals of a set of
// points at one set of parameters, gathered in one pass.
struct CylinderSums {
    double jtj[15] = {};  // upper triangle, row by row
    double g[5] = {};
    double cost = 0.0;

    void add(const CylinderSums& o)
    {
        for (int k = 0; k < 15; ++k) jtj[k] += o.jtj[k];
        for (int k = 0; k < 5; ++k) g[k] += o.g[k];
        cost += o.cost;
    }
};

// The radial residual rho = |w| - r of each point, w its offset across the axis, and the
// Jacobian row (-(n·e1), -(n·e2), -s (n·e1), -s (n·e2), -1) with n = w / |w| and s its height
// along the axis. Points are taken about the axis point, so the sums stay exact far from the
// origin.
void sumChunk(const Reference& ref, const AxisFrame& f, double radius, const float* xyz, std::size_t begin,
              std::size_t end, CylinderSums& out)
{
    const D3 d = f.direction, e1 = ref.e1, e2 = ref.e2;
    // The Jacobian row is (-n1, -n2, -s n1, -s n2, -1): its products are written out, and taken
    // block by block in three short loops, as one loop holds more sums than there are registers.
    double p11 = 0, p12 = 0, p22 = 0, sp11 = 0, sp12 = 0, sp22 = 0, ssp11 = 0, ssp12 = 0, ssp22 = 0;
    double s1 = 0, s2 = 0, ss1 = 0, ss2 = 0, count = 0;
    double g1 = 0, g2 = 0, gs1 = 0, gs2 = 0, g0 = 0, cost = 0;
    constexpr std::size_t kBlock = 256;
    double bs[kBlock], bn1[kBlock], bn2[kBlock], brho[kBlock];
    for (std::size_t first = begin; first < end; first += kBlock) {
        const std::size_t last = std::min(end, first + kBlock);
        std::size_t m = 0;
        for (std::size_t i = first; i < last; ++i) {
            const float* q = xyz + 3 * i;
            const double vx = double(q[0]) - f.point.x, vy = double(q[1]) - f.point.y, vz = double(q[2]) - f.point.z;
            const double s = vx * d.x + vy * d.y + vz * d.z;
            const double wx = vx - s * d.x, wy = vy - s * d.y, wz = vz - s * d.z;
            const double dist = std::sqrt(wx * wx + wy * wy + wz * wz);
            const double rho = dist - radius;
            cost += rho * rho;
            if (dist < 1e-9) continue;
            const double inv = 1.0 / dist;
            bn1[m] = (wx * e1.x + wy * e1.y + wz * e1.z) * inv;
            bn2[m] = (wx * e2.x + wy * e2.y + wz * e2.z) * inv;
            bs[m] = s;
            brho[m] = rho;
            ++m;
        }
        for (std::size_t k = 0; k < m; ++k) {
            const double n1 = bn1[k], n2 = bn2[k], s = bs[k];
            const double q11 = n1 * n1, q12 = n1 * n2, q22 = n2 * n2;
            p11 += q11;
            p12 += q12;
            p22 += q22;
            sp11 += s * q11;
            sp12 += s * q12;
            sp22 += s * q22;
            ssp11 += s * s * q11;
            ssp12 += s * s * q12;
            ssp22 += s * s * q22;
        }
        for (std::size_t k = 0; k < m; ++k) {
            const double n1 = bn1[k], n2 = bn2[k], s = bs[k], rho = brho[k];
            s1 += n1;
            s2 += n2;
            ss1 += s * n1;
            ss2 += s * n2;
            g1 += n1 * rho;
            g2 += n2 * rho;
            gs1 += s * n1 * rho;
            gs2 += s * n2 * rho;
            g0 += rho;
        }
        count += double(m);
    }
    // Upper triangle of JᵀJ row by row over (a, b, alpha, beta, r), and g = -Jᵀrho.
    const double jtj[15] = {p11, p12, sp11, sp12, s1, p22, sp12, sp22, s2, ssp11, ssp12, ss1, ssp22, ss2, count};
    const double g[5] = {g1, g2, gs1, gs2, g0};
    for (int k = 0; k < 15; ++k) out.jtj[k] = jtj[k];
    for (int k = 0; k < 5; ++k) out.g[k] = g[k];
    out.cost = cost;
}

// The sums over n points at the given parameters, chunk by chunk in a fixed order.
CylinderSums cylinderSums(const Reference& ref, const CylinderParameters& x, const float* xyz, std::size_t n,
                          std::vector<CylinderSums>& chunks)
{
    const AxisFrame f = frameOf(ref, x);
    chunks.assign(sumChunkCount(n), CylinderSums{});
    forEachSumChunk(n, [&](std::size_t c, std::size_t begin, std::size_t end) {
        sumChunk(ref, f, x[4], xyz, begin, end, chunks[c]);
    });
    CylinderSums total;
    for (const CylinderSums& c : chunks) total.add(c);
    return total;
}

// Centroid of n points in double, summed chunk by chunk.
D3 centroidOf(const float* xyz, std::size_t n)
{
    std::vector<D3> chunks(sumChunkCount(n));
    forEachSumChunk(n, [&](std::size_t c, std::size_t begin, std::size_t end) {
        double sx = 0.0, sy = 0.0, sz = 0.0;
        for (std::size_t i = begin; i < end; ++i) {
            sx += double(xyz[3 * i]);
            sy += double(xyz[3 * i + 1]);
            sz += double(xyz[3 * i + 2]);
        }
        chunks[c] = {sx, sy, sz};
    });
    D3 sum;
    for (const D3& c : chunks) sum = sum + c;
    return (1.0 / double(n)) * sum;
}

// The sums at an axis taken as the reference itself: d0 = its direction, (e1, e2) its basis and
// (a, b) its offset from the centroid, alpha = beta = 0, so the Jacobian rows are exact there.
struct LocalSums {
    Reference ref;
    CylinderParameters x{};
    CylinderSums sums;
};

LocalSums localSums(const D3& centroid, const D3& point, const D3& direction, double radius, const float* xyz,
                    std::size_t n, std::vector<CylinderSums>& chunks)
{
    LocalSums l;
    l.ref.centroid = centroid;
    l.ref.d0 = direction;
    basisOf(direction, l.ref.e1, l.ref.e2);
    l.x = {dot(point - centroid, l.ref.e1), dot(point - centroid, l.ref.e2), 0.0, 0.0, radius};
    l.sums = cylinderSums(l.ref, l.x, xyz, n, chunks);
    return l;
}

// Levenberg-Marquardt over n points; returns the sum of squared radial residuals at the result
// (which is that of the returned axis and radius, computed as any later pass computes it).
// Every pass takes the axis it measures as its own reference, so the step system is the exact
// linearisation there however far the axis has turned from the start; it gathers the cost of a
// candidate together with the normal equations about it, so an accepted step needs no second
// pass and a rejected one reuses those of the current axis. At most `iterations` steps; when
// `stopAt` is given it is asked after every accepted step whether to end there, and `stopped`
// says whether it did.
using StopTest = std::function<bool(const AxisFrame&, double)>;
double refineOnPoints(const float* xyz, std::size_t n, D3& axisPoint, D3& axisDirection, double& radius,
                      int iterations = 30, double* startCost = nullptr, const StopTest* stopAt = nullptr,
                      bool* stopped = nullptr, const D3* knownCentroid = nullptr)
{
    if (stopped != nullptr) *stopped = false;
    const D3 centroid = knownCentroid != nullptr ? *knownCentroid : centroidOf(xyz, n);
    std::vector<CylinderSums> chunks;
    LocalSums at = localSums(centroid, axisPoint, unit(axisDirection), radius, xyz, n, chunks);
    double cost = at.sums.cost;
    if (startCost != nullptr) *startCost = cost;
    if (!std::isfinite(cost)) return cost;
    double lambda = 1e-4;

    for (int iteration = 0; iteration < iterations; ++iteration) {
        double jtj[25];
        int k = 0;
        for (int r = 0; r < 5; ++r)
            for (int c = r; c < 5; ++c) jtj[5 * r + c] = jtj[5 * c + r] = at.sums.jtj[k++];
        for (int d = 0; d < 5; ++d) jtj[6 * d] += lambda;
        double g[5];
        std::copy(at.sums.g, at.sums.g + 5, g);
        double step[5];
        if (!solveLinear5Dense(jtj, g, step)) break;

        CylinderParameters candidate = at.x;
        for (int d = 0; d < 5; ++d) candidate[d] += step[d];
        const AxisFrame f = frameOf(at.ref, candidate);
        if (!(std::isfinite(f.point.x + f.point.y + f.point.z) && norm(f.direction) > 0.5 &&
              std::isfinite(candidate[4])))
            break;
        const LocalSums there = localSums(centroid, f.point, f.direction, candidate[4], xyz, n, chunks);
        const double candidateCost = there.sums.cost;
        if (candidateCost < cost) {
            const double decrease = cost - candidateCost;
            at = there;
            cost = candidateCost;
            if (decrease < (candidateCost + 1.0) * 1e-12) break;
            if (stopAt != nullptr && (*stopAt)(frameOf(at.ref, at.x), at.x[4])) {
                if (stopped != nullptr) *stopped = true;
                break;
            }
            lambda = std::max(1e-9, 0.3 * lambda);
        } else {
            lambda *= 10.0;
            if (lambda > 1e6) break;
        }
    }

    const AxisFrame f = frameOf(at.ref, at.x);
    axisPoint = f.point;
    axisDirection = f.direction;
    radius = at.x[4];
    return cost;
}

}  // namespace

void refineCylinderLm(const PointCloud& cloud, const std::vector<std::uint8_t>& inliers,
                      QVector3D& axisPoint, QVector3D& axisDirection, double& radius)
{
    const std::size_t n = cloud.pointCount();
    const float* xyz = cloud.positions.constData();
    D3 point = widen(axisPoint), dir = widen(axisDirection);
    if (inliers.empty()) {
        if (n < 6) return;
        refineOnPoints(xyz, n, point, dir, radius);
    } else {
        std::vector<float> used;
        for (std::size_t i = 0; i < n && i < inliers.size(); ++i)
            if (inliers[i] != 0) used.insert(used.end(), xyz + 3 * i, xyz + 3 * i + 3);
        if (used.size() < 18) return;
        refineOnPoints(used.data(), used.size() / 3, point, dir, radius);
    }
    axisPoint = narrow(point);
    axisDirection = narrow(dir);
}

namespace {

// Starts are compared on at most this many points, drawn with the fixed seed; the best (and a
// runner-up that is another minimum) is then refined on every point. Clouds up to this size
// refine every start on every point.
constexpr std::size_t kScreenPoints = 2048;
constexpr int kTriplesPerStride = 8;
constexpr std::size_t kRansacStride = 4;

struct CylinderStart {
    D3 point;
    D3 direction;
    double radius = 0.0;
    double sum = 0.0;  // of squared radial residuals after refinement
};

// Coordinates of every point about c in the plane perpendicular to the unit `axis`.
void projectOnPlane(const PointCloud& cloud, const QVector3D& c, const QVector3D& axis, QVector3D& e1,
                    QVector3D& e2, std::vector<double>& u, std::vector<double>& v)
{
    makeOrthonormalBasis(axis, e1, e2);
    const std::size_t n = cloud.pointCount();
    const float* xyz = cloud.positions.constData();
    u.resize(n);
    v.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const QVector3D d = QVector3D(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]) - c;
        u[i] = double(QVector3D::dotProduct(d, e1));
        v[i] = double(QVector3D::dotProduct(d, e2));
    }
}

// Refines a start with at most `iterations` steps; its sum becomes that of where it ends.
// Returns false when `stopAt` ended it early.
bool refineStart(const PointCloud& cloud, const D3& centroid, CylinderStart& s, int iterations,
                 const StopTest* stopAt = nullptr)
{
    D3 point = s.point, dir = s.direction;
    double radius = s.radius, start = 0.0;
    bool stopped = false;
    const double sum = refineOnPoints(cloud.positions.constData(), cloud.pointCount(), point, dir, radius, iterations,
                                      &start, stopAt, &stopped, &centroid);
    if (!std::isfinite(start)) {  // a start that describes nothing ranks last
        s.sum = std::numeric_limits<double>::infinity();
        return true;
    }
    s.sum = start;
    if (!(sum < start) || !(radius > 0.0) || !std::isfinite(radius)) return true;
    s.point = point;
    s.direction = dir;
    s.radius = radius;
    s.sum = sum;
    return !stopped;
}

// Whether two refined axes describe the same cylinder to within `tolerance` (radians for the
// turn, a share of the radius for the offset and the radius).
bool sameCylinder(const CylinderStart& a, const CylinderStart& b, double tolerance)
{
    const double turn = norm(cross(a.direction, b.direction));
    const double offset = axisDistance(b.point, a.point, a.direction);
    return turn < tolerance && offset < tolerance * a.radius && std::fabs(a.radius - b.radius) < tolerance * a.radius;
}

// The points the starts are compared on: all of them, or a fixed-seed draw for large clouds
// (a draw, not a stride, so that the order of a scan cannot alias with it).
PointCloud screeningPoints(const PointCloud& cloud)
{
    const std::size_t n = cloud.pointCount();
    std::vector<std::uint32_t> picked(kScreenPoints);
    std::mt19937 generator = makeFixedSeedGenerator();
    for (std::uint32_t& i : picked) i = drawUniformIndex(generator, std::uint32_t(n));
    std::sort(picked.begin(), picked.end());
    picked.erase(std::unique(picked.begin(), picked.end()), picked.end());
    PointCloud screen;
    screen.positions.reserve(qsizetype(3 * picked.size()));
    const float* xyz = cloud.positions.constData();
    for (std::uint32_t i : picked) screen.positions << xyz[3 * i] << xyz[3 * i + 1] << xyz[3 * i + 2];
    return screen;
}

}  // namespace

CylinderFit fitCylinderRobust(const PointCloud& cloud)
{
    CylinderFit fit;
    const std::size_t n = cloud.pointCount();
    if (n < 6 || n > std::numeric_limits<std::uint32_t>::max()) return fit;
    const CentroidCovariance cc = computeCentroidCovariance(cloud);
    const EigenDecomposition eig = jacobiEigen3(cc.covariance);
    const QVector3D c(float(cc.centroid[0]), float(cc.centroid[1]), float(cc.centroid[2]));
    const float* const xyz = cloud.positions.constData();

    const bool screened = n > kScreenPoints;
    const PointCloud drawn = screened ? screeningPoints(cloud) : PointCloud();
    const PointCloud& screen = screened ? drawn : cloud;

    // Starting axes: the principal axes, each with the algebraic circle of the projection and
    // with the robust one, and the normals of circles through point triples along the cloud (in
    // a scan, neighbours in the file lie on one cross-section), each with its algebraic circle.
    // On few points or a short patch every principal axis can be far from the cylinder's.
    std::vector<CylinderStart> starts;
    std::vector<double> u, v;
    std::vector<std::uint8_t> mask;
    QVector3D e1, e2;
    const auto addAlgebraic = [&](const QVector3D& axis) {
        projectOnPlane(screen, c, axis, e1, e2, u, v);
        double cu = 0, cv = 0, r = 0, rms = 0;
        if (fitCircle2D(u, v, cu, cv, r, rms) && std::isfinite(r))
            starts.push_back({widen(c) + cu * widen(e1) + cv * widen(e2), widen(axis), r, 0.0});
    };
    for (int k = 0; k < 3; ++k) {
        const QVector3D column(float(eig.vectors[k]), float(eig.vectors[3 + k]), float(eig.vectors[6 + k]));
        if (column.length() < 1e-9f) continue;
        const QVector3D axis = column.normalized();
        addAlgebraic(axis);
        // A start needs only to lie in the right basin: on a large cloud the robust circle is
        // found on every fourth point of the screen.
        if (screened) {
            std::size_t kept = 0;
            for (std::size_t i = 0; i < u.size(); i += kRansacStride, ++kept) {
                u[kept] = u[i];
                v[kept] = v[i];
            }
            u.resize(kept);
            v.resize(kept);
        }
        double cu = 0, cv = 0, r = 0, rms = 0;
        if (fitCircle2DRansac(u, v, cu, cv, r, mask, rms))
            starts.push_back({widen(c) + cu * widen(e1) + cv * widen(e2), widen(axis), r, 0.0});
    }
    for (const std::size_t stride : {std::size_t(1), n / 3}) {
        if (2 * stride >= n) continue;
        const std::size_t last = n - 1 - 2 * stride;  // first index of the last triple
        std::size_t previous = n;
        for (int k = 0; k < kTriplesPerStride; ++k) {
            const std::size_t i = last * std::size_t(k) / std::size_t(kTriplesPerStride - 1);
            if (i == previous) continue;
            previous = i;
            const QVector3D a(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]);
            const QVector3D b(xyz[3 * (i + stride)], xyz[3 * (i + stride) + 1], xyz[3 * (i + stride) + 2]);
            const QVector3D d(xyz[3 * (i + 2 * stride)], xyz[3 * (i + 2 * stride) + 1], xyz[3 * (i + 2 * stride) + 2]);
            const QVector3D normal = QVector3D::crossProduct(b - a, d - a);
            // Nearly collinear triples give no plane.
            if (!(normal.length() > 1e-4f * (b - a).length() * (d - a).length())) continue;
            addAlgebraic(normal.normalized());
        }
    }
    if (starts.empty()) return fit;

    constexpr int kIterations = 120;
    const D3 screenCentroid = centroidOf(screen.positions.constData(), screen.pointCount());
    if (!screened) {
        for (CylinderStart& s : starts) refineStart(screen, screenCentroid, s, kIterations);
    } else {
        // Many starts run into the same minimum: a start that comes into the basin of a minimum
        // an earlier start reached is dropped there (it would only reach it again, and on equal
        // sums the earlier start wins); the others are refined to the end.
        std::vector<CylinderStart> reached;
        const StopTest known = [&reached](const AxisFrame& f, double radius) {
            const CylinderStart here{f.point, f.direction, radius, 0.0};
            for (const CylinderStart& r : reached)
                if (sameCylinder(r, here, 0.02)) return true;
            return false;
        };
        for (CylinderStart& s : starts) {
            if (!refineStart(screen, screenCentroid, s, kIterations, reached.empty() ? nullptr : &known)) continue;
            if (std::isfinite(s.sum)) reached.push_back(s);
        }
        starts = reached;
    }
    std::stable_sort(starts.begin(), starts.end(),
                     [](const CylinderStart& a, const CylinderStart& b) { return a.sum < b.sum; });
    if (screened) {
        // The runner-up is refined on every point too when it is another minimum, not the same
        // one reached from elsewhere.
        const bool second = starts.size() > 1 && !sameCylinder(starts[0], starts[1], 1e-3);
        starts.resize(second ? 2 : 1);
        const D3 cloudCentroid = centroidOf(xyz, n);
        for (CylinderStart& s : starts) refineStart(cloud, cloudCentroid, s, kIterations);
        if (second && starts[1].sum < starts[0].sum) std::swap(starts[0], starts[1]);
    }
    const CylinderStart& best = starts.front();
    if (!(best.radius > 0.0) || !std::isfinite(best.sum)) return fit;

    struct Residuals {
        double sum = 0.0;
        double worst = 0.0;
    };
    std::vector<Residuals> chunks(sumChunkCount(n));
    forEachSumChunk(n, [&](std::size_t k, std::size_t begin, std::size_t end) {
        Residuals& out = chunks[k];
        for (std::size_t i = begin; i < end; ++i) {
            const double e = axisDistance(pointAt(xyz + 3 * i), best.point, best.direction) - best.radius;
            out.sum += e * e;
            out.worst = std::max(out.worst, std::fabs(e));
        }
    });
    double sum = 0.0, worst = 0.0;
    for (const Residuals& c : chunks) {
        sum += c.sum;
        worst = std::max(worst, c.worst);
    }
    fit.valid = true;
    fit.axisPoint = narrow(best.point);
    fit.axisDirection = narrow(best.direction);
    fit.radius = float(best.radius);
    fit.rms = float(std::sqrt(sum / double(n)));
    fit.maxResidual = float(worst);
    return fit;
}
