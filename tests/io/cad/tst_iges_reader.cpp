// The IGES reader: records and sections, the tokenizer, the global section and its unit,
// transforms, colours and curves.
#include "IgesFixture.h"
#include "common/LimitedChild.h"
#include "io/cad/CadLoader.h"
#include "io/cad/CadTransformOps.h"
#include "io/cad/IgesCurves.h"
#include "io/cad/IgesModel.h"
#include "io/cad/IgesReader.h"

#include <QTemporaryDir>
#include <QtTest/QtTest>

using igesfixture::Entity;
// Lets an Entity travel in a QVariant, which the test tables need for their Entity columns. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(igesfixture::Entity)

class TestIgesReader : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs the slots by name: a slot ending in _data fills a table, and the slot without
    // the suffix then runs once per row.
    void tokenizer_data();
    void tokenizer();
    void globalSection_data();
    void globalSection();
    void recordLayout_data();
    void recordLayout();
    void notAnIgesFile_data();
    void notAnIgesFile();
    void parameterDataBoundedByItsLines();
    void transformChains_data();
    void transformChains();
    void colours_data();
    void colours();
    void arcs_data();
    void arcs();
    void compositeCurves_data();
    void compositeCurves();
    void bsplineCurves_data();
    void bsplineCurves();
    void directoryStatus_data();
    void directoryStatus();
    void parameterSpaceNotDrawn_data();
    void parameterSpaceNotDrawn();
    void nonFiniteRefused_data();
    void nonFiniteRefused();
    void refusalsCounted_data();
    void refusalsCounted();
    void millionKnotsWithinMemory();
    void dispatch();
};

namespace {

// "n:<value>", "s:<text>" or "d" (an empty field) per parameter.
QStringList describe(const IgesParameterList& list)
{
    QStringList out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const IgesParameter& p = list[i];
        // The flags are looked at before the value, so an empty or unreadable field shows as "d"
        // or "u" and cannot pass for a number. Ten significant digits print 110. as "110" and
        // 2.5d-1 as "0.25".
        if (p.isString) out << "s:" + list.text(i);
        else if (p.isDefault) out << "d";
        else if (p.unreadable) out << "u";
        else out << "n:" + QString::number(p.value, 'g', 10);
    }
    return out;
}

// Drops the reader's own result; callers judge the mesh alone. Tests that care about success or
// the error text call readIgesBytes themselves.
CadMesh read(const QVector<Entity>& entities, const QByteArray& global = igesfixture::defaultGlobal())
{
    CadMesh mesh;
    readIgesBytes(igesfixture::file(entities, global), mesh);
    return mesh;
}

// A segment is two points of three floats, so a curve of n points takes 6 * (n - 1) floats. An arc
// of 19 points counts as 18 segments.
int segments(const CadMesh& mesh) { return int(mesh.lineVertices.size() / 6); }

// Gives the first point of the first segment and the last point of the last one. With less than
// one segment the result is empty, which rows for refused curves expect as an empty list.
QVector<float> firstAndLast(const CadMesh& mesh)
{
    const auto& v = mesh.lineVertices;
    if (v.size() < 6) return {};
    return {v[0], v[1], v[2], v[v.size() - 3], v[v.size() - 2], v[v.size() - 1]};
}

// The transform is the directory key of a 124 entity, or 0 for none. Entry i in the entity list
// has key 2 * i + 1, so the second entry is 3. The numbers are printed with at most six
// significant digits; 1e39 becomes "1e+39", which the reader must accept as an exponent.
Entity line(double x0, double y0, double z0, double x1, double y1, double z1, int transform = 0)
{
    Entity e;
    e.type = 110;
    e.parameters = QStringLiteral("110,%1,%2,%3,%4,%5,%6;").arg(x0).arg(y0).arg(z0).arg(x1).arg(y1).arg(z1).toLatin1();
    e.transform = transform;
    return e;
}

// The type has to be given twice, as the argument for the directory entry and as the first number
// of the parameter text.
Entity entity(int type, const QByteArray& parameters, int transform = 0)
{
    Entity e;
    e.type = type;
    e.parameters = parameters;
    e.transform = transform;
    return e;
}

// The matrix is written row by row, each row of three followed by its offset: 1,0,0,x, then
// 0,1,0,y, then 0,0,1,z. The optional transform makes this matrix refer to a further one, which is
// how chains are built.
Entity translation(double x, double y, double z, int transform = 0)
{
    return entity(124, QStringLiteral("124,1,0,0,%1,0,1,0,%2,0,0,1,%3;").arg(x).arg(y).arg(z).toLatin1(), transform);
}

}  // namespace

