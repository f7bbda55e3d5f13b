// VASTREL_UI_TEST: the tours in the real window, under xvfb-run: every tour to its end, the steps
// that wait for an operation moved on by doing it, the CSV dialog as host, progress, the hints
// switch and the first-run welcome.
#include "app/MainWindow.h"
#include "app/StartUp.h"
#include "app/UserPrompts.h"
#include "assist/HelpDialog.h"
#include "assist/TutorialController.h"
#include "assist/TutorialOverlay.h"
#include "commands/FitDialog.h"
#include "common/GlTestMain.h"
#include "common/IsolatedSettings.h"
#include "common/MenuAction.h"
#include "common/ModalAnswer.h"
#include "io/pointcloud/CsvImportDialog.h"
#include "viewer/GLViewer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QInputDialog>
#include <QListWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest/QtTest>

#include <memory>

class TestTutorialTours : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void helpTutorialMenu();
    void cardLanguageFollowsTheInterface_data();
    void cardLanguageFollowsTheInterface();
    void everyTourRunsToItsEndByNext_data();
    void everyTourRunsToItsEndByNext();
    void anchorsResolve_data();
    void anchorsResolve();
    void actionOnToolBarOrInMenus_data();
    void actionOnToolBarOrInMenus();
    void stepsMoveOnByTheOperation_data();
    void stepsMoveOnByTheOperation();
    void conditionsMatchOnlyTheWaitingStep_data();
    void conditionsMatchOnlyTheWaitingStep();
    void csvDialogHostsTheTour_data();
    void csvDialogHostsTheTour();
    void dialogGoingAwayLeavesTourUsable();
    void progressAndReset();
    void hintsSwitch();
    void detailsOpensTheGuideAtTheChapter();
    void stepLeftAlonePulsesOnce();
    void welcomeOnFirstRunOnly_data();
    void welcomeOnFirstRunOnly();
    void welcomeWaitsForModalDialog();
    void windowClosesDuringTour();

private:
    std::unique_ptr<MainWindow> w;
    QStringList warnings;
    void openWindow();
};

namespace {
// The entry of Help > Tutorial > Start tour... for a tour, found by the id it carries, in any
// interface language.
QAction* tourEntry(MainWindow* w, const QString& id)
{
    QMenu* tutorial = w->findChild<QMenu*>(QStringLiteral("helpMenu"))->actions().last()->menu();
    for (QAction* b : tutorial ? tutorial->actions() : QList<QAction*>())
        if (b->menu())
            for (QAction* entry : b->menu()->actions())
                if (entry->data().toString() == id) return entry;
    return nullptr;
}

QAction* tutorialEntry(MainWindow* w, const QString& text)
{
    QMenu* help = w->findChild<QMenu*>(QStringLiteral("helpMenu"));
    for (QAction* a : help->actions())
        if (a->menu() && a->text() == QLatin1String("Tutorial"))
            for (QAction* b : a->menu()->actions())
                if (b->text() == text) return b;
    return nullptr;
}

TutorialCard* cardOf(MainWindow* w) { return w->tutorial->overlay->card; }
TutorialShade* shadeOf(MainWindow* w) { return w->tutorial->overlay->shade; }
QString stepText(MainWindow* w) { return cardOf(w) ? cardOf(w)->stepLabel->text() : QString(); }
bool cardShown(MainWindow* w) { return cardOf(w) && cardOf(w)->isVisible(); }

QRect globalRect(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

QRect menuTitle(MainWindow* w, const char* menuName)
{
    QAction* title = w->findChild<QMenu*>(QLatin1String(menuName))->menuAction();
    const QRect r = w->menuBar()->actionGeometry(title);
    return QRect(w->menuBar()->mapToGlobal(r.topLeft()), r.size());
}

void answerInputs(int count)
{
    auto* timer = new QTimer(qApp);
    auto left = std::make_shared<int>(count);
    QObject::connect(timer, &QTimer::timeout, [timer, left]() {
        auto* d = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (d && d->isVisible()) {
            d->accept();
            if (--*left == 0) timer->deleteLater();
        }
    });
    timer->start(5);
}

// answerModal for a dialog class without a meta-object of its own.
void answerCsvDialog(std::function<void(CsvImportDialog*)> answer)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, answer]() {
        auto* dialog = dynamic_cast<CsvImportDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        answer(dialog);
    });
    timer->start(5);
}

// Answers the message boxes that come up while it lives; unlike answerModal it ends with the
// test that made it, so a box that never came cannot reach into a finished test.
class BoxWatcher {
public:
    explicit BoxWatcher(std::function<void(QMessageBox*)> answer)
    {
        QObject::connect(&timer, &QTimer::timeout, [answer]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            testdata::saveScreenshot(box, QStringLiteral("welcome"));
            answer(box);
        });
        timer.start(5);
    }

