#include "metrology/CrsCatalog.h"
#include "metrology/Geodesy.h"

#include <QtTest/QtTest>
#include <cmath>

// Reference figures were computed outside this code base, at 40 significant digits (mpmath):
//  - meridian arcs by numerical quadrature of a(1 - e^2) / (1 - e^2 sin^2 t)^(3/2);
//  - transverse Mercator by Krueger's series in the third flattening to order n^6 (Karney 2011,
//    "Transverse Mercator with an accuracy of a few nanometers", eq. 35), a different expansion
//    from the one under test. The same script reproduces the worked example in Snyder, "Map
//    Projections: A Working Manual" (USGS PP 1395, 1987), p. 269, which is also checked here.
// The series under test is truncated, so it agrees with these to a few tenths of a millimetre
// on the meridian and to about a millimetre three degrees off the central meridian.

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kWgs84A = 6378137.0;
const double kWgs84F = 1.0 / 298.257223563;
constexpr double kKrassA = 6378245.0;
const double kKrassF = 1.0 / 298.3;

CrsDefinition projected(double a, double f, double cm, double k0, double fe, double fn, double lat0)
{
    CrsDefinition d;
    d.kind = CrsDefinition::TransverseMercator;
    d.a = a;
    d.f = f;
    d.centralMeridian = cm;
    d.scale = k0;
    d.falseEasting = fe;
    d.falseNorthing = fn;
    d.latOrigin = lat0;
    return d;
}

}  // namespace

Q_DECLARE_METATYPE(CrsDefinition)

class TestGeodesy : public QObject {
    Q_OBJECT
private slots:
    void catalogue();
    void meridianArc_data();
    void meridianArc();
    void ecefKnownValues_data();
    void ecefKnownValues();
    void roundTrip_data();
    void roundTrip();
    void polarAxis_data();
    void polarAxis();
    void transverseMercator_data();
    void transverseMercator();
    void geographicPassesThrough();
    void localOffsets_data();
    void localOffsets();
    void datumShiftIsNotApplied();
};

void TestGeodesy::catalogue()
{
    const QVector<CrsDefinition>& c = crsCatalog();
    QCOMPARE(&c, &crsCatalog());  // one instance, built once
    QCOMPARE(c.size(), 5);

    // Escapes rather than literal Cyrillic so that a wrongly decoded source file cannot pass.
    const QString names[5] = {
        QStringLiteral("WGS84"),
        QStringLiteral(u"\u041F\u0443\u043B\u043A\u043E\u0432\u043E-42"),
        QStringLiteral(u"\u0421\u041A-42 \u0437\u043E\u043D\u0430 7"),
        QStringLiteral(u"\u0421\u041A-63 \u0437\u043E\u043D\u0430 7"),
        QStringLiteral(u"\u041C\u0421\u041A (custom)"),
    };
    const char* codes[5] = {"EPSG:4326", "EPSG:4284", "SK42:7", "SK63:7", "MSK"};
    const int kinds[5] = {0, 0, 1, 1, 1};
    const double as[5] = {kWgs84A, kKrassA, kKrassA, kKrassA, kKrassA};
    const double fs[5] = {kWgs84F, kKrassF, kKrassF, kKrassF, kKrassF};
    const double eastings[5] = {7500000.0, 7500000.0, 7500000.0, 7500000.0, 0.0};
    for (int i = 0; i < 5; ++i) {
        const CrsDefinition& d = c[i];
        QCOMPARE(d.name, names[i]);
        QCOMPARE(d.code, QString::fromLatin1(codes[i]));
        QCOMPARE(d.kind, kinds[i]);
        QCOMPARE(d.a, as[i]);
        QCOMPARE(d.f, fs[i]);  // the double nearest the fraction, exactly
        QCOMPARE(d.centralMeridian, 39.0);
        QCOMPARE(d.falseEasting, eastings[i]);
        QCOMPARE(d.falseNorthing, 0.0);
        QCOMPARE(d.scale, 1.0);
        QCOMPARE(d.latOrigin, 0.0);
        QVERIFY(!d.hasToWgs84);
        QVERIFY(d.positionVector);
        for (double v : {d.dx, d.dy, d.dz, d.rx, d.ry, d.rz, d.ds}) QCOMPARE(v, 0.0);
    }
}

