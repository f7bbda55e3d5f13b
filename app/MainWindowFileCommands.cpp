// The file commands: open a data file or a project, save the project, the report exports and the
// report template, the examples and the file named on the command line. None reads or writes a
// file itself.
#include "app/MainWindow.h"

#include "io/pointcloud/ImportProgressDialog.h"

#include "app/SplashScreen.h"
#include "app/UserPrompts.h"
#include "io/pointcloud/ImportController.h"
#include "io/pointcloud/OpenFileFilter.h"
#include "output/ExportController.h"
#include "output/ReportTemplateDialog.h"
#include "output/ProjectFile.h"
#include "scene/AuditTrail.h"
#include "viewer/GLViewer.h"
#include "viewer/ViewerSceneController.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QStatusBar>

void MainWindow::openFile()
{
    const QString path = prompts::openFileName(this, tr("Open point cloud"), openFileFilter());
    if (!path.isEmpty()) openPath(path);
}

void MainWindow::openPath(const QString& path)
{
    const qsizetype before = viewer->scene().objects.size();
    ImportController importer(this);
    importer.openPath(path);
    if (viewer->scene().objects.size() > before) notifyTutorial(QStringLiteral("file-opened"));
}

void MainWindow::loadProject()
{
    const QString path = prompts::openFileName(this, tr("Open project"), tr("Vastrel project (*.sav)"));
    if (!path.isEmpty() && mayReplaceScene()) openProjectFile(path);
}

bool MainWindow::mayReplaceScene()
{
    if (!hasUnsavedChanges()) return true;
    const prompts::SaveChoice choice =
        prompts::askSaveChanges(this, tr("Vastrel"), tr("Save changes to the project before opening another?"));
    if (choice == prompts::SaveChoice::Cancel) return false;
    return choice == prompts::SaveChoice::Discard || saveProjectFile();
}

void MainWindow::saveProject() { saveProjectFile(); }

bool MainWindow::saveProjectFile()
{
    QString path = prompts::saveFileName(this, tr("Save project"), tr("Vastrel project (*.sav)"), QStringLiteral("sav"));
    if (path.isEmpty()) return false;
    // The dialog adds the suffix only to a name without one, before asking about an existing
    // file; a name with another suffix ("plate.v2") gets it here, and with it the same question.
    if (!path.endsWith(QLatin1String(".sav"), Qt::CaseInsensitive)) {
        path += QLatin1String(".sav");
        if (QFileInfo::exists(path) && !prompts::askReplaceFile(this, tr("Save project"), path)) return false;
    }
    QString error;
    // The record and the new revision go into the file; a failed write takes both back.
    if (!saveProjectWithRecord(path, viewer->scene(), units::Length(sceneUnit), tr("save project"), &error)) {
        prompts::warning(this, tr("Save failed"), error);
        return false;
    }
    markSceneSaved();
    statusBar()->showMessage(tr("Project saved: %1").arg(path), 5000);
    return true;
}

void MainWindow::markSceneSaved()
{
    sceneChangedSinceSave = false;
    projectSavedOrOpened = true;
}

bool MainWindow::hasUnsavedChanges() const
{
    if (!sceneChangedSinceSave) return false;
    if (projectSavedOrOpened) return true;
    const Scene& s = viewer->scene();
    return !s.objects.isEmpty() || !s.groups.isEmpty() || !s.pointGroups.isEmpty() || !s.annotations.isEmpty() ||
           !s.relationships.isEmpty() || s.frames.size() > 1 || !s.uncertaintyLog.isEmpty() ||
           s.measurementDefaults.hasData();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (hasUnsavedChanges()) {
        const prompts::SaveChoice choice =
            prompts::askSaveChanges(this, tr("Vastrel"), tr("Save changes to the project before closing?"));
        if (choice == prompts::SaveChoice::Cancel ||
            (choice == prompts::SaveChoice::Save && !saveProjectFile())) {
            event->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(event);
}

void MainWindow::openProjectFile(const QString& path)
{
    QString error;
    ImportProgressDialog progress(this, QFileInfo(path).fileName());
    std::optional<Scene> loaded = loadProjectScene(path, units::Length(sceneUnit), &error, progress.callback());
    progress.close();
    if (progress.wasCancelled()) {
        statusBar()->showMessage(tr("Import cancelled"), 4000);
        return;
    }
    if (!loaded) {
        prompts::warning(this, tr("Open failed"), error);
        return;
    }
    viewer->sceneController->pushUndo();
    viewer->sceneController->replaceScene(*loaded);
    loaded.reset();
    const QString name = projectDisplayName(path);
    appendAuditRecord(viewer->scene(), tr("load project"), name);
    markSceneSaved();
    statusBar()->showMessage(tr("Project loaded: %1").arg(name), 5000);
    notifyTutorial(QStringLiteral("file-opened"));
}

void MainWindow::exportReport() { ExportController(this).exportReport(); }

void MainWindow::exportReportPdf() { ExportController(this).exportReportPdf(); }

void MainWindow::exportCertificate() { ExportController(this).exportCertificate(); }

void MainWindow::exportPoints() { ExportController(this).exportPoints(); }

void MainWindow::exportGeometry() { ExportController(this).exportGeometry(); }

void MainWindow::exportReportBarCsv() { ExportController(this).exportReportBarCsv(); }

void MainWindow::exportMeasurementsCsv() { ExportController(this).exportMeasurementsCsv(); }

void MainWindow::exportPointGroupCsv() { ExportController(this).exportPointGroupCsv(); }

void MainWindow::editReportTemplate()
{
    ReportTemplateDialog dialog(loadReportTemplate(activeReportTemplateName()), this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The dialog accepts only a name the settings can hold, so saving cannot be refused here.
    const ReportTemplate chosen = dialog.currentTemplate();
    if (!saveReportTemplate(chosen)) return;
    setActiveReportTemplateName(chosen.name);
    statusBar()->showMessage(tr("Report template saved"), 4000);
}

void MainWindow::openExample(const QString& resourcePath)
{
    // A project example replaces the scene; a data example is imported beside what is there.
    if (resourcePath.endsWith(QLatin1String(".sav"), Qt::CaseInsensitive)) {
        if (mayReplaceScene()) openProjectFile(resourcePath);
    } else {
        openPath(resourcePath);
    }
}

void openCommandLineFile(MainWindow* window, QString path) { window->openPath(path); }

void connectCommandLineFile(SplashScreen* splash, MainWindow* window, const QString& path)
{
    QObject::connect(splash, &SplashScreen::finished, window, [window, path]() { openCommandLineFile(window, path); });
}
