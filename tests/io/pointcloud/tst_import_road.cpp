// VASTREL_UI_TEST: the import road in a real window, under xvfb-run.
#include "common/GlTestMain.h"
#include "common/IsolatedSettings.h"
#include "common/ProgressDialogProbe.h"
#include "app/MainWindow.h"
#include "app/UserPrompts.h"
#include "io/cad/CadMesh.h"
#include "io/cad/NbxFixture.h"
#include "io/pointcloud/CsvImportDialog.h"
#include "io/pointcloud/FixtureFiles.h"
#include "io/pointcloud/ImportController.h"
#include "app/ReportBarModel.h"
#include "output/ProjectFile.h"
#include "viewer/ViewerSceneController.h"
#include "viewer/GLViewer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTreeWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QSurfaceFormat>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QtTest>

#include <cmath>
#include <limits>

namespace {

// Collects the warning boxes instead of showing them.
struct Warnings {
    // The sink holds this object's address, so the object must stay where it was built. Title and
    // text are joined as "title: text", the form that the expected strings in the tests are
    // written in.
    Warnings()
    {
        prompts::setWarningSink([this](const QString& title, const QString& text) { seen << title + ": " + text; });
    }
    // An empty sink takes the captured pointer out of use before the object dies. In the tests the
    // collector is declared after the window, so it is destroyed first, and a warning raised while
    // the window closes does not reach it.
    ~Warnings() { prompts::setWarningSink({}); }
    QStringList seen;
};

// A plain enum, so that a row can store it in an int column. CsvAnswerer treats everything but
// Accept as a rejection: a dialog that appears in a NoDialog row is closed and counted, and the
// row fails on the count instead of hanging.
enum CsvAnswer { NoDialog = 0, Accept = 1, Reject = 2 };

// Answers the CSV dialog once it runs modally; records whether it ever appeared.
struct CsvAnswerer {
    explicit CsvAnswerer(int answer) : answer(answer)
    {
        // openPath() does not return while the dialog runs its own event loop, so the answer has
        // to come from a timer firing inside that loop. The connection ends with the timer, which
        // is a member, so the captured pointer does not outlive the object.
        QObject::connect(&timer, &QTimer::timeout, [this]() {
            // The cast gives null when no modal widget is up or when it is another kind, such as
            // the progress dialog. That tick then does nothing and a later one tries again.
            auto* dialog = dynamic_cast<CsvImportDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            ++shown;
            // Written with this-> because the constructor's parameter has the same name and hides
            // the member; the lambda captures the object, not the parameter.
            if (this->answer == Accept) dialog->accept();
            else dialog->reject();
        });
        timer.start(10);
    }
    int answer;
    int shown = 0;
    QTimer timer;
};

// Point i lies at (i, 0, 0). With 0 points the result is a complete header and no body, which the
// failure rows use.
QByteArray asciiPly(int points)
{
    QByteArray b = "ply\nformat ascii 1.0\nelement vertex " + QByteArray::number(points) +
                   "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    for (int i = 0; i < points; ++i) b += QByteArray::number(i) + " 0 0\n";
    return b;
}

// Positions are a flat x, y, z array, so the first point is elements 0 to 2. The object must hold
// at least one point, which the callers make sure of by checking the object or its load first.
QVector3D firstPoint(const SceneObject& o)
{
    return QVector3D(o.cloud.positions[0], o.cloud.positions[1], o.cloud.positions[2]);
}

}  // namespace

// The tests enter the import in two ways: openPath() with a file written to a temporary directory,
// and ImportController::importCadMesh() with a mesh built in memory, which needs no file on disk.
// Results are read back from the viewer's scene, the status bar and the collected warnings. A
// function ending in _data() supplies the rows for the test of the same name.
class TestImportRoad : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Runs before every test and every data row, so units stored by one row of roadOutcomes() do
    // not change the scale of the next.
    void init() { QSettings().clear(); }
    void roadOutcomes_data();
    void roadOutcomes();
    void readsTakeProgressRoad_data();
    void readsTakeProgressRoad();
    void windowStaysResponsiveDuringRead();
    void csvDialogStartState();
    void csvHeaderNamingAnAxisTwiceHoldsOk();
    void loadFailureNamesTheFile_data();
    void loadFailureNamesTheFile();
    void pcdColourNamesAsPlySpellsThem();
    void cadPartsRebased();
    void cadWithoutGeometryFails();
    void cadPointsOutOfPlaceLeftOut();
    void nbxFileThroughRoad();
    void surveyCoordinatesSurvive_data();
    void surveyCoordinatesSurvive();
    void cadModelOfTheSiteJoinsTheSurvey();
};

// Runs once, ahead of the first init(), so the settings are isolated before anything clears them.
void TestImportRoad::initTestCase()
{
    testdata::isolateSettings();
}

