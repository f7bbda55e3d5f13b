#include "io/pointcloud/ImportController.h"

#include "app/MainWindow.h"
#include "app/UserPrompts.h"
#include "io/cad/CadLoader.h"
#include "io/cad/CadMeshSplit.h"
#include "io/pointcloud/CsvImportDialog.h"
#include "io/pointcloud/DelimitedTextAnalysis.h"
#include "io/pointcloud/DelimitedTextReader.h"
#include "io/pointcloud/ImportGeometry.h"
#include "io/pointcloud/ImportProgressDialog.h"
#include "io/pointcloud/LoaderRegistry.h"
#include "io/pointcloud/XitFigureScan.h"
#include "io/pointcloud/XitFigureVisuals.h"
#include "io/pointcloud/XitSessionReader.h"
#include "output/ProjectFile.h"
#include "scene/AuditTrail.h"
#include "viewer/GLViewer.h"
#include "viewer/ViewerSceneController.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStatusBar>

#include <cmath>
#include <optional>

namespace {

QString tr(const char* text) { return QCoreApplication::translate("ImportController", text); }

// What the reader left out of the model, for the status text: kinds it does not read with their
// counts, and how many entities could not be read.
QString cadReadingNote(const CadMesh& mesh)
{
    QString note;
    if (!mesh.notRead.isEmpty()) {
        QStringList kinds;
        for (const CadNotRead& n : mesh.notRead) kinds << QStringLiteral("%1 (%2)").arg(n.kind).arg(n.count);
        note += tr("; not read: %1").arg(kinds.join(QStringLiteral(", ")));
    }
    if (mesh.unreadableCount > 0) note += tr("; entities that could not be read: %1").arg(mesh.unreadableCount);
    return note;
}

constexpr int kPreviewRows = 50;

// A user who opened several files must see which one failed: the box names the file, and its
// detailed text holds the whole path.
void warnLoadFailed(MainWindow* window, const QString& path, const QString& reason)
{
    prompts::warning(window, tr("Load failed"), tr("Could not load %1: %2").arg(QFileInfo(path).fileName(), reason),
                     path);
}

// The CSV/TXT road: analysis, then the dialog, then the read with the columns the user chose.
// Returns no cloud with *handled set when the road already told the user why, and with
// *cancelled set when the user stopped the read.
std::optional<PointCloud> readWithDialog(MainWindow* window, const QString& path, QString* error, bool* handled,
                                         bool* cancelled, CoordinateShift* shift)
{
    const DelimitedLayout layout = detectDelimitedLayout(path, kPreviewRows, error);
    if (layout.columnCount < 3) {
        warnLoadFailed(window, path, error->isEmpty() ? tr("No points parsed") : *error);
        *handled = true;
        return std::nullopt;
    }
    CsvImportDialog dialog(path, layout, window);
    window->notifyTutorial(QStringLiteral("csv-dialog-opened"));
    window->hostTutorialInDialog(&dialog);
    const int result = dialog.exec();
    window->setTutorialAnchor(nullptr);
    if (result != QDialog::Accepted) {
        window->statusBar()->showMessage(tr("Import cancelled"), 4000);
        *handled = true;
        return std::nullopt;
    }
    ImportProgressDialog progress(window, path);
    std::optional<PointCloud> cloud = readDelimitedPoints(path, dialog.options(), error, shift, progress.callback());
    *cancelled = progress.wasCancelled();
    if (cloud && cloud->pointCount() > 0) window->notifyTutorial(QStringLiteral("csv-imported"));
    return cloud;
}

// What an import into `scene` subtracts, in the units of a file that `factor` takes to the
// scene's: the scene's offset when it has one, else one chosen from the file's first point.
CoordinateShift shiftForImport(const Scene& scene, double factor)
{
    const std::array<double, 3>& o = scene.originOffset;
    return CoordinateShift({{o[0] / factor, o[1] / factor, o[2] / factor}}, CoordinateShift::kExactLimit / factor,
                           CoordinateShift::kOffsetStep / factor);
}

}  // namespace

QString leftOutNote(qsizetype points)
{
    return points > 0 ? tr(" %1 points left out (not finite or too far out).").arg(points) : QString();
}

QString originMovedNote(const std::array<double, 3>& offset)
{
    return tr(" Scene origin moved by (%1, %2, %3).")
        .arg(QString::number(offset[0], 'g', 15), QString::number(offset[1], 'g', 15), QString::number(offset[2], 'g', 15));
}

