#include "viewer/ViewerRenderController.h"

#include "viewer/GLViewer.h"
#include "viewer/HelperVertices.h"
#include "viewer/PointBudget.h"
#include "viewer/ViewerGpuController.h"
#include "viewer/ViewerOverlayController.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace {

void drawHelperLines(GLViewer* v, HelperGeometry& g)
{
    v->shaderProgram.setUniformValue("uPointSize", 1.0f);
    g.vertexArray.bind();
    v->glDrawArrays(GL_LINES, 0, g.vertexCount);
    g.vertexArray.release();
}

void drawLabels(GLViewer* v)
{
    const Scene& scene = v->document.scene;
    if (scene.annotations.isEmpty()) return;
    QPainter painter(v);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("Segoe UI"));
    font.setPointSize(9);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const float aspect = v->height() < 1 ? 1.0f : float(v->width()) / float(v->height());
    const QMatrix4x4 mvp = v->camera.projectionMatrix(aspect) * v->camera.viewMatrix();
    for (const Annotation& a : scene.annotations) {
        if (!a.visible) continue;
        const QVector4D clip = mvp * QVector4D(a.position, 1.0f);
        if (clip.w() <= 1e-6f) continue;
        const float depth = clip.z() / clip.w();
        if (depth < -1.0f || depth > 1.0f) continue;
        const int x = int(float(v->width()) * (clip.x() / clip.w() * 0.5f + 0.5f));
        const int y = int(float(v->height()) * (1.0f - (clip.y() / clip.w() * 0.5f + 0.5f)));
        QRect box = metrics.boundingRect(a.text).adjusted(-5, -2, 5, 2);
        box.moveLeft(x + 9);
        box.moveTop(y - box.height() / 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 170));
        painter.drawRoundedRect(box, 3, 3);
        painter.setBrush(QColor(255, 200, 0));
        painter.drawEllipse(QPoint(x, y), 3, 3);
        painter.setPen(Qt::white);
        painter.drawText(box, Qt::AlignCenter, a.text);
    }
    painter.end();
}

}  // namespace

