#include "geometry/FormDeviations.h"
#include "geometry/PlaneLineFits.h"
#include "metrology/GdtEvaluation.h"
#include "metrology/MinimumZoneSearch.h"

#include <QtTest/QtTest>
#include <cmath>

namespace {

PointCloud cloudOf(const QVector<float>& xyz)
{
    PointCloud c;
    c.positions = xyz;
    c.updateBounds();
    return c;
}

// A 41 x 41 grid over 100 x 100 in z = 0 with one point raised by `bump` in the middle.
QVector<float> bumpedGrid(float bump)
{
    QVector<float> xyz;
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 40; ++j) xyz << float(i * 2.5) << float(j * 2.5) << (i == 20 && j == 20 ? bump : 0.0f);
    return xyz;
}

// A fitted plane as the fit command leaves it: its own points are a wireframe in the fitted
// plane, the kept points are the ones it was fitted to.
SceneObject planeFitOf(const QVector<float>& fitted, bool keepPoints)
{
    SceneObject o;
    const PlaneFit f = fitPlanePca(cloudOf(fitted));
    o.fit = {FitResult::Plane, f.centroid, f.normal, 0.0f, double(f.rms)};
    const QVector3D u = QVector3D::crossProduct(f.normal, QVector3D(1, 0, 0)).normalized() * 50.0f;
    const QVector3D v = QVector3D::crossProduct(f.normal, u).normalized() * 50.0f;
    for (const QVector3D& p : {f.centroid + u, f.centroid + v, f.centroid - u, f.centroid - v})
        o.cloud.positions << p.x() << p.y() << p.z();
    o.renderMode = SceneObject::Lines;
    if (keepPoints) o.fitPoints = fitted;
    return o;
}

// Points on a slightly tapered bore: radius 10 at z = 0 growing to 10 + taper at z = 50.
QVector<float> taperedBore(double taper, int rings, int perRing)
{
    QVector<float> xyz;
    for (int k = 0; k < rings; ++k) {
        const double z = 50.0 * k / (rings - 1);
        const double r = 10.0 + taper * z / 50.0;
        for (int j = 0; j < perRing; ++j) {
            const double a = 2 * M_PI * j / perRing;
            xyz << float(r * std::cos(a)) << float(r * std::sin(a)) << float(z);
        }
    }
    return xyz;
}

}  // namespace

class TestGdtEvaluation : public QObject {
    Q_OBJECT
private slots:
    void characteristicsPerObject_data();
    void characteristicsPerObject();
    void flatnessMeasuresTheFittedPoints();
    void cylindricityOfATaper();
    void formValuesAreMinimumZones_data();
    void formValuesAreMinimumZones();
    void orientation_data();
    void orientation();
    void positionRunoutAndProfile_data();
    void positionInSurveyCoordinates_data();
    void positionInSurveyCoordinates();
    void positionRunoutAndProfile();
    void messages_data();
    void messages();
    void passRuleAndSymbols();
};

void TestGdtEvaluation::characteristicsPerObject_data()
{
    QTest::addColumn<int>("fitType");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("renderMode");
    QTest::addColumn<QVector<int>>("ids");
    const QVector<int> all = {GdtStraightness, GdtPerpendicularity, GdtParallelism, GdtAngularity, GdtPosition,
                              GdtRadialRunout, GdtAxialRunout};
    QTest::newRow("plane fit") << int(FitResult::Plane) << 8 << 1
                               << (QVector<int>{1} + all + QVector<int>{GdtProfileOfSurface});
    QTest::newRow("circle fit") << int(FitResult::Circle) << 8 << 1 << (QVector<int>{2} + all);
    QTest::newRow("cylinder fit") << int(FitResult::Cylinder) << 8 << 1
                                  << (QVector<int>{3} + all + QVector<int>{GdtProfileOfSurface});
    QTest::newRow("sphere fit") << int(FitResult::Sphere) << 8 << 1 << (all + QVector<int>{GdtProfileOfSurface});
    QTest::newRow("cloud") << int(FitResult::None) << 8 << 0
                           << QVector<int>{0, 5, 6, 7, GdtRadialRunout, GdtAxialRunout};
    QTest::newRow("point marker") << int(FitResult::None) << 1 << 2 << QVector<int>{GdtPosition};
    QTest::newRow("two-point line") << int(FitResult::None) << 2 << 1 << QVector<int>{5, 6, 7};
    QTest::newRow("single plain point") << int(FitResult::None) << 1 << 0 << QVector<int>{};
}

