#pragma once

#include "scene/PointCloud.h"

#include <QVector3D>

// Least-squares plane and line by principal components. Only the positions are read; per-point
// distances are single precision, their sums double. Failure leaves `valid` false and every
// other field at its default.

struct PlaneFit {
    bool valid = false;
    QVector3D normal{0.0f, 0.0f, 1.0f};  // unit; the sign is the eigen-solver's
    QVector3D centroid{0.0f, 0.0f, 0.0f};
    float rms = 0.0f;          // of the signed point-to-plane distances
    float maxDistance = 0.0f;  // largest absolute point-to-plane distance
};

struct LineFit {
    bool valid = false;
    QVector3D point{0.0f, 0.0f, 0.0f};  // the centroid
    QVector3D direction{1.0f, 0.0f, 0.0f};
    QVector3D start{0.0f, 0.0f, 0.0f};  // at the smallest projection of the points
    QVector3D end{0.0f, 0.0f, 0.0f};    // at the largest
    float rms = 0.0f;
    float maxDistance = 0.0f;
};

// Needs at least 3 points.
PlaneFit fitPlanePca(const PointCloud& cloud);
// Needs at least 2 points.
LineFit fitLinePca(const PointCloud& cloud);
