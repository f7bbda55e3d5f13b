#include "viewer/ScreenPicking.h"

#include "geometry/ParallelFor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

ScreenProjector::ScreenProjector(const QMatrix4x4& mvp, int width, int height)
    : width(float(width)), height(float(height))
{
    std::memcpy(m, mvp.constData(), sizeof(m));
}

bool ScreenProjector::project(float x, float y, float z, float& sx, float& sy, float& depth) const
{
    // Column-major, summed in the order of QMatrix4x4 * QVector4D.
    const float w = x * m[3] + y * m[7] + z * m[11] + m[15];
    if (!(w > 1e-6f)) return false;
    const float cz = x * m[2] + y * m[6] + z * m[10] + m[14];
    const float d = cz / w;
    if (!(d >= -1.0f && d <= 1.0f)) return false;
    const float cx = x * m[0] + y * m[4] + z * m[8] + m[12];
    const float cy = x * m[1] + y * m[5] + z * m[9] + m[13];
    sx = (cx / w * 0.5f + 0.5f) * width;
    sy = (1.0f - (cy / w * 0.5f + 0.5f)) * height;
    depth = d;
    return true;
}

bool projectToScreen(const QMatrix4x4& mvp, int width, int height, const QVector3D& point,
                     float& sx, float& sy)
{
    const ScreenProjector projector(mvp, width, height);
    float depth = 0.0f;
    return projector.project(point.x(), point.y(), point.z(), sx, sy, depth);
}

bool rayIntersectsBox(const QVector3D& origin, const QVector3D& direction, const QVector3D& boxMin,
                      const QVector3D& boxMax, float& entry)
{
    float tmin = 0.0f;
    float tmax = std::numeric_limits<float>::max();
    for (int a = 0; a < 3; ++a) {
        const float o = origin[a];
        const float d = direction[a];
        if (std::fabs(d) < 1e-8f) {
            if (o < boxMin[a] || o > boxMax[a]) return false;
            continue;
        }
        float t1 = (boxMin[a] - o) / d;
        float t2 = (boxMax[a] - o) / d;
        if (t1 > t2) std::swap(t1, t2);
        tmin = std::max(tmin, t1);
        tmax = std::min(tmax, t2);
        if (tmin > tmax) return false;
    }
    entry = tmin;
    return tmax >= 0.0f;
}

std::int64_t MarkedPositions::singleCount() const
{
    std::int64_t n = 0;
    for (const std::vector<std::uint32_t>& part : singles) n += std::int64_t(part.size());
    return n;
}

std::int64_t MarkedPositions::total() const
{
    std::int64_t n = singleCount();
    for (std::int32_t c : runCounts) n += c;
    return n;
}

void MarkedPositionSink::closeRun()
{
    if (runCount >= MarkedPositions::kMinRun) {
        runFirsts.push_back(std::int32_t(runFirst));
        runCounts.push_back(std::int32_t(runCount));
    } else {
        for (std::uint32_t k = 0; k < runCount; ++k) singles.push_back(runFirst + k);
    }
    runCount = 0;
}

void MarkedPositionSink::handOver(MarkedPositions& into, std::mutex& lock)
{
    closeRun();
    if (singles.empty() && runFirsts.empty()) return;
    const std::lock_guard<std::mutex> guard(lock);
    if (!singles.empty()) into.singles.push_back(std::move(singles));
    into.runFirsts.insert(into.runFirsts.end(), runFirsts.begin(), runFirsts.end());
    into.runCounts.insert(into.runCounts.end(), runCounts.begin(), runCounts.end());
    singles.clear();
    runFirsts.clear();
    runCounts.clear();
}