void TestGdtEvaluation::characteristicsPerObject()
{
    QFETCH(int, fitType);
    QFETCH(int, points);
    QFETCH(int, renderMode);
    QFETCH(QVector<int>, ids);
    SceneObject o;
    o.fit.type = fitType;
    o.renderMode = renderMode;
    for (int i = 0; i < points; ++i) o.cloud.positions << float(i) << float(i * i) << 1.0f;
    QCOMPARE(gdtCharacteristicsFor(o), ids);
}

void TestGdtEvaluation::flatnessMeasuresTheFittedPoints()
{
    GdtInputs in;
    in.characteristic = GdtFlatness;
    const SceneObject kept = planeFitOf(bumpedGrid(0.1f), true);
    const GdtResult r = evaluateGdt(kept, in);
    QVERIFY(r.valid);
    QVERIFY2(std::fabs(r.measured - 0.1) < 1e-4, qPrintable(QString::number(r.measured, 'g', 10)));
    QVERIFY(!gdtPasses(r.measured, 0.05));
    QVERIFY(gdtPasses(r.measured, 0.11));
    // Without the kept points only the ideal wireframe is left: about 0, whatever the part.
    const GdtResult wire = evaluateGdt(planeFitOf(bumpedGrid(0.1f), false), in);
    QVERIFY(wire.valid);
    QVERIFY(wire.measured < 1e-4);
}

void TestGdtEvaluation::cylindricityOfATaper()
{
    SceneObject o;
    o.fitPoints = taperedBore(0.05, 26, 72);
    // Start a little off the ideal axis, as a fit would leave it.
    o.fit = {FitResult::Cylinder, QVector3D(0.01f, -0.01f, 25.0f), QVector3D(0.002f, 0.0f, 1.0f).normalized(), 10.025f,
             0.0};
    GdtInputs in;
    in.characteristic = GdtCylindricity;
    const GdtResult r = evaluateGdt(o, in);
    QVERIFY(r.valid);
    QVERIFY2(std::fabs(r.measured - 0.05) < 1e-5, qPrintable(QString::number(r.measured, 'g', 10)));
    // The straight bore has none.
    o.fitPoints = taperedBore(0.0, 26, 72);
    QVERIFY(evaluateGdt(o, in).measured < 1e-5);
}

void TestGdtEvaluation::formValuesAreMinimumZones_data()
{
    QTest::addColumn<QVector<float>>("xyz");
    QTest::addColumn<double>("exact");
    // Lines of points without a fit, 100 long, turned in space and far from the origin: a bow of
    // 0.1 and a single 0.1 bump are zones of 0.1, so a tolerance of 0.12 passes.
    const QVector3D origin(1500.0f, -820.0f, 240.0f), along = QVector3D(3, 1, 2).normalized(),
                    side = QVector3D::crossProduct(along, QVector3D(0, 0, 1)).normalized();
    QVector<float> bow, bump;
    for (int i = 0; i <= 100; ++i) {
        const double t = (i - 50) / 50.0;
        const QVector3D b = origin + float(i) * along + float(0.1 * (1 - t * t)) * side;
        const QVector3D s = origin + float(i) * along + (i == 37 ? 0.1f : 0.0f) * side;
        bow << b.x() << b.y() << b.z();
        bump << s.x() << s.y() << s.z();
    }
    QTest::newRow("straightness of a bowed line") << bow << 0.1;
    QTest::newRow("straightness of a line with a bump") << bump << 0.1;
}

void TestGdtEvaluation::formValuesAreMinimumZones()
{
    QFETCH(QVector<float>, xyz);
    QFETCH(double, exact);
    SceneObject o;
    o.cloud.positions = xyz;
    GdtInputs in;
    in.characteristic = GdtStraightness;
    const GdtResult r = evaluateGdt(o, in);
    QVERIFY(r.valid);
    // Within what the float coordinates near 1500 (a unit in the last place of 1.2e-4) allow.
    QVERIFY2(std::fabs(r.measured - exact) < 2e-4, qPrintable(QString::number(r.measured, 'g', 10)));
    QVERIFY(gdtPasses(r.measured, 0.12));
}

