/*
 * Shows the scene as a tree of rows and turns clicks, checkboxes, combo choices and dialogs back
 * into edits of the scene. Rows hold only a kind and an id, so handlers look the record up in the
 * scene each time and cope with it being gone. Control runs both ways: a row made current selects
 * in the viewer, and a selection in the viewer moves the current row. The window's treeRebuilding
 * flag breaks that loop, because handlers return early while it is set. Edits that can be undone
 * here take their snapshot before touching the scene, and signals go out after the change.
 */
#include "app/SceneTreeController.h"

#include "app/MainWindow.h"
#include "app/ObjectElementTexts.h"
#include "app/ReportDockController.h"
#include "app/TreeItemKind.h"
#include "viewer/GLViewer.h"
#include "viewer/ViewerSceneController.h"

#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

// Deeper nesting than this only comes from duplicate ids in a damaged file.
constexpr int kMaxGroupDepth = 256;

// The parent item owns the new row, and clearing the tree deletes it, so a row pointer must not be
// kept across rebuildTree.
QTreeWidgetItem* makeItem(QTreeWidgetItem* parent, const QString& text, int kind, int id,
                          Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable)
{
    auto* item = new QTreeWidgetItem(parent, QStringList{text});
    item->setData(0, Qt::UserRole, kind);
    // Section rows carry no id. itemId then reads 0, which is also the World frame's id, so
    // callers have to check the kind before they trust the id.
    if (kind != TreeItemKind::Section) item->setData(0, Qt::UserRole + 1, id);
    item->setFlags(flags);
    return item;
}

void setBold(QTreeWidgetItem* item, bool bold)
{
    QFont font = item->font(0);
    font.setBold(bold);
    item->setFont(0, font);
}

int itemKind(const QTreeWidgetItem* item) { return item->data(0, Qt::UserRole).toInt(); }
int itemId(const QTreeWidgetItem* item) { return item->data(0, Qt::UserRole + 1).toInt(); }

// The result points into the scene's own list. It is null for an unknown id and must be looked up
// again after anything that may change that list.
const PointGroup* findPointGroup(const Scene& scene, int id)
{
    for (const PointGroup& g : scene.pointGroups)
        if (g.id == id) return &g;
    return nullptr;
}

// Gives a position instead of a pointer because deleteGroup removes by index; -1 means no group
// has this id.
int groupIndex(const Scene& scene, int id)
{
    for (int i = 0; i < scene.groups.size(); ++i)
        if (scene.groups[i].id == id) return i;
    return -1;
}

}  // namespace

