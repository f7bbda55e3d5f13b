#pragma once

#include <QString>
#include <QVector>
#include <cstdint>

// One named portion of a CadMesh. Ranges are counted in elements (points, vertices, index
// entries), never in floats or bytes, and cover what was appended while the part was built.
// Triangle index values stay absolute over the whole meshVertices array.
struct CadPart {
    QString name;  // empty: the file name serves as the name
    std::uint64_t pointStart = 0;
    std::uint64_t pointCount = 0;
    std::uint64_t lineVertexStart = 0;
    std::uint64_t lineVertexCount = 0;
    std::uint64_t meshVertexStart = 0;
    std::uint64_t meshVertexCount = 0;
    std::uint64_t triangleIndexStart = 0;
    std::uint64_t triangleIndexCount = 0;
};

// A text annotation (product manufacturing information) anchored in file units.
struct CadAnnotation {
    QString text;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Entities of one kind that a file holds and the reader does not read, e.g. kind "186" (an IGES
// entity type) with its count.
struct CadNotRead {
    QString kind;
    qint64 count = 0;
};

// What every CAD reader produces and the geometry export fills: loose points, line segments and a
// triangle soup in the file's own length unit. A colour array is used only when it holds exactly
// three bytes per vertex of its kind; any other length means that kind is uncoloured.
struct CadMesh {
    QVector<float> points;                  // x, y, z per loose point
    QVector<float> lineVertices;            // x, y, z per vertex; vertices 2k, 2k+1 form segment k
    QVector<float> meshVertices;            // x, y, z per vertex
    QVector<std::uint32_t> triangleIndices;  // three per triangle, absolute into meshVertices
    QVector<std::uint8_t> pointColors;      // r, g, b per point, or empty
    QVector<std::uint8_t> lineColors;       // r, g, b per line vertex, or empty
    QVector<std::uint8_t> meshColors;       // r, g, b per mesh vertex, or empty
    double unitScale = 1.0;                 // millimetres per coordinate unit
    QVector<CadPart> parts;                 // empty: the whole mesh is one unnamed part
    QVector<CadAnnotation> annotations;
    // What the file held that is not in the mesh, for the status text: kinds the reader does not
    // read, and how many entities of kinds it reads could not be read, wholly or in part.
    QVector<CadNotRead> notRead;
    qint64 unreadableCount = 0;
    // What a reader met but could not draw, each counted once: faces without a usable boundary or
    // surface, file records it could not parse, items whose coordinates are not finite.
    std::uint64_t unreadFaces = 0;
    std::uint64_t unreadInstances = 0;
    std::uint64_t unreadItems = 0;

    CadMesh() = default;
};
