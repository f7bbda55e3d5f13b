#include "StepTestUtil.h"
#include "common/SharedData.h"
#include "io/cad/CadLoader.h"
#include "io/cad/StepParser.h"
#include "io/cad/StepStore.h"

#include <QtTest/QtTest>
#include <cmath>

// Every sample STEP file read through the CAD dispatcher against an established kernel's reading:
// the bounding box in millimetres within 1e-3 of its diagonal and the triangulated area within 2%
// of the exact face area.
class TestStepReaderSamples : public QObject {
    Q_OBJECT
private slots:
    void samples_data();
    void samples();
    void storeWithinFourTimesTheFile_data();
    void storeWithinFourTimesTheFile();
};

void TestStepReaderSamples::samples_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<double>("unit");  // millimetres per file unit
    QTest::addColumn<QVector<double>>("box");  // min x, y, z, max x, y, z (mm); empty: no reference
    QTest::addColumn<double>("area");  // mm^2
    QTest::addColumn<int>("parts");
    QTest::addColumn<int>("annotations");  // -1: not checked
    QTest::addColumn<int>("triangles");    // -1: not checked
    QTest::addColumn<QString>("areaFault"); // why the area is known to miss, or empty

    QTest::newRow("inch part") << "step/base_interface_AP203.STEP" << 25.4
                               << QVector<double>{-299.706, -319.336, -2.38125, 299.706, 319.336, 2.38125} << 541917.0
                               << 1 << 0 << -1 << QString();
    QTest::newRow("metre part") << "step/bm2_ec_lever-A.stp" << 1000.0
                                << QVector<double>{-3.03544e-11, 0.1, 0, 235, 250, 86} << 118490.0 << 1 << 0 << -1 << QString();
    QTest::newRow("corrupted assembly") << "step/bug32314_corrupted.stp" << 1.0
                                        << QVector<double>{16091.1, 24.9985, 37, 17828.6, 25494.6, 269} << 5.49562e6
                                        << -1 << 0 << -1 << QString();
    QTest::newRow("part with PMI") << "step/bug32745_pmi1.stp" << 1.0 << QVector<double>{0, -5, 0, 20, 5, 6} << 870.205
                                   << -1 << -1 << -1 << QString();
    QTest::newRow("tessellated only") << "step/bug33638.stp" << 1.0 << QVector<double>() << -1.0 << 1 << 0 << -1 << QString();
    QTest::newRow("assembly placed several times") << "step/trj6_as1-ec-214.stp" << 1.0
                                                   << QVector<double>{-10, 0, -4, 190, 150, 80} << 141079.0 << -1 << 0 << -1 << QString();
    // Files written by CAD systems, from the kernel's table beside them (cad-extra/README.md).
    QTest::newRow("brep the kernel cannot read") << "cad-extra/step/bug29241.stp" << 1.0 << QVector<double>() << -1.0
                                                 << -1 << -1 << -1 << QString();
    QTest::newRow("Cyrillic names") << "cad-extra/step/bug31670_russian.stp" << 1.0
                                    << QVector<double>{16.6269, 128.739, -1.28463, 244.627, 234.939, 260.88} << 523542.0
                                    << 17 << -1 << -1 << QString();
    QTest::newRow("metre part of many faces") << "cad-extra/step/bug32596_abc_0_13.step" << 1000.0
                                              << QVector<double>{-12.7119, 25.4, -22.225, 12.6881, 55.5625, 22.225}
                                              << 7212.33 << 1 << -1 << -1
                                              << "face tessellation: surfaces of revolution drawn flat from their "
                                                 "boundary";
    // The kernel reads nothing; its two representations list the same 356 triangles.
    QTest::newRow("window drawn twice over") << "cad-extra/step/bug33100_window.step" << 1.0 << QVector<double>()
                                             << -1.0 << 1 << -1 << 356 << QString();
    QTest::newRow("datum features") << "cad-extra/step/bug33569.stp" << 1.0
                                    << QVector<double>{0, 0, -400, 500, 300, 0} << 3.58368e6 << 1 << -1 << -1
                                    << QString();
    QTest::newRow("r0901") << "cad-extra/step/r0901_ec.stp" << 1.0
                           << QVector<double>{-59.944, -57.0738, -141.457, 54.61, 66.0147, 2.54} << 109814.0 << -1
                           << -1 << -1 << QString();
    QTest::newRow("trj2 d2") << "cad-extra/step/trj2_d2-db-214.stp" << 1.0 << QVector<double>{0, 0, 0, 40, 50, 50}
                             << 12279.0 << -1 << -1 << -1 << QString();
    QTest::newRow("assembly mapped by a drawing") << "cad-extra/step/trj3_s1-ac-214.stp" << 304.8
                                                  << QVector<double>{-9278.15, 61.0227, -1645.92, 5870.41, 7315.26, 3235.27}
                                                  << 3.2792e8 << 11 << -1 << -1 << QString();
    QTest::newRow("centimetre AP203") << "cad-extra/step/trj3_s1-id-203.stp" << 10.0
                                      << QVector<double>{-142.734, -146, -109.429, 315, 14.6059, 109.429} << 462089.0
                                      << -1 << -1 << -1 << QString();
    QTest::newRow("curve-bounded surfaces in a geometric set")
        << "cad-extra/step/trj4_k1_geo-tc-214.stp" << 25.4
        << QVector<double>{-6.00118e-05, -25.4, -6.35, 127, 22.86, 6.35} << 5841.67 << 1 << -1 << -1 << QString();
    QTest::newRow("trj4 pm2") << "cad-extra/step/trj4_pm2-ec-214.stp" << 1.0
                              << QVector<double>{-136.045, -223.171, -73, 9.95509, 1.87617, 87.1187} << 268965.0 << -1
                              << -1 << -1 << QString();
    QTest::newRow("trj4 s1") << "cad-extra/step/trj4_s1-pe-214.stp" << 10.0
                             << QVector<double>{-269.231, -111, -74, 194.133, 111, 88.9527} << 478409.0 << 11 << -1
                             << -1 << QString();
    QTest::newRow("assembly of 18 products") << "cad-extra/step/trj6_as1-hc-214.stp" << 1.0
                                             << QVector<double>{-10, 0, -4, 190, 150, 80} << 141079.0 << 18 << -1 << -1
                                             << QString();
    QTest::newRow("trj6 k1") << "cad-extra/step/trj6_k1-td-214.stp" << 25.4
                             << QVector<double>{-6.00116e-05, -25.4, -6.35, 127, 22.86, 6.35} << 5842.24 << -1 << -1
                             << -1 << QString();
    QTest::newRow("trj7 b1") << "cad-extra/step/trj7_b1-ec-214.stp" << 1.0
                             << QVector<double>{-20.0122, -65.5, -23.5, 248, 65.5, 33.5004} << 59960.5 << -1 << -1 << -1
                             << QString();
    // Three representations share the solids; the model is one copy (the kernel draws six).
    QTest::newRow("solids shared by three representations")
        << "cad-extra/step/trj9_ap209-mp.stp" << 1000.0
        << QVector<double>{-1.00003e-07, -4000, -1.63265e-06, 16000, 1e-07, 2000} << 4.48e8 << 1 << -1 << -1
        << QString();
}

