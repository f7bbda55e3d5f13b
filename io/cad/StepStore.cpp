#include "io/cad/StepStore.h"

#include <cmath>
#include <cstring>

StepStore StepStore::fromDataSection(const QByteArray& text, const ProgressCallback& progress)
{
    StepStore store;
    StepParser parser(text);
    parser.progress = progress;
    store.entities = parser.parseEntities();
    store.typeNames = std::move(parser.typeNames);
    store.unreadInstances = parser.unreadInstances;
    store.indexPoints();
    store.compactPoints();
    return store;
}

std::uint32_t StepStore::typeCode(const char* keyword) const
{
    for (std::size_t i = 1; i < typeNames.size(); ++i)
        if (typeNames[i] == keyword) return std::uint32_t(i);
    return 0;
}

void StepStore::indexPoints()
{
    points.clear();
    directions.clear();
    vertexPoints.clear();
    const std::uint32_t pointCode = typeCode("CARTESIAN_POINT");
    const std::uint32_t directionCode = typeCode("DIRECTION");
    const std::uint32_t vertexCode = typeCode("VERTEX_POINT");
    for (const auto& [id, e] : entities) {
        if (e.typeCode == 0 || e.params.size() < 2) continue;
        if (e.typeCode == pointCode) points.set(id, stepParamVec3(e.params[1]));
        else if (e.typeCode == directionCode) directions.set(id, stepParamVec3(e.params[1]));
    }
    for (const auto& [id, e] : entities) {
        if (e.typeCode == 0 || e.typeCode != vertexCode || e.params.size() < 2) continue;
        if (const CadVec3* p = points.find(stepRef(e.params[1]))) vertexPoints.set(id, *p);
    }

    // The plane-angle unit, e.g. (CONVERSION_BASED_UNIT('DEGREE',#7)NAMED_UNIT(#8)PLANE_ANGLE_UNIT()).
    radiansPerAngleUnit = 1.0;
    for (const auto& [id, e] : entities) {
        if (!e.isComplex() || !e.hasPart("PLANE_ANGLE_UNIT")) continue;
        const std::vector<StepParam>* conv = e.partParams("CONVERSION_BASED_UNIT");
        if (!conv) continue;
        double factor = 0.0;
        if (conv->size() >= 2 && measureValue(stepRef((*conv)[1]), factor, 0) && std::isfinite(factor) && factor > 0.0 &&
            factor < 100.0) {
            radiansPerAngleUnit = factor;
        } else if (!conv->empty() && (*conv)[0].text.toLower().contains("degree")) {
            radiansPerAngleUnit = M_PI / 180.0;
        }
        break;
    }
}

void StepStore::compactPoints()
{
    const std::uint32_t pointCode = typeCode("CARTESIAN_POINT");
    const std::uint32_t directionCode = typeCode("DIRECTION");
    if (pointCode == 0 && directionCode == 0) return;
    entities.forEachValue([&](std::int32_t id, StepEntity& e) {
        if (e.typeCode == 0 || (e.typeCode != pointCode && e.typeCode != directionCode) || e.params.size() != 2) return;
        const StepParam& coordinates = e.params[1];
        if (coordinates.kind != StepParamKind::List || coordinates.items.size() != 3) return;
        for (const StepParam& c : coordinates.items)
            if (c.kind != StepParamKind::Number) return;
        if (e.typeCode == pointCode ? !points.contains(id) : !directions.contains(id)) return;
        std::vector<StepParam>().swap(e.params);
    });
}

const StepEntity* StepStore::entity(std::int32_t id) const
{
    if (id < 0) return nullptr;
    return entities.find(id);
}

bool StepStore::point(std::int32_t id, CadVec3& out) const
{
    const CadVec3* p = points.find(id);
    if (!p) return false;
    out = *p;
    return true;
}

CadVec3 StepStore::direction(std::int32_t id) const
{
    const CadVec3* d = directions.find(id);
    return d ? *d : CadVec3{};
}

