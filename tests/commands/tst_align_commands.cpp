// VASTREL_UI_TEST: the Align menu's commands through the real window, the reference chosen from a timer.
#include "common/GlTestMain.h"
#include "common/IsolatedSettings.h"
#include "common/ModalAnswer.h"
#include "app/MainWindow.h"
#include "geometry/AlignmentTestShapes.h"
#include "viewer/GLViewer.h"
#include "viewer/SceneDocument.h"
#include "viewer/ViewerSceneController.h"
#include "viewer/ViewerTestKit.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QtTest/QtTest>
#include <cmath>
#include <functional>

using namespace alignshapes;

namespace {

// Answers the next item dialog with `choice` (cancels when empty) after `inspect` has seen it.
void answerItemDialog(const QString& choice, std::function<void(QInputDialog&)> inspect = {})
{
    testdata::answerModal<QInputDialog>([choice, inspect](QInputDialog* dialog) {
        if (inspect) inspect(*dialog);
        if (choice.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->setTextValue(choice);
        dialog->accept();
    });
}

QAction* alignEntry(const MainWindow& w, const QString& text)
{
    auto* menu = w.menuBar()->findChild<QMenu*>(QStringLiteral("alignMenu"));
    if (!menu) return nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

QVector3D pointAt(const PointCloud& c, int i)
{
    return QVector3D(c.positions[3 * i], c.positions[3 * i + 1], c.positions[3 * i + 2]);
}

FitResult planeFit(const QVector3D& p0, const QVector3D& normal)
{
    FitResult f;
    f.type = FitResult::Plane;
    f.p0 = p0;
    f.dir = normal;
    f.rms = 0.25;
    return f;
}

// A part in the positive octant with its datum points first: three on the floor z = 0, two on
// the front y = 0, one on the end face x = 0, so that the datum corner is the origin and no
// picked point; then more points of the part.
const QVector<QVector3D> kPart{{1, 1, 0}, {4, 1, 0}, {2, 4, 0}, {1, 0, 1}, {4, 0, 1.5f}, {0, 2, 1},
                               {5, 5, 2}, {3, 2, 1}};

}  // namespace

class TestAlignCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testdata::isolateSettings(); }
    void init() { QSettings().clear(); }
    void menuEntriesReachTheCommands();
    void bestFitRefusals_data();
    void bestFitRefusals();
    void bestFitTakesFirstOfEqualNamesAndUndoes();
    void align321ByClicksOntoSkewedFrame_data();
    void align321ByClicksOntoSkewedFrame();
    void progressTexts_data();
    void progressTexts();
};

