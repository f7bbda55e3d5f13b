/*
 * Runs the whole way from STEP text to a finished CadMesh and checks what the mesh then holds:
 * unit scale, points, lines, colours and annotations. The texts are mostly bare data sections
 * handed to readStepData; a few are complete files, and the last test writes to disk and goes
 * through loadCad by suffix. Failing reads start from a mesh with known contents, so that any
 * change to it shows. Every test has its own mesh and input, and none relies on another.
 */
#include "StepFixture.h"
#include "StepTestUtil.h"
#include "io/cad/CadLoader.h"
#include "io/cad/StepPmi.h"
#include "io/cad/StepReader.h"
#include "io/cad/StepUnits.h"

#include <QTemporaryDir>
#include <QtTest/QtTest>

using stepfixture::Builder;

// The reader flow: length units, the fallbacks, PMI texts, failures that leave the caller's mesh
// alone, and files that describe far more than they hold.
class TestStepReader : public QObject {
    Q_OBJECT
private slots:
    void lengthUnit_data();
    void lengthUnit();
    void unitLabels_data();
    void unitLabels();
    void failuresLeaveMeshUntouched_data();
    void failuresLeaveMeshUntouched();
    void fallbacks_data();
    void fallbacks();
    void pmiTexts_data();
    void pmiTexts();
    void pmiCapAndAnchors();
    void expansionBounded_data();
    void expansionBounded();
    void dispatcherReadsStepSuffixes();
};

namespace {

// Gives each unit row something to draw. Ids 1 and 2 are taken, and #2 names #3 as its context, so
// a row sets the context by defining #3. A row that used 1 or 2 again would replace these
// instances, since the later one counts.
QByteArray withPoint(const QByteArray& entities)
{
    return "#1=CARTESIAN_POINT('',(1.,2.,3.));\n#2=SHAPE_REPRESENTATION('',(#1),#3);\n" + entities;
}

}  // namespace

