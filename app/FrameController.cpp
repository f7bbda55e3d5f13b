#include "app/FrameController.h"

#include "app/MainWindow.h"
#include "app/TreeItemKind.h"
#include "viewer/GLViewer.h"
#include "viewer/ViewerSceneController.h"

#include <QComboBox>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

void FrameController::rebuildFramesCombo()
{
    MainWindow* w = window;
    if (!w->frameCombo || !w->viewer) return;
    w->treeRebuilding = true;
    const Scene& scene = w->viewer->scene();
    w->frameCombo->clear();
    int activeIndex = 0;
    for (int i = 0; i < scene.frames.size(); ++i) {
        const Frame& f = scene.frames[i];
        w->frameCombo->addItem(f.name, f.id);
        if (f.id == scene.activeFrame) activeIndex = i;
    }
    if (w->frameCombo->count() > 0) w->frameCombo->setCurrentIndex(activeIndex);
    if (w->tree) {
        for (QTreeWidgetItemIterator it(w->tree); *it; ++it) {
            QTreeWidgetItem* item = *it;
            if (item->data(0, Qt::UserRole).toInt() != TreeItemKind::Frame) continue;
            QFont font = item->font(0);
            font.setBold(item->data(0, Qt::UserRole + 1).toInt() == scene.activeFrame);
            item->setFont(0, font);
        }
    }
    w->treeRebuilding = false;
}

void FrameController::onFrameChanged(int index)
{
    MainWindow* w = window;
    if (w->treeRebuilding || index < 0 || !w->frameCombo || !w->viewer) return;
    const int frameId = w->frameCombo->itemData(index).toInt();
    w->viewer->sceneController->setActiveFrame(frameId);
}
