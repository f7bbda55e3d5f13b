#include "io/cad/LoopTriangulation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

struct Node {
    int index;  // into the caller's concatenated loops
    double x;
    double y;
    int prev;
    int next;
    bool removed = false;
};

double cross2(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

double signedArea(const std::vector<Node>& nodes, const std::vector<int>& ring)
{
    double a = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Node& p = nodes[std::size_t(ring[i])];
        const Node& q = nodes[std::size_t(ring[(i + 1) % ring.size()])];
        a += p.x * q.y - q.x * p.y;
    }
    return 0.5 * a;
}

// The buffers of one triangulation, kept from call to call (per thread) so that the many small
// polygons of a trimmed grid allocate nothing.
struct EarClipBuffers {
    std::vector<Node> nodes;
    std::vector<int> gridStart;  // vertices of grid cell c: gridItems[gridStart[c], gridStart[c + 1])
    std::vector<int> gridItems;
    std::vector<int> outer;
    std::vector<std::vector<int>> holes;
    std::vector<std::pair<double, std::size_t>> order;
};

class EarClipper {
public:
    EarClipper(double extent, EarClipBuffers& buffers)
        : nodes_(buffers.nodes),
          gridStart_(buffers.gridStart),
          gridItems_(buffers.gridItems),
          areaEps_(1e-12 * extent * extent),
          distEps2_(1e-14 * extent * extent)
    {
        nodes_.clear();
    }

