#include "viewer/Octree.h"

#include "geometry/ParallelFor.h"
#include "io/pointcloud/PointArrays.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>

void Octree::clear()
{
    points = nullptr;
    std::vector<OctreeNode>().swap(nodes);
    order = QVector<std::uint32_t>();
    scratch = QVector<std::uint32_t>();
}

namespace {

// The two position arrays the levels move the points between (3 floats a point each), made
// without throwing: the build is the largest allocation an upload makes.
struct LevelPositions {
    struct Free {
        void operator()(float* p) const { std::free(p); }
    };
    std::unique_ptr<float[], Free> sets[2];

    bool allocate(std::size_t points)
    {
        const std::size_t n = std::max<std::size_t>(points, 1);
        if (n > std::numeric_limits<std::size_t>::max() / (3 * sizeof(float))) return false;
        for (auto& set : sets) {
            set.reset(static_cast<float*>(std::malloc(n * 3 * sizeof(float))));
            if (!set) return false;
        }
        return true;
    }
};

}  // namespace

bool Octree::build(const float* positions, std::size_t floatCount)
{
    clear();
    const std::size_t n = floatCount / 3;
    if (n == 0 || positions == nullptr || n > std::size_t(std::numeric_limits<std::int32_t>::max()))
        return true;
    order = pointarrays::uninitialisedArray<std::uint32_t>(qsizetype(n));
    scratch = pointarrays::uninitialisedArray<std::uint32_t>(qsizetype(n));
    if (order.isEmpty() || scratch.isEmpty()) {
        clear();
        return false;
    }
    points = positions;
    std::uint32_t* o = order.data();
    for (std::size_t i = 0; i < n; ++i) o[i] = std::uint32_t(i);
    nodes.reserve(9 * (n / std::size_t(kLeafCapacity) + 1));
    nodes.push_back(OctreeNode{});
    if (!buildNode(*this, nodes, 0, 0, std::int32_t(n), 0, kLeafCapacity, kMaxDepth, true)) {
        clear();
        return false;
    }
    scratch = QVector<std::uint32_t>();
    points = nullptr;
    return true;
}


