/*
 * Reads real STEP files and holds the resulting triangles to reference figures, once face by face
 * through the tessellator, once as a whole part through the loader. The face test parses the data
 * section itself and compares areas with a listed reference. The volume test needs closed,
 * outward-facing meshes, because its sum is signed. Both take their rows from a data function,
 * whose fault text turns the last check of a row into an expected failure. A last test decodes an
 * exported binary STL byte by byte, independently of the mesh it came from.
 */
#include "CadMeshMeasures.h"
#include "StepTestUtil.h"
#include "common/SharedData.h"
#include "io/cad/CadLoader.h"
#include "io/cad/StepFaceTessellation.h"
#include "io/cad/StepParser.h"
#include "io/cad/StepUnits.h"
#include "output/ExportMesh.h"
#include "output/GeometryWriters.h"
#include "scene/Units.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstring>
#include <QtTest/QtTest>
#include <cmath>
#include <map>

// Real files against an established kernel's exact figures: every face tessellated on its own
// against its exact area (per ADVANCED_FACE id), and the signed volume of a whole read against the
// volume of the file's closed solids, which it reaches only when every triangle faces outward.
class TestStepFaceTable : public QObject {
    Q_OBJECT
private slots:
    void faceAreas_data();
    void faceAreas();
    void solidVolumes_data();
    void solidVolumes();
    void stlFacetsFaceOutward();
};

namespace {

QString samplePath(const QString& file)
{
    // The second folder is returned without a look at whether the file is there, so callers must
    // still check the path they get.
    const QString plain = QStringLiteral("samples/step/") + file;
    return testdata::haveShared(plain) ? plain : QStringLiteral("samples/cad-extra/step/") + file;
}

// The signed volume enclosed by the triangles (positive when they face outward), in mm^3.
double signedVolume(const CadMesh& m)
{
    // Each triangle forms a tetrahedron with the origin, of volume a . (b x c) / 6. On a closed
    // mesh the parts outside the body cancel, so its place relative to the origin does not matter;
    // on an open mesh it does.
    double v = 0.0;
    const float* p = m.meshVertices.constData();
    // The bound skips an incomplete triple at the end, and an empty mesh gives 0.
    for (qsizetype t = 0; t + 2 < m.triangleIndices.size(); t += 3) {
        const float* a = p + 3 * m.triangleIndices[t];
        const float* b = p + 3 * m.triangleIndices[t + 1];
        const float* c = p + 3 * m.triangleIndices[t + 2];
        // The float coordinates are widened before multiplying, since large terms of opposite sign
        // cancel in the sum.
        v += (double(a[0]) * (double(b[1]) * c[2] - double(b[2]) * c[1]) +
              double(a[1]) * (double(b[2]) * c[0] - double(b[0]) * c[2]) +
              double(a[2]) * (double(b[0]) * c[1] - double(b[1]) * c[0])) /
             6.0;
    }
    // A volume takes the length scale three times: a scale of 25.4 multiplies the sum by
    // 16387.064.
    return v * m.unitScale * m.unitScale * m.unitScale;
}

}  // namespace

void TestStepFaceTable::faceAreas_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("fault");  // why some faces stay off; empty: none may be

    const char* files[] = {"base_interface_AP203.STEP", "bm2_ec_lever-A.stp", "bug32314_corrupted.stp",
                           "bug32745_pmi1.stp", "trj6_as1-ec-214.stp", "bug31670_russian.stp",
                           "bug32596_abc_0_13.step", "bug33569.stp", "r0901_ec.stp", "trj2_d2-db-214.stp",
                           "trj3_s1-ac-214.stp", "trj3_s1-id-203.stp", "trj4_k1_geo-tc-214.stp",
                           "trj4_pm2-ec-214.stp", "trj4_s1-pe-214.stp", "trj6_as1-hc-214.stp",
                           "trj6_k1-td-214.stp", "trj7_b1-ec-214.stp", "trj9_ap209-mp.stp"};
    // Keyed by the exact file name used in the list above; a file without an entry here must have
    // no face off at all.
    const std::map<QString, QString> faults = {
        {"bug32596_abc_0_13.step", "a surface of revolution bounded by three circles and two poles (#179) is still "
                                   "drawn flat"},
        {"r0901_ec.stp", "two planar faces and a cylinder face come out 4 to 17 % large"},
        {"trj3_s1-id-203.stp", "one small B-spline face (#2795) comes out 18 % small"},
        {"trj4_k1_geo-tc-214.stp", "its surfaces are CURVE_BOUNDED_SURFACEs of a geometric set, not faces of a B-rep: "
                                   "drawn by the reading of geometric sets, not by the face tessellation"},
        {"trj7_b1-ec-214.stp", "29 small B-spline faces, their loops found on the surface point by point, stay "
                               "off by more than 2 %"},
    };
    for (const char* f : files) {
        const auto it = faults.find(QString::fromLatin1(f));
        QTest::newRow(f) << QString::fromLatin1(f) << (it == faults.end() ? QString() : it->second);
    }
}

