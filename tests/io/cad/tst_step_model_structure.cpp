#include "StepProductFixture.h"
#include "StepTestUtil.h"
#include "io/cad/StepReader.h"

#include <QtTest/QtTest>
#include <algorithm>

using stepfixture::Builder;

// What a STEP model draws, and where: roots of the product structure, shape aspects, geometry
// listed by several representations, mapped items.
class TestStepModelStructure : public QObject {
    Q_OBJECT
private slots:
    void drawingKeepsRoot_data();
    void drawingKeepsRoot();
    void shapeAspectsAreNoParts_data();
    void shapeAspectsAreNoParts();
    void sharedItemsDrawnOnce_data();
    void sharedItemsDrawnOnce();
    void unreadLeftOutAndCounted();
    void surfacesInGeometricSets_data();
    void surfacesInGeometricSets();
    void controlPointsAreNoPoints();
    void mappedOntoOperator_data();
    void mappedOntoOperator();
};

namespace {

QList<QVector3D> pointsOf(const CadMesh& mesh)
{
    QList<QVector3D> out;
    for (qsizetype i = 0; i + 2 < mesh.points.size(); i += 3)
        out << QVector3D(mesh.points[i], mesh.points[i + 1], mesh.points[i + 2]);
    return out;
}

bool holds(const QList<QVector3D>& got, const QVector3D& e)
{
    return std::any_of(got.begin(), got.end(), [&](const QVector3D& g) { return (g - e).length() < 1e-4f; });
}

}  // namespace

void TestStepModelStructure::drawingKeepsRoot_data()
{
    QTest::addColumn<QByteArray>("mapper");  // the representation that maps the top shape
    QTest::addColumn<QStringList>("parts");
    QTest::newRow("draughting model") << QByteArray("DRAUGHTING_MODEL") << QStringList{"Top", "Child"};
    QTest::newRow("presentation") << QByteArray("PRESENTATION_VIEW") << QStringList{"Top", "Child"};
    // A shape of the model that maps the top shape takes it in: the top is no root of its own.
    QTest::newRow("shape representation") << QByteArray("SHAPE_REPRESENTATION") << QStringList{"view", "Child"};
}

// A top product places a child at (10, 0, 0); a drawing maps the top shape once more. The
// product structure is still walked from the top: the child is placed and named.
void TestStepModelStructure::drawingKeepsRoot()
{
    QFETCH(QByteArray, mapper);
    QFETCH(QStringList, parts);
    Builder b;
    const stepfixture::Product child = stepfixture::product(b, "Child", {b.point(1, 0, 0)});
    const int origin = b.placement(0, 0, 0);
    const int at = b.placement(10, 0, 0);
    const stepfixture::Product top = stepfixture::product(b, "Top", {origin, at, b.point(0, 0, 5)});
    stepfixture::occurrence(b, top, child, b.placement(0, 0, 0), at);
    const int map = b.add("REPRESENTATION_MAP(" + Builder::r(origin) + "," + Builder::r(top.representation) + ")");
    const int item = b.add("MAPPED_ITEM(''," + Builder::r(map) + "," + Builder::r(b.placement(0, 0, 0)) + ")");
    b.add(mapper + "('view',(" + Builder::r(item) + "),$)");

    CadMesh mesh;
    QString error;
    QVERIFY2(readStepData(b.text, mesh, &error), qPrintable(error));
    QStringList names;
    for (const CadPart& p : mesh.parts) names << p.name;
    QCOMPARE(names, parts);
    const QList<QVector3D> got = pointsOf(mesh);
    QCOMPARE(got.size(), 2);
    QVERIFY(holds(got, {11, 0, 0}));
    QVERIFY(holds(got, {0, 0, 5}));
}

void TestStepModelStructure::shapeAspectsAreNoParts_data()
{
    QTest::addColumn<QByteArray>("aspect");  // %1: the product definition shape
    QTest::newRow("shape aspect") << QByteArray("SHAPE_ASPECT('a','',%1,.T.)");
    QTest::newRow("datum feature") << QByteArray("DATUM_FEATURE('A','',%1,.T.)");
    QTest::newRow("datum") << QByteArray("DATUM('A','',%1,.T.,'A')");
    QTest::newRow("datum target") << QByteArray("PLACED_DATUM_TARGET_FEATURE('A1','',%1,.T.,'point','1')");
    QTest::newRow("complex instance")
        << QByteArray("(COMPOSITE_SHAPE_ASPECT()DATUM_FEATURE()SHAPE_ASPECT('A','',%1,.T.))");
}

