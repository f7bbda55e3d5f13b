#pragma once

#include <QVector3D>
#include <qopengl.h>
#include <cstdint>
#include <vector>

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
    // Whether the highlighted cloud's draw leaves out the highlighted runs, which the highlight
    // covers anyway (the frame's pixels are the same either way).
    bool spareHighlightedRuns = true;
    // A software rasteriser (llvmpipe) bins every point of a draw, a few hundred bytes each, into
    // scenes queued for its rasteriser threads, and its binning runs far ahead of them: a frame of
    // millions of points held hundreds of MB of scenes at once, heap the C library then keeps.
    // The clouds' points go out in draws of this many, each followed by a fence, and a draw waits
    // until the one two before it is done, so that about three draws' scenes are in flight while
    // the rasteriser threads stay busy. Smaller batches cost frame time (each fence ends a scene
    // early, and scenes have a fixed cost); larger ones hold more. 0 draws each cloud's runs in
    // one call and waits for nothing, as the view does on a graphics card (set at initialisation).
    std::int64_t pointsPerFence = 98304;

private:
    bool clipsHighlight(const GpuObject& gpu) const;
    void drawRuns(const std::vector<std::int32_t>& firsts, const std::vector<std::int32_t>& counts);
    void drawHighlight();
    void fenceBatch();
    void releaseFences();

    std::vector<std::int32_t> wholeFirst{0};
    std::vector<std::int32_t> wholeCount{0};
    std::vector<const void*> indexOffsets;
    std::vector<std::int32_t> batchFirsts;
    std::vector<std::int32_t> batchCounts;
    std::vector<GLsync> fences;  // oldest first, at most kFencesAhead + 1
    std::int64_t pointsSinceFence = 0;
    static constexpr std::size_t kFencesAhead = 2;
};
