// The widgets around the viewer: docks, toolbar, status bar and the signal wiring.
#include "app/MainWindow.h"

#include "app/ElidedLabel.h"
#include "app/ReportBarModel.h"
#include "metrology/InstrumentController.h"
#include "viewer/GLViewer.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

void MainWindow::buildUi()
{
    buildObjectsDock();
    buildPropertiesDock();
    buildReportDocks();
    buildToolsBar();
    buildMenus();
    continuousTimer = new QTimer(this);
    continuousTimer->setInterval(500);
    continuousTimer->setSingleShot(false);
    // Each tick is a whole Measure point, held back while a modal dialog is open.
    connect(continuousTimer, &QTimer::timeout, this, [this] { instrumentController->continuousTick(); });
    buildStatusBar();
    connectSignals();
    registerTutorialAnchors();
    buildTutorialMenu();
    setWindowTitle(tr("Vastrel"));
    resize(1400, 860);
    statusBar()->showMessage(tr("Ready"));
    rebuildTree();
    rebuildFramesCombo();
    QTimer::singleShot(2500, this, &MainWindow::showTutorialWelcome);
}

void MainWindow::buildObjectsDock()
{
    auto* dock = new QDockWidget(tr("Objects"), this);
    dock->setObjectName(QStringLiteral("objectsDock"));
    auto* host = new QWidget(dock);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(2, 2, 2, 2);
    auto buttonRow = [this, host, layout](std::initializer_list<std::pair<QString, void (MainWindow::*)()>> buttons) {
        auto* row = new QHBoxLayout();
        for (const auto& b : buttons) {
            auto* button = new QPushButton(b.first, host);
            connect(button, &QPushButton::clicked, this, b.second);
            row->addWidget(button);
        }
        row->addStretch(1);
        layout->addLayout(row);
    };
    buttonRow({{tr("New group"), &MainWindow::newGroup}, {tr("Delete group"), &MainWindow::deleteGroup}});
    tree = new QTreeWidget(host);
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(tree, 1);
    buttonRow({{tr("Point group"), &MainWindow::createPointGroup},
               {tr("Rename"), &MainWindow::renamePointGroup},
               {tr("Delete"), &MainWindow::deletePointGroup}});
    dock->setWidget(host);
    addDockWidget(Qt::LeftDockWidgetArea, dock);
}

void MainWindow::buildPropertiesDock()
{
    auto* dock = new QDockWidget(tr("Properties"), this);
    dock->setObjectName(QStringLiteral("propsDock"));
    auto* host = new QWidget(dock);
    auto* form = new QFormLayout(host);
    auto value = [host]() { return new ElidedLabel(QStringLiteral("-"), host); };
    nameLabel = value();
    typeLabel = value();
    pointsLabel = value();
    selectedLabel = value();
    sizeLabel = value();
    detailsLabel = value();
    measuredLabel = value();
    toleranceLabel = value();
    uncertaintyLabel = value();
    metadataLabel = value();
    resultLabel = new QLabel(QStringLiteral("-"), host);  // PASS or FAIL, in the colour of the verdict
    pickIndexLabel = value();
    pickXyzLabel = value();
    pickColorLabel = value();
    // Filled by the panel for what the selected object offers.
    colorModeCombo = new QComboBox(host);
    displayModeCombo = new QComboBox(host);
    groupCombo = new QComboBox(host);
    form->addRow(tr("Name"), nameLabel);
    form->addRow(tr("Type"), typeLabel);
    form->addRow(tr("Points"), pointsLabel);
    form->addRow(tr("Selected"), selectedLabel);
    form->addRow(tr("Size X x Y x Z"), sizeLabel);
    form->addRow(tr("Color"), colorModeCombo);
    form->addRow(tr("Display"), displayModeCombo);
    form->addRow(tr("Group"), groupCombo);
    form->addRow(tr("Details"), detailsLabel);
    form->addRow(tr("Measured"), measuredLabel);
    form->addRow(tr("Tolerance"), toleranceLabel);
    form->addRow(tr("Uncertainty"), uncertaintyLabel);
    form->addRow(tr("Metadata"), metadataLabel);
    form->addRow(tr("Result"), resultLabel);
    form->addRow(new QLabel(tr("<b>Picked point</b>"), host));
    form->addRow(tr("Index"), pickIndexLabel);
    form->addRow(tr("XYZ"), pickXyzLabel);
    form->addRow(tr("Color"), pickColorLabel);
    dock->setWidget(host);
    addDockWidget(Qt::RightDockWidgetArea, dock);
}

