// VASTREL_UI_TEST: the File and Help > Examples commands in a real window, under xvfb-run.
#include "common/GlTestMain.h"
#include "common/IsolatedSettings.h"
#include "common/ModalAnswer.h"
#include "common/ProgressDialogProbe.h"
#include "app/MainWindow.h"
#include "app/SplashScreen.h"
#include "app/UserPrompts.h"
#include "io/pointcloud/CsvImportDialog.h"
#include "io/pointcloud/LoaderRegistry.h"
#include "output/ProjectFile.h"
#include "viewer/GLViewer.h"
#include "viewer/ViewerSceneController.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QSurfaceFormat>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest/QtTest>

namespace {

// Stands in for the user at the file dialogs and warning boxes, and accepts any CSV dialog.
struct User {
    User()
    {
        prompts::setWarningSink([this](const QString& title, const QString& text) { warnings << title + ": " + text; });
        prompts::setFileAnswerer([this](prompts::FileDialogKind kind, const QString& caption, const QString& filter) {
            asked << QStringLiteral("%1|%2|%3")
                         .arg(kind == prompts::FileDialogKind::Open ? "open" : "save", caption, filter);
            return answer;
        });
        QObject::connect(&csvTimer, &QTimer::timeout, []() {
            if (auto* d = dynamic_cast<CsvImportDialog*>(QApplication::activeModalWidget())) d->accept();
        });
        csvTimer.start(10);
    }
    ~User()
    {
        prompts::setWarningSink({});
        prompts::setFileAnswerer({});
    }
    QString answer;
    QStringList asked;
    QStringList warnings;
    QTimer csvTimer;
};

QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return texts;
}

PointCloud smallCloud()
{
    PointCloud c;
    c.positions = {0, 0, 0, 1, 2, 3, 0.1f, 0.2f, 0.3f};
    c.colors = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    c.updateBounds();
    return c;
}

}  // namespace

class TestFileCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { QSettings().clear(); }
    void menus();
    void openFileFilterAndCancel();
    void saveThenOpenProject();
    void openingAProjectShowsProgressAndCancels_data();
    void openingAProjectShowsProgressAndCancels();
    void failedSaveAndOpenChangeNothing();
    void saveDialogAsksAboutTheFileItWrites_data();
    void saveDialogAsksAboutTheFileItWrites();
    void examplesOpen_data();
    void examplesOpen();
    void commandLineFileOpensAfterSplash_data();
    void commandLineFileOpensAfterSplash();
    void quitAsksOnlyAboutUnsavedWork_data();
    void quitAsksOnlyAboutUnsavedWork();
    void openingAProjectOverUnsavedWorkAsks_data();
    void openingAProjectOverUnsavedWorkAsks();
};

void TestFileCommands::initTestCase()
{
    testdata::isolateSettings();
}

void TestFileCommands::menus()
{
    MainWindow w;
    QStringList titles;
    for (const QAction* a : w.menuBar()->actions()) titles << a->text();
    QCOMPARE(titles.value(0), QStringLiteral("&File"));  // the whole bar is checked by the menu tests
    auto* file = w.findChild<QMenu*>("fileMenu");
    QVERIFY(file);
    QCOMPARE(actionTexts(file), QStringList({"&Open point cloud...", "&Remove selected", "&Clear scene",
                                             "Clear point selection", "|",
                                             "&Open project...", "&Save project...", "Export &report (HTML)...",
                                             "Export report (PDF)...", "Export measurement certificate...",
                                             "Export p&oints...", "Export &geometry (CAD)...",
                                             "Export Report Bar (&CSV)...", "Export measurements (CSV)...",
                                             "Export point group (CSV)...", "Report template...", "Audit log...", "|", "Import units", "|",
                                             "&Quit"}));
    QCOMPARE(w.findChild<QAction*>("openAction")->shortcut(), QKeySequence(QKeySequence::Open));

    auto* examples = w.findChild<QMenu*>("examplesMenu");
    QVERIFY(examples);
    QCOMPARE(examples->title(), QStringLiteral("&Examples"));
    QCOMPARE(actionTexts(examples),
             QStringList({"1. Plate: plane and fits", QString::fromUtf8("2. CSV import with “;”"),
                          "3. Point groups: holes", "4. Coordinate frames", "5. Metrology: boss and sphere",
                          "6. Outliers: 3 sigma"}));
    auto* help = w.findChild<QMenu*>("helpMenu");
    QCOMPARE(actionTexts(help), QStringList({"&User guide", "&Examples", "|", "&About Vastrel...", "Tutorial"}));
    QCOMPARE(help->actions().at(3)->menuRole(), QAction::AboutRole);
    QStringList anchors;
    for (const QAction* a : examples->actions()) anchors << a->objectName();
    QCOMPARE(anchors, QStringList({"lesson1Action", "lesson2Action", "lesson3Action", "lesson4Action",
                                   "lesson5Action", "lesson6Action"}));
}