// A datum feature's geometry is a face of its product: the product is drawn, the feature's shape
// is not drawn once more as an unnamed part.
void TestStepModelStructure::shapeAspectsAreNoParts()
{
    QFETCH(QByteArray, aspect);
    Builder b;
    const int feature = b.point(1, 2, 3);
    const stepfixture::Product part = stepfixture::product(b, "Part", {feature});
    const int a = b.add(QByteArray(aspect).replace("%1", Builder::r(part.shape)));
    const int property = b.add("PROPERTY_DEFINITION('Datum geometry',''," + Builder::r(a) + ")");
    const int shape = b.add("SHAPE_REPRESENTATION(''," + Builder::refs({b.point(7, 7, 7)}) + ",$)");
    b.add("SHAPE_DEFINITION_REPRESENTATION(" + Builder::r(property) + "," + Builder::r(shape) + ")");

    CadMesh mesh;
    QVERIFY(readStepData(b.text, mesh));
    QCOMPARE(mesh.parts.size(), 1);
    QCOMPARE(mesh.parts[0].name, QStringLiteral("Part"));
    QCOMPARE(pointsOf(mesh), QList<QVector3D>{QVector3D(1, 2, 3)});
}

void TestStepModelStructure::sharedItemsDrawnOnce_data()
{
    QTest::addColumn<QByteArray>("link");  // how the second representation is tied in; %1 first, %2 second
    QTest::addColumn<QByteArray>("second");  // the second representation's type
    QTest::newRow("tessellated copy, no link") << QByteArray() << QByteArray("TESSELLATED_SHAPE_REPRESENTATION");
    QTest::newRow("shape relationship") << QByteArray("SHAPE_REPRESENTATION_RELATIONSHIP('','',%1,%2)")
                                        << QByteArray("ADVANCED_BREP_SHAPE_REPRESENTATION");
    QTest::newRow("representation relationship") << QByteArray("REPRESENTATION_RELATIONSHIP('','',%1,%2)")
                                                 << QByteArray("SHAPE_REPRESENTATION");
    QTest::newRow("same product") << QByteArray("SHAPE_DEFINITION_REPRESENTATION(#SHAPE,%2)")
                                  << QByteArray("ADVANCED_BREP_SHAPE_REPRESENTATION");
}

// A product's representation and a second one list the same triangulated face: one copy is
// drawn. The same face placed elsewhere by a mapped item is drawn there as well.
void TestStepModelStructure::sharedItemsDrawnOnce()
{
    QFETCH(QByteArray, link);
    QFETCH(QByteArray, second);
    Builder b;
    const int coords = b.add("COORDINATES_LIST('',3,((0.,0.,0.),(1.,0.,0.),(0.,1.,0.)))");
    const int face = b.add("TRIANGULATED_FACE(''," + Builder::r(coords) + ",3,(),$,(),((1,2,3)))");
    const stepfixture::Product part = stepfixture::product(b, "Part", {face});
    const int other = b.add(second + "('',(" + Builder::r(face) + "),$)");
    if (!link.isEmpty())
        b.add(QByteArray(link)
                  .replace("%1", Builder::r(part.representation))
                  .replace("%2", Builder::r(other))
                  .replace("#SHAPE", Builder::r(part.shape)));
    CadMesh mesh;
    QVERIFY(readStepData(b.text, mesh));
    QCOMPARE(mesh.triangleIndices.size(), 3);

    const int origin = b.placement(0, 0, 0);
    const int map = b.add("REPRESENTATION_MAP(" + Builder::r(origin) + "," + Builder::r(other) + ")");
    const int moved = b.add("MAPPED_ITEM(''," + Builder::r(map) + "," + Builder::r(b.placement(0, 0, 9)) + ")");
    b.add("SHAPE_REPRESENTATION('',(" + Builder::r(moved) + "),$)");
    QVERIFY(readStepData(b.text, mesh));
    QCOMPARE(mesh.triangleIndices.size(), 6);
}

