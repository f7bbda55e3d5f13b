#include "io/cad/StepSweptSurfaces.h"

#include "io/cad/PeriodicLoops.h"
#include "io/cad/StepCurves.h"
#include "io/cad/TrimmedGrid.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
constexpr std::size_t kMaxProfilePoints = 4096;

struct Vec {
    double x = 0, y = 0, z = 0;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dotv(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec crossv(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec of(CadVec3 p) { return {p.x, p.y, p.z}; }
CadVec3 toCad(Vec p) { return {float(p.x), float(p.y), float(p.z)}; }

// The nearest point to q on the polyline in 2-D (x, y), as its parameter: segment index plus the
// fraction along it.
double nearestOnPolyline2(const std::vector<CadVec2>& line, CadVec2 q)
{
    double best = 1e300, bestT = 0.0;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const double dx = line[i + 1].u - line[i].u, dy = line[i + 1].v - line[i].v;
        const double len2 = dx * dx + dy * dy;
        double f = len2 > 0.0 ? ((q.u - line[i].u) * dx + (q.v - line[i].v) * dy) / len2 : 0.0;
        f = std::clamp(f, 0.0, 1.0);
        const double ex = line[i].u + f * dx - q.u, ey = line[i].v + f * dy - q.v;
        const double d = ex * ex + ey * ey;
        if (d < best) {
            best = d;
            bestT = double(i) + f;
        }
    }
    return bestT;
}

// The same in 3-D.
double nearestOnPolyline3(const std::vector<Vec>& line, Vec q)
{
    double best = 1e300, bestT = 0.0;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const Vec d = line[i + 1] - line[i];
        const double len2 = dotv(d, d);
        double f = len2 > 0.0 ? dotv(q - line[i], d) / len2 : 0.0;
        f = std::clamp(f, 0.0, 1.0);
        const Vec e = line[i] + d * f - q;
        const double dd = dotv(e, e);
        if (dd < best) {
            best = dd;
            bestT = double(i) + f;
        }
    }
    return bestT;
}

Vec along(const std::vector<Vec>& line, double t)
{
    const double last = double(line.size() - 1);
    t = std::clamp(t, 0.0, last);
    const std::size_t i = std::min(std::size_t(t), line.size() - 2);
    const double f = t - double(i);
    return line[i] + (line[i + 1] - line[i]) * f;
}

// The direction of a VECTOR times its magnitude, or of a DIRECTION.
bool readVector(const StepStore& store, std::int32_t id, Vec& out)
{
    const StepEntity* e = store.entity(id);
    if (!e) return false;
    if (e->type == "DIRECTION") {
        out = of(store.direction(id));
    } else if (e->type == "VECTOR" && e->params.size() >= 3) {
        double magnitude;
        if (!stepParamNumber(e->params[2], magnitude)) return false;
        out = of(normalized(store.direction(stepRef(e->params[1])))) * magnitude;
    } else {
        return false;
    }
    return std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z) && dotv(out, out) > 0.0;
}

int cells(double x, int lo, int hi) { return !(x >= lo) ? lo : x > hi ? hi : std::max(lo, int(std::ceil(x - 1e-6))); }

bool grid(const CadLoop2& outer, const std::vector<CadLoop2>& holes, double u0, double u1, int su, double v0, double v1,
          int sv, const SurfacePointFn& point, CadMesh& mesh)
{
    if (outer.size() < 3) return false;
    return tessellateTrimmedGrid(u0, u1, su, v0, v1, sv, outer, holes, point, mesh);
}

}  // namespace

