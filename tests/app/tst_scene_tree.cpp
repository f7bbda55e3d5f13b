// VASTREL_UI_TEST: the Objects tree of the real window, under xvfb-run.
#include "common/GlTestMain.h"
#include "common/IsolatedSettings.h"
#include "common/ModalAnswer.h"
#include "app/MainWindow.h"
#include "app/Theme.h"
#include "app/TreeItemKind.h"
#include "metrology/CrsCatalog.h"
#include "viewer/GLViewer.h"
#include "viewer/ViewerSceneController.h"

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QSettings>
#include <QStatusBar>
#include <QSurfaceFormat>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest/QtTest>

namespace {

// Builds n points at (i, 2i, 1), three floats each in the flat positions list, so n = 3 gives
// (0,0,1), (1,2,1), (2,4,1). The bounds are updated last, once the points are in. The tests use n
// only as the point count shown in the tree.
PointCloud cloudOf(int n)
{
    PointCloud c;
    for (int i = 0; i < n; ++i) c.positions << float(i) << float(2 * i) << 1.0f;
    c.updateBounds();
    return c;
}

// Ids handed out while the fixture is built, so that the tests look records up by id and not by
// position in the scene.
struct Fixture {
    // Object ids. The six objects are the whole object list, which is why the next id after an
    // undo is expected to be 7.
    int loose, inA, inB, inOrphan, lost, marker;
    // Group ids; groupB lies inside groupA.
    int groupA, groupB, orphanGroup;
    // In order: a frame, a point group owned by `loose`, an annotation and two relationships.
    int site, holes, note, distance, angle;
};

// Frames World and a georeferenced "Site"; groups A > B and one whose parent is missing; objects at
// the top, in each group, in the orphaned group and in a group that does not exist; a point group,
// an annotation and two relationships.
Fixture installFixture(MainWindow& w)
{
    Scene s;
    Fixture f{};
    f.site = s.addFrame("Site", {10, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    // This reference points into s.frames, so no frame may be added while it is in use.
    Frame& site = s.frames.last();
    site.georeferenced = true;
    site.crs = crsCatalog().first();
    site.geodeticOrigin = {{55.75, 37.62, 150.0}};
    f.groupA = s.addGroup("A", -1);
    f.groupB = s.addGroup("B", f.groupA);
    // Parent 99 matches no group, as the three groups added here get ids 1 to 3. The group and
    // what it holds must stay in the scene but not show in the tree.
    f.orphanGroup = s.addGroup("Orphan", 99);
    f.loose = s.addObject("loose", cloudOf(10), SceneObject::Points);
    f.inA = s.addObject("inA", cloudOf(5), SceneObject::Points);
    // The group is set on the object just added, so this line has to directly follow its addObject
    // call.
    s.objects.last().groupId = f.groupA;
    f.inB = s.addObject("inB", cloudOf(3), SceneObject::Points);
    s.objects.last().groupId = f.groupB;
    // inB starts hidden. The tree test expects an empty box for it, and the check box test relies
    // on undo bringing back this state.
    s.objects.last().visible = false;
    f.inOrphan = s.addObject("inOrphan", cloudOf(4), SceneObject::Points);
    s.objects.last().groupId = f.orphanGroup;
    f.lost = s.addObject("lost", cloudOf(4), SceneObject::Points);
    // No group has id 77, so this object is missing from the tree while still counting among the
    // six in the scene.
    s.objects.last().groupId = 77;
    f.marker = s.addObject("tip", cloudOf(1), SceneObject::Marker);
    // The indices are positions in the point list of `loose`; three of its ten points give the "(3
    // pts)" in the tree.
    f.holes = s.addPointGroup("holes", f.loose, {1, 2, 3}, {1, 0.8f, 0.2f});
    f.note = s.addAnnotation("check me", {0, 0, 0});
    f.distance = s.addRelationship("Distance", "d1", {f.loose, f.inA}, "10 mm");
    // With neither a label nor a value, this relationship must show as its bare type, "Angle",
    // while the other shows as "Distance: d1".
    f.angle = s.addRelationship("Angle", QString(), {f.inA}, QString());
    // The two logs, the revision and the measurement defaults get values that differ from an empty
    // scene, so that clearing can be seen to reset the first three and keep the last.
    s.uncertaintyLog.append(UncertaintyRecord{});
    s.auditLog.append(AuditRecord{"t", "op", "import", "x"});
    s.revision = 4;
    s.measurementDefaults.instrument = "Tracker";
    // The scene is handed over complete in one call. Tests that look for rows right after
    // installFixture() rely on the tree being filled by this.
    w.viewer->sceneController->replaceScene(s);
    return f;
}

// One line per item in tree order: indent, kind:id, text, '*' for bold, [x]/[ ] for check boxes.
QStringList dumpTree(const QTreeWidget* tree)
{
    // The item's data roles hold its kind (UserRole), id (+1) and, for point groups, the owning
    // object (+2). A point group two levels deep with id 1 and owner 1 becomes "    6:1/1 holes
    // (3 pts) *".
    QStringList lines;
    // The iterator wants a non-const tree; the cast is only for that, as the items are just read.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it) {
        const QTreeWidgetItem* item = *it;
        int depth = 0;
        for (const QTreeWidgetItem* p = item->parent(); p; p = p->parent()) ++depth;
        QString line = QString(depth * 2, ' ') + QString::number(item->data(0, Qt::UserRole).toInt());
        // Section rows carry no id. Without the validity test they would print an empty one after
        // the colon.
        if (item->data(0, Qt::UserRole + 1).isValid()) line += ":" + item->data(0, Qt::UserRole + 1).toString();
        if (item->data(0, Qt::UserRole + 2).isValid()) line += "/" + item->data(0, Qt::UserRole + 2).toString();
        line += " " + item->text(0);
        if (item->font(0).bold()) line += " *";
        if (item->flags() & Qt::ItemIsUserCheckable) line += item->checkState(0) == Qt::Checked ? " [x]" : " [ ]";
        lines << line;
    }
    return lines;
}

// Finds the first item with this kind and id, or null. Rebuilding can replace the items, so
// callers search again after each change instead of keeping pointers.
QTreeWidgetItem* findItem(QTreeWidget* tree, int kind, int id)
{
    // The validity test matters for id 0, the World frame: a missing id also reads as 0 through
    // toInt(), so a row without an id could otherwise match.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == kind && (*it)->data(0, Qt::UserRole + 1).toInt() == id &&
            (*it)->data(0, Qt::UserRole + 1).isValid())
            return *it;
    return nullptr;
}

// Answers the next modal text dialog with `text` (or cancels it for a null text).
void answerTextDialog(const QString& text)
{
    // Call this before the command that opens the dialog. The command blocks in the dialog's own
    // event loop, and the zero timer fires there, when the dialog is the active modal widget. The
    // text is captured by value because the caller's string may be gone by then.
    QTimer::singleShot(0, [text] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        // Only a null QString cancels; an empty but non-null text would be entered and accepted.
        if (text.isNull()) {
            dialog->reject();
            return;
        }
        dialog->setTextValue(text);
        dialog->accept();
    });
}

}  // namespace