void TestGeodesy::meridianArc_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("f");
    QTest::addColumn<double>("phiDeg");
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("tolerance");
    // Quadrature values; the WGS84 quarter meridian is also the published 10 001 965.729 m.
    QTest::newRow("equator") << kWgs84A << kWgs84F << 0.0 << 0.0 << 0.0;
    QTest::newRow("WGS84 quarter meridian") << kWgs84A << kWgs84F << 90.0 << 10001965.729313 << 1e-3;
    QTest::newRow("Krassovsky quarter meridian") << kKrassA << kKrassF << 90.0 << 10002137.497543 << 1e-3;
    QTest::newRow("Krassovsky 45") << kKrassA << kKrassF << 45.0 << 4985032.290477 << 1e-3;
    QTest::newRow("Krassovsky -55.75 (odd)") << kKrassA << kKrassF << -55.75 << -6180836.415229 << 1e-3;
}

void TestGeodesy::meridianArc()
{
    QFETCH(double, a);
    QFETCH(double, f);
    QFETCH(double, phiDeg);
    QFETCH(double, expected);
    QFETCH(double, tolerance);
    const double m = ::meridianArc(phiDeg * kPi / 180.0, a, f);
    QVERIFY2(std::fabs(m - expected) <= tolerance, qPrintable(QString::number(m, 'f', 6)));
}

void TestGeodesy::ecefKnownValues_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("f");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("h");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("z");
    QTest::newRow("equator, Greenwich") << kWgs84A << kWgs84F << 0.0 << 0.0 << 0.0 << kWgs84A << 0.0 << 0.0;
    QTest::newRow("equator, 90E, 100 m")
        << kWgs84A << kWgs84F << 0.0 << 90.0 << 100.0 << 0.0 << kWgs84A + 100.0 << 0.0;
    // The published WGS84 polar radius b = 6 356 752.3142 m.
    QTest::newRow("north pole") << kWgs84A << kWgs84F << 90.0 << 0.0 << 0.0 << 0.0 << 0.0 << 6356752.3142452;
    // Evaluated at 40 digits.
    QTest::newRow("Krassovsky 55.75N 37.6173E 150 m")
        << kKrassA << kKrassF << 55.75 << 37.6173 << 150.0 << 2850017.9467189 << 2196180.4974507 << 5249043.0734168;
    QTest::newRow("WGS84 33.8568S 151.2153E 40 m")
        << kWgs84A << kWgs84F << -33.8568 << 151.2153 << 40.0 << -4646997.7501790 << 2553092.9149633
        << -3533289.4122557;
}

void TestGeodesy::ecefKnownValues()
{
    QFETCH(double, a);
    QFETCH(double, f);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(double, h);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, z);
    const std::array<double, 3> p = geodeticToEcef(lat, lon, h, a, f);
    QVERIFY(std::fabs(p[0] - x) < 1e-6);
    QVERIFY(std::fabs(p[1] - y) < 1e-6);
    QVERIFY(std::fabs(p[2] - z) < 1e-6);
}

void TestGeodesy::roundTrip_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("f");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("h");
    const struct {
        const char* name;
        double a, f;
    } ellipsoids[] = {{"WGS84", kWgs84A, kWgs84F}, {"Krassovsky", kKrassA, kKrassF}};
    const struct {
        const char* name;
        double lat, lon, h;
    } points[] = {
        {"equator", 0.0, 0.0, 0.0},           {"+89", 89.0, 39.0, 250.0},
        {"-89", -89.0, -120.0, 1234.5},       {"+89.999", 89.999, 10.0, 0.0},
        {"mid latitude", 55.75, 37.6173, 150.0}, {"southern, west", -33.5, -70.25, -80.0},
        {"near antimeridian", 12.0, 179.5, 3000.0}, {"west of antimeridian", -45.0, -179.5, 10.0},
        {"high orbit", 45.0, 45.0, 1000000.0}, {"below the ellipsoid", 30.0, 60.0, -5000.0},
    };
    for (const auto& e : ellipsoids)
        for (const auto& p : points)
            QTest::addRow("%s %s", e.name, p.name) << e.a << e.f << p.lat << p.lon << p.h;
}

void TestGeodesy::roundTrip()
{
    QFETCH(double, a);
    QFETCH(double, f);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(double, h);
    const std::array<double, 3> x = geodeticToEcef(lat, lon, h, a, f);
    const std::array<double, 3> g = ecefToGeodetic(x[0], x[1], x[2], a, f);
    const QString got = QStringLiteral("%1 %2 %3").arg(g[0], 0, 'g', 17).arg(g[1], 0, 'g', 17).arg(g[2], 0, 'g', 17);
    QVERIFY2(std::fabs(g[0] - lat) < 1e-9, qPrintable(got));
    QVERIFY2(std::fabs(g[1] - lon) < 1e-9, qPrintable(got));
    QVERIFY2(std::fabs(g[2] - h) < 1e-3, qPrintable(got));
}

