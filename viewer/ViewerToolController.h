#pragma once

class GLViewer;

// The line, measure, 3-2-1, frame-point and construction modes. Holds only the way back to the
// viewer, whose state it works on.
class ViewerToolController {
public:
    explicit ViewerToolController(GLViewer* viewer) : viewer(viewer) {}
    GLViewer* viewer;
};
