#include "geometry/PolygonMesh.h"

#include "geometry/LinearAlgebra.h"
#include "geometry/PlaneLineFits.h"

#include <algorithm>
#include <cmath>

namespace {

// Cells a triangle may be registered in before it goes to the wide list.
constexpr std::int64_t kMaxCellsPerTriangle = 64;
// Points inserted before the first grid rebuild; later rebuilds come at doubling counts.
constexpr std::size_t kRebuildPeriod = 2000;

struct Circle {
    double x = 0.0, y = 0.0, r2 = 0.0;
    bool ok = false;
};

std::uint64_t edgeKey(int a, int b)
{
    const auto lo = std::uint32_t(std::min(a, b)), hi = std::uint32_t(std::max(a, b));
    return (std::uint64_t(lo) << 32) | hi;
}

void setError(QString* error, const QString& text)
{
    if (error) *error = text;
}

// A sliver on the outline stands less than this share of the median edge above its open edge.
constexpr double kSliverHeight = 0.2;

// Peels slivers off the outline: a triangle with an open edge over which it stands less than
// kSliverHeight x the median edge is a zero-width fin (a point of a noisy straight edge lying a
// hair inside the line of its neighbours), not surface. Removing one opens its other edges, so the
// triangles behind are looked at in turn; a fan of fins along one hull edge goes layer by layer.
// The mesh is kept whole when peeling would leave nothing.
void peelOutlineSlivers(std::vector<MeshTriangle>& mesh, const std::vector<Point2D>& pts, double median)
{
    const std::size_t count = mesh.size();
    std::vector<std::pair<std::uint64_t, int>> edgeOwners;  // (edge, triangle), sorted by edge
    edgeOwners.reserve(3 * count);
    for (std::size_t k = 0; k < count; ++k)
        for (int e = 0; e < 3; ++e)
            edgeOwners.push_back({edgeKey(mesh[k][std::size_t(e)], mesh[k][std::size_t((e + 1) % 3)]), int(k)});
    std::sort(edgeOwners.begin(), edgeOwners.end());
    const auto owners = [&](int a, int b) {
        const std::uint64_t key = edgeKey(a, b);
        return std::equal_range(edgeOwners.begin(), edgeOwners.end(), std::pair<std::uint64_t, int>{key, -1},
                                [](const auto& x, const auto& y) { return x.first < y.first; });
    };
    std::vector<char> removed(count, 0);
    const double limit = kSliverHeight * median;
    // A triangle with an edge no living neighbour shares, over which it stands below the limit.
    const auto isOutlineSliver = [&](int k) {
        const MeshTriangle& t = mesh[std::size_t(k)];
        const Point2D &a = pts[std::size_t(t[0])], &b = pts[std::size_t(t[1])], &c = pts[std::size_t(t[2])];
        const double area2 = std::fabs((c.y - a.y) * (b.x - a.x) - (b.y - a.y) * (c.x - a.x));
        for (int e = 0; e < 3; ++e) {
            const int i = t[std::size_t(e)], j = t[std::size_t((e + 1) % 3)];
            const auto range = owners(i, j);
            const bool open = std::none_of(range.first, range.second, [&](const auto& owner) {
                return owner.second != k && !removed[std::size_t(owner.second)];
            });
            if (!open) continue;
            const double base = distance2D(pts, i, j);
            if (base > 0.0 && area2 < limit * base) return true;
        }
        return false;
    };
    // Only triangles on the outline can be peeled first: the owners of the edges used once.
    std::vector<int> work;
    for (std::size_t i = 0; i < edgeOwners.size();) {
        std::size_t j = i + 1;
        while (j < edgeOwners.size() && edgeOwners[j].first == edgeOwners[i].first) ++j;
        if (j - i == 1) work.push_back(edgeOwners[i].second);
        i = j;
    }
    std::size_t left = count;
    while (!work.empty() && left > 0) {
        const int k = work.back();
        work.pop_back();
        if (removed[std::size_t(k)] || !isOutlineSliver(k)) continue;
        removed[std::size_t(k)] = 1;
        --left;
        const MeshTriangle& t = mesh[std::size_t(k)];
        for (int e = 0; e < 3; ++e) {
            const auto range = owners(t[std::size_t(e)], t[std::size_t((e + 1) % 3)]);
            for (auto it = range.first; it != range.second; ++it)
                if (!removed[std::size_t(it->second)]) work.push_back(it->second);
        }
    }
    if (left == 0) return;
    std::size_t out = 0;
    for (std::size_t k = 0; k < count; ++k)
        if (!removed[k]) mesh[out++] = mesh[k];
    mesh.resize(out);
}

}  // namespace