void TestFileCommands::openFileFilterAndCancel()
{
    MainWindow w;
    User user;
    w.openFile();  // cancelled
    QCOMPARE(user.asked.size(), 1);
    const QStringList parts = user.asked[0].split('|');
    QCOMPARE(parts.mid(0, 2), QStringList({"open", "Open point cloud"}));
    const QStringList filters = parts[2].split(";;");
    QVERIFY(filters.first().startsWith("Point clouds ("));
    QCOMPARE(filters.mid(filters.size() - 2),
             QStringList({"All files (*)", "CAD models (*.stp *.step *.igs *.iges *.nbx)"}));
    QCOMPARE(filters.size(), int(registry().size()) + 3);
    // The first filter lists every registry pattern and no CAD pattern.
    QStringList expected;
    for (const LoaderEntry& e : registry())
        for (const QString& ext : e.extensions) expected << "*." + ext;
    QCOMPARE(filters.first(), "Point clouds (" + expected.join(' ') + ")");
    QCOMPARE(w.viewer->scene().objects.size(), 0);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Ready"));

    QTemporaryDir dir;
    user.answer = dir.filePath("p.xyz");
    QFile f(user.answer);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("1 2 3\n4 5 6\n");
    f.close();
    w.findChild<QAction*>("openAction")->trigger();
    QCOMPARE(w.viewer->scene().objects.size(), 1);
}

void TestFileCommands::openingAProjectShowsProgressAndCancels_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("read to the end") << false;
    QTest::newRow("cancelled") << true;
}

// A project opens under the import road's window-modal progress dialog; Cancel leaves the scene
// and its history as they were and says "Import cancelled".
void TestFileCommands::openingAProjectShowsProgressAndCancels()
{
    QFETCH(bool, cancel);
    QTemporaryDir dir;
    const QString path = dir.filePath("big.sav");
    {
        Scene big;
        PointCloud c;
        c.positions.resize(3 * 600000);
        for (qsizetype i = 0; i < c.positions.size(); ++i) c.positions[i] = float(i % 977) * 0.25f;
        c.updateBounds();
        big.addObject("Scan", std::move(c), 0);
        QVERIFY(writeProjectFile(path, big, units::MM));
    }
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.viewer->addObject("Kept", smallCloud(), 0);
    const int undoBefore = int(w.viewer->document.undoStack.size());
    testdata::ProgressDialogSeen seen;
    testdata::watchProgressDialog(w, cancel, seen);
    w.openProjectFile(path);
    QCOMPARE(seen.label, QStringLiteral("Loading big.sav..."));
    QCOMPARE(seen.modality, Qt::WindowModal);
    QVERIFY(!w.findChild<QProgressDialog*>());
    const Scene& scene = w.viewer->scene();
    QCOMPARE(scene.objects.size(), 1);
    if (cancel) {
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Import cancelled"));
        QCOMPARE(scene.objects[0].name, QStringLiteral("Kept"));
        QCOMPARE(int(w.viewer->document.undoStack.size()), undoBefore);
    } else {
        QCOMPARE(scene.objects[0].name, QStringLiteral("Scan"));
        QCOMPARE(scene.objects[0].cloud.pointCount(), std::size_t(600000));
    }
}

