/*
 * Tessellates single faces out of small STEP texts and compares their areas with figures from
 * closed formulas. The texts are either literals with fixed ids or are put together with a
 * Builder, whose helpers return the id of the entity they add. Each row carries a text and a face
 * id; the test parses the text into a store, tessellates that face into an empty mesh and measures
 * it. Where the grid itself matters, the quads in the index list are counted too. Further tests
 * cover the edge ids collected on the way, the choice of an angular range, and faces that must
 * leave the mesh empty.
 */
#include "StepFixture.h"
#include "StepTestUtil.h"
#include "io/cad/StepFaceTessellation.h"
#include "io/cad/StepSurfaceGrids.h"

#include <QtTest/QtTest>
#include <cmath>

using stepfixture::Builder;

namespace {

constexpr double kPi = 3.141592653589793;

// The area of a regular n-gon inscribed in a circle: what a sampled circle encloses.
double ngon(double r, int n) { return 0.5 * n * r * r * std::sin(2 * kPi / n); }

// A plate of 100 x 50 with two holes of radius 10; the top and left edges are written against the
// loop's direction, and the hole loops run clockwise seen from the plate's normal.
const char* const kPlateWithTwoHoles = R"(
#1=CARTESIAN_POINT('',(0.,0.,0.));#2=CARTESIAN_POINT('',(100.,0.,0.));
#3=CARTESIAN_POINT('',(100.,50.,0.));#4=CARTESIAN_POINT('',(0.,50.,0.));
#5=VERTEX_POINT('',#1);#6=VERTEX_POINT('',#2);#7=VERTEX_POINT('',#3);#8=VERTEX_POINT('',#4);
#9=DIRECTION('',(1.,0.,0.));#10=DIRECTION('',(0.,1.,0.));#11=DIRECTION('',(0.,0.,1.));
#12=VECTOR('',#9,1.);#13=VECTOR('',#10,1.);
#14=LINE('',#1,#12);#15=LINE('',#2,#13);#16=LINE('',#4,#12);#17=LINE('',#1,#13);
#18=EDGE_CURVE('',#5,#6,#14,.T.);#19=EDGE_CURVE('',#6,#7,#15,.T.);
#20=EDGE_CURVE('',#8,#7,#16,.T.);#21=EDGE_CURVE('',#5,#8,#17,.T.);
#22=ORIENTED_EDGE('',*,*,#18,.T.);#23=ORIENTED_EDGE('',*,*,#19,.T.);
#24=ORIENTED_EDGE('',*,*,#20,.F.);#25=ORIENTED_EDGE('',*,*,#21,.F.);
#26=EDGE_LOOP('',(#22,#23,#24,#25));#27=FACE_OUTER_BOUND('',#26,.T.);
#30=CARTESIAN_POINT('',(25.,25.,0.));#31=AXIS2_PLACEMENT_3D('',#30,#11,#9);#32=CIRCLE('',#31,10.);
#33=CARTESIAN_POINT('',(35.,25.,0.));#34=VERTEX_POINT('',#33);#35=EDGE_CURVE('',#34,#34,#32,.T.);
#36=ORIENTED_EDGE('',*,*,#35,.F.);#37=EDGE_LOOP('',(#36));#38=FACE_BOUND('',#37,.T.);
#40=CARTESIAN_POINT('',(75.,25.,0.));#41=AXIS2_PLACEMENT_3D('',#40,#11,#9);#42=CIRCLE('',#41,10.);
#43=CARTESIAN_POINT('',(85.,25.,0.));#44=VERTEX_POINT('',#43);#45=EDGE_CURVE('',#44,#44,#42,.T.);
#46=ORIENTED_EDGE('',*,*,#45,.F.);#47=EDGE_LOOP('',(#46));#48=FACE_BOUND('',#47,.T.);
#51=AXIS2_PLACEMENT_3D('',#1,#11,#9);#52=PLANE('',#51);
#53=ADVANCED_FACE('',(#27,#38,#48),#52,.T.);
#54=ADVANCED_FACE('',(#38,#27),#52,.T.);
#55=FACE_BOUND('',#26,.T.);#56=ADVANCED_FACE('',(#38,#55,#48),#52,.T.);
)";

// A unit square whose edges all run against their curves (same_sense .F.), used forwards.
const char* const kReversedSquare = R"(
#1=CARTESIAN_POINT('',(0.,0.,0.));#2=CARTESIAN_POINT('',(1.,0.,0.));
#3=CARTESIAN_POINT('',(1.,1.,0.));#4=CARTESIAN_POINT('',(0.,1.,0.));
#5=VERTEX_POINT('',#1);#6=VERTEX_POINT('',#2);#7=VERTEX_POINT('',#3);#8=VERTEX_POINT('',#4);
#9=DIRECTION('',(1.,0.,0.));#10=DIRECTION('',(0.,1.,0.));#11=DIRECTION('',(0.,0.,1.));
#12=VECTOR('',#9,1.);#13=VECTOR('',#10,1.);
#14=LINE('',#1,#12);#15=LINE('',#2,#13);#16=LINE('',#4,#12);#17=LINE('',#1,#13);
#18=EDGE_CURVE('',#6,#5,#14,.F.);#19=EDGE_CURVE('',#7,#6,#15,.F.);
#20=EDGE_CURVE('',#7,#8,#16,.F.);#21=EDGE_CURVE('',#8,#5,#17,.F.);
#22=ORIENTED_EDGE('',*,*,#18,.F.);#23=ORIENTED_EDGE('',*,*,#19,.F.);
#24=ORIENTED_EDGE('',*,*,#20,.T.);#25=ORIENTED_EDGE('',*,*,#21,.T.);
#26=EDGE_LOOP('',(#22,#23,#24,#25));#27=FACE_OUTER_BOUND('',#26,.T.);
#51=AXIS2_PLACEMENT_3D('',#1,#11,#9);#52=PLANE('',#51);
#53=ADVANCED_FACE('',(#27),#52,.F.);
)";

