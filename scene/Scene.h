#pragma once

#include "scene/SceneRecords.h"

#include <QString>
#include <QVector>
#include <QVector3D>
#include <array>
#include <cstdint>

// The document. A value: undo snapshots are whole copies, cheap because the geometry arrays are
// implicitly shared. Ids come from per-kind counters that removing records never lowers; -1 means
// none in references. The Scene itself takes no snapshots, emits nothing and touches no GPU data.
class Scene {
public:
    QVector<SceneObject> objects;  // also the drawing order
    std::int32_t nextObjectId = 1;
    QVector<SceneGroup> groups;
    std::int32_t nextGroupId = 1;
    QVector<PointGroup> pointGroups;
    std::int32_t nextPointGroupId = 1;
    QVector<Annotation> annotations;
    std::int32_t nextAnnotationId = 1;
    QVector<Relationship> relationships;
    QVector<UncertaintyRecord> uncertaintyLog;
    MeasurementMetadata measurementDefaults;
    QVector<AuditRecord> auditLog;
    std::int32_t revision = 0;
    std::int32_t nextRelationshipId = 1;
    QVector<Frame> frames;  // frame 0 "World" always first
    std::int32_t nextFrameId = 1;
    std::int32_t activeFrame = 0;
    // Where the scene's origin lies in the coordinates of the files and of the user: a scene
    // position plus this is what a file said and what every read-out shows. Positions are floats,
    // so a survey far from its own origin is kept near the scene's; zero unless an import needed it.
    std::array<double, 3> originOffset{{0.0, 0.0, 0.0}};

    Scene();

    bool hasOriginOffset() const { return originOffset[0] != 0.0 || originOffset[1] != 0.0 || originOffset[2] != 0.0; }
    // A scene position in the user's coordinates, in double: what every read-out and every
    // written coordinate shows.
    std::array<double, 3> toUser(const QVector3D& p) const
    {
        return {{double(p.x()) + originOffset[0], double(p.y()) + originOffset[1], double(p.z()) + originOffset[2]}};
    }

    // The add operations hand out the next id of their kind and append; none validates its input.
    // addObject gives -1, with nothing changed, when the object's selection mask cannot be had.
    std::int32_t addObject(const QString& name, PointCloud cloud, int renderMode,
                           QVector<std::uint32_t> indices = {});
    std::int32_t addGroup(const QString& name, std::int32_t parent);
    std::int32_t addPointGroup(const QString& name, std::int32_t objectId,
                               QVector<std::int32_t> indices, const QVector3D& color);
    std::int32_t addAnnotation(const QString& text, const QVector3D& position);
    std::int32_t addRelationship(const QString& className, const QString& name,
                                 const QVector<std::int32_t>& refs, const QString& target);
    std::int32_t addFrame(const QString& name, const QVector3D& origin, const QVector3D& xAxis,
                          const QVector3D& yAxis, const QVector3D& zAxis);

    // Multiplies every length of the document by `factor` (a unit change). Factors that are not
    // positive, NaN or within 1e-12 of 1 change nothing.
    void scale(double factor);

    // Lookups by id; nullptr when absent.
    SceneObject* findObject(std::int32_t id);
    const SceneObject* findObject(std::int32_t id) const;
    int objectIndex(std::int32_t id) const;
    const Frame* findFrame(std::int32_t id) const;
};
