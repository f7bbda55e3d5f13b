#include "geometry/BestFitAlignment.h"

#include "geometry/AlignmentKernels.h"
#include "geometry/FixedChunkSums.h"
#include "geometry/FixedSeedRandom.h"
#include "geometry/HornRotation.h"
#include "geometry/LinearAlgebra.h"

#include "geometry/ParallelFor.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace {

constexpr qsizetype kSampleLimit = 2000;
// The last iterations pair this many moving points: enough that the sample no longer limits the
// accuracy, few enough that a step costs a fraction of the tree's construction.
constexpr qsizetype kRefineLimit = 100000;
constexpr int kStartIterations = 4;
constexpr int kCoarseIterations = 20;
constexpr int kFineIterations = 15;
// Convergence: the step's rotation (radians) plus its translation over the points' RMS radius.
constexpr double kCoarseTolerance = 1e-5;
constexpr double kFineTolerance = 1e-5;
// A pair farther than this many median pair distances is left out of a step; the bound follows
// the median down as the scan settles.
constexpr double kBoundFactor = 3.0;
// Distances below this share of the reference's RMS radius are float noise, never a reason to
// leave a pair out.
constexpr double kNoiseFloor = 1e-6;
// The point-to-point share of a step: it holds the motions a plane leaves free (sliding along a
// flat or cylindrical face) and barely moves the others.
constexpr double kPointWeight = 0.02;
// A neighbourhood whose least spread exceeds a quarter of its middle one is taken as no plane.
constexpr double kThicknessLimit = 4.0;
constexpr qsizetype kPointsPerThread = 4096;

int resolvedThreads(int threads)
{
    return threads > 0 ? threads : int(std::max(1u, std::thread::hardware_concurrency()));
}

// Runs f(begin, end) over [0, n) in contiguous slices, one per thread; f writes only its slice.
template <class F>
void forSlices(qsizetype n, int threads, F&& f)
{
    if (n <= 0) return;
    const int t = int(std::min<qsizetype>(threads, std::max<qsizetype>(1, n / kPointsPerThread)));
    const qsizetype slice = (n + t - 1) / t;
    WorkerGroup workers;
    for (int k = 1; k < t; ++k) {
        const qsizetype b = std::min(n, k * slice), e = std::min(n, (k + 1) * slice);
        if (b < e) workers.run([&f, b, e] { f(b, e); });
    }
    f(0, std::min(n, slice));
    workers.join();
}

double determinant(const Mat3& r)
{
    return r[0] * (r[4] * r[8] - r[5] * r[7]) - r[1] * (r[3] * r[8] - r[5] * r[6]) +
           r[2] * (r[3] * r[7] - r[4] * r[6]);
}

// R = s1 r1 m1^T + s2 r2 m2^T + s3 r3 m3^T with the axes as columns.
Mat3 startRotation(const Mat3& movingAxes, const Mat3& referenceAxes, const double signs[3])
{
    Mat3 r{};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r[std::size_t(3 * i + j)] += signs[k] * referenceAxes[std::size_t(3 * i + k)] *
                                             movingAxes[std::size_t(3 * j + k)];
    return r;
}

// A rigid motion x -> r x + t in double precision, so that many small steps do not drift.
struct Pose {
    Mat3 r{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    Vec3d t{{0, 0, 0}};

    QVector3D map(const QVector3D& v) const
    {
        const double x = v.x(), y = v.y(), z = v.z();
        return QVector3D(float(r[0] * x + r[1] * y + r[2] * z + t[0]), float(r[3] * x + r[4] * y + r[5] * z + t[1]),
                         float(r[6] * x + r[7] * y + r[8] * z + t[2]));
    }
};

// a after b.
Pose compose(const Pose& a, const Pose& b)
{
    Pose o;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double v = 0.0;
            for (int k = 0; k < 3; ++k) v += a.r[std::size_t(3 * i + k)] * b.r[std::size_t(3 * k + j)];
            o.r[std::size_t(3 * i + j)] = v;
        }
        o.t[std::size_t(i)] = a.r[std::size_t(3 * i)] * b.t[0] + a.r[std::size_t(3 * i + 1)] * b.t[1] +
                              a.r[std::size_t(3 * i + 2)] * b.t[2] + a.t[std::size_t(i)];
    }
    return o;
}

QMatrix4x4 matrixOf(const Pose& p)
{
    QMatrix4x4 m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m(i, j) = float(p.r[std::size_t(3 * i + j)]);
        m(i, 3) = float(p.t[std::size_t(i)]);
    }
    return m;
}