void MainWindow::buildReportDocks()
{
    auto* reportDock = new QDockWidget(tr("Report Bar"), this);
    reportDock->setObjectName(QStringLiteral("reportDock"));
    auto* host = new QWidget(reportDock);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(2, 2, 2, 2);
    reportInfoLabel = new QLabel(tr("no selection"), host);
    layout->addWidget(reportInfoLabel, 0);
    reportTable = new QTableView(host);
    reportModel = new ReportBarModel(reportTable);
    reportTable->setModel(reportModel);
    updateReportHeaders();
    reportTable->verticalHeader()->setVisible(false);
    reportTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(reportTable, 1);
    reportDock->setWidget(host);
    addDockWidget(Qt::BottomDockWidgetArea, reportDock);

    auto* measDock = new QDockWidget(tr("Measurements"), this);
    measDock->setObjectName(QStringLiteral("measDock"));
    measurementsTable = new QTableWidget(0, 6, measDock);
    measurementsTable->setHorizontalHeaderLabels(
        {tr("Time"), tr("Instrument"), tr("X"), tr("Y"), tr("Z"), tr("Target")});
    measurementsTable->verticalHeader()->setVisible(false);
    measurementsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    measDock->setWidget(measurementsTable);
    addDockWidget(Qt::BottomDockWidgetArea, measDock);
    tabifyDockWidget(reportDock, measDock);
    // Tabifying brings the last dock to the front; the Report Bar is the tab a user starts with.
    reportDock->raise();
}

void MainWindow::buildToolsBar()
{
    QToolBar* bar = addToolBar(tr("Tools"));
    bar->setObjectName(QStringLiteral("toolsBar"));
    bar->addWidget(new QLabel(tr("Frame: "), bar));
    frameCombo = new QComboBox(bar);
    frameCombo->setMinimumWidth(150);
    bar->addWidget(frameCombo);
    connect(bar->addAction(tr("New frame")), &QAction::triggered, this, &MainWindow::onNewFrame);
    bar->addSeparator();
    lineModeAction = bar->addAction(tr("Line"));
    lineModeAction->setCheckable(true);
    measureModeAction = bar->addAction(tr("Measure"));
    measureModeAction->setCheckable(true);
    bar->addSeparator();
    camFollowAction = bar->addAction(tr("Cam follow"));
    camFollowAction->setCheckable(true);
    camFollowAction->setChecked(true);
    camFollowAction->setToolTip(tr("Move camera when selection changes"));
    connect(lineModeAction, &QAction::toggled, this, &MainWindow::onLineModeToggled);
    connect(measureModeAction, &QAction::toggled, this, &MainWindow::onMeasureModeToggled);
    connect(camFollowAction, &QAction::toggled, viewer, &GLViewer::setFollowSelection);
}

void MainWindow::buildStatusBar()
{
    statsLabel = new QLabel(this);
    statusBar()->addPermanentWidget(statsLabel, 0);
    unitsLabel = new QLabel(tr("Units: %1").arg(units::lengthSuffix(sceneUnit)), this);
    statusBar()->addPermanentWidget(unitsLabel, 0);
    instrumentStatusLabel = new QLabel(this);
    statusBar()->addPermanentWidget(instrumentStatusLabel, 0);
    instrumentController->updateStatusLabel();
}

void MainWindow::connectSignals()
{
    connect(tree, &QTreeWidget::itemChanged, this, &MainWindow::onTreeItemChanged);
    connect(tree, &QTreeWidget::currentItemChanged, this, &MainWindow::onTreeCurrentChanged);
    connect(colorModeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &MainWindow::onColorModeChanged);
    connect(displayModeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::onDisplayModeChanged);
    connect(groupCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &MainWindow::onGroupChanged);
    connect(viewer, &GLViewer::sceneChanged, this, &MainWindow::rebuildTree);
    connect(viewer, &GLViewer::selectionChanged, this, &MainWindow::onSelectionChanged);
    connect(viewer, &GLViewer::pointPicked, this, &MainWindow::onPointPicked);
    connect(viewer, &GLViewer::pointSelectionChanged, this, &MainWindow::onPointSelectionChanged);
    connect(viewer, &GLViewer::framesChanged, this, &MainWindow::rebuildFramesCombo);
    connect(viewer, &GLViewer::lineModeChanged, this, &MainWindow::syncLineAction);
    connect(viewer, &GLViewer::measureModeChanged, this, &MainWindow::syncMeasureAction);
    connect(viewer, &GLViewer::measureCompleted, this, &MainWindow::onMeasureCompleted);
    connect(viewer, &GLViewer::measurePointSet, this, &MainWindow::onMeasurePointSet);
    connect(viewer, &GLViewer::align321Progress, this, &MainWindow::onAlign321Progress);
    connect(viewer, &GLViewer::align321Completed, this, &MainWindow::onAlign321Completed);
    connect(viewer, &GLViewer::align321Message, this, &MainWindow::showViewerMessage);
    connect(viewer, &GLViewer::framePointProgress, this, &MainWindow::onFramePointProgress);
    connect(viewer, &GLViewer::frameMessage, this, &MainWindow::showViewerMessage);
    connect(viewer, &GLViewer::constructProgress, this, &MainWindow::onConstructProgress);
    connect(viewer, &GLViewer::constructMessage, this, &MainWindow::showViewerMessage);
    connect(viewer, &GLViewer::fpsChanged, this, &MainWindow::updateStats);
    connect(viewer, &GLViewer::historyChanged, this, &MainWindow::updateUndoRedoActions);
    // Every other edit takes an undo snapshot or announces the new scene or frames.
    connect(viewer, &GLViewer::historyChanged, this, &MainWindow::noteSceneChange);
    connect(viewer, &GLViewer::sceneChanged, this, &MainWindow::noteSceneChange);
    connect(viewer, &GLViewer::framesChanged, this, &MainWindow::noteSceneChange);
    connect(frameCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &MainWindow::onFrameChanged);
}
