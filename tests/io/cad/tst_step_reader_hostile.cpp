#include "StepMeshChecks.h"
#include "common/LimitedChild.h"
#include "common/SharedData.h"
#include "io/cad/StepReader.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest/QtTest>

// Damaged and hostile STEP input: every read ends with a sound mesh or a message, without
// unbounded work or memory.
class TestStepReaderHostile : public QObject {
    Q_OBJECT
private slots:
    void damagedSamples_data();
    void damagedSamples();
    void hostileInputs_data();
    void hostileInputs();
    void memoryRunsOutWithMessage_data();
    void memoryRunsOutWithMessage();
};

void TestStepReaderHostile::damagedSamples_data()
{
    QTest::addColumn<QString>("file");
    for (const char* f : {"base_interface_AP203.STEP", "bm2_ec_lever-A.stp", "bug32314_corrupted.stp", "bug32745_pmi1.stp",
                          "bug33638.stp", "trj6_as1-ec-214.stp"})
        QTest::newRow(f) << QString::fromLatin1(f);
}

// Each sample cut at eight points and with bytes flipped eight times over.
void TestStepReaderHostile::damagedSamples()
{
    QFETCH(QString, file);
    const QString rel = QStringLiteral("samples/step/") + file;
    VASTREL_REQUIRE_SHARED(rel);
    QFile f(testdata::sharedPath(rel));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    QRandomGenerator random(21);
    QList<QByteArray> variants;
    for (int i = 1; i <= 8; ++i) variants << whole.left(whole.size() * i / 9);
    for (int i = 0; i < 8; ++i) {
        QByteArray b = whole;
        for (int k = 0; k < 64; ++k) b[qsizetype(random.bounded(quint32(b.size())))] = char(random.bounded(256));
        variants << b;
    }
    for (const QByteArray& bytes : variants) {
        CadMesh mesh;
        QString error;
        if (readStepData(bytes, mesh, &error)) {
            const QString broken = steptest::brokenInvariant(mesh);
            QVERIFY2(broken.isEmpty(), qPrintable(broken));
        } else {
            QVERIFY(!error.isEmpty());
        }
    }
}

void TestStepReaderHostile::hostileInputs_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("reads");
    const int deep = 1000000;
    QByteArray shells;
    shells.reserve(deep * 40);
    for (int i = 1; i <= deep; ++i) shells += "#" + QByteArray::number(i) + "=ORIENTED_CLOSED_SHELL('',*,#" + QByteArray::number(i + 1) + ",.T.);\n";
    shells += "#0=MANIFOLD_SOLID_BREP('',#1);\n#2000000=SHAPE_REPRESENTATION('',(#0),$);\n";
    QTest::newRow("a million wrapped shells") << shells << true;

    QByteArray units = "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=SHAPE_REPRESENTATION('',(#1),#3);\n"
                       "#3=(GLOBAL_UNIT_ASSIGNED_CONTEXT((#10))REPRESENTATION_CONTEXT('',''));\n";
    // Unit, measure, unit, ...: a million references deep.
    units.reserve(deep * 45);
    for (int i = 0; i < deep / 2; ++i) {
        const QByteArray u = QByteArray::number(10 + 2 * i), m = QByteArray::number(11 + 2 * i), next = QByteArray::number(12 + 2 * i);
        units += "#" + u + "=(CONVERSION_BASED_UNIT('U',#" + m + ")LENGTH_UNIT()NAMED_UNIT(*));\n#" + m +
                 "=LENGTH_MEASURE_WITH_UNIT(LENGTH_MEASURE(2.),#" + next + ");\n";
    }
    QTest::newRow("units chained a million references deep") << units << true;

    QByteArray maps = "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=AXIS2_PLACEMENT_3D('',#1,$,$);\n";
    maps.reserve(deep * 60);
    for (int i = 0; i < deep / 4; ++i) {
        const int rep = 10 + 3 * i;
        maps += "#" + QByteArray::number(rep) + "=SHAPE_REPRESENTATION('',(#1,#" + QByteArray::number(rep + 2) + "),$);\n#" +
                QByteArray::number(rep + 1) + "=REPRESENTATION_MAP(#2,#" + QByteArray::number(rep + 3) + ");\n#" +
                QByteArray::number(rep + 2) + "=MAPPED_ITEM('',#" + QByteArray::number(rep + 1) + ",#2);\n";
    }
    QTest::newRow("a quarter million nested maps") << maps << true;

    QTest::newRow("two billion declared points")
        << QByteArray("#1=COORDINATES_LIST('',2000000000,((0.,0.,0.),(1.,0.,0.),(0.,1.,0.)));\n"
                      "#2=TRIANGULATED_SURFACE_SET('',#1,2000000000,(),(),((1,2,3),(1,2,2000000000)));\n"
                      "#3=TESSELLATED_SHAPE_REPRESENTATION('',(#2),$);\n")
        << true;

    // Forty children per level over six levels: four billion leaves.
    QByteArray tree = "#1=CARTESIAN_POINT('',(0.,0.,0.));\n";
    int id = 10;
    int below = id++;
    tree += "#" + QByteArray::number(below) + "=SHAPE_REPRESENTATION('',(#1),$);\n";
    auto add = [&](const QByteArray& body) {
        tree += "#" + QByteArray::number(id) + "=" + body + ";\n";
        return id++;
    };
    auto r = [](int i) { return "#" + QByteArray::number(i); };
    int belowDefinition = add("PRODUCT_DEFINITION('','',$,$)");
    add("SHAPE_DEFINITION_REPRESENTATION(" + r(add("PRODUCT_DEFINITION_SHAPE(''," + QByteArray("''") + "," + r(belowDefinition) + ")")) + "," + r(below) + ")");
    const int place = add("AXIS2_PLACEMENT_3D(''," + r(1) + ",$,$)");
    for (int level = 0; level < 6; ++level) {
        const int rep = add("SHAPE_REPRESENTATION('',(" + r(place) + "),$)");
        const int definition = add("PRODUCT_DEFINITION('','',$,$)");
        add("SHAPE_DEFINITION_REPRESENTATION(" + r(add("PRODUCT_DEFINITION_SHAPE('',''," + r(definition) + ")")) + "," + r(rep) + ")");
        for (int k = 0; k < 40; ++k) {
            const int usage = add("NEXT_ASSEMBLY_USAGE_OCCURRENCE('','',''," + r(definition) + "," + r(belowDefinition) + ",$)");
            const int transformation = add("ITEM_DEFINED_TRANSFORMATION(''," + QByteArray("''") + "," + r(place) + "," + r(place) + ")");
            const int rel = add("(REPRESENTATION_RELATIONSHIP(''," + QByteArray("''") + "," + r(below) + "," + r(rep) +
                                ")REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(" + r(transformation) + ")SHAPE_REPRESENTATION_RELATIONSHIP())");
            add("CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(" + r(rel) + "," + r(add("PRODUCT_DEFINITION_SHAPE('',''," + r(usage) + ")")) + ")");
        }
        below = rep;
        belowDefinition = definition;
    }
    QTest::newRow("assembly fan-out") << tree << false;
}

