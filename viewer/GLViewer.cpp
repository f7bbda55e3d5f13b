#include "viewer/GLViewer.h"

#include "io/pointcloud/ImportGeometry.h"
#include "io/pointcloud/PointArrays.h"

#include "viewer/FrameMath.h"
#include "viewer/HelperVertices.h"
#include "viewer/PointColoring.h"
#include "viewer/ProfileLog.h"
#include "viewer/ViewerCameraController.h"
#include "viewer/ViewerGpuController.h"
#include "viewer/ViewerInputController.h"
#include "viewer/ViewerOverlayController.h"
#include "viewer/ViewerRenderController.h"
#include "viewer/ViewerSceneController.h"
#include "viewer/ViewerSelectionController.h"
#include "viewer/ViewerToolController.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

GLViewer::GLViewer(QWidget* parent) : QOpenGLWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    cameraController = std::make_unique<ViewerCameraController>(this);
    sceneController = std::make_unique<ViewerSceneController>(this);
    selectionController = std::make_unique<ViewerSelectionController>(this);
    toolController = std::make_unique<ViewerToolController>(this);
    overlayController = std::make_unique<ViewerOverlayController>(this);
    renderController = std::make_unique<ViewerRenderController>(this);
    gpuController = std::make_unique<ViewerGpuController>(this);
    inputController = std::make_unique<ViewerInputController>(this);
    fpsTimer.start();
    repaintTimer = new QTimer(this);
    repaintTimer->setInterval(16);
    connect(repaintTimer, &QTimer::timeout, this, [this]() { update(); });
    repaintTimer->start();
}

GLViewer::~GLViewer()
{
    makeCurrent();
    for (auto& gpu : gpuObjects) destroyGpuObject(gpu);
    gpuObjects.clear();
    gridGeometry.destroy();
    boundsBoxGeometry.destroy();
    pickMarkerGeometry.destroy();
    highlightGeometry.destroy();
    frameAxesGeometry.destroy();
    linePreviewGeometry.destroy();
    overlayGeometry.destroy();
    shaderProgram.removeAllShaders();
    doneCurrent();
}

void GLViewer::showOpenGlMessage(const QString& text)
{
    if (glMessage == nullptr) {
        glMessage = new QLabel(this);
        glMessage->setObjectName(QStringLiteral("openGlMessage"));
        glMessage->setAlignment(Qt::AlignCenter);
        glMessage->setWordWrap(true);
        glMessage->setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(glMessage);
    }
    glMessage->setText(text);
    glMessage->show();
}

void GLViewer::initializeGL()
{
    const QSurfaceFormat format = context()->format();
    const bool version33 = format.majorVersion() > 3 ||
                           (format.majorVersion() == 3 && format.minorVersion() >= 3);
    if (!version33 || !initializeOpenGLFunctions()) {
        glUnavailable = true;
        repaintTimer->stop();
        showOpenGlMessage(QStringLiteral("The 3D view needs OpenGL 3.3 (core profile), but this system offers "
                                         "OpenGL %1.%2. Update the graphics driver to see the scene.")
                              .arg(format.majorVersion())
                              .arg(format.minorVersion()));
        return;
    }
    gpuController->initialize();
    // Only a software rasteriser keeps a frame's queued work in the process's own memory, where a
    // frame of millions of points held hundreds of MB; a graphics card's driver bounds its own
    // queue, and fences there would only keep the processor from running ahead of it.
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const QByteArray name = QByteArray(renderer ? renderer : "").toLower();
    const bool softwareRasteriser = name.contains("llvmpipe") || name.contains("softpipe") ||
                                    name.contains("swiftshader") || name.contains("software");
    if (!softwareRasteriser) renderController->pointsPerFence = 0;
}

void GLViewer::resizeGL(int w, int h)
{
    if (glUnavailable) return;
    glViewport(0, 0, w, h);
}

void GLViewer::paintGL()
{
    if (glUnavailable) return;
    renderController->render();
}

GpuObject* GLViewer::findGpuObject(std::int32_t objectId)
{
    for (auto& gpu : gpuObjects)
        if (gpu->objectId == objectId) return gpu.get();
    return nullptr;
}

