#include "io/cad/StepSurfaceGrids.h"

#include "io/cad/BsplineBasis.h"
#include "io/cad/PeriodicLoops.h"
#include "io/cad/StepCurves.h"
#include "io/cad/StepPlacement.h"
#include "io/cad/TrimmedGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;

// The arc left when the largest gap between the sorted angles is taken out.
bool shortestArc(std::vector<double> a, double& start, double& span)
{
    if (a.empty()) return false;
    std::sort(a.begin(), a.end());
    std::size_t best = a.size() - 1;
    double gap = a[0] + kTwoPi - a.back();
    for (std::size_t i = 0; i + 1 < a.size(); ++i)
        if (a[i + 1] - a[i] > gap) {
            gap = a[i + 1] - a[i];
            best = i;
        }
    start = a[(best + 1) % a.size()];
    span = kTwoPi - gap;
    return true;
}

double wrapPi(double a)
{
    a = std::fmod(a + kPi, kTwoPi);
    if (a < 0) a += kTwoPi;
    return a - kPi;
}

int clampCount(double x, int lo, int hi)
{
    if (!(x >= lo)) return lo;  // also NaN
    // A span a rounding error above a whole number of steps (a full turn met again) takes no extra step.
    return x > hi ? hi : std::max(lo, int(std::ceil(x - 1e-6)));
}

enum class Kind { Cylinder, Cone, Sphere, Torus };

struct Analytic {
    Kind kind;
    double o[3], x[3], y[3], z[3];
    double r = 0.0;     // radius; the cone's radius at its placement; the torus's minor radius
    double R = 0.0;     // torus major radius
    double tanA = 0.0;  // cone

    bool periodicV() const { return kind == Kind::Torus; }

    // (u, v) of a point: u the angle about the axis, v the height (cylinder, cone) or latitude
    // angle (sphere, torus). False when the point lies on the axis, where u has no value.
    bool param(CadVec3 p, double& u, double& v) const
    {
        const double d[3] = {p.x - o[0], p.y - o[1], p.z - o[2]};
        const double dx = d[0] * x[0] + d[1] * x[1] + d[2] * x[2];
        const double dy = d[0] * y[0] + d[1] * y[1] + d[2] * y[2];
        const double dz = d[0] * z[0] + d[1] * z[1] + d[2] * z[2];
        const double radial = std::sqrt(dx * dx + dy * dy);
        u = std::atan2(dy, dx);
        switch (kind) {
        case Kind::Cylinder:
        case Kind::Cone: v = dz; break;
        case Kind::Sphere: v = std::asin(std::clamp(dz / std::max(std::sqrt(radial * radial + dz * dz), 1e-300), -1.0, 1.0)); break;
        case Kind::Torus: v = std::atan2(dz, radial - R); break;
        }
        // On the axis (a cone's apex, a sphere's pole) the angle is undefined.
        const double dist = std::sqrt(radial * radial + dz * dz);
        return radial > 1e-7 * std::max({dist, std::fabs(r), std::fabs(R)}) && radial > 0.0;
    }

    // Distance from the axis and height along it of the circle at v.
    void circle(double v, double& radial, double& height) const
    {
        switch (kind) {
        case Kind::Cylinder: radial = r; height = v; break;
        case Kind::Cone: radial = r + v * tanA; height = v; break;
        case Kind::Sphere: radial = r * std::cos(v); height = r * std::sin(v); break;
        default: radial = R + r * std::cos(v); height = r * std::sin(v); break;
        }
    }

    CadVec3 onCircle(double radial, double height, double cosU, double sinU) const
    {
        const double c = radial * cosU, s = radial * sinU;
        return {float(o[0] + c * x[0] + s * y[0] + height * z[0]), float(o[1] + c * x[1] + s * y[1] + height * z[1]),
                float(o[2] + c * x[2] + s * y[2] + height * z[2])};
    }

    CadVec3 point(double u, double v) const
    {
        double radial, height;
        circle(v, radial, height);
        return onCircle(radial, height, std::cos(u), std::sin(u));
    }

    // The grid of points: the angles of each column and the circle of each row worked out once.
    void grid(const std::vector<double>& us, const std::vector<double>& vs, std::vector<CadVec3>& out) const
    {
        std::vector<double> cosU(us.size()), sinU(us.size()), radial(vs.size()), height(vs.size());
        for (std::size_t i = 0; i < us.size(); ++i) {
            cosU[i] = std::cos(us[i]);
            sinU[i] = std::sin(us[i]);
        }
        for (std::size_t j = 0; j < vs.size(); ++j) circle(vs[j], radial[j], height[j]);
        for (std::size_t i = 0; i < us.size(); ++i)
            for (std::size_t j = 0; j < vs.size(); ++j) out[i * vs.size() + j] = onCircle(radial[j], height[j], cosU[i], sinU[i]);
    }
};

// Analytic::point for the corners of cut grid cells, which come in runs sharing u or v: the angle
// of the last u and the circle of the last v are kept, so that a repeated one costs no trigonometry.
// Values count as repeated only when their bits are (0 and -0 have sines of different sign).
struct PointMemo {
    std::uint64_t u = ~std::uint64_t(0), v = ~std::uint64_t(0);  // the bits of a NaN: no value yet
    double cosU = 0.0, sinU = 0.0, radial = 0.0, height = 0.0;

    static std::uint64_t bits(double x)
    {
        std::uint64_t b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    }
    CadVec3 point(const Analytic& s, double pu, double pv)
    {
        if (bits(pu) != u) {
            u = bits(pu);
            cosU = std::cos(pu);
            sinU = std::sin(pu);
        }
        if (bits(pv) != v) {
            v = bits(pv);
            s.circle(pv, radial, height);
        }
        return s.onCircle(radial, height, cosU, sinU);
    }
};

bool readAnalytic(const StepStore& store, const StepEntity& s, Kind kind, Analytic& a)
{
    const std::size_t need = kind == Kind::Cone || kind == Kind::Torus ? 4 : 3;
    if (s.params.size() < need) return false;
    CadVec3 o, z, x;
    if (!axis2Placement(store, stepRef(s.params[1]), o, z, x)) return false;
    const CadVec3 y = normalized(cross(z, x));
    const CadVec3* axes[4] = {&o, &x, &y, &z};
    double* dst[4] = {a.o, a.x, a.y, a.z};
    for (int k = 0; k < 4; ++k) {
        dst[k][0] = axes[k]->x;
        dst[k][1] = axes[k]->y;
        dst[k][2] = axes[k]->z;
    }
    a.kind = kind;
    if (!stepParamNumber(s.params[2], kind == Kind::Torus ? a.R : a.r)) return false;
    if (kind == Kind::Torus) {
        if (!stepParamNumber(s.params[3], a.r) || !(a.r > 0.0) || !std::isfinite(a.R) || !(a.R >= 0.0)) return false;
    } else if (kind == Kind::Cone) {
        double angle;
        if (!stepParamNumber(s.params[3], angle) || !(a.r >= 0.0)) return false;
        angle *= store.radiansPerAngleUnit;
        if (!(std::fabs(angle) < kPi / 2 - 1e-9)) return false;
        a.tanA = std::tan(angle);
    } else if (!(a.r > 0.0)) {
        return false;
    }
    return std::isfinite(a.r) && std::isfinite(a.R) && a.r < 1e30 && a.R < 1e30;
}

