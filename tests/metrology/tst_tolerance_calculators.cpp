// VASTREL_UI_TEST: the ISO 286, keyway, metric-thread and GD&T commands from the Tolerance menu of
// the real window; their dialogs are answered from a timer.
#include "common/GlTestMain.h"
#include "common/IsolatedSettings.h"
#include "common/ModalAnswer.h"
#include "app/MainWindow.h"
#include "geometry/PlaneLineFits.h"
#include "metrology/GdtDialog.h"
#include "metrology/IsoToleranceDialog.h"
#include "metrology/KeywayDialog.h"
#include "metrology/MetricThreadDialog.h"
#include "scene/Units.h"
#include "viewer/GLViewer.h"
#include "viewer/SceneDocument.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QtTest/QtTest>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// Outcome of one answered dialog, written inside the modal callback and read by the test
// afterwards. Both flags start false, so a command that never opens its dialog leaves answered
// false and the test's QVERIFY fails instead of passing by default.
struct Answer {
    bool answered = false;
    bool okEnabled = false;
};

// Answers the next modal dialog of type D: sets it up, then presses OK (or cancels).
template <class D>
std::shared_ptr<Answer> answerDialog(std::function<void(D*)> setUp, bool accept = true)
{
    // Shared between the pending callback and the caller, because the callback is stored now and
    // runs later; whichever side finishes last frees it.
    auto state = std::make_shared<Answer>();
    // This just registers the callback, so a test has to call answerDialog before it triggers the
    // command. The callers' lambdas capture locals by reference, which works because the dialog is
    // answered while the command is still running inside the test function.
    testdata::answerModal<D>([state, setUp, accept](D* dialog) {
        state->answered = true;
        setUp(dialog);
        QPushButton* ok = dialog->buttons->button(QDialogButtonBox::Ok);
        // Read after setUp, so it reflects the values the test entered rather than the state in
        // which the dialog opened. Clicking a disabled button does nothing in Qt, so accepting
        // depends on setUp leaving valid input.
        state->okEnabled = ok->isEnabled();
        if (accept) ok->click();
        else dialog->reject();
    });
    return state;
}

// Finds a command by its visible menu text instead of its object name. The comparison is exact,
// including the trailing "...", and gives nullptr when nothing matches; callers trigger the result
// directly, so a renamed menu entry has to be renamed in the tests too.
QAction* toleranceAction(MainWindow& w, const QString& text)
{
    QMenu* menu = w.menuBar()->findChild<QMenu*>("tolMenu");
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// Adds a small triangle whose shape plays no part in the expected values: the size the dialogs
// start from is the measured value set here, in scene units. The tests run their command right
// after this without selecting the part themselves. Bounds have to be updated before the cloud is
// moved into the viewer.
std::int32_t addPart(MainWindow& w, double measured, int renderMode = 0)
{
    PointCloud c;
    c.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    c.updateBounds();
    const std::int32_t id = w.viewer->addObject("part", std::move(c), renderMode);
    w.viewer->setObjectMeasured(id, measured);
    return id;
}

// Relative comparison for large values and absolute below 1. For b = 2000 the margin is 2e-9,
// while for b = 13e-6 it stays 1e-12, still far finer than the deviations being compared. NaN on
// either side compares as not near.
bool near(double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(b)); }

// findText returns -1 for an unknown text, which clears the combo's selection, so a misspelt entry
// shows up as failed expectations further on and not here.
void selectIndexByText(QComboBox* box, const QString& text) { box->setCurrentIndex(box->findText(text)); }

}  // namespace

