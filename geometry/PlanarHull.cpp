#include "geometry/PlanarHull.h"

#include "geometry/LinearAlgebra.h"
#include "geometry/PlaneLineFits.h"

#include <algorithm>
#include <cmath>

namespace {

double cross(const Point2D& o, const Point2D& a, const Point2D& p)
{
    return (a.x - o.x) * (p.y - o.y) - (a.y - o.y) * (p.x - o.x);
}

}  // namespace

QVector<int> hullChain(const QVector<int>& sorted, const std::vector<Point2D>& points, bool forward)
{
    QVector<int> chain;
    chain.reserve(sorted.size());
    const qsizetype n = sorted.size();
    for (qsizetype k = 0; k < n; ++k) {
        const int idx = sorted[forward ? k : n - 1 - k];
        const Point2D& p = points[std::size_t(idx)];
        while (chain.size() >= 2 &&
               cross(points[std::size_t(chain[chain.size() - 2])], points[std::size_t(chain.last())], p) <= 1e-12)
            chain.removeLast();
        chain.append(idx);
    }
    return chain;
}

PlanarHull planarConvexHull(const PointCloud& cloud)
{
    PlanarHull hull;
    const std::size_t n = cloud.pointCount();
    if (n < 3) return hull;
    const PlaneFit fit = fitPlanePca(cloud);
    if (!fit.valid) return hull;
    const QVector3D o = fit.centroid;
    QVector3D e1, e2;
    makeOrthonormalBasis(fit.normal, e1, e2);

    const float* xyz = cloud.positions.constData();
    std::vector<Point2D> pts(n);
    for (std::size_t i = 0; i < n; ++i) {
        const QVector3D d = QVector3D(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]) - o;
        pts[i] = {double(QVector3D::dotProduct(d, e1)), double(QVector3D::dotProduct(d, e2))};
    }

    QVector<int> order(qsizetype(n), 0);
    for (std::size_t i = 0; i < n; ++i) order[qsizetype(i)] = int(i);
    std::sort(order.begin(), order.end(), [&pts](int a, int b) {
        const Point2D& pa = pts[std::size_t(a)];
        const Point2D& pb = pts[std::size_t(b)];
        return pa.x < pb.x || (pa.x == pb.x && pa.y < pb.y);
    });
    QVector<int> distinct;
    distinct.reserve(order.size());
    for (int idx : order) {
        if (!distinct.isEmpty()) {
            const Point2D& last = pts[std::size_t(distinct.last())];
            const Point2D& p = pts[std::size_t(idx)];
            if (std::fabs(p.x - last.x) <= 1e-12 && std::fabs(p.y - last.y) <= 1e-12) continue;
        }
        distinct.append(idx);
    }
    if (distinct.size() < 3) return hull;

    QVector<int> lower = hullChain(distinct, pts, true);
    QVector<int> upper = hullChain(distinct, pts, false);
    lower.removeLast();
    upper.removeLast();
    QVector<int> loop = lower + upper;
    if (loop.size() < 3) return hull;

    const qsizetype m = loop.size();
    double perimeter = 0.0, twiceArea = 0.0;
    for (qsizetype j = 0; j < m; ++j) {
        const int a = loop[j], b = loop[(j + 1) % m];
        const float* pa = xyz + 3 * std::size_t(a);
        const float* pb = xyz + 3 * std::size_t(b);
        perimeter += double(std::hypot(pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]));
        twiceArea += pts[std::size_t(a)].x * pts[std::size_t(b)].y - pts[std::size_t(a)].y * pts[std::size_t(b)].x;
    }
    hull.ok = true;
    hull.indices = loop;
    hull.perimeter = perimeter;
    hull.area = std::fabs(twiceArea) * 0.5;
    hull.normal = fit.normal;
    return hull;
}
