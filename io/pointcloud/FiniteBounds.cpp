#include "io/pointcloud/FiniteBounds.h"

#include "geometry/WorkerTeam.h"

#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pointarrays {
namespace {

// Bounds of n copied points, or false when one of them is not finite. The result equals the
// running bounds of Bounds::add, including which zero wins a tie: that tie is the one thing the
// lane-wise minima cannot tell, so a zero bound is worked out again point by point.
bool finiteBoundsInOrder(const float* p, qsizetype n, Bounds& bounds)
{
    float lx = bounds.lo[0], ly = bounds.lo[1], lz = bounds.lo[2];
    float hx = bounds.hi[0], hy = bounds.hi[1], hz = bounds.hi[2];
    quint32 bad = 0;
    for (qsizetype i = 0; i < n; ++i, p += 3) {
        quint32 b[3];
        std::memcpy(b, p, 12);
        // An all-ones exponent (infinity or NaN) sets the top bit once one is added below it.
        bad |= ((b[0] & 0x7f800000u) + 0x00800000u) | ((b[1] & 0x7f800000u) + 0x00800000u)
               | ((b[2] & 0x7f800000u) + 0x00800000u);
        lx = std::min(lx, p[0]);
        ly = std::min(ly, p[1]);
        lz = std::min(lz, p[2]);
        hx = std::max(hx, p[0]);
        hy = std::max(hy, p[1]);
        hz = std::max(hz, p[2]);
    }
    if (bad & 0x80000000u) return false;
    bounds.lo[0] = lx;
    bounds.lo[1] = ly;
    bounds.lo[2] = lz;
    bounds.hi[0] = hx;
    bounds.hi[1] = hy;
    bounds.hi[2] = hz;
    return true;
}

}  // namespace

bool finiteBounds(const float* p, qsizetype n, Bounds& bounds)
{
#if defined(__SSE2__)
    // Four points are three vectors whose lanes hold the axes x y z x | y z x y | z x y z.
    const qsizetype quads = n / 4;
    if (quads == 0) return finiteBoundsInOrder(p, n, bounds);
    const __m128 exponent = _mm_castsi128_ps(_mm_set1_epi32(0x7f800000));
    __m128 lo[3], hi[3];
    for (int v = 0; v < 3; ++v) lo[v] = hi[v] = _mm_loadu_ps(p + 4 * v);
    __m128i bad = _mm_setzero_si128();
    const float* q = p;
    for (qsizetype i = 0; i < quads; ++i, q += 12) {
        for (int v = 0; v < 3; ++v) {
            const __m128 x = _mm_loadu_ps(q + 4 * v);
            bad = _mm_or_si128(bad, _mm_cmpeq_epi32(_mm_castps_si128(_mm_and_ps(x, exponent)),
                                                    _mm_castps_si128(exponent)));
            lo[v] = _mm_min_ps(lo[v], x);
            hi[v] = _mm_max_ps(hi[v], x);
        }
    }
    if (_mm_movemask_epi8(bad)) return false;
    float l[12], h[12];
    for (int v = 0; v < 3; ++v) {
        _mm_storeu_ps(l + 4 * v, lo[v]);
        _mm_storeu_ps(h + 4 * v, hi[v]);
    }
    Bounds part = bounds;
    for (int k = 0; k < 12; ++k) {
        part.lo[k % 3] = std::min(part.lo[k % 3], l[k]);
        part.hi[k % 3] = std::max(part.hi[k % 3], h[k]);
    }
    if (!finiteBoundsInOrder(q, n - 4 * quads, part)) return false;
    for (int a = 0; a < 3; ++a)
        if (part.lo[a] == 0.0f || part.hi[a] == 0.0f) return finiteBoundsInOrder(p, n, bounds);
    bounds = part;
    return true;
#else
    return finiteBoundsInOrder(p, n, bounds);
#endif
}

bool finiteBounds(const float* p, qsizetype n, Bounds& bounds, WorkerTeam& team)
{
    constexpr qsizetype kBlock = qsizetype(1) << 18;  // points
    const std::size_t blocks = std::size_t((n + kBlock - 1) / kBlock);
    std::vector<Bounds> part(blocks);
    std::vector<char> finite(blocks, 1);
    team.run(blocks, [&](std::size_t b) {
        const qsizetype from = qsizetype(b) * kBlock;
        finite[b] = finiteBounds(p + 3 * from, std::min(kBlock, n - from), part[b]);
    });
    for (std::size_t b = 0; b < blocks; ++b)
        if (!finite[b]) return false;
    // The earlier block keeps a tie, as the earlier point does within one.
    for (const Bounds& q : part)
        for (int a = 0; a < 3; ++a) {
            bounds.lo[a] = std::min(bounds.lo[a], q.lo[a]);
            bounds.hi[a] = std::max(bounds.hi[a], q.hi[a]);
        }
    return true;
}

}  // namespace pointarrays
