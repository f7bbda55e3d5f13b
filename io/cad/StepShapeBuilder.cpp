/*
 * Turns the representation items of a parsed STEP store into points, line segments and triangles
 * appended to one CadMesh. Every item enters through addRepresentationItem, which recurses through
 * groups, shells and mapped representations, passing the composed transform and the depth along,
 * and hands faces, surfaces, edges, curves and points to a method that appends their geometry.
 * Such a method notes the buffer lengths with starts(), appends in the item's own coordinates and
 * lets emitSince place, check, colour and anchor what was added. The current colour is shared
 * state that each level sets and puts back. collectStyles has to run before items are added,
 * because colours are looked up in the map it fills.
 */
#include "io/cad/StepShapeBuilder.h"

#include "io/cad/CadTransformOps.h"
#include "io/cad/StepCurves.h"
#include "io/cad/StepFaceTessellation.h"
#include "io/cad/StepPlacement.h"

#include <algorithm>
#include <cmath>

namespace {

// Tells emitSince which of the three vertex arrays the item's anchor is averaged from.
enum AnchorKind { AnchorMesh = 0, AnchorLines = 1, AnchorPoints = 2 };

// Gives null both when the parameter is absent and when it is something other than a list, so a
// caller needs one test for either. The pointer leads into the entity passed in and owns nothing.
const StepParam* listParam(const StepEntity& e, std::size_t at)
{
    if (e.params.size() <= at || e.params[at].kind != StepParamKind::List) return nullptr;
    return &e.params[at];
}

// The comparison is exact, without a tolerance. A transform that differs from the identity in its
// last bit only costs a pass over the vertices, while a tolerance would silently drop small
// shifts. It relies on a default CadTransform being the identity.
bool isIdentity(const CadTransform& t)
{
    static const CadTransform identity;
    return std::equal(t.matrix, t.matrix + 9, identity.matrix) && std::equal(t.translation, t.translation + 3, identity.translation);
}

bool isOneOf(const QByteArray& type, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (type == n) return true;
    return false;
}

// A one-based point number of a triangle corner, as a zero-based index below pointCount.
bool cornerIndex(const StepParam& p, int pointCount, int& out)
{
    double v = 0.0;
    if (!stepParamNumber(p, v)) return false;
    // Converting a double beyond the range of int is undefined in C++, so the value is saturated
    // before the range test. With 4 points, 1 becomes 0 and 4 becomes 3, while 0 and 5 are refused
    // and leave `out` untouched.
    const int i = saturatedInt(v);
    if (i < 1 || i > pointCount) return false;
    out = i - 1;
    return true;
}

}  // namespace

StepShapeBuilder::StepShapeBuilder(const StepStore& store, CadMesh& mesh) : store(store), mesh(mesh) {}

namespace {

// Lists the surfaces that can be drawn without a face around them. The prefix test also takes in
// B_SPLINE_SURFACE_WITH_KNOTS; a PLANE or a CYLINDRICAL_SURFACE has no end of its own and does not
// match.
bool isBoundedSurfaceType(const QByteArray& t)
{
    return t.startsWith("B_SPLINE_SURFACE") || t == "BEZIER_SURFACE" || t == "RATIONAL_B_SPLINE_SURFACE" ||
           t == "RECTANGULAR_TRIMMED_SURFACE" || t == "CURVE_BOUNDED_SURFACE";
}

bool isCurveType(const QByteArray& t)
{
    // BOUNDED_CURVE, B_SPLINE_CURVE_WITH_KNOTS, TRIMMED_CURVE, COMPOSITE_CURVE, SURFACE_CURVE...,
    // but not CURVE_BOUNDED_SURFACE or a CURVE_STYLE.
    return t.endsWith("_CURVE") || t.startsWith("B_SPLINE_CURVE") || t == "CURVE" || t == "LINE" ||
           t == "CIRCLE" || t == "ELLIPSE" || t == "POLYLINE" || t == "PARABOLA" || t == "HYPERBOLA" ||
           t == "BEZIER_CURVE" || t == "OFFSET_CURVE_3D";
}

}  // namespace

// A complex entity carries several types in one instance, as a rational B-spline surface does, and
// one matching partial is enough.
bool isStepBoundedSurface(const StepEntity& e)
{
    if (!e.isComplex()) return isBoundedSurfaceType(e.type);
    for (const StepPartial& p : e.partials)
        if (isBoundedSurfaceType(p.type)) return true;
    return false;
}

