#pragma once

#include "scene/SceneRecords.h"

#include <QVector3D>
#include <cstdint>

class InstrumentDriver;
class MainWindow;
struct MeasureResult;

// The measuring tools and instrument commands behind the window's Measure and Instrument slots,
// the calibration and metadata editors and the audit-log viewer; holds only the window.
class InstrumentController {
public:
    explicit InstrumentController(MainWindow* window) : window(window) {}

    // Angle between the two most recent two-point line objects, in an information box.
    void onMeasureAngle();

    void aimAtPicked();
    // One measurement at the picked point (or wherever the instrument points): a point object in
    // "Measured Points", a Measurements row and an audit record. A failure ends continuous mode.
    void measurePointCmd();
    // Measures up to 200 selected points of the selected object as nominal points.
    void measureSelection();
    // The continuous action's toggled handler: starts or stops the timer.
    void toggleContinuous(bool on);
    // One timer tick: Measure point, skipped while a modal dialog is open so that no measurement
    // lands in a scene a dialog is still looking at.
    void continuousTick();
    // Ends continuous mode without a message of its own: stops the timer and unchecks the action.
    void stopContinuous();

    void openCalibration();
    // "Instr: none", or "Instr: <name>" with the calibration state of its type.
    void updateStatusLabel();
    void editMeasurementMetadata();
    void openAuditLog();

    // The scene's measurement defaults with the driver's name, its stored certificate number
    // (when the defaults have none) and the current time.
    MeasurementMetadata metadataForMeasurement() const;
    // A row at the top of the Measurements table (at most 500 are kept).
    void addLogRow(const QVector3D& measured, bool hasTarget, const QVector3D& target);

    MainWindow* window;

private:
    // The connected driver, or null after the status bar said why there is none.
    InstrumentDriver* connectedDriver();
    // The point object of one successful measurement, as one undo step; returns its id.
    std::int32_t addMeasuredPoint(const MeasureResult& result);
};
