// Links the viewer library, but needs no window or OpenGL context: VASTREL_UI_TEST
#include "viewer/Octree.h"
#include "viewer/OrbitCamera.h"
#include "viewer/ScreenPicking.h"

#include <QtTest/QtTest>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// A noisy terrain of n points over 100 x 100 units.
std::vector<float> terrain(int n)
{
    // The cast makes the product a size_t rather than an int, so a large n cannot overflow before
    // the vector is sized.
    std::vector<float> p(3 * std::size_t(n));
    // The seed is fixed, so each run builds the same cloud. It must not be zero, because shifts
    // and xors of zero give zero again.
    std::uint32_t s = 2463534242u;
    auto next = [&s]() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // Dropping 8 of the 32 bits leaves 24, which a float holds exactly, so the result lies in
        // 0..1 and stays below 1.
        return float(s >> 8) / float(1 << 24);
    };
    for (int i = 0; i < n; ++i) {
        const float x = next() * 100.0f, y = next() * 100.0f;
        p[3 * i] = x;
        p[3 * i + 1] = y;
        // The height stays between -3 and 4, inside the -4..4 box to which the octree test fits
        // its camera.
        p[3 * i + 2] = 3.0f * std::sin(x * 0.1f) + next();
    }
    return p;
}

// The points a marking reported as changed, sorted; runs shorter than the minimum spoil the list.
std::vector<std::uint32_t> reported(const MarkedPositions& marked, const Octree* tree)
{
    std::vector<std::uint32_t> out;
    for (const auto& part : marked.singles) out.insert(out.end(), part.begin(), part.end());
    for (std::size_t r = 0; r < marked.runFirsts.size(); ++r) {
        if (marked.runCounts[r] < std::int32_t(MarkedPositions::kMinRun)) return {};
        for (std::int32_t k = 0; k < marked.runCounts[r]; ++k)
            out.push_back(std::uint32_t(marked.runFirsts[r] + k));
    }
    // With a tree, a marking reports places in the tree's order, and `order` turns each into the
    // point index that the mask uses. Without a tree the places are point indices already.
    if (tree != nullptr)
        for (std::uint32_t& k : out) k = tree->order[k];
    // Duplicates stay in on purpose: a point reported twice makes this list longer than the one
    // from newlySet, and the comparison fails.
    std::sort(out.begin(), out.end());
    return out;
}

// The points set in `after` but not in `before`.
std::vector<std::uint32_t> newlySet(const std::vector<std::uint8_t>& before,
                                    const std::vector<std::uint8_t>& after)
{
    // Walking the mask by index gives the list in ascending order, so it compares directly with
    // the sorted one from reported.
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (after[i] != 0 && before[i] == 0) out.push_back(std::uint32_t(i));
    return out;
}

}  // namespace

// Checks the steps from a screen position to points of a cloud: projecting, meeting a box with a
// ray, picking the nearest point, and marking points in circles and rectangles. The point-by-point
// answer serves as the reference for the octree one.
class TestScreenPicking : public QObject {
    Q_OBJECT
private slots:
    void projectionRejects();
    void rayAgainstBox_data();
    void rayAgainstBox();
    void octreeGivesTheSameAnswerAsEveryPoint();
    void pickTieGoesToLowestIndex();
};

void TestScreenPicking::projectionRejects()
{
    OrbitCamera cam;
    const QMatrix4x4 mvp = cam.projectionMatrix(4.0f / 3.0f) * cam.viewMatrix();
    float sx = -1.0f, sy = -1.0f;
    QVERIFY(projectToScreen(mvp, 400, 300, cam.target, sx, sy));
    QVERIFY(std::fabs(sx - 200.0f) < 1e-3f && std::fabs(sy - 150.0f) < 1e-3f);
    // Adding the vector from target to eye to the eye gives a point as far behind the camera as
    // the target is in front of it.
    const QVector3D behind = cam.eye() + (cam.eye() - cam.target);
    QVERIFY(!projectToScreen(mvp, 400, 300, behind, sx, sy));
    // This point is in front of the eye, but only 1e-4 units away, so testing for points behind
    // the camera would not be enough to reject it.
    const QVector3D tooNear = cam.eye() + (cam.target - cam.eye()).normalized() * 1e-4f;
    QVERIFY(!projectToScreen(mvp, 400, 300, tooNear, sx, sy));
}

