#include "metrology/InstrumentController.h"

#include "app/MainWindow.h"
#include "app/ReportDockController.h"
#include "metrology/AuditLogDialog.h"
#include "metrology/CalibrationCertificate.h"
#include "metrology/CalibrationDialog.h"
#include "metrology/InstrumentDriver.h"
#include "metrology/MetadataDialog.h"
#include "scene/AuditTrail.h"
#include "viewer/GLViewer.h"
#include "viewer/ViewerSceneController.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kMaxSelectionPoints = 200;
constexpr int kMaxLogRows = 500;

QString xyz(const std::array<double, 3>& p, int decimals)
{
    return QStringLiteral("(%1, %2, %3)")
        .arg(QString::number(p[0], 'f', decimals), QString::number(p[1], 'f', decimals),
             QString::number(p[2], 'f', decimals));
}

// A scene position as every read-out shows it: in the user's coordinates, the scene's origin
// offset added in double, as the Report Bar and the picked point do.
QString userXyz(const Scene& scene, const QVector3D& p, int decimals) { return xyz(scene.toUser(p), decimals); }

QString clockNow() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")); }

// Lengths within 1e-5 of 1 stay, shorter than 1e-5 become zero, others are divided.
QVector3D normalisedDirection(const QVector3D& v)
{
    const float length = v.length();
    if (std::fabs(length - 1.0f) < 1e-5f) return v;
    if (length < 1e-5f) return QVector3D();
    return v / length;
}

// Several viewer edits as one undo step: the snapshot is taken up front, the edits take none.
class SingleUndoStep {
public:
    explicit SingleUndoStep(GLViewer* viewer) : doc(viewer->document), wasSuspended(doc.undoSuspended)
    {
        viewer->sceneController->pushUndo();
        doc.undoSuspended = true;
    }
    ~SingleUndoStep() { doc.undoSuspended = wasSuspended; }
    SingleUndoStep(const SingleUndoStep&) = delete;
    SingleUndoStep& operator=(const SingleUndoStep&) = delete;

private:
    SceneDocument& doc;
    bool wasSuspended;
};

QString noDriverMessage() { return MainWindow::tr("No instrument connected: this version ships no instrument driver"); }

}  // namespace

InstrumentDriver* InstrumentController::connectedDriver()
{
    InstrumentDriver* driver = window->instrumentDriver.get();
    if (driver == nullptr || !driver->isConnected()) {
        // Only an attached driver can be connected; without one there is nothing the user can do.
        window->statusBar()->showMessage(driver ? MainWindow::tr("Connect an instrument first") : noDriverMessage(), 4000);
        return nullptr;
    }
    return driver;
}

void InstrumentController::onMeasureAngle()
{
    const QVector<SceneObject>& objects = window->viewer->scene().objects;
    QVector3D directions[2];
    int found = 0;
    for (auto it = objects.crbegin(); it != objects.crend() && found < 2; ++it) {
        if (it->renderMode != SceneObject::Lines || it->cloud.pointCount() != 2) continue;
        const QVector<float>& p = it->cloud.positions;
        directions[found++] = QVector3D(p[3] - p[0], p[4] - p[1], p[5] - p[2]);
    }
    if (found < 2) {
        window->statusBar()->showMessage(MainWindow::tr("Need two 2-point lines for angle measurement"), 4000);
        return;
    }
    const QVector3D a = normalisedDirection(directions[0]);
    const QVector3D b = normalisedDirection(directions[1]);
    // A line whose two points coincide has no direction; an angle against it would be made up.
    if (a.isNull() || b.isNull()) {
        window->statusBar()->showMessage(MainWindow::tr("Angle: a line has coincident points"), 4000);
        return;
    }
    const float dot = std::max(-1.0f, std::min(1.0f, QVector3D::dotProduct(a, b)));
    const float degrees = std::acos(dot) * 180.0f / 3.1415927f;
    QMessageBox::information(window, MainWindow::tr("Angle"),
                             MainWindow::tr("Angle between last two lines: %1 deg")
                                 .arg(QString::number(double(degrees), 'f', 3)),
                             QMessageBox::Ok);
}