    // Cleans one loop into a ring of node numbers; empty when it has no area.
    void addLoop(const CadLoop2& loop, int base, std::vector<int>& ring)
    {
        ring.clear();
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const CadVec2 p = loop[i];
            if (!std::isfinite(p.u) || !std::isfinite(p.v)) continue;
            if (!ring.empty()) {
                const Node& last = nodes_[std::size_t(ring.back())];
                if (dist2(last.x, last.y, p.u, p.v) <= distEps2_) continue;
            }
            nodes_.push_back({base + int(i), p.u, p.v, -1, -1});
            ring.push_back(int(nodes_.size()) - 1);
        }
        while (ring.size() > 2) {
            const Node& f = nodes_[std::size_t(ring.front())];
            const Node& l = nodes_[std::size_t(ring.back())];
            if (dist2(f.x, f.y, l.x, l.y) > distEps2_) break;
            ring.pop_back();
        }
        if (ring.size() < 3 || std::fabs(signedArea(nodes_, ring)) <= areaEps_) ring.clear();
    }

    void link(const std::vector<int>& ring)
    {
        for (std::size_t i = 0; i < ring.size(); ++i) {
            nodes_[std::size_t(ring[i])].next = ring[(i + 1) % ring.size()];
            nodes_[std::size_t(ring[i])].prev = ring[(i + ring.size() - 1) % ring.size()];
        }
    }

    double area(const std::vector<int>& ring) const { return signedArea(nodes_, ring); }
    double nodeX(int n) const { return nodes_[std::size_t(n)].x; }

    // Joins a hole (ring running clockwise) to the outer ring that starts at `outerStart`.
    bool bridge(int outerStart, const std::vector<int>& hole)
    {
        // The hole's rightmost vertex sees the outer ring along +x.
        int m = hole.front();
        for (int h : hole)
            if (nodes_[std::size_t(h)].x > nodes_[std::size_t(m)].x) m = h;
        const double mx = nodes_[std::size_t(m)].x;
        const double my = nodes_[std::size_t(m)].y;

        int best = -1;
        double bestX = std::numeric_limits<double>::infinity();
        int a = outerStart;
        do {
            const Node& p = nodes_[std::size_t(a)];
            const Node& q = nodes_[std::size_t(p.next)];
            // An edge lying on the ray is met at its ends by the edges either side of it.
            if (q.y != p.y && ((p.y <= my && q.y >= my) || (p.y >= my && q.y <= my))) {
                const double ix = p.x + (my - p.y) * (q.x - p.x) / (q.y - p.y);
                if (ix >= mx && ix < bestX) {
                    bestX = ix;
                    best = p.x > q.x ? a : p.next;
                }
            }
            a = p.next;
        } while (a != outerStart);
        if (best < 0) return false;

        // A vertex inside the triangle (M, hit, candidate) would hide the candidate: take the one
        // closest in angle to the ray instead, of those equally close the nearest, and only one
        // whose corner the bridge would enter (vertices of a run of collinear hole edges along the
        // ray all lie on it).
        const Node& c0 = nodes_[std::size_t(best)];
        const double tx[3] = {mx, bestX, c0.x};
        const double ty[3] = {my, my, c0.y};
        double bestTan = std::fabs(c0.y - my) / std::max(c0.x - mx, 1e-300), bestDist = c0.x - mx;
        int chosen = best;
        a = outerStart;
        do {
            const Node& p = nodes_[std::size_t(a)];
            if (a != best && p.x >= mx && insideOrOn(tx, ty, p.x, p.y) && locallyInside(a, mx, my)) {
                const double t = std::fabs(p.y - my) / std::max(p.x - mx, 1e-300);
                if (t < bestTan || (t == bestTan && p.x - mx < bestDist)) {
                    bestDist = p.x - mx;
                    bestTan = t;
                    chosen = a;
                }
            }
            a = p.next;
        } while (a != outerStart);

        // Several bridges may end at one vertex, which then occurs more than once in the ring: take
        // the occurrence whose corner the new bridge enters, or the bridges would cross.
        {
            const Node& target = nodes_[std::size_t(chosen)];
            int n = outerStart;
            do {
                const Node& q = nodes_[std::size_t(n)];
                if (samePlace(q, target) && locallyInside(n, mx, my)) {
                    chosen = n;
                    break;
                }
                n = q.next;
            } while (n != outerStart);
        }
        // outer: ... chosen -> m -> (hole) -> m' -> chosen' -> next ...
        const int mCopy = cloneNode(m);
        const int cCopy = cloneNode(chosen);
        const int afterChosen = nodes_[std::size_t(chosen)].next;
        const int beforeM = nodes_[std::size_t(m)].prev;
        nodes_[std::size_t(chosen)].next = m;
        nodes_[std::size_t(m)].prev = chosen;
        nodes_[std::size_t(beforeM)].next = mCopy;
        nodes_[std::size_t(mCopy)].prev = beforeM;
        nodes_[std::size_t(mCopy)].next = cCopy;
        nodes_[std::size_t(cCopy)].prev = mCopy;
        nodes_[std::size_t(cCopy)].next = afterChosen;
        nodes_[std::size_t(afterChosen)].prev = cCopy;
        return true;
    }

    int clip(int start, std::vector<int>& corners)
    {
        int count = 0;
        int remaining = 0;
        int a = start;
        do {
            ++remaining;
            a = nodes_[std::size_t(a)].next;
        } while (a != start);

        buildGrid(start, remaining);
        int node = start;
        int failures = 0;
        while (remaining > 3) {
            if (isEar(node)) {
                emitEar(node, corners);
                ++count;
                node = unlink(node);
                --remaining;
                failures = 0;
                continue;
            }
            node = nodes_[std::size_t(node)].next;
            if (++failures < remaining) continue;
            // A whole round without an ear: the ring is degenerate somewhere (collinear runs,
            // touching bridges). Drop a corner without area, else clip the first convex corner.
            failures = 0;
            int pick = -1;
            int convex = -1;
            int n = node;
            for (int i = 0; i < remaining; ++i, n = nodes_[std::size_t(n)].next) {
                const double c = corner(n);
                if (std::fabs(c) <= areaEps_) {
                    pick = n;
                    break;
                }
                if (convex < 0 && c > areaEps_) convex = n;
            }
            if (pick >= 0) {
                node = unlink(pick);
            } else if (convex >= 0) {
                emitEar(convex, corners);
                ++count;
                node = unlink(convex);
            } else {
                return count;
            }
            --remaining;
        }
        if (remaining == 3 && corner(node) > areaEps_) {
            emitEar(node, corners);
            ++count;
        }
        return count;
    }

