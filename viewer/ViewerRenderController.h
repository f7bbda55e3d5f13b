#pragma once

#include <QVector3D>
#include <cstdint>

class GLViewer;
struct GpuObject;

// One frame of the view, in a fixed draw order, within the frame's point budget.
class ViewerRenderController {
public:
    explicit ViewerRenderController(GLViewer* viewer) : viewer(viewer) {}

    void render();
    // Draws one cloud (by octree ranges when it has one, else whole) and lowers the allowance by
    // the points drawn; it may go negative for a cloud without an octree.
    void drawCloud(GpuObject& gpu, const QVector3D& eye, float pixelScale, std::int64_t& allowance);

    GLViewer* viewer;
};
