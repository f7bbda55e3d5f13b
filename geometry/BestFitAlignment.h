#pragma once

#include "geometry/PointKdTree.h"
#include "scene/PointCloud.h"

#include <QMatrix4x4>
#include <QVector>
#include <QVector3D>

// Automatic rigid registration of a moving cloud onto a reference: the current pose and the
// principal-axes poses as starts, then iterative closest points with point-to-plane steps
// against the whole reference, far pairs left out. Free functions, no state; the thread count
// changes the speed, never the result.

struct BestFitResult {
    bool valid = false;
    QMatrix4x4 transform;     // moving -> reference
    float rms = 0.0f;         // RMS over the kept pairs of the refined moving points
    float maxDistance = 0.0f; // largest nearest-point distance over every finite moving point
    int iterations = 0;
    float pairedShare = 0.0f; // share (0..1) of the moving points kept as pairs
    bool keptStart = false;   // no pose better than the current one was found: the identity
};

// At most `limit` distinct points in stored order, drawn with the kernel's fixed seed; all
// points when there are no more. A stride over the stored order would line up with the rows of
// gridded and scan-ordered clouds.
QVector<QVector3D> randomSubsamplePoints(const PointCloud& cloud, qsizetype limit = 2000);

// Largest distance from a point of `cloud` mapped by `m` to its nearest reference point (the
// square root of the single-precision squared distance), over every finite mapped point; 0 when
// either is empty. `attainedSquared` is a squared nearest distance that some point of the cloud
// is known to have (0 when none is known): points with a reference point within the running
// maximum are settled without searching for their nearest one, and a split over threads
// cannot change the result.
float largestNearestDistance(const PointCloud& cloud, const QMatrix4x4& m, const PointKdTree& reference,
                             float attainedSquared = 0.0f, int threads = 0);

// The registration: invalid when either cloud has fewer than 3 finite points. Non-finite points
// of either cloud are left out. The result is never scored worse than the current pose: when
// nothing better is found the identity is returned with keptStart set.
BestFitResult bestFitAlignment(const PointCloud& moving, const PointCloud& reference, int threads = 0);
