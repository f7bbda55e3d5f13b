#pragma once

#include "io/cad/CadMesh.h"

#include <QString>
#include <QVector>
#include <cstdint>

// The import road makes one scene object per part and element kind. These are the arrays of one
// such object, still in file units, with triangle indices local to the object's own vertices.
struct CadObjectArrays {
    enum Kind : int { Points = 0, Edges = 1, Faces = 2 };

    QString name;  // the part's name, or the fallback name for an unnamed part
    Kind kind = Points;
    QVector<float> positions;        // x, y, z per vertex
    QVector<std::uint8_t> colors;    // r, g, b per vertex, or empty when the kind is uncoloured
    QVector<std::uint32_t> indices;  // Faces only: three per triangle, each below the vertex count

    // The matching SceneObject render mode: points 0, line segments 1, triangles 3.
    int renderMode() const { return kind == Points ? 0 : kind == Edges ? 1 : 3; }
};

// Splits `mesh` into per-part objects in part order (points, edges, faces within each part); a
// mesh without parts is one part named `fallbackName`. Part ranges are clamped to the arrays, a
// colour array is used only when it is complete for its kind, triangles with an index outside the
// part's own vertex range are dropped, and an object left without vertices (or, for faces,
// without a triangle) is not produced.
QVector<CadObjectArrays> splitCadMesh(const CadMesh& mesh, const QString& fallbackName);
