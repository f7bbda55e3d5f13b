// The Construct entries of the primitive fits and the Tolerance entries that set and clear a
// tolerance.
#include "app/MainWindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

void MainWindow::buildFitAndToleranceMenus()
{
    // Ahead of Help, which stays the last menu of the bar.
    const auto* help = menuBar()->findChild<QMenu*>(QStringLiteral("helpMenu"));
    QAction* before = help ? help->menuAction() : nullptr;
    auto addMenu = [this, before](const QString& title) {
        auto* menu = new QMenu(title, menuBar());
        menuBar()->insertMenu(before, menu);
        return menu;
    };
    QMenu* construct = addMenu(tr("&Construct"));
    construct->setObjectName(QStringLiteral("constructMenu"));
    const struct {
        const char* submenu;
        const char* entry;
        void (MainWindow::*slot)();
    } fits[] = {
        {QT_TR_NOOP("&Plane"), QT_TR_NOOP("Fit &plane to selected"), &MainWindow::fitPlane},
        {QT_TR_NOOP("&Circle"), QT_TR_NOOP("Fit ci&rcle to selected"), &MainWindow::fitCircle},
        {QT_TR_NOOP("&Sphere"), QT_TR_NOOP("Fit &sphere to selected"), &MainWindow::fitSphere},
        {QT_TR_NOOP("&Cylinder"), QT_TR_NOOP("Fit &cylinder to selected"), &MainWindow::fitCylinder},
    };
    for (const auto& f : fits) {
        QMenu* sub = construct->addMenu(tr(f.submenu));
        sub->addAction(tr(f.entry), this, f.slot);
    }

    QMenu* tolerance = addMenu(tr("&Tolerance"));
    tolerance->setObjectName(QStringLiteral("tolMenu"));
    QAction* set = tolerance->addAction(tr("Set tolerance on selected..."), this, &MainWindow::setTolerance);
    set->setObjectName(QStringLiteral("setToleranceAction"));
    tolerance->addAction(tr("Clear tolerance"), this, &MainWindow::clearTolerance);
}
