#pragma once

#include <QPoint>

class GLViewer;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

// Mouse, wheel and key handling of the view: orbit, pan and zoom, the start of brush and
// rectangle selection and the dispatch of a click to the active tool or to picking.
class ViewerInputController {
public:
    explicit ViewerInputController(GLViewer* viewer) : viewer(viewer) {}

    void handleMousePress(QMouseEvent* event);
    void handleMouseMove(QMouseEvent* event);
    void handleMouseRelease(QMouseEvent* event);
    // True when the double click finished a polyline; false leaves it to the widget default.
    bool handleMouseDoubleClick(QMouseEvent* event);
    void handleWheel(QWheelEvent* event);
    // False for a key this view does not handle.
    bool handleKeyPress(QKeyEvent* event);

    // A click (a release without a drag) at a widget position: the first active tool gets it,
    // else the plain pick.
    void dispatchClick(const QPoint& position);

    // The event's position rounded to whole pixels, halves away from zero.
    static QPoint roundedPosition(const QMouseEvent* event);

    GLViewer* viewer;
    // Set when a double click has finished a polyline: the release that follows belongs to that
    // double click and is not a click of its own.
    bool swallowNextRelease = false;
};
