#include "io/cad/StepProducts.h"

namespace {

bool isShapeAspectType(const QByteArray& t)
{
    if (t.endsWith("SHAPE_ASPECT") || t.startsWith("DATUM")) return true;
    static const char* const others[] = {"CENTRE_OF_SYMMETRY",       "COMMON_DATUM",  "GENERAL_DATUM_REFERENCE",
                                         "PLACED_DATUM_TARGET_FEATURE", "TOLERANCE_ZONE", "APEX",
                                         "GEOMETRIC_ALIGNMENT",      "PERPENDICULAR_TO", "EXTENSION",
                                         "TANGENT",                  "PARALLEL_OFFSET", "CONTACTING_FEATURE"};
    for (const char* o : others)
        if (t == o) return true;
    return false;
}

}  // namespace

bool isStepShapeAspect(const StepEntity& e)
{
    if (!e.isComplex()) return isShapeAspectType(e.type);
    for (const StepPartial& p : e.partials)
        if (isShapeAspectType(p.type)) return true;
    return false;
}

ProductNames collectProductNames(const StepStore& store)
{
    ProductNames out;
    std::unordered_map<std::int32_t, QString> productName;
    std::unordered_map<std::int32_t, std::int32_t> productOfFormation;
    for (const auto& [id, e] : store.entities) {
        if (e.type == "PRODUCT" && !e.params.empty()) {
            QString name = e.params.size() >= 2 ? stepText(e.params[1]) : QString();
            if (name.isEmpty()) name = stepText(e.params[0]);
            productName[id] = name;
        } else if (e.type.contains("PRODUCT_DEFINITION_FORMATION") && e.params.size() >= 3) {
            productOfFormation[id] = stepRef(e.params[2]);
        }
    }
    for (const auto& [id, e] : store.entities) {
        if (e.type == "PRODUCT_DEFINITION" && e.params.size() >= 3) {
            const auto f = productOfFormation.find(stepRef(e.params[2]));
            if (f == productOfFormation.end()) continue;
            const auto p = productName.find(f->second);
            if (p != productName.end() && !p->second.isEmpty()) out.nameByProductDefinition[id] = p->second;
        } else if (e.type == "PRODUCT_DEFINITION_SHAPE" && e.params.size() >= 3) {
            out.productDefinitionByShape[id] = stepRef(e.params[2]);
        }
    }
    for (const auto& [id, e] : store.entities) {
        if ((e.type != "SHAPE_DEFINITION_REPRESENTATION" && e.type != "PROPERTY_DEFINITION_REPRESENTATION") ||
            e.params.size() < 2)
            continue;
        const auto d = out.productDefinitionByShape.find(stepRef(e.params[0]));
        const std::int32_t definition = d == out.productDefinitionByShape.end() ? -1 : d->second;
        const std::int32_t representation = stepRef(e.params[1]);
        if (definition >= 0 && representation >= 0) out.productDefinitionByRepresentation[representation] = definition;
    }
    return out;
}

QString representationName(const StepStore& store, const ProductNames& names, std::int32_t representationId)
{
    const auto n = names.nameByProductDefinition.find(names.definitionOf(representationId));
    if (n != names.nameByProductDefinition.end() && !n->second.isEmpty()) return n->second;
    const StepEntity* e = store.entity(representationId);
    if (e && !e->params.empty()) {
        const QString own = stepText(e->params[0]).trimmed();
        if (!own.isEmpty() && own.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0) return own;
    }
    return QString();
}
