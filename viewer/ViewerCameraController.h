#pragma once

#include <QVector3D>

class GLViewer;

// Fitting the view and animated camera moves.
class ViewerCameraController {
public:
    explicit ViewerCameraController(GLViewer* viewer) : viewer(viewer) {}

    // Fits target, radius and distance to the scene's bounds, without animation; false (camera
    // untouched) when the scene has none.
    bool fitToScene();
    // Animated move of the target to p; a move under 1e-4 jumps and stops any animation.
    void animateTo(const QVector3D& p);

    GLViewer* viewer;
};