private:
    QTimer timer;
};

// Selects the object as a user does, in the Objects tree.
void selectInTree(MainWindow* w, const QString& name)
{
    w->viewer->selectObject(-1);
    for (QTreeWidgetItemIterator it(w->tree); *it; ++it)
        if ((*it)->text(0).contains(name)) {
            w->tree->setCurrentItem(*it);
            return;
        }
}
}  // namespace

void TestTutorialTours::initTestCase() { testdata::isolateSettings(); }

void TestTutorialTours::init()
{
    QSettings().clear();
    QSettings().setValue(QStringLiteral("ui/language"), QStringLiteral("en"));
    prompts::setWarningSink([this](const QString& title, const QString& text) { warnings << title + ": " + text; });
    warnings.clear();
}

void TestTutorialTours::cleanup()
{
    w.reset();
    installInterfaceLanguage(QStringLiteral("en"));
    prompts::setWarningSink({});
    prompts::setFileAnswerer({});
    prompts::setTutorialWelcomeAnswerer([] { return prompts::TutorialWelcomeAnswer{}; });
}

void TestTutorialTours::openWindow()
{
    w = std::make_unique<MainWindow>();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
}

void TestTutorialTours::helpTutorialMenu()
{
    QSettings().setValue(QStringLiteral("tutorial/enabled"), false);
    openWindow();
    QAction* hints = tutorialEntry(w.get(), QStringLiteral("Show hints"));
    QVERIFY(hints && hints->isCheckable());
    QCOMPARE(hints, w->showHintsAction);
    QVERIFY(!hints->isChecked());
    QStringList titles;
    for (const TutorialScenario& s : w->tutorial->scenarios) {
        QAction* entry = tourEntry(w.get(), s.id);
        QVERIFY(entry);
        titles << testdata::shownMenuText(entry->text());
    }
    QCOMPARE(titles, QStringList({"First run", "CSV/TXT import", "CAD import", "Fits", "Tolerances and GD&T",
                                  "Reports and export", "Instruments and measurements", "Automation and assistant",
                                  "Worked examples"}));
    QVERIFY(tutorialEntry(w.get(), QStringLiteral("Reset progress")));
    QMenu* help = w->findChild<QMenu*>(QStringLiteral("helpMenu"));
    QCOMPARE(help->actions().last()->text(), QStringLiteral("Tutorial"));
}

void TestTutorialTours::cardLanguageFollowsTheInterface_data()
{
    QTest::addColumn<QString>("stored");  // empty: never chosen
    QTest::addColumn<bool>("russianInterface");
    QTest::addColumn<QString>("tolerancesTour");
    QTest::newRow("never chosen, English window") << "" << false << "Tolerances and GD&T";
    QTest::newRow("never chosen, Russian window") << "" << true << "Допуски и GD&T";
    QTest::newRow("ru stored") << "ru" << true << "Допуски и GD&T";
    QTest::newRow("en stored") << "en" << false << "Tolerances and GD&T";
    // A stored choice is taken even when the window does not speak it yet (chosen, not restarted).
    QTest::newRow("ru stored, English window") << "ru" << false << "Допуски и GD&T";
}

void TestTutorialTours::cardLanguageFollowsTheInterface()
{
    QFETCH(QString, stored);
    QFETCH(bool, russianInterface);
    QFETCH(QString, tolerancesTour);
    if (stored.isEmpty())
        QSettings().remove(QStringLiteral("ui/language"));
    else
        QSettings().setValue(QStringLiteral("ui/language"), stored);
    installInterfaceLanguage(russianInterface ? QStringLiteral("ru") : QStringLiteral("en"));
    openWindow();
    QAction* tolerances = tourEntry(w.get(), QStringLiteral("tolerances"));
    QCOMPARE(testdata::shownMenuText(tolerances->text()), tolerancesTour);
    if (auto* tours = qobject_cast<QMenu*>(tolerances->parent())) {
        tours->popup(w->mapToGlobal(QPoint(200, 100)));
        QVERIFY(QTest::qWaitForWindowExposed(tours));
        testdata::saveScreenshot(tours, QStringLiteral("tours menu %1").arg(QTest::currentDataTag()));
        tours->hide();
    }
    w->tutorial->start(QStringLiteral("first-run"));
    QCOMPARE(cardOf(w.get())->titleLabel->text(), w->tutorial->scenarios.first().steps.first().title);
    const bool russianCards = tolerancesTour.startsWith(QStringLiteral("Допуски"));
    QCOMPARE(cardOf(w.get())->titleLabel->text(),
             russianCards ? QStringLiteral("Откройте данные") : QStringLiteral("Open data"));
    w->tutorial->next();
    w->tutorial->next();
    testdata::saveScreenshot(w.get(), QStringLiteral("language %1").arg(QTest::currentDataTag()));
}

