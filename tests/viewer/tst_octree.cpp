// Links the viewer library, but needs no window or OpenGL context: VASTREL_UI_TEST
#include "viewer/Octree.h"

#include "common/LimitedChild.h"

#include <QtTest/QtTest>
#include <numeric>
#include <random>

namespace {

// The fixed seed makes each cloud repeatable from run to run. The result is flat x, y, z triples,
// so it holds 3 * n floats, and n = 0 gives an empty vector.
std::vector<float> randomCloud(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-10.0f, 10.0f);
    std::vector<float> p(3 * n);
    for (float& v : p) v = d(rng);
    return p;
}

// Checks the structural rules every octree must keep; returns the number of leaves.
int checkTree(const Octree& t, const std::vector<float>& pts)
{
    const std::size_t n = pts.size() / 3;
    // Sorting a copy of the order must give 0, 1, 2, ... without a gap, which shows that each
    // point appears exactly once. The negative results tell the broken rule apart: -1 for this
    // one, -2 for child position or depth, -3 for the child counts, -4 for a point outside its
    // box.
    std::vector<std::uint32_t> sorted(t.order.begin(), t.order.end());
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 0; i < n; ++i)
        if (sorted[i] != i) return -1;
    int leaves = 0;
    for (std::size_t ni = 0; ni < t.nodes.size(); ++ni) {
        const OctreeNode& nd = t.nodes[ni];
        if (nd.firstChild < 0) {
            // Empty children count as leaves too, since they have no first child.
            ++leaves;
        } else {
            int sum = 0;
            // The eight children must tile the parent's range in order. With nd.start = 100 and
            // child counts 30, 0, 50, ... the starts must be 100, 130, 130, ..., so an empty child
            // needs a correct start as well.
            int expectStart = nd.start;
            for (int k = 0; k < 8; ++k) {
                const OctreeNode& c = t.nodes[std::size_t(nd.firstChild + k)];
                if (c.start != expectStart || c.depth != nd.depth + 1) return -2;
                expectStart += c.count;
                sum += c.count;
            }
            if (sum != nd.count) return -3;
        }
        // Each node is checked against all its points, inner nodes included. The box is closed, so
        // points on its faces pass, and the loop skips empty nodes, whose boxes are therefore not
        // looked at.
        for (int i = nd.start; i < nd.start + nd.count; ++i) {
            const float* p = &pts[3 * std::size_t(t.order[std::size_t(i)])];
            for (int a = 0; a < 3; ++a)
                if (p[a] < nd.min[a] || p[a] > nd.max[a]) return -4;
        }
    }
    return leaves;
}

std::int64_t total(const std::vector<LodRange>& r)
{
    std::int64_t s = 0;
    for (const auto& x : r) s += x.count;
    return s;
}

// The octree by its definition, one node at a time: tight box, stable split at the box centre,
// children blockwise depth-first. The fast build must give exactly this.
void definitionNode(const float* pts, std::vector<std::uint32_t>& ord, std::vector<OctreeNode>& list,
                    std::size_t ni, std::int32_t start, std::int32_t count, std::int32_t depth)
{
    float lo[3], hi[3];
    // The box starts from the node's first point, so count must be at least 1; the recursion below
    // is entered only for octants that hold points.
    for (int a = 0; a < 3; ++a) lo[a] = hi[a] = pts[3 * std::size_t(ord[std::size_t(start)]) + std::size_t(a)];
    for (std::int32_t i = start + 1; i < start + count; ++i)
        for (int a = 0; a < 3; ++a) {
            const float v = pts[3 * std::size_t(ord[std::size_t(i)]) + std::size_t(a)];
            if (v < lo[a]) lo[a] = v;
            if (v > hi[a]) hi[a] = v;
        }
    list[ni].min = QVector3D(lo[0], lo[1], lo[2]);
    list[ni].max = QVector3D(hi[0], hi[1], hi[2]);
    list[ni].start = start;
    list[ni].count = count;
    list[ni].depth = depth;
    // A leaf returns with its box, range and depth written but firstChild untouched, so it keeps
    // the default of a new node.
    if (count <= Octree::kLeafCapacity || depth >= Octree::kMaxDepth) return;
    const float c[3] = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
    std::vector<std::uint32_t> octant[8];
    for (std::int32_t i = start; i < start + count; ++i) {
        const float* p = pts + 3 * std::size_t(ord[std::size_t(i)]);
        // Bit 0 is x, bit 1 is y and bit 2 is z, and a tie with the centre goes to the upper side.
        // With the centre at 0, the point (1, -1, 0) lands in octant 1 + 0 + 4 = 5. Appending in
        // range order is what keeps the split stable.
        octant[int(p[0] >= c[0]) + 2 * int(p[1] >= c[1]) + 4 * int(p[2] >= c[2])].push_back(ord[std::size_t(i)]);
    }
    const std::size_t base = list.size();
    // All eight children are added before any recursion, so siblings stay adjacent and deeper
    // nodes follow them. The resize may move the storage, which is why nodes are reached by index
    // and no reference is held across it.
    list.resize(base + 8);
    list[ni].firstChild = std::int32_t(base);
    std::int32_t at = start;
    for (int k = 0; k < 8; ++k) {
        // The octant lists hold copies of the indices, so the parent's range can be overwritten in
        // place. This must come before the recursion, which reads and reorders the child's own
        // part of ord.
        std::copy(octant[k].begin(), octant[k].end(), ord.begin() + at);
        const auto n = std::int32_t(octant[k].size());
        if (n > 0) definitionNode(pts, ord, list, base + std::size_t(k), at, n, depth + 1);
        // An empty octant gets no recursive call, so its depth and start are set here. For the
        // others this writes the same values again.
        list[base + std::size_t(k)].depth = depth + 1;
        list[base + std::size_t(k)].start = at;
        at += n;
    }
}