void TestStepReader::lengthUnit_data()
{
    QTest::addColumn<QByteArray>("entities");  // #3 is the representation's context
    QTest::addColumn<double>("mm");
    // The context #3 is named but not defined, and the length unit then falls back to the
    // millimetre.
    QTest::newRow("no unit") << QByteArray() << 1.0;
    // The context lists the angle unit first, so the search must go on past it to the length unit.
    QTest::newRow("context millimetre")
        << QByteArray("#3=(GEOMETRIC_REPRESENTATION_CONTEXT(3)GLOBAL_UNIT_ASSIGNED_CONTEXT((#4,#5))REPRESENTATION_CONTEXT('',''));\n"
                      "#4=(NAMED_UNIT(*)PLANE_ANGLE_UNIT()SI_UNIT($,.RADIAN.));\n"
                      "#5=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n")
        << 1.0;
    QTest::newRow("context metre") << QByteArray("#3=(GLOBAL_UNIT_ASSIGNED_CONTEXT((#5))REPRESENTATION_CONTEXT('',''));\n"
                                                 "#5=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n")
                                   << 1000.0;
    QTest::newRow("context nanometre") << QByteArray("#3=(GLOBAL_UNIT_ASSIGNED_CONTEXT((#5))REPRESENTATION_CONTEXT('',''));\n"
                                                     "#5=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.NANO.,.METRE.));\n")
                                       << 1e-6;
    // The scale is the measure times the unit it is given in: 0.0254 of #7, a metre of 1000 mm,
    // makes 25.4.
    QTest::newRow("inch through its measure chain")
        << QByteArray("#3=(GLOBAL_UNIT_ASSIGNED_CONTEXT((#5))REPRESENTATION_CONTEXT('',''));\n"
                      "#5=(CONVERSION_BASED_UNIT('INCH',#6)LENGTH_UNIT()NAMED_UNIT(#8));\n"
                      "#6=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.0254),#7);\n"
                      "#7=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT($,.METRE.));\n"
                      "#8=DIMENSIONAL_EXPONENTS(1.,0.,0.,0.,0.,0.,0.);\n")
        << 25.4;
    // Two conversions are multiplied along the chain: 12 inches of 25.4 mm give 304.8. #6 is a
    // complex instance whose value stands in its second partial.
    QTest::newRow("foot over inch over millimetre")
        << QByteArray("#3=(GLOBAL_UNIT_ASSIGNED_CONTEXT((#5))REPRESENTATION_CONTEXT('',''));\n"
                      "#5=(CONVERSION_BASED_UNIT('FOOT',#6)LENGTH_UNIT()NAMED_UNIT(*));\n"
                      "#6=(LENGTH_MEASURE_WITH_UNIT()MEASURE_WITH_UNIT(LENGTH_MEASURE(12.),#7));\n"
                      "#7=(CONVERSION_BASED_UNIT('INCH',#9)LENGTH_UNIT()NAMED_UNIT(*));\n"
                      "#9=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(25.4),#10);\n"
                      "#10=(LENGTH_UNIT()NAMED_UNIT(*)SI_UNIT(.MILLI.,.METRE.));\n")
        << 304.8;
    // #5 is defined by #6, and #6 is measured in #5 again. The walk has to end, and the 2 must not
    // be multiplied in: the result is the default of 1.
    QTest::newRow("units that name each other")
        << QByteArray("#3=(GLOBAL_UNIT_ASSIGNED_CONTEXT((#5))REPRESENTATION_CONTEXT('',''));\n"
                      "#5=(CONVERSION_BASED_UNIT('X',#6)LENGTH_UNIT()NAMED_UNIT(*));\n"
                      "#6=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(2.),#5);\n")
        << 1.0;
    // No context leads to #5 in this row and the three after it, so the unit has to be found by
    // looking through the entities themselves.
    QTest::newRow("simple centimetre") << QByteArray("#5=SI_UNIT(.CENTI.,.METRE.);\n") << 10.0;
    QTest::newRow("simple kilometre") << QByteArray("#5=SI_UNIT(.KILO.,.METRE.);\n") << 1e6;
    // #6 is not defined, so there is no factor to read, and the size comes from the name alone,
    // whatever its case.
    QTest::newRow("named inch, any case") << QByteArray("#5=CONVERSION_BASED_UNIT('Inch',#6);\n") << 25.4;
    QTest::newRow("named millimetre") << QByteArray("#5=CONVERSION_BASED_UNIT('millimetre',#6);\n") << 1.0;
}

void TestStepReader::lengthUnit()
{
    QFETCH(QByteArray, entities);
    QFETCH(double, mm);
    const StepStore store = StepStore::fromDataSection(withPoint(entities));
    // The tolerance is relative because the scales run from 1e-6 to 1e6. A fixed 1e-9 would accept
    // a nanometre scale that is wrong by a tenth of a percent.
    QVERIFY(std::fabs(detectLengthUnit(store) - mm) <= 1e-9 * mm);
    CadMesh mesh;
    QVERIFY(readStepData(withPoint(entities), mesh));
    QVERIFY(std::fabs(mesh.unitScale - mm) <= 1e-9 * mm);
}

void TestStepReader::unitLabels_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("label");
    QTest::newRow("mm") << 1.0 << "mm";
    QTest::newRow("m") << 1000.0 << "m";
    QTest::newRow("um") << 0.001 << QString::fromUtf8("µm");
    QTest::newRow("in") << 25.4 << "in";
    // The product may differ from the literal 25.4 in its last bits, so the label cannot depend on
    // an exact comparison.
    QTest::newRow("inch from metres") << 0.0254 * 1000.0 << "in";
    QTest::newRow("ft") << 304.8 << "ft";
    // Only some scales have a label. The others give an empty text, and annotations then show the
    // number without a unit.
    QTest::newRow("cm has none") << 10.0 << "";
    QTest::newRow("km has none") << 1e6 << "";
}

void TestStepReader::unitLabels()
{
    QFETCH(double, scale);
    QFETCH(QString, label);
    QCOMPARE(unitLabel(scale), label);
}

void TestStepReader::failuresLeaveMeshUntouched_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QByteArray() << "No STEP entities found";
    QTest::newRow("empty data section") << QByteArray("ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n")
                                        << "No STEP entities found";
    QTest::newRow("text") << QByteArray("hello world\n") << "No STEP entities found";
}