void TestIgesReader::tokenizer_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("delimiters");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("numbers") << QByteArray("110,1.,2.5,-3,+4;") << QByteArray(",;")
                             << QStringList{"n:110", "n:1", "n:2.5", "n:-3", "n:4"};
    QTest::newRow("exponents E and D") << QByteArray("1.0D0,2.5d-1,1E+03,.5;") << QByteArray(",;")
                                       << QStringList{"n:1", "n:0.25", "n:1000", "n:0.5"};
    // 4H claims the next four characters whatever they are, so "a,;b" is one string and the scan
    // goes on after it.
    QTest::newRow("Hollerith holding delimiters") << QByteArray("4Ha,;b,5;") << QByteArray(",;")
                                                  << QStringList{"s:a,;b", "n:5"};
    // The empty field between two commas keeps its place, so 2. stays the third parameter. The
    // empty one just before the terminator adds nothing: three parameters, not four.
    QTest::newRow("empty field keeps the positions") << QByteArray("110,,2.,;") << QByteArray(",;")
                                                     << QStringList{"n:110", "d", "n:2"};
    QTest::newRow("ends at the terminator") << QByteArray("1,2;3,4;") << QByteArray(",;")
                                            << QStringList{"n:1", "n:2"};
    QTest::newRow("blanks around fields") << QByteArray("  1 ,  2 ; ") << QByteArray(",;")
                                          << QStringList{"n:1", "n:2"};
    // An unreadable field also keeps its place; dropping it would move every later coordinate by
    // one.
    QTest::newRow("text is unreadable") << QByteArray("1,abc,2;") << QByteArray(",;")
                                        << QStringList{"n:1", "u", "n:2"};
    QTest::newRow("NaN, two points, a sign alone") << QByteArray("NaN,1.5.5,-, 2 ;") << QByteArray(",;")
                                                   << QStringList{"u", "u", "u", "n:2"};
    // Too large and too small differ: 1.D309 is above the largest double, about 1.8e308, and is
    // unreadable, while 1E-999 underflows to a usable 0.
    QTest::newRow("beyond a double") << QByteArray("1.D309,-1E999,1E-999;") << QByteArray(",;")
                                     << QStringList{"u", "u", "n:0"};
    // The count promises ten characters but two are left, so the string stops at the end of the
    // data.
    QTest::newRow("Hollerith cut by the end") << QByteArray("10Hab") << QByteArray(",;") << QStringList{"s:ab"};
    // With / and # declared, the slash inside 3Hx/y is text, and the 5 after # is beyond the
    // record.
    QTest::newRow("declared delimiters") << QByteArray("1/2/3Hx/y/4#5") << QByteArray("/#")
                                         << QStringList{"n:1", "n:2", "s:x/y", "n:4"};
}

void TestIgesReader::tokenizer()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, delimiters);
    QFETCH(QStringList, expected);
    const std::string_view view(text.constData(), std::size_t(text.size()));
    // The view does not own its characters, so text must stay alive while the list is described.
    // The end npos leaves the scan bounded by the view alone.
    QCOMPARE(describe(parseIgesParameters(view, 0, std::string_view::npos, delimiters[0], delimiters[1]).list()),
             expected);
    // The end offset bounds the scan.
    QCOMPARE(describe(parseIgesParameters("1,2,3,4", 2, 5).list()), QStringList({"n:2", "n:3"}));
}

void TestIgesReader::globalSection_data()
{
    QTest::addColumn<QByteArray>("global");
    QTest::addColumn<double>("unitScale");
    QTest::addColumn<QString>("delimiters");
    // Holds parameters 3 to 13. Put behind the two delimiter fields, it makes whatever a row
    // appends start at the fourteenth, the unit flag, with the unit name next.
    const QByteArray head = "4Hsend,8Hfile.igs,4Hprog,3H1.0,32,38,6,308,15,4Hpart,1.,";
    // The first field, 1H, followed by a comma, names the comma itself; only the comma after that
    // one separates. The scale is in millimetres per file unit, hence 1.0 here.
    QTest::newRow("Hollerith delimiters, millimetre") << "1H,,1H;," + head + "2,2HMM,1,0.01;" << 1.0 << ",;";
    QTest::newRow("Hollerith delimiters, inch") << "1H,,1H;," + head + "1,4HINCH,1,0.01;" << 25.4 << ",;";
    // Omitted delimiters are empty fields: the unit flag stays the fourteenth parameter.
    QTest::newRow("defaulted delimiters") << ",," + head + "6,1HM,1,0.01;" << 1000.0 << ",;";
    // Thirteen empty fields come before the flag 4, and a foot is 12 x 25.4 = 304.8 mm.
    QTest::newRow("empty fields before the unit") << QByteArray(",,,,,,,,,,,,,4,2HFT;") << 304.8 << ",;";
    // The comma in 8Hfile,igs is ordinary text here twice over: it lies inside a counted string
    // and is not the declared delimiter.
    QTest::newRow("declared delimiters") << QByteArray("1H//1H#/4Hsend/8Hfile,igs/4Hprog/3H1.0/32/38/6/308/15/"
                                                       "4Hpart/1./10/2HCM/1/0.01#")
                                         << 10.0 << "/#";
    // Flag 3 hands the choice to the name in the next field, so IN gives 25.4. The next row shows
    // that a name not recognised falls back to 1.0, not to the inch.
    QTest::newRow("flag 3 names the unit") << ",," + head + "3,2HIN,1;" << 25.4 << ",;";
    QTest::newRow("flag 3 with a name not known") << ",," + head + "3,4HFOOT,1;" << 1.0 << ",;";
    QTest::newRow("flag 0, no name: the default inch") << ",," + head + "0,,1;" << 25.4 << ",;";
    QTest::newRow("flag 0 with a known name") << ",," + head + "0,2HMM,1;" << 1.0 << ",;";
    // Here the fourteenth field is present but empty, which means an inch. Compare the row without
    // a fourteenth parameter, where the list stops at thirteen and the scale stays 1.0.
    QTest::newRow("defaulted flag") << ",," + head + ",,1;" << 25.4 << ",;";
    QTest::newRow("mil") << ",," + head + "8,3HMIL;" << 0.0254 << ",;";
    QTest::newRow("microinch") << ",," + head + "11,3HUIN;" << 0.0000254 << ",;";
    QTest::newRow("no fourteenth parameter") << ",," + head + ";" << 1.0 << ",;";
    // With no text at all the delimiters still come out as comma and semicolon, so the parameter
    // data can be split.
    QTest::newRow("no global section") << QByteArray() << 1.0 << ",;";
}

void TestIgesReader::globalSection()
{
    QFETCH(QByteArray, global);
    QFETCH(double, unitScale);
    QFETCH(QString, delimiters);
    const IgesGlobalSection g = parseIgesGlobalSection(std::string_view(global.constData(), std::size_t(global.size())));
    // QCOMPARE allows doubles a small relative difference, so the tiny microinch scale needs no
    // tolerance of its own.
    QCOMPARE(g.unitScale, unitScale);
    QCOMPARE(QString(QChar(g.parameterDelimiter)) + QChar(g.recordDelimiter), delimiters);
    // Through a whole file, the global section wrapped over several G records.
    QCOMPARE(read({line(0, 0, 0, 1, 0, 0)}, global).unitScale, unitScale);
}

