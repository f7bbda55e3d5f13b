#pragma once

#include "scene/Units.h"

#include <QMainWindow>
#include <QVector3D>

class GLViewer;
class FitController;
class FrameController;
class ToleranceController;
class QAction;
class QComboBox;
class QLabel;
class QTableWidget;
class QTreeWidget;

// The one top-level window and the hub every command passes through. It owns the 3D view (which
// owns the scene and its history), the controller objects that carry the command bodies, the unit
// state and the widgets around the view. The controllers hold nothing but a pointer back here.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    GLViewer* viewer = nullptr;
    FitController* fitController = nullptr;
    FrameController* frameController = nullptr;
    ToleranceController* toleranceController = nullptr;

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
    QTableWidget* reportTable = nullptr;
    QLabel* reportInfoLabel = nullptr;
    QTableWidget* measurementsTable = nullptr;
    QComboBox* frameCombo = nullptr;
    QAction* lineModeAction = nullptr;
    QAction* measureModeAction = nullptr;
    QAction* undoAction = nullptr;
    QAction* redoAction = nullptr;
    QLabel* instrumentStatusLabel = nullptr;
    QLabel* unitsLabel = nullptr;
    QAction* camFollowAction = nullptr;

    int sceneUnit = units::MM;
    int fixedImportUnit = units::MM;
    bool importUnitAuto = true;
    int activePointGroupId = -1;
    int selectedAnnotationId = -1;
    int selectedRelationshipId = -1;
    bool treeRebuilding = false;

public slots:
    void fitPlane();
    void fitSphere();
    void fitCylinder();
    void fitCircle();
    void rebuildFramesCombo();
    void onFrameChanged(int index);
    void updateUndoRedoActions();
    void showViewerMessage(const QString& text);
    void onConstructProgress(int collected, int needed);
    void onFramePointProgress(int collected, int needed);
    void onMeasurePointSet();
    void syncLineAction(bool on);
    void syncMeasureAction(bool on);
    void setLanguage(const QString& code);
    void setTolerance();
    void clearTolerance();

private:
    void buildUi();
    void buildObjectsDock();
    void buildPropertiesDock();
    void buildReportDocks();
    void buildToolsBar();
    void buildStatusBar();
    void buildFitAndToleranceMenus();
    void connectSignals();
};
