// The IGES reader against an established kernel's reading of the sample files, and damaged
// copies of them.
#include "CadMeshMeasures.h"
#include "common/SharedData.h"
#include "io/cad/CadLoader.h"
#include "io/cad/IgesReader.h"

#include <QDir>
#include <QFile>
#include <QtTest/QtTest>

class TestIgesSamples : public QObject {
    Q_OBJECT
private slots:
    void matchesReference_data();
    void matchesReference();
    void refusedSayingWhatWasNotRead_data();
    void refusedSayingWhatWasNotRead();
    void pointsWithComments();
    void cutAndFlippedFiles_data();
    void cutAndFlippedFiles();
};

namespace {

QByteArray sampleBytes(const QString& name)
{
    QFile f(testdata::sharedPath(QStringLiteral("samples/") + name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

void TestIgesSamples::matchesReference_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("unitScale");
    QTest::addColumn<QVector<double>>("boxMin");
    QTest::addColumn<QVector<double>>("boxMax");
    QTest::addColumn<double>("faceArea");
    // Box (mm) and exact face area (mm^2) as the reference kernel reads the files.
    QTest::newRow("BIGES") << "iges/BIGES.igs" << 1.0 << QVector<double>{-100, -100, 0}
                           << QVector<double>{200, 300, 200} << 418496.0;
    QTest::newRow("OCC131-1") << "iges/OCC131-1.igs" << 1.0 << QVector<double>{1431.17, 111.385, 30.3062}
                              << QVector<double>{1459.79, 250.669, 39.5966} << 2642.27;
    QTest::newRow("OCC8842 cylinder") << "iges/OCC8842_cylinder_CATIA.igs" << 1.0 << QVector<double>{0, -50, -50}
                                      << QVector<double>{100, 50, 50} << 47123.9;
    // Unit flag 0 and no unit name: the IGES default unit, the inch.
    QTest::newRow("bad header") << "iges/bad_header.igs" << 25.4 << QVector<double>{38.1, 0, 152.4}
                                << QVector<double>{177.8, 152.908, 366.598} << 27700.9;
    QTest::newRow("cube") << "iges/cube.iges" << 1.0 << QVector<double>{0, 0, 0} << QVector<double>{10, 10, 10}
                          << 600.0;
    QTest::newRow("BUC50025") << "cad-extra/iges/BUC50025.igs" << 1.0 << QVector<double>{-14.5001, -71, 1.5}
                              << QVector<double>{14.5001, -0.999902, 13.7564} << 2321.85;
    // A trimming loop that runs across the seam of a surface closed in u.
    QTest::newRow("torus") << "cad-extra/iges/OCC26138_Torus.igs" << 1.0
                           << QVector<double>{16.0051, 129.663, 18.6917} << QVector<double>{218.622, 310.276, 120}
                           << 53102.4;
}

void TestIgesSamples::matchesReference()
{
    QFETCH(QString, file);
    QFETCH(double, unitScale);
    QFETCH(QVector<double>, boxMin);
    QFETCH(QVector<double>, boxMax);
    QFETCH(double, faceArea);
    VASTREL_REQUIRE_SHARED(QStringLiteral("samples/") + file);
    CadMesh mesh;
    QString error;
    QVERIFY2(loadCad(testdata::sharedPath(QStringLiteral("samples/") + file), mesh, &error), qPrintable(error));
    QCOMPARE(mesh.unitScale, unitScale);
    QVERIFY(mesh.parts.isEmpty() && mesh.annotations.isEmpty());
    const cadmeasures::Box box = cadmeasures::box(mesh);
    QVERIFY(!box.empty());
    double reference = 0.0;
    for (int c = 0; c < 3; ++c) reference += (boxMax[c] - boxMin[c]) * (boxMax[c] - boxMin[c]);
    reference = std::sqrt(reference);
    double worst = 0.0;
    for (int c = 0; c < 3; ++c)
        worst = std::max({worst, std::fabs(box.min[c] - boxMin[c]), std::fabs(box.max[c] - boxMax[c])});
    const double area = cadmeasures::area(mesh);
    qInfo("%s: box deviation %.3g of the diagonal, area %.6g against %.6g (%+.3f %%), %lld triangles, %lld segments",
          qPrintable(file), worst / reference, area, faceArea, 100.0 * (area - faceArea) / faceArea,
          qlonglong(mesh.triangleIndices.size() / 3), qlonglong(mesh.lineVertices.size() / 6));
    QVERIFY2(worst <= 1e-3 * reference,
             qPrintable(QStringLiteral("box (%1 %2 %3)-(%4 %5 %6)")
                            .arg(box.min[0]).arg(box.min[1]).arg(box.min[2])
                            .arg(box.max[0]).arg(box.max[1]).arg(box.max[2])));
    QVERIFY2(std::fabs(area - faceArea) <= 0.02 * faceArea, qPrintable(QString::number(area)));
    // The same records without line breaks, or ended by CR alone, read the same.
    QFile f(testdata::sharedPath(QStringLiteral("samples/") + file));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    for (const QByteArray& ending : {QByteArray(), QByteArray("\r")}) {
        QByteArray changed = bytes;
        changed.replace("\n", ending);
        CadMesh again;
        QVERIFY(readIgesBytes(changed, again));
        QVERIFY(again.meshVertices == mesh.meshVertices && again.lineVertices == mesh.lineVertices);
    }
    // Read whole: nothing left out.
    QVERIFY(mesh.notRead.isEmpty());
    QCOMPARE(mesh.unreadableCount, 0);
    // Every vertex of every kind is coloured, or none is.
    const auto complete = [](const QVector<std::uint8_t>& c, const QVector<float>& v) {
        return c.isEmpty() || c.size() == v.size();
    };
    QVERIFY(complete(mesh.pointColors, mesh.points) && complete(mesh.lineColors, mesh.lineVertices) &&
            complete(mesh.meshColors, mesh.meshVertices));
}

void TestIgesSamples::refusedSayingWhatWasNotRead_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    // B-rep solids (186) and their faces: their base surfaces are parts of faces the reader does
    // not read, so nothing of them is drawn bare.
    QTest::newRow("occ22470") << "occ22470.igs"
                              << "No supported geometry found: the file holds only IGES entities of types 186, 510, 514";
    QTest::newRow("spring") << "bug22869_Spring.igs"
                            << "No supported geometry found: the file holds only IGES entities of types 186, 190, 510, 514";
    // Trimmed surfaces over offset surfaces (140).
    QTest::newRow("tube") << "bug23171_tube_surf.igs"
                          << "No supported geometry found: the file holds only IGES entities of types 140";
    // One face (510) on a plane (190), bounded by conic arcs (104), without its solid.
    QTest::newRow("S") << "bug25837_S.igs"
                       << "No supported geometry found: the file holds only IGES entities of types 104, 190, 510";
}

void TestIgesSamples::refusedSayingWhatWasNotRead()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    VASTREL_REQUIRE_SHARED(QStringLiteral("samples/cad-extra/iges/") + file);
    CadMesh mesh;
    mesh.points = {1, 2, 3};
    QString error;
    QVERIFY(!loadCad(testdata::sharedPath(QStringLiteral("samples/cad-extra/iges/") + file), mesh, &error));
    QCOMPARE(error, message);
    QCOMPARE(mesh.points, QVector<float>({1, 2, 3}));  // left as it was
}

void TestIgesSamples::pointsWithComments()
{
    // Free text after each record's terminator, one comment over three lines: all three points
    // read (the reference kernel keeps only the first).
    VASTREL_REQUIRE_SHARED(QStringLiteral("samples/iges/bug27069_points-with-comments.igs"));
    CadMesh mesh;
    QVERIFY(readIges(testdata::sharedPath(QStringLiteral("samples/iges/bug27069_points-with-comments.igs")), mesh));
    QCOMPARE(mesh.points, QVector<float>({10, 20, 30, 20, 30, 40, 30, 40, 50}));
    QVERIFY(mesh.lineVertices.isEmpty() && mesh.meshVertices.isEmpty() && mesh.pointColors.isEmpty());
    QCOMPARE(mesh.unitScale, 1.0);
}

void TestIgesSamples::cutAndFlippedFiles_data()
{
    QTest::addColumn<QString>("file");
    QStringList names;
    for (const QString& folder : {QStringLiteral("iges/"), QStringLiteral("cad-extra/iges/")})
        for (const QString& n : QDir(testdata::sharedPath(QStringLiteral("samples/") + folder))
                                    .entryList({QStringLiteral("*.igs"), QStringLiteral("*.iges")}, QDir::Files))
            names << folder + n;
    for (const QString& n : names) QTest::newRow(qPrintable(n)) << n;
    if (names.isEmpty()) QTest::newRow("no samples") << QString();
}

void TestIgesSamples::cutAndFlippedFiles()
{
    QFETCH(QString, file);
    if (file.isEmpty()) VASTREL_REQUIRE_SHARED(QStringLiteral("samples/iges"));
    const QByteArray bytes = sampleBytes(file);
    QVERIFY(!bytes.isEmpty());
    // Cut at many places, and with bytes flipped at a stride: every call ends with a mesh whose
    // indices, colours and coordinates hold together, or fails saying why.
    auto check = [](const QByteArray& data) {
        CadMesh mesh;
        QString error;
        if (!readIgesBytes(data, mesh, &error)) return !error.isEmpty();
        const qsizetype vertices = mesh.meshVertices.size() / 3;
        if (mesh.triangleIndices.size() % 3 || mesh.lineVertices.size() % 6 || mesh.points.size() % 3) return false;
        for (std::uint32_t i : mesh.triangleIndices)
            if (qsizetype(i) >= vertices) return false;
        for (const QVector<float>* a : {&mesh.points, &mesh.lineVertices, &mesh.meshVertices})
            for (float v : *a)
                if (!std::isfinite(v)) return false;
        return (mesh.meshColors.isEmpty() || mesh.meshColors.size() == mesh.meshVertices.size()) &&
               (mesh.lineColors.isEmpty() || mesh.lineColors.size() == mesh.lineVertices.size()) &&
               (mesh.pointColors.isEmpty() || mesh.pointColors.size() == mesh.points.size());
    };
    const qsizetype step = std::max<qsizetype>(1, bytes.size() / 97);
    for (qsizetype cut = 0; cut < bytes.size(); cut += step) QVERIFY2(check(bytes.left(cut)), qPrintable(QString::number(cut)));
    for (int seed = 1; seed <= 24; ++seed) {
        QByteArray flipped = bytes;
        for (qsizetype i = seed * 7; i < flipped.size(); i += 53 + seed) flipped[i] = char(flipped[i] ^ (1 << (seed % 8)));
        QVERIFY2(check(flipped), qPrintable(QString::number(seed)));
    }
}

QTEST_MAIN(TestIgesSamples)
#include "tst_iges_samples.moc"