// Every test creates its own MainWindow and works directly on its members, so no scene or undo
// history passes from one test to the next. A slot ending in _data supplies the rows for the slot
// of the same name without the ending.
class TestSceneTree : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Runs before each test and each data row, so settings stored by an earlier window do not
    // shape the next one.
    void init() { QSettings().clear(); }
    void fixtureTree();
    void clearThenUndoRestoresEverything();
    void checkBoxes();
    void checkBoxesShowInBothThemes_data();
    void checkBoxesShowInBothThemes();
    void viewSelectionReplacesRelationship();
    void pointGroups();
    void namesShowAsTyped_data();
    void namesShowAsTyped();
    void pointGroupCommandsWithoutTarget_data();
    void pointGroupCommandsWithoutTarget();
    void deleteGroupMovesContentsOneLevelUp();
    void choosingObjectsKeepsOrClearsActivePointGroup();
    void clickOnRowSelectsAfterViewCleared_data();
    void clickOnRowSelectsAfterViewCleared();
};

void TestSceneTree::initTestCase()
{
    // initTestCase() runs once before the first init(), so the isolation is in place before any
    // settings are cleared.
    testdata::isolateSettings();
}

void TestSceneTree::fixtureTree()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const Fixture f = installFixture(w);
    // Setting the members directly does not touch the tree; the rebuild below is what turns these
    // two rows bold.
    w.selectedAnnotationId = f.note;
    w.activePointGroupId = f.holes;
    w.rebuildTree();
    const QString siteText = QStringLiteral("Site [%1]").arg(crsCatalog().first().name);
    const QStringList expected = {
        "3 Frames",
        "  0:0 World *",
        QStringLiteral("  0:%1 %2").arg(f.site).arg(siteText),
        "3 Objects",
        QStringLiteral("  1:%1 loose  (10 pts) [x]").arg(f.loose),
        QStringLiteral("    6:%1/%2 holes  (3 pts) *").arg(f.holes).arg(f.loose),
        QStringLiteral("  1:%1 tip  (point) [x]").arg(f.marker),
        QStringLiteral("  2:%1 A [x]").arg(f.groupA),
        QStringLiteral("    1:%1 inA  (5 pts) [x]").arg(f.inA),
        QStringLiteral("    2:%1 B [x]").arg(f.groupB),
        QStringLiteral("      1:%1 inB  (3 pts) [ ]").arg(f.inB),
        QStringLiteral("  7:%1 A: check me *").arg(f.note),
        "3 Relationships",
        QStringLiteral("  8:%1 Distance: d1").arg(f.distance),
        QStringLiteral("  8:%1 Angle").arg(f.angle),
    };
    // Under Objects the expected order is ungrouped objects, then groups with their contents, then
    // annotations. Orphan, inOrphan and lost do not appear. World is bold as the active frame.
    QCOMPARE(dumpTree(w.tree), expected);
    // Sections are not selectable; groups and sections start expanded, objects collapsed.
    QVERIFY(!(w.tree->topLevelItem(0)->flags() & Qt::ItemIsSelectable));
    QVERIFY(findItem(w.tree, TreeItemKind::Group, f.groupB)->isExpanded());
    QVERIFY(!findItem(w.tree, TreeItemKind::Object, f.loose)->isExpanded());

    // Choosing the georeferenced frame in the tree makes it active and bold.
    w.tree->setCurrentItem(findItem(w.tree, TreeItemKind::Frame, f.site));
    QCOMPARE(w.viewer->scene().activeFrame, f.site);
    QVERIFY(findItem(w.tree, TreeItemKind::Frame, f.site)->font(0).bold());
    QVERIFY(!findItem(w.tree, TreeItemKind::Frame, 0)->font(0).bold());

    // Without relationships the section is absent.
    w.viewer->scene().relationships.clear();
    // The list was emptied behind the window's back, so the tree has to be rebuilt by hand. Frames
    // and Objects are the two sections left.
    w.rebuildTree();
    QCOMPARE(w.tree->topLevelItemCount(), 2);
}