struct ParamLoop {
    CadLoop2 pts;
    int windU = 0;
    int windV = 0;
    double area = 0.0;
    double boxArea = 0.0;
    double minU = 0, maxU = 0, minV = 0, maxV = 0;
};

double area2(const CadLoop2& l)
{
    double a = 0.0;
    for (std::size_t i = 0; i < l.size(); ++i)
        a += l[i].u * l[(i + 1) % l.size()].v - l[(i + 1) % l.size()].u * l[i].v;
    return 0.5 * a;
}

// The loop in parameter space, unwrapped so that it runs on without jumps of a full turn.
// `leftSign` is the sign its area in (u, v) has when the face lies on its left (+1 or -1): it
// decides which way a loop passes the poles when it crosses more than one.
ParamLoop mapLoop(const Analytic& s, const CadPolyline& poly, int leftSign)
{
    ParamLoop out;
    const std::size_t n = poly.size();
    std::vector<double> ru(n), rv(n);
    std::vector<char> valid(n);
    for (std::size_t i = 0; i < n; ++i) valid[i] = s.param(poly[i], ru[i], rv[i]);
    out.pts.resize(n);
    double prevRawV = n ? rv[0] : 0.0, prevV = prevRawV;
    for (std::size_t i = 0; i < n; ++i) {
        if (s.periodicV()) {
            prevV += wrapPi(rv[i] - prevRawV);
            prevRawV = rv[i];
        } else {
            prevV = rv[i];
        }
        out.pts[i] = {ru[i], prevV};
    }
    if (n >= 2 && s.periodicV()) {
        const double closeV = out.pts[n - 1].v + wrapPi(rv[0] - prevRawV);
        out.windV = int(std::lround((closeV - out.pts[0].v) / kTwoPi));
    }
    out.windU = unwrapAcrossPoles(out.pts, 0, kTwoPi, valid, leftSign);
    if (n) {
        out.minU = out.maxU = out.pts[0].u;
        out.minV = out.maxV = out.pts[0].v;
        for (const CadVec2& p : out.pts) {
            out.minU = std::min(out.minU, p.u);
            out.maxU = std::max(out.maxU, p.u);
            out.minV = std::min(out.minV, p.v);
            out.maxV = std::max(out.maxV, p.v);
        }
    }
    out.area = area2(out.pts);
    out.boxArea = (out.maxU - out.minU) * (out.maxV - out.minV);
    return out;
}

// Moves a loop by whole turns so that its middle lies within [lo, lo + 2pi) of each periodic direction.
void shiftInto(CadLoop2& pts, double loU, bool shiftV, double loV)
{
    if (pts.empty()) return;
    double cu = 0, cv = 0;
    for (const CadVec2& p : pts) {
        cu += p.u;
        cv += p.v;
    }
    cu /= double(pts.size());
    cv /= double(pts.size());
    const double ku = std::floor((cu - loU) / kTwoPi);
    const double kv = shiftV ? std::floor((cv - loV) / kTwoPi) : 0.0;
    for (CadVec2& p : pts) {
        p.u -= ku * kTwoPi;
        p.v -= kv * kTwoPi;
    }
}

