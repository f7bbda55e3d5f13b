// Bounds worked out in blocks on several threads are those of one pass over the points in order,
// down to which zero wins a tie between blocks; a point that is not finite is still refused.
#include "io/pointcloud/FiniteBounds.h"
#include "geometry/WorkerTeam.h"
#include "scene/PointCloud.h"

#include <QtTest/QtTest>

#include <cmath>
#include <cstring>
#include <limits>

class TestFiniteBounds : public QObject {
    Q_OBJECT
private slots:
    void sameAsOnePass_data();
    void sameAsOnePass();
};

void TestFiniteBounds::sameAsOnePass_data()
{
    QTest::addColumn<float>("early");  // the bound's value near the start
    QTest::addColumn<float>("late");   // the same value, or a non-finite one, a few blocks on
    QTest::addColumn<bool>("finite");
    QTest::newRow("+0 first, -0 in a later block") << 0.0f << -0.0f << true;
    QTest::newRow("-0 first, +0 in a later block") << -0.0f << 0.0f << true;
    QTest::newRow("a NaN in a later block") << 0.0f << std::numeric_limits<float>::quiet_NaN() << false;
}

void TestFiniteBounds::sameAsOnePass()
{
    QFETCH(float, early);
    QFETCH(float, late);
    QFETCH(bool, finite);
    const qsizetype n = 1000003;  // several blocks, the last one short
    PointCloud cloud;
    cloud.positions.resize(3 * n);
    for (qsizetype i = 0; i < n; ++i) {
        // x from 1 up (the zeros are its minimum), y down to -1 (the zeros are its maximum), z mixed.
        cloud.positions[3 * i] = 1.0f + float(i % 977);
        cloud.positions[3 * i + 1] = -1.0f - float(i % 613);
        cloud.positions[3 * i + 2] = float(i % 101) - 50.0f;
    }
    for (qsizetype i : {qsizetype(5), n - 7}) {
        const float v = i == 5 ? early : late;
        cloud.positions[3 * i] = v;
        cloud.positions[3 * i + 1] = v;
    }
    for (std::size_t helpers : {std::size_t(0), std::size_t(3)}) {
        WorkerTeam team(helpers);
        pointarrays::Bounds bounds;
        QCOMPARE(pointarrays::finiteBounds(cloud.positions.constData(), n, bounds, team), finite);
        if (!finite) continue;
        cloud.updateBounds();
        const float want[6] = {cloud.boundsMin.x(), cloud.boundsMin.y(), cloud.boundsMin.z(),
                               cloud.boundsMax.x(), cloud.boundsMax.y(), cloud.boundsMax.z()};
        const float got[6] = {bounds.lo[0], bounds.lo[1], bounds.lo[2], bounds.hi[0], bounds.hi[1], bounds.hi[2]};
        QVERIFY(std::memcmp(got, want, sizeof got) == 0);
        QCOMPARE(std::signbit(got[0]), std::signbit(early));
    }
}

QTEST_GUILESS_MAIN(TestFiniteBounds)
#include "tst_finite_bounds.moc"
