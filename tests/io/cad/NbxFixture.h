#pragma once

// Byte-exact .nbx objects for the reader tests. Every field can be given a value the reader must
// reject, and the three counts can be overstated independently of the tables that follow.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace nbxfixture {

struct Vertex {
    int kind = 0;  // 0: 13-byte record, 1: 25-byte record
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct Polygon {
    std::uint8_t flag = 0;
    QVector<int> indices;
};

struct Object {
    QByteArray name = "Part";
    std::array<std::uint8_t, 3> colour{{10, 20, 30}};
    QVector<Vertex> vertices;
    QVector<std::pair<int, int>> edges;
    QVector<Polygon> polygons;
    int vertexCountField = -1;   // >= 0 overrides the stored vertex count
    int edgeCountField = -1;     // >= 0 overrides the stored edge count
    int polygonCountField = -1;  // >= 0 overrides the stored polygon count
    int brokenMarker = -1;       // 0..6: that marker byte is stored wrong
};

inline void putU16(QByteArray& out, int v)
{
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}

inline void putFloat(QByteArray& out, float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    for (int i = 0; i < 4; ++i) out.append(char((bits >> (8 * i)) & 0xFF));
}

inline QByteArray encode(const Object& o)
{
    QByteArray out;
    out.append(char(o.name.size()));
    out.append(o.name);
    for (std::uint8_t c : o.colour) out.append(char(c));
    // Marker bytes 0x00 0xFF | 3 unread | 0x00 0xFF | 4 unread | 0x00 0xFF 0x00.
    const char markers[7] = {0x00, char(0xFF), 0x00, char(0xFF), 0x00, char(0xFF), 0x00};
    auto marker = [&](int k) { out.append(o.brokenMarker == k ? char(markers[k] ^ 0x5A) : markers[k]); };
    marker(0);
    marker(1);
    out.append("\x11\x22\x33", 3);
    marker(2);
    marker(3);
    out.append("\x44\x55\x66\x77", 4);
    marker(4);
    marker(5);
    marker(6);
    putU16(out, o.vertexCountField >= 0 ? o.vertexCountField : int(o.vertices.size()));
    for (const Vertex& v : o.vertices) {
        out.append(char(v.kind));
        putFloat(out, v.x);
        putFloat(out, v.y);
        putFloat(out, v.z);
        if (v.kind == 1) out.append(QByteArray(12, char(0xAB)));
    }
    putU16(out, o.edgeCountField >= 0 ? o.edgeCountField : int(o.edges.size()));
    for (const auto& e : o.edges) {
        putU16(out, e.first);
        putU16(out, e.second);
    }
    putU16(out, o.polygonCountField >= 0 ? o.polygonCountField : int(o.polygons.size()));
    for (const Polygon& p : o.polygons) {
        putU16(out, int(p.indices.size()));
        out.append(char(p.flag));
        for (int i : p.indices) putU16(out, i);
    }
    return out;
}

// A unit right triangle with vertices (0,0,0), (1,0,0), (0,1,0) and one polygon over them.
inline Object triangle(const QByteArray& name = "Part")
{
    Object o;
    o.name = name;
    o.vertices = {{0, 0.0f, 0.0f, 0.0f}, {0, 1.0f, 0.0f, 0.0f}, {0, 0.0f, 1.0f, 0.0f}};
    o.polygons = {{0, {0, 1, 2}}};
    return o;
}

// The reader skips four leading bytes; they are zero here unless a test says otherwise.
inline QByteArray file(const QVector<QByteArray>& objects, const QByteArray& prefix = QByteArray(4, '\0'))
{
    QByteArray out = prefix;
    for (const QByteArray& o : objects) out.append(o);
    return out;
}

inline bool write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

}  // namespace nbxfixture