bool isStepCurve(const StepEntity& e)
{
    if (!e.isComplex()) return isCurveType(e.type);
    // Surfaces are ruled out first, so that one entity never counts as both and the partials below
    // only decide between a curve and nothing.
    if (isStepBoundedSurface(e)) return false;
    for (const StepPartial& p : e.partials)
        if (isCurveType(p.type)) return true;
    return false;
}

// Pays for one visit; false tells the caller to stop. A budget of 3 lets three visits pass and
// fails the fourth. This bounds models whose few entities expand to a huge tree because groups
// share the same children.
bool StepShapeBuilder::chargeVisit()
{
    if (budgetSpent()) return false;
    if (--visitBudget < 0) {
        budgetMessage = QStringLiteral("The STEP model expands beyond the supported size (too many nested placements)");
        return false;
    }
    // The mask lets the callback run once in 4096 visits, which keeps its cost out of the inner
    // loops. An item is visited again for each placement, so the first number can exceed the
    // entity count given as the second. A cancel is stored as a budget message, so the walk
    // unwinds the same way as for a spent budget.
    if (progress && (++visitsMade_ & 0xfff) == 0 && !progress(visitsMade_, qint64(store.entities.size()))) {
        budgetMessage = QStringLiteral("Cancelled");
        return false;
    }
    return true;
}

// Reaching the budget exactly is allowed: with a budget of 100 and 98 vertices held, 2 more pass
// and 3 do not. Callers that cannot know the size before tessellating pass 0, which stops them
// only once the total is already over the budget.
bool StepShapeBuilder::overVertexBudget(qsizetype more)
{
    if (budgetSpent()) return true;
    const qsizetype total = (mesh.points.size() + mesh.lineVertices.size() + mesh.meshVertices.size()) / 3;
    if (more < 0 || total + more > vertexBudget) {
        budgetMessage = QStringLiteral("The STEP model expands beyond %1 vertices").arg(vertexBudget);
        return true;
    }
    return false;
}

void StepShapeBuilder::collectStyles()
{
    collectStyledItems(store, styledColours);
    // An over-riding style replaces the plain style of its item, whatever the order in the file.
    collectStyledItems(store, styledColours, "OVER_RIDING_STYLED_ITEM");
    hasStyles = !styledColours.empty();
}

// Looks for a colour from the nearest source outwards: the item's own style, then that of the
// fallback entity, such as the surface under a face, then the colour inherited from the enclosing
// group. A negative fallback id means there is none.
CadColour itemColour(const StepShapeBuilder& builder, std::int32_t itemId, std::int32_t fallbackId)
{
    auto it = builder.styledColours.find(itemId);
    if (it != builder.styledColours.end()) return it->second;
    if (fallbackId >= 0) {
        it = builder.styledColours.find(fallbackId);
        if (it != builder.styledColours.end()) return it->second;
    }
    return builder.currentColour;
}

// The first three numbers count vertices, the last counts single indices. Taking geometry back
// therefore resizes the vertex arrays to three times the start but the index array to the start
// itself.
StepShapeBuilder::Starts StepShapeBuilder::starts() const
{
    return {mesh.points.size() / 3, mesh.lineVertices.size() / 3, mesh.meshVertices.size() / 3,
            mesh.triangleIndices.size()};
}

namespace {

bool allFinite(const QVector<float>& v, qsizetype fromVertex)
{
    const float* d = v.constData();
    for (qsizetype i = 3 * fromVertex, n = v.size(); i < n; ++i)
        if (!std::isfinite(d[i])) return false;
    return true;
}

}  // namespace

// The common last step of the methods that append geometry. Whatever lies behind `s` is taken to
// belong to this item, so nothing else may be appended between starts() and this call. The
// transform comes before the finite check, so coordinates that overflow while being placed are
// caught too.
void StepShapeBuilder::emitSince(const Starts& s, const CadTransform& t, CadColour colour, std::int32_t anchorId,
                                 int anchorKind)
{
    // Most parts sit where the file writes them; their vertices need no second pass.
    if (!isIdentity(t)) transformNewElements(mesh, s.points, s.lines, s.meshVertices, t);
    // One point at infinity would make the whole model's extent infinite: the item is left out.
    if (!allFinite(mesh.points, s.points) || !allFinite(mesh.lineVertices, s.lines) ||
        !allFinite(mesh.meshVertices, s.meshVertices)) {
        mesh.points.resize(3 * s.points);
        mesh.lineVertices.resize(3 * s.lines);
        mesh.meshVertices.resize(3 * s.meshVertices);
        // The indices have to go together with the vertices, or the remaining triangles would
        // point past the end of the array or at the next item's vertices.
        mesh.triangleIndices.resize(s.triangleIndices);
        unreadItems.insert(anchorId);
        return;
    }
    colourNewElements(mesh, s.points, s.lines, s.meshVertices, colour, hasStyles);
    // Without a set of anchored items each item gets an anchor; with one, only its members do. The
    // anchor is taken after placing, and an item placed several times keeps that of its last
    // placement.
    if (anchoredItems && !anchoredItems->count(anchorId)) return;
    const QVector<float>& own = anchorKind == AnchorMesh ? mesh.meshVertices
                                : anchorKind == AnchorLines ? mesh.lineVertices
                                                            : mesh.points;
    const qsizetype start = anchorKind == AnchorMesh ? s.meshVertices : anchorKind == AnchorLines ? s.lines : s.points;
    itemAnchors[anchorId] = centroidSince(own, start);
}

