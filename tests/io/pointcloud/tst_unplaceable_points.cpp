// Points the view could not take (not finite, or beyond any real place) are left out where an
// object is made, with their colours, the segments and the triangles that use them.
#include "io/pointcloud/ImportGeometry.h"

#include <QtTest/QtTest>

#include <limits>

using Floats = QVector<float>;
using Bytes = QVector<std::uint8_t>;
using Indices = QVector<std::uint32_t>;

class TestUnplaceablePoints : public QObject {
    Q_OBJECT
private slots:
    void leftOut_data();
    void leftOut();
    void cleanCloudUntouched();
};

void TestUnplaceablePoints::leftOut_data()
{
    QTest::addColumn<int>("renderMode");
    QTest::addColumn<Floats>("positions");
    QTest::addColumn<Bytes>("colours");
    QTest::addColumn<Indices>("indices");
    QTest::addColumn<Floats>("keptPositions");
    QTest::addColumn<Bytes>("keptColours");
    QTest::addColumn<Indices>("keptIndices");
    QTest::addColumn<int>("count");

    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("cloud: infinity, NaN and a far point, colours follow")
        << 0 << Floats{1, 2, 3, inf, 0, 0, 4, 5, 6, 0, nan, 0, 0, 0, -1e20f, 7, 8, 9}
        << Bytes{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6} << Indices{}
        << Floats{1, 2, 3, 4, 5, 6, 7, 8, 9} << Bytes{1, 1, 1, 3, 3, 3, 6, 6, 6} << Indices{} << 3;
    QTest::newRow("cloud: the limit itself is kept")
        << 0 << Floats{1e15f, -1e15f, 0, 2e15f, 0, 0} << Bytes{} << Indices{} << Floats{1e15f, -1e15f, 0} << Bytes{}
        << Indices{} << 1;
    QTest::newRow("segments: the other end goes too")
        << 1 << Floats{0, 0, 0, 1, 0, 0, 2, 0, 0, inf, 0, 0, 4, 0, 0, 5, 0, 0} << Bytes{} << Indices{}
        << Floats{0, 0, 0, 1, 0, 0, 4, 0, 0, 5, 0, 0} << Bytes{} << Indices{} << 1;
    QTest::newRow("mesh: triangles on the point go, the rest renumbered")
        << 3 << Floats{0, 0, 0, 1, 0, 0, nan, 0, 0, 0, 1, 0, 1, 1, 0} << Bytes{} << Indices{0, 1, 3, 1, 2, 3, 1, 4, 3}
        << Floats{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0} << Bytes{} << Indices{0, 1, 2, 1, 3, 2} << 1;
    QTest::newRow("everything out") << 0 << Floats{inf, 0, 0} << Bytes{9, 9, 9} << Indices{} << Floats{} << Bytes{}
                                    << Indices{} << 1;
}

void TestUnplaceablePoints::leftOut()
{
    QFETCH(int, renderMode);
    QFETCH(Floats, positions);
    QFETCH(Bytes, colours);
    QFETCH(Indices, indices);
    QFETCH(Floats, keptPositions);
    QFETCH(Bytes, keptColours);
    QFETCH(Indices, keptIndices);
    QFETCH(int, count);
    PointCloud cloud;
    cloud.positions = positions;
    cloud.colors = colours;
    cloud.updateBounds();
    QCOMPARE(int(leaveOutUnplaceablePoints(cloud, renderMode, indices)), count);
    QCOMPARE(cloud.positions, keptPositions);
    QCOMPARE(cloud.colors, keptColours);
    QCOMPARE(indices, keptIndices);
    if (!keptPositions.isEmpty()) {
        PointCloud expected;
        expected.positions = keptPositions;
        expected.updateBounds();
        QCOMPARE(cloud.boundsMin, expected.boundsMin);
        QCOMPARE(cloud.boundsMax, expected.boundsMax);
    }
}

void TestUnplaceablePoints::cleanCloudUntouched()
{
    PointCloud cloud;
    for (int i = 0; i < 1000; ++i) cloud.positions << float(i) << -0.0f << 1e15f;
    cloud.updateBounds();
    const PointCloud before = cloud;
    Indices none;
    QCOMPARE(int(leaveOutUnplaceablePoints(cloud, 0, none)), 0);
    // Not even detached: the arrays are still the ones an undo snapshot would share.
    QVERIFY(cloud.positions.constData() == before.positions.constData());
    QCOMPARE(cloud.boundsMin, before.boundsMin);
}

QTEST_GUILESS_MAIN(TestUnplaceablePoints)
#include "tst_unplaceable_points.moc"
