#pragma once

#include <QString>
#include <cstdint>

class Scene;
struct SceneObject;

// What an object is made of, counted as the CAD import reports a model: triangles for a mesh
// (an object with triangle indices, however it is drawn), segments (the CAD status text's
// "lines") for a line set, points otherwise. The Objects tree, the Properties panel and the
// status-bar statistics all count this way.
enum class ObjectElements { Points, Segments, Triangles };

ObjectElements objectElements(const SceneObject& object);
// Triangles, segments or points, by objectElements.
std::int64_t objectElementCount(const SceneObject& object);

// "name  (12 pts)", "name  (4 lines)", "name  (8 triangles)", or "name  (point)" for a marker.
QString objectTreeText(const SceneObject& object);
// The Type row of the Properties panel.
QString objectTypeText(const SceneObject& object);
// The Points row: the point (vertex) count, with the segments or triangles it forms.
QString objectPointsText(const SceneObject& object);
// The statistics label; `fps` already formatted.
QString sceneStatisticsText(const Scene& scene, const QString& fps);
