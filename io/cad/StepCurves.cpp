#include "io/cad/StepCurves.h"

#include "io/cad/StepPlacement.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr int kMaxDepth = 8;
constexpr int kMaxCalls = 20000;         // curve entities sampled per top-level call
constexpr std::size_t kMaxPoints = 1 << 18;  // points produced per top-level call

bool isTrue(const StepParam& p) { return !(p.kind == StepParamKind::Enumeration && p.text == "F"); }

struct Conic {
    CadVec3 origin, x, y;
    double r1 = 0.0, r2 = 0.0;
};

bool readConic(const StepStore& store, const StepEntity& e, Conic& c)
{
    const std::size_t skip = !e.params.empty() && e.params[0].kind != StepParamKind::Reference ? 1 : 0;
    if (e.params.size() < skip + 2) return false;
    CadVec3 z;
    if (!axis2Placement(store, stepRef(e.params[skip]), c.origin, z, c.x)) return false;
    c.y = normalized(cross(z, c.x));
    if (!stepParamNumber(e.params[skip + 1], c.r1)) c.r1 = 0.0;
    c.r2 = c.r1;
    if (e.type == "ELLIPSE" && e.params.size() > skip + 2 && !stepParamNumber(e.params[skip + 2], c.r2)) c.r2 = 0.0;
    return std::isfinite(c.r1) && std::isfinite(c.r2);
}

CadVec3 conicPoint(const Conic& c, double t)
{
    return c.origin + c.x * float(c.r1 * std::cos(t)) + c.y * float(c.r2 * std::sin(t));
}

double conicAngle(const Conic& c, CadVec3 p)
{
    const CadVec3 d = p - c.origin;
    return std::atan2(dot(c.y, d) / std::max(c.r2, 1e-9), dot(c.x, d) / std::max(c.r1, 1e-9));
}

// The arc from angle a to angle b in the positive sense (b raised past a; equal ends: full turn).
CadPolyline conicArc(const Conic& c, double a, double b)
{
    if (!std::isfinite(a) || !std::isfinite(b)) return {};
    b = a + std::fmod(std::fmod(b - a, kTwoPi) + kTwoPi, kTwoPi);
    if (b <= a) b += kTwoPi;
    double span = b - a;
    if (span > kTwoPi - 1e-6) span = kTwoPi;
    const int segments = std::max(2, int(span / kTwoPi * 72.0));
    CadPolyline out;
    out.reserve(std::size_t(segments) + 1);
    for (int i = 0; i <= segments; ++i) out.push_back(conicPoint(c, a + i * span / segments));
    return out;
}

void reversePolyline(CadPolyline& p) { std::reverse(p.begin(), p.end()); }

bool isBSplineCurveType(const QByteArray& t)
{
    return t.contains("B_SPLINE") || t == "BEZIER_CURVE" || t == "UNIFORM_CURVE" || t == "QUASI_UNIFORM_CURVE";
}

bool isWrapperType(const QByteArray& t)
{
    return t == "SURFACE_CURVE" || t == "SEAM_CURVE" || t == "INTERSECTION_CURVE" || t == "BOUNDED_SURFACE_CURVE";
}

bool isCompositeType(const QByteArray& t)
{
    return t == "COMPOSITE_CURVE" || t == "COMPOSITE_CURVE_ON_SURFACE" || t == "BOUNDARY_CURVE" ||
           t == "OUTER_BOUNDARY_CURVE";
}

std::size_t skipIfNot(const StepEntity& e, StepParamKind kind)
{
    return !e.params.empty() && e.params[0].kind != kind ? 1 : 0;
}

// The B-spline curve samples, optionally over [t0, t1] of its parameter range.
// The coordinates of a cartesian point read from the entity itself, so that the two coordinates
// of a point in a parameter space are kept (z = 0).
bool planarPoint(const StepStore& store, std::int32_t id, CadVec3& out)
{
    const StepEntity* e = store.entity(id);
    if (e && e->type == "CARTESIAN_POINT" && e->params.empty()) return store.point(id, out);  // kept in the table only
    if (!e || e->type != "CARTESIAN_POINT" || e->params.size() < 2) return false;
    const std::vector<double> c = stepParamDoubles(e->params[1]);
    if (c.size() < 2) return false;
    out = {float(c[0]), float(c[1]), c.size() > 2 ? float(c[2]) : 0.0f};
    return true;
}

