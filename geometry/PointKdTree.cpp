#include "geometry/PointKdTree.h"

#include "geometry/ParallelFor.h"

#include <algorithm>
#include <cfloat>
#include <functional>
#include <limits>
#include <map>
#include <thread>
#include <vector>

namespace {

constexpr std::int32_t kBucketSize = 8;
// Subtrees smaller than this are not worth a thread of their own, and clouds below the threshold
// of the parallel build are built on the calling thread.
constexpr std::int32_t kParallelSubtreeMinimum = 1 << 12;
constexpr std::int32_t kParallelBuildMinimum = 1 << 16;

// Nodes of a subtree of m points in the fixed shape the builder gives it (halves, buckets of at
// most kBucketSize): known in advance, so subtrees built on other threads land in fixed places.
std::int32_t subtreeNodeCount(std::int32_t m, std::map<std::int32_t, std::int32_t>& memo)
{
    if (m <= kBucketSize) return 1;
    const auto found = memo.find(m);
    if (found != memo.end()) return found->second;
    const std::int32_t half = m / 2;
    const std::int32_t total = 1 + subtreeNodeCount(half, memo) + subtreeNodeCount(m - half, memo);
    memo.emplace(m, total);
    return total;
}

// A point with its original index, partitioned in place: the coordinates travel with the index,
// so every pass of the build reads memory in sequence.
struct Entry {
    float p[3];
    std::int32_t index;
};

struct Builder {
    PointKdTree* tree = nullptr;
    std::vector<Entry> entries;  // slot order while building

