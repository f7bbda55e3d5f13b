#pragma once

#include "viewer/PickResult.h"
#include "viewer/ScreenPicking.h"

#include <cstdint>

class GLViewer;
struct GpuObject;
struct SceneObject;

// Point and object picking, brush and rectangle selection on the viewer's state.
class ViewerSelectionController {
public:
    explicit ViewerSelectionController(GLViewer* viewer) : viewer(viewer) {}

    // The nearest point in depth within 8 pixels of the click over every visible object; the
    // first found (earlier object, lower index) wins a tie. The empty pick for a miss.
    PickResult pickPoint(int x, int y) const;
    // The visible object whose bounds the click ray enters first, or -1.
    std::int32_t pickObject(int x, int y) const;
    // Adds the selected object's points within the brush radius of the cursor to its selection.
    void selectInBrush(int x, int y);
    // Adds the points inside the selection rectangle to the selected object's selection, or,
    // without one, to the visible object with the most points inside (which becomes selected).
    void selectInRect();

    // The projection of the current camera onto the widget.
    ScreenProjector projector() const;
    // The object's points with its GPU copy's octree when that matches the cloud.
    static PickCloud pickCloud(const GpuObject& gpu, const SceneObject& object);

    GLViewer* viewer;
};