void TestTutorialTours::everyTourRunsToItsEndByNext_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("steps");
    // Steps that point at what nothing in the window answers to: card centred, no shade.
    QTest::addColumn<QList<int>>("untargeted");
    QTest::newRow("first-run") << "first-run" << 7 << QList<int>{};
    QTest::newRow("csv-import") << "csv-import" << 5 << QList<int>{2, 3, 4, 5};
    QTest::newRow("cad-import") << "cad-import" << 4 << QList<int>{};
    QTest::newRow("fits") << "fits" << 3 << QList<int>{};
    QTest::newRow("tolerances") << "tolerances" << 4 << QList<int>{};
    QTest::newRow("reports") << "reports" << 4 << QList<int>{};
    QTest::newRow("instruments") << "instruments" << 4 << QList<int>{1, 4};
    QTest::newRow("automation") << "automation" << 4 << QList<int>{1, 2, 3};
    QTest::newRow("lessons") << "lessons" << 7 << QList<int>{};
}

void TestTutorialTours::everyTourRunsToItsEndByNext()
{
    QFETCH(QString, id);
    QFETCH(int, steps);
    QFETCH(QList<int>, untargeted);
    openWindow();
    QAction* entry = tourEntry(w.get(), id);
    QVERIFY(entry);
    entry->trigger();
    const TutorialScenario& scenario = w->tutorial->scenarios[w->tutorial->currentScenario];
    QCOMPARE(scenario.id, id);
    for (int step = 1; step <= steps; ++step) {
        QVERIFY(cardShown(w.get()));
        QCOMPARE(stepText(w.get()), QStringLiteral("Step %1 of %2").arg(step).arg(steps));
        const QString anchor = scenario.steps[step - 1].anchor;
        const bool targeted = !untargeted.contains(step);
        QVERIFY2(shadeOf(w.get())->isVisible() == targeted, qPrintable(anchor));
        const TutorialCard* card = cardOf(w.get());
        QVERIFY2(QRect(QPoint(0, 0), w->size()).contains(card->geometry()), qPrintable(anchor));
        // The outline is never under a dock or a bar: shade, then card, lie above every other child.
        const QObjectList& children = w->children();
        QCOMPARE(children.last(), static_cast<QObject*>(cardOf(w.get())));
        QCOMPARE(children.at(children.size() - 2), static_cast<QObject*>(shadeOf(w.get())));
        QCOMPARE(card->nextButton->text(), step < steps ? QStringLiteral("Next") : QStringLiteral("Finish"));
        testdata::saveScreenshot(w.get(), QStringLiteral("tour %1 %2 %3").arg(id).arg(step).arg(anchor));
        QTest::mouseClick(card->nextButton, Qt::LeftButton);
    }
    QCOMPARE(w->tutorial->currentScenario, -1);
    QVERIFY(!cardShown(w.get()));
    QVERIFY(!shadeOf(w.get())->isVisible());
    QVERIFY(!w->tutorial->timer.isActive());
    QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("Tutorial completed"));
    QCOMPARE(QSettings().value(QStringLiteral("tutorial/completed/%1").arg(id)).toBool(), true);
}

void TestTutorialTours::anchorsResolve_data()
{
    QTest::addColumn<QString>("anchor");
    QTest::addColumn<QString>("expected");
    QTest::newRow("entry of File") << "openAction" << "menu fileMenu";
    QTest::newRow("menu") << "constructMenu" << "menu constructMenu";
    QTest::newRow("submenu of Help") << "examplesMenu" << "menu helpMenu";
    QTest::newRow("entry two menus down") << "lesson6Action" << "menu helpMenu";
    QTest::newRow("entry of Instrument") << "measureAction" << "menu instrMenu";
    QTest::newRow("registered widget") << "tree" << "widget tree";
    QTest::newRow("dock") << "propsDock" << "widget propsDock";
    QTest::newRow("dock behind its tab") << "measDock" << "none";
    QTest::newRow("unregistered") << "opcuaAction" << "none";
    QTest::newRow("case differs") << "OpenAction" << "none";
    QTest::newRow("empty") << "" << "none";
}