    // Widest axis of the entries in slots [lo, hi); NaN coordinates are ignored.
    int widestAxis(std::int32_t lo, std::int32_t hi) const
    {
        float mn[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, mx[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
        for (std::int32_t s = lo; s < hi; ++s) {
            const float* p = entries[std::size_t(s)].p;
            for (int a = 0; a < 3; ++a) {
                mn[a] = p[a] < mn[a] ? p[a] : mn[a];
                mx[a] = p[a] > mx[a] ? p[a] : mx[a];
            }
        }
        int axis = 0;
        float extent = mx[0] - mn[0];
        for (int a = 1; a < 3; ++a)
            if (mx[a] - mn[a] > extent) {
                extent = mx[a] - mn[a];
                axis = a;
            }
        return axis;
    }

    // A total order on one coordinate (NaN last, then by index), so the partition is well defined
    // whatever the input holds.
    void partition(std::int32_t lo, std::int32_t mid, std::int32_t hi, int axis)
    {
        auto less = [axis](const Entry& x, const Entry& y) {
            const float a = x.p[axis], b = y.p[axis];
            const bool na = a != a, nb = b != b;
            if (na || nb) return na != nb ? nb : x.index < y.index;
            if (a != b) return a < b;
            return x.index < y.index;
        };
        std::nth_element(entries.begin() + lo, entries.begin() + mid, entries.begin() + hi, less);
    }

    // Builds the subtree of slots [lo, hi) into node `node` and the nodes after it.
    void build(std::int32_t node, std::int32_t lo, std::int32_t hi, std::map<std::int32_t, std::int32_t>& memo)
    {
        const std::int32_t m = hi - lo;
        PointKdNode& out = tree->nodes[node];
        if (m <= kBucketSize) {
            out.axis = -1;
            out.first = lo;
            out.count = m;
            for (std::int32_t s = lo; s < hi; ++s) {
                const Entry& e = entries[std::size_t(s)];
                tree->indices[s] = e.index;
                float* q = tree->xyz.data() + 3 * std::int64_t(s);
                q[0] = e.p[0];
                q[1] = e.p[1];
                q[2] = e.p[2];
            }
            return;
        }
        const std::int32_t mid = lo + m / 2;
        const int axis = widestAxis(lo, hi);
        partition(lo, mid, hi, axis);
        const std::int32_t left = node + 1;
        const std::int32_t right = left + subtreeNodeCount(mid - lo, memo);
        out.axis = axis;
        out.split = entries[std::size_t(mid)].p[axis];
        out.first = left;
        out.count = right;
        build(left, lo, mid, memo);
        build(right, mid, hi, memo);
    }
};

}  // namespace

PointKdTree buildPointKdTree(const float* xyz, std::int64_t count, int threads)
{
    PointKdTree tree;
    if (count <= 0 || count > std::numeric_limits<std::int32_t>::max() || xyz == nullptr) return tree;
    const std::int32_t n = std::int32_t(count);
    std::map<std::int32_t, std::int32_t> memo;
    tree.nodes.resize(subtreeNodeCount(n, memo));
    tree.xyz.resize(qsizetype(3) * n);
    tree.indices.resize(n);

    Builder b;
    b.tree = &tree;
    b.entries.resize(std::size_t(n));
    for (std::int32_t i = 0; i < n; ++i) {
        const float* p = xyz + 3 * std::int64_t(i);
        b.entries[std::size_t(i)] = {{p[0], p[1], p[2]}, i};
    }

    if (threads <= 0) threads = int(std::max(1u, std::thread::hardware_concurrency()));
    if (threads == 1 || n < kParallelBuildMinimum) {
        b.build(0, 0, n, memo);
        return tree;
    }
    // The top levels split on forked threads, one subtree per thread below them: the same
    // partitions in the same places as on one thread, only at the same time.
    int forkDepth = 0;
    while ((1 << forkDepth) < threads && forkDepth < 16) ++forkDepth;
    std::function<void(std::int32_t, std::int32_t, std::int32_t, int)> top =
        [&](std::int32_t node, std::int32_t lo, std::int32_t hi, int depth) {
            std::map<std::int32_t, std::int32_t> localMemo;
            const std::int32_t m = hi - lo;
            if (depth == forkDepth || m < kParallelSubtreeMinimum) {
                b.build(node, lo, hi, localMemo);
                return;
            }
            const std::int32_t mid = lo + m / 2;
            const int axis = b.widestAxis(lo, hi);
            b.partition(lo, mid, hi, axis);
            const std::int32_t left = node + 1;
            const std::int32_t right = left + subtreeNodeCount(mid - lo, localMemo);
            PointKdNode& out = tree.nodes[node];
            out.axis = axis;
            out.split = b.entries[std::size_t(mid)].p[axis];
            out.first = left;
            out.count = right;
            WorkerGroup other;
            other.run([&top, left, lo, mid, depth] { top(left, lo, mid, depth + 1); });
            top(right, mid, hi, depth + 1);
            other.join();
        };
    top(0, 0, n, 0);
    return tree;
}

PointKdTree buildPointKdTree(const QVector<QVector3D>& points, int threads)
{
    static_assert(sizeof(QVector3D) == 3 * sizeof(float), "QVector3D is three packed floats");
    return buildPointKdTree(reinterpret_cast<const float*>(points.constData()), points.size(), threads);
}

namespace {

// Visits the points of every bucket the search can still reach, nearest side first: a far side is
// entered only while its distance from the query is within `limit()`, which the caller lowers as
// it finds nearer points; `consider(slot, squaredDistance)` sees each point of the buckets entered.
template <class Limit, class Consider>
void visitNearBuckets(const PointKdTree& tree, const float q[3], Limit limit, Consider consider)
{
    struct Pending {
        std::int32_t node;
        float bound;
    };
    Pending stack[64];
    int top = 0;
    stack[top++] = {0, 0.0f};
    const PointKdNode* nodes = tree.nodes.constData();
    const float* pts = tree.xyz.constData();
    while (top > 0) {
        const Pending item = stack[--top];
        if (item.bound > limit()) continue;
        std::int32_t node = item.node;
        while (nodes[node].axis >= 0) {
            const PointKdNode& split = nodes[node];
            const float diff = q[split.axis] - split.split;
            const float bound = diff * diff;
            const std::int32_t nearSide = diff < 0.0f ? split.first : split.count;
            const std::int32_t farSide = diff < 0.0f ? split.count : split.first;
            if (!(bound > limit()) && top < 64) stack[top++] = {farSide, bound};
            node = nearSide;
        }
        const PointKdNode& bucket = nodes[node];
        for (std::int32_t s = bucket.first, end = bucket.first + bucket.count; s < end; ++s) {
            const float* p = pts + 3 * std::int64_t(s);
            const float dx = p[0] - q[0];
            const float dy = p[1] - q[1];
            const float dz = p[2] - q[2];
            consider(s, dy * dy + dx * dx + dz * dz);
        }
    }
}

// The nearest slot to the query among points nearer than `best` (or as near with an original
// index below `bestIndex`); -1 when there is none. `best` ends as its squared distance.
std::int32_t nearestSlotBelow(const PointKdTree& tree, const QVector3D& query, float& best, std::int32_t bestIndex)
{
    const float q[3] = {query.x(), query.y(), query.z()};
    std::int32_t bestSlot = -1;
    const std::int32_t* idx = tree.indices.constData();
    visitNearBuckets(tree, q, [&best]() { return best; }, [&](std::int32_t s, float d2) {
        if (d2 < best || (d2 == best && idx[s] < bestIndex)) {
            best = d2;
            bestIndex = idx[s];
            bestSlot = s;
        }
    });
    return bestSlot;
}

}  // namespace

std::int32_t kdTreeNearestSlot(const PointKdTree& tree, const QVector3D& query, float* squaredDistance)
{
    if (tree.nodes.isEmpty()) {
        if (squaredDistance) *squaredDistance = FLT_MAX;
        return -1;
    }
    // The linear scan's start: largest float with index 0, replaced only by a strictly nearer
    // point or an equally near one of lower index.
    float best = FLT_MAX;
    std::int32_t bestSlot = nearestSlotBelow(tree, query, best, 0);
    // No point nearer than the largest float: the scan keeps index 0.
    if (bestSlot < 0) bestSlot = std::int32_t(std::find(tree.indices.cbegin(), tree.indices.cend(), 0) - tree.indices.cbegin());
    if (squaredDistance) *squaredDistance = best;
    return bestSlot;
}

std::int32_t kdTreeNearestSlotWithin(const PointKdTree& tree, const QVector3D& query, float limit, float* squaredDistance)
{
    float best = limit;
    const std::int32_t slot =
        tree.nodes.isEmpty() || !(limit >= 0.0f) ? -1 : nearestSlotBelow(tree, query, best, std::numeric_limits<std::int32_t>::max());
    if (squaredDistance) *squaredDistance = slot < 0 ? limit : best;
    return slot;
}

std::int32_t kdTreeNearest(const PointKdTree& tree, const QVector3D& query, float* squaredDistance)
{
    const std::int32_t slot = kdTreeNearestSlot(tree, query, squaredDistance);
    return slot < 0 ? -1 : tree.indices[slot];
}

std::int32_t kdTreeNearestSlotNear(const PointKdTree& tree, const QVector3D& query, std::int32_t hint,
                                   float* squaredDistance)
{
    if (hint < 0 || hint >= tree.size()) return kdTreeNearestSlot(tree, query, squaredDistance);
    const float* p = tree.xyz.constData() + 3 * std::int64_t(hint);
    const float dx = p[0] - query.x();
    const float dy = p[1] - query.y();
    const float dz = p[2] - query.z();
    float best = dy * dy + dx * dx + dz * dz;
    // A non-finite distance bounds nothing: the full search decides.
    if (!(best <= FLT_MAX)) return kdTreeNearestSlot(tree, query, squaredDistance);
    const std::int32_t found = nearestSlotBelow(tree, query, best, tree.indices[hint]);
    if (squaredDistance) *squaredDistance = best;
    return found < 0 ? hint : found;
}

int kdTreeNearestSlots(const PointKdTree& tree, const QVector3D& query, int k, std::int32_t* nearSlots,
                       float* squaredDistances)
{
    k = std::min(std::min(k, 32), tree.size());
    if (tree.nodes.isEmpty() || k <= 0) return 0;
    const float q[3] = {query.x(), query.y(), query.z()};
    // The found points kept sorted by (distance, index); the worst of a full list bounds the search.
    int found = 0;
    std::int32_t foundIndex[32];
    auto worst = [&]() { return found < k ? FLT_MAX : squaredDistances[found - 1]; };
    const std::int32_t* idx = tree.indices.constData();
    visitNearBuckets(tree, q, worst, [&](std::int32_t s, float d2) {
        if (!(d2 <= worst())) return;
        int at = found < k ? found : k - 1;
        if (found == k && (d2 > squaredDistances[at] || (d2 == squaredDistances[at] && idx[s] > foundIndex[at])))
            return;
        if (found < k) ++found;
        while (at > 0 && (squaredDistances[at - 1] > d2 || (squaredDistances[at - 1] == d2 && foundIndex[at - 1] > idx[s]))) {
            squaredDistances[at] = squaredDistances[at - 1];
            nearSlots[at] = nearSlots[at - 1];
            foundIndex[at] = foundIndex[at - 1];
            --at;
        }
        squaredDistances[at] = d2;
        nearSlots[at] = s;
        foundIndex[at] = idx[s];
    });
    return found;
}

bool kdTreeHasPointWithin(const PointKdTree& tree, const QVector3D& query, float limit, std::int32_t* foundSlot)
{
    if (tree.nodes.isEmpty()) return false;
    const float q[3] = {query.x(), query.y(), query.z()};
    std::int32_t stack[64];
    int top = 0;
    stack[top++] = 0;
    const PointKdNode* nodes = tree.nodes.constData();
    const float* pts = tree.xyz.constData();
    while (top > 0) {
        std::int32_t node = stack[--top];
        while (nodes[node].axis >= 0) {
            const PointKdNode& split = nodes[node];
            const float diff = q[split.axis] - split.split;
            const std::int32_t nearSide = diff < 0.0f ? split.first : split.count;
            const std::int32_t farSide = diff < 0.0f ? split.count : split.first;
            if (!(diff * diff > limit) && top < 64) stack[top++] = farSide;
            node = nearSide;
        }
        const PointKdNode& bucket = nodes[node];
        for (std::int32_t s = bucket.first, end = bucket.first + bucket.count; s < end; ++s) {
            const float* p = pts + 3 * std::int64_t(s);
            const float dx = p[0] - q[0];
            const float dy = p[1] - q[1];
            const float dz = p[2] - q[2];
            if (dy * dy + dx * dx + dz * dz <= limit) {
                if (foundSlot) *foundSlot = s;
                return true;
            }
        }
    }
    return false;
}