private:
    static double dist2(double ax, double ay, double bx, double by)
    {
        return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
    }

    int cloneNode(int i)
    {
        Node copy = nodes_[std::size_t(i)];
        nodes_.push_back(copy);
        return int(nodes_.size()) - 1;
    }

    double corner(int b) const
    {
        const Node& nb = nodes_[std::size_t(b)];
        const Node& na = nodes_[std::size_t(nb.prev)];
        const Node& nc = nodes_[std::size_t(nb.next)];
        return cross2(nb.x - na.x, nb.y - na.y, nc.x - na.x, nc.y - na.y);
    }

    bool insideOrOn(const double* tx, const double* ty, double px, double py) const
    {
        bool neg = false;
        bool pos = false;
        for (int k = 0; k < 3; ++k) {
            const int l = (k + 1) % 3;
            const double c = cross2(tx[l] - tx[k], ty[l] - ty[k], px - tx[k], py - ty[k]);
            if (c < -areaEps_) neg = true;
            else if (c > areaEps_) pos = true;
        }
        return !(neg && pos);
    }

    // True when the direction from node p towards (x, y) lies inside the ring's corner at p.
    bool locallyInside(int p, double x, double y) const
    {
        const Node& np = nodes_[std::size_t(p)];
        const Node& a = nodes_[std::size_t(np.prev)];
        const Node& b = nodes_[std::size_t(np.next)];
        const double dx = x - np.x, dy = y - np.y;
        const double ax = a.x - np.x, ay = a.y - np.y, bx = b.x - np.x, by = b.y - np.y;
        const bool convex = cross2(np.x - a.x, np.y - a.y, b.x - np.x, b.y - np.y) > 0.0;
        const bool fromB = cross2(bx, by, dx, dy) >= 0.0;
        const bool toA = cross2(dx, dy, ax, ay) >= 0.0;
        return convex ? fromB && toA : fromB || toA;
    }

    bool samePlace(const Node& p, const Node& q) const { return dist2(p.x, p.y, q.x, q.y) <= distEps2_; }

    bool isEar(int b) const
    {
        if (corner(b) <= areaEps_) return false;
        const Node& nb = nodes_[std::size_t(b)];
        const Node& na = nodes_[std::size_t(nb.prev)];
        const Node& nc = nodes_[std::size_t(nb.next)];
        const double tx[3] = {na.x, nb.x, nc.x};
        const double ty[3] = {na.y, nb.y, nc.y};
        const double minX = std::min({na.x, nb.x, nc.x}), maxX = std::max({na.x, nb.x, nc.x});
        const double minY = std::min({na.y, nb.y, nc.y}), maxY = std::max({na.y, nb.y, nc.y});
        // Only the remaining vertices in the grid cells under the triangle's box can block it.
        const int gx0 = cellX(minX), gx1 = cellX(maxX), gy0 = cellY(minY), gy1 = cellY(maxY);
        for (int gy = gy0; gy <= gy1; ++gy)
            for (int gx = gx0; gx <= gx1; ++gx)
                for (int k = gridStart_[std::size_t(gy) * std::size_t(gridSize_) + std::size_t(gx)],
                         end = gridStart_[std::size_t(gy) * std::size_t(gridSize_) + std::size_t(gx) + 1];
                     k < end; ++k) {
                    const int p = gridItems_[std::size_t(k)];
                    if (p == b || p == nb.prev || p == nb.next) continue;
                    const Node& np = nodes_[std::size_t(p)];
                    if (np.removed) continue;
                    if (np.x < minX || np.x > maxX || np.y < minY || np.y > maxY) continue;
                    // The two ends of a bridge repeat a vertex; such a copy does not block the ear.
                    if (samePlace(np, na) || samePlace(np, nb) || samePlace(np, nc)) continue;
                    if (insideOrOn(tx, ty, np.x, np.y)) return false;
                }
        return true;
    }

    // Buckets the ring's vertices in a square grid of about one vertex per cell.
    void buildGrid(int start, int count)
    {
        gridSize_ = std::clamp(int(std::sqrt(double(count))), 1, 1024);
        gMinX_ = gMinY_ = std::numeric_limits<double>::infinity();
        double maxX = -gMinX_, maxY = -gMinY_;
        int a = start;
        do {
            const Node& n = nodes_[std::size_t(a)];
            gMinX_ = std::min(gMinX_, n.x);
            gMinY_ = std::min(gMinY_, n.y);
            maxX = std::max(maxX, n.x);
            maxY = std::max(maxY, n.y);
            a = n.next;
        } while (a != start);
        gStepX_ = std::max((maxX - gMinX_) / gridSize_, 1e-300);
        gStepY_ = std::max((maxY - gMinY_) / gridSize_, 1e-300);
        const std::size_t cells = std::size_t(gridSize_) * std::size_t(gridSize_);
        gridStart_.assign(cells + 1, 0);
        a = start;
        do {
            const Node& n = nodes_[std::size_t(a)];
            ++gridStart_[cellOf(n) + 1];
            a = n.next;
        } while (a != start);
        for (std::size_t c = 0; c < cells; ++c) gridStart_[c + 1] += gridStart_[c];
        gridItems_.resize(std::size_t(gridStart_[cells]));
        // Filled in ring order, each cell's vertices as the ring meets them; the starts move on
        // to the ends and are moved back after.
        a = start;
        do {
            const Node& n = nodes_[std::size_t(a)];
            gridItems_[std::size_t(gridStart_[cellOf(n)]++)] = a;
            a = n.next;
        } while (a != start);
        for (std::size_t c = cells; c > 0; --c) gridStart_[c] = gridStart_[c - 1];
        gridStart_[0] = 0;
    }
    std::size_t cellOf(const Node& n) const
    {
        return std::size_t(cellY(n.y)) * std::size_t(gridSize_) + std::size_t(cellX(n.x));
    }
    int cellX(double x) const { return std::clamp(int((x - gMinX_) / gStepX_), 0, gridSize_ - 1); }
    int cellY(double y) const { return std::clamp(int((y - gMinY_) / gStepY_), 0, gridSize_ - 1); }

    void emitEar(int b, std::vector<int>& corners) const
    {
        const Node& nb = nodes_[std::size_t(b)];
        corners.push_back(nodes_[std::size_t(nb.prev)].index);
        corners.push_back(nb.index);
        corners.push_back(nodes_[std::size_t(nb.next)].index);
    }

    // Removes b from the ring and returns the node after it.
    int unlink(int b)
    {
        Node& nb = nodes_[std::size_t(b)];
        nodes_[std::size_t(nb.prev)].next = nb.next;
        nodes_[std::size_t(nb.next)].prev = nb.prev;
        nb.removed = true;
        return nb.next;
    }

    std::vector<Node>& nodes_;
    std::vector<int>& gridStart_;
    std::vector<int>& gridItems_;
    int gridSize_ = 1;
    double gMinX_ = 0, gMinY_ = 0, gStepX_ = 1, gStepY_ = 1;
    double areaEps_;
    double distEps2_;
};

}  // namespace

