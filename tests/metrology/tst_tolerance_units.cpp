#include "metrology/ToleranceUnits.h"
#include "scene/Units.h"

#include <QtTest/QtTest>
#include <cmath>

class TestToleranceUnits : public QObject {
    Q_OBJECT
private slots:
    void conversions_data();
    void conversions();
};

void TestToleranceUnits::conversions_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("mm");       // 25 mm in the scene unit
    QTest::addColumn<double>("um");       // -13 um in the scene unit
    QTest::newRow("metre") << int(units::M) << 0.025 << -1.3e-5;
    QTest::newRow("millimetre") << int(units::MM) << 25.0 << -0.013;
    QTest::newRow("micrometre") << int(units::UM) << 25000.0 << -13.0;
    QTest::newRow("inch") << int(units::IN) << 25.0 / 25.4 << -13e-3 / 25.4;
    QTest::newRow("foot") << int(units::FT) << 25.0 / 304.8 << -13e-3 / 304.8;
    QTest::newRow("unknown counts as metre") << 9 << 0.025 << -1.3e-5;
}

void TestToleranceUnits::conversions()
{
    QFETCH(int, unit);
    QFETCH(double, mm);
    QFETCH(double, um);
    const auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b)); };
    QVERIFY(near(millimetresToSceneUnit(25.0, unit), mm));
    QVERIFY(near(micrometresToSceneUnit(-13.0, unit), um));
    QVERIFY(near(sceneUnitToMillimetres(mm, unit), 25.0));
}

QTEST_MAIN(TestToleranceUnits)
#include "tst_tolerance_units.moc"
