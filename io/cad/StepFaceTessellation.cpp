#include "io/cad/StepFaceTessellation.h"

#include "io/cad/LoopTriangulation.h"
#include "io/cad/StepCurves.h"
#include "io/cad/StepPlacement.h"
#include "io/cad/StepSurfaceGrids.h"
#include "io/cad/StepSweptSurfaces.h"

#include <algorithm>
#include <cmath>

namespace {

// Points of all loops of one face; what lies beyond is not read (real faces stay far below).
constexpr std::size_t kMaxFacePoints = 1 << 18;

bool isTrue(const StepParam& p) { return !(p.kind == StepParamKind::Enumeration && p.text == "F"); }

// The polygon of one loop, edges in the loop's direction.
bool loopPolygon(const StepStore& store, const StepEntity& loop, CadPolyline& out, bool& seam,
                 std::unordered_set<std::int32_t>* edges, std::size_t budget)
{
    out.clear();
    if (loop.type == "POLY_LOOP") {
        if (loop.params.size() < 2 || loop.params[1].kind != StepParamKind::List) return false;
        for (const StepParam& item : loop.params[1].items) {
            CadVec3 p;
            if (item.kind == StepParamKind::Reference && store.point(item.ref, p)) out.push_back(p);
        }
        return true;
    }
    if (loop.type == "VERTEX_LOOP") {
        if (loop.params.size() < 2) return false;
        const CadVec3* p = store.vertexPoints.find(stepRef(loop.params[1]));
        if (!p) return false;
        out.push_back(*p);
        return true;
    }
    if (loop.type != "EDGE_LOOP" || loop.params.size() < 2 || loop.params[1].kind != StepParamKind::List) return false;
    std::unordered_set<std::int32_t> seen;
    for (const StepParam& item : loop.params[1].items) {
        const StepEntity* oriented = store.entity(stepRef(item));
        if (!oriented || oriented->params.empty()) continue;
        std::int32_t edgeId;
        bool forward = true;
        if (oriented->type == "EDGE_CURVE") {
            edgeId = stepRef(item);
        } else {
            edgeId = stepRef(oriented->params.size() >= 4 ? oriented->params[3] : oriented->params[0]);
            if (oriented->params.size() >= 5) forward = isTrue(oriented->params[4]);
        }
        if (edges && edgeId >= 0) edges->insert(edgeId);
        if (!seen.insert(edgeId).second) seam = true;
        CadPolyline poly = sampleEdgeCurve(store, edgeId);
        // The loop runs the edge against its own direction when the oriented edge says so.
        if (!forward) std::reverse(poly.begin(), poly.end());
        const std::size_t from = out.empty() ? 0 : 1;
        if (out.size() + poly.size() > budget) return false;
        if (poly.size() > from) out.insert(out.end(), poly.begin() + std::ptrdiff_t(from), poly.end());
    }
    return true;
}

float diagonal(const CadPolyline& p)
{
    if (p.empty()) return 0.0f;
    CadVec3 lo = p[0], hi = p[0];
    for (const CadVec3& q : p) {
        lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
        hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
    }
    return length(hi - lo);
}

bool isBSplineSurface(const StepEntity& s)
{
    return s.type.contains("B_SPLINE_SURFACE") || s.type == "BEZIER_SURFACE" ||
           (s.isComplex() && s.hasPart("B_SPLINE_SURFACE"));
}

// The loop's Newell normal: its direction is the side the loop runs counter-clockwise about.
CadVec3 newellNormal(const CadPolyline& p)
{
    double n[3] = {0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < p.size(); ++i) {
        const CadVec3 a = p[i], b = p[(i + 1) % p.size()];
        n[0] += (double(a.y) - b.y) * (double(a.z) + b.z);
        n[1] += (double(a.z) - b.z) * (double(a.x) + b.x);
        n[2] += (double(a.x) - b.x) * (double(a.y) + b.y);
    }
    return {float(n[0]), float(n[1]), float(n[2])};
}

// Turns the triangles appended since `firstIndex` round, so that they face the other way.
void reverseWinding(CadMesh& mesh, qsizetype firstIndex)
{
    std::uint32_t* i = mesh.triangleIndices.data();
    for (qsizetype t = firstIndex; t + 2 < mesh.triangleIndices.size(); t += 3) std::swap(i[t + 1], i[t + 2]);
}

}  // namespace