void TestTutorialTours::anchorsResolve()
{
    QFETCH(QString, anchor);
    QFETCH(QString, expected);
    openWindow();
    QRect want;
    const QStringList parts = expected.split(QLatin1Char(' '));
    if (parts[0] == QLatin1String("menu")) want = menuTitle(w.get(), qPrintable(parts[1]));
    if (parts[0] == QLatin1String("widget")) {
        QWidget* widget = parts[1] == QLatin1String("tree") ? static_cast<QWidget*>(w->tree)
                                                            : w->findChild<QDockWidget*>(parts[1]);
        want = globalRect(widget);
    }
    QCOMPARE(w->tutorial->anchorRect(anchor), want);
}

void TestTutorialTours::actionOnToolBarOrInMenus_data()
{
    QTest::addColumn<int>("depth");  // menus between the entry and the menu bar; 0: on the tool bar
    QTest::addColumn<bool>("barShown");
    QTest::addColumn<QString>("expected");
    QTest::newRow("tool bar shown") << 0 << true << "button";
    QTest::newRow("tool bar hidden") << 0 << false << "menu";
    QTest::newRow("four menus") << 4 << true << "menu";
    QTest::newRow("five menus") << 5 << true << "none";
}

void TestTutorialTours::actionOnToolBarOrInMenus()
{
    QFETCH(int, depth);
    QFETCH(bool, barShown);
    QFETCH(QString, expected);
    openWindow();
    auto* bar = w->findChild<QToolBar*>(QStringLiteral("toolsBar"));
    QAction* action = w->findChild<QAction*>(QStringLiteral("openAction"));
    QMenu* top = w->findChild<QMenu*>(QStringLiteral("fileMenu"));
    if (depth == 0) {
        bar->addAction(action);
        bar->setVisible(barShown);
    } else {
        top = w->menuBar()->addMenu(QStringLiteral("Deep"));
        QMenu* menu = top;
        for (int level = 1; level < depth; ++level) menu = menu->addMenu(QStringLiteral("Level %1").arg(level));
        action = menu->addAction(QStringLiteral("Entry"));
        w->tutorial->registerAction(QStringLiteral("openAction"), action);
    }
    QTRY_COMPARE(bar->isVisible(), barShown);
    QRect want;
    if (expected == QLatin1String("button")) {
        const QRect r = bar->actionGeometry(action);
        want = QRect(bar->mapToGlobal(r.topLeft()), r.size());
    } else if (expected == QLatin1String("menu")) {
        const QRect r = w->menuBar()->actionGeometry(top->menuAction());
        want = QRect(w->menuBar()->mapToGlobal(r.topLeft()), r.size());
    }
    QVERIFY(expected == QLatin1String("none") || !want.isEmpty());
    QCOMPARE(w->tutorial->anchorRect(QStringLiteral("openAction")), want);
}

void TestTutorialTours::stepsMoveOnByTheOperation_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("first-run") << "first-run";
    QTest::newRow("cad-import") << "cad-import";
    QTest::newRow("fits") << "fits";
    QTest::newRow("tolerances") << "tolerances";
    QTest::newRow("reports") << "reports";
    QTest::newRow("instruments") << "instruments";
}

// Each step that waits for an operation is passed by doing it; the others by Next.
void TestTutorialTours::stepsMoveOnByTheOperation()
{
    QFETCH(QString, id);
    openWindow();
    QString exportedTo;
    const auto run = [this, &exportedTo](const QString& condition) {
        if (condition == QLatin1String("file-opened")) {
            // A project for the tours about models, a data file for the first run.
            if (w->viewer->scene().objects.isEmpty() && w->tutorial->scenarios[w->tutorial->currentScenario].id ==
                                                            QLatin1String("cad-import"))
                w->openExample(QStringLiteral(":/demo/lesson_01_plate.sav"));
            else
                w->openExample(QStringLiteral(":/demo/boss_outliers.xyz"));
        } else if (condition == QLatin1String("object-selected")) {
            selectInTree(w.get(), QString::fromUtf8(w->viewer->scene().objects.first().name.toUtf8()));
        } else if (condition == QLatin1String("fit-created")) {
            w->viewer->selectObject(w->viewer->scene().objects.first().id);
            testdata::answerModal<FitDialog>([](FitDialog* d) { d->accept(); });
            w->fitPlane();
        } else if (condition == QLatin1String("tolerance-set")) {
            answerInputs(2);
            w->setTolerance();
        } else if (condition == QLatin1String("report-exported")) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("report.html"));
            prompts::setFileAnswerer([path](prompts::FileDialogKind, const QString&, const QString&) { return path; });
            w->findChild<QAction*>(QStringLiteral("reportAction"))->trigger();
            prompts::setFileAnswerer({});
            QVERIFY(QFileInfo::exists(path));
            exportedTo = path;
        }
    };
    if (id != QLatin1String("cad-import")) w->openExample(QStringLiteral(":/demo/boss_outliers.xyz"));
    QTest::qWait(300);  // conditions raised by the set-up are gone
    w->tutorial->start(id);
    const TutorialScenario scenario = w->tutorial->scenarios[w->tutorial->currentScenario];
    for (int step = 0; step < scenario.steps.size(); ++step) {
        QCOMPARE(w->tutorial->currentStep, step);
        const QString condition = scenario.steps[step].condition;
        if (condition.isEmpty() || condition == QLatin1String("instrument-connected")) {
            QTest::mouseClick(cardOf(w.get())->nextButton, Qt::LeftButton);
            continue;
        }
        run(condition);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        // Not at once: the step moves on 250 ms after the operation.
        QCOMPARE(w->tutorial->currentStep, step);
        QTRY_VERIFY2_WITH_TIMEOUT(w->tutorial->currentScenario < 0 || w->tutorial->currentStep == step + 1,
                                  qPrintable(condition), 2000);
    }
    QCOMPARE(w->tutorial->currentScenario, -1);
    QCOMPARE(QSettings().value(QStringLiteral("tutorial/completed/%1").arg(id)).toBool(), true);
    // A tour ended by the export still says where the report went.
    if (scenario.steps.last().condition == QLatin1String("report-exported")) {
        const QString status = w->statusBar()->currentMessage();
        QCOMPARE(status, QStringLiteral("Tutorial completed. Report exported: ") + exportedTo);
        QTest::qWait(4500);  // past the tour's own 4 s
        QCOMPARE(w->statusBar()->currentMessage(), status);
        testdata::saveScreenshot(w.get(), QStringLiteral("tour %1 ended").arg(id));
    }
}

