// VASTREL_UI_TEST: the measuring tools and instrument commands through the real window, with a
// simulated instrument; message boxes are answered from a timer.
#include "common/GlTestMain.h"
#include "common/IsolatedSettings.h"
#include "common/ModalAnswer.h"
#include "common/SimulatedInstrument.h"
#include "app/MainWindow.h"
#include "metrology/CalibrationCertificate.h"
#include "metrology/InstrumentController.h"
#include "viewer/GLViewer.h"
#include "viewer/SceneDocument.h"

#include <QAction>
#include <QDate>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QtTest/QtTest>
#include <climits>

namespace {

// Drives MainWindow's aim, measure, selection, continuous and angle commands, then checks what
// each one leaves in the scene, undo stack, audit log, measurements table and status bar. A test
// builds its own window, usually gives it a SimulatedInstrument through attach(), and sets the
// driver's answers or failures before it runs the command. pick() and addSelection() prepare the
// viewer state that the commands read. The window owns the driver, so the pointer a test keeps is
// good only while that window lives. Settings are isolated once for the run and cleared before
// each test row, so nothing stored by one row reaches the next.
const QString kNoDriver = QStringLiteral("No instrument connected: this version ships no instrument driver");
const QString kConnectFirst = QStringLiteral("Connect an instrument first");

// "&Instrument|&Measure point": a menu title, then the entry.
QAction* menuEntry(const MainWindow& w, const QString& path)
{
    // The path must hold a '|', since parts[1] is read without a check. Both parts are compared
    // with the full action text, so the '&' mnemonics have to be written exactly as in the menu.
    const QStringList parts = path.split('|');
    for (QAction* m : w.menuBar()->actions()) {
        // Menu bar actions without a submenu are passed over, because m->menu() is dereferenced
        // below.
        if (!m->menu() || m->text() != parts[0]) continue;
        for (QAction* a : m->menu()->actions())
            if (a->text() == parts[1]) return a;
    }
    // Null when the title or the entry is not found; the caller has to check before it triggers.
    return nullptr;
}

// Gives the window a simulated driver and returns a borrowed pointer for scripting it. Callers
// must not delete it or use it after the window is gone.
SimulatedInstrument* attach(MainWindow& w)
{
    auto* driver = new SimulatedInstrument;
    w.instrumentDriver.reset(driver);
    // The driver is put in directly, so the label has to be refreshed by hand. A test that changes
    // the connection afterwards must refresh it again.
    w.instrumentController->updateStatusLabel();
    return driver;
}

// Writes the viewer's pick result as if a point had been clicked. It stays in force for later
// commands until it is overwritten or reset.
void pick(MainWindow& w, float x, float y, float z)
{
    w.viewer->pick.hit = true;
    w.viewer->pick.x = x;
    w.viewer->pick.y = y;
    w.viewer->pick.z = z;
}

// The positions are flat x, y, z triples, so a two-point line takes six floats.
std::int32_t addLine(MainWindow& w, QVector<float> positions)
{
    PointCloud c;
    c.positions = positions;
    c.updateBounds();
    return w.viewer->addObject("line", std::move(c), SceneObject::Lines);
}

// A row of `n` points along x, the first `selected` of them selected.
std::int32_t addSelection(MainWindow& w, int n, int selected)
{
    PointCloud c;
    // Point i lies at (i, 1, 2), which lets the tests work out a nominal position from its index
    // alone.
    for (int i = 0; i < n; ++i) c.positions << float(i) << 1.0f << 2.0f;
    c.updateBounds();
    const std::int32_t id = w.viewer->addObject("nominal", std::move(c), 0);
    // One byte per point. The length matters: measureSelection() refuses a mask that does not
    // match the point count.
    QVector<std::uint8_t> mask(n, 0);
    for (int i = 0; i < selected; ++i) mask[i] = 1;
    w.viewer->scene().findObject(id)->selectionMask = mask;
    // The mask alone is not enough; the commands work on the selected object, so it is selected as
    // well.
    w.viewer->selectObject(id);
    return id;
}

// Refers into the scene's object list: the list must not be empty, and the reference should not be
// kept across a command that adds objects.
const SceneObject& lastObject(const MainWindow& w) { return w.viewer->scene().objects.last(); }

}  // namespace

class TestInstrumentCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testdata::isolateSettings(); }
    // Qt Test calls init() before every data row as well as every plain test, so saved
    // certificates do not carry over between rows.
    void init() { QSettings().clear(); }
    void withoutInstrument_data();
    void withoutInstrument();
    void aim();
    void measurePoint();
    void measurePointFailure();
    void measuredPointsGroupIsMadeAnew();
    void tableGivesActiveFrameAndKeeps500Rows();
    void measureSelection_data();
    void measureSelection();
    void measureSelectionNeedsSelectedPoints();
    void readOutsInUserCoordinates();
    void continuousStartsAndStops();
    void continuousStopsAtFailure_data();
    void continuousStopsAtFailure();
    void continuousWaitsForModalDialogs();
    void angle_data();
    void angle();
    void statusLabel_data();
    void statusLabel();
    void windowDisconnectsTheDriver();
};

void TestInstrumentCommands::withoutInstrument_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("disconnectedDriver");
    QTest::addColumn<QString>("message");
    const char* entries[] = {"&Instrument|&Aim at picked point", "&Instrument|&Measure point",
                             "&Instrument|Measure &selection", "&Instrument|&Continuous measurement"};
    // Each driver command is run twice, with no driver at all and with a driver that is present
    // but disconnected, as the two cases give different messages.
    for (const char* e : entries) {
        QTest::newRow(e) << QString(e) << false << kNoDriver;
        QTest::newRow(QByteArray(e) + " (disconnected)") << QString(e) << true << kConnectFirst;
    }
    QTest::newRow("calibration") << "&Instrument|Calibration..." << false << kNoDriver;
    // Without a driver this entry still gets as far as its own check. The scene holds only the
    // nominal row of points, so it is the lines that are missing.
    QTest::newRow("angle needs no driver") << "&Measure|&Angle between last two lines" << false
                                           << "Need two 2-point lines for angle measurement";
}

void TestInstrumentCommands::withoutInstrument()
{
    QFETCH(QString, entry);
    QFETCH(bool, disconnectedDriver);
    QFETCH(QString, message);
    MainWindow w;
    QCOMPARE(w.instrumentStatusLabel->text(), QStringLiteral("Instr: none"));
    if (disconnectedDriver) attach(w)->connected = false;
    // A pick and a full selection are both in place, so the instrument is the only thing the
    // command can complain about.
    pick(w, 1, 2, 3);
    addSelection(w, 3, 3);
    const int objects = w.viewer->scene().objects.size();
    QAction* action = menuEntry(w, entry);
    QVERIFY(action);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    action->trigger();
    QCOMPARE(w.statusBar()->currentMessage(), message);
    testdata::saveScreenshot(w.statusBar(), QStringLiteral("instrument %1").arg(QTest::currentDataTag()).remove('|'));
    // Triggering a checkable action checks it before the command can refuse, so the refusal has to
    // uncheck it again.
    QVERIFY(!w.continuousAction->isChecked());
    QVERIFY(!w.continuousTimer->isActive());
    QCOMPARE(w.viewer->scene().objects.size(), objects);
    // A refused aim must not record the pick as a target, or later measurements would report it.
    QVERIFY(!w.hasTarget);
}

void TestInstrumentCommands::aim()
{
    MainWindow w;
    SimulatedInstrument* driver = attach(w);
    w.aimAtPicked();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Pick a point to aim at"));
    QVERIFY(driver->aims.isEmpty());

    // These coordinates are exact in single precision, so the vectors can be compared without a
    // tolerance.
    pick(w, 1, 2.5f, -3);
    w.aimAtPicked();
    QCOMPARE(driver->aims, QVector<QVector3D>{QVector3D(1, 2.5f, -3)});
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Aiming at (1.000, 2.500, -3.000)"));
    QVERIFY(w.hasTarget);

    driver->aimError = "";
    w.aimAtPicked();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Aim failed: "));
    driver->aimError = "blocked";
    w.aimAtPicked();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Aim failed: blocked"));
    QCOMPARE(w.aimTarget, QVector3D(1, 2.5f, -3));  // the target stays set
}

