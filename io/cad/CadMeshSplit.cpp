#include "io/cad/CadMeshSplit.h"

#include <algorithm>

namespace {

struct Range {
    qsizetype start = 0;
    qsizetype count = 0;
};

// A 64-bit range from a file may point anywhere; cut it to the elements that exist.
Range clampRange(std::uint64_t start, std::uint64_t count, qsizetype available)
{
    const std::uint64_t total = std::uint64_t(available);
    const std::uint64_t s = std::min(start, total);
    const std::uint64_t c = std::min(count, total - s);
    return {qsizetype(s), qsizetype(c)};
}

QVector<std::uint8_t> sliceColors(const QVector<std::uint8_t>& colors, qsizetype vertexTotal, Range range)
{
    if (colors.size() != 3 * vertexTotal) return {};
    return colors.mid(3 * range.start, 3 * range.count);
}

void addVertexObject(QVector<CadObjectArrays>& out, const QString& name, CadObjectArrays::Kind kind,
                     const QVector<float>& coordinates, const QVector<std::uint8_t>& colors, std::uint64_t start,
                     std::uint64_t count)
{
    const qsizetype total = coordinates.size() / 3;
    const Range range = clampRange(start, count, total);
    if (range.count == 0) return;
    CadObjectArrays object;
    object.name = name;
    object.kind = kind;
    object.positions = coordinates.mid(3 * range.start, 3 * range.count);
    object.colors = sliceColors(colors, total, range);
    out.append(std::move(object));
}

void addFaceObject(QVector<CadObjectArrays>& out, const QString& name, const CadMesh& mesh, const CadPart& part)
{
    const qsizetype total = mesh.meshVertices.size() / 3;
    const Range vertices = clampRange(part.meshVertexStart, part.meshVertexCount, total);
    const Range entries = clampRange(part.triangleIndexStart, part.triangleIndexCount, mesh.triangleIndices.size());
    if (vertices.count == 0 || entries.count < 3) return;

    // Only whole triangles whose three corners lie in the part's own vertices survive; anything
    // else would reach the GPU, picking and export as an index past the object's end.
    const std::uint64_t first = std::uint64_t(vertices.start);
    const std::uint64_t end = first + std::uint64_t(vertices.count);
    QVector<std::uint32_t> local;
    local.reserve(entries.count - entries.count % 3);
    const std::uint32_t* idx = mesh.triangleIndices.constData() + entries.start;
    for (qsizetype t = 0; t + 2 < entries.count; t += 3) {
        const std::uint32_t a = idx[t], b = idx[t + 1], c = idx[t + 2];
        if (a < first || a >= end || b < first || b >= end || c < first || c >= end) continue;
        local.append(std::uint32_t(a - first));
        local.append(std::uint32_t(b - first));
        local.append(std::uint32_t(c - first));
    }
    if (local.isEmpty()) return;

    CadObjectArrays object;
    object.name = name;
    object.kind = CadObjectArrays::Faces;
    object.positions = mesh.meshVertices.mid(3 * vertices.start, 3 * vertices.count);
    object.colors = sliceColors(mesh.meshColors, total, vertices);
    object.indices = std::move(local);
    out.append(std::move(object));
}

void splitPart(QVector<CadObjectArrays>& out, const CadMesh& mesh, const CadPart& part, const QString& fallbackName)
{
    const QString& name = part.name.isEmpty() ? fallbackName : part.name;
    addVertexObject(out, name, CadObjectArrays::Points, mesh.points, mesh.pointColors, part.pointStart, part.pointCount);
    addVertexObject(out, name, CadObjectArrays::Edges, mesh.lineVertices, mesh.lineColors, part.lineVertexStart,
                    part.lineVertexCount);
    addFaceObject(out, name, mesh, part);
}

}  // namespace

QVector<CadObjectArrays> splitCadMesh(const CadMesh& mesh, const QString& fallbackName)
{
    QVector<CadObjectArrays> out;
    if (!mesh.parts.isEmpty()) {
        for (const CadPart& part : mesh.parts) splitPart(out, mesh, part, fallbackName);
        return out;
    }
    CadPart whole;
    whole.pointCount = std::uint64_t(mesh.points.size() / 3);
    whole.lineVertexCount = std::uint64_t(mesh.lineVertices.size() / 3);
    whole.meshVertexCount = std::uint64_t(mesh.meshVertices.size() / 3);
    whole.triangleIndexCount = std::uint64_t(mesh.triangleIndices.size());
    splitPart(out, mesh, whole, fallbackName);
    return out;
}