void TestGdtEvaluation::orientation_data()
{
    QTest::addColumn<int>("fitType");
    QTest::addColumn<QVector3D>("direction");
    QTest::addColumn<int>("characteristic");
    QTest::addColumn<double>("target");
    QTest::addColumn<double>("delta");
    const double s30 = 0.5, c30 = std::sqrt(3.0) / 2;
    const QVector3D line30(float(s30), 0.0f, float(c30));
    QTest::newRow("line at 30, target 45") << int(FitResult::None) << line30 << 7 << 45.0 << 15.0;
    QTest::newRow("reversed line at 30, target 45") << int(FitResult::None) << -line30 << 7 << 45.0 << 15.0;
    QTest::newRow("line at 30, target 135 folds to 45") << int(FitResult::None) << line30 << 7 << 135.0 << 15.0;
    QTest::newRow("line at 30, target 30") << int(FitResult::None) << -line30 << 7 << 30.0 << 0.0;
    // A plane at 60 degrees to the datum has its normal at 30 degrees.
    QTest::newRow("plane at 60, target 30") << int(FitResult::Plane) << line30 << 7 << 30.0 << 30.0;
    QTest::newRow("plane at 60, target 60") << int(FitResult::Plane) << -line30 << 7 << 60.0 << 0.0;
    const QVector3D up(0, 0, 1);
    QTest::newRow("plane normal on datum, perpendicular") << int(FitResult::Plane) << -up << 5 << 0.0 << 0.0;
    QTest::newRow("plane normal on datum, parallel") << int(FitResult::Plane) << up << 6 << 0.0 << 90.0;
    QTest::newRow("axis on datum, parallel") << int(FitResult::Cylinder) << -up << 6 << 0.0 << 0.0;
    QTest::newRow("circle normal on datum, perpendicular") << int(FitResult::Circle) << up << 5 << 0.0 << 0.0;
}

void TestGdtEvaluation::orientation()
{
    QFETCH(int, fitType);
    QFETCH(QVector3D, direction);
    QFETCH(int, characteristic);
    QFETCH(double, target);
    QFETCH(double, delta);
    SceneObject o;
    o.fit.type = fitType;
    o.fit.dir = direction;
    // Two points 10 apart along the direction: the box diagonal L is 10.
    const QVector3D end = direction.normalized() * 10.0f;
    o.cloud.positions = {0, 0, 0, end.x(), end.y(), end.z()};
    GdtInputs in;
    in.characteristic = characteristic;
    in.targetAngle = target;
    in.datumAxis = QVector3D(0, 0, 1);
    const GdtResult r = evaluateGdt(o, in);
    QVERIFY(r.valid);
    QVERIFY2(std::fabs(r.angleDeviation - delta) < 1e-4, qPrintable(QString::number(r.angleDeviation, 'g', 10)));
    QVERIFY(std::fabs(r.measured - 10.0 * std::sin(delta * M_PI / 180.0)) < 1e-4);
}

void TestGdtEvaluation::positionRunoutAndProfile_data()
{
    QTest::addColumn<int>("characteristic");
    QTest::addColumn<int>("fitType");
    QTest::addColumn<double>("measured");
    // Points at radii 5 and 5.2 around the z axis, at heights 0 and 3.
    QTest::newRow("position of the fit point") << int(GdtPosition) << int(FitResult::Cylinder) << 6.0;
    QTest::newRow("position of the centroid") << int(GdtPosition) << int(FitResult::None) << 3.0;
    QTest::newRow("radial runout") << int(GdtRadialRunout) << int(FitResult::None) << 0.2;
    QTest::newRow("axial runout") << int(GdtAxialRunout) << int(FitResult::None) << 3.0;
    QTest::newRow("profile of the cylinder") << int(GdtProfileOfSurface) << int(FitResult::Cylinder) << 2 * 0.15;
}

void TestGdtEvaluation::positionRunoutAndProfile()
{
    QFETCH(int, characteristic);
    QFETCH(int, fitType);
    QFETCH(double, measured);
    SceneObject o;
    for (int k = 0; k < 8; ++k) {
        const double a = M_PI / 4 * k, r = k % 2 ? 5.2 : 5.0;
        o.cloud.positions << float(r * std::cos(a)) << float(r * std::sin(a)) << float(k < 4 ? 0.0 : 3.0);
    }
    o.fit = {fitType, QVector3D(1, 2, 2), QVector3D(0, 0, 1), 5.05f, 0.0};
    if (characteristic == GdtProfileOfSurface) o.fit.p0 = QVector3D(0, 0, 0);
    GdtInputs in;
    in.characteristic = characteristic;
    in.nominal = {{0.0, 0.0, 0.0}};
    const GdtResult r = evaluateGdt(o, in);
    QVERIFY(r.valid);
    QVERIFY2(std::fabs(r.measured - measured) < 1e-5, qPrintable(QString::number(r.measured, 'g', 10)));
}