void InstrumentController::aimAtPicked()
{
    InstrumentDriver* driver = connectedDriver();
    if (driver == nullptr) return;
    GLViewer* viewer = window->viewer;
    if (!viewer->hasPickedPoint()) {
        window->statusBar()->showMessage(MainWindow::tr("Pick a point to aim at"), 4000);
        return;
    }
    window->aimTarget = viewer->pickedPoint();
    window->hasTarget = true;
    const QVector3D t = window->aimTarget;
    QString error;
    if (driver->aimAt(t.x(), t.y(), t.z(), &error)) {
        const std::array<double, 3> u = viewer->scene().toUser(t);
        window->statusBar()->showMessage(MainWindow::tr("Aiming at (%1, %2, %3)")
                                                 .arg(QString::number(u[0], 'f', 3), QString::number(u[1], 'f', 3),
                                                      QString::number(u[2], 'f', 3)), 3000);
    }
    else
        window->statusBar()->showMessage(MainWindow::tr("Aim failed: %1").arg(error), 5000);
}

std::int32_t InstrumentController::addMeasuredPoint(const MeasureResult& result)
{
    GLViewer* viewer = window->viewer;
    const SingleUndoStep step(viewer);
    // A group the user renamed keeps receiving points; one that is gone is made anew.
    const QVector<SceneGroup>& groups = viewer->scene().groups;
    const std::int32_t groupId = window->measuredPointsGroupId;
    if (std::none_of(groups.cbegin(), groups.cend(), [groupId](const SceneGroup& g) { return g.id == groupId; }))
        window->measuredPointsGroupId = viewer->addGroup(MainWindow::tr("Measured Points"), -1);
    ++window->measurementCounter;
    const std::int32_t id = viewer->addPointObject(MainWindow::tr("MP %1").arg(window->measurementCounter),
                                                   QVector3D(result.x, result.y, result.z));
    viewer->setObjectGroup(id, window->measuredPointsGroupId);
    viewer->setObjectMetadata(id, metadataForMeasurement());
    return id;
}

void InstrumentController::measurePointCmd()
{
    InstrumentDriver* driver = connectedDriver();
    if (driver == nullptr) {
        stopContinuous();
        return;
    }
    GLViewer* viewer = window->viewer;
    QStatusBar* status = window->statusBar();
    if (viewer->hasPickedPoint()) {
        window->aimTarget = viewer->pickedPoint();
        window->hasTarget = true;
        const QVector3D t = window->aimTarget;
        QString error;
        if (!driver->aimAt(t.x(), t.y(), t.z(), &error) && !error.isEmpty())
            status->showMessage(MainWindow::tr("Aim: %1").arg(error), 5000);
    }
    const MeasureResult result = driver->measure();
    if (!result.ok) {
        status->showMessage(MainWindow::tr("Measurement failed: %1").arg(result.error), 4000);
        stopContinuous();
        return;
    }
    const QVector3D measured(result.x, result.y, result.z);
    const std::int32_t id = addMeasuredPoint(result);
    const Scene& scene = viewer->scene();
    const QString target = window->hasTarget ? userXyz(scene, window->aimTarget, 3) : QStringLiteral("-");
    viewer->setObjectDetails(id, MainWindow::tr("%1\n%2\nTarget: %3").arg(driver->name(), clockNow(), target));
    addLogRow(measured, window->hasTarget, window->aimTarget);
    appendAuditRecord(viewer->scene(), MainWindow::tr("measure"), userXyz(scene, measured, 3));
    // Details and metadata were written after the new point became the selection.
    window->reportDockController->refreshProperties();
    const std::array<double, 3> u = scene.toUser(measured);
    status->showMessage(MainWindow::tr("Measured: (%1, %2, %3)")
                            .arg(QString::number(u[0], 'f', 3), QString::number(u[1], 'f', 3),
                                 QString::number(u[2], 'f', 3)), 4000);
}

