#pragma once

// Triangles for the faces of a STEP B-rep (ADVANCED_FACE, FACE_SURFACE): planar faces by ear
// clipping with their holes cut, cylinders, cones, spheres and tori by grids over the angular and
// height or latitude range their loops cover, B-spline surfaces and surfaces of extrusion and
// revolution by a grid in parameter space trimmed by the face's loops, everything else flat from
// its boundary. Every triangle winds counter-clockwise seen from outside the material: along the
// surface's normal when the face's same_sense is .T., against it when .F. Output is a triangle
// soup in file coordinates; the caller transforms and colours it.

#include "io/cad/CadMesh.h"
#include "io/cad/StepStore.h"

#include <unordered_set>

// The loops of one face as polygons in file coordinates.
struct StepFaceLoops {
    std::vector<CadPolyline> loops;  // the outer loop first, then the others
    std::vector<bool> orientation;   // per loop: the bound's orientation flag
    bool seam = false;               // some edge appears twice in one loop
    bool sameSense = true;           // the face's same_sense
    bool explicitOuter = false;      // loop 0 came from a FACE_OUTER_BOUND
    std::vector<std::int32_t> loopIds;  // per loop: the loop entity
    std::int32_t surfaceId = -1;
};

// The mesh vertices a face's grid gives when every cell is a whole quad: a guide for reserving
// room, not a bound (cut cells may give more); 0 for faces drawn from their boundary alone.
qsizetype stepFaceGridVertices(const StepStore& store, const StepEntity& face);

// Appends the triangles of one face; when `edges` is given, every edge met in the face's loops is
// added to it. Nothing is appended for a face that cannot be read.
void tessellateStepFace(const StepStore& store, std::int32_t faceId, CadMesh& mesh,
                        std::unordered_set<std::int32_t>* edges = nullptr);

// Appends the triangles of a surface bounded by loops gathered elsewhere (a face's, or the
// boundaries of a curve-bounded surface); B-spline surfaces without loops are drawn whole.
void tessellateStepSurfaceLoops(const StepStore& store, const StepEntity& surface, const StepFaceLoops& loops,
                                CadMesh& mesh);

// Gathers the loops of a face; false when the face is not an ADVANCED_FACE or FACE_SURFACE with a
// known surface. `surface` receives the surface entity.
bool stepFaceLoops(const StepStore& store, std::int32_t faceId, StepFaceLoops& out, const StepEntity*& surface,
                   std::unordered_set<std::int32_t>* edges = nullptr);