void TestSceneTree::clearThenUndoRestoresEverything()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const Fixture f = installFixture(w);
    w.viewer->selectObject(f.loose);
    w.activePointGroupId = f.holes;
    w.selectedAnnotationId = f.note;
    w.rebuildTree();
    // Taken with an active point group and a chosen annotation, so this dump has bold marks that
    // the undo does not bring back.
    const QStringList before = dumpTree(w.tree);
    const int undoDepth = w.viewer->document.undoStack.size();

    w.clearScene();
    // This reference is used again after the undo below, where it must read the restored scene.
    const Scene& s = w.viewer->scene();
    QCOMPARE(w.viewer->document.undoStack.size(), undoDepth + 1);
    QVERIFY(s.objects.isEmpty() && s.pointGroups.isEmpty() && s.annotations.isEmpty());
    QVERIFY(s.relationships.isEmpty() && s.uncertaintyLog.isEmpty() && s.auditLog.isEmpty());
    QCOMPARE(s.revision, 0);
    QCOMPARE(s.nextObjectId, 1);
    QCOMPARE(s.nextPointGroupId, 1);
    QCOMPARE(s.nextAnnotationId, 1);
    QCOMPARE(s.nextRelationshipId, 1);
    // Groups and frames outlive the clearing, including the orphaned group, so group ids go on at
    // 4 while the other counters restart.
    QCOMPARE(s.groups.size(), 3);
    QCOMPARE(s.nextGroupId, 4);
    QCOMPARE(s.frames.size(), 2);
    QCOMPARE(s.measurementDefaults.instrument, QStringLiteral("Tracker"));
    QCOMPARE(w.viewer->selectedObjectId(), -1);
    // Ids restart at 1: stale ones would name the next new records.
    QCOMPARE(w.activePointGroupId, -1);
    QCOMPARE(w.selectedAnnotationId, -1);
    QCOMPARE(w.nameLabel->text(), QStringLiteral("-"));
    // A and B stay as empty groups with their boxes ticked, and the Relationships section goes
    // away with its records.
    QCOMPARE(dumpTree(w.tree), QStringList({"3 Frames", "  0:0 World *", QStringLiteral("  0:%1 Site [%2]").arg(f.site).arg(crsCatalog().first().name),
                                            "3 Objects", QStringLiteral("  2:%1 A [x]").arg(f.groupA),
                                            QStringLiteral("    2:%1 B [x]").arg(f.groupB)}));

    w.viewer->sceneController->undo();
    // All six come back, including the two objects the tree never shows.
    QCOMPARE(s.objects.size(), 6);
    QCOMPARE(s.pointGroups.size(), 1);
    QCOMPARE(s.annotations.size(), 1);
    QCOMPARE(s.relationships.size(), 2);
    QCOMPARE(s.uncertaintyLog.size(), 1);
    QCOMPARE(s.auditLog.size(), 1);
    QCOMPARE(s.revision, 4);
    QCOMPARE(s.nextObjectId, 7);
    // The tree shows the restored scene; the marks of the window's cleared choices are gone.
    QStringList restored = before;
    // Every bold mark is stripped, then World at index 1, right after the "3 Frames" line, gets
    // its own back because it is still the active frame.
    restored.replaceInStrings(" *", "");
    restored.replace(1, "  0:0 World *");
    QCOMPARE(dumpTree(w.tree), restored);
}