void TestInstrumentCommands::measurePoint()
{
    MainWindow w;
    SimulatedInstrument* driver = attach(w);
    CalibrationCertificate cert;
    cert.certificate = "CAL-7";
    // The certificate is stored under the driver's type name before the first measurement, which
    // is how it gets into the point's metadata.
    saveCalibrationCertificate(driver->typeName, cert);
    w.viewer->scene().measurementDefaults.operator_ = "Ivanova";
    // The answers are used in order, one per measurement: the first point is (1, 2, 3), the second
    // (4, 5, 6), the third (7, 8, 9).
    driver->script = {SimulatedInstrument::at(1, 2, 3), SimulatedInstrument::at(4, 5, 6),
                      SimulatedInstrument::at(7, 8, 9)};

    // No pick and no earlier target: measured where the instrument points.
    const int depth = w.viewer->document.undoStack.size();
    w.measurePointCmd();
    QCOMPARE(w.viewer->document.undoStack.size(), depth + 1);  // group, point and move: one step
    // This reference is used only before the next measurement, which appends to the same list.
    const SceneObject& first = lastObject(w);
    QCOMPARE(first.name, QStringLiteral("MP 1"));
    QCOMPARE(first.renderMode, int(SceneObject::Marker));
    QCOMPARE(w.viewer->scene().groups.size(), 1);
    QCOMPARE(w.viewer->scene().groups[0].name, QStringLiteral("Measured Points"));
    QCOMPARE(first.groupId, w.viewer->scene().groups[0].id);
    // The clock time varies, so only its shape is matched. With no target set, the last line shows
    // a dash.
    QVERIFY(QRegularExpression("^Sim T1\n\\d\\d:\\d\\d:\\d\\d\nTarget: -$").match(first.details).hasMatch());
    QCOMPARE(first.metadata.instrument, QStringLiteral("Sim T1"));
    QCOMPARE(first.metadata.calibrationCertificate, QStringLiteral("CAL-7"));
    QCOMPARE(first.metadata.operator_, QStringLiteral("Ivanova"));
    QVERIFY(QDateTime::fromString(first.metadata.timestamp, Qt::ISODate).isValid());
    QVERIFY(driver->aims.isEmpty());
    QCOMPARE(w.measurementsTable->rowCount(), 1);
    // Column 1 holds the instrument, columns 2 to 4 the coordinates with four decimals, and column
    // 5 the target.
    QCOMPARE(w.measurementsTable->item(0, 1)->text(), QStringLiteral("Sim T1"));
    QCOMPARE(w.measurementsTable->item(0, 2)->text(), QStringLiteral("1.0000"));
    QCOMPARE(w.measurementsTable->item(0, 5)->text(), QStringLiteral("-"));
    // The audit record takes the operator from the scene's measurement defaults, as the point's
    // metadata does.
    const AuditRecord& audit = w.viewer->scene().auditLog.last();
    QCOMPARE(audit.operation, QStringLiteral("measure"));
    QCOMPARE(audit.details, QStringLiteral("(1.000, 2.000, 3.000)"));
    QCOMPARE(audit.operator_, QStringLiteral("Ivanova"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Measured: (1.000, 2.000, 3.000)"));

    // With a picked point the instrument is aimed first and the target is reported.
    pick(w, 0.5f, 0, 0);
    w.measurePointCmd();
    QCOMPARE(driver->aims.size(), 1);
    QCOMPARE(w.viewer->document.undoStack.size(), depth + 2);
    QCOMPARE(lastObject(w).name, QStringLiteral("MP 2"));
    QVERIFY(lastObject(w).details.endsWith("Target: (0.500, 0.000, 0.000)"));
    // New rows go in at the top: row 0 now shows x = 4 from the second scripted answer, and the
    // first point has moved down.
    QCOMPARE(w.measurementsTable->item(0, 2)->text(), QStringLiteral("4.0000"));
    QCOMPARE(w.measurementsTable->item(0, 5)->text(), QStringLiteral("(0.500, 0.000, 0.000)"));

    // Without a pick the instrument is not aimed again and the earlier target stands.
    w.viewer->pick = PickResult();
    w.measurePointCmd();
    // The count stays at 1: the old target is reported again but the instrument is not sent to it.
    QCOMPARE(driver->aims.size(), 1);
    QVERIFY(lastObject(w).details.endsWith("Target: (0.500, 0.000, 0.000)"));
    QCOMPARE(w.viewer->scene().groups.size(), 1);
    QCOMPARE(w.measurementsTable->rowCount(), 3);
    QVERIFY(w.detailsLabel->text().startsWith("Sim T1"));  // the panel shows the new point's texts
    QVERIFY(w.metadataLabel->text().contains("Operator: Ivanova"));
    w.instrumentController->updateStatusLabel();
    if (QDockWidget* dock = w.findChild<QDockWidget*>("measDock")) dock->raise();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    testdata::saveScreenshot(&w, "Main window after three measurements");
}

void TestInstrumentCommands::measurePointFailure()
{
    MainWindow w;
    SimulatedInstrument* driver = attach(w);
    // Calls are counted from 1, so the very first reading fails.
    driver->failOnCall = 1;
    driver->failReason = "no reflector";
    const int depth = w.viewer->document.undoStack.size();
    w.measurePointCmd();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Measurement failed: no reflector"));
    // A failed reading leaves no point, no empty group, no undo step and no table row.
    QVERIFY(w.viewer->scene().objects.isEmpty());
    QVERIFY(w.viewer->scene().groups.isEmpty());
    QCOMPARE(w.viewer->document.undoStack.size(), depth);
    QCOMPARE(w.measurementsTable->rowCount(), 0);
}

void TestInstrumentCommands::measuredPointsGroupIsMadeAnew()
{
    MainWindow w;
    attach(w);
    w.measurePointCmd();
    // The renamed group is still used for the next point, so it is not looked up by its name.
    w.viewer->scene().groups[0].name = "renamed";
    w.measurePointCmd();
    QCOMPARE(w.viewer->scene().groups.size(), 1);
    // Only the groups are removed; the two points stay in the scene, and the next measurement has
    // to create a group again.
    w.viewer->scene().groups.clear();
    w.measurePointCmd();
    QCOMPARE(w.viewer->scene().groups.size(), 1);
    QCOMPARE(w.viewer->scene().groups[0].name, QStringLiteral("Measured Points"));
    QCOMPARE(lastObject(w).groupId, w.viewer->scene().groups[0].id);
    // The numbering goes on from the earlier points and does not restart with the new group.
    QCOMPARE(lastObject(w).name, QStringLiteral("MP 3"));
}

void TestInstrumentCommands::tableGivesActiveFrameAndKeeps500Rows()
{
    MainWindow w;
    Scene& scene = w.viewer->scene();
    // The frame is moved 10 along x and keeps the axis directions, so a position's x in this frame
    // is its scene x minus 10.
    scene.activeFrame = scene.addFrame("shifted", QVector3D(10, 0, 0), QVector3D(1, 0, 0), QVector3D(0, 1, 0),
                                       QVector3D(0, 0, 1));
    // Rows are added straight through the controller, one more than the table keeps. Only the last
    // one has a target, (10, 1, 0), which reads (0, 1, 0) in the active frame.
    for (int i = 1; i <= 501; ++i)
        w.instrumentController->addLogRow(QVector3D(float(i), 0, 0), i == 501, QVector3D(10, 1, 0));
    QTableWidget* t = w.measurementsTable;
    QCOMPARE(t->rowCount(), 500);
    QCOMPARE(t->item(0, 1)->text(), QStringLiteral("-"));  // no driver
    // The newest row has scene x = 501, shown as 501 - 10 = 491.
    QCOMPARE(t->item(0, 2)->text(), QStringLiteral("491.0000"));
    QCOMPARE(t->item(0, 5)->text(), QStringLiteral("(0.000, 1.000, 0.000)"));
    // The oldest row left is i = 2, shown as 2 - 10 = -8. The row for i = 1 would have read -9.
    QCOMPARE(t->item(499, 2)->text(), QStringLiteral("-8.0000"));  // the first row went out
}

void TestInstrumentCommands::measureSelection_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("failOnCall");
    QTest::addColumn<int>("measured");
    QTest::addColumn<QString>("message");
    // One run measures at most 200 points. The deviation is the length of the driver's offset
    // (0.3, 0.4, 0), the root of 0.09 + 0.16, which is 0.5.
    QTest::newRow("250 selected, 200 measured") << 250 << 0 << 200 << "Measured 200 points, max deviation 0.5000";
    // Points measured before the failure are kept: calls 1 and 2 succeed, call 3 fails, and the
    // message gives both the result and the reason.
    QTest::newRow("failure at the third") << 5 << 3 << 2
                                          << "Measured 2 points, max deviation 0.5000; measurement failed: lost lock";
    QTest::newRow("failure at the first") << 5 << 1 << 0
                                          << "Measured 0 points, max deviation 0.0000; measurement failed: lost lock";
}

void TestInstrumentCommands::measureSelection()
{
    QFETCH(int, selected);
    QFETCH(int, failOnCall);
    QFETCH(int, measured);
    QFETCH(QString, message);
    MainWindow w;
    SimulatedInstrument* driver = attach(w);
    driver->offset = QVector3D(0.3f, 0.4f, 0.0f);
    driver->failOnCall = failOnCall;
    addSelection(w, 260, selected);
    const int objects = w.viewer->scene().objects.size();
    const int depth = w.viewer->document.undoStack.size();
    w.measureSelection();
    QCOMPARE(w.viewer->scene().objects.size(), objects + measured);
    // Each measured point is its own undo step, unlike its group, which adds none. The stack is
    // capped, so a long run may fill it.
    QCOMPARE(w.viewer->document.undoStack.size(), std::min(depth + measured, int(SceneDocument::kMaxUndo)));
    // The group appears only once there is a point to put in it.
    QCOMPARE(w.viewer->scene().groups.size(), measured > 0 ? 1 : 0);
    QCOMPARE(w.statusBar()->currentMessage(), message);
    // The run is logged even when it measured nothing; the record then says 0 points.
    const AuditRecord& audit = w.viewer->scene().auditLog.last();
    QCOMPARE(audit.operation, QStringLiteral("measure selection"));
    QCOMPARE(audit.details, QStringLiteral("%1 points").arg(measured));
    QCOMPARE(w.measurementsTable->rowCount(), measured);
    // The instrument is aimed before each reading, so the failed one counts too: a failure at the
    // third call gives 3 aims but 2 points.
    QCOMPARE(driver->aims.size(), failOnCall > 0 ? failOnCall : std::min(selected, 200));
    // With nothing measured, the last object is still the nominal row and has no measurement texts
    // to check.
    if (measured == 0) return;
    const SceneObject& last = lastObject(w);
    QVERIFY(qAbs(last.measured - 0.5) < 1e-5);  // single-precision differences
    // Points are measured in index order from x = 0. With 2 measured, the last nominal is (1, 1,
    // 2) and its reading (1.300, 1.400, 2.000).
    const int n = measured - 1;  // nominal x of the last measured point
    const QString nominal = QStringLiteral("(%1.000, 1.000, 2.000)").arg(n);
    QVERIFY2(last.details.contains("\nNominal: " + nominal + "\nMeasured: (" + QString::number(n + 0.3, 'f', 3) +
                                   ", 1.400, 2.000)\nDev: 0.5000"),
             qPrintable(last.details));
    QCOMPARE(w.measurementsTable->item(0, 5)->text(), nominal);
    // The target is the last point aimed at, not the last one measured. When the third call fails
    // it is (2, 1, 2), while the newest table row still shows nominal x = 1.
    QCOMPARE(w.aimTarget, QVector3D(float(driver->aims.size() - 1), 1, 2));
}

// A survey scene keeps its positions near its own origin; every read-out of the instrument shows
// them as the Report Bar does, in the user's coordinates: status, details, table, audit record.
void TestInstrumentCommands::readOutsInUserCoordinates()
{
    MainWindow w;
    // The offset is added only for display: 14 + 289800 gives 289814, and 78.5 + 4320900 gives
    // 4320978.5. A float near 4.3 million moves in steps of 0.5, so full coordinates would lose
    // detail if stored that way.
    w.viewer->scene().originOffset = {{289800.0, 4320900.0, 100.0}};
    SimulatedInstrument* driver = attach(w);
    driver->script = {SimulatedInstrument::at(14.25f, 78.5f, 3.0f)};
    pick(w, 14.0f, 78.5f, 3.0f);
    w.aimAtPicked();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Aiming at (289814.000, 4320978.500, 103.000)"));
    w.measurePointCmd();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Measured: (289814.250, 4320978.500, 103.000)"));
    QVERIFY(lastObject(w).details.endsWith("Target: (289814.000, 4320978.500, 103.000)"));
    QCOMPARE(w.viewer->scene().auditLog.last().details, QStringLiteral("(289814.250, 4320978.500, 103.000)"));
    QTableWidget* t = w.measurementsTable;
    QCOMPARE(t->item(0, 2)->text(), QStringLiteral("289814.2500"));
    QCOMPARE(t->item(0, 3)->text(), QStringLiteral("4320978.5000"));
    QCOMPARE(t->item(0, 4)->text(), QStringLiteral("103.0000"));
    QCOMPARE(t->item(0, 5)->text(), QStringLiteral("(289814.000, 4320978.500, 103.000)"));

    // The single scripted answer is used up, so the next reading is the aimed point plus this
    // offset. The old pick is still set, but the selection run aims at its own nominals.
    driver->offset = QVector3D(0.25f, 0.0f, 0.0f);
    addSelection(w, 1, 1);  // the nominal at (0, 1, 2)
    w.measureSelection();
    QVERIFY2(lastObject(w).details.contains("\nNominal: (289800.000, 4320901.000, 102.000)\nMeasured: "
                                            "(289800.250, 4320901.000, 102.000)\nDev: 0.2500"),
             qPrintable(lastObject(w).details));
}

void TestInstrumentCommands::measureSelectionNeedsSelectedPoints()
{
    MainWindow w;
    attach(w);
    w.measureSelection();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Select an object with selected points"));
    // The mask has the right length but no point set, so it passes the first check and gets the
    // second message.
    const std::int32_t id = addSelection(w, 4, 0);
    w.measureSelection();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Select points first (Shift+drag / Ctrl+drag)"));
    w.viewer->scene().findObject(id)->selectionMask = {1, 1};  // not one entry per point
    w.measureSelection();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Select an object with selected points"));
    QCOMPARE(w.viewer->scene().objects.size(), 1);
}

void TestInstrumentCommands::continuousStartsAndStops()
{
    MainWindow w;
    SimulatedInstrument* driver = attach(w);
    w.continuousAction->trigger();
    QVERIFY(w.continuousAction->isChecked());
    QVERIFY(w.continuousTimer->isActive());
    // The interval sets the waits below: any wait for silence must be longer than 500 ms to prove
    // anything.
    QCOMPARE(w.continuousTimer->interval(), 500);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Continuous measurement (500 ms)"));
    QTRY_VERIFY_WITH_TIMEOUT(driver->measureCalls >= 2, 3000);
    // Each tick adds one object. Both numbers are read without returning to the event loop, so no
    // tick can fall between them.
    QCOMPARE(w.viewer->scene().objects.size(), driver->measureCalls);
    // Unchecked from code, not clicked: the timer stops all the same.
    w.continuousAction->setChecked(false);
    QVERIFY(!w.continuousTimer->isActive());
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Continuous measurement stopped"));
    const int calls = driver->measureCalls;
    // Longer than one interval, so a timer still running would have measured at least once more.
    QTest::qWait(700);
    QCOMPARE(driver->measureCalls, calls);
}

void TestInstrumentCommands::continuousStopsAtFailure_data()
{
    QTest::addColumn<bool>("disconnect");
    QTest::addColumn<QString>("message");
    QTest::newRow("failed measurement") << false << "Measurement failed: lost lock";
    QTest::newRow("lost connection") << true << kConnectFirst;
}

void TestInstrumentCommands::continuousStopsAtFailure()
{
    QFETCH(bool, disconnect);
    QFETCH(QString, message);
    MainWindow w;
    SimulatedInstrument* driver = attach(w);
    // The first reading succeeds, so the run is under way before it breaks; otherwise the test
    // would cover only a refused start.
    if (!disconnect) driver->failOnCall = 2;
    w.continuousAction->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(driver->measureCalls >= 1, 3000);
    // The connection is lost between ticks. The next tick finds this before it adds a point, so
    // the object count stays at 1.
    if (disconnect) driver->connected = false;
    QTRY_VERIFY_WITH_TIMEOUT(!w.continuousAction->isChecked(), 3000);
    QVERIFY(!w.continuousTimer->isActive());
    // Stopping also unchecks the action, but the reason for the failure must stay visible and not
    // be replaced by the usual stop message.
    QCOMPARE(w.statusBar()->currentMessage(), message);
    const int calls = driver->measureCalls;
    QTest::qWait(1200);
    QCOMPARE(driver->measureCalls, calls);  // no tick after the failure
    QCOMPARE(w.viewer->scene().objects.size(), 1);
}

void TestInstrumentCommands::continuousWaitsForModalDialogs()
{
    MainWindow w;
    SimulatedInstrument* driver = attach(w);
    w.continuousAction->trigger();
    // Starts at -1 so that the check for 0 also fails if the dialog handler never ran.
    int duringDialog = -1;
    // Has to be set up before the box opens, because QMessageBox::information() blocks until the
    // box is closed.
    testdata::answerModal<QMessageBox>([&](QMessageBox* box) {
        const int before = driver->measureCalls;
        // This wait runs the event loop inside the dialog for more than two intervals, so the
        // timer has every chance to fire.
        QTest::qWait(1200);
        duringDialog = driver->measureCalls - before;
        box->accept();
    });
    QMessageBox::information(&w, "busy", "a dialog holds the scene");
    QCOMPARE(duringDialog, 0);
    // The run is held, not stopped: the timer stays active and measuring resumes once the dialog
    // is closed.
    QVERIFY(w.continuousTimer->isActive());
    const int after = driver->measureCalls;
    QTRY_VERIFY_WITH_TIMEOUT(driver->measureCalls > after, 3000);
    w.continuousAction->trigger();
}

void TestInstrumentCommands::angle_data()
{
    QTest::addColumn<QVector<QVector<float>>>("lines");
    QTest::addColumn<QString>("boxText");  // empty: no box
    QTest::addColumn<QString>("status");
    using L = QVector<float>;
    // The directions are (1, 0, 0) and (0, 2, 0); their dot product is 0, so the angle is 90
    // degrees whatever the lengths.
    QTest::newRow("perpendicular") << QVector<L>{{0, 0, 0, 1, 0, 0}, {0, 0, 0, 0, 2, 0}}
                                   << "Angle between last two lines: 90.000 deg" << "";
    // The second line runs from x = 5 to x = 2, direction (-3, 0, 0). The order of the points
    // counts, so the result is 180 degrees and not 0.
    QTest::newRow("opposite directions") << QVector<L>{{0, 0, 0, 1, 0, 0}, {5, 0, 0, 2, 0, 0}}
                                         << "Angle between last two lines: 180.000 deg" << "";
    // The three-point polyline is skipped and the two older lines are used: (1, 0, 0) against (1,
    // 1, 0) has a cosine of 1/√2, which is 45 degrees.
    QTest::newRow("newest has three points")
        << QVector<L>{{0, 0, 0, 1, 0, 0}, {0, 0, 0, 1, 1, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 1}}
        << "Angle between last two lines: 45.000 deg" << "";
    // A line of zero length has no direction, so it is reported and no angle is computed.
    QTest::newRow("coincident points") << QVector<L>{{0, 0, 0, 1, 0, 0}, {2, 2, 2, 2, 2, 2}} << ""
                                       << "Angle: a line has coincident points";
    QTest::newRow("one line") << QVector<L>{{0, 0, 0, 1, 0, 0}} << ""
                              << "Need two 2-point lines for angle measurement";
}

void TestInstrumentCommands::angle()
{
    QFETCH(QVector<QVector<float>>, lines);
    QFETCH(QString, boxText);
    QFETCH(QString, status);
    MainWindow w;
    for (const QVector<float>& l : lines) addLine(w, l);
    QString title, text;
    // The answer is armed only for rows that expect a box, and before the command, which blocks
    // while the box is open.
    if (!boxText.isEmpty())
        testdata::answerModal<QMessageBox>([&](QMessageBox* box) {
            title = box->windowTitle();
            text = box->text();
            box->accept();
        });
    // A marker text: rows that end in a box must leave the status bar as it was.
    w.statusBar()->showMessage("before");
    w.onMeasureAngle();
    QCOMPARE(text, boxText);
    if (!boxText.isEmpty()) QCOMPARE(title, QStringLiteral("Angle"));
    QCOMPARE(w.statusBar()->currentMessage(), status.isEmpty() ? QStringLiteral("before") : status);
}

void TestInstrumentCommands::statusLabel_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<int>("validDays");  // INT_MIN: no validity date
    QTest::addColumn<QString>("suffix");
    const QDate today = QDate::currentDate();
    QTest::newRow("not connected") << false << 10 << "";
    QTest::newRow("no certificate date") << true << INT_MIN << "";
    QTest::newRow("valid") << true << 30 << " | calib. until " + today.addDays(30).toString("yyyy-MM-dd");
    // The validity date itself still counts as valid; the calibration has expired only from the
    // day after.
    QTest::newRow("last valid day") << true << 0 << " | calib. until " + today.toString("yyyy-MM-dd");
    QTest::newRow("expired") << true << -1 << " | calibration expired";
}

