#include "io/cad/StepSurfaceGrids.h"

#include "io/cad/BsplineBasis.h"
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
ParamLoop mapLoop(const Analytic& s, const CadPolyline& poly)
{
    ParamLoop out;
    const std::size_t n = poly.size();
    std::vector<double> ru(n), rv(n);
    std::vector<char> valid(n);
    for (std::size_t i = 0; i < n; ++i) valid[i] = s.param(poly[i], ru[i], rv[i]);
    std::size_t firstValid = 0;
    while (firstValid < n && !valid[firstValid]) ++firstValid;
    out.pts.resize(n);
    double prevRawU = firstValid < n ? ru[firstValid] : 0.0, prevU = prevRawU;
    double prevRawV = n ? rv[0] : 0.0, prevV = prevRawV;
    for (std::size_t i = 0; i < n; ++i) {
        if (valid[i]) {
            prevU += wrapPi(ru[i] - prevRawU);
            prevRawU = ru[i];
        }
        if (s.periodicV()) {
            prevV += wrapPi(rv[i] - prevRawV);
            prevRawV = rv[i];
        } else {
            prevV = rv[i];
        }
        out.pts[i] = {prevU, prevV};
    }
    if (n >= 2 && firstValid < n) {
        const double closeU = out.pts[n - 1].u + wrapPi(ru[firstValid] - prevRawU);
        out.windU = int(std::lround((closeU - out.pts[firstValid].u) / kTwoPi));
        if (s.periodicV()) {
            const double closeV = out.pts[n - 1].v + wrapPi(rv[0] - prevRawV);
            out.windV = int(std::lround((closeV - out.pts[0].v) / kTwoPi));
        }
    }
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

bool tessellateAnalytic(const Analytic& s, const StepFaceLoops& face, CadMesh& mesh)
{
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
        for (const CadPolyline& l : face.loops) loops.push_back(mapLoop(s, l));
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
        if (!fullU && !fullV) {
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
    mutable std::vector<double> Nu, Nv;

    bool eval(double u, double v, CadVec3& out) const
    {
        bsplineBasis(nu, pu, U, u, Nu);
        bsplineBasis(nv, pv, V, v, Nv);
        return combine(Nu.data(), Nv.data(), out);
    }

    // The points of the grid us x vs into out[i * vs.size() + j], the basis values of each column
    // and each row worked out once; a point without weight is left as it is. False when there is one.
    bool grid(const std::vector<double>& us, const std::vector<double>& vs, std::vector<CadVec3>& out) const
    {
        std::vector<double> rows(vs.size() * std::size_t(nv));
        for (std::size_t j = 0; j < vs.size(); ++j) {
            bsplineBasis(nv, pv, V, vs[j], Nv);
            std::copy(Nv.begin(), Nv.end(), rows.begin() + std::ptrdiff_t(j * std::size_t(nv)));
        }
        bool ok = true;
        for (std::size_t i = 0; i < us.size(); ++i) {
            bsplineBasis(nu, pu, U, us[i], Nu);
            for (std::size_t j = 0; j < vs.size(); ++j)
                ok = combine(Nu.data(), rows.data() + j * std::size_t(nv), out[i * vs.size() + j]) && ok;
        }
        return ok;
    }

private:
    // The rational sum of the control points with these basis values in u and in v.
    bool combine(const double* basisU, const double* basisV, CadVec3& out) const
    {
        double sx = 0, sy = 0, sz = 0, sw = 0;
        for (int a = 0; a < nu; ++a) {
            if (basisU[a] == 0.0) continue;
            for (int b = 0; b < nv; ++b) {
                if (basisV[b] == 0.0) continue;
                const std::size_t k = std::size_t(a) * std::size_t(nv) + std::size_t(b);
                const double c = basisU[a] * basisV[b] * w[k];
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

    // Nearest grid point, then a pattern search that halves its step.
    auto invert = [&](CadVec3 p) {
        std::size_t best = 0;
        float bestD = 3.4e38f;
        for (std::size_t g = 0; g < grid.size(); ++g) {
            const float d = squaredLength(grid[g] - p);
            if (d < bestD) {
                bestD = d;
                best = g;
            }
        }
        double bu = u0 + double(best / std::size_t(sv + 1)) * (u1 - u0) / su;
        double bv = v0 + double(best % std::size_t(sv + 1)) * (v1 - v0) / sv;
        double stepU = (u1 - u0) / su, stepV = (v1 - v0) / sv;
        for (int pass = 0; pass < 12; ++pass) {
            const double cu = bu, cv = bv;
            for (int a = -1; a <= 1; ++a)
                for (int b = -1; b <= 1; ++b) {
                    if (!a && !b) continue;
                    const double tu = std::clamp(cu + a * stepU, u0, u1), tv = std::clamp(cv + b * stepV, v0, v1);
                    CadVec3 q;
                    if (!s.eval(tu, tv, q)) continue;
                    const float d = squaredLength(q - p);
                    if (d < bestD) {
                        bestD = d;
                        bu = tu;
                        bv = tv;
                    }
                }
            stepU *= 0.5;
            stepV *= 0.5;
        }
        return CadVec2{bu, bv};
    };

    CadLoop2 outer;
    std::vector<CadLoop2> holes;
    for (std::size_t k = 0; k < loops.loops.size(); ++k) {
        CadLoop2 mapped;
        // The loop's own curves in parameter space when every edge has one on this surface.
        if (k < loops.loopIds.size() && pcurveLoop(store, loops.surfaceId, loops.loopIds[k], invert, mapped)) {
            if (k == 0) outer = std::move(mapped);
            else holes.push_back(std::move(mapped));
            continue;
        }
        mapped.clear();
        mapped.reserve(loops.loops[k].size());
        for (const CadVec3& p : loops.loops[k]) mapped.push_back(invert(p));
        // A loop that jumps across half the parameter range crosses a closed surface's seam, where
        // the inverted points cannot tell which side they lie on: such a face is drawn whole.
        // (A long step is a jump when the surface between its parameters strays from the chord.)
        bool jumps = false;
        const CadPolyline& pts = loops.loops[k];
        for (std::size_t i = 0; i < mapped.size() && !jumps; ++i) {
            const std::size_t j = (i + 1) % mapped.size();
            const CadVec2 a = mapped[i], b = mapped[j];
            if (std::fabs(a.u - b.u) <= 0.25 * (u1 - u0) && std::fabs(a.v - b.v) <= 0.25 * (v1 - v0)) continue;
            CadVec3 mid;
            if (!s.eval(0.5 * (a.u + b.u), 0.5 * (a.v + b.v), mid)) continue;
            const CadVec3 chordMid = (pts[i] + pts[j]) * 0.5f;
            jumps = length(mid - chordMid) > 0.5f * length(pts[j] - pts[i]) + 1e-6f * length(pts[i]);
        }
        if (jumps) {
            outer.clear();
            holes.clear();
            break;
        }
        if (k == 0) outer = std::move(mapped);
        else holes.push_back(std::move(mapped));
    }
    // A boundary without area in parameter space (a closed surface's seam loop): the whole surface.
    if (outer.size() < 3 || std::fabs(area2(outer)) < 1e-6 * (u1 - u0) * (v1 - v0)) outer.clear();
    return tessellateTrimmedGrid(
        u0, u1, su, v0, v1, sv, outer, holes,
        [&s](const std::vector<double>& us, const std::vector<double>& vs, std::vector<CadVec3>& points) {
            s.grid(us, vs, points);
        },
        [&s](double u, double v) {
            CadVec3 q;
            s.eval(u, v, q);
            return q;
        },
        mesh);
}