// The pose of `rotation` about `centre` followed by `shift`: x -> R (x - c) + c + shift.
Pose poseAbout(const Mat3& rotation, const Vec3d& centre, const Vec3d& shift)
{
    Pose p;
    p.r = rotation;
    for (int i = 0; i < 3; ++i)
        p.t[std::size_t(i)] = centre[std::size_t(i)] + shift[std::size_t(i)] -
                              (rotation[std::size_t(3 * i)] * centre[0] + rotation[std::size_t(3 * i + 1)] * centre[1] +
                               rotation[std::size_t(3 * i + 2)] * centre[2]);
    return p;
}

double rotationAngle(const Mat3& r)
{
    return std::acos(std::clamp((r[0] + r[4] + r[8] - 1.0) * 0.5, -1.0, 1.0));
}

// Rotation of the rotation vector w (Rodrigues), exactly orthonormal.
Mat3 rotationOfVector(const double w[3])
{
    const double angle = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    if (!(angle > 0.0)) return {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    const double h = 0.5 * angle, s = std::sin(h) / angle;
    return rotationFromQuaternion({{std::cos(h), w[0] * s, w[1] * s, w[2] * s}});
}

bool isFinite(const QVector3D& p) { return std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()); }

bool finiteSums(const CentroidCovariance& cc)
{
    for (double v : cc.centroid)
        if (!std::isfinite(v)) return false;
    for (double v : cc.covariance)
        if (!std::isfinite(v)) return false;
    return true;
}

// The cloud with its centroid and covariance: the cloud itself when its sums are finite (every
// point is), else its finite points copied into `storage`.
const PointCloud& finitePart(const PointCloud& cloud, PointCloud& storage, CentroidCovariance& sums)
{
    sums = computeCentroidCovariance(cloud);
    if (finiteSums(sums)) return cloud;
    const qsizetype n = qsizetype(cloud.pointCount());
    const float* p = cloud.positions.constData();
    qsizetype finite = 0;
    for (qsizetype i = 0; i < n; ++i)
        finite += std::isfinite(p[3 * i]) && std::isfinite(p[3 * i + 1]) && std::isfinite(p[3 * i + 2]);
    storage.positions.reserve(3 * finite);
    for (qsizetype i = 0; i < n; ++i)
        if (std::isfinite(p[3 * i]) && std::isfinite(p[3 * i + 1]) && std::isfinite(p[3 * i + 2]))
            storage.positions << p[3 * i] << p[3 * i + 1] << p[3 * i + 2];
    storage.updateBounds();
    sums = computeCentroidCovariance(storage);
    return storage;
}

// Centroid and principal axes (largest eigenvalue first) of every point of the cloud, from its
// sums in double. Two independent 2000-point samples of one surface differ by about 2 degrees in their
// axes and by several sample spacings in their centroids, more than the iterations recover.
PrincipalAxes wholeCloudAxes(const CentroidCovariance& cc)
{
    const EigenDecomposition e = jacobiEigen3(cc.covariance);
    int order[3] = {0, 1, 2};
    for (int pos = 1; pos <= 2; ++pos)
        if (e.values[std::size_t(order[pos])] > e.values[std::size_t(order[0])]) std::swap(order[0], order[pos]);
    if (e.values[std::size_t(order[2])] > e.values[std::size_t(order[1])]) std::swap(order[1], order[2]);
    PrincipalAxes r;
    r.centroid = QVector3D(float(cc.centroid[0]), float(cc.centroid[1]), float(cc.centroid[2]));
    for (int k = 0; k < 3; ++k)
        for (int row = 0; row < 3; ++row) r.axes[std::size_t(3 * row + k)] = e.vectors[std::size_t(3 * row + order[k])];
    return r;
}

// Normals of reference points, scaled by the square root of how flat their neighbourhood is:
// the points of the tree's bucket that holds them, a compact patch of a few points that costs
// no search. Estimated per bucket when a pair first needs one and kept for later steps; which points get
// one depends only on the pairs, so the result does not depend on the thread count.
class ReferenceNormals {
public:
    explicit ReferenceNormals(const PointKdTree& tree) : tree(tree)
    {
        for (const PointKdNode& node : tree.nodes)
            if (node.axis < 0) bucketFirst.push_back(node.first);
        // The nodes list the buckets in slot order as the builder lays them out; sorted should a
        // builder ever number them otherwise.
        if (!std::is_sorted(bucketFirst.begin(), bucketFirst.end())) std::sort(bucketFirst.begin(), bucketFirst.end());
        index.assign(bucketFirst.size(), -1);
        slotBucket.resize(std::size_t(tree.size()));
        for (std::size_t b = 0; b < bucketFirst.size(); ++b) {
            const std::int32_t end = b + 1 < bucketFirst.size() ? bucketFirst[b + 1] : tree.size();
            for (std::int32_t s = bucketFirst[b]; s < end; ++s) slotBucket[std::size_t(s)] = std::int32_t(b);
        }
    }

