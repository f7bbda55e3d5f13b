#include "app/ReportDockController.h"

#include "app/MainWindow.h"
#include "app/ObjectElementTexts.h"
#include "app/ReportBarModel.h"
#include "metrology/CrsDialog.h"
#include "metrology/MetadataSummary.h"
#include "viewer/GLViewer.h"
#include "viewer/ViewerGpuController.h"
#include "viewer/ViewerSceneController.h"

#include <QComboBox>
#include <QLabel>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kPreviewRows = 200;

const Frame* activeFrame(const Scene& scene) { return scene.findFrame(scene.activeFrame); }

// The Color entries an object can use, each with its colour mode as item data: "From file" only
// for points that carry colours. `object` null: all three, for the idle panel.
void fillColorModes(QComboBox* combo, const SceneObject* object)
{
    combo->clear();
    if (object == nullptr || object->cloud.hasFullColors())
        combo->addItem(MainWindow::tr("From file"), int(SceneObject::StoredColors));
    combo->addItem(MainWindow::tr("By height"), int(SceneObject::HeightRamp));
    combo->addItem(MainWindow::tr("By coordinates"), int(SceneObject::CoordinateColors));
}

// The Display entries, each with its render mode as item data: "Faces" only for an object with
// triangles.
void fillDisplayModes(QComboBox* combo, const SceneObject* object)
{
    combo->clear();
    combo->addItem(MainWindow::tr("Points"), int(SceneObject::Points));
    combo->addItem(MainWindow::tr("Lines"), int(SceneObject::Lines));
    if (object != nullptr && !object->indices.isEmpty()) combo->addItem(MainWindow::tr("Faces"), int(SceneObject::Mesh));
}

void resetCombos(MainWindow* w)
{
    if (w->colorModeCombo) fillColorModes(w->colorModeCombo, nullptr);
    if (w->displayModeCombo) fillDisplayModes(w->displayModeCombo, nullptr);
    for (QComboBox* combo : {w->colorModeCombo, w->displayModeCombo}) {
        if (!combo) continue;
        combo->setCurrentIndex(0);
        combo->setEnabled(false);
    }
    if (w->groupCombo) {
        w->groupCombo->clear();
        w->groupCombo->setEnabled(false);
    }
}

void setText(QLabel* label, const QString& text)
{
    if (label) label->setText(text);
}

}  // namespace

