#include "io/cad/StepReader.h"

#include "io/cad/CadTransformOps.h"
#include "io/cad/StepAssembly.h"
#include "io/cad/StepFaceTessellation.h"
#include "io/cad/StepParser.h"
#include "io/cad/StepPmi.h"
#include "io/cad/StepProducts.h"
#include "io/cad/StepShapeBuilder.h"
#include "io/cad/StepUnits.h"
#include "io/pointcloud/PointArrays.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <new>

namespace {

bool isShapeRepresentation(const QByteArray& type)
{
    return type == "SHAPE_REPRESENTATION" || type.endsWith("_SHAPE_REPRESENTATION");
}

// Deeper assembly trees than this are not drawn below this level.
constexpr int kMaxAssemblyDepth = 64;

// Draws every product of the assembly tree once per occurrence path, with the transforms of the
// path composed, and whatever is left as roots of their own.
class AssemblyWalk {
public:
    AssemblyWalk(const StepStore& store, StepShapeBuilder& builder, const ProductNames& names,
                 const AssemblyPlacements& placements, const std::vector<std::int32_t>& candidates,
                 qsizetype instanceBudget)
        : store_(store), builder_(builder), names_(names), placements_(placements), instances_(instanceBudget)
    {
        for (std::size_t i = 0; i < placements.occurrences.size(); ++i) {
            children_[placements.occurrences[i].parent].push_back(i);
            isChild_.insert(placements.occurrences[i].child);
        }
        for (std::int32_t id : candidates) {
            const std::int32_t d = names.definitionOf(id);
            if (d >= 0) byDefinition_[d].push_back(id);
        }
    }

    void run(const std::vector<std::int32_t>& candidates)
    {
        for (std::int32_t id : candidates) {
            if (builder_.budgetSpent()) return;
            if (drawn_.count(id) || builder_.mappedRepresentations.count(id)) continue;
            if (isChild_.count(id) || placements_.attachedTo.count(id)) continue;
            walk(id, CadTransform(), 0);
        }
        // What no walk reached: children of a cycle, geometry attached to a representation that
        // is no shape representation. Placed along their parent chain, one placement each.
        std::unordered_map<std::int32_t, CadTransform> memo;
        std::unordered_set<std::int32_t> visiting;
        for (std::int32_t id : candidates) {
            if (builder_.budgetSpent()) return;
            if (drawn_.count(id) || builder_.mappedRepresentations.count(id)) continue;
            drawn_.insert(id);
            const CadTransform t = representationTransform(placements_, id, memo, visiting);
            builder_.addRootRepresentation(id, t, representationName(store_, names_, id));
        }
    }

private:
    void walk(std::int32_t rep, const CadTransform& world, int depth)
    {
        if (depth > kMaxAssemblyDepth || !builder_.chargeVisit() || path_.count(rep)) return;
        if (--instances_ < 0) {
            builder_.budgetMessage = QStringLiteral("The STEP model expands beyond the supported size (too many placed instances)");
            return;
        }
        path_.insert(rep);
        builder_.beginPart(representationName(store_, names_, rep));
        drawGeometry(rep, world, 0);
        // The other shape representations of the same product, in the same coordinates.
        const auto same = byDefinition_.find(names_.definitionOf(rep));
        if (same != byDefinition_.end())
            for (std::int32_t other : same->second)
                if (other != rep && !isChild_.count(other) && !placements_.attachedTo.count(other) &&
                    !builder_.mappedRepresentations.count(other))
                    drawGeometry(other, world, 0);
        builder_.endPart();
        const auto kids = children_.find(rep);
        if (kids != children_.end())
            for (std::size_t i : kids->second) {
                const StepOccurrence& o = placements_.occurrences[i];
                walk(o.child, composeTransforms(world, o.transform), depth + 1);
            }
        path_.erase(rep);
    }