// A face without a usable bound, a point written beyond the range of a double, a point carried
// beyond the range of a float by its placement and an instance that cannot be parsed: none of
// them reaches the mesh, each is counted; the good geometry is drawn.
void TestStepModelStructure::unreadLeftOutAndCounted()
{
    Builder b;
    const int coords = b.add("COORDINATES_LIST('',3,((0.,0.,0.),(1.,0.,0.),(0.,1.,0.)))");
    const int good = b.add("TRIANGULATED_FACE(''," + Builder::r(coords) + ",3,(),$,(),((1,2,3)))");
    const int plane = b.add("PLANE(''," + Builder::r(b.placement(0, 0, 0)) + ")");
    const int noBound = b.add("ADVANCED_FACE('',(" + Builder::r(b.add("FACE_OUTER_BOUND('',$,.T.)")) + ")," +
                              Builder::r(plane) + ",.T.)");
    const int overflowing = b.add("CARTESIAN_POINT('',(1.E309,0.,0.))");
    const int far = b.point(3e38, 0, 0);
    const int farRep = b.add("SHAPE_REPRESENTATION('',(" + Builder::r(far) + "),$)");
    const int origin = b.placement(0, 0, 0);
    const int map = b.add("REPRESENTATION_MAP(" + Builder::r(origin) + "," + Builder::r(farRep) + ")");
    const int moved = b.add("MAPPED_ITEM(''," + Builder::r(map) + "," + Builder::r(b.placement(3e38, 0, 0)) + ")");
    stepfixture::product(b, "Part", {good, noBound, overflowing, moved, b.point(5, 5, 5)});
    b.text += "#900=CARTESIAN_POINT('',(1.,2.,3.)) stray;\n";

    CadMesh mesh;
    QVERIFY(readStepData(b.text, mesh));
    QCOMPARE(mesh.triangleIndices.size(), 3);
    QCOMPARE(mesh.meshVertices.size(), 9);
    QCOMPARE(pointsOf(mesh), QList<QVector3D>{QVector3D(5, 5, 5)});
    for (float v : mesh.meshVertices + mesh.points) QVERIFY(std::isfinite(v));
    QCOMPARE(mesh.unreadFaces, 1u);
    QCOMPARE(mesh.unreadItems, 2u);
    QCOMPARE(mesh.unreadInstances, 1u);
}

void TestStepModelStructure::surfacesInGeometricSets_data()
{
    QTest::addColumn<QByteArray>("representation");
    QTest::addColumn<bool>("inSet");  // the surfaces stand in a GEOMETRIC_SET, else directly in the representation
    QTest::newRow("geometric set") << QByteArray("GEOMETRICALLY_BOUNDED_SURFACE_SHAPE_REPRESENTATION") << true;
    QTest::newRow("bounded-surface representation") << QByteArray("GEOMETRICALLY_BOUNDED_SURFACE_SHAPE_REPRESENTATION")
                                                    << false;
    QTest::newRow("set in a shape representation") << QByteArray("SHAPE_REPRESENTATION") << true;
}

// A bilinear B-spline patch of 1 x 1 (also behind a rectangular trim) and a plane bounded by a
// 2 x 2 square with a 1 x 1 hole: triangles of area 1 + 1 + 3, and no control point as a point.
void TestStepModelStructure::surfacesInGeometricSets()
{
    QFETCH(QByteArray, representation);
    QFETCH(bool, inSet);
    Builder b;
    auto patch = [&](double z) {
        const QList<int> c{b.point(0, 0, z), b.point(0, 1, z), b.point(1, 0, z), b.point(1, 1, z)};
        return b.add("B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((" + Builder::r(c[0]) + "," + Builder::r(c[1]) + "),(" +
                     Builder::r(c[2]) + "," + Builder::r(c[3]) +
                     ")),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),(0.,1.),.UNSPECIFIED.)");
    };
    const int spline = patch(0);
    const int trimmed = b.add("RECTANGULAR_TRIMMED_SURFACE(''," + Builder::r(patch(1)) + ",0.,1.,0.,1.,.T.,.T.)");
    auto square = [&](double x0, double x1, bool reversed) {
        QList<int> corners{b.point(x0, x0, 5), b.point(x1, x0, 5), b.point(x1, x1, 5), b.point(x0, x1, 5)};
        if (reversed) std::reverse(corners.begin(), corners.end());
        corners << corners.first();
        const int line = b.add("POLYLINE(''," + Builder::refs(corners) + ")");
        const int segment = b.add("COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.," + Builder::r(line) + ")");
        return b.add("BOUNDARY_CURVE('',(" + Builder::r(segment) + "),.F.)");
    };
    const int plane = b.add("PLANE(''," + Builder::r(b.placement(0, 0, 5)) + ")");
    const int bounded = b.add("CURVE_BOUNDED_SURFACE(''," + Builder::r(plane) + ",(" + Builder::r(square(0.5, 1.5, true)) +
                              "," + Builder::r(square(0, 2, false)) + "),.F.)");
    const QList<int> surfaces{spline, trimmed, bounded};
    QList<int> items = surfaces;
    if (inSet) items = {b.add("GEOMETRIC_SET(''," + Builder::refs(surfaces) + ")")};
    b.add(representation + "(''," + Builder::refs(items) + ",$)");

    CadMesh mesh;
    QVERIFY(readStepData(b.text, mesh));
    QVERIFY(mesh.points.isEmpty());
    QVERIFY(mesh.triangleIndices.size() > 0);
    QCOMPARE(mesh.unreadFaces, 0u);
    QVERIFY2(std::fabs(steptest::meshArea(mesh) - 5.0) < 1e-3, qPrintable(QString::number(steptest::meshArea(mesh))));
}