// Commands are run through a fresh MainWindow per test, while dialog texts and row visibility are
// checked on dialogs built directly and never executed. The _data slots feed the slot of the same
// name, one run per row.
class TestToleranceCalculators : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test calls init before each test function and each data row, so no run sees settings
    // saved by the one before. clear() empties whatever store QSettings opens, which is why
    // initTestCase has to isolate the settings first.
    void init() { QSettings().clear(); }
    void isoCommand_data();
    void isoCommand();
    void isoDialogTexts();
    void keywayCommand_data();
    void keywayCommand();
    void threadCommand_data();
    void threadCommand();
    void threadDialogResetsTheComponent();
    void gdtCommandOnKeptPoints();
    void gdtPositionWithBonus();
    void gdtPositionInASurveyScene_data();
    void gdtPositionInASurveyScene();
    void gdtRowsFollowTheCharacteristic();
    void cancelAndNoSelection();
};

void TestToleranceCalculators::initTestCase()
{
    testdata::isolateSettings();
}

// measured, nominal, plus and minus are in the scene unit; component 0 is the hole and 1 the
// shaft. minus is the distance from the nominal down to the lower limit, so it is the lower
// deviation with its sign turned round and goes negative when both limits lie above the nominal.
void TestToleranceCalculators::isoCommand_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("measured");
    QTest::addColumn<QString>("fit");
    QTest::addColumn<int>("component");
    QTest::addColumn<double>("nominal");
    QTest::addColumn<double>("plus");
    QTest::addColumn<double>("minus");
    // The h6 shaft at 25 mm has deviations 0 and -13 µm, which gives plus 0 and minus 13e-6 in
    // metres.
    QTest::newRow("H7/h6 shaft, 25 mm in a metre scene")
        << int(units::M) << 0.025 << "H7/h6" << 1 << 0.025 << 0.0 << 13e-6;
    // F8 lies entirely above the nominal, +20 to +53 µm. The limits are 25.020 and 25.053 mm, so
    // minus is -0.020.
    QTest::newRow("F8/h7 hole, 25 mm: minus below zero") << int(units::MM) << 25.0 << "F8/h7" << 0 << 25.0 << 0.053
                                                         << -0.020;
    // The opposite case: g6 lies entirely below the nominal, -2 to -8 µm, so plus is negative and
    // the limits are 1992 and 1998 µm.
    QTest::newRow("H7/g6 shaft, 2 mm in a micrometre scene")
        << int(units::UM) << 2000.0 << "H7/g6" << 1 << 2000.0 << -2.0 << 8.0;
    // The table works in millimetres, so the 35 µm of H7 at 100 mm must arrive as 0.035 / 25.4
    // inches. The lower deviation of zero also exercises the negative zero check at the end of
    // isoCommand.
    QTest::newRow("H7/k6 hole, 100 mm in inches") << int(units::IN) << 100 / 25.4 << "H7/k6" << 0 << 100 / 25.4
                                                  << 0.035 / 25.4 << 0.0;
}

void TestToleranceCalculators::isoCommand()
{
    QFETCH(int, unit);
    QFETCH(double, measured);
    QFETCH(QString, fit);
    QFETCH(int, component);
    QFETCH(double, nominal);
    QFETCH(double, plus);
    QFETCH(double, minus);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.sceneUnit = unit;
    const std::int32_t id = addPart(w, measured);
    // Taken after addPart, so that the later comparison counts just what the command itself
    // pushes.
    const int undoBefore = w.viewer->document.undoStack.size();
    // The size box is left untouched. The expected nominal therefore also proves that the dialog
    // took its size from the measured value and converted it to millimetres and back.
    const auto answer = answerDialog<IsoToleranceDialog>([&](IsoToleranceDialog* d) {
        selectIndexByText(d->fitCombo, fit);
        d->componentCombo->setCurrentIndex(component);
    });
    w.menuBar()->findChild<QAction*>("isoToleranceAction")->trigger();
    QVERIFY(answer->answered);
    const SceneObject* o = w.viewer->scene().findObject(id);
    QVERIFY(o->tol.has);
    QVERIFY2(near(o->tol.nominal, nominal), qPrintable(QString::number(o->tol.nominal, 'g', 17)));
    QVERIFY2(near(o->tol.plus, plus), qPrintable(QString::number(o->tol.plus, 'g', 17)));
    QVERIFY2(near(o->tol.minus, minus), qPrintable(QString::number(o->tol.minus, 'g', 17)));
    // The whole command has to be undone in a single step.
    QCOMPARE(w.viewer->document.undoStack.size(), undoBefore + 1);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("ISO 286 tolerance applied"));
    QCOMPARE(w.viewer->scene().auditLog.last().operation, QStringLiteral("ISO 286 tolerance"));
    QCOMPARE(w.viewer->scene().auditLog.last().details, QStringLiteral("object %1").arg(id));
    QCOMPARE(w.toleranceLabel->text(), toleranceText(o->tol));
    // near() cannot see this, since -0.0 equals 0.0. Turning round a lower deviation of 0, as for
    // an H7 hole, could produce it, and signbit is what tells the two apart.
    QVERIFY(!std::signbit(o->tol.minus) || o->tol.minus < 0.0);  // no "-0" in the panel or the file
}