// An empty unit leaves that setting unwritten. The csvAnswer column also decides how often the
// dialog must appear: not at all for NoDialog, once for the others, except in the two-column row.
void TestImportRoad::roadOutcomes_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("sceneUnit");
    QTest::addColumn<QString>("importUnit");
    QTest::addColumn<int>("csvAnswer");
    QTest::addColumn<QString>("warning");  // "title: text", or a title alone to match the start
    QTest::addColumn<QString>("status");   // %PATH stands for the full path
    QTest::addColumn<int>("points");       // of the added object; -1 for none
    QTest::addColumn<QVector3D>("first");

    // Fills the last column of rows that add no object; roadOutcomes() returns before comparing
    // it.
    const QVector3D none;
    QTest::newRow("ply without vertices fails") << "empty.ply" << asciiPly(0) << "" << "" << int(NoDialog)
                                                << "Load failed: " << "Ready" << -1 << none;
    // Each body line, such as "2 0 0\n", is six bytes long, so chopping six removes exactly the
    // third point while the header still declares three.
    QTest::newRow("cut ply fails with the count it read")
        << "cut.ply" << asciiPly(3).chopped(6) << "" << "" << int(NoDialog)
        << "Load failed: Could not load cut.ply: File ends early: 2 of 3 points" << "Ready" << -1 << none;
    QTest::newRow("unsupported suffix") << "scan.las" << QByteArray("1 2 3\n") << "" << "" << int(NoDialog)
                                        << "Load failed: Could not load scan.las: Unsupported format: .las" << "Ready" << -1 << none;
    // The answer is Reject, yet no dialog may appear. roadOutcomes() recognises this row by the
    // start of its name, so renaming it changes what is expected.
    QTest::newRow("two-column csv warns before any dialog")
        << "two.csv" << QByteArray("1,2\n3,4\n") << "" << "" << int(Reject) << "Load failed: " << "Ready" << -1
        << none;
    QTest::newRow("csv dialog rejected") << "ok.csv" << QByteArray("1,2,3\n4,5,6\n") << "" << "" << int(Reject)
                                         << "" << "Import cancelled" << -1 << none;
    // The semicolon separates the columns, which leaves the comma free as decimal mark: "1,5"
    // becomes 1.5. The header line is not counted, so two points remain.
    QTest::newRow("csv with decimal commas accepted")
        << "semi.CSV" << QByteArray("X;Y;Z\n1,5;2;3\n4;5;6\n") << "" << "" << int(Accept) << ""
        << "Loaded %PATH (2 points, 0 figures)" << 2 << QVector3D(1.5f, 2, 3);
    // The point at 1e30 is a finite float but still left out. The import succeeds with the other
    // two points and the status line tells how many were dropped.
    QTest::newRow("xyz with a point beyond any real place")
        << "far.xyz" << QByteArray("1 2 3\n1e30 0 0\n4 5 6\n") << "" << "" << int(NoDialog) << ""
        << "Loaded %PATH (2 points, 0 figures) 1 points left out (not finite or too far out)." << 2
        << QVector3D(1, 2, 3);
    QTest::newRow("xyz in capitals through the registry")
        << "pts.XYZ" << QByteArray("1 2 3\n4 5 6\n7 8 9\n") << "" << "" << int(NoDialog) << ""
        << "Loaded %PATH (3 points, 0 figures)" << 3 << QVector3D(1, 2, 3);
    // The name carries the place markers of QString::arg(). If the path were filled in before a
    // later arg() call, that call would replace the %1 or %2 inside it and garble the message.
    QTest::newRow("path holding %2 shown as it is")
        << "a%2b%1.xyz" << QByteArray("1 2 3\n") << "" << "" << int(NoDialog) << ""
        << "Loaded %PATH (1 points, 0 figures)" << 1 << QVector3D(1, 2, 3);
    // One metre is 1000 mm, so (1, 2, 3) becomes (1000, 2000, 3000). The note in brackets is
    // expected because the two units differ.
    QTest::newRow("metres into millimetres") << "m.xyz" << QByteArray("1 2 3\n0.5 0 0\n") << "mm" << "m"
                                             << int(NoDialog) << ""
                                             << "Loaded %PATH (2 points, 0 figures) [m → mm]" << 2
                                             << QVector3D(1000, 2000, 3000);
    // An inch is 0.0254 m: 100 becomes 2.54 and -10 becomes -0.254.
    QTest::newRow("inches into a metre scene")
        << "in.xyz" << QByteArray("100 0 -10\n") << "m" << "in" << int(NoDialog) << ""
        << "Loaded %PATH (1 points, 0 figures) [in → m]" << 1 << QVector3D(2.54f, 0, -0.254f);
    QTest::newRow("fixed unit equal to the scene unit has no note")
        << "same.xyz" << QByteArray("1 2 3\n") << "mm" << "mm" << int(NoDialog) << ""
        << "Loaded %PATH (1 points, 0 figures)" << 1 << QVector3D(1, 2, 3);
}