    // A representation's items and those of the representations attached to it.
    void drawGeometry(std::int32_t rep, const CadTransform& world, int depth)
    {
        if (depth > kMaxAssemblyDepth || !geometryPath_.insert(rep).second) return;
        drawn_.insert(rep);
        builder_.addRepresentationItems(rep, world);
        const auto a = placements_.attached.find(rep);
        if (a != placements_.attached.end())
            for (const auto& [owned, t] : a->second) drawGeometry(owned, composeTransforms(world, t), depth + 1);
        geometryPath_.erase(rep);
    }

    const StepStore& store_;
    StepShapeBuilder& builder_;
    const ProductNames& names_;
    const AssemblyPlacements& placements_;
    std::unordered_map<std::int32_t, std::vector<std::size_t>> children_;
    std::unordered_set<std::int32_t> isChild_;
    std::unordered_map<std::int32_t, std::vector<std::int32_t>> byDefinition_;
    std::unordered_set<std::int32_t> drawn_;
    std::unordered_set<std::int32_t> path_;
    std::unordered_set<std::int32_t> geometryPath_;
    qsizetype instances_;
};

void looseGeometryFallback(const StepStore& store, StepShapeBuilder& builder)
{
    const CadTransform identity;
    builder.beginPart(QString());
    for (const auto& [id, e] : store.entities) {
        if (builder.budgetSpent()) break;
        const QByteArray& t = e.type;
        if (t == "TRIANGULATED_FACE_SET" || t == "TRIANGULATED_SURFACE_SET" || t == "TRIANGULATED_FACE" ||
            t == "COMPLEX_TRIANGULATED_SURFACE_SET" || t == "COMPLEX_TRIANGULATED_FACE") {
            builder.addTriangulatedSet(id, identity);
        } else if (t == "POLYLINE") {
            builder.addCurve(id, identity);
        } else if ((t == "GEOMETRIC_SET" || t == "GEOMETRIC_CURVE_SET") && e.params.size() >= 2 &&
                   e.params[1].kind == StepParamKind::List) {
            for (const StepParam& p : e.params[1].items) {
                if (t == "GEOMETRIC_SET") builder.addPoint(stepRef(p), identity);
                else builder.addCurve(stepRef(p), identity);
            }
        } else if (t == "ADVANCED_FACE" || t == "FACE_SURFACE") {
            builder.addFace(id, identity);
        }
    }
    for (const auto& [id, e] : store.entities) {
        if (builder.budgetSpent()) break;
        if (e.type == "EDGE_CURVE") builder.addEdge(id, identity);
    }
    builder.endPart();
}

// Over an instance's parameters or a list's items.
template <typename Params>
void collectReferences(const Params& params, std::unordered_set<std::int32_t>& out)
{
    for (const StepParam& p : params) {
        if (p.kind == StepParamKind::Reference) out.insert(p.ref);
        else if (p.kind == StepParamKind::List) collectReferences(p.items, out);
    }
}

bool isControlNet(const StepEntity& e)
{
    auto spline = [](const QByteArray& t) { return t.contains("B_SPLINE") || t.startsWith("BEZIER"); };
    if (!e.isComplex()) return spline(e.type);
    for (const StepPartial& p : e.partials)
        if (spline(p.type)) return true;
    return false;
}

void pointFallback(const StepStore& store, StepShapeBuilder& builder, CadMesh& mesh)
{
    if (!mesh.points.isEmpty() || !mesh.lineVertices.isEmpty() || !mesh.meshVertices.isEmpty()) return;
    const qsizetype n = qsizetype(store.points.size());
    if (n == 0 || n > builder.vertexBudget) return;
    // Control points of curves and surfaces are no points of the model (they lie off it).
    std::unordered_set<std::int32_t> controlPoints;
    for (const auto& [id, e] : store.entities) {
        if (!isControlNet(e)) continue;
        collectReferences(e.params, controlPoints);
        for (const StepPartial& p : e.partials) collectReferences(p.params, controlPoints);
    }
    mesh.points.reserve(3 * n);
    qsizetype kept = 0;
    for (const auto& [id, p] : store.points) {
        if (controlPoints.count(id)) continue;
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            builder.unreadItems.insert(id);
            continue;
        }
        mesh.points.append({p.x, p.y, p.z});
        ++kept;
    }
    if (kept == 0) return;
    if (builder.hasStyles) appendColourRun(CadColour(), mesh.pointColors, kept);
    CadPart part;
    part.pointCount = std::uint64_t(kept);
    mesh.parts.append(part);
}

