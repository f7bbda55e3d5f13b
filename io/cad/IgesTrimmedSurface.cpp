#include "io/cad/IgesTrimmedSurface.h"

#include "io/cad/CadTransformOps.h"
#include "io/cad/IgesCurves.h"
#include "io/cad/LoopTriangulation.h"
#include "io/cad/TrimmedGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr double kPi = 3.14159265358979323846264338327950288;
constexpr double kTwoPi = 2.0 * kPi;
// Pattern-search rounds when a model-space boundary is mapped onto a B-spline surface: enough
// for the step to fall below single precision over any sensible parameter range.
constexpr int kBoundaryProjectionPasses = 16;
// Points kept of one boundary or generatrix, and holes of one face: far above what a real
// boundary needs, low enough that ear clipping and cell cutting stay quick.
constexpr std::size_t kMaxLoopPoints = 4096;
constexpr std::size_t kMaxHoles = 1024;
constexpr std::size_t kMaxHolePoints = 65536;
constexpr int kUseParameterSpace = 5;

struct BoundaryRefs {
    int parameterCurve = 0;  // 142 token 3: the curve in the surface's parameter space
    int modelCurve = 0;      // 142 token 4: the same boundary in model space
    int preference = 0;      // 142 token 5: 1 parameter space, 2 model space, 0 or 3 either
};

BoundaryRefs boundaryRefs(const IgesModel& model, int pointer)
{
    BoundaryRefs refs;
    const IgesDirectoryEntry* entry = model.entry(pointer);
    const IgesParameterList* list = model.parameters(pointer);
    if (!entry || !list) return refs;
    if (entry->entityType == 142 && list->size() >= 5) {
        refs.parameterCurve = igesParamInt(*list, 3);
        refs.modelCurve = igesParamInt(*list, 4);
        refs.preference = igesParamInt(*list, 5);
    } else {
        refs.modelCurve = pointer;
    }
    return refs;
}

// Without repeated neighbours and without a closing point equal to the first.
template <typename Loop, typename Same>
void dropRepeats(Loop& loop, Same same)
{
    Loop out;
    out.reserve(loop.size());
    for (const auto& p : loop)
        if (out.empty() || !same(out.back(), p)) out.push_back(p);
    while (out.size() > 1 && same(out.front(), out.back())) out.pop_back();
    loop.swap(out);
}

// Every k-th point, so that at most `limit` remain.
template <typename Loop>
void thin(Loop& loop, std::size_t limit)
{
    if (loop.size() <= limit) return;
    Loop out;
    out.reserve(limit);
    for (std::size_t k = 0; k < limit; ++k) out.push_back(loop[k * loop.size() / limit]);
    loop.swap(out);
}

void dropRepeats2(CadLoop2& loop)
{
    dropRepeats(loop, [](const CadVec2& a, const CadVec2& b) { return a.u == b.u && a.v == b.v; });
}

void dropRepeats3(CadPolyline& loop)
{
    dropRepeats(loop, [](const CadVec3& a, const CadVec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; });
}

std::vector<int> innerBoundaries(const IgesParameterList& list)
{
    std::vector<int> out;
    const long long n = std::min<long long>(igesParamInt(list, 3), (long long)list.size() - 5);
    for (long long i = 0; i < n; ++i) out.push_back(igesParamInt(list, std::size_t(5 + i)));
    return out;
}

// The period of a direction in which the surface closes on itself (its points at the two ends of
// the knot domain coincide along the other direction), else 0. Trimming loops of such a surface
// may run past either end of the domain, across the seam.
double closedPeriod(const BSplineSurface& s, bool alongU)
{
    const double lo = alongU ? s.knotsU[std::size_t(s.M1)] : s.knotsV[std::size_t(s.M2)];
    const double hi = alongU ? s.knotsU[std::size_t(s.K1) + 1] : s.knotsV[std::size_t(s.K2) + 1];
    float extent = 0.0f;
    for (std::size_t i = 3; i < s.points.size(); ++i)
        extent = std::max(extent, std::fabs(s.points[i] - s.points[i % 3]));
    const float tolerance = 1e-5f * std::max(extent, 1e-3f);
    for (int k = 0; k <= 8; ++k) {
        const double w = alongU ? s.V0 + (s.V1 - s.V0) * k / 8.0 : s.U0 + (s.U1 - s.U0) * k / 8.0;
        const CadVec3 a = alongU ? evalBSplineSurface(s, lo, w) : evalBSplineSurface(s, w, lo);
        const CadVec3 b = alongU ? evalBSplineSurface(s, hi, w) : evalBSplineSurface(s, w, hi);
        if (!(length(a - b) <= tolerance)) return 0.0;
    }
    return hi - lo;
}