void TestToleranceCalculators::isoDialogTexts()
{
    IsoToleranceDialog d(units::MM, 25.0, nullptr);
    QCOMPARE(d.windowTitle(), QStringLiteral("ISO 286 fit"));
    QCOMPARE(d.sizeSpin->value(), 25.0);
    // The clearance runs from smallest hole minus largest shaft to largest hole minus smallest
    // shaft: 0 - (-7) = 7 and 21 - (-20) = 41 µm.
    selectIndexByText(d.fitCombo, "H7/g6");
    QCOMPARE(d.resultLabel->text(),
             QString::fromUtf8("Hole H7: 0 / 21 µm\nShaft g6: -20 / -7 µm\nClearance: 7 .. 41 µm"));
    // A transition fit: the n6 shaft can be larger than the hole, so the lower clearance is
    // negative, meaning interference.
    selectIndexByText(d.fitCombo, "H7/n6");
    QVERIFY(d.resultLabel->text().endsWith(QString::fromUtf8("Clearance: -28 .. 6 µm")));
    // The component alone changes nothing of the deviations.
    const IsoFitResult before = d.result;
    d.componentCombo->setCurrentIndex(1);
    QCOMPARE(d.result.es, before.es);
    QVERIFY(d.buttons->button(QDialogButtonBox::Ok)->isEnabled());
    // defaultSize turns a measured value into a starting size in millimetres. 0.0004 m is 0.4 mm
    // and gives 20, as NaN does, while 0.6 m is 600 mm and is brought down to 500.
    QCOMPARE(IsoToleranceDialog::defaultSize(units::M, 0.0004), 20.0);
    QCOMPARE(IsoToleranceDialog::defaultSize(units::M, 0.6), 500.0);
    QCOMPARE(IsoToleranceDialog::defaultSize(units::MM, std::nan("")), 20.0);
}

// component selects t1 (0), t2 (1) or b (2). measured, tolerance and nominal are in the scene
// unit, whereas the dimensions line stays in millimetres whatever the scene uses.
void TestToleranceCalculators::keywayCommand_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("measured");
    QTest::addColumn<int>("component");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<QString>("dimensions");
    QTest::addColumn<QString>("nominalText");
    QTest::addColumn<double>("nominal");
    // 25 mm falls in the row with t2 = 3.3 mm; 3.3 / 25.4 = 0.12992, shown with four decimals as
    // 0.1299 in.
    QTest::newRow("t2 at 25 mm in inches") << int(units::IN) << 25 / 25.4 << 1 << 0.002
                                           << "Keyway dimensions: b=8.0, t1=4.0, t2=3.3 mm"
                                           << "Nominal: 0.1299 in (3.300 mm)" << 3.3 / 25.4;
    // 5 mm is below the table, so the dialog starts from 20 mm instead, and t1 = 3.5 mm belongs to
    // that substitute diameter.
    QTest::newRow("5 mm opens at 20 mm, t1") << int(units::MM) << 5.0 << 0 << 0.05
                                             << "Keyway dimensions: b=6.0, t1=3.5, t2=2.8 mm"
                                             << "Nominal: 3.5000 mm (3.500 mm)" << 3.5;
    // 1.2 µm in metres: a box of 6 decimals would keep 1 µm.
    QTest::newRow("b at 110 mm in metres") << int(units::M) << 0.11 << 2 << 1.2e-6
                                           << "Keyway dimensions: b=28.0, t1=10.0, t2=6.4 mm"
                                           << "Nominal: 0.0280 m (28.000 mm)" << 0.028;
}

