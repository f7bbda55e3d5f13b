#pragma once

// Clouds for the alignment tests: a row-major gridded plate (whose rows a stride sample lines up
// with) and an asymmetric part with three distinct principal axes and no mirror or half-turn
// symmetry, so exactly one start candidate fits.

#include "scene/PointCloud.h"

#include <QMatrix4x4>
#include <QVector3D>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace alignshapes {

// nx x ny points, row by row along x, on z = 0 with the given spacing.
inline PointCloud gridPlate(int nx, int ny, float spacing = 1.0f)
{
    PointCloud c;
    c.positions.reserve(qsizetype(3) * nx * ny);
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) c.positions << float(i) * spacing << float(j) * spacing << 0.0f;
    c.updateBounds();
    return c;
}

// A bracket: a 10 x 4 x 1 base, an upright 2 x 4 x 5 wall at one end and a small block near the
// other corner, filled with `n` points from a fixed sequence.
inline PointCloud asymmetricPart(int n, std::uint64_t seed = 7)
{
    std::uint64_t s = seed * 2654435761ull + 1;
    auto next = [&s]() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return float(s >> 40) / float(1 << 24);
    };
    PointCloud c;
    for (int i = 0; i < n; ++i) {
        const int part = i % 10;
        float x, y, z;
        if (part < 6) { x = 10 * next(); y = 4 * next(); z = next(); }
        else if (part < 9) { x = 2 * next(); y = 4 * next(); z = 1 + 5 * next(); }
        else { x = 8 + next(); y = 3 + next(); z = 1 + next(); }
        c.positions << x << y << z;
        c.colors << std::uint8_t(i % 251) << std::uint8_t(40) << std::uint8_t(200);
    }
    c.updateBounds();
    return c;
}

// `n` points of a rolling 200 x 120 sheet with a raised block in one corner: smooth, so points
// slide along it and a poor start is recovered only slowly.
inline PointCloud rollingSheet(int n, std::uint64_t seed)
{
    std::uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
    auto next = [&s]() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return float(s >> 40) / float(1 << 24);
    };
    PointCloud c;
    c.positions.reserve(qsizetype(3) * n);
    for (int i = 0; i < n; ++i) {
        const float x = next() * 200.0f, y = next() * 120.0f;
        float z = 4.0f * std::sin(x * 0.11f) * std::cos(y * 0.17f);
        if (x > 170.0f && y > 90.0f) z += 8.0f;
        c.positions << x << y << z;
    }
    c.updateBounds();
    return c;
}

// A 100 x 60 plate with six bumps of different sizes (no symmetry), sampled at random with about
// `spacing` between points from the given stream, each point raised by up to +-`noise` off the
// surface. Only points with x / 100 below `share` are kept: a partial scan of the plate.
inline PointCloud bumpyPlate(std::uint64_t seed, float spacing = 0.55f, float noise = 0.0f, float share = 1.0f)
{
    std::uint64_t s = seed * 0x9E3779B97F4A7C15ull + 11;
    auto next = [&s]() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return float(s >> 40) / float(1 << 24);
    };
    struct Bump {
        float x, y, radius, height;
    };
    const Bump bumps[] = {{12, 15, 6, 3}, {30, 45, 9, 5}, {52, 20, 5, -2}, {70, 40, 7, 4}, {88, 12, 4, 2.5f}, {20, 50, 3, 1.5f}};
    const int n = int(100.0f * 60.0f / (spacing * spacing));
    PointCloud c;
    c.positions.reserve(qsizetype(3) * n);
    for (int i = 0; i < n; ++i) {
        const float x = 100.0f * next(), y = 60.0f * next(), e = noise * (2.0f * next() - 1.0f);
        if (x >= 100.0f * share) continue;
        float z = 0.0f;
        for (const Bump& b : bumps) {
            const float r2 = ((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y)) / (b.radius * b.radius);
            z += b.height * std::exp(-r2);
        }
        c.positions << x << y << z + e;
    }
    c.updateBounds();
    return c;
}

inline PointCloud moved(const PointCloud& c, const QMatrix4x4& m)
{
    PointCloud out = c;
    for (qsizetype i = 0; i + 2 < out.positions.size(); i += 3) {
        const QVector3D q = m.map(QVector3D(out.positions[i], out.positions[i + 1], out.positions[i + 2]));
        out.positions[i] = q.x();
        out.positions[i + 1] = q.y();
        out.positions[i + 2] = q.z();
    }
    out.updateBounds();
    return out;
}

// Largest distance between corresponding points of two clouds of equal size.
inline float largestPairDistance(const PointCloud& a, const PointCloud& b)
{
    float worst = 0.0f;
    for (qsizetype i = 0; i + 2 < a.positions.size(); i += 3) {
        const QVector3D d(a.positions[i] - b.positions[i], a.positions[i + 1] - b.positions[i + 1],
                          a.positions[i + 2] - b.positions[i + 2]);
        worst = std::max(worst, d.length());
    }
    return worst;
}

}  // namespace alignshapes