bool circumcircle2D(const Point2D& a, const Point2D& b, const Point2D& c, double& centreX,
                    double& centreY, double& radiusSquared)
{
    const double d = 2.0 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
    if (std::fabs(d) < 1e-12) return false;
    const double sa = a.x * a.x + a.y * a.y;
    const double sb = b.x * b.x + b.y * b.y;
    const double sc = c.x * c.x + c.y * c.y;
    const double ux = (sa * (b.y - c.y) + sb * (c.y - a.y) + sc * (a.y - b.y)) / d;
    const double uy = (sa * (c.x - b.x) + sb * (a.x - c.x) + sc * (b.x - a.x)) / d;
    centreX = ux;
    centreY = uy;
    radiusSquared = (a.y - uy) * (a.y - uy) + (a.x - ux) * (a.x - ux);
    return true;
}

double distance2D(const std::vector<Point2D>& points, int i, int j)
{
    const Point2D& p = points[std::size_t(i)];
    const Point2D& q = points[std::size_t(j)];
    return std::sqrt((p.y - q.y) * (p.y - q.y) + (p.x - q.x) * (p.x - q.x));
}

EdgeUseMap::Entry& EdgeUseMap::use(int a, int b)
{
    const std::pair<int, int> key(std::min(a, b), std::max(a, b));
    auto it = std::lower_bound(entries.begin(), entries.end(), key,
                               [](const Entry& entry, const std::pair<int, int>& k) { return entry.edge < k; });
    if (it == entries.end() || it->edge != key) it = entries.insert(it, Entry{key, 0, -1});
    ++it->count;
    return *it;
}

int& countEdgeUse(EdgeUseMap& map, int a, int b) { return map.use(a, b).count; }

void TriangleGrid::reset(const std::vector<Point2D>& points, std::uint64_t count, std::uint64_t cellBudget)
{
    if (cellBudget == 0) cellBudget = count;
    double lox = 1e300, loy = 1e300, hix = -1e300, hiy = -1e300;
    const std::size_t n = std::min<std::size_t>(std::size_t(count), points.size());
    for (std::size_t i = 0; i < n; ++i) {
        lox = std::min(lox, points[i].x);
        loy = std::min(loy, points[i].y);
        hix = std::max(hix, points[i].x);
        hiy = std::max(hiy, points[i].y);
    }
    if (n == 0) lox = loy = hix = hiy = 0.0;
    minX = lox;
    minY = loy;
    extent = std::max(hiy - loy, hix - lox);
    cellSize = extent / std::max(std::sqrt(double(cellBudget)), 1.0);
    if (cellSize < 1e-9) cellSize = 1e-9;
    columns = std::max(int(std::ceil((hix - lox) / cellSize) + 1), 1);
    rows = std::max(int(std::ceil((hiy - loy) / cellSize) + 1), 1);
    cellHeads.assign(std::size_t(columns) * std::size_t(rows + 1), -1);
    entries.clear();
    wideTriangles.clear();
}

int TriangleGrid::column(double x) const
{
    // Clamped in double first: far-off coordinates (super-triangle circles) must not overflow int.
    const double c = std::floor((x - minX) / cellSize);
    return int(std::clamp(c, 0.0, double(columns - 1)));
}