void TestToleranceCalculators::keywayCommand()
{
    QFETCH(int, unit);
    QFETCH(double, measured);
    QFETCH(int, component);
    QFETCH(double, tolerance);
    QFETCH(QString, dimensions);
    QFETCH(QString, nominalText);
    QFETCH(double, nominal);
    MainWindow w;
    w.sceneUnit = unit;
    const std::int32_t id = addPart(w, measured);
    // Filled inside the callback, because the labels can be read only while the command's dialog
    // exists.
    QString shownDimensions, shownNominal;
    const auto answer = answerDialog<KeywayDialog>([&](KeywayDialog* d) {
        d->componentCombo->setCurrentIndex(component);
        d->toleranceSpin->setValue(tolerance);
        shownDimensions = d->dimensionsLabel->text();
        shownNominal = d->nominalLabel->text();
    });
    toleranceAction(w, "Keyway (DIN 6885)...")->trigger();
    QCOMPARE(shownDimensions, dimensions);
    QCOMPARE(shownNominal, nominalText);
    const Tolerance& tol = w.viewer->scene().findObject(id)->tol;
    QVERIFY(near(tol.nominal, nominal));
    QCOMPARE(tol.plus, tolerance);  // entered in the scene unit
    QCOMPARE(tol.minus, tolerance);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Keyway tolerance applied"));
    QCOMPARE(w.viewer->scene().auditLog.last().operation, QStringLiteral("keyway tolerance"));
    // Outside the table there is nothing to accept.
    KeywayDialog outside(units::MM, 6.0, nullptr);
    // Set explicitly because a measured value outside the table makes the dialog open at another
    // diameter, as the 5 mm row shows. 6 mm itself counts as outside, so the lower end of the
    // range is exclusive, while the 110 mm row shows that the upper end is included.
    outside.diameterSpin->setValue(6.0);
    QCOMPARE(outside.dimensionsLabel->text(), QStringLiteral("Shaft diameter outside DIN 6885/1 table (6..110 mm)"));
    QVERIFY(outside.nominalLabel->text().isEmpty());
    QVERIFY(!outside.buttons->button(QDialogButtonBox::Ok)->isEnabled());
}

// Expected values are in millimetres here and threadCommand converts them to the scene unit.
// component 0 is the pitch diameter and 1 the major diameter.
void TestToleranceCalculators::threadCommand_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("cls");
    QTest::addColumn<int>("component");
    QTest::addColumn<double>("nominalMm");
    QTest::addColumn<double>("plusMm");
    QTest::addColumn<double>("minusMm");
    // Basic pitch diameter d2 = d - 0.6495190528 P; for M8 with P = 1.25 that is 7.1881 mm.
    const double d2m8 = 8 - 0.6495190528 * 1.25;
    // A 6g bolt thread sits 0.028 mm below the basic profile, so plus is negative. minus adds the
    // pitch diameter tolerance of 0.118 to that gap, 0.146 in total, which puts the limits at
    // about 7.042 and 7.160 mm.
    QTest::newRow("M8 6g pitch") << int(units::MM) << "M8" << "6g" << 0 << d2m8 << -0.028 << 0.028 + 0.118;
    QTest::newRow("M8 6g major, metres") << int(units::M) << "M8" << "6g" << 1 << 8.0 << -0.028 << 0.028 + 0.212;
    // A 6H nut thread starts at the basic profile: minus is 0 and the full tolerance of 0.212 mm
    // goes into plus.
    QTest::newRow("M16 6H pitch") << int(units::MM) << "M16" << "6H" << 0 << 16 - 0.6495190528 * 2 << 0.212 << 0.0;
    QTest::newRow("M20 6H, inches") << int(units::IN) << "M20" << "6H" << 0 << 20 - 0.6495190528 * 2.5 << 0.224
                                    << 0.0;
}

