#pragma once

#include <QMatrix4x4>
#include <QVector3D>

class GLViewer;

// The pick marker and the selection rectangle, recomputed every frame.
class ViewerOverlayController {
public:
    explicit ViewerOverlayController(GLViewer* viewer) : viewer(viewer) {}

    void drawPickMarker(const QMatrix4x4& view, const QVector3D& eye);
    void drawSelectionRect();

    GLViewer* viewer;
};

// Screen right and up directions of a view matrix (its first two rows), normalised; false when
// either is degenerate.
bool viewRightUp(const QMatrix4x4& view, QVector3D& right, QVector3D& up);