void TestImportRoad::roadOutcomes()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, sceneUnit);
    QFETCH(QString, importUnit);
    QFETCH(int, csvAnswer);
    QFETCH(QString, warning);
    QFETCH(QString, status);
    QFETCH(int, points);
    QFETCH(QVector3D, first);

    // Both units are stored before the window is built, so whatever it reads from the settings
    // while starting up already has the row's values.
    if (!sceneUnit.isEmpty()) QSettings().setValue("ui/units", sceneUnit);
    if (!importUnit.isEmpty()) QSettings().setValue("io/importUnit", importUnit);
    QTemporaryDir dir;
    const QString path = fixtures::write(dir, fileName, content);
    MainWindow w;
    Warnings warnings;
    CsvAnswerer answerer(csvAnswer);
    w.openPath(path);

    // The two-column file must be refused before any question is asked, so its count is 0 although
    // the row names an answer. Elsewhere the count must be exactly 1, which also catches a dialog
    // shown twice.
    const bool twoColumns = QByteArray(QTest::currentDataTag()).startsWith("two-column");
    if (twoColumns || csvAnswer == NoDialog) QCOMPARE(answerer.shown, 0);
    else QCOMPARE(answerer.shown, 1);

    if (warning.isEmpty()) {
        QVERIFY2(warnings.seen.isEmpty(), qPrintable(warnings.seen.join('\n')));
    } else {
        // Comparing the size first also guards the index below, since a failed QCOMPARE leaves the
        // function.
        QCOMPARE(warnings.seen.size(), 1);
        QVERIFY2(warnings.seen[0].startsWith(warning), qPrintable(warnings.seen[0]));
        QVERIFY(warnings.seen[0].size() > QStringLiteral("Load failed: ").size());  // says why
    }
    // The path goes in with replace() and not arg(), so a file name holding %1 or %2 stays as it
    // is in the expected text too.
    QCOMPARE(w.statusBar()->currentMessage(), QString(status).replace("%PATH", path));

    const Scene& scene = w.viewer->scene();
    // A failed or cancelled import must leave no trace: neither an object nor an audit entry.
    if (points < 0) {
        QCOMPARE(scene.objects.size(), 0);
        QCOMPARE(scene.auditLog.size(), 0);
        return;
    }
    QCOMPARE(scene.objects.size(), 1);
    const SceneObject& o = scene.objects[0];
    QCOMPARE(o.name, QFileInfo(path).fileName());
    QCOMPARE(int(o.cloud.pointCount()), points);
    QCOMPARE(firstPoint(o), first);
    // Checks that the bounds were brought into the scene unit together with the points. In the
    // metres row the first x is 1000; bounds left in metres would end at 1 and fail here.
    QCOMPARE(o.cloud.boundsMax.x() >= first.x(), true);
    QCOMPARE(scene.auditLog.size(), 1);
    QCOMPARE(scene.auditLog[0].operation, QStringLiteral("import"));
    QCOMPARE(scene.auditLog[0].details, QFileInfo(path).fileName());
}

void TestImportRoad::readsTakeProgressRoad_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("cancel");
    const QByteArray xyz = "0 0 0\n1 0 0\n2 0 0\n3 0 0\n4 0 0\n";
    // A small STEP text with two points and no faces, enough for the row that reads to the end to
    // add one object.
    const QByteArray step = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
                            "#2=CARTESIAN_POINT('',(1.,0.,0.));\nENDSEC;\nEND-ISO-10303-21;\n";
    QTest::newRow("PLY in capitals, cancelled") << "CLOUD.PLY" << asciiPly(5) << true;
    QTest::newRow("PLY in capitals, read to the end") << "CLOUD.PLY" << asciiPly(5) << false;
    QTest::newRow("PLY in mixed case, cancelled") << "scan.Ply" << asciiPly(5) << true;
    QTest::newRow("XYZ, cancelled") << "scan.xyz" << xyz << true;
    QTest::newRow("XYZ, read to the end") << "scan.xyz" << xyz << false;
    QTest::newRow("PCD, cancelled")
        << "scan.pcd" << QByteArray("FIELDS x y z\nPOINTS 5\nDATA ascii\n") + xyz << true;
    // Just 4096 equal bytes. The row passes only if the cancel ends the read without a warning
    // about the content.
    QTest::newRow("session file, cancelled") << "session.xit" << QByteArray(4096, '\x11') << true;
    QTest::newRow("STEP, cancelled") << "part.step" << step << true;
    QTest::newRow("STEP, read to the end") << "part.step" << step << false;
}

// Every read runs under the same window-modal dialog, and the event loop runs while it reads:
// the window repaints, timers fire and Cancel is heard.
void TestImportRoad::readsTakeProgressRoad()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, cancel);
    QTemporaryDir dir;
    const QString path = fixtures::write(dir, fileName, bytes);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Warnings warnings;
    testdata::ProgressDialogSeen seen;
    // Set up before openPath(), which returns only when the read is over; by then there is no
    // dialog left to watch or cancel.
    testdata::watchProgressDialog(w, cancel, seen);
    w.openPath(path);

    QCOMPARE(seen.label, QStringLiteral("Loading %1...").arg(fileName));
    QCOMPARE(seen.modality, Qt::WindowModal);
    // The dialog must be destroyed by now, not just hidden: a hidden one would still be found
    // among the window's children.
    QVERIFY(!w.findChild<QProgressDialog*>());
    QVERIFY2(warnings.seen.isEmpty(), qPrintable(warnings.seen.join('\n')));
    if (cancel) {
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Import cancelled"));
        QCOMPARE(w.viewer->scene().objects.size(), 0);
        QCOMPARE(w.viewer->scene().auditLog.size(), 0);
    } else {
        // Only the start is compared, because the counts in the brackets differ between the
        // formats.
        QVERIFY2(w.statusBar()->currentMessage().startsWith(QStringLiteral("Loaded %1 (").arg(path)),
                 qPrintable(w.statusBar()->currentMessage()));
        QCOMPARE(w.viewer->scene().objects.size(), 1);
    }
}

