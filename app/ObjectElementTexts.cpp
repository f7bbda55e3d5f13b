#include "app/ObjectElementTexts.h"

#include "app/MainWindow.h"
#include "scene/Scene.h"

ObjectElements objectElements(const SceneObject& object)
{
    // A mesh stays a mesh whatever the Display row draws it as (as smoothing knows it).
    if (!object.indices.isEmpty()) return ObjectElements::Triangles;
    if (object.renderMode == SceneObject::Lines) return ObjectElements::Segments;
    return ObjectElements::Points;
}

std::int64_t objectElementCount(const SceneObject& object)
{
    switch (objectElements(object)) {
    case ObjectElements::Triangles: return std::int64_t(object.indices.size() / 3);
    case ObjectElements::Segments: return std::int64_t(object.cloud.pointCount() / 2);
    case ObjectElements::Points: break;
    }
    return std::int64_t(object.cloud.pointCount());
}

QString objectTreeText(const SceneObject& object)
{
    if (object.renderMode == SceneObject::Marker) return MainWindow::tr("%1  (point)").arg(object.name);
    const QString count = QString::number(objectElementCount(object));
    switch (objectElements(object)) {
    case ObjectElements::Triangles: return MainWindow::tr("%1  (%2 triangles)").arg(object.name, count);
    case ObjectElements::Segments: return MainWindow::tr("%1  (%2 lines)").arg(object.name, count);
    case ObjectElements::Points: break;
    }
    return MainWindow::tr("%1  (%2 pts)").arg(object.name, count);
}

QString objectTypeText(const SceneObject& object)
{
    if (object.renderMode == SceneObject::Marker) return MainWindow::tr("Point");
    switch (objectElements(object)) {
    case ObjectElements::Triangles: return MainWindow::tr("Triangle mesh");
    case ObjectElements::Segments: return MainWindow::tr("Wireframe (lines)");
    case ObjectElements::Points: break;
    }
    return MainWindow::tr("Point cloud");
}

QString objectPointsText(const SceneObject& object)
{
    const QString points = QString::number(object.cloud.pointCount());
    const QString count = QString::number(objectElementCount(object));
    switch (objectElements(object)) {
    case ObjectElements::Triangles: return MainWindow::tr("%1 (%2 triangles)").arg(points, count);
    case ObjectElements::Segments: return MainWindow::tr("%1 (%2 lines)").arg(points, count);
    case ObjectElements::Points: break;
    }
    return points;
}

QString sceneStatisticsText(const Scene& scene, const QString& fps)
{
    if (scene.objects.isEmpty()) return MainWindow::tr("no objects  |  %1 FPS").arg(fps);
    std::int64_t counts[3] = {0, 0, 0};
    for (const SceneObject& o : scene.objects) counts[int(objectElements(o))] += objectElementCount(o);
    const QString objects = QString::number(scene.objects.size());
    if (counts[int(ObjectElements::Segments)] == 0 && counts[int(ObjectElements::Triangles)] == 0)
        return MainWindow::tr("%1 obj  |  %2 pts  |  %3 FPS").arg(objects, QString::number(counts[0]), fps);
    return MainWindow::tr("%1 obj  |  %2 pts, %3 lines, %4 triangles  |  %5 FPS")
        .arg(objects, QString::number(counts[int(ObjectElements::Points)]),
             QString::number(counts[int(ObjectElements::Segments)]),
             QString::number(counts[int(ObjectElements::Triangles)]), fps);
}