void TestSceneTree::checkBoxes()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const Fixture f = installFixture(w);
    const int depth = w.viewer->document.undoStack.size();

    // An object's box hides it without an undo step.
    findItem(w.tree, TreeItemKind::Object, f.loose)->setCheckState(0, Qt::Unchecked);
    QVERIFY(!w.viewer->scene().findObject(f.loose)->visible);
    // The flag is held twice, in the scene and in the viewer's GPU object; both must change or the
    // view would not match the tree.
    QVERIFY(!w.viewer->findGpuObject(f.loose)->visible);
    QCOMPARE(w.viewer->document.undoStack.size(), depth);

    // A group's box: one undo step for the group, its sub-groups and all their objects.
    findItem(w.tree, TreeItemKind::Group, f.groupA)->setCheckState(0, Qt::Unchecked);
    QCOMPARE(w.viewer->document.undoStack.size(), depth + 1);
    QVERIFY(!w.viewer->scene().findObject(f.inA)->visible);
    QVERIFY(!w.viewer->findGpuObject(f.inA)->visible);
    // The poll runs the event loop until the tree has caught up. B is searched for anew on each
    // try, with a null check, since the item may be replaced meanwhile.
    QTRY_VERIFY(findItem(w.tree, TreeItemKind::Group, f.groupB) &&
                findItem(w.tree, TreeItemKind::Group, f.groupB)->checkState(0) == Qt::Unchecked);
    QCOMPARE(findItem(w.tree, TreeItemKind::Object, f.inA)->checkState(0), Qt::Unchecked);

    findItem(w.tree, TreeItemKind::Group, f.groupA)->setCheckState(0, Qt::Checked);
    QCOMPARE(w.viewer->document.undoStack.size(), depth + 2);
    // Ticking A reaches inB two levels down, although inB was hidden from the start.
    QTRY_COMPARE(findItem(w.tree, TreeItemKind::Object, f.inB)->checkState(0), Qt::Checked);
    w.viewer->sceneController->undo();
    // One undo takes back only the ticking. inB was hidden before it, so it must be hidden again.
    QVERIFY(!w.viewer->scene().findObject(f.inB)->visible);
}