    void prepare(const std::vector<std::int32_t>& slot, const std::vector<char>& kept, int threads)
    {
        std::vector<std::int32_t> missing;
        for (std::size_t i = 0; i < slot.size(); ++i) {
            if (!kept[i]) continue;
            const std::int32_t b = slotBucket[std::size_t(slot[i])];
            if (index[std::size_t(b)] >= 0) continue;
            index[std::size_t(b)] = std::int32_t(normals.size() + missing.size());
            missing.push_back(b);
        }
        const std::size_t base = normals.size();
        normals.resize(base + missing.size());
        forSlices(qsizetype(missing.size()), threads, [&](qsizetype b, qsizetype e) {
            for (qsizetype k = b; k < e; ++k) normals[base + std::size_t(k)] = estimate(missing[std::size_t(k)]);
        });
    }

    const QVector3D& at(std::int32_t slot) const
    {
        return normals[std::size_t(index[std::size_t(slotBucket[std::size_t(slot)])])];
    }

private:
    // The direction of least spread of the bucket; zero where its points lie on a line or a
    // point, or fill a volume, and no plane is defined.
    QVector3D estimate(std::int32_t bucket) const
    {
        const std::int32_t first = bucketFirst[std::size_t(bucket)];
        const std::int32_t end = std::size_t(bucket) + 1 < bucketFirst.size() ? bucketFirst[std::size_t(bucket) + 1] : tree.size();
        const int n = int(end - first);
        if (n < 3) return QVector3D();
        const float* xyz = tree.xyz.constData() + 3 * std::int64_t(first);
        double c[3] = {0, 0, 0};
        for (int k = 0; k < n; ++k)
            for (int a = 0; a < 3; ++a) c[a] += double(xyz[3 * k + a]);
        for (double& v : c) v /= double(n);
        Mat3 cov{};
        for (int k = 0; k < n; ++k) {
            double d[3];
            for (int a = 0; a < 3; ++a) d[a] = double(xyz[3 * k + a]) - c[a];
            for (int r = 0; r < 3; ++r)
                for (int col = 0; col < 3; ++col) cov[std::size_t(3 * r + col)] += d[r] * d[col];
        }
        const EigenDecomposition e = jacobiEigen3(cov);
        int lo = 0, hi = 0;
        for (int k = 1; k < 3; ++k) {
            if (e.values[std::size_t(k)] < e.values[std::size_t(lo)]) lo = k;
            if (e.values[std::size_t(k)] > e.values[std::size_t(hi)]) hi = k;
        }
        const double middle = e.values[0] + e.values[1] + e.values[2] - e.values[std::size_t(lo)] - e.values[std::size_t(hi)];
        if (!(e.values[std::size_t(hi)] > 0.0) || !(middle > 1e-6 * e.values[std::size_t(hi)])) return QVector3D();
        // A neighbourhood as thick as it is wide (a volume, not a surface) has no tangent plane.
        const double flatness = 1.0 - kThicknessLimit * e.values[std::size_t(lo)] / middle;
        if (!(flatness > 0.0)) return QVector3D();
        const QVector3D unit = QVector3D(float(e.vectors[std::size_t(lo)]), float(e.vectors[std::size_t(3 + lo)]),
                                         float(e.vectors[std::size_t(6 + lo)]))
                                   .normalized();
        return float(std::sqrt(flatness)) * unit;
    }

    const PointKdTree& tree;
    std::vector<std::int32_t> bucketFirst;  // first slot of every bucket, ascending
    std::vector<std::int32_t> slotBucket;   // per slot: its bucket
    std::vector<std::int32_t> index;        // per bucket: its normal, -1 before one is estimated
    std::vector<QVector3D> normals;
};

// Each point's image, its nearest reference slot and their squared distance.
struct Pairs {
    std::vector<QVector3D> mapped;
    std::vector<std::int32_t> slot;
    std::vector<float> d2;
    std::vector<char> kept;
    std::vector<float> scratch;
    qsizetype keptCount = 0;
    double bound = 0.0;  // the distance beyond which the last sorting left pairs out
    const QVector3D* pointsPaired = nullptr;  // the points whose partners `slot` holds, as search hints
};