// The parameter moved by whole periods into [lo, lo + period].
double wrapInto(double t, double lo, double period)
{
    const double r = std::fmod(t - lo, period);
    return lo + (r < 0.0 ? r + period : r);
}

double coordinate(const CadVec2& p, bool alongU) { return alongU ? p.u : p.v; }
double& coordinate(CadVec2& p, bool alongU) { return alongU ? p.u : p.v; }

// Moves one loop by whole periods along one direction: a loop mapped from model space (its points
// all inside the domain) first made continuous, a step of more than half a period between
// neighbours being a crossing of the seam; then the whole loop, so that its middle lies as near
// `centre` as a whole period allows. A loop the file gives in parameter space is continuous as it
// is: one of its segments may well span a whole period.
void unwrapLoop(CadLoop2& loop, bool mapped, bool alongU, double period, double centre)
{
    if (loop.empty()) return;
    double lo = coordinate(loop.front(), alongU), hi = lo;
    for (std::size_t i = 1; i < loop.size(); ++i) {
        double& t = coordinate(loop[i], alongU);
        if (mapped) t += period * std::round((coordinate(loop[i - 1], alongU) - t) / period);
        lo = std::min(lo, t);
        hi = std::max(hi, t);
    }
    const double shift = period * std::round((centre - 0.5 * (lo + hi)) / period);
    for (CadVec2& p : loop) coordinate(p, alongU) += shift;
}