void TestSceneTree::checkBoxesShowInBothThemes_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("visible");
    QTest::newRow("light, unticked") << false << false;
    QTest::newRow("light, ticked") << false << true;
    QTest::newRow("dark, unticked") << true << false;
    QTest::newRow("dark, ticked") << true << true;
}

void TestSceneTree::checkBoxesShowInBothThemes()
{
    QFETCH(bool, dark);
    QFETCH(bool, visible);
    // Set before the window exists, so that the window is built with the theme under test.
    applyTheme(dark);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    PointCloud c;
    c.positions = {0, 0, 0, 1, 1, 1};
    c.updateBounds();
    const std::int32_t id = w.viewer->addObject("part", std::move(c), 0);
    // A selected row would be drawn on the highlight colour, while the pixel count below compares
    // with the plain Base colour.
    w.viewer->selectObject(-1);
    w.viewer->scene().findObject(id)->visible = visible;
    w.rebuildTree();
    // The row's text goes on with the point count and the row sits under a section, hence the
    // prefix match and the recursive search.
    const QList<QTreeWidgetItem*> items = w.tree->findItems("part", Qt::MatchStartsWith | Qt::MatchRecursive);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0]->checkState(0), visible ? Qt::Checked : Qt::Unchecked);

    // The box sits at the left of the item; some of its pixels must stand out from the ground.
    const QRect row = w.tree->visualItemRect(items[0]);
    // Grabs an 18 pixel wide strip at the row's left edge. The loops use the image's own size,
    // which can be larger than this on a scaled display.
    const QImage image = w.tree->viewport()->grab(QRect(row.left(), row.top(), 18, row.height())).toImage();
    const int ground = qGray(w.tree->palette().color(QPalette::Base).rgb());
    int standingOut = 0;
    // Counts pixels whose grey differs from the ground by more than 60. On a ground of 255, a grey
    // of 194 counts and 195 does not.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(qGray(image.pixel(x, y)) - ground) > 60) ++standingOut;
    // Put back before the check, because a failing QVERIFY2 returns at once and would leave the
    // dark theme on for later tests.
    applyTheme(false);
    QVERIFY2(standingOut >= 20, qPrintable(QString::number(standingOut)));
}

void TestSceneTree::viewSelectionReplacesRelationship()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const Fixture f = installFixture(w);
    // Making the row current is enough to fill the Properties labels; no mouse click is needed.
    w.tree->setCurrentItem(findItem(w.tree, TreeItemKind::Relationship, f.distance));
    QCOMPARE(w.selectedRelationshipId, f.distance);
    QCOMPARE(w.nameLabel->text(), QStringLiteral("d1"));
    QCOMPARE(w.typeLabel->text(), QStringLiteral("Distance"));
    QCOMPARE(w.detailsLabel->text(), QStringLiteral("Distance (target: 10 mm)"));
    QCOMPARE(w.pointsLabel->text(), QStringLiteral("-"));
    QVERIFY(!w.groupCombo->isEnabled());
    w.tree->setCurrentItem(findItem(w.tree, TreeItemKind::Relationship, f.angle));
    // Without a label the type stands in as the name, and without a value the details drop the
    // "(target: ...)" part.
    QCOMPARE(w.nameLabel->text(), QStringLiteral("Angle"));
    QCOMPARE(w.detailsLabel->text(), QStringLiteral("Angle"));

    // Choosing an object in the view shows the object, not the relationship.
    w.viewer->selectObject(f.inA);
    QCOMPARE(w.selectedRelationshipId, -1);
    QCOMPARE(w.nameLabel->text(), QStringLiteral("inA"));
    // Compares item pointers, so the tree's current row must have followed the view's selection.
    QCOMPARE(w.tree->currentItem(), findItem(w.tree, TreeItemKind::Object, f.inA));
}

