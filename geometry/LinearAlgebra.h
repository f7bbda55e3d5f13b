#pragma once

#include "scene/PointCloud.h"

#include <QVector>
#include <QVector3D>
#include <array>
#include <cstdint>

// The numerical floor of the kernel. Points are floats; sums, matrices, the eigen-solver and the
// solvers are double. Matrices are row-major (entry (r, c) at 3r + c). No function throws; the
// solvers report a singular system by returning false and work in the caller's arrays.

using Mat3 = std::array<double, 9>;
using Vec3d = std::array<double, 3>;

QVector3D crossProduct(const QVector3D& a, const QVector3D& b);

struct CentroidCovariance {
    Vec3d centroid{{0.0, 0.0, 0.0}};
    Mat3 covariance{};
    std::uint64_t count = 0;
};
// Two passes: double centroid, then the covariance about it (divided by n). Needs >= 1 point.
CentroidCovariance computeCentroidCovariance(const PointCloud& cloud);
// Same over a raw x,y,z float array of `count` points (callers that hold subsets).
CentroidCovariance computeCentroidCovariance(const float* xyz, std::uint64_t count);

struct EigenDecomposition {
    Mat3 vectors{};  // column k belongs to values[k]
    Vec3d values{{0.0, 0.0, 0.0}};
};
// Classical Jacobi with the largest-pivot rule, threshold 1e-12, at most 64 rotations; unsorted.
EigenDecomposition jacobiEigen3(const Mat3& a);

// Gauss-Jordan for n in 0..4 with a row stride of 4 doubles; pivot threshold 1e-12.
bool solveLinearSmall(int n, double* a, double* b, double* out);
// Forward elimination and back substitution; the solution replaces `b`. Threshold 1e-12.
bool solveLinear5(double* a, double* b);
// As solveLinear5 with the solution in `out`. Threshold 1e-12.
bool solveLinear5Dense(double* a, double* b, double* out);
// 6x6 with the solution in `out`. Threshold 1e-14.
bool solveLinear6(double* a, double* b, double* out);
// n x n matrix with three right-hand sides per row (x, y, z); solutions replace `rhs`.
bool solveDenseSystem(double* a, int n, double* rhs);

// Two unit vectors spanning the plane with unit normal n (zero for a zero normal).
void makeOrthonormalBasis(const QVector3D& n, QVector3D& u, QVector3D& v);

struct PrincipalAxes {
    QVector3D centroid;  // single-precision mean
    Mat3 axes{};         // columns: unit axes by decreasing eigenvalue
};
PrincipalAxes principalAxes(const QVector<QVector3D>& points);