void TestTutorialTours::conditionsMatchOnlyTheWaitingStep_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("atStep");
    QTest::addColumn<QStringList>("raised");  // "next" presses the card's Next button
    QTest::addColumn<int>("stepAfter");       // -1: the tour has ended
    QTest::newRow("awaited") << "first-run" << 0 << QStringList{"file-opened"} << 1;
    QTest::newRow("case differs") << "first-run" << 0 << QStringList{"File-opened"} << 0;
    QTest::newRow("another step's condition") << "first-run" << 0 << QStringList{"object-selected"} << 0;
    QTest::newRow("step without condition") << "first-run" << 1 << QStringList{"file-opened"} << 1;
    QTest::newRow("twice within 250 ms") << "first-run" << 0 << QStringList{"file-opened", "file-opened"} << 1;
    QTest::newRow("Next within 250 ms") << "first-run" << 0 << QStringList{"file-opened", "next"} << 1;
    QTest::newRow("last step finishes") << "first-run" << 6 << QStringList{"report-exported"} << -1;
    QTest::newRow("never connected instrument") << "instruments" << 0 << QStringList{"instrument-connected"} << 1;
}

void TestTutorialTours::conditionsMatchOnlyTheWaitingStep()
{
    QFETCH(QString, id);
    QFETCH(int, atStep);
    QFETCH(QStringList, raised);
    QFETCH(int, stepAfter);
    openWindow();
    w->notifyTutorial(QStringLiteral("file-opened"));  // no tour: nothing pending
    w->tutorial->start(id);
    for (int i = 0; i < atStep; ++i) w->tutorial->next();
    for (const QString& r : raised) {
        if (r == QLatin1String("next"))
            QTest::mouseClick(cardOf(w.get())->nextButton, Qt::LeftButton);
        else
            w->notifyTutorial(r);
    }
    QTest::qWait(400);
    QCOMPARE(stepAfter < 0 ? -1 : w->tutorial->currentStep, stepAfter);
    QCOMPARE(w->tutorial->currentScenario < 0, stepAfter < 0);
}

void TestTutorialTours::csvDialogHostsTheTour_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("csv-import") << "csv-import";
    QTest::newRow("first-run") << "first-run";
}

