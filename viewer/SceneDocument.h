#pragma once

#include "scene/Scene.h"

#include <QVector>

// The live scene with its history of whole-scene snapshots, oldest first. Members are destroyed
// in reverse order: the redo stack, then the undo stack, then the scene.
struct SceneDocument {
    static constexpr int kMaxUndo = 30;

    Scene scene;
    QVector<Scene> undoStack;
    QVector<Scene> redoStack;
    bool undoSuspended = false;
};