void TestStepReader::failuresLeaveMeshUntouched()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    CadMesh mesh;
    // Values that no input here would produce: if a failing read cleared or partly filled the
    // mesh, the comparisons below would show it.
    mesh.points = {7, 8, 9};
    mesh.unitScale = 3.0;
    QString error;
    QVERIFY(!readStepData(bytes, mesh, &error));
    QCOMPARE(error, message);
    QCOMPARE(mesh.points, QVector<float>({7, 8, 9}));
    QCOMPARE(mesh.unitScale, 3.0);

    QVERIFY(!readStep(QStringLiteral("/nonexistent/part.stp"), mesh, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(mesh.points.size(), 3);
}

void TestStepReader::fallbacks_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("parts");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("lineVertices");
    QTest::addColumn<int>("triangles");
    QTest::addColumn<bool>("coloured");
    // Entities without anything to draw are a success with an empty mesh. Only input without any
    // entity is a failure, as in the rows of failuresLeaveMeshUntouched.
    QTest::newRow("entities without geometry") << QByteArray("#1=PRODUCT('a','b','',());\n") << 0 << 0 << 0 << 0 << false;
    QTest::newRow("bare points") << QByteArray("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(1.,0.,0.));\n")
                                 << 1 << 2 << 0 << 0 << false;
    QTest::newRow("bare points in a styled file are grey")
        << QByteArray("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=STYLED_ITEM('',(#3),#1);\n"
                      "#3=PRESENTATION_STYLE_ASSIGNMENT((#4));\n#4=DRAUGHTING_PRE_DEFINED_COLOUR('red');\n")
        << 1 << 1 << 0 << 0 << true;
    // Line vertices come in pairs, one pair per segment: three points make two segments and so
    // four vertices. The points used by the polyline are not drawn as loose points as well, hence
    // the 0.
    QTest::newRow("loose polyline") << QByteArray("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(1.,0.,0.));\n"
                                                  "#3=CARTESIAN_POINT('',(1.,1.,0.));\n#4=POLYLINE('',(#1,#2,#3));\n")
                                    << 1 << 0 << 4 << 0 << false;
    // Taking the first "DATA;" in the file would start the section in the middle of the header
    // string.
    QTest::newRow("data keyword inside a header string")
        << QByteArray("ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('see DATA; below'),'2;1');\nENDSEC;\nDATA;\n"
                      "#1=CARTESIAN_POINT('',(0.,0.,0.));\nENDSEC;\nEND-ISO-10303-21;\n")
        << 1 << 1 << 0 << 0 << false;
}

void TestStepReader::fallbacks()
{
    QFETCH(QByteArray, data);
    QFETCH(int, parts);
    QFETCH(int, points);
    QFETCH(int, lineVertices);
    QFETCH(int, triangles);
    QFETCH(bool, coloured);
    CadMesh mesh;
    QString error;
    QVERIFY2(readStepData(data, mesh, &error), qPrintable(error));
    QCOMPARE(int(mesh.parts.size()), parts);
    QCOMPARE(int(mesh.points.size() / 3), points);
    QCOMPARE(int(mesh.lineVertices.size() / 3), lineVertices);
    QCOMPARE(int(mesh.triangleIndices.size() / 3), triangles);
    if (coloured) {
        // Both arrays hold three values per point, so equal sizes mean one colour for each point.
        // The loose point is grey, 200, although the row's style names red.
        QCOMPARE(mesh.pointColors.size(), mesh.points.size());
        QCOMPARE(int(mesh.pointColors[0]), 200);
    } else {
        QVERIFY(mesh.pointColors.isEmpty());
    }
}

