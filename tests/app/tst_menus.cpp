// VASTREL_UI_TEST: the menu bar of the real window, under xvfb-run.
#include "common/GlTestMain.h"
#include "common/IsolatedSettings.h"
#include "common/MenuAction.h"
#include "app/MainWindow.h"
#include "viewer/GLViewer.h"
#include "viewer/ViewerSceneController.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QStatusBar>
#include <QSurfaceFormat>
#include <QTimer>
#include <QtTest/QtTest>

namespace {

using testdata::findMenuAction;

QMenu* findMenu(const MainWindow& w, const QString& title)
{
    for (QAction* a : w.menuBar()->actions())
        if (a->menu() && a->text() == title) return a->menu();
    return nullptr;
}

QStringList checkedIn(const MainWindow& w, const QString& path)
{
    QStringList marked;
    for (QAction* a : findMenuAction(w, path)->menu()->actions())
        if (a->isChecked()) marked << a->text();
    return marked;
}

PointCloud cloudOf(int n)
{
    PointCloud c;
    for (int i = 0; i < n; ++i) c.positions << float(i) << 0.0f << 0.0f;
    c.updateBounds();
    return c;
}

}  // namespace

class TestMenus : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { QSettings().clear(); }
    void menuBarOrder();
    void shortcuts_data();
    void shortcuts();
    void guideNamesTheBoundKeys_data();
    void guideNamesTheBoundKeys();
    void importUnits();
    void sceneUnits();
    void languageIsOneChoice();
    void boundingBoxAndTheme();
    void undoRedoAndSceneEntries();
    void pointsMenu();
    void constructPicks_data();
    void constructPicks();
};

void TestMenus::initTestCase()
{
    testdata::isolateSettings();
}

void TestMenus::menuBarOrder()
{
    MainWindow w;
    QStringList titles;
    for (QAction* a : w.menuBar()->actions()) titles << a->text();
    QCOMPARE(titles, QStringList({"&File", "&Edit", "&View", "&Frame", "&Construct", "&Points", "&Measure",
                                  "&Align", "&Tolerance", "&Instrument", "&Assistant", "&Help"}));
    QVERIFY(findMenuAction(w, "&Frame|CRS / georeference..."));
    QStringList view;
    for (QAction* a : findMenu(w, "&View")->actions())
        if (!a->isSeparator()) view << a->text();
    QCOMPARE(view, QStringList({"&Fit to view", "&Center on selection", "Show &grid", "Show bounding &box", "Cam follow", "Objects", "Properties", "Report Bar",
                                "Measurements", "Dark theme", "Units", "Language"}));
}

void TestMenus::shortcuts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<QKeySequence>>("keys");
    QTest::newRow("remove") << "&File|&Remove selected" << QKeySequence::keyBindings(QKeySequence::Delete);
    QTest::newRow("clear") << "&File|&Clear scene" << QList<QKeySequence>{};
    QTest::newRow("quit") << "&File|&Quit" << QKeySequence::keyBindings(QKeySequence::Quit);
    QTest::newRow("undo") << "&Edit|&Undo" << QKeySequence::keyBindings(QKeySequence::Undo);
    QTest::newRow("redo") << "&Edit|&Redo" << QKeySequence::keyBindings(QKeySequence::Redo);
    QTest::newRow("bounding box") << "&View|Show bounding &box" << QList<QKeySequence>{QKeySequence(Qt::Key_B)};
    QTest::newRow("grid") << "&View|Show &grid" << QList<QKeySequence>{};
    QTest::newRow("clear points") << "&File|Clear point selection"
                                  << QList<QKeySequence>{QKeySequence(Qt::SHIFT | Qt::Key_Delete)};
    QTest::newRow("fit") << "&View|&Fit to view" << QList<QKeySequence>{QKeySequence(Qt::Key_F)};
    QTest::newRow("centre") << "&View|&Center on selection" << QList<QKeySequence>{QKeySequence(Qt::Key_C)};
    QTest::newRow("aim") << "&Instrument|&Aim at picked point" << QList<QKeySequence>{QKeySequence(Qt::Key_A)};
    QTest::newRow("measure point") << "&Instrument|&Measure point" << QList<QKeySequence>{QKeySequence(Qt::Key_M)};
    QTest::newRow("measure selection") << "&Instrument|Measure &selection"
                                       << QList<QKeySequence>{QKeySequence(Qt::SHIFT | Qt::Key_M)};
    QTest::newRow("continuous") << "&Instrument|&Continuous measurement"
                                << QList<QKeySequence>{QKeySequence(Qt::SHIFT | Qt::Key_C)};
}