CadPolyline bsplineSamples(const StepStore& store, const StepEntity& curveIn, bool ranged, double t0, double t1,
                           bool planar = false)
{
    StepEntity flatStorage;
    const StepEntity* curve = &curveIn;
    if (curveIn.isComplex()) {
        if (!flattenComplexBSpline(curveIn, flatStorage)) return {};
        curve = &flatStorage;
    }
    const StepParams& p = curve->params;
    const std::size_t skip = !p.empty() && p[0].kind != StepParamKind::Number ? 1 : 0;
    if (p.size() < skip + 2) return {};
    double degree;
    if (!stepParamNumber(p[skip], degree)) return {};
    const int deg = saturatedInt(degree);
    if (p[skip + 1].kind != StepParamKind::List) return {};
    CadPolyline ctrl;
    for (const StepParam& item : p[skip + 1].items) {
        CadVec3 pt;
        if (item.kind == StepParamKind::Reference && (planar ? planarPoint(store, item.ref, pt) : store.point(item.ref, pt)))
            ctrl.push_back(pt);
    }
    const int n = int(ctrl.size());
    if (n < 2) return {};
    if (!curve->type.contains("WITH_KNOTS") || p.size() < skip + 7) return ctrl;
    std::vector<double> mults, knots;
    for (const StepParam& m : p[skip + 5].items) {
        double v;
        if (stepParamNumber(m, v)) mults.push_back(double(saturatedInt(v)));
    }
    for (const StepParam& k : p[skip + 6].items) {
        double v;
        if (stepParamNumber(k, v)) knots.push_back(v);
    }
    std::vector<double> U;
    if (mults.empty() || mults.size() != knots.size()) {
        U = knots;
    } else {
        double total = 0;
        for (double m : mults) total += std::max(m, 0.0);
        if (total != double(n + deg + 1)) return ctrl;
        for (std::size_t i = 0; i < knots.size(); ++i) U.insert(U.end(), std::size_t(std::max(mults[i], 0.0)), knots[i]);
    }
    if (deg < 1 || deg > 32 || n < deg + 1 || U.size() != std::size_t(n + deg + 1)) return ctrl;
    std::vector<double> w(std::size_t(n), 1.0);
    for (std::size_t k = p.size(); k-- > 0;) {
        if (k == skip + 5 || k == skip + 6 || p[k].kind != StepParamKind::List || p[k].items.size() != std::size_t(n))
            continue;
        const std::vector<double> ws = stepParamDoubles(p[k]);
        if (ws.size() == std::size_t(n)) {
            w = ws;
            break;
        }
    }
    double lo = U[std::size_t(deg)], hi = U[std::size_t(n)];
    if (!(hi > lo) || !std::isfinite(hi - lo)) return ctrl;
    if (ranged) {
        const double a = std::clamp(t0, lo, hi), b = std::clamp(t1, lo, hi);
        if (!(b > a)) return {};
        lo = a;
        hi = b;
    }
    CadPolyline out;
    out.reserve(65);
    double d[33][4];
    for (int i = 0; i <= 64; ++i) {
        const double t = lo + i * (hi - lo) / 64.0;
        int k = deg;
        for (int s = deg; s <= n - 1; ++s)
            if (U[std::size_t(s)] <= t && t <= U[std::size_t(s) + 1]) {
                k = s;
                break;
            }
        for (int j = 0; j <= deg; ++j) {
            const CadVec3 c = ctrl[std::size_t(k - deg + j)];
            const double wj = w[std::size_t(k - deg + j)];
            d[j][0] = wj * c.x;
            d[j][1] = wj * c.y;
            d[j][2] = wj * c.z;
            d[j][3] = wj;
        }
        for (int r = 1; r <= deg; ++r)
            for (int j = deg; j >= r; --j) {
                const double den = U[std::size_t(k + j + 1 - r)] - U[std::size_t(k - deg + j)];
                const double alpha = den > 1e-12 ? (t - U[std::size_t(k - deg + j)]) / den : 0.0;
                for (int q = 0; q < 4; ++q) d[j][q] = (1.0 - alpha) * d[j - 1][q] + alpha * d[j][q];
            }
        const double wt = d[deg][3];
        if (wt > 1e-12) out.push_back({float(d[deg][0] / wt), float(d[deg][1] / wt), float(d[deg][2] / wt)});
        else out.push_back({float(d[deg][0]), float(d[deg][1]), float(d[deg][2])});
    }
    return out;
}

