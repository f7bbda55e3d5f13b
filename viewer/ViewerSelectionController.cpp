/*
 * Turns widget pixels into picks and selection marks. Point picking, the brush and the rectangle
 * project cloud points to the screen and compare them there, while object picking goes the other
 * way and sends a ray from the pixel against bounding boxes. The two picks only read the viewer's
 * state; brush and rectangle write the object's selectionMask, one byte per point, then hand the
 * newly marked positions to the viewer's highlight while its GL context is current. Signals follow
 * once the context is released, and only the rectangle can change which object is selected.
 */
#include "viewer/ViewerSelectionController.h"

#include "viewer/GLViewer.h"

#include <QVector4D>
#include <algorithm>

namespace {
constexpr float kPickRadiusPixels = 8.0f;
}

ScreenProjector ViewerSelectionController::projector() const
{
    const GLViewer* v = viewer;
    // A height of zero would divide by zero, so the aspect falls back to 1; an 800 by 400 widget
    // gives 2.
    const float aspect = v->height() > 0 ? float(v->width()) / float(v->height()) : 1.0f;
    return ScreenProjector(v->camera.projectionMatrix(aspect) * v->camera.viewMatrix(), v->width(),
                           v->height());
}

PickCloud ViewerSelectionController::pickCloud(const GpuObject& gpu, const SceneObject& object)
{
    // The positions are borrowed from the object, so the result must be used before its cloud
    // changes.
    PickCloud cloud;
    cloud.positions = object.cloud.positions.constData();
    cloud.count = object.cloud.pointCount();
    // The octree is attached only if the uploaded count and the length of its order both equal the
    // cloud's point count; a stale one could refer to the wrong points.
    if (std::size_t(gpu.pointCount) == cloud.count && std::size_t(gpu.octree.order.size()) == cloud.count)
        cloud.octree = &gpu.octree;
    return cloud;
}

PickResult ViewerSelectionController::pickPoint(int x, int y) const
{
    PickResult best;
    const GLViewer* v = viewer;
    if (v->width() <= 0 || v->height() <= 0) return best;
    const ScreenProjector proj = projector();
    float bestDepth = 0.0f;
    for (const auto& gpu : v->gpuObjects) {
        if (!gpu->visible) continue;
        const SceneObject* obj = v->document.scene.findObject(gpu->objectId);
        if (obj == nullptr) continue;
        std::int32_t index = -1;
        float depth = 0.0f;
        if (!nearestPointNear(proj, pickCloud(*gpu, *obj), float(x), float(y), kPickRadiusPixels,
                              index, depth))
            continue;
        // Only a strictly smaller depth replaces the best hit: after 0.40, another 0.40 is skipped
        // and 0.39 wins.
        if (best.hit && !(depth < bestDepth)) continue;
        bestDepth = depth;
        // Coordinates are packed in threes, so point 5 starts at float 15; widening the index
        // first keeps the product from overflowing 32 bits.
        const float* p = obj->cloud.positions.constData() + 3 * std::size_t(index);
        best.hit = true;
        best.objectId = obj->id;
        best.index = index;
        best.x = p[0];
        best.y = p[1];
        best.z = p[2];
        best.hasColor = obj->cloud.hasFullColors();
        if (best.hasColor) {
            const std::uint8_t* c = obj->cloud.colors.constData() + 3 * std::size_t(index);
            best.r = c[0];
            best.g = c[1];
            best.b = c[2];
        } else {
            best.r = best.g = best.b = 0;
        }
    }
    return best;
}

std::int32_t ViewerSelectionController::pickObject(int x, int y) const
{
    const GLViewer* v = viewer;
    if (v->width() <= 0 || v->height() <= 0) return -1;
    const float aspect = float(v->width()) / float(v->height());
    const QMatrix4x4 inverse =
        (v->camera.projectionMatrix(aspect) * v->camera.viewMatrix()).inverted();
    // Pixels become normalized device coordinates from -1 to 1, with y flipped because widget rows
    // count downwards. In an 800 by 400 widget, pixel (200, 100) becomes (-0.5, 0.5).
    const float nx = 2.0f * float(x) / float(v->width()) - 1.0f;
    const float ny = 1.0f - 2.0f * float(y) / float(v->height());
    QVector4D a = inverse * QVector4D(nx, ny, -1.0f, 1.0f);
    QVector4D b = inverse * QVector4D(nx, ny, 1.0f, 1.0f);
    // Both ends of the ray, on the near and far planes, need a division by w; a zero there counts
    // as a miss.
    if (a.w() == 0.0f || b.w() == 0.0f) return -1;
    const QVector3D origin = a.toVector3D() / a.w();
    const QVector3D direction = (b.toVector3D() / b.w() - origin).normalized();
    std::int32_t bestId = -1;
    float bestEntry = 0.0f;
    for (const auto& gpu : v->gpuObjects) {
        if (!gpu->visible) continue;
        float entry = 0.0f;
        if (!rayIntersectsBox(origin, direction, gpu->boundsMin, gpu->boundsMax, entry)) continue;
        // While bestId is -1, bestEntry holds no real distance, so the first box hit is taken
        // whatever its entry.
        if (bestId != -1 && !(entry < bestEntry)) continue;
        bestId = gpu->objectId;
        bestEntry = entry;
    }
    return bestId;
}