void TestFileCommands::saveThenOpenProject()
{
    QTemporaryDir dir;
    const QString typed = dir.filePath("plate");  // typed without the suffix
    const QString saved = typed + ".sav";
    {
        MainWindow w;
        User user;
        w.viewer->addObject("Plate", smallCloud(), 0);
        w.viewer->addAnnotation("datum A", QVector3D(1, 2, 3));
        user.answer = typed;
        w.findChild<QAction*>("saveProjectAction")->trigger();
        QVERIFY2(user.warnings.isEmpty(), qPrintable(user.warnings.join('\n')));
        QVERIFY(user.asked[0].startsWith("save|Save project|Vastrel project (*.sav)"));
        QVERIFY(QFile::exists(saved));
        QVERIFY(!QFile::exists(typed));
        QCOMPARE(w.statusBar()->currentMessage(), "Project saved: " + saved);
        QCOMPARE(w.viewer->scene().revision, 1);
        QCOMPARE(w.viewer->scene().auditLog.last().operation, QStringLiteral("save project"));
        QCOMPARE(w.viewer->scene().auditLog.last().details, saved);
    }

    MainWindow w;
    User user;
    w.viewer->addObject("to be replaced", smallCloud(), 0);
    const int undoBefore = int(w.viewer->document.undoStack.size());
    user.answer = saved;
    int asked = 0;
    prompts::setSaveChoiceAnswerer([&asked](const QString&, const QString&) {
        ++asked;
        return prompts::SaveChoice::Discard;
    });
    w.loadProject();
    prompts::setSaveChoiceAnswerer({});
    QCOMPARE(asked, 1);
    QVERIFY2(user.warnings.isEmpty(), qPrintable(user.warnings.join('\n')));
    QCOMPARE(user.asked[0], QStringLiteral("open|Open project|Vastrel project (*.sav)"));
    const Scene& scene = w.viewer->scene();
    QCOMPARE(scene.objects.size(), 1);
    QCOMPARE(scene.objects[0].name, QStringLiteral("Plate"));
    QCOMPARE(scene.objects[0].cloud.positions, smallCloud().positions);
    QCOMPARE(scene.objects[0].cloud.colors, smallCloud().colors);
    QCOMPARE(scene.annotations.size(), 1);
    QCOMPARE(scene.revision, 1);
    QCOMPARE(scene.auditLog.size(), 2);
    QCOMPARE(scene.auditLog[0].operation, QStringLiteral("save project"));
    QCOMPARE(scene.auditLog[1].operation, QStringLiteral("load project"));
    QCOMPARE(scene.auditLog[1].details, saved);
    QCOMPARE(w.statusBar()->currentMessage(), "Project loaded: " + saved);
    // One snapshot: Undo brings the replaced scene back.
    QCOMPARE(int(w.viewer->document.undoStack.size()), undoBefore + 1);
    w.viewer->sceneController->undo();
    QCOMPARE(w.viewer->scene().objects[0].name, QStringLiteral("to be replaced"));
}