std::int32_t GLViewer::addObject(const QString& name, PointCloud cloud, int renderMode,
                                 QVector<std::uint32_t> indices, QString* error)
{
    // No object carries a point the bounds, the camera and the grid could not take.
    const bool indexed = !indices.isEmpty();
    leaveOutUnplaceablePoints(cloud, renderMode, indices);
    if (cloud.positions.isEmpty() || (indexed && indices.isEmpty())) return -1;
    const qint64 pointCount = qint64(cloud.pointCount());
    // Copies that share their data: what the scene and its history go back to when the memory
    // for the new object is refused.
    const Scene sceneBefore = document.scene;
    const QVector<Scene> undoBefore = document.undoStack;
    const QVector<Scene> redoBefore = document.redoStack;
    auto refuse = [&]() {
        document.scene = sceneBefore;
        document.undoStack = undoBefore;
        document.redoStack = redoBefore;
        emit historyChanged();
        if (error) *error = tr("Not enough memory to show %1 points").arg(pointCount);
        return -1;
    };
    QElapsedTimer clock;
    clock.start();
    auto lap = [&clock]() {
        const qint64 ms = clock.elapsed();
        clock.restart();
        return QString::number(ms);
    };
    sceneController->pushUndo();
    profileLog(QStringLiteral("add: pushUndo %1 ms").arg(lap()));
    const std::int32_t id =
        document.scene.addObject(name, std::move(cloud), renderMode, std::move(indices));
    if (id < 0) return refuse();
    profileLog(QStringLiteral("add: scene %1 ms").arg(lap()));

    makeCurrent();
    auto gpu = createGpuObject();
    const SceneObject* obj = document.scene.findObject(id);
    if (obj == nullptr || !gpuController->uploadObject(*gpu, *obj)) {
        destroyGpuObject(gpu);
        doneCurrent();
        return refuse();
    }
    gpuObjects.push_back(std::move(gpu));
    profileLog(QStringLiteral("add: upload %1 ms").arg(lap()));
    if (cameraController->fitToScene()) rebuildGrid(camera.radius);
    rebuildFrameAxes();
    doneCurrent();
    profileLog(QStringLiteral("add: bounds/grid %1 ms").arg(lap()));

    emit sceneChanged();
    selectObject(id);
    update();
    return id;
}

std::int32_t GLViewer::addPointObject(const QString& name, const QVector3D& point)
{
    PointCloud cloud;
    cloud.positions = {point.x(), point.y(), point.z()};
    cloud.colors = {255, 220, 60};
    cloud.updateBounds();
    return addObject(name, std::move(cloud), SceneObject::Marker, {});
}

void GLViewer::removeObject(std::int32_t id)
{
    Scene& scene = document.scene;
    const int index = scene.objectIndex(id);
    if (index < 0) return;
    sceneController->pushUndo();
    scene.objects.removeAt(index);
    scene.pointGroups.removeIf([id](const PointGroup& g) { return g.objectId == id; });

    makeCurrent();
    for (auto it = gpuObjects.begin(); it != gpuObjects.end(); ++it) {
        if ((*it)->objectId != id) continue;
        destroyGpuObject(*it);
        gpuObjects.erase(it);
        break;
    }
    if (selectedId == id) selectedId = -1;
    if (pick.objectId == id) pick = PickResult{};
    if (cameraController->fitToScene()) rebuildGrid(camera.radius);
    rebuildBoundsBox();
    rebuildSelectionHighlight();
    rebuildFrameAxes();
    doneCurrent();

    emit sceneChanged();
    emit selectionChanged(selectedId);
    update();
}

void GLViewer::setObjectDetails(std::int32_t id, const QString& text)
{
    if (SceneObject* obj = document.scene.findObject(id)) obj->details = text;
}