void ImportController::openPath(const QString& path)
{
    if (isCadFile(path)) {
        openCad(path);
        return;
    }

    QString error;
    bool cancelled = false;
    bool handled = false;
    const bool sessionFile = path.endsWith(QLatin1String(".xit"), Qt::CaseInsensitive);
    const QString suffix = QFileInfo(path).suffix().toLower();
    XitSession session;
    bool sessionRead = false;
    std::optional<PointCloud> cloud;
    const int sourceUnit = window->importUnitAuto ? window->sceneUnit : window->fixedImportUnit;
    const double factor = units::factor(sourceUnit, window->sceneUnit);
    CoordinateShift shift = shiftForImport(window->viewer->scene(), factor);
    QVector<XitFigure> figures;
    QVector<XitFrame> frames;
    if (suffix == QLatin1String("csv") || suffix == QLatin1String("txt")) {
        cloud = readWithDialog(window, path, &error, &handled, &cancelled, &shift);
    } else {
        // Every other read runs under the progress dialog, which keeps the window painted.
        ImportProgressDialog progress(window, path);
        // The structured read's own message is not shown: when it fails, the registry's session
        // row reads the points and its message is the one the user sees.
        if (sessionFile && readXitSession(path, session, nullptr, progress.callback())) {
            sessionRead = true;
            cloud = std::move(session.cloud);
            session.cloud = PointCloud();
            figures = std::move(session.figures);
            frames = std::move(session.frames);
        } else if (!progress.wasCancelled()) {
            cloud = loadPointCloud(path, &error, progress.callback(), &shift);
            if (sessionFile && !progress.wasCancelled()) {
                readXitFigures(path, figures);
                readXitFrames(path, frames);
            }
        }
        cancelled = progress.wasCancelled();
    }

    if (handled) return;
    if (cancelled) {
        window->statusBar()->showMessage(tr("Import cancelled"), 4000);
        return;
    }

    if (factor != 1.0) {
        if (cloud) scaleCloud(*cloud, factor);
        scaleXitFiguresAndFrames(figures, frames, factor);
    }
    // Left out after the unit conversion, which may itself carry a point out of range. A session
    // file's points are bounded far inside the limit, so its point groups keep their numbering.
    qsizetype leftOut = 0;
    if (cloud) {
        QVector<std::uint32_t> noIndices;
        leftOut = leaveOutUnplaceablePoints(*cloud, SceneObject::Points, noIndices);
    }

    // A file that parses but holds no point is a failure too: nothing would be added, and a
    // "Loaded" message with an audit record would report an import that did not happen. A session
    // file's figures, frames and relationships count as something found.
    const bool hasPoints = cloud && cloud->pointCount() > 0;
    if (!hasPoints && figures.isEmpty() && frames.isEmpty() && session.relations.isEmpty()) {
        warnLoadFailed(window, path, cloud || error.isEmpty() ? tr("No points parsed") : error);
        return;
    }

    const QString fileName = QFileInfo(path).fileName();
    const qsizetype pointCount = cloud ? qsizetype(cloud->pointCount()) : 0;
    std::int32_t cloudId = -1;
    QString showError;
    if (cloud && cloud->pointCount() > 0) {
        cloudId = window->viewer->addObject(fileName, std::move(*cloud), 0, {}, &showError);
        if (cloudId < 0) {
            warnLoadFailed(window, path, showError);
            return;
        }
    }
    cloud.reset();
    // Set after the object went in, so that undoing the import takes the offset back as well.
    QString originNote;
    Scene& scene = window->viewer->scene();
    if (cloudId >= 0 && shift.shifted() && !scene.hasOriginOffset()) {
        for (int i = 0; i < 3; ++i)
            scene.originOffset[i] = std::round(shift.subtracted()[i] * factor / CoordinateShift::kOffsetStep)
                                    * CoordinateShift::kOffsetStep;
        originNote = originMovedNote(scene.originOffset);
        emit window->viewer->sceneChanged();
    }

    if (sessionRead && cloudId >= 0) addSessionGroups(session, cloudId);
    if (sessionFile) {
        addSessionFigures(figures);
        addSessionFrames(frames);
    }
    if (sessionRead) addSessionRelations(session.relations);

    const QString note = factor != 1.0 ? tr(" [%1 → %2]").arg(units::lengthSuffix(sourceUnit),
                                                               units::lengthSuffix(window->sceneUnit))
                                       : QString();
    appendAuditRecord(window->viewer->scene(), tr("import"), fileName);
    // An example's resource path means nothing to a user: it is shown by its file name, as the
    // project examples are.
    window->statusBar()->showMessage(tr("Loaded %1 (%2 points, %3 figures)%4")
                                             .arg(projectDisplayName(path), QString::number(pointCount),
                                                  QString::number(figures.size()), note)
                                         + leftOutNote(leftOut) + originNote,
                                     originNote.isEmpty() ? 5000 : 10000);
}