// Room for the grids of the curved faces the file lists, so that the vertex and index arrays
// seldom grow while the faces are tessellated: each growth copies all they hold into fresh memory.
// The room is capped by the file's size and absolutely, so that a file of many small faces
// reserves no more than a few tens of megabytes (which stay unused address space if not filled).
void reserveForFaceGrids(const StepStore& store, qsizetype fileBytes, CadMesh& mesh)
{
    constexpr qsizetype kMaxReservedVertices = 4'000'000;
    const qsizetype cap = std::min(kMaxReservedVertices, 4 * fileBytes);
    qsizetype vertices = 0;
    for (const auto& [id, e] : store.entities) {
        vertices += stepFaceGridVertices(store, e);
        if (vertices >= cap) {
            vertices = cap;
            break;
        }
    }
    if (vertices <= 0) return;
    mesh.meshVertices.reserve(3 * vertices);
    mesh.triangleIndices.reserve(3 * vertices / 2);  // two triangles per four vertices
}

}  // namespace

namespace {

bool readStepDataChecked(const QByteArray& bytes, CadMesh& out, QString* error, const StepReadLimits& limits,
                         const ProgressCallback& progress);

}  // namespace

bool readStepData(const QByteArray& bytes, CadMesh& out, QString* error, const StepReadLimits& limits,
                  const ProgressCallback& progress)
{
    // The parsed store holds up to four times the file's bytes in many small blocks: the room for
    // it (and a copy's worth besides) is asked of the system first, so that a file too large for
    // the memory is refused with a message; should the memory still run out on the way (other work
    // taking it meanwhile), the read ends with the same message instead of ending the program.
    const qsizetype room = 5 * bytes.size();
    QByteArray probe;
    if (!pointarrays::uninitialisedBytes(probe, room)) {
        if (error) *error = QStringLiteral("Not enough memory to read the file (%1 MiB)").arg((room + (1 << 20) - 1) >> 20);
        return false;
    }
    probe = QByteArray();
    try {
        return readStepDataChecked(bytes, out, error, limits, progress);
    } catch (const std::bad_alloc&) {
        if (error) *error = QStringLiteral("Not enough memory to read the file");
        return false;
    }
}