void ReportDockController::refreshProperties()
{
    MainWindow* w = window;
    const Scene& scene = w->viewer->scene();
    w->treeRebuilding = true;
    const QString none = QStringLiteral("-");
    QLabel* const rows[] = {w->nameLabel,     w->typeLabel,        w->pointsLabel,   w->selectedLabel,
                            w->sizeLabel,     w->detailsLabel,     w->measuredLabel, w->toleranceLabel,
                            w->uncertaintyLabel, w->metadataLabel, w->resultLabel};
    auto clearAll = [&]() {
        for (QLabel* label : rows) setText(label, none);
        resetCombos(w);
        if (w->resultLabel) w->resultLabel->setStyleSheet(QString());
    };

    if (w->selectedRelationshipId >= 0) {
        const Relationship* rel = nullptr;
        for (const Relationship& r : scene.relationships)
            if (r.id == w->selectedRelationshipId) rel = &r;
        if (rel) {
            clearAll();
            setText(w->nameLabel, rel->name.isEmpty() ? rel->className : rel->name);
            setText(w->typeLabel, rel->className);
            setText(w->detailsLabel, rel->target.isEmpty()
                                         ? rel->className
                                         : MainWindow::tr("%1 (target: %2)").arg(rel->className, rel->target));
            w->treeRebuilding = false;
            return;
        }
        w->selectedRelationshipId = -1;
    }

    const SceneObject* obj = scene.findObject(w->viewer->selectedObjectId());
    if (!obj) {
        clearAll();
        w->treeRebuilding = false;
        return;
    }
    const PointCloud& c = obj->cloud;
    setText(w->nameLabel, obj->name);
    setText(w->typeLabel, objectTypeText(*obj));
    setText(w->pointsLabel, objectPointsText(*obj));
    setText(w->selectedLabel, MainWindow::tr("%1 / %2").arg(w->viewer->selectedPointCount(obj->id)).arg(c.pointCount()));
    const QVector3D ext = c.boundsMax - c.boundsMin;
    setText(w->sizeLabel, MainWindow::tr("%1 x %2 x %3")
                              .arg(double(ext.x()), 0, 'f', 2)
                              .arg(double(ext.y()), 0, 'f', 2)
                              .arg(double(ext.z()), 0, 'f', 2));
    if (w->colorModeCombo) {
        fillColorModes(w->colorModeCombo, obj);
        w->colorModeCombo->setEnabled(true);
        // Points without colours are drawn by height whatever their mode says.
        const int drawn = obj->colorMode == SceneObject::StoredColors && !c.hasFullColors() ? int(SceneObject::HeightRamp)
                                                                                            : obj->colorMode;
        w->colorModeCombo->setCurrentIndex(std::max(0, w->colorModeCombo->findData(drawn)));
    }
    if (w->displayModeCombo) {
        fillDisplayModes(w->displayModeCombo, obj);
        w->displayModeCombo->setEnabled(true);
        const int drawn = obj->renderMode == SceneObject::Mesh && !obj->indices.isEmpty() ? int(SceneObject::Mesh)
                          : obj->renderMode == SceneObject::Lines                         ? int(SceneObject::Lines)
                                                                                           : int(SceneObject::Points);
        w->displayModeCombo->setCurrentIndex(std::max(0, w->displayModeCombo->findData(drawn)));
    }
    if (w->groupCombo) {
        w->groupCombo->setEnabled(true);
        w->groupCombo->clear();
        w->groupCombo->addItem(MainWindow::tr("Root"), -1);
        for (const SceneGroup& g : scene.groups) w->groupCombo->addItem(g.name, g.id);
        const int current = w->groupCombo->findData(obj->groupId);
        w->groupCombo->setCurrentIndex(current < 0 ? 0 : current);
    }
    if (!obj->details.isEmpty()) {
        setText(w->detailsLabel, obj->details);
    } else {
        const std::array<double, 3> lo = scene.toUser(c.boundsMin);
        const std::array<double, 3> hi = scene.toUser(c.boundsMax);
        setText(w->detailsLabel, MainWindow::tr("min: (%1, %2, %3)\nmax: (%4, %5, %6)")
                                     .arg(lo[0], 0, 'f', 3)
                                     .arg(lo[1], 0, 'f', 3)
                                     .arg(lo[2], 0, 'f', 3)
                                     .arg(hi[0], 0, 'f', 3)
                                     .arg(hi[1], 0, 'f', 3)
                                     .arg(hi[2], 0, 'f', 3));
    }
    setText(w->measuredLabel, QString::number(obj->measured, 'f', 4));
    setText(w->toleranceLabel, obj->tol.has ? toleranceText(obj->tol) : none);
    if (obj->unc.has) {
        const double u = obj->unc.combined();
        setText(w->uncertaintyLabel, MainWindow::tr("%1 ± %2 (k=%3)")
                                         .arg(u, 0, 'f', 6)
                                         .arg(u * obj->unc.coverage, 0, 'f', 6)
                                         .arg(obj->unc.coverage, 0, 'f', 2));
    } else {
        setText(w->uncertaintyLabel, none);
    }
    if (obj->metadata.hasData()) {
        const QString summary = metadataSummary(obj->metadata);
        setText(w->metadataLabel, summary.isEmpty() ? MainWindow::tr("(metadata present)") : summary);
    } else {
        setText(w->metadataLabel, none);
    }
    if (w->resultLabel) {
        if (obj->tol.has) {
            const bool pass = tolerancePasses(obj->tol, obj->measured);
            w->resultLabel->setText(pass ? MainWindow::tr("PASS") : MainWindow::tr("FAIL"));
            w->resultLabel->setStyleSheet(pass ? QStringLiteral("color:#3c3;font-weight:bold")
                                               : QStringLiteral("color:#e33;font-weight:bold"));
        } else {
            w->resultLabel->setText(none);
            w->resultLabel->setStyleSheet(QString());
        }
    }
    w->treeRebuilding = false;
}

void ReportDockController::updateReportHeaders()
{
    MainWindow* w = window;
    if (!w->reportModel) return;
    const Frame* frame = activeFrame(w->viewer->scene());
    QStringList titles{MainWindow::tr("Index")};
    if (!frame || !frame->georeferenced) {
        const QString unit = units::lengthSuffix(w->sceneUnit);
        titles << MainWindow::tr("X (%1)").arg(unit) << MainWindow::tr("Y (%1)").arg(unit)
               << MainWindow::tr("Z (%1)").arg(unit);
    } else if (frame->crs.kind == CrsDefinition::Geographic) {
        titles << MainWindow::tr("Lat (°)") << MainWindow::tr("Lon (°)") << MainWindow::tr("H (m)");
    } else {
        titles << MainWindow::tr("E (m)") << MainWindow::tr("N (m)") << MainWindow::tr("H (m)");
    }
    titles << MainWindow::tr("R") << MainWindow::tr("G") << MainWindow::tr("B");
    w->reportModel->setHeaders(titles);
}