// Partners of the points under `map`; the partners found last for the same points speed the
// search and leave its answer as it is.
template <class Map>
void pairPoints(const QVector<QVector3D>& points, const Map& map, const PointKdTree& tree, int threads, Pairs& out,
                float searchLimit2 = FLT_MAX)
{
    const std::size_t n = std::size_t(points.size());
    const bool bounded = searchLimit2 < FLT_MAX;
    const bool hinted = !bounded && out.pointsPaired == points.constData() && out.slot.size() == n;
    out.mapped.resize(n);
    out.slot.resize(n);
    out.d2.resize(n);
    forSlices(qsizetype(n), threads, [&](qsizetype b, qsizetype e) {
        for (qsizetype i = b; i < e; ++i) {
            const QVector3D q = map(points[i]);
            const std::size_t k = std::size_t(i);
            out.mapped[k] = q;
            out.slot[k] = bounded  ? kdTreeNearestSlotWithin(tree, q, searchLimit2, &out.d2[k])
                          : hinted ? kdTreeNearestSlotNear(tree, q, out.slot[k], &out.d2[k])
                                   : kdTreeNearestSlot(tree, q, &out.d2[k]);
        }
    });
    out.pointsPaired = points.constData();
}

// Marks the pairs within the bound (points left without a partner never are): a multiple of the median distance, never below the noise floor.
void keepNearPairs(Pairs& p, double floor)
{
    p.scratch = p.d2;
    const std::size_t mid = p.scratch.size() / 2;
    std::nth_element(p.scratch.begin(), p.scratch.begin() + std::ptrdiff_t(mid), p.scratch.end());
    const double median = std::sqrt(double(p.scratch[mid]));
    const double bound = std::max(kBoundFactor * median, floor);
    const float bound2 = float(bound * bound);
    p.bound = bound;
    p.kept.resize(p.d2.size());
    p.keptCount = 0;
    for (std::size_t i = 0; i < p.d2.size(); ++i) {
        p.kept[i] = p.slot[i] >= 0 && p.d2[i] <= bound2;
        p.keptCount += p.kept[i];
    }
}

// Centroid and RMS radius of the kept images: the frame in which a step is solved, so that the
// rotation and the translation are of comparable size.
void keptFrame(const Pairs& p, Vec3d& centre, double& radius)
{
    centre = {{0, 0, 0}};
    for (std::size_t i = 0; i < p.mapped.size(); ++i)
        if (p.kept[i])
            for (int a = 0; a < 3; ++a) centre[std::size_t(a)] += double(p.mapped[i][a]);
    for (double& c : centre) c /= double(p.keptCount);
    double sum = 0.0;
    for (std::size_t i = 0; i < p.mapped.size(); ++i)
        if (p.kept[i])
            for (int a = 0; a < 3; ++a) {
                const double d = double(p.mapped[i][a]) - centre[std::size_t(a)];
                sum += d * d;
            }
    radius = std::sqrt(sum / double(p.keptCount));
    if (!(radius > 0.0)) radius = 1.0;
}

QVector3D partnerOf(const PointKdTree& tree, std::int32_t slot)
{
    const float* b = tree.xyz.constData() + 3 * std::int64_t(slot);
    return QVector3D(b[0], b[1], b[2]);
}

// A point-to-point step (Horn's quaternion) over the kept pairs; `change` is the step's size.
Pose hornStep(const Pairs& p, const PointKdTree& tree, double& change)
{
    Vec3d ca{{0, 0, 0}}, cb{{0, 0, 0}};
    double radius = 1.0;
    keptFrame(p, ca, radius);
    for (std::size_t i = 0; i < p.mapped.size(); ++i)
        if (p.kept[i]) {
            const QVector3D b = partnerOf(tree, p.slot[i]);
            for (int a = 0; a < 3; ++a) cb[std::size_t(a)] += double(b[a]);
        }
    for (double& c : cb) c /= double(p.keptCount);
    Mat3 s{};
    for (std::size_t i = 0; i < p.mapped.size(); ++i) {
        if (!p.kept[i]) continue;
        const QVector3D b = partnerOf(tree, p.slot[i]);
        double da[3], db[3];
        for (int a = 0; a < 3; ++a) {
            da[a] = double(p.mapped[i][a]) - ca[std::size_t(a)];
            db[a] = double(b[a]) - cb[std::size_t(a)];
        }
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) s[std::size_t(3 * r + c)] += da[r] * db[c];
    }
    const Mat3 r = hornRotation(s);
    const Vec3d shift{{cb[0] - ca[0], cb[1] - ca[1], cb[2] - ca[2]}};
    change = rotationAngle(r) + std::sqrt(shift[0] * shift[0] + shift[1] * shift[1] + shift[2] * shift[2]) / radius;
    return poseAbout(r, ca, shift);
}