void TestFileCommands::failedSaveAndOpenChangeNothing()
{
    QTemporaryDir dir;
    MainWindow w;
    User user;
    w.viewer->addObject("Plate", smallCloud(), 0);
    const int undoBefore = int(w.viewer->document.undoStack.size());

    user.answer = QString();  // cancelled save: no record, no revision
    w.saveProject();
    user.answer = dir.filePath("missing/folder/p.sav");
    w.saveProject();
    QCOMPARE(user.warnings.size(), 1);
    QVERIFY2(user.warnings[0].startsWith("Save failed: "), qPrintable(user.warnings[0]));
    QCOMPARE(w.viewer->scene().revision, 0);
    QCOMPARE(w.viewer->scene().auditLog.size(), 0);

    user.answer = dir.filePath("garbage.sav");
    QFile f(user.answer);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{\"version\": 1, \"objects\": [");
    f.close();
    // The unsaved plate may go, but the files that would replace it cannot be read.
    int asked = 0;
    prompts::setSaveChoiceAnswerer([&asked](const QString&, const QString&) {
        ++asked;
        return prompts::SaveChoice::Discard;
    });
    w.loadProject();
    w.openExample(":/demo/not_there.SAV");  // the suffix test ignores case: the project loader fails
    prompts::setSaveChoiceAnswerer({});
    QCOMPARE(asked, 2);
    QCOMPARE(user.warnings.size(), 3);
    QVERIFY(user.warnings[1].startsWith("Open failed: "));
    QVERIFY(user.warnings[2].startsWith("Open failed: "));
    QCOMPARE(w.viewer->scene().objects.size(), 1);
    QCOMPARE(w.viewer->scene().auditLog.size(), 0);
    QCOMPARE(int(w.viewer->document.undoStack.size()), undoBefore);
}

void TestFileCommands::saveDialogAsksAboutTheFileItWrites_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("exists");   // the typed name with ".sav" is there before the save
    QTest::addColumn<bool>("replace");  // the answer to the question
    QTest::newRow("new file, no question") << "plate" << false << false;
    QTest::newRow("existing file kept") << "plate" << true << false;
    QTest::newRow("existing file replaced") << "plate" << true << true;
    // The dialog leaves a name with another suffix alone; the command adds ".sav" and asks itself.
    QTest::newRow("other suffix, new file") << "plate.v2" << false << false;
    QTest::newRow("other suffix, existing file kept") << "plate.v2" << true << false;
    QTest::newRow("other suffix, existing file replaced") << "plate.v2" << true << true;
}

// The real file dialog: the file written is the one asked about, so an existing project is never
// replaced without a question.
void TestFileCommands::saveDialogAsksAboutTheFileItWrites()
{
    QFETCH(QString, typed);
    QFETCH(bool, exists);
    QFETCH(bool, replace);
    QTemporaryDir dir;
    const QString saved = dir.filePath(typed + ".sav");
    if (exists) {
        QFile f(saved);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("older project");
    }
    MainWindow w;
    w.viewer->addObject("Plate", smallCloud(), 0);
    QStringList questions;
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->isVisible()) {
            questions << box->text();
            box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
        }
    });
    answerer.start(10);
    bool typedIn = false;
    QTimer::singleShot(0, [&]() {
        // The question opens inside accept(); the answerer above takes it.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->selectFile(dir.filePath(typed));
        typedIn = true;
        static_cast<QDialog*>(dialog)->accept();  // as the Save button does
        if (dialog->isVisible()) dialog->reject();  // kept: the user gives up
    });
    w.saveProject();
    answerer.stop();
    QVERIFY(typedIn);
    QCOMPARE(questions.size(), exists ? 1 : 0);
    if (exists) QVERIFY2(questions[0].startsWith(typed + ".sav already exists"), qPrintable(questions[0]));
    QFile f(saved);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const bool written = f.readAll() != "older project";
    QCOMPARE(written, !exists || replace);
    QVERIFY(!QFile::exists(dir.filePath(typed)));
    QCOMPARE(w.viewer->scene().revision, written ? 1 : 0);
}

void TestFileCommands::examplesOpen_data()
{
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("project");
    QTest::newRow("1") << "lesson1Action" << "Project loaded: lesson_01_plate.sav" << true;
    QTest::newRow("2") << "lesson2Action" << "Loaded part_semicolon.csv (" << false;
    QTest::newRow("3") << "lesson3Action" << "Project loaded: lesson_03_groups.sav" << true;
    QTest::newRow("4") << "lesson4Action" << "Project loaded: lesson_04_frames.sav" << true;
    QTest::newRow("5") << "lesson5Action" << "Project loaded: lesson_05_metrology.sav" << true;
    QTest::newRow("6") << "lesson6Action" << "Loaded boss_outliers.xyz (" << false;
}