// The CSV/TXT import dialog takes the tour while it is open: its own widgets are outlined, and
// a step pointing at the main window shows its card in the dialog, centred, over no shade.
void TestTutorialTours::csvDialogHostsTheTour()
{
    QFETCH(QString, id);
    openWindow();
    w->tutorial->start(id);
    struct Seen {
        QString step;
        bool shade = false;
        bool inHost = false;
        bool details = false;
        QRect hole;
        QRect anchor;
    };
    QList<Seen> seen;
    const bool csvTour = id == QLatin1String("csv-import");
    answerCsvDialog([this, &seen, csvTour](CsvImportDialog* dialog) {
        const auto look = [this, &seen, dialog](const char* anchorName) {
            Seen s;
            s.step = stepText(w.get());
            TutorialOverlay* overlay = w->tutorial->overlay;
            s.shade = overlay->shade && overlay->shade->isVisible() && overlay->shade->parentWidget() == dialog;
            s.inHost = overlay->card && overlay->card->parentWidget() == dialog && overlay->card->isVisible() &&
                       dialog->rect().contains(overlay->card->geometry());
            s.details = overlay->card && overlay->card->detailsButton->isVisible();
            s.hole = overlay->target;
            if (QWidget* a = anchorName ? dialog->findChild<QWidget*>(QLatin1String(anchorName)) : nullptr)
                s.anchor = globalRect(a);
            seen << s;
            testdata::saveScreenshot(dialog, QStringLiteral("csv %1 %2").arg(seen.size()).arg(s.step));
        };
        QTest::qWait(50);
        look(nullptr);  // the step that was shown when the dialog opened
        if (csvTour) {
            QTest::qWait(300);  // the awaited "csv-dialog-opened" moves the tour on inside the dialog
            for (const char* name : {"csvDelimiter", "csvHeader", "csvX", "csvButtons"}) {
                look(name);
                if (qstrcmp(name, "csvButtons") != 0)
                    QTest::mouseClick(w->tutorial->overlay->card->nextButton, Qt::LeftButton);
            }
        }
        dialog->accept();
    });
    w->openPath(QStringLiteral(":/demo/part_semicolon.csv"));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen[0].step, QStringLiteral("Step 1 of %1").arg(csvTour ? 5 : 7));
    QVERIFY2(!seen[0].shade, "no shade over the dialog for a step outside it");
    QVERIFY(seen[0].inHost);
    for (const Seen& s : seen) QVERIFY2(!s.details, "the guide cannot be used while the dialog runs");
    if (csvTour) {
        QCOMPARE(seen.size(), 5);
        for (int i = 1; i < 5; ++i) {
            QCOMPARE(seen[i].step, QStringLiteral("Step %1 of 5").arg(i + 1));
            QVERIFY(seen[i].shade);
            QVERIFY(seen[i].inHost);
            QCOMPARE(seen[i].hole, seen[i].anchor);
        }
    }
    // Back on the main window: the dialog's buttons are gone, so the card stands centred.
    TutorialOverlay* overlay = w->tutorial->overlay;
    QCOMPARE(overlay->host.data(), static_cast<QWidget*>(w.get()));
    if (csvTour) {
        QCOMPARE(stepText(w.get()), QStringLiteral("Step 5 of 5"));
        QVERIFY(!overlay->shade->isVisible());
        QVERIFY(cardShown(w.get()));
        QVERIFY(cardOf(w.get())->detailsButton->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(w->tutorial->currentScenario, -1, 2000);  // "csv-imported"
        QCOMPARE(QSettings().value(QStringLiteral("tutorial/completed/csv-import")).toBool(), true);
    } else {
        // The first run waits for "file-opened", which the import raises once the object is added.
        QTRY_COMPARE_WITH_TIMEOUT(w->tutorial->currentStep, 1, 2000);
        QCOMPARE(w->tutorial->currentScenario, 0);
    }
}

void TestTutorialTours::dialogGoingAwayLeavesTourUsable()
{
    openWindow();
    w->tutorial->start(QStringLiteral("csv-import"));
    answerCsvDialog([this](CsvImportDialog* dialog) {
        QTest::qWait(350);
        // Skipped while the dialog hosts it: the overlay stays there, hidden, and goes with it.
        QTest::mouseClick(w->tutorial->overlay->card->skipButton, Qt::LeftButton);
        dialog->reject();
    });
    w->openPath(QStringLiteral(":/demo/part_semicolon.csv"));
    QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("Import cancelled"));
    QCOMPARE(w->tutorial->currentScenario, -1);
    w->tutorial->start(QStringLiteral("fits"));
    QCOMPARE(w->tutorial->overlay->host.data(), static_cast<QWidget*>(w.get()));
    QVERIFY(cardShown(w.get()));
    QCOMPARE(cardOf(w.get())->parentWidget(), static_cast<QWidget*>(w.get()));
    QVERIFY(shadeOf(w.get())->isVisible());
}

void TestTutorialTours::progressAndReset()
{
    openWindow();
    QSettings().setValue(QStringLiteral("tutorial/welcomed"), true);
    for (const char* id : {"fits", "reports"}) {
        w->tutorial->start(QLatin1String(id));
        while (w->tutorial->currentScenario >= 0) w->tutorial->next();
    }
    w->tutorial->start(QStringLiteral("lessons"));
    w->tutorial->skip();  // skipped: no mark
    QSettings settings;
    settings.beginGroup(QStringLiteral("tutorial/completed"));
    QCOMPARE(settings.childKeys(), QStringList({"fits", "reports"}));
    settings.endGroup();

    w->tutorial->start(QStringLiteral("tolerances"));
    w->tutorial->next();
    tutorialEntry(w.get(), QStringLiteral("Reset progress"))->trigger();
    QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("Tutorial progress reset"));
    settings.sync();
    settings.beginGroup(QStringLiteral("tutorial/completed"));
    QVERIFY(settings.childKeys().isEmpty());
    settings.endGroup();
    QVERIFY(settings.value(QStringLiteral("tutorial/welcomed")).toBool());
    QCOMPARE(w->tutorial->currentStep, 1);  // the tour goes on
    QVERIFY(cardShown(w.get()));
}

