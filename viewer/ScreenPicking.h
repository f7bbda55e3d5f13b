#pragma once

#include "viewer/Octree.h"

#include <QMatrix4x4>
#include <QVector3D>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// Screen-space picking and selection over the points of one cloud. Every point is judged by the
// one projection rule below; a cloud's octree (when it matches the cloud) only lets whole nodes
// be skipped or taken when their boxes lie clearly outside or inside the region, so the result
// is the same as testing every point.

// The projection of the view: clip = MVP x (p, 1); a point is rejected when clip.w is 1e-6 or
// less or when clip.z / clip.w lies outside -1..1; its widget position is
// ((ndc.x / 2 + 0.5) x width, (1 - (ndc.y / 2 + 0.5)) x height).
struct ScreenProjector {
    ScreenProjector(const QMatrix4x4& mvp, int width, int height);

    // False when the point is rejected; sx, sy and the depth clip.z / clip.w otherwise.
    bool project(float x, float y, float z, float& sx, float& sy, float& depth) const;

    float m[16];
    float width;
    float height;
};

bool projectToScreen(const QMatrix4x4& mvp, int width, int height, const QVector3D& point,
                     float& sx, float& sy);

// Slab test of a ray (unit direction) against a box. The entry distance is never negative: a ray
// starting inside enters at 0.
bool rayIntersectsBox(const QVector3D& origin, const QVector3D& direction, const QVector3D& boxMin,
                      const QVector3D& boxMax, float& entry);

// The points of one cloud: n points at `positions`, with the cloud's octree or nullptr. An
// octree that does not cover exactly n points is ignored.
struct PickCloud {
    const float* positions = nullptr;
    std::size_t count = 0;
    const Octree* octree = nullptr;
};

// The nearest point in depth among those within `radius` pixels of (cx, cy) (exactly `radius`
// counts); among equal depths the lowest index. False when there is none.
bool nearestPointNear(const ScreenProjector& projector, const PickCloud& cloud, float cx, float cy,
                      float radius, std::int32_t& index, float& depth);

// Where the points a marking changed sit in the cloud's drawing order: their positions in the
// octree order when the octree was used, else their point indices. Stretches of at least
// kMinRun consecutive positions are kept as runs, the other positions one by one (one list per
// parallel slice); nothing is in a particular order. So the GPU copy of a selection can grow
// by just these points, and a large region costs a few runs instead of one index per point.
struct MarkedPositions {
    static constexpr std::uint32_t kMinRun = 256;

    std::vector<std::vector<std::uint32_t>> singles;
    std::vector<std::int32_t> runFirsts;
    std::vector<std::int32_t> runCounts;

    std::int64_t singleCount() const;
    std::int64_t total() const;
};

// Gathers the positions of one slice (best given in increasing order) and hands them over to the
// shared result at the end; everything but the hand-over is private to the slice.
class MarkedPositionSink {
public:
    void add(std::uint32_t position)
    {
        if (runCount > 0 && position == runFirst + runCount) {
            ++runCount;
            return;
        }
        closeRun();
        runFirst = position;
        runCount = 1;
    }
    // Takes the lock only when there is something to hand over.
    void handOver(MarkedPositions& into, std::mutex& lock);

private:
    void closeRun();

    std::uint32_t runFirst = 0;
    std::uint32_t runCount = 0;
    std::vector<std::uint32_t> singles;
    std::vector<std::int32_t> runFirsts;
    std::vector<std::int32_t> runCounts;
};

// Sets the mask entries of the points within `radius` pixels of (cx, cy) to 1; entries already
// set are not projected again. The mask has one byte per point. Returns how many changed; their
// drawing-order positions are appended to `marked` when given.
std::int64_t markPointsInCircle(const ScreenProjector& projector, const PickCloud& cloud, float cx,
                                float cy, float radius, std::uint8_t* mask,
                                MarkedPositions* marked = nullptr);

// Points whose widget position lies inside the rectangle, bounds included.
struct ScreenRect {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
};
std::int64_t countPointsInRect(const ScreenProjector& projector, const PickCloud& cloud,
                               const ScreenRect& rect);
// Sets their mask entries to 1 and returns how many changed (their positions into `marked` as
// for the circle).
std::int64_t markPointsInRect(const ScreenProjector& projector, const PickCloud& cloud,
                              const ScreenRect& rect, std::uint8_t* mask,
                              MarkedPositions* marked = nullptr);
