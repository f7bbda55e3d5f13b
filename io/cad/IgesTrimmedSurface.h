#pragma once

// Trimmed surfaces of IGES (entity 144) over a rational B-spline surface (128), a plane (108) or
// a surface of revolution (120): the outer boundary limits the surface and inner boundaries cut
// holes. Boundaries are curves on the surface (142): the parameter-space curve where it can be
// used, else the model-space curve mapped onto the surface.

#include "io/cad/CadGeometry.h"
#include "io/cad/CadMesh.h"
#include "io/cad/IgesModel.h"
#include "io/cad/IgesSurfaces.h"

#include <vector>

// Appends the model-space polyline of one boundary (a 142's model-space curve, or the pointer
// itself taken as a curve), in the definition space of the base surface.
void appendIgesBoundaryCurve(const IgesModel& model, int pointer, CadPolyline& points);

// Work left for one file: how many more boundary points may be mapped onto B-spline surfaces. A
// file that points many trimmed surfaces at one long boundary must not make the reader search
// the surface for every point of it each time.
struct IgesTrimBudget {
    long long projections = 0;
};

// The boundary as a loop in the parameter space of a B-spline surface; empty when it yields none.
// `grid` is bsplineProjectionGrid of the surface. `mapped`, when given, tells whether the loop
// was mapped from the model-space curve (its points then all lie inside the surface's range).
CadLoop2 igesBoundaryLoopOnBSpline(const IgesModel& model, int pointer, const BSplineSurface& surface,
                                   const std::vector<CadVec3>& grid, IgesTrimBudget* budget = nullptr,
                                   bool* mapped = nullptr);

// A surface of revolution (120): the generatrix rotated counter-clockwise about the axis from
// the start to the end angle. Parameters: u the angle, v the position along the generatrix
// polyline (0 at its first point, one per segment).
struct IgesRevolution {
    double origin[3] = {0, 0, 0};
    double axis[3] = {0, 0, 1};  // unit
    std::vector<CadVec3> generatrix;
    double startAngle = 0.0, endAngle = 0.0;
};
bool parseIgesRevolution(const IgesModel& model, const IgesParameterList& list, IgesRevolution& surface);
CadVec3 evalIgesRevolution(const IgesRevolution& surface, double angle, double along);
// The loop of a model-space boundary in (angle, along), its angles unwrapped and moved into the
// surface's angle range as far as a whole turn allows.
CadLoop2 igesLoopOnRevolution(const IgesRevolution& surface, const CadPolyline& boundary);

// Tessellates the 144 with that key; false when nothing was added. Boundaries are thinned to a
// few thousand points each. Without a budget the work is not limited further. `complete`, when
// given, is cleared when the surface or one of its boundaries could not be used.
bool tessellateIgesTrimmedSurface(const IgesModel& model, int key, CadMesh& mesh, bool coloursOn,
                                  IgesTrimBudget* budget = nullptr, bool* complete = nullptr);

// True for the base surfaces a trimmed surface can be drawn over: 128, 108, 120.
bool isIgesTrimmableBase(int entityType);

// The model-space boundaries of the 144 with that key (outer, then inner), with its transform and
// its base surface's applied: the edges drawn with the surface, each with its curve's key.
struct IgesEdge {
    int curve = 0;
    CadPolyline points;
};
std::vector<IgesEdge> igesTrimmedSurfaceEdges(const IgesModel& model, int key);