namespace {

// Projected corners of a node box. Rounding in the corner projections is covered by a margin
// of one pixel, so a node is only skipped or taken whole when every point's own projection
// would agree.
constexpr float kPixelMargin = 1.0f;
constexpr float kDepthMargin = 1e-4f;

struct NodeScreen {
    bool bounded = false;  // every corner in front of the eye
    float minX = 0.0f, maxX = 0.0f, minY = 0.0f, maxY = 0.0f, minDepth = 0.0f, maxDepth = 0.0f;
};

NodeScreen projectNode(const ScreenProjector& p, const OctreeNode& node)
{
    NodeScreen s;
    const float* m = p.m;
    for (int k = 0; k < 8; ++k) {
        const float x = (k & 1) ? node.max.x() : node.min.x();
        const float y = (k & 2) ? node.max.y() : node.min.y();
        const float z = (k & 4) ? node.max.z() : node.min.z();
        const float w = x * m[3] + y * m[7] + z * m[11] + m[15];
        if (!(w > 1e-6f)) return NodeScreen{};
        const float d = (x * m[2] + y * m[6] + z * m[10] + m[14]) / w;
        const float sx = ((x * m[0] + y * m[4] + z * m[8] + m[12]) / w * 0.5f + 0.5f) * p.width;
        const float sy = (1.0f - ((x * m[1] + y * m[5] + z * m[9] + m[13]) / w * 0.5f + 0.5f)) * p.height;
        if (!std::isfinite(d) || !std::isfinite(sx) || !std::isfinite(sy)) return NodeScreen{};
        if (k == 0) {
            s.minX = s.maxX = sx;
            s.minY = s.maxY = sy;
            s.minDepth = s.maxDepth = d;
        } else {
            s.minX = std::min(s.minX, sx);
            s.maxX = std::max(s.maxX, sx);
            s.minY = std::min(s.minY, sy);
            s.maxY = std::max(s.maxY, sy);
            s.minDepth = std::min(s.minDepth, d);
            s.maxDepth = std::max(s.maxDepth, d);
        }
    }
    s.bounded = true;
    return s;
}

bool outsideDepthRange(const NodeScreen& s)
{
    return s.maxDepth < -1.0f - kDepthMargin || s.minDepth > 1.0f + kDepthMargin;
}

bool insideDepthRange(const NodeScreen& s)
{
    return s.minDepth > -1.0f + kDepthMargin && s.maxDepth < 1.0f - kDepthMargin;
}

bool usableOctree(const PickCloud& cloud)
{
    return cloud.octree != nullptr && !cloud.octree->nodes.empty() &&
           std::size_t(cloud.octree->order.size()) == cloud.count;
}

enum class Reach { Skip, Points, Whole };

// Walks the octree; `classify` says per node whether to skip it, test its points or take all of
// them, `visit(orderBegin, orderEnd, whole)` handles the points of one node. Nodes deeper than
// the stack allows are tested point by point.
template <typename Classify, typename Visit>
void walkOctree(const Octree& tree, Classify classify, Visit visit)
{
    std::array<std::int32_t, 8 * (Octree::kMaxDepth + 4)> stack{};
    std::size_t top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const OctreeNode& node = tree.nodes[std::size_t(stack[--top])];
        if (node.count <= 0) continue;
        const Reach reach = classify(node);
        if (reach == Reach::Skip) continue;
        const bool leaf = node.firstChild < 0 ||
                          std::size_t(node.firstChild) + 8 > tree.nodes.size();
        if (reach == Reach::Whole || leaf || top + 8 > stack.size()) {
            visit(std::size_t(node.start), std::size_t(node.start) + std::size_t(node.count),
                  reach == Reach::Whole);
            continue;
        }
        for (int c = 7; c >= 0; --c) stack[top++] = node.firstChild + c;
    }
}

struct CircleTest {
    float cx, cy, r2;
    bool contains(float sx, float sy) const
    {
        const float dx = sx - cx;
        const float dy = sy - cy;
        return dx * dx + dy * dy <= r2;
    }
};

bool circleMissesNode(const NodeScreen& s, float cx, float cy, float radius)
{
    const float dx = std::max({s.minX - cx, 0.0f, cx - s.maxX});
    const float dy = std::max({s.minY - cy, 0.0f, cy - s.maxY});
    const float reach = radius + kPixelMargin;
    return dx * dx + dy * dy > reach * reach;
}

}  // namespace

