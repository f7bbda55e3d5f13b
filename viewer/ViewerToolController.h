#pragma once

#include "viewer/PickResult.h"

class GLViewer;

// The line, measure, 3-2-1, frame-point and construction modes on the viewer's state. Each
// add...Point takes a point the click dispatch picked for the active mode.
class ViewerToolController {
public:
    explicit ViewerToolController(GLViewer* viewer) : viewer(viewer) {}

    void setLineMode(bool on);
    void setAlign321Mode(bool on);
    void finishAlign321();
    void finishFramePoints();
    void finishConstruct();

    void addLinePoint(const PickResult& hit);
    void addMeasurePoint(const PickResult& hit);
    void addAlign321Point(const PickResult& hit);
    void addFramePoint(const PickResult& hit);
    void addConstructPoint(const PickResult& hit);

    GLViewer* viewer;

private:
    void resetAlign321();
};