void GLViewer::replaceObjectGeometry(std::int32_t id, const PointCloud& cloud)
{
    if (document.scene.findObject(id) == nullptr) return;
    sceneController->pushUndo();
    SceneObject* obj = document.scene.findObject(id);
    obj->cloud = cloud;
    obj->selectionMask = QVector<std::uint8_t>(qsizetype(cloud.pointCount()), 0);
    makeCurrent();
    if (GpuObject* gpu = findGpuObject(id)) gpuController->uploadObject(*gpu, *obj);
    if (selectedId == id) {
        rebuildBoundsBox();
        rebuildSelectionHighlight();
    }
    doneCurrent();
    emit sceneChanged();
    update();
}

void GLViewer::setObjectMeasured(std::int32_t id, double value)
{
    if (SceneObject* obj = document.scene.findObject(id)) obj->measured = value;
}

void GLViewer::setObjectTolerance(std::int32_t id, const Tolerance& tolerance)
{
    if (document.scene.findObject(id) == nullptr) return;
    sceneController->pushUndo();
    SceneObject* obj = document.scene.findObject(id);
    obj->tol = tolerance;
    makeCurrent();
    if (GpuObject* gpu = findGpuObject(id)) updateObjectColors(*gpu, *obj);
    doneCurrent();
    update();
}

void GLViewer::setObjectMetadata(std::int32_t id, const MeasurementMetadata& metadata)
{
    if (SceneObject* obj = document.scene.findObject(id)) obj->metadata = metadata;
}

std::int32_t GLViewer::addGroup(const QString& name, std::int32_t parentId)
{
    sceneController->pushUndo();
    const std::int32_t id = document.scene.addGroup(name, parentId);
    emit sceneChanged();
    return id;
}

void GLViewer::setObjectGroup(std::int32_t objectId, std::int32_t groupId)
{
    if (document.scene.findObject(objectId) == nullptr) return;
    sceneController->pushUndo();
    document.scene.findObject(objectId)->groupId = groupId;
    emit sceneChanged();
}

std::int32_t GLViewer::addPointGroup(const QString& name, std::int32_t objectId,
                                     const QVector<std::int32_t>& indices)
{
    if (document.scene.findObject(objectId) == nullptr) return -1;
    sceneController->pushUndo();
    const std::int32_t id =
        document.scene.addPointGroup(name, objectId, indices, QVector3D(1.0f, 0.8f, 0.2f));
    emit sceneChanged();
    return id;
}

std::int32_t GLViewer::addAnnotation(const QString& text, const QVector3D& position)
{
    sceneController->pushUndo();
    const std::int32_t id = document.scene.addAnnotation(text, position);
    emit sceneChanged();
    update();
    return id;
}

QVector3D GLViewer::worldToActiveFrame(const QVector3D& point) const
{
    return worldToFrame(document.scene.findFrame(document.scene.activeFrame), point);
}

std::array<double, 3> GLViewer::activeFrameCoordinates(const QVector3D& point) const
{
    const Scene& s = document.scene;
    return frameCoordinates(s.findFrame(s.activeFrame), point, s.originOffset);
}

void GLViewer::selectObject(std::int32_t id)
{
    const SceneObject* obj = id >= 0 ? document.scene.findObject(id) : nullptr;
    if (obj == nullptr) id = -1;
    if (id != pick.objectId) pick = PickResult{};
    selectedId = id;
    if (followSelection && obj != nullptr)
        cameraController->animateTo((obj->cloud.boundsMin + obj->cloud.boundsMax) * 0.5f);
    makeCurrent();
    rebuildBoundsBox();
    rebuildSelectionHighlight();
    doneCurrent();
    emit selectionChanged(id);
    update();
}

