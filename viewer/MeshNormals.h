#pragma once

#include <QVector>
#include <cstddef>
#include <cstdint>

// The complete triangles whose three indices all address one of pointCount vertices; a damaged
// file's stray indices must never reach the GPU, which would read outside the vertex buffers.
// Empty with *outOfMemory set when the copy cannot be had.
QVector<std::uint32_t> validTriangleIndices(const QVector<std::uint32_t>& indices,
                                            std::size_t pointCount, bool* outOfMemory = nullptr);

// Area-weighted vertex normals (3 floats per point); a vertex on no proper triangle gets
// (0, 0, 1). Triangles with an index past the point count add nothing. Empty with *outOfMemory
// set when the array cannot be had.
QVector<float> vertexNormals(const float* positions, std::size_t pointCount,
                             const QVector<std::uint32_t>& indices, bool* outOfMemory = nullptr);