// A flat bilinear B-spline patch over [0, 10] x [0, 10] trimmed to a disc of radius 3 about (5, 5),
// and the same patch trimmed to a square from 1 to 9 with that disc as a hole.
const char* const kTrimmedPatch = R"(
#1=CARTESIAN_POINT('',(0.,0.,0.));#2=CARTESIAN_POINT('',(0.,10.,0.));
#3=CARTESIAN_POINT('',(10.,0.,0.));#4=CARTESIAN_POINT('',(10.,10.,0.));
#5=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#2),(#3,#4)),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.);
#6=CARTESIAN_POINT('',(5.,5.,0.));#7=DIRECTION('',(0.,0.,1.));#8=DIRECTION('',(1.,0.,0.));
#9=AXIS2_PLACEMENT_3D('',#6,#7,#8);#10=CIRCLE('',#9,3.);
#11=CARTESIAN_POINT('',(8.,5.,0.));#12=VERTEX_POINT('',#11);#13=EDGE_CURVE('',#12,#12,#10,.T.);
#14=ORIENTED_EDGE('',*,*,#13,.T.);#15=EDGE_LOOP('',(#14));#16=FACE_OUTER_BOUND('',#15,.T.);
#17=ADVANCED_FACE('',(#16),#5,.T.);
#20=CARTESIAN_POINT('',(1.,1.,0.));#21=CARTESIAN_POINT('',(9.,1.,0.));
#22=CARTESIAN_POINT('',(9.,9.,0.));#23=CARTESIAN_POINT('',(1.,9.,0.));
#24=POLY_LOOP('',(#20,#21,#22,#23));#25=FACE_OUTER_BOUND('',#24,.T.);#26=FACE_BOUND('',#15,.T.);
#27=ADVANCED_FACE('',(#26,#25),#5,.T.);
#28=ADVANCED_FACE('',(),#5,.T.);
)";

// A band of a surface of revolution about z between two full circles, joined by a seam edge or
// given as two separate bounds.
int band(Builder& b, int surface, double z0, double r0, double z1, double r1, bool seam)
{
    // Both circles share the axis and the reference direction, so each starts at angle 0, where
    // its vertex is placed.
    const int axis = b.direction(0, 0, 1), ref = b.direction(1, 0, 0);
    const int c0 = b.circle(b.placement(0, 0, z0, axis, ref), r0);
    const int c1 = b.circle(b.placement(0, 0, z1, axis, ref), r1);
    const int v0 = b.vertex(r0, 0, z0), v1 = b.vertex(r1, 0, z1);
    // An edge with the same vertex at both ends is the full circle.
    const int e0 = b.edge(v0, v0, c0), e1 = b.edge(v1, v1, c1);
    if (seam) {
        // The seam is a straight line, so the surface must have a straight profile between the two
        // circles.
        const int s = b.lineEdge(v0, r0, 0, z0, v1, r1, 0, z1);
        // Round the bottom, up the seam, back round the top and down the seam: using the seam once
        // each way joins both circles into one closed loop.
        const int l = b.loop({b.oriented(e0), b.oriented(s), b.oriented(e1, false), b.oriented(s, false)});
        return b.face({b.bound(l, true)}, surface);
    }
    // Without a seam the reader has to find out by itself that the face lies between two loops,
    // each going once round the axis.
    return b.face({b.bound(b.loop({b.oriented(e0)}), false), b.bound(b.loop({b.oriented(e1, false)}), false)}, surface);
}

// A cylindrical patch of radius r from angle a0 to a1 (degrees) and height 0 to h.
int cylinderPatch(Builder& b, int surface, double r, double h, double a0, double a1)
{
    // The surface must already be a cylinder of radius r about z that covers the angles and
    // heights asked for; only the boundary is made here.
    const int axis = b.direction(0, 0, 1), ref = b.direction(1, 0, 0);
    const int c0 = b.circle(b.placement(0, 0, 0, axis, ref), r), c1 = b.circle(b.placement(0, 0, h, axis, ref), r);
    const double t0 = a0 * kPi / 180, t1 = a1 * kPi / 180;
    // The first digit tells the angle, a0 or a1, the second the height, 0 or h.
    const int p00 = b.vertex(r * std::cos(t0), r * std::sin(t0), 0), p10 = b.vertex(r * std::cos(t1), r * std::sin(t1), 0);
    const int p01 = b.vertex(r * std::cos(t0), r * std::sin(t0), h), p11 = b.vertex(r * std::cos(t1), r * std::sin(t1), h);
    // An arc follows its circle counter-clockwise from the first vertex to the second, so the
    // order of the vertices picks the arc: from 10 to 350 degrees it covers 340 degrees, not the
    // 20 between them.
    const int bottom = b.edge(p00, p10, c0), top = b.edge(p01, p11, c1);
    const int right = b.lineEdge(p10, r * std::cos(t1), r * std::sin(t1), 0, p11, r * std::cos(t1), r * std::sin(t1), h);
    const int left = b.lineEdge(p00, r * std::cos(t0), r * std::sin(t0), 0, p01, r * std::cos(t0), r * std::sin(t0), h);
    // Along the bottom, up at a1, back along the top and down at a0, which closes the loop
    // counter-clockwise seen from outside.
    const int l = b.loop({b.oriented(bottom), b.oriented(right), b.oriented(top, false), b.oriented(left, false)});
    return b.face({b.bound(l, true)}, surface);
}