// A linearised step minimising, over the kept pairs, the squared distance of each image to the
// tangent plane of its partner plus kPointWeight times its squared distance to the partner,
// solved in double about the images' centroid in units of their RMS radius; the plane term is
// weighted by the partner's flatness (the squared length of its normal), so partners without a
// normal count by the point term only. False when the system is singular.
bool planeStep(const Pairs& p, const PointKdTree& tree, const ReferenceNormals& normals, Pose& step, double& change)
{
    Vec3d c{{0, 0, 0}};
    double radius = 1.0;
    keptFrame(p, c, radius);
    const std::size_t n = p.mapped.size();
    // Chunks of a fixed size summed in order: the same sums on any number of threads.
    std::vector<std::array<double, 27>> chunks(sumChunkCount(n));
    forEachSumChunk(n, [&](std::size_t chunk, std::size_t begin, std::size_t end) {
        std::array<double, 27> acc{};
        auto add = [&acc](const double row[6], double rhs, double weight) {
            int k = 0;
            for (int r = 0; r < 6; ++r) {
                for (int col = r; col < 6; ++col) acc[std::size_t(k++)] += weight * row[r] * row[col];
                acc[std::size_t(21 + r)] += weight * row[r] * rhs;
            }
        };
        for (std::size_t i = begin; i < end; ++i) {
            if (!p.kept[i]) continue;
            const QVector3D b = partnerOf(tree, p.slot[i]);
            double a[3], d[3];
            for (int k = 0; k < 3; ++k) {
                a[k] = (double(p.mapped[i][k]) - c[std::size_t(k)]) / radius;
                d[k] = (double(b[k]) - double(p.mapped[i][k])) / radius;
            }
            const QVector3D& nf = normals.at(p.slot[i]);
            const double nv[3] = {double(nf.x()), double(nf.y()), double(nf.z())};
            if (nv[0] != 0.0 || nv[1] != 0.0 || nv[2] != 0.0) {
                const double row[6] = {a[1] * nv[2] - a[2] * nv[1], a[2] * nv[0] - a[0] * nv[2],
                                       a[0] * nv[1] - a[1] * nv[0], nv[0], nv[1], nv[2]};
                add(row, d[0] * nv[0] + d[1] * nv[1] + d[2] * nv[2], 1.0);
            }
            // w x a + t = d, component by component.
            const double rx[6] = {0.0, a[2], -a[1], 1.0, 0.0, 0.0};
            const double ry[6] = {-a[2], 0.0, a[0], 0.0, 1.0, 0.0};
            const double rz[6] = {a[1], -a[0], 0.0, 0.0, 0.0, 1.0};
            add(rx, d[0], kPointWeight);
            add(ry, d[1], kPointWeight);
            add(rz, d[2], kPointWeight);
        }
        chunks[chunk] = acc;
    });
    std::array<double, 27> sum{};
    for (const auto& acc : chunks)
        for (std::size_t k = 0; k < sum.size(); ++k) sum[k] += acc[k];
    double h[36], g[6], x[6];
    int k = 0;
    for (int r = 0; r < 6; ++r) {
        for (int col = r; col < 6; ++col) h[6 * r + col] = h[6 * col + r] = sum[std::size_t(k++)];
        g[r] = sum[std::size_t(21 + r)];
    }
    if (!solveLinear6(h, g, x)) return false;
    for (double v : x)
        if (!std::isfinite(v)) return false;
    const Mat3 r = rotationOfVector(x);
    const Vec3d shift{{x[3] * radius, x[4] * radius, x[5] * radius}};
    change = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]) + std::sqrt(x[3] * x[3] + x[4] * x[4] + x[5] * x[5]);
    step = poseAbout(r, c, shift);
    return true;
}

