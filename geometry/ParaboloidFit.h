#pragma once

#include "geometry/LinearAlgebra.h"
#include "scene/PointCloud.h"

#include <QVector3D>
#include <array>
#include <cstdint>

// Second-degree height surface z = A x^2 + B x y + C y^2 + D x + E y + F over the plane
// perpendicular to an axis: the axis starts as the best principal axis and is then tilted by a
// damped Newton iteration on finite differences of the height rms.

using QuadricCoefficients = std::array<double, 6>;  // A, B, C, D, E, F

struct AxisQuadric {
    bool valid = false;
    QVector3D axis{0.0f, 0.0f, 1.0f};   // unit w, the frame's z
    QVector3D uAxis{1.0f, 0.0f, 0.0f};  // makeOrthonormalBasis(w)
    QVector3D vAxis{0.0f, 1.0f, 0.0f};
    QuadricCoefficients coefficients{};
    double rms = 0.0;  // of the height residuals over the points used
    double uMin = 0.0, uMax = 0.0, vMin = 0.0, vMax = 0.0;
};

struct ParaboloidFit {
    bool valid = false;
    QVector3D vertex{0.0f, 0.0f, 0.0f};
    QVector3D axis{0.0f, 0.0f, 1.0f};
    QVector3D uAxis{1.0f, 0.0f, 0.0f};
    QVector3D vAxis{0.0f, 1.0f, 0.0f};
    QVector3D origin{0.0f, 0.0f, 0.0f};  // the centroid of the points
    QuadricCoefficients coefficients{};
    double focalLength1 = 0.0;  // 1 / (4 k) of the smaller principal coefficient (0 when k ~ 0)
    double focalLength2 = 0.0;  // of the larger one
    bool elliptic = true;       // principal coefficients of one sign
    float uMin = 0.0f, uMax = 0.0f, vMin = 0.0f, vMax = 0.0f;
    float rms = 0.0f;  // of the approximate orthogonal residuals over all points
    float maxResidual = 0.0f;
};

// Fits the quadric in the frame of `axis` about `origin`, over every ceil(n / maxPoints)-th
// point when maxPoints is not 0 and smaller than n. False (record untouched) below 6 points, for
// an axis shorter than 1e-9 or a singular system.
bool fitParaboloidAlongAxis(const PointCloud& cloud, const Vec3d& origin, const QVector3D& axis,
                            AxisQuadric& out, std::uint64_t maxPoints);

// Needs at least 6 points. A quadric without a vertex (|4 A C - B^2| < 1e-12, the coefficients
// taken at the scale of the points' extent so that the unit does not matter) comes back with
// `valid` false but with its coefficients.
ParaboloidFit fitParaboloidSurface(const PointCloud& cloud);
