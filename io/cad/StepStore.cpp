/*
 * Turns the text of a DATA section into a store of entities by id, and answers look-ups on it. The
 * parser's result and the storage its entities point into are moved over first, and only then are
 * the point, direction and vertex tables and the angle unit worked out, since that step reads the
 * entities' parameters. After that the const look-ups read the tables, while measures and shape
 * aspects are resolved by following references through the entities.
 */
#include "io/cad/StepStore.h"

#include <cmath>
#include <cstring>

StepStore StepStore::fromDataSection(const QByteArray& text, const ProgressCallback& progress)
{
    StepStore store;
    StepParser parser(text);
    parser.progress = progress;
    // Must be set before parsing: it makes the parser put coordinates in its own tables, which are
    // moved over below and read again by indexPoints.
    parser.coordinatesToTables = true;
    store.entities = parser.parseEntities();
    store.typeNames = std::move(parser.typeNames);
    store.unreadInstances = parser.unreadInstances;
    store.outOfMemory = parser.outOfMemory;
    store.arena = std::move(parser.arena);
    store.enumNames = std::move(parser.names);
    store.partialLists = std::move(parser.partialLists);
    store.points = std::move(parser.points);
    store.directions = std::move(parser.directions);
    // The parser reserved room for one instance per 40 bytes; real files have fewer.
    store.entities.releaseSlack();
    store.indexPoints();
    return store;
}

std::uint32_t StepStore::typeCode(const char* keyword) const
{
    // Code 0 is kept for "not found", so the search starts at 1.
    for (std::size_t i = 1; i < typeNames.size(); ++i)
        if (typeNames[i] == keyword) return std::uint32_t(i);
    return 0;
}

void StepStore::indexPoints()
{
    // The coordinates the parser kept for the instances without parameters; the tables are
    // rebuilt in file order, and only the last instance of an id counts.
    const StepIdTable<CadVec3> kept = std::move(points);
    const StepIdTable<CadVec3> keptDirections = std::move(directions);
    points.clear();
    directions.clear();
    vertexPoints.clear();
    const std::uint32_t pointCode = typeCode("CARTESIAN_POINT");
    const std::uint32_t directionCode = typeCode("DIRECTION");
    const std::uint32_t vertexCode = typeCode("VERTEX_POINT");
    for (const auto& [id, e] : entities) {
        // typeCode gives 0 for a keyword the file never uses; without the first test, an entity
        // whose own code is 0 would match it.
        if (e.typeCode == 0 || (e.typeCode != pointCode && e.typeCode != directionCode)) continue;
        const bool point = e.typeCode == pointCode;
        if (e.coordinatesInTables) {
            if (const CadVec3* v = (point ? kept : keptDirections).find(id)) (point ? points : directions).set(id, *v);
        } else if (e.params.size() >= 2) {
            (point ? points : directions).set(id, stepParamVec3(e.params[1]));
        }
    }
    // A second pass, because a vertex may stand in the file before the point it refers to. A
    // vertex whose point is unknown gets no entry.
    for (const auto& [id, e] : entities) {
        if (e.typeCode == 0 || e.typeCode != vertexCode || e.params.size() < 2) continue;
        if (const CadVec3* p = points.find(stepRef(e.params[1]))) vertexPoints.set(id, *p);
    }
    points.releaseSlack();
    directions.releaseSlack();
    vertexPoints.releaseSlack();

    // The plane-angle unit, e.g. (CONVERSION_BASED_UNIT('DEGREE',#7)NAMED_UNIT(#8)PLANE_ANGLE_UNIT()).
    radiansPerAngleUnit = 1.0;
    for (const auto& [id, e] : entities) {
        if (!e.isComplex() || !e.hasPart("PLANE_ANGLE_UNIT")) continue;
        const StepParams* conv = e.partParams("CONVERSION_BASED_UNIT");
        // A plane-angle unit without a conversion, such as plain radians, is passed over, as a
        // degree file may hold one as the base of its degree unit.
        if (!conv) continue;
        double factor = 0.0;
        // The factor is preferred to the name. With 0.0174533, a cone angle written as 45 becomes
        // about 0.7854 radians in readAnalytic.
        if (conv->size() >= 2 && measureValue(stepRef((*conv)[1]), factor, 0) && std::isfinite(factor) && factor > 0.0 &&
            factor < 100.0) {
            radiansPerAngleUnit = factor;
        } else if (!conv->empty() && (*conv)[0].text.toLower().contains("degree")) {
            radiansPerAngleUnit = M_PI / 180.0;
        }
        // The first converted unit decides, even when neither its factor nor its name helped and
        // the value stays 1.0.
        break;
    }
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
    // A missing direction gives a default vector, so callers get no sign that the id was unknown.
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
    // Each reference followed adds one to depth, so measures that refer to each other in a ring
    // end in false instead of looping for ever.
    while (id >= 0 && depth <= 8) {
        const StepEntity* e = entity(id);
        if (!e) return false;
        // A complex measure, e.g. (LENGTH_MEASURE_WITH_UNIT()MEASURE_WITH_UNIT(LENGTH_MEASURE(1.),#2)),
        // carries its value in the partial that has parameters.
        const QByteArray* type = &e->type;
        const StepParams* params = &e->params;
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
        // A MEASURE_REPRESENTATION_ITEM has its name first and its value second; the other
        // measures start with the value.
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
        // The test for a negative reference keeps a usage without a definition from matching an id
        // passed as -1.
        if (def < 0 || (def != aspectId && def != alternativeId)) continue;
        // The first match in table order wins, even if its own item reference is negative. Each
        // call scans the entities from the start, so it is costly in a loop.
        return stepRef(e.params[4]);
    }
    return -1;
}

namespace {

// Heap blocks are rounded up to 16 bytes and carry 8 bytes of bookkeeping (glibc).
qsizetype heapBlock(qsizetype bytes) { return bytes <= 0 ? 0 : ((bytes + 8 + 15) / 16) * 16; }

// The parameters' own arrays (a flattened instance's); those in the arena count with it.
qsizetype paramsBytes(const StepParams& params) { return heapBlock(qsizetype(params.capacity() * sizeof(StepParam))); }

}  // namespace

qsizetype StepStore::heldBytes() const
{
    qsizetype total = qsizetype(sizeof(StepStore));
    // The tables' arrays and indexes as allocated.
    total += qsizetype(entities.heldBytes() + points.heldBytes() + directions.heldBytes() + vertexPoints.heldBytes());
    // Strings, lists and parameters, and the interned enumeration names.
    total += arena.heldBytes() + enumNames.heldBytes();
    // Counted by capacity, not size, as that is what was allocated: an array of 100 bytes counts
    // as 112 with its bookkeeping and rounding.
    for (const auto& [id, e] : entities) total += paramsBytes(e.params);
    for (const std::vector<StepPartial>& list : partialLists) {
        total += qsizetype(sizeof(list)) + heapBlock(qsizetype(list.capacity() * sizeof(StepPartial)));
        for (const StepPartial& p : list) total += paramsBytes(p.params);
    }
    return total;
}