// Robust iterations from `pose` until a step is smaller than `tolerance`; point-to-plane steps
// when normals are given, point-to-point ones otherwise; points with no partner within
// `searchLimit2` (squared) sit a step out, and so do those beyond `firstLimit2` in the first
// step (whose search has no partners found before to start from). Returns the number of steps
// taken, with `pairs` holding the partners of the pose before the last step: a step smaller
// than the tolerance leaves them as they are but for rounding.
int iterate(const QVector<QVector3D>& points, const PointKdTree& tree, ReferenceNormals* normals, double floor,
            int maxIterations, double tolerance, int threads, Pose& pose, Pairs& pairs, float searchLimit2 = FLT_MAX,
            float firstLimit2 = FLT_MAX)
{
    int count = 0;
    while (count < maxIterations) {
        pairPoints(points, [&pose](const QVector3D& v) { return pose.map(v); }, tree, threads, pairs,
                   count == 0 ? std::min(searchLimit2, firstLimit2) : searchLimit2);
        keepNearPairs(pairs, floor);
        if (pairs.keptCount < 3) break;
        Pose step;
        double change = 0.0;
        if (normals) {
            normals->prepare(pairs.slot, pairs.kept, threads);
            if (!planeStep(pairs, tree, *normals, step, change)) break;
        } else {
            step = hornStep(pairs, tree, change);
        }
        pose = compose(step, pose);
        ++count;
        if (!(change >= tolerance)) break;
    }
    return count;
}

// sqrt(mean of min(d^2, cap^2)): a score in which a far point counts no more than the cap, so
// that a pose fitting most points well beats one fitting all of them loosely. Searches end at
// the cap, so a pose far from the reference costs no more than a near one.
template <class Map>
double cappedScore(const QVector<QVector3D>& points, const Map& map, const PointKdTree& tree, double cap, int threads,
                   Pairs& pairs)
{
    const float cap2 = float(cap * cap);
    pairs.d2.resize(std::size_t(points.size()));
    forSlices(points.size(), threads, [&](qsizetype b, qsizetype e) {
        for (qsizetype i = b; i < e; ++i) kdTreeNearestSlotWithin(tree, map(points[i]), cap2, &pairs.d2[std::size_t(i)]);
    });
    double sum = 0.0;
    for (float d2 : pairs.d2) sum += double(d2);
    return pairs.d2.empty() ? 0.0 : std::sqrt(sum / double(pairs.d2.size()));
}

// Median distance from a point of the sample to its nearest other point of it.
double sampleSpacing(const QVector<QVector3D>& sample, const PointKdTree& tree)
{
    std::vector<float> d;
    d.reserve(std::size_t(sample.size()));
    for (const QVector3D& p : sample) {
        std::int32_t nearSlots[2];
        float d2[2];
        if (kdTreeNearestSlots(tree, p, 2, nearSlots, d2) == 2) d.push_back(d2[1]);
    }
    if (d.empty()) return 0.0;
    std::nth_element(d.begin(), d.begin() + std::ptrdiff_t(d.size() / 2), d.end());
    return std::sqrt(double(d[d.size() / 2]));
}

double rmsRadius(const QVector<QVector3D>& points)
{
    double c[3] = {0, 0, 0};
    for (const QVector3D& p : points)
        for (int a = 0; a < 3; ++a) c[a] += double(p[a]);
    for (double& v : c) v /= double(std::max<qsizetype>(1, points.size()));
    double sum = 0.0;
    for (const QVector3D& p : points)
        for (int a = 0; a < 3; ++a) sum += (double(p[a]) - c[a]) * (double(p[a]) - c[a]);
    return std::sqrt(sum / double(std::max<qsizetype>(1, points.size())));
}

}  // namespace

QVector<QVector3D> randomSubsamplePoints(const PointCloud& cloud, qsizetype limit)
{
    const qsizetype n = qsizetype(cloud.pointCount());
    const float* p = cloud.positions.constData();
    QVector<QVector3D> out;
    limit = std::max<qsizetype>(0, limit);
    if (n <= limit) {
        out.reserve(n);
        for (qsizetype i = 0; i < n; ++i) out.append(QVector3D(p[3 * i], p[3 * i + 1], p[3 * i + 2]));
        return out;
    }
    // Floyd's draw of `limit` distinct indices out of n: one draw per index taken, marked in a
    // bitmap, which then lists them in stored order.
    const std::uint32_t total = std::uint32_t(std::min<qsizetype>(n, std::numeric_limits<std::uint32_t>::max()));
    std::mt19937 generator = makeFixedSeedGenerator();
    std::vector<std::uint64_t> chosen((std::size_t(total) + 63) / 64, 0);
    auto isChosen = [&chosen](std::uint32_t i) { return (chosen[i >> 6] >> (i & 63)) & 1u; };
    auto choose = [&chosen](std::uint32_t i) { chosen[i >> 6] |= std::uint64_t(1) << (i & 63); };
    for (std::uint32_t j = total - std::uint32_t(limit); j < total; ++j) {
        const std::uint32_t t = drawUniformIndex(generator, j + 1);
        choose(isChosen(t) ? j : t);
    }
    out.reserve(limit);
    for (std::size_t w = 0; w < chosen.size(); ++w)
        for (std::uint64_t bits = chosen[w]; bits != 0; bits &= bits - 1) {
            const qsizetype i = qsizetype(64 * w + std::size_t(__builtin_ctzll(bits)));
            out.append(QVector3D(p[3 * i], p[3 * i + 1], p[3 * i + 2]));
        }
    return out;
}