namespace {

bool endsWith(const QByteArray& s, const char* tail) { return s.endsWith(tail); }

bool isMeasureType(const QByteArray& t)
{
    return t.contains("MEASURE_WITH_UNIT") || endsWith(t, "_MEASURE") || t == "MEASURE_REPRESENTATION_ITEM" ||
           t == "MEASURE_VALUE";
}

}  // namespace

bool StepStore::measureValue(std::int32_t id, double& value, int depth) const
{
    while (id >= 0 && depth <= 8) {
        const StepEntity* e = entity(id);
        if (!e) return false;
        // A complex measure, e.g. (LENGTH_MEASURE_WITH_UNIT()MEASURE_WITH_UNIT(LENGTH_MEASURE(1.),#2)),
        // carries its value in the partial that has parameters.
        const QByteArray* type = &e->type;
        const std::vector<StepParam>* params = &e->params;
        if (e->isComplex()) {
            type = nullptr;
            for (const StepPartial& p : e->partials)
                if (isMeasureType(p.type) && !p.params.empty()) {
                    type = &p.type;
                    params = &p.params;
                    break;
                }
            if (!type) return false;
        }
        if (!isMeasureType(*type)) return false;
        const std::size_t at = *type == "MEASURE_REPRESENTATION_ITEM" ? 1 : 0;
        if (params->size() <= at) return false;
        const StepParam& v = (*params)[at];
        if (v.kind == StepParamKind::Number || v.kind == StepParamKind::Typed) {
            if (stepParamNumber(v, value)) return true;
            return false;
        }
        if (v.kind != StepParamKind::Reference) return false;
        id = v.ref;
        ++depth;
    }
    return false;
}

std::int32_t StepStore::aspectItem(std::int32_t aspectId, std::int32_t alternativeId) const
{
    if (aspectId < 0 && alternativeId < 0) return -1;
    for (const auto& [id, e] : entities) {
        if (e.type != "GEOMETRIC_ITEM_SPECIFIC_USAGE" || e.params.size() < 5) continue;
        const std::int32_t def = stepRef(e.params[2]);
        if (def < 0 || (def != aspectId && def != alternativeId)) continue;
        return stepRef(e.params[4]);
    }
    return -1;
}

namespace {

// Heap blocks are rounded up to 16 bytes and carry 8 bytes of bookkeeping (glibc).
qsizetype heapBlock(qsizetype bytes) { return bytes <= 0 ? 0 : ((bytes + 8 + 15) / 16) * 16; }

qsizetype paramsBytes(const std::vector<StepParam>& params)
{
    qsizetype total = heapBlock(qsizetype(params.capacity() * sizeof(StepParam)));
    for (const StepParam& p : params) {
        // Interned names share one copy; only a string's own bytes are the parameter's.
        if (p.kind == StepParamKind::String && !p.text.isEmpty()) total += heapBlock(p.text.capacity() + 1 + 16);
        if (!p.items.empty()) total += paramsBytes(p.items);
    }
    return total;
}

}  // namespace

qsizetype StepStore::heldBytes() const
{
    qsizetype total = qsizetype(sizeof(StepStore));
    // The tables' vectors and indexes: at least their entries (the index is a few bytes per id).
    total += qsizetype(entities.size() * (sizeof(std::pair<std::int32_t, StepEntity>) + sizeof(std::int32_t)));
    total += qsizetype((points.size() + directions.size() + vertexPoints.size()) *
                       (sizeof(std::pair<std::int32_t, CadVec3>) + sizeof(std::int32_t)));
    for (const auto& [id, e] : entities) {
        total += paramsBytes(e.params);
        total += heapBlock(qsizetype(e.partials.capacity() * sizeof(StepPartial)));
        for (const StepPartial& p : e.partials) total += paramsBytes(p.params);
    }
    return total;
}
