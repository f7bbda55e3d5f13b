#include "StepFixture.h"
#include "StepTestUtil.h"
#include "io/cad/StepFaceTessellation.h"

#include <QVector3D>
#include <QtTest/QtTest>
#include <cmath>

using stepfixture::Builder;

// Which way a face's triangles face: out of the material, that is along the surface normal when
// the face's same_sense is .T. and against it when .F., whatever way its bounds are walked.
class TestStepFaceOrientation : public QObject {
    Q_OBJECT
private slots:
    void trianglesFaceOutward_data();
    void trianglesFaceOutward();
    void closedTubeEnclosesItsVolume();
    void sphereFacesThroughPoles_data();
    void sphereFacesThroughPoles();
};

namespace {

constexpr double kPi = 3.141592653589793;

// How the expected outward direction at a point is found.
enum Reference {
    FromPoint = 0,  // away from `ref`
    FromZAxis = 1,  // away from the z axis
    FromRing = 2,   // away from the circle of radius `ring` about z in the plane z = 0
};

int surfaceAt(Builder& b, const QByteArray& keyword, const QByteArray& rest)
{
    const int place = b.placement(0, 0, 0, b.direction(0, 0, 1), b.direction(1, 0, 0));
    return b.add(keyword + "(''," + Builder::r(place) + "," + rest + ")");
}

// A square of side 10 in the plane z = 0, its loop counter-clockwise seen from +z when `ccw`.
int square(Builder& b, bool ccw, bool boundOrientation, int surface, bool sameSense)
{
    const double x[4] = {0, 10, 10, 0}, y[4] = {0, 0, 10, 10};
    int v[4];
    for (int k = 0; k < 4; ++k) v[k] = b.vertex(x[k], y[k], 0);
    QList<int> edges;
    for (int k = 0; k < 4; ++k) {
        const int a = ccw ? k : 3 - k, c = ccw ? (k + 1) % 4 : (6 - k) % 4;
        edges << b.oriented(b.lineEdge(v[a], x[a], y[a], 0, v[c], x[c], y[c], 0));
    }
    return b.face({b.bound(b.loop(edges), true, boundOrientation)}, surface, sameSense);
}

// A cylinder patch of radius r over the angles a0..a1 (degrees) and heights 0..h.
int cylinderPatch(Builder& b, int surface, double r, double h, double a0, double a1, bool sameSense)
{
    const int axis = b.direction(0, 0, 1), ref = b.direction(1, 0, 0);
    const int c0 = b.circle(b.placement(0, 0, 0, axis, ref), r), c1 = b.circle(b.placement(0, 0, h, axis, ref), r);
    const double t0 = a0 * kPi / 180, t1 = a1 * kPi / 180;
    const double x0 = r * std::cos(t0), y0 = r * std::sin(t0), x1 = r * std::cos(t1), y1 = r * std::sin(t1);
    const int p00 = b.vertex(x0, y0, 0), p10 = b.vertex(x1, y1, 0), p01 = b.vertex(x0, y0, h), p11 = b.vertex(x1, y1, h);
    const int bottom = b.edge(p00, p10, c0), top = b.edge(p01, p11, c1);
    const int right = b.lineEdge(p10, x1, y1, 0, p11, x1, y1, h), left = b.lineEdge(p00, x0, y0, 0, p01, x0, y0, h);
    const int l = b.loop({b.oriented(bottom), b.oriented(right), b.oriented(top, false), b.oriented(left, false)});
    return b.face({b.bound(l, true)}, surface, sameSense);
}

// A full circle about z at height z as a one-edge loop, counter-clockwise seen from +z.
int circleLoop(Builder& b, double r, double z, bool forward = true)
{
    const int c = b.circle(b.placement(0, 0, z, b.direction(0, 0, 1), b.direction(1, 0, 0)), r);
    const int v = b.vertex(r, 0, z);
    return b.loop({b.oriented(b.edge(v, v, c), forward)});
}

// A full circle of radius r about the axis (ax, ay, 0) through the centre (cx, cy, 0).
int tubeCircleLoop(Builder& b, double cx, double cy, double ax, double ay, double r)
{
    const int c = b.circle(b.placement(cx, cy, 0, b.direction(ax, ay, 0), b.direction(0, 0, 1)), r);
    const int v = b.vertex(cx, cy, r);
    return b.loop({b.oriented(b.edge(v, v, c))});
}

}  // namespace