// A whole cylinder of radius r and height h about z as a closed rational B-spline surface, its
// seam at angle 0.
int bsplineCylinder(Builder& b, double r, double h)
{
    // The weight that makes a quadratic segment an exact quarter circle. Halfway between (1, 0)
    // and (0, 1) with the corner (1, 1), x is (1 + 2w) / (2 + 2w) = 2.414 / 3.414 = 0.7071, which
    // is on the unit circle.
    const double w = std::sqrt(0.5);
    // Even entries lie on the circle, odd ones on the corners of the square around it; the last
    // repeats the first and so closes the surface.
    const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
    QByteArray grid = "(", weights = "(";
    for (int i = 0; i < 9; ++i) {
        // Each row holds one point at the bottom and one at height h, which makes the surface
        // straight along its second parameter.
        grid += (i ? ",(" : "(") + Builder::r(b.point(r * cx[i], r * cy[i], 0)) + "," + Builder::r(b.point(r * cx[i], r * cy[i], h)) + ")";
        const QByteArray wi = Builder::n(i % 2 ? w : 1.0);
        weights += (i ? ",(" : "(") + wi + "," + wi + ")";
    }
    // Nine points of degree 2 need 12 knots, 3 + 2 + 2 + 2 + 3, and two points of degree 1 need 4.
    // The knots fall on the quarters, so 0.25 is the angle of 90 degrees. The outer brackets of
    // both lists are closed in this text, not in the loop.
    return b.add("(BOUNDED_SURFACE()B_SPLINE_SURFACE(2,1," + grid + "),.UNSPECIFIED.,.T.,.F.,.F.)B_SPLINE_SURFACE_WITH_KNOTS("
                 "(3,2,2,2,3),(2,2),(0.,0.25,0.5,0.75,1.),(0.,1.),.UNSPECIFIED.)GEOMETRIC_REPRESENTATION_ITEM()"
                 "RATIONAL_B_SPLINE_SURFACE(" + weights + "))REPRESENTATION_ITEM('')SURFACE())");
}

// A Bezier curve (a B-spline of one segment) over the control points.
int bezierCurve(Builder& b, const QList<QList<double>>& points)
{
    QList<int> ids;
    for (const QList<double>& p : points) ids << b.point(p[0], p[1], p[2]);
    // One segment over n points has degree n - 1 and each end knot n times: three points give
    // degree 2 and knots (3,3), two points a straight segment with (2,2).
    const QByteArray degree = QByteArray::number(points.size() - 1), ends = QByteArray::number(points.size());
    return b.add("B_SPLINE_CURVE_WITH_KNOTS(''," + degree + "," + Builder::refs(ids) + ",.UNSPECIFIED.,.F.,.F.,(" + ends + "," + ends +
                 "),(0.,1.),.UNSPECIFIED.)");
}

// Adds a surface placed at the origin with its axis along z and angle 0 along x. The remaining
// parameters are passed as ready STEP text, such as "20.,5." for the two radii of a torus.
int surfaceAt(Builder& b, const QByteArray& keyword, const QByteArray& rest)
{
    const int place = b.placement(0, 0, 0, b.direction(0, 0, 1), b.direction(1, 0, 0));
    return b.add(keyword + "(''," + Builder::r(place) + "," + rest + ")");
}

// Put in front of a fixture, this declares plane angles to be in degrees by a factor of pi / 180,
// so a semi-angle written as 26.565 means 0.46365 radians.
const QByteArray kDegreeUnit =
    "#9001=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));"
    "#9002=PLANE_ANGLE_MEASURE_WITH_UNIT(PLANE_ANGLE_MEASURE(0.0174532925199433),#9001);"
    "#9003=(CONVERSION_BASED_UNIT('DEGREE',#9002)NAMED_UNIT(#9004)PLANE_ANGLE_UNIT());";

// Grid quads, written either way round: (v, v+1, v+2), (v, v+2, v+3) or (v, v+2, v+1), (v, v+3, v+2).
int quadCount(const CadMesh& m)
{
    int quads = 0;
    // Two triangles in a row make a quad when they start at the same vertex v and the second one
    // reaches v + 3. For 0 1 2, 0 2 3 that is the last index, for 0 2 1, 0 3 2 the middle one.
    // Other triangles are passed over one at a time.
    for (qsizetype t = 0; t + 5 < m.triangleIndices.size(); t += 3)
        if (m.triangleIndices[t + 3] == m.triangleIndices[t] &&
            (m.triangleIndices[t + 5] == m.triangleIndices[t] + 3 || m.triangleIndices[t + 4] == m.triangleIndices[t] + 3)) {
            ++quads;
            // Steps past the second triangle as well, so that none is counted in two quads.
            t += 3;
        }
    return quads;
}

}  // namespace

class TestStepFaces : public QObject {
    Q_OBJECT
private slots:
    void fixtureFaces_data();
    void fixtureFaces();
    void faceEdgesAreCollected();
    void surfaceFaces_data();
    void surfaceFaces();
    void angularRanges_data();
    void angularRanges();
    void unreadableFacesAddNothing_data();
    void unreadableFacesAddNothing();
};

void TestStepFaces::fixtureFaces_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("face");
    QTest::addColumn<double>("area");
    QTest::addColumn<double>("tolerance");  // relative

    // The holes are expected as 72-gons of area 313.76, which leaves 4372.48. Two true circles
    // would take away 0.80 more, beyond the tolerance of 0.44, so this row also pins the number of
    // samples on a circle.
    const double plate = 5000.0 - 2 * ngon(10, 72);
    QTest::newRow("plate with two holes") << QByteArray(kPlateWithTwoHoles) << 53 << plate << 1e-4;
    // Face 54 has one of the two holes only and names it before the outer bound, so the order of
    // the bounds must not decide which one is outside.
    QTest::newRow("hole bound listed first") << QByteArray(kPlateWithTwoHoles) << 54 << 5000.0 - ngon(10, 72) << 1e-4;
    // Here the outer loop is a plain FACE_BOUND between the two holes and can be recognised only
    // by containing them.
    QTest::newRow("no outer bound: the containing loop") << QByteArray(kPlateWithTwoHoles) << 56 << plate << 1e-4;
    // The face is also against its plane, which must not matter to an area without sign.
    QTest::newRow("edges against their curves") << QByteArray(kReversedSquare) << 53 << 1.0 << 1e-6;
    QTest::newRow("B-spline patch trimmed to a disc") << QByteArray(kTrimmedPatch) << 17 << ngon(3, 72) << 2e-3;
    // The square and the disc inside it both run counter-clockwise, so the hole cannot be told by
    // its direction. What remains is 64 - 28.24 = 35.76.
    QTest::newRow("B-spline patch with a hole") << QByteArray(kTrimmedPatch) << 27 << 64.0 - ngon(3, 72) << 2e-3;
    // Without bounds the face is the whole 10 x 10 patch.
    QTest::newRow("B-spline patch without bounds") << QByteArray(kTrimmedPatch) << 28 << 100.0 << 1e-6;
}