void TestStepFaceTable::faceAreas()
{
    QFETCH(QString, file);
    QFETCH(QString, fault);
    const QString rel = samplePath(file);
    const QString facesRel = QStringLiteral("samples/cad-faces/") + file + QStringLiteral(".txt");
    VASTREL_REQUIRE_SHARED(rel);
    VASTREL_REQUIRE_SHARED(facesRel);
    QFile f(testdata::sharedPath(rel));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    qsizetype b, e;
    QVERIFY(findStepDataSection(bytes, b, e));
    // The range is half open: e is the position just after the section, so its length is e - b.
    const StepStore store = StepStore::fromDataSection(bytes.mid(b, e - b));
    const double unit = detectLengthUnit(store);

    QFile exactFile(testdata::sharedPath(facesRel));
    QVERIFY(exactFile.open(QIODevice::ReadOnly | QIODevice::Text));
    // Captures the face id, its surface type and its exact area; lines of another form are skipped
    // below.
    const QRegularExpression line(QStringLiteral("^face #(\\d+) (\\w+) area=(\\S+)"));
    int faces = 0, off = 0;
    double exactTotal = 0.0, gotTotal = 0.0;
    QStringList worst;
    const bool verbose = qEnvironmentVariableIsSet("STEP_FACE_DEBUG");
    // The whole list is read before any face is tessellated, because the tolerance of each face
    // depends on the area of the whole part.
    std::vector<std::pair<std::int32_t, QString>> listed;
    std::vector<double> exactAreas;
    while (!exactFile.atEnd()) {
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(exactFile.readLine()));
        if (!m.hasMatch()) continue;
        listed.push_back({m.captured(1).toInt(), m.captured(2)});
        exactAreas.push_back(m.captured(3).toDouble());
    }
    double partArea = 0.0;
    for (double a : exactAreas) partArea += a;
    for (std::size_t k = 0; k < listed.size(); ++k) {
        const std::int32_t id = listed[k].first;
        const double exact = exactAreas[k];
        // A fresh mesh for each face keeps the measured area to that face alone.
        CadMesh mesh;
        tessellateStepFace(store, id, mesh);
        // The tessellation is in the file's own length unit, so its area is converted with the
        // unit squared.
        const double got = steptest::meshArea(mesh) * unit * unit;
        ++faces;
        exactTotal += exact;
        gotTotal += got;
        // Slivers far below the part's scale (a face the kernel finds without area) count by a
        // margin of the whole part's area.
        if (std::fabs(got - exact) > 0.02 * exact + 1e-6 * partArea) {
            ++off;
            // Twelve faces are enough for a normal log; setting STEP_FACE_DEBUG lists every one
            // that is off.
            if (worst.size() < 12 || verbose)
                worst << QStringLiteral("#%1 %2 %3 (exact %4)").arg(id).arg(listed[k].second).arg(got, 0, 'g', 6).arg(exact);
        }
    }
    // Without this, a reference list in which no line matches would pass with zero faces off.
    QVERIFY(faces > 0);
    qInfo("%s: %d faces, %d off by more than 2%%, area %.6g of exact %.6g (%+.2f%%)", qPrintable(file), faces, off,
          gotTotal, exactTotal, 100.0 * (gotTotal - exactTotal) / exactTotal);
    if (off) qInfo("  %s", qPrintable(worst.join(QStringLiteral("; "))));
    // The expectation applies to the next check alone, so it has to stand directly before it. Once
    // a file with a fault has no face off, the test reports an unexpected pass, and the entry must
    // then be removed.
    if (!fault.isEmpty()) QEXPECT_FAIL("", qPrintable(fault), Continue);
    QCOMPARE(off, 0);
}

