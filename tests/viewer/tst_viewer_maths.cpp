// Links the viewer library, but needs no window or OpenGL context: VASTREL_UI_TEST
#include "scene/Scene.h"
#include "viewer/FrameMath.h"
#include "viewer/HelperVertices.h"
#include "viewer/HighlightClipping.h"
#include "viewer/MeshNormals.h"
#include "viewer/OrbitCamera.h"
#include "geometry/ParallelFor.h"
#include "viewer/PointBudget.h"
#include "viewer/PointColoring.h"
#include "viewer/ProcessMemory.h"
#include "viewer/ProfileLog.h"

#include "common/LimitedChild.h"

#include <QTemporaryDir>
#include <QtTest/QtTest>
#include <atomic>
#include <set>
#include <cmath>

namespace {

// The second point is the top corner of the bounds on every axis, so its height and coordinate
// colours are the ends of their ranges and can be written down directly.
SceneObject twoPointObject(int colorMode, QVector<std::uint8_t> colors)
{
    SceneObject obj;
    obj.colorMode = colorMode;
    obj.cloud.positions = {0.0f, 0.0f, 0.0f, 2.0f, 4.0f, 10.0f};
    obj.cloud.colors = std::move(colors);
    // Must follow the positions: the height and coordinate colours are scaled by these bounds.
    obj.cloud.updateBounds();
    return obj;
}

// Compares the distance between two vectors with a fixed limit, which suits the small colours and
// unit-sized coordinates it is used for.
bool near3(const QVector3D& a, const QVector3D& b) { return (a - b).length() < 1e-5f; }

}  // namespace

// Checks the viewer's calculations by calling them directly with small inputs whose results can be
// worked out by hand. Functions ending in _data supply the rows for the test of the same name.
// Where a function works in bulk or in slices, its result is compared with a plain item-by-item
// one.
class TestViewerMaths : public QObject {
    Q_OBJECT
private slots:
    void colourRule_data();
    void colourRule();
    void flatCloudHeightRamp();
    void threadSplit_data();
    void threadSplit();
    void parallelForCoversEveryItemOnce();
    void parallelForWithoutThreadsRunsEverySliceHere();
    void computeColorsMatchesPointColor();
    void budgetSplit_data();
    void budgetSplit();
    void highlightClip_data();
    void highlightClip();
    void cameraFitAndAlign();
    void animationTurnsShortWay();
    void mouseOrbitPanZoom();
    void targetMoveDuration_data();
    void targetMoveDuration();
    void frameAnimationDuration();
    void worldToFrame_data();
    void worldToFrame();
    void frameCoordinatesAddOffsetInWorldOnly_data();
    void frameCoordinatesAddOffsetInWorldOnly();
    void helperVertexCounts();
    void meshNormalsAndIndices();
    void processStatus_data();
    void processStatus();
    void profileLogLine();
};

void TestViewerMaths::colourRule_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QVector<std::uint8_t>>("colors");
    QTest::addColumn<int>("tolerance");  // 0 none, 1 passing, 2 failing
    QTest::addColumn<QVector3D>("second");  // colour of the point (2, 4, 10)
    // Two points with three bytes each. The second point's 255, 51, 0 becomes 1.0, 51 / 255 = 0.2
    // and 0.0.
    const QVector<std::uint8_t> full{0, 0, 0, 255, 51, 0};
    QTest::newRow("stored colours") << 0 << full << 0 << QVector3D(1.0f, 0.2f, 0.0f);
    // Five bytes cannot cover two points, so the stored colours are ignored as a whole and mode 0
    // colours by height, giving the same result as the height row.
    QTest::newRow("one byte short falls back to height") << 0 << QVector<std::uint8_t>{0, 0, 0, 255, 51}
                                                        << 0 << QVector3D(1.0f, 0.4f, 0.2f);
    QTest::newRow("height ramp top") << 1 << full << 0 << QVector3D(1.0f, 0.4f, 0.2f);
    // Each channel is the point's share of the extent on its axis: 2 / 2, 4 / 4 and 10 / 10.
    QTest::newRow("coordinates") << 2 << full << 0 << QVector3D(1.0f, 1.0f, 1.0f);
    QTest::newRow("unknown mode as coordinates") << 7 << full << 0 << QVector3D(1.0f, 1.0f, 1.0f);
    // A tolerance result overrides the mode, here coordinates and in the next row stored colours.
    QTest::newRow("passing tolerance wins") << 2 << full << 1 << QVector3D(0.2f, 0.9f, 0.3f);
    QTest::newRow("failing tolerance wins") << 0 << full << 2 << QVector3D(1.0f, 0.25f, 0.25f);
}