void ViewerSelectionController::selectInBrush(int x, int y)
{
    GLViewer* v = viewer;
    SceneObject* obj = v->document.scene.findObject(v->selectedId);
    if (obj == nullptr || v->width() <= 0 || v->height() <= 0) return;
    // Marking writes through a raw pointer by point index, so the mask needs exactly one byte per
    // point. The brush gives up on any other length, whereas selectInRect makes a new mask.
    if (std::size_t(obj->selectionMask.size()) != obj->cloud.pointCount()) return;
    const GpuObject* gpu = v->findGpuObject(obj->id);
    PickCloud cloud;
    if (gpu != nullptr) {
        cloud = pickCloud(*gpu, *obj);
    } else {
        cloud.positions = obj->cloud.positions.constData();
        cloud.count = obj->cloud.pointCount();
    }
    MarkedPositions added;
    const std::int64_t changed = markPointsInCircle(projector(), cloud, float(x), float(y),
                                                    v->brushRadius, obj->selectionMask.data(), &added);
    if (changed == 0) return;
    v->makeCurrent();
    v->extendSelectionHighlight(changed, added);
    v->doneCurrent();
    emit v->pointSelectionChanged();
    v->update();
}

void ViewerSelectionController::selectInRect()
{
    GLViewer* v = viewer;
    if (v->width() <= 0 || v->height() <= 0) return;
    const auto& r = v->selectionRect;
    ScreenRect rect;
    // A drag may run in any direction, so the corners are sorted: (300, 200) to (100, 50) gives x
    // from 100 to 300 and y from 50 to 200.
    rect.x0 = float(std::min(r[0], r[2]));
    rect.x1 = float(std::max(r[0], r[2]));
    rect.y0 = float(std::min(r[1], r[3]));
    rect.y1 = float(std::max(r[1], r[3]));
    // Both sides must reach 3 pixels; a 40 by 2 drag selects nothing.
    if (rect.x1 - rect.x0 < 3.0f || rect.y1 - rect.y0 < 3.0f) return;
    const ScreenProjector proj = projector();
    Scene& scene = v->document.scene;

    std::int32_t target = v->selectedId;
    if (scene.findObject(target) == nullptr) {
        target = -1;
        std::int64_t most = 0;
        for (const auto& gpu : v->gpuObjects) {
            if (!gpu->visible) continue;
            const SceneObject* obj = scene.findObject(gpu->objectId);
            if (obj == nullptr) continue;
            const std::int64_t inside = countPointsInRect(proj, pickCloud(*gpu, *obj), rect);
            // Starting from zero with a strict comparison, objects without points inside are
            // passed over and a tie stays with the earlier object.
            if (inside > most) {
                most = inside;
                target = obj->id;
            }
        }
        if (target == -1) return;
    }
    SceneObject* obj = scene.findObject(target);
    const std::size_t n = obj->cloud.pointCount();
    // A mask of the wrong length is replaced by zeros, which drops its earlier marks.
    if (std::size_t(obj->selectionMask.size()) != n) obj->selectionMask = QVector<std::uint8_t>(qsizetype(n), 0);
    const GpuObject* gpu = v->findGpuObject(target);
    PickCloud cloud;
    if (gpu != nullptr) {
        cloud = pickCloud(*gpu, *obj);
    } else {
        cloud.positions = obj->cloud.positions.constData();
        cloud.count = n;
    }
    MarkedPositions added;
    const std::int64_t changed = markPointsInRect(proj, cloud, rect, obj->selectionMask.data(), &added);

    // This has to be worked out before selectedId is overwritten below, as the signal after the GL
    // work still depends on it.
    const bool retargeted = target != v->selectedId;
    v->makeCurrent();
    if (retargeted) {
        v->selectedId = target;
        v->pick = PickResult{};
        v->rebuildBoundsBox();
    }
    v->extendSelectionHighlight(changed, added);
    v->doneCurrent();
    // The new object is announced before its points, so listeners know whose selection changed.
    if (retargeted) emit v->selectionChanged(target);
    if (changed > 0) emit v->pointSelectionChanged();
    v->update();
}