void TestScreenPicking::rayAgainstBox_data()
{
    QTest::addColumn<QVector3D>("origin");
    QTest::addColumn<QVector3D>("direction");
    QTest::addColumn<bool>("hit");
    QTest::addColumn<float>("entry");
    // Box 0..1 on every axis.
    QTest::newRow("straight in") << QVector3D(-2, 0.5, 0.5) << QVector3D(1, 0, 0) << true << 2.0f;
    // The z face behind the origin lies at distance -0.5, and the entry must be raised from there
    // to 0.
    QTest::newRow("starts inside enters at 0") << QVector3D(0.5, 0.5, 0.5) << QVector3D(0, 0, 1) << true << 0.0f;
    QTest::newRow("pointing away") << QVector3D(-2, 0.5, 0.5) << QVector3D(-1, 0, 0) << false << 0.0f;
    // With no movement in y, the ray stays at y = 1.5 for its whole length, so x entering the box
    // at distance 2 does not help.
    QTest::newRow("parallel outside the slab") << QVector3D(-2, 1.5, 0.5) << QVector3D(1, 0, 0) << false << 0.0f;
    // The faces belong to the box: y = 1.0 counts as inside, and x travels from -2 to 0, a
    // distance of 2.
    QTest::newRow("parallel on the face") << QVector3D(-2, 1.0, 0.5) << QVector3D(1, 0, 0) << true << 2.0f;
    // The x range 0..1 is entered after about 1.41 units, but y starts at -1 and falls further, so
    // the two ranges are not met together.
    QTest::newRow("diagonal miss") << QVector3D(-1, -1, 0.5) << QVector3D(0.70710678f, -0.70710678f, 0) << false << 0.0f;
}

void TestScreenPicking::rayAgainstBox()
{
    QFETCH(QVector3D, origin);
    QFETCH(QVector3D, direction);
    QFETCH(bool, hit);
    QFETCH(float, entry);
    float got = -1.0f;
    QCOMPARE(rayIntersectsBox(origin, direction, QVector3D(0, 0, 0), QVector3D(1, 1, 1), got), hit);
    // The distance has a meaning on a hit only; the 0 in the rows that miss is not compared.
    if (hit) QCOMPARE(got, entry);
}