void TestGdtEvaluation::positionInSurveyCoordinates_data()
{
    QTest::addColumn<double>("nominalY");  // typed in the user's coordinates
    QTest::addColumn<bool>("fitted");      // a circle fit's point, else a marker's centroid
    QTest::addColumn<double>("measured");
    // The feature at user (289814.15, 4320978.61, 12.5); the scene keeps it near its own origin.
    QTest::newRow("marker on its nominal") << 4320978.61 << false << 0.0;
    QTest::newRow("marker 0.01 off") << 4320978.62 << false << 0.02;
    QTest::newRow("fit point on its nominal") << 4320978.61 << true << 0.0;
    QTest::newRow("fit point 0.25 off") << 4320978.36 << true << 0.5;
}

// A survey scene: the read-outs show user coordinates, so the nominal is typed in them. Neither
// the offset nor the nominal may be lost to float: 4320978.61 as a float is 4320978.5.
void TestGdtEvaluation::positionInSurveyCoordinates()
{
    QFETCH(double, nominalY);
    QFETCH(bool, fitted);
    QFETCH(double, measured);
    const std::array<double, 3> offset{{289800.0, 4320900.0, 0.0}};
    SceneObject o;
    o.renderMode = SceneObject::Marker;
    o.cloud.positions = {14.15f, 78.61f, 12.5f};
    if (fitted) {
        o.renderMode = SceneObject::Lines;
        o.fit = {FitResult::Circle, QVector3D(14.15f, 78.61f, 12.5f), QVector3D(0, 0, 1), 3.0f, 0.0};
        o.cloud.positions = {17.15f, 78.61f, 12.5f, 11.15f, 78.61f, 12.5f, 14.15f, 81.61f, 12.5f};
    }
    GdtInputs in;
    in.characteristic = GdtPosition;
    in.nominal = {{289814.15, nominalY, 12.5}};
    in.originOffset = offset;
    const GdtResult r = evaluateGdt(o, in);
    QVERIFY(r.valid);
    // What the float scene positions themselves round to (a few 1e-6 at 80).
    QVERIFY2(std::fabs(r.measured - measured) < 1e-5, qPrintable(QString::number(r.measured, 'g', 12)));
}

void TestGdtEvaluation::messages_data()
{
    QTest::addColumn<int>("characteristic");
    QTest::addColumn<int>("fitType");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("message");
    QTest::newRow("straightness") << 0 << 0 << 2 << "Not enough points";
    QTest::newRow("flatness") << 1 << 1 << 2 << "Not enough points or invalid plane";
    QTest::newRow("circularity") << 2 << 4 << 2 << "Not enough points or invalid circle";
    QTest::newRow("cylindricity") << 3 << 3 << 2 << "Not enough points or invalid cylinder";
    QTest::newRow("orientation") << 5 << 0 << 1 << "Not enough points or invalid direction";
    QTest::newRow("runout") << 8 << 0 << 2 << "Not enough points or invalid axis";
    QTest::newRow("profile of a circle") << 10 << 4 << 8 << "";
}

void TestGdtEvaluation::messages()
{
    QFETCH(int, characteristic);
    QFETCH(int, fitType);
    QFETCH(int, points);
    QFETCH(QString, message);
    SceneObject o;
    o.fit.type = fitType;
    for (int i = 0; i < points; ++i) o.cloud.positions << float(i) << 0.0f << float(i % 3);
    GdtInputs in;
    in.characteristic = characteristic;
    const GdtResult r = evaluateGdt(o, in);
    QVERIFY(!r.valid);
    QCOMPARE(r.measured, 0.0);
    QCOMPARE(r.message, message);
}

void TestGdtEvaluation::passRuleAndSymbols()
{
    // The stored tolerances' rule: the zone's edge and 1e-9 beyond it pass.
    QVERIFY(gdtPasses(0.05, 0.05));
    QVERIFY(gdtPasses(0.05 + 0.5e-9, 0.05));
    QVERIFY(!gdtPasses(0.05 + 2e-9, 0.05));
    QVERIFY(!gdtPasses(std::nan(""), 0.05));
    QCOMPARE(gdtCharacteristicSymbol(GdtFlatness), QString::fromUtf8("\u23E5"));
    QCOMPARE(gdtCharacteristicSymbol(GdtProfileOfSurface), QString::fromUtf8("\u2313"));
    QCOMPARE(gdtCharacteristicSymbol(42), QString::fromUtf8("\u23E4"));
    QCOMPARE(QString(gdtCharacteristicName(GdtAxialRunout)), QStringLiteral("Axial runout"));
}

QTEST_MAIN(TestGdtEvaluation)
#include "tst_gdt_evaluation.moc"