void GLViewer::updateObjectColors(GpuObject& gpu, const SceneObject& object)
{
    if (gpu.pointCount == 0 || !glReady) return;
    QElapsedTimer clock;
    clock.start();
    const bool hasOctree = !gpu.octree.order.empty() &&
                           std::size_t(gpu.octree.order.size()) == std::size_t(gpu.pointCount) &&
                           object.cloud.pointCount() >= std::size_t(gpu.pointCount);
    // The buffer keeps its size, so recolouring writes into it and allocates no GPU memory; only
    // the staging memory is asked for, and without it the old colours simply stay.
    if (!hasOctree) {
        const QVector<std::uint8_t> colors = computeColors(object);
        if (colors.size() != qsizetype(std::size_t(gpu.pointCount) * kColorBytesPerPoint)) return;
        gpu.colorBuffer.bind();
        glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(colors.size()), colors.constData());
        gpu.colorBuffer.release();
        gpu.colorMode = object.colorMode;
        return;
    }
    const PointColoring coloring = pointColoringFor(object);
    PointColoring c = coloring;
    const std::uint8_t* rgb = object.cloud.hasFullColors() ? object.cloud.colors.constData() : nullptr;
    if (c.colorMode == 0 && rgb == nullptr) c.colorMode = 1;
    const float* src = object.cloud.positions.constData();
    const std::size_t chunk = ViewerGpuController::kChunkPoints;
    QVector<std::uint8_t> stage = pointarrays::uninitialisedArray<std::uint8_t>(
        qsizetype(std::min(chunk, std::size_t(gpu.pointCount)) * kColorBytesPerPoint));
    if (stage.isEmpty()) return;
    std::uint8_t* out = stage.data();
    const std::uint32_t* order = gpu.octree.order.constData();
    const std::size_t n = std::size_t(gpu.pointCount);
    gpu.colorBuffer.bind();
    for (std::size_t g = 0; g < n; g += chunk) {
        const std::size_t m = std::min(n - g, chunk);
        for (std::size_t a = 0; a < m; ++a) pointColorBytesInto(src, rgb, c, order[g + a], out + kColorBytesPerPoint * a);
        glBufferSubData(GL_ARRAY_BUFFER, GLintptr(g * kColorBytesPerPoint), GLsizeiptr(m * kColorBytesPerPoint), out);
        glFlush();
    }
    gpu.colorBuffer.release();
    gpu.colorMode = object.colorMode;
    profileLog(QStringLiteral("colors: chunked %1 ms").arg(clock.elapsed()));
}

void GLViewer::setShowGrid(bool on)
{
    showGrid = on;
    update();
}

void GLViewer::setShowBoundsBox(bool on)
{
    showBoundsBox = on;
    update();
}

bool GLViewer::sceneBounds(QVector3D& min, QVector3D& max) const
{
    bool any = false;
    QVector3D lo, hi;
    for (const SceneObject& obj : document.scene.objects) {
        if (!obj.visible || obj.cloud.pointCount() == 0) continue;
        if (!any) {
            lo = obj.cloud.boundsMin;
            hi = obj.cloud.boundsMax;
            any = true;
            continue;
        }
        lo = QVector3D(std::min(lo.x(), obj.cloud.boundsMin.x()), std::min(lo.y(), obj.cloud.boundsMin.y()),
                       std::min(lo.z(), obj.cloud.boundsMin.z()));
        hi = QVector3D(std::max(hi.x(), obj.cloud.boundsMax.x()), std::max(hi.y(), obj.cloud.boundsMax.y()),
                       std::max(hi.z(), obj.cloud.boundsMax.z()));
    }
    if (!any) return false;
    min = lo;
    max = hi;
    return true;
}

void GLViewer::rebuildGrid(float radius)
{
    if (!glReady) return;
    QVector3D o(0.0f, 0.0f, 0.0f), x(1.0f, 0.0f, 0.0f), y(0.0f, 1.0f, 0.0f), z(0.0f, 0.0f, 1.0f);
    if (const Frame* f = document.scene.findFrame(document.scene.activeFrame)) {
        o = f->origin;
        x = frameAxisOr(f->xAxis, x);
        y = frameAxisOr(f->yAxis, y);
        z = frameAxisOr(f->zAxis, z);
    }
    const HelperVertices verts = gridVertices(o, x, y, z, radius);
    gridGeometry.vertexCount = verts.vertexCount();
    gpuController->recreateHelper(gridGeometry, verts);
}

