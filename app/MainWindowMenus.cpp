// The menu bar. Each menu is built by its own function, in menu-bar order.
#include "app/MainWindow.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace {
struct ExampleEntry {
    const char* anchor;
    const char* title;
    const char* resource;
};

// Help > Examples, in menu order.
const ExampleEntry kExamples[] = {
    {"lesson1Action", QT_TRANSLATE_NOOP("MainWindow", "1. Plate: plane and fits"), ":/demo/lesson_01_plate.sav"},
    {"lesson2Action", QT_TRANSLATE_NOOP("MainWindow", "2. CSV import with “;”"), ":/demo/part_semicolon.csv"},
    {"lesson3Action", QT_TRANSLATE_NOOP("MainWindow", "3. Point groups: holes"), ":/demo/lesson_03_groups.sav"},
    {"lesson4Action", QT_TRANSLATE_NOOP("MainWindow", "4. Coordinate frames"), ":/demo/lesson_04_frames.sav"},
    {"lesson5Action", QT_TRANSLATE_NOOP("MainWindow", "5. Metrology: boss and sphere"),
     ":/demo/lesson_05_metrology.sav"},
    {"lesson6Action", QT_TRANSLATE_NOOP("MainWindow", "6. Outliers: 3 sigma"), ":/demo/boss_outliers.xyz"},
};
}  // namespace

void MainWindow::buildMenus()
{
    buildFileMenu();
    buildHelpMenu();
}

void MainWindow::buildFileMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&File"));
    menu->setObjectName(QStringLiteral("fileMenu"));
    QAction* open = menu->addAction(tr("&Open point cloud..."));
    open->setObjectName(QStringLiteral("openAction"));
    open->setShortcut(QKeySequence::Open);
    connect(open, &QAction::triggered, this, &MainWindow::openFile);
    menu->addSeparator();
    QAction* openProject = menu->addAction(tr("&Open project..."));
    connect(openProject, &QAction::triggered, this, &MainWindow::loadProject);
    QAction* save = menu->addAction(tr("&Save project..."));
    save->setObjectName(QStringLiteral("saveProjectAction"));
    connect(save, &QAction::triggered, this, &MainWindow::saveProject);
}

void MainWindow::buildHelpMenu()
{
    QMenu* menu = menuBar()->addMenu(tr("&Help"));
    menu->setObjectName(QStringLiteral("helpMenu"));
    QMenu* examples = menu->addMenu(tr("&Examples"));
    examples->setObjectName(QStringLiteral("examplesMenu"));
    for (const ExampleEntry& e : kExamples) {
        QAction* action = examples->addAction(tr(e.title));
        action->setObjectName(QLatin1String(e.anchor));
        const QString resource = QString::fromLatin1(e.resource);
        connect(action, &QAction::triggered, this, [this, resource]() { openExample(resource); });
    }
}