bool tessellateSweptSurfaceFace(const StepStore& store, const StepEntity& surface, const StepFaceLoops& loops,
                                CadMesh& mesh)
{
    const bool revolution = surface.type == "SURFACE_OF_REVOLUTION";
    if ((!revolution && surface.type != "SURFACE_OF_LINEAR_EXTRUSION") || surface.params.size() < 3 || loops.loops.empty())
        return false;
    const CadPolyline sampled = sampleStepCurve(store, stepRef(surface.params[1]), 0);
    if (sampled.size() < 2 || sampled.size() > kMaxProfilePoints) return false;
    std::vector<Vec> profile;
    profile.reserve(sampled.size());
    for (const CadVec3& p : sampled)
        if (profile.empty() || dotv(of(p) - profile.back(), of(p) - profile.back()) > 0.0) profile.push_back(of(p));
    if (profile.size() < 2) return false;
    // Each loop point is looked up along the whole profile: past this much work the face is
    // drawn from its boundary instead.
    std::size_t loopPoints = 0;
    for (const CadPolyline& l : loops.loops) loopPoints += l.size();
    if (double(loopPoints) * double(profile.size()) > 2e7) return false;
    const double tEnd = double(profile.size() - 1);
    const int su = std::clamp(int(profile.size()) - 1, 1, 256);

    if (!revolution) {
        Vec d;
        if (!readVector(store, stepRef(surface.params[2]), d)) return false;
        const double d2 = dotv(d, d);
        // The profile moved back along d to pass through the loop's point: its position there.
        auto param = [&](CadVec3 p) {
            const double s = dotv(of(p) - profile[0], d) / d2;
            return CadVec2{nearestOnPolyline3(profile, of(p) - d * s), s};
        };
        CadLoop2 outer;
        std::vector<CadLoop2> holes;
        double sMin = 1e300, sMax = -1e300;
        for (std::size_t k = 0; k < loops.loops.size(); ++k) {
            if (loops.loops[k].size() < 3) continue;
            CadLoop2 l;
            l.reserve(loops.loops[k].size());
            for (const CadVec3& p : loops.loops[k]) {
                l.push_back(param(p));
                sMin = std::min(sMin, l.back().v);
                sMax = std::max(sMax, l.back().v);
            }
            if (outer.empty()) outer = std::move(l);
            else holes.push_back(std::move(l));
        }
        if (!(sMax > sMin) || !std::isfinite(sMax - sMin)) return false;
        const double pad = 1e-9 * (sMax - sMin);
        return grid(outer, holes, 0.0, tEnd, su, sMin - pad, sMax + pad, 8,
                    [&](double t, double s) { return toCad(along(profile, t) + d * s); }, mesh);
    }

    // The axis, and a frame about it with x towards the profile's farthest point.
    const StepEntity* axis = store.entity(stepRef(surface.params[2]));
    if (!axis || axis->type != "AXIS1_PLACEMENT" || axis->params.size() < 2) return false;
    CadVec3 originPoint;
    if (!store.point(stepRef(axis->params[1]), originPoint)) return false;
    const Vec o = of(originPoint);
    Vec a = axis->params.size() >= 3 && stepRef(axis->params[2]) >= 0 ? of(normalized(store.direction(stepRef(axis->params[2]))))
                                                                       : Vec{0, 0, 1};
    if (!(dotv(a, a) > 0.5)) return false;
    Vec x;
    double far = 0.0;
    for (const Vec& p : profile) {
        const Vec r = (p - o) - a * dotv(p - o, a);
        if (dotv(r, r) > far) {
            far = dotv(r, r);
            x = r;
        }
    }
    if (!(far > 0.0)) return false;
    x = x * (1.0 / std::sqrt(far));
    // Angles run as the surface's own parameter does: from x towards x cross the axis.
    const Vec y = crossv(x, a);
    const double scale = std::sqrt(far);
    // The profile as distance from the axis and height along it.
    std::vector<CadVec2> rz(profile.size());
    for (std::size_t i = 0; i < profile.size(); ++i) {
        const Vec q = profile[i] - o;
        const double h = dotv(q, a);
        const Vec r = q - a * h;
        rz[i] = {std::sqrt(dotv(r, r)), h};
    }
    // (t, angle) of a point, and whether the angle has a value (off the axis).
    auto param = [&](CadVec3 p, bool& valid) {
        const Vec q = of(p) - o;
        const double h = dotv(q, a), cx = dotv(q, x), cy = dotv(q, y);
        const double r = std::sqrt(cx * cx + cy * cy);
        valid = r > 1e-7 * scale;
        return CadVec2{nearestOnPolyline2(rz, {r, h}), std::atan2(cy, cx)};
    };
    PeriodicFrame frame;
    frame.closed[1] = true;
    frame.start[0] = 0.0;
    frame.period[0] = tEnd;
    frame.start[1] = -kPi;
    frame.period[1] = kTwoPi;
    std::vector<PeriodicLoop> mapped;
    for (std::size_t k = 0; k < loops.loops.size(); ++k) {
        // A vertex loop (the face reaching a pole of the surface) bounds nothing of its own.
        if (loops.loops[k].size() < 3) continue;
        mapped.emplace_back();
        PeriodicLoop& m = mapped.back();
        const bool alongNormal = k >= loops.orientation.size() || loops.orientation[k] == loops.sameSense;
        m.leftSign = alongNormal ? 1 : -1;
        std::vector<char> valid(loops.loops[k].size());
        m.pts.reserve(valid.size());
        for (std::size_t i = 0; i < valid.size(); ++i) {
            bool v;
            m.pts.push_back(param(loops.loops[k][i], v));
            valid[i] = v;
        }
        unwrapPeriodicLoop(frame, m.pts, m.wind, valid, 1, m.leftSign * (mapped.size() == 1 ? 1 : -1));
    }
    CadLoop2 outer;
    std::vector<CadLoop2> holes;
    double lo[2], hi[2];
    const double rangeEnd[2] = {tEnd, kPi};
    if (!periodicRegion(frame, mapped, rangeEnd, outer, holes, lo, hi)) return false;
    // The angles the region covers, so that a narrow face gets a grid of its own width.
    double aMin = 1e300, aMax = -1e300;
    for (const CadVec2& p : outer) {
        aMin = std::min(aMin, p.v);
        aMax = std::max(aMax, p.v);
    }
    if (!(aMax > aMin)) return false;
    const bool round = std::any_of(mapped.begin(), mapped.end(), [](const PeriodicLoop& m) { return m.wind[1] != 0; });
    const double v0 = round ? lo[1] : aMin, v1 = round ? hi[1] : aMax;
    const int sv = cells((v1 - v0) / kTwoPi * 96.0, 4, 128);
    return grid(outer, holes, 0.0, tEnd, su, v0, v1, sv,
                [&](double t, double angle) {
                    const Vec p = along(profile, t) - o;
                    const double h = dotv(p, a);
                    const Vec r = p - a * h;
                    const double c = std::cos(angle), s = std::sin(angle);
                    // The profile point turned by the angle, clockwise about the axis.
                    return toCad(o + a * h + r * c + crossv(r, a) * s);
                },
                mesh);
}
