#include "metrology/MinimumZoneSearch.h"
#include "geometry/Double3.h"

#include "geometry/FixedChunkSums.h"
#include "geometry/LinearAlgebra.h"
#include "geometry/ParallelFor.h"
#include "geometry/SmallLinearProgram.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

namespace {

// The unit vector along a, the z axis for the zero vector.
inline D3 axisUnit(const D3& a) { return unit(a, D3{0.0, 0.0, 1.0}); }

// Line: the smallest cylinder; Strip: two parallel lines in a given plane; Plane: two parallel
// planes; Circle, Cylinder: concentric circles, coaxial cylinders.
enum class Form { Line, Strip, Plane, Circle, Cylinder };

// Points kept per end of the zone from each pass over all points.
constexpr int kKeep = 8;
inline bool finite(const D3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The points about the centroid of the finite ones, in double. A point that is not finite has
// a deviation that is not either, and every use leaves it out.
struct Points {
    const float* xyz = nullptr;
    std::size_t n = 0;
    std::size_t finiteCount = 0;
    D3 centre;
    D3 low, high;  // the box of the finite points, about the centre

    std::size_t count() const { return n; }
    D3 at(std::size_t i) const
    {
        const float* p = xyz + 3 * i;
        return {double(p[0]) - centre.x, double(p[1]) - centre.y, double(p[2]) - centre.z};
    }
};

Points finitePoints(const PointCloud& cloud)
{
    Points pts;
    pts.xyz = cloud.positions.constData();
    pts.n = cloud.pointCount();
    struct Sum {
        double s[3] = {0.0, 0.0, 0.0};
        double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
        std::size_t finite = 0;
    };
    // Summed chunk by chunk in a fixed order, so the centre is the same on any thread count.
    std::vector<Sum> sums(sumChunkCount(pts.n));
    forEachSumChunk(pts.n, [&](std::size_t chunk, std::size_t begin, std::size_t end) {
        Sum& sum = sums[chunk];
        for (std::size_t i = begin; i < end; ++i) {
            const D3 p = pts.at(i);
            if (!finite(p)) continue;
            const double c[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                sum.s[k] += c[k];
                sum.lo[k] = std::min(sum.lo[k], c[k]);
                sum.hi[k] = std::max(sum.hi[k], c[k]);
            }
            ++sum.finite;
        }
    });
    Sum total;
    for (const Sum& sum : sums) {
        for (int k = 0; k < 3; ++k) {
            total.s[k] += sum.s[k];
            total.lo[k] = std::min(total.lo[k], sum.lo[k]);
            total.hi[k] = std::max(total.hi[k], sum.hi[k]);
        }
        total.finite += sum.finite;
    }
    pts.finiteCount = total.finite;
    if (total.finite > 0) {
        const double f = double(total.finite);
        pts.centre = {total.s[0] / f, total.s[1] / f, total.s[2] / f};
        pts.low = D3{total.lo[0], total.lo[1], total.lo[2]} - pts.centre;
        pts.high = D3{total.hi[0], total.hi[1], total.hi[2]} - pts.centre;
    }
    return pts;
}

// A reference: a plane through `origin` with normal `direction`, or an axis through `origin`
// along `direction` (unit).
struct Reference {
    D3 origin;
    D3 direction;
};

inline double deviation(Form form, const Reference& r, const D3& p)
{
    const D3 w = p - r.origin;
    const double along = dot(w, r.direction);
    if (form == Form::Plane || form == Form::Strip) return along;
    const D3 across = w - along * r.direction;
    return norm(across);
}

// The K largest (or smallest) values seen, with their points. Equal values rank by the lower
// index, so the points kept are the same however the points were split among threads.
class Extremes {
public:
    explicit Extremes(bool largest) : sign(largest ? 1.0 : -1.0) {}

    void offer(double value, std::size_t at)
    {
        const double key = sign * value;
        if (count < kKeep) {
            keys[count] = key;
            points[count] = at;
            ++count;
            if (count == kKeep) findWeakest();
        } else if (ahead(key, at, keys[weakest], points[weakest])) {
            keys[weakest] = key;
            points[weakest] = at;
            findWeakest();
        }
    }

    void merge(const Extremes& o)
    {
        for (int i = 0; i < o.count; ++i) offer(o.sign * o.keys[i], o.points[i]);
    }

    double best() const
    {
        double b = -DBL_MAX;
        for (int i = 0; i < count; ++i) b = std::max(b, keys[i]);
        return sign * b;
    }

    int size() const { return count; }
    std::size_t point(int i) const { return points[i]; }

private:
    static bool ahead(double key, std::size_t at, double otherKey, std::size_t otherAt)
    {
        return key > otherKey || (key == otherKey && at < otherAt);
    }

    void findWeakest()
    {
        weakest = 0;
        for (int i = 1; i < count; ++i)
            if (ahead(keys[weakest], points[weakest], keys[i], points[i])) weakest = i;
    }

    double sign;
    int count = 0, weakest = 0;
    double keys[kKeep] = {};
    std::size_t points[kKeep] = {};
};

// One pass over all points at a reference: the zone there and the points at its ends (in index
// order).
struct Scan {
    double zone = 0.0;
    double high = -DBL_MAX, low = DBL_MAX;
    std::vector<std::size_t> ends;
};

// Cells about an axis: sectors around it (by the unit u, v across it) and slabs along it
// (tLow .. tLow + tSpan).
struct Cells {
    D3 u, v;
    double tLow = 0.0, tSpan = 1.0;
    // For strips: a grid over the offsets across the reference direction, u from uLow over
    // uSpan, v from vLow over vSpan.
    bool grid = false;
    double uLow = 0.0, uSpan = 1.0, vLow = 0.0, vSpan = 1.0;
};
constexpr int kSectors = 32, kSlabs = 8, kCells = kSectors * kSlabs, kGrid = 16;

// The point of the largest value in each cell (-DBL_MAX where none is), equal values ranked by
// the lower index.
struct CellFarthest {
    double value[kCells];
    std::size_t point[kCells];

    CellFarthest()
    {
        std::fill(value, value + kCells, -DBL_MAX);
        std::fill(point, point + kCells, std::size_t(0));
    }
    void offer(int cell, double v, std::size_t at)
    {
        if (v > value[cell] || (v == value[cell] && at < point[cell])) {
            value[cell] = v;
            point[cell] = at;
        }
    }
};

// The cell of an offset (x, y) across the axis at `along`: the sector by the offset's diamond
// angle (monotone in its angle, no trigonometry), the slab by `along`.
inline int cellOf(const Cells& c, double x, double y, double along)
{
    if (c.grid) {
        const double gu = (x - c.uLow) / c.uSpan * kGrid, gv = (y - c.vLow) / c.vSpan * kGrid;
        const int iu = gu > 0.0 ? (gu < kGrid ? int(gu) : kGrid - 1) : 0;
        const int iv = gv > 0.0 ? (gv < kGrid ? int(gv) : kGrid - 1) : 0;
        return iv * kGrid + iu;
    }
    const double l = std::fabs(x) + std::fabs(y);
    double a = 0.0;  // 0 .. 4 once around
    if (l > 0.0) a = y >= 0.0 ? (x >= 0.0 ? y / l : 2.0 - y / l) : (x < 0.0 ? 2.0 - y / l : 4.0 + y / l);
    const double sector = a * (kSectors / 4.0), slab = (along - c.tLow) / c.tSpan * kSlabs;
    const int s = sector > 0.0 ? (sector < kSectors ? int(sector) : kSectors - 1) : 0;
    const int t = slab > 0.0 ? (slab < kSlabs ? int(slab) : kSlabs - 1) : 0;
    return t * kSectors + s;
}

// With `cells`, the ends also take the point of each cell farthest from the axis (or highest
// across a strip), and the nearest (lowest) one but for the smallest cylinder, so that the
// candidates spread over the whole part from the first pass on.
// Every point with a deviation above `above` or below `below` joins them too when there are at
// most kBeyond of them (else none does: which ones were kept would depend on the threads).
constexpr std::size_t kBeyond = 256;

Scan scanAll(Form form, const Points& pts, const Reference& r, const Cells* cells = nullptr,
             double above = DBL_MAX, double below = -DBL_MAX)
{
    Extremes highs(true), lows(false);
    CellFarthest farthest, nearest;
    std::vector<std::size_t> outside;
    std::size_t outsideCount = 0;
    std::mutex merging;
    parallelFor(pts.count(), [&](std::size_t begin, std::size_t end) {
        Extremes hi(true), lo(false);
        CellFarthest far, near;
        std::size_t out[kBeyond];
        std::size_t outCount = 0;
        if (cells) {
            for (std::size_t i = begin; i < end; ++i) {
                const D3 w = pts.at(i) - r.origin;
                const double along = dot(w, r.direction);
                const D3 off = w - along * r.direction;
                const double v = cells->grid ? along : norm(off);
                if (!std::isfinite(v)) continue;
                hi.offer(v, i);
                const int cell = cellOf(*cells, dot(off, cells->u), dot(off, cells->v), along);
                far.offer(cell, v, i);
                if (form != Form::Line) {
                    lo.offer(v, i);
                    near.offer(cell, -v, i);
                }
                if ((v > above || v < below) && outCount++ < kBeyond) out[outCount - 1] = i;
            }
        } else {
            for (std::size_t i = begin; i < end; ++i) {
                const double v = deviation(form, r, pts.at(i));
                if (!std::isfinite(v)) continue;
                hi.offer(v, i);
                if (form != Form::Line) lo.offer(v, i);
                if ((v > above || v < below) && outCount++ < kBeyond) out[outCount - 1] = i;
            }
        }
        const std::lock_guard<std::mutex> lock(merging);
        highs.merge(hi);
        lows.merge(lo);
        outsideCount += outCount;
        outside.insert(outside.end(), out, out + std::min(outCount, kBeyond));
        if (cells)
            for (int k = 0; k < kCells; ++k) {
                if (far.value[k] > -DBL_MAX) farthest.offer(k, far.value[k], far.point[k]);
                if (near.value[k] > -DBL_MAX) nearest.offer(k, near.value[k], near.point[k]);
            }
    });
    Scan s;
    s.high = highs.best();
    for (int i = 0; i < highs.size(); ++i) s.ends.push_back(highs.point(i));
    if (form == Form::Line) {
        s.zone = 2.0 * s.high;
        s.low = 0.0;
    } else {
        s.low = lows.best();
        for (int i = 0; i < lows.size(); ++i) s.ends.push_back(lows.point(i));
        s.zone = s.high - s.low;
    }
    if (cells)
        for (int k = 0; k < kCells; ++k) {
            if (farthest.value[k] > -DBL_MAX) s.ends.push_back(farthest.point[k]);
            if (nearest.value[k] > -DBL_MAX) s.ends.push_back(nearest.point[k]);
        }
    if (outsideCount <= kBeyond) s.ends.insert(s.ends.end(), outside.begin(), outside.end());
    std::sort(s.ends.begin(), s.ends.end());
    s.ends.erase(std::unique(s.ends.begin(), s.ends.end()), s.ends.end());
    return s;
}

// The zone over the given points only (no ends).
Scan scanSome(Form form, const Points& pts, const Reference& r, const std::vector<std::size_t>& some)
{
    Scan s;
    for (std::size_t i : some) {
        const double v = deviation(form, r, pts.at(i));
        if (!std::isfinite(v)) continue;
        s.high = std::max(s.high, v);
        s.low = std::min(s.low, v);
    }
    if (form == Form::Line) {
        s.zone = 2.0 * s.high;
        s.low = 0.0;
    } else {
        s.zone = s.high - s.low;
    }
    return s;
}

// Two unit vectors across the unit d.
void across(const D3& d, D3& u, D3& v)
{
    const D3 h = std::fabs(d.x) < 0.9 ? D3{1.0, 0.0, 0.0} : D3{0.0, 1.0, 0.0};
    u = axisUnit(cross(d, h));
    v = cross(d, u);
}

class ZoneSearch {
public:
    // For a strip the reference's direction is the one across the line in the plane of the unit
    // `planeNormal`.
    ZoneSearch(Form form, const Points& pts, Reference start, D3 planeNormal = {0.0, 0.0, 1.0})
        : form(form), pts(pts), ref(start), planeNormal(planeNormal)
    {
        ref.direction = axisUnit(ref.direction);
        if (form == Form::Line || form == Form::Cylinder) centreOnAxis(ref);
        inSet.assign(pts.count(), 0);
        // The extent along and about the reference, from the corners of the points' box.
        double along = 0.0, size = 0.0;
        for (int corner = 0; corner < 8; ++corner) {
            const D3 c{corner & 1 ? pts.high.x : pts.low.x, corner & 2 ? pts.high.y : pts.low.y,
                       corner & 4 ? pts.high.z : pts.low.z};
            along = std::max(along, std::fabs(dot(c - ref.origin, ref.direction)));
            size = std::max(size, norm(c - ref.origin));
        }
        // Tilts are taken as the sideways moves they make at the ends of the part.
        length = form == Form::Line || form == Form::Cylinder ? along : size;
        if (!(length > 1e-9 * size)) length = size > 0.0 ? size : 1.0;
    }

    const Reference& reference() const { return ref; }

    // A pass over every point at the current reference.
    Scan fullScan(double above = DBL_MAX, double below = -DBL_MAX) const
    {
        // A plate's zone rests on few points, which the extremes alone find in a pass or two; the
        // cells would only lengthen every programme.
        if (form == Form::Plane) return scanAll(form, pts, ref, nullptr, above, below);
        Cells cells;
        across(ref.direction, cells.u, cells.v);
        cells.grid = form == Form::Strip;
        double lo[3] = {DBL_MAX, DBL_MAX, DBL_MAX}, hi[3] = {-DBL_MAX, -DBL_MAX, -DBL_MAX};
        for (int corner = 0; corner < 8; ++corner) {
            const D3 c{corner & 1 ? pts.high.x : pts.low.x, corner & 2 ? pts.high.y : pts.low.y,
                       corner & 4 ? pts.high.z : pts.low.z};
            const double t[3] = {dot(c - ref.origin, ref.direction), dot(c - ref.origin, cells.u),
                                 dot(c - ref.origin, cells.v)};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], t[k]);
                hi[k] = std::max(hi[k], t[k]);
            }
        }
        const auto span = [&](int k) { return hi[k] > lo[k] ? hi[k] - lo[k] : 1.0; };
        cells.tLow = lo[0];
        cells.tSpan = span(0);
        cells.uLow = lo[1];
        cells.uSpan = span(1);
        cells.vLow = lo[2];
        cells.vSpan = span(2);
        return scanAll(form, pts, ref, &cells, above, below);
    }

    // `first`, when given, is the pass over all points already made at the starting reference.
    double run(const Scan* first = nullptr)
    {
        const Scan at = first ? *first : fullScan();
        addCandidates(at);
        double zone = at.zone;
        if (!(zone > 0.0) || !std::isfinite(zone)) return std::max(0.0, zone);
        // The candidates' ends at the reference: the deviations beyond them are what a pass over
        // every point adds to the candidates.
        double high = at.high, low = at.low;
        // The programme's lengths are in units of the starting zone, so its numbers are near 1.
        scale = form == Form::Line ? 0.5 * zone : zone;
        mid = form == Form::Line ? 0.0 : 0.5 * (at.high + at.low);
        // The search moves on the candidates alone; a pass over every point follows only where it
        // stops, and either finds the extremes there among the candidates (the candidates' zone is
        // then the zone over all points) or adds them and goes on.
        for (int round = 0; round < 64; ++round) {
            double radius = 1.0;  // trust region, in those units
            for (int iteration = 0; iteration < 200 && radius > 1e-12; ++iteration) {
                double step[4] = {0.0, 0.0, 0.0, 0.0};
                double predicted = 0.0;
                if (!modelStep(radius, step, predicted)) break;
                if (!(predicted < zone * (1.0 - 1e-12))) break;  // no move narrows the candidates' zone
                const Reference trial = moved(step);
                const Scan there = scanSome(form, pts, trial, candidates);
                if (there.zone < zone) {
                    ref = trial;
                    zone = there.zone;
                    high = there.high;
                    low = there.low;
                    if (form != Form::Line) mid = 0.5 * (there.high + there.low);
                    double largest = 0.0;
                    for (double s : step) largest = std::max(largest, std::fabs(s));
                    if (largest > 0.9 * radius) radius *= 2.0;
                } else {
                    radius *= 0.25;
                }
            }
            const Scan all = fullScan(high, form == Form::Line ? -DBL_MAX : low);
            addCandidates(all);
            // The candidates are a subset, so their zone is the zone over all points when no
            // point lies beyond it.
            const bool done = !(all.zone > zone);
            zone = all.zone;
            high = all.high;
            low = all.low;
            if (form != Form::Line) mid = 0.5 * (all.high + all.low);
            if (done) break;
        }
        return zone;
    }