void TestSceneTree::pointGroups()
{
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const Fixture f = installFixture(w);
    w.viewer->selectObject(f.loose);
    SceneObject* obj = w.viewer->scene().findObject(f.loose);
    // One byte per point, so its length must match the ten points of `loose`. It is written
    // directly in place of a drag in the view.
    obj->selectionMask = QVector<std::uint8_t>(10, 0);
    // The gaps at 1, 4 and 7 show that the indices are really collected from the mask and not
    // taken as one range.
    const QVector<std::int32_t> chosen{0, 2, 3, 5, 6, 8, 9};
    for (int i : chosen) obj->selectionMask[i] = 1;

    answerTextDialog(QString());  // cancelled: nothing happens
    w.createPointGroup();
    QCOMPARE(w.viewer->scene().pointGroups.size(), 1);

    answerTextDialog("rim");
    w.createPointGroup();
    QCOMPARE(w.viewer->scene().pointGroups.size(), 2);
    // Refers into the scene's list and is used only until the next command that changes that list.
    const PointGroup& g = w.viewer->scene().pointGroups.last();
    QCOMPARE(g.indices, chosen);
    QCOMPARE(w.activePointGroupId, g.id);
    QTreeWidgetItem* item = findItem(w.tree, TreeItemKind::PointGroup, g.id);
    QVERIFY(item);
    QCOMPARE(item->text(0), QStringLiteral("rim  (7 pts)"));
    QVERIFY(item->font(0).bold());
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Created point group: rim (7 pts)"));

    // Activating the other group replaces the point selection by its points; the view's
    // selection of the owner then makes the point-group item current.
    w.tree->setCurrentItem(findItem(w.tree, TreeItemKind::PointGroup, f.holes));
    QCOMPARE(w.activePointGroupId, f.holes);
    // Looked up again because the commands in between may have moved the scene's objects.
    obj = w.viewer->scene().findObject(f.loose);
    QCOMPARE(std::count(obj->selectionMask.begin(), obj->selectionMask.end(), 1), 3);
    QCOMPARE(w.tree->currentItem(), findItem(w.tree, TreeItemKind::PointGroup, f.holes));
    // A detour to inA and back through the view is expected to land on the holes row again.
    // Choosing inA in the tree instead drops the active point group.
    w.viewer->selectObject(f.inA);
    w.viewer->selectObject(f.loose);
    QCOMPARE(w.tree->currentItem(), findItem(w.tree, TreeItemKind::PointGroup, f.holes));

    answerTextDialog("bores");
    w.renamePointGroup();
    QCOMPARE(findItem(w.tree, TreeItemKind::PointGroup, f.holes)->text(0), QStringLiteral("bores  (3 pts)"));
    // Read after the rename, so that only the deletion is counted.
    const int depth = w.viewer->document.undoStack.size();
    w.deletePointGroup();
    QCOMPARE(w.viewer->document.undoStack.size(), depth + 1);
    QCOMPARE(w.activePointGroupId, -1);
    QVERIFY(!findItem(w.tree, TreeItemKind::PointGroup, f.holes));
}

void TestSceneTree::namesShowAsTyped_data()
{
    QTest::addColumn<QString>("name");
    // With chained arg() calls on "%1  (%2 pts)", the name "bore %2" would come out as "bore 10
    // (10 pts)".
    QTest::newRow("placeholder of the count") << "bore %2";
    // Here chaining would put the count into the name's %1 and give "%2 of 10  (%2 pts)".
    QTest::newRow("both placeholders") << "%2 of %1";
    // A percent sign with no digit after it is no placeholder and must not be doubled or lost.
    QTest::newRow("percent sign") << "50% ring";
}