struct Budget {
    int calls = 0;
    std::size_t points = 0;
    std::unordered_set<std::int32_t> active;  // curves being sampled further up: a cycle ends here
    bool spend(std::size_t n)
    {
        if (points + n > kMaxPoints) return false;
        points += n;
        return true;
    }
};

CadPolyline sampleCurve(const StepStore& store, std::int32_t id, int depth, Budget& budget);

struct TrimValue {
    bool hasPoint = false;
    CadVec3 point;
    bool hasParameter = false;
    double parameter = 0.0;
};

TrimValue readTrim(const StepStore& store, const StepParam& p)
{
    TrimValue t;
    auto take = [&](const StepParam& item) {
        CadVec3 pt;
        if (item.kind == StepParamKind::Reference && store.point(item.ref, pt)) {
            t.hasPoint = true;
            t.point = pt;
        } else if (item.kind == StepParamKind::Typed && stepParamNumber(item, t.parameter)) {
            t.hasParameter = true;
        } else if (item.kind == StepParamKind::Number) {
            t.hasParameter = true;
            t.parameter = item.number;
        }
    };
    if (p.kind == StepParamKind::List)
        for (const StepParam& item : p.items) take(item);
    else
        take(p);
    return t;
}

CadPolyline sampleTrimmed(const StepStore& store, const StepEntity& e, int depth, Budget& budget)
{
    const std::size_t skip = skipIfNot(e, StepParamKind::Reference);
    if (e.params.size() < skip + 1) return {};
    const std::int32_t basisId = stepRef(e.params[skip]);
    const StepEntity* basis = store.entity(basisId);
    if (!basis) return {};
    if (e.params.size() < skip + 4) return sampleCurve(store, basisId, depth + 1, budget);
    const TrimValue t1 = readTrim(store, e.params[skip + 1]);
    const TrimValue t2 = readTrim(store, e.params[skip + 2]);
    const bool sense = isTrue(e.params[skip + 3]);

    CadPolyline out;
    if (basis->type == "LINE" && basis->params.size() >= 3) {
        CadVec3 origin;
        if (!store.point(stepRef(basis->params[1]), origin)) return {};
        const StepEntity* vec = store.entity(stepRef(basis->params[2]));
        CadVec3 dir;
        double magnitude = 1.0;
        if (vec && vec->type == "VECTOR" && vec->params.size() >= 3) {
            dir = normalized(store.direction(stepRef(vec->params[1])));
            if (!stepParamNumber(vec->params[2], magnitude)) magnitude = 1.0;
        } else if (vec && vec->type == "DIRECTION") {
            dir = normalized(store.direction(stepRef(basis->params[2])));
        }
        auto at = [&](const TrimValue& t, CadVec3& p) {
            if (t.hasPoint) p = t.point;
            else if (t.hasParameter) p = origin + dir * float(t.parameter * magnitude);
            else return false;
            return true;
        };
        CadVec3 a, b;
        if (!at(t1, a) || !at(t2, b)) return {};
        out = {a, b};
        if (!budget.spend(2)) return {};
        return out;  // a line runs from trim_1 to trim_2 whichever the sense
    }
    if ((basis->type == "CIRCLE" || basis->type == "ELLIPSE")) {
        Conic c;
        if (!readConic(store, *basis, c)) return {};
        auto angle = [&](const TrimValue& t, double& a) {
            if (t.hasPoint) a = conicAngle(c, t.point);
            else if (t.hasParameter) a = t.parameter * store.radiansPerAngleUnit;
            else return false;
            return true;
        };
        double a1, a2;
        if (!angle(t1, a1) || !angle(t2, a2)) return sampleCurve(store, basisId, depth + 1, budget);
        out = sense ? conicArc(c, a1, a2) : conicArc(c, a2, a1);
        if (!sense) reversePolyline(out);
        if (!budget.spend(out.size())) return {};
        return out;
    }
    if (isBSplineCurveType(basis->type) || (basis->isComplex() && basis->hasPart("B_SPLINE_CURVE"))) {
        if (t1.hasParameter && t2.hasParameter) {
            const double lo = std::min(t1.parameter, t2.parameter), hi = std::max(t1.parameter, t2.parameter);
            out = bsplineSamples(store, *basis, true, lo, hi);
            if ((t1.parameter > t2.parameter) == sense) reversePolyline(out);
            if (!budget.spend(out.size())) return {};
            return out;
        }
    }
    out = sampleCurve(store, basisId, depth + 1, budget);
    if (!sense) reversePolyline(out);
    return out;
}