void ViewerRenderController::render()
{
    GLViewer* v = viewer;
    v->frameCount += 1;
    v->highlightClipped = false;
    const qint64 elapsed = v->fpsTimer.elapsed();
    if (elapsed >= 500) {
        v->fps = double(v->frameCount) * 1000.0 / double(elapsed);
        v->frameCount = 0;
        v->fpsTimer.restart();
        emit v->fpsChanged(v->fps);
    }
    // Painting labels with QPainter leaves its own state behind (depth test off, blending,
    // scissor): every pass starts from the fixed state again.
    v->glEnable(GL_DEPTH_TEST);
    v->glDepthFunc(GL_LESS);
    v->glDepthMask(GL_TRUE);
    v->glDisable(GL_BLEND);
    v->glDisable(GL_SCISSOR_TEST);
    v->glDisable(GL_STENCIL_TEST);
    v->glEnable(GL_PROGRAM_POINT_SIZE);
    const qreal dpr = v->devicePixelRatioF();
    v->glViewport(0, 0, int(v->width() * dpr), int(v->height() * dpr));
    v->glClearColor(0.12f, 0.13f, 0.15f, 1.0f);
    v->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!v->glReady) return;

    advanceCameraAnimation(v->camera, v->animation, QDateTime::currentMSecsSinceEpoch());

    const float aspect = v->height() < 1 ? 1.0f : float(v->width()) / float(v->height());
    const QMatrix4x4 P = v->camera.projectionMatrix(aspect);
    const QMatrix4x4 V = v->camera.viewMatrix();
    const QMatrix4x4 mvp = P * V;
    QOpenGLShaderProgram& prog = v->shaderProgram;
    prog.bind();
    prog.setUniformValue("uMVP", mvp);
    prog.setUniformValue("uShade", 0.0f);
    prog.setUniformValue("uUseNormals", 0.0f);

    if (v->showGrid && v->gridGeometry.vertexCount > 0) drawHelperLines(v, v->gridGeometry);
    if (v->frameAxesGeometry.vertexCount > 0) drawHelperLines(v, v->frameAxesGeometry);

    const QVector3D eye = v->camera.eye();
    const float pixelScale = float(v->height()) * 0.5f * P(1, 1);

    int clouds = 0;
    for (const auto& gpu : v->gpuObjects)
        if (gpu->visible && gpu->pointCount > 0 && gpu->renderMode == SceneObject::Points) ++clouds;
    PointBudget budget(clouds);
    for (const auto& gpuPtr : v->gpuObjects) {
        GpuObject& gpu = *gpuPtr;
        if (!gpu.visible || gpu.pointCount == 0) continue;
        if (gpu.renderMode == SceneObject::Marker) continue;
        if (gpu.renderMode == SceneObject::Mesh && gpu.indexCount > 0) {
            prog.setUniformValue("uPointSize", 1.0f);
            prog.setUniformValue("uShade", 1.0f);
            prog.setUniformValue("uUseNormals", gpu.normalCount > 0 ? 1.0f : 0.0f);
            gpu.vertexArray.bind();
            v->glDrawElements(GL_TRIANGLES, gpu.indexCount, GL_UNSIGNED_INT, nullptr);
            gpu.vertexArray.release();
            prog.setUniformValue("uShade", 0.0f);
            prog.setUniformValue("uUseNormals", 0.0f);
            continue;
        }
        prog.setUniformValue("uPointSize", gpu.objectId == v->selectedId ? 3.0f : 2.0f);
        gpu.vertexArray.bind();
        if (gpu.renderMode == SceneObject::Lines) {
            v->glDrawArrays(GL_LINES, 0, gpu.pointCount);
        } else {
            const std::int64_t share = budget.nextShare();
            std::int64_t allowance = share;
            drawCloud(gpu, eye, pixelScale, allowance);
            budget.consume(share, allowance);
        }
        gpu.vertexArray.release();
    }

    QVector3D right, up;
    if (viewRightUp(V, right, up)) {
        HelperVertices crosses;
        for (const auto& gpu : v->gpuObjects) {
            if (!gpu->visible || gpu->renderMode != SceneObject::Marker) continue;
            const SceneObject* obj = v->document.scene.findObject(gpu->objectId);
            if (obj == nullptr || obj->cloud.pointCount() < 1) continue;
            const float* f = obj->cloud.positions.constData();
            const QVector3D p(f[0], f[1], f[2]);
            const float h = std::max(0.001f, 0.02f * (p - eye).length());
            const QVector3D color = gpu->objectId == v->selectedId ? QVector3D(1.0f, 1.0f, 1.0f)
                                                                   : QVector3D(1.0f, 0.86f, 0.24f);
            appendSegment(crosses, p - h * right, p + h * right, color);
            appendSegment(crosses, p - h * up, p + h * up, color);
        }
        if (crosses.vertexCount() > 0) {
            v->gpuController->refillHelper(v->overlayGeometry, crosses);
            v->overlayGeometry.vertexCount = crosses.vertexCount();
            drawHelperLines(v, v->overlayGeometry);
        }
    }

    HighlightGeometry& highlight = v->highlightGeometry;
    if (highlight.vertexCount > 0) {
        // The indices name vertices of one GPU copy; drawn against any other they would show
        // the wrong points.
        const GpuObject* source = v->findGpuObject(highlight.objectId);
        if (source == nullptr || source->positionBuffer.bufferId() != highlight.positionBufferId ||
            source->pointCount != highlight.pointCount)
            v->rebuildSelectionHighlight();
    }
    if (highlight.vertexCount > 0) drawHighlight();
    LinePreviewGeometry& preview = v->linePreviewGeometry;
    if (preview.pointCount > 0) {
        v->glDepthFunc(GL_LEQUAL);
        preview.vertexArray.bind();
        prog.setUniformValue("uPointSize", 7.0f);
        v->glDrawArrays(GL_POINTS, 0, preview.pointCount);
        if (preview.segmentVertexCount > 0) {
            prog.setUniformValue("uPointSize", 1.0f);
            v->glDrawArrays(GL_LINES, preview.pointCount, preview.segmentVertexCount);
        }
        preview.vertexArray.release();
        v->glDepthFunc(GL_LESS);
    }
    if (v->showBoundsBox && v->boundsBoxGeometry.vertexCount > 0)
        drawHelperLines(v, v->boundsBoxGeometry);

    v->overlayController->drawPickMarker(V, eye);
    v->overlayController->drawSelectionRect();
    prog.release();
    releaseFences();

    drawLabels(v);
}

bool ViewerRenderController::clipsHighlight(const GpuObject& gpu) const
{
    const HighlightGeometry& h = viewer->highlightGeometry;
    return h.vertexCount > 0 && h.objectId == gpu.objectId &&
           h.positionBufferId == gpu.positionBuffer.bufferId() && h.pointCount == gpu.pointCount &&
           h.indices.size() == std::size_t(std::max(0, h.indexCount));
}

