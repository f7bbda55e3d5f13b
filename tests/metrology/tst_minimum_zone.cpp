#include "geometry/ParallelFor.h"
#include "metrology/MinimumZoneSearch.h"

#include <QtTest/QtTest>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

// The minimum-zone form values against exact answers: constructed ones where the float points
// carry them exactly, else brute force over every zone the points can define (the minimum zone
// always has a few points on its boundary), computed in double on the same float points.

namespace {

struct P3 {
    double x, y, z;
};
P3 operator-(const P3& a, const P3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 operator+(const P3& a, const P3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 operator*(double s, const P3& a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(const P3& a, const P3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P3 cross(const P3& a, const P3& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(const P3& a) { return std::sqrt(dot(a, a)); }

std::vector<P3> pointsOf(const PointCloud& c)
{
    std::vector<P3> out;
    for (std::size_t i = 0; i < c.pointCount(); ++i) {
        const float* p = c.positions.constData() + 3 * i;
        out.push_back({p[0], p[1], p[2]});
    }
    return out;
}

// Range of p·n over the points for a non-zero n.
double rangeAlong(const std::vector<P3>& pts, P3 n)
{
    n = (1.0 / length(n)) * n;
    double hi = -DBL_MAX, lo = DBL_MAX;
    for (const P3& p : pts) {
        hi = std::max(hi, dot(p, n));
        lo = std::min(lo, dot(p, n));
    }
    return hi - lo;
}

// Two parallel planes: one holds three of the points, or each holds an edge of two.
double bruteFlatness(const std::vector<P3>& pts)
{
    double best = DBL_MAX;
    const std::size_t n = pts.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            const P3 a = pts[j] - pts[i];
            for (std::size_t k = j + 1; k < n; ++k) {
                const P3 nrm = cross(a, pts[k] - pts[i]);
                if (length(nrm) > 1e-12 * dot(a, a)) best = std::min(best, rangeAlong(pts, nrm));
            }
            for (std::size_t k = 0; k < n; ++k)
                for (std::size_t l = k + 1; l < n; ++l) {
                    const P3 b = pts[l] - pts[k];
                    const P3 nrm = cross(a, b);
                    if (length(nrm) > 1e-9 * length(a) * length(b)) best = std::min(best, rangeAlong(pts, nrm));
                }
        }
    return best;
}

// Two parallel lines in the plane of the points (normal `normal`): one holds two of the points.
double bruteStraightnessInPlane(const std::vector<P3>& pts, const P3& normal)
{
    double best = DBL_MAX;
    for (std::size_t i = 0; i < pts.size(); ++i)
        for (std::size_t j = i + 1; j < pts.size(); ++j) {
            const P3 across = cross(normal, pts[j] - pts[i]);
            if (length(across) > 0.0) best = std::min(best, rangeAlong(pts, across));
        }
    return best;
}

// Concentric circles about axes along `axis`: the centre is where the points' perpendicular
// bisectors meet, of three points on one circle or of two pairs.
double bruteCircularity(const std::vector<P3>& pts3, P3 axis)
{
    axis = (1.0 / length(axis)) * axis;
    const P3 h = std::fabs(axis.x) < 0.9 ? P3{1, 0, 0} : P3{0, 1, 0};
    P3 u = cross(axis, h);
    u = (1.0 / length(u)) * u;
    const P3 v = cross(axis, u);
    std::vector<std::pair<double, double>> pts;
    for (const P3& p : pts3) pts.emplace_back(dot(p - pts3[0], u), dot(p - pts3[0], v));
    const auto range = [&](double cx, double cy) {
        double hi = -DBL_MAX, lo = DBL_MAX;
        for (const auto& p : pts) {
            const double r = std::hypot(p.first - cx, p.second - cy);
            hi = std::max(hi, r);
            lo = std::min(lo, r);
        }
        return hi - lo;
    };
    // The bisector of i, j: points c with c·(pj - pi) = (|pj|² - |pi|²) / 2.
    const auto bisector = [&](std::size_t i, std::size_t j, double& a, double& b, double& c) {
        a = pts[j].first - pts[i].first;
        b = pts[j].second - pts[i].second;
        c = 0.5 * (pts[j].first * pts[j].first + pts[j].second * pts[j].second - pts[i].first * pts[i].first -
                   pts[i].second * pts[i].second);
    };
    double best = DBL_MAX;
    const std::size_t n = pts.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            double a1, b1, c1;
            bisector(i, j, a1, b1, c1);
            for (std::size_t k = 0; k < n; ++k)
                for (std::size_t l = k + 1; l < n; ++l) {
                    double a2, b2, c2;
                    bisector(k, l, a2, b2, c2);
                    const double det = a1 * b2 - a2 * b1;
                    if (std::fabs(det) < 1e-12 * (a1 * a1 + b1 * b1 + a2 * a2 + b2 * b2)) continue;
                    best = std::min(best, range((c1 * b2 - c2 * b1) / det, (a1 * c2 - a2 * c1) / det));
                }
        }
    return best;
}

// A part's placement: turned about (1, 2, 3) by `turn` radians, scaled and moved by `offset`.
struct Placement {
    double turn = 0.0;
    double scale = 1.0;
    P3 offset{0, 0, 0};

    P3 map(const P3& p) const
    {
        const P3 k = (1.0 / std::sqrt(14.0)) * P3{1, 2, 3};
        const double c = std::cos(turn), s = std::sin(turn);
        const P3 r = c * p + s * cross(k, p) + (dot(k, p) * (1 - c)) * k;  // Rodrigues
        return scale * r + offset;
    }
    P3 mapDirection(const P3& d) const { return map(d) - map({0, 0, 0}); }
};

PointCloud place(const std::vector<P3>& pts, const Placement& at)
{
    PointCloud c;
    for (const P3& p : pts) {
        const P3 q = at.map(p);
        c.positions << float(q.x) << float(q.y) << float(q.z);
    }
    c.updateBounds();
    return c;
}

QVector3D vec(const P3& p) { return QVector3D(float(p.x), float(p.y), float(p.z)); }

}  // namespace

Q_DECLARE_METATYPE(std::vector<P3>)

class TestMinimumZone : public QObject {
    Q_OBJECT
private slots:
    void exactOnGrid_data();
    void exactOnGrid();
    void straightnessInAPlane_data();
    void straightnessInAPlane();
    void flatnessAgainstBruteForce_data();
    void flatnessAgainstBruteForce();
    void circularityAgainstBruteForce_data();
    void circularityAgainstBruteForce();
    void cylinders_data();
    void cylinders();
    void smallestCylinderOfManyPoints_data();
    void smallestCylinderOfManyPoints();
    void sameOnAnyThreadCount_data();
    void sameOnAnyThreadCount();
    void largeSetsAndDegenerateInput();
};

// Parts whose float points hold the exact answer: straight lines and plates along the axes with
// a bow, a bump and a dip on exactly representable coordinates.
void TestMinimumZone::exactOnGrid_data()
{
    QTest::addColumn<int>("form");  // 0 straightness, 1 flatness
    QTest::addColumn<QVector<float>>("xyz");
    QTest::addColumn<double>("exact");
    QVector<float> bow, bump;
    for (int i = 0; i <= 100; ++i) {
        const float x = float(i);
        bow << x << float(0.1 * (1.0 - std::pow((i - 50) / 50.0, 2))) << 0.0f;
        bump << x << (i == 37 ? 0.1f : 0.0f) << 0.0f;
    }
    // The chord's ends lie at 0 and the bow's top at x = 50 reaches 0.1 exactly as a float.
    QTest::newRow("line bowed by 0.1 over 100") << 0 << bow << double(0.1f);
    QTest::newRow("straight line with a 0.1 bump") << 0 << bump << double(0.1f);
    QVector<float> plate;
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) plate << float(5 * i) << float(5 * j) << (i == 10 && j == 10 ? 0.1f : 0.0f);
    QTest::newRow("plate with a 0.1 bump") << 1 << plate << double(0.1f);
}

void TestMinimumZone::exactOnGrid()
{
    QFETCH(int, form);
    QFETCH(QVector<float>, xyz);
    QFETCH(double, exact);
    PointCloud c;
    c.positions = xyz;
    // Started well off, as a least-squares fit pulled by the fault leaves it.
    const double got = form == 0 ? minimumStraightness(c, QVector3D(50, 0.03f, 0), QVector3D(1, 0.001f, 0))
                                 : minimumFlatness(c, QVector3D(50, 50, 0.01f), QVector3D(0.001f, 0, 1));
    QVERIFY2(std::fabs(got - exact) <= 1e-6 * exact, qPrintable(QString::number(got, 'g', 12)));
}

void TestMinimumZone::straightnessInAPlane_data()
{
    QTest::addColumn<double>("turn");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("offset");
    QTest::newRow("mm, near the origin") << 0.0 << 1.0 << 0.0;
    QTest::newRow("mm, turned, far out") << 0.7 << 1.0 << 20000.0;
    QTest::newRow("m, turned, far out") << 1.3 << 0.001 << 300.0;
    QTest::newRow("um, turned") << 2.1 << 1000.0 << 5.0e5;
    QTest::newRow("in, turned") << 0.4 << 1.0 / 25.4 << -800.0;
}

// A wavy line in the plane z = x (exactly coplanar as floats, whatever the rounding): the
// smallest cylinder is the two parallel lines in that plane.
void TestMinimumZone::straightnessInAPlane()
{
    QFETCH(double, turn);
    QFETCH(double, scale);
    QFETCH(double, offset);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> wobble(-0.02, 0.02);
    const double c = std::cos(turn), s = std::sin(turn);
    PointCloud cloud;
    for (int i = 0; i < 40; ++i) {
        const double along = 2.5 * i, side = 0.05 * std::sin(i * 0.4) + wobble(rng);
        // In-plane coordinates (a, y) with the plane's x = z = a / sqrt 2.
        const double a = c * along - s * side, y = s * along + c * side;
        const float x = float(scale * a / std::sqrt(2.0) + offset), yy = float(scale * y + 0.5 * offset);
        cloud.positions << x << yy << x;
    }
    const std::vector<P3> pts = pointsOf(cloud);
    const double exact = bruteStraightnessInPlane(pts, {1, 0, -1});
    const double got = minimumStraightness(cloud, vec(pts[20]), vec(pts[39] - pts[0]));
    QVERIFY2(std::fabs(got - exact) <= 1e-6 * exact,
             qPrintable(QString("%1 against %2").arg(got, 0, 'g', 12).arg(exact, 0, 'g', 12)));
}

void TestMinimumZone::flatnessAgainstBruteForce_data()
{
    QTest::addColumn<double>("turn");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("offset");
    QTest::newRow("mm, near the origin") << 0.0 << 1.0 << 0.0;
    QTest::newRow("mm, tilted, far out") << 0.3 << 1.0 << 15000.0;
    QTest::newRow("m, tilted, far out") << 1.1 << 0.001 << 300.0;
    QTest::newRow("um, tilted") << 2.5 << 1000.0 << 2.0e5;
    QTest::newRow("in, tilted") << 0.9 << 1.0 / 25.4 << 400.0;
}

// A plate 100 x 60 with a +0.1 bump and a -0.03 dip off its middle and a little noise.
void TestMinimumZone::flatnessAgainstBruteForce()
{
    QFETCH(double, turn);
    QFETCH(double, scale);
    QFETCH(double, offset);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> noise(-0.004, 0.004);
    std::vector<P3> local;
    for (int i = 0; i <= 5; ++i)
        for (int j = 0; j <= 3; ++j) {
            double z = noise(rng);
            if (i == 2 && j == 2) z += 0.1;
            if (i == 4 && j == 1) z -= 0.03;
            local.push_back({20.0 * i, 20.0 * j, z});
        }
    const Placement at{turn, scale, {offset, -0.5 * offset, 0.25 * offset}};
    const PointCloud cloud = place(local, at);
    const double exact = bruteFlatness(pointsOf(cloud));
    const double got = minimumFlatness(cloud, vec(at.map({50, 30, 0})), vec(at.mapDirection({0.002, -0.001, 1})));
    QVERIFY2(std::fabs(got - exact) <= 1e-6 * exact,
             qPrintable(QString("%1 against %2").arg(got, 0, 'g', 12).arg(exact, 0, 'g', 12)));
}

void TestMinimumZone::circularityAgainstBruteForce_data()
{
    QTest::addColumn<double>("turn");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("offset");
    QTest::newRow("mm, near the origin") << 0.0 << 1.0 << 0.0;
    QTest::newRow("mm, tilted, far out") << 0.5 << 1.0 << 8000.0;
    QTest::newRow("m, tilted, far out") << 1.7 << 0.001 << 250.0;
    QTest::newRow("um, tilted") << 2.9 << 1000.0 << 1.0e5;
    QTest::newRow("in, tilted") << 0.2 << 1.0 / 25.4 << 300.0;
}

// A ring of radius 12 with two lobes and noise, measured across a tilted axis.
void TestMinimumZone::circularityAgainstBruteForce()
{
    QFETCH(double, turn);
    QFETCH(double, scale);
    QFETCH(double, offset);
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> noise(-0.003, 0.003);
    std::vector<P3> local;
    for (int k = 0; k < 18; ++k) {
        const double a = 2 * M_PI * k / 18 + 0.1 * std::sin(k);
        const double r = 12.0 + 0.01 * std::cos(2 * a) + 0.004 * std::sin(3 * a) + noise(rng);
        local.push_back({r * std::cos(a), r * std::sin(a), 0.0});
    }
    const Placement at{turn, scale, {offset, 0.3 * offset, -0.7 * offset}};
    const PointCloud cloud = place(local, at);
    const QVector3D axis = vec(at.mapDirection({0, 0, 1}));
    const double exact = bruteCircularity(pointsOf(cloud), {axis.x(), axis.y(), axis.z()});
    const double got = minimumCircularity(cloud, vec(at.map({0.004, -0.003, 0})), axis);
    QVERIFY2(std::fabs(got - exact) <= 1e-6 * exact,
             qPrintable(QString("%1 against %2").arg(got, 0, 'g', 12).arg(exact, 0, 'g', 12)));
}

void TestMinimumZone::cylinders_data()
{
    QTest::addColumn<int>("form");  // 0 straightness (smallest cylinder), 3 cylindricity
    QTest::addColumn<double>("turn");
    QTest::addColumn<double>("exact");
    // A straight line whose points lie 0.05 off it all round: the cylinder of diameter 0.1.
    QTest::newRow("line inside a 0.1 cylinder") << 0 << 0.0 << 0.1;
    QTest::newRow("line inside a 0.1 cylinder, turned") << 0 << 0.8 << 0.1;
    // A three-lobed bore of radius 10 with lobes of ±0.02: coaxial cylinders 0.04 apart.
    QTest::newRow("three-lobed bore") << 3 << 0.0 << 0.04;
    QTest::newRow("three-lobed bore, turned") << 3 << 1.9 << 0.04;
}

// Constructed answers in 3D: the tolerance is what the float rounding of the points (their
// coordinates within 60 of the origin) can move the zone, besides 1e-6 relative.
void TestMinimumZone::cylinders()
{
    QFETCH(int, form);
    QFETCH(double, turn);
    QFETCH(double, exact);
    std::vector<P3> local;
    if (form == 0) {
        for (int i = 0; i <= 60; ++i) {
            const double a = 2 * M_PI * i / 7.0;
            local.push_back({0.05 * std::cos(a), 0.05 * std::sin(a), 1.0 * i - 30.0});
        }
    } else {
        for (int ring = 0; ring <= 10; ++ring)
            for (int k = 0; k < 36; ++k) {
                const double a = 2 * M_PI * k / 36;
                const double r = 10.0 + 0.02 * std::cos(3 * a + ring);
                local.push_back({r * std::cos(a), r * std::sin(a), 5.0 * ring - 25.0});
            }
    }
    const Placement at{turn, 1.0, {3, -2, 1}};
    const PointCloud cloud = place(local, at);
    const QVector3D start = vec(at.map({0.01, -0.008, 0})), axis = vec(at.mapDirection({0.001, 0.0005, 1}));
    const double got = form == 0 ? minimumStraightness(cloud, start, axis) : minimumCylindricity(cloud, start, axis);
    const double rounding = 4.0 * 60.0 * FLT_EPSILON;
    QVERIFY2(std::fabs(got - exact) <= 1e-6 * exact + rounding, qPrintable(QString::number(got, 'g', 12)));
}

void TestMinimumZone::smallestCylinderOfManyPoints_data()
{
    QTest::addColumn<double>("turn");
    QTest::addColumn<int>("count");
    QTest::newRow("few points") << 0.0 << 2000;
    QTest::newRow("many points") << 0.0 << 300000;
    QTest::newRow("many points, turned") << 1.2 << 300000;
}

// A bore of radius 25 and length 80 whose surface points stand just inside radius 25 (a few
// of them outside it about the starting axis) and eight points exactly on it: crossed diameters
// at both ends. Every cylinder of another axis is wider for those eight, so the smallest has
// diameter 50 whichever of the many points the search looks at first; the eight sit among
// the others at places no pass order favours.
void TestMinimumZone::smallestCylinderOfManyPoints()
{
    QFETCH(double, turn);
    QFETCH(int, count);
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> angle(0, 2 * M_PI), along(-40, 40), depth(0.001, 0.08);
    std::vector<P3> local;
    for (int i = 0; i < count; ++i) {
        const double a = angle(rng), r = 25.0 - depth(rng);
        local.push_back({r * std::cos(a), r * std::sin(a), along(rng)});
    }
    const P3 rim[8] = {{25, 0, 40}, {-25, 0, 40}, {0, 25, 40}, {0, -25, 40},
                       {25, 0, -40}, {-25, 0, -40}, {0, 25, -40}, {0, -25, -40}};
    for (int k = 0; k < 8; ++k) local[std::size_t(count) * std::size_t(k + 1) / 9] = rim[k];
    const Placement at{turn, 1.0, {3, -2, 1}};
    const PointCloud cloud = place(local, at);
    const QVector3D start = vec(at.map({0.02, -0.015, 0})), axis = vec(at.mapDirection({0.0008, -0.0006, 1}));
    const double got = minimumStraightness(cloud, start, axis);
    const double rounding = 4.0 * 50.0 * FLT_EPSILON;
    QVERIFY2(std::fabs(got - 50.0) <= 1e-6 * 50.0 + rounding, qPrintable(QString::number(got, 'g', 12)));
}

void TestMinimumZone::sameOnAnyThreadCount_data()
{
    QTest::addColumn<int>("form");  // 0 straightness, 1 flatness, 2 circularity, 3 cylindricity
    QTest::newRow("straightness") << 0;
    QTest::newRow("flatness") << 1;
    QTest::newRow("circularity") << 2;
    QTest::newRow("cylindricity") << 3;
}

// A noisy tapered bore (or plate) of many points, its farthest points repeated at indices far
// apart, so that equal deviations fall into different threads' slices: every thread count gives
// the same value to the last bit.
void TestMinimumZone::sameOnAnyThreadCount()
{
    QFETCH(int, form);
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> angle(0, float(2 * M_PI)), side(-50, 50), noise(-0.005f, 0.005f);
    PointCloud cloud;
    const int count = 300000;
    for (int i = 0; i < count; ++i) {
        if (form == 1) {
            const float x = side(rng), y = side(rng);
            cloud.positions << 10 + x << 20 + y << 5 + 0.001f * x + noise(rng);
        } else {
            const float a = angle(rng), z = side(rng) + 50, r = 20 + 0.0003f * z + noise(rng);
            cloud.positions << 5 + r * std::cos(a) << -3 + r * std::sin(a) << z;
        }
    }
    for (int k = 0; k < 6; ++k)
        for (int c = 0; c < 3; ++c)
            cloud.positions[3 * (count - 1 - 40000 * k) + c] = cloud.positions[3 * (1000 + k) + c];
    const auto zone = [&]() {
        switch (form) {
        case 0: return minimumStraightness(cloud, QVector3D(5.01f, -3, 50), QVector3D(0.001f, 0, 1));
        case 1: return minimumFlatness(cloud, QVector3D(10, 20, 5), QVector3D(-0.0012f, 0.0003f, 1));
        case 2: return minimumCircularity(cloud, QVector3D(5.01f, -3, 50), QVector3D(0, 0, 1));
        default: return minimumCylindricity(cloud, QVector3D(5.01f, -3, 50), QVector3D(0.001f, 0, 1));
        }
    };
    setParallelForThreadLimit(1);
    const double one = zone();
    for (int threads : {2, 3, 0}) {
        setParallelForThreadLimit(threads);
        QCOMPARE(zone(), one);
    }
    setParallelForThreadLimit(0);
    QVERIFY(one > 0.0);
}

void TestMinimumZone::largeSetsAndDegenerateInput()
{
    // Many points: the candidates found from the extremes give the zone over all of them. The
    // noise is bounded, so the corners that carry ±0.01 on purpose set the flatness.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> side(-100, 100), noise(-0.004f, 0.004f);
    PointCloud plate;
    for (int i = 0; i < 200000; ++i) {
        const float x = side(rng), y = side(rng);
        plate.positions << 200 + x << -50 + y << 10 + 0.002f * x - 0.001f * y + noise(rng);
    }
    for (const auto& corner : {std::pair<float, float>{-100, -100}, {100, 100}, {-100, 100}, {100, -100}}) {
        const float x = corner.first, y = corner.second, z = (x * y > 0 ? 0.01f : -0.01f);
        plate.positions << 200 + x << -50 + y << 10 + 0.002f * x - 0.001f * y + z;
    }
    // A point that is not a number is left out.
    plate.positions << std::nanf("") << 0.0f << 1.0f;
    const double flat = minimumFlatness(plate, QVector3D(200, -50, 10), QVector3D(-0.0021f, 0.001f, 1));
    // The zone is the distance of the two diagonals, along the plate's normal.
    const double exact = 0.02 / std::sqrt(1.0 + 0.002 * 0.002 + 0.001 * 0.001);
    QVERIFY2(std::fabs(flat - exact) <= 2e-6, qPrintable(QString::number(flat, 'g', 10)));

    PointCloud none;
    QCOMPARE(minimumFlatness(none, QVector3D(), QVector3D(0, 0, 1)), 0.0);
    PointCloud same;
    for (int i = 0; i < 5; ++i) same.positions << 1.0f << 2.0f << 3.0f;
    QCOMPARE(minimumStraightness(same, QVector3D(1, 2, 3), QVector3D(1, 0, 0)), 0.0);
    QCOMPARE(minimumCylindricity(same, QVector3D(1, 2, 3), QVector3D(0, 0, 1)), 0.0);
}

QTEST_MAIN(TestMinimumZone)
#include "tst_minimum_zone.moc"