void TestTutorialTours::hintsSwitch()
{
    openWindow();
    QSignalSpy changed(w->tutorial, &TutorialController::enabledChanged);
    w->tutorial->start(QStringLiteral("fits"));
    QTest::mouseClick(cardOf(w.get())->disableButton, Qt::LeftButton);
    QCOMPARE(changed.size(), 1);
    QVERIFY(!w->tutorial->enabled);
    QVERIFY(!w->showHintsAction->isChecked());
    QVERIFY(!cardShown(w.get()));
    QCOMPARE(w->tutorial->currentScenario, -1);
    QVERIFY(!QSettings().value(QStringLiteral("tutorial/completed/fits")).isValid());
    QCOMPARE(QSettings().value(QStringLiteral("tutorial/enabled")).toBool(), false);
    // Notified conditions and Next do nothing without a tour.
    w->notifyTutorial(QStringLiteral("fit-created"));
    w->tutorial->next();
    w->tutorial->back();

    // Starting an unknown tour still switches the hints on.
    w->tutorial->start(QStringLiteral("no-such-tour"));
    QCOMPARE(w->statusBar()->currentMessage(), QStringLiteral("Tutorial scenario not found"));
    QVERIFY(w->showHintsAction->isChecked());
    QCOMPARE(changed.size(), 2);
    QVERIFY(!cardShown(w.get()));

    w->tutorial->start(QStringLiteral("fits"));
    w->showHintsAction->trigger();  // unchecked from the menu
    QCOMPARE(changed.size(), 3);
    QVERIFY(!w->tutorial->enabled);
    QVERIFY(!cardShown(w.get()));
    w->showHintsAction->trigger();  // on again: nothing resumes
    QVERIFY(w->tutorial->enabled);
    QVERIFY(!cardShown(w.get()));
    QCOMPARE(w->tutorial->currentScenario, -1);
    // Back on the first step does nothing.
    w->tutorial->start(QStringLiteral("fits"));
    w->tutorial->back();
    QCOMPARE(w->tutorial->currentStep, 0);
}

void TestTutorialTours::detailsOpensTheGuideAtTheChapter()
{
    openWindow();
    w->tutorial->start(QStringLiteral("reports"));
    QVERIFY(cardOf(w.get())->detailsButton->isVisible());
    QTest::mouseClick(cardOf(w.get())->detailsButton, Qt::LeftButton);
    HelpDialog* guide = w->helpDialog;
    QVERIFY(guide && guide->isVisible());
    const int row = guide->chapterList->currentRow();
    QVERIFY(row >= 0 && row < guide->chapters.size());
    QVERIFY2(guide->chapters[row].second.endsWith(QLatin1String("07-reports.md")),
             qPrintable(guide->chapters[row].second));
    // The same guide again, now at the next step's chapter.
    w->tutorial->start(QStringLiteral("instruments"));
    QTest::mouseClick(cardOf(w.get())->detailsButton, Qt::LeftButton);
    QCOMPARE(w->helpDialog, guide);
    QVERIFY(guide->chapters[guide->chapterList->currentRow()].second.endsWith(QLatin1String("05-instruments.md")));
    testdata::saveScreenshot(guide, QStringLiteral("details guide"));
}

void TestTutorialTours::stepLeftAlonePulsesOnce()
{
    openWindow();
    w->tutorial->start(QStringLiteral("fits"));
    QTest::qWait(3000);
    w->tutorial->next();  // restarts the 12 s
    QTRY_VERIFY(shadeOf(w.get())->isVisible());
    QTest::qWait(11300);
    QVERIFY(!shadeOf(w.get())->pulseTimer.isActive());
    QTRY_VERIFY_WITH_TIMEOUT(shadeOf(w.get())->pulseTimer.isActive(), 1500);
    QVERIFY(!w->tutorial->timer.isActive());  // once only
    w->tutorial->skip();
    QVERIFY(!w->tutorial->timer.isActive());
}

