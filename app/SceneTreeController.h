#pragma once

#include <cstdint>

class MainWindow;
class QTreeWidgetItem;
struct SceneObject;

// The Objects tree, the viewer's selection as the tree shows it, groups and point groups, and the
// object-level edits of the File menu. Holds only the window; all state lives there and in the
// viewer.
class SceneTreeController {
public:
    explicit SceneTreeController(MainWindow* window) : window(window) {}

    void rebuildTree();
    void addObjectItem(QTreeWidgetItem* parent, const SceneObject& object);
    // depth guards against parent cycles in damaged project files.
    void addGroupItems(QTreeWidgetItem* parent, std::int32_t parentGroupId, int depth = 0);

    void onSelectionChanged(int id);
    void onTreeItemChanged(QTreeWidgetItem* item, int column);
    void onTreeCurrentChanged(QTreeWidgetItem* current);
    void newGroup();
    void deleteGroup();
    void createPointGroup();
    void renamePointGroup();
    void deletePointGroup();
    void activatePointGroup(int id);
    void onGroupChanged(int index);
    void onColorModeChanged(int index);
    void onDisplayModeChanged(int index);
    void onPointPicked(int objectId, int index);
    void onPointSelectionChanged();
    void removeSelected();
    void clearScene();

    MainWindow* window;

private:
    // The point group the rename and delete buttons work on: the current item's, else the
    // active one.
    int targetPointGroupId() const;
};