// Remembers where the part begins in each array; endPart turns that into counts. Parts do not
// nest: beginning another one before endPart discards the open one, though its geometry stays in
// the mesh.
void StepShapeBuilder::beginPart(const QString& name)
{
    openPart_ = CadPart();
    openPart_.name = name;
    openPart_.pointStart = std::uint64_t(mesh.points.size() / 3);
    openPart_.lineVertexStart = std::uint64_t(mesh.lineVertices.size() / 3);
    openPart_.meshVertexStart = std::uint64_t(mesh.meshVertices.size() / 3);
    openPart_.triangleIndexStart = std::uint64_t(mesh.triangleIndices.size());
    partOpen_ = true;
}

void StepShapeBuilder::addRepresentationItems(std::int32_t representationId, const CadTransform& transform)
{
    const CadColour saved = currentColour;
    const auto it = styledColours.find(representationId);
    // A representation without a style starts from the default colour, not from whatever colour
    // was current in the caller.
    currentColour = it != styledColours.end() ? it->second : CadColour();
    addItemList(representationId, transform, 0);
    currentColour = saved;
}

// Counts are the growth since beginPart: a part that started at vertex 12 and ends at 20 holds 8.
// Without an open part the call does nothing, and a part that gained no vertices is not listed.
void StepShapeBuilder::endPart()
{
    if (!partOpen_) return;
    partOpen_ = false;
    CadPart& p = openPart_;
    p.pointCount = std::uint64_t(mesh.points.size() / 3) - p.pointStart;
    p.lineVertexCount = std::uint64_t(mesh.lineVertices.size() / 3) - p.lineVertexStart;
    p.meshVertexCount = std::uint64_t(mesh.meshVertices.size() / 3) - p.meshVertexStart;
    p.triangleIndexCount = std::uint64_t(mesh.triangleIndices.size()) - p.triangleIndexStart;
    if (p.pointCount || p.lineVertexCount || p.meshVertexCount) mesh.parts.append(p);
}

void StepShapeBuilder::addRootRepresentation(std::int32_t representationId, const CadTransform& transform,
                                             const QString& name)
{
    beginPart(name);
    addRepresentationItems(representationId, transform);
    endPart();
}

// Walks the items of a representation, which follow its name as the second parameter. Both root
// and mapped representations come through here, so an item reached along two paths at the same
// place is dropped before it costs a visit.
void StepShapeBuilder::addItemList(std::int32_t entityId, const CadTransform& transform, int depth)
{
    if (depth + 1 > kMaxDepth) return;  // the items would be too deep to be read
    const StepEntity* e = store.entity(entityId);
    if (!e) return;
    const StepParam* items = listParam(*e, 1);
    if (!items) return;
    for (const StepParam& item : items->items) {
        if (budgetSpent()) return;
        if (!firstPlacement(stepRef(item), transform)) continue;
        addRepresentationItem(stepRef(item), transform, depth + 1);
    }
}

// True the first time an item is met at a placement. References that lead nowhere pass as new,
// since they would otherwise share one key; addRepresentationItem turns them away.
bool StepShapeBuilder::firstPlacement(std::int32_t itemId, const CadTransform& transform)
{
    if (itemId < 0) return true;
    // Placements composed along different paths differ in their last bits: compared to a
    // billionth of the axes and a millionth of a file unit of the origin.
    PlacementKey key;
    // The clamps keep the scaled values inside 64 bits: 1e6 times 1e9 is 1e15, and 1e12 times 1e6
    // is 1e18, below the limit of about 9.2e18. An origin of 25.4 and one of 25.4000000001 both
    // round to 25400000 and count as the same place.
    for (int k = 0; k < 9; ++k) key[std::size_t(k)] = std::llround(std::clamp(transform.matrix[k], -1e6, 1e6) * 1e9);
    for (int k = 0; k < 3; ++k)
        key[std::size_t(9 + k)] = std::llround(std::clamp(transform.translation[k], -1e12, 1e12) * 1e6);
    key[12] = itemId;
    return placedItems_.insert(key).second;
}