void TestStepReaderHostile::hostileInputs()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, reads);
    CadMesh mesh;
    QString error;
    QCOMPARE(readStepData(data, mesh, &error), reads);
    if (reads) {
        const QString broken = steptest::brokenInvariant(mesh);
        QVERIFY2(broken.isEmpty(), qPrintable(broken));
    } else {
        QVERIFY(error.startsWith(QStringLiteral("The STEP model expands beyond")));
    }
}

void TestStepReaderHostile::memoryRunsOutWithMessage_data()
{
    QTest::addColumn<QByteArray>("line");  // one instance; %1 its id
    QTest::addColumn<qint64>("limit");  // address space granted beyond what the test holds, MiB
    QTest::addColumn<QString>("message");  // how the read ends in the child
    const QByteArray point = "#%1=CARTESIAN_POINT('',(%1.,2.5,-3.25));";
    // 24 MiB of text: its parsed store needs several times that, far beyond 48 MiB.
    QTest::newRow("far too little") << point << qint64(48) << "Not enough memory to read the file (121 MiB)";
    QTest::newRow("enough") << point << qint64(1024) << "read";
    // Short numbers each in a list of its own take far more room parsed than the room first
    // asked for: the memory runs out on the way.
    QTest::newRow("runs out while parsing")
        << QByteArray("#%1=A(((1),(2),(3),(4),(5),(6),(7),(8),(9),(0),(1),(2),(3),(4),(5),(6),(7),(8),(9),(0)));")
        << qint64(230) << "Not enough memory to read the file";
}

// A file whose parsed form does not fit in the memory the process may take: the read fails with
// a message, the process goes on.
void TestStepReaderHostile::memoryRunsOutWithMessage()
{
    if (limitedchild::underAddressSanitizer()) QSKIP("an address-space limit cannot hold under AddressSanitizer");
    QFETCH(QByteArray, line);
    QFETCH(qint64, limit);
    QFETCH(QString, message);
    QByteArray data;
    data.reserve(qsizetype(25) << 20);
    data += "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n";
    for (int i = 1; data.size() < (qsizetype(24) << 20); ++i) data += QByteArray(line).replace("%1", QByteArray::number(i)) + '\n';
    data += "ENDSEC;\nEND-ISO-10303-21;\n";
    const auto read = [&data]() -> QString {
        CadMesh mesh;
        QString error;
        return readStepData(data, mesh, &error) ? QStringLiteral("read") : error;
    };
    const limitedchild::Outcome out = limitedchild::run(RLIMIT_AS, limitedchild::addressSpaceInUse() + (limit << 20), read);
    if (!out.ran) QSKIP("no child process can be started here");
    QVERIFY2(out.exited, "the read ended the process");
    QCOMPARE(out.text, message);
}

QTEST_GUILESS_MAIN(TestStepReaderHostile)
#include "tst_step_reader_hostile.moc"