bool tessellateAnalytic(const Analytic& s, const StepFaceLoops& given, CadMesh& mesh)
{
    // A vertex loop (a face reaching a pole, or a whole sphere bounded by one point) bounds
    // nothing of its own: the face is what the other loops bound.
    StepFaceLoops withoutPoints;
    const bool points = std::any_of(given.loops.begin(), given.loops.end(), [](const CadPolyline& l) { return l.size() < 3; });
    if (points) {
        withoutPoints = given;
        withoutPoints.loops.clear();
        withoutPoints.orientation.clear();
        for (std::size_t k = 0; k < given.loops.size(); ++k)
            if (given.loops[k].size() >= 3) {
                withoutPoints.loops.push_back(given.loops[k]);
                withoutPoints.orientation.push_back(given.orientation[k]);
            }
    }
    const StepFaceLoops& face = points ? withoutPoints : given;
    double u0, u1, v0, v1;
    CadLoop2 outer;
    std::vector<CadLoop2> holes;
    if (face.loops.empty()) {
        // A closed surface without bounds is the whole surface.
        if (s.kind == Kind::Sphere) {
            u0 = 0; u1 = kTwoPi; v0 = -kPi / 2; v1 = kPi / 2;
        } else if (s.kind == Kind::Torus) {
            u0 = 0; u1 = kTwoPi; v0 = 0; v1 = kTwoPi;
        } else {
            return false;
        }
    } else {
        std::vector<ParamLoop> loops;
        loops.reserve(face.loops.size());
        for (std::size_t k = 0; k < face.loops.size(); ++k) {
            // A bound walked as oriented has the face on its left seen from the face's outside;
            // the outer loop then runs counter-clockwise, the others clockwise.
            const bool alongNormal = face.orientation[k] == face.sameSense;
            loops.push_back(mapLoop(s, face.loops[k], (alongNormal ? 1 : -1) * (k == 0 ? 1 : -1)));
        }
        // A loop goes round the axis when its angle winds a full turn, or when a seam edge closes a
        // loop that has no area of its own in parameter space (a cone to its apex, a whole sphere).
        std::vector<char> wrapsU(loops.size()), wrapsV(loops.size());
        bool fullU = false, fullV = false;
        for (std::size_t k = 0; k < loops.size(); ++k) {
            const ParamLoop& l = loops[k];
            const bool degenerateSeam = face.seam && l.pts.size() >= 2 && std::fabs(l.area) < 0.25 * l.boxArea + 1e-300;
            wrapsU[k] = l.windU != 0 || (degenerateSeam && (l.maxV - l.minV) > (l.maxU - l.minU));
            wrapsV[k] = s.periodicV() && (l.windV != 0 || (degenerateSeam && !wrapsU[k]));
            fullU = fullU || wrapsU[k];
            fullV = fullV || wrapsV[k];
        }
        // Two loops that each go once round the axis (a tube cut square at one end and slanted at
        // the other) bound the band between their own curves, not the heights they span.
        // Loops at one height each (circles about the axis) bound the plain band of those heights.
        std::size_t roundU = 0;
        bool otherWrap = false, slanted = false;
        for (std::size_t k = 0; k < loops.size(); ++k) {
            if (wrapsU[k] && std::abs(loops[k].windU) == 1) {
                ++roundU;
                const double scale = std::max({s.r, std::fabs(loops[k].minV), std::fabs(loops[k].maxV), 1.0});
                slanted = slanted || loops[k].maxV - loops[k].minV > 1e-9 * scale;
            } else if (wrapsU[k] || wrapsV[k]) {
                otherWrap = true;
            }
        }
        CadLoop2 band;
        std::vector<CadLoop2> bandHoles;
        double lo[2], hi[2];
        if (roundU == 2 && !otherWrap && slanted) {
            PeriodicFrame frame;
            frame.closed[0] = true;
            frame.start[0] = 0.0;
            frame.period[0] = kTwoPi;
            std::vector<PeriodicLoop> periodic(loops.size());
            double minV = 1e300, maxV = -1e300;
            for (std::size_t k = 0; k < loops.size(); ++k) {
                periodic[k].pts = loops[k].pts;
                periodic[k].wind[0] = loops[k].windU;
                minV = std::min(minV, loops[k].minV);
                maxV = std::max(maxV, loops[k].maxV);
            }
            frame.start[1] = minV;
            frame.period[1] = maxV - minV;
            const double rangeEnd[2] = {kTwoPi, maxV};
            if (!periodicRegion(frame, periodic, rangeEnd, band, bandHoles, lo, hi)) band.clear();
        }
        if (!band.empty()) {
            outer = std::move(band);
            holes = std::move(bandHoles);
            u0 = 0.0;
            u1 = kTwoPi;
            v0 = v1 = outer[0].v;
            for (const CadVec2& p : outer) {
                v0 = std::min(v0, p.v);
                v1 = std::max(v1, p.v);
            }
            if (s.periodicV())
                for (CadLoop2& h : holes) shiftInto(h, u0, true, 0.5 * (v0 + v1) - kPi);
        } else if (!fullU && !fullV) {
            const ParamLoop& o = loops[0];
            if (o.pts.size() < 3) return false;
            outer = o.pts;
            u0 = o.minU; u1 = o.maxU; v0 = o.minV; v1 = o.maxV;
            for (std::size_t k = 1; k < loops.size(); ++k) {
                CadLoop2 h = loops[k].pts;
                shiftInto(h, 0.5 * (u0 + u1) - kPi, s.periodicV(), 0.5 * (v0 + v1) - kPi);
                holes.push_back(std::move(h));
            }
        } else {
            // The loops bound a band round the axis: the grid spans the band, the other loops are holes.
            std::vector<double> us, vs;
            double minV = 1e300, maxV = -1e300;
            for (std::size_t k = 0; k < loops.size(); ++k)
                for (const CadVec2& p : loops[k].pts) {
                    us.push_back(p.u);
                    vs.push_back(p.v);
                    minV = std::min(minV, p.v);
                    maxV = std::max(maxV, p.v);
                }
            double span;
            if (fullU) {
                u0 = 0; u1 = kTwoPi;
            } else if (shortestArc(us, u0, span)) {
                u1 = u0 + span;
            } else {
                return false;
            }
            if (fullV) {
                v0 = 0; v1 = kTwoPi;
            } else if (s.periodicV()) {
                std::vector<double> wrapped;
                for (double v : vs) wrapped.push_back(std::remainder(v, kTwoPi));
                if (!shortestArc(wrapped, v0, span)) return false;
                v1 = v0 + span;
            } else {
                v0 = minV;
                v1 = maxV;
            }
            if (s.kind == Kind::Cone && s.tanA != 0.0 && v1 - v0 <= 1e-9 * std::max({s.r, std::fabs(v0), std::fabs(v1)})) {
                // A cone bounded by one circle alone is its surface from that circle to the apex.
                const double apex = -s.r / s.tanA;
                v0 = std::min(v0, apex);
                v1 = std::max(v1, apex);
            }
            if (s.kind == Kind::Sphere && v1 - v0 < 1e-4) {
                // A cap bounded by one circle of latitude: the side the loop faces, seen from the
                // face's normal (same_sense and the bound's orientation turn it round).
                int sign = 0;
                for (std::size_t k = 0; k < loops.size() && !sign; ++k)
                    if (loops[k].windU) sign = loops[k].windU > 0 ? 1 : -1;
                if (!face.sameSense) sign = -sign;
                for (std::size_t k = 0; k < loops.size(); ++k)
                    if (loops[k].windU && !face.orientation[k]) {
                        sign = -sign;
                        break;
                    }
                const double lambda = v0;
                if (sign >= 0) { v0 = lambda; v1 = kPi / 2; }
                else { v0 = -kPi / 2; v1 = lambda; }
            }
            for (std::size_t k = 0; k < loops.size(); ++k) {
                if (wrapsU[k] || wrapsV[k]) continue;
                CadLoop2 h = loops[k].pts;
                shiftInto(h, u0, s.periodicV() && !fullV, v0);
                if (!fullU) shiftInto(h, 0.5 * (u0 + u1) - kPi, false, 0);
                holes.push_back(std::move(h));
            }
        }
    }
    const double uSpan = u1 - u0, vSpan = v1 - v0;
    if (!(uSpan > 1e-9) || !std::isfinite(uSpan) || !std::isfinite(vSpan)) return false;
    // A band without height (a ring drawn as a circle) has no grid; the boundary fallback takes it.
    const double vScale = s.kind == Kind::Cylinder || s.kind == Kind::Cone ? std::max({s.r, std::fabs(v0), std::fabs(v1)}) : 1.0;
    if (!(vSpan > 1e-9 * vScale)) return false;
    int nu = clampCount(uSpan / kTwoPi * 96.0, 8, kMaxAnalyticCellsAround), nv;
    switch (s.kind) {
    case Kind::Cylinder: nv = clampCount(vSpan / std::max(s.r, 1e-6) * 8.0, 1, kMaxCylinderCellsAlong); break;
    case Kind::Cone: {
        const double rmax = std::max(std::fabs(s.r + v0 * s.tanA), std::fabs(s.r + v1 * s.tanA));
        const double slant = vSpan * std::sqrt(1.0 + s.tanA * s.tanA);
        nv = clampCount(slant / std::max(rmax, 1e-6) * 8.0, 1, kMaxCylinderCellsAlong);
        break;
    }
    case Kind::Sphere: nv = clampCount(vSpan / kPi * 48.0, 4, kMaxSphereCellsAlong); break;
    default: nv = clampCount(vSpan / kTwoPi * 48.0, 4, kMaxSphereCellsAlong); break;
    }
    if (!outer.empty() && std::fabs(area2(outer)) < 1e-9 * uSpan * vSpan) return false;
    return tessellateTrimmedGrid(
        u0, u1, nu, v0, v1, nv, outer, holes,
        [&s](const std::vector<double>& us, const std::vector<double>& vs, std::vector<CadVec3>& grid) { s.grid(us, vs, grid); },
        [&s, memo = PointMemo()](double u, double v) mutable { return memo.point(s, u, v); }, mesh);
}