// A cloud of one of the kinds the build must handle alike.
std::vector<float> shapedCloud(const QString& kind, std::size_t n)
{
    // A kind not handled below, such as "uniform", returns this random cloud unchanged.
    std::vector<float> p = randomCloud(n, 11);
    if (kind == QLatin1String("terrain")) {
        // Height stays within about 0.011 of zero while x and y span 20 units, so the boxes are
        // very flat. The right side still reads the old random z before it is replaced.
        for (std::size_t i = 0; i < n; ++i) p[3 * i + 2] = 0.01f * std::sin(p[3 * i]) + 1e-4f * p[3 * i + 2];
    } else if (kind == QLatin1String("clusters")) {
        // Five clumps sit on the diagonal at 0, 100, 200, 300 and 400, each only about 0.01 to
        // either side, so the tree must go deep before it can divide a clump.
        for (std::size_t i = 0; i < n; ++i)
            for (int a = 0; a < 3; ++a) p[3 * i + std::size_t(a)] = float(i % 5) * 100.0f + 1e-3f * p[3 * i + std::size_t(a)];
    } else if (kind == QLatin1String("grid")) {
        // Whole-number coordinates put points exactly on split planes: x runs from 0 to 96, so the
        // root's centre is 48. The pattern repeats after 97 * 89 * 3 = 25899 points, so large
        // clouds also contain duplicates.
        for (std::size_t i = 0; i < n; ++i) {
            p[3 * i] = float(i % 97);
            p[3 * i + 1] = float((i / 97) % 89);
            p[3 * i + 2] = float(i % 3);
        }
    }
    return p;
}

}  // namespace

// Qt Test runs the private slots in the order declared here and calls a test once for each row of
// its _data function.
class TestOctree : public QObject {
    Q_OBJECT
private slots:
    void buildShapes_data();
    void buildShapes();
    void parallelRootMatchesRules();
    void identicalPointsStopAtDepthLimit();
    void buildMatchesDefinition_data();
    void buildMatchesDefinition();
    void lodWithinBudget_data();
    void lodWithinBudget();
    void lodOnePointPerHeaviestNode();
    void lodEyeInsideLeafDoesNotOverflow();
    void buildRefusedByMemory();
    void mergeAdjacent_data();
    void mergeAdjacent();
};

void TestOctree::buildShapes_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("nodes");
    QTest::addColumn<int>("rootChild");
    QTest::newRow("empty") << 0 << 0 << -1;
    QTest::newRow("one leaf at capacity") << 8192 << 1 << -1;
    // One point over the capacity gives the root plus its eight children, 9 nodes, with the first
    // child at index 1.
    QTest::newRow("one past capacity splits") << 8193 << 9 << 1;
}

void TestOctree::buildShapes()
{
    QFETCH(int, points);
    QFETCH(int, nodes);
    QFETCH(int, rootChild);
    const auto pts = randomCloud(std::size_t(points), 1);
    Octree t;
    // The second argument is the number of floats, not of points: 8193 points pass 24579.
    t.build(pts.data(), pts.size());
    QCOMPARE(int(t.nodes.size()), nodes);
    // After a build the tree must keep neither the pointer to the caller's points nor the working
    // memory, even for an empty cloud.
    QVERIFY(t.points == nullptr);
    QVERIFY(t.scratch.empty());
    if (nodes > 0) {
        QCOMPARE(t.nodes[0].count, points);
        QCOMPARE(t.nodes[0].firstChild, rootChild);
        QVERIFY(checkTree(t, pts) > 0);
    }
}