bool trimBSpline(const IgesModel& model, const IgesParameterList& list, const IgesParameterList& baseList,
                 const CadTransform& transform, CadMesh& mesh, IgesTrimBudget* budget, bool& complete)
{
    BSplineSurface s;
    if (!parseIgesBSplineSurface(baseList, s)) return false;
    const std::vector<CadVec3> grid = bsplineProjectionGrid(s);
    const int outerPointer = igesParamInt(list, 4);
    bool outerMapped = false;
    CadLoop2 outer = outerPointer > 0 ? igesBoundaryLoopOnBSpline(model, outerPointer, s, grid, budget, &outerMapped)
                                      : CadLoop2();
    std::vector<CadLoop2> holes;
    std::vector<char> holeMapped;
    std::size_t holePoints = 0;
    for (int pointer : innerBoundaries(list)) {
        if (holes.size() >= kMaxHoles || holePoints >= kMaxHolePoints) break;
        bool mapped = false;
        CadLoop2 hole = igesBoundaryLoopOnBSpline(model, pointer, s, grid, budget, &mapped);
        holePoints += hole.size();
        if (hole.size() >= 3) {
            holes.push_back(std::move(hole));
            holeMapped.push_back(mapped);
        } else {
            complete = false;
        }
    }

    // A direction in which the surface closes: the loops are made continuous across the seam, and
    // the grid may run past the domain's ends, its points taken a period away.
    const double periodU = closedPeriod(s, true), periodV = closedPeriod(s, false);
    for (const auto& [alongU, period] : {std::pair<bool, double>{true, periodU}, {false, periodV}}) {
        if (!(period > 0.0)) continue;
        const double lo = alongU ? s.U0 : s.V0, hi = alongU ? s.U1 : s.V1;
        unwrapLoop(outer, outerMapped, alongU, period, 0.5 * (lo + hi));
        double centre = 0.5 * (lo + hi);
        if (!outer.empty()) {
            double a = 1e300, b = -1e300;
            for (const CadVec2& p : outer) {
                a = std::min(a, coordinate(p, alongU));
                b = std::max(b, coordinate(p, alongU));
            }
            centre = 0.5 * (a + b);
        }
        for (std::size_t h = 0; h < holes.size(); ++h) unwrapLoop(holes[h], holeMapped[h], alongU, period, centre);
    }

    // The grid covers the outer boundary's parameter box and 1 % around it, within the surface
    // (within one period of a closed direction).
    double u0 = s.U0, u1 = s.U1, v0 = s.V0, v1 = s.V1;
    double umin = 1e30, umax = -1e30, vmin = 1e30, vmax = -1e30;
    for (const CadVec2& p : outer) {
        umin = std::min(umin, p.u);
        umax = std::max(umax, p.u);
        vmin = std::min(vmin, p.v);
        vmax = std::max(vmax, p.v);
    }
    auto range = [](double lo, double hi, double domainLo, double domainHi, double period, double& a, double& b) {
        a = lo - 0.01 * (hi - lo);
        b = hi + 0.01 * (hi - lo);
        if (period > 0.0 && b - a <= period) return;
        a = std::max(a, domainLo);
        b = std::min(b, domainHi);
    };
    if (umin < umax && vmin < vmax) {
        range(umin, umax, s.U0, s.U1, periodU, u0, u1);
        range(vmin, vmax, s.V0, s.V1, periodV, v0, v1);
    }
    const double domainU = s.knotsU[std::size_t(s.M1)], domainV = s.knotsV[std::size_t(s.M2)];
    const SurfacePointFn point = [&](double u, double v) {
        if (periodU > 0.0) u = wrapInto(u, domainU, periodU);
        if (periodV > 0.0) v = wrapInto(v, domainV, periodV);
        return applyTransform(transform, evalBSplineSurface(s, u, v));
    };
    const int su = bsplineSurfaceStepsU(s), sv = bsplineSurfaceStepsV(s);
    const qsizetype before = mesh.meshVertices.size();
    const bool outerUsable = outer.size() >= 3;
    if ((outerUsable || outerPointer <= 0) &&
        tessellateTrimmedGrid(u0, u1, su, v0, v1, sv, outerUsable ? outer : CadLoop2(), holes, point, mesh))
        return mesh.meshVertices.size() > before;
    // A boundary that gives no usable loop: the surface over its parameter box, untrimmed.
    complete = false;
    tessellateBSplineSurface(s, mesh, std::max(u0, s.U0), std::min(u1, s.U1), std::max(v0, s.V0), std::min(v1, s.V1),
                             {0, 0, 0}, false, transform);
    return mesh.meshVertices.size() > before;
}

bool trimPlane(const IgesModel& model, const IgesParameterList& list, const IgesParameterList& baseList,
               const CadTransform& transform, CadMesh& mesh, bool& complete)
{
    CadPolyline outer;
    const int outerPointer = igesParamInt(list, 4);
    if (outerPointer > 0) appendIgesBoundaryCurve(model, outerPointer, outer);
    else if (igesParamInt(baseList, 5) > 0) outer = igesCurveInParentSpace(model, igesParamInt(baseList, 5));
    thin(outer, kMaxLoopPoints);
    for (CadVec3& p : outer) p = applyTransform(transform, p);
    dropRepeats3(outer);
    if (outer.size() < 3 || !isFinitePolyline(outer)) return false;
    std::vector<CadPolyline> holes;
    std::size_t holePoints = 0;
    for (int pointer : innerBoundaries(list)) {
        if (holes.size() >= kMaxHoles || holePoints >= kMaxHolePoints) break;
        CadPolyline hole;
        appendIgesBoundaryCurve(model, pointer, hole);
        thin(hole, kMaxLoopPoints);
        for (CadVec3& p : hole) p = applyTransform(transform, p);
        dropRepeats3(hole);
        holePoints += hole.size();
        if (hole.size() >= 3 && isFinitePolyline(hole)) holes.push_back(std::move(hole));
        else complete = false;
    }
    const qsizetype before = mesh.meshVertices.size();
    triangulatePlanarLoops(outer, holes, mesh);
    return mesh.meshVertices.size() > before;
}