void TestIgesReader::recordLayout_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVector<float>>("lineVertices");
    const QByteArray lf = igesfixture::file({line(1, 2, 3, 4, 5, 6)});
    QTest::newRow("LF") << lf << QVector<float>{1, 2, 3, 4, 5, 6};
    QByteArray crlf = lf;
    // Each variant is made from the same LF bytes, so the rows differ only in how records are
    // separated.
    crlf.replace("\n", "\r\n");
    QTest::newRow("CR LF") << crlf << QVector<float>{1, 2, 3, 4, 5, 6};
    QByteArray cr = lf;
    cr.replace("\n", "\r");
    QTest::newRow("CR alone") << cr << QVector<float>{1, 2, 3, 4, 5, 6};
    // 80-column records back to back, without line breaks, or with one at the end only.
    QByteArray oneLine = lf;
    // Without breaks, the fixed width of 80 is the only thing that tells one record from the next.
    oneLine.replace("\n", "");
    QTest::newRow("one line of records") << oneLine << QVector<float>{1, 2, 3, 4, 5, 6};
    // The single line feed at the end must not make the reader take the whole file for one long
    // record.
    QTest::newRow("one line of records and a line feed") << oneLine + "\n" << QVector<float>{1, 2, 3, 4, 5, 6};
    // A 126 over three P lines: the back pointers in columns 65-72 are not data.
    QTest::newRow("B-spline over several P lines")
        << igesfixture::file({entity(126, "126,1,1,0,0,1,0,0.,0.,1.,1.,1.,1.,0.,0.,0.,"
                                          "                                                  "
                                          "8.,0.,0.,0.,1.,0.,0.,1.;")})
        << QVector<float>{0, 0, 0, 8, 0, 0};
    // The second entry has key 3.
    QTest::newRow("matrix as the second entry") << igesfixture::file({line(0, 0, 0, 1, 0, 0, 3), translation(0, 0, 5)})
                                                << QVector<float>{0, 0, 5, 1, 0, 5};
}

void TestIgesReader::recordLayout()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QVector<float>, lineVertices);
    CadMesh mesh;
    QVERIFY(readIgesBytes(bytes, mesh));
    QCOMPARE(firstAndLast(mesh), lineVertices);
}

void TestIgesReader::notAnIgesFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray lf = igesfixture::file({line(1, 2, 3, 4, 5, 6)});
    QByteArray shortLines;
    // Keeping 72 columns cuts off the section letter in column 73 and the sequence number after
    // it, so no record can be assigned to a section.
    for (const QByteArray& l : lf.split('\n')) shortLines += l.left(72) + "\n";
    QTest::newRow("lines shorter than 73 characters") << shortLines;
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("text") << QByteArray("solid cube\n  facet normal 0 0 1\nendsolid\n");
    // Longer than 80 columns, so it could be cut into records by width; the x in column 73 is
    // still no section letter.
    QTest::newRow("a long line of junk") << QByteArray(4000, 'x');
    // Letters in column 73 without sequence numbers after them.
    QTest::newRow("no sequence numbers") << QByteArray(72, ' ') + "Dxxxxxxx\n" + QByteArray(72, ' ') + "P\n";
}

void TestIgesReader::notAnIgesFile()
{
    QFETCH(QByteArray, bytes);
    CadMesh mesh;
    // Filled beforehand to show that a refused read leaves the caller's mesh as it was.
    mesh.points = {1, 2, 3};
    QString error;
    QVERIFY(!readIgesBytes(bytes, mesh, &error));
    QCOMPARE(error, QStringLiteral("Not an IGES file"));
    QCOMPARE(mesh.points, QVector<float>({1, 2, 3}));
}

void TestIgesReader::parameterDataBoundedByItsLines()
{
    // Records without their terminator: each entity's data ends with its own line count, or
    // where the next entity's data begins when the count is missing.
    Entity a = entity(110, "110,1,2,3,4,5,6");
    Entity b = entity(110, "110,7,8,9,10,11,12,");
    // A count of 0 stands for the missing one, so b's end has to come from where c's data starts.
    b.lineCount = 0;
    Entity c = line(0, 0, 0, 0, 0, 1);
    const IgesModel model = buildIgesModel(igesfixture::file({a, b, c}));
    QCOMPARE(model.parameters(1)->size(), std::size_t(7));
    // Seven, not eight: b's trailing comma opens a last field that is empty, and the end of the
    // data drops it.
    QCOMPARE(model.parameters(3)->size(), std::size_t(7));
    QCOMPARE(describe(*model.parameters(5)), QStringList({"n:110", "n:0", "n:0", "n:0", "n:0", "n:0", "n:1"}));
    // Three entities use keys 1, 3 and 5; a key past them gives a null pointer, which callers can
    // test for.
    QCOMPARE(model.parameters(7), nullptr);

    // Many unterminated records read in one pass: a file of 20,000 of them yields every line.
    QVector<Entity> many(20000, a);
    CadMesh mesh;
    QVERIFY(readIgesBytes(igesfixture::file(many), mesh));
    // The first check proves each record stops at its own end; this one proves that none is lost
    // or merged when thousands follow each other.
    QCOMPARE(segments(mesh), 20000);
}