// A file of nothing but a B-spline curve and one point: the last resort of drawing the file's
// points shows the point, not the curve's control polygon.
void TestStepModelStructure::controlPointsAreNoPoints()
{
    Builder b;
    const QList<int> c{b.point(0, 0, 0), b.point(1, 3, 0), b.point(2, 0, 0)};
    b.add("B_SPLINE_CURVE_WITH_KNOTS('',2," + Builder::refs(c) + ",.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.UNSPECIFIED.)");
    b.point(7, 8, 9);
    CadMesh mesh;
    QVERIFY(readStepData(b.text, mesh));
    QCOMPARE(pointsOf(mesh), QList<QVector3D>{QVector3D(7, 8, 9)});
}

void TestStepModelStructure::mappedOntoOperator_data()
{
    QTest::addColumn<QByteArray>("op");  // %O: the origin point; %X, %Y, %Z: directions
    QTest::addColumn<QVector<float>>("expected");  // where (1, 2, 3) of the mapped shape lands
    QTest::newRow("origin only") << QByteArray("CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,$,%O,$,$)")
                                 << QVector<float>{11, 2, 3};
    QTest::newRow("scaled") << QByteArray("CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',$,$,%O,2.,$)")
                            << QVector<float>{12, 4, 6};
    // x onto y, z kept: (1, 2, 3) turns to (-2, 1, 3).
    QTest::newRow("axes given") << QByteArray("CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',%Y,$,%O,1.,%Z)")
                                << QVector<float>{8, 1, 3};
    // axis2 kept as given even where it mirrors: 3 * (2, 1, 3) + (10, 0, 0).
    QTest::newRow("all axes and scale") << QByteArray("CARTESIAN_TRANSFORMATION_OPERATOR_3D('','',%Y,%X,%O,3.,%Z)")
                                        << QVector<float>{16, 3, 9};
    QTest::newRow("complex instance")
        << QByteArray("(CARTESIAN_TRANSFORMATION_OPERATOR(%Y,$,%O,$)CARTESIAN_TRANSFORMATION_OPERATOR_3D(%Z)"
                      "FUNCTIONALLY_DEFINED_TRANSFORMATION('','')GEOMETRIC_REPRESENTATION_ITEM()"
                      "REPRESENTATION_ITEM('')TRANSFORMATION())")
        << QVector<float>{8, 1, 3};
    // A target that places nothing: the shape is left out and said, not drawn unplaced.
    QTest::newRow("no placement") << QByteArray("AXIS1_PLACEMENT('',%O,%Z)") << QVector<float>();
}

// A mapped item whose target is a transformation operator places the mapped shape by it.
void TestStepModelStructure::mappedOntoOperator()
{
    QFETCH(QByteArray, op);
    QFETCH(QVector<float>, expected);
    Builder b;
    const int shape = b.add("SHAPE_REPRESENTATION('',(" + Builder::r(b.point(1, 2, 3)) + "),$)");
    const int map = b.add("REPRESENTATION_MAP(" + Builder::r(b.placement(0, 0, 0)) + "," + Builder::r(shape) + ")");
    const int target = b.add(op.replace("%O", Builder::r(b.point(10, 0, 0)))
                                 .replace("%X", Builder::r(b.direction(1, 0, 0)))
                                 .replace("%Y", Builder::r(b.direction(0, 1, 0)))
                                 .replace("%Z", Builder::r(b.direction(0, 0, 1))));
    const int item = b.add("MAPPED_ITEM(''," + Builder::r(map) + "," + Builder::r(target) + ")");
    b.add("SHAPE_REPRESENTATION('',(" + Builder::r(item) + "," + Builder::r(b.point(0, 0, 7)) + "),$)");
    CadMesh mesh;
    QVERIFY(readStepData(b.text, mesh));
    QList<QVector3D> got = pointsOf(mesh);
    QVERIFY(got.removeAll(QVector3D(0, 0, 7)) == 1);
    if (expected.isEmpty()) {
        QVERIFY(got.isEmpty());
        QCOMPARE(mesh.unreadItems, 1u);
        return;
    }
    QCOMPARE(got.size(), 1);
    QVERIFY2((got[0] - QVector3D(expected[0], expected[1], expected[2])).length() < 1e-4f,
             qPrintable(QStringLiteral("(%1, %2, %3)").arg(got[0].x()).arg(got[0].y()).arg(got[0].z())));
    QCOMPARE(mesh.unreadItems, 0u);
}

QTEST_GUILESS_MAIN(TestStepModelStructure)
#include "tst_step_model_structure.moc"
