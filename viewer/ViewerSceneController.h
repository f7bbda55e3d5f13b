#pragma once

#include <QString>
#include <QVector3D>
#include <cstdint>

class GLViewer;
class Scene;

// Undo snapshots, scene replacement, frames and the active frame, group visibility.
class ViewerSceneController {
public:
    explicit ViewerSceneController(GLViewer* viewer) : viewer(viewer) {}

    // Snapshot of the live scene before an edit (at most 30 kept); empties the redo stack.
    void pushUndo();
    // Exchange whole-scene snapshots with the live scene; nothing without a snapshot.
    void undo();
    void redo();
    // Installs a scene and rebuilds everything that depends on it.
    void replaceScene(const Scene& scene);
    std::int32_t addFrame(const QString& name, const QVector3D& origin, const QVector3D& xAxis,
                          const QVector3D& yAxis, const QVector3D& zAxis, bool makeActive);
    void setActiveFrame(std::int32_t frameId);
    // The group, every group below it and every object in any of them.
    void setGroupVisible(std::int32_t groupId, bool visible);

    GLViewer* viewer;
};