void TestStepReader::pmiTexts_data()
{
    QTest::addColumn<QByteArray>("unit");  // the SI prefix of the file's length unit, or empty
    QTest::addColumn<QByteArray>("entity");
    QTest::addColumn<QString>("text");  // empty: no annotation
    // Shared by the rows whose tolerance refers to #21. Its unit is #5, which the test itself
    // defines from the unit column, so rows must leave ids 1 and 5 alone.
    const QByteArray magnitude = "#21=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(0.05),#5);\n";
    QTest::newRow("unnamed geometric") << QByteArray(".MILLI.") << "#20=GEOMETRIC_TOLERANCE('','',#21,$);\n" + magnitude
                                       << "geometric 0.05 mm";
    QTest::newRow("named") << QByteArray(".MILLI.") << "#20=FLATNESS_TOLERANCE('Flatness.1','',#21,$);\n" + magnitude
                           << "Flatness.1 0.05 mm";
    // Without a name the label is made from the type: SURFACE_PROFILE_TOLERANCE loses its last
    // word, and the rest turns to lower case with a blank for the underscore.
    QTest::newRow("label from the type")
        << QByteArray(".MILLI.") << "#20=SURFACE_PROFILE_TOLERANCE('','',#21,$);\n" + magnitude << "surface profile 0.05 mm";
    // The magnitude may also be a plain number without a measure around it. The centimetre has no
    // label, so nothing follows the value.
    QTest::newRow("centimetre has no unit text") << QByteArray(".CENTI.") << QByteArray("#20=GEOMETRIC_TOLERANCE('','',0.1,$);\n")
                                                 << "geometric 0.1";
    // Eleven digits are more than the text shows, so the value is rounded and turns to exponent
    // form.
    QTest::newRow("large value") << QByteArray(".MILLI.") << QByteArray("#20=GEOMETRIC_TOLERANCE('','',12345678901.,$);\n")
                                 << "geometric 1.23456789e+10 mm";
    QTest::newRow("trailing zeros dropped") << QByteArray(".MILLI.") << QByteArray("#20=GEOMETRIC_TOLERANCE('','',25.000,$);\n")
                                            << "geometric 25 mm";
    // The usual AP242 form: a complex instance of the characteristic and its datum references.
    QTest::newRow("complex position tolerance")
        << QByteArray(".MILLI.")
        << "#20=(GEOMETRIC_TOLERANCE('','',#21,#23)GEOMETRIC_TOLERANCE_WITH_DATUM_REFERENCE((#24))"
           "POSITION_TOLERANCE());\n#23=SHAPE_ASPECT('','',$,.T.);\n" + magnitude
        << "position 0.05 mm";
    // A name given in the GEOMETRIC_TOLERANCE partial wins over the label that FLATNESS_TOLERANCE
    // would give.
    QTest::newRow("complex named, modifiers")
        << QByteArray(".MILLI.")
        << "#20=(GEOMETRIC_TOLERANCE('Flatness.2','',#21,$)GEOMETRIC_TOLERANCE_WITH_MODIFIERS((.MAXIMUM_MATERIAL_REQUIREMENT.))"
           "FLATNESS_TOLERANCE());\n" + magnitude
        << "Flatness.2 0.05 mm";
    // The second partial only adds a unit and is no characteristic, so it must not become the
    // label; "geometric" remains.
    QTest::newRow("complex without a characteristic")
        << QByteArray(".MILLI.")
        << "#20=(GEOMETRIC_TOLERANCE('','',#21,$)GEOMETRIC_TOLERANCE_WITH_DEFINED_UNIT(#22));\n" + magnitude
        << "geometric 0.05 mm";
    QTest::newRow("plus-minus makes none") << QByteArray(".MILLI.") << QByteArray("#20=PLUS_MINUS_TOLERANCE(#21,#22);\n")
                                           << "";
    // The value is not in the dimension itself. #25 ties #20 to the representation #26, whose item
    // #27 holds 12.5, and the label "size" comes from the dimension's type.
    QTest::newRow("dimension value")
        << QByteArray(".MILLI.")
        << QByteArray("#20=DIMENSIONAL_SIZE(#23,'');\n#23=SHAPE_ASPECT('','',#24,.F.);\n"
                      "#25=DIMENSIONAL_CHARACTERISTIC_REPRESENTATION(#20,#26);\n"
                      "#26=SHAPE_DIMENSION_REPRESENTATION('',(#27),$);\n"
                      "#27=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(12.5),#5);\n")
        << "size 12.5 mm";
}