bool analyticFace(const StepStore& store, const StepEntity& surface, Kind kind, const StepFaceLoops& loops, CadMesh& mesh)
{
    Analytic a;
    if (!readAnalytic(store, surface, kind, a)) return false;
    return tessellateAnalytic(a, loops, mesh);
}

}  // namespace

bool angularRange(const std::vector<double>& angles, double& start, double& span)
{
    if (!shortestArc(angles, start, span)) return false;
    if (kTwoPi - span < 0.5 || span < 1e-6) {
        start = 0.0;
        span = kTwoPi;
    }
    return true;
}

bool tessellateCylinderFace(const StepStore& store, const StepEntity& surface, const StepFaceLoops& loops, CadMesh& mesh)
{
    return analyticFace(store, surface, Kind::Cylinder, loops, mesh);
}

bool tessellateConeFace(const StepStore& store, const StepEntity& surface, const StepFaceLoops& loops, CadMesh& mesh)
{
    return analyticFace(store, surface, Kind::Cone, loops, mesh);
}

bool tessellateSphereFace(const StepStore& store, const StepEntity& surface, const StepFaceLoops& loops, CadMesh& mesh)
{
    return analyticFace(store, surface, Kind::Sphere, loops, mesh);
}

bool tessellateTorusFace(const StepStore& store, const StepEntity& surface, const StepFaceLoops& loops, CadMesh& mesh)
{
    return analyticFace(store, surface, Kind::Torus, loops, mesh);
}

namespace {

struct BSplineSurface {
    int pu = 0, pv = 0, nu = 0, nv = 0;
    std::vector<double> U, V;
    std::vector<CadVec3> ctrl;  // row-major: ctrl[a * nv + b]
    std::vector<double> w;

    // The non-zero basis values at one parameter: value[0..p] belong to first..first + p.
    struct Basis {
        int first = -1;
        double value[33];
    };
    void basisU(double u, Basis& b) const { b.first = bsplineBasisSpan(nu, pu, U, u, b.value); }
    void basisV(double v, Basis& b) const { b.first = bsplineBasisSpan(nv, pv, V, v, b.value); }

    bool eval(double u, double v, CadVec3& out) const
    {
        Basis bu, bv;
        basisU(u, bu);
        basisV(v, bv);
        return combine(bu, bv, out);
    }

    // The points of the grid us x vs into out[i * vs.size() + j], the basis values of each column
    // and each row worked out once; a point without weight is left as it is. False when there is one.
    bool grid(const std::vector<double>& us, const std::vector<double>& vs, std::vector<CadVec3>& out) const
    {
        std::vector<Basis> rows(vs.size());
        for (std::size_t j = 0; j < vs.size(); ++j) basisV(vs[j], rows[j]);
        bool ok = true;
        Basis column;
        for (std::size_t i = 0; i < us.size(); ++i) {
            basisU(us[i], column);
            for (std::size_t j = 0; j < vs.size(); ++j) ok = combine(column, rows[j], out[i * vs.size() + j]) && ok;
        }
        return ok;
    }

    // The rational sum of the control points with these basis values in u and in v: only the
    // (pu + 1) x (pv + 1) control points the basis values do not vanish at.
    bool combine(const Basis& bu, const Basis& bv, CadVec3& out) const
    {
        if (bu.first < 0 || bv.first < 0) return false;
        double sx = 0, sy = 0, sz = 0, sw = 0;
        for (int a = 0; a <= pu; ++a) {
            const double ua = bu.value[a];
            if (ua == 0.0) continue;
            const std::size_t row = std::size_t(bu.first + a) * std::size_t(nv) + std::size_t(bv.first);
            for (int b = 0; b <= pv; ++b) {
                const double vb = bv.value[b];
                if (vb == 0.0) continue;
                const std::size_t k = row + std::size_t(b);
                const double c = ua * vb * w[k];
                sx += c * ctrl[k].x;
                sy += c * ctrl[k].y;
                sz += c * ctrl[k].z;
                sw += c;
            }
        }
        if (!(std::fabs(sw) >= 1e-12)) return false;
        out = {float(sx / sw), float(sy / sw), float(sz / sw)};
        return true;
    }