bool trimRevolution(const IgesModel& model, const IgesParameterList& list, const IgesParameterList& baseList,
                    const CadTransform& transform, CadMesh& mesh, bool& complete)
{
    IgesRevolution rev;
    if (!parseIgesRevolution(model, baseList, rev)) return false;
    const int outerPointer = igesParamInt(list, 4);
    CadLoop2 outer;
    if (outerPointer > 0) {
        CadPolyline boundary;
        appendIgesBoundaryCurve(model, outerPointer, boundary);
        outer = igesLoopOnRevolution(rev, boundary);
        if (outer.size() < 3) return false;
    }
    std::vector<CadLoop2> holes;
    std::size_t holePoints = 0;
    for (int pointer : innerBoundaries(list)) {
        if (holes.size() >= kMaxHoles || holePoints >= kMaxHolePoints) break;
        CadPolyline boundary;
        appendIgesBoundaryCurve(model, pointer, boundary);
        CadLoop2 hole = igesLoopOnRevolution(rev, boundary);
        holePoints += hole.size();
        if (hole.size() >= 3) holes.push_back(std::move(hole));
        else complete = false;
    }
    const double sweep = rev.endAngle - rev.startAngle;
    const int su = std::clamp(int(std::ceil(72.0 * sweep / kTwoPi)), 4, 1024);
    const int segments = int(rev.generatrix.size()) - 1;
    const int sv = std::clamp(segments, 1, 1024);
    const SurfacePointFn point = [&](double a, double t) {
        return applyTransform(transform, evalIgesRevolution(rev, a, t));
    };
    const qsizetype before = mesh.meshVertices.size();
    tessellateTrimmedGrid(rev.startAngle, rev.endAngle, su, 0.0, double(segments), sv, outer, holes, point, mesh);
    return mesh.meshVertices.size() > before;
}

void cross3(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A point in the cylindrical frame of the axis: position along it, distance from it, angle.
struct Cylindrical {
    double along = 0.0, radius = 0.0, angle = 0.0;
};

struct AxisFrame {
    double o[3], d[3], e1[3], e2[3];
    Cylindrical of(CadVec3 p) const
    {
        const double w[3] = {p.x - o[0], p.y - o[1], p.z - o[2]};
        Cylindrical c;
        c.along = dot3(w, d);
        const double r[3] = {w[0] - c.along * d[0], w[1] - c.along * d[1], w[2] - c.along * d[2]};
        c.radius = std::sqrt(dot3(r, r));
        c.angle = std::atan2(dot3(r, e2), dot3(r, e1));
        return c;
    }
};

AxisFrame frameOf(const IgesRevolution& rev)
{
    AxisFrame f;
    for (int k = 0; k < 3; ++k) {
        f.o[k] = rev.origin[k];
        f.d[k] = rev.axis[k];
    }
    // The angle is counted from the first generatrix point off the axis.
    double ref[3] = {0, 0, 0};
    for (const CadVec3& g : rev.generatrix) {
        const double w[3] = {g.x - f.o[0], g.y - f.o[1], g.z - f.o[2]};
        const double a = dot3(w, f.d);
        const double r[3] = {w[0] - a * f.d[0], w[1] - a * f.d[1], w[2] - a * f.d[2]};
        const double len = std::sqrt(dot3(r, r));
        if (len > 1e-12 * (1.0 + std::sqrt(dot3(w, w)))) {
            for (int k = 0; k < 3; ++k) ref[k] = r[k] / len;
            break;
        }
    }
    if (dot3(ref, ref) == 0.0) {
        // Any direction across the axis.
        const double x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
        cross3(f.d, std::fabs(f.d[0]) < 0.9 ? x : y, ref);
        const double len = std::sqrt(dot3(ref, ref));
        for (double& c : ref) c /= len;
    }
    for (int k = 0; k < 3; ++k) f.e1[k] = ref[k];
    cross3(f.d, f.e1, f.e2);
    return f;
}

double unwrapNear(double angle, double previous) { return angle + kTwoPi * std::round((previous - angle) / kTwoPi); }

}  // namespace