void TestToleranceCalculators::threadCommand()
{
    QFETCH(int, unit);
    QFETCH(QString, size);
    QFETCH(QString, cls);
    QFETCH(int, component);
    QFETCH(double, nominalMm);
    QFETCH(double, plusMm);
    QFETCH(double, minusMm);
    MainWindow w;
    w.sceneUnit = unit;
    // The measured size of 1.0 matches none of the threads, so the expected nominal can come only
    // from the size chosen in the dialog.
    const std::int32_t id = addPart(w, 1.0);
    const auto answer = answerDialog<MetricThreadDialog>([&](MetricThreadDialog* d) {
        selectIndexByText(d->sizeCombo, size);
        selectIndexByText(d->classCombo, cls);
        // Chosen after the class, because switching to 6H sets the component back to the pitch
        // diameter.
        d->componentCombo->setCurrentIndex(component);
    });
    toleranceAction(w, "Metric thread (ISO 965)...")->trigger();
    QVERIFY(answer->okEnabled);
    const Tolerance& tol = w.viewer->scene().findObject(id)->tol;
    // Scene units per millimetre: 0.001 for metres, 1 for millimetres and 1 / 25.4 for inches.
    const double perMm = 1.0 / (units::metresPer(unit) * 1000.0);
    const auto close = [](double a, double b) { return std::fabs(a - b) < 1e-12; };
    QVERIFY(close(tol.nominal, nominalMm * perMm));
    QVERIFY2(close(tol.plus, plusMm * perMm), qPrintable(QString::number(tol.plus, 'g', 17)));
    QVERIFY(close(tol.minus, minusMm * perMm));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Metric thread tolerance applied"));
    QCOMPARE(w.viewer->scene().auditLog.last().operation, QStringLiteral("metric thread tolerance"));
}

void TestToleranceCalculators::threadDialogResetsTheComponent()
{
    MetricThreadDialog d(units::MM, nullptr);
    QCOMPARE(d.sizeCombo->currentText(), QStringLiteral("M8"));
    QCOMPARE(d.classCombo->currentText(), QStringLiteral("6H"));
    QVERIFY(!d.componentCombo->isEnabled());
    // The nut's basic minor diameter D1, not the bolt's d3.
    QVERIFY(d.limitsLabel->text().endsWith(QStringLiteral("Minor Ø (basic): 6.6468 mm")));
    // For 6H the major diameter limits read as zeros, which goes with the disabled component box
    // checked above.
    QVERIFY(d.limitsLabel->text().contains(QStringLiteral("Major Ø: 0.0000 .. 0.0000 mm")));
    selectIndexByText(d.classCombo, "6g");
    QVERIFY(d.componentCombo->isEnabled());
    // Moves off the default on purpose; otherwise the return to 6H below would find the pitch
    // diameter already selected and prove nothing.
    d.componentCombo->setCurrentIndex(1);
    QVERIFY(d.majorDiameterChosen());
    QVERIFY(d.limitsLabel->text().endsWith(QStringLiteral("Minor Ø (basic): 6.4664 mm")));
    QCOMPARE(d.nominalLabel->text(), QStringLiteral("Nominal: 8.0000 mm (8.0000 mm)"));
    selectIndexByText(d.classCombo, "6H");
    QCOMPARE(d.componentCombo->currentText(), QStringLiteral("Pitch diameter"));
    QVERIFY(!d.majorDiameterChosen());
}