std::size_t StepShapeBuilder::PlacementKeyHash::operator()(const PlacementKey& k) const
{
    // Every value mixed through all 64 bits (splitmix64), so that keys differing in any bit spread.
    std::uint64_t h = 0;
    for (long long v : k) {
        // Feeding the previous result into each step makes the order of the values count, so
        // swapped coordinates give different hashes. The added constant keeps a run of zeros,
        // common in unrotated placements, from staying zero.
        std::uint64_t z = h + std::uint64_t(v) + 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        h = z ^ (z >> 31);
    }
    return std::size_t(h);
}

void StepShapeBuilder::addShell(std::int32_t shellId, const CadTransform& transform, int depth)
{
    // Unwraps oriented shells until the shell that lists the faces is reached. Each step raises
    // the depth and pays a visit, so a shell that refers back to itself ends at kMaxDepth.
    while (depth <= kMaxDepth) {
        if (!chargeVisit()) return;
        const StepEntity* e = store.entity(shellId);
        if (!e || e->params.size() < 2) return;
        if (e->type == "ORIENTED_CLOSED_SHELL" || e->type == "ORIENTED_OPEN_SHELL") {
            if (e->params.size() < 3) return;
            shellId = stepRef(e->params[2]);
            ++depth;
            continue;
        }
        if (e->type != "CLOSED_SHELL" && e->type != "OPEN_SHELL") return;
        const StepParam* faces = listParam(*e, 1);
        if (!faces) return;
        const CadColour saved = currentColour;
        const auto it = styledColours.find(shellId);
        if (it != styledColours.end()) currentColour = it->second;
        for (const StepParam& f : faces->items) {
            // Leaves by break, not return, so that the colour below is put back even when the
            // budget runs out among the faces.
            if (budgetSpent()) break;
            addRepresentationItem(stepRef(f), transform, depth + 1);
        }
        currentColour = saved;
        return;
    }
}

