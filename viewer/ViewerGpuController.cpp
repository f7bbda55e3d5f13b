#include "viewer/ViewerGpuController.h"

#include "viewer/HighlightClipping.h"

#include "viewer/GLViewer.h"
#include "viewer/HelperVertices.h"
#include "viewer/MeshNormals.h"
#include "geometry/ParallelFor.h"
#include "viewer/PointColoring.h"
#include "viewer/ProfileLog.h"
#include "viewer/ViewerShaders.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

QString ms(QElapsedTimer& clock)
{
    const qint64 elapsed = clock.elapsed();
    clock.restart();
    return QString::number(elapsed);
}

// QOpenGLBuffer::allocate takes an int byte count, which overflows above ~178 M points.
void bufferData(GLViewer* v, GLenum target, std::int64_t bytes, const void* data)
{
    v->glBufferData(target, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
}

void attribute(GLViewer* v, GLuint index)
{
    v->glEnableVertexAttribArray(index);
    v->glVertexAttribPointer(index, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
}

}  // namespace

void ViewerGpuController::initialize()
{
    GLViewer* v = viewer;
    v->glEnable(GL_DEPTH_TEST);
    v->glEnable(GL_PROGRAM_POINT_SIZE);
    v->shaderProgram.addShaderFromSourceCode(QOpenGLShader::Vertex, kViewerVertexShader);
    v->shaderProgram.addShaderFromSourceCode(QOpenGLShader::Fragment, kViewerFragmentShader);
    v->shaderProgram.bindAttributeLocation("aPos", 0);
    v->shaderProgram.bindAttributeLocation("aColor", 1);
    v->shaderProgram.link();
    v->glReady = true;

    createHelper(v->pickMarkerGeometry, 60);
    createHighlight(v->highlightGeometry);
    createHelper(v->frameAxesGeometry, 72);
    createHelper(v->linePreviewGeometry, 12);
    createHelper(v->overlayGeometry, 72);
    v->rebuildGrid(1.0f);
    v->rebuildFrameAxes();

    // Objects added before the first show have only their records so far.
    for (const SceneObject& obj : v->document.scene.objects)
        if (GpuObject* gpu = v->findGpuObject(obj.id)) uploadObject(*gpu, obj);
    if (!v->gpuObjects.empty()) v->rebuildGrid(v->camera.radius);
    v->rebuildBoundsBox();
    v->rebuildSelectionHighlight();
}

void ViewerGpuController::createHelper(HelperBuffers& helper, std::int64_t bytes)
{
    GLViewer* v = viewer;
    helper.vertexArray.create();
    helper.vertexArray.bind();
    v->shaderProgram.bind();
    helper.positionBuffer.create();
    helper.positionBuffer.bind();
    bufferData(v, GL_ARRAY_BUFFER, bytes, nullptr);
    attribute(v, 0);
    helper.positionBuffer.release();
    helper.colorBuffer.create();
    helper.colorBuffer.bind();
    bufferData(v, GL_ARRAY_BUFFER, bytes, nullptr);
    attribute(v, 1);
    helper.colorBuffer.release();
    helper.vertexArray.release();
    v->shaderProgram.release();
}

void ViewerGpuController::refillHelper(HelperBuffers& helper, const HelperVertices& vertices)
{
    GLViewer* v = viewer;
    if (!helper.vertexArray.isCreated()) createHelper(helper, 12);
    const std::int64_t bytes = std::int64_t(vertices.positions.size()) * 4;
    helper.positionBuffer.bind();
    bufferData(v, GL_ARRAY_BUFFER, bytes, vertices.positions.constData());
    helper.positionBuffer.release();
    helper.colorBuffer.bind();
    bufferData(v, GL_ARRAY_BUFFER, bytes, vertices.colors.constData());
    helper.colorBuffer.release();
}

void ViewerGpuController::recreateHelper(HelperBuffers& helper, const HelperVertices& vertices)
{
    helper.destroy();
    createHelper(helper, std::int64_t(vertices.positions.size()) * 4);
    refillHelper(helper, vertices);
}

namespace {

constexpr float kHighlightColor[3] = {1.0f, 0.55f, 0.1f};
// Room for this many more indices than the selection holds after a full replacement, so that
// the first brush steps do not grow the buffer.
constexpr std::int64_t kHighlightSpare = 65536;

// The single positions of `parts` in ascending order. Each part is one slice's list, usually
// ascending already and covering its own stretch, so ordering the parts mostly suffices.
std::vector<std::uint32_t> sortedSingles(const MarkedPositions& parts)
{
    std::vector<const std::vector<std::uint32_t>*> lists;
    std::size_t total = 0;
    for (const std::vector<std::uint32_t>& part : parts.singles) {
        if (part.empty()) continue;
        lists.push_back(&part);
        total += part.size();
    }
    std::sort(lists.begin(), lists.end(), [](const auto* a, const auto* b) { return a->front() < b->front(); });
    std::vector<std::uint32_t> out;
    out.reserve(total);
    for (const auto* part : lists) out.insert(out.end(), part->begin(), part->end());
    if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
    return out;
}

// Writes the highlight's CPU list from index `first` on into its index buffer.
void writeIndices(GLViewer* v, const HighlightGeometry& h, std::size_t first)
{
    if (first >= h.indices.size()) return;
    v->glBindBuffer(GL_COPY_WRITE_BUFFER, h.indexBuffer.bufferId());
    v->glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(first * 4), GLsizeiptr((h.indices.size() - first) * 4),
                       h.indices.data() + first);
    v->glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

// A new index buffer with room for `capacity` indices holding the first `keep` of the old one,
// attached to the highlight's vertex array in its place.
void regrowIndexBuffer(GLViewer* v, HighlightGeometry& h, std::int64_t capacity, std::int64_t keep)
{
    QOpenGLBuffer fresh(QOpenGLBuffer::IndexBuffer);
    fresh.create();
    v->glBindBuffer(GL_COPY_WRITE_BUFFER, fresh.bufferId());
    v->glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(capacity * 4), nullptr, GL_DYNAMIC_DRAW);
    if (keep > 0 && h.indexBuffer.isCreated()) {
        v->glBindBuffer(GL_COPY_READ_BUFFER, h.indexBuffer.bufferId());
        v->glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, GLsizeiptr(keep * 4));
        v->glBindBuffer(GL_COPY_READ_BUFFER, 0);
    }
    v->glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    h.indexBuffer.destroy();
    h.indexBuffer = fresh;
    h.capacity = capacity;
    h.vertexArray.bind();
    v->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, h.indexBuffer.bufferId());
    h.vertexArray.release();
}

}  // namespace