private:
    void centreOnAxis(Reference& r) const { r.origin = r.origin - dot(r.origin, r.direction) * r.direction; }

    void addCandidates(const Scan& s)
    {
        for (std::size_t i : s.ends)
            if (!inSet[i]) {
                inSet[i] = 1;
                candidates.push_back(i);
            }
    }

    int moveCount() const
    {
        switch (form) {
        case Form::Strip: return 1;   // the line's turn in its plane
        case Form::Plane: return 2;   // the normal's tilt
        case Form::Circle: return 2;  // the centre across the axis
        default: return 4;            // the axis point across it and the axis's tilt
        }
    }

    // The reference after a step (in units of `scale`; tilts as moves at `length`).
    Reference moved(const double* step) const
    {
        D3 u, v;
        across(ref.direction, u, v);
        Reference r = ref;
        const double s = scale;
        if (form == Form::Strip) {
            r.direction = axisUnit(ref.direction - (s * step[0] / length) * axisUnit(cross(planeNormal, ref.direction)));
            return r;
        }
        if (form == Form::Plane) {
            r.direction = axisUnit(ref.direction - (s * step[0] / length) * u - (s * step[1] / length) * v);
            return r;
        }
        r.origin = ref.origin + (s * step[0]) * u + (s * step[1]) * v;
        if (form == Form::Circle) return r;
        r.direction = axisUnit(ref.direction + (s * step[2] / length) * u + (s * step[3] / length) * v);
        centreOnAxis(r);
        return r;
    }

    // The candidates' coordinates in the reference's frame: across (x, y) in units of `scale`,
    // along (t) in units of `length`.
    void frameCoordinates(std::size_t i, double& x, double& y, double& t) const
    {
        D3 u, v;
        across(ref.direction, u, v);
        const D3 w = pts.at(i) - ref.origin;
        if (form == Form::Strip) {
            x = dot(w, axisUnit(cross(planeNormal, ref.direction))) / length;
            y = 0.0;
            t = (dot(w, ref.direction) - mid) / scale;
            return;
        }
        if (form == Form::Plane) {
            x = dot(w, u) / length;
            y = dot(w, v) / length;
            t = (dot(w, ref.direction) - mid) / scale;
            return;
        }
        x = dot(w, u) / scale;
        y = dot(w, v) / scale;
        t = dot(w, ref.direction) / length;
    }

    // The model's smallest zone within the trust region: the step and the zone it predicts.
    bool modelStep(double radius, double* step, double& predicted)
    {
        return form == Form::Line ? cylinderStep(radius, step, predicted) : rangeStep(radius, step, predicted);
    }

    // Range forms: deviation e - g·(m, moves) kept within ±T; minimise T. For a plane the model is
    // exact in the frame (heights against the tilted plane); for circles and cylinders the
    // distance from the moved axis is taken to first order.
    bool rangeStep(double radius, double* step, double& predicted)
    {
        const int moves = moveCount();
        const int vars = moves + 2;  // m, moves, T
        std::vector<double> rows;
        rows.reserve(std::size_t(2 * candidates.size() + 2 * std::size_t(moves)) * std::size_t(vars + 1));
        double g[8];
        for (std::size_t i : candidates) {
            double x, y, t, e;
            frameCoordinates(i, x, y, t);
            g[0] = 1.0;
            if (form == Form::Plane || form == Form::Strip) {
                e = t;
                g[1] = x;
                g[2] = y;
            } else {
                const double rho = std::hypot(x, y);
                e = rho - mid / scale;
                const double ux = rho > 0.0 ? x / rho : 0.0, uy = rho > 0.0 ? y / rho : 0.0;
                g[1] = ux;
                g[2] = uy;
                if (form == Form::Cylinder) {
                    g[3] = t * ux;
                    g[4] = t * uy;
                }
            }
            // e - g·s <= T and g·s - e <= T
            for (int side = 0; side < 2; ++side) {
                const double sgn = side == 0 ? -1.0 : 1.0;
                for (int k = 0; k < moves + 1; ++k) rows.push_back(sgn * g[k]);
                rows.push_back(-1.0);
                rows.push_back(sgn * e);
            }
        }
        addTrustRegion(rows, vars, 1, moves, radius);
        std::vector<double> cost(std::size_t(vars), 0.0);
        cost[std::size_t(vars - 1)] = 1.0;
        double z[8];
        if (!solveSmallLinearProgram(vars, cost.data(), rows, z)) return false;
        for (int k = 0; k < moves; ++k) step[k] = z[1 + k];
        predicted = 2.0 * z[vars - 1] * scale;
        return true;
    }

    // The smallest cylinder: the sideways offsets h of the points from the moved axis are linear
    // in the moves, and every |h| is at least d·h for any unit d, so cuts d·h <= R taken where h
    // points bound the radius R from below exactly; cutting planes are added where a candidate
    // still lies outside, until none does.
    bool cylinderStep(double radius, double* step, double& predicted)
    {
        std::vector<double> local(3 * candidates.size());
        cuts.clear();
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            double x, y, t;
            frameCoordinates(candidates[c], x, y, t);
            local[3 * c] = x;
            local[3 * c + 1] = y;
            local[3 * c + 2] = t;
            const double rho = std::hypot(x, y);
            if (rho > 0.0) cuts.push_back({c, x / rho, y / rho});
        }
        if (cuts.empty()) return false;
        constexpr int vars = 5;  // a, b, c, d, R
        std::vector<double> rows;
        std::vector<std::pair<double, std::size_t>> violations;
        double z[vars] = {};
        for (int round = 0; round < 400; ++round) {
            rows.clear();
            for (const Cut& k : cuts) {
                // d·((x, y) - (a + t c, b + t d)) <= R
                const double x = local[3 * k.c], y = local[3 * k.c + 1], t = local[3 * k.c + 2];
                rows.insert(rows.end(), {-k.dx, -k.dy, -t * k.dx, -t * k.dy, -1.0, -(k.dx * x + k.dy * y)});
            }
            addTrustRegion(rows, vars, 0, 4, radius);
            const double cost[vars] = {0.0, 0.0, 0.0, 0.0, 1.0};
            if (!solveSmallLinearProgram(vars, cost, rows, z)) return false;
            // The few candidates farthest outside get their cuts: more would only grow every
            // later programme.
            violations.clear();
            for (std::size_t c = 0; c < candidates.size(); ++c) {
                const double t = local[3 * c + 2];
                const double hx = local[3 * c] - z[0] - t * z[2], hy = local[3 * c + 1] - z[1] - t * z[3];
                const double h = std::hypot(hx, hy);
                if (h > z[4] * (1.0 + 1e-11) + 1e-15 && h > 0.0) violations.emplace_back(h, c);
            }
            const std::size_t added = std::min<std::size_t>(violations.size(), 6);
            std::partial_sort(violations.begin(), violations.begin() + std::ptrdiff_t(added), violations.end(),
                              [](const auto& a, const auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
            for (std::size_t k = 0; k < added; ++k) {
                const std::size_t c = violations[k].second;
                const double t = local[3 * c + 2];
                const double hx = local[3 * c] - z[0] - t * z[2], hy = local[3 * c + 1] - z[1] - t * z[3];
                const double h = violations[k].first;
                cuts.push_back({c, hx / h, hy / h});
            }
            if (added == 0) break;
        }
        for (int k = 0; k < 4; ++k) step[k] = z[k];
        predicted = 2.0 * z[4] * scale;
        return true;
    }

    // |s_k| <= radius for the moves (variables first .. first + count - 1).
    static void addTrustRegion(std::vector<double>& rows, int vars, int first, int count, double radius)
    {
        for (int k = first; k < first + count; ++k)
            for (double sgn : {1.0, -1.0}) {
                for (int c = 0; c < vars; ++c) rows.push_back(c == k ? sgn : 0.0);
                rows.push_back(radius);
            }
    }

    Form form;
    const Points& pts;
    Reference ref;
    D3 planeNormal;
    std::vector<std::size_t> candidates;
    std::vector<char> inSet;
    // A smallest-cylinder cut: candidate c's offset taken along the unit (dx, dy) across the axis.
    struct Cut {
        std::size_t c;
        double dx, dy;
    };
    std::vector<Cut> cuts;
    double length = 1.0;
    double scale = 1.0;
    double mid = 0.0;
};

