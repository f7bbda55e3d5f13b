#pragma once

#include <QVector>
#include <QVector3D>
#include <cstddef>
#include <cstdint>

// The one geometry container: point clouds, line sets (consecutive pairs are segments),
// single-point markers and mesh vertices. The arrays are implicitly shared, so whole-scene
// undo snapshots share unchanged geometry instead of copying it.
struct PointCloud {
    QVector<float> positions;   // x, y, z per point
    QVector<std::uint8_t> colors;  // r, g, b per point, or empty
    QVector3D boundsMin{0.0f, 0.0f, 0.0f};
    QVector3D boundsMax{0.0f, 0.0f, 0.0f};

    PointCloud() = default;

    std::size_t pointCount() const { return std::size_t(positions.size()) / 3; }
    // True when `colors` holds exactly one r, g, b triple per point; other lengths are treated as
    // uncoloured by every reader of the record.
    bool hasFullColors() const { return std::size_t(colors.size()) == 3 * pointCount(); }

    // Recomputes the bounds from complete triples; fewer than 3 floats keep the old bounds.
    void updateBounds();
};
