#pragma once

#include <QOpenGLBuffer>
#include <QOpenGLVertexArrayObject>

// The vertex array and the two buffers (positions on attribute 0, colours on attribute 1) of one
// helper drawing.
struct HelperBuffers {
    QOpenGLVertexArrayObject vertexArray;
    QOpenGLBuffer positionBuffer{QOpenGLBuffer::VertexBuffer};
    QOpenGLBuffer colorBuffer{QOpenGLBuffer::VertexBuffer};

    void destroy()
    {
        vertexArray.destroy();
        positionBuffer.destroy();
        colorBuffer.destroy();
    }
};

struct HelperGeometry : HelperBuffers {
    int vertexCount = 0;
};

// The line tool's preview: its points first, then the segments between them.
struct LinePreviewGeometry : HelperBuffers {
    int pointCount = 0;
    int segmentVertexCount = 0;
};