void TestOctree::parallelRootMatchesRules()
{
    // 250,001 points: the smallest cloud that gets an octree in the viewer.
    const auto pts = randomCloud(250001, 7);
    Octree t;
    t.build(pts.data(), pts.size());
    QCOMPARE(t.nodes[0].count, 250001);
    QCOMPARE(t.nodes[0].firstChild, 1);
    const int leaves = checkTree(t, pts);
    // A root split only once has exactly eight leaves, so more than eight proves a second level. A
    // negative code from checkTree fails here too and is shown in the message.
    QVERIFY2(leaves > 8, qPrintable(QString::number(leaves)));
    // Blockwise depth-first: the subtree below child 0 (when inner) starts right after the
    // root's eight children.
    if (t.nodes[1].firstChild >= 0) QCOMPARE(t.nodes[1].firstChild, 9);
    // Every leaf but those at the depth limit holds at most the leaf capacity.
    for (const auto& nd : t.nodes)
        if (nd.firstChild < 0) QVERIFY(nd.count <= Octree::kLeafCapacity);

    // The threaded root gives exactly the tree of one sequential build: same order within
    // every octant, same node layout.
    Octree seq;
    // Calling buildNode directly skips the setup in build, so it is done by hand: the points, an
    // identity order, scratch of the same length and a root node at index 0.
    seq.points = pts.data();
    seq.order.resize(250001);
    std::iota(seq.order.begin(), seq.order.end(), 0u);
    seq.scratch.resize(250001);
    seq.nodes.push_back(OctreeNode{});
    Octree::buildNode(seq, seq.nodes, 0, 0, 250001, 0, Octree::kLeafCapacity, Octree::kMaxDepth, false);
    QVERIFY(seq.order == t.order);
    // The sizes are compared first because the loop indexes both node lists.
    QCOMPARE(seq.nodes.size(), t.nodes.size());
    for (std::size_t i = 0; i < t.nodes.size(); ++i) {
        QCOMPARE(seq.nodes[i].start, t.nodes[i].start);
        QCOMPARE(seq.nodes[i].count, t.nodes[i].count);
        QCOMPARE(seq.nodes[i].firstChild, t.nodes[i].firstChild);
        QCOMPARE(seq.nodes[i].min, t.nodes[i].min);
    }
}

void TestOctree::identicalPointsStopAtDepthLimit()
{
    std::vector<float> pts(3 * 9000, 2.5f);
    Octree t;
    t.build(pts.data(), pts.size());
    // Every box has zero size and its centre equals the points, so the >= rule sends all 9000 to
    // octant 7. Each level adds eight nodes, seven of them empty leaves, until the depth limit
    // ends the chain in one full leaf.
    QCOMPARE(checkTree(t, pts), 1 + 7 * Octree::kMaxDepth);
    QCOMPARE(int(t.nodes.size()), 1 + 8 * Octree::kMaxDepth);
    const OctreeNode* nd = &t.nodes[0];
    while (nd->firstChild >= 0) {
        for (int k = 0; k < 7; ++k) QCOMPARE(t.nodes[std::size_t(nd->firstChild + k)].count, 0);
        nd = &t.nodes[std::size_t(nd->firstChild + 7)];
    }
    QCOMPARE(nd->depth, Octree::kMaxDepth);
    QCOMPARE(nd->count, 9000);
}

void TestOctree::buildMatchesDefinition_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("points");
    QTest::newRow("uniform, one split") << QStringLiteral("uniform") << 8193;
    QTest::newRow("uniform, threaded root") << QStringLiteral("uniform") << 250001;
    // Evenly spread, 1300000 points give about 162500, 20300 and 2500 per node on the levels below
    // the root; only the last fits a leaf, which makes four levels.
    QTest::newRow("uniform, four levels") << QStringLiteral("uniform") << 1300000;
    QTest::newRow("thin terrain") << QStringLiteral("terrain") << 400000;
    QTest::newRow("far clusters, deep") << QStringLiteral("clusters") << 300000;
    QTest::newRow("grid with ties on the centres") << QStringLiteral("grid") << 260000;
}

