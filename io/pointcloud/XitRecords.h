#pragma once

#include "scene/PointCloud.h"

#include <QString>
#include <QVector>
#include <QVector3D>

// What a session file (.xit) yields: plain value records, lengths in the file's own unit.

// One fitted figure. `kind` is "Ball", "Circle", "Cylinder", "Line" or "Plane".
struct XitFigure {
    QString kind;
    QString name;
    QVector3D center{0.0f, 0.0f, 0.0f};   // centre, a point of the axis or a point of the plane
    QVector3D normal{0.0f, 0.0f, 1.0f};   // axis direction or plane/circle normal
    QVector3D xAxis{1.0f, 0.0f, 0.0f};
    QVector3D yAxis{0.0f, 1.0f, 0.0f};
    float radius = 0.0f;
    float sweepDegrees = 360.0f;
    float length = 0.0f;
    float halfWidth = 0.0f;    // plane patch half extent along xAxis
    float halfHeight = 0.0f;   // plane patch half extent along yAxis
};

// One named coordinate frame; axes as stored in the file.
struct XitFrame {
    QString name;
    QVector3D origin{0.0f, 0.0f, 0.0f};
    QVector3D xAxis{1.0f, 0.0f, 0.0f};
    QVector3D yAxis{0.0f, 1.0f, 0.0f};
    QVector3D zAxis{0.0f, 0.0f, 1.0f};
};

// One relationship between session objects. `refs` are object ids of the session file itself,
// not scene ids: whoever adds them to a scene has to map or drop them.
struct XitRelation {
    QString className;
    QString name;
    QString target;
    QVector<int> refs;
};

// A read session file.
struct XitSession {
    PointCloud cloud;            // every point found, no colours
    QVector<int> pointGroups;    // per point: index into groupNames, or -1
    QVector<QString> groupNames; // collections, point containers and groups made for fitted figures
    QVector<int> groupParents;   // per group: index of its parent group, or -1
    QVector<XitFrame> frames;
    QVector<XitFigure> figures;
    QVector<XitRelation> relations;

    // True when the read found nothing that an import could add to a scene.
    bool isEmpty() const
    {
        return cloud.pointCount() == 0 && figures.isEmpty() && frames.isEmpty() && relations.isEmpty();
    }
};
