#include "viewer/ViewerOverlayController.h"

#include "viewer/GLViewer.h"
#include "viewer/HelperVertices.h"
#include "viewer/ViewerGpuController.h"

#include <algorithm>

bool viewRightUp(const QMatrix4x4& view, QVector3D& right, QVector3D& up)
{
    right = QVector3D(view(0, 0), view(0, 1), view(0, 2));
    up = QVector3D(view(1, 0), view(1, 1), view(1, 2));
    if (right.length() <= 1e-6f || up.length() <= 1e-6f) return false;
    right.normalize();
    up.normalize();
    return true;
}

void ViewerOverlayController::drawPickMarker(const QMatrix4x4& view, const QVector3D& eye)
{
    GLViewer* v = viewer;
    if (!v->glReady || !v->pick.hit) return;
    QVector3D right, up;
    if (!viewRightUp(view, right, up)) return;
    const QVector3D p(v->pick.x, v->pick.y, v->pick.z);
    const float h = std::max(0.001f, 0.025f * (p - eye).length());
    const QVector3D color(1.0f, 0.85f, 0.1f);
    HelperVertices verts;
    verts.appendVertex(p, color);
    verts.appendVertex(p - h * right, color);
    verts.appendVertex(p + h * right, color);
    verts.appendVertex(p - h * up, color);
    verts.appendVertex(p + h * up, color);
    HelperGeometry& g = v->pickMarkerGeometry;
    g.positionBuffer.bind();
    v->glBufferSubData(GL_ARRAY_BUFFER, 0, 60, verts.positions.constData());
    g.colorBuffer.bind();
    v->glBufferSubData(GL_ARRAY_BUFFER, 0, 60, verts.colors.constData());
    g.colorBuffer.release();
    v->glDepthFunc(GL_LEQUAL);
    g.vertexArray.bind();
    v->shaderProgram.setUniformValue("uPointSize", 9.0f);
    v->glDrawArrays(GL_POINTS, 0, 1);
    v->shaderProgram.setUniformValue("uPointSize", 1.0f);
    v->glDrawArrays(GL_LINES, 1, 4);
    g.vertexArray.release();
    v->glDepthFunc(GL_LESS);
}

void ViewerOverlayController::drawSelectionRect()
{
    GLViewer* v = viewer;
    if (!v->rectSelecting || !v->glReady || v->width() <= 0 || v->height() <= 0) return;
    const auto& r = v->selectionRect;
    const float x0 = float(r[0]), y0 = float(r[1]), x1 = float(r[2]), y1 = float(r[3]);
    const QVector3D white(1.0f, 1.0f, 1.0f);
    HelperVertices verts;
    verts.appendVertex(QVector3D(x0, y0, 0.0f), white);
    verts.appendVertex(QVector3D(x1, y0, 0.0f), white);
    verts.appendVertex(QVector3D(x1, y1, 0.0f), white);
    verts.appendVertex(QVector3D(x0, y1, 0.0f), white);
    HelperGeometry& g = v->overlayGeometry;
    g.positionBuffer.bind();
    v->glBufferSubData(GL_ARRAY_BUFFER, 0, 48, verts.positions.constData());
    g.colorBuffer.bind();
    v->glBufferSubData(GL_ARRAY_BUFFER, 0, 48, verts.colors.constData());
    g.colorBuffer.release();
    QMatrix4x4 ortho;
    ortho.ortho(0.0f, float(v->width()), float(v->height()), 0.0f, -1.0f, 1.0f);
    v->shaderProgram.setUniformValue("uMVP", ortho);
    v->shaderProgram.setUniformValue("uPointSize", 1.0f);
    v->glDisable(GL_DEPTH_TEST);
    g.vertexArray.bind();
    v->glDrawArrays(GL_LINE_LOOP, 0, 4);
    g.vertexArray.release();
    v->glEnable(GL_DEPTH_TEST);
}
