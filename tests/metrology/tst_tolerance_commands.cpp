// VASTREL_UI_TEST: the tolerance commands through the real window and its OpenGL view; the input
// dialogs are answered from a timer.
#include "common/GlTestMain.h"
#include "common/IsolatedSettings.h"
#include "app/MainWindow.h"
#include "metrology/ToleranceController.h"
#include "viewer/GLViewer.h"
#include "viewer/PointColoring.h"
#include "viewer/GpuObject.h"
#include "viewer/SceneDocument.h"
#include "viewer/ViewerSceneController.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QSurfaceFormat>
#include <QTimer>
#include <QtTest/QtTest>
#include <cmath>
#include <memory>
#include <vector>

namespace {

struct Answer {
    double value;  // NaN: leave what the dialog offers
    bool accept;
};

struct Offered {
    QString title, label;
    double value;
    int decimals;
};

// Answers the next input dialogs in turn and records what each one offered.
class InputAnswerer {
public:
    explicit InputAnswerer(std::vector<Answer> list) : answers(std::move(list))
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this]() {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || next >= answers.size()) return;
            offered.push_back(
                {dialog->windowTitle(), dialog->labelText(), dialog->doubleValue(), dialog->doubleDecimals()});
            const Answer a = answers[next++];
            if (!std::isnan(a.value)) dialog->setDoubleValue(a.value);
            if (a.accept) dialog->accept();
            else dialog->reject();
        });
        timer.start();
    }

    std::vector<Answer> answers;
    std::vector<Offered> offered;
    std::size_t next = 0;
    QTimer timer;
};

// The first colour the GPU copy holds for the object, as its three bytes.
QVector3D gpuColour(GLViewer* viewer, std::int32_t id)
{
    std::uint8_t rgb[4] = {0, 0, 0, 0};
    bool read = false;
    viewer->makeCurrent();
    if (GpuObject* gpu = viewer->findGpuObject(id)) {
        gpu->colorBuffer.bind();
        read = gpu->colorBuffer.read(0, rgb, sizeof rgb);
        gpu->colorBuffer.release();
    }
    viewer->doneCurrent();
    if (!read) return QVector3D(-1, -1, -1);
    return QVector3D(rgb[0], rgb[1], rgb[2]);
}

const QVector3D kPass(colorByte(0.2f), colorByte(0.9f), colorByte(0.3f));
const QVector3D kFail(colorByte(1.0f), colorByte(0.25f), colorByte(0.25f));

std::int32_t addCloud(MainWindow& w, double measured)
{
    PointCloud c;
    c.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    c.colors = {10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30};
    c.updateBounds();
    const std::int32_t id = w.viewer->addObject("part", std::move(c), 0);
    w.viewer->setObjectMeasured(id, measured);
    return id;
}

}  // namespace

class TestToleranceCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { QSettings().clear(); }
    void menuEntries();
    void passRuleAtItsEdges_data();
    void passRuleAtItsEdges();
    void offersStoredValuesAndCancelKeepsThem();
    void decimalsFollowTheSceneUnit_data();
    void decimalsFollowTheSceneUnit();
    void noSelection();
    void clearThenUndo();
    void calculatorApplyStep();
};

void TestToleranceCommands::initTestCase()
{
    testdata::isolateSettings();
}

void TestToleranceCommands::menuEntries()
{
    MainWindow w;
    QMenu* menu = w.menuBar()->findChild<QMenu*>("tolMenu");
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("&Tolerance"));
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    QCOMPARE(texts, (QStringList{"Set tolerance on selected...", "ISO 286 fit...", "Keyway (DIN 6885)...",
                                 "Metric thread (ISO 965)...", "GD&&T check...", "Clear tolerance", "",
                                 "Uncertainty budget...", "Clear uncertainty", "Uncertainty journal..."}));
    QCOMPARE(menu->actions().first()->objectName(), QStringLiteral("setToleranceAction"));
    QCOMPARE(menu->actions().at(1)->objectName(), QStringLiteral("isoToleranceAction"));
    QCOMPARE(menu->actions().at(4)->objectName(), QStringLiteral("gdtAction"));
    // The doubled ampersand shows as one, not as a mnemonic that swallows it.
    QCOMPARE(menu->actions().at(4)->iconText(), QStringLiteral("GD&T check"));
    menu->actions().first()->trigger();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Select an object first"));
}