void ViewerGpuController::createHighlight(HighlightGeometry& h)
{
    GLViewer* v = viewer;
    h.destroy();
    h.vertexArray.create();
    h.vertexArray.bind();
    h.colorBuffer.create();
    h.colorBuffer.bind();
    bufferData(v, GL_ARRAY_BUFFER, 12, kHighlightColor);
    attribute(v, 1);
    // One colour read for every vertex of the single instance drawn.
    v->glVertexAttribDivisor(1, 1);
    h.colorBuffer.release();
    h.vertexArray.release();
    regrowIndexBuffer(v, h, 1, 0);
}

void ViewerGpuController::setHighlight(HighlightGeometry& h, const GpuObject& gpu,
                                       const MarkedPositions& parts)
{
    GLViewer* v = viewer;
    if (!h.vertexArray.isCreated()) createHighlight(h);
    h.vertexArray.bind();
    v->glBindBuffer(GL_ARRAY_BUFFER, gpu.positionBuffer.bufferId());
    attribute(v, 0);
    v->glBindBuffer(GL_ARRAY_BUFFER, 0);
    h.vertexArray.release();
    h.objectId = gpu.objectId;
    h.positionBufferId = gpu.positionBuffer.bufferId();
    h.pointCount = gpu.pointCount;
    h.indices = sortedSingles(parts);
    const auto singles = std::int64_t(h.indices.size());
    const std::int64_t wanted = std::min<std::int64_t>(std::max<std::int64_t>(1, gpu.pointCount),
                                                       singles + kHighlightSpare);
    // A buffer far larger than needed (after a big selection was cleared) is given back.
    if (wanted > h.capacity || singles + 4 * kHighlightSpare < h.capacity / 2)
        regrowIndexBuffer(v, h, wanted, 0);
    writeIndices(v, h, 0);
    h.indexCount = int(singles);
    h.runFirsts = parts.runFirsts;
    h.runCounts = parts.runCounts;
    sortAndJoinRuns(h.runFirsts, h.runCounts);
    h.vertexCount = int(parts.total());
}

