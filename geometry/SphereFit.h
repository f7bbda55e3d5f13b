#pragma once

#include "scene/PointCloud.h"

#include <QVector3D>
#include <array>

// A fitted sphere, as the residual review of the sphere fit and the session import fill it.
struct SphereFit {
    bool valid = false;
    QVector3D centre{0.0f, 0.0f, 0.0f};
    float radius = 0.0f;
    float rms = 0.0f;          // of the radial residuals
    float maxResidual = 0.0f;  // largest absolute radial residual
};

// Centre x, y, z and radius.
using SphereParameters = std::array<double, 4>;

// Sum over the points of (distance to the centre - radius)^2, in double; 0 for no points.
double sphereResidualSum(const PointCloud& cloud, const SphereParameters& parameters);