void TestStepFaces::fixtureFaces()
{
    QFETCH(QByteArray, data);
    QFETCH(int, face);
    QFETCH(double, area);
    QFETCH(double, tolerance);
    const StepStore s = StepStore::fromDataSection(data);
    CadMesh mesh;
    tessellateStepFace(s, face, mesh);
    // Every index must name a whole vertex of three coordinates, which is checked before the area
    // is measured through these indices.
    for (std::uint32_t i : mesh.triangleIndices) QVERIFY(qsizetype(i) < mesh.meshVertices.size() / 3);
    const double got = steptest::meshArea(mesh);
    QVERIFY2(std::fabs(got - area) <= tolerance * area, qPrintable(QStringLiteral("area %1, expected %2").arg(got).arg(area)));
}

void TestStepFaces::faceEdgesAreCollected()
{
    const StepStore s = StepStore::fromDataSection(kPlateWithTwoHoles);
    CadMesh mesh;
    std::unordered_set<std::int32_t> edges;
    tessellateStepFace(s, 53, mesh, &edges);
    // The set holds the ids of the EDGE_CURVEs, not of the ORIENTED_EDGEs that use them: the four
    // sides of the plate and the circles of both holes.
    QCOMPARE(edges, (std::unordered_set<std::int32_t>{18, 19, 20, 21, 35, 45}));
}

