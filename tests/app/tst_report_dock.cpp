// VASTREL_UI_TEST: the Properties panel, Report Bar, units and frame CRS of the real window.
#include "common/GlTestMain.h"
#include "common/IsolatedSettings.h"
#include "common/ModalAnswer.h"
#include "app/ElidedLabel.h"
#include "app/MainWindow.h"
#include "app/ReportBarModel.h"
#include "io/cad/CadMesh.h"
#include "io/pointcloud/ImportController.h"
#include "metrology/CrsCatalog.h"
#include "metrology/CrsDialog.h"
#include "metrology/Geodesy.h"
#include "metrology/MetadataSummary.h"
#include "viewer/GLViewer.h"
#include "viewer/ViewerSceneController.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QHelpEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QStatusBar>
#include <QSurfaceFormat>
#include <QTableView>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest/QtTest>

namespace {

PointCloud cloudOf(int n, bool colours)
{
    PointCloud c;
    c.positions.resize(qsizetype(n) * 3);
    for (int i = 0; i < n; ++i) {
        c.positions[3 * i] = float(i);
        c.positions[3 * i + 1] = float(i) * 0.5f;
        c.positions[3 * i + 2] = 2.0f;
    }
    if (colours) {
        c.colors.resize(qsizetype(n) * 3);
        for (qsizetype i = 0; i < c.colors.size(); ++i) c.colors[i] = std::uint8_t(i % 251);
    }
    c.updateBounds();
    return c;
}

QString cell(const MainWindow& w, int row, int column)
{
    return w.reportTable->model()->index(row, column).data().toString();
}

QStringList entries(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

// One CAD part with 2 loose points, 3 segments and 4 triangles (6 vertices, coloured).
CadMesh smallModel()
{
    CadMesh m;
    m.points = {0, 0, 0, 1, 0, 0};
    m.lineVertices = {0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 0, 1, 0};
    m.meshVertices = {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 2, 0, 1, 2, 1, 1};
    m.triangleIndices = {0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2};
    m.meshColors = QVector<std::uint8_t>(18, 200);
    m.parts = {CadPart{QStringLiteral("bracket"), 0, 2, 0, 6, 0, 6, 0, 12}};
    return m;
}

QString header(const MainWindow& w, int column)
{
    return w.reportTable->model()->headerData(column, Qt::Horizontal).toString();
}

}  // namespace

class TestReportDock : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { QSettings().clear(); }
    void reportRows_data();
    void reportRows();
    void properties_data();
    void properties();
    void unitChangeScalesSceneAndClearsHistory();
    void frameCrsThroughDialog();
    void millionSelectedPoints();
    void statistics();
    void propertiesDockKeepsItsWidth();
    void cutValuesKeepTheWholeValueAsToolTip();
    void cadPartsShowWhatTheyAre_data();
    void cadPartsShowWhatTheyAre();
    void colorEntriesAreWhatTheCloudHas_data();
    void colorEntriesAreWhatTheCloudHas();
};

void TestReportDock::initTestCase()
{
    testdata::isolateSettings();
}

void TestReportDock::reportRows_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<QVector<int>>("selected");
    QTest::addColumn<bool>("staleMask");
    QTest::addColumn<bool>("colours");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("lastIndex");
    QTest::addColumn<QString>("info");
    QTest::newRow("small preview") << 150 << QVector<int>{} << false << true << 150 << 149
                                   << "150 preview of 150 points";
    QTest::newRow("preview stops at 200") << 1000 << QVector<int>{} << false << true << 200 << 199
                                          << "200 preview of 1000 points";
    QTest::newRow("selected rows ascending") << 1000 << QVector<int>{700, 3, 42} << false << false << 3 << 700
                                             << "3 selected of 1000 points";
    QTest::newRow("stale mask counts as none") << 1000 << QVector<int>{3} << true << true << 200 << 199
                                               << "200 preview of 1000 points";
}