int TriangleGrid::row(double y) const
{
    const double r = std::floor((y - minY) / cellSize);
    return int(std::clamp(r, 0.0, double(rows - 1)));
}

void TriangleGrid::insert(int id, const std::vector<Point2D>& points, const std::vector<MeshTriangle>& triangles)
{
    const MeshTriangle& t = triangles[std::size_t(id)];
    double cx = 0, cy = 0, r2 = 0;
    if (!circumcircle2D(points[std::size_t(t[0])], points[std::size_t(t[1])], points[std::size_t(t[2])], cx, cy, r2))
        return;
    insertCircle(id, cx, cy, std::sqrt(r2));
}

void TriangleGrid::insertCircle(int id, double centreX, double centreY, double radius)
{
    if (!(radius <= 10000.0 * extent)) {
        wideTriangles.push_back(id);
        return;
    }
    const int c0 = column(centreX - radius), c1 = column(centreX + radius);
    const int r0 = row(centreY - radius), r1 = row(centreY + radius);
    if (std::int64_t(c1 - c0 + 1) * std::int64_t(r1 - r0 + 1) > kMaxCellsPerTriangle) {
        wideTriangles.push_back(id);
        return;
    }
    for (int c = c0; c <= c1; ++c)
        for (int r = r0; r <= r1; ++r) {
            int& head = cellHeads[cellKey(c, r)];
            entries.push_back({id, head});
            head = int(entries.size() - 1);
        }
}

void TriangleGrid::candidates(double x, double y, std::vector<int>& out) const
{
    out.clear();
    forEachCandidate(x, y, [&out](int id) { out.push_back(id); });
}

void TriangleGrid::clear()
{
    std::fill(cellHeads.begin(), cellHeads.end(), -1);
    entries.clear();
    wideTriangles.clear();
}