namespace {

bool readStepDataChecked(const QByteArray& bytes, CadMesh& out, QString* error, const StepReadLimits& limits,
                         const ProgressCallback& progress)
{
    // Parsing takes about as long as building the shapes; reading the file, less.
    const qint64 total = bytes.size();
    bool cancelled = false;
    const ProgressCallback parsed = progressStage(progress, total, total / 10, total * 6 / 10);
    const ProgressCallback parseProgress = [&](qint64 done, qint64 of) {
        return !(cancelled = !parsed(done, of));
    };
    qsizetype begin = 0, end = bytes.size();
    if (!findStepDataSection(bytes, begin, end)) {
        begin = 0;
        end = bytes.size();
    }
    const StepStore store = StepStore::fromDataSection(
        begin == 0 && end == bytes.size() ? bytes : QByteArray::fromRawData(bytes.constData() + begin, end - begin),
        progress ? parseProgress : ProgressCallback());
    if (cancelled) {
        if (error) *error = QStringLiteral("Cancelled");
        return false;
    }
    if (store.outOfMemory) {
        if (error) *error = QStringLiteral("Not enough memory to read the file");
        return false;
    }
    if (store.entities.empty()) {
        if (error) *error = QStringLiteral("No STEP entities found");
        return false;
    }

    CadMesh mesh;
    mesh.unitScale = detectLengthUnit(store);
    reserveForFaceGrids(store, end - begin, mesh);
    StepShapeBuilder builder(store, mesh);
    builder.vertexBudget = limits.vertexBudget;
    builder.visitBudget = limits.visitBudget;
    builder.progress = progressStage(progress, total, total * 6 / 10, total);
    builder.collectStyles();
    const std::unordered_set<std::int32_t> anchored = pmiAnchoredItems(store);
    builder.anchoredItems = &anchored;
    const ProductNames names = collectProductNames(store);
    const AssemblyPlacements placements = collectAssemblyPlacements(store, names);

    std::vector<std::int32_t> candidates;
    for (const auto& [id, e] : store.entities)
        if (isShapeRepresentation(e.type)) candidates.push_back(id);
    std::sort(candidates.begin(), candidates.end());

    // Representations mapped into another shape representation are drawn there, not as roots.
    // Only a shape of the model counts: a drawing, view or presentation that maps the top shape
    // shows it without taking it out of the product structure.
    for (std::int32_t id : candidates) {
        const StepEntity* rep = store.entity(id);
        if (!rep || rep->params.size() < 2 || rep->params[1].kind != StepParamKind::List) continue;
        for (const StepParam& item : rep->params[1].items) {
            const StepEntity* e = store.entity(stepRef(item));
            if (!e || e->type != "MAPPED_ITEM" || e->params.size() < 3) continue;
            const StepEntity* map = store.entity(stepRef(e->params[1]));
            if (map && map->params.size() >= 2) builder.mappedRepresentations.insert(stepRef(map->params[1]));
        }
    }
    // The shape of a subshape (the property of a SHAPE_ASPECT, a datum, a datum feature) repeats
    // items its product draws or marks a feature; it is not drawn as a part.
    std::unordered_set<std::int32_t> subshapes;
    for (const auto& [id, e] : store.entities) {
        if ((e.type != "SHAPE_DEFINITION_REPRESENTATION" && e.type != "PROPERTY_DEFINITION_REPRESENTATION") ||
            e.params.size() < 2)
            continue;
        const StepEntity* property = store.entity(stepRef(e.params[0]));
        if (!property || property->type != "PROPERTY_DEFINITION" || property->params.size() < 3) continue;
        const StepEntity* aspect = store.entity(stepRef(property->params[2]));
        if (aspect && isStepShapeAspect(*aspect)) subshapes.insert(stepRef(e.params[1]));
    }
    if (!subshapes.empty())
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [&](std::int32_t id) { return subshapes.count(id) > 0; }),
                         candidates.end());

    AssemblyWalk(store, builder, names, placements, candidates, limits.instanceBudget).run(candidates);
    if (mesh.parts.isEmpty() && !builder.budgetSpent()) looseGeometryFallback(store, builder);
    if (!builder.budgetSpent()) pointFallback(store, builder, mesh);
    if (builder.budgetSpent()) {
        if (error) *error = builder.budgetMessage;
        return false;
    }
    extractPmi(store, builder, mesh);
    mesh.unreadFaces = builder.unreadFaces.size();
    mesh.unreadInstances = std::uint64_t(store.unreadInstances);
    mesh.unreadItems = builder.unreadItems.size();
    out = std::move(mesh);
    return true;
}

}  // namespace

bool readStep(const QString& path, CadMesh& mesh, QString* error, const ProgressCallback& progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return false;
    }
    const qint64 size = std::max<qint64>(file.size(), 1);
    QByteArray bytes;
    if (!pointarrays::readWhole(file, bytes, error, progressStage(progress, size, 0, size / 10))) return false;
    return readStepData(bytes, mesh, error, StepReadLimits(), progress);
}