void GLViewer::rebuildBoundsBox()
{
    if (!glReady) return;
    QVector3D mn, mx, color;
    if (selectedId != -1) {
        const SceneObject* obj = document.scene.findObject(selectedId);
        if (obj == nullptr) {
            boundsBoxGeometry.vertexCount = 0;
            return;
        }
        mn = obj->cloud.boundsMin;
        mx = obj->cloud.boundsMax;
        color = QVector3D(1.0f, 0.6f, 0.15f);
    } else {
        if (!sceneBounds(mn, mx)) {
            boundsBoxGeometry.vertexCount = 0;
            return;
        }
        color = QVector3D(0.8f, 0.8f, 0.55f);
    }
    const HelperVertices verts = boundsBoxVertices(mn, mx, color);
    boundsBoxGeometry.vertexCount = verts.vertexCount();
    gpuController->recreateHelper(boundsBoxGeometry, verts);
}

namespace {

// The GPU copy's drawing order of the points, or nullptr when it keeps the cloud's own order.
const std::uint32_t* drawOrder(const GpuObject& gpu)
{
    const bool octreeOrder = !gpu.octree.nodes.empty() &&
                             std::size_t(gpu.octree.order.size()) == std::size_t(gpu.pointCount);
    return octreeOrder ? gpu.octree.order.data() : nullptr;
}

}  // namespace

void GLViewer::rebuildSelectionHighlight()
{
    highlightGeometry.vertexCount = 0;
    highlightClipped = false;
    if (!glReady) return;
    const SceneObject* obj = document.scene.findObject(selectedId);
    const GpuObject* gpu = obj != nullptr ? findGpuObject(selectedId) : nullptr;
    const std::size_t n = obj != nullptr ? obj->cloud.pointCount() : 0;
    if (gpu == nullptr || std::size_t(obj->selectionMask.size()) != n ||
        std::size_t(gpu->pointCount) != n) {
        gpuController->clearHighlight(highlightGeometry);
        return;
    }
    const MarkedPositions parts =
        selectedDrawPositions(obj->selectionMask.constData(), n, drawOrder(*gpu));
    gpuController->setHighlight(highlightGeometry, *gpu, parts);
}

void GLViewer::extendSelectionHighlight(std::int64_t changed, const MarkedPositions& added)
{
    if (!glReady) return;
    const HighlightGeometry& h = highlightGeometry;
    const SceneObject* obj = document.scene.findObject(selectedId);
    const GpuObject* gpu = obj != nullptr ? findGpuObject(selectedId) : nullptr;
    // Growing the list is right only while it still holds exactly the points selected before:
    // same object, same GPU copy, and as many as the mask held then (a count zeroed from outside
    // leaves indices and runs that no longer count).
    std::int64_t listed = h.indexCount;
    for (std::int32_t c : h.runCounts) listed += c;
    const bool inStep = gpu != nullptr && h.objectId == selectedId && listed == h.vertexCount &&
                        h.positionBufferId == gpu->positionBuffer.bufferId() &&
                        h.pointCount == gpu->pointCount &&
                        std::size_t(gpu->pointCount) == obj->cloud.pointCount() &&
                        std::size_t(obj->selectionMask.size()) == obj->cloud.pointCount() &&
                        added.total() == changed &&
                        std::int64_t(h.vertexCount) + changed ==
                            countSelected(obj->selectionMask.constData(), obj->cloud.pointCount());
    if (!inStep) {
        rebuildSelectionHighlight();
        return;
    }
    if (changed > 0) gpuController->appendHighlight(highlightGeometry, added);
}

void GLViewer::rebuildFrameAxes()
{
    frameAxesGeometry.vertexCount = 0;
    if (!glReady) return;
    const HelperVertices verts =
        frameAxesVertices(document.scene.frames, document.scene.activeFrame, camera.radius);
    if (verts.vertexCount() == 0) return;
    gpuController->refillHelper(frameAxesGeometry, verts);
    frameAxesGeometry.vertexCount = verts.vertexCount();
}

void GLViewer::rebuildLinePreview()
{
    linePreviewGeometry.pointCount = 0;
    linePreviewGeometry.segmentVertexCount = 0;
    if (!glReady || linePoints.isEmpty()) return;
    const HelperVertices verts = linePreviewVertices(linePoints);
    gpuController->refillHelper(linePreviewGeometry, verts);
    linePreviewGeometry.pointCount = int(linePoints.size());
    linePreviewGeometry.segmentVertexCount = std::max(0, 2 * int(linePoints.size()) - 2);
}