// Throws away every row and builds the tree again from the scene, then refreshes the panels that
// describe it. Without a tree widget nothing happens, panels included.
void SceneTreeController::rebuildTree()
{
    MainWindow* w = window;
    if (!w->tree) return;
    // Clearing, ticking and setting the current row all raise tree signals. With the flag up the
    // handlers ignore them instead of writing back to the scene half way through the rebuild.
    w->treeRebuilding = true;
    w->tree->clear();
    const Scene& scene = w->viewer->scene();
    auto section = [w](const QString& text) {
        auto* item = new QTreeWidgetItem(w->tree, QStringList{text});
        item->setData(0, Qt::UserRole, TreeItemKind::Section);
        item->setFlags(Qt::ItemIsEnabled);
        // Expanding works only once the item belongs to a tree, which the constructor call above
        // has seen to.
        item->setExpanded(true);
        return item;
    };

    QTreeWidgetItem* frames = section(MainWindow::tr("Frames"));
    for (const Frame& f : scene.frames) {
        // Both names go into one arg call, so a frame name that itself contains "%2" is not
        // substituted a second time.
        QString text = f.georeferenced ? MainWindow::tr("%1 [%2]").arg(f.name, f.crs.name) : f.name;
        // The World frame stands at the user's origin, which the scene keeps this far away.
        if (f.id == 0 && scene.hasOriginOffset())
            text += MainWindow::tr(" (origin at %1, %2, %3)")
                        .arg(QString::number(scene.originOffset[0], 'g', 15), QString::number(scene.originOffset[1], 'g', 15),
                             QString::number(scene.originOffset[2], 'g', 15));
        QTreeWidgetItem* item = makeItem(frames, text, TreeItemKind::Frame, f.id);
        if (f.id == 0 && scene.hasOriginOffset()) item->setToolTip(0, text);  // the panel may cut it short
        setBold(item, f.id == scene.activeFrame);
    }

    // Ungrouped objects, those with a negative groupId, come first, then the groups with their
    // contents, then the annotations.
    QTreeWidgetItem* objects = section(MainWindow::tr("Objects"));
    for (const SceneObject& o : scene.objects)
        if (o.groupId < 0) addObjectItem(objects, o);
    addGroupItems(objects, -1);
    for (const Annotation& a : scene.annotations) {
        QTreeWidgetItem* item = makeItem(objects, MainWindow::tr("A: %1").arg(a.text), TreeItemKind::Annotation, a.id);
        setBold(item, a.id == w->selectedAnnotationId);
    }

    // The section appears only when there is something to list, unlike Frames and Objects.
    if (!scene.relationships.isEmpty()) {
        QTreeWidgetItem* relations = section(MainWindow::tr("Relationships"));
        for (const Relationship& r : scene.relationships) {
            const QString text = r.name.isEmpty() ? r.className : MainWindow::tr("%1: %2").arg(r.className, r.name);
            makeItem(relations, text, TreeItemKind::Relationship, r.id);
        }
    }
    w->treeRebuilding = false;

    // The panels are refreshed last, when the new rows and the current item are in place.
    w->reportDockController->refreshProperties();
    w->updateStats();
    w->reportDockController->rebuildReport();
}