void TestStepReaderSamples::samples()
{
    QFETCH(QString, file);
    QFETCH(double, unit);
    QFETCH(QVector<double>, box);
    QFETCH(double, area);
    QFETCH(int, parts);
    QFETCH(int, annotations);
    QFETCH(int, triangles);
    QFETCH(QString, areaFault);
    const QString rel = QStringLiteral("samples/") + file;
    VASTREL_REQUIRE_SHARED(rel);
    CadMesh mesh;
    QString error;
    QVERIFY2(loadCad(testdata::sharedPath(rel), mesh, &error), qPrintable(error));
    QCOMPARE(mesh.unitScale, unit);
    QVERIFY(mesh.triangleIndices.size() > 0);
    for (std::uint32_t i : mesh.triangleIndices) QVERIFY(qsizetype(i) < mesh.meshVertices.size() / 3);

    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (qsizetype i = 0; i + 2 < mesh.meshVertices.size(); i += 3)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], double(mesh.meshVertices[i + k]) * unit);
            hi[k] = std::max(hi[k], double(mesh.meshVertices[i + k]) * unit);
        }
    const double got = steptest::meshArea(mesh) * unit * unit;
    QString partNames;
    for (const CadPart& p : mesh.parts) partNames += (partNames.isEmpty() ? "" : ", ") + p.name;
    qInfo("%s: box (%.4f, %.4f, %.4f)-(%.4f, %.4f, %.4f) mm, area %.2f mm2, %d triangles, %d parts [%s], %d annotations",
          qPrintable(file), lo[0], lo[1], lo[2], hi[0], hi[1], hi[2], got, int(mesh.triangleIndices.size() / 3),
          int(mesh.parts.size()), qPrintable(partNames), int(mesh.annotations.size()));
    if (area > 0.0) qInfo("  area %+.3f%% of %.1f", 100.0 * (got - area) / area, area);
    qInfo("  could not be read: %d faces, %d items, %d instances", int(mesh.unreadFaces), int(mesh.unreadItems),
          int(mesh.unreadInstances));
    if (!box.isEmpty()) {
        const double diag = std::sqrt(std::pow(box[3] - box[0], 2) + std::pow(box[4] - box[1], 2) + std::pow(box[5] - box[2], 2));
        double worst = 0.0;
        for (int k = 0; k < 3; ++k)
            worst = std::max({worst, std::fabs(lo[k] - box[k]), std::fabs(hi[k] - box[3 + k])});
        qInfo("  box deviation %.3g of the diagonal", worst / diag);
        QVERIFY2(worst <= 1e-3 * diag, qPrintable(QStringLiteral("box off by %1 mm").arg(worst)));
    }
    if (area > 0.0) {
        if (!areaFault.isEmpty()) QEXPECT_FAIL("", qPrintable(areaFault), Continue);
        QVERIFY2(std::fabs(got - area) <= 0.02 * area, qPrintable(QStringLiteral("area %1").arg(got)));
    }
    if (parts >= 0) QCOMPARE(int(mesh.parts.size()), parts);
    if (annotations >= 0) QCOMPARE(int(mesh.annotations.size()), annotations);
    if (triangles >= 0) QCOMPARE(int(mesh.triangleIndices.size() / 3), triangles);
}