void TestIgesReader::transformChains_data()
{
    QTest::addColumn<int>("chain");
    QTest::addColumn<int>("lastRefersTo");  // the last matrix's own transform pointer
    QTest::addColumn<float>("x");           // NaN: the line is not drawn
    // A number could be a real offset, so NaN marks the rows where the line is refused.
    const float none = std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("one matrix") << 1 << 0 << 1.0f;
    QTest::newRow("nine matrices") << 9 << 0 << 9.0f;
    // Every matrix adds 1 to x, so the expected x equals the chain's length and a chain cut short
    // would show at once.
    QTest::newRow("twelve matrices, all applied") << 12 << 0 << 12.0f;
    // Key 3 is the first matrix itself. Such a self-reference ends the chain and the matrix
    // applies once, unlike the longer loops below, which refuse the line.
    QTest::newRow("a matrix that refers to itself") << 1 << 3 << 1.0f;
    QTest::newRow("a chain that loops") << 4 << 3 << none;
    // The matrices have keys 3, 5, 7 and 9, and the last points to 5. The loop never returns to 3,
    // so watching for the first key alone would not detect it.
    QTest::newRow("a chain that loops past its start") << 4 << 5 << none;
    QTest::newRow("a chain that points past the file") << 3 << 99 << none;
    // Key 1 is the line itself, no 124.
    QTest::newRow("a chain that reaches another entity") << 3 << 1 << none;
}

void TestIgesReader::transformChains()
{
    QFETCH(int, chain);
    QFETCH(int, lastRefersTo);
    QFETCH(float, x);
    // Entry 0 is the line; entries 1..chain (keys 3, 5, ...) are translations by +1 in x, each
    // referring to the next.
    QVector<Entity> entities{line(0, 0, 0, 0, 1, 0, 3)};
    // Matrix k has key 2 * k + 1, so it refers to 2 * (k + 1) + 1: the first one, key 3, points to
    // 5. The last takes its pointer from the row.
    for (int k = 1; k <= chain; ++k) entities << translation(1, 0, 0, k < chain ? 2 * (k + 1) + 1 : lastRefersTo);
    const CadMesh mesh = read(entities);
    // NaN compares unequal even to itself, so the row has to be recognised with isnan.
    if (std::isnan(x)) {
        QVERIFY(mesh.lineVertices.isEmpty());
        // The line is counted once; the matrices of the broken chain do not add to the count.
        QCOMPARE(mesh.unreadableCount, 1);
    } else {
        QCOMPARE(firstAndLast(mesh), QVector<float>({x, 0, 0, x, 1, 0}));
        QCOMPARE(mesh.unreadableCount, 0);
    }
}

void TestIgesReader::colours_data()
{
    // A positive number selects a fixed colour, a negative one points to the directory entry with
    // that key, and 0 sets none.
    QTest::addColumn<int>("colour");
    QTest::addColumn<QVector<int>>("rgb");
    // Entry 1 (key 3) is a 314 of 100, 50, 0 percent.
    QTest::newRow("no colour anywhere") << 0 << QVector<int>{};
    QTest::newRow("red") << 2 << QVector<int>{255, 0, 0};
    QTest::newRow("white") << 8 << QVector<int>{255, 255, 255};
    // 50 x 2.55 falls just below 127.5 in double precision.
    QTest::newRow("colour entity") << -3 << QVector<int>{255, 127, 0};
    // A 314 does sit at key 3 in this file; without the minus sign the number must not be followed
    // there.
    QTest::newRow("3 is green, whatever key 3 holds") << 3 << QVector<int>{0, 255, 0};
    // The four entities end at key 7, so key 9 finds nothing and the line gets the same grey as
    // one without a colour.
    QTest::newRow("pointer to nothing") << -9 << QVector<int>{200, 200, 200};
}

void TestIgesReader::colours()
{
    QFETCH(int, colour);
    QFETCH(QVector<int>, rgb);
    Entity coloured = line(0, 0, 0, 1, 0, 0);
    coloured.colour = colour;
    const CadMesh mesh = read({coloured, entity(314, "314,100.,50.,0.;"), line(0, 0, 0, 0, 1, 0),
                               entity(116, "116,1.,2.,3.;")});
    if (rgb.isEmpty()) {
        // With no colour anywhere the colour arrays stay empty; they are not filled with grey.
        QVERIFY(mesh.lineColors.isEmpty() && mesh.pointColors.isEmpty());
        return;
    }
    // Every vertex is coloured once one entity has a colour; the others take 200, 200, 200.
    QCOMPARE(mesh.lineColors.size(), mesh.lineVertices.size());
    QCOMPARE(mesh.pointColors, QVector<std::uint8_t>({200, 200, 200}));
    for (int v = 0; v < 2; ++v)
        for (int c = 0; c < 3; ++c) QCOMPARE(int(mesh.lineColors[3 * v + c]), rgb[c]);
    // Colours take three bytes per vertex, so index 6 is the third vertex, the start of the second
    // line, which has no colour of its own.
    QCOMPARE(int(mesh.lineColors[6]), 200);
}

void TestIgesReader::arcs_data()
{
    QTest::addColumn<QByteArray>("parameters");
    QTest::addColumn<int>("segments");
    QTest::addColumn<QVector<float>>("ends");
    // The numbers are z, the centre, the start and the end. Start and end coincide at (1, 0),
    // which means a whole turn and not an empty arc. 72 segments make 5 degrees each.
    QTest::newRow("full circle") << QByteArray("100,2.,0.,0.,1.,0.,1.,0.;") << 72 << QVector<float>{1, 0, 2, 1, 0, 2};
    QTest::newRow("quarter counter-clockwise") << QByteArray("100,0.,0.,0.,1.,0.,0.,1.;") << 18
                                               << QVector<float>{1, 0, 0, 0, 1, 0};
    // Counter-clockwise from (0, 1) to (1, 0) is the long way round: 270 / 5 = 54 segments, where
    // a clockwise reading would give 18.
    QTest::newRow("three quarters") << QByteArray("100,0.,0.,0.,0.,1.,1.,0.;") << 54 << QVector<float>{0, 1, 0, 1, 0, 0};
    QTest::newRow("radius below 1e-9") << QByteArray("100,0.,0.,0.,1e-10,0.,0.,1e-10;") << 0 << QVector<float>{};
}