// A name is filled in once with the count: placeholders typed into it stay as typed.
void TestSceneTree::namesShowAsTyped()
{
    QFETCH(QString, name);
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const Fixture f = installFixture(w);
    w.viewer->scene().findObject(f.loose)->name = name;
    w.rebuildTree();
    // The expected text is joined with +, not arg(), so the name cannot be altered on this side
    // too.
    QCOMPARE(findItem(w.tree, TreeItemKind::Object, f.loose)->text(0), name + QStringLiteral("  (10 pts)"));

    w.viewer->selectObject(f.loose);
    SceneObject* obj = w.viewer->scene().findObject(f.loose);
    obj->selectionMask = QVector<std::uint8_t>(10, 0);
    for (int i : {1, 4, 7, 8}) obj->selectionMask[i] = 1;
    answerTextDialog(name);
    w.createPointGroup();
    const PointGroup& g = w.viewer->scene().pointGroups.last();
    QCOMPARE(findItem(w.tree, TreeItemKind::PointGroup, g.id)->text(0), name + QStringLiteral("  (4 pts)"));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Created point group: ") + name + QStringLiteral(" (4 pts)"));
    // Going to another row and back makes sure the current row really changes; setting a row that
    // is already current would emit no signal and leave the old message standing.
    w.tree->setCurrentItem(findItem(w.tree, TreeItemKind::PointGroup, f.holes));
    w.tree->setCurrentItem(findItem(w.tree, TreeItemKind::PointGroup, g.id));
    QCOMPARE(w.statusBar()->currentMessage(), QStringLiteral("Point group: ") + name + QStringLiteral(" (4 pts)"));
}

void TestSceneTree::pointGroupCommandsWithoutTarget_data()
{
    // The numbers select the case in the test's switch; 3 falls to its default, deleteGroup().
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("selectObject");
    QTest::addColumn<QString>("message");
    QTest::newRow("create without object") << 0 << false << "Select an object first";
    // inA is selected as an object but none of its points are, which is the second thing
    // createPointGroup() asks for.
    QTest::newRow("create without points") << 0 << true << "Select points first (Shift+drag / Ctrl+drag)";
    QTest::newRow("rename") << 1 << false << "Select a point group to rename";
    QTest::newRow("delete") << 2 << false << "Select a point group to delete";
    QTest::newRow("delete group") << 3 << false << "Select a group to delete";
}

void TestSceneTree::pointGroupCommandsWithoutTarget()
{
    QFETCH(int, command);
    QFETCH(bool, selectObject);
    QFETCH(QString, message);
    MainWindow w;
    // No dialog answer is queued here: the commands must turn back before opening one, or the test
    // would hang in it.
    const Fixture f = installFixture(w);
    if (selectObject) w.viewer->selectObject(f.inA);
    const int depth = w.viewer->document.undoStack.size();
    switch (command) {
    case 0: w.createPointGroup(); break;
    case 1: w.renamePointGroup(); break;
    case 2: w.deletePointGroup(); break;
    default: w.deleteGroup(); break;
    }
    QCOMPARE(w.statusBar()->currentMessage(), message);
    // A refused command must not leave an empty undo step.
    QCOMPARE(w.viewer->document.undoStack.size(), depth);
}

void TestSceneTree::deleteGroupMovesContentsOneLevelUp()
{
    MainWindow w;
    const Fixture f = installFixture(w);
    // Added straight to the scene, so the tree knows C only after the rebuild.
    const int c = w.viewer->scene().addGroup("C", f.groupB);
    w.rebuildTree();
    w.tree->setCurrentItem(findItem(w.tree, TreeItemKind::Group, f.groupB));
    w.deleteGroup();
    const Scene& s = w.viewer->scene();
    // B's parent is A, so both its object and its sub-group C move to A, not to the top.
    QCOMPARE(s.findObject(f.inB)->groupId, f.groupA);
    // C was added last and still is last, so removing B from the middle keeps the order of the
    // others.
    QCOMPARE(s.groups.last().id, c);
    QCOMPARE(s.groups.last().parent, f.groupA);
    QCOMPARE(s.objects.size(), 6);
    QVERIFY(findItem(w.tree, TreeItemKind::Object, f.inB)->parent() == findItem(w.tree, TreeItemKind::Group, f.groupA));

    answerTextDialog("Fixtures");
    w.newGroup();
    QCOMPARE(s.groups.last().name, QStringLiteral("Fixtures"));
    // The new group goes to the top level, shown by parent -1.
    QCOMPARE(s.groups.last().parent, -1);
    QVERIFY(findItem(w.tree, TreeItemKind::Group, s.groups.last().id));
}