    // The points at three u by three v (all but the middle one) at once: the sums over u are
    // formed once per u for the columns the three v need, then each point is a sum over v.
    // ok[a][b] says whether point [a][b] has weight.
    void stencil(const Basis (&bu)[3], const Basis (&bv)[3], CadVec3 (&out)[3][3], bool (&ok)[3][3]) const
    {
        for (auto& row : ok)
            for (bool& o : row) o = false;
        for (const Basis& b : bu)
            if (b.first < 0) return;
        for (const Basis& b : bv)
            if (b.first < 0) return;
        const int from = std::min({bv[0].first, bv[1].first, bv[2].first});
        const int to = std::max({bv[0].first, bv[1].first, bv[2].first}) + pv;
        const int width = to - from + 1;
        double* sums = stencilSums_.data();
        if (stencilSums_.size() < std::size_t(3 * width * 4)) {
            stencilSums_.resize(std::size_t(3 * width * 4));
            sums = stencilSums_.data();
        }
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < width; ++c) {
                double sx = 0, sy = 0, sz = 0, sw = 0;
                for (int a = 0; a <= pu; ++a) {
                    const double ua = bu[i].value[a];
                    if (ua == 0.0) continue;
                    const std::size_t k = std::size_t(bu[i].first + a) * std::size_t(nv) + std::size_t(from + c);
                    const double cw = ua * w[k];
                    sx += cw * ctrl[k].x;
                    sy += cw * ctrl[k].y;
                    sz += cw * ctrl[k].z;
                    sw += cw;
                }
                double* t = sums + 4 * (i * width + c);
                t[0] = sx;
                t[1] = sy;
                t[2] = sz;
                t[3] = sw;
            }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                if (i == 1 && j == 1) continue;
                double sx = 0, sy = 0, sz = 0, sw = 0;
                for (int b = 0; b <= pv; ++b) {
                    const double vb = bv[j].value[b];
                    if (vb == 0.0) continue;
                    const double* t = sums + 4 * (i * width + bv[j].first + b - from);
                    sx += vb * t[0];
                    sy += vb * t[1];
                    sz += vb * t[2];
                    sw += vb * t[3];
                }
                if (!(std::fabs(sw) >= 1e-12)) continue;
                out[i][j] = {float(sx / sw), float(sy / sw), float(sz / sw)};
                ok[i][j] = true;
            }
    }
    mutable std::vector<double> stencilSums_;

    // The point and its first derivatives in u and v, in double; false where it has no weight.
    bool evalDerivatives(double u, double v, double (&S)[3], double (&Su)[3], double (&Sv)[3]) const
    {
        double nu_[33], du[33], nv_[33], dv[33];
        const int fu = bsplineBasisSpanDerivatives(nu, pu, U, u, nu_, du);
        const int fv = bsplineBasisSpanDerivatives(nv, pv, V, v, nv_, dv);
        if (fu < 0 || fv < 0) return false;
        double A[3] = {0, 0, 0}, Au[3] = {0, 0, 0}, Av[3] = {0, 0, 0}, W = 0, Wu = 0, Wv = 0;
        for (int a = 0; a <= pu; ++a)
            for (int b = 0; b <= pv; ++b) {
                const std::size_t k = std::size_t(fu + a) * std::size_t(nv) + std::size_t(fv + b);
                const double c[3] = {ctrl[k].x, ctrl[k].y, ctrl[k].z};
                const double n0 = nu_[a] * nv_[b] * w[k], n1 = du[a] * nv_[b] * w[k], n2 = nu_[a] * dv[b] * w[k];
                for (int i = 0; i < 3; ++i) {
                    A[i] += n0 * c[i];
                    Au[i] += n1 * c[i];
                    Av[i] += n2 * c[i];
                }
                W += n0;
                Wu += n1;
                Wv += n2;
            }
        if (!(std::fabs(W) >= 1e-12)) return false;
        for (int i = 0; i < 3; ++i) {
            S[i] = A[i] / W;
            Su[i] = (Au[i] - Wu * S[i]) / W;
            Sv[i] = (Av[i] - Wv * S[i]) / W;
        }
        return true;
    }

    // True when the surface closes on itself in u (d = 0) or v (d = 1): its first and last rows
    // (columns) of control points coincide.
    bool closedIn(int d) const
    {
        CadVec3 lo = ctrl[0], hi = ctrl[0];
        for (const CadVec3& c : ctrl) {
            lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
            hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
        }
        const float tol = 1e-6f * length(hi - lo);
        const int across = d == 0 ? nv : nu;
        for (int k = 0; k < across; ++k) {
            const std::size_t first = d == 0 ? std::size_t(k) : std::size_t(k) * std::size_t(nv);
            const std::size_t last = d == 0 ? std::size_t(nu - 1) * std::size_t(nv) + std::size_t(k)
                                            : std::size_t(k) * std::size_t(nv) + std::size_t(nv - 1);
            if (length(ctrl[first] - ctrl[last]) > tol) return false;
        }
        return true;
    }

};

bool readBSplineSurface(const StepStore& store, const StepEntity& in, BSplineSurface& s)
{
    StepEntity flatStorage;
    const StepEntity* e = &in;
    if (in.isComplex()) {
        if (!flattenComplexBSpline(in, flatStorage)) return false;
        e = &flatStorage;
    }
    const StepParams& p = e->params;
    if (p.size() < 4) return false;
    double du, dv;
    if (!stepParamNumber(p[1], du) || !stepParamNumber(p[2], dv)) return false;
    s.pu = saturatedInt(du);
    s.pv = saturatedInt(dv);
    if (s.pu <= 0 || s.pv <= 0 || s.pu > 32 || s.pv > 32) return false;
    if (p[3].kind != StepParamKind::List || p[3].items.size() < 2) return false;
    s.nu = int(p[3].items.size());
    for (const StepParam& row : p[3].items) {
        if (row.kind != StepParamKind::List || row.items.empty()) return false;
        if (s.nv == 0) s.nv = int(row.items.size());
        if (int(row.items.size()) != s.nv) return false;
        for (const StepParam& item : row.items) {
            CadVec3 pt;
            if (item.kind != StepParamKind::Reference || !store.point(item.ref, pt)) return false;
            s.ctrl.push_back(pt);
        }
    }
    if (s.nv < 2 || s.pu >= s.nu || s.pv >= s.nv) return false;
    if (p.size() >= 12) {
        s.U = expandKnots(stepParamDoubles(p[10]), stepParamInts(p[8]), s.pu + s.nu + 1);
        s.V = expandKnots(stepParamDoubles(p[11]), stepParamInts(p[9]), s.pv + s.nv + 1);
    }
    if (s.U.empty() || s.V.empty()) {
        for (const StepParam& q : p) {
            const std::vector<double> d = stepParamDoubles(q);
            if (d.empty()) continue;
            if (s.U.empty() && d.size() == std::size_t(s.pu + s.nu + 1)) s.U = d;
            else if (s.V.empty() && d.size() == std::size_t(s.pv + s.nv + 1)) s.V = d;
        }
    }
    if (s.U.empty() || s.V.empty()) {
        s.U = uniformKnots(s.nu, s.pu);
        s.V = uniformKnots(s.nv, s.pv);
    }
    s.w.assign(s.ctrl.size(), 1.0);
    for (const StepParam& q : p) {
        if (q.kind != StepParamKind::List || q.items.size() != std::size_t(s.nu)) continue;
        std::vector<double> w;
        bool ok = true;
        for (const StepParam& row : q.items) {
            const std::vector<double> r = stepParamDoubles(row);
            if (r.size() != std::size_t(s.nv)) {
                ok = false;
                break;
            }
            w.insert(w.end(), r.begin(), r.end());
        }
        if (ok) {
            s.w = std::move(w);
            break;
        }
    }
    const double u0 = s.U[std::size_t(s.pu)], u1 = s.U[std::size_t(s.nu)];
    const double v0 = s.V[std::size_t(s.pv)], v1 = s.V[std::size_t(s.nv)];
    return u0 < u1 && v0 < v1 && std::isfinite(u1 - u0) && std::isfinite(v1 - v0);
}

bool isTrueFlag(const StepParam& p) { return !(p.kind == StepParamKind::Enumeration && p.text == "F"); }

