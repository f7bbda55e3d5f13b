#include "io/cad/PeriodicLoops.h"

#include <algorithm>
#include <cmath>

namespace {

double coord(const CadVec2& p, int d) { return d == 0 ? p.u : p.v; }
void setCoord(CadVec2& p, int d, double x) { (d == 0 ? p.u : p.v) = x; }
void addCoord(CadVec2& p, int d, double x) { (d == 0 ? p.u : p.v) += x; }

// Moves a loop by whole periods in each closed direction so that its mean lies in [lo, lo + period).
void shiftIntoWindow(const PeriodicFrame& f, CadLoop2& pts, const double lo[2])
{
    if (pts.empty()) return;
    for (int d = 0; d < 2; ++d) {
        if (!f.closed[d]) continue;
        double mean = 0.0;
        for (const CadVec2& p : pts) mean += coord(p, d);
        mean /= double(pts.size());
        const double k = std::floor((mean - lo[d]) / f.period[d]);
        if (k != 0.0)
            for (CadVec2& p : pts) addCoord(p, d, -k * f.period[d]);
    }
}

// The point where a -> b passes the level x in direction d.
CadVec2 crossing(CadVec2 a, CadVec2 b, int d, double x)
{
    const double t = (x - coord(a, d)) / (coord(b, d) - coord(a, d));
    return {a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t};
}

// A loop that goes round once in direction d (wind +1 or -1), as an open line from one side of the
// seam at `start` to the other: from start to start + period when it advances, else backwards.
CadLoop2 cutAtSeam(const CadLoop2& loop, int d, int wind, double start, double period)
{
    CadLoop2 out;
    const std::size_t n = loop.size();
    if (n < 2) return out;
    const double k = std::floor((coord(loop[0], d) - start) / period);
    const double advance = wind * period;
    // The loop followed round again and again: point i + n is point i one winding further on.
    auto at = [&](std::size_t i) {
        CadVec2 p = loop[i % n];
        addCoord(p, d, double(i / n) * advance - k * period);
        return p;
    };
    auto passes = [&](CadVec2 a, CadVec2 b, double x) {
        return wind > 0 ? coord(a, d) <= x && coord(b, d) > x : coord(a, d) >= x && coord(b, d) < x;
    };
    // The first point lies in [start, start + period): the line first passes the far seam.
    const double first = wind > 0 ? start + period : start;
    std::size_t i = 0;
    while (i < 2 * n && !passes(at(i), at(i + 1), first)) ++i;
    if (i == 2 * n) return out;
    out.push_back(crossing(at(i), at(i + 1), d, first));
    const double last = first + advance;
    for (std::size_t j = i + 1; j <= i + 2 * n; ++j) {
        const CadVec2 a = at(j), b = at(j + 1);
        out.push_back(a);
        if (passes(a, b, last)) {
            out.push_back(crossing(a, b, d, last));
            const double back = -advance;
            for (CadVec2& p : out) addCoord(p, d, back);
            return out;
        }
    }
    out.clear();
    return out;
}

}  // namespace

double wrapIntoPeriod(double x, double start, double period)
{
    const double r = std::fmod(x - start, period);
    return start + (r < 0.0 ? r + period : r);
}

int unwrapAcrossPoles(CadLoop2& pts, int d, double period, const std::vector<char>& valid, int leftSign)
{
    const std::size_t n = pts.size();
    auto isValid = [&](std::size_t i) { return valid.empty() || valid[i]; };
    auto half = [&](double x) { return x - period * std::round(x / period); };  // into [-P/2, P/2]
    std::size_t firstValid = 0;
    while (firstValid < n && !isValid(firstValid)) ++firstValid;
    if (n < 2 || firstValid == n) return 0;
    double prevRaw = coord(pts[firstValid], d), prev = prevRaw;
    double fixedTurn = 0.0;
    bool pole = false, sincePole = false;
    std::vector<std::size_t> passes;  // the first point after each pole passed within the loop
    for (std::size_t i = 0; i < n; ++i) {
        if (isValid(i)) {
            const double raw = coord(pts[i], d);
            const double step = half(raw - prevRaw);
            prev += step;
            prevRaw = raw;
            if (sincePole) {
                sincePole = false;
                passes.push_back(i);
            } else {
                fixedTurn += step;
            }
        } else if (i > firstValid) {
            pole = sincePole = true;
        }
        setCoord(pts[i], d, prev);
    }
    // Points on a pole before the first valid one take its value.
    for (std::size_t i = 0; i < firstValid; ++i) setCoord(pts[i], d, coord(pts[firstValid], d));
    const double closeStep = half(coord(pts[firstValid], d) - prevRaw);
    const bool closesOverPole = sincePole || firstValid > 0;
    if (closesOverPole) pole = true;
    else fixedTurn += closeStep;
    const double turns = fixedTurn / period;
    if (!pole) return int(std::lround(turns));
    const double k = std::round(turns);
    const int wind = std::fabs(turns - k) < 0.1 ? int(k) : 0;
    auto shift = [&](std::size_t from, std::size_t to, double by) {
        for (std::size_t i = from; i < to; ++i) addCoord(pts[i], d, by);
    };
    auto signOf = [&] {
        double a = 0.0;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const CadVec2 p = pts[i], q = pts[(i + 1) % pts.size()];
            a += p.u * q.v - q.u * p.v;
        }
        return a > 0.0 ? 1 : -1;
    };
    // Each pole was passed by the shorter way round; a loop that closes without passing one is
    // made to wind exactly as counted by moving what follows its last pole.
    if (!closesOverPole && !passes.empty()) {
        const double total = coord(pts[n - 1], d) + closeStep - coord(pts[0], d);
        shift(passes.back(), n, period * wind - total);
    }
    if (passes.size() + (closesOverPole ? 1 : 0) >= 2 && leftSign != 0 && signOf() != leftSign) {
        const std::size_t to = passes.size() >= 2 ? passes[1] : n;
        shift(passes[0], to, period);
        if (signOf() != leftSign) shift(passes[0], to, -2.0 * period);
    }
    for (std::size_t j = passes.size(); j-- > 0;) {
        const std::size_t i = passes[j];
        CadVec2 q = pts[i - 1];
        setCoord(q, d, coord(pts[i], d));
        pts.insert(pts.begin() + std::ptrdiff_t(i), q);
    }
    return wind;
}