void appendJoined(CadPolyline& out, const CadPolyline& piece)
{
    std::size_t from = 0;
    if (!out.empty() && !piece.empty() && squaredLength(out.back() - piece.front()) < 1e-12f) from = 1;
    out.insert(out.end(), piece.begin() + std::ptrdiff_t(std::min(from, piece.size())), piece.end());
}

CadPolyline sampleCurve(const StepStore& store, std::int32_t id, int depth, Budget& budget)
{
    if (depth > kMaxDepth || ++budget.calls > kMaxCalls) return {};
    const StepEntity* e = store.entity(id);
    if (!e) return {};
    if (!budget.active.insert(id).second) return {};
    struct Leave {
        Budget& b;
        std::int32_t id;
        ~Leave() { b.active.erase(id); }
    } leave{budget, id};

    const QByteArray& t = e->type;
    CadPolyline out;
    if (t == "CIRCLE" || t == "ELLIPSE") {
        Conic c;
        if (!readConic(store, *e, c)) return {};
        out.reserve(73);
        for (int i = 0; i <= 72; ++i) out.push_back(conicPoint(c, kTwoPi * i / 72.0));
    } else if (t == "POLYLINE") {
        const std::size_t skip = skipIfNot(*e, StepParamKind::List);
        if (e->params.size() <= skip || e->params[skip].kind != StepParamKind::List) return {};
        for (const StepParam& item : e->params[skip].items) {
            CadVec3 p;
            if (item.kind == StepParamKind::Reference && store.point(item.ref, p)) out.push_back(p);
        }
    } else if (isBSplineCurveType(t) || (e->isComplex() && e->hasPart("B_SPLINE_CURVE"))) {
        out = bsplineSamples(store, *e, false, 0, 0);
    } else if (t == "TRIMMED_CURVE") {
        return sampleTrimmed(store, *e, depth, budget);
    } else if (isWrapperType(t)) {
        const std::size_t skip = skipIfNot(*e, StepParamKind::Reference);
        if (e->params.size() <= skip) return {};
        return sampleCurve(store, stepRef(e->params[skip]), depth + 1, budget);
    } else if (e->isComplex() && (e->hasPart("SURFACE_CURVE") || e->hasPart("SEAM_CURVE"))) {
        // (BOUNDED_CURVE()CURVE()...SURFACE_CURVE(#3d,(#surface),.CURVE_3D.)): the partial's
        // first parameter is the curve it carries (the name stands in another partial).
        const StepParams* w = e->partParams(e->hasPart("SURFACE_CURVE") ? "SURFACE_CURVE" : "SEAM_CURVE");
        if (w->empty()) return {};
        return sampleCurve(store, stepRef((*w)[0]), depth + 1, budget);
    } else if (isCompositeType(t)) {
        const std::size_t skip = skipIfNot(*e, StepParamKind::List);
        if (e->params.size() <= skip || e->params[skip].kind != StepParamKind::List) return {};
        for (const StepParam& item : e->params[skip].items) {
            const StepEntity* seg = store.entity(stepRef(item));
            if (!seg) continue;
            if (seg->type == "COMPOSITE_CURVE_SEGMENT" || seg->type == "REPARAMETRISED_COMPOSITE_CURVE_SEGMENT") {
                if (seg->params.size() < 3) continue;
                CadPolyline piece = sampleCurve(store, stepRef(seg->params[2]), depth + 1, budget);
                if (!isTrue(seg->params[1])) reversePolyline(piece);
                appendJoined(out, piece);
            } else {
                appendJoined(out, sampleCurve(store, stepRef(item), depth + 1, budget));
            }
        }
        return out;
    } else {
        return {};
    }
    if (!budget.spend(out.size())) return {};
    return out;
}