namespace {

struct Box {
    float lo[3];
    float hi[3];
};

Box tightBox(const float* pts, const std::uint32_t* ord, std::int32_t count)
{
    Box b{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    if (count <= 0) return b;
    const float* p0 = pts + std::size_t(ord[0]) * 3;
    for (int a = 0; a < 3; ++a) b.lo[a] = b.hi[a] = p0[a];
    for (std::int32_t i = 1; i < count; ++i) {
        const float* p = pts + std::size_t(ord[i]) * 3;
        for (int a = 0; a < 3; ++a) {
            if (p[a] < b.lo[a]) b.lo[a] = p[a];
            if (p[a] > b.hi[a]) b.hi[a] = p[a];
        }
    }
    return b;
}

// Point counts and tight boxes of a node's eight octants.
struct OctantStats {
    std::array<std::int32_t, 8> counts{};
    std::array<Box, 8> boxes{};

    // Adds the stats of the points that follow those counted here; strict comparisons keep the
    // first of equal values, so the boxes are those of one pass over all of them in order.
    void merge(const OctantStats& later)
    {
        for (int k = 0; k < 8; ++k) {
            const std::int32_t n = later.counts[std::size_t(k)];
            if (n == 0) continue;
            const Box& sb = later.boxes[std::size_t(k)];
            Box& b = boxes[std::size_t(k)];
            if (counts[std::size_t(k)] == 0) {
                b = sb;
            } else {
                for (int a = 0; a < 3; ++a) {
                    if (sb.lo[a] < b.lo[a]) b.lo[a] = sb.lo[a];
                    if (sb.hi[a] > b.hi[a]) b.hi[a] = sb.hi[a];
                }
            }
            counts[std::size_t(k)] += n;
        }
    }

    void add(int k, const float* p)
    {
        Box& b = boxes[std::size_t(k)];
        if (counts[std::size_t(k)]++ == 0) {
            for (int a = 0; a < 3; ++a) b.lo[a] = b.hi[a] = p[a];
        } else {
            for (int a = 0; a < 3; ++a) {
                if (p[a] < b.lo[a]) b.lo[a] = p[a];
                if (p[a] > b.hi[a]) b.hi[a] = p[a];
            }
        }
    }
};

struct Centre {
    float c[3];
    explicit Centre(const Box& box)
        : c{(box.lo[0] + box.hi[0]) * 0.5f, (box.lo[1] + box.hi[1]) * 0.5f, (box.lo[2] + box.hi[2]) * 0.5f}
    {
    }
    int octant(const float* p) const
    {
        return int(p[0] >= c[0]) + 2 * int(p[1] >= c[1]) + 4 * int(p[2] >= c[2]);
    }
};

// Builds the subtree below one node. The points move level by level between two sets of
// arrays (indices and a copy of their positions, set 0 = `order`, set 1 = `scratch`), so every
// level reads its positions in sequence instead of scattered over the whole cloud; only the top
// node reads them through the indices. While a node distributes its points it also sorts them
// into its children's octants, so each level costs one pass. The result is that of a stable
// partition per node: the order within every octant is the order the points had before.
class OctreeLevels {
public:
    // `level0` and `level1` hold 3 floats for each of the `count` points from `top` on. They are
    // never zero-filled: a page is touched only when a level first writes to it.
    OctreeLevels(Octree& tree, std::int32_t top, std::int32_t leafCapacity, std::int32_t maxDepth, float* level0,
                 float* level1)
        : tree_(tree), top_(top), leafCapacity_(leafCapacity), maxDepth_(maxDepth), positions_{level0, level1}
    {
        indices_[0] = tree.order.data();
        indices_[1] = tree.scratch.data();
    }

    // `known`, when given, holds the node's octant stats gathered by its parent's pass.
    void build(std::vector<OctreeNode>& list, std::size_t nodeIndex, std::int32_t start,
               std::int32_t count, std::int32_t depth, int level, bool parallel, const Box& box,
               const OctantStats* known);

private:
    bool splits(std::int32_t count, std::int32_t depth) const
    {
        return count > leafCapacity_ && depth < maxDepth_;
    }
    const float* positionOf(int level, std::int32_t i) const
    {
        return level == 0 ? tree_.points + std::size_t(indices_[0][i]) * 3
                          : positions_[level & 1] + std::size_t(i - top_) * 3;
    }
    void statsOf(int level, std::int32_t start, std::int32_t count, const Centre& centre,
                 bool parallel, std::vector<OctantStats>& slices, std::size_t& sliceLength) const;

    Octree& tree_;
    std::int32_t top_;
    std::int32_t leafCapacity_;
    std::int32_t maxDepth_;
    float* positions_[2];
    std::uint32_t* indices_[2];
};

void OctreeLevels::statsOf(int level, std::int32_t start, std::int32_t count, const Centre& centre,
                           bool parallel, std::vector<OctantStats>& slices,
                           std::size_t& sliceLength) const
{
    // Over slices in parallel at the root; each slice keeps its own counts and boxes.
    const int n = parallel ? parallelThreadCount(std::size_t(count), std::thread::hardware_concurrency()) : 1;
    slices.assign(std::size_t(n), OctantStats{});
    sliceLength = std::max<std::size_t>(1, parallelSliceLength(std::size_t(count), n));
    auto classify = [&](std::size_t begin, std::size_t end) {
        OctantStats& s = slices[begin / sliceLength];
        for (std::size_t i = begin; i < end; ++i) {
            const float* p = positionOf(level, start + std::int32_t(i));
            s.add(centre.octant(p), p);
        }
    };
    if (n > 1) parallelFor(std::size_t(count), classify);
    else classify(0, std::size_t(count));
}

void OctreeLevels::build(std::vector<OctreeNode>& list, std::size_t nodeIndex, std::int32_t start,
                         std::int32_t count, std::int32_t depth, int level, bool parallel,
                         const Box& box, const OctantStats* known)
{
    {
        OctreeNode& node = list[nodeIndex];
        node.min = QVector3D(box.lo[0], box.lo[1], box.lo[2]);
        node.max = QVector3D(box.hi[0], box.hi[1], box.hi[2]);
        node.start = start;
        node.count = count;
        node.firstChild = -1;
        node.depth = depth;
    }
    if (!splits(count, depth)) {
        if (level & 1) std::copy(indices_[1] + start, indices_[1] + start + count, indices_[0] + start);
        return;
    }

    const Centre centre(box);
    std::vector<OctantStats> slices;
    std::size_t sliceLength = std::size_t(std::max(count, 1));
    if (known != nullptr) slices.assign(1, *known);
    else statsOf(level, start, count, centre, parallel && nodeIndex == 0, slices, sliceLength);

    // The octants' totals; merged slice by slice, so the boxes are those of one sequential pass.
    OctantStats octants = slices[0];
    for (std::size_t s = 1; s < slices.size(); ++s) octants.merge(slices[s]);
    std::array<std::int32_t, 8> offsets{};
    std::int32_t running = start;
    for (int k = 0; k < 8; ++k) {
        offsets[std::size_t(k)] = running;
        running += octants.counts[std::size_t(k)];
    }

    // Every slice writes its points to its own place within each octant, and gathers the
    // children's octant stats for their own split (merged in slice order below).
    std::vector<std::array<OctantStats, 8>> sliceChildStats(slices.size());
    std::array<OctantStats, 8> childStats{};
    std::array<bool, 8> childSplits{};
    std::array<Centre, 8> childCentres{Centre(octants.boxes[0]), Centre(octants.boxes[1]),
                                       Centre(octants.boxes[2]), Centre(octants.boxes[3]),
                                       Centre(octants.boxes[4]), Centre(octants.boxes[5]),
                                       Centre(octants.boxes[6]), Centre(octants.boxes[7])};
    for (int k = 0; k < 8; ++k)
        childSplits[std::size_t(k)] = splits(octants.counts[std::size_t(k)], depth + 1);
    std::vector<std::array<std::int32_t, 8>> sliceFill(slices.size());
    std::array<std::int32_t, 8> fillAt = offsets;
    for (std::size_t s = 0; s < slices.size(); ++s) {
        sliceFill[s] = fillAt;
        for (int k = 0; k < 8; ++k) fillAt[std::size_t(k)] += slices[s].counts[std::size_t(k)];
    }
    const std::uint32_t* fromIndex = indices_[level & 1];
    std::uint32_t* toIndex = indices_[(level + 1) & 1];
    float* toPosition = positions_[(level + 1) & 1];
    const std::int32_t top = top_;
    auto distribute = [&](std::size_t begin, std::size_t end) {
        auto fill = sliceFill[begin / sliceLength];
        std::array<OctantStats, 8>& gathered = sliceChildStats[begin / sliceLength];
        for (std::size_t i = begin; i < end; ++i) {
            const std::int32_t from = start + std::int32_t(i);
            const float* p = positionOf(level, from);
            const int k = centre.octant(p);
            const std::int32_t at = fill[std::size_t(k)]++;
            toIndex[at] = fromIndex[from];
            float* q = toPosition + std::size_t(at - top) * 3;
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
            if (childSplits[std::size_t(k)])
                gathered[std::size_t(k)].add(childCentres[std::size_t(k)].octant(p), p);
        }
    };
    if (slices.size() > 1) parallelFor(std::size_t(count), distribute);
    else distribute(0, std::size_t(count));
    childStats = sliceChildStats[0];
    for (std::size_t s = 1; s < sliceChildStats.size(); ++s)
        for (int k = 0; k < 8; ++k) childStats[std::size_t(k)].merge(sliceChildStats[s][std::size_t(k)]);

    const std::size_t base = list.size();
    if (parallel && nodeIndex == 0) {
        std::array<std::vector<OctreeNode>, 8> sub;
        WorkerGroup workers;
        workers.reserve(8);
        for (int k = 0; k < 8; ++k) {
            if (octants.counts[std::size_t(k)] == 0) continue;
            auto& own = sub[std::size_t(k)];
            own.reserve(9 * (std::size_t(octants.counts[std::size_t(k)]) / std::size_t(leafCapacity_) + 1));
            own.push_back(OctreeNode{});
            const std::int32_t s = offsets[std::size_t(k)];
            const std::int32_t n = octants.counts[std::size_t(k)];
            const Box childBox = octants.boxes[std::size_t(k)];
            const OctantStats* stats = childSplits[std::size_t(k)] ? &childStats[std::size_t(k)] : nullptr;
            workers.run([this, &own, s, n, level, childBox, stats]() {
                build(own, 0, s, n, 1, level + 1, false, childBox, stats);
            });
        }
        workers.join();
        list.resize(base + 8);
        list[nodeIndex].firstChild = std::int32_t(base);
        for (int k = 0; k < 8; ++k) {
            if (octants.counts[std::size_t(k)] == 0) {
                OctreeNode& slot = list[base + std::size_t(k)];
                slot = OctreeNode{};
                slot.depth = 1;
                slot.start = offsets[std::size_t(k)];
                continue;
            }
            auto& own = sub[std::size_t(k)];
            const std::int32_t shift = std::int32_t(list.size()) - 1;
            auto relocate = [shift](OctreeNode nd) {
                if (nd.firstChild >= 1) nd.firstChild += shift;
                else nd.firstChild = -1;
                return nd;
            };
            list[base + std::size_t(k)] = relocate(own[0]);
            for (std::size_t j = 1; j < own.size(); ++j) list.push_back(relocate(own[j]));
            std::vector<OctreeNode>().swap(own);
        }
        return;
    }

    list.resize(base + 8);
    list[nodeIndex].firstChild = std::int32_t(base);
    for (int k = 0; k < 8; ++k) {
        if (octants.counts[std::size_t(k)] > 0) {
            build(list, base + std::size_t(k), offsets[std::size_t(k)], octants.counts[std::size_t(k)],
                  depth + 1, level + 1, false, octants.boxes[std::size_t(k)],
                  childSplits[std::size_t(k)] ? &childStats[std::size_t(k)] : nullptr);
        } else {
            OctreeNode& slot = list[base + std::size_t(k)];
            slot.depth = depth + 1;
            slot.start = offsets[std::size_t(k)];
            slot.count = 0;
        }
    }
}

}  // namespace

bool Octree::buildNode(Octree& tree, std::vector<OctreeNode>& list, std::size_t nodeIndex,
                       std::int32_t start, std::int32_t count, std::int32_t depth,
                       std::int32_t leafCapacity, std::int32_t maxDepth, bool parallel)
{
    LevelPositions positions;
    if (!positions.allocate(std::size_t(std::max(count, 0)))) return false;
    const Box box = tightBox(tree.points, tree.order.data() + start, count);
    OctreeLevels levels(tree, start, leafCapacity, maxDepth, positions.sets[0].get(), positions.sets[1].get());
    levels.build(list, nodeIndex, start, count, depth, 0, parallel, box, nullptr);
    return true;
}

namespace {

struct LodCandidate {
    std::int32_t first;
    std::int64_t take;
    std::int64_t weight;
};

}  // namespace

void Octree::selectLodRanges(const QVector3D& eye, float pixelScale, std::int64_t budget,
                             std::vector<LodRange>& out) const
{
    out.clear();
    if (nodes.empty() || budget <= 0) return;

    // Reused between frames: drawing allocates nothing once these have grown.
    thread_local std::vector<std::int32_t> stack;
    thread_local std::vector<LodCandidate> candidates;
    stack.clear();
    candidates.clear();
    if (stack.capacity() < 128) stack.reserve(128);

    stack.push_back(0);
    while (!stack.empty()) {
        const std::int32_t ni = stack.back();
        stack.pop_back();
        if (ni < 0 || std::size_t(ni) >= nodes.size()) continue;
        const OctreeNode& node = nodes[std::size_t(ni)];
        if (node.count <= 0) continue;
        const QVector3D centre = (node.min + node.max) * 0.5f;
        const double distance = double((centre - eye).length());
        const double size = double((node.max - node.min).length());
        const double v = size * 0.5 / std::max(1e-6, distance) * double(pixelScale);
        const bool leaf = node.firstChild < 0;
        if (leaf || v < 1.5) {
            // In double and clamped to the node: with the eye inside a leaf v is huge.
            const double wanted = std::floor(v * v * 32.0);
            std::int64_t w = node.count;
            if (wanted < double(node.count)) w = std::max<std::int64_t>(1, std::int64_t(wanted));
            const std::int64_t take = v < 1.5 ? std::min<std::int64_t>(node.count, w) : node.count;
            candidates.push_back({node.start, take, std::min(take, w)});
        } else {
            for (int k = 7; k >= 0; --k) stack.push_back(node.firstChild + k);
        }
    }
    if (candidates.empty()) return;

    std::int64_t sumTake = 0;
    std::int64_t sumWeight = 0;
    for (const auto& c : candidates) {
        sumTake += c.take;
        sumWeight += c.weight;
    }
    out.reserve(candidates.size());
    if (sumTake <= budget) {
        for (const auto& c : candidates) out.push_back({c.first, std::int32_t(c.take)});
        return;
    }
    if (budget < std::int64_t(candidates.size())) {
        // One point from each of the heaviest nodes; kept in buffer order so runs can merge.
        const auto keep = std::size_t(budget);
        std::nth_element(candidates.begin(), candidates.begin() + std::ptrdiff_t(keep) - 1,
                         candidates.end(), [](const LodCandidate& a, const LodCandidate& b) {
                             return a.weight > b.weight;
                         });
        std::sort(candidates.begin(), candidates.begin() + std::ptrdiff_t(keep),
                  [](const LodCandidate& a, const LodCandidate& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < keep; ++i) out.push_back({candidates[i].first, 1});
        return;
    }
    std::int64_t total = 0;
    for (auto& c : candidates) {
        const std::int64_t share =
            std::min(c.take, std::max<std::int64_t>(1, budget * c.weight / std::max<std::int64_t>(1, sumWeight)));
        c.weight = share;  // the weight is no longer needed: hold the share in its place
        total += share;
    }
    if (total > budget) {
        std::int64_t excess = total - budget;
        for (std::size_t i = candidates.size(); i-- > 0 && excess > 0;) {
            const std::int64_t give = std::min(excess, candidates[i].weight - 1);
            candidates[i].weight -= give;
            excess -= give;
        }
    } else if (total < budget) {
        std::int64_t rest = budget - total;
        for (std::size_t i = 0; i < candidates.size() && rest > 0; ++i) {
            const std::int64_t get = std::min(rest, candidates[i].take - candidates[i].weight);
            candidates[i].weight += get;
            rest -= get;
        }
    }
    for (const auto& c : candidates) out.push_back({c.first, std::int32_t(c.weight)});
}

void mergeAdjacentRanges(const std::vector<LodRange>& ranges, std::vector<std::int32_t>& firsts,
                         std::vector<std::int32_t>& counts)
{
    firsts.clear();
    counts.clear();
    for (const LodRange& r : ranges) {
        if (r.count <= 0) continue;
        if (!firsts.empty() && std::int64_t(firsts.back()) + counts.back() == r.first) {
            counts.back() += r.count;
        } else {
            firsts.push_back(r.first);
            counts.push_back(r.count);
        }
    }
}