// Each block has a Builder of its own. Where a block makes several rows, the later texts also
// contain the entities of the earlier ones, and the face id selects the right face.
void TestStepFaces::surfaceFaces_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("face");
    QTest::addColumn<double>("area");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<int>("quads");  // grid quads expected, -1: not checked

    // The builder comes in by reference and its text is read only in here. Calls that build the
    // face within their argument list depend on that: all arguments are evaluated before the body
    // runs, so the text includes the new face.
    auto row = [](const char* name, Builder& b, int face, double area, double tol, int quads, const QByteArray& prefix = {}) {
        QTest::newRow(name) << prefix + b.text << face << area << tol << quads;
    };
    {
        Builder b;
        const int f = band(b, surfaceAt(b, "CYLINDRICAL_SURFACE", "10."), 0, 10, 20, 10, true);
        // The quad counts fix the density of the grid. Those round an axis fit 96 steps to a full
        // turn, that is 3.75 degrees a step.
        row("full cylinder with a seam", b, f, 2 * kPi * 10 * 20, 0.005, 96 * 16);
    }
    {
        Builder b;
        const int f = band(b, surfaceAt(b, "CYLINDRICAL_SURFACE", "10."), 0, 10, 100, 10, false);
        row("full cylinder from two bounds", b, f, 2 * kPi * 10 * 100, 0.005, 96 * 32);
    }
    {
        // A tube of radius 5 cut square at z = 0 and slanted at the plane z = 10 + x / 2 (an ellipse):
        // the slant adds as much as it takes away, 2 pi r 10 in all.
        Builder b;
        const int surface = surfaceAt(b, "CYLINDRICAL_SURFACE", "5.");
        const int bottom = b.circle(b.placement(0, 0, 0, b.direction(0, 0, 1), b.direction(1, 0, 0)), 5);
        // The cutting plane has the normal (-0.5, 0, 1). Along its slope the ellipse reaches 5 *
        // sqrt(1.25) = 5.59 from the centre, across it just the tube's radius of 5.
        const int ellipse = b.add("ELLIPSE(''," + Builder::r(b.placement(0, 0, 10, b.direction(-0.5, 0, 1), b.direction(1, 0, 0.5))) +
                                  "," + Builder::n(5 * std::sqrt(1.25)) + ",5.)");
        // The upper vertex lies on the slanted plane at x = 5, where z = 10 + 2.5.
        const int v0 = b.vertex(5, 0, 0), v1 = b.vertex(5, 0, 12.5);
        const int f = b.face({b.bound(b.loop({b.oriented(b.edge(v0, v0, bottom))}), false),
                              b.bound(b.loop({b.oriented(b.edge(v1, v1, ellipse), false)}), false)},
                             surface);
        row("tube cut square and slanted", b, f, 2 * kPi * 5 * 10, 0.005, -1);
    }
    {
        Builder b;
        const int f = cylinderPatch(b, surfaceAt(b, "CYLINDRICAL_SURFACE", "10."), 10, 0.5, 0, 100);
        // At 3.75 degrees a step, 100 degrees take 26.7 steps, rounded up to 27; the low height of
        // 0.5 leaves a single row of quads.
        row("cylinder over 100 degrees", b, f, 100.0 / 360 * 2 * kPi * 10 * 0.5, 0.005, 27);
    }
    {
        Builder b;
        const int f = cylinderPatch(b, surfaceAt(b, "CYLINDRICAL_SURFACE", "10."), 10, 20, 10, 350);
        // The sleeve has an area of 1186.8. Closing the slot would give 1256.6, nearly 6 % more
        // and far outside the tolerance.
        row("slotted sleeve keeps its 20 degree slot", b, f, 340.0 / 360 * 2 * kPi * 10 * 20, 0.005, -1);
    }
    {
        Builder b;  // radius 10 at z = 0, 15 at z = 10: tan(semi-angle) = 0.5
        const int f = band(b, surfaceAt(b, "CONICAL_SURFACE", "10.," + Builder::n(std::atan(0.5))), 0, 10, 10, 15, true);
        // The lateral area is pi (r0 + r1) times the slant: pi * 25 * sqrt(5^2 + 10^2) = 878.1.
        row("cone between two circles", b, f, kPi * 25 * std::sqrt(125.0), 0.01, -1);
    }
    {
        Builder b;
        // The same cone as before with its angle written in degrees, so the area must not change.
        const int f = band(b, surfaceAt(b, "CONICAL_SURFACE", "10.," + Builder::n(std::atan(0.5) * 180 / kPi)), 0, 10, 10, 15, false);
        row("cone, semi-angle in degrees", b, f, kPi * 25 * std::sqrt(125.0), 0.01, -1, kDegreeUnit);
    }
    {
        Builder b;  // a cone from its apex at the placement to a circle of radius 5 at z = 10
        const int surface = surfaceAt(b, "CONICAL_SURFACE", "0.," + Builder::n(std::atan(0.5)));
        const int c = b.circle(b.placement(0, 0, 10, b.direction(0, 0, 1), b.direction(1, 0, 0)), 5);
        const int rim = b.vertex(5, 0, 10), apex = b.vertex(0, 0, 0);
        const int seam = b.lineEdge(apex, 0, 0, 0, rim, 5, 0, 10);
        // From the rim the loop goes down the seam to the apex and straight back up. The apex adds
        // no edge of its own: the circle there has shrunk to a point.
        const int l = b.loop({b.oriented(b.edge(rim, rim, c)), b.oriented(seam, false), b.oriented(seam)});
        row("cone to its apex", b, b.face({b.bound(l, true)}, surface), kPi * 5 * std::sqrt(125.0), 0.01, -1);
    }
    for (bool narrowing : {false, true}) {
        // A cone face bounded by its base circle alone, no seam edge: it runs to the apex, above the
        // circle or below it (a countersink's tip).
        Builder b;
        // The radius changes by 0.5 for each unit of height, so from 5 it falls to 0 ten units
        // away: at z = 10 for the negative angle, at z = -10 for the positive one. Both faces have
        // the same area.
        const int surface = surfaceAt(b, "CONICAL_SURFACE", "5.," + Builder::n(narrowing ? -std::atan(0.5) : std::atan(0.5)));
        const int c = b.circle(b.placement(0, 0, 0, b.direction(0, 0, 1), b.direction(1, 0, 0)), 5);
        const int rim = b.vertex(5, 0, 0);
        const int f = b.face({b.bound(b.loop({b.oriented(b.edge(rim, rim, c))}), true)}, surface);
        row(narrowing ? "cone from its base circle alone, apex above" : "cone from its base circle alone, apex below", b, f,
            kPi * 5 * std::sqrt(125.0), 0.01, -1);
    }
    {
        // The arch y = x (1 - x / 10) from x = 0 to 10 moved 4 along z, between its two copies and
        // the lines joining their ends: its length times 4.
        Builder b;
        // The middle control point lies at y = 5, yet the curve only rises to 2.5, its value at x
        // = 5.
        const int arch = bezierCurve(b, {{0, 0, 0}, {5, 5, 0}, {10, 0, 0}}), top = bezierCurve(b, {{0, 0, 4}, {5, 5, 4}, {10, 0, 4}});
        const int along = b.add("VECTOR(''," + Builder::r(b.direction(0, 0, 1)) + ",4.)");
        const int surface = b.add("SURFACE_OF_LINEAR_EXTRUSION(''," + Builder::r(arch) + "," + Builder::r(along) + ")");
        const int p0 = b.vertex(0, 0, 0), p1 = b.vertex(10, 0, 0), p2 = b.vertex(10, 0, 4), p3 = b.vertex(0, 0, 4);
        // The last line edge is made from the upper to the lower vertex, so it is used forwards
        // like the one at x = 10; only the top arch is taken backwards.
        const int l = b.loop({b.oriented(b.edge(p0, p1, arch)), b.oriented(b.lineEdge(p1, 10, 0, 0, p2, 10, 0, 4)),
                              b.oriented(b.edge(p3, p2, top), false), b.oriented(b.lineEdge(p3, 0, 0, 4, p0, 0, 0, 0))});
        // The slope is 1 - x / 5, which runs from 1 to -1, so the length is 5 times the integral
        // of sqrt(1 + u^2) over that range: 11.478, and 45.9 for the area.
        const double length = 5 * (std::sqrt(2.0) + std::asinh(1.0));
        row("extruded arch", b, b.face({b.bound(l, true)}, surface), 4 * length, 0.005, -1);
    }
    {
        // The segment from (5, 0, 0) to (5, 0, 10) turned about z: a cylinder between two circles.
        Builder b;
        // Two control points give a curve of degree 1, the straight profile that is turned.
        const int profile = bezierCurve(b, {{5, 0, 0}, {5, 0, 10}});
        const int axis = b.add("AXIS1_PLACEMENT(''," + Builder::r(b.point(0, 0, 0)) + "," + Builder::r(b.direction(0, 0, 1)) + ")");
        const int surface = b.add("SURFACE_OF_REVOLUTION(''," + Builder::r(profile) + "," + Builder::r(axis) + ")");
        row("revolved segment between two circles", b, band(b, surface, 0, 5, 10, 5, false), 2 * kPi * 5 * 10, 0.005, -1);
    }
    {
        Builder b;
        const int f = b.face({}, surfaceAt(b, "TOROIDAL_SURFACE", "20.,5."));
        // By Pappus the area is 2 pi * 20 times 2 pi * 5, about 3948.
        row("whole torus", b, f, 4 * kPi * kPi * 20 * 5, 0.01, -1);
    }
    {
        Builder b;  // the outer half of the torus between its top and bottom circles, seam through the outside
        const int surface = surfaceAt(b, "TOROIDAL_SURFACE", "20.,5.");
        const int axis = b.direction(0, 0, 1), ref = b.direction(1, 0, 0);
        const int c0 = b.circle(b.placement(0, 0, -5, axis, ref), 20), c1 = b.circle(b.placement(0, 0, 5, axis, ref), 20);
        const int v0 = b.vertex(20, 0, -5), v1 = b.vertex(20, 0, 5);
        // The axis points along -y, so angles on the tube rise towards +z and the way from bottom
        // to top passes x = 25. With an axis along +y the same two vertices would be joined
        // through x = 15, on the inner side.
        const int tube = b.circle(b.placement(20, 0, 0, b.direction(0, -1, 0), b.direction(1, 0, 0)), 5);
        // From the bottom (-90 degrees about the tube) through the outside to the top.
        const int seam = b.edge(v0, v1, tube);
        const int l = b.loop({b.oriented(b.edge(v0, v0, c0)), b.oriented(seam), b.oriented(b.edge(v1, v1, c1), false),
                              b.oriented(seam, false)});
        const int f = b.face({b.bound(l, true)}, surface);
        // The outer half has an area of 2288, the inner one 1660, so taking the wrong side of the
        // two circles fails clearly.
        row("outer half of a torus", b, f, 2 * kPi * 5 * (20 * kPi + 10), 0.01, -1);
    }
    {
        Builder b;
        const int f = b.face({}, surfaceAt(b, "SPHERICAL_SURFACE", "5."));
        row("sphere without bounds", b, f, 4 * kPi * 25, 0.01, 96 * 48);
        // The same sphere as a face bounded by one point on it alone.
        const int point = b.add("FACE_BOUND(''," + Builder::r(b.add("VERTEX_LOOP(''," + Builder::r(b.vertex(0, 0, -5)) + ")")) + ",.T.)");
        const int g = b.face({point}, surfaceAt(b, "SPHERICAL_SURFACE", "5."));
        row("sphere bounded by a point", b, g, 4 * kPi * 25, 0.01, 96 * 48);
    }
    for (int variant = 0; variant < 3; ++variant) {
        // A cap bounded by the circle of latitude 0.5, its loop counter-clockwise seen from +z. A face
        // against its surface's normal, or a bound used backwards, is the other side of the circle.
        Builder b;
        const int surface = surfaceAt(b, "SPHERICAL_SURFACE", "5.");
        // The latitude is in radians: the circle lies at z = 2.397 and has a radius of 4.388.
        const double zc = 5 * std::sin(0.5), rc = 5 * std::cos(0.5);
        const int c = b.circle(b.placement(0, 0, zc, b.direction(0, 0, 1), b.direction(1, 0, 0)), rc);
        const int v = b.vertex(rc, 0, zc);
        const int l = b.loop({b.oriented(b.edge(v, v, c))});
        const int f = b.face({b.bound(l, true, variant != 2)}, surface, variant != 1);
        // The two sides of the circle measure 81.8 and 232.4, together the whole sphere of 314.2.
        const double upper = 2 * kPi * 25 * (1 - std::sin(0.5)), lower = 2 * kPi * 25 * (1 + std::sin(0.5));
        const char* names[3] = {"spherical cap", "concave dimple: face against the surface", "cap bound used backwards"};
        // The 48 steps from pole to pole are shared out by latitude: the cap covers 1.071 of pi,
        // 16.4 steps rounded up to 17, and the other side 2.071, 31.6 rounded up to 32.
        row(names[variant], b, f, variant == 0 ? upper : lower, 0.01, variant == 0 ? 96 * 17 : 96 * 32);
    }
    {
        Builder b;  // 4 x 4 cubic patch over a flat square
        QList<int> rows;
        QByteArray grid = "(";
        for (int i = 0; i < 4; ++i) {
            grid += i ? ",(" : "(";
            for (int j = 0; j < 4; ++j) grid += (j ? "," : "") + Builder::r(b.point(i, j, 0));
            grid += ")";
        }
        grid += ")";
        const int s = b.add("B_SPLINE_SURFACE_WITH_KNOTS('',3,3," + grid +
                            ",.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(4,4),(0.,1.),(0.,1.),.UNSPECIFIED.)");
        // The points run from 0 to 3 both ways, hence the area of 9. The 256 quads are 16 x 16,
        // which is four for each control point along a side; the two rows below with a grid count
        // follow the same ratio.
        row("cubic 4 x 4 patch", b, b.face({}, s), 9.0, 1e-4, 256);
    }
    {
        Builder b;
        const QByteArray grid = "((" + Builder::r(b.point(0, 0, 0)) + "," + Builder::r(b.point(0, 1, 0)) + "," +
                                Builder::r(b.point(0, 2, 0)) + "),(" + Builder::r(b.point(2, 0, 0)) + "," +
                                Builder::r(b.point(2, 1, 0)) + "," + Builder::r(b.point(2, 2, 0)) + "))";
        // A BEZIER_SURFACE carries no knots, so the reader has to supply them from the degrees,
        // here 1 and 2.
        const int s = b.add("BEZIER_SURFACE('',1,2," + grid + ",.UNSPECIFIED.,.F.,.F.,.F.)");
        row("bilinear by quadratic Bezier", b, b.face({}, s), 4.0, 1e-4, 8 * 12);
    }
    {
        // A whole unit cylinder of height 1 as a closed rational B-spline surface, bounded by its two
        // circles: the boundary crosses the surface's seam, and the face is the whole surface.
        Builder b;
        const double w = std::sqrt(0.5);
        const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
        QByteArray grid = "(", weights = "(";
        for (int i = 0; i < 9; ++i) {
            grid += (i ? ",(" : "(") + Builder::r(b.point(cx[i], cy[i], 0)) + "," + Builder::r(b.point(cx[i], cy[i], 1)) + ")";
            const QByteArray wi = Builder::n(i % 2 ? w : 1.0);
            weights += (i ? ",(" : "(") + wi + "," + wi + ")";
        }
        grid += ")";
        weights += ")";
        const int s = b.add("(BOUNDED_SURFACE()B_SPLINE_SURFACE(2,1," + grid +
                            ",.UNSPECIFIED.,.T.,.F.,.F.)B_SPLINE_SURFACE_WITH_KNOTS((3,2,2,2,3),(2,2),(0.,0.25,0.5,0.75,1.),"
                            "(0.,1.),.UNSPECIFIED.)GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_SURFACE(" +
                            weights + ")REPRESENTATION_ITEM('')SURFACE())");
        // Both circles start at the point (1, 0), exactly on the line where the surface closes.
        row("closed B-spline cylinder bounded across its seam", b, band(b, s, 0, 1, 1, 1, false), 2 * kPi, 0.005, -1);
    }
    {
        // The same closed surface with a band from height 0.25 to 0.75 whose edges carry their curves
        // in parameter space: the band is trimmed by those, the seam edge's two curves on either side.
        Builder b;
        const double w = std::sqrt(0.5);
        const double cx[9] = {1, 1, 0, -1, -1, -1, 0, 1, 1}, cy[9] = {0, 1, 1, 1, 0, -1, -1, -1, 0};
        QByteArray grid = "(", weights = "(";
        for (int i = 0; i < 9; ++i) {
            grid += (i ? ",(" : "(") + Builder::r(b.point(cx[i], cy[i], 0)) + "," + Builder::r(b.point(cx[i], cy[i], 1)) + ")";
            const QByteArray wi = Builder::n(i % 2 ? w : 1.0);
            weights += (i ? ",(" : "(") + wi + "," + wi + ")";
        }
        grid += ")";
        weights += ")";
        const int s = b.add("(BOUNDED_SURFACE()B_SPLINE_SURFACE(2,1," + grid +
                            ",.UNSPECIFIED.,.T.,.F.,.F.)B_SPLINE_SURFACE_WITH_KNOTS((3,2,2,2,3),(2,2),(0.,0.25,0.5,0.75,1.),"
                            "(0.,1.),.UNSPECIFIED.)GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_SURFACE(" +
                            weights + ")REPRESENTATION_ITEM('')SURFACE())");
        // A line in the two parameters of the surface; the magnitude says how far it moves for
        // each unit of its own parameter.
        auto line2 = [&](double x, double y, double dx, double dy, double magnitude) {
            const int p = b.add("CARTESIAN_POINT('',(" + Builder::n(x) + "," + Builder::n(y) + "))");
            const int d = b.add("DIRECTION('',(" + Builder::n(dx) + "," + Builder::n(dy) + "))");
            const int v = b.add("VECTOR(''," + Builder::r(d) + "," + Builder::n(magnitude) + ")");
            return b.add("LINE(''," + Builder::r(p) + "," + Builder::r(v) + ")");
        };
        // Ties a curve in two dimensions to the surface s, whose parameters its points are read
        // in.
        auto pcurve = [&](int curve2d) {
            const int rep = b.add("DEFINITIONAL_REPRESENTATION('',(" + Builder::r(curve2d) + "),#9999)");
            return b.add("PCURVE(''," + Builder::r(s) + "," + Builder::r(rep) + ")");
        };
        const int axis = b.direction(0, 0, 1), ref = b.direction(1, 0, 0);
        const int v0 = b.vertex(1, 0, 0.25), v1 = b.vertex(1, 0, 0.75);
        auto circleEdge = [&](int v, double z) {
            const int c = b.circle(b.placement(0, 0, z, axis, ref), 1);
            // The circle's parameter runs to 2 pi and that of the surface to 1, so the line
            // advances by 1 / (2 pi) per radian: half a turn arrives at 0.5. The second parameter
            // equals z because the cylinder is 1 high.
            const int sc = b.add("SURFACE_CURVE(''," + Builder::r(c) + ",(" + Builder::r(pcurve(line2(0, z, 1, 0, 1 / (2 * kPi)))) + "),.PCURVE_S1.)");
            return b.edge(v, v, sc);
        };
        const int e0 = circleEdge(v0, 0.25), e1 = circleEdge(v1, 0.75);
        const int seamLine = b.line(1, 0, 0, 0, 0, 1);
        // One line in space has two images in parameter space, at 0 and at 1. The loop passes the
        // seam twice and needs a different one each time; with a single image both passes would
        // coincide and the outline would not enclose the band.
        const int seamCurve = b.add("SEAM_CURVE(''," + Builder::r(seamLine) + ",(" + Builder::r(pcurve(line2(0, 0, 0, 1, 1))) + "," +
                                    Builder::r(pcurve(line2(1, 0, 0, 1, 1))) + "),.PCURVE_S1.)");
        const int seam = b.edge(v0, v1, seamCurve);
        const int l = b.loop({b.oriented(e0), b.oriented(seam), b.oriented(e1, false), b.oriented(seam, false)});
        // The band is half as high as the cylinder, so it has half of its area of 2 pi.
        row("closed B-spline band trimmed by its curves in parameter space", b, b.face({b.bound(l, true)}, s), kPi, 0.005, -1);
    }
    {
        Builder b;  // a quarter of a unit cylinder of height 1 as a rational surface in complex form
        const double w = std::sqrt(0.5);
        // Three rows lead from (1, 0) over the corner (1, 1) to (0, 1); only the middle one gets
        // the smaller weight.
        const QByteArray grid = "((" + Builder::r(b.point(1, 0, 0)) + "," + Builder::r(b.point(1, 0, 1)) + "),(" +
                                Builder::r(b.point(1, 1, 0)) + "," + Builder::r(b.point(1, 1, 1)) + "),(" +
                                Builder::r(b.point(0, 1, 0)) + "," + Builder::r(b.point(0, 1, 1)) + "))";
        const int s = b.add("(BOUNDED_SURFACE()B_SPLINE_SURFACE(2,1," + grid +
                            ",.UNSPECIFIED.,.F.,.F.,.F.)B_SPLINE_SURFACE_WITH_KNOTS((3,3),(2,2),(0.,1.),(0.,1.),"
                            ".UNSPECIFIED.)GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_SURFACE(((1.,1.),(" +
                            Builder::n(w) + "," + Builder::n(w) + "),(1.,1.)))REPRESENTATION_ITEM('')SURFACE())");
        row("rational surface as a complex instance", b, b.face({}, s), kPi / 2, 0.002, 12 * 8);
        // The same quarter trimmed to its first 45 degrees by circles and lines, without curves in
        // parameter space: the loop's points found on the rational surface.
        const int f = cylinderPatch(b, s, 1, 1, 0, 45);
        row("rational quarter cylinder trimmed at 45 degrees", b, f, kPi / 4, 0.005, -1);
    }
    {
        // A 90 degree strip of a closed B-spline cylinder from -45 to 45 degrees, across its seam,
        // bounded without curves in parameter space; and the same strip against the seam's other side.
        Builder b;
        const int s = bsplineCylinder(b, 10, 5);
        // In the surface's first parameter the strip runs from 0.875 to 1 and on from 0 to 0.125.
        // Taken as one plain interval it would be the other 270 degrees, three times the area.
        row("strip across a closed B-spline surface's seam", b, cylinderPatch(b, s, 10, 5, -45, 45), 10 * kPi / 2 * 5, 0.005, -1);
        // Points at angle 0 fit the parameter 0 as well as 1. The strip lies between 0 and 0.25,
        // so its left side has to be placed at 0.
        row("strip from a closed B-spline surface's seam", b, cylinderPatch(b, s, 10, 5, 0, 90), 10 * kPi / 2 * 5, 0.005, -1);
        row("band round a closed B-spline surface", b, band(b, s, 1, 10, 4, 10, false), 2 * kPi * 10 * 3, 0.005, -1);
    }
}