void appendIgesBoundaryCurve(const IgesModel& model, int pointer, CadPolyline& points)
{
    if (!model.entry(pointer) || !model.parameters(pointer)) return;
    const BoundaryRefs refs = boundaryRefs(model, pointer);
    if (refs.modelCurve <= 0) return;
    const CadPolyline curve = igesCurveInParentSpace(model, refs.modelCurve);
    points.insert(points.end(), curve.begin(), curve.end());
}

CadLoop2 igesBoundaryLoopOnBSpline(const IgesModel& model, int pointer, const BSplineSurface& surface,
                                   const std::vector<CadVec3>& grid, IgesTrimBudget* budget, bool* mapped)
{
    if (!model.entry(pointer) || !model.parameters(pointer)) return {};
    const BoundaryRefs refs = boundaryRefs(model, pointer);
    // The parameter-space curve is exact where it can be used whole; the model-space curve is
    // mapped onto the surface point by point.
    auto fromParameterSpace = [&]() {
        CadLoop2 loop;
        if (refs.parameterCurve <= 0) return loop;
        bool complete = true;
        CadPolyline curve = igesCurveInParentSpace(model, refs.parameterCurve, &complete);
        if (!complete || curve.size() < 3) return loop;
        thin(curve, kMaxLoopPoints);
        loop.reserve(curve.size());
        for (const CadVec3& p : curve) loop.push_back({double(p.x), double(p.y)});
        return loop;
    };
    auto fromModelSpace = [&]() {
        CadLoop2 loop;
        if (refs.modelCurve <= 0) return loop;
        CadPolyline curve = igesCurveInParentSpace(model, refs.modelCurve);
        thin(curve, kMaxLoopPoints);
        if (budget) {
            if (budget->projections < (long long)curve.size()) return loop;
            budget->projections -= (long long)curve.size();
        }
        loop.reserve(curve.size());
        for (const CadVec3& p : curve) {
            double u, v;
            if (projectToBSplineSurface(surface, grid, p, u, v, kBoundaryProjectionPasses)) loop.push_back({u, v});
        }
        return loop;
    };
    CadLoop2 loop;
    bool fromModel = false;
    if (refs.preference != 2) loop = fromParameterSpace();
    if (loop.size() < 3) {
        loop = fromModelSpace();
        fromModel = true;
    }
    if (loop.size() < 3 && refs.preference == 2) {
        loop = fromParameterSpace();
        fromModel = false;
    }
    if (mapped) *mapped = fromModel;
    dropRepeats2(loop);
    if (loop.size() < 3) loop.clear();
    return loop;
}

