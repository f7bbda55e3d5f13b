#include "io/cad/StepPmi.h"

#include "io/cad/StepProducts.h"
#include "io/cad/StepUnits.h"

namespace {

constexpr int kMaxAnnotations = 500;

bool isTolerance(const QByteArray& t)
{
    return t == "GEOMETRIC_TOLERANCE" || (t.endsWith("_TOLERANCE") && t != "PLUS_MINUS_TOLERANCE");
}

bool isDimension(const QByteArray& t) { return t == "DIMENSIONAL_SIZE" || t == "DIMENSIONAL_LOCATION"; }

// A tolerance or dimension as the PMI texts read it: its kind and its attributes. A tolerance
// written as a complex instance, as AP242 writers do, e.g.
// (GEOMETRIC_TOLERANCE('gp19','',#mag,#aspect)GEOMETRIC_TOLERANCE_WITH_DATUM_REFERENCE((#ds))
// POSITION_TOLERANCE()), is the kind of its characteristic partial (here position) with the
// attributes of its GEOMETRIC_TOLERANCE partial.
struct PmiEntity {
    QByteArray type;
    const StepParams* params = nullptr;
};

bool pmiEntity(const StepEntity& e, PmiEntity& out)
{
    if (!e.isComplex()) {
        if (!isTolerance(e.type) && !isDimension(e.type)) return false;
        out = {e.type, &e.params};
        return true;
    }
    const StepParams* base = e.partParams("GEOMETRIC_TOLERANCE");
    if (!base) return false;
    out = {QByteArrayLiteral("GEOMETRIC_TOLERANCE"), base};
    for (const StepPartial& p : e.partials)
        if (isTolerance(p.type) && p.type != "GEOMETRIC_TOLERANCE" && !p.type.startsWith("GEOMETRIC_TOLERANCE_WITH"))
            out.type = p.type;
    return true;
}

bool meanOf(const QVector<float>& v, CadVec3& out)
{
    const qsizetype n = v.size() / 3;
    if (n == 0) return false;
    double s[3] = {0.0, 0.0, 0.0};
    for (qsizetype i = 0; i < n * 3; i += 3) {
        s[0] += v[i];
        s[1] += v[i + 1];
        s[2] += v[i + 2];
    }
    out = {float(s[0] / double(n)), float(s[1] / double(n)), float(s[2] / double(n))};
    return true;
}

// The item a tolerance or dimension is placed on: the one its shape aspect names, else its own.
std::int32_t anchoredItem(const StepStore& store, std::int32_t id, const StepParams& params)
{
    std::int32_t aspect = -1;
    for (const StepParam& p : params) {
        const StepEntity* a = store.entity(stepRef(p));
        if (a && isStepShapeAspect(*a)) {
            aspect = p.ref;
            break;
        }
    }
    return store.aspectItem(aspect, id);
}

}  // namespace

std::unordered_set<std::int32_t> pmiAnchoredItems(const StepStore& store)
{
    std::unordered_set<std::int32_t> items;
    for (const auto& [id, e] : store.entities) {
        PmiEntity pmi;
        if (!pmiEntity(e, pmi)) continue;
        const std::int32_t item = anchoredItem(store, id, *pmi.params);
        if (item >= 0) items.insert(item);
    }
    return items;
}

QString pmiNumber(double value)
{
    // 'g' drops trailing zeros and turns to exponent form below 1e-4 and from 1e9 on.
    return QString::number(value, 'g', 9);
}

void extractPmi(const StepStore& store, const StepShapeBuilder& builder, CadMesh& mesh)
{
    if (mesh.annotations.size() >= kMaxAnnotations) return;
    std::unordered_map<std::int32_t, double> dimensionValues;
    for (const auto& [id, e] : store.entities) {
        if (e.type != "DIMENSIONAL_CHARACTERISTIC_REPRESENTATION" || e.params.size() < 2) continue;
        const std::int32_t dimension = stepRef(e.params[0]);
        const StepEntity* rep = store.entity(stepRef(e.params[1]));
        if (dimension < 0 || !rep || rep->params.size() < 2 || rep->params[1].kind != StepParamKind::List) continue;
        for (const StepParam& item : rep->params[1].items) {
            double v = 0.0;
            if (store.measureValue(stepRef(item), v, 0)) {
                dimensionValues[dimension] = v;
                break;
            }
        }
    }

    // The mean of all geometry, worked out only when an annotation needs it.
    CadVec3 fallback;
    int haveFallback = -1;
    auto fallbackAnchor = [&](CadVec3& out) {
        if (haveFallback < 0)
            haveFallback = meanOf(mesh.meshVertices, fallback) || meanOf(mesh.lineVertices, fallback) ||
                           meanOf(mesh.points, fallback);
        out = fallback;
        return haveFallback == 1;
    };
    const QString unit = unitLabel(mesh.unitScale);

    for (const auto& [id, entity] : store.entities) {
        PmiEntity pmi;
        if (!pmiEntity(entity, pmi)) continue;
        const QByteArray& type = pmi.type;
        const StepParams& params = *pmi.params;
        const bool tolerance = isTolerance(type);
        QString label;
        if (tolerance) label = QString::fromLatin1(type.left(type.size() - 10)).replace(QLatin1Char('_'), QLatin1Char(' ')).toLower();
        else label = type == "DIMENSIONAL_SIZE" ? QStringLiteral("size") : QStringLiteral("location");
        if (!params.empty() && params[0].kind == StepParamKind::String && !params[0].text.isEmpty())
            label = stepText(params[0]);

        bool haveValue = false;
        double value = 0.0;
        if (!tolerance) {
            const auto d = dimensionValues.find(id);
            if (d != dimensionValues.end()) {
                value = d->second;
                haveValue = true;
            }
        } else {
            for (const StepParam& p : params) {
                if ((p.kind == StepParamKind::Number || p.kind == StepParamKind::Typed) && stepParamNumber(p, value)) {
                    haveValue = true;
                    break;
                }
                if (p.kind == StepParamKind::Reference && store.measureValue(p.ref, value, 0)) {
                    haveValue = true;
                    break;
                }
            }
        }
        QString text = label;
        if (haveValue) {
            text += QLatin1Char(' ') + pmiNumber(value);
            if (!unit.isEmpty()) text += QLatin1Char(' ') + unit;
        }

        CadVec3 anchor;
        const std::int32_t item = anchoredItem(store, id, params);
        const auto found = item >= 0 ? builder.itemAnchors.find(item) : builder.itemAnchors.end();
        if (found != builder.itemAnchors.end()) anchor = found->second;
        else if (!fallbackAnchor(anchor)) continue;
        mesh.annotations.append({text, anchor.x, anchor.y, anchor.z});
        if (mesh.annotations.size() >= kMaxAnnotations) return;
    }
}