void TestAlignCommands::menuEntriesReachTheCommands()
{
    MainWindow w;
    auto* menu = w.menuBar()->findChild<QMenu*>(QStringLiteral("alignMenu"));
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("&Align"));
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    QCOMPARE(texts, (QStringList{"&Best-fit selected to reference...", "&3-2-1 alignment..."}));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    menu->popup(w.mapToGlobal(QPoint(300, 30)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    testdata::saveScreenshot(menu, QStringLiteral("Align menu"));
    menu->hide();
    alignEntry(w, "&Best-fit selected to reference...")->trigger();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Select the moving object first"));
    alignEntry(w, "&3-2-1 alignment...")->trigger();
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Select the object to align first"));
}

void TestAlignCommands::bestFitRefusals_data()
{
    QTest::addColumn<int>("objects");       // clouds in the scene
    QTest::addColumn<int>("movingPoints");  // points of the selected (last) one
    QTest::addColumn<QString>("answer");    // reference chosen; empty cancels
    QTest::addColumn<QString>("message");
    QTest::newRow("single object") << 1 << 100 << "" << "Need a reference object (open another cloud)";
    QTest::newRow("choice cancelled") << 2 << 100 << "" << "before";
    QTest::newRow("fewer than 3 points") << 2 << 2 << "cloud 0" << "Alignment failed";
    // The first 300 points of the reference's own sequence: nothing beats where they lie.
    QTest::newRow("already in place") << 2 << 300 << "cloud 0"
                                      << "Best-fit: no position better than the current one found; the object stays "
                                         "in place (RMS 0.0000, 100.0 % of points paired)";
}

void TestAlignCommands::bestFitRefusals()
{
    QFETCH(int, objects);
    QFETCH(int, movingPoints);
    QFETCH(QString, answer);
    QFETCH(QString, message);
    MainWindow w;
    for (int i = 0; i < objects; ++i)
        w.viewer->addObject(QString("cloud %1").arg(i), asymmetricPart(i + 1 == objects ? movingPoints : 500), 0);
    const SceneObject before = w.viewer->scene().objects.last();
    const qsizetype undo = w.viewer->document.undoStack.size();
    w.statusBar()->showMessage("before");
    if (objects > 1) answerItemDialog(answer);
    w.alignBestFit();
    QCOMPARE(w.statusBar()->currentMessage(), message);
    QCOMPARE(w.viewer->document.undoStack.size(), undo);
    QCOMPARE(w.viewer->scene().objects.last().cloud.positions, before.cloud.positions);
    testdata::saveScreenshot(&w, QStringLiteral("best-fit ") + QString::fromLatin1(QTest::currentDataTag()));
}

// Two references share a name: the first in scene order is the one used. The moving object
// carries a plane fit, which moves with its points; undo restores both.
void TestAlignCommands::bestFitTakesFirstOfEqualNamesAndUndoes()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const PointCloud part = asymmetricPart(4000);
    QMatrix4x4 far;
    far.translate(0, 40, 0);
    const std::int32_t first = w.viewer->addObject("reference", part, 0);
    w.viewer->addObject("reference", moved(part, far), 0);
    QMatrix4x4 motion;
    motion.translate(3, -2, 6);
    motion.rotate(90.0f, QVector3D(0, 1, 0));
    const PointCloud start = moved(part, motion);
    const std::int32_t id = w.viewer->addObject("scan", start, 0);
    const FitResult fit = planeFit(motion.map(QVector3D(5, 2, 1)), motion.mapVector(QVector3D(0, 0, 1)));
    w.viewer->scene().findObject(id)->fit = fit;
    w.viewer->selectObject(id);
    const qsizetype undo = w.viewer->document.undoStack.size();

    QStringList offered;
    QString title, label;
    answerItemDialog("reference", [&](QInputDialog& d) {
        offered = d.comboBoxItems();
        title = d.windowTitle();
        label = d.labelText();
        QVERIFY(!d.isComboBoxEditable());
        QCOMPARE(d.textValue(), QStringLiteral("reference"));
    });
    QSignalSpy messages(w.statusBar(), &QStatusBar::messageChanged);
    alignEntry(w, "&Best-fit selected to reference...")->trigger();
    QCOMPARE(offered, (QStringList{"reference", "reference"}));
    QVERIFY(!messages.isEmpty());
    QCOMPARE(messages.first().at(0).toString(), QStringLiteral("Computing best-fit alignment..."));
    QCOMPARE(title, QStringLiteral("Best-fit alignment"));
    QCOMPARE(label, QStringLiteral("Reference object:"));
    const QString status = w.statusBar()->currentMessage();
    const QRegularExpressionMatch m =
        QRegularExpression("^Best-fit: RMS (0\\.0000), max (0\\.000\\d), iters (\\d+), 100\\.0 % of points paired$").match(status);
    QVERIFY2(m.hasMatch(), qPrintable(status));
    QVERIFY(m.captured(3).toInt() >= 1 && m.captured(3).toInt() <= 6);

    const SceneObject* obj = w.viewer->scene().findObject(id);
    QVERIFY(largestPairDistance(obj->cloud, w.viewer->scene().findObject(first)->cloud) < 1e-3f);
    QCOMPARE(obj->cloud.colors, part.colors);
    QVERIFY((obj->fit.p0 - QVector3D(5, 2, 1)).length() < 1e-3f);
    QVERIFY((obj->fit.dir - QVector3D(0, 0, 1)).length() < 1e-4f);
    QCOMPARE(obj->fit.rms, fit.rms);
    QCOMPARE(w.viewer->document.undoStack.size(), undo + 1);
    testdata::saveScreenshot(&w, QStringLiteral("best-fit applied"));

    w.viewer->sceneController->undo();
    obj = w.viewer->scene().findObject(id);
    QCOMPARE(obj->cloud.positions, start.positions);
    QCOMPARE(obj->fit.p0, fit.p0);
}

void TestAlignCommands::align321ByClicksOntoSkewedFrame_data()
{
    QTest::addColumn<QVector<QVector3D>>("points");
    QTest::addColumn<QVector<int>>("clicks");  // the order in which the six datum points are picked
    QTest::addColumn<QString>("message");      // after the sixth click; empty: applied
    const QVector<int> inOrder{0, 1, 2, 3, 4, 5};
    QTest::newRow("applied") << kPart << inOrder << "";
    QTest::newRow("primary and secondary picked the other way") << kPart << QVector<int>{0, 2, 1, 4, 3, 5} << "";
    QVector<QVector3D> collinear = kPart;
    collinear[2] = QVector3D(7, 1, 0);
    QTest::newRow("collinear primary") << collinear << inOrder << "Primary plane is degenerate (collinear points)";
    QVector<QVector3D> alongNormal = kPart;
    alongNormal[4] = QVector3D(1, 0, 4);
    QTest::newRow("secondary along the normal") << alongNormal << inOrder << "Secondary line is parallel to the primary normal";
}