void TestViewerMaths::colourRule()
{
    QFETCH(int, mode);
    QFETCH(QVector<std::uint8_t>, colors);
    QFETCH(int, tolerance);
    QFETCH(QVector3D, second);
    SceneObject obj = twoPointObject(mode, colors);
    if (tolerance > 0) {
        // With 5.0 and a margin of 0.1 on each side, 5.05 passes and 5.2 fails. With tolerance 0
        // the object keeps its defaults.
        obj.tol = Tolerance{true, 5.0, 0.1, 0.1};
        obj.measured = tolerance == 1 ? 5.05 : 5.2;
    }
    const PointColoring c = pointColoringFor(obj);
    QCOMPARE(c.toleranceState, tolerance);
    const QVector3D got = pointColor(obj.cloud, c, 1);
    QVERIFY2(near3(got, second), qPrintable(QStringLiteral("%1 %2 %3").arg(got.x()).arg(got.y()).arg(got.z())));
}

void TestViewerMaths::flatCloudHeightRamp()
{
    SceneObject obj;
    obj.colorMode = 1;
    obj.cloud.positions = {0.0f, 0.0f, 3.0f, 1.0f, 1.0f, 3.0f};
    obj.cloud.updateBounds();
    const PointColoring c = pointColoringFor(obj);
    // Both points have z = 3, so the real range is 0. The tiny replacement keeps the division by
    // it finite, and (3 - 3) / 1e-6 = 0 gives the colour at the bottom of the ramp.
    QCOMPARE(c.zRange, 1e-6f);
    QVERIFY(near3(pointColor(obj.cloud, c, 1), QVector3D(0.2f, 0.4f, 1.0f)));
}

void TestViewerMaths::threadSplit_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("hardware");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("slice");
    // Too few items to be worth splitting, whatever the number of cores.
    QTest::newRow("150k on 8 cores: one thread") << 150000 << 8 << 1 << 150000;
    QTest::newRow("1M on 8 cores") << 1000000 << 8 << 8 << 125000;
    QTest::newRow("1M on 4 cores") << 1000000 << 4 << 4 << 250000;
    // The standard library reports 0 when it cannot tell the number of cores, so 0 must lead to
    // one thread and not to a division by zero.
    QTest::newRow("unknown core count") << 1000000 << 0 << 1 << 1000000;
    // The slice length is rounded up: 1000001 / 3 gives 333334. Two full slices cover 666668 items
    // and leave 333333 for the last, so no item is lost at the end.
    QTest::newRow("uneven") << 1000001 << 3 << 3 << 333334;
}

void TestViewerMaths::threadSplit()
{
    QFETCH(int, count);
    QFETCH(int, hardware);
    QFETCH(int, threads);
    QFETCH(int, slice);
    QCOMPARE(parallelThreadCount(std::size_t(count), unsigned(hardware)), threads);
    QCOMPARE(parallelSliceLength(std::size_t(count), threads), std::size_t(slice));
}

void TestViewerMaths::parallelForCoversEveryItemOnce()
{
    // No items, a single item and a number that does not divide evenly among several threads.
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(1000003)}) {
        // The slices may run at the same time. With atomic counters, an item given to two threads
        // reliably ends at 2.
        std::vector<std::atomic<int>> hits(n);
        parallelFor(n, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i) hits[i].fetch_add(1);
        });
        for (std::size_t i = 0; i < n; ++i) QCOMPARE(hits[i].load(), 1);
    }
}

// Without room for the workers' stacks every slice runs on the calling thread, instead of
// std::thread throwing and ending the program.
void TestViewerMaths::parallelForWithoutThreadsRunsEverySliceHere()
{
    if (limitedchild::underAddressSanitizer()) QSKIP("address-space limits do not apply under AddressSanitizer");
    const std::size_t n = 2000000;
    // Allocated before the limit is worked out, so this memory already counts as in use and does
    // not eat into the 4 MiB left for the child.
    std::vector<std::atomic<int>> hits(n);
    const limitedchild::Outcome out = limitedchild::run(RLIMIT_AS, limitedchild::addressSpaceInUse() + (4ll << 20), [&]() {
        parallelFor(n, [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i) hits[i].fetch_add(1);
        });
        // The check runs in the child process, so its result travels back as text and is compared
        // in the parent.
        for (std::size_t i = 0; i < n; ++i)
            if (hits[i].load() != 1) return QStringLiteral("item %1 hit %2 times").arg(i).arg(hits[i].load());
        return QStringLiteral("ok");
    });
    // A child that could not start says nothing about parallelFor and skips the test; one that
    // started and then died fails it.
    if (!out.ran) QSKIP("no child process could be started");
    QVERIFY2(out.exited, "the child died");
    QCOMPARE(out.text, QStringLiteral("ok"));
}