void TestReportDock::reportRows()
{
    QFETCH(int, points);
    QFETCH(QVector<int>, selected);
    QFETCH(bool, staleMask);
    QFETCH(bool, colours);
    QFETCH(int, rows);
    QFETCH(int, lastIndex);
    QFETCH(QString, info);
    MainWindow w;
    QCOMPARE(w.reportInfoLabel->text(), QStringLiteral("no selection"));
    const int id = w.viewer->addObject("cloud", cloudOf(points, colours), SceneObject::Points);
    SceneObject* obj = w.viewer->scene().findObject(id);
    obj->selectionMask = QVector<std::uint8_t>(points + (staleMask ? 1 : 0), 0);
    for (int i : selected) obj->selectionMask[i] = 1;
    emit w.viewer->pointSelectionChanged();

    QCOMPARE(w.reportTable->model()->rowCount(), rows);
    QCOMPARE(w.reportInfoLabel->text(), info);
    QCOMPARE(cell(w, rows - 1, 0), QString::number(lastIndex));
    QCOMPARE(cell(w, rows - 1, 1), QString::number(double(lastIndex), 'f', 4));
    QCOMPARE(cell(w, rows - 1, 2), QString::number(lastIndex * 0.5, 'f', 4));
    QCOMPARE(cell(w, rows - 1, 6), colours ? QString::number((lastIndex * 3 + 2) % 251) : QStringLiteral("-"));
    QCOMPARE(w.selectedLabel->text(),
             QStringLiteral("%1 / %2").arg(staleMask ? 0 : selected.size()).arg(points));

    // Coordinates are given in the active frame.
    w.viewer->sceneController->addFrame("Shifted", {1, 0, 2}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, true);
    w.viewer->selectObject(id);
    QCOMPARE(cell(w, rows - 1, 1), QString::number(lastIndex * 0.5, 'f', 4));
    QCOMPARE(cell(w, rows - 1, 2), QString::number(1.0 - lastIndex, 'f', 4));
    QCOMPARE(cell(w, rows - 1, 3), QString::number(0.0, 'f', 4));

    w.viewer->selectObject(-1);
    QCOMPARE(w.reportTable->model()->rowCount(), 0);
    QCOMPARE(w.reportInfoLabel->text(), QStringLiteral("no selection"));
}

void TestReportDock::properties_data()
{
    QTest::addColumn<double>("measured");
    QTest::addColumn<bool>("withTolerance");
    QTest::addColumn<QString>("details");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("style");
    QTest::addColumn<QString>("detailsShown");
    const QString box = "min: (0.000, 0.000, 2.000)\nmax: (3.000, 1.500, 2.000)";
    QTest::newRow("no tolerance") << 1.0 << false << QString() << "-" << "" << box;
    QTest::newRow("inside by less than 1e-9") << 10.1 + 5e-10 << true << QString() << "PASS"
                                              << "color:#3c3;font-weight:bold" << box;
    QTest::newRow("clearly outside") << 10.2 << true << "fit: plane" << "FAIL" << "color:#e33;font-weight:bold"
                                     << "fit: plane";
}

