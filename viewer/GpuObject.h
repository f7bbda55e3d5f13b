#pragma once

#include "viewer/Octree.h"

#include <QOpenGLBuffer>
#include <QOpenGLVertexArrayObject>
#include <QVector3D>
#include <cstdint>
#include <memory>

// The GPU copy of one scene object. With an octree the position and colour buffers hold the
// points in octree order, so every node is one run of vertices.
struct GpuObject {
    std::int32_t objectId = -1;
    std::int32_t colorMode = 0;
    std::int32_t renderMode = 0;
    bool visible = true;
    QOpenGLVertexArrayObject vertexArray;
    QOpenGLBuffer positionBuffer{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer colorBuffer{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer normalBuffer{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer indexBuffer{QOpenGLBuffer::IndexBuffer};
    std::int32_t pointCount = 0;
    std::int32_t indexCount = 0;
    std::int32_t normalCount = 0;
    QVector3D boundsMin{0.0f, 0.0f, 0.0f};
    QVector3D boundsMax{0.0f, 0.0f, 0.0f};
    Octree octree;
};

// A new record with nothing created in OpenGL yet (no context needed).
std::unique_ptr<GpuObject> createGpuObject();

// Frees the OpenGL names and the octree, then the record; needs the context current whenever
// anything was created. Does nothing for an empty pointer.
void destroyGpuObject(std::unique_ptr<GpuObject>& object);

// Destroys the vertex array and the four buffers in OpenGL and zeroes the index and normal
// counts, so that an upload starts afresh.
void releaseGpuBuffers(GpuObject& object);