void TestIgesReader::arcs()
{
    QFETCH(QByteArray, parameters);
    QFETCH(int, segments);
    QFETCH(QVector<float>, ends);
    const CadMesh mesh = read({entity(100, parameters)});
    // The fetched column hides the helper of the same name, so the helper is called through the
    // global scope. The same holds in the later tests with a segments column.
    QCOMPARE(::segments(mesh), segments);
    const QVector<float> got = firstAndLast(mesh);
    QCOMPARE(got.size(), ends.size());
    for (int i = 0; i < ends.size(); ++i) QVERIFY2(std::fabs(got[i] - ends[i]) < 1e-6f, qPrintable(QString::number(i)));
    // Counter-clockwise: the second vertex lies left of the first radius.
    if (segments == 18) QVERIFY(mesh.lineVertices[4] > 0.0f);
}

void TestIgesReader::compositeCurves_data()
{
    QTest::addColumn<QVector<Entity>>("entities");
    QTest::addColumn<int>("compositeKey");
    // A value of -1 means that no exact number is expected and that just the upper bound is
    // checked.
    QTest::addColumn<int>("points");
    QTest::addColumn<QVector<float>>("ends");
    // A line and a quarter arc sharing the joint (1, 0, 0): 2 + 19 - 1 points.
    QTest::newRow("joint once") << QVector<Entity>{entity(102, "102,2,3,5;"), line(0, 0, 0, 1, 0, 0),
                                                   entity(100, "100,0.,1.,1.,1.,0.,2.,1.;")}
                                << 1 << 20 << QVector<float>{0, 0, 0, 2, 1, 0};
    // The member's own matrix applies first, then the composite's.
    QTest::newRow("member transforms") << QVector<Entity>{entity(102, "102,2,3,5;", 9), line(0, 0, 0, 1, 0, 0),
                                                          line(1, 0, 0, 1, 1, 0, 7), translation(0, 0, 2),
                                                          translation(10, 0, 0)}
                                       << 1 << 3 << QVector<float>{10, 0, 0, 11, 1, 2};
    // Key 1 is the composite, so following its second member would never end. It is passed over,
    // and the line's two points remain.
    QTest::newRow("member that is the composite itself") << QVector<Entity>{entity(102, "102,2,3,1;"),
                                                                             line(0, 0, 0, 1, 0, 0)}
                                                         << 1 << 2 << QVector<float>{0, 0, 0, 1, 0, 0};
    // The loop runs through a second composite: key 1 lists 5, and 5 lists 1. The line at key 3 is
    // still drawn once.
    QTest::newRow("two composites in a cycle") << QVector<Entity>{entity(102, "102,2,3,5;"), line(0, 0, 0, 1, 0, 0),
                                                                  entity(102, "102,1,1;")}
                                               << 1 << 2 << QVector<float>{0, 0, 0, 1, 0, 0};
    // The stated count is no guide to the list's real length. Reading stops after the one member
    // present, and nothing may be sized from the count.
    QTest::newRow("member count beyond the list") << QVector<Entity>{entity(102, "102,1000000000,3;"),
                                                                      line(0, 0, 0, 1, 0, 0)}
                                                  << 1 << 2 << QVector<float>{0, 0, 0, 1, 0, 0};
    // Composites of composites, each holding its child 64 times, ten levels deep: depth and the
    // work per curve are bounded.
    QVector<Entity> deep;
    for (int level = 0; level < 10; ++level) {
        QByteArray p = "102,64";
        // Each level names the next entry 64 times; the last names key 21, the line. Followed in
        // full, that would be 64 to the tenth power, or 2 to the sixtieth, copies of one line.
        for (int k = 0; k < 64; ++k) p += "," + QByteArray::number(2 * (level + 1) + 1);
        deep << entity(102, p + ";");
    }
    deep << line(0, 0, 0, 1, 0, 0);
    QTest::newRow("deep and wide nesting") << deep << 1 << -1 << QVector<float>{};
}

void TestIgesReader::compositeCurves()
{
    QFETCH(QVector<Entity>, entities);
    QFETCH(int, compositeKey);
    QFETCH(int, points);
    QFETCH(QVector<float>, ends);
    const QByteArray bytes = igesfixture::file(entities);
    const IgesModel model = buildIgesModel(bytes);
    CadPolyline curve = tessellateIgesCurve(model, compositeKey, 0);
    // The tessellated points already include the members' own matrices but not the composite's. In
    // the member transforms row, (1, 1, 0) comes back as (1, 1, 2), and this matrix moves it to
    // (11, 1, 2).
    const CadTransform t = igesEntityTransform(model, compositeKey);
    if (points >= 0) QCOMPARE(int(curve.size()), points);
    else QVERIFY(curve.size() <= std::size_t(1) << 20);
    if (!ends.isEmpty()) {
        const CadVec3 a = applyTransform(t, curve.front()), b = applyTransform(t, curve.back());
        const QVector<float> got{a.x, a.y, a.z, b.x, b.y, b.z};
        for (int i = 0; i < 6; ++i) QVERIFY2(std::fabs(got[i] - ends[i]) < 1e-6f, qPrintable(QString::number(i)));
    }
    CadMesh mesh;
    // However the curve turned out, the file as a whole must still read: a cycle or a runaway
    // count is no reason to refuse it.
    QVERIFY(readIgesBytes(bytes, mesh));
}