void TestFileCommands::examplesOpen()
{
    QFETCH(QString, anchor);
    QFETCH(QString, status);
    QFETCH(bool, project);
    MainWindow w;
    User user;
    w.findChild<QAction*>(anchor)->trigger();
    QVERIFY2(user.warnings.isEmpty(), qPrintable(user.warnings.join('\n')));
    QVERIFY2(w.statusBar()->currentMessage().startsWith(status), qPrintable(w.statusBar()->currentMessage()));
    const Scene& scene = w.viewer->scene();
    QVERIFY(!scene.objects.isEmpty());
    QCOMPARE(scene.auditLog.last().operation, project ? QStringLiteral("load project") : QStringLiteral("import"));
    // The resource path is no place a user knows: the example goes by its own name everywhere.
    QVERIFY(!w.statusBar()->currentMessage().contains(":/"));
    QVERIFY2(!scene.auditLog.last().details.contains(":/"), qPrintable(scene.auditLog.last().details));
    for (const SceneObject& o : scene.objects) QVERIFY2(!o.name.contains(":/"), qPrintable(o.name));
    if (!project) {
        // Every point of the examples is a real number: the decimal commas were read as such.
        QVERIFY(scene.objects[0].cloud.pointCount() > 100);
        QVERIFY(scene.objects[0].cloud.boundsMax.x() - scene.objects[0].cloud.boundsMin.x() > 1.0f);
        QCOMPARE(scene.objects[0].cloud.hasFullColors(), anchor == "lesson2Action");
    }
}

void TestFileCommands::commandLineFileOpensAfterSplash_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("warning");
    QTest::newRow("point file") << "scan.xyz" << QByteArray("1 2 3\n4 5 6\n") << "";
    // A project named on the command line goes to the import road like any file.
    QTest::newRow("project goes to the import road") << "p.sav" << QByteArray("{\"version\":1}")
                                                      << "Load failed: Could not load p.sav: Unsupported format: .sav";
}

void TestFileCommands::commandLineFileOpensAfterSplash()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();

    User user;
    SplashScreen splash;
    MainWindow w;
    QObject::connect(&splash, &SplashScreen::finished, &w, &QWidget::show);
    connectCommandLineFile(&splash, &w, path);
    bool shownFirst = false;
    bool opened = false;
    auto record = [&]() {
        opened = true;
        shownFirst = w.isVisible();
    };
    QObject::connect(w.viewer, &GLViewer::sceneChanged, &w, record);
    prompts::setWarningSink([&](const QString& title, const QString& text) {
        user.warnings << title + ": " + text;
        record();
    });
    splash.show();
    QCOMPARE(w.viewer->scene().objects.size(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(opened, 6000);
    QVERIFY(splash.isDone());
    QVERIFY(shownFirst);
    if (warning.isEmpty()) {
        QCOMPARE(w.viewer->scene().objects.size(), 1);
        QVERIFY(user.warnings.isEmpty());
    } else {
        QCOMPARE(user.warnings, QStringList({warning}));
    }
}

namespace {
// What happened to the scene before File > Quit.
enum Before { Untouched, ViewOnly, Added, AddedAndRemoved, Opened, OpenedThenCleared, OpenedThenHidden, AddedThenSaved };
// Where Save puts the file: nowhere (dialog cancelled), a folder that does not exist, or a real one.
enum SaveTo { Cancelled, MissingFolder, Writable };
}  // namespace

void TestFileCommands::quitAsksOnlyAboutUnsavedWork_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("choice");  // prompts::SaveChoice
    QTest::addColumn<int>("saveTo");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("closed");
    const int save = int(prompts::SaveChoice::Save);
    const int discard = int(prompts::SaveChoice::Discard);
    const int cancel = int(prompts::SaveChoice::Cancel);
    QTest::newRow("nothing done") << int(Untouched) << cancel << int(Writable) << false << true;
    QTest::newRow("only the view moved") << int(ViewOnly) << cancel << int(Writable) << false << true;
    QTest::newRow("empty again since start-up") << int(AddedAndRemoved) << cancel << int(Writable) << false << true;
    QTest::newRow("project opened, untouched") << int(Opened) << cancel << int(Writable) << false << true;
    QTest::newRow("saved, untouched since") << int(AddedThenSaved) << cancel << int(Writable) << false << true;
    QTest::newRow("new work, cancel keeps the window") << int(Added) << cancel << int(Writable) << true << false;
    QTest::newRow("new work, discard closes") << int(Added) << discard << int(Writable) << true << true;
    QTest::newRow("new work, save closes") << int(Added) << save << int(Writable) << true << true;
    QTest::newRow("save fails: window stays") << int(Added) << save << int(MissingFolder) << true << false;
    QTest::newRow("save dialog cancelled: window stays") << int(Added) << save << int(Cancelled) << true << false;
    QTest::newRow("opened project cleared") << int(OpenedThenCleared) << discard << int(Writable) << true << true;
    // Unticking an object in the tree takes no undo snapshot, yet the project holds the flag.
    QTest::newRow("opened project, object hidden") << int(OpenedThenHidden) << cancel << int(Writable) << true
                                                   << false;
}