void InstrumentController::measureSelection()
{
    InstrumentDriver* driver = connectedDriver();
    if (driver == nullptr) return;
    GLViewer* viewer = window->viewer;
    QStatusBar* status = window->statusBar();
    const SceneObject* object = viewer->scene().findObject(viewer->selectedObjectId());
    if (object == nullptr || std::size_t(object->selectionMask.size()) != object->cloud.pointCount()) {
        status->showMessage(MainWindow::tr("Select an object with selected points"), 4000);
        return;
    }
    // Copied out: the object itself may move in the list once measured points are added.
    QVector<QVector3D> nominals;
    const QVector<float>& p = object->cloud.positions;
    for (int i = 0; i < object->selectionMask.size() && nominals.size() < kMaxSelectionPoints; ++i)
        if (object->selectionMask[i] != 0) nominals.append(QVector3D(p[3 * i], p[3 * i + 1], p[3 * i + 2]));
    if (nominals.isEmpty()) {
        status->showMessage(MainWindow::tr("Select points first (Shift+drag / Ctrl+drag)"), 5000);
        return;
    }

    int measuredCount = 0;
    double maxDeviation = 0.0;
    QString failure;
    bool failed = false;
    for (const QVector3D& nominal : nominals) {
        window->aimTarget = nominal;
        window->hasTarget = true;
        QString error;
        if (!driver->aimAt(nominal.x(), nominal.y(), nominal.z(), &error) && !error.isEmpty())
            status->showMessage(MainWindow::tr("Aim: %1").arg(error), 5000);
        const MeasureResult result = driver->measure();
        if (!result.ok) {
            failed = true;
            failure = result.error;
            status->showMessage(MainWindow::tr("Measurement failed: %1").arg(result.error), 5000);
            break;
        }
        const QVector3D measured(result.x, result.y, result.z);
        const std::int32_t id = addMeasuredPoint(result);
        ++measuredCount;
        const double deviation = double((measured - nominal).length());
        viewer->setObjectMeasured(id, deviation);
        maxDeviation = std::max(maxDeviation, deviation);
        const std::array<double, 3> n = viewer->scene().toUser(nominal), m = viewer->scene().toUser(measured);
        const auto c3 = [](double v) { return QString::number(v, 'f', 3); };
        viewer->setObjectDetails(id, MainWindow::tr("%1\n%2\nNominal: (%3, %4, %5)\nMeasured: (%6, %7, %8)\nDev: %9")
                                         .arg(driver->name(), clockNow(), c3(n[0]), c3(n[1]), c3(n[2]), c3(m[0]),
                                              c3(m[1]), c3(m[2]), QString::number(deviation, 'f', 4)));
        addLogRow(measured, true, nominal);
    }
    window->reportDockController->refreshProperties();
    appendAuditRecord(viewer->scene(), MainWindow::tr("measure selection"),
                      MainWindow::tr("%1 points").arg(measuredCount));
    const QString summary = MainWindow::tr("Measured %1 points, max deviation %2")
                                .arg(measuredCount)
                                .arg(QString::number(maxDeviation, 'f', 4));
    // The summary must not hide that the run stopped early.
    status->showMessage(failed ? MainWindow::tr("%1; measurement failed: %2").arg(summary, failure) : summary, 6000);
}

void InstrumentController::toggleContinuous(bool on)
{
    QTimer* timer = window->continuousTimer;
    if (timer == nullptr) return;
    if (!on) {
        timer->stop();
        window->statusBar()->showMessage(MainWindow::tr("Continuous measurement stopped"), 3000);
        return;
    }
    if (connectedDriver() == nullptr) {
        stopContinuous();
        return;
    }
    timer->start();
    window->statusBar()->showMessage(MainWindow::tr("Continuous measurement (%1 ms)").arg(timer->interval()), 3000);
}

void InstrumentController::continuousTick()
{
    if (QApplication::activeModalWidget() != nullptr) return;
    measurePointCmd();
}

void InstrumentController::stopContinuous()
{
    if (window->continuousTimer) window->continuousTimer->stop();
    QAction* action = window->continuousAction;
    if (action == nullptr || !action->isChecked()) return;
    // Silently, so that the message that explains the stop stays in the status bar.
    const bool wasBlocked = action->blockSignals(true);
    action->setChecked(false);
    action->blockSignals(wasBlocked);
}