void TestIgesReader::bsplineCurves_data()
{
    QTest::addColumn<QByteArray>("parameters");
    QTest::addColumn<int>("segments");
    QTest::addColumn<QVector<float>>("ends");
    // Four control points (3 + 1) of degree 3, four flags, 3 + 3 + 2 = 8 knots, 4 weights, 4
    // points and the range 0 to 1. The rows below follow this order.
    const QByteArray cubic = "126,3,3,0,0,1,0,0,0,0,0,1,1,1,1,1,1,1,1,0,0,0,1,2,0,2,2,0,3,0,0,0,1;";
    QTest::newRow("clamped cubic") << cubic << 64 << QVector<float>{0, 0, 0, 3, 0, 0};
    // The line runs from x = 0 to 4 over knots 0 to 1, so the range 0.25 to 0.75 keeps x = 1 to 3.
    QTest::newRow("sub-range") << QByteArray("126,1,1,0,0,1,0,0,0,1,1,1,1,0,0,0,4,0,0,0.25,0.75;") << 64
                               << QVector<float>{1, 0, 0, 3, 0, 0};
    // The start of -5 is moved up to the first knot, giving x = 0; the end of 0.5 lies inside and
    // gives x = 2.
    QTest::newRow("range beyond the knots is clamped")
        << QByteArray("126,1,1,0,0,1,0,0,0,1,1,1,1,0,0,0,4,0,0,-5,0.5;") << 64 << QVector<float>{0, 0, 0, 2, 0, 0};
    // The middle weight is the cosine of 45 degrees, which makes a degree 2 curve follow the
    // circle exactly.
    QTest::newRow("rational quarter circle")
        << QByteArray("126,2,2,0,0,0,0,0,0,0,1,1,1,1,0.7071067811865476,1,1,0,0,1,1,0,0,1,0,0,1;") << 64
        << QVector<float>{1, 0, 0, 0, 1, 0};
    QTest::newRow("degree 11") << QByteArray("126,11,11,0,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,1,1,1,1,1,1,1,1,1,1,1,1,"
                                             "1,1,1,1,1,1,1,1,1,1,1,1,0,0,0,1,0,0,2,0,0,3,0,0,4,0,0,5,0,0,6,0,0,"
                                             "7,0,0,8,0,0,9,0,0,10,0,0,11,0,0,0,1;")
                               << 0 << QVector<float>{};
    // The first count is the highest index, so 100000 means 100001 points. The list is far shorter
    // than that as well.
    QTest::newRow("more than 100000 control points") << QByteArray("126,100000,1,0,0,1,0,0,0,1,1;") << 0
                                                     << QVector<float>{};
    // Degree 3 with 2 control points: refused rather than read with the fields shifted.
    QTest::newRow("K below M") << QByteArray("126,1,3,0,0,1,0,0,0,0,0,1,1,1,1,1,1,0,0,0,1,0,0,0,1;") << 0
                               << QVector<float>{};
    // The knots read 0, 1, 0, 1; they may repeat but must not go down.
    QTest::newRow("decreasing knots") << QByteArray("126,1,1,0,0,1,0,0,1,0,1,1,1,0,0,0,1,0,0,0,1;") << 0
                                      << QVector<float>{};
    // All four knots are 0, so there is no parameter interval to sample.
    QTest::newRow("empty knot domain") << QByteArray("126,1,1,0,0,1,0,0,0,0,0,1,1,0,0,0,1,0,0,0,1;") << 0
                                       << QVector<float>{};
    QTest::newRow("zero weight") << QByteArray("126,1,1,0,0,1,0,0,0,1,1,1,0,0,0,0,1,0,0,0,1;") << 0
                                 << QVector<float>{};
    QTest::newRow("negative weight") << QByteArray("126,1,1,0,0,1,0,0,0,1,1,-1,1,0,0,0,1,0,0,0,1;") << 0
                                     << QVector<float>{};
    QTest::newRow("too few tokens") << QByteArray("126,1,1,0,0,1,0,0,0,1,1,1,1,0,0,0,1,0;") << 0 << QVector<float>{};
}

void TestIgesReader::bsplineCurves()
{
    QFETCH(QByteArray, parameters);
    QFETCH(int, segments);
    QFETCH(QVector<float>, ends);
    const CadMesh mesh = read({entity(126, parameters)});
    QCOMPARE(::segments(mesh), segments);
    const QVector<float> got = firstAndLast(mesh);
    QCOMPARE(got.size(), ends.size());
    for (int i = 0; i < ends.size(); ++i) QVERIFY2(std::fabs(got[i] - ends[i]) < 1e-5f, qPrintable(QString::number(i)));
    // Just the quarter circle has degree 2. Ends alone would not show that the weights are used:
    // without them the middle of the curve is (0.75, 0.75), at a radius of about 1.06.
    if (parameters.startsWith("126,2,2")) {
        // On the unit circle all along.
        for (qsizetype v = 0; v < mesh.lineVertices.size(); v += 3)
            QVERIFY(std::fabs(std::hypot(mesh.lineVertices[v], mesh.lineVertices[v + 1]) - 1.0) < 1e-6);
    }
}

void TestIgesReader::directoryStatus_data()
{
    QTest::addColumn<QVector<Entity>>("entities");
    QTest::addColumn<int>("segments");
    // Takes the entity by value, so a shared one such as visible can be passed without being
    // changed.
    auto with = [](Entity e, int blank, int subordinate, const QByteArray& status = {}) {
        e.blank = blank;
        e.subordinate = subordinate;
        e.status = status;
        return e;
    };
    const Entity visible = line(0, 0, 0, 10, 0, 0);
    // A blanked 1000 mm axis line must not stretch the model's box.
    QTest::newRow("blanked line") << QVector<Entity>{with(line(0, 0, 0, 1000, 0, 0), 1, 0), visible} << 1;
    // Entry 0 is a composite of the four lines after it.
    auto square = [&](int memberSwitch, const QByteArray& memberStatus = {}) {
        return QVector<Entity>{entity(102, "102,4,3,5,7,9;"), with(line(0, 0, 0, 1, 0, 0), 0, memberSwitch, memberStatus),
                               with(line(1, 0, 0, 1, 1, 0), 0, memberSwitch, memberStatus),
                               with(line(1, 1, 0, 0, 1, 0), 0, memberSwitch, memberStatus),
                               with(line(0, 1, 0, 0, 0, 0), 0, memberSwitch, memberStatus)};
    };
    // With the switch at 1 the lines belong to the composite and are not drawn again on their own:
    // 4 segments, not 8.
    QTest::newRow("composite of four dependent lines drawn once") << square(1) << 4;
    // The status text has blanks where leading zeros would be. Read as 00010000 in pairs it gives
    // blank 00 and subordinate 01, so the result matches the row above.
    QTest::newRow("status as a right-justified number") << square(0, "   10000") << 4;
    // Without status numbers every entity stands alone, as such files always read.
    QTest::newRow("members without status numbers") << square(0) << 8;
    // A composite draws its physically dependent members even when they are blanked; in a group,
    // as a later row shows, a blanked member stays hidden.
    QTest::newRow("blanked member drawn with its composite") << [&]() {
        QVector<Entity> e = square(1);
        e[1].blank = 1;
        return e;
    }() << 4;
    // A line marked dependent is left to its parent, so without one it does not appear and just
    // the visible line is drawn.
    QTest::newRow("dependent line without a parent") << QVector<Entity>{with(line(0, 0, 0, 5, 0, 0), 0, 1), visible}
                                                     << 1;
    // Entry 0 is a group (402 form 1) of the lines after it.
    Entity group = entity(402, "402,2,3,5;");
    group.form = 1;
    // The members carry 2, not 1: they belong to the group but can also stand alone, as the last
    // row shows.
    const QVector<Entity> grouped{group, with(line(0, 0, 0, 1, 0, 0), 0, 2), with(line(0, 0, 0, 0, 1, 0), 0, 2)};
    QTest::newRow("group draws its members once") << grouped << 2;
    QVector<Entity> hidden = grouped;
    hidden[0].blank = 1;
    // Neither line is blanked itself; the group's flag has to reach them.
    QTest::newRow("blanked group hides its members") << hidden << 0;
    QVector<Entity> oneHidden = grouped;
    oneHidden[2].blank = 1;
    QTest::newRow("blanked member of a group") << oneHidden << 1;
    QTest::newRow("logically dependent without a group") << QVector<Entity>{with(visible, 0, 2)} << 1;
}

