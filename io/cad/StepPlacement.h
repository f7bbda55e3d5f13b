#pragma once

// Coordinate systems of a STEP file (AXIS2_PLACEMENT_3D) and the transforms made from them.

#include "io/cad/CadGeometry.h"
#include "io/cad/CadTransform.h"
#include "io/cad/StepStore.h"

// Origin, unit z axis and unit x axis of an AXIS2_PLACEMENT_3D. z is the axis ((0, 0, 1) when it
// is missing or without length); x is ref_direction projected onto the plane normal to z, or, when
// ref_direction is missing or parallel to z, the projection of (1, 0, 0) ((0, 1, 0) when z lies
// along x). False when the entity is not such a placement or its location is not a known point.
bool axis2Placement(const StepStore& store, std::int32_t id, CadVec3& origin, CadVec3& zAxis, CadVec3& xAxis);

// The placement as a transform: columns x, z x x, z; translation the origin.
bool placementMatrix(const StepStore& store, std::int32_t id, CadTransform& out);

// A CARTESIAN_TRANSFORMATION_OPERATOR_3D (simple or complex instance) as a transform: its base
// axes, each scaled by its scale (1 when not given), as columns, its local origin as translation.
bool transformationOperatorMatrix(const StepStore& store, std::int32_t id, CadTransform& out);
