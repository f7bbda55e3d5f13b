#include "metrology/ToleranceController.h"

#include "app/MainWindow.h"
#include "app/ReportDockController.h"
#include "metrology/GdtDialog.h"
#include "metrology/InstrumentDriver.h"
#include "metrology/IsoToleranceDialog.h"
#include "metrology/KeywayDialog.h"
#include "metrology/MetricThreadDialog.h"
#include "metrology/ToleranceUnits.h"
#include "metrology/UncertaintyDialog.h"
#include "metrology/UncertaintyJournalDialog.h"
#include "scene/AuditTrail.h"
#include "scene/SceneRecords.h"
#include "scene/Units.h"
#include "viewer/GLViewer.h"
#include "viewer/ViewerSceneController.h"

#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QStatusBar>

namespace {

// Recolours one object after a change of its tolerance or measured value.
void recolour(GLViewer* viewer, std::int32_t id)
{
    const SceneObject* object = viewer->scene().findObject(id);
    if (object == nullptr) return;
    viewer->makeCurrent();
    if (GpuObject* gpu = viewer->findGpuObject(id)) viewer->updateObjectColors(*gpu, *object);
    viewer->doneCurrent();
    viewer->update();
}

// One length asked in the scene unit. The box shows the offered value rounded to its decimals;
// accepted as shown, the offered value itself comes back, so a stored tolerance finer than the
// box is never cut by confirming it.
bool askLength(QWidget* parent, const QString& label, double offered, double minimum, int decimals, double* value)
{
    bool ok = false;
    const double answer = QInputDialog::getDouble(parent, MainWindow::tr("Tolerance"), label, offered, minimum, 1e12,
                                                  decimals, &ok, Qt::WindowFlags(), 1.0);
    if (!ok) return false;
    const double shown = QString::number(offered, 'f', decimals).toDouble();
    *value = answer == shown && offered >= minimum && offered <= 1e12 ? offered : answer;
    return true;
}

}  // namespace

SceneObject* ToleranceController::selectedObject()
{
    GLViewer* viewer = window->viewer;
    const std::int32_t id = viewer->selectedObjectId();
    if (id < 0) {
        window->statusBar()->showMessage(MainWindow::tr("Select an object first"), 4000);
        return nullptr;
    }
    return viewer->scene().findObject(id);
}

void ToleranceController::setTolerance()
{
    MainWindow* w = window;
    const SceneObject* object = selectedObject();
    if (object == nullptr) return;
    const std::int32_t id = object->id;
    const Tolerance old = object->tol;
    const double measured = object->measured;

    const int decimals = toleranceInputDecimals(w->sceneUnit);
    double nominal = 0.0;
    double band = 0.0;
    if (!askLength(w, MainWindow::tr("Nominal value:"), old.has ? old.nominal : measured, -1e12, decimals, &nominal))
        return;
    if (!askLength(w, MainWindow::tr("Tolerance (+/-):"), old.has ? old.plus : 0.05, 0.0, decimals, &band)) return;

    Tolerance tol;
    tol.has = true;
    tol.nominal = nominal;
    tol.plus = band;
    tol.minus = band;
    w->viewer->setObjectTolerance(id, tol);
    w->reportDockController->refreshProperties();

    // The object may not have survived the modal input loops.
    const SceneObject* now = w->viewer->scene().findObject(id);
    if (now == nullptr) return;
    const QString value = QString::number(now->measured, 'f', 4);
    w->statusBar()->showMessage(tolerancePasses(now->tol, now->measured)
                                    ? MainWindow::tr("Tolerance: PASS (measured %1)").arg(value)
                                    : MainWindow::tr("Tolerance: FAIL (measured %1)").arg(value),
                                6000);
    w->notifyTutorial(QStringLiteral("tolerance-set"));
}

void ToleranceController::clearSelectedRecord(const std::function<void(GLViewer*, SceneObject&)>& clear)
{
    GLViewer* viewer = window->viewer;
    const SceneObject* object = selectedObject();
    if (viewer->selectedObjectId() < 0) return;
    if (object != nullptr) {
        const std::int32_t id = object->id;
        viewer->sceneController->pushUndo();
        if (SceneObject* live = viewer->scene().findObject(id)) clear(viewer, *live);
    }
    window->reportDockController->refreshProperties();
}