bool parseIgesRevolution(const IgesModel& model, const IgesParameterList& list, IgesRevolution& rev)
{
    if (list.size() < 5) return false;
    const CadPolyline axis = igesCurveInParentSpace(model, igesParamInt(list, 1));
    rev.generatrix = igesCurveInParentSpace(model, igesParamInt(list, 2));
    if (axis.size() < 2 || rev.generatrix.size() < 2) return false;
    if (rev.generatrix.size() > kMaxLoopPoints) {
        // Thinned, keeping the last point: the ends of the generatrix bound the surface.
        const CadVec3 last = rev.generatrix.back();
        thin(rev.generatrix, kMaxLoopPoints - 1);
        rev.generatrix.push_back(last);
    }
    const CadVec3 a = axis.front(), b = axis.back();
    const double d[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double len = std::sqrt(dot3(d, d));
    if (!(len > 0.0) || !std::isfinite(len)) return false;
    rev.origin[0] = a.x;
    rev.origin[1] = a.y;
    rev.origin[2] = a.z;
    for (int k = 0; k < 3; ++k) rev.axis[k] = d[k] / len;
    rev.startAngle = igesParamReal(list, 3);
    rev.endAngle = igesParamReal(list, 4);
    if (!std::isfinite(rev.startAngle) || !std::isfinite(rev.endAngle) || !(rev.endAngle > rev.startAngle))
        return false;
    rev.endAngle = std::min(rev.endAngle, rev.startAngle + kTwoPi);
    return true;
}

CadVec3 evalIgesRevolution(const IgesRevolution& rev, double angle, double along)
{
    const std::size_t last = rev.generatrix.size() - 1;
    along = std::clamp(std::isfinite(along) ? along : 0.0, 0.0, double(last));
    const std::size_t k = std::min(std::size_t(along), last > 0 ? last - 1 : 0);
    const double f = along - double(k);
    const CadVec3 g0 = rev.generatrix[k], g1 = rev.generatrix[std::min(k + 1, last)];
    const double w[3] = {g0.x + f * (double(g1.x) - g0.x) - rev.origin[0], g0.y + f * (double(g1.y) - g0.y) - rev.origin[1],
                         g0.z + f * (double(g1.z) - g0.z) - rev.origin[2]};
    // Rodrigues' rotation about the unit axis.
    const double* d = rev.axis;
    double dxw[3];
    cross3(d, w, dxw);
    const double c = std::cos(angle), s = std::sin(angle), dw = dot3(d, w) * (1.0 - c);
    return {float(rev.origin[0] + w[0] * c + dxw[0] * s + d[0] * dw),
            float(rev.origin[1] + w[1] * c + dxw[1] * s + d[1] * dw),
            float(rev.origin[2] + w[2] * c + dxw[2] * s + d[2] * dw)};
}

CadLoop2 igesLoopOnRevolution(const IgesRevolution& rev, const CadPolyline& fullBoundary)
{
    if (fullBoundary.size() < 3 || rev.generatrix.size() < 2 || !isFinitePolyline(fullBoundary)) return {};
    CadPolyline boundary = fullBoundary;
    thin(boundary, kMaxLoopPoints);
    const AxisFrame frame = frameOf(rev);
    // The generatrix in the frame, its own angles unwrapped along it (a profile need not lie in
    // one half-plane through the axis).
    std::vector<Cylindrical> profile;
    profile.reserve(rev.generatrix.size());
    double size = 0.0;
    for (const CadVec3& g : rev.generatrix) {
        Cylindrical c = frame.of(g);
        if (!profile.empty()) c.angle = unwrapNear(c.angle, profile.back().angle);
        size = std::max({size, std::fabs(c.along), c.radius});
        profile.push_back(c);
    }
    const double onAxis = 1e-9 * (1.0 + size);

    CadLoop2 loop;
    loop.reserve(boundary.size());
    double previous = std::numeric_limits<double>::quiet_NaN();
    for (const CadVec3& p : boundary) {
        const Cylindrical c = frame.of(p);
        // The nearest point of the profile in the (along, radius) half-plane.
        double best = std::numeric_limits<double>::infinity(), bestT = 0.0, bestAngle = profile[0].angle;
        for (std::size_t k = 0; k + 1 < profile.size(); ++k) {
            const Cylindrical& a = profile[k];
            const Cylindrical& b = profile[k + 1];
            const double da = b.along - a.along, dr = b.radius - a.radius;
            const double len2 = da * da + dr * dr;
            double f = len2 > 0.0 ? ((c.along - a.along) * da + (c.radius - a.radius) * dr) / len2 : 0.0;
            f = std::clamp(f, 0.0, 1.0);
            const double ea = a.along + f * da - c.along, er = a.radius + f * dr - c.radius;
            const double dist = ea * ea + er * er;
            if (dist < best) {
                best = dist;
                bestT = double(k) + f;
                bestAngle = a.angle + f * (b.angle - a.angle);
            }
        }
        double angle = c.radius > onAxis ? c.angle - bestAngle : std::numeric_limits<double>::quiet_NaN();
        if (std::isfinite(angle) && std::isfinite(previous)) angle = unwrapNear(angle, previous);
        if (std::isfinite(angle)) previous = angle;
        loop.push_back({angle, bestT});
    }
    // Points on the axis take the angle of a neighbour.
    double last = std::numeric_limits<double>::quiet_NaN();
    for (CadVec2& p : loop) {
        if (std::isfinite(p.u)) last = p.u;
        else p.u = last;
    }
    for (auto it = loop.rbegin(); it != loop.rend(); ++it) {
        if (std::isfinite(it->u)) last = it->u;
        else it->u = last;
    }
    if (!std::isfinite(loop.front().u)) return {};
    double lo = loop.front().u, hi = lo;
    for (const CadVec2& p : loop) {
        lo = std::min(lo, p.u);
        hi = std::max(hi, p.u);
    }
    const double shift = kTwoPi * std::round((0.5 * (rev.startAngle + rev.endAngle) - 0.5 * (lo + hi)) / kTwoPi);
    for (CadVec2& p : loop) p.u += shift;
    dropRepeats2(loop);
    if (loop.size() < 3) loop.clear();
    return loop;
}

bool tessellateIgesTrimmedSurface(const IgesModel& model, int key, CadMesh& mesh, bool coloursOn,
                                  IgesTrimBudget* budget, bool* complete)
{
    bool whole = true;
    bool added = false;
    const IgesParameterList* list = model.parameters(key);
    const int base = list && list->size() >= 5 ? igesParamInt(*list, 1) : 0;
    const IgesDirectoryEntry* baseEntry = model.entry(base);
    const IgesParameterList* baseList = model.parameters(base);
    if (baseEntry && baseList) {
        // The base surface's own transform first, then the trimmed surface's.
        const CadTransform transform =
            composeTransforms(igesEntityTransform(model, key), igesEntityTransform(model, base));
        const qsizetype first = mesh.meshVertices.size() / 3;
        switch (baseEntry->entityType) {
        case 128: added = trimBSpline(model, *list, *baseList, transform, mesh, budget, whole); break;
        case 108: added = trimPlane(model, *list, *baseList, transform, mesh, whole); break;
        case 120: added = trimRevolution(model, *list, *baseList, transform, mesh, whole); break;
        default: break;
        }
        padMeshColours(mesh, first, igesEntityColor(model, key, coloursOn), coloursOn);
    }
    if (complete && (!added || !whole)) *complete = false;
    return added;
}

bool isIgesTrimmableBase(int entityType) { return entityType == 128 || entityType == 108 || entityType == 120; }

std::vector<IgesEdge> igesTrimmedSurfaceEdges(const IgesModel& model, int key)
{
    std::vector<IgesEdge> edges;
    const IgesParameterList* list = model.parameters(key);
    if (!list || list->size() < 5) return edges;
    const int base = igesParamInt(*list, 1);
    const IgesParameterList* baseList = model.parameters(base);
    const IgesDirectoryEntry* baseEntry = model.entry(base);
    if (!baseEntry || !baseList) return edges;
    const CadTransform transform = composeTransforms(igesEntityTransform(model, key), igesEntityTransform(model, base));
    auto add = [&](int curveKey, CadPolyline curve) {
        for (CadVec3& p : curve) p = applyTransform(transform, p);
        if (curve.size() >= 2 && isFinitePolyline(curve)) edges.push_back({curveKey, std::move(curve)});
    };
    // A model-space curve that its status puts in a parameter space (some systems write the
    // parameter curve twice) is no edge.
    auto boundary = [&](int pointer) {
        const BoundaryRefs refs = boundaryRefs(model, pointer);
        const IgesDirectoryEntry* curve = model.entry(refs.modelCurve);
        if (!curve || curve->useFlag == kUseParameterSpace) return;
        add(refs.modelCurve, igesCurveInParentSpace(model, refs.modelCurve));
    };
    const int outerPointer = igesParamInt(*list, 4);
    if (outerPointer > 0) boundary(outerPointer);
    else if (baseEntry->entityType == 108 && igesParamInt(*baseList, 5) > 0)
        add(igesParamInt(*baseList, 5), igesCurveInParentSpace(model, igesParamInt(*baseList, 5)));
    for (int pointer : innerBoundaries(*list)) {
        if (edges.size() >= kMaxHoles) break;
        boundary(pointer);
    }
    return edges;
}