void GLViewer::mousePressEvent(QMouseEvent* event) { inputController->handleMousePress(event); }

void GLViewer::mouseMoveEvent(QMouseEvent* event) { inputController->handleMouseMove(event); }

void GLViewer::mouseReleaseEvent(QMouseEvent* event) { inputController->handleMouseRelease(event); }

void GLViewer::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!inputController->handleMouseDoubleClick(event)) QOpenGLWidget::mouseDoubleClickEvent(event);
}

void GLViewer::wheelEvent(QWheelEvent* event) { inputController->handleWheel(event); }

void GLViewer::keyPressEvent(QKeyEvent* event)
{
    if (!inputController->handleKeyPress(event)) QOpenGLWidget::keyPressEvent(event);
}

void GLViewer::fitView()
{
    cameraController->fitToSceneOrReset();
    makeCurrent();
    rebuildGrid(camera.radius);
    rebuildFrameAxes();
    doneCurrent();
    update();
}

void GLViewer::centerOnSelection()
{
    if (pick.hit) {
        cameraController->animateTo(pickedPoint());
    } else if (const SceneObject* obj = document.scene.findObject(selectedId)) {
        cameraController->animateTo((obj->cloud.boundsMin + obj->cloud.boundsMax) * 0.5f);
    }
    update();
}

void GLViewer::setFollowSelection(bool on) { followSelection = on; }

void GLViewer::clearPointSelection()
{
    if (SceneObject* obj = document.scene.findObject(selectedId)) {
        if (std::size_t(obj->selectionMask.size()) == obj->cloud.pointCount())
            obj->selectionMask.fill(0);
    }
    makeCurrent();
    rebuildSelectionHighlight();
    doneCurrent();
    emit pointSelectionChanged();
    update();
}

int GLViewer::selectedPointCount(std::int32_t id) const
{
    const SceneObject* obj = document.scene.findObject(id);
    if (obj == nullptr || obj->selectionMask.isEmpty() ||
        std::size_t(obj->selectionMask.size()) != obj->cloud.pointCount())
        return 0;
    return int(obj->selectionMask.size() - obj->selectionMask.count(std::uint8_t(0)));
}

namespace {

// The points of `source` whose mask entry is non-zero (or zero), with their colours when the
// source has full colours; bounds recomputed when not empty.
PointCloud maskedPoints(const SceneObject& source, bool selected)
{
    PointCloud out;
    const std::size_t n = source.cloud.pointCount();
    const bool colors = source.cloud.hasFullColors();
    const std::uint8_t* mask = source.selectionMask.constData();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) kept += (mask[i] != 0) == selected ? 1 : 0;
    if (kept == 0) return out;
    out.positions.resize(qsizetype(3 * kept));
    if (colors) out.colors.resize(qsizetype(3 * kept));
    const float* src = source.cloud.positions.constData();
    const std::uint8_t* rgb = source.cloud.colors.constData();
    float* dst = out.positions.data();
    std::uint8_t* dstRgb = colors ? out.colors.data() : nullptr;
    std::size_t k = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if ((mask[i] != 0) != selected) continue;
        std::memcpy(dst + 3 * k, src + 3 * i, 3 * sizeof(float));
        if (dstRgb != nullptr) std::memcpy(dstRgb + 3 * k, rgb + 3 * i, 3);
        ++k;
    }
    out.updateBounds();
    return out;
}

}  // namespace

PointCloud GLViewer::extractSelectedPoints(std::int32_t id) const
{
    const SceneObject* obj = document.scene.findObject(id);
    if (obj == nullptr || std::size_t(obj->selectionMask.size()) != obj->cloud.pointCount()) return {};
    return maskedPoints(*obj, true);
}