// A read of several megabytes leaves the window's timers running all through it.
void TestImportRoad::windowStaysResponsiveDuringRead()
{
    QTemporaryDir dir;
    QByteArray text;
    // A line is 12 to 17 bytes long, which makes about 6.7 MB in all. The read has to last long
    // enough for timer events to fall inside it.
    for (int i = 0; i < 400000; ++i) text += QByteArray::number(i) + " 0.5 -2.25\n";
    const QString path = fixtures::write(dir, QStringLiteral("big.xyz"), text);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    int ticks = 0;
    bool reading = false;
    QTimer timer;
    // With an interval of 0 the timer fires whenever the event loop gets round to it. No loop runs
    // between start() and openPath(), so every tick counted here comes from a loop running inside
    // openPath().
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&]() {
        // A tick that sees the progress dialog proves that events were handled during the import's
        // progress phase, not merely at some point within openPath().
        if (w.findChild<QProgressDialog*>()) reading = true;
        ++ticks;
    });
    timer.start();
    w.openPath(path);
    timer.stop();
    QVERIFY(reading);
    QVERIFY(ticks > 0);
    QCOMPARE(w.viewer->scene().objects.size(), 1);
}

// The dialog is built and questioned directly, without being run modally, so no timer is needed to
// answer it. The layout found by detectDelimitedLayout() sets its starting state; the later steps
// change one control at a time and check what follows from it.
void TestImportRoad::csvDialogStartState()
{
    QTemporaryDir dir;
    const QString path =
        fixtures::write(dir, "part.csv", "X;Y;Z;R;G;B\n1,5;2,25;3;10;20;30\n4;5;6,75;40;50;60\n7;8;9;70;80;90\n");
    const DelimitedLayout layout = detectDelimitedLayout(path, 50, nullptr);
    CsvImportDialog dialog(path, layout);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Import CSV/TXT"));
    // Looks the controls up by object name, so renaming one of them breaks this test even if the
    // dialog still works.
    for (const char* name : {"csvDelimiter", "csvHeader", "csvX", "csvY", "csvZ", "csvButtons"})
        QVERIFY2(dialog.findChild<QWidget*>(name), name);
    QCOMPARE(dialog.delimiterCombo->currentText(), QStringLiteral("Semicolon (;)"));
    QVERIFY(!dialog.customDelimiterEdit->isEnabled());
    QVERIFY(dialog.headerCheck->isChecked());
    QCOMPARE(dialog.xCombo->currentText(), QStringLiteral("X"));
    QCOMPARE(dialog.zCombo->currentText(), QStringLiteral("Z"));
    QCOMPARE(dialog.rCombo->itemText(0), QStringLiteral("(none)"));
    QCOMPARE(dialog.bCombo->currentText(), QStringLiteral("B"));
    // The file has four lines and the first is the header, which leaves three rows. The cells keep
    // the text as written, so "1,5" is not turned into 1.5 in the preview.
    QCOMPARE(dialog.preview->rowCount(), 3);
    QCOMPARE(dialog.preview->item(0, 0)->text(), QStringLiteral("1,5"));
    QCOMPARE(dialog.statusLabel->text(), QStringLiteral("Delimiter: semicolon  |  header: yes  |  X=X  Y=Y  Z=Z"));
    QPushButton* ok = dialog.buttons->button(QDialogButtonBox::Ok);
    QVERIFY(ok->isEnabled());

    // X equal to Y disables OK; distinct columns enable it again without reading the file.
    dialog.yCombo->setCurrentIndex(dialog.yCombo->findData(0));
    QVERIFY(!ok->isEnabled());
    QCOMPARE(dialog.statusLabel->text(), QStringLiteral("Delimiter: semicolon  |  header: yes  |  X=X  Y=X  Z=Z"));
    // Entries carry the zero-based column number as their data: 0 is X, 1 is Y. Looking up by data
    // and not by list position matters where a list begins with "(none)", as the colour ones do,
    // since that shifts the positions by one.
    dialog.yCombo->setCurrentIndex(dialog.yCombo->findData(1));
    QVERIFY(ok->isEnabled());

    const DelimitedImportOptions o = dialog.options();
    QCOMPARE(o.delimiter, QChar(';'));
    QVERIFY(o.hasHeader);
    // The file's six columns map in order to x, y, z, r, g and b. Comparing them as one list shows
    // all six in the message if one is off.
    QCOMPARE(QVector<int>({o.x, o.y, o.z, o.r, o.g, o.b}), QVector<int>({0, 1, 2, 3, 4, 5}));

    // Switching the header off re-reads the file: the names move into the preview.
    dialog.headerCheck->setChecked(false);
    // The header line now counts as data, so three rows become four. Without names the columns are
    // labelled from 1, so "Column 1" is the column with index 0.
    QCOMPARE(dialog.preview->rowCount(), 4);
    QCOMPARE(dialog.xCombo->currentText(), QStringLiteral("Column 1"));
    QVERIFY(dialog.statusLabel->text().contains("header: no"));
}