void ViewerGpuController::appendHighlight(HighlightGeometry& h, const MarkedPositions& parts)
{
    GLViewer* v = viewer;
    const std::vector<std::uint32_t> added = sortedSingles(parts);
    const std::int64_t needed = std::int64_t(h.indexCount) + std::int64_t(added.size());
    if (needed > h.capacity)
        regrowIndexBuffer(v, h, std::min<std::int64_t>(std::max(needed, 2 * h.capacity), h.pointCount),
                          h.indexCount);
    // The list stays ascending, so a frame finds the indices of each drawn run by bisection;
    // only the part from the first new index on is written again.
    if (!added.empty()) {
        const std::size_t from =
            std::size_t(std::lower_bound(h.indices.begin(), h.indices.end(), added.front()) - h.indices.begin());
        const auto middle = std::ptrdiff_t(h.indices.size());
        h.indices.insert(h.indices.end(), added.begin(), added.end());
        std::inplace_merge(h.indices.begin() + std::ptrdiff_t(from), h.indices.begin() + middle, h.indices.end());
        writeIndices(v, h, from);
    }
    h.indexCount = int(needed);
    h.runFirsts.insert(h.runFirsts.end(), parts.runFirsts.begin(), parts.runFirsts.end());
    h.runCounts.insert(h.runCounts.end(), parts.runCounts.begin(), parts.runCounts.end());
    sortAndJoinRuns(h.runFirsts, h.runCounts);
    h.vertexCount += int(parts.total());
}

void ViewerGpuController::clearHighlight(HighlightGeometry& h)
{
    GLViewer* v = viewer;
    h.vertexCount = 0;
    h.indexCount = 0;
    h.runFirsts.clear();
    h.runCounts.clear();
    std::vector<std::uint32_t>().swap(h.indices);
    h.objectId = -1;
    h.positionBufferId = 0;
    h.pointCount = 0;
    if (!h.vertexArray.isCreated()) return;
    h.vertexArray.bind();
    v->glDisableVertexAttribArray(0);
    v->glBindBuffer(GL_ARRAY_BUFFER, 0);
    v->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    h.vertexArray.release();
}

void fillUploadChunk(const GpuObject& gpu, const SceneObject& object, const PointColoring& coloring,
                     std::size_t chunkStart, std::size_t begin, std::size_t end, float* positions,
                     std::uint8_t* colors)
{
    const float* src = object.cloud.positions.constData();
    const std::uint8_t* rgb = object.cloud.hasFullColors() ? object.cloud.colors.constData() : nullptr;
    PointColoring c = coloring;
    if (c.colorMode == 0 && rgb == nullptr) c.colorMode = 1;
    const std::uint32_t* order = gpu.octree.order.constData() + chunkStart;
    for (std::size_t a = begin; a < end; ++a) {
        const std::size_t p = order[a];
        std::memcpy(positions + 3 * a, src + 3 * p, 3 * sizeof(float));
        pointColorBytesInto(src, rgb, c, p, colors + kColorBytesPerPoint * a);
    }
}

namespace {

// Staging memory of one upload chunk, made without throwing.
struct UploadStage {
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    std::unique_ptr<float[], Free> positions;
    std::unique_ptr<std::uint8_t[], Free> colors;

    bool allocate(std::size_t points)
    {
        positions.reset(static_cast<float*>(std::malloc(points * 3 * sizeof(float))));
        colors.reset(static_cast<std::uint8_t*>(std::malloc(points * kColorBytesPerPoint)));
        return positions && colors;
    }
};

// A buffer's storage as the driver gave it: a refusal shows as GL_OUT_OF_MEMORY, and the buffer
// must then not be drawn or written.
bool bufferDataChecked(GLViewer* v, GLenum target, std::int64_t bytes, const void* data)
{
    while (v->glGetError() != GL_NO_ERROR) {
    }
    bufferData(v, target, bytes, data);
    return v->glGetError() != GL_OUT_OF_MEMORY;
}

void colorAttribute(GLViewer* v)
{
    v->glEnableVertexAttribArray(1);
    v->glVertexAttribPointer(1, 3, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(kColorBytesPerPoint), nullptr);
}

}  // namespace