void TestMenus::shortcuts()
{
    QFETCH(QString, path);
    QFETCH(QList<QKeySequence>, keys);
    MainWindow w;
    QAction* action = findMenuAction(w, path);
    QVERIFY(action);
    QCOMPARE(action->shortcuts(), keys);
}

void TestMenus::guideNamesTheBoundKeys_data()
{
    QTest::addColumn<QString>("guideRow");  // the action's cell in the guide's table of keys
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");
    QTest::newRow("undo") << QStringLiteral("отменить / повторить") << "&Edit|&Undo" << "Ctrl+Z";
    // Bound everywhere; Ctrl+Y only where the platform adds it.
    QTest::newRow("redo") << QStringLiteral("отменить / повторить") << "&Edit|&Redo" << "Ctrl+Shift+Z";
    QTest::newRow("fit") << QStringLiteral("вписать сцену в вид") << "&View|&Fit to view" << "F";
    QTest::newRow("centre") << QStringLiteral("центрировать по выделению") << "&View|&Center on selection" << "C";
    QTest::newRow("remove") << QStringLiteral("удалить выбранное") << "&File|&Remove selected" << "Delete";
}

// What the user guide tells a new user to press is what the menu binds on this platform.
void TestMenus::guideNamesTheBoundKeys()
{
    QFETCH(QString, guideRow);
    QFETCH(QString, path);
    QFETCH(QString, key);
    QFile chapter(QStringLiteral(":/docs/user-guide/02-interface.md"));
    QVERIFY(chapter.open(QIODevice::ReadOnly));
    QString cell;
    for (const QString& line : QString::fromUtf8(chapter.readAll()).split(u'\n'))
        if (line.startsWith(QStringLiteral("| ") + guideRow + QStringLiteral(" |"))) cell = line.section(u'|', 2, 2);
    QVERIFY2(!cell.isEmpty(), qPrintable(guideRow));
    QVERIFY2(cell.contains(key), qPrintable(cell));
    MainWindow w;
    QAction* action = findMenuAction(w, path);
    QVERIFY(action);
    QVERIFY2(action->shortcuts().contains(QKeySequence::fromString(key)), qPrintable(key));
}