void TestIgesReader::directoryStatus()
{
    QFETCH(QVector<Entity>, entities);
    QFETCH(int, segments);
    const CadMesh mesh = read(entities);
    QCOMPARE(::segments(mesh), segments);
    // Leaving out a blanked or dependent entity is intended and must not be reported as a failure
    // to read.
    QCOMPARE(mesh.unreadableCount, 0);
}

void TestIgesReader::parameterSpaceNotDrawn_data()
{
    QTest::addColumn<QVector<Entity>>("entities");
    QTest::addColumn<int>("segments");
    Entity flagged = line(0.5, 0.5, 0, 0.7, 0.5, 0);
    // The flag marks a curve given in a surface's own coordinates; drawn in space, it would be a
    // stray short line near the origin.
    flagged.useFlag = 5;
    QTest::newRow("use flag 05") << QVector<Entity>{flagged, line(0, 0, 0, 10, 0, 0)} << 1;
    // Entry 0 is a 142 whose parameter-space curve (key 3) is a composite of two lines and whose
    // model-space curve is key 9; none of them is flagged.
    QTest::newRow("a curve on surface's parameter-space curve")
        << QVector<Entity>{entity(142, "142,0,0,3,9,1;"), entity(102, "102,2,5,7;"), line(0, 0, 0, 1, 0, 0),
                           line(1, 0, 0, 1, 1, 0), line(0, 0, 0, 10, 0, 0)}
        << 1;
}

void TestIgesReader::parameterSpaceNotDrawn()
{
    QFETCH(QVector<Entity>, entities);
    QFETCH(int, segments);
    const CadMesh mesh = read(entities);
    QCOMPARE(::segments(mesh), segments);
    // The count alone could hide a mix-up, so this checks that the one segment is the model-space
    // line, ten units long.
    QCOMPARE(firstAndLast(mesh), QVector<float>({0, 0, 0, 10, 0, 0}));
}

void TestIgesReader::nonFiniteRefused_data()
{
    QTest::addColumn<Entity>("bad");
    // 1e39 is a valid double, but the mesh stores floats, which end near 3.4e38; the check has to
    // come after that conversion or allow for it.
    QTest::newRow("line beyond float range") << line(0, 0, 0, 1e39, 0, 0);
    QTest::newRow("line with an infinite number") << entity(110, "110,0,0,0,1E999,0,0;");
    QTest::newRow("point") << entity(116, "116,1E400,0,0;");
    QTest::newRow("arc") << entity(100, "100,0,0,0,1E39,0,0,1;");
    QTest::newRow("B-spline control point") << entity(126, "126,1,1,0,0,1,0,0,0,1,1,1,1,0,0,0,1E999,0,0,0,1;");
    // A matrix that takes the line beyond float range.
    QTest::newRow("transform") << line(0, 0, 0, 1, 0, 0, 5);
    // Unreadable numbers: the entity adds nothing, rather than a 0 or a prefix in their place.
    QTest::newRow("NaN") << entity(110, "110,0,0,0,NaN,0,0;");
    QTest::newRow("text") << entity(116, "116,abc,0,0;");
    QTest::newRow("two decimal points") << entity(110, "110,0,0,0,1.5.5,0,0;");
    QTest::newRow("overflow in D form") << entity(110, "110,0,0,0,1.D309,0,0;");
    QTest::newRow("unreadable knot") << entity(126, "126,1,1,0,0,1,0,0,0,x,1,1,1,0,0,0,1,0,0,0,1;");
}

void TestIgesReader::nonFiniteRefused()
{
    QFETCH(Entity, bad);
    // The huge matrix is always the third entry, key 5, but just the transform row refers to it.
    // The sound line between them must come through in every row.
    const CadMesh mesh = read({bad, line(0, 0, 0, 0, 1, 0), entity(124, "124,1E39,0,0,0,0,1E39,0,0,0,0,1E39,0;")});
    QCOMPARE(mesh.lineVertices, QVector<float>({0, 0, 0, 0, 1, 0}));
    QVERIFY(mesh.points.isEmpty());
    // One failure per row, even where the cause lies in the matrix: the count is of entities that
    // could not be drawn, not of bad numbers.
    QCOMPARE(mesh.unreadableCount, 1);
}

