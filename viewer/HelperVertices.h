#pragma once

#include "scene/PointCloud.h"
#include "scene/SceneRecords.h"
#include "viewer/ScreenPicking.h"

#include <QVector>
#include <QVector3D>
#include <cstdint>

// Positions and colours (3 floats per vertex each) of one helper drawing, built without OpenGL
// so that the rebuilds only upload.
struct HelperVertices {
    QVector<float> positions;
    QVector<float> colors;
    int vertexCount() const { return int(positions.size() / 3); }
    void appendVertex(const QVector3D& p, const QVector3D& color);
};

// One segment: two vertices, one colour for both.
void appendSegment(HelperVertices& out, const QVector3D& a, const QVector3D& b,
                   const QVector3D& color);

// The segment origin -> origin + axis * length; skipped for an axis shorter than 1e-9.
void appendFrameAxis(HelperVertices& out, const QVector3D& origin, const QVector3D& axis,
                     float length, const QVector3D& color);

// 40 grid segments and 3 axis segments in the plane of a frame (origin and unit axes).
HelperVertices gridVertices(const QVector3D& origin, const QVector3D& x, const QVector3D& y,
                            const QVector3D& z, float radius);

// Twelve box edges in a fixed order.
HelperVertices boundsBoxVertices(const QVector3D& min, const QVector3D& max, const QVector3D& color);

// The axes of every visible frame but the world frame; the active one longer and brighter.
HelperVertices frameAxesVertices(const QVector<Frame>& frames, std::int32_t activeFrame,
                                 float cameraRadius);

// The tool's points, then one segment per consecutive pair.
HelperVertices linePreviewVertices(const QVector<QVector3D>& points);

// The selected points of a cloud; empty when the mask is not one entry per point.
HelperVertices selectionHighlightVertices(const PointCloud& cloud,
                                          const QVector<std::uint8_t>& mask);

// The drawing-order positions of the selected points of a cloud of n points: every k with
// mask[order[k]] set, or every i with mask[i] set when there is no order.
MarkedPositions selectedDrawPositions(const std::uint8_t* mask, std::size_t n,
                                      const std::uint32_t* order);

// Non-zero entries of a mask of n bytes, counted in parallel slices.
std::int64_t countSelected(const std::uint8_t* mask, std::size_t n);