// Follows SURFACE_CURVE, SEAM_CURVE and TRIMMED_CURVE wrappers to the curve they carry; `sense`
// flips for a trimmed curve that runs against its basis.
const StepEntity* unwrapEdgeGeometry(const StepStore& store, std::int32_t& id, bool& sense)
{
    const StepEntity* e = store.entity(id);
    for (int guard = 0; e && guard < 16; ++guard) {
        if (!isWrapperType(e->type) && e->type != "TRIMMED_CURVE") return e;
        const std::size_t skip = skipIfNot(*e, StepParamKind::Reference);
        if (e->params.size() <= skip) return nullptr;
        if (e->type == "TRIMMED_CURVE" && e->params.size() > skip + 3 && !isTrue(e->params[skip + 3])) sense = !sense;
        id = stepRef(e->params[skip]);
        e = store.entity(id);
    }
    return nullptr;
}

}  // namespace

CadPolyline cutToVertices(const CadPolyline& whole, CadVec3 a, CadVec3 b)
{
    if (whole.size() < 2) return whole;
    auto nearest = [&](CadVec3 p, double& param) {
        double best = 1e300;
        for (std::size_t i = 0; i + 1 < whole.size(); ++i) {
            const CadVec3 s = whole[i], d = whole[i + 1] - s;
            const double l2 = double(dot(d, d));
            double t = l2 > 0.0 ? double(dot(p - s, d)) / l2 : 0.0;
            t = std::clamp(t, 0.0, 1.0);
            const CadVec3 q = s + d * float(t);
            const double dist = double(squaredLength(p - q));
            if (dist < best) {
                best = dist;
                param = double(i) + t;
            }
        }
    };
    double ta = 0, tb = double(whole.size() - 1);
    nearest(a, ta);
    nearest(b, tb);
    const double last = double(whole.size() - 1);
    const bool closed = squaredLength(whole.front() - whole.back()) < 1e-12f;
    if (closed && squaredLength(a - b) < 1e-12f) return whole;
    if (ta < 1e-6 && tb > last - 1e-6) return whole;
    if (!(tb > ta)) return whole;  // runs across a closed curve's seam: keep it whole
    CadPolyline out{a};
    for (std::size_t i = std::size_t(std::floor(ta)) + 1; double(i) < tb; ++i) out.push_back(whole[i]);
    out.push_back(b);
    return out;
}

