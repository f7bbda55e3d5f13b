// The window's side of the interactive tutorial: the controller and its anchors, Help > Tutorial,
// the conditions that operations raise, the tour's move onto a dialog and the first-run welcome.
#include "app/MainWindow.h"

#include "app/StartUp.h"
#include "app/UserPrompts.h"
#include "assist/HelpDialog.h"
#include "assist/TutorialController.h"
#include "assist/TutorialOverlay.h"
#include "viewer/GLViewer.h"

#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QSettings>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

namespace {
constexpr int kConditionDelayMs = 250;
constexpr int kWelcomeRetryMs = 1000;

// Menus are registered by the action that stands for them in the menu bar (or in the Help menu
// for Examples), under the object name their QMenu carries.
const char* const kMenuAnchors[] = {
    "fileMenu", "editMenu", "viewMenu", "frameMenu", "constructMenu", "pointsMenu", "measureMenu",
    "alignMenu", "tolMenu", "instrMenu", "assistantMenu", "helpMenu", "examplesMenu"};
// Entries registered under their own object name. One that no command has put into a menu
// resolves to nothing, and its step shows the card in the middle of the window.
const char* const kActionAnchors[] = {
    "openAction", "reportAction", "reportPdfAction", "saveProjectAction", "certificateAction",
    "setToleranceAction", "isoToleranceAction", "gdtAction", "uncertaintyAction", "measureAction",
    "lesson1Action", "lesson2Action", "lesson3Action", "lesson4Action", "lesson5Action", "lesson6Action"};
}  // namespace

void MainWindow::buildTutorial()
{
    tutorial = new TutorialController(this);
    // The cards' language is fixed here: the one chosen, else the one the window speaks.
    const QString language = QSettings().value(QStringLiteral("ui/language"), shownInterfaceLanguage()).toString();
    tutorial->scenarios = loadTutorialScenarios(QStringLiteral(":/tutorial/scenarios.json"), language);
    tutorial->registerWidget(QStringLiteral("viewer"), viewer);
}

void MainWindow::registerTutorialAnchors()
{
    for (const char* name : {"objectsDock", "propsDock", "reportDock", "measDock"})
        tutorial->registerWidget(QLatin1String(name), findChild<QDockWidget*>(QLatin1String(name)));
    tutorial->registerWidget(QStringLiteral("tree"), tree);
    tutorial->registerWidget(QStringLiteral("report"), reportTable);
    tutorial->registerWidget(QStringLiteral("toolbar"), findChild<QToolBar*>(QStringLiteral("toolsBar")));
    tutorial->registerWidget(QStringLiteral("frameCombo"), frameCombo);
    for (const char* name : kMenuAnchors)
        if (auto* menu = findChild<QMenu*>(QLatin1String(name)))
            tutorial->registerAction(QLatin1String(name), menu->menuAction());
    for (const char* name : kActionAnchors)
        tutorial->registerAction(QLatin1String(name), findChild<QAction*>(QLatin1String(name)));
}

void MainWindow::buildTutorialMenu()
{
    QMenu* help = findChild<QMenu*>(QStringLiteral("helpMenu"));
    if (help == nullptr) return;
    QMenu* menu = help->addMenu(tr("Tutorial"));
    showHintsAction = menu->addAction(tr("Show hints"));
    showHintsAction->setCheckable(true);
    showHintsAction->setChecked(tutorial->enabled);
    connect(showHintsAction, &QAction::toggled, tutorial, &TutorialController::setEnabled);
    QMenu* tours = menu->addMenu(tr("Start tour..."));
    const QList<TutorialScenario> scenarios = tutorial->scenarios;
    for (const TutorialScenario& scenario : scenarios) {
        // A title is text, not a mnemonic: "GD&T" would otherwise show as "GDT".
        QAction* entry = tours->addAction(QString(scenario.title).replace(QLatin1Char('&'), QLatin1String("&&")));
        entry->setData(scenario.id);
        connect(entry, &QAction::triggered, this, &MainWindow::onStartTourTriggered);
    }
    menu->addSeparator();
    connect(menu->addAction(tr("Reset progress")), &QAction::triggered, tutorial, &TutorialController::resetProgress);
    connect(tutorial, &TutorialController::enabledChanged, this, &MainWindow::onTutorialEnabledChanged);
    connect(tutorial, &TutorialController::detailsRequested, this, &MainWindow::onTutorialDetailsRequested);
}

void MainWindow::onStartTourTriggered()
{
    if (auto* entry = qobject_cast<QAction*>(sender())) tutorial->start(entry->data().toString());
}

void MainWindow::onTutorialEnabledChanged(bool on)
{
    if (!showHintsAction) return;
    const bool wasBlocked = showHintsAction->blockSignals(true);
    showHintsAction->setChecked(on);
    showHintsAction->blockSignals(wasBlocked);
}

void MainWindow::onTutorialDetailsRequested(const QString& chapter)
{
    showUserGuide();
    if (helpDialog) helpDialog->openChapterFile(chapter);
}

void MainWindow::notifyTutorial(const QString& condition)
{
    if (!tutorial || !tutorial->currentStepWaitsFor(condition)) return;
    TutorialController* controller = tutorial;
    QTimer::singleShot(kConditionDelayMs, controller,
                       [controller, condition]() { controller->recheckCondition(condition); });
}

void MainWindow::setTutorialAnchor(QWidget* host)
{
    if (!tutorial || tutorial->currentScenario < 0) return;
    tutorial->anchorHost = host ? host : this;
    tutorial->overlay->attach(tutorial->anchorHost);
    tutorial->showStep();
}

void MainWindow::hostTutorialInDialog(QWidget* dialog)
{
    if (!tutorial || tutorial->currentScenario < 0 || dialog == nullptr) return;
    tutorial->anchorHost = dialog;
    tutorial->overlay->attach(dialog);
    // Posted now, delivered by the dialog's own modal loop once it is on screen: before that its
    // widgets are hidden and a step pointing into it would find nothing.
    TutorialController* controller = tutorial;
    QPointer<QWidget> host(dialog);
    QTimer::singleShot(0, controller, [controller, host]() {
        if (host && controller->currentScenario >= 0 && controller->anchorHost == host) controller->showStep();
    });
}

void MainWindow::showTutorialWelcome()
{
    if (!tutorial) return;
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(kWelcomeRetryMs, this, &MainWindow::showTutorialWelcome);
        return;
    }
    if (!tutorial->enabled) return;
    QSettings settings;
    if (settings.value(QStringLiteral("tutorial/welcomed"), false).toBool()) return;
    const prompts::TutorialWelcomeAnswer answer = prompts::askTutorialWelcome(this);
    if (answer.tutorialEnabled != tutorial->enabled) tutorial->setEnabled(answer.tutorialEnabled);
    settings.setValue(QStringLiteral("tutorial/welcomed"), true);
    if (answer.tutorialEnabled && answer.startTour) tutorial->start(QStringLiteral("first-run"));
}