// Adds one object row with a visibility checkbox and hangs the object's point groups under it. It
// is meant to run inside rebuildTree, since ticking the box and setting the current row raise
// signals.
void SceneTreeController::addObjectItem(QTreeWidgetItem* parent, const SceneObject& object)
{
    MainWindow* w = window;
    QTreeWidgetItem* item = makeItem(parent, objectTreeText(object), TreeItemKind::Object, object.id,
                                     Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(0, object.visible ? Qt::Checked : Qt::Unchecked);
    for (const PointGroup& g : w->viewer->scene().pointGroups) {
        if (g.objectId != object.id) continue;
        QTreeWidgetItem* child = makeItem(item, MainWindow::tr("%1  (%2 pts)").arg(g.name, QString::number(g.indices.size())),
                                          TreeItemKind::PointGroup, g.id);
        // Point group rows carry their object's id as well, next to the kind and id that makeItem
        // stores.
        child->setData(0, Qt::UserRole + 2, g.objectId);
        setBold(child, g.id == w->activePointGroupId);
    }
    // Clearing the tree lost the current row, so it is restored from the viewer's selection. The
    // object's row is taken even if one of its point groups is active; that one is marked by its
    // bold font.
    if (object.id == w->viewer->selectedObjectId()) w->tree->setCurrentItem(item);
}

// Adds the groups whose parent is parentGroupId, each with its objects and then its subgroups; -1
// stands for the top level. With group 1 under -1 and group 2 under 1, the first call adds group 1
// and calls itself with 1, which adds group 2 beneath it.
void SceneTreeController::addGroupItems(QTreeWidgetItem* parent, std::int32_t parentGroupId, int depth)
{
    // Depths 0 to 256 are built and deeper ones dropped. If two groups share id 5 and one of them
    // has parent 5, that one would otherwise nest inside itself without end.
    if (depth > kMaxGroupDepth) return;
    const Scene& scene = window->viewer->scene();
    for (const SceneGroup& g : scene.groups) {
        if (g.parent != parentGroupId) continue;
        QTreeWidgetItem* item = makeItem(parent, g.name, TreeItemKind::Group, g.id,
                                         Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, g.visible ? Qt::Checked : Qt::Unchecked);
        item->setExpanded(true);
        for (const SceneObject& o : scene.objects)
            if (o.groupId == g.id) addObjectItem(item, o);
        addGroupItems(item, g.id, depth + 1);
    }
}

// Brings the tree, the pick labels and the panels in line with the viewer's selection; a negative
// id means nothing is selected.
void SceneTreeController::onSelectionChanged(int id)
{
    MainWindow* w = window;
    // A choice in the view replaces a relationship chosen in the tree; otherwise the panel would
    // keep describing the relationship.
    w->selectedRelationshipId = -1;
    if (w->tree) {
        // Keeps the setCurrentItem calls below from reaching onTreeCurrentChanged, which would
        // select in the viewer again.
        w->treeRebuilding = true;
        w->tree->clearSelection();
        // No row stays current without its object selected: a click on that row would change
        // nothing, and so select nothing.
        w->tree->setCurrentItem(nullptr);
        if (id >= 0) {
            int kind = TreeItemKind::Object;
            int wanted = id;
            // If the active point group belongs to the selected object, its row becomes current
            // instead of the object's, so choosing a group does not jump to its parent row.
            const PointGroup* active = findPointGroup(w->viewer->scene(), w->activePointGroupId);
            if (active && active->objectId == id) {
                kind = TreeItemKind::PointGroup;
                wanted = active->id;
            }
            for (QTreeWidgetItemIterator it(w->tree); *it; ++it) {
                // Kind and id must both match, because each kind counts its own ids: object 3 and
                // point group 3 can exist together.
                if (itemKind(*it) == kind && itemId(*it) == wanted) {
                    w->tree->setCurrentItem(*it);
                    break;
                }
            }
        }
        w->treeRebuilding = false;
    }
    // The labels may still describe a point picked under the previous selection.
    for (QLabel* label : {w->pickIndexLabel, w->pickXyzLabel, w->pickColorLabel})
        if (label) label->setText(QStringLiteral("-"));
    w->reportDockController->refreshProperties();
    w->reportDockController->rebuildReport();
}

// Handles the checkboxes of object and group rows. Qt sends the same signal for other changes to
// an item, so rebuilds and other columns are filtered out first.
void SceneTreeController::onTreeItemChanged(QTreeWidgetItem* item, int column)
{
    MainWindow* w = window;
    if (w->treeRebuilding || !item || column != 0) return;
    const int kind = itemKind(item);
    const int id = itemId(item);
    const bool checked = item->checkState(0) == Qt::Checked;
    GLViewer* v = w->viewer;
    if (kind == TreeItemKind::Object) {
        SceneObject* obj = v->scene().findObject(id);
        if (!obj) return;
        obj->visible = checked;
        w->noteSceneChange();
        // The GPU object has its own visible flag, which must follow the scene's. There may be no
        // GPU object for this id.
        if (GpuObject* gpu = v->findGpuObject(id)) gpu->visible = checked;
        // Outside painting the GL context is not current, so the rebuild of the box is enclosed in
        // makeCurrent and doneCurrent.
        v->makeCurrent();
        v->rebuildBoundsBox();
        v->doneCurrent();
        v->update();
    } else if (kind == TreeItemKind::Group) {
        // The scene controller takes the one undo snapshot of this step and copies the flags
        // to the GPU objects.
        if (groupIndex(v->scene(), id) >= 0) v->sceneController->setGroupVisible(id, checked);
        // Rebuilding inside the item's own change signal would delete the item under Qt's feet.
        QTimer::singleShot(0, w, [w] { w->rebuildTree(); });
    }
}

// Passes the row that became current on to the viewer or the window, by kind. The null current
// item that onSelectionChanged sets is ignored.
void SceneTreeController::onTreeCurrentChanged(QTreeWidgetItem* current)
{
    MainWindow* w = window;
    if (w->treeRebuilding || !current) return;
    const int kind = itemKind(current);
    const int id = itemId(current);
    // The chosen relationship lasts only while its own row is current.
    if (kind != TreeItemKind::Relationship) w->selectedRelationshipId = -1;
    GLViewer* v = w->viewer;
    switch (kind) {
    case TreeItemKind::Object: {
        w->selectedAnnotationId = -1;
        const PointGroup* active = findPointGroup(v->scene(), w->activePointGroupId);
        // An active point group survives only if it lies on the object being selected. This is
        // settled before selectObject, because onSelectionChanged reads activePointGroupId to
        // decide which row to make current.
        if (!active || active->objectId != id) w->activePointGroupId = -1;
        v->selectObject(id);
        break;
    }
    case TreeItemKind::Frame:
        v->sceneController->setActiveFrame(id);
        break;
    case TreeItemKind::PointGroup: {
        // The active group chosen again once the view has let go of its object selects it again.
        const PointGroup* group = findPointGroup(v->scene(), id);
        if (id != w->activePointGroupId || (group && v->selectedObjectId() != group->objectId)) activatePointGroup(id);
        break;
    }
    case TreeItemKind::Annotation:
        // Only the id is remembered here; rebuildTree reads it to set the row in bold.
        w->selectedAnnotationId = id;
        break;
    case TreeItemKind::Relationship:
        w->selectedRelationshipId = id;
        w->reportDockController->refreshProperties();
        break;
    // Section and group rows do nothing beyond clearing the relationship above.
    default:
        break;
    }
}

// Makes the group active and replaces its object's point selection with the group's points. An
// unknown id leaves no group active.
void SceneTreeController::activatePointGroup(int id)
{
    MainWindow* w = window;
    GLViewer* v = w->viewer;
    const PointGroup* group = findPointGroup(v->scene(), id);
    if (!group) {
        w->activePointGroupId = -1;
        return;
    }
    // Set before the signals below, since onSelectionChanged uses it to find the group's row.
    w->activePointGroupId = id;
    // Name and count are copied so that the closing message does not read through a pointer into
    // the scene's list after signal handlers have run.
    const QString name = group->name;
    const qsizetype count = group->indices.size();
    if (SceneObject* obj = v->scene().findObject(group->objectId)) {
        const qsizetype n = qsizetype(obj->cloud.pointCount());
        // The mask holds one byte per point. A mask of another length belongs to older geometry,
        // so it is brought to the point count before being cleared and filled.
        if (obj->selectionMask.size() != n) obj->selectionMask.resize(n);
        obj->selectionMask.fill(0);
        std::uint8_t* mask = obj->selectionMask.data();
        // Indices outside the cloud are skipped: with 100 points, -1 and 100 write nothing.
        for (std::int32_t index : group->indices)
            if (index >= 0 && index < n) mask[index] = 1;
        // The id is set directly, so the box, the highlight and both signals that go with a new
        // selection have to follow here. The highlight is rebuilt after the mask is filled because
        // it shows those points.
        v->selectedId = obj->id;
        v->makeCurrent();
        v->rebuildBoundsBox();
        v->rebuildSelectionHighlight();
        v->doneCurrent();
        const int objectId = obj->id;
        emit v->selectionChanged(objectId);
        emit v->pointSelectionChanged();
        v->update();
    }
    w->statusBar()->showMessage(MainWindow::tr("Point group: %1 (%2 pts)").arg(name, QString::number(count)), 4000);
}

void SceneTreeController::newGroup()
{
    MainWindow* w = window;
    bool ok = false;
    const QString name = QInputDialog::getText(w, MainWindow::tr("New group"), MainWindow::tr("Group name:"),
                                               QLineEdit::Normal, MainWindow::tr("Group"), &ok);
    if (!ok || name.isEmpty()) return;
    w->viewer->addGroup(name, -1);
    w->statusBar()->showMessage(MainWindow::tr("Created group: %1").arg(name), 3000);
}

// Removes the current group but keeps its contents, which move up one level.
void SceneTreeController::deleteGroup()
{
    MainWindow* w = window;
    QTreeWidgetItem* current = w->tree ? w->tree->currentItem() : nullptr;
    if (!current || itemKind(current) != TreeItemKind::Group) {
        w->statusBar()->showMessage(MainWindow::tr("Select a group to delete"), 4000);
        return;
    }
    GLViewer* v = w->viewer;
    const int id = itemId(current);
    // Checked before pushUndo so that a stale row does not leave an undo step that changes
    // nothing.
    if (groupIndex(v->scene(), id) >= 0) {
        v->sceneController->pushUndo();
        Scene& scene = v->scene();
        // Looked up again after the snapshot, so that the index belongs to the scene as it is now.
        const int index = groupIndex(scene, id);
        // Objects and subgroups take over the removed group's parent: deleting group 4 inside
        // group 2 turns 4 into 2, and deleting a top-level group gives -1. Left pointing at 4 they
        // would get no row, since addGroupItems reaches them only through an existing group.
        const std::int32_t parent = scene.groups[index].parent;
        for (SceneObject& o : scene.objects)
            if (o.groupId == id) o.groupId = parent;
        for (SceneGroup& g : scene.groups)
            if (g.parent == id) g.parent = parent;
        scene.groups.removeAt(index);
        emit v->sceneChanged();
        v->update();
    }
    w->statusBar()->showMessage(MainWindow::tr("Deleted group"), 3000);
}

// Stores the selected points of the selected object as a named group and makes it active.
void SceneTreeController::createPointGroup()
{
    MainWindow* w = window;
    GLViewer* v = w->viewer;
    const SceneObject* obj = v->scene().findObject(v->selectedObjectId());
    if (!obj) {
        w->statusBar()->showMessage(MainWindow::tr("Select an object first"), 4000);
        return;
    }
    const std::int64_t selected = w->viewer->selectedPointCount(obj->id);
    if (selected <= 0) {
        w->statusBar()->showMessage(MainWindow::tr("Select points first (Shift+drag / Ctrl+drag)"), 5000);
        return;
    }
    // Only the id is carried across the dialog; the object may be gone when it closes.
    const std::int32_t objectId = obj->id;
    bool ok = false;
    const QString name = QInputDialog::getText(w, MainWindow::tr("New point group"), MainWindow::tr("Name:"),
                                               QLineEdit::Normal, MainWindow::tr("Point Group"), &ok);
    if (!ok || name.isEmpty()) return;
    // The dialog ran an event loop: look the object up again.
    obj = v->scene().findObject(objectId);
    if (!obj || w->viewer->selectedPointCount(obj->id) <= 0) return;
    QVector<std::int32_t> indices;
    indices.reserve(qsizetype(w->viewer->selectedPointCount(obj->id)));
    const std::uint8_t* mask = obj->selectionMask.constData();
    // The list holds the positions of the set bytes in ascending order: a mask of 0, 1, 0, 1 gives
    // 1 and 3.
    for (qsizetype i = 0; i < obj->selectionMask.size(); ++i)
        if (mask[i] != 0) indices.append(std::int32_t(i));
    const qsizetype count = indices.size();
    const std::int32_t id = v->addPointGroup(name, objectId, indices);
    // A negative id means no group was added, so the active group stays as it was.
    if (id < 0) return;
    // The id is set before the rebuild so that the new row comes out bold; activatePointGroup then
    // moves the selection to it.
    w->activePointGroupId = id;
    rebuildTree();
    activatePointGroup(id);
    w->statusBar()->showMessage(MainWindow::tr("Created point group: %1 (%2 pts)").arg(name, QString::number(count)), 4000);
}

// The result may be negative or name a group that no longer exists, so callers check it with
// findPointGroup.
int SceneTreeController::targetPointGroupId() const
{
    QTreeWidgetItem* current = window->tree ? window->tree->currentItem() : nullptr;
    if (current && itemKind(current) == TreeItemKind::PointGroup) return itemId(current);
    return window->activePointGroupId;
}

void SceneTreeController::deletePointGroup()
{
    MainWindow* w = window;
    GLViewer* v = w->viewer;
    const int id = targetPointGroupId();
    if (!findPointGroup(v->scene(), id)) {
        w->statusBar()->showMessage(MainWindow::tr("Select a point group to delete"), 4000);
        return;
    }
    // The snapshot comes before the removal, so that undo brings the group back.
    v->sceneController->pushUndo();
    v->scene().pointGroups.removeIf([id](const PointGroup& g) { return g.id == id; });
    // A kept id would leave the window pointing at a group that is gone.
    if (w->activePointGroupId == id) w->activePointGroupId = -1;
    emit v->sceneChanged();
    rebuildTree();
    w->statusBar()->showMessage(MainWindow::tr("Deleted point group"), 3000);
}

void SceneTreeController::renamePointGroup()
{
    MainWindow* w = window;
    GLViewer* v = w->viewer;
    const int id = targetPointGroupId();
    const PointGroup* group = findPointGroup(v->scene(), id);
    if (!group) {
        w->statusBar()->showMessage(MainWindow::tr("Select a point group to rename"), 4000);
        return;
    }
    bool ok = false;
    const QString name = QInputDialog::getText(w, MainWindow::tr("Rename point group"), MainWindow::tr("Name:"),
                                               QLineEdit::Normal, group->name, &ok);
    // The group is searched for again because it may have been removed while the dialog was open.
    if (!ok || name.isEmpty() || !findPointGroup(v->scene(), id)) return;
    v->sceneController->pushUndo();
    // Goes through the list afresh instead of using the earlier pointer, which the dialog or the
    // snapshot may have left dangling.
    for (PointGroup& g : v->scene().pointGroups)
        if (g.id == id) g.name = name;
    emit v->sceneChanged();
    rebuildTree();
    w->statusBar()->showMessage(MainWindow::tr("Renamed point group"), 3000);
}

// Moves the selected object to the group whose id the combo entry carries as its data. An index of
// -1 is what a combo reports when it has no current entry.
void SceneTreeController::onGroupChanged(int index)
{
    MainWindow* w = window;
    if (w->treeRebuilding || index < 0 || !w->groupCombo) return;
    GLViewer* v = w->viewer;
    if (!v->scene().findObject(v->selectedObjectId())) return;
    v->setObjectGroup(v->selectedObjectId(), w->groupCombo->itemData(index).toInt());
}

void SceneTreeController::onColorModeChanged(int index)
{
    MainWindow* w = window;
    if (w->treeRebuilding || index < 0) return;
    GLViewer* v = w->viewer;
    SceneObject* obj = v->scene().findObject(v->selectedObjectId());
    if (!obj) return;
    // The entries offered depend on the object; each carries the mode it stands for.
    const QVariant mode = w->colorModeCombo ? w->colorModeCombo->itemData(index) : QVariant();
    // An entry without data falls back to its position in the list as the mode.
    obj->colorMode = mode.isValid() ? mode.toInt() : index;
    w->noteSceneChange();
    v->makeCurrent();
    // The colours are written to the GPU object, hence the current context around this call.
    if (GpuObject* gpu = v->findGpuObject(obj->id)) v->updateObjectColors(*gpu, *obj);
    v->doneCurrent();
    v->update();
}

// Sets how the selected object is drawn, in the scene and in its GPU object. Mesh on an object
// without triangles, like any unknown value, ends up as Points.
void SceneTreeController::onDisplayModeChanged(int index)
{
    MainWindow* w = window;
    if (w->treeRebuilding || index < 0) return;
    GLViewer* v = w->viewer;
    SceneObject* obj = v->scene().findObject(v->selectedObjectId());
    if (!obj) return;
    const QVariant chosen = w->displayModeCombo ? w->displayModeCombo->itemData(index) : QVariant();
    const int wanted = chosen.isValid() ? chosen.toInt() : index;
    // Faces only for an object that has triangles to draw.
    const int mode = wanted == SceneObject::Lines                                   ? SceneObject::Lines
                     : wanted == SceneObject::Mesh && !obj->indices.isEmpty() ? SceneObject::Mesh
                                                                                : SceneObject::Points;
    obj->renderMode = mode;
    w->noteSceneChange();
    // Only a plain field changes, so no GL context is needed here.
    if (GpuObject* gpu = v->findGpuObject(obj->id)) gpu->renderMode = mode;
    v->update();
}

// Fills the three pick labels, or puts dashes in them when there is no valid pick. If one label is
// missing, none is written.
void SceneTreeController::onPointPicked(int objectId, int index)
{
    MainWindow* w = window;
    if (!w->pickIndexLabel || !w->pickXyzLabel || !w->pickColorLabel) return;
    GLViewer* v = w->viewer;
    if (!v->hasPickedPoint() || objectId < 0) {
        for (QLabel* label : {w->pickIndexLabel, w->pickXyzLabel, w->pickColorLabel})
            label->setText(QStringLiteral("-"));
        return;
    }
    const PickResult& pick = v->currentPick();
    // The position is shown in the active frame, not in raw scene coordinates.
    const std::array<double, 3> p = v->activeFrameCoordinates(v->pickedPoint());
    w->pickIndexLabel->setText(QString::number(index));
    w->pickXyzLabel->setText(MainWindow::tr("%1, %2, %3").arg(p[0], 0, 'f', 4).arg(p[1], 0, 'f', 4).arg(p[2], 0, 'f', 4));
    w->pickColorLabel->setText(pick.hasColor
                                   ? MainWindow::tr("RGB(%1, %2, %3)").arg(pick.r).arg(pick.g).arg(pick.b)
                                   : QStringLiteral("-"));
}

void SceneTreeController::onPointSelectionChanged()
{
    MainWindow* w = window;
    w->reportDockController->refreshProperties();
    GLViewer* v = w->viewer;
    if (const SceneObject* obj = v->scene().findObject(v->selectedObjectId()))
        w->statusBar()->showMessage(MainWindow::tr("Selected %1 points").arg(w->viewer->selectedPointCount(obj->id)), 3000);
    w->reportDockController->rebuildReport();
}

void SceneTreeController::removeSelected()
{
    GLViewer* v = window->viewer;
    if (v->selectedObjectId() >= 0) v->removeObject(v->selectedObjectId());
}

// Empties the scene and the viewer's GPU data, then announces it. The snapshot is taken first,
// while there is still something to restore.
void SceneTreeController::clearScene()
{
    MainWindow* w = window;
    GLViewer* v = w->viewer;
    v->sceneController->pushUndo();
    v->makeCurrent();
    // GPU objects are destroyed while the context is current and before the list is cleared, since
    // afterwards nothing would refer to their GL resources.
    for (auto& gpu : v->gpuObjects) destroyGpuObject(gpu);
    v->gpuObjects.clear();
    Scene& scene = v->scene();
    scene.objects.clear();
    scene.pointGroups.clear();
    scene.annotations.clear();
    scene.relationships.clear();
    scene.uncertaintyLog.clear();
    scene.auditLog.clear();
    scene.revision = 0;
    scene.nextObjectId = 1;
    scene.nextPointGroupId = 1;
    scene.nextAnnotationId = 1;
    scene.nextRelationshipId = 1;
    v->selectedId = -1;
    // The pick and the selected id refer to objects that are now gone, so both are reset.
    v->pick = PickResult{};
    // A vertex count of zero leaves the box and the highlight with nothing to draw.
    v->boundsBoxGeometry.vertexCount = 0;
    v->highlightGeometry.vertexCount = 0;
    v->rebuildGrid(v->camera.radius);
    v->rebuildFrameAxes();
    v->doneCurrent();
    // Ids restart at 1, so a kept point-group or annotation id would name the next new record.
    w->activePointGroupId = -1;
    w->selectedAnnotationId = -1;
    // Sent once ids, selection and GPU data are all reset, so that handlers find a consistent
    // empty scene.
    emit v->sceneChanged();
    emit v->selectionChanged(-1);
    v->update();
}