int triangulateLoops2D(const std::vector<CadLoop2>& loops, std::vector<int>& corners)
{
    if (loops.empty()) return 0;
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX, minY = minX, maxY = -minX;
    for (const CadLoop2& loop : loops)
        for (const CadVec2& p : loop) {
            if (!std::isfinite(p.u) || !std::isfinite(p.v)) continue;
            minX = std::min(minX, p.u);
            maxX = std::max(maxX, p.u);
            minY = std::min(minY, p.v);
            maxY = std::max(maxY, p.v);
        }
    const double extent = std::max(maxX - minX, maxY - minY);
    if (!(extent > 0.0) || !std::isfinite(extent)) return 0;

    thread_local EarClipBuffers buffers;
    EarClipper clipper(extent, buffers);
    int base = 0;
    std::vector<int>& outer = buffers.outer;
    clipper.addLoop(loops[0], base, outer);
    base += int(loops[0].size());
    if (outer.empty()) return 0;
    if (clipper.area(outer) < 0.0) std::reverse(outer.begin(), outer.end());
    const double outerArea = clipper.area(outer);

    std::vector<std::vector<int>>& holes = buffers.holes;
    std::size_t holeCount = 0;
    for (std::size_t h = 1; h < loops.size(); ++h) {
        if (holeCount == holes.size()) holes.emplace_back();
        std::vector<int>& ring = holes[holeCount];
        clipper.addLoop(loops[h], base, ring);
        base += int(loops[h].size());
        if (ring.empty()) continue;
        if (clipper.area(ring) > 0.0) std::reverse(ring.begin(), ring.end());
        if (-clipper.area(ring) >= outerArea) continue;  // cannot lie inside the outer loop
        ++holeCount;
    }
    clipper.link(outer);
    // Holes farthest to the right first, so that each bridge meets the ring as it is by then.
    std::vector<std::pair<double, std::size_t>>& order = buffers.order;
    order.clear();
    for (std::size_t h = 0; h < holeCount; ++h) {
        clipper.link(holes[h]);
        double mx = -std::numeric_limits<double>::infinity();
        for (int n : holes[h]) mx = std::max(mx, clipper.nodeX(n));
        order.push_back({mx, h});
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& o : order) clipper.bridge(outer.front(), holes[o.second]);
    return clipper.clip(outer.front(), corners);
}

