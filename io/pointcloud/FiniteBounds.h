#pragma once

// Running bounds of decoded points, shared by the binary readers: the copy of a block of points
// is checked for non-finite values and bounded in one vectorised pass.

#include <QtGlobal>

class WorkerTeam;

#include <algorithm>
#include <limits>

namespace pointarrays {

// Bounds of the points added so far, by strict comparisons in the order they were added.
struct Bounds {
    float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                   std::numeric_limits<float>::max()};
    float hi[3] = {-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                   -std::numeric_limits<float>::max()};
    void add(const float* f)
    {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], f[a]);
            hi[a] = std::max(hi[a], f[a]);
        }
    }
};

// Bounds of n copied points (x y z floats), or false when one of them is not finite (the
// bounds are then left as they were). The result equals adding the points one by one with
// Bounds::add, including which zero wins a tie.
bool finiteBounds(const float* p, qsizetype n, Bounds& bounds);

// The same for a whole cloud's points, worked out in blocks on `team`'s threads and joined in
// order, so that the result (tie included) is that of one pass.
bool finiteBounds(const float* p, qsizetype n, Bounds& bounds, WorkerTeam& team);

}  // namespace pointarrays