// Six clicks in the view, started from the Align menu, map the part's datum onto an active frame
// whose x axis leans into its z axis; every click reports its progress in the status bar. The
// datum corner lands on the frame's origin with the floor's and the front's normals out of the
// material (the frame's z and y), the x axis along the part, whatever the order of the clicks.
void TestAlignCommands::align321ByClicksOntoSkewedFrame()
{
    QFETCH(QVector<QVector3D>, points);
    QFETCH(QVector<int>, clicks);
    QFETCH(QString, message);
    MainWindow w;
    w.resize(1200, 900);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (w.viewer->openGlUnavailable()) QSKIP("no OpenGL 3.3 context");
    const QVector3D origin(2, 3, 4);
    w.viewer->sceneController->addFrame("skewed", origin, QVector3D(1, 0, 0.6f), QVector3D(0, 1, 0),
                                        QVector3D(0, 0, 1), true);
    const std::int32_t id = w.viewer->addObject("part", viewertest::cloudFrom(points), 0);
    w.viewer->scene().findObject(id)->fit = planeFit(points[0], QVector3D(0, 0, 1));
    w.viewer->fitView();
    w.viewer->animation.active = false;
    QTest::qWait(50);
    w.viewer->selectObject(id);
    const qsizetype undo = w.viewer->document.undoStack.size();

    alignEntry(w, "&3-2-1 alignment...")->trigger();
    QCOMPARE(w.statusBar()->currentMessage(),
             QStringLiteral("3-2-1: pick 3 points on the primary plane (then 2 line, then 1 origin)"));
    const QStringList progress{"3-2-1: primary plane points 1/3", "3-2-1: primary plane points 2/3",
                               "3-2-1: primary plane points 3/3", "3-2-1: secondary line points 1/2",
                               "3-2-1: secondary line points 2/2"};
    for (int i = 0; i < 6; ++i) {
        QTest::mouseClick(w.viewer, Qt::LeftButton, {}, viewertest::pixelOf(*w.viewer, points[clicks[i]]));
        if (i < 5) QCOMPARE(w.statusBar()->currentMessage(), progress[i]);
    }
    const SceneObject* obj = w.viewer->scene().findObject(id);
    if (!message.isEmpty()) {
        QCOMPARE(w.statusBar()->currentMessage(), message);
        QCOMPARE(w.viewer->document.undoStack.size(), undo);
        QCOMPARE(obj->cloud.positions, viewertest::cloudFrom(points).positions);
        return;
    }
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("3-2-1 alignment applied (to active coordinate system)"));
    QCOMPARE(w.viewer->document.undoStack.size(), undo + 1);
    // The skewed frame's axes made orthonormal, z kept.
    const QVector3D fz(0, 0, 1), fx = QVector3D(1, 0, 0), fy = QVector3D::crossProduct(fz, fx);
    for (int i = 0; i < points.size(); ++i) {
        const QVector3D expected = origin + points[i].x() * fx - points[i].y() * fy - points[i].z() * fz;
        QVERIFY2((pointAt(obj->cloud, i) - expected).length() < 1e-4f, qPrintable(QString::number(i)));
    }
    // The plane fit moved with its points.
    QVERIFY((obj->fit.p0 - pointAt(obj->cloud, 0)).length() < 1e-4f);
    QVERIFY((obj->fit.dir + fz).length() < 1e-4f);
    testdata::saveScreenshot(&w, QStringLiteral("3-2-1 applied"));
    w.viewer->sceneController->undo();
    QCOMPARE(w.viewer->scene().findObject(id)->cloud.positions, viewertest::cloudFrom(points).positions);
}

void TestAlignCommands::progressTexts_data()
{
    QTest::addColumn<int>("collected");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << 1 << "3-2-1: primary plane points 1/3";
    QTest::newRow("2") << 2 << "3-2-1: primary plane points 2/3";
    QTest::newRow("3") << 3 << "3-2-1: primary plane points 3/3";
    QTest::newRow("4") << 4 << "3-2-1: secondary line points 1/2";
    QTest::newRow("5") << 5 << "3-2-1: secondary line points 2/2";
    QTest::newRow("6") << 6 << "3-2-1: origin point set, applying...";
}

void TestAlignCommands::progressTexts()
{
    QFETCH(int, collected);
    QFETCH(QString, text);
    MainWindow w;
    w.onAlign321Progress(collected);
    QCOMPARE(w.statusBar()->currentMessage(), text);
}

VASTREL_GL_TEST_MAIN(TestAlignCommands)
#include "tst_align_commands.moc"