bool ViewerGpuController::uploadObject(GpuObject& gpu, const SceneObject& object)
{
    GLViewer* v = viewer;
    QElapsedTimer clock;
    clock.start();
    gpu.objectId = object.id;
    gpu.colorMode = object.colorMode;
    gpu.renderMode = object.renderMode;
    gpu.visible = object.visible;
    gpu.pointCount = std::int32_t(object.cloud.pointCount());
    gpu.boundsMin = object.cloud.boundsMin;
    gpu.boundsMax = object.cloud.boundsMax;
    gpu.octree.clear();
    // A new upload may order the points afresh; the highlight's indices would name others.
    if (v->glReady && v->highlightGeometry.objectId == object.id) clearHighlight(v->highlightGeometry);
    if (!v->glReady) {
        gpu.indexCount = 0;
        gpu.normalCount = 0;
        return true;
    }
    // Whatever part of the upload the memory refuses, the object keeps no half-made buffers.
    auto refuse = [&]() {
        releaseGpuBuffers(gpu);
        gpu.octree.clear();
        gpu.pointCount = 0;
        v->shaderProgram.release();
        return false;
    };

    const QVector<float>& positions = object.cloud.positions;
    bool chunked = false;
    QVector<std::uint8_t> colors;
    if (object.renderMode == SceneObject::Points && positions.size() >= 750003) {
        if (!gpu.octree.build(positions.constData(), std::size_t(positions.size()))) return refuse();
        profileLog(QStringLiteral("upload: octree %1 ms").arg(ms(clock)));
        chunked = !gpu.octree.nodes.empty();
    }
    UploadStage stage;
    if (chunked && !stage.allocate(std::min(std::size_t(gpu.pointCount), kChunkPoints))) return refuse();
    if (!chunked) {
        bool outOfMemory = false;
        colors = computeColors(object, &outOfMemory);
        if (outOfMemory) return refuse();
        profileLog(QStringLiteral("upload: colors %1 ms").arg(ms(clock)));
    }

    releaseGpuBuffers(gpu);
    gpu.vertexArray.create();
    gpu.vertexArray.bind();
    v->shaderProgram.bind();
    gpu.positionBuffer.create();
    gpu.positionBuffer.bind();
    const bool positionsStored = bufferDataChecked(v, GL_ARRAY_BUFFER, std::int64_t(positions.size()) * 4,
                                                   chunked ? nullptr : positions.constData());
    profileLog(QStringLiteral("upload: posVbo %1 ms").arg(ms(clock)));
    attribute(v, 0);
    gpu.positionBuffer.release();
    if (!positionsStored) return refuse();
    gpu.colorBuffer.create();
    gpu.colorBuffer.bind();
    const bool colorsStored = bufferDataChecked(
        v, GL_ARRAY_BUFFER, std::int64_t(gpu.pointCount) * std::int64_t(kColorBytesPerPoint),
        chunked ? nullptr : colors.constData());
    profileLog(QStringLiteral("upload: colorVbo %1 ms").arg(ms(clock)));
    colorAttribute(v);
    gpu.colorBuffer.release();
    colors = QVector<std::uint8_t>();
    if (!colorsStored) return refuse();

    if (chunked) {
        const PointColoring coloring = pointColoringFor(object);
        const std::size_t n = std::size_t(gpu.pointCount);
        for (std::size_t g = 0; g < n; g += kChunkPoints) {
            const std::size_t m = std::min(n - g, kChunkPoints);
            parallelFor(m, [&](std::size_t begin, std::size_t end) {
                fillUploadChunk(gpu, object, coloring, g, begin, end, stage.positions.get(), stage.colors.get());
            });
            gpu.positionBuffer.bind();
            v->glBufferSubData(GL_ARRAY_BUFFER, GLintptr(g * 12), GLsizeiptr(m * 12), stage.positions.get());
            gpu.colorBuffer.bind();
            v->glBufferSubData(GL_ARRAY_BUFFER, GLintptr(g * kColorBytesPerPoint),
                               GLsizeiptr(m * kColorBytesPerPoint), stage.colors.get());
            v->glFlush();
        }
        gpu.positionBuffer.release();
        gpu.colorBuffer.release();
        profileLog(QStringLiteral("upload: chunked %1 ms").arg(ms(clock)));
    }
    stage = UploadStage();

    bool hasIndexBuffer = false;
    if (!object.indices.isEmpty()) {
        const std::size_t n = std::size_t(gpu.pointCount);
        bool outOfMemory = false;
        const QVector<std::uint32_t> valid = validTriangleIndices(object.indices, n, &outOfMemory);
        if (outOfMemory) return refuse();
        const QVector<float> normals = vertexNormals(positions.constData(), n, valid, &outOfMemory);
        if (outOfMemory) return refuse();
        gpu.normalBuffer.create();
        gpu.normalBuffer.bind();
        const bool normalsStored =
            bufferDataChecked(v, GL_ARRAY_BUFFER, std::int64_t(normals.size()) * 4, normals.constData());
        attribute(v, 2);
        gpu.normalBuffer.release();
        if (!normalsStored) return refuse();
        gpu.normalCount = gpu.pointCount;
        gpu.indexBuffer.create();
        gpu.indexBuffer.bind();
        const bool indicesStored =
            bufferDataChecked(v, GL_ELEMENT_ARRAY_BUFFER, std::int64_t(valid.size()) * 4, valid.constData());
        gpu.indexCount = std::int32_t(valid.size());
        hasIndexBuffer = true;
        if (!indicesStored) {
            gpu.vertexArray.release();
            gpu.indexBuffer.release();
            return refuse();
        }
    }
    gpu.vertexArray.release();
    if (hasIndexBuffer) gpu.indexBuffer.release();
    v->shaderProgram.release();
    return true;
}
