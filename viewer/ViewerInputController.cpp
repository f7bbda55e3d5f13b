#include "viewer/ViewerInputController.h"

#include "viewer/GLViewer.h"
#include "viewer/ViewerCameraController.h"
#include "viewer/ViewerSelectionController.h"
#include "viewer/ViewerToolController.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>

QPoint ViewerInputController::roundedPosition(const QMouseEvent* event)
{
    const QPointF p = event->position();
    return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
}

void ViewerInputController::handleMousePress(QMouseEvent* event)
{
    GLViewer* v = viewer;
    const QPoint pos = roundedPosition(event);
    v->animation.active = false;
    v->lastMousePos = pos;
    v->pressPos = pos;
    v->dragged = false;
    swallowNextRelease = false;
    if (event->button() == Qt::LeftButton) {
        const Qt::KeyboardModifiers mods = event->modifiers();
        if (mods & Qt::ShiftModifier) {
            v->brushSelecting = true;
            v->selectionController->selectInBrush(pos.x(), pos.y());
        } else if (mods & Qt::ControlModifier) {
            v->rectSelecting = true;
            v->selectionRect = {{pos.x(), pos.y(), pos.x(), pos.y()}};
        } else {
            v->rotating = true;
        }
    } else if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        v->panning = true;
    }
    event->accept();
}

void ViewerInputController::handleMouseMove(QMouseEvent* event)
{
    GLViewer* v = viewer;
    const QPoint pos = roundedPosition(event);
    const int dx = pos.x() - v->lastMousePos.x();
    const int dy = pos.y() - v->lastMousePos.y();
    v->lastMousePos = pos;
    if (std::abs(pos.x() - v->pressPos.x()) + std::abs(pos.y() - v->pressPos.y()) > 3) v->dragged = true;
    if (v->rectSelecting) {
        v->selectionRect[2] = pos.x();
        v->selectionRect[3] = pos.y();
        v->update();
    } else if (v->brushSelecting) {
        v->selectionController->selectInBrush(pos.x(), pos.y());
    } else if (v->rotating) {
        orbitByPixels(v->camera, dx, dy);
    } else if (v->panning) {
        panByPixels(v->camera, dx, dy, v->height());
    }
    if (v->brushSelecting || v->rotating || v->panning) v->update();
    event->accept();
}

void ViewerInputController::handleMouseRelease(QMouseEvent* event)
{
    GLViewer* v = viewer;
    const QPoint pos = roundedPosition(event);
    if (event->button() == Qt::LeftButton) {
        if (v->rectSelecting) {
            v->rectSelecting = false;
            v->selectionController->selectInRect();
            v->update();
        } else if (v->brushSelecting) {
            v->brushSelecting = false;
        } else if (!v->dragged && !swallowNextRelease) {
            dispatchClick(pos);
        }
        swallowNextRelease = false;
        v->rotating = false;
    } else if (event->button() == Qt::RightButton || event->button() == Qt::MiddleButton) {
        v->panning = false;
    }
    event->accept();
}

bool ViewerInputController::handleMouseDoubleClick(QMouseEvent* event)
{
    GLViewer* v = viewer;
    if (event->button() != Qt::LeftButton || !v->lineMode) return false;
    v->finishLine();
    swallowNextRelease = true;
    event->accept();
    return true;
}

void ViewerInputController::handleWheel(QWheelEvent* event)
{
    GLViewer* v = viewer;
    v->animation.active = false;
    zoomByWheel(v->camera, event->angleDelta().y());
    v->update();
    event->accept();
}

bool ViewerInputController::handleKeyPress(QKeyEvent* event)
{
    GLViewer* v = viewer;
    const int key = event->key();
    const bool escape = key == Qt::Key_Escape;
    if (v->lineMode) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            v->finishLine();
            event->accept();
            return true;
        }
        if (escape) {
            v->toolController->setLineMode(false);
            event->accept();
            return true;
        }
    }
    if (!escape) return false;
    if (v->measureMode) {
        v->setMeasureMode(false);
    } else if (v->align321Mode) {
        v->toolController->setAlign321Mode(false);
    } else if (v->framePointsNeeded > 0) {
        v->startFramePoints(0);
    } else if (v->constructMode > 0) {
        v->setConstructMode(0);
    } else {
        return false;
    }
    event->accept();
    return true;
}

void ViewerInputController::dispatchClick(const QPoint& position)
{
    GLViewer* v = viewer;
    ViewerToolController* tools = v->toolController.get();
    const PickResult hit = v->selectionController->pickPoint(position.x(), position.y());
    if (v->lineMode) {
        if (hit.hit) tools->addLinePoint(hit);
        return;
    }
    if (v->measureMode) {
        if (hit.hit) tools->addMeasurePoint(hit);
        return;
    }
    if (v->align321Mode) {
        if (hit.hit) tools->addAlign321Point(hit);
        return;
    }
    if (v->framePointsNeeded >= 1) {
        if (hit.hit) tools->addFramePoint(hit);
        return;
    }
    if (v->constructMode > 0) {
        if (hit.hit) tools->addConstructPoint(hit);
        return;
    }
    if (hit.hit) {
        v->pick = hit;
        // Selecting the object that holds the pick keeps the pick.
        v->selectObject(hit.objectId);
        if (v->followSelection) v->cameraController->animateTo(QVector3D(hit.x, hit.y, hit.z));
        emit v->pointPicked(hit.objectId, hit.index);
        v->update();
        return;
    }
    v->pick = PickResult{};
    v->selectObject(v->selectionController->pickObject(position.x(), position.y()));
    emit v->pointPicked(-1, -1);
}
