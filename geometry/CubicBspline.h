#pragma once

#include "scene/PointCloud.h"

#include <QString>
#include <QVector>
#include <QVector3D>

// Least-squares cubic B-splines with clamped uniform knots over [0, 1]. Control points are floats;
// knots, basis values, normal equations and residual sums are double. Knot vectors are rebuilt
// from the control counts on every call. A failed fit leaves the caller's record untouched.

struct CubicBsplineSurface {
    bool valid = false;
    int nu = 0;
    int nv = 0;
    QVector<QVector3D> controlPoints;  // u-index i, v-index j at i * nv + j
    float rms = 0.0f;
    float maxResidual = 0.0f;
};

struct CubicBsplineCurve {
    bool valid = false;
    int controlCount = 0;
    QVector<QVector3D> controlPoints;
    float rms = 0.0f;
    float maxResidual = 0.0f;
};

// n + 4 knots: four 0s, (i - 3) / (n - 3) for 4 <= i < n, four 1s.
QVector<double> clampedUniformKnots(int n);

// The four basis values of control points span - 3 ... span at t (Cox-de Boor); `out` is resized
// to 4.
void cubicBsplineBasis(int span, double t, const QVector<double>& knots, QVector<double>& out);

QVector3D evaluateCubicBsplineSurface(const CubicBsplineSurface& surface, double u, double v);

// One (u, v) pair per point, in point order. Control points that no point reaches are held on
// the plane that best fits the points as a function of (u, v).
bool fitCubicBsplineSurface(const PointCloud& cloud, const QVector<double>& uParams,
                            const QVector<double>& vParams, int nu, int nv,
                            CubicBsplineSurface& out, QString* error = nullptr);

QVector3D evaluateCubicBsplineCurve(const CubicBsplineCurve& curve, double t);

// Chord-length parameters in point order; the control count is clamped to [4, point count].
bool fitCubicBsplineCurve(const PointCloud& cloud, int requestedControlCount,
                          CubicBsplineCurve& out, QString* error = nullptr);