void TestReportDock::properties()
{
    QFETCH(double, measured);
    QFETCH(bool, withTolerance);
    QFETCH(QString, details);
    QFETCH(QString, result);
    QFETCH(QString, style);
    QFETCH(QString, detailsShown);
    MainWindow w;
    const int group = w.viewer->addGroup("Fixtures", -1);
    const int id = w.viewer->addObject("part", cloudOf(4, true), SceneObject::Lines);
    SceneObject* obj = w.viewer->scene().findObject(id);
    obj->measured = measured;
    obj->details = details;
    obj->groupId = group;
    obj->colorMode = SceneObject::HeightRamp;
    if (withTolerance) obj->tol = Tolerance{true, 10.0, 0.1, 0.05};
    obj->unc = UncertaintyBudget{true, 0.003, 0.004, 0.0, 2.0};
    obj->metadata.temperatureC = 20.5;
    w.viewer->selectObject(id);

    QCOMPARE(w.nameLabel->text(), QStringLiteral("part"));
    QCOMPARE(w.typeLabel->text(), QStringLiteral("Wireframe (lines)"));
    QCOMPARE(w.pointsLabel->text(), QStringLiteral("4 (2 lines)"));
    QCOMPARE(w.sizeLabel->text(), QStringLiteral("3.00 x 1.50 x 0.00"));
    QCOMPARE(w.detailsLabel->text(), detailsShown);
    QCOMPARE(w.measuredLabel->text(), QString::number(measured, 'f', 4));
    QCOMPARE(w.toleranceLabel->text(), withTolerance ? toleranceText(obj->tol) : QStringLiteral("-"));
    QCOMPARE(w.uncertaintyLabel->text(), QStringLiteral("0.005000 ± 0.010000 (k=2.00)"));
    QCOMPARE(w.metadataLabel->text(), metadataSummary(obj->metadata).isEmpty() ? QStringLiteral("(metadata present)")
                                                                                : metadataSummary(obj->metadata));
    QCOMPARE(w.resultLabel->text(), result);
    QCOMPARE(w.resultLabel->styleSheet(), style);
    QCOMPARE(w.colorModeCombo->currentIndex(), 1);
    QCOMPARE(w.displayModeCombo->currentIndex(), 1);
    QCOMPARE(w.groupCombo->count(), 2);
    QCOMPARE(w.groupCombo->currentText(), QStringLiteral("Fixtures"));
    QVERIFY(w.groupCombo->isEnabled());

    // The combos edit the object; the group move is undoable, the display mode is not.
    const int depth = w.viewer->document.undoStack.size();
    w.displayModeCombo->setCurrentIndex(0);
    QCOMPARE(w.viewer->scene().findObject(id)->renderMode, int(SceneObject::Points));
    QCOMPARE(w.viewer->document.undoStack.size(), depth);
    w.groupCombo->setCurrentIndex(0);
    QCOMPARE(w.viewer->scene().findObject(id)->groupId, -1);
    QCOMPARE(w.viewer->document.undoStack.size(), depth + 1);

    w.viewer->selectObject(-1);
    for (QLabel* label : {w.nameLabel, w.typeLabel, w.pointsLabel, w.selectedLabel, w.sizeLabel, w.detailsLabel,
                          w.measuredLabel, w.toleranceLabel, w.uncertaintyLabel, w.metadataLabel, w.resultLabel})
        QCOMPARE(label->text(), QStringLiteral("-"));
    QVERIFY(w.resultLabel->styleSheet().isEmpty());
    QVERIFY(!w.colorModeCombo->isEnabled() && !w.groupCombo->isEnabled());
}