// The loop in the surface's parameter space from the PCURVEs of its edges; false when an edge has
// no usable curve on this surface. A seam edge carries two: the one that continues the loop wins.
template <typename Invert>
bool pcurveLoop(const StepStore& store, std::int32_t surfaceId, std::int32_t loopId, const Invert& invert, CadLoop2& out)
{
    out.clear();
    const StepEntity* loop = store.entity(loopId);
    if (!loop || loop->type != "EDGE_LOOP" || loop->params.size() < 2 || loop->params[1].kind != StepParamKind::List)
        return false;
    for (const StepParam& item : loop->params[1].items) {
        const StepEntity* oriented = store.entity(stepRef(item));
        if (!oriented || oriented->type != "ORIENTED_EDGE" || oriented->params.size() < 5) return false;
        const bool forward = isTrueFlag(oriented->params[4]);
        const StepEntity* edge = store.entity(stepRef(oriented->params[3]));
        if (!edge || edge->type != "EDGE_CURVE" || edge->params.size() < 5) return false;
        const CadVec3* start = store.vertexPoints.find(stepRef(edge->params[1]));
        const CadVec3* end = store.vertexPoints.find(stepRef(edge->params[2]));
        if (!start || !end) return false;
        const bool sense = isTrueFlag(edge->params[4]);
        const StepEntity* geom = store.entity(stepRef(edge->params[3]));
        if (!geom || (geom->type != "SURFACE_CURVE" && geom->type != "SEAM_CURVE") || geom->params.size() < 3 ||
            geom->params[2].kind != StepParamKind::List)
            return false;
        const CadVec2 a = invert(*start), b = invert(*end);
        PcurveTrim trim;
        trim.hasEnds = true;
        trim.start = sense ? CadVec3{float(a.u), float(a.v), 0.0f} : CadVec3{float(b.u), float(b.v), 0.0f};
        trim.end = sense ? CadVec3{float(b.u), float(b.v), 0.0f} : CadVec3{float(a.u), float(a.v), 0.0f};
        trim.hasRange = edgeCurveRange(store, stepRef(oriented->params[3]), trim.t0, trim.t1);
        CadPolyline best;
        float bestGap = 3.4e38f;
        for (const StepParam& g : geom->params[2].items) {
            const StepEntity* pc = store.entity(stepRef(g));
            if (!pc || pc->type != "PCURVE" || pc->params.size() < 3 || stepRef(pc->params[1]) != surfaceId) continue;
            CadPolyline p = samplePcurve(store, stepRef(g), trim);
            if (p.size() < 2) continue;
            if (!sense) std::reverse(p.begin(), p.end());
            if (!forward) std::reverse(p.begin(), p.end());
            const float gap = out.empty() ? 0.0f
                                          : float(std::hypot(double(p.front().x) - out.back().u, double(p.front().y) - out.back().v));
            if (gap < bestGap) {
                bestGap = gap;
                best = std::move(p);
            }
        }
        if (best.empty()) return false;
        for (std::size_t i = out.empty() ? 0 : 1; i < best.size(); ++i) out.push_back({best[i].x, best[i].y});
    }
    return out.size() >= 3;
}

}  // namespace