void TestOctree::buildMatchesDefinition()
{
    QFETCH(QString, kind);
    QFETCH(int, points);
    const auto pts = shapedCloud(kind, std::size_t(points));
    Octree t;
    t.build(pts.data(), pts.size());
    std::vector<std::uint32_t> ord(static_cast<std::size_t>(points));
    std::iota(ord.begin(), ord.end(), 0u);
    // The root must already exist, because definitionNode fills in list[0] and only adds children.
    std::vector<OctreeNode> list(1);
    definitionNode(pts.data(), ord, list, 0, 0, points, 0);
    QVERIFY(std::equal(t.order.begin(), t.order.end(), ord.begin(), ord.end()));
    QCOMPARE(t.nodes.size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const OctreeNode& a = t.nodes[i];
        const OctreeNode& b = list[i];
        QVERIFY2(a.start == b.start && a.count == b.count && a.firstChild == b.firstChild &&
                     a.depth == b.depth && a.min == b.min && a.max == b.max,
                 qPrintable(QStringLiteral("node %1").arg(i)));
    }
}

void TestOctree::lodWithinBudget_data()
{
    QTest::addColumn<float>("eyeDistance");
    QTest::addColumn<float>("pixelScale");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<bool>("expectAll");
    QTest::newRow("near, ample budget: every point") << 30.0f << 1000.0f << qint64(10000000) << true;
    QTest::newRow("near, tight budget: exactly the budget") << 30.0f << 1000.0f << qint64(60000) << false;
    QTest::newRow("far, small on screen") << 5000.0f << 500.0f << qint64(2500000) << false;
}

void TestOctree::lodWithinBudget()
{
    QFETCH(float, eyeDistance);
    QFETCH(float, pixelScale);
    QFETCH(qint64, budget);
    QFETCH(bool, expectAll);
    const auto pts = randomCloud(300000, 3);
    Octree t;
    t.build(pts.data(), pts.size());
    std::vector<LodRange> out;
    t.selectLodRanges(QVector3D(eyeDistance, 0.0f, 0.0f), pixelScale, budget, out);
    QVERIFY(!out.empty());
    const std::int64_t drawn = total(out);
    QVERIFY(drawn <= budget);
    // The far row meets neither condition, so for it only the upper limit and the validity of the
    // ranges are checked.
    if (expectAll) QCOMPARE(drawn, qint64(300000));
    else if (budget < 300000 && eyeDistance < 100.0f) QCOMPARE(drawn, budget);
    for (const auto& r : out) {
        QVERIFY(r.count >= 1);
        QVERIFY(r.first >= 0 && r.first + r.count <= 300000);
    }
    // Ranges never overlap.
    auto sorted = out;
    std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.first < b.first; });
    // Once sorted by start, comparing neighbours is enough to rule out any overlap.
    for (std::size_t i = 1; i < sorted.size(); ++i)
        QVERIFY(sorted[i - 1].first + sorted[i - 1].count <= sorted[i].first);
    // A budget of 0 or less draws nothing.
    t.selectLodRanges(QVector3D(eyeDistance, 0.0f, 0.0f), pixelScale, 0, out);
    // The vector still held the ranges of the previous call, so this also shows that the selection
    // clears its output.
    QVERIFY(out.empty());
}

void TestOctree::lodOnePointPerHeaviestNode()
{
    // Far away every node is small, so there are many candidates; a budget below their number
    // gives exactly budget single points.
    const auto pts = randomCloud(400000, 5);
    Octree t;
    t.build(pts.data(), pts.size());
    std::vector<LodRange> out;
    // The huge budget cuts nothing off, so the number of ranges is the number of candidates.
    // Requiring more than 20 ensures that the budget of 7 below is really the limit.
    t.selectLodRanges(QVector3D(0.0f, 0.0f, 0.0f), 1.0e7f, 1000000000, out);
    const std::size_t candidates = out.size();
    QVERIFY(candidates > 20);
    t.selectLodRanges(QVector3D(0.0f, 0.0f, 0.0f), 1.0e7f, 7, out);
    QCOMPARE(out.size(), std::size_t(7));
    for (const auto& r : out) QCOMPARE(r.count, 1);
}