void TestViewerMaths::computeColorsMatchesPointColor()
{
    SceneObject obj;
    obj.colorMode = 2;
    // More than the 150000 items that threadSplit expects to stay on one thread, so the work can
    // be divided where there are several cores.
    const int n = 300001;
    obj.cloud.positions.resize(3 * n);
    // The product peaks at 900002 * 37, about 33 million, which fits an int. The remainder spreads
    // the coordinates over 0..1000.
    for (int i = 0; i < 3 * n; ++i) obj.cloud.positions[i] = float((i * 37) % 1001);
    obj.cloud.updateBounds();
    const QVector<std::uint8_t> colors = computeColors(obj);
    QCOMPARE(colors.size(), qsizetype(kColorBytesPerPoint * n));
    const PointColoring c = pointColoringFor(obj);
    // Each byte is the 8-bit step nearest the float colour, which is what the framebuffer showed
    // of the float.
    for (int i : {0, 99999, 100000, 250000, n - 1}) {
        const QVector3D e = pointColor(obj.cloud, c, std::size_t(i));
        const std::uint8_t* got = colors.constData() + kColorBytesPerPoint * std::size_t(i);
        // The float is limited to 0..1 before scaling and then rounded, not cut off: 0.2 gives 51
        // and 0.5 gives 128.
        for (int k = 0; k < 3; ++k) QCOMPARE(int(got[k]), int(std::lround(std::clamp(e[k], 0.0f, 1.0f) * 255.0f)));
        // The fourth byte of each point is alpha, fully opaque.
        QCOMPARE(int(got[3]), 255);
    }
    // An object without points must give an empty array instead of reading bounds or colours that
    // it does not have.
    QVERIFY(computeColors(SceneObject{}).isEmpty());
}

void TestViewerMaths::budgetSplit_data()
{
    QTest::addColumn<QVector<qint64>>("drawn");   // points each cloud draws when offered its share; -1 = all of it
    QTest::addColumn<QVector<qint64>>("shares");  // shares offered, in order
    QTest::newRow("one cloud gets everything") << QVector<qint64>{-1} << QVector<qint64>{2500000};
    QVector<qint64> twenty(20, -1);
    // An even split of 2500000 would be 125000 each, so the floor of 150000 applies. Together the
    // clouds may then exceed the total, 3000000 in this case.
    QTest::newRow("twenty clouds at the floor") << twenty << QVector<qint64>(20, 150000);
    // The first share is 2500000 / 2. That cloud draws only 200000 of it, and the remaining
    // 2300000 all go to the last cloud.
    QTest::newRow("small whole cloud leaves the rest")
        << QVector<qint64>{200000, -1} << QVector<qint64>{1250000, 2300000};
    // The first share is 2500000 / 3 = 833333, but the cloud draws 3000000. What is left would be
    // -500000; it counts as 0, and the other two get the floor.
    QTest::newRow("overdraw clamps at zero, floor still holds")
        << QVector<qint64>{3000000, -1, -1} << QVector<qint64>{833333, 150000, 150000};
}

void TestViewerMaths::budgetSplit()
{
    QFETCH(QVector<qint64>, drawn);
    QFETCH(QVector<qint64>, shares);
    PointBudget budget(int(drawn.size()));
    QVector<qint64> offered;
    for (qint64 d : drawn) {
        // A share depends on what earlier clouds used, so nextShare and consume have to alternate,
        // once per cloud.
        const std::int64_t share = budget.nextShare();
        offered << share;
        // The second argument is the unused part of the share: 0 for a cloud that takes all of it,
        // 1250000 - 200000 = 1050000 for the small one, and negative for one that draws too much.
        budget.consume(share, share - (d < 0 ? share : d));
    }
    QCOMPARE(offered, shares);
}

using Runs = QVector<QPair<int, int>>;  // first, count

void TestViewerMaths::highlightClip_data()
{
    QTest::addColumn<Runs>("drawn");
    QTest::addColumn<Runs>("runs");
    QTest::addColumn<QVector<int>>("singles");
    QTest::newRow("nothing drawn") << Runs{} << Runs{{0, 10}} << QVector<int>{12};
    QTest::newRow("all drawn, all one run") << Runs{{0, 100}} << Runs{{0, 100}} << QVector<int>{};
    // The run covers 5..24 and the cloud draws 0..9 and 20..29, so the highlight splits into 5..9
    // and 20..24.
    QTest::newRow("run across two drawn runs") << Runs{{0, 10}, {20, 10}} << Runs{{5, 20}} << QVector<int>{};
    // Of the last run, 44..63, only vertex 44 is drawn. The first run, 0..2, ends before the first
    // drawn vertex and drops out.
    QTest::newRow("runs before, inside and after")
        << Runs{{10, 10}, {40, 5}} << Runs{{0, 3}, {12, 2}, {15, 1}, {44, 20}} << QVector<int>{};
    // The ends of a drawn run are its first vertex and first + count - 1: 10, 19, 30 and 39 stay,
    // while 9, 20, 29 and 40 next to them go.
    QTest::newRow("singles on the edges")
        << Runs{{10, 10}, {30, 10}} << Runs{} << QVector<int>{0, 9, 10, 19, 20, 29, 30, 39, 40};
    // Run 3..6 crosses the seam between 0..4 and 5..9 and must lose nothing there. Single 100 lies
    // just past the last drawn vertex, 99.
    QTest::newRow("singles and runs, touching drawn runs")
        << Runs{{0, 5}, {5, 5}, {50, 50}} << Runs{{3, 4}, {60, 10}} << QVector<int>{1, 2, 55, 80, 99, 100};
    QTest::newRow("empty drawn run skipped") << Runs{{0, 0}, {4, 4}} << Runs{{0, 6}} << QVector<int>{7};
}