void TestStepFaceOrientation::trianglesFaceOutward_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("face");
    QTest::addColumn<int>("reference");
    QTest::addColumn<QVector<double>>("refXyz");
    QTest::addColumn<double>("ring");
    QTest::addColumn<int>("sign");  // +1: faces away from the reference, -1: towards it

    const QVector<double> below{5, 5, -10}, origin{0, 0, 0};
    for (int variant = 0; variant < 4; ++variant) {
        // The same square walked either way with the bound's orientation to match, on a plane facing
        // +z, used with or against the plane's normal.
        Builder b;
        const int plane = b.add("PLANE(''," + Builder::r(b.placement(0, 0, 0, b.direction(0, 0, 1), b.direction(1, 0, 0))) + ")");
        const bool ccw = variant % 2 == 0, sameSense = variant < 2;
        const int f = square(b, ccw, ccw, plane, sameSense);
        const char* names[4] = {"plane", "plane, bound reversed", "plane against its normal",
                                "plane against its normal, bound reversed"};
        QTest::newRow(names[variant]) << b.text << f << int(FromPoint) << below << 0.0 << (sameSense ? 1 : -1);
    }
    {
        // A face whose surface has no tessellation of its own is drawn from its bound, facing the
        // side the bound runs counter-clockwise about.
        Builder b;
        const int other = b.add("OFFSET_SURFACE(''," + Builder::r(b.add("PLANE(''," + Builder::r(b.placement(0, 0, 0)) + ")")) + ",1.,.F.)");
        const int f = square(b, true, false, other, true);
        QTest::newRow("boundary-drawn face, bound reversed") << b.text << f << int(FromPoint) << below << 0.0 << -1;
    }
    for (bool sameSense : {true, false}) {
        Builder b;  // a shaft (along the normal) or a bore (against it)
        const int f = cylinderPatch(b, surfaceAt(b, "CYLINDRICAL_SURFACE", "10."), 10, 20, 0, 120, sameSense);
        QTest::newRow(sameSense ? "cylinder" : "cylinder against its normal: a bore")
            << b.text << f << int(FromZAxis) << origin << 0.0 << (sameSense ? 1 : -1);
    }
    for (bool sameSense : {true, false}) {
        // A cap above the latitude 0.5 on a ball, and the dimple a sphere of the same radius leaves
        // in a block: the face against the surface is the other side of the circle, facing the centre.
        Builder b;
        const int surface = surfaceAt(b, "SPHERICAL_SURFACE", "5.");
        const int l = circleLoop(b, 5 * std::cos(0.5), 5 * std::sin(0.5));
        const int f = b.face({b.bound(l, true)}, surface, sameSense);
        QTest::newRow(sameSense ? "spherical cap" : "spherical dimple") << b.text << f << int(FromPoint) << origin
                                                                         << 0.0 << (sameSense ? 1 : -1);
    }
    for (bool sameSense : {true, false}) {
        // A segment parallel to z turned about it: its surface faces away from the axis.
        Builder b;
        const int profile = b.add("B_SPLINE_CURVE_WITH_KNOTS(''," + QByteArray("1,(") + Builder::r(b.point(5, 0, 0)) + "," +
                                  Builder::r(b.point(5, 0, 10)) + "),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.)");
        const int axis = b.add("AXIS1_PLACEMENT(''," + Builder::r(b.point(0, 0, 0)) + "," + Builder::r(b.direction(0, 0, 1)) + ")");
        const int surface = b.add("SURFACE_OF_REVOLUTION(''," + Builder::r(profile) + "," + Builder::r(axis) + ")");
        const int f = b.face({b.bound(circleLoop(b, 5, 0), false), b.bound(circleLoop(b, 5, 10), false)}, surface, sameSense);
        QTest::newRow(sameSense ? "surface of revolution" : "surface of revolution against its normal")
            << b.text << f << int(FromZAxis) << origin << 0.0 << (sameSense ? 1 : -1);
    }
    for (bool sameSense : {true, false}) {
        // The arch y = x (1 - x / 10) moved along z: the curve's tangent cross z points under it.
        Builder b;
        auto arch = [&](double z) {
            return b.add("B_SPLINE_CURVE_WITH_KNOTS('',2,(" + Builder::r(b.point(0, 0, z)) + "," + Builder::r(b.point(5, 5, z)) +
                         "," + Builder::r(b.point(10, 0, z)) + "),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.UNSPECIFIED.)");
        };
        const int base = arch(0), top = arch(4);
        const int along = b.add("VECTOR(''," + Builder::r(b.direction(0, 0, 1)) + ",4.)");
        const int surface = b.add("SURFACE_OF_LINEAR_EXTRUSION(''," + Builder::r(base) + "," + Builder::r(along) + ")");
        const int p0 = b.vertex(0, 0, 0), p1 = b.vertex(10, 0, 0), p2 = b.vertex(10, 0, 4), p3 = b.vertex(0, 0, 4);
        const int l = b.loop({b.oriented(b.edge(p0, p1, base)), b.oriented(b.lineEdge(p1, 10, 0, 0, p2, 10, 0, 4)),
                              b.oriented(b.edge(p3, p2, top), false), b.oriented(b.lineEdge(p3, 0, 0, 4, p0, 0, 0, 0))});
        const int f = b.face({b.bound(l, true)}, surface, sameSense);
        QTest::newRow(sameSense ? "surface of extrusion" : "surface of extrusion against its normal")
            << b.text << f << int(FromPoint) << QVector<double>{5, 50, 2} << 0.0 << (sameSense ? 1 : -1);
    }
    for (bool sameSense : {true, false}) {
        // A quarter torus between two circles of its tube: a pipe elbow, or the bend of a duct's wall.
        Builder b;
        const int surface = surfaceAt(b, "TOROIDAL_SURFACE", "20.,5.");
        const int a = tubeCircleLoop(b, 20, 0, 0, 1, 5), c = tubeCircleLoop(b, 0, 20, -1, 0, 5);
        const int f = b.face({b.bound(a, false), b.bound(c, false)}, surface, sameSense);
        QTest::newRow(sameSense ? "torus elbow" : "torus elbow against its normal")
            << b.text << f << int(FromRing) << origin << 20.0 << (sameSense ? 1 : -1);
    }
}