Points pointsFor(const PointCloud& cloud, const QVector3D& direction, D3& unitDirection)
{
    Points pts = finitePoints(cloud);
    D3 d = widen(direction);
    unitDirection = norm(d) > 0.0 ? axisUnit(d) : D3{0.0, 0.0, 1.0};
    return pts;
}

double minimumZone(Form form, const PointCloud& cloud, const QVector3D& origin, const QVector3D& direction)
{
    D3 d;
    const Points pts = pointsFor(cloud, direction, d);
    if (pts.finiteCount == 0) return 0.0;
    ZoneSearch search(form, pts, {widen(origin) - pts.centre, d});
    return search.run();
}

// The unit normal of the points' least-squares plane, across the unit `line` when the points
// leave that open (a line's points); `rms` the points' root-mean-square distance from the plane
// of that normal through their centre, `lineRms` from the line through `linePoint` along `line`.
D3 leastSquaresNormal(const Points& pts, const D3& line, const D3& linePoint, double& rms, double& lineRms)
{
    std::vector<Mat3> sums(sumChunkCount(pts.count()), Mat3{});
    forEachSumChunk(pts.count(), [&](std::size_t chunk, std::size_t begin, std::size_t end) {
        Mat3& m = sums[chunk];
        for (std::size_t i = begin; i < end; ++i) {
            const D3 q = pts.at(i);
            if (!finite(q)) continue;
            m[0] += q.x * q.x;
            m[1] += q.x * q.y;
            m[2] += q.x * q.z;
            m[4] += q.y * q.y;
            m[5] += q.y * q.z;
            m[8] += q.z * q.z;
        }
    });
    Mat3 c{};
    for (const Mat3& m : sums)
        for (std::size_t k = 0; k < 9; ++k) c[k] += m[k];
    c[3] = c[1];
    c[6] = c[2];
    c[7] = c[5];
    const EigenDecomposition e = jacobiEigen3(c);
    int smallest = 0;
    for (int k = 1; k < 3; ++k)
        if (e.values[std::size_t(k)] < e.values[std::size_t(smallest)]) smallest = k;
    D3 n{e.vectors[std::size_t(smallest)], e.vectors[std::size_t(3 + smallest)], e.vectors[std::size_t(6 + smallest)]};
    n = n - dot(n, line) * line;
    if (!(norm(n) > 1e-6)) {
        D3 u, v;
        across(line, u, v);
        n = u;
    }
    n = axisUnit(n);
    const double along[3] = {c[0] * n.x + c[1] * n.y + c[2] * n.z, c[3] * n.x + c[4] * n.y + c[5] * n.z,
                             c[6] * n.x + c[7] * n.y + c[8] * n.z};
    const double count = double(pts.finiteCount);
    rms = std::sqrt(std::max(0.0, along[0] * n.x + along[1] * n.y + along[2] * n.z) / count);
    // About their centre the points sum to nothing, so their squared distances from the line are
    // those of the line through the centre and the line's own distance from the centre.
    const double onLine = line.x * (c[0] * line.x + c[1] * line.y + c[2] * line.z) +
                          line.y * (c[3] * line.x + c[4] * line.y + c[5] * line.z) +
                          line.z * (c[6] * line.x + c[7] * line.y + c[8] * line.z);
    const D3 off = linePoint - dot(linePoint, line) * line;
    lineRms = std::sqrt(std::max(0.0, (c[0] + c[4] + c[8] - onLine) / count + dot(off, off)));
    return n;
}

}  // namespace