// The highlight within a frame holds exactly the selected vertices the cloud's draw covers, and
// the cloud, sparing the highlighted runs, exactly the rest of what it would draw.
void TestViewerMaths::highlightClip()
{
    QFETCH(Runs, drawn);
    QFETCH(Runs, runs);
    QFETCH(QVector<int>, singles);
    std::vector<std::int32_t> df, dc, rf, rc;
    for (const auto& r : drawn) df.push_back(r.first), dc.push_back(r.second);
    for (const auto& r : runs) rf.push_back(r.first), rc.push_back(r.second);
    // The singles have to be in ascending order, because the expected result is found with a
    // binary search; the rows list them that way.
    const std::vector<std::uint32_t> sg(singles.begin(), singles.end());
    std::set<int> drawnSet, runSet;
    for (const auto& r : drawn)
        for (int k = 0; k < r.second; ++k) drawnSet.insert(r.first + k);
    for (const auto& r : runs)
        for (int k = 0; k < r.second; ++k) runSet.insert(r.first + k);
    // Writes runs out as single vertices. A multiset keeps repeats, so a vertex drawn twice
    // differs from the expected result.
    auto expand = [](const std::vector<std::int32_t>& f, const std::vector<std::int32_t>& c) {
        std::multiset<int> out;
        for (std::size_t i = 0; i < f.size(); ++i)
            for (int k = 0; k < c[i]; ++k) out.insert(f[i] + k);
        return out;
    };
    for (bool spare : {false, true}) {
        HighlightClip clip;
        clipHighlight(df, dc, rf, rc, sg, spare, clip);
        std::multiset<int> wantCloud, wantLit;
        for (int k : drawnSet) {
            // Sparing leaves out highlighted runs only. Highlighted singles remain in the cloud's
            // draw in both cases.
            if (!spare || runSet.count(k) == 0) wantCloud.insert(k);
            if (runSet.count(k) != 0 || std::binary_search(sg.begin(), sg.end(), std::uint32_t(k))) wantLit.insert(k);
        }
        std::multiset<int> lit = expand(clip.runFirsts, clip.runCounts);
        // The index ranges refer to places in the list of singles, not to vertices: start 2 with
        // count 3 means sg[2], sg[3] and sg[4].
        for (std::size_t i = 0; i < clip.indexStarts.size(); ++i)
            for (int k = 0; k < clip.indexCounts[i]; ++k) lit.insert(int(sg[std::size_t(clip.indexStarts[i] + k)]));
        QCOMPARE(expand(clip.cloudFirsts, clip.cloudCounts), wantCloud);
        QCOMPARE(lit, wantLit);
        QCOMPARE(clip.highlighted(), std::int64_t(wantLit.size()));
    }
}

void TestViewerMaths::cameraFitAndAlign()
{
    OrbitCamera cam;
    // A box without size would give radius 0 and put the eye on the target. The radius is kept at
    // 0.001 or more.
    fitCameraToBounds(cam, QVector3D(1, 1, 1), QVector3D(1, 1, 1));
    QCOMPARE(cam.radius, 0.001f);
    QCOMPARE(cam.target, QVector3D(1, 1, 1));
    QCOMPARE(cam.yaw, 45.0f);
    fitCameraToBounds(cam, QVector3D(0, 0, 0), QVector3D(2, 0, 0));
    // The radius is half the box's diagonal, here 2 / 2.
    QCOMPARE(cam.radius, 1.0f);
    // The distance at which the radius fills half of a 45 degree view, 1 / tan(22.5°) = 2.414,
    // times a margin of 1.4, gives about 3.38.
    QVERIFY(std::fabs(cam.distance - 1.0f / std::tan(22.5f * 0.017453292f) * 1.4f) < 1e-5f);

    cam.alignToFrame(QVector3D(0, 0, 5), QVector3D(0, 0, 2));  // x along z: replaced
    // The given z axis has length 2 and must come out with length 1.
    QVERIFY(near3(cam.basisZ, QVector3D(0, 0, 1)));
    QVERIFY(near3(cam.basisX, QVector3D(1, 0, 0)));
    QVERIFY(near3(cam.basisY, QVector3D(0, 1, 0)));
    cam.alignToFrame(QVector3D(0, 1, 0), QVector3D(-1, 0, 0));
    // The basis is right-handed: y is z cross x, so z = (-1, 0, 0) and x = (0, 1, 0) give y = (0,
    // 0, -1).
    QVERIFY(near3(cam.basisY, QVector3D::crossProduct(cam.basisZ, cam.basisX)));
    QVERIFY(std::fabs(QVector3D::dotProduct(cam.basisX, cam.basisZ)) < 1e-6f);

    const OrbitCamera def;
    const QMatrix4x4 view = def.viewMatrix();
    const QVector3D eyeInView = view.map(def.eye());
    // A view matrix moves the eye to the origin; a small error from float rounding is allowed.
    QVERIFY(eyeInView.length() < 1e-4f);
    QVERIFY(view.map(def.target).z() < 0.0f);  // in front of the camera
}