void TestImportRoad::csvHeaderNamingAnAxisTwiceHoldsOk()
{
    QTemporaryDir dir;
    const QString path = fixtures::write(dir, "twice.csv", "X,Y,X\n0,0,0\n1,1,2\n");
    // The header "X,Y,X" offers no Z. The dialog still preselects the third column for it but
    // holds OK back until the user resolves the conflict.
    CsvImportDialog dialog(path, detectDelimitedLayout(path, 50, nullptr));
    QPushButton* ok = dialog.buttons->button(QDialogButtonBox::Ok);
    QCOMPARE(dialog.zCombo->currentData().toInt(), 2);  // the second X stands in for Z
    QVERIFY(!ok->isEnabled());
    QCOMPARE(dialog.statusLabel->text(),
             QString::fromUtf8("The header names no Z column, and “X” names another axis: choose distinct columns"));
    // Without the header the columns are distinct; with it again, the conflict is back.
    dialog.headerCheck->setChecked(false);
    QVERIFY(ok->isEnabled());
    dialog.headerCheck->setChecked(true);
    QVERIFY(!ok->isEnabled());

    // Through the road: a user who can only press the buttons cannot import the file as it is.
    MainWindow w;
    Warnings warnings;
    QTimer timer;
    // CsvAnswerer would not do here: it calls accept() directly, which works even while OK is
    // disabled. This callback presses a button as a user would. Were OK enabled, the file would be
    // imported and the check for an empty scene would fail.
    QObject::connect(&timer, &QTimer::timeout, [&]() {
        auto* shown = dynamic_cast<CsvImportDialog*>(QApplication::activeModalWidget());
        if (!shown) return;
        QPushButton* button = shown->buttons->button(QDialogButtonBox::Ok);
        if (button->isEnabled()) button->click();
        else shown->buttons->button(QDialogButtonBox::Cancel)->click();
    });
    timer.start(10);
    w.openPath(path);
    QCOMPARE(w.viewer->scene().objects.size(), 0);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Import cancelled"));
}

// An empty reason means that the wording is left open; the test then asks only for some text after
// the file name.
void TestImportRoad::loadFailureNamesTheFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unsupported suffix") << "scan.las" << QByteArray("1 2 3\n") << "Unsupported format: .las";
    QTest::newRow("ply without vertices") << "empty.ply" << asciiPly(0) << "";
    QTest::newRow("two-column csv") << "two.csv" << QByteArray("1,2\n3,4\n") << "";
    QTest::newRow("damaged pcd") << "bad.pcd" << QByteArray("FIELDS x y z\nPOINTS 1\nDATA ascii\n1 abc 3\n")
                                 << "Bad PCD data";
}

void TestImportRoad::loadFailureNamesTheFile()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // This file loads first and must add nothing to the list. One warning stores three strings, so
    // a size of 3 means exactly one call, the one for the bad file.
    const QString good = fixtures::write(dir, "good.xyz", "1 2 3\n");
    const QString path = fixtures::write(dir, fileName, content);
    MainWindow w;
    QStringList seen;
    // Uses the detailed sink because Warnings does not keep the third argument, where the full
    // path is expected.
    prompts::setDetailedWarningSink([&](const QString& title, const QString& text, const QString& details) {
        seen << title << text << details;
    });
    w.openPath(good);
    w.openPath(path);
    // Reset before the checks, since a failing check returns at once and would leave a sink that
    // refers to a list already destroyed.
    prompts::setDetailedWarningSink({});
    QCOMPARE(seen.size(), 3);
    QCOMPARE(seen[0], QStringLiteral("Load failed"));
    // The file name first, then why; the whole path behind "Show Details...".
    const QString lead = QStringLiteral("Could not load %1: ").arg(fileName);
    QVERIFY2(seen[1].startsWith(lead) && seen[1].size() > lead.size(), qPrintable(seen[1]));
    if (!reason.isEmpty()) QVERIFY2(seen[1].startsWith(lead + reason), qPrintable(seen[1]));
    QCOMPARE(seen[2], path);
}

void TestImportRoad::pcdColourNamesAsPlySpellsThem()
{
    QTemporaryDir dir;
    const QString path = fixtures::write(
        dir, "converted.pcd", "FIELDS x y z Red Green Blue\nPOINTS 2\nDATA ascii\n1 2 3 10 20 30\n4 5 6 40 50 60\n");
    MainWindow w;
    Warnings warnings;
    w.openPath(path);
    QVERIFY2(warnings.seen.isEmpty(), qPrintable(warnings.seen.join('\n')));
    QCOMPARE(w.viewer->scene().objects.size(), 1);
    // Colours are one flat byte array, three values per point in the order red, green, blue. The
    // capitalised field names must lead to the same array as lower-case ones.
    QCOMPARE(w.viewer->scene().objects[0].cloud.colors, QVector<std::uint8_t>({10, 20, 30, 40, 50, 60}));
}