bool nearestPointNear(const ScreenProjector& projector, const PickCloud& cloud, float cx, float cy,
                      float radius, std::int32_t& index, float& depth)
{
    const CircleTest circle{cx, cy, radius * radius};
    bool found = false;
    std::int32_t bestIndex = -1;
    float bestDepth = 0.0f;
    auto consider = [&](std::size_t i) {
        const float* p = cloud.positions + 3 * i;
        float sx, sy, d;
        if (!projector.project(p[0], p[1], p[2], sx, sy, d) || !circle.contains(sx, sy)) return;
        // Equal depths go to the lowest index, as a scan in index order would have it.
        if (!found || d < bestDepth || (d == bestDepth && std::int32_t(i) < bestIndex)) {
            found = true;
            bestDepth = d;
            bestIndex = std::int32_t(i);
        }
    };
    if (usableOctree(cloud)) {
        const Octree& tree = *cloud.octree;
        walkOctree(
            tree,
            [&](const OctreeNode& node) {
                const NodeScreen s = projectNode(projector, node);
                if (!s.bounded) return Reach::Points;
                if (outsideDepthRange(s) || circleMissesNode(s, cx, cy, radius)) return Reach::Skip;
                if (found && s.minDepth > bestDepth + kDepthMargin) return Reach::Skip;
                return Reach::Points;
            },
            [&](std::size_t begin, std::size_t end, bool) {
                for (std::size_t k = begin; k < end; ++k) consider(tree.order[k]);
            });
    } else {
        for (std::size_t i = 0; i < cloud.count; ++i) consider(i);
    }
    if (!found) return false;
    index = bestIndex;
    depth = bestDepth;
    return true;
}

namespace {

// A run of points to test (or, when whole, to take without testing): octree order entries
// begin..end, or point indices when there is no order.
struct Run {
    std::size_t begin;
    std::size_t end;
    bool whole;
};

template <typename Classify>
std::vector<Run> collectRuns(const PickCloud& cloud, Classify classify)
{
    std::vector<Run> runs;
    if (usableOctree(cloud)) {
        walkOctree(*cloud.octree, classify, [&runs](std::size_t begin, std::size_t end, bool whole) {
            runs.push_back(Run{begin, end, whole});
        });
    } else if (cloud.count > 0) {
        runs.push_back(Run{0, cloud.count, false});
    }
    return runs;
}

constexpr std::size_t kPiecePoints = std::size_t(1) << 16;

// Runs slice(run, orderBegin, orderEnd, out) over all points of the runs, in pieces of
// kPiecePoints points shared out among the threads. The runs are disjoint, so the pieces touch
// disjoint points (and mask entries); each thread's result is added once at its end. With
// `marked`, every thread gets its own sink as `out` (else nullptr), handed over when the thread
// ends. Returns the sum.
template <typename Slice>
std::int64_t sumOverRuns(const std::vector<Run>& runs, MarkedPositions* marked, Slice slice)
{
    std::vector<std::size_t> offsets(runs.size() + 1, 0);
    for (std::size_t r = 0; r < runs.size(); ++r) offsets[r + 1] = offsets[r] + (runs[r].end - runs[r].begin);
    std::atomic<std::int64_t> total{0};
    std::mutex handOver;
    // Threads take fixed-size pieces in turn rather than one equal share each, so that a thread
    // held up by other work on the machine does not hold up the whole selection.
    const std::size_t count = offsets.back();
    std::atomic<std::size_t> nextPiece{0};
    parallelFor(count, [&](std::size_t, std::size_t) {
        std::int64_t sum = 0;
        MarkedPositionSink local;
        MarkedPositionSink* out = marked != nullptr ? &local : nullptr;
        for (;;) {
            std::size_t begin = nextPiece.fetch_add(1, std::memory_order_relaxed) * kPiecePoints;
            if (begin >= count) break;
            const std::size_t end = std::min(count, begin + kPiecePoints);
            std::size_t r = std::size_t(std::upper_bound(offsets.begin(), offsets.end(), begin) - offsets.begin()) - 1;
            while (begin < end && r < runs.size()) {
                const std::size_t stop = std::min(end, offsets[r + 1]);
                sum += slice(runs[r], runs[r].begin + (begin - offsets[r]), runs[r].begin + (stop - offsets[r]), out);
                begin = stop;
                ++r;
            }
        }
        total.fetch_add(sum, std::memory_order_relaxed);
        if (marked != nullptr) local.handOver(*marked, handOver);
    });
    return total.load();
}

}  // namespace