namespace {

// The loop's Newell normal, or zero when the loop has no area.
bool newellFrame(const CadPolyline& loop, double n[3], double u[3], double v[3])
{
    double nx = 0, ny = 0, nz = 0;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const CadVec3 p = loop[i];
        const CadVec3 q = loop[(i + 1) % loop.size()];
        nx += double(p.y) * q.z - double(p.z) * q.y;
        ny += double(p.z) * q.x - double(p.x) * q.z;
        nz += double(p.x) * q.y - double(p.y) * q.x;
    }
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(len > 0.0) || !std::isfinite(len)) return false;
    n[0] = nx / len;
    n[1] = ny / len;
    n[2] = nz / len;
    const double aux[3] = {std::fabs(n[0]) < 0.9 ? 1.0 : 0.0, std::fabs(n[0]) < 0.9 ? 0.0 : 1.0, 0.0};
    u[0] = aux[1] * n[2] - aux[2] * n[1];
    u[1] = aux[2] * n[0] - aux[0] * n[2];
    u[2] = aux[0] * n[1] - aux[1] * n[0];
    const double ul = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (int k = 0; k < 3; ++k) u[k] /= ul;
    v[0] = n[1] * u[2] - n[2] * u[1];
    v[1] = n[2] * u[0] - n[0] * u[2];
    v[2] = n[0] * u[1] - n[1] * u[0];
    return true;
}

CadLoop2 project(const CadPolyline& loop, const double u[3], const double v[3], const CadVec3& origin)
{
    CadLoop2 out;
    out.reserve(loop.size());
    for (const CadVec3& p : loop) {
        const double d[3] = {double(p.x) - origin.x, double(p.y) - origin.y, double(p.z) - origin.z};
        out.push_back({u[0] * d[0] + u[1] * d[1] + u[2] * d[2], v[0] * d[0] + v[1] * d[1] + v[2] * d[2]});
    }
    return out;
}

}  // namespace

void triangulatePlanarLoops(const CadPolyline& outer, const std::vector<CadPolyline>& holes, CadMesh& mesh)
{
    if (outer.size() < 3) return;
    double n[3], u[3], v[3];
    if (!newellFrame(outer, n, u, v)) return;
    // Projected relative to a point of the loop, so that far-off coordinates keep their precision.
    const CadVec3 origin = outer.front();
    std::vector<CadLoop2> loops;
    loops.reserve(holes.size() + 1);
    loops.push_back(project(outer, u, v, origin));
    std::vector<const CadVec3*> points;
    points.reserve(outer.size());
    for (const CadVec3& p : outer) points.push_back(&p);
    for (const CadPolyline& h : holes) {
        loops.push_back(project(h, u, v, origin));
        for (const CadVec3& p : h) points.push_back(&p);
    }
    std::vector<int> corners;
    triangulateLoops2D(loops, corners);
    // The 2-D triangles run counter-clockwise in (u, v); u x v is the Newell normal.
    for (std::size_t t = 0; t + 2 < corners.size(); t += 3)
        addTriangle(mesh, *points[std::size_t(corners[t])], *points[std::size_t(corners[t + 1])],
                    *points[std::size_t(corners[t + 2])]);
}

void triangulatePlanarLoop(const CadPolyline& loop, CadMesh& mesh) { triangulatePlanarLoops(loop, {}, mesh); }

namespace {

// Room for `count` more values at the end, growing by doubling so that a run of small appends
// stays linear; returns where they go.
template <typename T>
T* appendSpace(QVector<T>& values, qsizetype count)
{
    const qsizetype size = values.size();
    if (size + count > values.capacity()) values.reserve(std::max(size + count, 2 * values.capacity()));
    values.resize(size + count);
    return values.data() + size;
}

void putPoint(float*& out, CadVec3 p)
{
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
    out += 3;
}

}  // namespace

void addTriangle(CadMesh& mesh, CadVec3 a, CadVec3 b, CadVec3 c)
{
    const std::uint32_t v = std::uint32_t(mesh.meshVertices.size() / 3);
    float* out = appendSpace(mesh.meshVertices, 9);
    putPoint(out, a);
    putPoint(out, b);
    putPoint(out, c);
    std::uint32_t* index = appendSpace(mesh.triangleIndices, 3);
    index[0] = v;
    index[1] = v + 1;
    index[2] = v + 2;
}

void addQuad(CadMesh& mesh, CadVec3 p0, CadVec3 p1, CadVec3 p2, CadVec3 p3)
{
    const std::uint32_t v = std::uint32_t(mesh.meshVertices.size() / 3);
    float* out = appendSpace(mesh.meshVertices, 12);
    putPoint(out, p0);
    putPoint(out, p1);
    putPoint(out, p2);
    putPoint(out, p3);
    std::uint32_t* index = appendSpace(mesh.triangleIndices, 6);
    index[0] = v;
    index[1] = v + 1;
    index[2] = v + 2;
    index[3] = v;
    index[4] = v + 2;
    index[5] = v + 3;
}