void TestStepFaces::surfaceFaces()
{
    QFETCH(QByteArray, data);
    QFETCH(int, face);
    QFETCH(double, area);
    QFETCH(double, tolerance);
    QFETCH(int, quads);
    const StepStore s = StepStore::fromDataSection(data);
    CadMesh mesh;
    tessellateStepFace(s, face, mesh);
    const double got = steptest::meshArea(mesh);
    QVERIFY2(std::fabs(got - area) <= tolerance * area, qPrintable(QStringLiteral("area %1, expected %2").arg(got).arg(area)));
    // The area comes first, since it tells more when a face is wrong; a negative count means the
    // row does not fix the grid.
    if (quads >= 0) QCOMPARE(quadCount(mesh), quads);
}

void TestStepFaces::angularRanges_data()
{
    QTest::addColumn<std::vector<double>>("angles");
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("span");
    // The range is what remains of the circle without its widest gap. From -3 up to 3 the gap is
    // 6, so the range starts at 3 and crosses pi for the remaining 0.283.
    QTest::newRow("through +-pi") << std::vector<double>{-3, 3} << 3.0 << 2 * kPi - 6;
    QTest::newRow("narrow") << std::vector<double>{0, 0.1, 0.2} << 0.0 << 0.2;
    // One angle alone does not bound anything and gives the full turn, starting at 0 and not at
    // the angle itself.
    QTest::newRow("single angle") << std::vector<double>{1.0} << 0.0 << 2 * kPi;
}

