#include "io/cad/StepUnits.h"

#include <cmath>

namespace {

struct Prefix {
    const char* name;
    double factor;
};

const Prefix kPrefixes[] = {
    {"EXA", 1e18},  {"PETA", 1e15}, {"TERA", 1e12},  {"GIGA", 1e9},   {"MEGA", 1e6},   {"KILO", 1e3},
    {"HECTO", 1e2}, {"DECA", 1e1},  {"DECI", 1e-1},  {"CENTI", 1e-2}, {"MILLI", 1e-3}, {"MICRO", 1e-6},
    {"NANO", 1e-9}, {"PICO", 1e-12}, {"FEMTO", 1e-15}, {"ATTO", 1e-18},
};

double prefixFactor(const StepParam& p)
{
    if (p.kind != StepParamKind::Enumeration) return 1.0;
    for (const Prefix& x : kPrefixes)
        if (p.text == x.name) return x.factor;
    return 1.0;
}

bool plausible(double mm) { return std::isfinite(mm) && mm > 1e-12 && mm < 1e15; }

// A chain of conversion-based units ends after this many links (a loop among them ends too).
constexpr int kMaxChain = 8;

bool unitMillimetres(const StepStore& store, std::int32_t unitId, double& out, int depth)
{
    if (depth > kMaxChain) return false;
    const StepEntity* e = store.entity(unitId);
    if (!e) return false;
    if (const StepParams* si = e->partParams("SI_UNIT")) {
        if (si->size() < 2 || (*si)[1].kind != StepParamKind::Enumeration || (*si)[1].text != "METRE") return false;
        out = 1000.0 * prefixFactor((*si)[0]);
        return true;
    }
    const StepParams* conv = e->partParams("CONVERSION_BASED_UNIT");
    if (!conv || conv->size() < 2) return false;
    // The conversion factor: a MEASURE_WITH_UNIT (simple or complex) whose value is given in
    // another length unit.
    const StepEntity* measure = store.entity(stepRef((*conv)[1]));
    if (!measure) return false;
    const StepParams* mwu = measure->partParams("MEASURE_WITH_UNIT");
    if (!mwu) mwu = measure->partParams("LENGTH_MEASURE_WITH_UNIT");
    if (!mwu && !measure->isComplex()) mwu = &measure->params;
    if (!mwu || mwu->size() < 2) return false;
    double value = 0.0, inner = 0.0;
    if (!stepParamNumber((*mwu)[0], value)) return false;
    if (!unitMillimetres(store, stepRef((*mwu)[1]), inner, depth + 1)) return false;
    out = value * inner;
    return plausible(out);
}

bool isLengthUnit(const StepEntity& e)
{
    if (e.hasPart("LENGTH_UNIT")) return true;
    // A simple SI_UNIT carries no LENGTH_UNIT partial; its name tells.
    return !e.isComplex() && e.type == "SI_UNIT";
}

// The length unit of a representation context's GLOBAL_UNIT_ASSIGNED_CONTEXT.
bool contextLengthUnit(const StepStore& store, const StepEntity& context, double& out)
{
    const StepParams* units = context.partParams("GLOBAL_UNIT_ASSIGNED_CONTEXT");
    if (!units || units->empty() || (*units)[0].kind != StepParamKind::List) return false;
    for (const StepParam& u : (*units)[0].items) {
        const StepEntity* unit = store.entity(stepRef(u));
        if (!unit || !isLengthUnit(*unit)) continue;
        if (unitMillimetres(store, u.ref, out, 0)) return true;
    }
    return false;
}

bool isShapeRepresentation(const QByteArray& type)
{
    return type == "SHAPE_REPRESENTATION" || type.endsWith("_SHAPE_REPRESENTATION");
}

}  // namespace

bool lengthUnitMillimetres(const StepStore& store, std::int32_t unitId, double& out)
{
    return unitMillimetres(store, unitId, out, 0);
}

double detectLengthUnit(const StepStore& store)
{
    double mm = 0.0;
    // The context of the geometry itself, lowest representation id first.
    std::int32_t bestRep = -1;
    double bestMm = 0.0;
    for (const auto& [id, e] : store.entities) {
        if (!isShapeRepresentation(e.type) || e.params.size() < 3) continue;
        if (bestRep >= 0 && id > bestRep) continue;
        const StepEntity* context = store.entity(stepRef(e.params[2]));
        if (context && contextLengthUnit(store, *context, mm)) {
            bestRep = id;
            bestMm = mm;
        }
    }
    if (bestRep >= 0) return bestMm;
    for (const auto& [id, e] : store.entities)
        if (e.isComplex() && contextLengthUnit(store, e, mm)) return mm;

    for (const auto& [id, e] : store.entities) {
        if (e.type != "SI_UNIT" || e.params.size() < 2) continue;
        if (e.params[1].kind != StepParamKind::Enumeration || e.params[1].text != "METRE") continue;
        return 1000.0 * prefixFactor(e.params[0]);
    }
    for (const auto& [id, e] : store.entities) {
        if (e.type != "CONVERSION_BASED_UNIT" || e.params.empty()) continue;
        const QByteArray name = e.params[0].text.toUpper();
        if (name.contains("INCH")) return 25.4;
        if (name.contains("FOOT")) return 304.8;
        if (name.contains("MILLIMET")) return 1.0;
    }
    return 1.0;
}

QString unitLabel(double s)
{
    if (std::fabs(s - 1.0) < 1e-9) return QStringLiteral("mm");
    if (std::fabs(s - 1000.0) < 1e-6) return QStringLiteral("m");
    if (std::fabs(s - 0.001) < 1e-9) return QStringLiteral("µm");
    if (std::fabs(s - 25.4) < 1e-6) return QStringLiteral("in");
    if (std::fabs(s - 304.8) < 1e-6) return QStringLiteral("ft");
    return QString();
}
