#pragma once

#include "scene/SceneRecords.h"

#include <QVector3D>

// An axis normalised when it is longer than 1e-9, else the given world axis.
QVector3D frameAxisOr(const QVector3D& axis, const QVector3D& worldAxis);

// Coordinates of a scene point in a frame: (p - origin) on the frame's normalised axes; the point
// unchanged without a frame.
QVector3D worldToFrame(const Frame* frame, const QVector3D& point);
