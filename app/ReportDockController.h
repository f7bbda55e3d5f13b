#pragma once

#include "scene/Units.h"

class MainWindow;

// The Properties panel, the Report Bar, the statistics and units labels, and the two commands
// that change how lengths are read: the scene unit and the active frame's CRS. Holds only the
// window.
class ReportDockController {
public:
    explicit ReportDockController(MainWindow* window) : window(window) {}

    void refreshProperties();
    void rebuildReport();
    void updateReportHeaders();
    void updateStats();
    void setUnits(units::Length unit);
    void setFrameCrs();

    MainWindow* window;
};