// The octree only skips or takes whole nodes: for clicks, brushes and rectangles over a large
// cloud, seen from above and from inside it, every answer equals the point-by-point one.
void TestScreenPicking::octreeGivesTheSameAnswerAsEveryPoint()
{
    const int n = 300000;
    const std::vector<float> pts = terrain(n);
    Octree tree;
    tree.build(pts.data(), pts.size());
    // A root and its eight children make 9 nodes, so a larger tree has nodes at a deeper level
    // that can be skipped or taken whole.
    QVERIFY(tree.nodes.size() > 9);

    for (int view = 0; view < 2; ++view) {
        OrbitCamera cam;
        fitCameraToBounds(cam, QVector3D(0, 0, -4), QVector3D(100, 100, 4));
        if (view == 1) cam.distance = 10.0f;  // eye inside the cloud's box: corners behind it
        const ScreenProjector proj(cam.projectionMatrix(640.0f / 480.0f) * cam.viewMatrix(), 640, 480);
        const PickCloud indexed{pts.data(), std::size_t(n), &tree};
        const PickCloud plain{pts.data(), std::size_t(n), nullptr};

        for (const QPointF c : {QPointF(320, 240), QPointF(100, 77), QPointF(630, 470), QPointF(5, 400)}) {
            // The indices start at different values, so a hit that forgot to write one of them
            // would not compare equal.
            std::int32_t a = -2, b = -3;
            float da = 0.0f, db = 0.0f;
            const bool ha = nearestPointNear(proj, indexed, float(c.x()), float(c.y()), 8.0f, a, da);
            const bool hb = nearestPointNear(proj, plain, float(c.x()), float(c.y()), 8.0f, b, db);
            QCOMPARE(ha, hb);
            if (ha) {
                QCOMPARE(a, b);
                QCOMPARE(da, db);
            }
            std::vector<std::uint8_t> ma(std::size_t(n), 0), mb(std::size_t(n), 0);
            // Point 7 is marked beforehand in both masks, so a circle that covers it must not
            // report it as changed.
            ma[7] = mb[7] = 1;
            // Marking writes into the mask itself, so the state before it has to be copied first.
            const std::vector<std::uint8_t> start = ma;
            MarkedPositions pa, pb;
            const auto ca = markPointsInCircle(proj, indexed, float(c.x()), float(c.y()), 40.0f, ma.data(), &pa);
            const auto cb = markPointsInCircle(proj, plain, float(c.x()), float(c.y()), 40.0f, mb.data(), &pb);
            QCOMPARE(ca, cb);
            QVERIFY(ma == mb);
            // The reported positions name exactly the points that changed, each once.
            QVERIFY(reported(pa, &tree) == newlySet(start, ma));
            QVERIFY(reported(pb, nullptr) == newlySet(start, mb));
        }
        // The rectangles are a part of the window, the whole window and a patch of 3 x 3 pixels.
        for (const ScreenRect r : {ScreenRect{100, 50, 500, 400}, ScreenRect{0, 0, 640, 480},
                                   ScreenRect{300, 200, 303, 203}}) {
            QCOMPARE(countPointsInRect(proj, PickCloud{pts.data(), std::size_t(n), &tree}, r),
                     countPointsInRect(proj, PickCloud{pts.data(), std::size_t(n), nullptr}, r));
            std::vector<std::uint8_t> ma(std::size_t(n), 0), mb(std::size_t(n), 0);
            for (std::size_t i = 0; i < ma.size(); i += 997) ma[i] = mb[i] = 1;  // runs stay long
            const std::vector<std::uint8_t> start = ma;
            MarkedPositions pa, pb;
            const auto ca = markPointsInRect(proj, PickCloud{pts.data(), std::size_t(n), &tree}, r, ma.data(), &pa);
            const auto cb = markPointsInRect(proj, PickCloud{pts.data(), std::size_t(n), nullptr}, r, mb.data(), &pb);
            QCOMPARE(ca, cb);
            QVERIFY(ma == mb);
            QVERIFY(reported(pa, &tree) == newlySet(start, ma));
            QVERIFY(reported(pb, nullptr) == newlySet(start, mb));
            QCOMPARE(pa.total(), ca);
            // Only with the fitted camera and the whole window is the full cloud expected to be
            // covered, so that the count can be worked out beforehand.
            if (view == 0 && r.x1 == 640.0f) {
                // The loop above marked indices 0, 997, ... 299100, which are (300000 + 996) / 997
                // = 301 points. The call therefore counts 299699 newly marked ones, not all
                // 300000.
                QCOMPARE(ca, std::int64_t(n - (n + 996) / 997));
                // The marked points cut the tree's order into stretches of different lengths:
                // those of at least kMinRun come back as runs, shorter ones as singles.
                QVERIFY(!pa.runFirsts.empty() && !pa.singles.empty());
            }
        }
    }
}

void TestScreenPicking::pickTieGoesToLowestIndex()
{
    OrbitCamera cam;
    const ScreenProjector proj(cam.projectionMatrix(1.0f) * cam.viewMatrix(), 300, 300);
    // The same position three times, and a farther point on the same pixel ray.
    const QVector3D far = cam.target - cam.viewDirection() * 2.0f;
    // The farther point has index 0, so taking the first point within reach would give 0. Depth
    // rules it out, and the tie between 1, 2 and 3 goes to 1.
    const std::vector<float> pts{far.x(), far.y(), far.z(), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::int32_t index = -1;
    float depth = 0.0f;
    QVERIFY(nearestPointNear(proj, PickCloud{pts.data(), 4, nullptr}, 150.0f, 150.0f, 8.0f, index, depth));
    QCOMPARE(index, 1);
    // The click is 20 pixels beside the points, well outside the radius of 8.
    QVERIFY(!nearestPointNear(proj, PickCloud{pts.data(), 4, nullptr}, 170.0f, 150.0f, 8.0f, index, depth));
}

// The Q_OBJECT class is defined in a .cpp file, so its generated moc code has to be included here,
// after the class.
QTEST_MAIN(TestScreenPicking)
#include "tst_screen_picking.moc"
