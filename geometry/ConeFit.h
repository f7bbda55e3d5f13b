#pragma once

#include "scene/PointCloud.h"

#include <QVector3D>

// Least-squares cone through the points: the axis starts on the principal direction along which
// the distance from the axis grows most linearly with the height, then apex, axis tilt and
// half-angle are refined together by damped Gauss-Newton on the orthogonal distance to the
// generator lines (r cos(theta) - h sin(theta)).

struct ConeFit {
    bool valid = false;
    QVector3D apex{0.0f, 0.0f, 0.0f};
    QVector3D axis{0.0f, 0.0f, 1.0f};  // unit, from the apex towards the points (the wide end)
    float halfAngle = 0.0f;            // radians, in [0.001, pi/2 - 0.001]
    float rms = 0.0f;                  // of the residuals over all points
    float maxResidual = 0.0f;          // largest absolute residual
    float minHeight = 0.0f;            // smallest and largest height of a point along the axis
    float maxHeight = 0.0f;
};

// Invalid with fewer than 4 points, when no principal direction shows a radius that changes
// with the height (a flat patch, a cylinder, a line) or when the refined half-angle is held at
// its lower bound of 0.001 (a cylinder with noise: no apex within reach of the points).
ConeFit fitConeSurface(const PointCloud& cloud);

// Seven rings from the apex to the far end of the heights and 48 generators, coloured
// 255/170/0; empty when the points span no height.
PointCloud buildConeVisual(const ConeFit& cone);