void TestViewerMaths::animationTurnsShortWay()
{
    OrbitCamera cam;
    CameraAnimation a;
    a.active = true;
    a.withAngles = true;
    // From 170 to -170 is -340 degrees as a plain difference, but only +20 the short way round.
    a.fromYaw = 170.0f;
    a.toYaw = -170.0f;
    a.fromTarget = QVector3D(0, 0, 0);
    a.toTarget = QVector3D(2, 0, 0);
    a.startMs = 1000;
    a.durationMs = 200;
    advanceCameraAnimation(cam, a, 1100);
    // At 1100 ms half of the 200 ms is over, so yaw has made 10 of its 20 degrees and the target 1
    // of its 2 units.
    QVERIFY(std::fabs(cam.yaw - 180.0f) < 1e-3f);
    QVERIFY(near3(cam.target, QVector3D(1, 0, 0)));
    QVERIFY(a.active);
    // Long past the end at 1200 ms, so the progress has to stop at the end instead of running on.
    advanceCameraAnimation(cam, a, 5000);
    QVERIFY(!a.active);
    // The yaw ends at 170 + 20 = 190 and is not wrapped to -170; the direction is the same, and no
    // jump can appear at the end.
    QVERIFY(std::fabs(cam.yaw - 190.0f) < 1e-3f);
    QCOMPARE(cam.target, QVector3D(2, 0, 0));
}

void TestViewerMaths::frameAnimationDuration()
{
    OrbitCamera cam;  // yaw 45, pitch 30, radius 1
    CameraAnimation a;
    startFrameAnimation(cam, a, QVector3D(0, 0, 0), QVector3D(1, 0, 0), QVector3D(0, 0, 1), 0);
    // The frame equals the basis that the camera already has, so taking it over must leave both
    // angles as they were.
    QVERIFY(std::fabs(cam.yaw - 45.0f) < 1e-3f && std::fabs(cam.pitch - 30.0f) < 1e-3f);
    QCOMPARE(a.durationMs, 150);  // nothing to travel: the lower bound
    startFrameAnimation(cam, a, QVector3D(100, 0, 0), QVector3D(1, 0, 0), QVector3D(0, 0, 1), 0);
    // A move of 100 units at radius 1 would take far longer by the rule, so the upper bound
    // applies.
    QCOMPARE(a.durationMs, 1600);
    QVERIFY(a.active && a.withAngles);
    // Re-basing keeps the view direction.
    OrbitCamera turned;
    const QVector3D before = turned.viewDirection();
    // This frame is turned by 90 degrees about z, so the angles have to change with the basis for
    // the eye to stay where it was.
    startFrameAnimation(turned, a, QVector3D(), QVector3D(0, 1, 0), QVector3D(0, 0, 1), 0);
    QVERIFY(near3(turned.viewDirection(), before));
}

void TestViewerMaths::worldToFrame_data()
{
    QTest::addColumn<QVector3D>("origin");
    QTest::addColumn<QVector3D>("x");
    QTest::addColumn<QVector3D>("y");
    QTest::addColumn<QVector3D>("z");
    QTest::addColumn<QVector3D>("point");
    QTest::addColumn<QVector3D>("expected");
    QTest::newRow("world") << QVector3D() << QVector3D(1, 0, 0) << QVector3D(0, 1, 0) << QVector3D(0, 0, 1)
                           << QVector3D(4, 5, 6) << QVector3D(4, 5, 6);
    // The point minus the origin is (0, 1, 0). Its dot products with the axes are 1, 0 and 0.
    QTest::newRow("turned") << QVector3D(1, 2, 3) << QVector3D(0, 1, 0) << QVector3D(-1, 0, 0)
                            << QVector3D(0, 0, 1) << QVector3D(1, 3, 3) << QVector3D(1, 0, 0);
    // Zero axes are replaced by the world's, and the y axis of length 3 is normalised, so y stays
    // 2 and does not become 6.
    QTest::newRow("degenerate and long axes") << QVector3D() << QVector3D(0, 0, 0) << QVector3D(0, 3, 0)
                                              << QVector3D(0, 0, 0) << QVector3D(1, 2, 3) << QVector3D(1, 2, 3);
}

void TestViewerMaths::worldToFrame()
{
    QFETCH(QVector3D, origin);
    QFETCH(QVector3D, x);
    QFETCH(QVector3D, y);
    QFETCH(QVector3D, z);
    QFETCH(QVector3D, point);
    QFETCH(QVector3D, expected);
    Frame f;
    f.origin = origin;
    f.xAxis = x;
    f.yAxis = y;
    f.zAxis = z;
    // The leading colons are needed because this member function has the same name and would hide
    // the free one.
    QVERIFY(near3(::worldToFrame(&f, point), expected));
    // Without a frame the point comes back unchanged, compared exactly since nothing is
    // calculated.
    QCOMPARE(::worldToFrame(nullptr, point), point);
}