void ToleranceController::clearTolerance()
{
    clearSelectedRecord([](GLViewer* viewer, SceneObject& object) {
        object.tol = Tolerance();
        recolour(viewer, object.id);
    });
}

void ToleranceController::setUncertainty()
{
    MainWindow* w = window;
    GLViewer* viewer = w->viewer;
    const SceneObject* object = selectedObject();
    if (object == nullptr) return;
    const std::int32_t id = object->id;
    UncertaintyBudget start = object->unc;
    if (!object->unc.has) {
        start = UncertaintyBudget();
        start.fit = object->fit.rms;
    }
    const QString suffix = units::lengthSuffix(w->sceneUnit);
    UncertaintyDialog dialog(start, suffix, w, toleranceInputDecimals(w->sceneUnit));
    if (dialog.exec() != QDialog::Accepted) return;
    const UncertaintyBudget budget = dialog.budget();

    // The dialog ran an event loop: the object is looked up again, and when it has gone nothing
    // is written, neither budget nor journal nor audit record.
    if (viewer->scene().findObject(id) == nullptr) {
        w->statusBar()->showMessage(MainWindow::tr("The selected object no longer exists"), 4000);
        return;
    }
    viewer->sceneController->pushUndo();
    SceneObject* live = viewer->scene().findObject(id);
    live->unc = budget;
    viewer->update();

    UncertaintyRecord record;
    record.timestamp = QDateTime::currentDateTime().toString(Qt::ISODate);
    record.object = live->name;
    record.instrument = w->instrumentDriver ? w->instrumentDriver->name() : QStringLiteral("-");
    record.instrumentU = budget.instrument;
    record.fitU = budget.fit;
    record.environmentU = budget.environment;
    record.combined = budget.combined();
    record.expanded = budget.expanded();
    record.coverage = budget.coverage;
    viewer->scene().uncertaintyLog.append(record);

    w->reportDockController->refreshProperties();
    appendAuditRecord(viewer->scene(), MainWindow::tr("uncertainty budget"), MainWindow::tr("object %1").arg(id));
    w->statusBar()->showMessage(MainWindow::tr("Uncertainty budget updated"), 4000);
}

void ToleranceController::clearUncertainty()
{
    clearSelectedRecord([](GLViewer* viewer, SceneObject& object) {
        object.unc = UncertaintyBudget();
        viewer->update();
    });
}

void ToleranceController::openUncertaintyJournal()
{
    MainWindow* w = window;
    bool cleared = false;
    {
        UncertaintyJournalDialog dialog(&w->viewer->scene().uncertaintyLog, units::lengthSuffix(w->sceneUnit), w);
        dialog.exec();
        cleared = dialog.cleared();
    }
    if (!cleared) return;
    w->viewer->scene().uncertaintyLog.clear();
    w->noteSceneChange();  // no snapshot announces it, yet the project keeps the journal
    w->statusBar()->showMessage(MainWindow::tr("Uncertainty journal cleared"), 4000);
}

void ToleranceController::applyCalculatedTolerance(std::int32_t objectId, const Tolerance& tolerance,
                                                   const QString& operation, const QString& message,
                                                   const double* measured, const QString* details)
{
    MainWindow* w = window;
    GLViewer* viewer = w->viewer;
    if (viewer->scene().findObject(objectId) == nullptr) return;
    Tolerance tol = tolerance;
    tol.has = true;
    // The snapshot taken here holds the object as it was, old measured value included.
    viewer->setObjectTolerance(objectId, tol);
    if (measured != nullptr || details != nullptr) {
        if (measured != nullptr) viewer->setObjectMeasured(objectId, *measured);
        if (details != nullptr) viewer->setObjectDetails(objectId, *details);
        recolour(viewer, objectId);
    }
    w->reportDockController->refreshProperties();
    appendAuditRecord(viewer->scene(), operation, MainWindow::tr("object %1").arg(objectId));
    w->statusBar()->showMessage(message, 4000);
}