float largestNearestDistance(const PointCloud& cloud, const QMatrix4x4& m, const PointKdTree& reference,
                             float attainedSquared, int threads)
{
    const qsizetype n = qsizetype(cloud.pointCount());
    if (n == 0 || reference.size() == 0) return 0.0f;
    const float seed = attainedSquared > 0.0f ? attainedSquared : 0.0f;
    const float* src = cloud.positions.constData();
    // Every thread scans its own contiguous range with its own running maximum; the maximum of
    // the maxima is exact, so the split cannot change the result.
    // Neighbouring points of a scan lie near each other: the reference point that settled one
    // often settles the next without a search.
    const float* ref = reference.xyz.constData();
    auto scan = [&](qsizetype begin, qsizetype end) {
        float best = seed;
        std::int32_t last = -1;
        for (qsizetype i = begin; i < end; ++i) {
            const QVector3D q = m.map(QVector3D(src[3 * i], src[3 * i + 1], src[3 * i + 2]));
            if (!isFinite(q)) continue;
            if (last >= 0) {
                const float* p = ref + 3 * std::int64_t(last);
                const float dx = p[0] - q.x(), dy = p[1] - q.y(), dz = p[2] - q.z();
                if (dy * dy + dx * dx + dz * dz <= best) continue;
            }
            if (kdTreeHasPointWithin(reference, q, best, &last)) continue;
            float d2 = 0.0f;
            last = kdTreeNearestSlot(reference, q, &d2);
            best = std::max(best, d2);
        }
        return best;
    };
    const int t = int(std::min<qsizetype>(resolvedThreads(threads), std::max<qsizetype>(1, n / 65536)));
    std::vector<float> maxima(std::size_t(t), 0.0f);
    const qsizetype slice = (n + t - 1) / t;
    WorkerGroup workers;
    for (int k = 1; k < t; ++k)
        workers.run([&, k] { maxima[std::size_t(k)] = scan(std::min(n, k * slice), std::min(n, (k + 1) * slice)); });
    maxima[0] = scan(0, std::min(n, slice));
    workers.join();
    const float best = *std::max_element(maxima.begin(), maxima.end());
    return std::sqrt(best);
}