// Chooses the method for an item by its type; a type without a branch draws nothing and is not
// reported. Recursion passes depth + 1, which ends cyclic references at kMaxDepth.
void StepShapeBuilder::addRepresentationItem(std::int32_t itemId, const CadTransform& transform, int depth)
{
    if (itemId < 0 || depth > kMaxDepth) return;
    const StepEntity* e = store.entity(itemId);
    if (!e || !chargeVisit()) return;
    const QByteArray& type = e->type;

    // The style of a solid or group colours the faces and sets under it that have none of their own.
    const CadColour saved = currentColour;
    // Puts the colour back on every way out, including the early returns in the branches below.
    // Without it the style of one item would leak into its siblings.
    struct Restore {
        CadColour& target;
        CadColour value;
        ~Restore() { target = value; }
    } restore{currentColour, saved};
    const auto styled = styledColours.find(itemId);
    if (styled != styledColours.end()) currentColour = styled->second;

    if (type == "ADVANCED_FACE" || type == "FACE_SURFACE") {
        addFace(itemId, transform);
    } else if (isOneOf(type, {"TRIANGULATED_FACE_SET", "TRIANGULATED_SURFACE_SET", "TRIANGULATED_FACE",
                              "COMPLEX_TRIANGULATED_SURFACE_SET", "COMPLEX_TRIANGULATED_FACE"})) {
        addTriangulatedSet(itemId, transform);
    } else if (isOneOf(type, {"MANIFOLD_SOLID_BREP", "BREP_WITH_VOIDS", "FACETED_BREP"})) {
        if (e->params.size() < 2) return;
        addShell(stepRef(e->params[1]), transform, depth + 1);
        if (type == "BREP_WITH_VOIDS") {
            if (const StepParam* voids = listParam(*e, 2))
                for (const StepParam& v : voids->items) addShell(stepRef(v), transform, depth + 1);
        }
    } else if (isOneOf(type, {"SHELL_BASED_SURFACE_MODEL", "EDGE_BASED_SURFACE_MODEL", "EDGE_BASED_WIREFRAME_MODEL"})) {
        const StepParam* list = listParam(*e, 1);
        if (!list) return;
        for (const StepParam& p : list->items) {
            const StepEntity* child = store.entity(stepRef(p));
            if (!child) continue;
            // A connected edge set does not end in _SHELL and so goes back through the dispatcher
            // to its own branch. `p.ref` can be read directly, because the lookup of the child has
            // just succeeded through it.
            if (child->type.endsWith("_SHELL")) addShell(p.ref, transform, depth + 1);
            else addRepresentationItem(p.ref, transform, depth + 1);
        }
    } else if (isOneOf(type, {"CLOSED_SHELL", "OPEN_SHELL", "ORIENTED_CLOSED_SHELL", "ORIENTED_OPEN_SHELL"})) {
        addShell(itemId, transform, depth + 1);
    } else if (isOneOf(type, {"TESSELLATED_SOLID", "TESSELLATED_SHELL", "TESSELLATED_GEOMETRIC_SET"})) {
        addTessellatedGroup(*e, transform, depth);
    } else if (type == "CONNECTED_EDGE_SET") {
        if (const StepParam* list = listParam(*e, 1))
            for (const StepParam& p : list->items) addEdge(stepRef(p), transform);
    } else if (type == "GEOMETRIC_CURVE_SET") {
        if (const StepParam* list = listParam(*e, 1))
            for (const StepParam& p : list->items) addCurve(stepRef(p), transform);
    } else if (type == "GEOMETRIC_SET") {
        const StepParam* list = listParam(*e, 1);
        if (!list) return;
        for (const StepParam& p : list->items) {
            const StepEntity* child = store.entity(stepRef(p));
            if (!child) continue;
            // The order matters: points and bounded surfaces are picked out before curves, and the
            // rest goes to the dispatcher. A PLANE in the set ends there without drawing anything,
            // having no branch.
            if (child->type == "CARTESIAN_POINT" || child->type == "VERTEX_POINT") addPoint(p.ref, transform);
            else if (isStepBoundedSurface(*child)) addSurface(p.ref, transform);
            else if (isStepCurve(*child)) addCurve(p.ref, transform);
            else addRepresentationItem(p.ref, transform, depth + 1);
        }
    } else if (isStepBoundedSurface(*e)) {
        addSurface(itemId, transform);
    } else if (type == "MAPPED_ITEM") {
        addMappedItem(itemId, *e, transform, depth);
    } else if (type == "POLYLINE") {
        // Of the plain curves only a POLYLINE is drawn when listed directly; a CIRCLE, for
        // example, is drawn as a member of a set.
        addCurve(itemId, transform);
    } else if (type == "CARTESIAN_POINT" || type == "VERTEX_POINT") {
        addPoint(itemId, transform);
    }
}

void StepShapeBuilder::addTessellatedGroup(const StepEntity& group, const CadTransform& transform, int depth)
{
    const StepParam* list = listParam(group, 1);
    if (!list) return;
    for (const StepParam& p : list->items) {
        if (budgetSpent()) return;
        addRepresentationItem(stepRef(p), transform, depth + 1);
    }
}

// Places a whole representation again at another spot. The item names the map and the target; the
// map names the origin and the representation it stands for.
void StepShapeBuilder::addMappedItem(std::int32_t itemId, const StepEntity& item, const CadTransform& transform, int depth)
{
    if (item.params.size() < 3) return;
    const StepEntity* map = store.entity(stepRef(item.params[1]));
    if (!map || map->params.size() < 2) return;
    CadTransform origin, target;
    const std::int32_t represented = stepRef(map->params[1]);
    // The target is a placement or a transformation operator (which may scale); a map that
    // cannot be placed is left out and counted, not drawn where it does not belong.
    if (!placementMatrix(store, stepRef(map->params[0]), origin) ||
        (!placementMatrix(store, stepRef(item.params[2]), target) &&
         !transformationOperatorMatrix(store, stepRef(item.params[2]), target))) {
        if (store.entity(represented)) {
            mappedRepresentations.insert(represented);
            unreadItems.insert(itemId);
        }
        return;
    }
    if (!store.entity(represented)) return;
    mappedRepresentations.insert(represented);
    // A representation that maps itself, directly or through others, is drawn once on the path.
    if (!mappingPath_.insert(represented).second) return;
    // Takes a point out of the origin's frame, into the target's and then into the parent's. With
    // an unrotated origin at x = 10 and target at x = 100, a point at 12 becomes 2 and then 102.
    // The origin has to be a plain placement because the inverse used here holds for rigid
    // transforms only.
    const CadTransform m = composeTransforms(transform, composeTransforms(target, invertRigidTransform(origin)));
    const CadColour saved = currentColour;
    const auto it = styledColours.find(represented);
    // A style on the representation wins over one on the mapped item, which addRepresentationItem
    // has already made current.
    if (it != styledColours.end()) currentColour = it->second;
    addItemList(represented, m, depth + 1);
    currentColour = saved;
    // Only the path being expanded is blocked. Once it is done, the next mapped item can place the
    // same representation elsewhere, as with a bolt used ten times.
    mappingPath_.erase(represented);
}

