#include "viewer/MeshNormals.h"

#include "io/pointcloud/PointArrays.h"

#include <cmath>

QVector<std::uint32_t> validTriangleIndices(const QVector<std::uint32_t>& indices,
                                            std::size_t pointCount, bool* outOfMemory)
{
    if (outOfMemory) *outOfMemory = false;
    const qsizetype complete = indices.size() / 3 * 3;
    bool allValid = complete == indices.size();
    for (qsizetype i = 0; allValid && i < complete; ++i)
        allValid = std::size_t(indices[i]) < pointCount;
    if (allValid) return indices;  // shared, no copy
    QVector<std::uint32_t> out;
    if (!pointarrays::reserveArray(out, complete)) {
        if (outOfMemory) *outOfMemory = true;
        return {};
    }
    for (qsizetype t = 0; t < complete; t += 3) {
        const std::uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
        if (a < pointCount && b < pointCount && c < pointCount) {
            out.append(a);
            out.append(b);
            out.append(c);
        }
    }
    return out;
}

QVector<float> vertexNormals(const float* positions, std::size_t pointCount,
                             const QVector<std::uint32_t>& indices, bool* outOfMemory)
{
    if (outOfMemory) *outOfMemory = false;
    QVector<float> normals;
    if (!pointarrays::resizeArray(normals, qsizetype(3 * pointCount))) {  // zero-filled
        if (outOfMemory) *outOfMemory = true;
        return {};
    }
    float* n = normals.data();
    const qsizetype complete = indices.size() / 3 * 3;
    for (qsizetype t = 0; t < complete; t += 3) {
        const std::size_t i = indices[t], j = indices[t + 1], k = indices[t + 2];
        if (i >= pointCount || j >= pointCount || k >= pointCount) continue;
        const float* a = positions + 3 * i;
        const float* b = positions + 3 * j;
        const float* c = positions + 3 * k;
        const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const float f[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                            u[0] * v[1] - u[1] * v[0]};
        for (std::size_t idx : {i, j, k})
            for (int a3 = 0; a3 < 3; ++a3) n[3 * idx + std::size_t(a3)] += f[a3];
    }
    for (std::size_t p = 0; p < pointCount; ++p) {
        float* v = n + 3 * p;
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (len > 1e-9f) {
            v[0] /= len;
            v[1] /= len;
            v[2] /= len;
        } else {
            v[0] = 0.0f;
            v[1] = 0.0f;
            v[2] = 1.0f;
        }
    }
    return normals;
}
