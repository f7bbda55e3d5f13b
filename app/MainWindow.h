#pragma once

#include "scene/Units.h"

#include <QMainWindow>
#include <QVector3D>
#include <memory>

class AssistantController;
class AssistantDialog;
class GLViewer;
class HelpDialog;
class ConstructionController;
class FitController;
class FrameController;
class InstrumentController;
class InstrumentDriver;
class ToleranceController;
class ReportBarModel;
class ReportDockController;
class SceneTreeController;
class SplashScreen;
class TutorialController;
class QAction;
class QComboBox;
class QLabel;
class QTableView;
class QTableWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

// The one top-level window and the hub every command passes through. It owns the 3D view (which
// owns the scene and its history), the controller objects that carry the command bodies, the unit
// state and the widgets around the view. The controllers hold nothing but a pointer back here.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    // Opens one data file through the import road (the open dialog, examples, command line).
    void openPath(const QString& path);
    // Replaces the scene with a project file (undoable), or warns "Open failed".
    void openProjectFile(const QString& path);
    // A project when the resource path ends in ".sav" (any case), otherwise a data file.
    void openExample(const QString& resourcePath);
    // The Save project command; true when the file was written.
    bool saveProjectFile();
    // The scene holds work that closing would lose: it changed since the last project save or
    // open, or, with neither done yet, it is not empty.
    bool hasUnsavedChanges() const;
    // For the edits that take no undo snapshot and announce nothing (visibility, colour and
    // display mode of one object, the measurement defaults); every other edit is noticed through
    // the viewer's signals.
    void noteSceneChange() { sceneChangedSinceSave = true; }

    // An operation happened that a tutorial step may wait for ("file-opened", "object-selected",
    // "fit-created", "tolerance-set", "csv-dialog-opened", "csv-imported", "report-exported"):
    // a step waiting for exactly this name moves on 250 ms later.
    void notifyTutorial(const QString& condition);
    // Moves a running tour onto `host` (the main window for null) and shows its step again there.
    void setTutorialAnchor(QWidget* host);
    // A running tour follows a modal dialog that is about to run: the overlay moves onto it and
    // the step is shown again once the dialog is on screen, so its widgets can be outlined.
    void hostTutorialInDialog(QWidget* dialog);

    GLViewer* viewer = nullptr;
    ConstructionController* constructionController = nullptr;
    FitController* fitController = nullptr;
    FrameController* frameController = nullptr;
    InstrumentController* instrumentController = nullptr;
    ToleranceController* toleranceController = nullptr;
    ReportDockController* reportDockController = nullptr;
    SceneTreeController* sceneTreeController = nullptr;
    AssistantController* assistantController = nullptr;
    AssistantDialog* assistantDialog = nullptr;  // made on first opening, a child of the window
    HelpDialog* helpDialog = nullptr;            // made on first use, a child of the window
    TutorialController* tutorial = nullptr;      // from the constructor on; deleted with the window
    QAction* showHintsAction = nullptr;          // Help > Tutorial > Show hints

    QTreeWidget* tree = nullptr;
    QLabel* statsLabel = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* typeLabel = nullptr;
    QLabel* pointsLabel = nullptr;
    QLabel* sizeLabel = nullptr;
    QLabel* detailsLabel = nullptr;
    QLabel* selectedLabel = nullptr;
    QLabel* measuredLabel = nullptr;
    QLabel* toleranceLabel = nullptr;
    QLabel* uncertaintyLabel = nullptr;
    QLabel* metadataLabel = nullptr;
    QLabel* resultLabel = nullptr;
    QLabel* pickIndexLabel = nullptr;
    QLabel* pickXyzLabel = nullptr;
    QLabel* pickColorLabel = nullptr;
    QTableView* reportTable = nullptr;
    ReportBarModel* reportModel = nullptr;  // the rows of reportTable
    QLabel* reportInfoLabel = nullptr;
    QTableWidget* measurementsTable = nullptr;
    QTimer* continuousTimer = nullptr;     // 500 ms, runs Measure point while continuous mode is on
    QAction* continuousAction = nullptr;   // Instrument > Continuous measurement
    QComboBox* colorModeCombo = nullptr;
    QComboBox* displayModeCombo = nullptr;
    QComboBox* groupCombo = nullptr;
    QComboBox* frameCombo = nullptr;
    QAction* lineModeAction = nullptr;
    QAction* measureModeAction = nullptr;
    QAction* undoAction = nullptr;
    QAction* redoAction = nullptr;
    QLabel* instrumentStatusLabel = nullptr;
    QLabel* unitsLabel = nullptr;
    QAction* camFollowAction = nullptr;
    QAction* assistantEnableAction = nullptr;
    QAction* assistantOpenAction = nullptr;

    int sceneUnit = units::MM;
    int fixedImportUnit = units::MM;
    bool importUnitAuto = true;
    int activePointGroupId = -1;
    int selectedAnnotationId = -1;
    int selectedRelationshipId = -1;
    bool treeRebuilding = false;
    bool sceneChangedSinceSave = false;
    bool projectSavedOrOpened = false;

    // The instrument, if one is attached (the product attaches none); disconnected and deleted
    // with the window.
    std::unique_ptr<InstrumentDriver> instrumentDriver;
    bool hasTarget = false;     // the instrument has been aimed at aimTarget
    QVector3D aimTarget{0.0f, 0.0f, 0.0f};
    int measuredPointsGroupId = -1;
    int measurementCounter = 0;  // numbers the measured points; never reset while the window lives

