#pragma once

// An affine map p' = matrix * p + translation, computed in double precision. The matrix is stored
// row by row (entry (r, c) at 3r + c). For a placement its columns are the placement's x, y and z
// axes and the translation is its origin, so the map takes local coordinates to the parent system.
struct CadTransform {
    double matrix[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
    double translation[3] = {0.0, 0.0, 0.0};
};