void StepShapeBuilder::addFace(std::int32_t itemId, const CadTransform& transform)
{
    const StepEntity* e = store.entity(itemId);
    if (!e || overVertexBudget(0)) return;
    std::int32_t surface = -1;
    if ((e->type == "ADVANCED_FACE" || e->type == "FACE_SURFACE") && e->params.size() >= 3)
        surface = stepRef(e->params[2]);
    const CadColour colour = itemColour(*this, itemId, surface);
    const Starts s = starts();
    tessellateStepFace(store, itemId, mesh, &faceEdges);
    // Success is judged by new triangles alone. A face that gave none is recorded as unread and
    // its vertices are removed, so the next item starts on a clean end of the array.
    if (mesh.triangleIndices.size() == s.triangleIndices) {
        mesh.meshVertices.resize(3 * s.meshVertices);  // vertices without a triangle draw nothing
        unreadFaces.insert(itemId);
        return;
    }
    emitSince(s, transform, colour, itemId, AnchorMesh);
}

// Draws a surface that has no face around it by building the loops a face would have supplied. For
// surfaces other than CURVE_BOUNDED_SURFACE the loops stay empty.
void StepShapeBuilder::addSurface(std::int32_t itemId, const CadTransform& transform)
{
    const StepEntity* e = store.entity(itemId);
    if (!e || overVertexBudget(0)) return;
    StepFaceLoops loops;
    loops.surfaceId = itemId;
    const StepEntity* surface = e;
    if (e->type == "CURVE_BOUNDED_SURFACE" && e->params.size() >= 3) {
        // Its boundaries as the loops of a face on the basis surface, the largest outside.
        loops.surfaceId = stepRef(e->params[1]);
        surface = store.entity(loops.surfaceId);
        if (e->params[2].kind == StepParamKind::List)
            for (const StepParam& b : e->params[2].items) {
                CadPolyline line = sampleStepCurve(store, stepRef(b), 0);
                // Fewer than three points enclose no area. The skip comes before all three pushes,
                // which keeps loops, orientation and ids the same length.
                if (line.size() < 3) continue;
                loops.loops.push_back(std::move(line));
                loops.orientation.push_back(true);
                loops.loopIds.push_back(-1);
            }
        std::size_t outer = 0;
        // Measures a loop by the diagonal of its bounding box, so one spanning 3 by 4 counts as 5.
        // A loop that surrounds the holes has the largest box.
        auto extent = [](const CadPolyline& l) {
            CadVec3 lo = l[0], hi = l[0];
            for (const CadVec3& q : l) {
                lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
                hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
            }
            return length(hi - lo);
        };
        for (std::size_t k = 1; k < loops.loops.size(); ++k)
            if (extent(loops.loops[k]) > extent(loops.loops[outer])) outer = k;
        // Only the loops are swapped, which is enough because each entry has the same orientation
        // and id. If those ever differ, they must be swapped along.
        if (outer > 0) std::swap(loops.loops[0], loops.loops[outer]);
    }
    // A rectangular trimmed surface stands for its basis; trimmed by loops the basis is cut anyway,
    // without them a B-spline basis is drawn over its own range.
    for (int guard = 0; surface && surface->type == "RECTANGULAR_TRIMMED_SURFACE" && guard < 8; ++guard) {
        if (surface->params.size() < 2) return;
        loops.surfaceId = stepRef(surface->params[1]);
        surface = store.entity(loops.surfaceId);
    }
    if (!surface) return;
    const Starts s = starts();
    tessellateStepSurfaceLoops(store, *surface, loops, mesh);
    if (mesh.triangleIndices.size() == s.triangleIndices) {
        mesh.meshVertices.resize(3 * s.meshVertices);
        unreadFaces.insert(itemId);
        return;
    }
    emitSince(s, transform, itemColour(*this, itemId, loops.surfaceId), itemId, AnchorMesh);
}