// The drawn outline is perfectly flat and would measure 0, so a reading of 0.1 shows that the
// check uses fitPoints and not the displayed cloud.
void TestToleranceCalculators::gdtCommandOnKeptPoints()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // A plane fitted to a plate with one point raised by 0.1: drawn as its ideal outline, it keeps
    // the points it was fitted to.
    QVector<float> fitted;
    // A 21 x 21 grid with 5 units between points, covering the same 100 x 100 area as the outline.
    // The raised point is the exact centre, so by symmetry it lifts the fitted plane slightly
    // without tilting it, and the spread across the plane stays 0.1.
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) fitted << float(i * 5) << float(j * 5) << (i == 10 && j == 10 ? 0.1f : 0.0f);
    PointCloud points;
    points.positions = fitted;
    const PlaneFit f = fitPlanePca(points);
    PointCloud outline;
    outline.positions = {0, 0, 0, 100, 0, 0, 100, 100, 0, 0, 100, 0};
    outline.updateBounds();
    const std::int32_t id = w.viewer->addObject("Plane fit", std::move(outline), SceneObject::Lines);
    SceneObject* o = w.viewer->scene().findObject(id);
    // Fit and points are attached by hand, as addObject received only the outline. This has to
    // happen before the command runs, since the dialog takes its list of characteristics and its
    // measurement from the object.
    o->fit = {FitResult::Plane, f.centroid, f.normal, 0.0f, double(f.rms)};
    o->fitPoints = fitted;
    const int undoBefore = w.viewer->document.undoStack.size();

    QString label;
    QStringList offered;
    const auto answer = answerDialog<GdtDialog>([&](GdtDialog* d) {
        for (int i = 0; i < d->characteristicCombo->count(); ++i) offered << d->characteristicCombo->itemText(i);
        // Half of the measured 0.1, so the result must be FAIL. No characteristic is selected
        // here: Flatness is what the dialog offers first for a plane.
        d->toleranceSpin->setValue(0.05);
        label = d->resultLabel->text();
    });
    w.menuBar()->findChild<QAction*>("gdtAction")->trigger();
    QCOMPARE(offered, (QStringList{"Flatness", "Straightness", "Perpendicularity", "Parallelism", "Angularity",
                                   "Position", "Radial runout", "Axial runout", "Profile of surface"}));
    QVERIFY2(label.contains("Result: FAIL"), qPrintable(label));
    QVERIFY(label.startsWith(QString::fromUtf8("\u23E5 Flatness\nMeasured: 0.1000")));
    // Looked up again, so that the checks read the scene's current object and not a pointer held
    // across the command.
    o = w.viewer->scene().findObject(id);
    QVERIFY(std::fabs(o->measured - 0.1) < 1e-4);
    // A GD&T value is a deviation with an ideal of zero, so the nominal is 0 and the zone is
    // stored as both plus and minus.
    QCOMPARE(o->tol.nominal, 0.0);
    QCOMPARE(o->tol.plus, 0.05);
    QCOMPARE(o->tol.minus, 0.05);
    QCOMPARE(o->details, QString::fromUtf8("\u23E5 Flatness: %1 mm (tol ±0.050000 mm)").arg(o->measured, 0, 'f', 6));
    QCOMPARE(w.resultLabel->text(), QStringLiteral("FAIL"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("GD&T tolerance applied"));
    QCOMPARE(w.viewer->scene().auditLog.last().operation, QStringLiteral("GD&T tolerance"));
    QCOMPARE(w.viewer->document.undoStack.size(), undoBefore + 1);
}

