#pragma once

#include <cstdint>

// The frame's point budget shared out over the clouds in drawing order: each cloud is offered
// an equal part of what is left (at least the floor), and what it leaves unused passes on.
class PointBudget {
public:
    static constexpr std::int64_t kFramePoints = 2500000;
    static constexpr std::int64_t kLeastShare = 150000;

    explicit PointBudget(int clouds) : remainingClouds_(clouds) {}

    std::int64_t nextShare() const;
    // After a cloud was offered `share` and `allowanceLeft` remained (negative when a cloud
    // without an octree drew more than offered).
    void consume(std::int64_t share, std::int64_t allowanceLeft);
    std::int64_t remaining() const { return budget_; }

private:
    std::int64_t budget_ = kFramePoints;
    int remainingClouds_ = 0;
};