void TestReportDock::unitChangeScalesSceneAndClearsHistory()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int id = w.viewer->addObject("part", cloudOf(3, false), SceneObject::Points);
    w.viewer->setObjectTolerance(id, Tolerance{true, 2000.0, 100.0, 50.0});
    w.viewer->setObjectMeasured(id, 2050.0);
    w.viewer->selectObject(id);
    // Points the view holds outside the scene: the pick and a construction being collected.
    w.viewer->pick = PickResult{true, id, 2, 2000.0f, 1000.0f, 2.0f, 0, 0, 0, false};
    w.viewer->constructPoints = {QVector3D(500.0f, 0.0f, 0.0f)};
    const float distance = w.viewer->camera.distance;
    QVERIFY(!w.viewer->document.undoStack.isEmpty());

    w.setUnits(units::M);
    const SceneObject* obj = w.viewer->scene().findObject(id);
    QCOMPARE(w.sceneUnit, int(units::M));
    QCOMPARE(obj->cloud.positions[6], 0.002f);
    QCOMPARE(obj->measured, 2.05);
    QCOMPARE(obj->tol.nominal, 2.0);
    QCOMPARE(obj->tol.plus, 0.1);
    QCOMPARE(obj->tol.minus, 0.05);
    QVERIFY(w.viewer->document.undoStack.isEmpty() && w.viewer->document.redoStack.isEmpty());
    QCOMPARE(QSettings().value("ui/units").toString(), QStringLiteral("m"));
    QCOMPARE(header(w, 1), QStringLiteral("X (m)"));
    QCOMPARE(header(w, 3), QStringLiteral("Z (m)"));
    QCOMPARE(w.unitsLabel->text(), QStringLiteral("Units: m"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Units: m"));
    QCOMPARE(cell(w, 2, 1), QStringLiteral("0.0020"));
    QCOMPARE(w.viewer->pickedPoint(), QVector3D(2.0f, 1.0f, 0.002f));
    QCOMPARE(w.viewer->constructPoints.first(), QVector3D(0.5f, 0.0f, 0.0f));
    QCOMPARE(w.viewer->camera.distance, distance * 0.001f);
    QVERIFY(w.viewer->boundsBoxGeometry.vertexCount > 0);
    QCOMPARE(w.resultLabel->text(), QStringLiteral("PASS"));

    // The unit that is already active changes nothing and says nothing.
    w.statusBar()->clearMessage();
    w.setUnits(units::M);
    QCOMPARE(obj->measured, 2.05);
    QVERIFY(w.statusBar()->currentMessage().isEmpty());
}

void TestReportDock::frameCrsThroughDialog()
{
    MainWindow w;
    const int id = w.viewer->addObject("site", cloudOf(3, false), SceneObject::Points);
    w.viewer->selectObject(id);
    const int depth = w.viewer->document.undoStack.size();

    // Rejected: nothing changes.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    w.setFrameCrs();
    QVERIFY(!w.viewer->scene().frames.first().georeferenced);
    QCOMPARE(w.viewer->document.undoStack.size(), depth);

    const struct {
        int preset;
        QString headers[3];
    } cases[] = {{0, {"Lat (°)", "Lon (°)", "H (m)"}}, {2, {"E (m)", "N (m)", "H (m)"}}};
    for (const auto& c : cases) {
        QTimer::singleShot(0, [&c] {
            auto* dialog = qobject_cast<CrsDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->findChild<QCheckBox*>("georeferencedCheck")->setChecked(true);
            dialog->findChild<QComboBox*>("presetCombo")->setCurrentIndex(c.preset);
            dialog->findChild<QDoubleSpinBox*>("latitudeSpin")->setValue(55.75);
            dialog->findChild<QDoubleSpinBox*>("longitudeSpin")->setValue(37.62);
            dialog->findChild<QDoubleSpinBox*>("heightSpin")->setValue(150.0);
            dialog->accept();
        });
        w.setFrameCrs();
        const Frame& f = w.viewer->scene().frames.first();
        const CrsDefinition& crs = crsCatalog()[c.preset];
        QVERIFY(f.georeferenced);
        QCOMPARE(f.crs.name, crs.name);
        QCOMPARE(f.geodeticOrigin[0], 55.75);
        for (int i = 0; i < 3; ++i) QCOMPARE(header(w, i + 1), c.headers[i]);
        QCOMPARE(w.reportInfoLabel->text(), QStringLiteral("3 preview of 3 points [%1]").arg(crs.name));
        QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Frame CRS: %1").arg(crs.name));
        // Point 2 lies 2 mm east, 1 mm north and 2 mm up of the origin.
        const std::array<double, 3> expected =
            localOffsetToCrs(makeLocalGeodeticOrigin(f.crs, f.geodeticOrigin), f.crs, 0.002, 0.001, 0.002);
        for (int i = 0; i < 3; ++i) QCOMPARE(cell(w, 2, i + 1), QString::number(expected[i], 'f', 4));
    }
    QCOMPARE(w.viewer->document.undoStack.size(), depth + 2);
    w.viewer->sceneController->undo();
    QCOMPARE(w.viewer->scene().frames.first().crs.name, crsCatalog()[0].name);
}

void TestReportDock::millionSelectedPoints()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const int n = 1000000;
    const int id = w.viewer->addObject("scan", cloudOf(n, true), SceneObject::Points);
    w.viewer->scene().findObject(id)->selectionMask = QVector<std::uint8_t>(n, 1);
    QElapsedTimer clock;
    clock.start();
    emit w.viewer->pointSelectionChanged();
    QCoreApplication::processEvents();  // the view lays out and paints its first rows
    const qint64 ms = clock.elapsed();
    qInfo("Report Bar with %d selected points: %lld ms", n, ms);
    QCOMPARE(w.reportTable->model()->rowCount(), n);
    QCOMPARE(w.reportInfoLabel->text(), QStringLiteral("1000000 selected of 1000000 points"));
    QCOMPARE(cell(w, n - 1, 0), QStringLiteral("999999"));
    QVERIFY2(ms < 1500, qPrintable(QString::number(ms)));
}

void TestReportDock::statistics()
{
    MainWindow w;
    w.updateStats();
    QCOMPARE(w.statsLabel->text(), QStringLiteral("no objects  |  0 FPS"));
    w.viewer->addObject("a", cloudOf(3, false), SceneObject::Points);
    w.viewer->addObject("b", cloudOf(4, false), SceneObject::Points);
    w.viewer->fps = 59.6;
    w.updateStats();
    QCOMPARE(w.statsLabel->text(), QStringLiteral("2 obj  |  7 pts  |  60 FPS"));
}