void TestStepReader::pmiTexts()
{
    QFETCH(QByteArray, unit);
    QFETCH(QByteArray, entity);
    QFETCH(QString, text);
    const QByteArray data = "#1=CARTESIAN_POINT('',(1.,2.,3.));\n#5=SI_UNIT(" + unit + ",.METRE.);\n" + entity;
    CadMesh mesh;
    QVERIFY(readStepData(data, mesh));
    if (text.isEmpty()) {
        QVERIFY(mesh.annotations.isEmpty());
        // Without an annotation there is nothing to index below.
        return;
    }
    // Exactly one: the partials of a complex tolerance, and the measure it refers to, must not
    // make annotations of their own.
    QCOMPARE(mesh.annotations.size(), 1);
    QCOMPARE(mesh.annotations[0].text, text);
    // No item of the tolerance was drawn: it stands at the centre of the points.
    QCOMPARE(mesh.annotations[0].x, 1.0f);
    QCOMPARE(mesh.annotations[0].z, 3.0f);
}

// Anchored on the drawn item when a GEOMETRIC_ITEM_SPECIFIC_USAGE names it; 500 at most; none
// in a file that drew nothing.
void TestStepReader::pmiCapAndAnchors()
{
    // Usage #5 ties the aspect #4 to the point #2 at x = 10. The centre of the two points is at x
    // = 5, so an annotation at 10 shows that the item was used and not the fallback.
    QByteArray data = "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(10.,0.,0.));\n"
                      "#3=SHAPE_REPRESENTATION('',(#1,#2),$);\n#4=SHAPE_ASPECT('','',$,.F.);\n"
                      "#5=GEOMETRIC_ITEM_SPECIFIC_USAGE('','',#4,#3,#2);\n";
    // Six hundred tolerances on the same aspect, one hundred more than are kept. The file names no
    // unit, so the texts fall back to mm.
    for (int i = 0; i < 600; ++i) data += "#" + QByteArray::number(100 + i) + "=FLATNESS_TOLERANCE('','',0.01,#4);\n";
    CadMesh mesh;
    QVERIFY(readStepData(data, mesh));
    QCOMPARE(mesh.annotations.size(), 500);
    QCOMPARE(mesh.annotations[0].x, 10.0f);
    QCOMPARE(mesh.annotations[0].text, QStringLiteral("flatness 0.01 mm"));

    CadMesh empty;
    QVERIFY(readStepData("#1=PRODUCT('a','b','',());\n#2=GEOMETRIC_TOLERANCE('','',0.1,$);\n", empty));
    QVERIFY(empty.annotations.isEmpty());
}