void TestFileCommands::quitAsksOnlyAboutUnsavedWork()
{
    QFETCH(int, before);
    QFETCH(int, choice);
    QFETCH(int, saveTo);
    QFETCH(bool, asked);
    QFETCH(bool, closed);
    QTemporaryDir dir;
    const QString project = dir.filePath("p.sav");
    User user;
    QStringList questions;
    prompts::setSaveChoiceAnswerer([&](const QString& title, const QString& text) {
        questions << title + ": " + text;
        return prompts::SaveChoice(choice);
    });
    if (before == Opened || before == OpenedThenCleared || before == OpenedThenHidden) {
        MainWindow author;
        author.viewer->addObject("Plate", smallCloud(), 0);
        user.answer = project;
        QVERIFY(author.saveProjectFile());
    }

    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    switch (before) {
    case ViewOnly:
        w.viewer->fitView();
        w.viewer->setShowGrid(false);
        break;
    case Added: w.viewer->addObject("fit", smallCloud(), 0); break;
    case AddedAndRemoved:
        w.viewer->addObject("fit", smallCloud(), 0);
        w.clearScene();
        break;
    case Opened: w.openProjectFile(project); break;
    case OpenedThenCleared:
        w.openProjectFile(project);
        w.clearScene();
        break;
    case OpenedThenHidden: {
        w.openProjectFile(project);
        const QList<QTreeWidgetItem*> items = w.tree->findItems("Plate", Qt::MatchStartsWith | Qt::MatchRecursive);
        QCOMPARE(items.size(), 1);
        items[0]->setCheckState(0, Qt::Unchecked);
        QVERIFY(!w.viewer->scene().objects[0].visible);
        break;
    }
    case AddedThenSaved:
        w.viewer->addObject("fit", smallCloud(), 0);
        user.answer = project;
        QVERIFY(w.saveProjectFile());
        break;
    default: break;
    }
    user.answer = saveTo == Cancelled ? QString()
                  : saveTo == MissingFolder ? dir.filePath("missing/folder/q.sav")
                                            : dir.filePath("q.sav");
    QAction* quit = nullptr;
    for (QAction* a : w.findChild<QMenu*>("fileMenu")->actions())
        if (a->text() == QLatin1String("&Quit")) quit = a;
    QVERIFY(quit);
    quit->trigger();

    QCOMPARE(questions, asked ? QStringList({"Vastrel: Save changes to the project before closing?"}) : QStringList());
    QCOMPARE(!w.isVisible(), closed);
    const bool wroteOnQuit = choice == int(prompts::SaveChoice::Save) && asked && saveTo == Writable;
    QCOMPARE(QFile::exists(dir.filePath("q.sav")), wroteOnQuit);
    const bool saveFailed = asked && choice == int(prompts::SaveChoice::Save) && saveTo == MissingFolder;
    QCOMPARE(int(user.warnings.size()), saveFailed ? 1 : 0);
    prompts::setSaveChoiceAnswerer({});
}