void TestImportRoad::cadPartsRebased()
{
    // Two parts in inches: the first holds loose points, the second a mesh whose vertices start at
    // 3 in the shared array. One of its triangles reaches past the part and must be dropped.
    CadMesh mesh;
    // The scale multiplies the coordinates: x = 1 becomes 25.4, and the annotation at (1, 2, 3)
    // ends at (25.4, 50.8, 76.2).
    mesh.unitScale = 25.4;
    mesh.points = {1, 0, 0, 0, 1, 0};
    mesh.pointColors = {1, 2, 3, 4, 5, 6};
    // Six vertices, of which numbers 0 to 2 belong to no part here. They are there so that the
    // second part starts at 3 and its indices need shifting.
    mesh.meshVertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 0, 1};
    // Indices count from the start of the shared array. Taking off the part's start turns 3, 4, 5
    // into 0, 1, 2; index 9 lies outside the part's range of 3 to 5, so the second triangle goes.
    mesh.triangleIndices = {3, 4, 5, 3, 4, 9};
    mesh.meshColors = {9, 9};  // incomplete: the faces have no colours
    CadPart a;
    a.name = "Bracket";
    a.pointCount = 2;
    CadPart b;  // unnamed: takes the file name
    b.meshVertexStart = 3;
    b.meshVertexCount = 3;
    // Counts indices, not triangles: 6 stands for two triangles.
    b.triangleIndexCount = 6;
    mesh.parts = {a, b};
    mesh.annotations = {{"Ø10 H7", 1, 2, 3}};

    MainWindow w;
    Warnings warnings;
    // The path is not opened; it supplies the name for the unnamed part, the audit entry and the
    // status text. Its %2 checks that the name passes through those texts unchanged.
    ImportController(&w).importCadMesh(mesh, "/data/model%2.nbx");
    QVERIFY(warnings.seen.isEmpty());
    const Scene& scene = w.viewer->scene();
    QCOMPARE(scene.objects.size(), 2);
    QCOMPARE(scene.objects[0].name, QStringLiteral("Bracket (points)"));
    QCOMPARE(scene.objects[0].renderMode, 0);
    QCOMPARE(firstPoint(scene.objects[0]), QVector3D(25.4f, 0, 0));
    QCOMPARE(scene.objects[0].cloud.colors, QVector<std::uint8_t>({1, 2, 3, 4, 5, 6}));
    QCOMPARE(scene.objects[1].name, QStringLiteral("model%2.nbx (faces)"));
    QCOMPARE(scene.objects[1].renderMode, 3);
    QCOMPARE(scene.objects[1].indices, QVector<std::uint32_t>({0, 1, 2}));
    QCOMPARE(int(scene.objects[1].cloud.pointCount()), 3);
    QVERIFY(scene.objects[1].cloud.colors.isEmpty());
    QCOMPARE(scene.annotations.size(), 1);
    QCOMPARE(scene.annotations[0].position, QVector3D(25.4f, 50.8f, 76.2f));
    QCOMPARE(scene.auditLog.size(), 1);
    QCOMPARE(scene.auditLog[0].operation, QStringLiteral("import CAD"));
    QCOMPARE(scene.auditLog[0].details, QStringLiteral("model%2.nbx"));
    // The status line counts what the mesh holds, 6 indices or 2 triangles, although the object
    // above kept one of them.
    QCOMPARE(w.statusBar()->currentMessage(),
             QStringLiteral("Loaded /data/model%2.nbx (CAD: 2 parts, 2 points, 0 lines, 2 triangles, 1 annotations)"));
}

// One point at infinity used to blank the whole view, grid included: it is left out, with the
// triangle on it, and counted.
void TestImportRoad::cadPointsOutOfPlaceLeftOut()
{
    const float inf = std::numeric_limits<float>::infinity();
    CadMesh mesh;
    mesh.unitScale = 1.0;
    // Three points with the infinite one in the middle, so that dropping it means closing a gap
    // and not just cutting off the end.
    mesh.points = {0, 0, 0, inf, 0, 0, 10, 10, 10};
    mesh.meshVertices = {0, 0, 0, 1, 0, 0, 0, 1, 0, std::numeric_limits<float>::quiet_NaN(), 0, 0};
    // The second triangle uses vertex 3, the NaN one, and must go with it. The first keeps its
    // indices because the removed vertex comes after its own.
    mesh.triangleIndices = {0, 1, 2, 0, 1, 3};
    CadPart part;
    part.name = "Part";
    part.pointCount = 3;
    part.meshVertexCount = 4;
    part.triangleIndexCount = 6;
    mesh.parts = {part};

    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Warnings warnings;
    ImportController(&w).importCadMesh(mesh, "/data/model.step");
    QVERIFY(warnings.seen.isEmpty());
    const Scene& scene = w.viewer->scene();
    // One part with both loose points and faces gives two objects, the points first.
    QCOMPARE(scene.objects.size(), 2);
    QCOMPARE(int(scene.objects[0].cloud.pointCount()), 2);
    QCOMPARE(scene.objects[0].cloud.boundsMax, QVector3D(10, 10, 10));
    QCOMPARE(scene.objects[1].indices, QVector<std::uint32_t>({0, 1, 2}));
    QCOMPARE(int(scene.objects[1].cloud.pointCount()), 3);
    // An infinite or NaN bound would carry through into the camera's distance and target, so
    // finite values here show that the framing came from the points that were kept.
    QVERIFY(std::isfinite(w.viewer->camera.radius) && w.viewer->camera.radius > 1.0f);
    QVERIFY(std::isfinite(w.viewer->camera.target.x()));
    // The 2 is the sum over both arrays: one loose point and one mesh vertex.
    QVERIFY2(w.statusBar()->currentMessage().contains(" 2 points left out (not finite or too far out)."),
             qPrintable(w.statusBar()->currentMessage()));
}