void TestSceneTree::choosingObjectsKeepsOrClearsActivePointGroup()
{
    MainWindow w;
    const Fixture f = installFixture(w);
    // Sets up both choices without any row being clicked, so what follows shows only the effect of
    // choosing objects.
    w.activePointGroupId = f.holes;
    w.selectedAnnotationId = f.note;
    w.tree->setCurrentItem(findItem(w.tree, TreeItemKind::Object, f.loose));
    QCOMPARE(w.activePointGroupId, f.holes);  // its own object keeps it
    QCOMPARE(w.selectedAnnotationId, -1);
    QCOMPARE(w.viewer->selectedObjectId(), f.loose);
    w.tree->setCurrentItem(findItem(w.tree, TreeItemKind::Object, f.inA));
    // inA does not own the holes group, so keeping it active would let point-group commands act on
    // another object's points.
    QCOMPARE(w.activePointGroupId, -1);
    QCOMPARE(w.viewer->selectedObjectId(), f.inA);

    // Del-style removal takes the object with its point groups, undoably.
    w.viewer->selectObject(f.loose);
    w.removeSelected();
    QVERIFY(!w.viewer->scene().findObject(f.loose));
    // holes was the only point group and belonged to `loose`, so nothing may be left that names
    // the removed object.
    QVERIFY(w.viewer->scene().pointGroups.isEmpty());
    QVERIFY(!findItem(w.tree, TreeItemKind::Object, f.loose));
}

void TestSceneTree::clickOnRowSelectsAfterViewCleared_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");  // the Properties name once the row is chosen
    QTest::newRow("object") << int(TreeItemKind::Object) << "inA";
    // A point group has no Properties name of its own here; the labels show its owner.
    QTest::newRow("point group") << int(TreeItemKind::PointGroup) << "loose";
}

// A user clicks a row, clicks empty space in the view, then the same row again: the second click
// selects as the first did.
void TestSceneTree::clickOnRowSelectsAfterViewCleared()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    MainWindow w;
    w.resize(1400, 900);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const Fixture f = installFixture(w);
    // id names the row to click, object what the view must then have selected; for a point group
    // that is its owner.
    const int id = kind == TreeItemKind::Object ? f.inA : f.holes;
    const int object = kind == TreeItemKind::Object ? f.inA : f.loose;
    // Objects start collapsed. A row under a collapsed parent has no visible rectangle, so the
    // click would miss it.
    findItem(w.tree, TreeItemKind::Object, f.loose)->setExpanded(true);
    // Sends a real mouse click instead of calling setCurrentItem(), because clicking a row that is
    // still current emits no currentItemChanged; the selection has to come from the click itself.
    // The row is searched for on each call, and a failing QVERIFY leaves only the lambda.
    auto clickRow = [&] {
        QTreeWidgetItem* item = findItem(w.tree, kind, id);
        QVERIFY(item);
        QTest::mouseClick(w.tree->viewport(), Qt::LeftButton, {}, w.tree->visualItemRect(item).center());
    };
    for (int round = 0; round < 2; ++round) {
        clickRow();
        QCOMPARE(w.viewer->selectedObjectId(), object);
        QCOMPARE(w.nameLabel->text(), name);
        QCOMPARE(w.tree->currentItem(), findItem(w.tree, kind, id));
        // A point near the view's corner, which must hit no object and so clear the selection.
        QTest::mouseClick(w.viewer, Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(w.viewer->selectedObjectId(), -1);
        QCOMPARE(w.nameLabel->text(), QStringLiteral("-"));
    }
    clickRow();
    QCOMPARE(w.viewer->selectedObjectId(), object);
    // The name and selected object would look right even if only the owner were chosen, so the
    // three points of the group are checked as well.
    if (kind == TreeItemKind::PointGroup) {
        const SceneObject* obj = w.viewer->scene().findObject(f.loose);
        QCOMPARE(std::count(obj->selectionMask.begin(), obj->selectionMask.end(), 1), 3);
    }
    // The data tag in the title keeps the pictures of the two rows apart.
    testdata::saveScreenshot(&w, QStringLiteral("row chosen again %1").arg(QTest::currentDataTag()));
}

// The .moc include below is needed because a class with Q_OBJECT is defined in this .cpp and not
// in a header.
VASTREL_GL_TEST_MAIN(TestSceneTree)
#include "tst_scene_tree.moc"