bool stepFaceLoops(const StepStore& store, std::int32_t faceId, StepFaceLoops& out, const StepEntity*& surface,
                   std::unordered_set<std::int32_t>* edges)
{
    out = StepFaceLoops();
    const StepEntity* face = store.entity(faceId);
    if (!face || (face->type != "ADVANCED_FACE" && face->type != "FACE_SURFACE") || face->params.size() < 4)
        return false;
    out.surfaceId = stepRef(face->params[2]);
    surface = store.entity(out.surfaceId);
    if (!surface) return false;
    out.sameSense = isTrue(face->params[3]);
    if (face->params[1].kind != StepParamKind::List) return true;

    int outer = -1;
    std::size_t points = 0;
    for (const StepParam& b : face->params[1].items) {
        const StepEntity* bound = store.entity(stepRef(b));
        if (!bound || bound->params.size() < 2) continue;
        const StepEntity* loop = store.entity(stepRef(bound->params[1]));
        if (!loop) continue;
        CadPolyline poly;
        if (!loopPolygon(store, *loop, poly, out.seam, edges, kMaxFacePoints - points) || poly.empty()) continue;
        points += poly.size();
        if (bound->type == "FACE_OUTER_BOUND" && outer < 0) outer = int(out.loops.size());
        out.loops.push_back(std::move(poly));
        out.orientation.push_back(bound->params.size() < 3 || isTrue(bound->params[2]));
        out.loopIds.push_back(stepRef(bound->params[1]));
    }
    if (out.loops.empty()) return true;
    out.explicitOuter = outer >= 0;
    if (outer < 0) {
        // Without a FACE_OUTER_BOUND the outer loop is the one that holds the others: the largest.
        outer = 0;
        for (std::size_t k = 1; k < out.loops.size(); ++k)
            if (diagonal(out.loops[k]) > diagonal(out.loops[std::size_t(outer)])) outer = int(k);
    }
    if (outer > 0) {
        std::swap(out.loops[0], out.loops[std::size_t(outer)]);
        const bool o = out.orientation[0];
        out.orientation[0] = out.orientation[std::size_t(outer)];
        out.orientation[std::size_t(outer)] = o;
        std::swap(out.loopIds[0], out.loopIds[std::size_t(outer)]);
    }
    return true;
}

qsizetype stepFaceGridVertices(const StepStore& store, const StepEntity& face)
{
    if ((face.type != "ADVANCED_FACE" && face.type != "FACE_SURFACE") || face.params.size() < 3) return 0;
    const StepEntity* surface = store.entity(stepRef(face.params[2]));
    if (!surface) return 0;
    const QByteArray& t = surface->type;
    qsizetype cells = 0;
    if (t == "CYLINDRICAL_SURFACE" || t == "CONICAL_SURFACE") cells = kMaxAnalyticCellsAround * kMaxCylinderCellsAlong;
    else if (t == "SPHERICAL_SURFACE" || t == "TOROIDAL_SURFACE" || t == "DEGENERATE_TOROIDAL_SURFACE")
        cells = kMaxAnalyticCellsAround * kMaxSphereCellsAlong;
    else if (isBSplineSurface(*surface)) cells = kMaxBSplineCells * kMaxBSplineCells;
    return 4 * cells;
}

void tessellateStepFace(const StepStore& store, std::int32_t faceId, CadMesh& mesh,
                        std::unordered_set<std::int32_t>* edges)
{
    StepFaceLoops loops;
    const StepEntity* surface = nullptr;
    if (!stepFaceLoops(store, faceId, loops, surface, edges)) return;
    tessellateStepSurfaceLoops(store, *surface, loops, mesh);
}

void tessellateStepSurfaceLoops(const StepStore& store, const StepEntity& surfaceEntity, const StepFaceLoops& loops,
                                CadMesh& mesh)
{
    const StepEntity* surface = &surfaceEntity;
    const QByteArray& t = surface->type;
    const qsizetype first = mesh.triangleIndices.size();
    // The grids wind counter-clockwise in (u, v), so they face along the surface normal; the face
    // faces out of the material along it only when same_sense says so.
    bool done = false;
    if (t == "CYLINDRICAL_SURFACE") done = tessellateCylinderFace(store, *surface, loops, mesh);
    else if (t == "CONICAL_SURFACE") done = tessellateConeFace(store, *surface, loops, mesh);
    else if (t == "SPHERICAL_SURFACE") done = tessellateSphereFace(store, *surface, loops, mesh);
    else if (t == "TOROIDAL_SURFACE" || t == "DEGENERATE_TOROIDAL_SURFACE")
        done = tessellateTorusFace(store, *surface, loops, mesh);
    else if (isBSplineSurface(*surface)) done = tessellateStepBSplineSurface(store, *surface, loops, mesh);
    else if (t == "SURFACE_OF_LINEAR_EXTRUSION" || t == "SURFACE_OF_REVOLUTION")
        done = tessellateSweptSurfaceFace(store, *surface, loops, mesh);
    if (done) {
        if (!loops.sameSense) reverseWinding(mesh, first);
        return;
    }
    if (loops.loops.empty()) return;
    std::vector<CadPolyline> holes(loops.loops.begin() + 1, loops.loops.end());
    triangulatePlanarLoops(loops.loops[0], holes, mesh);
    // The triangles face along the outer loop as it was walked. A plane says which way its face
    // faces (its normal, turned round by same_sense); any other face drawn from its boundary faces
    // the side its outer bound runs counter-clockwise about, the bound's orientation counted.
    const CadVec3 walked = newellNormal(loops.loops[0]);
    bool outward = loops.orientation[0];
    CadVec3 origin, normal, xAxis;
    if (t == "PLANE" && surface->params.size() >= 2 && axis2Placement(store, stepRef(surface->params[1]), origin, normal, xAxis))
        outward = (dot(walked, normal) >= 0.0f) == loops.sameSense;
    if (!outward) reverseWinding(mesh, first);
}
