#pragma once

#include <QVector>
#include <QVector3D>
#include <cstdint>

// Nearest-point queries over a fixed point list, answering exactly what a linear scan answers:
// the squared distance is the same single-precision sum (dy² + dx² + dz²), and among equally
// near points the lowest index wins. Buckets of a few points hang under median splits along
// the widest axis; the points are copied in bucket order so that a query reads them in sequence.

struct PointKdNode {
    float split = 0.0f;
    std::int32_t axis = -1;   // -1 for a bucket
    std::int32_t first = 0;   // bucket: first slot; split: index of the left child
    std::int32_t count = 0;   // bucket: number of slots; split: index of the right child
};

struct PointKdTree {
    QVector<PointKdNode> nodes;     // the root is node 0 unless the tree is empty
    QVector<float> xyz;             // the points in bucket order
    QVector<std::int32_t> indices;  // the original index of each slot
    std::int32_t size() const { return std::int32_t(indices.size()); }
};

// Builds over `count` points of an x, y, z float array (at most 2^31 - 1 points), on up to
// `threads` threads (0: one per hardware thread). The result does not depend on the thread count.
PointKdTree buildPointKdTree(const float* xyz, std::int64_t count, int threads = 1);
PointKdTree buildPointKdTree(const QVector<QVector3D>& points, int threads = 1);

// Index of the nearest point (-1 for an empty tree) and, when given, its squared distance.
std::int32_t kdTreeNearest(const PointKdTree& tree, const QVector3D& query, float* squaredDistance = nullptr);
// The same point as its slot in the tree's own arrays (xyz at 3 slot, index at slot).
std::int32_t kdTreeNearestSlot(const PointKdTree& tree, const QVector3D& query, float* squaredDistance = nullptr);

// kdTreeNearestSlot's answer, searched from a slot believed near (the partner a point had before
// it moved a little), whose distance prunes the search from the start.
std::int32_t kdTreeNearestSlotNear(const PointKdTree& tree, const QVector3D& query, std::int32_t hint,
                                   float* squaredDistance = nullptr);

// The nearest point within squared distance `limit` (inclusive) as its slot, -1 when none is;
// far queries cost little, since everything beyond the limit is pruned. The squared distance
// is `limit` when there is no such point.
std::int32_t kdTreeNearestSlotWithin(const PointKdTree& tree, const QVector3D& query, float limit,
                                     float* squaredDistance = nullptr);

// The `k` nearest points (k at most 32, fewer when the tree holds fewer) as slots, nearest first
// (equally near ones by lower index), with their squared distances; returns how many were found.
int kdTreeNearestSlots(const PointKdTree& tree, const QVector3D& query, int k, std::int32_t* nearSlots,
                       float* squaredDistances);

// True when some point lies within squared distance `limit` (inclusive) of the query: stops at
// the first one found, so it costs far less than the nearest point when one is near.
// `foundSlot`, when given, receives the slot of the point found (left as it is when none is).
bool kdTreeHasPointWithin(const PointKdTree& tree, const QVector3D& query, float limit,
                          std::int32_t* foundSlot = nullptr);