public slots:
    void openFile();
    void saveProject();
    void loadProject();
    void removeSelected();
    void clearScene();
    void fitPlane();
    void fitSphere();
    void fitCylinder();
    void fitCircle();
    void fitCone();
    void fitEllipse();
    void fitParaboloid();
    void updateStats();
    void rebuildTree();
    void onSelectionChanged(int id);
    void onTreeItemChanged(QTreeWidgetItem* item, int column);
    void onTreeCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void newGroup();
    void deleteGroup();
    void onGroupChanged(int index);
    void onColorModeChanged(int index);
    void onDisplayModeChanged(int index);
    void onPointPicked(int objectId, int index);
    void onPointSelectionChanged();
    void createPointGroup();
    void deletePointGroup();
    void renamePointGroup();
    void rebuildReport();
    void rebuildFramesCombo();
    void onFrameChanged(int index);
    void setUnits(units::Length u);
    void setFrameCrs();
    void updateReportHeaders();
    void updateUndoRedoActions();
    void showViewerMessage(const QString& text);
    void onConstructProgress(int collected, int needed);
    void onFramePointProgress(int collected, int needed);
    void onMeasurePointSet();
    void onLineModeToggled(bool on);
    void onMeasureModeToggled(bool on);
    void onMeasureCompleted(float distance);
    void syncLineAction(bool on);
    void syncMeasureAction(bool on);
    void setLanguage(const QString& code);
    void showAbout();
    void showUserGuide();
    void undo();
    void redo();
    void selectImportUnit(units::Length u);
    void selectImportUnitAuto();
    void setDarkTheme(bool on);
    void setShowBoundingBox(bool on);
    void cloneSelectionToPointGroup();
    void moveSelectionToPointGroup();
    void splitObjectBySelection();
    void startConstructLine();
    void startConstructPlane();
    void startConstructCircle();
    void setTolerance();
    void applyIsoTolerance();
    void applyKeywayTolerance();
    void applyMetricThreadTolerance();
    void checkGdt();
    void clearTolerance();
    void alignBestFit();
    void startAlign321();
    void onAlign321Progress(int collected);
    void onAlign321Completed();
    // Frames.
    void onNewFrame();
    void onFrameFromView();
    void startFramePoints(int count);
    void startFrameFrom2Points();
    void startFrameFrom3Points();
    // Constructions.
    void constructMidpoint();
    void constructPrimitiveCenter();
    void constructFitLine();
    void constructPerpToLine();
    void constructParallelLine();
    void constructNormalLineToPlane();
    void constructAxisLine(int axis);
    void constructAxisLineX();
    void constructAxisLineY();
    void constructAxisLineZ();
    void constructParallelPlane();
    void constructPlaneNormalToLine();
    void constructVectorGroup();
    void constructPerimeter();
    void constructPolygonMesh();
    void smoothSelectedMesh();
    void constructBsplineCloud();
    void constructBsplineGrid();
    void constructBsplineCurve();
    void addAnnotation();
    void deleteAnnotation();
    void showFeatureChecks();
    void intersectLinePlane();
    void intersectPlanePlane();
    void intersectCircleLine();
    void projectPointOnObject();
    void offsetPlane();
    void mirrorObject();
    void openAssistant();
    void setAssistantEnabled(bool on);
    void setUncertainty();
    void clearUncertainty();
    void openUncertaintyJournal();
    void onMeasureAngle();
    void aimAtPicked();
    void measurePointCmd();
    void measureSelection();
    void toggleContinuous(bool on);
    void openCalibration();
    void editMeasurementMetadata();
    void openAuditLog();
    // The first-run invitation to the tutorial, shown once per settings store.
    void showTutorialWelcome();
    void onTutorialDetailsRequested(const QString& chapter);
    void onTutorialEnabledChanged(bool on);
    // One entry of Help > Tutorial > Start tour...; the entry carries the scenario id as its data.
    void onStartTourTriggered();
    void exportReport();
    void exportReportPdf();
    void exportCertificate();
    void exportPoints();
    void exportGeometry();
    void exportReportBarCsv();
    void exportMeasurementsCsv();
    void exportPointGroupCsv();
    void editReportTemplate();

protected:
    // Asks before unsaved work is dropped; Cancel, or a Save that fails, keeps the window.
    void closeEvent(QCloseEvent* event) override;

private:
    // The scene now matches the project file just written or read.
    void markSceneSaved();
    // Before a project replaces the scene: with unsaved work, the question closing asks. False
    // when the work is to stay (Cancel, or a Save that did not happen).
    bool mayReplaceScene();
    void buildUi();
    void buildObjectsDock();
    void buildPropertiesDock();
    void buildReportDocks();
    void buildToolsBar();
    void buildMenus();
    void buildFileMenu();
    void buildEditMenu();
    void buildViewMenu();
    void buildFrameMenu();
    void buildConstructMenu();
    void buildPointsMenu();
    void buildMeasureMenu();
    void buildAlignMenu();
    void buildToleranceMenu();
    void buildInstrumentMenu();
    // The Points menu's three operations on the selected object.
    void splitSelected(int mode);
    void buildAssistantMenu();
    void buildHelpMenu();
    void buildTutorial();
    // Every element a tour may point at, looked up by object name once the window is built, so
    // that an action added to a menu later needs no entry here.
    void registerTutorialAnchors();
    void buildTutorialMenu();
    void buildStatusBar();
    void connectSignals();
};

// The file named on the command line: imported like any data file, a project too.
void openCommandLineFile(MainWindow* window, QString path);
// Opens `path` when the splash ends. Made after the connection that shows the window, so the
// window is up before the file is read.
void connectCommandLineFile(SplashScreen* splash, MainWindow* window, const QString& path);
