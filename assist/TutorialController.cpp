#include "assist/TutorialController.h"

#include "app/MainWindow.h"
#include "assist/TutorialOverlay.h"

#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>

namespace {
constexpr int kRehighlightMs = 12000;
constexpr int kStatusMs = 4000;
constexpr int kResultStatusMs = 8000;
// An entry deeper than this many menus below the menu bar is not outlined.
constexpr int kMenuLevels = 4;

QRect globalRect(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

// Shown and not clipped away entirely: a dock behind another's tab is kept "visible" by Qt but
// moved out of its window, and must count as hidden.
// Only the ancestors clip: the card of the step before may lie over the next target.
bool onScreen(const QWidget* widget)
{
    if (!widget->isVisible()) return false;
    QRect r(QPoint(0, 0), widget->size());
    for (const QWidget* w = widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
        r.translate(w->pos());
        r &= QRect(QPoint(0, 0), w->parentWidget()->size());
        if (r.isEmpty()) return false;
    }
    return true;
}

QRect toGlobal(const QWidget* bar, const QRect& local) { return QRect(bar->mapToGlobal(local.topLeft()), local.size()); }

// The action's tool button on a visible tool bar, or its title on a visible menu bar.
QRect barRect(QAction* action)
{
    for (QObject* object : action->associatedObjects()) {
        auto* widget = qobject_cast<QWidget*>(object);
        if (widget == nullptr || !widget->isVisible()) continue;
        if (auto* toolBar = qobject_cast<QToolBar*>(widget)) {
            const QRect r = toolBar->actionGeometry(action);
            if (r.isValid()) return toGlobal(toolBar, r);
        } else if (auto* menuBar = qobject_cast<QMenuBar*>(widget)) {
            const QRect r = menuBar->actionGeometry(action);
            if (r.isValid()) return toGlobal(menuBar, r);
        }
    }
    return QRect();
}

// The title, in the menu bar, of the top-level menu that holds the entry. An open popup is never
// the target: it closes as soon as the user looks at the card.
QRect menuTitleRect(QAction* action)
{
    QObject* parent = action->parent();
    for (int level = 0; level < kMenuLevels; ++level) {
        auto* menu = qobject_cast<QMenu*>(parent);
        if (menu == nullptr) return QRect();
        QAction* title = menu->menuAction();
        for (QObject* object : title->associatedObjects()) {
            if (auto* menuBar = qobject_cast<QMenuBar*>(object)) {
                const QRect r = menuBar->actionGeometry(title);
                if (r.isValid()) return toGlobal(menuBar, r);
            }
        }
        parent = menu->parent();
    }
    return QRect();
}
}  // namespace

TutorialController::TutorialController(MainWindow* window) : QObject(nullptr), mainWindow(window)
{
    enabled = QSettings().value(QStringLiteral("tutorial/enabled"), true).toBool();
    overlay = new TutorialOverlay(window, this);
    connect(overlay, &TutorialOverlay::next, this, &TutorialController::next);
    connect(overlay, &TutorialOverlay::back, this, &TutorialController::back);
    connect(overlay, &TutorialOverlay::skip, this, &TutorialController::skip);
    connect(overlay, &TutorialOverlay::disableRequested, this, &TutorialController::onTutorialDisableRequested);
    connect(overlay, &TutorialOverlay::detailsRequested, this, &TutorialController::detailsRequested);
    timer.setSingleShot(true);
    timer.setInterval(kRehighlightMs);
    connect(&timer, &QTimer::timeout, this, &TutorialController::onTutorialTimerTimeout);
}

TutorialController::~TutorialController() = default;

void TutorialController::registerWidget(const QString& name, QWidget* widget)
{
    if (widget) widgetAnchors.insert(name, widget);
}

void TutorialController::registerAction(const QString& name, QAction* action)
{
    if (action) actionAnchors.insert(name, action);
}

QWidget* TutorialController::hostWindow() const
{
    return anchorHost ? anchorHost.data() : static_cast<QWidget*>(mainWindow);
}

QRect TutorialController::anchorRect(const QString& anchor) const
{
    if (anchor.isEmpty()) return QRect();
    const QPointer<QWidget> registered = widgetAnchors.value(anchor);
    if (registered && onScreen(registered)) return globalRect(registered);
    if (QWidget* host = anchorHost.data()) {
        // Only the first namesake counts: a hidden one is not passed over.
        QWidget* child = host->findChild<QWidget*>(anchor);
        if (child && onScreen(child)) return globalRect(child);
    }
    const QPointer<QAction> action = actionAnchors.value(anchor);
    if (!action) return QRect();
    const QRect onBar = barRect(action);
    if (!onBar.isNull()) return onBar;
    return menuTitleRect(action);
}

void TutorialController::showStep()
{
    if (!running() || currentStep < 0 || currentStep >= scenarios[currentScenario].steps.size()) {
        finish();
        return;
    }
    QWidget* host = hostWindow();
    overlay->attach(host);
    const TutorialScenario& scenario = scenarios[currentScenario];
    const TutorialStep& step = scenario.steps[currentStep];
    // The guide is a child of the main window and cannot be used while a modal dialog hosts the
    // tour, so Details is offered only on the main window.
    const QString chapter = host == mainWindow ? step.chapter : QString();
    overlay->showStep(anchorRect(step.anchor), step.title, step.text, currentStep, int(scenario.steps.size()),
                      chapter);
    timer.start(kRehighlightMs);
}

void TutorialController::start(const QString& id)
{
    if (!enabled) setEnabled(true);
    for (int i = 0; i < scenarios.size(); ++i) {
        if (scenarios[i].id != id) continue;
        currentScenario = i;
        currentStep = 0;
        anchorHost = mainWindow;
        overlay->attach(mainWindow);
        showStep();
        return;
    }
    showStatus(tr("Tutorial scenario not found"));
}

void TutorialController::next()
{
    if (!running()) return;
    if (currentStep + 1 >= scenarios[currentScenario].steps.size()) {
        finish();
        return;
    }
    ++currentStep;
    showStep();
}

void TutorialController::back()
{
    if (!running() || currentStep == 0) return;
    --currentStep;
    showStep();
}

void TutorialController::skip()
{
    overlay->hide();
    timer.stop();
    currentScenario = -1;
}

void TutorialController::finish()
{
    if (running())
        QSettings().setValue(QStringLiteral("tutorial/completed/%1").arg(scenarios[currentScenario].id), true);
    overlay->hide();
    timer.stop();
    currentScenario = -1;
    showStatus(tr("Tutorial completed"));
}

void TutorialController::setEnabled(bool on)
{
    if (enabled == on) return;
    enabled = on;
    QSettings().setValue(QStringLiteral("tutorial/enabled"), on);
    if (!on) {
        overlay->hide();
        currentScenario = -1;
        timer.stop();
    }
    emit enabledChanged(on);
}

void TutorialController::resetProgress()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("tutorial/completed"));
    settings.remove(QString());
    settings.endGroup();
    showStatus(tr("Tutorial progress reset"));
}

bool TutorialController::currentStepWaitsFor(const QString& condition) const
{
    if (!running()) return false;
    const QList<TutorialStep>& steps = scenarios[currentScenario].steps;
    return currentStep >= 0 && currentStep < steps.size() && steps[currentStep].condition == condition;
}

void TutorialController::recheckCondition(const QString& condition)
{
    if (!currentStepWaitsFor(condition)) return;
    // A tour that ends on an operation ends while that operation's message is up ("Report
    // exported: <path>"): it stays, after the tour's own word, long enough to be read.
    const bool last = currentStep + 1 >= scenarios[currentScenario].steps.size();
    const QString result = last && mainWindow ? mainWindow->statusBar()->currentMessage() : QString();
    next();
    if (!result.isEmpty() && mainWindow)
        mainWindow->statusBar()->showMessage(tr("Tutorial completed. %1").arg(result), kResultStatusMs);
}

void TutorialController::onTutorialDisableRequested() { setEnabled(false); }

void TutorialController::onTutorialTimerTimeout()
{
    if (running()) overlay->pulse();
}

void TutorialController::showStatus(const QString& text)
{
    if (mainWindow) mainWindow->statusBar()->showMessage(text, kStatusMs);
}