std::int64_t markPointsInCircle(const ScreenProjector& projector, const PickCloud& cloud, float cx,
                                float cy, float radius, std::uint8_t* mask, MarkedPositions* marked)
{
    const CircleTest circle{cx, cy, radius * radius};
    const std::vector<Run> runs = collectRuns(cloud, [&](const OctreeNode& node) {
        const NodeScreen s = projectNode(projector, node);
        if (!s.bounded) return Reach::Points;
        if (outsideDepthRange(s) || circleMissesNode(s, cx, cy, radius)) return Reach::Skip;
        return Reach::Points;
    });
    const std::uint32_t* order = usableOctree(cloud) ? cloud.octree->order.data() : nullptr;
    return sumOverRuns(runs, marked, [&](const Run&, std::size_t begin, std::size_t end,
                                         MarkedPositionSink* out) {
        std::int64_t changed = 0;
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t i = order != nullptr ? order[k] : k;
            if (mask[i] != 0) continue;
            const float* p = cloud.positions + 3 * i;
            float sx, sy, d;
            if (!projector.project(p[0], p[1], p[2], sx, sy, d) || !circle.contains(sx, sy)) continue;
            mask[i] = 1;
            ++changed;
            if (out != nullptr) out->add(std::uint32_t(k));
        }
        return changed;
    });
}

namespace {

bool inRect(const ScreenRect& r, float sx, float sy)
{
    return sx >= r.x0 && sx <= r.x1 && sy >= r.y0 && sy <= r.y1;
}

Reach classifyRect(const ScreenProjector& projector, const OctreeNode& node, const ScreenRect& r)
{
    const NodeScreen s = projectNode(projector, node);
    if (!s.bounded) return Reach::Points;
    if (outsideDepthRange(s)) return Reach::Skip;
    if (s.maxX < r.x0 - kPixelMargin || s.minX > r.x1 + kPixelMargin ||
        s.maxY < r.y0 - kPixelMargin || s.minY > r.y1 + kPixelMargin)
        return Reach::Skip;
    if (insideDepthRange(s) && s.minX > r.x0 + kPixelMargin && s.maxX < r.x1 - kPixelMargin &&
        s.minY > r.y0 + kPixelMargin && s.maxY < r.y1 - kPixelMargin)
        return Reach::Whole;
    return Reach::Points;
}

// Calls take(i, k, out) for every point inside the rectangle (point index i at drawing-order
// position k, in parallel slices; `out` as in sumOverRuns) and sums its results.
template <typename Take>
std::int64_t sumInRect(const ScreenProjector& projector, const PickCloud& cloud, const ScreenRect& r,
                       MarkedPositions* marked, Take take)
{
    const std::vector<Run> runs =
        collectRuns(cloud, [&](const OctreeNode& node) { return classifyRect(projector, node, r); });
    const std::uint32_t* order = usableOctree(cloud) ? cloud.octree->order.data() : nullptr;
    return sumOverRuns(runs, marked, [&](const Run& run, std::size_t begin, std::size_t end,
                                         MarkedPositionSink* out) {
        std::int64_t sum = 0;
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t i = order != nullptr ? order[k] : k;
            if (!run.whole) {
                const float* p = cloud.positions + 3 * i;
                float sx, sy, d;
                if (!projector.project(p[0], p[1], p[2], sx, sy, d) || !inRect(r, sx, sy)) continue;
            }
            sum += take(i, k, out);
        }
        return sum;
    });
}

}  // namespace

std::int64_t countPointsInRect(const ScreenProjector& projector, const PickCloud& cloud,
                               const ScreenRect& rect)
{
    return sumInRect(projector, cloud, rect, nullptr,
                     [](std::size_t, std::size_t, MarkedPositionSink*) { return std::int64_t(1); });
}

std::int64_t markPointsInRect(const ScreenProjector& projector, const PickCloud& cloud,
                              const ScreenRect& rect, std::uint8_t* mask, MarkedPositions* marked)
{
    return sumInRect(projector, cloud, rect, marked,
                     [mask](std::size_t i, std::size_t k, MarkedPositionSink* out) {
                         if (mask[i] != 0) return std::int64_t(0);
                         mask[i] = 1;
                         if (out != nullptr) out->add(std::uint32_t(k));
                         return std::int64_t(1);
                     });
}
