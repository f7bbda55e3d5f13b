#pragma once

#include "geometry/PlanarHull.h"
#include "scene/PointCloud.h"

#include <QString>
#include <QVector>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// Delaunay mesh of a roughly planar cloud (Bowyer-Watson in the best-fit plane), trimmed of
// triangles with over-long edges except where the convex hull protects the outline.

using MeshTriangle = std::array<int, 3>;

// False for (nearly) collinear points (|d| < 1e-12); the outputs are then left as they were.
bool circumcircle2D(const Point2D& a, const Point2D& b, const Point2D& c, double& centreX,
                    double& centreY, double& radiusSquared);

double distance2D(const std::vector<Point2D>& points, int i, int j);

// Undirected edge use counts, iterated in ascending (smaller, larger) order. A sorted flat list:
// the few edges of one insertion cavity need no node allocations.
struct EdgeUseMap {
    std::vector<std::pair<std::pair<int, int>, int>> entries;
    void clear() { entries.clear(); }
};
int& countEdgeUse(EdgeUseMap& map, int a, int b);

// Uniform grid listing, per cell, the triangles whose circumcircle may reach into it; triangles
// whose circle is too large to register cell by cell are listed for every cell.
class TriangleGrid {
public:
    double minX = 0.0, minY = 0.0;
    double cellSize = 1.0;
    double extent = 1.0;
    int columns = 1, rows = 1;
    std::vector<std::vector<int>> cells;  // indexed by the cell key column * (rows + 1) + row
    std::vector<int> wideTriangles;

    TriangleGrid() = default;
    ~TriangleGrid() = default;

    // Sizes the grid over the first `count` points of the list (the data; vertices appended after
    // them, such as a super-triangle, are clamped into the border cells) and empties it.
    void reset(const std::vector<Point2D>& points, std::uint64_t count);
    void insert(int id, const std::vector<Point2D>& points, const std::vector<MeshTriangle>& triangles);
    // Registers a triangle by a circle already known (centre and the radius to cover).
    void insertCircle(int id, double centreX, double centreY, double radius);
    void candidates(double x, double y, std::vector<int>& out) const;
    // Empties every list, keeping the size.
    void clear();

private:
    int column(double x) const;
    int row(double y) const;
};

// On success writes three indices per triangle into `triangles` and, when asked, the number of
// edges used by one triangle only. On failure only the error text is written.
bool triangulatePolygonMesh(const PointCloud& cloud, QVector<int>& triangles, QString* error = nullptr,
                            double maxEdgeFactor = 8.0, std::uint32_t* openEdgeCount = nullptr);
