#pragma once

class GLViewer;

// Mouse, wheel and key handling of the view. Holds only the way back to the viewer, whose state
// it works on.
class ViewerInputController {
public:
    explicit ViewerInputController(GLViewer* viewer) : viewer(viewer) {}
    GLViewer* viewer;
};