void TestToleranceCalculators::gdtPositionWithBonus()
{
    MainWindow w;
    PointCloud marker;
    marker.positions = {1.0f, 0.0f, 0.0f};
    const std::int32_t id = w.viewer->addObject("Point", std::move(marker), SceneObject::Marker);
    QString label;
    bool sizesShown = false;
    const auto answer = answerDialog<GdtDialog>([&](GdtDialog* d) {
        QCOMPARE(d->characteristicCombo->count(), 1);  // a point marker offers Position alone
        // Slightly less than the measured 2.0, so without the bonus the check would fail and PASS
        // depends on the bonus being added.
        d->toleranceSpin->setValue(1.99);
        d->modifierCombo->setCurrentIndex(1);  // MMC
        // The bonus is the departure from the maximum material size, 10.02 - 10.0 = 0.02.
        d->featureSizeSpin->setValue(10.02);
        d->mmcSizeSpin->setValue(10.0);
        sizesShown = d->form->isRowVisible(d->featureSizeSpin);
        label = d->resultLabel->text();
    });
    w.checkGdt();
    QVERIFY(sizesShown);
    // 2 x the distance 1 against 1.99 + 0.02.
    QVERIFY2(label.contains("Result: PASS"), qPrintable(label));
    QVERIFY(label.contains(QStringLiteral("Bonus tolerance: 0.020000 mm\nEffective tolerance: 2.010000 mm")));
    const SceneObject* o = w.viewer->scene().findObject(id);
    // The position value is the diameter of the zone, twice the distance between the marker and
    // the nominal position, which is left as the dialog presets it.
    QCOMPARE(o->measured, 2.0);
    // The stored tolerance is the effective one, bonus included, and not the 1.99 that was typed,
    // so the panel's verdict agrees with the dialog's.
    QVERIFY(std::fabs(o->tol.plus - 2.01) < 1e-12);
    QCOMPARE(w.resultLabel->text(), QStringLiteral("PASS"));
}

// decimals is the precision expected of the coordinate, tolerance and feature size boxes. It
// follows the scene unit: 9 in metres resolves a nanometre, 4 in millimetres a tenth of a
// micrometre.
void TestToleranceCalculators::gdtPositionInASurveyScene_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<int>("decimals");
    QTest::newRow("metres") << int(units::M) << 9;
    QTest::newRow("millimetres") << int(units::MM) << 4;
    QTest::newRow("feet") << int(units::FT) << 8;
}

// A marker read out at (289814.15, 4320978.61, 3) in a survey scene, its nominal typed as read
// 0.01 beside it: the check measures 0.02, not the scene's offset.
void TestToleranceCalculators::gdtPositionInASurveyScene()
{
    QFETCH(int, unit);
    QFETCH(int, decimals);
    MainWindow w;
    w.sceneUnit = unit;
    // The cloud keeps small local coordinates and the offset carries the rest: 289800 + 14.15 and
    // 4320900 + 78.61. A float near 4.3 million moves in steps of 0.5, so the 0.01 under test
    // would vanish if full coordinates were stored in the cloud.
    w.viewer->scene().originOffset = {{289800.0, 4320900.0, 0.0}};
    PointCloud marker;
    marker.positions = {14.15f, 78.61f, 3.0f};
    marker.updateBounds();
    const std::int32_t id = w.viewer->addObject("Point", std::move(marker), SceneObject::Marker);
    QString label;
    QList<int> shownDecimals;
    const auto answer = answerDialog<GdtDialog>([&](GdtDialog* d) {
        for (QDoubleSpinBox* box : {d->nominalXSpin, d->nominalYSpin, d->toleranceSpin, d->featureSizeSpin})
            shownDecimals << box->decimals();
        // Nominals are entered as full survey coordinates, offset included. Y differs from the
        // marker by 0.01 and X and Z agree, hence the position value of 0.02.
        d->nominalXSpin->setValue(289814.15);
        d->nominalYSpin->setValue(4320978.62);
        d->nominalZSpin->setValue(3.0);
        d->toleranceSpin->setValue(0.05);
        label = d->resultLabel->text();
        testdata::saveScreenshot(d, QStringLiteral("GD&T position in a survey scene, %1").arg(QTest::currentDataTag()));
    });
    w.checkGdt();
    QCOMPARE(shownDecimals, QList<int>({decimals, decimals, decimals, decimals}));
    QVERIFY2(label.contains("Result: PASS"), qPrintable(label));
    const SceneObject* o = w.viewer->scene().findObject(id);
    // The margin covers the rounding of local float coordinates: near 78.61 it is at most about
    // 4e-6, and the position value doubles it.
    QVERIFY2(std::fabs(o->measured - 0.02) < 1e-5, qPrintable(QString::number(o->measured, 'g', 12)));
}