// A line whose points lie in one plane to within a thousandth of their two-line zone in it is a
// planar feature: its zone is those two lines (the smallest cylinder is then wider by at most a
// factor sqrt(1 + 1e-6)). Any other line's zone is the smallest cylinder.
double minimumStraightness(const PointCloud& points, const QVector3D& linePoint, const QVector3D& direction)
{
    D3 d;
    const Points pts = pointsFor(points, direction, d);
    if (pts.finiteCount == 0) return 0.0;
    const D3 origin = widen(linePoint) - pts.centre;
    // Points that stand off the least-squares plane by more than a hundredth of their cylinder
    // about the starting line are in no plane: they go straight to the cylinder.
    // Their distances from the plane range over at least their root-mean-square, and the
    // cylinder's diameter lies between twice their root-mean-square distance from the line and
    // twice the farthest corner of their box, so passes over the points are made only where
    // those bounds leave the answer open.
    double rms = 0.0, lineRms = 0.0;
    const D3 seed = leastSquaresNormal(pts, d, origin, rms, lineRms);
    ZoneSearch cylinder(Form::Line, pts, {origin, d});
    double corner = 0.0;
    for (int k = 0; k < 8; ++k) {
        const D3 c = D3{k & 1 ? pts.high.x : pts.low.x, k & 2 ? pts.high.y : pts.low.y, k & 4 ? pts.high.z : pts.low.z} -
                     origin;
        corner = std::max(corner, norm(c - dot(c, d) * d));
    }
    const double aroundLow = 2.0 * lineRms * (1.0 - 1e-9), aroundHigh = 2.0 * corner * (1.0 + 1e-9);
    Scan around;
    bool scanned = false;
    // Whether value <= 0.01 times the starting cylinder's diameter.
    const auto withinHundredth = [&](double value) {
        if (value <= 0.01 * aroundLow) return true;
        if (value > 0.01 * aroundHigh) return false;
        if (!scanned) {
            around = cylinder.fullScan();
            scanned = true;
        }
        return value <= 0.01 * around.zone;
    };
    Scan flat;
    if (withinHundredth(rms * (1.0 - 1e-9))) flat = scanAll(Form::Plane, pts, {origin, seed});
    if (withinHundredth(rms * (1.0 - 1e-9)) && withinHundredth(flat.zone)) {
        ZoneSearch plane(Form::Plane, pts, {origin, seed});
        const double flatness = plane.run(&flat);
        const D3 normal = plane.reference().direction;
        const D3 inPlane = d - dot(d, normal) * normal;
        if (norm(inPlane) > 1e-6) {
            ZoneSearch strip(Form::Strip, pts, {origin, axisUnit(cross(normal, axisUnit(inPlane)))}, normal);
            const double lines = strip.run();
            if (flatness <= 1e-3 * lines) return lines;
        }
    }
    return cylinder.run(scanned ? &around : nullptr);
}

double minimumFlatness(const PointCloud& points, const QVector3D& origin, const QVector3D& normal)
{
    return minimumZone(Form::Plane, points, origin, normal);
}

double minimumCircularity(const PointCloud& points, const QVector3D& centre, const QVector3D& axis)
{
    return minimumZone(Form::Circle, points, centre, axis);
}

double minimumCylindricity(const PointCloud& points, const QVector3D& axisPoint, const QVector3D& axis)
{
    return minimumZone(Form::Cylinder, points, axisPoint, axis);
}
