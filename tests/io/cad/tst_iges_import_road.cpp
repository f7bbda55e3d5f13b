// VASTREL_UI_TEST: opening sample IGES files through the import road in a real window.
#include "common/GlTestMain.h"
#include "common/IsolatedSettings.h"
#include "common/ModalAnswer.h"
#include "common/SharedData.h"
#include "IgesFixture.h"
#include "app/MainWindow.h"
#include "app/UserPrompts.h"
#include "viewer/GLViewer.h"

#include <QMessageBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest/QtTest>

// Each test drives MainWindow::openPath with a path, as a user's open would, then compares what
// reached the scene, the status bar and the warning prompt. Two read sample files from the shared
// data; one writes its own small file, so that it knows exactly which entities fail. A warning
// sink collects prompts as "title: text" in a local list and is removed straight after the load.
// The window is shown and exposed first where a screenshot of it follows.
class TestIgesImportRoad : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testdata::isolateSettings(); }
    void openSample_data();
    void openSample();
    void saysWhatWasNotRead();
    void refusedFileSaysWhy();
};

void TestIgesImportRoad::openSample_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("objects");
    QTest::addColumn<QString>("status");
    QTest::newRow("cube") << "cube.iges" << QStringList{"cube.iges (edges)", "cube.iges (faces)"}
                          << "(CAD: 0 parts, 0 points, 24 lines, 12 triangles, 0 annotations)";
    QTest::newRow("points") << "bug27069_points-with-comments.igs"
                            << QStringList{"bug27069_points-with-comments.igs (points)"}
                            << "(CAD: 0 parts, 3 points, 0 lines, 0 triangles, 0 annotations)";
    // The empty status means that the counts are not pinned for this file; openSample then checks
    // only the start of the message.
    QTest::newRow("cylinder") << "OCC8842_cylinder_CATIA.igs"
                              << QStringList{"OCC8842_cylinder_CATIA.igs (edges)", "OCC8842_cylinder_CATIA.igs (faces)"}
                              << "";
}

void TestIgesImportRoad::openSample()
{
    QFETCH(QString, file);
    QFETCH(QStringList, objects);
    QFETCH(QString, status);
    VASTREL_REQUIRE_SHARED(QStringLiteral("samples/iges/") + file);
    QStringList warnings;
    prompts::setWarningSink([&](const QString& title, const QString& text) { warnings << title + ": " + text; });
    MainWindow w;
    w.resize(1280, 800);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString path = testdata::sharedPath(QStringLiteral("samples/iges/") + file);
    w.openPath(path);
    // Removed as soon as the load returns, because the sink refers to the local list and a failing
    // check below leaves the function.
    prompts::setWarningSink({});
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));

    const Scene& scene = w.viewer->scene();
    QStringList names;
    for (const SceneObject& o : scene.objects) names << o.name;
    QCOMPARE(names, objects);
    for (const SceneObject& o : scene.objects) {
        // The name's suffix decides the expected mode: 3 for faces, 1 for edges, 0 for the rest,
        // here the points.
        const int expected = o.name.endsWith("(faces)") ? 3 : o.name.endsWith("(edges)") ? 1 : 0;
        QCOMPARE(o.renderMode, expected);
        QVERIFY(o.cloud.pointCount() > 0);
    }
    const QString message = w.statusBar()->currentMessage();
    QVERIFY2(message.startsWith(QStringLiteral("Loaded %1 (CAD: 0 parts,").arg(path)), qPrintable(message));
    // Matching the end also proves that nothing was left out, since a partly read file gets "; not
    // read: ..." after the closing bracket.
    if (!status.isEmpty()) QVERIFY2(message.endsWith(status), qPrintable(message));
    // One entry per opened file, not per object: the cube makes two objects but still logs once.
    QCOMPARE(scene.auditLog.size(), 1);
    // Runs the event loop for a moment, so that pending paints are done before the screenshot.
    QTest::qWait(50);
    testdata::saveScreenshot(&w, QStringLiteral("iges ") + file);
}

void TestIgesImportRoad::saysWhatWasNotRead()
{
    // A line, a solid the reader does not read, and a composite whose member points at nothing.
    auto entity = [](int type, const QByteArray& parameters) {
        igesfixture::Entity e;
        e.type = type;
        e.parameters = parameters;
        return e;
    };
    const igesfixture::Entity line = entity(110, "110,0.,0.,0.,1.,0.,0.;");
    const igesfixture::Entity solid = entity(186, "186,1,1,0;");
    // Three entities take the directory keys 1, 3 and 5, so member key 99 lies past the end.
    const igesfixture::Entity composite = entity(102, "102,1,99;");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("partly.igs"));
    QVERIFY(igesfixture::write(path, igesfixture::file({line, solid, composite})));
    QStringList warnings;
    prompts::setWarningSink([&](const QString& title, const QString& text) { warnings << title + ": " + text; });
    MainWindow w;
    w.resize(1280, 800);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.openPath(path);
    prompts::setWarningSink({});
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    // The line alone gives an object; neither of the other two leaves an empty one behind.
    QCOMPARE(w.viewer->scene().objects.size(), 1);
    testdata::saveScreenshot(&w, QStringLiteral("iges partly read"));
    const QString message = w.statusBar()->currentMessage();
    // The two failures are reported apart: 186 is a type that is not read, listed with its count,
    // while the composite is of a known type but has nothing usable in it.
    QVERIFY2(message.endsWith(QStringLiteral("1 lines, 0 triangles, 0 annotations); not read: 186 (1); "
                                             "entities that could not be read: 1")),
             qPrintable(message));
}

void TestIgesImportRoad::refusedFileSaysWhy()
{
    VASTREL_REQUIRE_SHARED(QStringLiteral("samples/cad-extra/iges/occ22470.igs"));
    QStringList warnings;
    prompts::setWarningSink([&](const QString& title, const QString& text) { warnings << title + ": " + text; });
    MainWindow w;
    w.openPath(testdata::sharedPath(QStringLiteral("samples/cad-extra/iges/occ22470.igs")));
    prompts::setWarningSink({});
    // The part before the first colon is the prompt's title, joined on by the sink.
    QCOMPARE(warnings, QStringList({"Load failed: Could not load occ22470.igs: No supported geometry found: the file "
                                    "holds only IGES entities of types 186, 510, 514"}));
    QVERIFY(w.viewer->scene().objects.isEmpty());
    // The box itself, for the screenshots.
    if (!qEnvironmentVariableIsEmpty("VASTREL_SCREENSHOT_DIR")) {
        // Arranged before the load, because the box is modal and openPath would otherwise wait for
        // a click. The sink is empty by now, so a real box appears.
        testdata::answerModal<QMessageBox>([](QMessageBox* box) { box->accept(); });
        w.openPath(testdata::sharedPath(QStringLiteral("samples/cad-extra/iges/occ22470.igs")));
    }
}

VASTREL_GL_TEST_MAIN(TestIgesImportRoad)
#include "tst_iges_import_road.moc"