void TestImportRoad::cadWithoutGeometryFails()
{
    // Parts that cover nothing (and one pointing past the arrays) add no object: the import fails,
    // but the annotations stay.
    CadMesh mesh;
    // The mesh does hold a point, but neither part covers it. What counts is the parts' ranges,
    // not whether the arrays are empty.
    mesh.points = {1, 2, 3};
    CadPart empty;
    empty.name = "Empty";
    CadPart beyond;
    // Starts at point 10 of an array that holds one, so the range must be checked before anything
    // is read from it.
    beyond.pointStart = 10;
    beyond.pointCount = 5;
    mesh.parts = {empty, beyond};
    mesh.annotations = {{"note", 0, 0, 0}};
    MainWindow w;
    Warnings warnings;
    ImportController(&w).importCadMesh(mesh, "/data/empty.nbx");
    // The whole list is compared, so two useless parts still have to give a single warning.
    QCOMPARE(warnings.seen,
             QStringList({"Load failed: Could not load empty.nbx: No supported geometry found in the CAD file"}));
    QCOMPARE(w.viewer->scene().objects.size(), 0);
    QCOMPARE(w.viewer->scene().annotations.size(), 1);
    QCOMPARE(w.viewer->scene().auditLog.size(), 0);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Ready"));
}

void TestImportRoad::nbxFileThroughRoad()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("fixture.NBX");
    nbxfixture::Object second = nbxfixture::triangle("Lid");
    // Lifts the second triangle to z = 2, which 25.4 mm to the inch turns into 50.8, so its bounds
    // cannot be mistaken for those of the first.
    for (auto& v : second.vertices) v.z = 2.0f;
    QVERIFY(nbxfixture::write(path, nbxfixture::file({nbxfixture::encode(nbxfixture::triangle("Base")),
                                                      nbxfixture::encode(second)})));
    MainWindow w;
    Warnings warnings;
    w.openPath(path);
    QVERIFY2(warnings.seen.isEmpty(), qPrintable(warnings.seen.join('\n')));
    const Scene& scene = w.viewer->scene();
    QStringList names;
    for (const SceneObject& o : scene.objects) names << o.name;
    QCOMPARE(names, QStringList({"Base (faces)", "Lid (faces)"}));
    // The second part's triangle is rebased onto its own three vertices; inches become mm.
    QCOMPARE(scene.objects[1].indices, QVector<std::uint32_t>({0, 1, 2}));
    QCOMPARE(scene.objects[1].cloud.boundsMax, QVector3D(25.4f, 25.4f, 50.8f));
    QVERIFY(w.statusBar()->currentMessage().startsWith(QStringLiteral("Loaded %1 (CAD: 2 parts,").arg(path)));

    // A damaged file is refused with the reader's message.
    const QString broken = dir.filePath("broken.nbx");
    // The length is given because a plain C string would end at the first zero byte and leave the
    // array empty.
    QVERIFY(nbxfixture::write(broken, QByteArray("\0\0", 2)));
    w.openPath(broken);
    QCOMPARE(warnings.seen.size(), 1);
    QVERIFY(warnings.seen[0].startsWith("Load failed: "));
    // The reference still shows the live scene: a refused file leaves the two objects loaded
    // before it in place.
    QCOMPARE(scene.objects.size(), 2);
}


namespace {

// The Report Bar's three coordinate cells of the object's first point, as shown.
QStringList reportBarFirstRow(MainWindow& w, std::int32_t objectId)
{
    // The object is selected first because the report model is then read for it. Row 0 is the
    // first point and columns 1 to 3 are its coordinates; column 0 is skipped.
    w.viewer->selectObject(objectId);
    QStringList cells;
    for (int column = 1; column <= 3; ++column)
        cells << w.reportModel->data(w.reportModel->index(0, column)).toString();
    return cells;
}

}  // namespace

void TestImportRoad::surveyCoordinatesSurvive_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");

    // A float near 4320978.61 moves in steps of 0.5, so the written decimals would be lost if the
    // values were stored as they are. All three rows describe these same two points, and the test
    // relies on both.
    const QByteArray points = "289814.15 4320978.61 170.58\n289815.37 4320979.02 171.11\n";
    QTest::newRow("pcd") << "site.pcd"
                         << "VERSION 0.7\nFIELDS x y z\nSIZE 8 8 8\nTYPE F F F\nCOUNT 1 1 1\nWIDTH 2\nHEIGHT 1\n"
                            "POINTS 2\nDATA ascii\n" + points;
    QTest::newRow("xyz") << "site.xyz" << points;
    // The file's own coordinates are small, and the last matrix row moves them to the site: 14.15
    // + 289800 = 289814.15 and 8.61 + 4320970 = 4320978.61. The sum has to be made in double, or
    // the decimals are gone before the offset is taken off.
    QTest::newRow("ptx placed by its transform")
        << "site.ptx"
        << QByteArray("1\n2\n0 0 0\n1 0 0\n0 1 0\n0 0 1\n1 0 0 0\n0 1 0 0\n0 0 1 0\n289800 4320970 170 1\n"
                      "14.15 8.61 0.58 0.5\n15.37 9.02 1.11 0.5\n");
}