void TestStepReader::expansionBounded_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("fails");
    // Each level maps the level below 40 times, each turned about another axis than the level
    // below (so that no two paths end at the same placement); depth stops at 12, the budget far
    // earlier.
    Builder fan;
    // One placement serves as the origin of every map in this fan, so the differences between
    // paths come only from the placements of the mapped items.
    const int origin = fan.placement(0, 0, 0);
    QList<int> turnedAboutZ, turnedAboutX;
    // The angles run from 0.1 to 4.0 radians, less than a full turn, so the forty placements of
    // each list are all different.
    for (int k = 0; k < 40; ++k) {
        const double a = 0.1 * (k + 1);
        turnedAboutZ << fan.placement(1, 0, 0, fan.direction(0, 0, 1), fan.direction(std::cos(a), std::sin(a), 0));
        turnedAboutX << fan.placement(0, 1, 0, fan.direction(0, -std::sin(a), std::cos(a)), fan.direction(1, 0, 0));
    }
    // Holds the representation built last. Each pass of the loop maps it forty times inside a new
    // one and puts that in its place, so the text grows by 42 instances per level while the number
    // of paths grows fortyfold.
    int below = fan.add("SHAPE_REPRESENTATION('',(" + Builder::r(fan.point(1, 1, 1)) + "),$)");
    for (int level = 0; level < 12; ++level) {
        const int map = fan.add("REPRESENTATION_MAP(" + Builder::r(origin) + "," + Builder::r(below) + ")");
        QList<int> items;
        for (int k = 0; k < 40; ++k)
            items << fan.add("MAPPED_ITEM(''," + Builder::r(map) + "," +
                             Builder::r(level % 2 ? turnedAboutX[k] : turnedAboutZ[k]) + ")");
        below = fan.add("SHAPE_REPRESENTATION(''," + Builder::refs(items) + ",$)");
    }
    QTest::newRow("mapped fan-out") << fan.text << true;
    // The same fan-out with every map at one placement is one point, placed once.
    Builder same;
    const int at = same.placement(0, 0, 0);
    below = same.add("SHAPE_REPRESENTATION('',(" + Builder::r(same.point(1, 1, 1)) + "),$)");
    for (int level = 0; level < 12; ++level) {
        const int map = same.add("REPRESENTATION_MAP(" + Builder::r(at) + "," + Builder::r(below) + ")");
        QList<int> items;
        // Map origin and target are the same placement, so each of the forty items leaves the
        // point where it was. Without recognising the repeats, the 40^12 paths would run into the
        // budget here too.
        for (int k = 0; k < 40; ++k) items << same.add("MAPPED_ITEM(''," + Builder::r(map) + "," + Builder::r(at) + ")");
        below = same.add("SHAPE_REPRESENTATION(''," + Builder::refs(items) + ",$)");
    }
    QTest::newRow("mapped fan-out at one placement") << same.text << false;
    // A representation that maps itself is drawn once.
    QTest::newRow("self-mapping") << QByteArray("#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=AXIS2_PLACEMENT_3D('',#1,$,$);\n"
                                                "#3=SHAPE_REPRESENTATION('',(#1,#5,#5),$);\n#4=REPRESENTATION_MAP(#2,#3);\n"
                                                "#5=MAPPED_ITEM('',#4,#2);\n#6=SHAPE_REPRESENTATION('',(#5),$);\n")
                                  << false;
    // The shell names itself as the shell it wraps. Reading has to end and still succeed, although
    // there is no face to draw.
    QTest::newRow("shell wrapping itself")
        << QByteArray("#1=ORIENTED_CLOSED_SHELL('',*,#1,.T.);\n#2=MANIFOLD_SOLID_BREP('',#1);\n"
                      "#3=SHAPE_REPRESENTATION('',(#2),$);\n")
        << false;
}

void TestStepReader::expansionBounded()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, fails);
    StepReadLimits limits;
    // Forty ways per level make 64000 paths after three levels and 2560000 after four, so the fan
    // with turned placements passes both budgets long before its twelfth level.
    limits.vertexBudget = 100000;
    limits.visitBudget = 1000000;
    CadMesh mesh;
    mesh.points = {5, 5, 5};
    QString error;
    QCOMPARE(readStepData(data, mesh, &error, limits), !fails);
    if (fails) {
        QVERIFY(error.startsWith(QStringLiteral("The STEP model expands beyond")));
        QCOMPARE(mesh.points, QVector<float>({5, 5, 5}));
    } else {
        // Nine values are three points. The rows that succeed may draw a point directly and
        // through a map, but not once per path.
        QVERIFY(mesh.points.size() <= 9);
    }
}

void TestStepReader::dispatcherReadsStepSuffixes()
{
    QTemporaryDir dir;
    // Lower, upper and mixed case must all lead to the STEP reader, also on file systems that tell
    // them apart.
    for (const char* name : {"part.stp", "part.STEP", "part.Step"}) {
        const QString path = dir.filePath(QLatin1String(name));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // No representation names the point, so it reaches the mesh through the fallback for bare
        // points. The closing line of the exchange file is left out and is not needed.
        f.write("ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=CARTESIAN_POINT('',(1.,2.,3.));\nENDSEC;\n");
        // Closing writes out what is still buffered; without it loadCad could open a file that is
        // still empty.
        f.close();
        CadMesh mesh;
        QString error;
        QVERIFY2(loadCad(path, mesh, &error), qPrintable(error));
        QCOMPARE(mesh.points, QVector<float>({1, 2, 3}));
    }
}

QTEST_GUILESS_MAIN(TestStepReader)
#include "tst_step_reader.moc"