void ReportDockController::rebuildReport()
{
    MainWindow* w = window;
    if (!w->reportModel || !w->reportTable) return;
    updateReportHeaders();
    const Scene& scene = w->viewer->scene();
    const Frame* frame = activeFrame(scene);
    const bool georeferenced = frame && frame->georeferenced;
    const SceneObject* obj = scene.findObject(w->viewer->selectedObjectId());
    if (!obj) {
        w->reportModel->clear();
        setText(w->reportInfoLabel, MainWindow::tr("no selection"));
        return;
    }
    const std::size_t n = obj->cloud.pointCount();
    QVector<std::uint32_t> rows;
    bool selected = false;
    if (w->viewer->selectedPointCount(obj->id) > 0) {
        selected = true;
        rows.reserve(qsizetype(w->viewer->selectedPointCount(obj->id)));
        const std::uint8_t* mask = obj->selectionMask.constData();
        for (std::size_t i = 0; i < n; ++i)
            if (mask[i] != 0) rows.append(std::uint32_t(i));
    } else {
        const std::size_t preview = std::min<std::size_t>(n, kPreviewRows);
        rows.resize(qsizetype(preview));
        for (std::size_t i = 0; i < preview; ++i) rows[qsizetype(i)] = std::uint32_t(i);
    }
    const qsizetype count = rows.size();
    w->reportModel->setRows(obj->cloud, std::move(rows), frame, units::metresPer(w->sceneUnit),
                            w->viewer->scene().originOffset);
    // The view measures a bounded sample of rows (its header's resize precision), not all of them.
    w->reportTable->resizeColumnsToContents();
    QString info = MainWindow::tr("%1 %2 of %3 points")
                       .arg(count)
                       .arg(selected ? MainWindow::tr("selected") : MainWindow::tr("preview"))
                       .arg(n);
    if (georeferenced) info += QStringLiteral(" [%1]").arg(frame->crs.name);
    setText(w->reportInfoLabel, info);
}

void ReportDockController::updateStats()
{
    MainWindow* w = window;
    if (!w->statsLabel) return;
    const Scene& scene = w->viewer->scene();
    w->statsLabel->setText(sceneStatisticsText(scene, QString::number(w->viewer->fps, 'f', 0)));
}

void ReportDockController::setUnits(units::Length unit)
{
    MainWindow* w = window;
    if (unit == w->sceneUnit) return;
    const double factor = units::factor(w->sceneUnit, unit);
    w->sceneUnit = unit;
    GLViewer* v = w->viewer;
    if (factor > 0.0 && std::fabs(factor - 1.0) >= 1e-12) {
        v->document.undoStack.clear();
        v->document.redoStack.clear();
        emit v->historyChanged();
        v->scene().scale(factor);
        const float f = float(factor);
        // Points the view holds outside the scene are lengths too; left as they were they would
        // sit a factor away from the rescaled geometry.
        if (v->pick.hit) {
            v->pick.x *= f;
            v->pick.y *= f;
            v->pick.z *= f;
        }
        for (QVector<QVector3D>* points : {&v->linePoints, &v->align321Points, &v->framePoints, &v->constructPoints})
            for (QVector3D& p : *points) p *= f;
        v->measureFirst *= f;
        v->makeCurrent();
        for (const SceneObject& obj : v->scene().objects)
            if (GpuObject* gpu = v->findGpuObject(obj.id)) v->gpuController->uploadObject(*gpu, obj);
        v->camera.target *= f;
        v->camera.distance *= f;
        v->camera.radius *= f;
        QVector3D lo, hi;
        if (v->sceneBounds(lo, hi)) v->rebuildGrid(v->camera.radius);
        v->rebuildFrameAxes();
        v->rebuildBoundsBox();
        v->rebuildSelectionHighlight();
        v->rebuildLinePreview();
        v->doneCurrent();
        emit v->sceneChanged();
        v->update();
    }
    QSettings().setValue(QStringLiteral("ui/units"), units::toCode(unit));
    const QString label = units::lengthSuffix(unit);
    setText(w->unitsLabel, MainWindow::tr("Units: %1").arg(label));
    updateReportHeaders();
    rebuildReport();
    refreshProperties();
    w->statusBar()->showMessage(MainWindow::tr("Units: %1").arg(label), 4000);
}

void ReportDockController::setFrameCrs()
{
    MainWindow* w = window;
    GLViewer* v = w->viewer;
    const Frame* frame = activeFrame(v->scene());
    if (!frame) return;
    CrsDialog dialog(frame->crs, frame->geodeticOrigin, frame->georeferenced, w);
    if (dialog.exec() != QDialog::Accepted) return;
    const std::array<double, 3> origin = dialog.geodeticOrigin();
    const CrsDefinition crs = dialog.definition();
    const bool georeferenced = dialog.isGeoreferenced();
    // The dialog ran an event loop: find the frame again.
    const std::int32_t frameId = v->scene().activeFrame;
    if (!v->scene().findFrame(frameId)) return;
    v->sceneController->pushUndo();
    for (Frame& f : v->scene().frames) {
        if (f.id != frameId) continue;
        f.georeferenced = georeferenced;
        f.crs = crs;
        f.geodeticOrigin = origin;
    }
    emit v->sceneChanged();
    emit v->framesChanged();
    v->update();
    updateReportHeaders();
    rebuildReport();
    refreshProperties();
    w->statusBar()->showMessage(georeferenced ? MainWindow::tr("Frame CRS: %1").arg(crs.name)
                                              : MainWindow::tr("Frame CRS cleared"),
                                4000);
}