void TestGeodesy::polarAxis_data()
{
    QTest::addColumn<double>("z");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("h");
    const double b = kWgs84A * (1.0 - kWgs84F);
    QTest::newRow("north, 100 m up") << b + 100.0 << 90.0 << 100.0;
    QTest::newRow("south, on the ellipsoid") << -b << -90.0 << 0.0;
    QTest::newRow("earth centre counts as north") << 0.0 << 90.0 << -b;
}

void TestGeodesy::polarAxis()
{
    QFETCH(double, z);
    QFETCH(double, lat);
    QFETCH(double, h);
    const std::array<double, 3> g = ecefToGeodetic(0.0, 0.0, z, kWgs84A, kWgs84F);
    QCOMPARE(g[0], lat);
    QCOMPARE(g[1], 0.0);
    QVERIFY(std::fabs(g[2] - h) < 1e-6);
}

void TestGeodesy::transverseMercator_data()
{
    QTest::addColumn<CrsDefinition>("crs");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("easting");
    QTest::addColumn<double>("northing");
    QTest::addColumn<double>("tolerance");
    const CrsDefinition sk42 = crsCatalog()[2];
    const CrsDefinition sk63 = crsCatalog()[3];
    const CrsDefinition msk = crsCatalog()[4];
    QTest::newRow("SK-42 on the equator and meridian") << sk42 << 0.0 << 39.0 << 7500000.0 << 0.0 << 0.0;
    QTest::newRow("SK-42 45N on the meridian") << sk42 << 45.0 << 39.0 << 7500000.0 << 4985032.290477 << 2e-3;
    QTest::newRow("SK-42 55.75N 37.6173E") << sk42 << 55.75 << 37.6173 << 7413175.088806 << 6181702.467746 << 2e-3;
    QTest::newRow("SK-42 60N 41.5E") << sk42 << 60.0 << 41.5 << 7639480.190986 << 6656825.023671 << 2e-3;
    QTest::newRow("SK-42 50N 36E (zone edge)") << sk42 << 50.0 << 36.0 << 7284926.154141 << 5545259.581248 << 2e-3;
    QTest::newRow("SK-63 33.5S 42E") << sk63 << -33.5 << 42.0 << 7778822.473185 << -3712299.418887 << 2e-3;
    QTest::newRow("MSK has no false easting") << msk << 55.75 << 37.6173 << -86824.911194 << 6181702.467746 << 2e-3;
    // Snyder's example publishes x = 127 106.5 m, y = 4 484 124.4 m (Clarke 1866, e^2 = 0.00676866).
    const double clarkeF = 1.0 - std::sqrt(1.0 - 0.00676866);
    QTest::newRow("Snyder p. 269") << projected(6378206.4, clarkeF, -75.0, 0.9996, 0.0, 0.0, 0.0) << 40.5 << -73.5
                                   << 127106.467448 << 4484124.427420 << 2e-3;
    QTest::newRow("latitude of origin maps to false northing")
        << projected(kKrassA, kKrassF, 21.0, 0.9999, 500000.0, 1000.0, 52.0) << 52.0 << 21.0 << 500000.0 << 1000.0
        << 1e-6;
}

void TestGeodesy::transverseMercator()
{
    QFETCH(CrsDefinition, crs);
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(double, easting);
    QFETCH(double, northing);
    QFETCH(double, tolerance);
    const std::array<double, 3> p = projectTransverseMercator(crs, lat, lon, 123.25);
    const QString got = QStringLiteral("%1 %2").arg(p[0], 0, 'f', 6).arg(p[1], 0, 'f', 6);
    QVERIFY2(std::fabs(p[0] - easting) <= tolerance, qPrintable(got));
    QVERIFY2(std::fabs(p[1] - northing) <= tolerance, qPrintable(got));
    QCOMPARE(p[2], 123.25);
}