void TestStepFaceOrientation::trianglesFaceOutward()
{
    QFETCH(QByteArray, data);
    QFETCH(int, face);
    QFETCH(int, reference);
    QFETCH(QVector<double>, refXyz);
    const QVector3D ref{float(refXyz[0]), float(refXyz[1]), float(refXyz[2])};
    QFETCH(double, ring);
    QFETCH(int, sign);
    const StepStore s = StepStore::fromDataSection(data);
    CadMesh mesh;
    tessellateStepFace(s, face, mesh);
    QVERIFY(mesh.triangleIndices.size() > 0);
    int wrong = 0, triangles = 0;
    for (qsizetype t = 0; t + 2 < mesh.triangleIndices.size(); t += 3) {
        QVector3D p[3];
        for (int k = 0; k < 3; ++k) {
            const float* v = mesh.meshVertices.constData() + 3 * mesh.triangleIndices[t + k];
            p[k] = QVector3D(v[0], v[1], v[2]);
        }
        const QVector3D n = QVector3D::crossProduct(p[1] - p[0], p[2] - p[0]);
        if (n.length() < 1e-9f) continue;
        const QVector3D c = (p[0] + p[1] + p[2]) / 3.0f;
        QVector3D d;
        switch (reference) {
        case FromPoint: d = c - ref; break;
        case FromZAxis: d = QVector3D(c.x(), c.y(), 0); break;
        default: {
            const QVector3D radial = QVector3D(c.x(), c.y(), 0).normalized();
            d = c - radial * float(ring);
        }
        }
        ++triangles;
        if (QVector3D::dotProduct(n, d) * float(sign) <= 0.0f) ++wrong;
    }
    QVERIFY(triangles > 0);
    QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 of %2 triangles face the wrong way").arg(wrong).arg(triangles)));
}

