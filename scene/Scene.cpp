#include "scene/Scene.h"

#include "io/pointcloud/PointArrays.h"

#include <cmath>
#include <utility>

Scene::Scene()
{
    Frame world;
    world.id = 0;
    world.name = QStringLiteral("World");
    frames.append(world);
}

std::int32_t Scene::addObject(const QString& name, PointCloud cloud, int renderMode,
                              QVector<std::uint32_t> indices)
{
    SceneObject obj;
    // A mask sized by the cloud, asked for before anything changes.
    if (!pointarrays::resizeArray(obj.selectionMask, qsizetype(cloud.pointCount()))) return -1;
    obj.id = nextObjectId++;
    obj.name = name;
    obj.cloud = std::move(cloud);
    obj.renderMode = renderMode;
    obj.indices = std::move(indices);
    objects.append(std::move(obj));
    return objects.constLast().id;
}

std::int32_t Scene::addGroup(const QString& name, std::int32_t parent)
{
    SceneGroup g;
    g.id = nextGroupId++;
    g.name = name;
    g.parent = parent;
    groups.append(g);
    return g.id;
}

std::int32_t Scene::addPointGroup(const QString& name, std::int32_t objectId,
                                  QVector<std::int32_t> indices, const QVector3D& color)
{
    PointGroup g;
    g.id = nextPointGroupId++;
    g.name = name;
    g.objectId = objectId;
    g.indices = std::move(indices);
    g.color = color;
    pointGroups.append(std::move(g));
    return pointGroups.constLast().id;
}

std::int32_t Scene::addAnnotation(const QString& text, const QVector3D& position)
{
    Annotation a;
    a.id = nextAnnotationId++;
    a.text = text;
    a.position = position;
    annotations.append(a);
    return a.id;
}

std::int32_t Scene::addRelationship(const QString& className, const QString& name,
                                    const QVector<std::int32_t>& refs, const QString& target)
{
    Relationship r;
    r.id = nextRelationshipId++;
    r.className = className;
    r.name = name;
    r.refs = refs;
    r.target = target;
    relationships.append(r);
    return r.id;
}

std::int32_t Scene::addFrame(const QString& name, const QVector3D& origin, const QVector3D& xAxis,
                             const QVector3D& yAxis, const QVector3D& zAxis)
{
    Frame f;
    f.id = nextFrameId++;
    f.name = name;
    f.origin = origin;
    f.xAxis = xAxis;
    f.yAxis = yAxis;
    f.zAxis = zAxis;
    frames.append(f);
    return f.id;
}

void Scene::scale(double x)
{
    if (!(x > 0.0) || std::fabs(x - 1.0) < 1e-12) return;
    const float a = float(x);
    for (SceneObject& o : objects) {
        if (!o.cloud.positions.isEmpty()) {
            float* p = o.cloud.positions.data();
            const qsizetype n = o.cloud.positions.size();
            for (qsizetype i = 0; i < n; ++i) p[i] *= a;
        }
        if (o.cloud.positions.size() >= 3) o.cloud.updateBounds();
        o.measured *= x;
        o.tol.nominal *= x;
        o.tol.plus *= x;
        o.tol.minus *= x;
        o.unc.instrument *= x;
        o.unc.fit *= x;
        o.unc.environment *= x;
        if (!o.fitPoints.isEmpty()) {
            float* q = o.fitPoints.data();
            const qsizetype n = o.fitPoints.size();
            for (qsizetype i = 0; i < n; ++i) q[i] *= a;
        }
        o.fit.p0 *= a;
        o.fit.radius *= a;
        // The RMS residual is a length too: left unscaled it would read wrongly after the change.
        o.fit.rms *= x;
    }
    for (Frame& f : frames) f.origin *= a;
    for (double& c : originOffset) c *= x;
    for (Annotation& an : annotations) an.position *= a;
    for (UncertaintyRecord& r : uncertaintyLog) {
        r.instrumentU *= x;
        r.fitU *= x;
        r.environmentU *= x;
        r.combined *= x;
        r.expanded *= x;
    }
}

SceneObject* Scene::findObject(std::int32_t id)
{
    const int i = objectIndex(id);
    return i < 0 ? nullptr : &objects[i];
}

const SceneObject* Scene::findObject(std::int32_t id) const
{
    const int i = objectIndex(id);
    return i < 0 ? nullptr : &objects[i];
}

int Scene::objectIndex(std::int32_t id) const
{
    for (int i = 0; i < objects.size(); ++i)
        if (objects[i].id == id) return i;
    return -1;
}

const Frame* Scene::findFrame(std::int32_t id) const
{
    for (const Frame& f : frames)
        if (f.id == id) return &f;
    return nullptr;
}