void TestStepFaceTable::solidVolumes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("volume");  // mm^3
    QTest::addColumn<QString>("fault");  // a structural cause the volume is off for; empty: none

    struct Row {
        const char* file;
        double volume;
        const char* fault;
    };
    // Some files with a fault in the face areas have none here: a few small faces that are off can
    // still leave the volume within its 2 %.
    const Row rows[] = {
        {"base_interface_AP203.STEP", 1257991.5, ""},
        {"bm2_ec_lever-A.stp", 1429899.2, ""},
        {"bug32314_corrupted.stp", 16456789.0, ""},
        {"bug32745_pmi1.stp", 901.29, ""},
        {"trj6_as1-ec-214.stp", 764519.0, ""},
        {"bug31670_russian.stp", 669302.0, ""},
        {"bug32596_abc_0_13.step", 13131.29, "a surface of revolution bounded by three circles and two poles is still drawn flat"},
        {"bug33569.stp", 207456524.0, ""},
        {"r0901_ec.stp", 291410.0, ""},
        {"trj2_d2-db-214.stp", 91100.0, ""},
        {"trj3_s1-ac-214.stp", 1.23597e11, ""},
        {"trj3_s1-id-203.stp", 941703.0, ""},
        {"trj4_pm2-ec-214.stp", 612770.0, ""},
        {"trj4_s1-pe-214.stp", 811013.0, ""},
        {"trj6_as1-hc-214.stp", 764518.0, ""},
        {"trj7_b1-ec-214.stp", 272035.0, ""},
        {"trj9_ap209-mp.stp", 2.56e11, "its four solids share faces, each facing out of one of them only"},
    };
    for (const Row& r : rows) QTest::newRow(r.file) << QString::fromLatin1(r.file) << r.volume << QString::fromLatin1(r.fault);
}

void TestStepFaceTable::solidVolumes()
{
    QFETCH(QString, file);
    QFETCH(double, volume);
    QFETCH(QString, fault);
    const QString rel = samplePath(file);
    VASTREL_REQUIRE_SHARED(rel);
    CadMesh mesh;
    QString error;
    QVERIFY2(loadCad(testdata::sharedPath(rel), mesh, &error), qPrintable(error));
    const double got = signedVolume(mesh);
    qInfo("%s: area %.7g mm2, signed volume %.7g mm3 of %.7g (%+.2f%%)", qPrintable(file), cadmeasures::area(mesh), got,
          volume, 100.0 * (got - volume) / volume);
    if (!fault.isEmpty()) QEXPECT_FAIL("", qPrintable(fault), Continue);
    // A mesh turned wholly inside out has the negative volume and misses by 200 %. A single
    // flipped triangle shifts the sum by twice its own tetrahedron.
    QVERIFY2(std::fabs(got - volume) <= 0.02 * volume, qPrintable(QStringLiteral("signed volume %1").arg(got)));
}

void TestStepFaceTable::stlFacetsFaceOutward()
{
    // A closed part exported to STL: every facet's normal agrees with its winding, and the facets
    // enclose the part's volume with a positive sign, which they do only when all face outward.
    const QString rel = samplePath(QStringLiteral("bug32745_pmi1.stp"));
    VASTREL_REQUIRE_SHARED(rel);
    CadMesh mesh;
    QString error;
    QVERIFY2(loadCad(testdata::sharedPath(rel), mesh, &error), qPrintable(error));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("part.stl"));
    QVERIFY2(writeStl(path, buildExportMesh(mesh), units::MM, &error), qPrintable(error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray s = f.readAll();
    // A binary STL starts with an 80 byte header and a 4 byte facet count, which must be there
    // before the count is read.
    QVERIFY(s.size() >= 84);
    std::uint32_t count;
    std::memcpy(&count, s.constData() + 80, 4);
    // Each facet takes 50 bytes, twelve floats and two attribute bytes, so 12 facets make 684
    // bytes. The exact match also keeps the reads in the loop within the buffer.
    QCOMPARE(qsizetype(s.size()), 84 + 50 * qsizetype(count));
    double volume = 0.0;
    int against = 0;
    for (std::uint32_t t = 0; t < count; ++t) {
        // The first three floats are the stored normal, the next nine the three corners.
        float v[12];
        // Facets start at offsets that need not be aligned for floats, hence the copy; it takes 48
        // bytes and leaves the attribute bytes.
        std::memcpy(v, s.constData() + 84 + 50 * qsizetype(t), sizeof v);
        const double a[3] = {v[3], v[4], v[5]}, b[3] = {v[6], v[7], v[8]}, c[3] = {v[9], v[10], v[11]};
        const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, g[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        // The normal by the winding, left at its raw length because only the sign of the product
        // with the stored one counts.
        const double n[3] = {e[1] * g[2] - e[2] * g[1], e[2] * g[0] - e[0] * g[2], e[0] * g[1] - e[1] * g[0]};
        if (n[0] * v[0] + n[1] * v[1] + n[2] * v[2] < 0.0) ++against;
        volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) + a[2] * (b[0] * c[1] - b[1] * c[0])) / 6.0;
    }
    QCOMPARE(against, 0);
    // Normals and windings that all face inward would still agree with each other, so the sign of
    // the volume has to decide. The figure is that of the same part in solidVolumes_data, in mm^3
    // as the file is written in mm.
    QVERIFY2(std::fabs(volume - 901.29) <= 0.02 * 901.29, qPrintable(QString::number(volume)));
}

// Runs the tests without a GUI application. The moc output is included below because the Q_OBJECT
// class is declared in this source file.
QTEST_GUILESS_MAIN(TestStepFaceTable)
#include "tst_step_face_table.moc"