void TestReportDock::propertiesDockKeepsItsWidth()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* dock = w.findChild<QDockWidget*>("propsDock");
    QVERIFY(dock);
    PointCloud c;
    c.positions = {0, 0, 0, 1, 1, 1};
    c.updateBounds();
    const std::int32_t shortId = w.viewer->addObject("a", c, 0);
    const QString longName = QStringLiteral("scan_") + QString(120, QLatin1Char('x')) + QStringLiteral(".ply");
    const std::int32_t longId = w.viewer->addObject(longName, c, 0);
    w.viewer->setObjectDetails(longId, QStringLiteral("fit: ") + QString(150, QLatin1Char('y')) + "\nsecond line");
    w.viewer->selectObject(shortId);
    QApplication::processEvents();
    const int width = dock->width();

    w.viewer->selectObject(longId);
    QApplication::processEvents();
    QCOMPARE(dock->width(), width);
    QCOMPARE(w.nameLabel->text(), longName);  // the whole value is kept, only the painting cuts it
    auto* name = static_cast<ElidedLabel*>(w.nameLabel);
    QVERIFY(name->isElided());
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), name->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(name, &help);
    QTRY_COMPARE(QToolTip::text(), longName);

    w.viewer->selectObject(shortId);
    QApplication::processEvents();
    QCOMPARE(dock->width(), width);
    QVERIFY(!name->isElided());
}

// At the window's own size the bounds do not fit the Details row: hovering it, or asking the
// label, gives the whole value; a value that fits has no tool tip.
void TestReportDock::cutValuesKeepTheWholeValueAsToolTip()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PointCloud c;
    c.positions = {-1234.5f, 0, 0, 1, 2345.25f, 1};
    c.updateBounds();
    const std::int32_t id = w.viewer->addObject("a", c, 0);
    w.viewer->selectObject(id);
    auto* details = static_cast<ElidedLabel*>(w.detailsLabel);
    const QString bounds = QStringLiteral("min: (-1234.500, 0.000, 0.000)\nmax: (1.000, 2345.250, 1.000)");
    QCOMPARE(details->text(), bounds);
    QTRY_COMPARE(details->toolTip(), bounds);
    QVERIFY(details->isElided());
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), details->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(details, &help);
    QTRY_COMPARE(QToolTip::text(), bounds);
    testdata::saveScreenshot(&w, QStringLiteral("details cut"));
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->inherits("QTipLabel") && top->isVisible()) testdata::saveScreenshot(top, QStringLiteral("details tip"));
    QVERIFY(w.nameLabel->toolTip().isEmpty());

    // Wide enough again, the tool tip goes.
    w.findChild<QDockWidget*>("propsDock")->setMinimumWidth(600);
    QTRY_VERIFY(!details->isElided());
    QTRY_VERIFY(details->toolTip().isEmpty());
}

void TestReportDock::cadPartsShowWhatTheyAre_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("treeText");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("points");
    QTest::addColumn<QStringList>("display");
    QTest::addColumn<QString>("shown");
    QTest::newRow("faces") << "bracket (faces)" << "bracket (faces)  (4 triangles)" << "Triangle mesh"
                           << "6 (4 triangles)" << QStringList{"Points", "Lines", "Faces"} << "Faces";
    QTest::newRow("edges") << "bracket (edges)" << "bracket (edges)  (3 lines)" << "Wireframe (lines)"
                           << "6 (3 lines)" << QStringList{"Points", "Lines"} << "Lines";
    QTest::newRow("points") << "bracket (points)" << "bracket (points)  (2 pts)" << "Point cloud" << "2"
                            << QStringList{"Points", "Lines"} << "Points";
}