bool tessellateStepBSplineSurface(const StepStore& store, const StepEntity& surface, const StepFaceLoops& loops,
                                  CadMesh& mesh)
{
    BSplineSurface s;
    if (!readBSplineSurface(store, surface, s)) return false;
    const double u0 = s.U[std::size_t(s.pu)], u1 = s.U[std::size_t(s.nu)];
    const double v0 = s.V[std::size_t(s.pv)], v1 = s.V[std::size_t(s.nv)];
    const int su = std::clamp(4 * s.nu, 8, kMaxBSplineCells), sv = std::clamp(4 * s.nv, 8, kMaxBSplineCells);

    // The grid is checked whole before anything is appended; it also seeds the point inversion.
    std::vector<CadVec3> grid(std::size_t(su + 1) * std::size_t(sv + 1));
    {
        std::vector<double> us(std::size_t(su) + 1), vs(std::size_t(sv) + 1);
        for (int i = 0; i <= su; ++i) us[std::size_t(i)] = u0 + i * (u1 - u0) / su;
        for (int j = 0; j <= sv; ++j) vs[std::size_t(j)] = v0 + j * (v1 - v0) / sv;
        if (!s.grid(us, vs, grid)) return false;
    }

    // A closed surface (its first and last rows or columns of control points the same) is seen
    // modulo its period: a loop crossing its seam runs on past the range instead of jumping back.
    PeriodicFrame frame;
    frame.start[0] = u0;
    frame.start[1] = v0;
    frame.period[0] = u1 - u0;
    frame.period[1] = v1 - v0;
    frame.closed[0] = s.closedIn(0);
    frame.closed[1] = s.closedIn(1);
    const bool periodic = frame.closed[0] || frame.closed[1];
    // The sides of the parameter range that collapse to a point (a B-spline sphere's poles, the
    // tip of a fillet that runs out): there the parameter along the side has no value. `poleDir`
    // is the direction without a value at the poles of a closed surface's ends.
    std::vector<CadVec3> poles, closedPoles;
    struct OpenPole {
        CadVec3 point;
        int dir;      // the parameter without a value there
        double side;  // the other parameter's value on that side
    };
    std::vector<OpenPole> openPoles;
    int poleDir = -1;
    float poleTolerance = 0.0f;
    {
        CadVec3 lo = s.ctrl[0], hi = s.ctrl[0];
        for (const CadVec3& c : s.ctrl) {
            lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
            hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
        }
        poleTolerance = 1e-5f * length(hi - lo);
        for (int d = 0; d < 2; ++d)  // d: the direction along the side
            for (int end = 0; end < 2; ++end) {
                const int along = d == 0 ? s.nu : s.nv;
                const int edge = end == 0 ? 0 : (d == 0 ? s.nv : s.nu) - 1;
                auto at = [&](int i) {
                    return s.ctrl[d == 0 ? std::size_t(i) * std::size_t(s.nv) + std::size_t(edge)
                                         : std::size_t(edge) * std::size_t(s.nv) + std::size_t(i)];
                };
                bool collapsed = true;
                for (int i = 1; i < along && collapsed; ++i) collapsed = length(at(i) - at(0)) <= poleTolerance;
                if (!collapsed) continue;
                poles.push_back(at(0));
                if (frame.closed[d] && (poleDir < 0 || poleDir == d)) {
                    closedPoles.push_back(at(0));
                    poleDir = d;
                } else {
                    openPoles.push_back({at(0), d, end == 0 ? (d == 0 ? v0 : u0) : (d == 0 ? v1 : u1)});
                }
            }
    }
    auto onPole = [&](const std::vector<CadVec3>& list, CadVec3 p) {
        for (const CadVec3& pole : list)
            if (length(p - pole) <= poleTolerance) return true;
        return false;
    };
    // The grid points in order of x, to find the nearest one without looking at them all.
    // Points where a side collapses are left out while others remain: every parameter along the
    // side gives that point, and the search would start from the first of them, not the nearest.
    std::vector<std::uint32_t> byX;
    byX.reserve(grid.size());
    for (std::size_t g = 0; g < grid.size(); ++g)
        if (!onPole(poles, grid[g])) byX.push_back(std::uint32_t(g));
    if (byX.empty())
        for (std::size_t g = 0; g < grid.size(); ++g) byX.push_back(std::uint32_t(g));
    std::sort(byX.begin(), byX.end(), [&](std::uint32_t a, std::uint32_t b) {
        return grid[a].x < grid[b].x || (grid[a].x == grid[b].x && a < b);
    });
    // The grid point nearest to p, the first in grid order of those equally near: from where p
    // falls in x outwards, until the distance in x alone passes the best.
    auto nearestGridPoint = [&](CadVec3 p, float& bestD) {
        std::size_t best = 0;
        bestD = 3.4e38f;
        auto consider = [&](std::uint32_t g) {
            const float d = squaredLength(grid[g] - p);
            if (d < bestD || (d == bestD && g < best)) {
                bestD = d;
                best = g;
            }
        };
        const auto mid = std::lower_bound(byX.begin(), byX.end(), p.x, [&](std::uint32_t g, float x) { return grid[g].x < x; });
        for (auto it = mid; it != byX.end(); ++it) {
            const float dx = grid[*it].x - p.x;
            if (dx * dx > bestD) break;
            consider(*it);
        }
        for (auto it = mid; it != byX.begin();) {
            --it;
            const float dx = p.x - grid[*it].x;
            if (dx * dx > bestD) break;
            consider(*it);
        }
        return best;
    };

    // Nearest grid point, then a pattern search that halves its step. The basis values of the
    // three u and three v of each round are worked out once for its eight neighbours.
    auto invert = [&](CadVec3 p) {
        float bestD;
        const std::size_t best = nearestGridPoint(p, bestD);
        double bu = u0 + double(best / std::size_t(sv + 1)) * (u1 - u0) / su;
        double bv = v0 + double(best % std::size_t(sv + 1)) * (v1 - v0) / sv;
        double stepU = (u1 - u0) / su, stepV = (v1 - v0) / sv;
        BSplineSurface::Basis basisU[3], basisV[3];
        double tus[3], tvs[3];
        // A few rounds find the basin; Newton's steps on the distance then go to its bottom.
        for (int pass = 0; pass < 2; ++pass) {
            const double cu = bu, cv = bv;
            for (int a = -1; a <= 1; ++a) {
                tus[a + 1] = std::clamp(cu + a * stepU, u0, u1);
                tvs[a + 1] = std::clamp(cv + a * stepV, v0, v1);
                s.basisU(tus[a + 1], basisU[a + 1]);
                s.basisV(tvs[a + 1], basisV[a + 1]);
            }
            CadVec3 points[3][3];
            bool ok[3][3];
            s.stencil(basisU, basisV, points, ok);
            for (int a = -1; a <= 1; ++a)
                for (int b = -1; b <= 1; ++b) {
                    if ((!a && !b) || !ok[a + 1][b + 1]) continue;
                    const float d = squaredLength(points[a + 1][b + 1] - p);
                    if (d < bestD) {
                        bestD = d;
                        bu = tus[a + 1];
                        bv = tvs[b + 1];
                    }
                }
            stepU *= 0.5;
            stepV *= 0.5;
        }
        const double pd[3] = {p.x, p.y, p.z};
        double S[3], Su[3], Sv[3];
        if (!s.evalDerivatives(bu, bv, S, Su, Sv)) return CadVec2{bu, bv};
        auto dist2 = [&](const double (&q)[3]) {
            return (q[0] - pd[0]) * (q[0] - pd[0]) + (q[1] - pd[1]) * (q[1] - pd[1]) + (q[2] - pd[2]) * (q[2] - pd[2]);
        };
        double d = dist2(S);
        for (int iteration = 0; iteration < 8; ++iteration) {
            // The step that makes S + Su du + Sv dv nearest to p.
            const double r[3] = {pd[0] - S[0], pd[1] - S[1], pd[2] - S[2]};
            const double a = Su[0] * Su[0] + Su[1] * Su[1] + Su[2] * Su[2];
            const double b = Su[0] * Sv[0] + Su[1] * Sv[1] + Su[2] * Sv[2];
            const double c = Sv[0] * Sv[0] + Sv[1] * Sv[1] + Sv[2] * Sv[2];
            const double gu = Su[0] * r[0] + Su[1] * r[1] + Su[2] * r[2];
            const double gv = Sv[0] * r[0] + Sv[1] * r[1] + Sv[2] * r[2];
            const double det = a * c - b * b;
            double du, dv;
            if (std::fabs(det) > 1e-14 * (a * c + 1e-300)) {
                du = (c * gu - b * gv) / det;
                dv = (a * gv - b * gu) / det;
            } else if (a > c && a > 0.0) {  // one direction degenerate (at a pole): along the other
                du = gu / a;
                dv = 0.0;
            } else if (c > 0.0) {
                du = 0.0;
                dv = gv / c;
            } else {
                break;
            }
            bool moved = false;
            for (int halving = 0; halving < 4 && !moved; ++halving, du *= 0.5, dv *= 0.5) {
                const double tu = std::clamp(bu + du, u0, u1), tv = std::clamp(bv + dv, v0, v1);
                double T[3], Tu[3], Tv[3];
                if (!s.evalDerivatives(tu, tv, T, Tu, Tv)) continue;
                const double e = dist2(T);
                if (!(e < d)) continue;
                moved = true;
                const bool small = std::fabs(tu - bu) <= 1e-12 * (u1 - u0) && std::fabs(tv - bv) <= 1e-12 * (v1 - v0);
                bu = tu;
                bv = tv;
                d = e;
                std::copy(T, T + 3, S);
                std::copy(Tu, Tu + 3, Su);
                std::copy(Tv, Tv + 3, Sv);
                if (small) iteration = 8;
            }
            if (!moved) break;
        }
        return CadVec2{bu, bv};
    };

    auto wrapped = [&](double u, double v) {
        return CadVec2{frame.closed[0] ? wrapIntoPeriod(u, u0, u1 - u0) : u, frame.closed[1] ? wrapIntoPeriod(v, v0, v1 - v0) : v};
    };

    CadLoop2 outer;
    std::vector<CadLoop2> holes;
    std::vector<PeriodicLoop> mapped(loops.loops.size());
    bool whole = false, inverted = false;
    for (std::size_t k = 0; k < loops.loops.size() && !whole; ++k) {
        PeriodicLoop& m = mapped[k];
        // A bound walked as oriented has the face on its left seen from the face's outside, which
        // is along the surface normal (u x v) when same_sense is .T.
        const bool alongNormal = k >= loops.orientation.size() || loops.orientation[k] == loops.sameSense;
        m.leftSign = alongNormal ? 1 : -1;
        // The loop's own curves in parameter space when every edge has one on this surface.
        if (k < loops.loopIds.size() && pcurveLoop(store, loops.surfaceId, loops.loopIds[k], invert, m.pts)) continue;
        inverted = true;
        m.pts.clear();
        m.pts.reserve(loops.loops[k].size());
        for (const CadVec3& p : loops.loops[k]) m.pts.push_back(invert(p));
        if (periodic) {
            std::vector<char> valid;
            if (!closedPoles.empty()) {
                valid.resize(loops.loops[k].size());
                for (std::size_t i = 0; i < valid.size(); ++i) valid[i] = !onPole(closedPoles, loops.loops[k][i]);
            }
            unwrapPeriodicLoop(frame, m.pts, m.wind, valid, poleDir, m.leftSign * (k == 0 ? 1 : -1));
        }
        // Points added along a pole's line have no counterpart on the loop: such a loop went
        // round its poles as it should and has no jumps left.
        if (m.pts.size() != loops.loops[k].size()) continue;
        // A loop that still jumps across half the parameter range crosses the seam of a surface
        // that does not close there, where the inverted points cannot tell which side they lie
        // on: such a face is drawn whole. (A long step is a jump when the surface between its
        // parameters strays from the chord.)
        const CadPolyline& pts = loops.loops[k];
        for (std::size_t i = 0; i < m.pts.size() && !whole; ++i) {
            const std::size_t j = (i + 1) % m.pts.size();
            const CadVec2 a = m.pts[i];
            CadVec2 b = m.pts[j];
            if (j == 0) {
                // Back to the start of a loop round the surface: as far on as it winds.
                b.u += m.wind[0] * (u1 - u0);
                b.v += m.wind[1] * (v1 - v0);
            }
            if (std::fabs(a.u - b.u) <= 0.25 * (u1 - u0) && std::fabs(a.v - b.v) <= 0.25 * (v1 - v0)) continue;
            // At a side that collapses to a point the parameter along it has no value: a step to
            // or from there may jump.
            if (onPole(poles, pts[i]) || onPole(poles, pts[j])) continue;
            CadVec3 mid;
            const CadVec2 w = wrapped(0.5 * (a.u + b.u), 0.5 * (a.v + b.v));
            if (!s.eval(w.u, w.v, mid)) continue;
            const CadVec3 chordMid = (pts[i] + pts[j]) * 0.5f;
            whole = length(mid - chordMid) > 0.5f * length(pts[j] - pts[i]) + 1e-6f * length(pts[i]);
        }
        // A loop through a pole of a side that collapses runs along that side in (u, v), from the
        // value it arrives with to the one it leaves with (the inverted pole has any value there).
        for (const OpenPole& pole : openPoles) {
            const std::size_t n = m.pts.size();
            std::vector<char> at(n);
            bool any = false, all = true;
            for (std::size_t i = 0; i < n; ++i) {
                at[i] = length(pts[i] - pole.point) <= poleTolerance;
                any = any || at[i];
                all = all && at[i];
            }
            if (!any || all) continue;
            auto value = [&](const CadVec2& p) { return pole.dir == 0 ? p.u : p.v; };
            CadLoop2 fixed;
            fixed.reserve(n + 4);
            for (std::size_t i = 0; i < n; ++i) {
                if (!at[i]) {
                    fixed.push_back(m.pts[i]);
                    continue;
                }
                std::size_t p = (i + n - 1) % n, q = (i + 1) % n;
                while (at[p]) p = (p + n - 1) % n;
                while (at[q]) q = (q + 1) % n;
                for (double x : {value(m.pts[p]), value(m.pts[q])})
                    fixed.push_back(pole.dir == 0 ? CadVec2{x, pole.side} : CadVec2{pole.side, x});
            }
            m.pts = std::move(fixed);
            break;  // indices no longer follow the loop's points
        }
    }
    double lo[2] = {u0, v0}, hi[2] = {u1, v1};
    if (!whole && !mapped.empty()) {
        if (periodic && inverted) {
            const double rangeEnd[2] = {u1, v1};
            if (!periodicRegion(frame, mapped, rangeEnd, outer, holes, lo, hi)) {
                outer.clear();
                holes.clear();
            }
        } else {
            outer = std::move(mapped[0].pts);
            for (std::size_t k = 1; k < mapped.size(); ++k) holes.push_back(std::move(mapped[k].pts));
        }
    }
    // A boundary without area in parameter space (a closed surface's seam loop): the whole surface.
    if (outer.size() < 3 || std::fabs(area2(outer)) < 1e-6 * (u1 - u0) * (v1 - v0)) {
        outer.clear();
        holes.clear();
        lo[0] = u0;
        lo[1] = v0;
        hi[0] = u1;
        hi[1] = v1;
    }
    std::vector<double> wrappedU, wrappedV;
    return tessellateTrimmedGrid(
        lo[0], hi[0], su, lo[1], hi[1], sv, outer, holes,
        [&](const std::vector<double>& us, const std::vector<double>& vs, std::vector<CadVec3>& points) {
            wrappedU = us;
            wrappedV = vs;
            if (frame.closed[0])
                for (double& u : wrappedU) u = wrapIntoPeriod(u, u0, u1 - u0);
            if (frame.closed[1])
                for (double& v : wrappedV) v = wrapIntoPeriod(v, v0, v1 - v0);
            s.grid(wrappedU, wrappedV, points);
        },
        // The corners of cut cells come in runs sharing u or v: the basis values of the last of
        // each are kept (counted as the same only when their bits are).
        [&, lastU = ~std::uint64_t(0), lastV = ~std::uint64_t(0), bu = BSplineSurface::Basis(),
         bv = BSplineSurface::Basis()](double u, double v) mutable {
            const CadVec2 w = wrapped(u, v);
            std::uint64_t bitsU, bitsV;
            std::memcpy(&bitsU, &w.u, sizeof bitsU);
            std::memcpy(&bitsV, &w.v, sizeof bitsV);
            if (bitsU != lastU) {
                lastU = bitsU;
                s.basisU(w.u, bu);
            }
            if (bitsV != lastV) {
                lastV = bitsV;
                s.basisV(w.v, bv);
            }
            CadVec3 q;
            s.combine(bu, bv, q);
            return q;
        },
        mesh);
}