// A survey far from its origin reads back to its written decimals in the Report Bar and after a
// project round trip; a second cloud of the site lands on it; a local cloud stays as it is.
void TestImportRoad::surveyCoordinatesSurvive()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    MainWindow w;
    Warnings warnings;
    const Scene& scene = w.viewer->scene();
    // For the first point these are its coordinates to the nearest thousand: 289814.15 gives
    // 290000, 4320978.61 gives 4321000 and 170.58 gives 0. What is left to store, about -185.85
    // and -21.39, fits a float with decimals to spare.
    const std::array<double, 3> site{{290000.0, 4321000.0, 0.0}};

    w.openPath(fixtures::write(dir, fileName, content));
    QVERIFY2(warnings.seen.isEmpty(), qPrintable(warnings.seen.join('\n')));
    QVERIFY2(w.statusBar()->currentMessage().endsWith(" Scene origin moved by (290000, 4321000, 0)."),
             qPrintable(w.statusBar()->currentMessage()));
    QCOMPARE(scene.originOffset, site);
    QCOMPARE(w.tree->findItems("World (origin at 290000, 4321000, 0)", Qt::MatchRecursive).size(), 1);
    const std::int32_t surveyId = scene.objects[0].id;
    // The bar has to add the offset back, and shows four decimals. The strings must match exactly,
    // so an error of 0.0001 would already fail.
    const QStringList written{"289814.1500", "4320978.6100", "170.5800"};
    QCOMPARE(reportBarFirstRow(w, surveyId), written);

    // The second point of the site, from another file: the same floats, and no new offset.
    w.openPath(fixtures::write(dir, "again.xyz", "289815.37 4320979.02 171.11\n"));
    QVERIFY(!w.statusBar()->currentMessage().contains("origin"));
    QCOMPARE(scene.originOffset, site);
    // Elements 3 to 5 are the second point of the first cloud, the same place as the one just
    // read. Equal floats show that the same offset was taken off both.
    QCOMPARE(firstPoint(scene.objects[1]), QVector3D(scene.objects[0].cloud.positions[3],
                                                     scene.objects[0].cloud.positions[4],
                                                     scene.objects[0].cloud.positions[5]));

    w.openPath(fixtures::write(dir, "local.xyz", "1.25 -2.5 0.125\n"));
    // Coordinates near zero are not shifted although the scene has an offset by now; taking it off
    // would have turned 1.25 into -289998.75.
    QCOMPARE(firstPoint(scene.objects[2]), QVector3D(1.25f, -2.5f, 0.125f));
    QCOMPARE(scene.originOffset, site);

    const QString project = dir.filePath("site.sav");
    QVERIFY(writeProjectFile(project, scene, units::Length(w.sceneUnit)));
    // A second window, so the offset and the points must come from the file and not from what the
    // first window still holds. The id is taken from its own scene for the same reason.
    MainWindow reopened;
    reopened.openProjectFile(project);
    QCOMPARE(reopened.viewer->scene().originOffset, site);
    QCOMPARE(reportBarFirstRow(reopened, reopened.viewer->scene().objects[0].id), written);

    // Undoing the import that moved the origin takes the offset back with it.
    for (int i = 0; i < 3; ++i) w.viewer->sceneController->undo();
    // Three files were opened, so three undo steps bring the scene back to empty, the one that set
    // the offset being undone last.
    QVERIFY(scene.objects.isEmpty());
    QVERIFY(!scene.hasOriginOffset());
}

// A CAD model in the site's coordinates, opened after the survey, takes the same offset; its
// annotations too. The CAD arrays are floats already, so it is their values that come back.
void TestImportRoad::cadModelOfTheSiteJoinsTheSurvey()
{
    QTemporaryDir dir;
    MainWindow w;
    Warnings warnings;
    // The survey comes first so that the scene already has its offset when the mesh arrives.
    w.openPath(fixtures::write(dir, "site.xyz", "289814.15 4320978.61 170.58\n"));
    const Scene& scene = w.viewer->scene();
    QVERIFY(scene.hasOriginOffset());

    CadMesh mesh;
    mesh.unitScale = 1.0;  // millimetres, the scene's unit
    // As a float, 4320978.61 is already 4320978.5, so the best that can come back for y is -21.5
    // and not -21.39.
    mesh.points = {289814.15f, 4320978.61f, 170.58f};
    CadPart part;
    part.name = "Kerb";
    part.pointCount = 1;
    mesh.parts = {part};
    mesh.annotations = {{"A", 289814.15f, 4320978.61f, 170.58f}};
    ImportController(&w).importCadMesh(mesh, "/data/site.nbx");
    QVERIFY(warnings.seen.isEmpty());
    QCOMPARE(scene.objects.size(), 2);
    // The expected values start from the same rounded floats, subtract in double and narrow at the
    // end. Starting from the written decimals would give different numbers and fail.
    const QVector3D expected(float(double(289814.15f) - 290000.0), float(double(4320978.61f) - 4321000.0),
                             float(double(170.58f)));
    QCOMPARE(firstPoint(scene.objects[1]), expected);
    QCOMPARE(scene.annotations[0].position, expected);
    QVERIFY(!w.statusBar()->currentMessage().contains("origin"));
}

VASTREL_GL_TEST_MAIN(TestImportRoad)
#include "tst_import_road.moc"
