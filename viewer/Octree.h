#pragma once

#include <QVector>
#include <QVector3D>
#include <cstdint>
#include <vector>

// One node of a point octree. The points of a node are order[start] .. order[start + count - 1];
// an inner node has exactly eight children stored at firstChild .. firstChild + 7.
struct OctreeNode {
    QVector3D min{0.0f, 0.0f, 0.0f};
    QVector3D max{0.0f, 0.0f, 0.0f};
    std::int32_t start = 0;
    std::int32_t count = 0;
    std::int32_t firstChild = -1;
    std::int32_t depth = 0;
};

// A contiguous run of vertices in a cloud's position buffer (the buffer holds the points in
// octree order, so every node is one run).
struct LodRange {
    std::int32_t first = 0;
    std::int32_t count = 0;
};

// Octree over the points of one large cloud. Nodes are stored blockwise in depth-first order; a
// node's box is the tight box of its own points.
struct Octree {
    static constexpr std::int32_t kLeafCapacity = 8192;
    static constexpr std::int32_t kMaxDepth = 12;

    const float* points = nullptr;  // only while building
    std::vector<OctreeNode> nodes;
    // Sized by the cloud, so made through the checked allocation helpers.
    QVector<std::uint32_t> order;
    QVector<std::uint32_t> scratch;  // only while building

    void clear();

    // Builds over n = floatCount / 3 points (the root's octants in parallel). Clouds whose point
    // count does not fit the 32-bit node ranges get no nodes. False, with nothing built, when the
    // memory for the build (about 32 bytes a point while it runs) is not there.
    bool build(const float* positions, std::size_t floatCount);

    // False when the level arrays (24 bytes a point of the node) cannot be had.
    static bool buildNode(Octree& tree, std::vector<OctreeNode>& list, std::size_t nodeIndex,
                          std::int32_t start, std::int32_t count, std::int32_t depth,
                          std::int32_t leafCapacity, std::int32_t maxDepth, bool parallel);

    // The vertex runs to draw for an eye position, the pixels per unit size at distance 1 and a
    // point budget; the output is cleared first. Uses scratch space of the calling thread, so a
    // frame allocates nothing once it has run.
    void selectLodRanges(const QVector3D& eye, float pixelScale, std::int64_t budget,
                         std::vector<LodRange>& out) const;
};

// Joins runs whose first vertex follows the previous run's last into one, for one
// glMultiDrawArrays call; the vertices drawn stay the same. Output arrays are overwritten.
void mergeAdjacentRanges(const std::vector<LodRange>& ranges, std::vector<std::int32_t>& firsts,
                         std::vector<std::int32_t>& counts);
