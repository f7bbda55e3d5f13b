#pragma once

// Faces on swept STEP surfaces: SURFACE_OF_LINEAR_EXTRUSION (the profile curve moved along a
// vector) and SURFACE_OF_REVOLUTION (the profile turned about an axis). The profile is sampled
// into a polyline; the surface's parameters are the position along it and the distance moved or
// the angle turned, running as the surface's own do, so that the grid winds along its normal.
// The face's loops are found in those parameters point by point and trim a grid over them.
// Returns false, having appended nothing, when the surface or the loops cannot be used (a plane
// swept from a line, for one): the caller then draws the face flat from its boundary.

#include "io/cad/StepFaceTessellation.h"

bool tessellateSweptSurfaceFace(const StepStore& store, const StepEntity& surface, const StepFaceLoops& loops,
                                CadMesh& mesh);