void TestStepFaces::angularRanges()
{
    QFETCH(std::vector<double>, angles);
    QFETCH(double, start);
    QFETCH(double, span);
    double s0, sp;
    QVERIFY(angularRange(angles, s0, sp));
    QVERIFY(std::fabs(s0 - start) < 1e-12 && std::fabs(sp - span) < 1e-12);
    // An empty list has no range, which is told by the return value.
    QVERIFY(!angularRange({}, s0, sp));
}

// Every row defines its face as #1, the id the test asks for.
void TestStepFaces::unreadableFacesAddNothing_data()
{
    QTest::addColumn<QByteArray>("data");
    // The face refers to a surface #9 that the data does not define.
    QTest::newRow("missing surface") << QByteArray("#1=ADVANCED_FACE('',(),#9,.T.);");
    // The face lacks its last parameter, the sense against the surface.
    QTest::newRow("too few parameters") << QByteArray("#2=PLANE('',$);#1=ADVANCED_FACE('',(),#2);");
    QTest::newRow("cylinder of radius 0") << QByteArray("#2=CYLINDRICAL_SURFACE('',#3,0.);#1=ADVANCED_FACE('',(),#2,.T.);");
    // The first bound names a plane where its loop should be, the second is the face itself, so
    // following references must not run in circles.
    QTest::newRow("bounds that are not loops") << QByteArray("#2=PLANE('',$);#3=FACE_BOUND('',#2,.T.);#1=ADVANCED_FACE('',(#3,#1),#2,.T.);");
    // The control points are complete here; the degree of 0 is what makes the surface unusable.
    QTest::newRow("B-spline of degree 0") << QByteArray("#4=CARTESIAN_POINT('',(0.,0.,0.));#2=B_SPLINE_SURFACE('',0,1,((#4,#4),(#4,#4)),"
                                                        ".UNSPECIFIED.,.F.,.F.,.F.);#1=ADVANCED_FACE('',(),#2,.T.);");
}

void TestStepFaces::unreadableFacesAddNothing()
{
    QFETCH(QByteArray, data);
    const StepStore s = StepStore::fromDataSection(data);
    CadMesh mesh;
    tessellateStepFace(s, 1, mesh);
    // Vertices are checked as well as triangles: a face that is given up halfway must not leave
    // points behind in the mesh.
    QVERIFY(mesh.meshVertices.isEmpty());
    QVERIFY(mesh.triangleIndices.isEmpty());
}

QTEST_GUILESS_MAIN(TestStepFaces)
#include "tst_step_faces.moc"