void TestTutorialTours::welcomeOnFirstRunOnly_data()
{
    QTest::addColumn<bool>("enabledBefore");
    QTest::addColumn<bool>("welcomedBefore");
    QTest::addColumn<QString>("button");   // clicked in the box; empty: no box expected
    QTest::addColumn<bool>("clearCheck");  // the user clears "Tutorial enabled"
    QTest::addColumn<bool>("tourStarts");
    QTest::addColumn<bool>("enabledAfter");
    QTest::newRow("start tour") << true << false << "Start tour" << false << true << true;
    QTest::newRow("later") << true << false << "Later" << false << false << true;
    QTest::newRow("start with hints cleared") << true << false << "Start tour" << true << false << false;
    QTest::newRow("already welcomed") << true << true << "" << false << false << true;
    QTest::newRow("hints off") << false << false << "" << false << false << false;
}

void TestTutorialTours::welcomeOnFirstRunOnly()
{
    QFETCH(bool, enabledBefore);
    QFETCH(bool, welcomedBefore);
    QFETCH(QString, button);
    QFETCH(bool, clearCheck);
    QFETCH(bool, tourStarts);
    QFETCH(bool, enabledAfter);
    QSettings().setValue(QStringLiteral("tutorial/enabled"), enabledBefore);
    if (welcomedBefore) QSettings().setValue(QStringLiteral("tutorial/welcomed"), true);
    prompts::setTutorialWelcomeAnswerer({});  // the real box
    QElapsedTimer clock;
    clock.start();
    qint64 shownAt = -1;
    QStringList texts;
    BoxWatcher first([&](QMessageBox* box) {
        shownAt = clock.elapsed();
        texts << box->windowTitle() << box->text() << box->checkBox()->text()
              << QString::number(box->checkBox()->isChecked());
        for (QAbstractButton* b : box->buttons()) texts << b->text();
        if (clearCheck) box->checkBox()->setChecked(false);
        for (QAbstractButton* b : box->buttons())
            if (b->text() == button) b->click();
    });
    openWindow();
    QTest::qWait(3200);
    if (button.isEmpty()) {
        QCOMPARE(shownAt, qint64(-1));
        QCOMPARE(QSettings().value(QStringLiteral("tutorial/welcomed"), false).toBool(), welcomedBefore);
        QCOMPARE(w->tutorial->enabled, enabledAfter);
        return;
    }
    // 2500 ms on a coarse timer, which may fire up to 5 % early.
    QVERIFY2(shownAt >= 2300 && shownAt < 3200, qPrintable(QString::number(shownAt)));
    QCOMPARE(texts, QStringList({"Tutorial",
                                 "<b>Tutorial is enabled</b><br>Short hints will show what to click and why. You "
                                 "can turn them off at any time in Help → Tutorial.",
                                 "Tutorial enabled", "1", "Start tour", "Later"}));
    QCOMPARE(w->tutorial->currentScenario >= 0, tourStarts);
    if (tourStarts) QCOMPARE(w->tutorial->scenarios[w->tutorial->currentScenario].id, QStringLiteral("first-run"));
    QCOMPARE(w->tutorial->enabled, enabledAfter);
    QCOMPARE(w->showHintsAction->isChecked(), enabledAfter);
    QVERIFY(QSettings().value(QStringLiteral("tutorial/welcomed")).toBool());

    // The next start asks no more.
    w.reset();
    shownAt = -1;
    BoxWatcher second([&](QMessageBox* box) {
        shownAt = clock.elapsed();
        box->reject();
    });
    openWindow();
    QTest::qWait(3000);
    QCOMPARE(shownAt, qint64(-1));
}

void TestTutorialTours::welcomeWaitsForModalDialog()
{
    prompts::setTutorialWelcomeAnswerer({});
    openWindow();
    QElapsedTimer clock;
    qint64 shownAt = -1;
    BoxWatcher watcher([&](QMessageBox* box) {
        shownAt = clock.elapsed();
        box->reject();
    });
    // A dialog of the user's is open when the welcome is due, and closes 2 s later.
    QTimer::singleShot(2000, w.get(), [this, &clock]() {
        QDialog dialog(w.get());
        QTimer::singleShot(2000, &dialog, &QDialog::accept);
        dialog.exec();
        clock.start();
    });
    QTRY_VERIFY_WITH_TIMEOUT(shownAt >= 0, 8000);
    QVERIFY2(shownAt <= 1100, qPrintable(QString::number(shownAt)));
}

void TestTutorialTours::windowClosesDuringTour()
{
    openWindow();
    w->tutorial->start(QStringLiteral("first-run"));
    w->notifyTutorial(QStringLiteral("file-opened"));  // its 250 ms still pending
    w->close();
    w.reset();
    QTest::qWait(400);
}

VASTREL_GL_TEST_MAIN(TestTutorialTours)
#include "tst_tutorial_tours.moc"