namespace {

// A curve of a parameter space (the curve of a PCURVE): a line over the edge's curve parameters
// (or between the given ends), B-splines over those parameters or whole, polylines whole.
CadPolyline samplePlanar(const StepStore& store, const StepEntity& c, const PcurveTrim& trim)
{
    if (c.type == "LINE" && c.params.size() >= 3) {
        CadVec3 p;
        if (!planarPoint(store, stepRef(c.params[1]), p)) return {};
        const StepEntity* vec = store.entity(stepRef(c.params[2]));
        if (!vec || vec->type != "VECTOR" || vec->params.size() < 3) return {};
        const StepEntity* dir = store.entity(stepRef(vec->params[1]));
        double magnitude = 1.0;
        if (!dir || dir->params.size() < 2 || !stepParamNumber(vec->params[2], magnitude)) return {};
        const std::vector<double> d = stepParamDoubles(dir->params[1]);
        if (d.size() < 2) return {};
        const CadVec3 u = normalized({float(d[0]), float(d[1]), 0.0f});
        if (squaredLength(u) == 0.0f) return {};
        if (trim.hasRange) return {p + u * float(trim.t0 * magnitude), p + u * float(trim.t1 * magnitude)};
        if (!trim.hasEnds) return {};
        return {p + u * dot(trim.start - p, u), p + u * dot(trim.end - p, u)};
    }
    if (isBSplineCurveType(c.type) || (c.isComplex() && c.hasPart("B_SPLINE_CURVE")))
        return bsplineSamples(store, c, trim.hasRange, trim.t0, trim.t1, true);
    if (c.type == "POLYLINE" && c.params.size() >= 2 && c.params[1].kind == StepParamKind::List) {
        CadPolyline out;
        for (const StepParam& item : c.params[1].items) {
            CadVec3 p;
            if (planarPoint(store, stepRef(item), p)) out.push_back(p);
        }
        return out;
    }
    return {};
}

}  // namespace

bool edgeCurveRange(const StepStore& store, std::int32_t edgeId, double& t0, double& t1)
{
    const StepEntity* edge = store.entity(edgeId);
    if (!edge || edge->type != "EDGE_CURVE" || edge->params.size() < 5) return false;
    const CadVec3* start = store.vertexPoints.find(stepRef(edge->params[1]));
    const CadVec3* end = store.vertexPoints.find(stepRef(edge->params[2]));
    if (!start || !end) return false;
    bool sense = isTrue(edge->params[4]);
    std::int32_t id = stepRef(edge->params[3]);
    const StepEntity* c = unwrapEdgeGeometry(store, id, sense);
    if (!c) return false;
    // The curve runs from the edge's start to its end, or the other way against its sense.
    const CadVec3 from = sense ? *start : *end, to = sense ? *end : *start;
    if (c->type == "LINE" && c->params.size() >= 3) {
        CadVec3 p;
        if (!store.point(stepRef(c->params[1]), p)) return false;
        const StepEntity* vec = store.entity(stepRef(c->params[2]));
        double magnitude = 1.0;
        if (!vec || vec->type != "VECTOR" || vec->params.size() < 3 || !stepParamNumber(vec->params[2], magnitude) ||
            !(std::fabs(magnitude) > 1e-300))
            return false;
        const CadVec3 u = normalized(store.direction(stepRef(vec->params[1])));
        if (squaredLength(u) == 0.0f) return false;
        t0 = double(dot(from - p, u)) / magnitude;
        t1 = double(dot(to - p, u)) / magnitude;
        return std::isfinite(t0) && std::isfinite(t1);
    }
    if (c->type == "CIRCLE" || c->type == "ELLIPSE") {
        Conic k;
        if (!readConic(store, *c, k)) return false;
        const double a = conicAngle(k, from);
        double b = conicAngle(k, to);
        b = a + std::fmod(std::fmod(b - a, kTwoPi) + kTwoPi, kTwoPi);
        if (b - a < 1e-9) b += kTwoPi;  // a closed edge: the whole turn
        t0 = a / store.radiansPerAngleUnit;
        t1 = b / store.radiansPerAngleUnit;
        return std::isfinite(t0) && std::isfinite(t1);
    }
    return false;
}