void TestMenus::importUnits()
{
    QSettings().setValue("io/importUnit", "auto");
    MainWindow w;
    const QString menu = "&File|Import units";
    QCOMPARE(checkedIn(w, menu), QStringList{"Auto (scene units)"});
    findMenuAction(w, menu + "|in")->trigger();
    QCOMPARE(checkedIn(w, menu), QStringList{"in"});
    QCOMPARE(QSettings().value("io/importUnit").toString(), QStringLiteral("in"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Import units: in"));
    QVERIFY(!w.importUnitAuto);
    findMenuAction(w, menu + "|Auto (scene units)")->trigger();
    QCOMPARE(checkedIn(w, menu), QStringList{"Auto (scene units)"});
    QCOMPARE(QSettings().value("io/importUnit").toString(), QStringLiteral("auto"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Import units: scene units"));
    QVERIFY(w.importUnitAuto);
    QCOMPARE(w.fixedImportUnit, int(units::IN));

    QSettings().setValue("io/importUnit", "ft");
    MainWindow fixed;
    QCOMPARE(checkedIn(fixed, menu), QStringList{"ft"});
}

void TestMenus::sceneUnits()
{
    MainWindow w;
    const int id = w.viewer->addObject("a", cloudOf(3), 0);
    QCOMPARE(checkedIn(w, "&View|Units"), QStringList{"mm"});
    findMenuAction(w, QStringLiteral("&View|Units|µm"))->trigger();
    QCOMPARE(checkedIn(w, "&View|Units"), QStringList{QStringLiteral("µm")});
    QCOMPARE(w.sceneUnit, int(units::UM));
    QCOMPARE(w.viewer->scene().findObject(id)->cloud.positions[6], 2000.0f);
    QVERIFY(!w.undoAction->isEnabled() && !w.redoAction->isEnabled());
    findMenuAction(w, QStringLiteral("&View|Units|µm"))->trigger();  // already the scene unit
    QCOMPARE(w.viewer->scene().findObject(id)->cloud.positions[6], 2000.0f);
}

void TestMenus::languageIsOneChoice()
{
    QSettings().setValue("ui/language", "en");
    MainWindow w;
    const QString menu = "&View|Language";
    QCOMPARE(checkedIn(w, menu), QStringList{"English"});
    int boxes = 0;
    const auto answer = [&boxes] {
        QTimer::singleShot(0, [&boxes] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            ++boxes;
            box->accept();
        });
    };
    answer();
    findMenuAction(w, menu + QStringLiteral("|Русский"))->trigger();
    QCOMPARE(checkedIn(w, menu), QStringList{QStringLiteral("Русский")});
    QCOMPARE(QSettings().value("ui/language").toString(), QStringLiteral("ru"));
    // Choosing the marked entry again keeps it marked and still stores and tells.
    answer();
    findMenuAction(w, menu + QStringLiteral("|Русский"))->trigger();
    QCOMPARE(checkedIn(w, menu), QStringList{QStringLiteral("Русский")});
    QCOMPARE(boxes, 2);
}

void TestMenus::boundingBoxAndTheme()
{
    QSettings().setValue("ui/showBBox", false);
    MainWindow w;
    QAction* box = findMenuAction(w, "&View|Show bounding &box");
    QVERIFY(!box->isChecked());
    QVERIFY(!w.viewer->showBoundsBox);
    box->trigger();
    QVERIFY(w.viewer->showBoundsBox);
    QCOMPARE(QSettings().value("ui/showBBox").toBool(), true);

    QAction* dark = findMenuAction(w, "&View|Dark theme");
    QVERIFY(!dark->isChecked());
    dark->trigger();
    QCOMPARE(QSettings().value("ui/darkTheme").toBool(), true);
    dark->trigger();
    QCOMPARE(QSettings().value("ui/darkTheme").toBool(), false);

    QAction* grid = findMenuAction(w, "&View|Show &grid");
    QVERIFY(grid->isChecked());
    grid->trigger();
    QVERIFY(!w.viewer->showGrid);
}

void TestMenus::undoRedoAndSceneEntries()
{
    MainWindow w;
    QVERIFY(!w.undoAction->isEnabled() && !w.redoAction->isEnabled());
    const int a = w.viewer->addObject("a", cloudOf(3), 0);
    w.viewer->addObject("b", cloudOf(4), 0);
    w.undoAction->trigger();
    QCOMPARE(w.viewer->scene().objects.size(), 1);
    QVERIFY(w.redoAction->isEnabled() && w.undoAction->isEnabled());
    w.redoAction->trigger();
    QCOMPARE(w.viewer->scene().objects.size(), 2);
    w.undoAction->trigger();
    w.viewer->addGroup("g", -1);  // a new edit empties the redo stack
    QVERIFY(!w.redoAction->isEnabled());

    w.viewer->selectObject(a);
    findMenuAction(w, "&File|&Remove selected")->trigger();
    QVERIFY(!w.viewer->scene().findObject(a));
    w.viewer->addObject("c", cloudOf(2), 0);
    findMenuAction(w, "&File|&Clear scene")->trigger();
    QVERIFY(w.viewer->scene().objects.isEmpty());
    QCOMPARE(w.viewer->scene().groups.size(), 1);
    w.undoAction->trigger();
    QCOMPARE(w.viewer->scene().objects.size(), 1);
}

void TestMenus::pointsMenu()
{
    MainWindow w;
    findMenuAction(w, "&Points|S&plit object by selection")->trigger();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Select a point-cloud object first"));
    QVERIFY(w.viewer->document.undoStack.isEmpty());

    const int id = w.viewer->addObject("scan", cloudOf(5), 0);
    w.viewer->scene().findObject(id)->selectionMask = QVector<std::uint8_t>{1, 1, 0, 0, 0};
    const int depth = w.viewer->document.undoStack.size();
    w.viewer->selectObject(id);
    findMenuAction(w, "&Points|&Clone selection to new point group")->trigger();
    QCOMPARE(w.viewer->document.undoStack.size(), depth + 1);
    QCOMPARE(w.viewer->scene().objects.size(), 2);
    QCOMPARE(w.viewer->scene().objects.last().name, QStringLiteral("scan (selection)"));
    QCOMPARE(w.viewer->scene().objects.last().cloud.pointCount(), std::size_t(2));

    w.viewer->selectObject(id);
    findMenuAction(w, "&File|Clear point selection")->trigger();
    QCOMPARE(w.viewer->selectedPointCount(id), 0);
}

void TestMenus::constructPicks_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("hint");
    QTest::newRow("line") << "&Construct|&Line|From &2 points..." << 1
                          << "Construct line: pick 2 points (Esc to cancel)";
    QTest::newRow("plane") << "&Construct|&Plane|From &3 points..." << 2
                           << "Construct plane: pick 3 points (Esc to cancel)";
    QTest::newRow("circle") << "&Construct|&Circle|From &3 points..." << 3
                            << "Construct circle: pick 3 points (Esc to cancel)";
}

void TestMenus::constructPicks()
{
    QFETCH(QString, path);
    QFETCH(int, mode);
    QFETCH(QString, hint);
    MainWindow w;
    findMenuAction(w, path)->trigger();
    QCOMPARE(w.viewer->constructMode, mode);
    QCOMPARE(w.statusBar()->currentMessage(), hint);
}

VASTREL_GL_TEST_MAIN(TestMenus)
#include "tst_menus.moc"