void TestGeodesy::geographicPassesThrough()
{
    for (const CrsDefinition& crs : {crsCatalog()[0], crsCatalog()[1]}) {
        const std::array<double, 3> p = projectTransverseMercator(crs, 55.123456789, 37.987654321, -12.5);
        QCOMPARE(p[0], 55.123456789);
        QCOMPARE(p[1], 37.987654321);
        QCOMPARE(p[2], -12.5);
    }
    CrsDefinition unknownKind = crsCatalog()[2];
    unknownKind.kind = 7;
    QCOMPARE(projectTransverseMercator(unknownKind, 1.0, 2.0, 3.0)[1], 2.0);
}

void TestGeodesy::localOffsets_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<double>("east");
    QTest::addColumn<double>("north");
    QTest::addColumn<double>("up");
    QTest::addColumn<double>("d0");  // expected change of the first value
    QTest::addColumn<double>("d1");
    QTest::addColumn<double>("d2");
    QTest::addColumn<double>("tolerance");
    // Origin 55.75N 39E, 150 m up (on the zone's meridian, where the scale is 1). A step d in the
    // tangent plane lands on the ellipsoid R atan(d / (R + h0)) along it and rises by
    // sqrt((R + h0)^2 + d^2) - (R + h0), R the radius of curvature along the step at 55.75N on
    // Krassovsky: meridian 6 379 263.928 m (north), prime vertical 6 392 879.981 m (east).
    QTest::newRow("origin itself, geographic") << 1 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 1e-9;
    QTest::newRow("straight up") << 1 << 0.0 << 0.0 << 10.0 << 0.0 << 0.0 << 10.0 << 1e-9;
    QTest::newRow("origin itself, projected") << 2 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 0.0 << 1e-6;
    QTest::newRow("1 km north, projected") << 2 << 0.0 << 1000.0 << 0.0 << 0.0 << 999.976479 << 0.078377 << 1e-4;
    QTest::newRow("1 km east, projected") << 2 << 1000.0 << 0.0 << 0.0 << 999.976529 << 0.0 << 0.078210 << 1e-4;
}

void TestGeodesy::localOffsets()
{
    QFETCH(int, preset);
    QFETCH(double, east);
    QFETCH(double, north);
    QFETCH(double, up);
    QFETCH(double, d0);
    QFETCH(double, d1);
    QFETCH(double, d2);
    QFETCH(double, tolerance);
    const CrsDefinition& crs = crsCatalog()[preset];
    const std::array<double, 3> origin{{55.75, 39.0, 150.0}};
    const LocalGeodeticOrigin o = makeLocalGeodeticOrigin(crs, origin);
    const std::array<double, 3> base = projectTransverseMercator(crs, origin[0], origin[1], origin[2]);
    const std::array<double, 3> p = localOffsetToCrs(o, crs, east, north, up);
    const QString got = QStringLiteral("%1 %2 %3").arg(p[0] - base[0], 0, 'g', 12).arg(p[1] - base[1], 0, 'g', 12)
                            .arg(p[2] - base[2], 0, 'g', 12);
    QVERIFY2(std::fabs(p[0] - base[0] - d0) <= tolerance, qPrintable(got));
    QVERIFY2(std::fabs(p[1] - base[1] - d1) <= tolerance, qPrintable(got));
    QVERIFY2(std::fabs(p[2] - base[2] - d2) <= tolerance, qPrintable(got));
}

void TestGeodesy::datumShiftIsNotApplied()
{
    // The shift to WGS84 is kept with the frame for the record; the read-out always stays on the
    // frame's own ellipsoid, whichever rotation convention the parameters are given in.
    const CrsDefinition plain = crsCatalog()[2];
    const std::array<double, 3> origin{{55.75, 37.6173, 150.0}};
    const std::array<double, 3> expected =
        localOffsetToCrs(makeLocalGeodeticOrigin(plain, origin), plain, 12.5, -40.0, 3.0);
    for (bool positionVector : {true, false}) {
        CrsDefinition shifted = plain;
        shifted.hasToWgs84 = true;
        shifted.positionVector = positionVector;
        shifted.dx = 23.57;
        shifted.dy = -140.95;
        shifted.dz = -79.8;
        shifted.rx = 0.0;
        shifted.ry = -0.35;
        shifted.rz = -0.79;
        shifted.ds = -0.22;
        const std::array<double, 3> p = localOffsetToCrs(makeLocalGeodeticOrigin(shifted, origin), shifted, 12.5,
                                                         -40.0, 3.0);
        QCOMPARE(p, expected);
    }
}

QTEST_MAIN(TestGeodesy)
#include "tst_geodesy.moc"