void TestInstrumentCommands::statusLabel()
{
    QFETCH(bool, connected);
    QFETCH(int, validDays);
    QFETCH(QString, suffix);
    CalibrationCertificate cert;
    cert.certificate = "CAL-1";
    // INT_MIN is never used as a day count; it leaves the certificate without a date, and the
    // label then gets no calibration suffix.
    if (validDays != INT_MIN) cert.validUntil = QDate::currentDate().addDays(validDays);
    saveCalibrationCertificate("sim/tracker", cert);
    MainWindow w;
    attach(w)->connected = connected;
    // attach() filled the label before the connection state was set, so it has to be refreshed
    // here.
    w.instrumentController->updateStatusLabel();
    QCOMPARE(w.instrumentStatusLabel->text(), connected ? "Instr: Sim T1" + suffix : QStringLiteral("Instr: none"));
}

void TestInstrumentCommands::windowDisconnectsTheDriver()
{
    // The counter is shared with the driver because it has to be read after the window has
    // destroyed the driver.
    auto disconnects = std::make_shared<int>(0);
    {
        MainWindow w;
        attach(w)->disconnects = disconnects;
    }
    // Exactly one disconnect when the window goes out of scope: neither skipped nor repeated
    // during teardown.
    QCOMPARE(*disconnects, 1);
}

VASTREL_GL_TEST_MAIN(TestInstrumentCommands)
#include "tst_instrument_commands.moc"
