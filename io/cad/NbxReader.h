#pragma once

#include "io/cad/CadMesh.h"

#include <QByteArray>
#include <QString>
#include <QVector>
#include <array>
#include <cstdint>

// An .nbx file carries no usable table of contents; the reader scans it for byte runs shaped like
// geometry objects (name, marker bytes, vertex, edge and polygon tables) and validates each
// against the file. File units are inches.

struct NbxPolygon {
    std::uint8_t flag = 0;  // kept as read, not interpreted
    QVector<std::uint16_t> indices;
};

struct NbxObject {
    qsizetype startOffset = 0;  // the name-length byte
    QString name;
    std::array<std::uint8_t, 3> colour{{0, 0, 0}};
    int vertexCount = 0;
    QVector<float> vertices;  // x, y, z per vertex
    QVector<std::array<std::uint16_t, 2>> edges;
    QVector<NbxPolygon> polygons;
    qsizetype endOffset = 0;  // just past the last polygon record
};

// Little-endian reads; the caller has checked that the bytes exist.
std::uint16_t readNbxUInt16(const QByteArray& bytes, qsizetype offset);
float readNbxFloat(const QByteArray& bytes, qsizetype offset);

// Tries to read one object whose name-length byte is at `offset`. On failure returns false and
// leaves `object` as it was; a failed attempt allocates nothing.
bool parseNbxObject(const QByteArray& bytes, qsizetype offset, NbxObject& object);

// Replaces `mesh` with the edges and fan-triangulated polygons of every object found, one CadPart
// per object that has any, coloured with the object's colour and with unit scale 25.4.
// On failure the mesh is left as it was and `error` (when given) receives the reason.
bool readNbx(const QString& path, CadMesh& mesh, QString* error = nullptr);
