#pragma once

class GLViewer;

// Point and object picking, brush and rectangle selection. Holds only the way back to the viewer,
// whose state it works on.
class ViewerSelectionController {
public:
    explicit ViewerSelectionController(GLViewer* viewer) : viewer(viewer) {}
    GLViewer* viewer;
};
