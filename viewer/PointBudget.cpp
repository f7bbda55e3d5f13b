#include "viewer/PointBudget.h"

#include <algorithm>

std::int64_t PointBudget::nextShare() const
{
    return std::max(kLeastShare, budget_ / std::max(1, remainingClouds_));
}

void PointBudget::consume(std::int64_t share, std::int64_t allowanceLeft)
{
    budget_ = std::max<std::int64_t>(0, budget_ - (share - allowanceLeft));
    --remainingClouds_;
}