void StepShapeBuilder::addTriangulatedSet(std::int32_t itemId, const CadTransform& transform)
{
    const StepEntity* e = store.entity(itemId);
    if (!e || e->params.size() < 5) return;
    const StepEntity* coordinates = store.entity(stepRef(e->params[1]));
    if (!coordinates) return;
    if (coordinates->type == "COORDINATES_LIST") {
        addComplexTriangulatedSet(itemId, *e, transform);
        return;
    }
    // Vertices given as a list of CARTESIAN_POINTs, triangles in the fifth parameter.
    std::vector<CadVec3> vertices;
    if (const StepParam* list = listParam(*coordinates, 1)) {
        for (const StepParam& p : list->items)
            if (const CadVec3* v = store.points.find(stepRef(p))) vertices.push_back(*v);
    }
    const StepParam* triangles = listParam(*e, 4);
    if (vertices.empty() || !triangles) return;
    if (overVertexBudget(qsizetype(vertices.size()))) return;
    const Starts s = starts();
    // Mesh indices count from the start of the whole array, so the set's own numbers are shifted:
    // with 100 vertices already present, the triple 1, 2, 3 becomes 100, 101, 102.
    const std::uint32_t base = std::uint32_t(s.meshVertices);
    for (const CadVec3& v : vertices) mesh.meshVertices.append({v.x, v.y, v.z});
    const int n = int(vertices.size());
    for (const StepParam& t : triangles->items) {
        if (t.kind != StepParamKind::List || t.items.size() < 3) continue;
        int c[3];
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) ok = cornerIndex(t.items[std::size_t(k)], n, c[k]);
        if (ok) mesh.triangleIndices.append({base + std::uint32_t(c[0]), base + std::uint32_t(c[1]), base + std::uint32_t(c[2])});
    }
    emitSince(s, transform, itemColour(*this, itemId, -1), itemId, AnchorMesh);
}

// The tessellated items of ISO 10303-42: a COORDINATES_LIST (name, count, point triples), an
// optional index list into it, and triangles as triples or, for the complex kinds, as strips
// and fans. The index list and the triangle lists are the last parameters of every kind.
void StepShapeBuilder::addComplexTriangulatedSet(std::int32_t itemId, const StepEntity& set, const CadTransform& transform)
{
    const StepEntity* coordinates = store.entity(stepRef(set.params[1]));
    const StepParam* coords = coordinates ? listParam(*coordinates, 2) : nullptr;
    if (!coords || coords->items.empty()) return;
    const bool complexKind = set.type.startsWith("COMPLEX_");
    const std::size_t count = set.params.size();
    if (count < (complexKind ? 7u : 6u)) return;
    // Counted from the end, because the kinds differ in what stands before. With 7 parameters a
    // complex set has its index list at 4, strips at 5 and fans at 6; a plain one with 6 has the
    // index list at 4 and triangles at 5.
    const StepParam& indexParam = set.params[count - (complexKind ? 3 : 2)];
    const std::vector<int> pnindex = stepParamInts(indexParam);
    const int pointCount = int(coords->items.size());

    // The points the triangles number: the index list's points, or every coordinate.
    std::vector<CadVec3> vertices;
    // With an index list of 5, 7, 9 the triangle 1, 2, 3 uses the coordinates 5, 7 and 9. Without
    // one, triangles number the coordinates directly. Corners are later checked against the size
    // of this vertex list, not of the coordinate list.
    if (!pnindex.empty()) {
        vertices.reserve(pnindex.size());
        for (int i : pnindex) {
            if (i < 1 || i > pointCount) return;  // a set that names a missing point is unreadable
            vertices.push_back(stepParamVec3(coords->items[std::size_t(i - 1)]));
        }
    } else {
        vertices.reserve(coords->items.size());
        for (const StepParam& p : coords->items) vertices.push_back(stepParamVec3(p));
    }
    if (overVertexBudget(qsizetype(vertices.size()))) return;
    const int n = int(vertices.size());
    const Starts s = starts();
    const std::uint32_t base = std::uint32_t(s.meshVertices);
    for (const CadVec3& v : vertices) mesh.meshVertices.append({v.x, v.y, v.z});
    auto corner = [&](const StepParam& p, int& out) { return cornerIndex(p, n, out); };
    auto triangle = [&](int a, int b, int c) {
        if (a == b || b == c || a == c) return;  // strips repeat points to turn; those add nothing
        mesh.triangleIndices.append({base + std::uint32_t(a), base + std::uint32_t(b), base + std::uint32_t(c)});
    };
    if (!complexKind) {
        const StepParam& triangles = set.params[count - 1];
        if (triangles.kind == StepParamKind::List)
            for (const StepParam& t : triangles.items) {
                if (t.kind != StepParamKind::List || t.items.size() < 3) continue;
                int c[3];
                if (corner(t.items[0], c[0]) && corner(t.items[1], c[1]) && corner(t.items[2], c[2])) triangle(c[0], c[1], c[2]);
            }
    } else {
        const StepParam& strips = set.params[count - 2];
        const StepParam& fans = set.params[count - 1];
        std::vector<int> run;
        auto readRun = [&](const StepParam& list) {
            run.clear();
            if (list.kind != StepParamKind::List) return;
            for (const StepParam& p : list.items) {
                int i = 0;
                // One bad corner drops the whole run. Leaving out just that point would join the
                // wrong neighbours and, in a strip, flip the winding of the triangles after it.
                if (!corner(p, i)) {
                    run.clear();
                    return;
                }
                run.push_back(i);
            }
        };
        if (strips.kind == StepParamKind::List)
            for (const StepParam& strip : strips.items) {
                readRun(strip);
                for (std::size_t k = 0; k + 2 < run.size(); ++k) {
                    // Every second triangle swaps its first two corners to keep one winding: the
                    // strip 0, 1, 2, 3 gives 0, 1, 2 and then 2, 1, 3. Writing the bound as k + 2
                    // avoids an unsigned underflow for an empty run.
                    if (k % 2 == 0) triangle(run[k], run[k + 1], run[k + 2]);
                    else triangle(run[k + 1], run[k], run[k + 2]);
                }
            }
        if (fans.kind == StepParamKind::List)
            for (const StepParam& fan : fans.items) {
                readRun(fan);
                // Each triangle shares the first point: the fan 0, 1, 2, 3 gives 0, 1, 2 and 0, 2,
                // 3.
                for (std::size_t k = 1; k + 1 < run.size(); ++k) triangle(run[0], run[k], run[k + 1]);
            }
    }
    emitSince(s, transform, itemColour(*this, itemId, -1), itemId, AnchorMesh);
}