void TestStepReaderSamples::storeWithinFourTimesTheFile_data()
{
    QTest::addColumn<QString>("file");
    bool any = false;
    for (const QString& folder : {QStringLiteral("samples/step"), QStringLiteral("samples/cad-extra/step")})
        for (const QFileInfo& fi : QDir(testdata::sharedPath(folder)).entryInfoList(QDir::Files, QDir::Name)) {
            QTest::newRow(qPrintable(fi.fileName())) << folder + QLatin1Char('/') + fi.fileName();
            any = true;
        }
    if (!any) QTest::newRow("samples") << QStringLiteral("samples/step");
}

// The parsed store of every sample, tables, parameters, strings and all, holds at most four times
// the file's bytes: a file of half a gigabyte must be readable in a few gigabytes.
void TestStepReaderSamples::storeWithinFourTimesTheFile()
{
    QFETCH(QString, file);
    VASTREL_REQUIRE_SHARED(file);
    QFile f(testdata::sharedPath(file));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray data = f.readAll();
    qsizetype b = 0, e = 0;
    QVERIFY(findStepDataSection(data, b, e));
    const StepStore store = StepStore::fromDataSection(data.mid(b, e - b));
    QVERIFY(!store.outOfMemory);
    QVERIFY(!store.entities.empty());
    const double ratio = double(store.heldBytes()) / double(data.size());
    qInfo("%s: store %.2f times the file", qPrintable(file), ratio);
    QVERIFY2(ratio <= 4.0, qPrintable(QString::number(ratio)));
}

QTEST_GUILESS_MAIN(TestStepReaderSamples)
#include "tst_step_reader_samples.moc"