BestFitResult bestFitAlignment(const PointCloud& movingInput, const PointCloud& referenceInput, int threads)
{
    BestFitResult result;
    if (movingInput.pointCount() < 3 || referenceInput.pointCount() < 3) return result;
    PointCloud movingFinite, referenceFinite;
    CentroidCovariance movingSums, referenceSums;
    const PointCloud& moving = finitePart(movingInput, movingFinite, movingSums);
    const PointCloud& reference = finitePart(referenceInput, referenceFinite, referenceSums);
    if (moving.pointCount() < 3 || reference.pointCount() < 3) return result;
    threads = resolvedThreads(threads);
    const QVector<QVector3D> ms = randomSubsamplePoints(moving);
    const QVector<QVector3D> fs = randomSubsamplePoints(reference);
    const PointKdTree tree = buildPointKdTree(reference.positions.constData(), std::int64_t(reference.pointCount()), threads);
    const PointKdTree sampleTree = buildPointKdTree(fs);
    const double floor = kNoiseFloor * rmsRadius(fs);
    // A pose is scored with far points capped at the reference sample's spacing: a partial scan
    // in place then beats a principal-axes pose that lines it up with the whole reference.
    const double cap = std::max(sampleSpacing(fs, sampleTree), floor);
    Pairs pairs;

    // Starts: the current pose, then the proper rotations among the eight sign choices of the
    // principal axes, each refined by a few point-to-point steps of the sample against the
    // reference's sample, then scored against the whole reference; a later start must score
    // strictly lower to replace an earlier one.
    std::vector<Pose> starts(1);
    const PrincipalAxes pm = wholeCloudAxes(movingSums);
    const PrincipalAxes pf = wholeCloudAxes(referenceSums);
    for (int i = 0; i < 8; ++i) {
        const double signs[3] = {(i & 1) ? -1.0 : 1.0, (i & 2) ? -1.0 : 1.0, (i & 4) ? -1.0 : 1.0};
        const Mat3 r = startRotation(pm.axes, pf.axes, signs);
        if (determinant(r) < 0.0) continue;
        const Vec3d centre{{double(pm.centroid.x()), double(pm.centroid.y()), double(pm.centroid.z())}};
        const Vec3d shift{{double(pf.centroid.x()) - centre[0], double(pf.centroid.y()) - centre[1],
                           double(pf.centroid.z()) - centre[2]}};
        starts.push_back(poseAbout(r, centre, shift));
    }
    // Each start is refined on its own thread with its own pairs (the same answer on any number of
    // threads); partners are searched within a quarter of the reference's radius, so a start far
    // off costs no more than a near one.
    const float startLimit2 = float(0.0625 * rmsRadius(fs) * rmsRadius(fs));
    std::vector<double> scores(starts.size(), 0.0);
    auto refineStart = [&](std::size_t k) {
        Pairs own;
        iterate(ms, sampleTree, nullptr, floor, kStartIterations, kCoarseTolerance, 1, starts[k], own, startLimit2);
        const Pose& candidate = starts[k];
        scores[k] = cappedScore(ms, [&candidate](const QVector3D& v) { return candidate.map(v); }, tree, cap, 1, own);
    };
    {
        WorkerGroup workers;
        for (std::size_t k = 1; k < starts.size() && int(k) < threads; ++k)
            workers.run([&, k] {
                for (std::size_t j = k; j < starts.size(); j += std::size_t(threads)) refineStart(j);
            });
        for (std::size_t j = 0; j < starts.size(); j += std::size_t(threads)) refineStart(j);
        workers.join();
    }
    Pose pose;
    double bestScore = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < starts.size(); ++k)
        if (scores[k] < bestScore) {
            bestScore = scores[k];
            pose = starts[k];
        }

    // Point-to-plane steps on the sample until they settle, then on up to kRefineLimit points.
    ReferenceNormals normals(tree);
    const bool refined = qsizetype(moving.pointCount()) > kSampleLimit;
    const QVector<QVector3D> fine = refined ? randomSubsamplePoints(moving, kRefineLimit) : ms;
    int count = iterate(ms, tree, &normals, floor, refined ? kCoarseIterations : kCoarseIterations + kFineIterations,
                        refined ? kCoarseTolerance : kFineTolerance, threads, pose, pairs);
    if (refined) {
        // The sample's last bound, doubled, holds every pair the refining points will keep: a
        // search of the whole reference for the others would find nothing to use.
        const double limit = 2.0 * pairs.bound;
        count += iterate(fine, tree, &normals, floor, kFineIterations, kFineTolerance, threads, pose, pairs, FLT_MAX,
                         float(limit * limit));
    }

    // Never worse than where the scan lies: the current pose is scored the same way, on the sample.
    QMatrix4x4 m = matrixOf(pose);
    Pairs scoring;
    const double found = cappedScore(ms, [&m](const QVector3D& v) { return m.map(v); }, tree, cap, threads, scoring);
    const double current = cappedScore(ms, [](const QVector3D& v) { return v; }, tree, cap, threads, scoring);
    result.keptStart = !(found < current);
    if (result.keptStart) {
        m = QMatrix4x4();
        pairPoints(fine, [](const QVector3D& v) { return v; }, tree, threads, pairs);
    }
    // The figures of the result from the refined points' pairs of the last step. Their largest
    // distance, taken again as the cloud itself will be mapped, is a distance of a moving point
    // and so a safe start for the scan over every moving point.
    keepNearPairs(pairs, floor);
    double sum = 0.0;
    std::size_t farthest = 0;
    for (std::size_t i = 0; i < pairs.d2.size(); ++i) {
        if (std::isfinite(pairs.d2[i]) && !(pairs.d2[i] <= pairs.d2[farthest])) farthest = i;
        if (pairs.kept[i]) sum += double(pairs.d2[i]);
    }
    float max2 = 0.0f;
    kdTreeNearestSlot(tree, m.map(fine[qsizetype(farthest)]), &max2);
    if (!std::isfinite(max2)) max2 = 0.0f;
    result.valid = true;
    result.transform = m;
    result.rms = pairs.keptCount > 0 ? float(std::sqrt(sum / double(pairs.keptCount))) : 0.0f;
    result.pairedShare = float(double(pairs.keptCount) / double(fine.size()) * double(moving.pointCount()) /
                               double(movingInput.pointCount()));
    result.iterations = count;
    result.maxDistance = largestNearestDistance(moving, m, tree, max2, threads);
    return result;
}