void ImportController::addSessionGroups(const XitSession& session, std::int32_t cloudId)
{
    GLViewer* viewer = window->viewer;
    const int groupCount = int(session.groupNames.size());
    QVector<std::int32_t> ids(groupCount, -1);
    std::int32_t firstTopLevel = -1;
    for (int i = 0; i < groupCount; ++i) {
        const int parent = i < session.groupParents.size() ? session.groupParents[i] : -1;
        const std::int32_t parentId = parent >= 0 && parent < i ? ids[parent] : -1;
        ids[i] = viewer->addGroup(session.groupNames[i], parentId);
        if (parentId < 0 && firstTopLevel < 0) firstTopLevel = ids[i];
    }
    if (firstTopLevel >= 0) viewer->setObjectGroup(cloudId, firstTopLevel);

    QVector<QVector<std::int32_t>> members(groupCount);
    for (qsizetype i = 0; i < session.pointGroups.size(); ++i) {
        const int g = session.pointGroups[i];
        if (g >= 0 && g < groupCount) members[g].append(std::int32_t(i));
    }
    for (int g = 0; g < groupCount; ++g)
        if (!members[g].isEmpty()) viewer->addPointGroup(session.groupNames[g], cloudId, members[g]);
}

void ImportController::addSessionFigures(const QVector<XitFigure>& figures)
{
    GLViewer* viewer = window->viewer;
    for (const XitFigure& figure : figures) {
        XitFigureObject object;
        if (!buildXitFigureObject(figure, object)) continue;
        const std::int32_t id = viewer->addObject(object.name, std::move(object.cloud), SceneObject::Lines);
        if (id >= 0) viewer->setObjectDetails(id, object.details);
    }
}

void ImportController::addSessionFrames(const QVector<XitFrame>& frames)
{
    for (const XitFrame& frame : frames) {
        if (isXitWorldFrame(frame)) continue;
        window->viewer->sceneController->addFrame(frame.name, frame.origin, frame.xAxis, frame.yAxis,
                                                  frame.zAxis, false);
    }
}

void ImportController::addSessionRelations(const QVector<XitRelation>& relations)
{
    GLViewer* viewer = window->viewer;
    for (const XitRelation& relation : relations) {
        // The references are object ids of the session file, and nothing read from the file says
        // which of the objects made here they stand for; kept, they would point at whatever scene
        // object happens to carry the same number. The relationship keeps its class, name and
        // target without them.
        viewer->sceneController->pushUndo();
        viewer->scene().addRelationship(relation.className, relation.name, {}, relation.target);
        emit viewer->sceneChanged();
    }
}

void ImportController::openCad(const QString& path)
{
    CadMesh mesh;
    QString error;
    bool read = false;
    bool cancelled = false;
    {
        ImportProgressDialog progress(window, path);
        read = loadCad(path, mesh, &error, progress.callback());
        cancelled = progress.wasCancelled();
    }
    if (cancelled) {
        window->statusBar()->showMessage(tr("Import cancelled"), 4000);
        return;
    }
    if (!read) {
        warnLoadFailed(window, path, error);
        return;
    }
    importCadMesh(mesh, path);
}

namespace {

QString cadUnreadNote(const CadMesh& mesh)
{
    // "; 1 face and 3 instances could not be read": what the reader left out of the scene.
    QStringList parts;
    if (mesh.unreadFaces == 1) parts << tr("1 face");
    else if (mesh.unreadFaces > 1) parts << tr("%1 faces").arg(mesh.unreadFaces);
    if (mesh.unreadItems == 1) parts << tr("1 item");
    else if (mesh.unreadItems > 1) parts << tr("%1 items").arg(mesh.unreadItems);
    if (mesh.unreadInstances == 1) parts << tr("1 instance");
    else if (mesh.unreadInstances > 1) parts << tr("%1 instances").arg(mesh.unreadInstances);
    if (parts.isEmpty()) return QString();
    QString list = parts.takeLast();
    if (!parts.isEmpty()) list = tr("%1 and %2").arg(parts.join(QStringLiteral(", ")), list);
    return tr("; %1 could not be read").arg(list);
}

}  // namespace