void InstrumentController::openCalibration()
{
    InstrumentDriver* driver = window->instrumentDriver.get();
    if (driver == nullptr) {
        window->statusBar()->showMessage(noDriverMessage(), 4000);
        return;
    }
    const QString type = driver->type();
    CalibrationDialog dialog(driver->name(), loadCalibrationCertificate(type), window);
    if (dialog.exec() != QDialog::Accepted) return;
    saveCalibrationCertificate(type, dialog.certificate());
    updateStatusLabel();
    window->statusBar()->showMessage(MainWindow::tr("Calibration saved"), 4000);
}

void InstrumentController::updateStatusLabel()
{
    QLabel* label = window->instrumentStatusLabel;
    if (label == nullptr) return;
    const InstrumentDriver* driver = window->instrumentDriver.get();
    if (driver == nullptr || !driver->isConnected()) {
        label->setText(MainWindow::tr("Instr: none"));
        return;
    }
    QString text = MainWindow::tr("Instr: %1").arg(driver->name());
    const QDate until = loadCalibrationCertificate(driver->type()).validUntil;
    if (until.isValid()) {
        if (until < QDate::currentDate()) text += MainWindow::tr(" | calibration expired");
        else text += MainWindow::tr(" | calib. until %1").arg(until.toString(QStringLiteral("yyyy-MM-dd")));
    }
    label->setText(text);
}

void InstrumentController::editMeasurementMetadata()
{
    const MeasurementMetadata current = window->viewer->scene().measurementDefaults;
    QString instrument;
    QString certificate;
    if (const InstrumentDriver* driver = window->instrumentDriver.get()) {
        instrument = driver->name();
        certificate = loadCalibrationCertificate(driver->type()).certificate;
    }
    MetadataDialog dialog(current, instrument, certificate, window);
    if (dialog.exec() != QDialog::Accepted) return;
    window->viewer->scene().measurementDefaults = dialog.metadata();
    window->noteSceneChange();  // the project keeps the defaults; no snapshot announces them
    window->statusBar()->showMessage(MainWindow::tr("Measurement metadata updated"), 4000);
}

void InstrumentController::openAuditLog()
{
    bool clear = false;
    {
        AuditLogDialog dialog(window->viewer->scene().auditLog, window);
        dialog.exec();
        clear = dialog.clearConfirmed();
    }
    if (!clear) return;
    clearAuditTrail(window->viewer->scene());
    window->statusBar()->showMessage(MainWindow::tr("Audit log cleared"), 4000);
}

MeasurementMetadata InstrumentController::metadataForMeasurement() const
{
    MeasurementMetadata m = window->viewer->scene().measurementDefaults;
    if (const InstrumentDriver* driver = window->instrumentDriver.get()) {
        m.instrument = driver->name();
        if (m.calibrationCertificate.isEmpty())
            m.calibrationCertificate = loadCalibrationCertificate(driver->type()).certificate;
    }
    m.timestamp = QDateTime::currentDateTime().toString(Qt::ISODate);
    return m;
}

void InstrumentController::addLogRow(const QVector3D& measured, bool hasTarget, const QVector3D& target)
{
    QTableWidget* table = window->measurementsTable;
    if (table == nullptr) return;
    GLViewer* viewer = window->viewer;
    // In the active frame as the user reads it: the world frame in user coordinates.
    const std::array<double, 3> local = viewer->activeFrameCoordinates(measured);
    const InstrumentDriver* driver = window->instrumentDriver.get();
    const QString cells[6] = {clockNow(),
                              driver ? driver->name() : QStringLiteral("-"),
                              QString::number(local[0], 'f', 4),
                              QString::number(local[1], 'f', 4),
                              QString::number(local[2], 'f', 4),
                              hasTarget ? xyz(viewer->activeFrameCoordinates(target), 3) : QStringLiteral("-")};
    table->insertRow(0);
    for (int col = 0; col < 6; ++col) table->setItem(0, col, new QTableWidgetItem(cells[col]));
    while (table->rowCount() > kMaxLogRows) table->removeRow(table->rowCount() - 1);
}