void unwrapPeriodicLoop(const PeriodicFrame& frame, CadLoop2& pts, int wind[2])
{
    unwrapPeriodicLoop(frame, pts, wind, {}, -1, 0);
}

void unwrapPeriodicLoop(const PeriodicFrame& frame, CadLoop2& pts, int wind[2], const std::vector<char>& valid,
                        int poleDir, int leftSign)
{
    wind[0] = wind[1] = 0;
    // The direction with poles last: its pole points, once added, carry no value the other needs.
    for (int d : {1 - std::max(poleDir, 0), std::max(poleDir, 0)}) {
        if (!frame.closed[d]) continue;
        const bool poles = d == poleDir;
        if (poles) {
            wind[d] = unwrapAcrossPoles(pts, d, frame.period[d], valid, leftSign);
        } else {
            wind[d] = unwrapAcrossPoles(pts, d, frame.period[d], {}, 0);
        }
    }
}

bool periodicRegion(const PeriodicFrame& frame, const std::vector<PeriodicLoop>& loops, const double rangeEnd[2],
                    CadLoop2& outer, std::vector<CadLoop2>& holes, double lo[2], double hi[2])
{
    outer.clear();
    holes.clear();
    if (loops.empty()) return false;
    std::vector<std::size_t> round;
    int dir = -1;
    for (std::size_t k = 0; k < loops.size(); ++k) {
        const int* w = loops[k].wind;
        if (!w[0] && !w[1]) continue;
        if ((w[0] && w[1]) || std::abs(w[0]) > 1 || std::abs(w[1]) > 1) return false;
        const int d = w[0] ? 0 : 1;
        if (dir >= 0 && d != dir) return false;
        dir = d;
        round.push_back(k);
    }
    if (round.size() > 2) return false;
    for (int d = 0; d < 2; ++d) {
        lo[d] = frame.start[d];
        hi[d] = rangeEnd[d];
    }
    std::size_t used = 0;  // the loop that became the outer one when none goes round
    if (round.empty()) {
        outer = loops[0].pts;
    } else {
        const int d = dir, e = 1 - d;
        const double start = frame.start[d], period = frame.period[d];
        const PeriodicLoop& a = loops[round[0]];
        outer = cutAtSeam(a.pts, d, a.wind[d], start, period);
        if (outer.size() < 2) return false;
        if (round.size() == 2) {
            // A band between two loops round the surface: one line there, the other back.
            const PeriodicLoop& b = loops[round[1]];
            CadLoop2 back = cutAtSeam(b.pts, d, b.wind[d], start, period);
            if (back.size() < 2) return false;
            if ((coord(outer.back(), d) > coord(outer.front(), d)) == (coord(back.back(), d) > coord(back.front(), d)))
                std::reverse(back.begin(), back.end());
            outer.insert(outer.end(), back.begin(), back.end());
        } else {
            // One loop round a surface open the other way: the face reaches the range's edge on the
            // side it lies on, the loop's left (seen along +u that is +v, along +v it is -u).
            if (frame.closed[e]) return false;
            const bool advances = coord(outer.back(), d) > coord(outer.front(), d);
            const int side = (advances ? 1 : -1) * a.leftSign * (d == 0 ? 1 : -1);
            const double edge = side > 0 ? rangeEnd[e] : frame.start[e];
            CadVec2 p = outer.back(), q = outer.front();
            setCoord(p, e, edge);
            setCoord(q, e, edge);
            outer.push_back(p);
            outer.push_back(q);
        }
        used = loops.size();
    }
    for (int d = 0; d < 2; ++d) {
        if (!frame.closed[d] || (!round.empty() && d == dir)) continue;
        double m = coord(outer[0], d);
        for (const CadVec2& p : outer) m = std::min(m, coord(p, d));
        lo[d] = m;
        hi[d] = m + frame.period[d];
    }
    for (std::size_t k = 0; k < loops.size(); ++k) {
        if (k == used || std::find(round.begin(), round.end(), k) != round.end()) continue;
        CadLoop2 h = loops[k].pts;
        shiftIntoWindow(frame, h, lo);
        holes.push_back(std::move(h));
    }
    return true;
}
