#pragma once

// Helpers of the real-window viewer tests: a fixed camera, points placed at exact widget
// positions, and the main() that asks for the OpenGL 3.3 core context.
#include "common/GlTestMain.h"
#include "viewer/GLViewer.h"
#include "viewer/ScreenPicking.h"
#include "viewer/ViewerSelectionController.h"

#include <QApplication>
#include <QSurfaceFormat>
#include <QtTest/QtTest>
#include <cmath>

namespace viewertest {

// Looking down at the origin from 10 units, without a running animation.
inline void fixCamera(GLViewer& v)
{
    v.animation.active = false;
    v.camera = OrbitCamera{};
    v.camera.radius = 5.0f;
}

inline QPointF screenOf(const GLViewer& v, const QVector3D& p)
{
    const ScreenProjector proj = v.selectionController->projector();
    float sx = -1e9f, sy = -1e9f, depth = 0.0f;
    proj.project(p.x(), p.y(), p.z(), sx, sy, depth);
    return QPointF(sx, sy);
}

// A point whose projection lies at (sx, sy), `along` units from the eye, refined until the
// projection is within 1e-4 pixels.
inline QVector3D pointAtPixel(const GLViewer& v, float sx, float sy, float along)
{
    const OrbitCamera& cam = v.camera;
    const QVector3D eye = cam.eye();
    const QVector3D forward = (cam.target - eye).normalized();
    const QVector3D right = QVector3D::crossProduct(forward, cam.basisZ).normalized();
    const QVector3D up = QVector3D::crossProduct(right, forward).normalized();
    const float perPixel = 2.0f * along * std::tan(cam.fov * 0.017453292f / 2.0f) / float(v.height());
    QVector3D p = eye + forward * along;
    for (int i = 0; i < 20; ++i) {
        const QPointF s = screenOf(v, p);
        const float ex = sx - float(s.x());
        const float ey = sy - float(s.y());
        if (std::fabs(ex) < 1e-4f && std::fabs(ey) < 1e-4f) break;
        p += right * (ex * perPixel) - up * (ey * perPixel);
    }
    return p;
}

// A point exactly `pixels` to the right (side +1) or left (side -1) of the click: squared
// distance at most pixels², and off by no more than 1e-3 pixels.
inline QVector3D pointAtOffset(const GLViewer& v, const QPoint& click, float pixels, float along,
                               float side = 1.0f)
{
    float offset = pixels;
    for (int i = 0; i < 50; ++i) {
        const QVector3D p = pointAtPixel(v, float(click.x()) + side * offset, float(click.y()), along);
        const QPointF s = screenOf(v, p);
        const float dx = float(s.x()) - float(click.x());
        const float dy = float(s.y()) - float(click.y());
        if (dx * dx + dy * dy <= pixels * pixels) return p;
        offset -= 1e-4f;
    }
    return pointAtPixel(v, float(click.x()) + side * (pixels - 1e-3f), float(click.y()), along);
}

inline PointCloud cloudFrom(const QVector<QVector3D>& points, bool colored = true)
{
    PointCloud c;
    for (int i = 0; i < points.size(); ++i) {
        c.positions << points[i].x() << points[i].y() << points[i].z();
        if (colored) c.colors << std::uint8_t(10 * i) << 20 << 30;
    }
    c.updateBounds();
    return c;
}

inline QPoint pixelOf(const GLViewer& v, const QVector3D& p)
{
    const QPointF s = screenOf(v, p);
    return QPoint(int(std::lround(s.x())), int(std::lround(s.y())));
}

inline bool showAndInitialise(GLViewer& v)
{
    v.resize(400, 300);
    v.show();
    if (!QTest::qWaitForWindowExposed(&v)) return false;
    v.grabFramebuffer();
    return v.glReady;
}

}  // namespace viewertest