void ImportController::importCadMesh(const CadMesh& mesh, const QString& path)
{
    const double factor = mesh.unitScale / (units::metresPer(window->sceneUnit) * 1000.0);
    const QString fileName = QFileInfo(path).fileName();

    // One shift for the whole model, in scene units: its parts stay together.
    Scene& scene = window->viewer->scene();
    CoordinateShift shift(scene.originOffset, CoordinateShift::kExactLimit, CoordinateShift::kOffsetStep);
    QString originNote;
    // Only objects that reach the scene count: a model whose parts are all empty is a failure.
    int added = 0;
    qsizetype leftOut = 0;
    QVector<CadObjectArrays> objects = splitCadMesh(mesh, fileName);
    for (CadObjectArrays& object : objects) {
        QString name;
        switch (object.kind) {
        case CadObjectArrays::Points: name = tr("%1 (points)").arg(object.name); break;
        case CadObjectArrays::Edges: name = tr("%1 (edges)").arg(object.name); break;
        case CadObjectArrays::Faces: name = tr("%1 (faces)").arg(object.name); break;
        }
        PointCloud cloud = cloudFromCadArrays(factor, object.positions, object.colors, &shift);
        // The file-unit arrays are dropped as soon as the scene copy exists.
        object.positions = {};
        object.colors = {};
        leftOut += leaveOutUnplaceablePoints(cloud, object.renderMode(), object.indices);
        if (object.kind == CadObjectArrays::Faces && object.indices.isEmpty()) continue;
        const qsizetype partPoints = qsizetype(cloud.pointCount());
        QString showError;
        if (window->viewer->addObject(name, std::move(cloud), object.renderMode(), std::move(object.indices),
                                      &showError) < 0) {
            // Memory refused: the parts already shown stay (one Undo step each), the rest would
            // fare no better, and the user is told rather than left with part of a model.
            if (partPoints > 0 && !showError.isEmpty()) {
                warnLoadFailed(window, path, showError);
                return;
            }
            continue;
        }
        ++added;
        // Set with the first part, so that the later parts' undo steps keep it.
        if (shift.shifted() && !scene.hasOriginOffset()) {
            scene.originOffset = shift.subtracted();
            originNote = originMovedNote(scene.originOffset);
            emit window->viewer->sceneChanged();
        }
    }
    objects.clear();
    const std::array<double, 3>& s = shift.subtracted();
    const float f = float(factor);
    for (const CadAnnotation& a : mesh.annotations)
        window->viewer->addAnnotation(
            a.text, shift.shifted() ? QVector3D(float(double(a.x) * factor - s[0]), float(double(a.y) * factor - s[1]),
                                                float(double(a.z) * factor - s[2]))
                                    : QVector3D(a.x * f, a.y * f, a.z * f));

    if (added == 0) {
        warnLoadFailed(window, path, tr("No supported geometry found in the CAD file"));
        return;
    }
    appendAuditRecord(window->viewer->scene(), tr("import CAD"), fileName);
    const QString status = tr("Loaded %1 (CAD: %2 parts, %3 points, %4 lines, %5 triangles, %6 annotations)")
                               .arg(projectDisplayName(path), QString::number(mesh.parts.size()),
                                    QString::number(mesh.points.size() / 3),
                                    QString::number(mesh.lineVertices.size() / 6),
                                    QString::number(mesh.triangleIndices.size() / 3),
                                    QString::number(mesh.annotations.size()))
                           + cadReadingNote(mesh) + cadUnreadNote(mesh) + leftOutNote(leftOut) + originNote;
    const bool plain = originNote.isEmpty() && leftOut == 0 && mesh.notRead.isEmpty() && mesh.unreadableCount == 0 &&
                       mesh.unreadFaces == 0 && mesh.unreadInstances == 0 && mesh.unreadItems == 0;
    window->statusBar()->showMessage(status, plain ? 5000 : 10000);
}
