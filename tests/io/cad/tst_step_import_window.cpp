// VASTREL_UI_TEST: sample STEP files opened through File > Open point cloud in a real window.
#include "common/GlTestMain.h"
#include "common/IsolatedSettings.h"
#include "common/MenuAction.h"
#include "common/SharedData.h"
#include "app/MainWindow.h"
#include "app/UserPrompts.h"
#include "viewer/GLViewer.h"

#include <QStatusBar>
#include <QtTest/QtTest>

// Opens sample STEP models through the File menu action of a shown main window and checks the
// resulting scene and status bar message. Each data row pairs a file with the object names, counts
// and status text it must give. The test body answers the file dialog from a hook, gathers
// warnings through another, triggers the action and then reads the window's scene. The hooks are
// set by free functions, not on the window, and refer to locals of the test body.
class TestStepImportWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testdata::isolateSettings(); }
    void openSample_data();
    void openSample();
};

void TestStepImportWindow::openSample_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("someObjects");
    QTest::addColumn<int>("objects");
    QTest::addColumn<int>("annotations");
    // Matched as a fragment of the message, so a row pins only the counts it spells out.
    QTest::addColumn<QString>("status");
    QTest::newRow("assembly") << "step/trj6_as1-ec-214.stp" << QStringList{"L-Bracket (faces)", "Nut (faces)", "Rod (faces)"}
                              << 18 << 0 << "(CAD: 18 parts, 0 points, 0 lines, 125904 triangles, 0 annotations)";
    QTest::newRow("part with PMI") << "step/bug32745_pmi1.stp" << QStringList{"Block (faces)"} << 1 << 5
                                   << "(CAD: 1 parts, 0 points, ";
    QTest::newRow("tessellated only") << "step/bug33638.stp" << QStringList{"Part1 (faces)"} << 1 << 0
                                      << "(CAD: 1 parts, 0 points, 0 lines, 12 triangles, 0 annotations)";
    // Files written by CAD systems: an assembly that a drawing maps, one of 18 placed products,
    // Cyrillic part names, and a face that cannot be read said at the end of the status.
    QTest::newRow("assembly mapped by a drawing")
        << "cad-extra/step/trj3_s1-ac-214.stp" << QStringList{"MAIN_BODY_FRONT (faces)", "TAIL_TURBINE (faces)"} << 11
        << 0 << "(CAD: 11 parts, 0 points, 0 lines, ";
    QTest::newRow("18 products") << "cad-extra/step/trj6_as1-hc-214.stp" << QStringList{"PLATE (faces)", "ROD (faces)"}
                                 << 18 << 0 << "(CAD: 18 parts, 0 points, 0 lines, ";
    QTest::newRow("Cyrillic names") << "cad-extra/step/bug31670_russian.stp"
                                    << QStringList{QStringLiteral("\u0414\u0435\u04421 (faces)"),
                                                   QStringLiteral("\u0414\u0435\u04428 (faces)")}
                                    << 17 << 0 << "(CAD: 17 parts, ";
    // With no names listed, only the count of 12 objects is checked; the fragment ties the unread
    // count to the text right after the closing bracket.
    QTest::newRow("damaged instances said") << "step/bug32314_corrupted.stp" << QStringList{} << 12 << 0
                                            << " annotations); 2 instances could not be read";
}

// Runs once per row with a new MainWindow, so objects of an earlier row do not add to the counts.
void TestStepImportWindow::openSample()
{
    QFETCH(QString, file);
    QFETCH(QStringList, someObjects);
    QFETCH(int, objects);
    QFETCH(int, annotations);
    QFETCH(QString, status);
    const QString rel = QStringLiteral("samples/") + file;
    VASTREL_REQUIRE_SHARED(rel);
    const QString path = testdata::sharedPath(rel);
    MainWindow w;
    w.resize(1280, 800);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QStringList warnings;
    prompts::setWarningSink([&](const QString& title, const QString& text) { warnings << title + ": " + text; });
    // The path is given only to a dialog whose filter lists *.stp, so the row also depends on the
    // menu action offering that extension.
    prompts::setFileAnswerer([&](prompts::FileDialogKind, const QString&, const QString& filter) {
        return filter.contains(QLatin1String("*.stp")) ? path : QString();
    });
    QAction* open = testdata::findMenuAction(w, QStringLiteral("&File|&Open point cloud..."));
    QVERIFY(open);
    // Nothing waits after this call: the scene must be filled by the time trigger() returns.
    open->trigger();
    // Both hooks capture locals by reference, so they are removed before the checks below, which
    // leave the function on failure.
    prompts::setFileAnswerer({});
    prompts::setWarningSink({});
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    const Scene& scene = w.viewer->scene();
    QStringList names;
    for (const SceneObject& o : scene.objects) names << o.name;
    QCOMPARE(int(names.size()), objects);
    for (const QString& n : someObjects) QVERIFY2(names.contains(n), qPrintable(names.join(", ")));
    QCOMPARE(int(scene.annotations.size()), annotations);
    const QString message = w.statusBar()->currentMessage();
    QVERIFY2(message.startsWith(QStringLiteral("Loaded ")) && message.contains(status), qPrintable(message));

    const QString shots = qEnvironmentVariable("VASTREL_SCREENSHOT_DIR");
    // Screenshots are optional and named after the file without its folder: step/bug33638.stp
    // gives bug33638.png. The wait lets pending events run before the grab.
    if (!shots.isEmpty()) {
        QTest::qWait(200);
        w.grab().save(shots + QLatin1Char('/') + QFileInfo(file).completeBaseName() + QStringLiteral(".png"));
    }
}

VASTREL_GL_TEST_MAIN(TestStepImportWindow)
#include "tst_step_import_window.moc"