void TestToleranceCalculators::gdtRowsFollowTheCharacteristic()
{
    SceneObject o;
    o.fit = {FitResult::Plane, QVector3D(0, 0, 0), QVector3D(0, 0, 1), 0.0f, 0.0};
    o.cloud.positions = {0, 0, 0, 10, 0, 0, 0, 10, 0, 10, 10, 0};
    GdtDialog d(o, "mm", nullptr);
    QCOMPARE(d.windowTitle(), QStringLiteral("GD&T check"));
    selectIndexByText(d.characteristicCombo, "Position");
    QVERIFY(d.form->isRowVisible(d.nominalXSpin));
    QVERIFY(d.form->isRowVisible(d.modifierCombo));
    // The size rows stay hidden until a material modifier is chosen, and without one there is no
    // bonus.
    QVERIFY(!d.form->isRowVisible(d.featureSizeSpin));
    QCOMPARE(d.bonusTolerance(), 0.0);
    selectIndexByText(d.characteristicCombo, "Flatness");
    QVERIFY(!d.form->isRowVisible(d.nominalXSpin));
    QVERIFY(!d.form->isRowVisible(d.modifierCombo));
    QVERIFY(!d.form->isRowVisible(d.datumCombo));
    selectIndexByText(d.characteristicCombo, "Angularity");
    QVERIFY(d.form->isRowVisible(d.targetSpin));
    QVERIFY(d.resultLabel->text().contains(QString::fromUtf8("Angle deviation: ")));
    // A measured value equal to the zone passes, as the stored tolerance would judge it.
    selectIndexByText(d.characteristicCombo, "Perpendicularity");
    // The plane is square to the Z axis, so its deviation from perpendicularity is exactly 0. That
    // makes a zone of 0 the boundary case: 0 against 0 has to pass.
    d.datumCombo->setCurrentIndex(2);  // Z, along the plane's normal
    QCOMPARE(d.result.measured, 0.0);
    d.toleranceSpin->setValue(0.0);
    QVERIFY(d.resultLabel->text().endsWith(QStringLiteral("Result: PASS\nAngle deviation: 0.000°")));
    selectIndexByText(d.characteristicCombo, "Parallelism");
    // With the datum still on Z the plane is a full 90° away from parallel, so the deviation
    // reaches the whole length L = sqrt(10² + 10²), about 14.14.
    QVERIFY(std::fabs(d.result.measured - std::sqrt(200.0)) < 1e-4);  // L, the box diagonal
}

void TestToleranceCalculators::cancelAndNoSelection()
{
    MainWindow w;
    const std::int32_t id = addPart(w, 25.0);
    const int undoBefore = w.viewer->document.undoStack.size();
    // A marker text: if the cancelled command wrote any status message, the comparison below would
    // notice.
    w.statusBar()->showMessage("before");
    const auto answer = answerDialog<IsoToleranceDialog>([](IsoToleranceDialog*) {}, false);
    w.applyIsoTolerance();
    QVERIFY(answer->answered);
    QVERIFY(!w.viewer->scene().findObject(id)->tol.has);
    QCOMPARE(w.viewer->document.undoStack.size(), undoBefore);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("before"));
    // -1 clears the selection. No answer is registered for the next command, because it has to
    // stop at the status message before opening a dialog.
    w.viewer->selectObject(-1);
    w.applyMetricThreadTolerance();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Select an object first"));
}

// The .moc include below is needed because a Q_OBJECT class is defined in this source file, and it
// has to come after the class definition.
VASTREL_GL_TEST_MAIN(TestToleranceCalculators)
#include "tst_tolerance_calculators.moc"
