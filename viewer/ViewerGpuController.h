#pragma once

#include "viewer/ScreenPicking.h"

#include <cstddef>
#include <cstdint>

class GLViewer;
struct GpuObject;
struct HelperBuffers;
struct HighlightGeometry;
struct HelperVertices;
struct PointColoring;
struct SceneObject;

// OpenGL initialisation, the upload of one object and the buffers of the helper drawings. Every
// operation needs the viewer's context current.
class ViewerGpuController {
public:
    static constexpr std::size_t kChunkPoints = 1000000;

    explicit ViewerGpuController(GLViewer* viewer) : viewer(viewer) {}

    // Fixed state, the shader program and the helper buffers; then every object whose upload
    // was requested before a context existed.
    void initialize();

    // Makes the GPU copy an exact copy of the object. Before initialisation only the record's
    // fields are filled; the buffers follow in initialize(). False, with no buffers and a point
    // count of 0, when the memory for the octree, the staging arrays or the buffers is refused.
    bool uploadObject(GpuObject& gpu, const SceneObject& object);

    // The helper buffers created empty with `bytes` each (attribute 0 and 1).
    void createHelper(HelperBuffers& helper, std::int64_t bytes);
    // Reallocates both buffers of an existing helper with new vertices.
    void refillHelper(HelperBuffers& helper, const HelperVertices& vertices);
    // Destroys and creates the helper afresh with the vertices.
    void recreateHelper(HelperBuffers& helper, const HelperVertices& vertices);

    // The highlight's vertex array with its colour and an empty index list.
    void createHighlight(HighlightGeometry& highlight);
    // Points attribute 0 at the object's positions and makes `parts` the highlighted points.
    void setHighlight(HighlightGeometry& highlight, const GpuObject& gpu,
                      const MarkedPositions& parts);
    // Adds `parts` (points not yet highlighted); a full index buffer grows, keeping what it holds.
    void appendHighlight(HighlightGeometry& highlight, const MarkedPositions& parts);
    // Nothing highlighted, and attribute 0 lets go of the object's buffer.
    void clearHighlight(HighlightGeometry& highlight);

    GLViewer* viewer;
};

// Writes positions and colours of the points order[g + a] for a in [begin, end) of one upload
// chunk into the staging arrays (3 floats of position, kColorBytesPerPoint colour bytes per point).
void fillUploadChunk(const GpuObject& gpu, const SceneObject& object, const PointColoring& coloring,
                     std::size_t chunkStart, std::size_t begin, std::size_t end, float* positions,
                     std::uint8_t* colors);