void TestOctree::lodEyeInsideLeafDoesNotOverflow()
{
    // Close up every leaf projects huge (v * v * 32 far beyond 32 bits): its weight must be its
    // whole count, so a tight budget is shared in proportion to the leaves' sizes rather than
    // equally.
    const auto pts = randomCloud(260000, 9);
    Octree t;
    t.build(pts.data(), pts.size());
    QVector3D eye;
    for (const auto& nd : t.nodes) {
        if (nd.firstChild >= 0 || nd.count == 0) continue;
        // The eye goes to the centre of the first leaf that holds points; empty leaves have no
        // meaningful box.
        eye = (nd.min + nd.max) * 0.5f;
        break;
    }
    const std::int64_t budget = 130000;
    std::vector<LodRange> out;
    t.selectLodRanges(eye, 1.0e9f, budget, out);
    QCOMPARE(total(out), budget);
    int leaves = 0;
    for (const auto& nd : t.nodes) leaves += nd.firstChild < 0 && nd.count > 0;
    // One range for each non-empty leaf means that none was dropped, even under the tight budget.
    QCOMPARE(int(out.size()), leaves);
    for (const auto& r : out) {
        // A range is traced back to its leaf by its start. Empty leaves must be left out, since
        // they share their start with the sibling that follows.
        const auto leaf = std::find_if(t.nodes.begin(), t.nodes.end(), [&](const OctreeNode& nd) {
            return nd.firstChild < 0 && nd.count > 0 && nd.start == r.first;
        });
        QVERIFY(leaf != t.nodes.end());
        // The budget is half the cloud, so a leaf of 4000 points should get about 2000. The
        // tolerance leaves room for rounding to whole points.
        const double expected = double(budget) * leaf->count / 260000.0;
        QVERIFY2(std::abs(r.count - expected) <= leaves + 1,
                 qPrintable(QStringLiteral("%1 vs %2").arg(r.count).arg(expected)));
    }
}

void TestOctree::mergeAdjacent_data()
{
    QTest::addColumn<QVector<int>>("input");  // first, count pairs
    QTest::addColumn<QVector<int>>("merged");
    QTest::newRow("empty") << QVector<int>{} << QVector<int>{};
    QTest::newRow("touching runs join") << QVector<int>{0, 5, 5, 3, 8, 2} << QVector<int>{0, 10};
    // The first run ends at 5 and the next begins at 6, so they stay apart; 6 + 1 = 7 touches the
    // third, which gives 6, 2.
    QTest::newRow("gaps stay") << QVector<int>{0, 5, 6, 1, 7, 1, 20, 4} << QVector<int>{0, 5, 6, 2, 20, 4};
}

void TestOctree::mergeAdjacent()
{
    QFETCH(QVector<int>, input);
    QFETCH(QVector<int>, merged);
    std::vector<LodRange> ranges;
    for (int i = 0; i + 1 < input.size(); i += 2) ranges.push_back({input[i], input[i + 1]});
    // The outputs start with a stale value, so the test fails if the function appends instead of
    // replacing, also for empty input.
    std::vector<std::int32_t> firsts{99}, counts{99};
    mergeAdjacentRanges(ranges, firsts, counts);
    QVector<int> got;
    for (std::size_t i = 0; i < firsts.size(); ++i) got << firsts[i] << counts[i];
    QCOMPARE(got, merged);
}

QTEST_MAIN(TestOctree)
// Under an address-space limit the build says so and leaves no tree, instead of ending the
// program with std::bad_alloc from a worker thread.
void TestOctree::buildRefusedByMemory()
{
    if (limitedchild::underAddressSanitizer()) QSKIP("address-space limits do not apply under AddressSanitizer");
    // The build asks for 32 bytes a point (192 MB here); the child may take 40 MB more than the
    // test holds. Its worker threads, which need stacks, may be refused as well.
    const std::vector<float> pts = shapedCloud(QStringLiteral("uniform"), 6000000);
    // The cloud already exists when the address space in use is measured, so the extra 40 MB is
    // all that is left for the build.
    const limitedchild::Outcome out =
        limitedchild::run(RLIMIT_AS, limitedchild::addressSpaceInUse() + (40ll << 20), [&pts]() {
            Octree t;
            const bool built = t.build(pts.data(), pts.size());
            // The child reports its result as text; "0 0 0" means that build returned false and
            // left neither nodes nor order behind.
            return QStringLiteral("%1 %2 %3").arg(built).arg(t.nodes.size()).arg(t.order.size());
        });
    if (!out.ran) QSKIP("no child process could be started");
    // This comes before the text comparison so that a crash is reported as such and not as a wrong
    // result.
    QVERIFY2(out.exited, "the child died");
    QCOMPARE(out.text, QStringLiteral("0 0 0"));
}

#include "tst_octree.moc"