void GLViewer::splitSelection(std::int32_t id, int mode)
{
    const SceneObject* found = document.scene.findObject(id);
    if (mode < 0 || mode > 2 || found == nullptr || std::size_t(found->selectionMask.size()) != found->cloud.pointCount()) return;
    const SceneObject source = *found;
    PointCloud selected = maskedPoints(source, true);
    if (selected.pointCount() == 0) {
        emit constructMessage(tr("No points selected (Shift+drag to select)"));
        return;
    }
    PointCloud rest = maskedPoints(source, false);
    const bool hasRest = rest.pointCount() > 0;

    sceneController->pushUndo();
    document.undoSuspended = true;
    // The new objects take the source's group and colour mode; the GPU colours follow the mode.
    auto addPart = [this, &source](const QString& name, PointCloud cloud) {
        const std::int32_t added = addObject(name, std::move(cloud), SceneObject::Points);
        SceneObject* obj = document.scene.findObject(added);
        if (obj == nullptr) return;
        obj->groupId = source.groupId;
        if (obj->colorMode != source.colorMode) {
            obj->colorMode = source.colorMode;
            makeCurrent();
            if (GpuObject* gpu = findGpuObject(added)) updateObjectColors(*gpu, *obj);
            doneCurrent();
        }
    };
    if (mode == 0) {
        addPart(tr("%1 (selection)").arg(source.name), std::move(selected));
    } else if (mode == 1) {
        addPart(tr("%1 (selection)").arg(source.name), std::move(selected));
        if (hasRest) {
            replaceObjectGeometry(id, rest);
            // Point groups keep pointing at the same points: indices move to the rest's
            // numbering and moved points leave the groups.
            QVector<std::int32_t> newIndex(qsizetype(source.cloud.pointCount()), -1);
            std::int32_t next = 0;
            for (qsizetype i = 0; i < newIndex.size(); ++i)
                if (source.selectionMask[i] == 0) newIndex[i] = next++;
            for (PointGroup& group : document.scene.pointGroups) {
                if (group.objectId != id) continue;
                QVector<std::int32_t> kept;
                kept.reserve(group.indices.size());
                for (const std::int32_t old : group.indices)
                    if (old >= 0 && old < newIndex.size() && newIndex[old] >= 0) kept.append(newIndex[old]);
                group.indices = std::move(kept);
            }
        } else {
            removeObject(id);
        }
    } else if (mode == 2) {
        addPart(tr("%1 (selected)").arg(source.name), std::move(selected));
        if (hasRest) addPart(tr("%1 (rest)").arg(source.name), std::move(rest));
        removeObject(id);
    }
    document.undoSuspended = false;
    emit sceneChanged();
    update();
}

void GLViewer::setMeasureMode(bool on)
{
    measureMode = on;
    measureHasFirst = false;
    emit measureModeChanged(on);
    update();
}

void GLViewer::startFramePoints(int count)
{
    framePointsNeeded = std::max(0, count);
    framePoints.clear();
    emit framePointProgress(0, framePointsNeeded);
    update();
}

void GLViewer::setConstructMode(int mode)
{
    constructMode = std::max(0, mode);
    constructPoints.clear();
    emit constructProgress(0, constructMode == 0 ? 0 : (constructMode == 1 ? 2 : 3));
    update();
}

void GLViewer::finishLine()
{
    if (linePoints.size() >= 2) {
        PointCloud cloud;
        const qsizetype segments = linePoints.size() - 1;
        cloud.positions.reserve(6 * segments);
        cloud.colors.reserve(6 * segments);
        for (qsizetype i = 0; i < segments; ++i) {
            for (const QVector3D& p : {linePoints[i], linePoints[i + 1]}) {
                cloud.positions << p.x() << p.y() << p.z();
                cloud.colors << 255 << 220 << 60;
            }
        }
        cloud.updateBounds();
        linePoints.clear();
        makeCurrent();
        rebuildLinePreview();
        doneCurrent();
        addObject(tr("Line %1").arg(document.scene.objects.size() + 1), std::move(cloud),
                  SceneObject::Lines);
    }
    lineMode = false;
    linePoints.clear();
    makeCurrent();
    rebuildLinePreview();
    doneCurrent();
    emit lineModeChanged(false);
    update();
}