// The tree, the panel and the statistics count a model as its import reported it.
void TestReportDock::cadPartsShowWhatTheyAre()
{
    QFETCH(QString, part);
    QFETCH(QString, treeText);
    QFETCH(QString, type);
    QFETCH(QString, points);
    QFETCH(QStringList, display);
    QFETCH(QString, shown);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ImportController(&w).importCadMesh(smallModel(), QStringLiteral("/data/bracket.stp"));
    QVERIFY(w.statusBar()->currentMessage().contains(QStringLiteral("2 points, 3 lines, 4 triangles")));
    w.viewer->fps = 30;
    w.updateStats();
    QCOMPARE(w.statsLabel->text(), QStringLiteral("3 obj  |  2 pts, 3 lines, 4 triangles  |  30 FPS"));

    QTreeWidgetItem* row = nullptr;
    for (QTreeWidgetItemIterator it(w.tree); *it; ++it)
        if ((*it)->text(0).startsWith(part + QStringLiteral("  "))) row = *it;
    QVERIFY(row);
    QCOMPARE(row->text(0), treeText);
    QTest::mouseClick(w.tree->viewport(), Qt::LeftButton, {}, w.tree->visualItemRect(row).center());
    QCOMPARE(w.nameLabel->text(), part);
    QCOMPARE(w.typeLabel->text(), type);
    QCOMPARE(w.pointsLabel->text(), points);
    QCOMPARE(entries(w.displayModeCombo), display);
    QCOMPARE(w.displayModeCombo->currentText(), shown);
    QTest::qWait(100);  // the layout follows the new texts from the event loop
    testdata::saveScreenshot(&w, QStringLiteral("cad part %1").arg(QTest::currentDataTag()));

    // Drawn as points and back as faces: still the mesh it was, counted by its triangles.
    if (shown == QLatin1String("Faces")) {
        const std::int32_t id = w.viewer->selectedObjectId();
        w.displayModeCombo->setCurrentIndex(0);
        QCOMPARE(w.viewer->scene().findObject(id)->renderMode, int(SceneObject::Points));
        w.rebuildTree();
        QCOMPARE(w.displayModeCombo->currentText(), QStringLiteral("Points"));
        QCOMPARE(w.typeLabel->text(), type);
        QCOMPARE(w.statsLabel->text(), QStringLiteral("3 obj  |  2 pts, 3 lines, 4 triangles  |  30 FPS"));
        w.displayModeCombo->setCurrentIndex(w.displayModeCombo->findText(QStringLiteral("Faces")));
        QCOMPARE(w.viewer->scene().findObject(id)->renderMode, int(SceneObject::Mesh));
    }
}

void TestReportDock::colorEntriesAreWhatTheCloudHas_data()
{
    QTest::addColumn<bool>("colours");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("shown");
    const QStringList all{"From file", "By height", "By coordinates"};
    const QStringList computed{"By height", "By coordinates"};
    QTest::newRow("coloured, from file") << true << int(SceneObject::StoredColors) << all << "From file";
    QTest::newRow("coloured, by coordinates") << true << int(SceneObject::CoordinateColors) << all << "By coordinates";
    // Drawn by height already: the panel says so.
    QTest::newRow("no colours, from file") << false << int(SceneObject::StoredColors) << computed << "By height";
    QTest::newRow("no colours, by coordinates") << false << int(SceneObject::CoordinateColors) << computed
                                                << "By coordinates";
}

void TestReportDock::colorEntriesAreWhatTheCloudHas()
{
    QFETCH(bool, colours);
    QFETCH(int, mode);
    QFETCH(QStringList, offered);
    QFETCH(QString, shown);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const std::int32_t id = w.viewer->addObject("scan", cloudOf(5, colours), SceneObject::Points);
    w.viewer->scene().findObject(id)->colorMode = mode;
    w.viewer->selectObject(id);
    QCOMPARE(entries(w.colorModeCombo), offered);
    QCOMPARE(w.colorModeCombo->currentText(), shown);
    QTest::qWait(100);
    testdata::saveScreenshot(w.findChild<QDockWidget*>("propsDock"), QStringLiteral("colour %1").arg(QTest::currentDataTag()));

    // Each entry sets the mode it names, wherever it stands in the list.
    w.colorModeCombo->setCurrentIndex(w.colorModeCombo->findText(QStringLiteral("By coordinates")));
    QCOMPARE(w.viewer->scene().findObject(id)->colorMode, int(SceneObject::CoordinateColors));
    w.colorModeCombo->setCurrentIndex(w.colorModeCombo->findText(QStringLiteral("By height")));
    QCOMPARE(w.viewer->scene().findObject(id)->colorMode, int(SceneObject::HeightRamp));

    // Nothing selected: the idle panel lists every entry, disabled.
    w.viewer->selectObject(-1);
    QCOMPARE(entries(w.colorModeCombo).size(), 3);
    QVERIFY(!w.colorModeCombo->isEnabled());
}

VASTREL_GL_TEST_MAIN(TestReportDock)
#include "tst_report_dock.moc"