void TestToleranceCommands::passRuleAtItsEdges_data()
{
    QTest::addColumn<double>("measured");
    QTest::addColumn<bool>("pass");
    QTest::addColumn<QString>("message");
    QTest::newRow("upper edge inside") << 1.0 + 0.5e-9 << true << "Tolerance: PASS (measured 1.0000)";
    QTest::newRow("upper edge outside") << 1.0 + 2e-9 << false << "Tolerance: FAIL (measured 1.0000)";
    QTest::newRow("lower edge inside") << -1.0 - 0.5e-9 << true << "Tolerance: PASS (measured -1.0000)";
    QTest::newRow("lower edge outside") << -1.0 - 2e-9 << false << "Tolerance: FAIL (measured -1.0000)";
    QTest::newRow("far off") << 3.25 << false << "Tolerance: FAIL (measured 3.2500)";
}

void TestToleranceCommands::passRuleAtItsEdges()
{
    QFETCH(double, measured);
    QFETCH(bool, pass);
    QFETCH(QString, message);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const std::int32_t id = addCloud(w, measured);
    const int undoBefore = w.viewer->document.undoStack.size();
    InputAnswerer answers({{0.0, true}, {1.0, true}});
    w.setTolerance();
    QCOMPARE(answers.next, std::size_t(2));
    const SceneObject* obj = w.viewer->scene().findObject(id);
    QVERIFY(obj->tol.has);
    QCOMPARE(obj->tol.nominal, 0.0);
    QCOMPARE(obj->tol.plus, 1.0);
    QCOMPARE(obj->tol.minus, 1.0);
    QCOMPARE(w.viewer->document.undoStack.size(), undoBefore + 1);
    QCOMPARE(w.statusBar()->currentMessage(), message);
    QCOMPARE(w.toleranceLabel->text(), QString::fromUtf8("\u00B1 1.0000"));
    QCOMPARE(w.resultLabel->text(), pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
    if (!w.viewer->openGlUnavailable()) QCOMPARE(gpuColour(w.viewer, id), pass ? kPass : kFail);
}

void TestToleranceCommands::offersStoredValuesAndCancelKeepsThem()
{
    MainWindow w;
    const std::int32_t id = addCloud(w, 2.5);
    {
        InputAnswerer answers({{2.0, true}, {0.1, true}});
        w.setTolerance();
        QCOMPARE(answers.offered.size(), std::size_t(2));
        QCOMPARE(answers.offered[0].title, QStringLiteral("Tolerance"));
        QCOMPARE(answers.offered[0].label, QStringLiteral("Nominal value:"));
        QCOMPARE(answers.offered[0].value, 2.5);  // the measured value
        QCOMPARE(answers.offered[1].label, QStringLiteral("Tolerance (+/-):"));
        QCOMPARE(answers.offered[1].value, 0.05);
    }
    {
        // The stored nominal and plus are offered; cancelling the second question drops the first.
        InputAnswerer answers({{7.0, true}, {3.0, false}});
        w.statusBar()->showMessage("before");
        w.setTolerance();
        QCOMPARE(answers.offered[0].value, 2.0);
        QCOMPARE(answers.offered[1].value, 0.1);
    }
    const Tolerance& tol = w.viewer->scene().findObject(id)->tol;
    QCOMPARE(tol.nominal, 2.0);
    QCOMPARE(tol.plus, 0.1);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("before"));
}

void TestToleranceCommands::decimalsFollowTheSceneUnit_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("nominal");  // a stored ±13 µm tolerance in that unit
    QTest::addColumn<double>("plus");
    QTest::addColumn<double>("typedPlus");  // what a user types at those decimals
    QTest::newRow("m") << "m" << 9 << 0.0254123456789 << 13e-6 << 0.000012345;
    QTest::newRow("mm") << "mm" << 4 << 25.4123456789 << 0.013 << 0.0123;
    QTest::newRow("um") << "um" << 1 << 25412.3456789 << 13.0 << 12.3;
    QTest::newRow("in") << "in" << 7 << 1.000486050350 << 13e-6 / 0.0254 << 0.0004861;
    QTest::newRow("ft") << "ft" << 8 << 0.083373837529 << 13e-6 / 0.3048 << 0.00004001;
}

