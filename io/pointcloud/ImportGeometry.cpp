/*
 * Turns imported coordinates into cloud positions the scene can hold. Positions are packed x y z
 * floats, and both routes, scaling a finished cloud in place or building one from CAD arrays, end
 * with the bounds refreshed. A last pass drops points that are not finite or too far out,
 * compacting positions, colours and indices together so that they keep matching.
 */
#include "io/pointcloud/ImportGeometry.h"

#include "io/pointcloud/FiniteBounds.h"

#include <cmath>
#include <vector>

void scaleCloud(PointCloud& cloud, double factor)
{
    const float f = float(factor);
    float* p = cloud.positions.data();
    const qsizetype n = cloud.positions.size();
    for (qsizetype i = 0; i < n; ++i) p[i] *= f;
    // Bounds need at least one whole point, so an empty cloud keeps what it had.
    if (n >= 3) cloud.updateBounds();
}

PointCloud cloudFromCadArrays(double factor, const QVector<float>& coordinates,
                              const QVector<std::uint8_t>& colors, CoordinateShift* shift)
{
    PointCloud cloud;
    cloud.positions.resize(coordinates.size());
    const float* in = coordinates.constData();
    float* out = cloud.positions.data();
    const qsizetype whole = coordinates.size() - coordinates.size() % 3;
    // Scale and shift are worked out in double and rounded to float once, at the end. With 8
    // values, the first 6 make two points; the last 2 are only scaled, since a shift needs all
    // three axes.
    for (qsizetype i = 0; i < whole; i += 3) {
        double p[3] = {double(in[i]) * factor, double(in[i + 1]) * factor, double(in[i + 2]) * factor};
        if (shift) shift->apply(p[0], p[1], p[2]);
        for (int a = 0; a < 3; ++a) out[i + a] = float(p[a]);
    }
    for (qsizetype i = whole; i < coordinates.size(); ++i) out[i] = float(double(in[i]) * factor);
    if (colors.size() == coordinates.size()) cloud.colors = colors;
    if (cloud.pointCount() > 0) cloud.updateBounds();
    return cloud;
}

namespace {

bool placeable(const float* p)
{
    return std::fabs(p[0]) <= kFarthestPlaceable && std::fabs(p[1]) <= kFarthestPlaceable
           && std::fabs(p[2]) <= kFarthestPlaceable;  // NaN fails every comparison
}

}  // namespace

// Returns how many points fail the range test themselves, which can be fewer than the points
// removed. When all pass, cloud and indices stay untouched.
qsizetype leaveOutUnplaceablePoints(PointCloud& cloud, int renderMode, QVector<std::uint32_t>& indices)
{
    const qsizetype n = qsizetype(cloud.pointCount());
    const float* p = cloud.positions.constData();
    // The common case, nothing to leave out, in one vectorised pass over the bounds.
    pointarrays::Bounds bounds;
    if (pointarrays::finiteBounds(p, n, bounds)) {
        bool inside = true;
        for (int a = 0; a < 3; ++a)
            inside = inside && std::fabs(bounds.lo[a]) <= kFarthestPlaceable && std::fabs(bounds.hi[a]) <= kFarthestPlaceable;
        if (inside) return 0;
    }

    std::vector<char> keep(std::size_t(n), 0);
    for (qsizetype i = 0; i < n; ++i) keep[std::size_t(i)] = placeable(p + 3 * i);
    const bool pairs = indices.isEmpty() && renderMode == 1;
    if (pairs) {
        // Without indices, points 0-1, 2-3 and so on are segments. If point 2 fails, 3 goes too;
        // otherwise every later point would pair with the wrong partner.
        for (qsizetype i = 0; i + 1 < n; i += 2) {
            const char both = keep[std::size_t(i)] && keep[std::size_t(i + 1)];
            keep[std::size_t(i)] = keep[std::size_t(i + 1)] = both;
        }
        if (n % 2) keep[std::size_t(n - 1)] = 0;  // half a segment draws nothing
    }

    // New numbers of the vertices kept; positions and colours moved down in place.
    const bool colours = cloud.hasFullColors();
    std::vector<std::uint32_t> renumbered(std::size_t(n), 0);
    float* pos = cloud.positions.data();
    std::uint8_t* col = colours ? cloud.colors.data() : nullptr;
    qsizetype kept = 0;
    qsizetype leftOut = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (!keep[std::size_t(i)]) {
            // A good point dropped with its partner is not counted. Reading slot i is sound
            // because moves only write to slots below it.
            leftOut += placeable(pos + 3 * i) ? 0 : 1;
            continue;
        }
        renumbered[std::size_t(i)] = std::uint32_t(kept);
        if (kept != i) {
            for (int a = 0; a < 3; ++a) pos[3 * kept + a] = pos[3 * i + a];
            if (col)
                for (int a = 0; a < 3; ++a) col[3 * kept + a] = col[3 * i + a];
        }
        ++kept;
    }
    cloud.positions.resize(3 * kept);
    if (colours) cloud.colors.resize(3 * kept);

    if (!indices.isEmpty()) {
        // Whole triangles (a mesh) or whole segments (anything else) survive or go together.
        const qsizetype group = renderMode == 3 ? 3 : 2;
        std::uint32_t* idx = indices.data();
        qsizetype out = 0;
        // If vertex 1 of five fails, triangles 0 1 2 and 2 3 4 become the single triangle 1 2 3.
        // Writing in place works because out never passes t.
        for (qsizetype t = 0; t + group <= indices.size(); t += group) {
            bool whole = true;
            for (qsizetype k = 0; k < group; ++k) {
                const std::uint32_t v = idx[t + k];
                // The range test must come before keep[v], as indices may point beyond the cloud.
                whole = whole && v < std::uint32_t(n) && keep[v];
            }
            if (!whole) continue;
            for (qsizetype k = 0; k < group; ++k) idx[out + k] = renumbered[idx[t + k]];
            out += group;
        }
        indices.resize(out);
    }
    if (kept > 0) cloud.updateBounds();
    return leftOut;
}
