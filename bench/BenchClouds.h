#pragma once

// Synthetic clouds the viewer benchmarks draw and pick on.

#include "scene/PointCloud.h"

#include <cmath>
#include <cstdint>

namespace benchclouds {

// A rolling terrain of n points over 200 x 200 units, coloured.
inline PointCloud terrain(std::int64_t n)
{
    PointCloud c;
    c.positions.resize(qsizetype(3 * n));
    c.colors.resize(qsizetype(3 * n));
    std::uint64_t s = 88172645463325252ull;
    auto next = [&s]() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return float(s >> 40) / float(1 << 24);
    };
    float* p = c.positions.data();
    std::uint8_t* rgb = c.colors.data();
    for (std::int64_t i = 0; i < n; ++i) {
        const float x = next() * 200.0f, y = next() * 200.0f;
        p[3 * i] = x;
        p[3 * i + 1] = y;
        p[3 * i + 2] = 5.0f * std::sin(x * 0.05f) * std::cos(y * 0.07f) + next() * 0.2f;
        rgb[3 * i] = std::uint8_t(x);
        rgb[3 * i + 1] = std::uint8_t(y);
        rgb[3 * i + 2] = 128;
    }
    c.updateBounds();
    return c;
}

}  // namespace benchclouds