void ToleranceController::applyIsoTolerance()
{
    const SceneObject* object = selectedObject();
    if (object == nullptr) return;
    const std::int32_t id = object->id;
    const int unit = window->sceneUnit;
    IsoToleranceDialog dialog(unit, object->measured, window);
    if (dialog.exec() != QDialog::Accepted || !dialog.result.valid) return;
    const IsoFitResult& r = dialog.result;
    const bool shaft = dialog.componentCombo->currentData().toInt() == 1;
    Tolerance tol;
    tol.nominal = millimetresToSceneUnit(r.nominal, unit);
    tol.plus = micrometresToSceneUnit(shaft ? r.es : r.ES, unit);
    // "+ 0.0": an H hole's EI of 0 gives a minus of 0, not -0.
    tol.minus = micrometresToSceneUnit(-(shaft ? r.ei : r.EI), unit) + 0.0;
    applyCalculatedTolerance(id, tol, MainWindow::tr("ISO 286 tolerance"), MainWindow::tr("ISO 286 tolerance applied"));
}

void ToleranceController::applyKeywayTolerance()
{
    const SceneObject* object = selectedObject();
    if (object == nullptr) return;
    const std::int32_t id = object->id;
    const int unit = window->sceneUnit;
    KeywayDialog dialog(unit, object->measured, window);
    if (dialog.exec() != QDialog::Accepted || !dialog.valid) return;
    Tolerance tol;
    tol.nominal = millimetresToSceneUnit(dialog.selectedDimension(), unit);
    // Typed in the scene unit already.
    tol.plus = tol.minus = dialog.toleranceSpin->value();
    applyCalculatedTolerance(id, tol, MainWindow::tr("keyway tolerance"), MainWindow::tr("Keyway tolerance applied"));
}

void ToleranceController::applyMetricThreadTolerance()
{
    const SceneObject* object = selectedObject();
    if (object == nullptr) return;
    const std::int32_t id = object->id;
    const int unit = window->sceneUnit;
    MetricThreadDialog dialog(unit, window);
    if (dialog.exec() != QDialog::Accepted || !dialog.result.valid) return;
    const MetricThreadResult& r = dialog.result;
    const bool major = dialog.majorDiameterChosen();
    const double basic = major ? r.d : r.d2;
    const double upper = major ? r.majorUpper : r.pitchUpper;
    const double lower = major ? r.majorLower : r.pitchLower;
    Tolerance tol;
    tol.nominal = millimetresToSceneUnit(basic, unit);
    tol.plus = millimetresToSceneUnit(upper - basic, unit);
    tol.minus = millimetresToSceneUnit(basic - lower, unit);
    applyCalculatedTolerance(id, tol, MainWindow::tr("metric thread tolerance"),
                             MainWindow::tr("Metric thread tolerance applied"));
}

void ToleranceController::checkGdt()
{
    const SceneObject* object = selectedObject();
    if (object == nullptr) return;
    const std::int32_t id = object->id;
    const QString suffix = units::lengthSuffix(window->sceneUnit);
    GdtDialog dialog(*object, suffix, window, toleranceInputDecimals(window->sceneUnit),
                     window->viewer->scene().originOffset);
    if (dialog.exec() != QDialog::Accepted || !dialog.result.valid) return;
    const double zone = dialog.toleranceSpin->value() + dialog.bonusTolerance();
    const double measured = dialog.result.measured;
    Tolerance tol;
    tol.nominal = 0.0;
    tol.plus = tol.minus = zone;
    const QString details = MainWindow::tr("%1 %2: %3 %4 (tol ±%5 %4)")
                                .arg(dialog.characteristicSymbol(), dialog.characteristicCombo->currentText(),
                                     QString::number(measured, 'f', 6), suffix, QString::number(zone, 'f', 6));
    applyCalculatedTolerance(id, tol, MainWindow::tr("GD&T tolerance"), MainWindow::tr("GD&T tolerance applied"),
                             &measured, &details);
}