void TestViewerMaths::frameCoordinatesAddOffsetInWorldOnly_data()
{
    QTest::addColumn<int>("frameId");  // -1: no frame
    QTest::addColumn<QVector3D>("origin");
    QTest::addColumn<QVector3D>("x");
    QTest::addColumn<QVector3D>("point");
    // The expected values are doubles because near 4320978 neighbouring floats are 0.5 apart, too
    // coarse for two decimals.
    QTest::addColumn<double>("ex");
    QTest::addColumn<double>("ey");
    QTest::addColumn<double>("ez");
    const QVector3D p(-185.85f, -21.39f, 170.58f);
    // The offset passed in the test is added: -185.85 + 290000 = 289814.15 and -21.39 + 4321000 =
    // 4320978.61.
    QTest::newRow("no frame: the user's coordinates") << -1 << QVector3D() << QVector3D(1, 0, 0) << p << 289814.15
                                                      << 4320978.61 << 170.58;
    QTest::newRow("world frame: the user's coordinates") << 0 << QVector3D() << QVector3D(1, 0, 0) << p
                                                         << 289814.15 << 4320978.61 << 170.58;
    // The offset is added before the frame's origin is taken away: 289814.15 - 289800 = 14.15.
    QTest::newRow("world frame moved in the user's coordinates")
        << 0 << QVector3D(289800, 4320970, 170) << QVector3D(1, 0, 0) << p << 14.15 << 8.61 << 0.58;
    // The point minus the origin is (0.15, 0.61, 0.58). Along x = (0, 1, 0) that is 0.61, and
    // along y = (-1, 0, 0) it is -0.15.
    QTest::newRow("a frame placed in the scene needs no offset")
        << 1 << QVector3D(-186, -22, 170) << QVector3D(0, 1, 0) << p << 0.61 << -0.15 << 0.58;
}

void TestViewerMaths::frameCoordinatesAddOffsetInWorldOnly()
{
    QFETCH(int, frameId);
    QFETCH(QVector3D, origin);
    QFETCH(QVector3D, x);
    QFETCH(QVector3D, point);
    QFETCH(double, ex);
    QFETCH(double, ey);
    QFETCH(double, ez);
    Frame f;
    f.id = frameId;
    f.origin = origin;
    f.xAxis = x;
    // The y axis is z cross x, which keeps the frame right-handed; for x = (0, 1, 0) it is (-1, 0,
    // 0).
    f.yAxis = QVector3D::crossProduct(QVector3D(0, 0, 1), x);
    const std::array<double, 3> got =
        frameCoordinates(frameId < 0 ? nullptr : &f, point, {{290000.0, 4321000.0, 0.0}});
    // To the two written decimals: the float of the scene position is the only rounding.
    QCOMPARE(QString::number(got[0], 'f', 2), QString::number(ex, 'f', 2));
    QCOMPARE(QString::number(got[1], 'f', 2), QString::number(ey, 'f', 2));
    QCOMPARE(QString::number(got[2], 'f', 2), QString::number(ez, 'f', 2));
}

void TestViewerMaths::helperVertexCounts()
{
    const HelperVertices grid = gridVertices(QVector3D(), QVector3D(1, 0, 0), QVector3D(0, 1, 0),
                                             QVector3D(0, 0, 1), 0.2f);
    QCOMPARE(grid.vertexCount(), 86);
    float maxAbs = 0.0f;
    for (float v : grid.positions) maxAbs = std::max(maxAbs, std::fabs(v));
    QCOMPARE(maxAbs, 1.0f);  // half-size never below 1
    // Twelve edges with two ends each.
    QCOMPARE(boundsBoxVertices(QVector3D(), QVector3D(1, 1, 1), QVector3D()).vertexCount(), 24);

    QVector<Frame> frames(3);
    frames[0].id = 0;  // the world frame gets no axes
    frames[1].id = 1;
    frames[2].id = 2;
    frames[2].visible = false;
    HelperVertices axes = frameAxesVertices(frames, 1, 4.0f);
    // Three axes with two ends each, from frame 1 alone: frame 0 is the world and frame 2 is
    // hidden.
    QCOMPARE(axes.vertexCount(), 6);
    // Vertex 1 is the tip of the x axis. For the size 4.0 it lies at 2.0 on the active frame and
    // at 1.6 on an inactive one.
    QVERIFY(near3(QVector3D(axes.positions[3], axes.positions[4], axes.positions[5]), QVector3D(2, 0, 0)));
    axes = frameAxesVertices(frames, 0, 4.0f);  // inactive: shorter and dimmer
    QVERIFY(near3(QVector3D(axes.positions[3], axes.positions[4], axes.positions[5]), QVector3D(1.6f, 0, 0)));
    QVERIFY(std::fabs(axes.colors[0] - 0.475f) < 1e-6f);

    QCOMPARE(linePreviewVertices({QVector3D()}).vertexCount(), 1);
    // Three vertices for the points, then two for each of the two segments between them.
    QCOMPARE(linePreviewVertices({QVector3D(), QVector3D(1, 0, 0), QVector3D(1, 1, 0)}).vertexCount(), 3 + 4);

    PointCloud cloud;
    cloud.positions = {0, 0, 0, 1, 1, 1, 2, 2, 2};
    QCOMPARE(selectionHighlightVertices(cloud, {0, 1, 1}).vertexCount(), 2);
    // A mask that does not have one entry per point highlights nothing, although its first two
    // entries are set.
    QCOMPARE(selectionHighlightVertices(cloud, {1, 1}).vertexCount(), 0);
}