void TestFileCommands::openingAProjectOverUnsavedWorkAsks_data()
{
    QTest::addColumn<QString>("route");  // "open" File > Open project..., else an Examples entry
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<int>("choice");     // prompts::SaveChoice
    QTest::addColumn<bool>("saveWrites");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("replaced");
    const int save = int(prompts::SaveChoice::Save);
    const int discard = int(prompts::SaveChoice::Discard);
    const int cancel = int(prompts::SaveChoice::Cancel);
    QTest::newRow("open, nothing unsaved") << "open" << false << cancel << true << false << true;
    QTest::newRow("open, cancel keeps the work") << "open" << true << cancel << true << true << false;
    // The same through the real box: its Cancel button.
    QTest::newRow("open, the box's Cancel") << "open" << true << -1 << true << true << false;
    QTest::newRow("open, discard") << "open" << true << discard << true << true << true;
    QTest::newRow("open, save then open") << "open" << true << save << true << true << true;
    QTest::newRow("open, save not done keeps the work") << "open" << true << save << false << true << false;
    QTest::newRow("example project, cancel") << "lesson1Action" << true << cancel << true << true << false;
    QTest::newRow("example project, discard") << "lesson3Action" << true << discard << true << true << true;
    QTest::newRow("example project, nothing unsaved") << "lesson4Action" << false << cancel << true << false << true;
    // A data example is imported beside the work, which stays.
    QTest::newRow("example data file") << "lesson6Action" << true << cancel << true << false << false;
}

void TestFileCommands::openingAProjectOverUnsavedWorkAsks()
{
    QFETCH(QString, route);
    QFETCH(bool, unsaved);
    QFETCH(int, choice);
    QFETCH(bool, saveWrites);
    QFETCH(bool, asked);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    const QString other = dir.filePath("other.sav");
    User user;
    {
        MainWindow author;
        author.viewer->addObject("Other", smallCloud(), 0);
        user.answer = other;
        QVERIFY(author.saveProjectFile());
    }
    QStringList questions;
    if (choice >= 0) {
        prompts::setSaveChoiceAnswerer([&](const QString& title, const QString& text) {
            questions << title + ": " + text;
            return prompts::SaveChoice(choice);
        });
    } else {
        testdata::answerModal<QMessageBox>([&](QMessageBox* box) {
            questions << box->windowTitle() + ": " + box->text();
            box->button(QMessageBox::Cancel)->click();
        });
    }
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.viewer->addObject("Work", smallCloud(), 0);
    if (!unsaved) {
        user.answer = dir.filePath("work.sav");
        QVERIFY(w.saveProjectFile());
    }
    const QString savedWork = dir.filePath("saved-work.sav");
    // The save dialog's answer when the question is answered Save, then the open dialog's.
    QStringList answers{saveWrites ? savedWork : QString(), other};
    prompts::setFileAnswerer([&](prompts::FileDialogKind kind, const QString&, const QString&) {
        if (kind == prompts::FileDialogKind::Open) return answers.last();
        return answers.first();
    });
    if (route == QLatin1String("open"))
        w.loadProject();
    else
        w.findChild<QAction*>(route)->trigger();

    QCOMPARE(questions,
             asked ? QStringList({"Vastrel: Save changes to the project before opening another?"}) : QStringList());
    bool workKept = false;
    for (const SceneObject& o : w.viewer->scene().objects) workKept = workKept || o.name == QLatin1String("Work");
    QCOMPARE(workKept, !replaced);
    QCOMPARE(QFile::exists(savedWork), asked && choice == int(prompts::SaveChoice::Save) && saveWrites);
    if (replaced) QVERIFY(!w.hasUnsavedChanges());
    prompts::setSaveChoiceAnswerer({});
}

VASTREL_GL_TEST_MAIN(TestFileCommands)
#include "tst_file_commands.moc"