bool triangulatePolygonMesh(const PointCloud& cloud, QVector<int>& triangles, QString* error,
                            double maxEdgeFactor, std::uint32_t* openEdgeCount)
{
    const std::size_t n = cloud.pointCount();
    if (n < 3) {
        setError(error, QStringLiteral("Need at least 3 points"));
        return false;
    }

    const PlaneFit fit = fitPlanePca(cloud);
    QVector3D normal = fit.valid ? fit.normal : QVector3D(0, 0, 1);
    if (normal.length() < 1e-9f) normal = QVector3D(0, 0, 1);
    normal.normalize();
    const QVector3D h = std::fabs(normal.z()) < 0.9f ? QVector3D(0, 0, 1) : QVector3D(0, 1, 0);
    QVector3D e1 = crossProduct(normal, h);
    if (e1.length() < 1e-9f) e1 = QVector3D(1, 0, 0);
    e1.normalize();
    QVector3D e2 = crossProduct(normal, e1);
    e2.normalize();
    const QVector3D origin = fit.valid ? fit.centroid : QVector3D(0, 0, 0);

    std::vector<Point2D> pts;
    pts.reserve(n + 3);
    double lox = 1e300, loy = 1e300, hix = -1e300, hiy = -1e300;
    const float* xyz = cloud.positions.constData();
    for (std::size_t i = 0; i < n; ++i) {
        const QVector3D d = QVector3D(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]) - origin;
        const Point2D p{double(QVector3D::dotProduct(d, e1)), double(QVector3D::dotProduct(d, e2))};
        lox = std::min(lox, p.x);
        loy = std::min(loy, p.y);
        hix = std::max(hix, p.x);
        hiy = std::max(hiy, p.y);
        pts.push_back(p);
    }
    const double extent = std::max(hix - lox, hiy - loy);
    if (!(extent >= 1e-9)) {
        setError(error, QStringLiteral("Points are degenerate (no area)"));
        return false;
    }
    // The in-circle slack and the sliver limit are fractions of the squared extent, so the mesh of
    // a patch does not depend on the unit it is stored in (0.1 mm spacing in metres included).
    const double scale2 = extent * extent;
    const double inCircleSlack = 1e-9 * scale2;
    const double minDoubledArea = 1e-10 * scale2;

    const double midX = (lox + hix) / 2, midY = (loy + hiy) / 2;
    const double big = 20.0 * extent + 1.0;
    pts.push_back({midX - 20.0 * big, midY - big});
    pts.push_back({midX, midY + 20.0 * big});
    pts.push_back({midX + 20.0 * big, midY - big});
    const int sn = int(n);

    std::vector<MeshTriangle> tris;
    std::vector<MeshTriangle> adjacent;  // across edge e = (t[e], t[e + 1]); -1 on the outer rim
    std::vector<char> alive;
    std::vector<int> tested;  // insertion (plus one) that last ran the in-circle test
    std::vector<Circle> circles;
    // Every insertion kills about four triangles and makes about six.
    const std::size_t expectedTriangles = 6 * n + 8;
    for (auto* v : {&tris, &adjacent}) v->reserve(expectedTriangles);
    alive.reserve(expectedTriangles);
    tested.reserve(expectedTriangles);
    circles.reserve(expectedTriangles);

    // The cells follow the triangles as they shrink: sized for the points inserted by the next
    // rebuild, so a triangle of the moment covers a few cells instead of going to the wide list.
    TriangleGrid grid;
    grid.reset(pts, n, std::min<std::size_t>(n, kRebuildPeriod));
    const auto addTriangle = [&](int a, int b, int c) {
        const int id = int(tris.size());
        tris.push_back({a, b, c});
        adjacent.push_back({-1, -1, -1});
        alive.push_back(1);
        tested.push_back(0);
        Circle circle;
        circle.ok = circumcircle2D(pts[std::size_t(a)], pts[std::size_t(b)], pts[std::size_t(c)], circle.x,
                                   circle.y, circle.r2);
        circles.push_back(circle);
        // Registered over the slack too, so every triangle the in-circle test accepts is found.
        if (circle.ok) grid.insertCircle(id, circle.x, circle.y, std::sqrt(circle.r2 + inCircleSlack));
        return id;
    };
    addTriangle(sn, sn + 1, sn + 2);

    // The triangles whose circumcircle holds a new point form one connected cavity around it, so
    // the grid only has to yield one of them; the rest are reached across shared edges. This
    // finds the same triangles as testing every candidate of the grid, at a cost that does not
    // grow with the number of triangles registered everywhere (those near the outline).
    std::vector<int> stack, liveIds;
    struct RimLink {
        int vertex, triangle, slot;
    };
    std::vector<RimLink> pendingRim;
    EdgeUseMap edges;
    std::size_t lastRebuild = 0, wideAfterPrune = 0;
    for (std::size_t w = 0; w < n; ++w) {
        const Point2D& p = pts[w];
        const int stamp = int(w) + 1;
        const auto holdsPoint = [&](int id) {
            tested[std::size_t(id)] = stamp;
            const Circle& c = circles[std::size_t(id)];
            if (!c.ok) return false;
            const double dx = c.x - p.x, dy = c.y - p.y;
            return c.r2 + inCircleSlack >= dy * dy + dx * dx;
        };
        int seed = -1;
        for (int e = grid.cellHead(p.x, p.y); e >= 0 && seed < 0; e = grid.entries[std::size_t(e)].next) {
            const int id = grid.entries[std::size_t(e)].triangle;
            if (alive[std::size_t(id)] && tested[std::size_t(id)] != stamp && holdsPoint(id)) seed = id;
        }
        // Newest first: a point arriving next to the previous one (scan order) finds its cavity
        // among the triangles just made.
        for (auto it = grid.wideTriangles.rbegin(); it != grid.wideTriangles.rend() && seed < 0; ++it)
            if (alive[std::size_t(*it)] && tested[std::size_t(*it)] != stamp && holdsPoint(*it)) seed = *it;
        if (seed < 0) continue;

        edges.clear();
        stack.clear();
        alive[std::size_t(seed)] = 0;
        stack.push_back(seed);
        while (!stack.empty()) {
            const int id = stack.back();
            stack.pop_back();
            const MeshTriangle t = tris[std::size_t(id)];
            for (int e = 0; e < 3; ++e) {
                const int nb = adjacent[std::size_t(id)][std::size_t(e)];
                if (nb >= 0 && alive[std::size_t(nb)] && tested[std::size_t(nb)] != stamp && holdsPoint(nb)) {
                    alive[std::size_t(nb)] = 0;
                    stack.push_back(nb);
                }
                EdgeUseMap::Entry& entry = edges.use(t[std::size_t(e)], t[std::size_t((e + 1) % 3)]);
                if (nb < 0 || alive[std::size_t(nb)]) entry.outside = nb;
            }
        }

        pendingRim.clear();
        for (const EdgeUseMap::Entry& e : edges.entries) {
            if (e.count != 1) continue;
            const int lo = e.edge.first, hi = e.edge.second;
            const int id = addTriangle(lo, hi, int(w));
            adjacent[std::size_t(id)][0] = e.outside;
            if (e.outside >= 0) {
                const MeshTriangle& o = tris[std::size_t(e.outside)];
                for (int k = 0; k < 3; ++k) {
                    const int a = o[std::size_t(k)], b = o[std::size_t((k + 1) % 3)];
                    if ((a == lo && b == hi) || (a == hi && b == lo)) adjacent[std::size_t(e.outside)][std::size_t(k)] = id;
                }
            }
            // Edge 1 (hi, w) and edge 2 (w, lo) are shared with the new triangles at hi and lo.
            for (const RimLink link : {RimLink{hi, id, 1}, RimLink{lo, id, 2}}) {
                auto match = std::find_if(pendingRim.begin(), pendingRim.end(),
                                          [&](const RimLink& r) { return r.vertex == link.vertex; });
                if (match == pendingRim.end()) {
                    pendingRim.push_back(link);
                } else {
                    adjacent[std::size_t(link.triangle)][std::size_t(link.slot)] = match->triangle;
                    adjacent[std::size_t(match->triangle)][std::size_t(match->slot)] = link.triangle;
                    pendingRim.erase(match);
                }
            }
        }

        // Dead ids are dropped from the wide list as it doubles.
        if (grid.wideTriangles.size() > std::max<std::size_t>(64, 2 * wideAfterPrune)) {
            auto& wide = grid.wideTriangles;
            wide.erase(std::remove_if(wide.begin(), wide.end(), [&](int id) { return !alive[std::size_t(id)]; }),
                       wide.end());
            wideAfterPrune = wide.size();
        }
        // Rebuilding re-registers the live triangles, drops the dead ids from the cells and
        // shrinks the cells to the triangles of the moment. Rebuilds at doubling point counts keep
        // the total rebuild work n log n.
        if (w > 0 && w % kRebuildPeriod == 0 && w - lastRebuild >= w / 2) {
            lastRebuild = w;
            grid.reset(pts, n, std::min<std::size_t>(n, 2 * w));
            liveIds.clear();
            for (std::size_t id = 0; id < tris.size(); ++id)
                if (alive[id]) liveIds.push_back(int(id));
            for (int id : liveIds) {
                const Circle& c = circles[std::size_t(id)];
                if (c.ok) grid.insertCircle(id, c.x, c.y, std::sqrt(c.r2 + inCircleSlack));
            }
            wideAfterPrune = grid.wideTriangles.size();
        }
    }

    // Real triangles with area, and their edge lengths (shared edges listed twice).
    std::vector<MeshTriangle> kept;
    std::vector<std::array<double, 3>> lengths;
    std::vector<double> allLengths;
    for (std::size_t id = 0; id < tris.size(); ++id) {
        if (!alive[id]) continue;
        const MeshTriangle& t = tris[id];
        if (t[0] >= sn || t[1] >= sn || t[2] >= sn) continue;
        const Point2D &a = pts[std::size_t(t[0])], &b = pts[std::size_t(t[1])], &c = pts[std::size_t(t[2])];
        const double area2 = std::fabs((c.y - a.y) * (b.x - a.x) - (b.y - a.y) * (c.x - a.x));
        if (!(area2 >= minDoubledArea)) continue;
        const std::array<double, 3> len = {distance2D(pts, t[0], t[1]), distance2D(pts, t[1], t[2]),
                                           distance2D(pts, t[2], t[0])};
        kept.push_back(t);
        lengths.push_back(len);
        allLengths.insert(allLengths.end(), len.begin(), len.end());
    }
    if (kept.empty()) {
        setError(error, QStringLiteral("Triangulation produced no triangles"));
        return false;
    }
    std::sort(allLengths.begin(), allLengths.end());
    const double median = allLengths[allLengths.size() / 2];
    const double threshold = std::max(maxEdgeFactor, 1.5) * median;

    std::vector<char> hullVertex(n, 0);
    std::vector<std::uint64_t> hullEdges;
    const PlanarHull hull = planarConvexHull(cloud);
    if (hull.ok && hull.indices.size() >= 3) {
        const qsizetype m = hull.indices.size();
        for (qsizetype j = 0; j < m; ++j) {
            const int a = hull.indices[j], b = hull.indices[(j + 1) % m];
            if (a >= 0 && std::size_t(a) < n) hullVertex[std::size_t(a)] = 1;
            hullEdges.push_back(edgeKey(a, b));
        }
        std::sort(hullEdges.begin(), hullEdges.end());
    }
    const auto isHullEdge = [&](int a, int b) {
        return std::binary_search(hullEdges.begin(), hullEdges.end(), edgeKey(a, b));
    };

    std::vector<MeshTriangle> result;
    result.reserve(kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const MeshTriangle& t = kept[k];
        bool anyLong = false, longEdgesOnHull = true;
        for (int e = 0; e < 3; ++e) {
            if (!(lengths[k][std::size_t(e)] > threshold)) continue;
            anyLong = true;
            if (!isHullEdge(t[std::size_t(e)], t[std::size_t((e + 1) % 3)])) longEdgesOnHull = false;
        }
        const bool allHull = hullVertex[std::size_t(t[0])] && hullVertex[std::size_t(t[1])] &&
                             hullVertex[std::size_t(t[2])];
        if (!anyLong || allHull || longEdgesOnHull) result.push_back(t);
    }
    if (result.empty()) result = kept;
    peelOutlineSlivers(result, pts, median);

    if (openEdgeCount) {
        std::vector<std::uint64_t> used;
        used.reserve(result.size() * 3);
        for (const MeshTriangle& t : result) {
            used.push_back(edgeKey(t[0], t[1]));
            used.push_back(edgeKey(t[1], t[2]));
            used.push_back(edgeKey(t[2], t[0]));
        }
        std::sort(used.begin(), used.end());
        std::uint32_t open = 0;
        for (std::size_t i = 0; i < used.size();) {
            std::size_t j = i;
            while (j < used.size() && used[j] == used[i]) ++j;
            if (j - i == 1) ++open;
            i = j;
        }
        *openEdgeCount = open;
    }

    // Counter-clockwise in (e1, e2) is counter-clockwise about the normal (e1 x e2 = normal), so
    // every face points the same way for shading and export.
    triangles.resize(qsizetype(result.size() * 3));
    for (std::size_t k = 0; k < result.size(); ++k) {
        MeshTriangle t = result[k];
        const Point2D &a = pts[std::size_t(t[0])], &b = pts[std::size_t(t[1])], &c = pts[std::size_t(t[2])];
        if ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) < 0.0) std::swap(t[1], t[2]);
        for (int j = 0; j < 3; ++j) triangles[qsizetype(3 * k + std::size_t(j))] = t[std::size_t(j)];
    }
    return true;
}