void TestViewerMaths::meshNormalsAndIndices()
{
    // Two triangles in the xy plane, one vertex unused, one triangle pointing past the cloud.
    const float pos[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5};
    // In threes: (0, 1, 2) is valid, (0, 2, 9) names a vertex beyond the four, and the final 1, 0
    // is not a whole triangle.
    const QVector<std::uint32_t> indices{0, 1, 2, 0, 2, 9, 1, 0};
    const QVector<std::uint32_t> valid = validTriangleIndices(indices, 4);
    QCOMPARE(valid, (QVector<std::uint32_t>{0, 1, 2}));
    QCOMPARE(validTriangleIndices(QVector<std::uint32_t>{0, 1, 2}, 3), (QVector<std::uint32_t>{0, 1, 2}));
    // Index 3 is the first one outside a cloud of three vertices, whose last index is 2.
    QVERIFY(validTriangleIndices(QVector<std::uint32_t>{0, 1, 3}, 3).isEmpty());

    const QVector<float> n = vertexNormals(pos, 4, indices);
    QCOMPARE(n.size(), qsizetype(12));
    // Vertex 3 belongs to no valid triangle and still gets (0, 0, 1), so each vertex has a normal
    // of length 1.
    for (int v = 0; v < 4; ++v) QVERIFY(near3(QVector3D(n[3 * v], n[3 * v + 1], n[3 * v + 2]), QVector3D(0, 0, 1)));
    // A reversed triangle flips the normal; a degenerate one adds nothing.
    const QVector<float> flipped = vertexNormals(pos, 4, {0, 2, 1, 0, 0, 1});
    QVERIFY(near3(QVector3D(flipped[0], flipped[1], flipped[2]), QVector3D(0, 0, -1)));
}

void TestViewerMaths::processStatus_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qulonglong>("ws");
    QTest::addColumn<qulonglong>("peak");
    // The peak comes from VmHWM and the current size from VmRSS, both turned from kB into bytes.
    // VmPeak counts virtual memory and must not be taken for the peak.
    QTest::newRow("linux") << QByteArray("Name:\tx\nVmPeak:\t 999 kB\nVmHWM:\t  2048 kB\nVmRSS:\t    1024 kB\n")
                           << true << qulonglong(1024 * 1024) << qulonglong(2048 * 1024);
    // Both values are required; one alone makes the whole parse fail.
    QTest::newRow("missing peak") << QByteArray("VmRSS:\t1024 kB\n") << false << qulonglong(0) << qulonglong(0);
    QTest::newRow("not a number") << QByteArray("VmRSS:\tlots kB\nVmHWM:\t1 kB\n") << false << qulonglong(0)
                                  << qulonglong(0);
    // A key counts only at the start of a line, so VmRSS within XVmRSS is not a match.
    QTest::newRow("key inside a line does not count")
        << QByteArray("XVmRSS: 5 kB\nVmHWM: 1 kB\n") << false << qulonglong(0) << qulonglong(0);
    QTest::newRow("empty") << QByteArray() << false << qulonglong(0) << qulonglong(0);
}

void TestViewerMaths::processStatus()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(qulonglong, ws);
    QFETCH(qulonglong, peak);
    ProcessMemory m;
    QCOMPARE(parseProcessStatus(text, &m), ok);
    // On failure only the return value is checked, not what the structure holds.
    if (ok) {
        QCOMPARE(qulonglong(m.workingSet), ws);
        QCOMPARE(qulonglong(m.peakWorkingSet), peak);
    }
    ProcessMemory self;
    QVERIFY(queryProcessMemory(&self));
    // Real figures differ from run to run, so only their relation is tested: the peak cannot be
    // below the current size.
    QVERIFY(self.workingSet > 0 && self.peakWorkingSet >= self.workingSet);
}