// The runs go out in order, in draws of at most pointsPerFence points in all, each followed by
// a fence; so the frame's pixels are those of one multi-draw over the same runs.
void ViewerRenderController::drawRuns(const std::vector<std::int32_t>& firsts,
                                      const std::vector<std::int32_t>& counts)
{
    if (pointsPerFence <= 0) {
        if (!firsts.empty())
            viewer->glMultiDrawArrays(GL_POINTS, firsts.data(), counts.data(), GLsizei(firsts.size()));
        return;
    }
    batchFirsts.clear();
    batchCounts.clear();
    auto drawBatch = [&]() {
        if (batchFirsts.empty()) return;
        viewer->glMultiDrawArrays(GL_POINTS, batchFirsts.data(), batchCounts.data(), GLsizei(batchFirsts.size()));
        batchFirsts.clear();
        batchCounts.clear();
    };
    for (std::size_t i = 0; i < firsts.size(); ++i) {
        std::int64_t first = firsts[i];
        std::int64_t count = counts[i];
        while (count > 0) {
            const std::int64_t take =
                std::min(count, std::max<std::int64_t>(1, pointsPerFence - pointsSinceFence));
            batchFirsts.push_back(std::int32_t(first));
            batchCounts.push_back(std::int32_t(take));
            first += take;
            count -= take;
            pointsSinceFence += take;
            if (pointsSinceFence >= pointsPerFence) {
                drawBatch();
                fenceBatch();
            }
        }
    }
    drawBatch();
}

void ViewerRenderController::fenceBatch()
{
    GLViewer* v = viewer;
    pointsSinceFence = 0;
    fences.push_back(v->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
    while (fences.size() > kFencesAhead) {
        const GLsync oldest = fences.front();
        fences.erase(fences.begin());
        // A timeout only ends the wait: the commands still complete, in order.
        v->glClientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64(2000000000));
        v->glDeleteSync(oldest);
    }
}

void ViewerRenderController::releaseFences()
{
    for (const GLsync f : fences) viewer->glDeleteSync(f);
    fences.clear();
    pointsSinceFence = 0;
}

void ViewerRenderController::drawCloud(GpuObject& gpu, const QVector3D& eye, float pixelScale,
                                       std::int64_t& allowance)
{
    GLViewer* v = viewer;
    const bool clip = clipsHighlight(gpu);
    if (gpu.octree.nodes.empty()) {
        if (clip) {
            wholeCount[0] = gpu.pointCount;
            const HighlightGeometry& h = v->highlightGeometry;
            clipHighlight(wholeFirst, wholeCount, h.runFirsts, h.runCounts, h.indices, spareHighlightedRuns,
                          v->highlightClip);
            v->highlightClipped = true;
            drawRuns(v->highlightClip.cloudFirsts, v->highlightClip.cloudCounts);
        } else {
            wholeCount[0] = gpu.pointCount;
            drawRuns(wholeFirst, wholeCount);
        }
        allowance -= gpu.pointCount;
        return;
    }
    gpu.octree.selectLodRanges(eye, pixelScale, allowance, v->lodRanges);
    if (v->lodRanges.empty()) {
        // Nothing of the cloud is drawn, so nothing of its highlight either.
        if (clip) {
            v->lodFirsts.clear();
            v->lodCounts.clear();
            clipHighlight(v->lodFirsts, v->lodCounts, {}, {}, {}, false, v->highlightClip);
            v->highlightClipped = true;
        }
        return;
    }
    std::int64_t drawn = 0;
    for (const LodRange& r : v->lodRanges) drawn += r.count;
    mergeAdjacentRanges(v->lodRanges, v->lodFirsts, v->lodCounts);
    if (clip) {
        const HighlightGeometry& h = v->highlightGeometry;
        clipHighlight(v->lodFirsts, v->lodCounts, h.runFirsts, h.runCounts, h.indices, spareHighlightedRuns,
                      v->highlightClip);
        v->highlightClipped = true;
        drawRuns(v->highlightClip.cloudFirsts, v->highlightClip.cloudCounts);
    } else {
        drawRuns(v->lodFirsts, v->lodCounts);
    }
    allowance -= drawn;
}

// The highlight shows the selected points among those its cloud drew this frame; when that
// cloud was not drawn as points (hidden, or drawn as segments or a mesh) it shows them all.
void ViewerRenderController::drawHighlight()
{
    GLViewer* v = viewer;
    HighlightGeometry& highlight = v->highlightGeometry;
    v->glDepthFunc(GL_LEQUAL);
    v->shaderProgram.setUniformValue("uPointSize", 4.0f);
    highlight.vertexArray.bind();
    if (v->highlightClipped) {
        const HighlightClip& c = v->highlightClip;
        if (!c.indexStarts.empty()) {
            indexOffsets.resize(c.indexStarts.size());
            for (std::size_t i = 0; i < c.indexStarts.size(); ++i)
                indexOffsets[i] = reinterpret_cast<const void*>(std::uintptr_t(c.indexStarts[i]) * 4u);
            v->glMultiDrawElements(GL_POINTS, c.indexCounts.data(), GL_UNSIGNED_INT, indexOffsets.data(),
                                   GLsizei(c.indexCounts.size()));
        }
        drawRuns(c.runFirsts, c.runCounts);
    } else {
        if (highlight.indexCount > 0)
            v->glDrawElements(GL_POINTS, highlight.indexCount, GL_UNSIGNED_INT, nullptr);
        drawRuns(highlight.runFirsts, highlight.runCounts);
    }
    highlight.vertexArray.release();
    v->glDepthFunc(GL_LESS);
}