void TestToleranceCommands::decimalsFollowTheSceneUnit()
{
    QFETCH(QString, unit);
    QFETCH(int, decimals);
    QFETCH(double, nominal);
    QFETCH(double, plus);
    QFETCH(double, typedPlus);
    QSettings().setValue("ui/units", unit);
    MainWindow w;
    const std::int32_t id = addCloud(w, nominal);
    Tolerance tol;
    tol.has = true;
    tol.nominal = nominal;
    tol.plus = tol.minus = plus;
    w.viewer->setObjectTolerance(id, tol);
    {
        // Confirmed as offered, the stored values come back exactly, finer digits included.
        InputAnswerer answers({{std::nan(""), true}, {std::nan(""), true}});
        w.setTolerance();
        QCOMPARE(answers.offered.size(), std::size_t(2));
        QCOMPARE(answers.offered[0].decimals, decimals);
        QCOMPARE(answers.offered[1].decimals, decimals);
        QVERIFY(answers.offered[1].value > 0.0);  // never shown as 0
        const Tolerance& kept = w.viewer->scene().findObject(id)->tol;
        QCOMPARE(kept.nominal, nominal);
        QCOMPARE(kept.plus, plus);
        QCOMPARE(kept.minus, plus);
    }
    {
        InputAnswerer answers({{std::nan(""), true}, {typedPlus, true}});
        w.setTolerance();
        const Tolerance& typed = w.viewer->scene().findObject(id)->tol;
        QCOMPARE(typed.nominal, nominal);
        QCOMPARE(typed.plus, typedPlus);
    }
}

void TestToleranceCommands::noSelection()
{
    MainWindow w;
    addCloud(w, 1.0);
    w.viewer->selectObject(-1);
    const int undoBefore = w.viewer->document.undoStack.size();
    w.clearTolerance();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Select an object first"));
    QCOMPARE(w.viewer->document.undoStack.size(), undoBefore);
}

void TestToleranceCommands::clearThenUndo()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const std::int32_t id = addCloud(w, 5.0);
    Tolerance tol;
    tol.has = true;
    tol.nominal = 5.0;
    tol.plus = tol.minus = 0.5;
    w.viewer->setObjectTolerance(id, tol);
    const bool gl = !w.viewer->openGlUnavailable();
    if (gl) QCOMPARE(gpuColour(w.viewer, id), kPass);

    w.statusBar()->showMessage("before");
    w.clearTolerance();
    QVERIFY(!w.viewer->scene().findObject(id)->tol.has);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("before"));
    QCOMPARE(w.toleranceLabel->text(), QStringLiteral("-"));
    if (gl) QCOMPARE(gpuColour(w.viewer, id), QVector3D(10, 20, 30));

    w.viewer->sceneController->undo();
    QVERIFY(w.viewer->scene().findObject(id)->tol.has);
    QCOMPARE(w.viewer->scene().findObject(id)->tol.plus, 0.5);
    if (gl) QCOMPARE(gpuColour(w.viewer, id), kPass);
}

void TestToleranceCommands::calculatorApplyStep()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const std::int32_t id = addCloud(w, 0.5);
    const int undoBefore = w.viewer->document.undoStack.size();
    const int auditBefore = w.viewer->scene().auditLog.size();
    Tolerance tol;
    tol.nominal = 0.0;
    tol.plus = tol.minus = 0.01;
    const double measured = 0.004;
    const QString details = QStringLiteral("form check");
    w.toleranceController->applyCalculatedTolerance(id, tol, "GD&T tolerance", "GD&T tolerance applied", &measured,
                                                    &details);
    const SceneObject* obj = w.viewer->scene().findObject(id);
    QVERIFY(obj->tol.has);
    QCOMPARE(obj->measured, measured);
    QCOMPARE(obj->details, details);
    QCOMPARE(w.detailsLabel->text(), details);
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("GD&T tolerance applied"));
    QCOMPARE(w.viewer->scene().auditLog.size(), auditBefore + 1);
    QCOMPARE(w.viewer->scene().auditLog.last().operation, QStringLiteral("GD&T tolerance"));
    QCOMPARE(w.viewer->scene().auditLog.last().details, QStringLiteral("object %1").arg(id));
    // Coloured by the new measured value against the new tolerance...
    if (!w.viewer->openGlUnavailable()) QCOMPARE(gpuColour(w.viewer, id), kPass);
    // ...in one undo step whose snapshot holds the object as it was.
    QCOMPARE(w.viewer->document.undoStack.size(), undoBefore + 1);
    // An unknown id changes nothing.
    w.toleranceController->applyCalculatedTolerance(9999, tol, "x", "y");
    QCOMPARE(w.viewer->scene().auditLog.size(), auditBefore + 1);
    QCOMPARE(w.viewer->document.undoStack.size(), undoBefore + 1);
    w.viewer->sceneController->undo();
    QCOMPARE(w.viewer->scene().findObject(id)->measured, 0.5);
    QVERIFY(!w.viewer->scene().findObject(id)->tol.has);
}

VASTREL_GL_TEST_MAIN(TestToleranceCommands)
#include "tst_tolerance_commands.moc"