void TestViewerMaths::profileLogLine()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("profile.log"));
    // With no path set, nothing may be written. The variable changes between the calls below, so
    // it has to be looked up on each call.
    qunsetenv("VASTREL_PROFILE_LOG");
    profileLog(QStringLiteral("add: scene 12 ms"));
    QVERIFY(!QFile::exists(path));
    // The folder in this path does not exist. The call must neither fail nor create it.
    qputenv("VASTREL_PROFILE_LOG", dir.filePath(QStringLiteral("missing/profile.log")).toUtf8());
    profileLog(QStringLiteral("add: scene 12 ms"));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing"))));
    qputenv("VASTREL_PROFILE_LOG", path.toUtf8());
    profileLog(QStringLiteral("add: scene 12 ms"));
    profileLog(QStringLiteral("upload: octree 3 ms"));
    // Cleared again so that later tests do not log into the temporary directory, which is deleted
    // when this test ends.
    qunsetenv("VASTREL_PROFILE_LOG");
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // Two lines that each end with a newline split into three parts, the last one empty. It also
    // shows that the second call appended and did not overwrite.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[2].isEmpty());
    // The memory figures vary, so only their form is checked: digits after ws= and peak=.
    const QRegularExpression re(QStringLiteral("^add: scene 12 ms \\[ws=\\d+ peak=\\d+\\]$"));
    QVERIFY2(re.match(lines[0]).hasMatch(), qPrintable(lines[0]));
    QVERIFY(lines[1].startsWith(QStringLiteral("upload: octree 3 ms [ws=")));
}

void TestViewerMaths::mouseOrbitPanZoom()
{
    OrbitCamera cam;
    orbitByPixels(cam, 10, 100);
    // At 0.3 degrees per pixel, 100 pixels raise the pitch from 30 to 60.
    QCOMPARE(cam.pitch, 60.0f);
    orbitByPixels(cam, 1000, 200);
    // Another 200 pixels would reach 120. The limit of 89 keeps the camera from tipping over the
    // pole.
    QCOMPARE(cam.pitch, 89.0f);
    QVERIFY(std::fabs(cam.yaw - (45.0f - 3.0f - 300.0f)) < 1e-3f);  // never wrapped

    OrbitCamera zoom;
    zoomByWheel(zoom, -240);
    QVERIFY(std::fabs(zoom.distance - 10.0f / 0.81f) < 1e-4f);
    // A thousand notches would shrink the distance to practically zero, so it stops at the lower
    // limit.
    zoomByWheel(zoom, 120000);
    QCOMPARE(zoom.distance, 1e-4f);

    // A drag over the full height moves the target by the visible height, against the cursor
    // in x and with it in y, so the scene follows the cursor.
    OrbitCamera pan;
    pan.yaw = 0.0f;
    pan.pitch = 0.0f;  // looking along -x, up is z
    // The height of the view at the target's distance, twice the distance times the tangent of
    // half the opening angle.
    const float visible = 2.0f * pan.distance * std::tan(pan.fov * 0.017453292f / 2.0f);
    panByPixels(pan, 0, 300, 300);
    QVERIFY(near3(pan.target, QVector3D(0, 0, visible)));
    // The 300 pixels up undo the earlier drag, so z returns to 0, and the 300 to the right move
    // the target along -y.
    panByPixels(pan, 300, -300, 300);
    QVERIFY((pan.target - QVector3D(0, -visible, 0)).length() < 1e-4f);
    const QVector3D before = pan.target;
    // A widget without height must leave the target alone, as the drag is measured against that
    // height.
    panByPixels(pan, 50, 50, 0);
    QCOMPARE(pan.target, before);

    // Looking straight down the basis z axis: right falls back to the basis x axis.
    OrbitCamera down;
    // Set directly, because a drag stops at 89 degrees. At 90 the view is parallel to z, and their
    // cross product gives no usable right direction.
    down.pitch = 90.0f;
    panByPixels(down, 10, 0, 100);
    QVERIFY(down.target.x() < 0.0f);
    QVERIFY(std::isfinite(down.target.y()) && std::isfinite(down.target.z()));
}

void TestViewerMaths::targetMoveDuration_data()
{
    QTest::addColumn<float>("travel");
    QTest::addColumn<float>("radius");
    QTest::addColumn<int>("ms");
    QTest::newRow("tiny move, lower bound") << 1e-3f << 1.0f << 150;
    // This row and the last one fit 120 ms plus 400 ms per radius travelled. The same sum gives
    // about 120 for the tiny move and 4120 for ten radii, so those two end at the bounds.
    QTest::newRow("one radius") << 1.0f << 1.0f << 520;
    QTest::newRow("ten radii, upper bound") << 10.0f << 1.0f << 1600;
    // A radius of 0 counts as 0.001, which avoids a division by zero: 0.0005 / 0.001 is half a
    // radius and gives 320 ms.
    QTest::newRow("radius below 0.001") << 0.0005f << 0.0f << 320;
}

void TestViewerMaths::targetMoveDuration()
{
    QFETCH(float, travel);
    QFETCH(float, radius);
    QFETCH(int, ms);
    QCOMPARE(targetMoveDurationMs(travel, radius), ms);
}

QTEST_MAIN(TestViewerMaths)
#include "tst_viewer_maths.moc"