CadPolyline samplePcurve(const StepStore& store, std::int32_t pcurveId, const PcurveTrim& trim)
{
    const StepEntity* pc = store.entity(pcurveId);
    if (!pc || pc->type != "PCURVE" || pc->params.size() < 3) return {};
    const StepEntity* rep = store.entity(stepRef(pc->params[2]));
    if (!rep || rep->params.size() < 2 || rep->params[1].kind != StepParamKind::List || rep->params[1].items.empty())
        return {};
    const StepEntity* curve = store.entity(stepRef(rep->params[1].items.front()));
    if (!curve) return {};
    CadPolyline p = samplePlanar(store, *curve, trim);
    if (!trim.hasRange && trim.hasEnds && p.size() > 2) {
        // Whole curves run their own way: start them at the end nearer the edge's start.
        if (squaredLength(p.back() - trim.start) < squaredLength(p.front() - trim.start)) reversePolyline(p);
        p = cutToVertices(p, trim.start, trim.end);
    }
    return p;
}

bool flattenComplexBSpline(const StepEntity& complex, StepEntity& flat)
{
    if (!complex.isComplex()) return false;
    const bool surface = complex.hasPart("B_SPLINE_SURFACE");
    const char* base = surface ? "B_SPLINE_SURFACE" : "B_SPLINE_CURVE";
    const StepParams* core = complex.partParams(base);
    if (!core) return false;
    flat = StepEntity();
    const StepParams* item = complex.partParams("REPRESENTATION_ITEM");
    StepParam name;
    if (item && !item->empty()) name = item->front();
    else name.kind = StepParamKind::String;
    flat.params.push_back(name);
    flat.params.insert(flat.params.end(), core->begin(), core->end());
    const char* knotsPart = surface ? "B_SPLINE_SURFACE_WITH_KNOTS" : "B_SPLINE_CURVE_WITH_KNOTS";
    const char* rationalPart = surface ? "RATIONAL_B_SPLINE_SURFACE" : "RATIONAL_B_SPLINE_CURVE";
    QByteArray type = base;
    if (const StepParams* k = complex.partParams(knotsPart)) {
        flat.params.insert(flat.params.end(), k->begin(), k->end());
        type = knotsPart;
    }
    if (const StepParams* w = complex.partParams(rationalPart)) {
        flat.params.insert(flat.params.end(), w->begin(), w->end());
        type = "RATIONAL_" + type;
    }
    flat.type = type;
    return true;
}

CadPolyline sampleStepCurve(const StepStore& store, std::int32_t curveId, int depth)
{
    Budget budget;
    return sampleCurve(store, curveId, depth, budget);
}

CadPolyline sampleBSplineCurve(const StepStore& store, const StepEntity& curve)
{
    return bsplineSamples(store, curve, false, 0, 0);
}

CadPolyline sampleEdgeCurve(const StepStore& store, std::int32_t edgeId)
{
    const StepEntity* edge = store.entity(edgeId);
    if (!edge || edge->type != "EDGE_CURVE" || edge->params.size() < 4) return {};
    CadVec3 start, end;
    const CadVec3* si = store.vertexPoints.find(stepRef(edge->params[1]));
    const CadVec3* ei = store.vertexPoints.find(stepRef(edge->params[2]));
    const bool hasStart = si != nullptr, hasEnd = ei != nullptr;
    if (hasStart) start = *si;
    if (hasEnd) end = *ei;
    bool sense = edge->params.size() < 5 || isTrue(edge->params[4]);
    std::int32_t geomId = stepRef(edge->params[3]);
    const StepEntity* geom = unwrapEdgeGeometry(store, geomId, sense);
    if (!geom) return {};

    if (geom->type == "LINE") {
        if (!hasStart || !hasEnd) return {};
        return {start, end};
    }
    if (geom->type == "CIRCLE" || geom->type == "ELLIPSE") {
        Conic c;
        if (!hasStart || !hasEnd || !readConic(store, *geom, c)) return {};
        const double a = conicAngle(c, start), b = conicAngle(c, end);
        // Against the curve's sense the edge is the positive arc from its end to its start.
        if (sense) return conicArc(c, a, b);
        CadPolyline arc = conicArc(c, b, a);
        reversePolyline(arc);
        return arc;
    }
    CadPolyline whole = sampleStepCurve(store, geomId, 0);
    if (!sense) reversePolyline(whole);
    if (hasStart && hasEnd) whole = cutToVertices(whole, start, end);
    return whole;
}