void TestIgesReader::refusalsCounted_data()
{
    QTest::addColumn<QVector<Entity>>("entities");
    QTest::addColumn<int>("segments");
    QTest::addColumn<int>("unreadable");
    const Entity ok = line(0, 0, 0, 1, 0, 0);
    QTest::newRow("all read") << QVector<Entity>{ok} << 1 << 0;
    QTest::newRow("B-spline of degree 11")
        << QVector<Entity>{ok, entity(126, "126,11,11,0,0,1,0" + QByteArray(",0").repeated(12) +
                                               QByteArray(",1").repeated(12) + ",1" + QByteArray(",0").repeated(47) + ";")}
        << 1 << 1;
    // Four points of degree 2 need 3 + 2 + 2 = 7 knots, and the list ends after two.
    QTest::newRow("B-spline shorter than its counts") << QVector<Entity>{ok, entity(126, "126,3,2,0,0,1,0,0,0;")} << 1 << 1;
    QTest::newRow("surface with 1002 control points along u")
        << QVector<Entity>{ok, entity(128, "128,1001,1,1,1,0,0,1,0,0" + QByteArray(",0").repeated(20) + ";")} << 1 << 1;
    // Entry 1 lists the line and a member past the file: drawn in part.
    QTest::newRow("composite member past the file") << QVector<Entity>{ok, entity(102, "102,2,1,99;")} << 2 << 1;
    // Composites nested one in the next around the line, each standing alone: the eight that
    // reach it within the depth bound draw it, the ninth and tenth are refused.
    QVector<Entity> nested{ok};
    for (int k = 1; k <= 10; ++k) nested << entity(102, "102,1," + QByteArray::number(2 * k - 1) + ";");
    QTest::newRow("composites nested ten deep") << nested << 1 + 8 << 2;
    // The group's member at key 1 is already drawn on its own and is not drawn twice; the missing
    // key 99 still counts as one.
    Entity group = entity(402, "402,2,1,99;");
    group.form = 1;
    QTest::newRow("group member past the file") << QVector<Entity>{ok, group} << 1 << 1;
    QTest::newRow("point without its coordinates") << QVector<Entity>{ok, entity(116, "116,1;")} << 1 << 1;
}

void TestIgesReader::refusalsCounted()
{
    QFETCH(QVector<Entity>, entities);
    QFETCH(int, segments);
    QFETCH(int, unreadable);
    const CadMesh mesh = read(entities);
    QCOMPARE(::segments(mesh), segments);
    QCOMPARE(mesh.unreadableCount, qint64(unreadable));
}

void TestIgesReader::millionKnotsWithinMemory()
{
    // A B-spline of a million control points (far past what the reader draws), some 30 MB of
    // text, beside a line. With 400 MB to spare it reads, the curve refused and counted, the
    // line drawn; with 16 MB it fails with its message. Neither ends the process.
    if (limitedchild::underAddressSanitizer()) QSKIP("an address-space limit cannot hold under AddressSanitizer");
    const int n = 1000000;
    // The count is the highest index, 999999, and the degree is 1, which calls for 999999 + 1 + 2
    // = n + 2 knots, as the loop below writes.
    QByteArray p = "126," + QByteArray::number(n - 1) + ",1,0,0,1,0";
    p.reserve(32 << 20);
    // i / n rises steadily, so the knots are in order and the curve is not turned away for its
    // knots.
    for (int i = 0; i < n + 2; ++i) p += "," + QByteArray::number(double(i) / n, 'f', 6);
    for (int i = 0; i < n; ++i) p += ",1.";
    for (int i = 0; i < n; ++i) p += ",0.25,0.25,0.25";
    p += ",0.,1.;";
    const QByteArray bytes = igesfixture::file({line(0, 0, 0, 1, 0, 0), entity(126, p)});
    // Makes sure that the input is large enough for the 16 MB case to mean anything.
    QVERIFY(bytes.size() > 30 << 20);
    // Success and failure both come back as one text, so that the parent can compare either with a
    // single expected string.
    const auto read = [&bytes]() {
        CadMesh mesh;
        QString error;
        if (!readIgesBytes(bytes, mesh, &error)) return error;
        return QStringLiteral("%1 segments, %2 not read").arg(mesh.lineVertices.size() / 6).arg(mesh.unreadableCount);
    };
    for (const auto& [spare, expected] : {std::pair<qint64, QString>{400, QStringLiteral("1 segments, 1 not read")},
                                          {16, QStringLiteral("Not enough memory to read the file")}}) {
        const limitedchild::Outcome out =
            limitedchild::run(RLIMIT_AS, limitedchild::addressSpaceInUse() + (spare << 20), read);
        if (!out.ran) QSKIP("no child process can be started here");
        // An error returned by the reader is fine here; a crash or an abort for lack of memory is
        // not.
        QVERIFY2(out.exited, "the read ended the process");
        QCOMPARE(out.text, expected);
    }
}

void TestIgesReader::dispatch()
{
    QTemporaryDir dir;
    const QByteArray bytes = igesfixture::file({line(0, 0, 0, 1, 0, 0)});
    // The extension alone varies, in length and in case, while the content stays the same, so a
    // failure points to how loadCad picks its reader.
    for (const QString& name : {QStringLiteral("a.IGES"), QStringLiteral("b.igs"), QStringLiteral("c.Iges")}) {
        QVERIFY(igesfixture::write(dir.filePath(name), bytes));
        CadMesh mesh;
        QString error;
        QVERIFY2(loadCad(dir.filePath(name), mesh, &error), qPrintable(error));
        QCOMPARE(segments(mesh), 1);
    }
    CadMesh mesh;
    // An unusual scale set beforehand shows whether a failed load overwrites the caller's mesh.
    mesh.unitScale = 3.0;
    QString error;
    QVERIFY(!loadCad(dir.filePath("missing.igs"), mesh, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(mesh.unitScale, 3.0);
}

QTEST_MAIN(TestIgesReader)
#include "tst_iges_reader.moc"
