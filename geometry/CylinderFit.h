#pragma once

#include "scene/PointCloud.h"

#include <QVector>
#include <QVector3D>
#include <array>
#include <cstdint>
#include <vector>

// Least-squares cylinder: several starting axes (the principal axes with the algebraic and the
// RANSAC circle of the projected points, the normals of circles through point triples) are each
// refined by Levenberg-Marquardt on five parameters over all points (on a large cloud, first on
// a fixed draw of its points, where a start that runs into a minimum another start reached is
// dropped there), and the lowest sum of squared radial residuals wins. The refinement is double
// throughout (residuals, steps, parameters); only the record's fields are floats. Outliers are
// the caller's to leave out.

struct CylinderFit {
    bool valid = false;
    QVector3D axisPoint{0.0f, 0.0f, 0.0f};
    QVector3D axisDirection{0.0f, 0.0f, 1.0f};  // unit
    float radius = 0.0f;
    float rms = 0.0f;          // of the radial residuals of all points
    float maxResidual = 0.0f;  // largest absolute radial residual
};

// The frame the five parameters (a, b, alpha, beta, r) are taken against: axis point
// centroid + a e1 + b e2, direction normalise(d0 + alpha e1 + beta e2), radius r.
struct CylinderReference {
    QVector3D d0;  // starting unit direction
    QVector3D e1, e2;  // makeOrthonormalBasis(d0)
    QVector3D centroid;  // of the used points
};

using CylinderParameters = std::array<double, 5>;

// Sum over the points of (distance to the axis - r)^2; 0 for no points.
double cylinderCost(const CylinderReference& reference, const QVector<QVector3D>& points,
                    const CylinderParameters& parameters);

// Refines the axis and radius on the points whose mask byte is not 0 (all points for an empty
// mask). With fewer than 6 such points nothing changes.
void refineCylinderLm(const PointCloud& cloud, const std::vector<std::uint8_t>& inliers,
                      QVector3D& axisPoint, QVector3D& axisDirection, double& radius);

// Needs at least 6 points. Deterministic: the RANSAC and the draw of the points that large clouds
// compare their starts on use the fixed seed; on equal sums the earlier start wins.
CylinderFit fitCylinderRobust(const PointCloud& cloud);