void StepShapeBuilder::addEdge(std::int32_t itemId, const CadTransform& transform)
{
    const StepEntity* e = store.entity(itemId);
    if (!e || overVertexBudget(0)) return;
    std::int32_t edgeId = itemId;
    if (e->type == "ORIENTED_EDGE") {
        if (e->params.empty()) return;
        edgeId = stepRef(e->params.size() >= 4 ? e->params[3] : e->params[0]);
    }
    // faceEdges is the set addFace hands to the face tessellation. An edge found in it is left out
    // here, so faces have to be added before the wireframe for this to take effect.
    if (edgeId < 0 || faceEdges.count(edgeId)) return;
    const StepEntity* edge = store.entity(edgeId);
    if (!edge || edge->type != "EDGE_CURVE") return;
    const CadPolyline line = sampleEdgeCurve(store, edgeId);
    if (line.size() < 2) return;
    const Starts s = starts();
    appendPolylineSegments(mesh, line);
    // Style and anchor go by the edge curve, not by the oriented edge that may have led to it.
    emitSince(s, transform, itemColour(*this, edgeId, -1), edgeId, AnchorLines);
}

void StepShapeBuilder::addCurve(std::int32_t itemId, const CadTransform& transform)
{
    const StepEntity* e = store.entity(itemId);
    if (!e || overVertexBudget(0)) return;
    CadPolyline line;
    // A polyline's points are taken from the store as they are; other curves are sampled. Either
    // way a line needs two points to form a segment.
    if (e->type == "POLYLINE" && e->params.size() >= 2 && e->params[1].kind == StepParamKind::List) {
        for (const StepParam& p : e->params[1].items)
            if (const CadVec3* v = store.points.find(stepRef(p))) line.push_back(*v);
    } else {
        line = sampleStepCurve(store, itemId, 0);
    }
    if (line.size() < 2) return;
    const Starts s = starts();
    appendPolylineSegments(mesh, line);
    emitSince(s, transform, itemColour(*this, itemId, -1), itemId, AnchorLines);
}

void StepShapeBuilder::addPoint(std::int32_t itemId, const CadTransform& transform)
{
    // The position comes from the store's point tables, not from the entity's parameters, and an
    // id in neither table adds nothing. The size is known here, so the budget is asked for exactly
    // one vertex.
    CadVec3 p;
    if (const CadVec3* c = store.points.find(itemId)) p = *c;
    else if (const CadVec3* v = store.vertexPoints.find(itemId)) p = *v;
    else return;
    if (overVertexBudget(1)) return;
    const Starts s = starts();
    mesh.points.append({p.x, p.y, p.z});
    emitSince(s, transform, itemColour(*this, itemId, -1), itemId, AnchorPoints);
}