void TestStepFaceOrientation::closedTubeEnclosesItsVolume()
{
    // A tube of radii 5 and 3 and height 10: the outer wall along its cylinder's normal, the bore
    // against it, the top on a plane facing up, the bottom on a plane facing up used against it
    // (its bounds marked reversed, as they run clockwise seen from below).
    Builder b;
    const int outer = surfaceAt(b, "CYLINDRICAL_SURFACE", "5."), bore = surfaceAt(b, "CYLINDRICAL_SURFACE", "3.");
    QList<int> faces;
    auto wall = [&](int surface, double r, bool sameSense) {
        return b.face({b.bound(circleLoop(b, r, 0), false), b.bound(circleLoop(b, r, 10), false)}, surface, sameSense);
    };
    faces << wall(outer, 5, true) << wall(bore, 3, false);
    const int up = b.direction(0, 0, 1), x = b.direction(1, 0, 0);
    const int top = b.add("PLANE(''," + Builder::r(b.placement(0, 0, 10, up, x)) + ")");
    const int bottom = b.add("PLANE(''," + Builder::r(b.placement(0, 0, 0, up, x)) + ")");
    faces << b.face({b.bound(circleLoop(b, 5, 10), true), b.bound(circleLoop(b, 3, 10, false), false)}, top, true);
    faces << b.face({b.bound(circleLoop(b, 5, 0), true, false), b.bound(circleLoop(b, 3, 0, false), false, false)}, bottom,
                    false);
    const StepStore s = StepStore::fromDataSection(b.text);
    CadMesh mesh;
    for (int f : faces) tessellateStepFace(s, f, mesh);
    double volume = 0.0;
    for (qsizetype t = 0; t + 2 < mesh.triangleIndices.size(); t += 3) {
        QVector3D p[3];
        for (int k = 0; k < 3; ++k) {
            const float* v = mesh.meshVertices.constData() + 3 * mesh.triangleIndices[t + k];
            p[k] = QVector3D(v[0], v[1], v[2]);
        }
        volume += double(QVector3D::dotProduct(p[0], QVector3D::crossProduct(p[1], p[2]))) / 6.0;
    }
    // The sampled circles are polygons: the exact 160 pi less what their chords cut off.
    QVERIFY2(std::fabs(volume - 160.0 * kPi) < 0.01 * 160.0 * kPi, qPrintable(QString::number(volume)));
}

void TestStepFaceOrientation::sphereFacesThroughPoles_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("face");
    QTest::addColumn<double>("area");
    QTest::addColumn<int>("side");  // sign of y over the face's points; 0: not checked

    // Half great circles in the plane y = 0 of a sphere of radius 10 about z, from +x over the
    // north pole to -x and from -x under the south pole back to +x, and the southern half equator.
    for (int variant = 0; variant < 4; ++variant) {
        Builder b;
        const int surface = surfaceAt(b, "SPHERICAL_SURFACE", "10.");
        const int meridian = b.circle(b.placement(0, 0, 0, b.direction(0, -1, 0), b.direction(1, 0, 0)), 10);
        const int equator = b.circle(b.placement(0, 0, 0, b.direction(0, 0, 1), b.direction(1, 0, 0)), 10);
        const int east = b.vertex(10, 0, 0), west = b.vertex(-10, 0, 0), north = b.vertex(0, 0, 10);
        const int up = b.edge(east, north, meridian), over = b.edge(north, west, meridian);
        if (variant == 0) {
            // A quarter: up to the pole, down to -x, back along the equator through -y.
            const int l = b.loop({b.oriented(up), b.oriented(over), b.oriented(b.edge(west, east, equator))});
            const int f = b.face({b.bound(l, true)}, surface);
            QTest::newRow("quarter sphere through a pole") << b.text << f << kPi * 100 << -1;
            continue;
        }
        // A half: the whole meridian circle, through both poles; the face lies on the bound's left,
        // seen from outside, so reversing the bound or the face turns it to the other side.
        const int under = b.edge(west, east, meridian);
        const bool orientation = variant != 2, sameSense = variant != 3;
        const int l = b.loop({b.oriented(up), b.oriented(over), b.oriented(under)});
        const int f = b.face({b.bound(l, true, orientation)}, surface, sameSense);
        const char* names[4] = {"", "half sphere through both poles", "half sphere, bound reversed",
                                "half sphere, face against its surface"};
        QTest::newRow(names[variant]) << b.text << f << 2 * kPi * 100 << (variant == 1 ? -1 : 1);
    }
}

void TestStepFaceOrientation::sphereFacesThroughPoles()
{
    QFETCH(QByteArray, data);
    QFETCH(int, face);
    QFETCH(double, area);
    QFETCH(int, side);
    const StepStore s = StepStore::fromDataSection(data);
    CadMesh mesh;
    tessellateStepFace(s, face, mesh);
    const double got = steptest::meshArea(mesh);
    QVERIFY2(std::fabs(got - area) <= 0.01 * area, qPrintable(QStringLiteral("area %1, expected %2").arg(got).arg(area)));
    double y = 0.0;
    for (qsizetype i = 1; i < mesh.meshVertices.size(); i += 3) y += mesh.meshVertices[i];
    if (side) QVERIFY2(y * side > 0.0, qPrintable(QStringLiteral("summed y %1").arg(y)));
}

QTEST_GUILESS_MAIN(TestStepFaceOrientation)
#include "tst_step_face_orientation.moc"
